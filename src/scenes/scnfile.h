#pragma once
// The scn file: the scene list of a video, stored beside it (same folder and base name, the
// extension ".scn"). It is a serialized object archive of fixed shape, one tape object and
// then one clip object holding one scene object per scene, read by counting bytes:
//
//   header   63 26 01 00 04 00 00 00                    "c&", u16 1, u32 4
//            FF FF 03 00 0A 00 "SourceTape"             new class SourceTape (1), schema 3
//            <video path>                               Unicode string
//            00 00 00 00 00 00 0C 00
//            u16 count                                  complete records that follow
//   scene 1  FF FF 01 00 04 00 "Clip"                   new class Clip (3), schema 1
//            50 F1 F2 00                                clip flags
//            FF FF 01 00 05 00 "Scene"                  new class Scene (5), schema 1
//            00                                         empty short ANSI string
//            u32 0, u32 EndFrame, u32 0                 start, length (scene 1 always from 0)
//            01 80                                      new object of class SourceTape
//            <video path>, u32 0, u32 0, u32 EndFrame
//            [u32 ThumbOffset]                          when F2 = 0x40
//            [Title CR LF Subtitle]                     Unicode string, when F1 = 0x80
//   scene k  03 80 F0 F1 F2 00 05 80                    new Clip, flags, new Scene
//            FF FE FF 00                                empty Unicode string
//            u32 FirstFrame, u32 length, u32 0
//            07 00                                      the tape object of scene 1
//            u32 FirstFrame, u32 length, u32 FirstFrame
//            [u32 ThumbOffset] [Title CR LF Subtitle]   as above
//
// Integers are little-endian. F1 is 0x80 when the scene has a title or a subtitle, F2 is 0x40
// when its ThumbOffset is not 0. Strings come in three forms: Unicode (FF, u16 FFFE, one byte
// n, n UTF-16LE units), short ANSI (one byte n from 1 to 254, n bytes) and long ANSI (FF, u16
// w from 1 to 1023, w bytes); we write only the Unicode form (and the empty short ANSI string
// of scene 1); ANSI text, from files made on Windows, is read as Windows-1252.

#include "scenes/scenes.h"

#include <QIODevice>
#include <QString>

#include <cstdint>
#include <memory>

class QSaveFile;

namespace ts {

// The longest string a Unicode string of the file can hold: its length is one byte, and 255
// there means another form.
constexpr int ScnMaxStringUnits = 254;
// The count field is 16 bits wide.
constexpr int ScnMaxScenes = 65535;

// Writes a scn file scene by scene. The count field is rewritten after every record, so the
// file's bytes always describe the records complete so far.
//
// The file is written under a temporary name in the scn's folder and replaces the scn only
// when Close succeeds (the destructor closes); an existing scn is never left half written, and
// after a failure or Discard it is left as it was. Nothing throws; a writer that failed stays
// failed and writes nothing more.
//
// A video path, or a title + CR LF + subtitle, longer than ScnMaxStringUnits UTF-16 units is
// shortened to fit (the path keeps its beginning; the text shortens the longer of the two
// lines first), never splitting a surrogate pair.
//
// One thread at a time: created on one thread, it may be fed on another (a graph's streaming
// thread) and closed on a third, as long as the calls do not overlap.
class TwriteScene {
public:
    // The scn beside the video: the video path with its extension replaced by ".scn".
    explicit TwriteScene(const QString& videoPath);
    // The scn at scnPath, naming videoPath inside.
    TwriteScene(const QString& videoPath, const QString& scnPath);
    // Writes into a device the caller owns, open for writing and seekable, from position 0.
    // Close does not close it.
    TwriteScene(QIODevice* device, const QString& videoPath);
    ~TwriteScene();

    TwriteScene(const TwriteScene&) = delete;
    TwriteScene& operator=(const TwriteScene&) = delete;

    // Appends one record: the first form for the first scene (stored from frame 0 to its
    // EndFrame), the later form after it. False when nothing was written (the writer failed,
    // or the file already holds ScnMaxScenes scenes).
    bool WriteScene(const TSceneClass& scene);

    // Finishes the file: flushes it and puts it in place of the scn. True when every write
    // succeeded and the file is in place. Later calls return the same result.
    bool Close();
    // Abandons the file: the temporary file is removed and an existing scn stays as it was.
    void Discard();

    bool Failed() const { return failed_; }
    int Count() const { return count_; }
    const QString& FilePath() const { return scnPath_; }

private:
    void writeHeader();
    bool writeAt(int64_t position, const QByteArray& bytes);

    QString videoPath_;
    QString scnPath_;
    std::unique_ptr<QSaveFile> file_;
    QIODevice* device_ = nullptr;
    int64_t position_ = 0;       // where the next record goes
    int64_t countPosition_ = 0;  // the u16 count field
    int count_ = 0;
    bool failed_ = false;
    bool closed_ = false;
    bool closeResult_ = false;
};

// Reads a scn file into `list` (cleared first): one entry per record, captioned with
// SceneCaption, numbered from 1, each scene made as TSceneClass(first, end, context) with its
// ThumbOffset, Title and Subtitle. True when every record the count announces was read; on
// false the records read before the failure stay in the list. Never throws, whatever the file.
// The fixed bytes are not checked.
bool ReadScnFile(const QString& scnPath, TSceneEntries& list, const TSceneContext& context);
// The same from an open device (read from its current position).
bool ReadScnData(QIODevice& device, TSceneEntries& list, const TSceneContext& context);
// True for a whole scn file that holds no scene: its header ends after the fixed bytes (as
// the writer leaves it when no scene was written) or with a count of 0. ReadScnFile reports
// such a file as incomplete.
bool IsEmptyScnFile(const QString& scnPath);

// The Windows-1252 text of bytes, up to the first NUL.
QString DecodeWindows1252(const QByteArray& bytes);

}  // namespace ts
