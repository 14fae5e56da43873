#pragma once
// The scene list of one video exported as an office document, one writer per format:
//
//   TWriteExcel     .xlsx  a sheet, one row per scene, for the "Excel" command
//   TWriteOoCalc    .ods   the same sheet in OpenDocument, for the "Calc" command
//   TWriteWord      .docx  a text document of scene cards (caption, picture, details), four
//                          per row, for the "Word" command
//   TWriteOoWriter  .odt   the same cards in OpenDocument, for the "Writer" command
//
// A writer lives for one video: create it with the video's path and the output path, hand
// it every scene in list order (details computed, thumbnail when there is one), then Finish.
// Nothing is written before Finish, which builds the whole document under a temporary name
// and renames it over the output; a writer destroyed without Finish (an aborted run) leaves
// nothing behind. Scene numbers are written as numbers and datecodes as date-times, every
// other value as the text the scene list shows, so that a timecode such as 00.01.02.03 stays
// text. Pictures are embedded as JPEG, shrunk to the card's width.
//
// A writer keeps its scenes' texts and encoded pictures (some 15 KB a scene) until Finish.
// Writers use QtCore and QtGui only (QImage encoding; no display needed) and may run on any
// thread, one thread per writer.

#include "base/datetime.h"
#include "base/formatdatetime.h"
#include "exports/outputfile.h"
#include "scenes/scenes.h"

#include <QByteArray>
#include <QSize>
#include <QString>

#include <memory>
#include <vector>

namespace ts {

// What the documents say about the program and the moment of the export.
struct TExportInfo {
    QString Version = QStringLiteral("1.0.0");
    QString Language = QStringLiteral("en");
    FormatSettings Formats = FormatSettings::system();
    TDateTime Now = 0;  // the time written into the document; 0: the current local time

    // "Tapestamp " + version + " " + language.
    QString ApplicationTitle() const;
    TDateTime NowOrCurrent() const;
};

enum class TSceneExportFormat { Excel, Calc, Word, Writer };

// ".xlsx", ".ods", ".docx", ".odt".
QString SceneExportExtension(TSceneExportFormat format);

// What a writer keeps of one scene.
struct TExportedScene {
    int32_t Number = 0;
    TDateTime Datecode = 0;  // 0 when the scene has none (its text is then "N/A")
    QString StartText, EndText, DurationText, DatecodeText, TimecodeText, Title, Subtitle;
    QByteArray Jpeg;         // the thumbnail, empty without one
    QSize PictureSize;       // of the thumbnail in pixels
};

class TSceneExportWriter {
public:
    virtual ~TSceneExportWriter();

    TSceneExportWriter(const TSceneExportWriter&) = delete;
    TSceneExportWriter& operator=(const TSceneExportWriter&) = delete;

    // Takes the scene's texts, number, datecode and (with pictures) its thumbnail.
    void WriteScene(const TSceneClass& scene);
    // Builds the document and puts it in place of the output. Later calls return the same.
    TExportResult Finish();

    int Count() const { return int(scenes_.size()); }
    const QString& OutputPath() const { return outputPath_; }

protected:
    TSceneExportWriter(const QString& videoPath, const QString& outputPath, const TExportInfo& info, bool pictures);
    // Writes the document into the (existing, empty) file `path`; false with `error` set.
    virtual bool writeDocument(const QString& path, QString& error) = 0;

    QString videoPath_;
    QString outputPath_;
    TExportInfo info_;
    std::vector<TExportedScene> scenes_;

private:
    bool pictures_;
    bool finished_ = false;
    TExportResult result_;
};

class TWriteExcel : public TSceneExportWriter {
public:
    TWriteExcel(const QString& videoPath, const QString& outputPath, const TExportInfo& info = {});
    ~TWriteExcel() override;

protected:
    bool writeDocument(const QString& path, QString& error) override;
};

class TWriteOoCalc : public TSceneExportWriter {
public:
    TWriteOoCalc(const QString& videoPath, const QString& outputPath, const TExportInfo& info = {});
    ~TWriteOoCalc() override;

protected:
    bool writeDocument(const QString& path, QString& error) override;
};

class TWriteWord : public TSceneExportWriter {
public:
    TWriteWord(const QString& videoPath, const QString& outputPath, const TExportInfo& info = {});
    ~TWriteWord() override;

protected:
    bool writeDocument(const QString& path, QString& error) override;
};

class TWriteOoWriter : public TSceneExportWriter {
public:
    TWriteOoWriter(const QString& videoPath, const QString& outputPath, const TExportInfo& info = {});
    ~TWriteOoWriter() override;

protected:
    bool writeDocument(const QString& path, QString& error) override;
};

// The writer of `format`.
std::unique_ptr<TSceneExportWriter> MakeSceneWriter(TSceneExportFormat format, const QString& videoPath,
                                                    const QString& outputPath, const TExportInfo& info = {});
// Writes every scene of `scenes` in one go.
TExportResult ExportScenes(TSceneExportFormat format, const QString& videoPath, const TSceneEntries& scenes,
                           const QString& outputPath, const TExportInfo& info = {});

// --- Shared by the writers -----------------------------------------------------------------

// The colours of the documents, as 0xRRGGBB.
constexpr unsigned ColorBlue = 0x0000FF;         // header texts, the video path
constexpr unsigned ColorLightYellow = 0xFAFA80;  // header row background
constexpr unsigned ColorGreyExcel = 0xD0D0D0;    // every second scene row, Excel
constexpr unsigned ColorGreyCalc = 0xE6E6E6;     // every second scene row, Calc
constexpr unsigned ColorDarkRed = 0x800000;      // the file name over the cards

// "List of scenes of the file  <path>" and "Realized with <title> by Veltrane on <date> at
// <time>", the two lines of the card documents' page footer (and of the Calc sheet's).
QString FooterFileLine(const QString& videoPath);
QString FooterMadeLine(const TExportInfo& info);
// "Scene n°<number>".
QString CardCaption(int32_t number);
// The detail lines of a card: start - end, duration, datecode, timecode, title, subtitle.
QStringList CardDetails(const TExportedScene& scene);
// The scene's values in the sheet's eight columns as the texts the cards show: the number
// in decimal, the datecode in the user's datecode format.
QStringList SheetTexts(const TExportedScene& scene);
// About the width in characters of `text` in a sheet column: wide characters (CJK) count
// twice.
double ColumnChars(const QString& text);

}  // namespace ts
