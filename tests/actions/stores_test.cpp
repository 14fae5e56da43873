// The two stores behind the preferences: the portable ini file and the per-user store,
// their file formats, their reading rules, damaged files and atomic saves.

#include "actions/inipreferences.h"
#include "actions/regpreferences.h"
#include "actions_support.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace ts::test {
namespace {

// Every text value kind a user may type: non-Latin scripts, an emoji (a surrogate pair),
// an equals sign, quotes and backslashes.
const QStringList OddTexts{
    QString::fromUtf8("Привет, мир"), QString::fromUtf8("日本語のビデオ"),
    QString::fromUtf8("🎬 holiday"), "a=b=c", "it's \"quoted\" \\ back", " ddddd tt", ""};

// The ini store finds section and value names in any letter case and reads values only in their
// exact forms.
TEST(IniStore, ReadsValuesSectionsAndLetterCaseAsTheFileHoldsThem)
{
    Places p;
    // Headers and names differ in case from what is asked for below; "true" and "12x" are the
    // unreadable values.
    WriteFile(p.ini(), Utf16File({"[]", "Version=v", "", "[uiform]", "VOLUME=42", "Flag=true",
                                  "Other=False", "Bad=12x", "", "[UIFORM\\Sub]", "String0=x"}));
    TIniPreferencesMan store(p.ini());
    QString text;
    EXPECT_TRUE(store.ReadString("version", text));
    EXPECT_EQ(text, "v");
    // A section header and a value name that differ only in letter case are found.
    ASSERT_TRUE(store.OpenKey("UIForm", false));
    int32_t number = 0;
    EXPECT_TRUE(store.ReadInteger("Volume", number));
    EXPECT_EQ(number, 42);
    // Only "True" and "False" are booleans; a number that is not one is not read either.
    bool flag = true;
    EXPECT_FALSE(store.ReadBool("Flag", flag));
    EXPECT_TRUE(store.ReadBool("Other", flag));
    EXPECT_FALSE(flag);
    EXPECT_FALSE(store.ReadInteger("Bad", number));
    QStringList keys;
    store.GetKeyNames(keys);
    // Only direct subsections are listed, with the name as the file spells it after the backslash.
    EXPECT_EQ(keys, QStringList{"Sub"});
    // A write replaces the line in place, with the program's form of the name.
    EXPECT_TRUE(store.WriteInteger("Volume", 7));
    EXPECT_EQ(store.Lines()[4], "Volume=7");
    // Reading a key that was never written does not make it.
    EXPECT_FALSE(store.OpenKey("Missing", false));
    EXPECT_EQ(store.CurrentPath(), "UIForm");
}

// New values and sections are placed by the store, whatever the order of the writes.
TEST(IniStore, NewValuesAndSectionsGoWhereTheLayoutPutsThem)
{
    Places p;
    {
        // The file is read only after this scope ends, so the store's destruction is what writes
        // it.
        TIniPreferencesMan store(p.ini());
        store.WriteString("Version", "v");
        store.OpenKey("UIForm", true);
        store.WriteInteger("Volume", 5000);
        store.OpenKey("FormSave", true);
        store.WriteInteger("Left", 1);
        store.CloseKey();
        // Written after FormSave is closed, this value goes to the end of the UIForm values, ahead
        // of the blank line and the subsection.
        store.WriteBool("mute", false);
        store.CloseKey();
        // A root value written last still goes into the root section, after Version and ahead of
        // the first blank line.
        store.WriteString("ExeName", "/x");
    }
    EXPECT_EQ(ReadFile(p.ini()), Utf16File({"[]", "Version=v", "ExeName=/x", "", "[UIForm]",
                                            "Volume=5000", "mute=False", "", "[UIForm\\FormSave]",
                                            "Left=1"}));
}

TEST(IniStore, TextsThatWouldBreakALineAreRefusedNotWritten)
{
    Places p;
    TIniPreferencesMan store(p.ini());
    // CR LF would end the line early and start a new one.
    EXPECT_FALSE(store.WriteString("Template", "two\r\nlines"));
    // An equals sign in a name would move the split between name and value.
    EXPECT_FALSE(store.WriteString("a=b", "x"));
    QStringList names;
    // Neither refused write left a value behind.
    store.GetValueNames(names);
    EXPECT_TRUE(names.isEmpty());
}

TEST(IniStore, DoublesReadBackExactlyAndInTheCLocaleToo)
{
    Places p;
    TIniPreferencesMan store(p.ini());
    // Fractions with no exact decimal form, a very large value and 30000/1001 must all come back
    // equal, not just close.
    for (const double v : {0.0, 0.1, -1.0 / 3, 1e300, 25.0, 30000.0 / 1001}) {
        store.WriteFloat("d", v);
        double back = 0;
        ASSERT_TRUE(store.ReadFloat("d", back));
        EXPECT_EQ(back, v);
    }
    // A value written as text with a dot reads as a number.
    store.WriteString("d", "2.5");
    double back = 0;
    EXPECT_TRUE(store.ReadFloat("d", back));
    EXPECT_EQ(back, 2.5);
}

TEST(IniStore, DeleteKeyTakesTheSectionItsDescendantsAndTheirSeparators)
{
    Places p;
    // "AB" starts with "A" but is no descendant of it; "A\B\C" has no values.
    WriteFile(p.ini(), Utf16File({"[]", "", "[A]", "x=1", "", "[A\\B]", "y=2", "", "[A\\B\\C]",
                                  "", "[AB]", "z=3"}));
    TIniPreferencesMan store(p.ini());
    store.OpenKey("A", true);
    // Names match in any case, so "b" finds "A\B"; it goes together with "A\B\C" and the blank
    // lines in front of them.
    EXPECT_TRUE(store.DeleteKey("b"));
    EXPECT_EQ(store.Lines(), (QStringList{"[]", "", "[A]", "x=1", "", "[AB]", "z=3"}));
}

struct Damage {
    const char* name;
    QByteArray bytes;
    // Filled in by each case below and compared with what ReadInteger leaves in a variable that
    // starts at -1.
    int32_t volume;  // what reads back, -1: the default applies
};

// Truncated, wrongly encoded and garbled ini files keep what can be read, are kept aside
// as ".bad", and say so once.
TEST(IniStore, DamagedFilesKeepEveryReadableValue)
{
    // A well-formed file; the cases below damage copies of it.
    const QByteArray good = Utf16File({"[]", "", "[UIForm]", "Volume=5000", "Name=Ж"});
    QByteArray oddLength = good;
    // Odd length: the last UTF-16 unit lacks a byte.
    oddLength.chop(1);
    QByteArray brokenSurrogate = Utf16File({"[]", "", "[UIForm]", "Volume=5000", "Bad=x"});
    brokenSurrogate[brokenSurrogate.size() - 6] = char(0x00);  // "x" becomes U+D800
    // Low byte first: 0x00 then 0xD8 gives the unit 0xD800 in little-endian order, a high
    // surrogate with no low one after it.
    brokenSurrogate[brokenSurrogate.size() - 5] = char(0xD8);
    // Drops the first two bytes, the byte-order mark.
    QByteArray noBom = good.mid(2);
    // The X line holds 0xFF 0xFE, which are not valid UTF-8; the lines before it are.
    const QByteArray utf8 = QByteArray("[]\r\n\r\n[UIForm]\r\nVolume=5000\r\nName=\xD0\x96\r\nX=\xFF\xFE\r\n");
    // Big-endian mark, then each UTF-16 unit high byte first.
    QByteArray bigEndian("\xFE\xFF", 2);
    for (const QChar c : QString("[]\r\n\r\n[UIForm]\r\nVolume=5000\r\nName=Ж\r\n")) {
        bigEndian.append(char(c.unicode() >> 8));
        bigEndian.append(char(c.unicode() & 0xFF));
    }
    // Every case but random bytes keeps the volume 5000; there the default is left.
    const Damage cases[] = {
        {"truncated in a character", oddLength, 5000},
        {"unpaired surrogate", brokenSurrogate, 5000},
        {"no byte-order mark", noBom, 5000},
        {"UTF-8 with an invalid line", utf8, 5000},
        {"big-endian", bigEndian, 5000},
        {"random bytes", QByteArray("\x01\x02\x03\xFF\xFE\x00garbage", 13), -1},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.name);
        Places p;
        WriteFile(p.ini(), c.bytes);
        {
            TIniPreferencesMan store(p.ini());
            // Each kind of damage is reported.
            EXPECT_FALSE(store.DamageText().isEmpty());
            int32_t volume = -1;
            store.OpenKey("UIForm", false);
            store.ReadInteger("Volume", volume);
            EXPECT_EQ(volume, c.volume);
            QString name;
            // The name is only checked when the volume was read.
            if (c.volume > 0 && store.ReadString("Name", name)) {
                EXPECT_EQ(name, QString::fromUtf8("Ж"));
            }
        }
        // The ".bad" copy holds the file's bytes exactly as they were.
        EXPECT_EQ(ReadFile(p.ini() + ".bad"), c.bytes);
        EXPECT_EQ(ReadFile(p.ini()), c.bytes) << "reading alone rewrote the file";
        TIniPreferencesMan again(p.ini());
        EXPECT_TRUE(again.DamageText().isEmpty()) << "the same damage was told twice";
    }
}

