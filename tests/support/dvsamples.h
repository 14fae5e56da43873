#pragma once
// Real camcorder recordings kept beside the project (raw DV files, see the samples folder's
// README), raw DV files written by tests, and temporary files. Tests that need a sample skip
// when it is absent:
//
//     TS_REQUIRE_SAMPLE(SampleSonyFrames);
//     const auto frames = loadSampleFrames(SampleSonyFrames);

#include "support/dvframebuilder.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace ts::test {

// Five NTSC frames of a Sony Digital8 camcorder: timecode 00:00:02:17 to 02:21, recorded
// 2024-07-08 19:55:58 (subcode and VAUX), 32 kHz 12-bit audio, 4:3.
inline constexpr const char* SampleSonyFrames = "dv-toolbox_sony_good_quality.dv";
// One NTSC frame of the same recording, with more packs (camera, AAUX date and time).
inline constexpr const char* SampleSonyPerfect = "video-tools_sony_perfect.dv";
// One NTSC frame of blank tape between two recordings: no packs at all.
inline constexpr const char* SampleSonyBlank = "video-tools_sony_drop_frame.dv";
// The first 55 DIF blocks (4400 bytes) of one PAL frame: recorded 2010-02-16 21:36:28 (VAUX
// only), timecode 00:00:04:24, 16:9, 32 kHz 12-bit.
inline constexpr const char* SamplePalPiece = "exiftool_DV.dv";

QString samplesDir();
QString samplePath(const QString& name);
bool sampleExists(const QString& name);
// The sample's bytes; empty when it is absent.
QByteArray loadSampleBytes(const QString& name);
// The sample's whole frames, the frame size taken from the first header's DSF bit; empty when
// the file is absent or shorter than one frame.
std::vector<DvFrame> loadSampleFrames(const QString& name);

// Writes the frames back to back (a raw .dv file); false, with a message, on failure.
bool writeRawDv(const QString& path, const std::vector<DvFrame>& frames, QString* error = nullptr);

// The raw DV file wrapped by dvgrab (`dvgrab -I RAW -format FORMAT [extra] PREFIX`) into an AVI
// file in `dir`; its path, or empty (with a message) when dvgrab is missing or keeps failing.
// dvgrab's capture threads now and then hang or fail on a file input, so it is tried again.
QString wrapWithDvgrab(const QString& raw, const QString& format, const QString& dir,
                       const QStringList& extra = {}, QString* error = nullptr);

// A file in a temporary folder of its own, removed with the last copy of the object.
class TempFile {
public:
    explicit TempFile(const QString& name = QStringLiteral("test.avi"));
    const QString& path() const { return path_; }
    QString dir() const { return dir_->path(); }

private:
    std::shared_ptr<QTemporaryDir> dir_;
    QString path_;
};

// The frames written into a new temporary .dv file; a failure to write fails the running test.
TempFile makeRawDv(const std::vector<DvFrame>& frames);

}  // namespace ts::test

#define TS_REQUIRE_SAMPLE(name)                                                                    \
    do {                                                                                           \
        if (!::ts::test::sampleExists(name))                                                       \
            GTEST_SKIP() << "sample " << (name) << " is not in " << ::ts::test::samplesDir().toStdString(); \
    } while (false)
