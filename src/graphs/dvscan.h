#pragma once
// The reading graph of the frame and break listings: FileSource -> AviSplitter (or, for raw .dv
// files, DvStreamSplitter) -> datecode scene detector -> NullRenderer, run as fast as the
// disk allows. The caller watches frames and scenes through the detector's callbacks and
// the per-frame hook; both run on the streaming thread, one frame after the other.

#include "filters/dv_scenedetect.h"
#include "platform/filtergraph.h"

#include <QString>

#include <functional>
#include <memory>
#include <span>

namespace ts {
class NullRenderer;
}

namespace ts {

class DvScan {
public:
    DvScan();
    ~DvScan();

    // Called after the detector has processed each frame; `info` is its published record and
    // `frame` the frame's bytes.
    std::function<void(const TDVFrameInfo& info, std::span<const uint8_t> frame)> OnFrame;

    Tdv_sceneDetect& Detector() { return *detector_; }

    // Builds the graph for `path`, runs it to the end and stops it (which reports the last
    // scene). A file without a single readable frame reports no scene. False with a message for the user when the file cannot be read as DV.
    bool Run(const QString& path);
    QString ErrorText() const { return error_; }
    // A warning worth telling even on success (a trailing incomplete frame...).
    QString WarningText() const { return warning_; }

private:
    bool build(const QString& path);
    bool fail(const QString& message);

    FilterGraph graph_;
    std::shared_ptr<Tdv_sceneDetect> detector_;
    std::shared_ptr<NullRenderer> renderer_;
    QString error_;
    QString warning_;
};

}  // namespace ts
