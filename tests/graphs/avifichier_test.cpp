// The video file record built from real files: DV of both types and standards, other AVI
// files made by ffmpeg, the temporary codec change, sort keys and the properties panel.

#include "graphs/avifichier.h"
#include "graphs/dmlist.h"
#include "graphs_support.h"

#include "base/formatdatetime.h"
#include "media/avipatch.h"
#include "media/aviwriter.h"
#include "media/bytestream.h"
#include "support/avibuilder.h"
#include "support/dvframebuilder.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <unistd.h>

namespace ts::test {
namespace {

// Builds DV and other AVI files on disk, reads each into a TaviFichier record through ReadRecord,
// and checks the record's texts, numbers and sort keys against what the builders put in. Most
// files come from DvStreamBuilder streams written by makeDvAvi or writeDvAvi. Some have bytes
// changed afterwards (codec code, stream header, cut or damaged copies) to reach other reader
// paths. FileSnapshot, taken before and after a read, checks that reading leaves a file as it was.
// The panel tests pass a record to ShowFileProperties and compare the labels of the view it
// returns. Jan12 is the recording date most streams carry; it reappears as the key 20050112140307.
const DvDateTime Jan12 = {2005, 1, 12, 14, 3, 7};

// Lets the case table build each file inline; without options, makeDvAvi's defaults apply.
TempFile dvFile(DvAviType type, const DvStreamBuilder& stream, const AviBuildOptions& options = {})
{
    return makeDvAvi(type, stream, options);
}

DvStreamBuilder palWideStream()
{
    DvStreamBuilder stream(DvPal);
    stream.format().displaySelect = DisplaySelect16x9;
    stream.setTimecode(DvTimecode{0, 1, 2, 3});
    stream.recording(Jan12, 10);
    return stream;
}

TEST(AviFichier, DvFilesOfBothTypesAndStandards)
{
    PinnedDatecodeFormat format;
    DvStreamBuilder ntsc(DvNtsc);
    ntsc.recording({2010, 2, 16, 21, 36, 28}, 6);
    DvStreamBuilder pal32k(DvPal);
    pal32k.format().audio = DvAudioSpec{32000, 12};
    pal32k.recording(Jan12, 5);

    // One row per file; aspect also decides the expected Wide, and pictureHeight is 720 times the
    // aspect (720 × 9/16 = 405, 720 × 3/4 = 540).
    struct Case {
        const char* name;
        TempFile file;
        int32_t dvType;
        QString imageSize, aspect;
        int32_t pictureHeight;
        double frameRate;
        uint8_t standard;
        QString audio, datecodeKey, timecode;
        int32_t frames;
    } cases[] = {
        {"PAL 16:9 type 1", dvFile(DvAviType::Type1, palWideStream()), 1, "720 x 576 (Pal", " 16x9)", 405, 25, 0,
         "48000Hz 16 bits  stereo", "20050112140307", "00.01.02.03", 10},
        {"PAL 16:9 type 2", dvFile(DvAviType::Type2, palWideStream()), 2, "720 x 576 (Pal", " 16x9)", 405, 25, 0,
         "48000Hz 16 bits  stereo", "20050112140307", "00.01.02.03", 10},
        {"NTSC 4:3 type 2", dvFile(DvAviType::Type2, ntsc), 2, "720 x 480 (NTSC", " 4x3)", 540, 29.97, 1,
         "48000Hz 16 bits  stereo", "20100216213628", "00.00.00.00", 6},
        {"NTSC 4:3 type 1", dvFile(DvAviType::Type1, ntsc), 1, "720 x 480 (NTSC", " 4x3)", 540, 30000.0 / 1001, 1,
         "48000Hz 16 bits  stereo", "20100216213628", "00.00.00.00", 6},
        // 12-bit sound comes out of the DV splitter as 16 bits.
        {"32 kHz type 1", dvFile(DvAviType::Type1, pal32k), 1, "720 x 576 (Pal", " 4x3)", 540, 25, 0,
         "32000Hz 12(16) bits  stereo", "20050112140307", "00.00.00.00", 5},
        {"32 kHz type 2", dvFile(DvAviType::Type2, pal32k), 2, "720 x 576 (Pal", " 4x3)", 540, 25, 0,
         "32000Hz 12(16) bits  stereo", "20050112140307", "00.00.00.00", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = ReadRecord(c.file.path());
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->OpenError.isEmpty()) << r->OpenError.toStdString();
        EXPECT_TRUE(r->IsDV);
        EXPECT_EQ(r->DVType, c.dvType);
        EXPECT_FALSE(r->DVInterleavedType2);
        EXPECT_EQ(r->Codec, "dvsd");
        EXPECT_EQ(r->ImageSizeText, c.imageSize);
        EXPECT_EQ(r->AspectText, c.aspect);
        EXPECT_EQ(r->PictureWidth, 720);
        EXPECT_EQ(r->PictureHeight, c.pictureHeight);
        // The table expects exactly 29.97 for NTSC type 2 but 30000/1001 for type 1, so
        // EXPECT_DOUBLE_EQ holds each DV type to its own rate.
        EXPECT_DOUBLE_EQ(r->FrameRate, c.frameRate);
        EXPECT_EQ(r->FrameCount, c.frames);
        EXPECT_EQ(r->Standard, c.standard);
        EXPECT_EQ(r->Wide, c.aspect == " 16x9)");
        EXPECT_EQ(r->AudioText, c.audio);
        EXPECT_EQ(r->ChannelsText, " stereo");
        EXPECT_EQ(r->DatecodeKey, c.datecodeKey);
        EXPECT_EQ(r->TimecodeText, c.timecode);
        // Each sort key is a prefix followed by AlphaKey, so records with the same datecode,
        // timecode or duration are still ordered by name.
        EXPECT_EQ(r->DatecodeSortKey, c.datecodeKey + r->AlphaKey);
        EXPECT_EQ(r->TimecodeSortKey, c.timecode + r->AlphaKey);
        // The duration is zero-padded to twelve digits so that string order matches number order:
        // 4000000 becomes "000004000000".
        EXPECT_EQ(r->DurationSortKey, QString::asprintf("%.12lld", (long long)r->Duration) + r->AlphaKey);
        EXPECT_EQ(r->GetSortKey("datecode"), r->DatecodeSortKey);
        EXPECT_EQ(r->GetSortKey("alpha"), r->AlphaKey);
        EXPECT_FALSE(r->HasScn);
    }

    // The details of the first case.
    const auto r = ReadRecord(cases[0].file.path());
    EXPECT_EQ(r->DatecodeText, "2005-01-12 14:03:07");
    EXPECT_EQ(r->DatecodeText, FormatDateTime("yyyy-mm-dd hh:nn:ss", r->Datecode));
    // Ten PAL frames at 25 per second last 0.4 s, so 4000000 means the duration counts 100 ns
    // units.
    EXPECT_EQ(r->Duration, 4000000);
    EXPECT_EQ(r->DurationText, "10fr");
    // 48000 samples × 2 channels × 2 bytes = 192000 bytes per second.
    EXPECT_EQ(r->AudioFormatText, "PCM 192000 bytes/s");
    EXPECT_EQ(r->AudioDurationText, "10fr");
    EXPECT_EQ(r->SampleRate, 48000u);
    EXPECT_EQ(r->BitsPerSample, 16u);
    EXPECT_NE(r->DVVideoSource & 0x200000, 0u);  // 50 Hz
    EXPECT_EQ(r->DisplayShift, 0);
    EXPECT_EQ(r->Name, "test.avi");
    // A PAL DV frame is 144000 bytes, so ten frames plus the AVI headers come to more than this.
    EXPECT_GT(r->Size(), 10u * 144000u);
}

// A type 1 file whose DVINFO says 32 kHz 12-bit (as dvgrab writes it) over 48 kHz 16-bit
// frames: the sound fields are the frames'. And 22 NTSC frames last 22 frames, not 21: the
// frame time is rounded to 333667, so 22 frames come to a little less than 22 of them.
TEST(AviFichier, SoundFromTheFirstFrameAndNtscDurationsRounded)
{
    DvStreamBuilder ntsc(DvNtsc);
    ntsc.recording(Jan12, 22);
    const TempFile file = dvFile(DvAviType::Type1, ntsc);
    ASSERT_TRUE(writeDvgrabSoundDvInfo(file.path()));
    const auto r = ReadRecord(file.path());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->SampleRate, 48000u);
    EXPECT_EQ(r->BitsPerSample, 16u);
    EXPECT_EQ(r->AudioText, "48000Hz 16 bits  stereo");
    EXPECT_EQ(r->AudioFormatText, "PCM 192000 bytes/s");
    // The exact length, 22 × 1001/30000 s, is about 7340667 units, and 7340667 / 333667 is about
    // 21.99998, so a count that truncated would give 21.
    EXPECT_EQ(r->FrameCount, 22);
    EXPECT_EQ(r->DurationText, "22fr");
    EXPECT_EQ(r->AudioDurationText, "22fr");
}

// The side files share the video's base name and may be empty; each ReadRecord looks for them
// again, so the second read sees the new .srt.
TEST(AviFichier, ScnAndSrtBesideTheVideo)
{
    const TempFile file = makeDvAvi(DvAviType::Type2, palWideStream());
    // The temporary QFile creates the empty file and closes it at the end of the statement.
    QFile(QDir(file.dir()).filePath("test.scn")).open(QIODevice::WriteOnly);
    const auto r = ReadRecord(file.path());
    EXPECT_TRUE(r->HasScn);
    EXPECT_FALSE(r->HasSrt);
    QFile(QDir(file.dir()).filePath("test.srt")).open(QIODevice::WriteOnly);
    EXPECT_TRUE(ReadRecord(file.path())->HasSrt);
}

TEST(AviFichier, DvWithoutDatecodeOrFramesOfNoDvSize)
{
    DvStreamBuilder undated(DvPal);
    // Four frames that carry neither a timecode nor a recording date.
    undated.setTimecode(std::nullopt).undated(4);

    // A "dvsd" stream whose chunks are no DV frames: the detector takes the stream but
    // decodes nothing, so nothing may come from the (dated, 16:9) file read before it.
    TempFile stubs(QStringLiteral("stubs.avi"));
    {
        FileByteSink sink;
        ASSERT_TRUE(sink.open(stubs.path()));
        AviWriter writer(sink);
        const int video = writer.addStream(AviWriter::DvVideoStream(DvPal));
        // 1000 bytes of one value, far from the 144000 bytes of a PAL frame.
        const QByteArray stub(1000, '\x11');
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(writer.writeChunk(video, stub.constData(), std::size_t(stub.size())));
        ASSERT_TRUE(writer.finish());
        ASSERT_TRUE(sink.close());
    }

    const TempFile dated = makeDvAvi(DvAviType::Type1, palWideStream());
    const TempFile withoutDate = makeDvAvi(DvAviType::Type2, undated);
    for (const QString& path : {withoutDate.path(), stubs.path()}) {
        SCOPED_TRACE(path.toStdString());
        // The dated 16:9 file is read again just before each path, so anything kept over from it
        // would show in the checks below.
        ASSERT_TRUE(ReadRecord(dated.path())->Wide);
        const auto r = ReadRecord(path);
        EXPECT_TRUE(r->IsDV);
        EXPECT_EQ(r->DatecodeText, "N/A");
        EXPECT_EQ(r->TimecodeText, "N/A");
        EXPECT_EQ(r->DatecodeKey, "N/A");
        // With no date found, Datecode stays 0 while its texts and key say "N/A".
        EXPECT_EQ(r->Datecode, 0);
        EXPECT_FALSE(r->Wide);
        // Without a 16:9 flag, the aspect falls back to 4:3.
        EXPECT_EQ(r->AspectText, " 4x3)");
    }
}

// A DV file under another codec code is read as DV without a single write: its bytes and
// its modification and change times stay, also when the file is read-only.
TEST(AviFichier, OtherDvCodeIsReadWithoutTouchingTheFile)
{
    PinnedDatecodeFormat format;
    for (const auto type : {DvAviType::Type2, DvAviType::Type1}) {
        for (const char* code : {"CDVC", "dsvd", "DVSD"}) {
            for (const bool readOnly : {false, true}) {
                SCOPED_TRACE(std::string(code) + (type == DvAviType::Type1 ? " type 1" : " type 2") +
                             (readOnly ? " read-only" : ""));
                const TempFile file = makeDvAvi(type, palWideStream());
                // Replaces the "dvsd" codec code with one of the other codes the reader must take
                // as DV.
                ASSERT_TRUE(WriteCodecFourCC(file.path(), code));
                // An old modification time, so that a change cannot hide in the same second.
                QFile f(file.path());
                ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2006, 5, 4), QTime(3, 2, 1)), QFileDevice::FileModificationTime));
                f.close();
                if (readOnly)
                    QFile::setPermissions(file.path(), QFileDevice::ReadOwner);
                const FileSnapshot before = FileSnapshot::of(file.path());

