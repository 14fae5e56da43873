/*
 * Plays a DV file, raw or AVI, through the datecode scene detector into a null renderer, which
 * hands OnFrame each frame's bytes together with the detector's published frame record. build
 * chooses the splitter by the subtype the source offers and wires source, splitter, detector and
 * renderer in that order. Run clears the last messages, builds, plays to the end or to a stream
 * error, then stops and empties the graph. The detector lives as long as the module, while the
 * source, splitter and renderer are made anew for each build.
 */
#include "graphs/dvscan.h"

#include "platform/avisplitter.h"
#include "platform/dvstreamsplitter.h"
#include "platform/filesource.h"
#include "platform/nullrenderer.h"

namespace ts {

DvScan::DvScan() : detector_(std::make_shared<Tdv_sceneDetect>()) {}

DvScan::~DvScan()
{
    graph_.ClearGraph();
}

// Emptying the graph here lets the next build start from nothing; returning false lets callers
// write `return fail(...)`.
bool DvScan::fail(const QString& message)
{
    error_ = message;
    graph_.ClearGraph();
    return false;
}

bool DvScan::build(const QString& path)
{
    auto source = std::make_shared<FileSource>();
    if (Failed(source->Load(path)))
        return fail(source->ErrorText());
    graph_.AddFilter(source, QStringLiteral("source"));
    graph_.AddFilter(detector_, QStringLiteral("SceneDetect"));
    // Kept in renderer_ so that Run can count the samples that reached it.
    auto renderer = renderer_ = std::make_shared<NullRenderer>();
    // Runs on the graph's streaming thread, pairing each sample with the record the detector has
    // published when the sample arrives.
    renderer->SetSampleCallback([this](const MediaSample& sample) {
        if (OnFrame)
            OnFrame(detector_->Published(),
                    std::span<const uint8_t>(sample.GetPointer(), std::size_t(sample.GetActualDataLength())));
    });
    graph_.AddFilter(renderer, QStringLiteral("nullrender"));

    const MediaType& offered = source->OutputType();
    const QString name = path;

    if (offered.subtype == Subtype::DvDif) {
        auto splitter = std::make_shared<DvStreamSplitter>();
        graph_.AddFilter(splitter, QStringLiteral("dvsplitter"));
        if (Failed(graph_.ConnectDirect(source->Output(), splitter->Input())))
            return fail(QStringLiteral("\"%1\" cannot be read as DV: %2").arg(name, splitter->ErrorText()));
        // A file shorter than one frame is refused here, before anything streams.
        if (!splitter->HasWholeFrame())
            return fail(QStringLiteral("\"%1\" holds no whole DV frame (%2 bytes; a frame has %3)")
                            .arg(name)
                            .arg(splitter->TrailingBytes())
                            .arg(splitter->System() ? splitter->System()->frameSize : 144000));
        // Any whole frames are still scanned; only the incomplete tail is skipped, and the caller
        // hears of it through the warning.
        if (splitter->TrailingBytes() > 0)
            warning_ = QStringLiteral("\"%1\" ends with an incomplete frame of %2 bytes, ignored")
                           .arg(name)
                           .arg(splitter->TrailingBytes());
        if (Failed(graph_.ConnectDirect(splitter->Output(), detector_->Input())))
            return fail(QStringLiteral("\"%1\" has no DV video the detector accepts").arg(name));
    } else if (offered.subtype == Subtype::Avi) {
        auto splitter = std::make_shared<AviSplitter>();
        graph_.AddFilter(splitter, QStringLiteral("avisplitter"));
        if (Failed(graph_.ConnectDirect(source->Output(), splitter->Input())))
            return fail(QStringLiteral("\"%1\" is not a readable AVI file: %2").arg(name, splitter->ErrorText()));
        bool connected = false;
        // The first stream the detector accepts is used; later streams stay unconnected.
        for (int i = 0; i < splitter->StreamCount() && !connected; ++i)
            connected = Succeeded(graph_.ConnectDirect(splitter->StreamPin(i), detector_->Input()));
        if (!connected)
            return fail(QStringLiteral("\"%1\" has no DV video stream").arg(name));
        if (!splitter->HasWholeDvFrame())
            return fail(QStringLiteral("\"%1\" holds no whole DV frame").arg(name));
        if (!splitter->WarningText().isEmpty())
            warning_ = QStringLiteral("\"%1\": %2").arg(name, splitter->WarningText());
    } else {
        return fail(QStringLiteral("\"%1\" is neither an AVI file nor a DV file").arg(name));
    }
    if (Failed(graph_.ConnectDirect(detector_->Output(), renderer->Input())))
        return fail(QStringLiteral("cannot connect the renderer"));
    return true;
}

bool DvScan::Run(const QString& path)
{
    error_.clear();
    warning_.clear();
    if (!build(path))
        return false;
    if (Failed(graph_.Run()))
        return fail(QStringLiteral("\"%1\" cannot be played").arg(path));
    // The 200 ms steps let a stream error end the wait even when completion would never come.
    while (!graph_.waitForCompletion(200)) {
        if (Failed(graph_.StreamError()))
            break;
    }
    QString message;
    const HResult streamError = graph_.StreamError(&message);
    // Counted before Stop, so it reflects only what streamed during the run.
    const bool anyFrame = renderer_->SamplesRendered() > 0;
    std::function<void(const TDVFrameInfo&, const TDVFrameInfo&)> onScene;
    // The caller's OnScene is held in a local for the Stop and swapped back afterwards, so it
    // survives.
    if (!anyFrame)
        std::swap(onScene, detector_->OnScene);  // a run without frames has no scene
    graph_.Stop();
    if (!anyFrame)
        std::swap(onScene, detector_->OnScene);
    graph_.ClearGraph();
    // A stream error is reported in preference to the lack of frames.
    if (Failed(streamError)) {
        error_ = QStringLiteral("\"%1\": reading stopped: %2").arg(path, message);
        return false;
    }
    if (!anyFrame) {
        error_ = QStringLiteral("\"%1\" holds no readable DV frame").arg(path);
        return false;
    }
    return true;
}

}  // namespace ts