// The per-user store: every value type and odd texts survive a save and a new read, and
// the file is the documented text.
TEST(UserStore, RoundTripsEveryValueTypeThroughItsFile)
{
    // Every value type goes in through one store and is read back through a second store over the
    // written file.
    Places p;
    {
        // The file exists only after this store's scope ends.
        TRegPreferencesMan store(p.user());
        store.WriteString("Version", "Tapestamp");
        store.OpenKey("UIForm", true);
        for (int i = 0; i < OddTexts.size(); ++i)
            store.WriteString(QString("Text%1").arg(i), OddTexts[i]);
        // Control characters and a lone surrogate, which must come back unchanged.
        store.WriteString("Controls", QString("tab\tnl\ncr\r del\x7F ") + QChar(0xD800));
        store.WriteInteger("Min", INT32_MIN);
        store.WriteBool("Flag", true);
        store.WriteFloat("Shift", -1.0 / 3);
        store.WriteFloat("NaN", std::nan(""));
        // A key with no values, which still appears as its own header line in the file.
        store.OpenKey("Empty", true);
    }
    const QByteArray file = ReadFile(p.user());
    // A comment line first, then the root section and its values.
    EXPECT_TRUE(file.startsWith("; Veltrane settings store 1\n[]\n\"Version\"=\"Tapestamp\"\n[UIForm]\n"));
    // Integers are written as signed decimals after "dword:".
    EXPECT_TRUE(file.contains("\"Min\"=dword:-2147483648\n"));
    EXPECT_TRUE(file.contains("\"Flag\"=dword:1\n"));
    EXPECT_TRUE(file.contains("[UIForm\\Empty]\n"));
    // Non-ASCII text is written as its UTF-8 bytes.
    EXPECT_TRUE(file.contains(QString::fromUtf8("\"Text1\"=\"日本語のビデオ\"").toUtf8()));

    TRegPreferencesMan store(p.user());
    EXPECT_TRUE(store.DamageText().isEmpty());
    // Key and value names are found in any letter case.
    ASSERT_TRUE(store.OpenKey("uiform", false));
    for (int i = 0; i < OddTexts.size(); ++i) {
        QString text;
        EXPECT_TRUE(store.ReadString(QString("text%1").arg(i), text));
        EXPECT_EQ(text, OddTexts[i]);
    }
    QString controls;
    store.ReadString("Controls", controls);
    EXPECT_EQ(controls, QString("tab\tnl\ncr\r del\x7F ") + QChar(0xD800));
    int32_t min = 0;
    EXPECT_TRUE(store.ReadInteger("Min", min));
    EXPECT_EQ(min, INT32_MIN);
    double shift = 0, nan = 0;
    EXPECT_TRUE(store.ReadFloat("Shift", shift));
    EXPECT_EQ(shift, -1.0 / 3);
    EXPECT_TRUE(store.ReadFloat("NaN", nan));
    EXPECT_TRUE(std::isnan(nan));
    QStringList keys;
    store.GetKeyNames(keys);
    EXPECT_EQ(keys, QStringList{"Empty"});
    // The result of Parse is dereferenced, so Parse must succeed on this file; its Serialize
    // output is the same bytes.
    EXPECT_EQ(TRegPreferencesMan::Serialize(*TRegPreferencesMan::Parse(file, nullptr)), file);
}