                const auto r = ReadRecord(file.path());
                EXPECT_TRUE(r->IsDV);
                EXPECT_EQ(r->DVType, type == DvAviType::Type1 ? 1 : 2);
                EXPECT_EQ(r->DatecodeKey, "20050112140307");
                EXPECT_EQ(r->TimecodeText, "00.01.02.03");
                // The snapshot covers the bytes and the times, so any write, even one that
                // restores the bytes, fails this check.
                EXPECT_EQ(FileSnapshot::of(file.path()), before);
                // The code read back is still the one written above, so the DV reading did not put
                // "dvsd" back into the file.
                EXPECT_EQ(FourCCText(ReadCodecFourCC(file.path()).value_or(0)), code);
            }
        }
    }
}

TEST(AviFichier, FilesMadeByFfmpeg)
{
    // The test builds its files with ffmpeg, so without it there is nothing to check.
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    QTemporaryDir dir;
    const QString mpeg4 = dir.filePath("mpeg4.avi");
    const QString mjpeg = dir.filePath("mjpeg.avi");
    const QString audioOnly = dir.filePath("audio.avi");
    const QString zeroFrameTime = dir.filePath("zero.avi");
    // Twelve MPEG-4 frames at 24000/1001 fps tagged XVID; the record gives the rate as exactly
    // 23.98.
    ASSERT_TRUE(RunFfmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=24000/1001", "-frames:v", "12", "-c:v",
                           "mpeg4", "-vtag", "XVID", mpeg4}));
    // 15 MJPEG frames with 5.1 silence, so 6 channels × 2 bytes × 48000 = 576000 bytes per second
    // are expected.
    ASSERT_TRUE(RunFfmpeg({"-f", "lavfi", "-i", "testsrc=size=640x480:rate=30", "-f", "lavfi", "-i",
                           "anullsrc=channel_layout=5.1:sample_rate=48000", "-frames:v", "15", "-t", "0.5", "-c:v",
                           "mjpeg", "-vtag", "MJPG", "-c:a", "pcm_s16le", mjpeg}));
    // A file with only an 8-bit mono sound stream and no video stream.
    ASSERT_TRUE(RunFfmpeg({"-f", "lavfi", "-i", "anullsrc=channel_layout=mono:sample_rate=22050", "-t", "0.5",
                           "-c:a", "pcm_u8", audioOnly}));

    const FileSnapshot before[] = {FileSnapshot::of(mpeg4), FileSnapshot::of(mjpeg), FileSnapshot::of(audioOnly)};
    const auto m4 = ReadRecord(mpeg4);
    EXPECT_FALSE(m4->IsDV);
    EXPECT_EQ(m4->Codec, "XVID");
    EXPECT_EQ(m4->DatecodeText, "-");
    EXPECT_EQ(m4->TimecodeText, "-");
    // A readable file that is not DV gets the key 0xFE, which sorts after digit dates and "N/A"
    // but before the 0xFF of unreadable files.
    EXPECT_EQ(m4->DatecodeKey, QString(QChar(0xFE)));
    // Non-DV files get standard 2, next to 0 for PAL and 1 for NTSC in the DV cases.
    EXPECT_EQ(m4->Standard, 2);
    EXPECT_EQ(m4->DVType, 0);
    EXPECT_DOUBLE_EQ(m4->FrameRate, 23.98);
    EXPECT_EQ(m4->FrameCount, 12);
    EXPECT_EQ(m4->ImageSizeText, "320 x 240");
    EXPECT_EQ(m4->AspectText, "");
    EXPECT_EQ(m4->PictureHeight, 240);
    EXPECT_EQ(m4->AudioText, "N/A");
    EXPECT_EQ(m4->AudioDurationText, "");

    const auto mj = ReadRecord(mjpeg);
    EXPECT_FALSE(mj->IsDV);
    EXPECT_EQ(mj->Codec, "MJPG");
    EXPECT_DOUBLE_EQ(mj->FrameRate, 30);
    // Six channels are shown as stereo with the count in parentheses.
    EXPECT_EQ(mj->ChannelsText, " stereo (6)");
    EXPECT_EQ(mj->AudioText, "48000Hz 16 bits  stereo (6)");
    // More than two channels come in an extensible format, which has no name of its own.
    EXPECT_EQ(mj->AudioFormatText, "Unknown 576000 bytes/s");
    EXPECT_EQ(mj->DurationText, "15fr");
    EXPECT_EQ(mj->DatecodeKey, QString(QChar(0xFE)));

    const auto au = ReadRecord(audioOnly);
    EXPECT_EQ(au->ImageSizeText, "N/A");
    EXPECT_EQ(au->Codec, "");
    EXPECT_EQ(au->FrameRate, 0);
    EXPECT_EQ(au->AudioText, "22050Hz 8 bits  mono");
    // Without video, the sound duration is given in milliseconds: 0.5 s is 500.
    EXPECT_EQ(au->AudioDurationText, "500milliseconds");
    EXPECT_EQ(au->DatecodeKey, QString(QChar(0xFE)));

    // Reading the files must leave ffmpeg's output unchanged too.
    EXPECT_EQ(FileSnapshot::of(mpeg4), before[0]);
    EXPECT_EQ(FileSnapshot::of(mjpeg), before[1]);
    EXPECT_EQ(FileSnapshot::of(audioOnly), before[2]);

    // A video format without a frame time: no rate, no count, the duration in milliseconds.
    QFile::copy(mpeg4, zeroFrameTime);
    {
        QFile f(zeroFrameTime);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray all = f.readAll();
        // The mpeg4 file has a single stream, so the first "strh" is its video stream header.
        const qsizetype strh = all.indexOf("strh");
        ASSERT_GT(strh, 0);
        // dwScale (bytes 20-23 of the stream header) 0: the splitter has no frame time.
        all.replace(strh + 8 + 20, 4, QByteArray(4, '\0'));
        // The same number of bytes is written back, so the file keeps its length.
        f.seek(0);
        f.write(all);
    }
    const auto zero = ReadRecord(zeroFrameTime);
    EXPECT_TRUE(zero->OpenError.isEmpty());
    EXPECT_EQ(zero->FrameRate, 0);
    EXPECT_EQ(zero->FrameCount, 0);
    EXPECT_TRUE(zero->DurationText.endsWith("milliseconds")) << zero->DurationText.toStdString();
    EXPECT_EQ(zero->ImageSizeText, "320 x 240");
}

