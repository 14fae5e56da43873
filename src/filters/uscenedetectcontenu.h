#pragma once
// The content scene detector: finds scene changes from the picture itself, for videos whose
// datecode cannot be used. An in-place filter on uncompressed 24-bit RGB frames (behind a
// video decoder) that compares a sparse sample of bytes of each frame with the same bytes of
// the previous frame: a change is reported when a large share of them changed, and far more
// than on each of the three frames before (so a slow pan, where much changes on every frame,
// is no cut). It never changes a frame.
//
// It also takes the planar 4:2:0 pictures (I420, YV12) of a decoder whose pictures are 4:2:0,
// and then reads the same bytes of the RGB24 picture the decoder would have made of them
// (rawvideo.h: Rgb24Sampler), without the decoder converting every pixel of every picture.
//
// Frame numbers are the media times of each picture (the decoder keeps those of the frame it
// decoded, and the splitter stamps frame indexes); a picture without them takes the frame of
// the media time recorder placed before the decoder in the same branch (TDV_MediaStamper), and
// without one the detector counts the frames of the run itself. At stop the last scene ends
// at the recorder's media stop.
//
// State: the sampled bytes and the counts of the last three frames are kept from run to run,
// so the first frames of a run are compared with the last ones of the run before.
//
// Threads: Transform and OnContentScene calls it makes run on the streaming thread; Stop and
// the calls it makes on the thread that stops the graph. Callbacks must not throw and must
// not wait for the main thread.

#include "filters/dv_mediastamper.h"
#include "platform/rawvideo.h"
#include "platform/transinplacefilter.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace ts {

class TSceneDetectContenu : public TransInPlaceFilter {
public:
    static constexpr const char* FilterName = "Veltrane SceneContenuDetecter";
    static constexpr const char* ClassId = "{0172F519-B1AC-4EDB-8BAA-98A8CBEA8270}";

    // Every 397th byte of the frame is looked at, at most 10000 of them; a byte has changed
    // when it moved by more than 16. A cut needs more than 30 % of the samples changed and
    // more than twice as many as on each of the three frames before.
    static constexpr int SampleStep = 397;
    static constexpr int MaxSamples = 10000;
    static constexpr int ChangeThreshold = 16;
    static constexpr double ShareThreshold = 0.3;
    static constexpr int HistoryFactor = 2;

    TSceneDetectContenu();

    // A scene starts at this frame; at stop, the end of the last scene (one past the last
    // frame read). Assigned by the command that builds the graph.
    std::function<void(uint32_t frame)> OnContentScene;
    std::function<void()> OnContentEnd;

    // The recorder whose media times number the frames; set by the graph builder.
    void SetRecorder(std::shared_ptr<const TDV_MediaStamper> recorder) { recorder_ = std::move(recorder); }

    // Compares one RGB24 picture with the previous one, as Transform does with the bytes of an
    // RGB24 sample, numbering it from the recorder.
    void ProcessFrame(std::span<const uint8_t> picture);

    HResult Stop() override;

protected:
    HResult CheckInputType(const MediaType& type) override;
    HResult StartStreaming() override;
    HResult Transform(MediaSample& sample) override;

private:
    // Samples taken of an RGB24 picture of `length` bytes.
    static std::size_t SampleCount(std::size_t length);
    // Compares the `count` samples in current_ (of an RGB24 picture of `length` bytes) with
    // the previous ones and reports a cut at `frame`.
    void Compare(std::size_t count, std::size_t length, uint32_t frame);
    // Takes the samples of an RGB24 picture and compares them.
    void CompareRgb(std::span<const uint8_t> picture, uint32_t frame);
    // The recorder's frame, or without one the frames of this run so far.
    uint32_t CurrentFrame() const;

    std::shared_ptr<const TDV_MediaStamper> recorder_;
    std::optional<RawPictureLayout> yuv_;  // the input's layout while it is 4:2:0
    std::size_t rgbLength_ = 0;            // of the RGB24 picture the 4:2:0 one stands for
    Rgb24Sampler sampler_;
    std::array<uint8_t, MaxSamples> current_{};
    std::array<uint8_t, MaxSamples> previous_{};
    std::array<uint32_t, 3> history_{};  // changed counts of the last three frames, newest first
    uint32_t framesThisRun_ = 0;
};

}  // namespace ts
