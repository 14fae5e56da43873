#pragma once
// Line-oriented text files written beside a video: the scene list as readable text
// ("<video>_scn.txt") and SRT subtitles that show the datecode ("<video>.srt").
//
// Lines are UTF-8 without a byte-order mark, each ended by CR LF. A file is written under a
// temporary name and replaces any file of its name only when Close succeeds (the destructor
// closes), so an old export is never left half overwritten; Discard or a failed write leaves
// the old file as it was. Nothing throws: a writer that cannot create or write its file stays
// failed and writes nothing more.
//
// One thread at a time: the SRT writer is created and freed by a command on the engine's
// worker and fed from the graph's streaming thread, never at the same time.

#include "scenes/scenes.h"

#include <QString>

#include <cstdint>
#include <memory>

class QSaveFile;

namespace ts {

// Told to the user when a scene text file cannot be created.
inline const QString ScnTextCreateError = QStringLiteral("Error while creating a scn text file");

class TwriteFile {
public:
    explicit TwriteFile(const QString& path);
    virtual ~TwriteFile();

    TwriteFile(const TwriteFile&) = delete;
    TwriteFile& operator=(const TwriteFile&) = delete;

    // Appends the text and CR LF; an empty text writes an empty line.
    void WriteLine(const QString& text);
    // Finishes the file and puts it in place. True when every line was written and the file
    // is in place; later calls return the same result.
    virtual bool Close();
    // Abandons the file; an existing file of the name stays as it was.
    void Discard();

    bool Failed() const { return failed_; }
    bool Closed() const { return closed_; }
    const QString& FilePath() const { return path_; }

private:
    QString path_;
    std::unique_ptr<QSaveFile> file_;
    bool failed_ = false;
    bool closed_ = false;
    bool closeResult_ = false;
};

// The scene list of a video as text: a header naming the video, one line per scene, a footer
// with the time of the export.
class TWriteScn_text : public TwriteFile {
public:
    // The file is the video path with its extension replaced by "_scn.txt". The header's
    // "exported by" line names Tapestamp, versionText and languageText.
    explicit TWriteScn_text(const QString& videoPath, const QString& versionText = QStringLiteral("1.0.0"),
                            const QString& languageText = QStringLiteral("en"));
    ~TWriteScn_text() override;

    // "  <n>, start, end, duration, datecode, timecode, title, subtitle" where n counts the
    // lines written (the scene's Number is not used). The details must have been computed.
    void WriteSceneLine(const TSceneClass& scene);
    // Writes the footer, then closes.
    bool Close() override;

private:
    uint16_t counter_ = 0;
};

// SRT subtitles from the changes of the display lines: each entry runs from the frame where
// its text began to the frame where the text changed or stopped, and always has two lines.
class TWriteSrt : public TwriteFile {
public:
    // The file is the video path with its extension replaced by ".srt"; fps is the video's
    // frame rate, which turns frames into subtitle times.
    TWriteSrt(const QString& videoPath, double fps);

    // From `frame` on the subtitle shows the two lines; two empty lines: no subtitle from
    // there. Writes the subtitle that was showing until `frame`, if any. A subtitle still
    // pending when the writer closes is not written: the feeder ends it first with empty lines.
    void AddChange(uint32_t frame, const QString& line1, const QString& line2);

    bool Pending() const { return pending_; }
    int32_t Counter() const { return counter_; }

private:
    double fps_;
    uint32_t pendingStart_ = 0;
    int32_t counter_ = 0;
    bool pending_ = false;
    QString pendingLine1_, pendingLine2_;
};

// The SRT time of a frame: "hh:mm:ss,mmm", the milliseconds rounded to nearest (ties to even).
QString SrtTime(uint32_t frame, double fps);

}  // namespace ts
