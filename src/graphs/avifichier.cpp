/*
 * Builds the video file records of the list. Each record reads the file's RIFF header for its
 * codec code, then runs the whole-file reader and copies its media summary into display texts,
 * numbers and sort keys: video first, then sound, then the DV details. Construction from a folder
 * entry holds FileRecordLock from start to end, and the hook that can replace the whole-file
 * reader is set under that same lock. The datecode display format sits behind a mutex of its own.
 * The file also holds the added sort orders and the functions that turn a record into the
 * properties panel's view and a scene list's video.
 */
#include "graphs/avifichier.h"

#include "base/formatdatetime.h"
#include "base/text.h"
#include "graphs/dmlist.h"
#include "media/aviinfo.h"
#include "media/bytestream.h"
#include "media/fileerror.h"
#include "media/fourcc.h"
#include "media/timeformats.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ts {

namespace {

// Guards only the datecode display format. It is a separate mutex from FileRecordLock, so reading
// the format never waits for a file being read.
std::mutex& settingMutex()
{
    static std::mutex mutex;
    return mutex;
}

QString& datecodeFormatSetting()
{
    // Returned until SetDatecodeDisplayFormat replaces it.
    static QString format = QStringLiteral(" ddddd tt");
    return format;
}

// Set under FileRecordLock, read by constructions holding it.
TWholeFileOpen& wholeFileOpenHook()
{
    // An empty function here means the default reader is used.
    static TWholeFileOpen open;
    return open;
}

// Runs the whole-file reader; `error` gets its reason when it gives one.
bool openWholeFile(const QString& path, QString& error)
{
    // With a hook in place `error` is left as the caller passed it, so the ReadError of a file
    // that fails this way is empty.
    if (const TWholeFileOpen& hook = wholeFileOpenHook())
        return hook(path);
    // The default reader is one process-wide instance; its error text is taken right after Open,
    // while the caller still holds the record lock.
    TdmList& reader = TdmList::Instance();
    const bool opened = reader.Open(path);
    error = reader.ErrorText();
    return opened;
}

// The date-times FormatDateTime can show: years 1 to 9999.
bool formattable(TDateTime value)
{
    // NaN and infinities fail isfinite first, so a corrupt date never reaches FormatDateTime.
    return std::isfinite(value) && value >= -693593.0 && value < 2958466.0;
}

// `value` in the datecode display format; "N/A" when it is no date-time.
QString formatDatecode(TDateTime value)
{
    if (!formattable(value))
        return QStringLiteral("N/A");
    // The format is read under its mutex on every call, so a changed setting applies to the next
    // text made.
    return FormatDateTime(DatecodeDisplayFormat(), value);
}

// A codec code as text, up to its first NUL (a stream without handler and with BI_RGB
// compression has none at all).
QString codecText(const QString& code)
{
    // A code whose first character is NUL gives an empty text; a code without NUL is returned
    // whole.
    const qsizetype end = code.indexOf(QChar(0));
    return end < 0 ? code : code.left(end);
}

bool printableCode(FourCC code)
{
    // Each of the four bytes, lowest first, must be at least 0x20. A compression of 0 fails, so
    // the header's codec text is kept.
    for (int i = 0; i < 4; ++i)
        if (((code >> (8 * i)) & 0xFF) < 0x20)
            return false;
    return true;
}

int32_t clampToInt32(int64_t value)
{
    // A count of 3000000000 becomes 2147483647 instead of wrapping to a negative value.
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

}  // namespace

std::mutex& FileRecordLock()
{
    // A function-local static: it is created on first use, and every caller gets the same object.
    static std::mutex lock;
    return lock;
}

QString DatecodeDisplayFormat()
{
    // Returns a copy taken under the lock, so the caller never reads the setting while another
    // thread writes it.
    std::lock_guard lock(settingMutex());
    return datecodeFormatSetting();
}

void SetDatecodeDisplayFormat(const QString& format)
{
    std::lock_guard lock(settingMutex());
    datecodeFormatSetting() = format;
}

void SetWholeFileOpen(TWholeFileOpen open)
{
    std::lock_guard lock(FileRecordLock());
    // Assigned under the record lock, so no construction that holds the lock sees the hook change
    // halfway.
    wholeFileOpenHook() = std::move(open);
}

TSortIndex SortIndexDatecode()
{
    return {QStringLiteral("datecode"), QStringLiteral("by datecode"), QStringLiteral("sorted by datecode")};
}

TSortIndex SortIndexTimecode()
{
    return {QStringLiteral("timecode"), QStringLiteral("by timecode"), QStringLiteral("Sort by timecode")};
}

TSortIndex SortIndexDuration()
{
    return {QStringLiteral("duration"), QStringLiteral("by duration"), QStringLiteral("sorted by duration")};
}

TSortIndex SortIndexByName(const QString& name)
{
    // Tried in this order; the first whose Id equals `name` exactly, case included, is returned.
    for (TSortIndex (*order)() : {SortIndexAlpha, SortIndexModify, SortIndexSize, SortIndexDatecode,
                                  SortIndexTimecode, SortIndexDuration}) {
        TSortIndex index = order();
        if (index.Id == name)
            return index;
    }
    return SortIndexAlpha();
}

QString ChannelsTextOf(int channels)
{
    // All texts but "no channel" begin with a space because they are appended to the rate and bits
    // part of AudioText.
    switch (channels) {
    case 0:
        return QStringLiteral("no channel");
    case 1:
        return QStringLiteral(" mono");
    case 2:
        return QStringLiteral(" stereo");
    default:
        return QStringLiteral(" stereo (%1)").arg(channels);
    }
}

// --- The record -------------------------------------------------------------------------

TaviFichier::TaviFichier(const QString& path) : TSRFichier(path)
{
    // Nothing is read here: every media field keeps its default, and the unreadable key also
    // starts the datecode sort key built next.
    DatecodeKey = QString(QChar(UnreadableKey));
    computeSortKeys();
}

TaviFichier::TaviFichier(const QString& folder, const QFileInfo& entry)
{
    // The base part is built under the lock too: the whole record comes from one moment.
    std::lock_guard lock(FileRecordLock());
    // The base fields come first, so that FileName is set for the error message and for read.
    AssignEntry(folder, entry);
    // Opening a pipe or a device for reading could wait forever, and a folder holds no
    // video: neither is read.
    if (const QString reason = NotAFileReason(entry.filePath()); !reason.isEmpty())
        throw FileOpenError(QStringLiteral("Cannot open \"%1\": %2").arg(FileName, reason));
    // read runs while the lock is still held, so the whole-file reader's single result belongs to
    // this file.
    read();
}

void TaviFichier::read()
{
    // These are the values of a readable file that is not DV; markUnreadable and takeDv replace
    // them later where needed.
    DisplayShift = 0;
    DatecodeText = QStringLiteral("-");
    TimecodeText = QStringLiteral("-");
    DatecodeKey = QString(QChar(NotDvKey));
    Standard = 2;
    // The sidecar files share the file's name, with only the extension replaced.
    HasScn = QFileInfo::exists(ChangeFileExt(FileName, QStringLiteral(".scn")));
    HasSrt = QFileInfo::exists(ChangeFileExt(FileName, QStringLiteral(".srt")));

    {
        // A file that cannot be opened at all ends the construction here (FileOpenError).
        const TFriendlyAviParam header(FileName);
        // The header object exists only inside this block, which ends before the whole-file reader
        // runs.
        if (header.Valid()) {
            // takeVideo may replace this with the video stream's own compression code when that
            // code is printable.
            Codec = codecText(header.CodecFourCC());
        } else {
            markUnreadable();
            Codec.clear();
        }
    }

    // The reader knows DV by its frames, whatever the codec code of the header.
    QString readerError;
    // A failure marks the record unreadable, but the take steps still run and fill whatever the
    // summary gives.
    if (!openWholeFile(FileName, readerError))
        markUnreadable();

    // The order matters. takeVideo sets FrameRate, which takeAudio uses for the sound's
    // frame-based duration, and it tests the real picture height before takeDv replaces
    // PictureHeight.
    const bool ntscByHeight = takeVideo();
    takeAudio();
    // A file with neither picture nor sound is unreadable even when the reader opened it.
    if (AudioText == u"N/A" && ImageSizeText == u"N/A")
        DatecodeKey = QString(QChar(UnreadableKey));
    takeDv(ntscByHeight);
    // The reader's error text is kept only for unreadable records; takeDv may have turned the key
    // back into a date.
    ReadError = DatecodeKey == QString(QChar(UnreadableKey)) ? readerError : QString();
    computeSortKeys();
}

void TaviFichier::markUnreadable()
{
    // Unreadable records show empty texts, not the "-" of a readable file that is not DV.
    TimecodeText.clear();
    DatecodeText.clear();
    DatecodeKey = QString(QChar(UnreadableKey));
}

bool TaviFichier::takeVideo()
{
    const TMediaSummary& summary = MediaSummary();
    if (!summary.VideoFound) {
        Codec.clear();
        ImageSizeText = QStringLiteral("N/A");
        FrameRate = 0;
        PictureWidth = 0;
        PictureHeight = 0;
        return false;
    }
    const VideoInfoHeader video = summary.Video();
    // A compression of 0 fails the test and leaves Codec with the header's text.
    if (printableCode(video.bmi.compression))
        Codec = FourCCText(video.bmi.compression);
    ImageSizeText = QString::number(video.bmi.width) + QStringLiteral(" x ") + QString::number(video.bmi.height);
    PictureWidth = video.bmi.width;
    PictureHeight = video.bmi.height;

    // A format without a frame time (some writers leave it 0) has no frame rate and no
    // frame count; its duration is shown in milliseconds instead of frames.
    const int64_t t = video.avgTimePerFrame;
    Duration = std::max<int64_t>(summary.VideoDuration, 0);
    if (t > 0) {
        // Rounded to hundredths: t = 400000 gives 1e9 / 400000 = 2500, so 25.00; t = 333667 gives
        // 2997, so 29.97.
        FrameRate = double(Round(1e9 / double(t))) / 100.0;
        // Duration and t share the header's time unit: a Duration of 40000000 at t = 400000 gives
        // 100 frames.
        FrameCount = clampToInt32(Round(double(Duration) / double(t)));
        DurationText = FormatFrameDuration(t, Duration);
    } else {
        FrameRate = 0;
        FrameCount = 0;
        DurationText = FormatMsDuration(Duration);
    }
    BitRate = video.bitRate;
    // The test uses the real height before takeDv changes it: 480 is a multiple of 60 and gives
    // true, 576 gives false.
    return video.bmi.height % 60 == 0;
}

void TaviFichier::takeAudio()
{
    const TMediaSummary& summary = MediaSummary();
    if (!summary.AudioFound) {
        AudioText = QStringLiteral("N/A");
        AudioFormatText.clear();
        AudioDurationText.clear();
        return;
    }
    const WaveFormatEx audio = summary.Audio();
    // SampleRate and BitsPerSample are kept for takeDv's 12-bit test.
    SampleRate = audio.samplesPerSec;
    BitsPerSample = audio.bitsPerSample;
    AudioText = QString::number(SampleRate) + QStringLiteral("Hz ");
    // A format that declares 0 bits shows only its rate and channels.
    if (BitsPerSample > 0)
        AudioText += QString::number(BitsPerSample) + QStringLiteral(" bits ");
    ChannelsText = ChannelsTextOf(audio.channels);
    AudioText += ChannelsText;
    AudioFormatText = WaveFormatName(audio.formatTag) + u' ' + QString::number(audio.avgBytesPerSec) +
                      QStringLiteral(" bytes/s");
    const int64_t duration = std::max<int64_t>(summary.AudioDuration, 0);
    // A rate of 25 gives a frame time of 1e7 / 25 = 400000. It is takeVideo's rate from the
    // header; takeDv's later change does not alter this text.
    const int64_t frameTime = FrameRate > 0 ? Round(1e7 / FrameRate) : 0;
    AudioDurationText = frameTime > 0 ? FormatFrameDuration(frameTime, duration) : FormatMsDuration(duration);
}

void TaviFichier::takeDv(bool ntscByHeight)
{
    const TMediaSummary& summary = MediaSummary();
    if (!summary.DVFound)
        return;
    IsDV = true;
    if (summary.InterleavedFound) {
        // An interleaved stream beside another stream gives type 2 (flagged in
        // DVInterleavedType2); an interleaved stream alone gives type 1.
        DVType = summary.StreamCount >= 2 ? 2 : 1;
        DVInterleavedType2 = DVType == 2;
        DVVideoSource = summary.Dv().vauxSrc;
        // VAUX source pack, PC3 bit 5 (bit 21 of the value): 50 Hz field rate. A block
        // without that pack (0, as some writers leave it) names no system: the frames' own
        // size tells, as it does for every other reader of the file.
        const bool pal = DVVideoSource != 0 ? (DVVideoSource & 0x200000) != 0 : !ntscByHeight;
        if (pal) {
            ImageSizeText += QStringLiteral(" (Pal");
            Standard = 0;
            // The system's exact rate replaces the one from the header for the panel and the scene
            // list.
            FrameRate = 25;
        } else {
            ImageSizeText += QStringLiteral(" (NTSC");
            Standard = 1;
            FrameRate = 30000.0 / 1001.0;
        }
    } else {
        DVType = 2;
        // Without an interleaved stream only the picture height tells the system.
        ImageSizeText += ntscByHeight ? QStringLiteral(" (NTSC") : QStringLiteral(" (Pal");
        Standard = ntscByHeight ? 1 : 0;
    }

    Wide = summary.Wide;
    AspectText = Wide ? QStringLiteral(" 16x9)") : QStringLiteral(" 4x3)");
    // PictureHeight becomes a display height derived from the width: 720 wide gives 405 for 16:9
    // and 540 for 4:3.
    PictureHeight = Wide ? PictureWidth * 9 / 16 : PictureWidth * 3 / 4;

    if (summary.DateValid) {
        Datecode = summary.RecordedAt;
        DatecodeText = formatDatecode(Datecode);
        // The key orders dates chronologically when compared as text; a valid date that
        // FormatDateTime cannot show gets "N/A" in both text and key.
        DatecodeKey = formattable(Datecode) ? FormatDateTime(QStringLiteral("yyyymmddhhnnss"), Datecode)
                                            : QStringLiteral("N/A");
    } else {
        DatecodeText = QStringLiteral("N/A");
        DatecodeKey = QStringLiteral("N/A");
    }
    // The DV splitter delivers 12-bit sound (always 32 kHz) as 16 bits.
    if (SampleRate == 32000 && BitsPerSample == 16)
        AudioText = QStringLiteral("32000Hz 12(16) bits ") + ChannelsText;
    if (summary.TimecodeValid) {
        const TDVTimecode& tc = summary.Timecode;
        TimecodeText = QString::asprintf("%.2d.%.2d.%.2d.%.2d", int(int8_t(tc.Hours)), int(tc.Minutes),
                                         int(tc.Seconds), int(tc.Frames));
    } else {
        TimecodeText = QStringLiteral("N/A");
    }
}

void TaviFichier::computeSortKeys()
{
    // AlphaKey is the lower-case name followed by the lower-case path: it makes every key
    // unique and orders equal values by name.
    DatecodeSortKey = DatecodeKey + AlphaKey;
    TimecodeSortKey = TimecodeText + AlphaKey;
    // Zero padding keeps the numeric order under text comparison for values of up to 12 digits: 5
    // becomes "000000000005". A negative duration counts as 0.
    DurationSortKey = QString::asprintf("%.12lld", static_cast<long long>(std::max<int64_t>(Duration, 0))) + AlphaKey;
}

void TaviFichier::FileNameChanged()
{
    // All three keys end with AlphaKey, so they are rebuilt once the base class has handled the
    // new name.
    TSRFichier::FileNameChanged();
    computeSortKeys();
}

QString TaviFichier::GetSortKey(const QString& sortId) const
{
    // The ids are those of SortIndexDatecode, SortIndexTimecode and SortIndexDuration; any other
    // id goes to the base class.
    if (sortId == QLatin1String("datecode"))
        return DatecodeSortKey;
    if (sortId == QLatin1String("timecode"))
        return TimecodeSortKey;
    if (sortId == QLatin1String("duration"))
        return DurationSortKey;
    return TSRFichier::GetSortKey(sortId);
}

// --- The properties panel ----------------------------------------------------------------

std::optional<TFilePropertiesView> ShowFileProperties(const TaviFichier* record, const QLocale& locale)
{
    if (!record)
        return std::nullopt;
    const TaviFichier& r = *record;
    TFilePropertiesView view;
    view.LabNom = r.Name;
    // A positive date is formatted again with the current display format; otherwise the stored
    // text ("-", "N/A" or empty) is shown.
    view.labDatecode = r.Datecode > 0 ? formatDatecode(r.Datecode) : r.DatecodeText;
    TFilePropertiesView::Decalage shift;
    shift.visible = r.DisplayShift != 0;
    // Only a positive shift gets a '+' in front; zero hides the label.
    shift.text = r.DisplayShift > 0 ? u'+' + r.DisplayShiftText : r.DisplayShiftText;
    view.labDecalage = shift;
    view.labscnVisible = r.HasScn;
    view.labsrtVisible = r.HasSrt;
    view.LabTimecode = r.TimecodeText;
    view.LabCodec = r.Codec;
    if (r.IsDV) {
        if (r.DVType == 1)
            view.LabCodec += QStringLiteral(" (type 1)");
        else if (r.DVType == 2)
            view.LabCodec += r.DVInterleavedType2 ? QStringLiteral(" (type 2 iavs)") : QStringLiteral(" (type 2)");
        else
            view.LabCodec += QStringLiteral(" (atypical)");
    }
    view.LabImage = r.ImageSizeText + r.AspectText;
    view.LabDuree = r.DurationText;
    // The sound duration is added in parentheses only when there is one and it differs from the
    // picture's.
    if (!r.AudioDurationText.isEmpty() && r.AudioDurationText != r.DurationText)
        view.LabDuree += QStringLiteral(" (") + r.AudioDurationText + u')';
    // Up to 15 significant digits with trailing zeros dropped: 25 shows as "25". A zero rate
    // leaves the label empty.
    if (r.FrameRate > 0)
        view.labFPS = QString::number(r.FrameRate, 'g', 15);
    view.LabAudio1 = r.AudioText;
    view.LabAudio2 = r.AudioFormatText;
    // Three lines separated by CR LF; the size gets the locale's thousands separators.
    view.Panel1Hint = QStringLiteral("File     : ") + r.FileName + QStringLiteral("\r\nSize     : ") +
                      locale.toString(qulonglong(r.Size())) + QStringLiteral("\r\nModified : ") +
                      formatDatecode(r.Modified);
    return view;
}

TFilePropertiesView ClearFileProperties()
{
    TFilePropertiesView view;
    // Every other text stays empty, while labDecalage and Panel1Hint stay unset, so the panel
    // leaves those as they are.
    view.LabNom = QStringLiteral("---");
    return view;
}

int LabNomFontHeight(int textWidth, int bevelWidth, double dpi)
{
    // Example: textWidth 300 and bevelWidth 210 give room 200 and height 200 * 13 / 300 = 8; at 96
    // dpi that is 6 points, so the floor gives lround(8 * 96 / 72) = 11.
    int height = 13;
    const int room = bevelWidth - 10;
    // The height shrinks in proportion to how much the name overflows; a room below 0 counts as 0,
    // and a width of 0 keeps 13.
    if (textWidth > room && textWidth > 0)
        height = std::max(room, 0) * 13 / textWidth;
    // A dpi of 0 or less skips the 8-point floor.
    if (dpi > 0 && height * 72.0 / dpi < 8.0)
        height = int(std::lround(8.0 * dpi / 72.0));
    return height;
}

TSceneVideo SceneVideoOf(const TaviFichier& record)
{
    // For DV records Height is the display height that takeDv derived from the width, not the
    // stored height.
    TSceneVideo video;
    video.Path = record.FileName;
    video.FrameCount = record.FrameCount;
    video.FrameRate = record.FrameRate;
    video.Width = record.PictureWidth;
    video.Height = record.PictureHeight;
    video.Codec = record.Codec;
    video.ImageSizeText = record.ImageSizeText;
    video.AudioText = record.AudioText;
    return video;
}

}  // namespace ts