TEST(UserStore, ReadsFollowTheRegistrysTypes)
{
    Places p;
    // "Short" has 3 bytes of hex and "Four" 4.
    WriteFile(p.user(), "[]\n\"Two\"=dword:2\n\"Short\"=hex:00,00,f0\n\"Four\"=hex:01,00,00,00\n"
                        "\"Text\"=\"1\"\n");
    TRegPreferencesMan store(p.user());
    bool b = false;
    EXPECT_FALSE(store.ReadBool("Two", b));  // only 0 and 1 are booleans
    double d = 0;
    // Three bytes do not make a float.
    EXPECT_FALSE(store.ReadFloat("Short", d));
    int32_t i = 0;
    // The bytes 01 00 00 00 read as 1, low byte first.
    EXPECT_TRUE(store.ReadInteger("Four", i));
    EXPECT_EQ(i, 1);
    // A string is not read as an integer, even when its text is a number.
    EXPECT_FALSE(store.ReadInteger("Text", i));
    EXPECT_FALSE(store.OpenKey("Missing", false));
}

TEST(UserStore, GarbledLinesAreDroppedAndTheRestIsKept)
{
    Places p;
    // Five lines fail: the word in a dword, the unclosed quote, the 0xFF 0xFE line, the header
    // with a doubled backslash and "Lost", which lies under that header; the second UIForm header
    // reopens the first.
    const QByteArray bytes = "[]\n\"Version\"=\"v\"\n[UIForm]\n\"Volume\"=dword:12\n"
                             "\"Broken\"=dword:twelve\n\"Cut\"=\"no end\n\xFF\xFE\n"
                             "[Bad\\\\Key]\n\"Lost\"=dword:1\n[UIForm]\n\"Mute\"=dword:1\n";
    WriteFile(p.user(), bytes);
    TRegPreferencesMan store(p.user());
    EXPECT_TRUE(store.DamageText().contains("5 line"));
    EXPECT_EQ(ReadFile(p.user() + ".bad"), bytes);
    store.OpenKey("UIForm", false);
    int32_t volume = 0, mute = 0;
    EXPECT_TRUE(store.ReadInteger("Volume", volume));
    EXPECT_TRUE(store.ReadInteger("Mute", mute));
    EXPECT_EQ(volume, 12);
    QStringList names;
    store.GetValueNames(names);
    // Values of a reopened section are listed with those of its first header, in file order.
    EXPECT_EQ(names, (QStringList{"Volume", "Mute"}));
}