// What no reader can make sense of is listed all the same, and left as it was.
TEST(AviFichier, BadFilesAreListedAndLeftUntouched)
{
    QTemporaryDir dir;
    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros return void and cannot sit in a
    // lambda that returns the path.
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return dir.filePath(name);
    };
    const TempFile source = makeDvAvi(DvAviType::Type1, palWideStream());
    QFile good(source.path());
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray dv = good.readAll();
    const qsizetype movi = dv.indexOf("movi");
    ASSERT_GT(movi, 0);

    // A 44-byte RIFF file of the WAVE form, a container of the right kind but holding no AVI.
    QByteArray wave("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\1\0\2\0\x80\xbb\0\0\0\xee\2\0\4\0\x10\0data\0\0\0\0", 44);
    struct Case {
        QString path;
        QString datecodeKey;  // empty: the record has an OpenError
    } cases[] = {
        {write("zero.avi", {}), QString(QChar(0xFF))},
        {write("header.avi", dv.left(100)), QString(QChar(0xFF))},
        {write("notriff.avi", QByteArray(5000, 'x')), QString(QChar(0xFF))},
        {write("wave.avi", wave), QString(QChar(0xFF))},
        {write("random.avi", QByteArray::fromHex("52494646ffffff7f41564920") + QByteArray(3000, '\x5a')),
         QString(QChar(0xFF))},
        // The header is cut, so it reads as unreadable; the frames before the cut still
        // give the datecode.
        {write("movi.avi", dv.left(movi + 144000 * 3)), "20050112140307"},
    };
    // A directory with a video name, read below as if it were a file.
    QDir(dir.path()).mkdir("folder.avi");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const FileSnapshot before = FileSnapshot::of(c.path);
        const auto r = ReadRecord(c.path);
        ASSERT_TRUE(r);
        // None of these inputs gives an OpenError, not even the empty file; the reader only fails
        // to find anything in them.
        EXPECT_TRUE(r->OpenError.isEmpty()) << r->OpenError.toStdString();
        // All keys are the 0xFF of unreadable files except the cut DV file, whose first three
        // frames still carry the date.
        EXPECT_EQ(r->DatecodeKey, c.datecodeKey);
        EXPECT_EQ(FileSnapshot::of(c.path), before);
    }
    // The first 100 bytes alone give no codec, no datecode text and "N/A" for picture and sound.
    const auto header = ReadRecord(cases[1].path);
    EXPECT_EQ(header->Codec, "");
    EXPECT_EQ(header->DatecodeText, "");
    EXPECT_EQ(header->ImageSizeText, "N/A");
    EXPECT_EQ(header->AudioText, "N/A");
    const auto cut = ReadRecord(cases[5].path);
    EXPECT_TRUE(cut->IsDV);
    EXPECT_EQ(cut->DVType, 1);

    // A directory does give an OpenError, yet the record keeps its name and the unreadable key.
    const auto folder = ReadRecord(dir.filePath("folder.avi"));
    EXPECT_FALSE(folder->OpenError.isEmpty());
    EXPECT_EQ(folder->DatecodeKey, QString(QChar(0xFF)));
    EXPECT_EQ(folder->Name, "folder.avi");

    // The root user reads files regardless of permissions, so there the locked file would open.
    if (::geteuid() != 0) {
        const QString locked = write("locked.avi", dv);
        // Write-only permission: the file exists but cannot be opened for reading.
        QFile::setPermissions(locked, QFileDevice::WriteOwner);
        const auto r = ReadRecord(locked);
        EXPECT_FALSE(r->OpenError.isEmpty());
        EXPECT_EQ(r->DatecodeKey, QString(QChar(0xFF)));
    }

    // Even a path with no file yields a record, with size 0 and the unreadable key.
    const auto missing = ReadRecord(dir.filePath("missing.avi"));
    EXPECT_EQ(missing->DatecodeKey, QString(QChar(0xFF)));
    EXPECT_EQ(missing->Size(), 0u);
}

