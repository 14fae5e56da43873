#include "scenes/scnfile.h"

#include "base/littleendian.h"
#include "base/text.h"
#include "scenes/sceneslog.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <array>

namespace ts {
namespace {


void AppendBytes(QByteArray& out, std::initializer_list<uint8_t> bytes)
{
    for (uint8_t b : bytes)
        out.append(char(b));
}

// At most `units` UTF-16 units of the text's beginning, without splitting a surrogate pair.
QString Head(const QString& text, qsizetype units)
{
    if (text.size() <= units)
        return text;
    qsizetype n = std::max<qsizetype>(units, 0);
    if (n > 0 && text[n - 1].isHighSurrogate())
        --n;
    return text.left(n);
}

// Unicode string: FF, u16 FFFE, one byte n, n UTF-16LE units. The caller keeps n <= 254.
void AppendUnicode(QByteArray& out, const QString& text)
{
    const QString s = Head(text, ScnMaxStringUnits);
    AppendBytes(out, {0xFF, 0xFE, 0xFF});
    out.append(char(uint8_t(s.size())));
    for (QChar c : s)
        AppendLe16(out, c.unicode());
}

// Title CR LF Subtitle in at most ScnMaxStringUnits units: the longer line gives way first,
// down to an equal share.
QString SceneText(const QString& title, const QString& subtitle)
{
    constexpr qsizetype budget = ScnMaxStringUnits - 2;
    qsizetype t = title.size(), s = subtitle.size();
    if (t + s > budget) {
        const qsizetype half = budget / 2;
        if (t <= half)
            s = budget - t;
        else if (s <= half)
            t = budget - s;
        else
            t = half, s = budget - half;
    }
    return Head(title, t) + QStringLiteral("\r\n") + Head(subtitle, s);
}

uint8_t TextFlag(const TSceneClass& scene)
{
    return !scene.Title.isEmpty() || !scene.Subtitle.isEmpty() ? 0x80 : 0x00;
}

uint8_t OffsetFlag(const TSceneClass& scene)
{
    return scene.ThumbOffset != 0 ? 0x40 : 0x00;
}

void AppendOptional(QByteArray& out, const TSceneClass& scene)
{
    if (OffsetFlag(scene))
        AppendLe32(out, uint32_t(scene.ThumbOffset));
    if (TextFlag(scene))
        AppendUnicode(out, SceneText(scene.Title, scene.Subtitle));
}

// Windows-1252 bytes 0x80..0x9F; the five unassigned ones map to the C1 controls, as Windows
// converts them.
constexpr std::array<char16_t, 32> Cp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Counts bytes through the archive. Every read is bounded (at most 2046 bytes for a string),
// and a short read only makes the value empty or 0, so no input can make it allocate much or
// loop.
class ScnReader {
public:
    explicit ScnReader(QIODevice& device) : device_(device) {}

    // n bytes, or fewer at the end of the data (which marks the data as cut short).
    QByteArray read(qint64 n)
    {
        QByteArray bytes = device_.read(n);
        if (bytes.size() < n)
            truncated_ = true;
        return bytes;
    }
    // True once a read found the data ending early: the record being read is incomplete.
    bool truncated() const { return truncated_; }
    bool skip(qint64 n) { return read(n).size() == n; }

    uint32_t u32()
    {
        const QByteArray b = read(4);
        if (b.size() < 4)
            return 0;
        return ReadLe32(b.constData());
    }