// Saves replace the file in one step: a reader never sees a mix of two saves, whichever
// of two writers wins.
TEST(Stores, ConcurrentSavesNeverTearTheFile)
{
    Places p;
    QStringList a, b;
    // 3000 lines of about 50 characters each make a large file, so a write seen halfway would
    // show.
    for (int i = 0; i < 3000; ++i) {
        a << QString("Value%1=%2").arg(i).arg(QString(40, 'a'));
        b << QString("Value%1=%2").arg(i).arg(QString(40, 'b'));
    }
    // The bytes the store would write for each set of lines.
    const QByteArray fileA = TIniPreferencesMan::Encode(a), fileB = TIniPreferencesMan::Encode(b);
    WriteFile(p.ini(), fileA);
    std::atomic<bool> stop = false;
    std::atomic<int> torn = 0, reads = 0;
    std::thread reader([&] {
        while (!stop) {
            const QByteArray now = ReadFile(p.ini());
            // Anything other than one of the two whole files counts as torn.
            if (now != fileA && now != fileB)
                ++torn;
            ++reads;
        }
    });
    auto writer = [&](const QByteArray& bytes) {
        // Each writer saves its own bytes 30 times.
        for (int i = 0; i < 30; ++i)
            SavePreferencesFile(p.ini(), bytes);
    };
    // Two writers race on the same path.
    std::thread w1(writer, fileA), w2(writer, fileB);
    w1.join();
    w2.join();
    stop = true;
    reader.join();
    EXPECT_EQ(torn, 0);
    // Shows that the reader took at least one read while the writers ran.
    EXPECT_GT(reads, 0);
    const QByteArray last = ReadFile(p.ini());
    EXPECT_TRUE(last == fileA || last == fileB);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(p.places.ExeFolder).entryList(QDir::Files), QStringList{"Tapestamp.ini"});
}

TEST(Stores, AFailedSaveLeavesTheOldFileAndSaysSo)
{
    Places p;
    WriteFile(p.ini(), Utf16File({"[]", "Version=old"}));
    // A folder in the way of the temporary file's rename cannot be replaced by a file.
    const QString blocked = p.places.ExeFolder + "blocked.ini";
    QDir().mkpath(blocked);
    TIniPreferencesMan store(blocked);
    store.WriteString("Version", "new");
    // Flush reports the failure and ErrorText holds its text.
    EXPECT_FALSE(store.Flush());
    EXPECT_FALSE(store.ErrorText().isEmpty());
    EXPECT_TRUE(QFileInfo(blocked).isDir());
    // A failed save touches no other file.
    EXPECT_EQ(ReadFile(p.ini()), Utf16File({"[]", "Version=old"}));
}

}  // namespace
}  // namespace ts::test
