// Writes the four scene exports of a made-up video with the pictures of a folder, for a
// person to look at: export_samples PICTURES_DIR OUT_DIR [SCENES]
// (PICTURES_DIR holds PNG or JPEG pictures, such as those of tapestamp-cli scenes
// --thumbnails; without pictures the cards have none).

#include "exports/sceneexports.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>

int main(int argc, char** argv)
{
    // A GUI application object exists before any picture is loaded or scaled.
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: export_samples PICTURES_DIR OUT_DIR [SCENES]\n");
        return 2;
    }
    const QDir pictures(QString::fromLocal8Bit(argv[1]));
    const QString out = QString::fromLocal8Bit(argv[2]);
    // The scene count comes from `std::atoi`, defaulting to 10. Text that is not a number gives 0,
    // and then no scene is built.
    const int count = argc > 3 ? std::atoi(argv[3]) : 10;
    // Only PNG and JPEG files are taken, sorted by name.
    const QStringList files = pictures.entryList({"*.png", "*.jpg"}, QDir::Files, QDir::Name);
    std::vector<QImage> images;
    for (const QString& f : files)
        images.push_back(QImage(pictures.filePath(f)).scaled(300, 240).convertToFormat(QImage::Format_RGB888));

    const QString video = QStringLiteral("/home/anne/Vidéos/Cassette 3 - Été 2005.avi");
    ts::TSceneEntries scenes;
    for (int k = 1; k <= count; ++k) {
        auto s = std::make_unique<ts::TSceneClass>();
        s->Number = k;
        // The scene number is padded to two digits; for scene 3 this gives 0:03:00:00 to
        // 0:03:59:24.
        s->StartText = QStringLiteral("0:%1:00:00").arg(k, 2, 10, QChar(u'0'));
        s->EndText = QStringLiteral("0:%1:59:24").arg(k, 2, 10, QChar(u'0'));
        s->DurationText = QStringLiteral("0:01:00.00");
        // `k % 28 + 1` keeps the day within 1 to 28 and `10 + k % 12` keeps the hour within 10 to
        // 21, so every `k` gives a valid date.
        ts::TryEncodeDateTime({2005, 7, k % 28 + 1, 10 + k % 12, 5, 0, 0}, s->Datecode);
        s->DatecodeText = ts::FormatDateTime(QStringLiteral(" ddddd tt"), s->Datecode);
        s->TimecodeText = QStringLiteral("00.%1.00.00").arg(k, 2, 10, QChar(u'0'));
        // One long title with accents and quotation marks, and other titles with non-Latin
        // characters, so the exports carry both.
        s->Title = k == 2 ? QStringLiteral("Pique-nique au bord du lac d'Annecy avec toute la famille, "
                                           "les cousins de Lyon et « Tante Marie »")
                          : QStringLiteral("Scene %1 東京").arg(k);
        s->Subtitle = k % 2 ? QStringLiteral("Sous-titre %1").arg(k) : QString();
        // Scene 3 never gets a picture, and the others cycle through the pictures; with 3
        // pictures, scene 5 takes `images[4 % 3]`, the second one.
        if (!images.empty() && k != 3)
            s->Thumbnail = images[std::size_t(k - 1) % images.size()];
        scenes.push_back({ts::SceneCaption(*s), std::move(s)});
    }
    int status = 0;
    // All four formats are attempted even after a failure, and any failure makes the exit status
    // 1.
    for (const auto format : {ts::TSceneExportFormat::Excel, ts::TSceneExportFormat::Calc,
                              ts::TSceneExportFormat::Word, ts::TSceneExportFormat::Writer}) {
        const QString path = out + QStringLiteral("/scenes") + ts::SceneExportExtension(format);
        const ts::TExportResult r = ts::ExportScenes(format, video, scenes, path);
        std::fprintf(stderr, "%s: %s\n", qPrintable(path), r.Ok() ? "written" : qPrintable(r.ErrorText));
        status |= r.Ok() ? 0 : 1;
    }
    return status;
}