    QString string()
    {
        const QByteArray n = read(1);
        if (n.isEmpty())
            return QString();
        const uint8_t length = uint8_t(n[0]);
        if (length == 0)
            return QString();
        if (length < 255)
            return DecodeWindows1252(read(length));
        const QByteArray w = read(2);
        if (w.size() < 2)
            return QString();
        const uint16_t wide = uint16_t(uint8_t(w[0]) | uint8_t(w[1]) << 8);
        if (wide >= 1 && wide <= 1023)
            return DecodeWindows1252(read(wide));
        if (wide != 0xFFFE)
            return QString();
        const QByteArray m = read(1);
        if (m.isEmpty())
            return QString();
        const uint8_t units = uint8_t(m[0]);
        if (units == 0 || units == 255)
            return QString();
        const QByteArray bytes = read(2 * qint64(units));
        QString text(bytes.size() / 2, Qt::Uninitialized);
        for (qsizetype i = 0; i < text.size(); ++i)
            text[i] = QChar(char16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8));
        return text;
    }

private:
    QIODevice& device_;
    bool truncated_ = false;
};

// What follows the fixed part of a record: the thumbnail offset and the texts.
void ReadOptional(ScnReader& in, TSceneClass& scene, bool hasText, bool hasOffset)
{
    scene.ThumbOffset = hasOffset ? int32_t(in.u32()) : 0;
    if (hasText) {
        const TSplitText text = SplitText(in.string());
        scene.Title = text.Title;
        scene.Subtitle = text.Subtitle;
    } else {
        ClearTexts(scene);
    }
}

void Add(TSceneEntries& list, std::unique_ptr<TSceneClass> scene)
{
    QString caption = SceneCaption(*scene);
    list.push_back({std::move(caption), std::move(scene)});
}

}  // namespace

// --- writing ---

TwriteScene::TwriteScene(const QString& videoPath)
    : TwriteScene(videoPath, ChangeFileExt(videoPath, QStringLiteral(".scn")))
{
}

TwriteScene::TwriteScene(const QString& videoPath, const QString& scnPath)
    : videoPath_(videoPath), scnPath_(scnPath), file_(std::make_unique<QSaveFile>(scnPath))
{
    if (!file_->open(QIODevice::WriteOnly)) {
        qCWarning(lcScenes) << "cannot create" << scnPath << file_->errorString();
        failed_ = true;
        return;
    }
    device_ = file_.get();
    writeHeader();
}

TwriteScene::TwriteScene(QIODevice* device, const QString& videoPath)
    : videoPath_(videoPath), device_(device)
{
    if (!device_ || !device_->isWritable() || device_->isSequential()) {
        failed_ = true;
        return;
    }
    writeHeader();
}

TwriteScene::~TwriteScene()
{
    Close();
}

void TwriteScene::writeHeader()
{
    QByteArray header;
    AppendBytes(header, {0x63, 0x26, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00});
    AppendBytes(header, {0xFF, 0xFF, 0x03, 0x00, 0x0A, 0x00});
    header.append("SourceTape");
    AppendUnicode(header, videoPath_);
    AppendBytes(header, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x00});
    writeAt(0, header);
    countPosition_ = header.size();
    position_ = countPosition_ + 2;
}

bool TwriteScene::writeAt(int64_t position, const QByteArray& bytes)
{
    if (failed_)
        return false;
    if (!device_->seek(position) || device_->write(bytes) != bytes.size()) {
        qCWarning(lcScenes) << "cannot write" << scnPath_ << device_->errorString();
        failed_ = true;
        if (file_)
            file_->cancelWriting();
        return false;
    }
    return true;
}

bool TwriteScene::WriteScene(const TSceneClass& scene)
{
    if (failed_ || closed_ || count_ >= ScnMaxScenes)
        return false;
    QByteArray record;
    if (count_ == 0) {
        AppendBytes(record, {0xFF, 0xFF, 0x01, 0x00, 0x04, 0x00});
        record.append("Clip");
        AppendBytes(record, {0x50, TextFlag(scene), OffsetFlag(scene), 0x00});
        AppendBytes(record, {0xFF, 0xFF, 0x01, 0x00, 0x05, 0x00});
        record.append("Scene");
        record.append('\0');  // empty short ANSI string
        AppendLe32(record, 0);
        AppendLe32(record, uint32_t(scene.EndFrame));
        AppendLe32(record, 0);
        AppendBytes(record, {0x01, 0x80});
        AppendUnicode(record, videoPath_);
        AppendLe32(record, 0);
        AppendLe32(record, 0);
        AppendLe32(record, uint32_t(scene.EndFrame));
    } else {
        const uint32_t first = uint32_t(scene.FirstFrame);
        const uint32_t length = uint32_t(scene.EndFrame) - first;
        AppendBytes(record, {0x03, 0x80, 0xF0, TextFlag(scene), OffsetFlag(scene), 0x00, 0x05, 0x80});
        AppendBytes(record, {0xFF, 0xFE, 0xFF, 0x00});  // empty Unicode string
        AppendLe32(record, first);
        AppendLe32(record, length);
        AppendLe32(record, 0);
        AppendBytes(record, {0x07, 0x00});
        AppendLe32(record, first);
        AppendLe32(record, length);
        AppendLe32(record, first);
    }
    AppendOptional(record, scene);

    if (!writeAt(position_, record))
        return false;
    position_ += record.size();
    QByteArray count;
    AppendLe16(count, uint16_t(count_ + 1));
    if (!writeAt(countPosition_, count))
        return false;
    ++count_;
    return true;
}

