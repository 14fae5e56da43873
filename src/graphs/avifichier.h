#pragma once
// The video file record: one per listed AVI file, built once in one pass over the file
// (its RIFF header, then the whole-file reader graph), read-only afterwards but for the
// display time shift the user sets on the current record.
//
// Reading a file never changes it: a DV file under another codec code ("dsvd", "CDVC"...)
// is read as it is, the reader knowing DV by its frames.

#include "base/datetime.h"
#include "filelist/listfichier.h"
#include "scenes/scenes.h"

#include <QLocale>
#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace ts {

// Serializes the construction of every video file record in the process: the whole-file
// reader is one shared graph with one result, and the construction may patch the file's
// header in place for a moment.
std::mutex& FileRecordLock();

// The format in which records show datecodes (the setting waFormatAfficherDatecode),
// " ddddd tt" until the settings set another. Any thread.
QString DatecodeDisplayFormat();
void SetDatecodeDisplayFormat(const QString& format);

// The sort orders the video record adds to those of every record.
TSortIndex SortIndexDatecode();  // "datecode"
TSortIndex SortIndexTimecode();  // "timecode"
TSortIndex SortIndexDuration();  // "duration"
// The sort order named "alpha", "modify", "size", "datecode", "timecode" or "duration";
// any other name gives the alphabetical order.
TSortIndex SortIndexByName(const QString& name);

class TaviFichier : public TSRFichier {
public:
    // The key characters after every date: a readable file that is not DV, and a file
    // that could not be read.
    static constexpr char16_t NotDvKey = u'\u00FE';      // "þ"
    static constexpr char16_t UnreadableKey = u'\u00FF'; // "ÿ"

    // A record of a file that was not found or could not be read: the name fields only,
    // every media field at its "unreadable" value.
    explicit TaviFichier(const QString& path);
    // Reads the file `entry` in `folder` (with trailing "/") under FileRecordLock. Throws
    // FileError when the file cannot be opened at all (a folder, no permission...).
    TaviFichier(const QString& folder, const QFileInfo& entry);

    QString GetSortKey(const QString& sortId) const override;  // adds datecode, timecode, duration

    QString DatecodeKey;
    // Why a file that opened could not be read as a video (DatecodeKey is UnreadableKey): the
    // whole-file reader's error text, empty when it gave none. OpenError stays for files
    // that could not be opened at all.
    QString ReadError;
    QString DatecodeText;
    TDateTime Datecode = 0;
    double DisplayShift = 0;  // days; set on the current record from the main thread
    QString DisplayShiftText;
    QString TimecodeText;
    QString Codec;
    int32_t DVType = 0;
    bool DVInterleavedType2 = false;
    QString ImageSizeText;
    QString AspectText;
    int32_t PictureWidth = 0;
    int32_t PictureHeight = 0;
    int64_t Duration = 0;  // 100-ns units
    QString DurationText;
    int32_t FrameCount = 0;
    double FrameRate = 0;
    QString AudioText;
    QString AudioDurationText;
    uint32_t DVVideoSource = 0;
    uint32_t BitRate = 0;
    QString AudioFormatText;
    uint8_t Standard = 2;  // 0 PAL, 1 NTSC, 2 not DV
    bool HasScn = false;
    bool HasSrt = false;
    bool IsDV = false;
    bool Wide = false;
    uint32_t SampleRate = 0;
    uint32_t BitsPerSample = 0;
    QString ChannelsText;
    QString DatecodeSortKey;
    QString TimecodeSortKey;
    QString DurationSortKey;

protected:
    void FileNameChanged() override;

private:
    void read();
    void markUnreadable();
    // Each takes its part of the whole-file reader's summary; takeVideo tells whether the
    // picture height is one of 525/60 video (a multiple of 60).
    bool takeVideo();
    void takeAudio();
    void takeDv(bool ntscByHeight);
    void computeSortKeys();
};

// The record the command engine creates for files it adds or reloads; the same record.
class TAfficherFichier : public TaviFichier {
public:
    using TaviFichier::TaviFichier;
};

using TaviFichierPtr = std::shared_ptr<TaviFichier>;

// How the whole-file reader is run by record constructions: TdmList::Instance().Open by
// default. Tests put another in place to make reads fail; an empty function restores the
// default. Set it while no record is being built.
using TWholeFileOpen = std::function<bool(const QString& path)>;
void SetWholeFileOpen(TWholeFileOpen open);

// " stereo", " mono", "no channel", " stereo (6)".
QString ChannelsTextOf(int channels);

// What the properties panel shows of a record, label by label (the names of the panel's
// labels). Texts are shown as they are; the panel hides the labels said to be hidden.
struct TFilePropertiesView {
    QString LabNom;          // the file name ("---" when cleared)
    QString labDatecode;
    QString LabTimecode;
    QString LabCodec;
    QString LabImage;
    QString LabDuree;
    QString labFPS;
    QString LabAudio1;
    QString LabAudio2;
    bool labscnVisible = false;
    bool labsrtVisible = false;
    // The display shift label; nothing: leave it as it is (clearing does not touch it).
    struct Decalage {
        QString text;
        bool visible = false;
    };
    std::optional<Decalage> labDecalage;
    // The hint of the panel: path, size and modification time; nothing: leave it.
    std::optional<QString> Panel1Hint;
};

// The panel's view of `record`; nothing for no record (the panel is left as it is).
// `locale` gives the thousands separators of the size in the hint.
std::optional<TFilePropertiesView> ShowFileProperties(const TaviFichier* record,
                                                      const QLocale& locale = QLocale());
// The panel with no record. The main window also forgets its current record and empties
// the preview player.
TFilePropertiesView ClearFileProperties();

// The pixel height of the name label's font: 13, or smaller so that a name `textWidth`
// pixels wide (at 13 pixels) fits in the bevel less 10 pixels, but never below 8 points
// at `dpi` dots per inch.
int LabNomFontHeight(int textWidth, int bevelWidth, double dpi);

// The video as a scene list sees it (path, frames, rate, picture size, codec and sound texts).
TSceneVideo SceneVideoOf(const TaviFichier& record);

}  // namespace ts
