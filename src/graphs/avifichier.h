#pragma once
// The video file record: one per listed AVI file, built once in one pass over the file
// (its RIFF header, then the whole-file reader graph), read-only afterwards but for the
// display time shift the user sets on the current record.

#include "base/datetime.h"
#include "filelist/listfichier.h"

#include <QString>

#include <cstdint>
#include <mutex>

namespace ts {

// Serializes the construction of every video file record in the process: the whole-file
// reader is one shared graph with one result, and the construction may patch the file's
// header in place for a moment.
std::mutex& FileRecordLock();

class TaviFichier : public TSRFichier {
public:
    // A record of a file that was not found or could not be read: the name fields only,
    // every media field at its "unreadable" value.
    explicit TaviFichier(const QString& path);
    // Reads the file `entry` in `folder` (with trailing "/") under FileRecordLock. Throws
    // FileError when the file cannot be opened at all.
    TaviFichier(const QString& folder, const QFileInfo& entry);

    QString GetSortKey(const QString& sortId) const override;  // adds datecode, timecode, duration

    QString DatecodeKey;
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
};

// The record the command engine creates for files it adds or reloads; the same record.
class TAfficherFichier : public TaviFichier {
public:
    using TaviFichier::TaviFichier;
};

using TaviFichierPtr = std::shared_ptr<TaviFichier>;

}  // namespace ts