bool TwriteScene::Close()
{
    if (closed_)
        return closeResult_;
    closed_ = true;
    if (file_) {
        closeResult_ = !failed_ && file_->commit();
        if (!closeResult_ && !failed_)
            qCWarning(lcScenes) << "cannot replace" << scnPath_ << file_->errorString();
        if (!closeResult_)
            failed_ = true;
    } else {
        closeResult_ = !failed_;
    }
    return closeResult_;
}

void TwriteScene::Discard()
{
    if (closed_)
        return;
    closed_ = true;
    closeResult_ = false;
    if (file_)
        file_->cancelWriting();
    file_.reset();  // removes the temporary file
}

// --- reading ---

QString DecodeWindows1252(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (char c : bytes) {
        const uint8_t b = uint8_t(c);
        if (b == 0)
            break;
        text.append(QChar(b >= 0x80 && b < 0xA0 ? Cp1252High[b - 0x80] : char16_t(b)));
    }
    return text;
}

bool ReadScnData(QIODevice& device, TSceneEntries& list, const TSceneContext& context)
{
    list.clear();
    ScnReader in(device);

    if (!in.skip(24))
        return false;
    in.string();  // the video path
    // The 8 fixed bytes, the count, the Clip class tag and the first clip's flags, and the
    // first two bytes of the Scene class tag.
    const QByteArray head = in.read(26);
    if (head.size() < 26)
        return false;
    const int count = uint8_t(head[8]) | uint8_t(head[9]) << 8;
    bool hasText = uint8_t(head[21]) & 0x80;
    bool hasOffset = uint8_t(head[22]) & 0x40;
    if (!in.skip(9))
        return false;
    in.string();
    in.u32();  // start, always 0
    const uint32_t length = in.u32();
    auto scene = std::make_unique<TSceneClass>(0, int32_t(length), context);
    scene->Number = 1;
    if (!in.skip(6))
        return false;
    in.string();  // the video path again
    in.u32();
    in.u32();
    in.u32();
    ReadOptional(in, *scene, hasText, hasOffset);
    if (in.truncated())
        return false;
    Add(list, std::move(scene));

    for (int number = 2; number <= count; ++number) {
        const QByteArray tags = in.read(8);
        if (tags.size() < 8)
            return false;
        hasText = uint8_t(tags[3]) & 0x80;
        hasOffset = uint8_t(tags[4]) & 0x40;
        in.string();
        const uint32_t start = in.u32();
        const uint32_t frames = in.u32();
        // Frame numbers are the file's 32-bit values; a sum past 2^31 wraps as it did when
        // the file was written.
        scene = std::make_unique<TSceneClass>(int32_t(start), int32_t(start + frames), context);
        scene->Number = number;
        if (!in.skip(6))
            return false;
        in.u32();
        in.u32();
        in.u32();
        ReadOptional(in, *scene, hasText, hasOffset);
        if (in.truncated())
            return false;
        Add(list, std::move(scene));
    }
    return true;
}

bool IsEmptyScnFile(const QString& scnPath)
{
    QFile file(scnPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    ScnReader in(file);
    if (!in.skip(24))
        return false;
    in.string();  // the video path
    // The 8 fixed bytes, and nothing more or a count of 0.
    const QByteArray rest = in.read(11);
    return rest.size() == 8 || (rest.size() == 10 && rest[8] == 0 && rest[9] == 0);
}

bool ReadScnFile(const QString& scnPath, TSceneEntries& list, const TSceneContext& context)
{
    list.clear();
    QFile file(scnPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return ReadScnData(file, list, context);
}

}  // namespace ts
