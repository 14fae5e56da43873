#pragma once
// The DV header rewriting filter: an in-place filter that edits the metadata of DV frames as
// they pass and leaves the compressed picture and sound alone. Four edits, each switched on
// by the command that builds the graph, are applied to every frame in this order:
//   restore headers  the header, subcode and VAUX blocks of the source frame, as the scene
//                    detector upstream kept them, are put back over those of a frame that was
//                    re-encoded on the way (an encoder writes packs of its own)
//   time shift       a time difference is added to the recording date and time
//   aspect           every frame is marked 16:9 or 4:3
//   overwrite        a given recording date and time goes into the first frame and advances
//                    by one frame duration with every frame
// Frames are recognised by their size (120000 or 144000 bytes); other samples pass untouched.
//
// Threads: the settings are written by the thread that builds the graph, before it runs, and
// persist between graphs until changed. Transform runs on the streaming thread, as does the
// scene detector upstream that fills the snapshots, so nothing is locked.

#include "base/datetime.h"
#include "filters/dv_scenedetect.h"
#include "platform/transinplacefilter.h"

#include <cstdint>
#include <memory>
#include <span>

namespace ts {

class Tdv_DVheader : public TransInPlaceFilter {
public:
    static constexpr const char* FilterName = "Veltrane cf_DVHeader";
    static constexpr const char* ClassId = "{60FF9D56-EC15-4F17-A2AB-9DA99CD9D0DC}";

    // The detector whose header snapshots the restore edit copies: the one upstream in the
    // same graphs. Without one (nullptr) the restore edit does nothing.
    explicit Tdv_DVheader(std::shared_ptr<const Tdv_sceneDetect> detector);

    // The edits switched on directly by the graph builders.
    bool RestoreHeaders = true;
    bool ChangeAspect = false;
    bool Wide = false;  // what the aspect edit writes: true 16:9, false 4:3
    bool Overwrite = false;

    // Time shift in days; 0 switches the edit off.
    void SetTimeShift(double days) { timeShift_ = days; }
    double TimeShift() const { return timeShift_; }
    // The date-time the overwrite edit writes into the next frame. It advances by 1001/30000 s
    // per 525/60 frame and 1/25 s per 625/50 frame; the value is counted from the one set
    // here, so long files do not drift.
    void SetNextDatecode(TDateTime at);
    TDateTime NextDatecode() const;

    // What Transform does to the bytes of one sample. False, with the reason in *error, when
    // the time shift or the overwrite would give a datecode outside the years a DV datecode
    // holds (see DatecodeFromDateTime); the frame's date packs are then left as they were and
    // Transform fails the stream, so no file is written with dates of the wrong century.
    // `mediaFrame` (the sample's media start, -1 when unknown) names the source frame whose
    // headers the restore edit puts back; without it, or when the detector no longer keeps
    // that frame, the last frame the detector saw gives them.
    bool ProcessFrame(std::span<uint8_t> frame, QString* error = nullptr, int64_t mediaFrame = -1);

protected:
    HResult CheckInputType(const MediaType& type) override;
    HResult StartStreaming() override;
    HResult Transform(MediaSample& sample) override;

private:
    void restoreHeaders(std::span<uint8_t> frame, int sequences, int64_t mediaFrame) const;
    bool shiftTime(std::span<uint8_t> frame, int sequences, int64_t number, QString* error) const;

    std::shared_ptr<const Tdv_sceneDetect> detector_;
    double timeShift_ = 0;
    TDateTime overwriteStart_ = 0;
    int64_t overwritten525_ = 0;  // frames stamped since SetNextDatecode, per system
    int64_t overwritten625_ = 0;
    int64_t frameNumber_ = 0;  // DV frames seen since the run started, for messages
};

}  // namespace ts
