/*
 * Holds what every scene writer shares: the file extension of each format, the footer, caption and
 * detail texts, and the base writer's collecting and finishing. WriteScene copies each scene into
 * a TExportedScene, encoding its thumbnail as JPEG when the writer takes pictures. Finish runs the
 * subclass's writeDocument on the temporary file of a TExportOutput, between Create and Commit,
 * then frees the kept scenes. MakeSceneWriter picks the writer for a format. ExportScenes feeds a
 * whole scene list to that writer and finishes it in one call.
 */
#include "exports/sceneexports.h"

#include "base/text.h"

#include <QBuffer>
#include <QDateTime>
#include <QImageWriter>

namespace ts {

QString SceneExportExtension(TSceneExportFormat format)
{
    switch (format) {
    case TSceneExportFormat::Excel: return QStringLiteral(".xlsx");
    case TSceneExportFormat::Calc: return QStringLiteral(".ods");
    case TSceneExportFormat::Word: return QStringLiteral(".docx");
    case TSceneExportFormat::Writer: return QStringLiteral(".odt");
    }
    // Reached only for a value outside the four formats.
    return QString();
}

// --- Shared texts ---------------------------------------------------------------------------

QString FooterFileLine(const QString& videoPath)
{
    return QStringLiteral("List of scenes of the file  ") + videoPath;
}

QString FooterMadeLine(const TExportInfo& info)
{
    // Takes its moment from info.NowOrCurrent, so a writer whose info_ fixed Now in its
    // constructor stamps the same moment wherever this line appears.
    return QStringLiteral("Realized with ") + info.ApplicationTitle() + QStringLiteral(" by Veltrane on ") +
           FormatDateTime(QStringLiteral("dddddd \"at\" tt"), info.NowOrCurrent(), info.Formats);
}

QString CardCaption(int32_t number)
{
    return QStringLiteral("Scene n\u00B0") + QString::number(number);
}

QStringList CardDetails(const TExportedScene& scene)
{
    return {scene.StartText + QStringLiteral(" - ") + scene.EndText,
            QStringLiteral("Duration = ") + scene.DurationText,
            scene.DatecodeText,
            scene.TimecodeText,
            scene.Title,
            scene.Subtitle};
}

QStringList SheetTexts(const TExportedScene& scene)
{
    return {QString::number(scene.Number),
            scene.StartText,
            scene.EndText,
            scene.DurationText,
            scene.DatecodeText,
            scene.TimecodeText,
            scene.Title,
            scene.Subtitle};
}

// --- TSceneExportWriter ---------------------------------------------------------------------

TSceneExportWriter::TSceneExportWriter(const QString& videoPath, const QString& outputPath, const TExportInfo& info,
                                       bool pictures)
    : videoPath_(videoPath), outputPath_(outputPath), info_(info), pictures_(pictures)
{
    info_.Now = info.NowOrCurrent();  // one moment for the whole document
}

TSceneExportWriter::~TSceneExportWriter() = default;

void TSceneExportWriter::WriteScene(const TSceneClass& scene)
{
    // After Finish the document is already written and scenes_ is emptied, so later scenes are
    // dropped.
    if (finished_)
        return;
    TExportedScene s;
    s.Number = scene.Number;
    // A datecode shown as "N/A" is stored as 0, the value TExportedScene uses for "none", so
    // writers can test the number instead of the text.
    s.Datecode = scene.DatecodeText != u"N/A" ? scene.Datecode : 0;
    s.StartText = scene.StartText;
    s.EndText = scene.EndText;
    s.DurationText = scene.DurationText;
    s.DatecodeText = scene.DatecodeText;
    s.TimecodeText = scene.TimecodeText;
    s.Title = scene.Title;
    s.Subtitle = scene.Subtitle;
    // Encoding the thumbnail here keeps only the JPEG bytes per scene rather than the full image
    // until Finish.
    if (pictures_ && !scene.Thumbnail.isNull()) {
        QBuffer buffer(&s.Jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(90);
        // When encoding fails, Jpeg is cleared and PictureSize stays empty, so the scene is
        // treated as having no picture.
        if (writer.write(scene.Thumbnail))
            s.PictureSize = scene.Thumbnail.size();
        else
            s.Jpeg.clear();
    }
    scenes_.push_back(std::move(s));
}

TExportResult TSceneExportWriter::Finish()
{
    // A second call returns the stored outcome of the first and writes nothing.
    if (finished_)
        return result_;
    finished_ = true;
    // Destroyed at the end of Finish; when Commit has not succeeded, its temporary file is removed
    // with it.
    TExportOutput output(outputPath_);
    QString error;
    // Each step runs only when the one before it succeeded. result_ starts as success, so it stays
    // success when all three pass. Errors from writeDocument are wrapped in CannotWriteText, while
    // those from Create and Commit already come wrapped.
    if (!output.Create())
        result_ = TExportResult::Failure(output.ErrorText());
    else if (!writeDocument(output.TempPath(), error))
        result_ = TExportResult::Failure(CannotWriteText(outputPath_, error));
    else if (!output.Commit())
        result_ = TExportResult::Failure(output.ErrorText());
    // Releases the texts and pictures whatever the outcome; Count returns 0 from here on.
    scenes_.clear();
    scenes_.shrink_to_fit();
    return result_;
}

std::unique_ptr<TSceneExportWriter> MakeSceneWriter(TSceneExportFormat format, const QString& videoPath,
                                                    const QString& outputPath, const TExportInfo& info)
{
    switch (format) {
    case TSceneExportFormat::Excel: return std::make_unique<TWriteExcel>(videoPath, outputPath, info);
    case TSceneExportFormat::Calc: return std::make_unique<TWriteOoCalc>(videoPath, outputPath, info);
    case TSceneExportFormat::Word: return std::make_unique<TWriteWord>(videoPath, outputPath, info);
    case TSceneExportFormat::Writer: return std::make_unique<TWriteOoWriter>(videoPath, outputPath, info);
    }
    // Reached only for a value outside the four formats.
    return nullptr;
}

TExportResult ExportScenes(TSceneExportFormat format, const QString& videoPath, const TSceneEntries& scenes,
                           const QString& outputPath, const TExportInfo& info)
{
    // Entries without a scene are skipped, so a writer's Count can be lower than the list's size.
    const std::unique_ptr<TSceneExportWriter> writer = MakeSceneWriter(format, videoPath, outputPath, info);
    for (const TSceneEntry& entry : scenes)
        if (entry.Scene)
            writer->WriteScene(*entry.Scene);
    return writer->Finish();
}

}  // namespace ts