// Damaged copies of a DV file: none may hang the reader, crash it or change the file.
TEST(AviFichier, DamagedHeadersNeverHangTheReader)
{
    const TempFile source = makeDvAvi(DvAviType::Type2, palWideStream());
    QFile good(source.path());
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray dv = good.readAll();
    const qsizetype movi = dv.indexOf("movi");
    QTemporaryDir dir;
    // A fixed seed with a linear congruential step gives the same 40 damaged files on every run.
    uint32_t seed = 12345;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int round = 0; round < 40; ++round) {
        QByteArray bytes = dv;
        for (int i = 0; i < 6; ++i)
            bytes[next() % uint32_t(movi + 200)] = char(next() >> 16);
        const QString path = dir.filePath(QString("damaged%1.avi").arg(round));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        const auto start = std::chrono::steady_clock::now();
        const auto r = ReadRecord(path);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // Five seconds is the bound standing for "did not hang"; the record's contents are not
        // checked.
        EXPECT_LT(ms.count(), 5000) << path.toStdString();
        // Only the bytes are compared here, not the file times.
        EXPECT_EQ(FileSnapshot::of(path).bytes, bytes) << path.toStdString();
    }
}

TEST(AviFichier, SortByDatecodePutsDatesFirstThenUndatedThenOtherThenUnreadable)
{
    QTemporaryDir dir;
    DvStreamBuilder later(DvPal), earlier(DvPal), undated(DvPal);
    later.recording({2007, 3, 1, 8, 0, 0}, 3);
    earlier.recording({2001, 9, 30, 23, 59, 58}, 3);
    undated.undated(3);
    ASSERT_TRUE(writeDvAvi(dir.filePath("a_later.avi"), DvAviType::Type1, later));
    ASSERT_TRUE(writeDvAvi(dir.filePath("z_earlier.avi"), DvAviType::Type2, earlier));
    ASSERT_TRUE(writeDvAvi(dir.filePath("b_undated.avi"), DvAviType::Type2, undated));
    // Another AVI: type 2 whose video is not DV.
    ASSERT_TRUE(writeDvAvi(dir.filePath("c_other.avi"), DvAviType::Type2, later));
    ASSERT_TRUE(MakeOtherVideo(dir.filePath("c_other.avi")));
    QFile junk(dir.filePath("0_junk.avi"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a video");
    junk.close();

    std::vector<std::shared_ptr<TaviFichier>> records;
    // The files are read in a scrambled order, so the order checked below comes from the sort
    // alone.
    for (const char* name : {"c_other.avi", "0_junk.avi", "b_undated.avi", "a_later.avi", "z_earlier.avi"})
        records.push_back(ReadRecord(dir.filePath(name)));
    std::sort(records.begin(), records.end(),
              [](const auto& a, const auto& b) { return a->GetSortKey("datecode") < b->GetSortKey("datecode"); });
    QStringList order;
    for (const auto& r : records)
        order << r->Name;
    // The earlier date sorts first despite its z_ name, then "N/A" after the digits, then 0xFE for
    // other video, then 0xFF for junk.
    EXPECT_EQ(order, QStringList({"z_earlier.avi", "a_later.avi", "b_undated.avi", "c_other.avi", "0_junk.avi"}));
}

TEST(AviFichier, SortOrders)
{
    EXPECT_EQ(SortIndexByName("datecode"), SortIndexDatecode());
    EXPECT_EQ(SortIndexByName("timecode").Caption, "Sort by timecode");
    EXPECT_EQ(SortIndexByName("duration").Phrase, "by duration");
    EXPECT_EQ(SortIndexByName("size"), SortIndexSize());
    EXPECT_EQ(SortIndexByName("modify"), SortIndexModify());
    // "path" sorts the same as the alphabetical order, and so does an empty name.
    EXPECT_EQ(SortIndexByName("path"), SortIndexAlpha());
    EXPECT_EQ(SortIndexByName(""), SortIndexAlpha());

    // A renamed record sorts under its new name.
    TaviFichier r("/v/Old.avi");
    r.SetFileName("/v/New.avi");
    // Twelve zero digits for a zero duration, then AlphaKey: the lowercased file name followed by
    // the lowercased full path.
    EXPECT_EQ(r.GetSortKey("duration"), "000000000000new.avi/v/new.avi");
    // A record with no datecode read takes the same 0xFF prefix as an unreadable file.
    EXPECT_EQ(r.GetSortKey("datecode"), QString(QChar(0xFF)) + "new.avi/v/new.avi");
}

TEST(AviFichier, ChannelTexts)
{
    // Zero channels get no leading space; more than two are shown as stereo with the count.
    EXPECT_EQ(ChannelsTextOf(0), "no channel");
    EXPECT_EQ(ChannelsTextOf(1), " mono");
    EXPECT_EQ(ChannelsTextOf(2), " stereo");
    EXPECT_EQ(ChannelsTextOf(6), " stereo (6)");
}

TEST(AviFichier, PropertiesPanel)
{
    PinnedDatecodeFormat format;
    const TempFile file = makeDvAvi(DvAviType::Type1, palWideStream());
    auto r = ReadRecord(file.path());
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    auto view = ShowFileProperties(r.get(), english);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->LabNom, "test.avi");
    EXPECT_EQ(view->labDatecode, "2005-01-12 14:03:07");
    EXPECT_EQ(view->LabTimecode, "00.01.02.03");
    // The codec label adds the DV type read from the file.
    EXPECT_EQ(view->LabCodec, "dvsd (type 1)");
    EXPECT_EQ(view->LabImage, "720 x 576 (Pal 16x9)");
    EXPECT_EQ(view->LabDuree, "10fr");
    // A whole rate is shown without decimals.
    EXPECT_EQ(view->labFPS, "25");
    EXPECT_EQ(view->LabAudio1, "48000Hz 16 bits  stereo");
    EXPECT_EQ(view->LabAudio2, "PCM 192000 bytes/s");
    // The shift label exists but stays hidden while DisplayShift is 0.
    ASSERT_TRUE(view->labDecalage);
    EXPECT_FALSE(view->labDecalage->visible);
    EXPECT_FALSE(view->labscnVisible);
    // The hint joins its lines with CRLF and formats the size with the given locale's digit
    // grouping.
    EXPECT_EQ(*view->Panel1Hint, "File     : " + file.path() + "\r\nSize     : " + english.toString(qulonglong(r->Size())) +
                                     "\r\nModified : " + FormatDateTime("yyyy-mm-dd hh:nn:ss", r->Modified));

    // The fields are changed in place without a new read, so each ShowFileProperties call uses the
    // record's fields as they are at that call.
    r->DisplayShift = 1.5;
    r->DisplayShiftText = "1 day 12 h";
    r->DVType = 2;
    r->DVInterleavedType2 = true;
    r->FrameRate = 30000.0 / 1001;
    r->AudioDurationText = "11fr";
    view = ShowFileProperties(r.get(), english);
    EXPECT_TRUE(view->labDecalage->visible);
    // A positive shift gets a "+" in front; a negative one keeps its own sign, as below.
    EXPECT_EQ(view->labDecalage->text, "+1 day 12 h");
    // An interleaved type 2 file is labelled "iavs".
    EXPECT_EQ(view->LabCodec, "dvsd (type 2 iavs)");
    // The rate is printed without trailing zeros: 29.970029970029… shows as 29.97002997003.
    EXPECT_EQ(view->labFPS, "29.97002997003");
    // When the sound duration differs from the video duration, it follows in parentheses.
    EXPECT_EQ(view->LabDuree, "10fr (11fr)");
    r->DisplayShift = -0.5;
    r->DisplayShiftText = "-12 h";
    // A DV type other than 1 or 2 is shown as atypical.
    r->DVType = 7;
    // A zero rate leaves the rate label empty.
    r->FrameRate = 0;
    view = ShowFileProperties(r.get(), english);
    EXPECT_EQ(view->labDecalage->text, "-12 h");
    EXPECT_EQ(view->LabCodec, "dvsd (atypical)");
    EXPECT_EQ(view->labFPS, "");

    // Without a record, no view is returned.
    EXPECT_FALSE(ShowFileProperties(nullptr));
    const TFilePropertiesView cleared = ClearFileProperties();
    EXPECT_EQ(cleared.LabNom, "---");
    EXPECT_EQ(cleared.LabCodec, "");
    EXPECT_FALSE(cleared.labscnVisible);
    EXPECT_FALSE(cleared.labDecalage);  // left as it is
    EXPECT_FALSE(cleared.Panel1Hint);

    // 13 px is the top size: (300 − 10) × 13 / 100 would be 37 px.
    EXPECT_EQ(LabNomFontHeight(100, 300, 96), 13);
    EXPECT_EQ(LabNomFontHeight(290, 200, 96), 11);  // 190 x 13 / 290 = 8 px, below 8 points
    EXPECT_EQ(LabNomFontHeight(200, 190, 96), 11);  // 180 x 13 / 200 = 11 px
    EXPECT_EQ(LabNomFontHeight(160, 160, 96), 12);  // 150 x 13 / 160 = 12 px
}

// The size in the hint counts both halves of a size above 4 GiB.
TEST(AviFichier, SizeAboveFourGibInTheHint)
{
    const TempFile file = makeDvAvi(DvAviType::Type2, palWideStream());
    const qint64 size = 5000000123LL;
    {
        QFile f(file.path());
        ASSERT_TRUE(f.resize(size));  // sparse: the zeros take no disk space
    }
    const auto r = ReadRecord(file.path());
    // 5000000123 = 1 × 4294967296 + 705032827, so the high 32 bits hold 1.
    EXPECT_EQ(r->SizeHigh, 1u);
    EXPECT_EQ(r->Size(), uint64_t(size));
    // The zero bytes appended after the frames do not stop DV detection.
    EXPECT_TRUE(r->IsDV);
    const auto view = ShowFileProperties(r.get(), QLocale(QLocale::English, QLocale::UnitedStates));
    // The size shown is the full 64-bit one, with digit grouping.
    EXPECT_TRUE(view->Panel1Hint->contains("\r\nSize     : 5,000,000,123\r\n")) << view->Panel1Hint->toStdString();
}

TEST(AviFichier, RecordsBuiltOnSeveralThreadsAtOnce)
{
    PinnedDatecodeFormat format;
    QTemporaryDir dir;
    std::vector<QString> paths;
    for (int i = 0; i < 6; ++i) {
        // Odd files are NTSC and even ones PAL; files 0 and 3 are type 1, the rest type 2.
        DvStreamBuilder stream(i % 2 ? DvNtsc : DvPal);
        stream.recording({2003, 1 + i, 2, 3, 4, 5}, 3);
        paths.push_back(dir.filePath(QString("f%1.avi").arg(i)));
        ASSERT_TRUE(writeDvAvi(paths.back(), i % 3 ? DvAviType::Type2 : DvAviType::Type1, stream));
    }
    // Three slots per path, one range per thread, so no two threads write the same element and the
    // vector needs no lock.
    std::vector<std::shared_ptr<TaviFichier>> records(paths.size() * 3);
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            for (std::size_t i = 0; i < paths.size(); ++i)
                records[t * paths.size() + i] = ReadRecord(paths[i]);
        });
    for (auto& t : threads)
        t.join();
    for (std::size_t k = 0; k < records.size(); ++k) {
        const std::size_t i = k % paths.size();
        // File i was dated in month i + 1, so file 4, for example, gives "20030502030405".
        EXPECT_EQ(records[k]->DatecodeKey, QString::asprintf("2003%02d02030405", int(1 + i))) << k;
        EXPECT_EQ(records[k]->Standard, i % 2 ? 1 : 0);
    }
}

}  // namespace
}  // namespace ts::test
