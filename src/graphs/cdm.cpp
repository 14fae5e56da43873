/*
 * Builds the filter graphs of the conversion, analysis, extraction and cut commands for one source
 * file. Each Build method runs its steps inside guarded and starts with prologue, which resets the
 * last graph, loads the source, names the writer and adds the AVI splitter. It then makes the
 * filters it needs, wires them with the connect helpers, and returns the graph, or nullptr with
 * error_ set. The scene detector, DV header, superposer, deinterlacer, wave writer, content
 * detector and media stamper are made once in the constructor and added to each graph that uses
 * them; every other filter is made for one build and released by ResetGraph. A type 2 file whose
 * PCM stream disagrees with its frames takes the frames' own sound through soundFromFrames, then
 * splitFrames, in that order.
 */
#include "graphs/cdm.h"

#include "filters/dv_deinter.h"
#include "filters/dv_dvheader.h"
#include "filters/dv_mediastamper.h"
#include "filters/dv_scenedetect.h"
#include "filters/dv_superposer.h"
#include "filters/dv_wavedest.h"
#include "filters/uscenedetectcontenu.h"
#include "graphs/graphslog.h"
#include "graphs/type2sound.h"
#include "media/dvsystem.h"
#include "platform/audioconverter.h"
#include "platform/avimux.h"
#include "platform/avisplitter.h"
#include "platform/dvmuxer.h"
#include "platform/dvsplitter.h"
#include "platform/dvvideodecoder.h"
#include "platform/dvvideoencoder.h"
#include "platform/filesource.h"
#include "platform/filewriter.h"
#include "platform/filtergraph.h"
#include "platform/framerateconverter.h"
#include "platform/infinitepintee.h"
#include "platform/mediapropertybag.h"
#include "platform/nullrenderer.h"
#include "platform/rawvideo.h"
#include "platform/streamconfig.h"
#include "platform/videodecoder.h"

#include <QCoreApplication>

#include <exception>

namespace ts {

namespace {

// The frame rates of the two DV systems as fractions.
void systemRate(bool ntsc, int64_t* num, int64_t* den)
{
    *num = ntsc ? 30000 : 25;
    *den = ntsc ? 1001 : 1;
}

}  // namespace

// Only the filters that keep settings or callbacks across commands are made here; ResetGraph never
// releases them.
TCdm::TCdm()
    : fg(std::make_unique<FilterGraph>()),
      sceneDetect(std::make_shared<Tdv_sceneDetect>()),
      waveDest(std::make_shared<Tdv_WaveDest>()),
      sceneDetectContenu(std::make_shared<TSceneDetectContenu>()),
      mediaStamper(std::make_shared<TDV_MediaStamper>())
{
    // The superposer keeps a plain pointer to the scene detector, which lives as long as this
    // object; the DV header shares its ownership instead.
    superposer = std::make_shared<Tdv_Superposer>(sceneDetect.get());
    dvHeader = std::make_shared<Tdv_DVheader>(sceneDetect);
    deinter = std::make_shared<Tdv_deinter>();
    // The inlay command's own display: permanent, no border.
    superposer->SetDisplayMode(0);
    superposer->SetDisplaySeconds(5);
    superposer->SetBorderSize(0);
    superposer->SetBorderColor(qRgb(0, 0, 0));
    // The inlay command draws on the decoder's YUV pictures when they go to the encoder at
    // their size (connectPictureChain).
    superposer->SetYuvPictures(true);
}

TCdm::~TCdm()
{
    // A destructor must not throw, so any failure to stop or clear is swallowed.
    try {
        fg->Stop();
        fg->ClearGraph();
    } catch (...) {
    }
}

void TCdm::ResetGraph()
{
    // Called by every prologue and by guarded after a failed build, so each build starts from an
    // empty graph.
    fg->Stop();
    fg->ClearGraph();
    // Completion and pause announcements of the last graph are of no use to anyone.
    QCoreApplication::removePostedEvents(fg.get());
    // The per-graph filters become null, which the helpers test (splitterOutput, finishToWriter,
    // framesToMuxer) to tell what the current build made.
    source.reset();
    destination.reset();
    avisplitter.reset();
    dvsplitter.reset();
    dvsplitter2.reset();
    dvmuxer.reset();
    avimux.reset();
    acm1.reset();
    acm2.reset();
    DVdecoder.reset();
    DVenc.reset();
    infinite.reset();
    nullrender.reset();
    framerate.reset();
    framesplitter.reset();
    soundNote_.clear();
    firstFrameSound_.reset();
    // The persistent filters lose the last command's callbacks and flags, so each command sets
    // only what it needs.
    sceneDetect->OnScene = nullptr;
    sceneDetect->OnEnd = nullptr;
    sceneDetect->SetDisplayCallback(nullptr);
    dvHeader->ChangeAspect = false;
    dvHeader->Overwrite = false;
    // error_ is cleared here too; guarded saves it and puts it back around its own reset.
    error_.clear();
}

bool TCdm::add(const std::shared_ptr<BaseFilter>& filter, const QString& name)
{
    // Callers mostly ignore this result: a filter that was not added shows up later as a refused
    // connection.
    return filter && Succeeded(fg->AddFilter(filter, name));
}

bool TCdm::prologue(const QString& sourcePath, const QString& destinationPath)
{
    ResetGraph();
    source = std::make_shared<FileSource>();
    add(source, QStringLiteral("source"));
    // A load failure ends the build with the source's own message.
    if (Failed(source->Load(sourcePath))) {
        error_ = source->ErrorText();
        return false;
    }
    // Analysis graphs pass an empty path and get no writer, and toWriter then refuses to link
    // anything to it.
    if (!destinationPath.isEmpty()) {
        destination = std::make_shared<FileWriter>();
        destination->SetFileName(destinationPath);
        // The engine has asked before replacing an existing file.
        destination->SetOverwrite(true);
        add(destination, QStringLiteral("destination"));
    }
    avisplitter = std::make_shared<AviSplitter>();
    add(avisplitter, QStringLiteral("avisplitter"));
    return true;
}

int TCdm::connectSplitter()
{
    // Only the first error is kept, so a reason found earlier is not overwritten.
    if (Failed(fg->ConnectDirect(source->Output(), avisplitter->Input())) && error_.isEmpty())
        error_ = avisplitter->ErrorText();
    // The count is returned whether or not the link worked; callers read a value below 2 as a
    // source with no stream to use.
    return avisplitter->PinCount();
}

OutputPin* TCdm::splitterOutput(int i) const
{
    return avisplitter ? avisplitter->StreamPin(i) : nullptr;
}

int TCdm::splitterOutputs() const
{
    return avisplitter ? avisplitter->StreamCount() : 0;
}

bool TCdm::connect(OutputPin* out, InputPin* in)
{
    // Null pins are refused here, so chains of calls need no null checks of their own.
    return out && in && Succeeded(fg->ConnectDirect(out, in));
}

bool TCdm::connectTyped(OutputPin* out, InputPin* in, uint32_t majorType)
{
    // Only the major type is fixed; the subtype and format are left to negotiation.
    const MediaType partial = MediaType::Major(majorType);
    return out && in && Succeeded(fg->ConnectDirect(out, in, &partial));
}

bool TCdm::connectFirstOutput(InputPin* in)
{
    // Streams are tried in order, and the first one the input accepts wins.
    for (int i = 0; i < splitterOutputs(); ++i)
        if (connect(splitterOutput(i), in))
            return true;
    return false;
}

void TCdm::pcmToMuxer()
{
    // At most two sounds: one per converter, each into the DV muxer's next free audio input.
    for (AudioConverter* acm : {acm1.get(), acm2.get()}) {
        InputPin* free = dvmuxer->FreeAudioInput();
        for (int i = 0; i < splitterOutputs() && free; ++i)
            if (connect(splitterOutput(i), acm->Input())) {
                if (!connect(acm->Output(), free))
                    fg->Disconnect(acm->Input());
                break;
            }
    }
}

void TCdm::framesToMuxer()
{
    // Each audio pair goes to a muxer input of its own until the muxer has none left; nothing
    // happens without a frame splitter.
    for (int j = 0; framesplitter && j < framesplitter->AudioPairs(); ++j)
        if (InputPin* free = dvmuxer->FreeAudioInput())
            connect(framesplitter->AudioOutput(j), free);
}

bool TCdm::finishToWriter()
{
    // A graph without AVI mux passes a null pin, which connect refuses after the writer check.
    return toWriter(avimux ? avimux->Output() : nullptr);
}

bool TCdm::toWriter(OutputPin* out)
{
    // A graph that writes needs a file to write: without one it would run and write nothing.
    if (!destination) {
        error_ = QStringLiteral("No output file was named.");
        return false;
    }
    return connect(out, destination->GetInputPin(0));
}

void TCdm::dvSplitterToAviMux(DvSplitter& splitter)
{
    // Pin 0 is the splitter's input. Every output from 1 on gets a fresh AVI mux input, and an
    // output the mux refuses stays unconnected.
    for (int j = 1; j < splitter.PinCount(); ++j)
        connect(splitter.GetOutputPin(j), avimux->FreeInput());
}

QString TCdm::SourceWarning() const
{
    return avisplitter ? avisplitter->WarningText() : QString();
}

bool TCdm::soundFromFrames(const QString& sourcePath)
{
    // Type2SoundOf decides from the file alone; nothing of the graph is read.
    const TType2Sound sound = Type2SoundOf(sourcePath);
    if (!sound.FromFrames)
        return false;
    // The note is logged and kept for the user; FirstSound is what splitFrames uses to prepare the
    // splitter.
    soundNote_ = QStringLiteral("The sound is taken from the DV frames, not from the PCM stream: %1.").arg(sound.Reason);
    firstFrameSound_ = sound.FirstSound;
    qCInfo(lcGraphs) << sourcePath << soundNote_;
    return true;
}

OutputPin* TCdm::splitFrames()
{
    // The frame splitter is made and added even when no stream connects to it; nullptr is then
    // returned.
    framesplitter = std::make_shared<DvSplitter>();
    add(framesplitter, QStringLiteral("framesplitter"));
    for (int i = 0; i < splitterOutputs(); ++i) {
        OutputPin* p = splitterOutput(i);
        // Only a video stream that is still free is split; connected streams and other types are
        // passed over.
        if (p->IsConnected() || avisplitter->StreamType(i).majorType != MajorType::Video)
            continue;
        // A splitter whose first frame has no sound learns the rate from the first that has.
        if (firstFrameSound_) {
            const DvSystem* system = DvSystemOfVideoType(avisplitter->StreamType(i));
            if (system) {
                DvInfo info;
                const DvPack pack = MakeAauxSourcePack(*system, *firstFrameSound_, 0);
                // Bytes 1 to 4 of the pack go into the 32-bit source word, lowest first.
                info.aauxSrc = uint32_t(pack[1]) | uint32_t(pack[2]) << 8 | uint32_t(pack[3]) << 16 |
                               uint32_t(pack[4]) << 24;
                // Without a known DV system for the stream, no fallback is set.
                framesplitter->SetFallbackDvInfo(info);
            }
        }
        if (connect(p, framesplitter->Input()))
            return framesplitter->VideoOutput();
    }
    return nullptr;
}

FilterGraph* TCdm::guarded(const std::function<FilterGraph*()>& build)
{
    try {
        // A null result is as much a failure as an exception; both fall through to the reset
        // below.
        FilterGraph* graph = build();
        if (graph)
            return graph;
    } catch (const std::exception& e) {
        qCWarning(lcGraphs) << "building a conversion graph failed:" << e.what();
    } catch (...) {
        qCWarning(lcGraphs) << "building a conversion graph failed";
    }
    // Nothing of a graph that will not run keeps the source open.
    try {
        // ResetGraph clears error_, so the message of the failed step is saved and put back.
        const QString error = error_;
        ResetGraph();
        error_ = error;
    } catch (...) {
    }
    return nullptr;
}

bool TCdm::SetAcmRate(AudioConverter* filter, int rate)
{
    // A null filter gives false without calling the setting function.
    return filter && ts::SetAcmRate(filter, rate);
}

bool TCdm::WriteMuxInfo(AviMux* mux, const QString& key, const QString& text)
{
    return mux && WriteInfoText(mux, key, text);
}

// --- Re-encoding graphs -------------------------------------------------------------------

// Whether every video stream of the source has a rate the frame rate converter takes. A
// damaged header can declare one picture every few hours: turned into 25 pictures a second,
// a small file would become an endless output.
bool TCdm::videoRateConvertible()
{
    for (int i = 0; i < splitterOutputs(); ++i) {
        const MediaType type = avisplitter->StreamType(i);
        // Only video streams are checked, and frame times are in 100-ns units: a stream that
        // declares 36000000000 gives "3600 seconds" in the message.
        const int64_t frameTime = AvgTimePerFrame(type);
        if (type.majorType == MajorType::Video && frameTime > FrameRateConverter::LongestFrameTime) {
            error_ = QStringLiteral("The video stream's header is damaged: it declares one picture every %1 "
                                    "seconds.")
                         .arg(double(frameTime) / 1e7, 0, 'f', 0);
            return false;
        }
    }
    return true;
}

bool TCdm::connectPictureChain(BaseFilter* picture, bool ntsc)
{
    // A filter that is not a streaming filter lacks the single input and output the chain needs,
    // so the chain fails.
    StreamingFilter* pictureFilter = dynamic_cast<StreamingFilter*>(picture);
    if (!pictureFilter)
        return false;
    // The scene detector's input must already be connected, so the decoder gets the source's DV
    // type from it.
    if (!connect(sceneDetect->Output(), DVdecoder->Input()))
        return false;
    // The inlay draws on YUV pictures of the DV size, which spares a conversion to RGB and
    // back; 4:2:2 keeps all the chroma of NTSC's 4:1:1. Pictures that change size keep RGB,
    // as for the recompression (decodeToYuv).
    bool connected = false;
    if (picture == superposer.get()) {
        // The decoder's input type carries the source picture size. The height is made positive
        // because a bottom-up picture declares a negative one.
        const MediaType dv = DVdecoder->Input()->CurrentMediaType();
        const auto vih = DecodeVideoInfoHeader(dv.format);
        const DvSystem& system = ntsc ? DvNtsc : DvPal;
        const int height = vih ? std::abs(vih->bmi.height) : 0;
        // Only a source of the output system's exact size gets YUV (YUY2 for NTSC, I420 for PAL);
        // PAL pictures inlaid into an NTSC output keep RGB.
        if (vih && vih->bmi.width == system.width && height == system.height) {
            const MediaType yuv =
                MakeRawVideoType(ntsc ? Subtype::Yuy2 : Subtype::I420, system.width, system.height, AvgTimePerFrame(dv));
            connected = Succeeded(fg->ConnectDirect(DVdecoder->Output(), pictureFilter->Input(), &yuv));
        }
    }
    // When YUV is refused, or the filter is not the superposer, the decoder's own choice of type
    // is taken.
    if (!connected && !connect(DVdecoder->Output(), pictureFilter->Input()))
        return false;
    // The chain is decoder, filter, encoder, DV header, then the DV muxer's video input; one
    // refused link fails the whole chain.
    return connect(pictureFilter->Output(), DVenc->Input()) && connect(DVenc->Output(), dvHeader->Input()) &&
           connect(dvHeader->Output(), dvmuxer->VideoInput());
}

bool TCdm::connectStandardChain(bool sourceNtsc, bool ntsc)
{
    // The pictures stay in the decoder's own planar YUV from the decoder to the encoder: the
    // deinterlacer works on the planes, and the encoder's one conversion gives the other
    // system's size and chroma sampling. Every DV frame stands alone, so the change of rate repeats or
    // leaves out whole DV frames on the side of the lower rate: before decoding when
    // frames are left out, after encoding when they are repeated. A repeated frame is the
    // same as the encoding of its repeated picture, and nothing is decoded, deinterlaced,
    // scaled or encoded twice. Both sides take the source's rate from its DV system, not
    // from the file's header, which may be damaged.
    const DvSystem& from = sourceNtsc ? DvNtsc : DvPal;
    // NTSC's 4:1:1 planes are Y41b; PAL's 4:2:0 is I420.
    const auto planar = [](const DvSystem& system) { return system.ntsc ? Subtype::Y41b : Subtype::I420; };
    // PAL source to NTSC output puts the converter after the encoder, where it repeats frames.
    // NTSC to PAL puts it before the decoder, so dropped frames are never decoded.
    const bool changeRate = sourceNtsc != ntsc;
    // The DV frames of `in` through a new rate converter; its output, or nullptr.
    const auto throughRateConverter = [&](OutputPin* in) -> OutputPin* {
        // Each call replaces the framerate member; for a given pair of systems only one of the two
        // call sites below runs.
        framerate = std::make_shared<FrameRateConverter>();
        int64_t num = 0, den = 1;
        systemRate(ntsc, &num, &den);
        framerate->SetTargetRate(num, den);
        systemRate(sourceNtsc, &num, &den);
        framerate->SetSourceRate(num, den);
        // The DV header filter finds each frame's source metadata by its media time.
        framerate->SetSourceMediaTimes(true);
        add(framerate, QStringLiteral("framerate"));
        return connect(in, framerate->Input()) ? framerate->Output() : nullptr;
    };

    OutputPin* frames = sceneDetect->Output();
    // Only for a PAL output are the frames routed through the converter here; a failed converter
    // ends the chain.
    if (changeRate && !ntsc && !(frames = throughRateConverter(frames)))
        return false;
    if (!connect(frames, DVdecoder->Input()))
        return false;
    // The YUV type takes the source system's size and the frame time the decoder's input was
    // given.
    const MediaType yuv = MakeRawVideoType(planar(from), from.width, from.height,
                                           AvgTimePerFrame(DVdecoder->Input()->CurrentMediaType()));
    // A decoder that cannot give YUV gives RGB, which the deinterlacer and the encoder take too.
    if (Failed(fg->ConnectDirect(DVdecoder->Output(), deinter->Input(), &yuv)) &&
        !connect(DVdecoder->Output(), deinter->Input()))
        return false;
    // The encoder scales to its system's size as it converts to its chroma sampling, in one
    // pass into the picture it codes.
    if (!connect(deinter->Output(), DVenc->Input()))
        return false;
    frames = DVenc->Output();
    // For an NTSC output the encoded frames pass the converter, which repeats whole frames.
    if (changeRate && ntsc && !(frames = throughRateConverter(frames)))
        return false;
    return connect(frames, dvHeader->Input()) && connect(dvHeader->Output(), dvmuxer->VideoInput());
}

FilterGraph* TCdm::BuildStandardGraphType2(const QString& sourcePath, const QString& destinationPath, bool ntsc)
{
    // The path is AVI splitter, scene detector (fed by a stream or by the frame splitter),
    // standard chain, DV muxer with the sound, then a DV splitter that parts the muxed frames
    // again for the AVI mux and the writer.
    return guarded([&]() -> FilterGraph* {
        if (!prologue(sourcePath, destinationPath))
            return nullptr;
        DVenc = std::make_shared<DvVideoEncoder>();
        DVdecoder = std::make_shared<DvVideoDecoder>();
        dvmuxer = std::make_shared<DvMuxer>();
        acm1 = std::make_shared<AudioConverter>();
        acm2 = std::make_shared<AudioConverter>();
        dvsplitter = std::make_shared<DvSplitter>();
        avimux = std::make_shared<AviMux>();
        add(DVenc, QStringLiteral("DVenc"));
        add(DVdecoder, QStringLiteral("DVdecoder"));
        add(dvmuxer, QStringLiteral("dvmuxer"));
        add(acm1, QStringLiteral("acm1"));
        add(acm2, QStringLiteral("acm2"));
        add(dvsplitter, QStringLiteral("dvsplitter"));
        add(avimux, QStringLiteral("avimux"));
        add(deinter, QStringLiteral("dv_Deinter"));
        add(sceneDetect, QStringLiteral("dv_SceneDetect"));
        add(dvHeader, QStringLiteral("dv_DVHeader"));
        // The encoder is given the output's system before any link is made.
        DVenc->SetSystem(ntsc ? DvNtsc : DvPal);
        // A source with no stream ends the build.
        if (connectSplitter() < 2)
            return nullptr;
        const bool frameSound = soundFromFrames(sourcePath);
        // The scene detector takes either the frame splitter's video or the first stream it
        // accepts, matching where the sound comes from below.
        if (frameSound ? !connect(splitFrames(), sceneDetect->Input()) : !connectFirstOutput(sceneDetect->Input()))
            return nullptr;
        // The frame time, in 100-ns units, decides the source system: 333667 for NTSC is below
        // 370000, 400000 for PAL is not. A link with no format counts as PAL.
        const bool sourceNtsc = sceneDetect->Input()->CurrentMediaType().format.isEmpty()
                                    ? false
                                    : AvgTimePerFrame(sceneDetect->Input()->CurrentMediaType()) < 370000;
        if (!connectStandardChain(sourceNtsc, ntsc))
            return nullptr;
        if (frameSound)
            framesToMuxer();
        else
            pcmToMuxer();
        // The muxed DV frames are parted again, so that the AVI mux writes a video stream and
        // separate sound streams.
        if (!connect(dvmuxer->Output(), dvsplitter->Input()))
            return nullptr;
        dvSplitterToAviMux(*dvsplitter);
        return finishToWriter() ? fg.get() : nullptr;
    });
}

FilterGraph* TCdm::BuildStandardGraphType1(const QString& sourcePath, const QString& destinationPath, bool ntsc)
{
    // For type 1 the source's interleaved stream goes through a DV splitter. Its video feeds the
    // scene detector, its sound goes back into the DV muxer, and the muxed frames go to the AVI
    // mux as one stream.
    return guarded([&]() -> FilterGraph* {
        if (!prologue(sourcePath, destinationPath))
            return nullptr;
        DVenc = std::make_shared<DvVideoEncoder>();
        DVdecoder = std::make_shared<DvVideoDecoder>();
        dvmuxer = std::make_shared<DvMuxer>();
        dvsplitter = std::make_shared<DvSplitter>();
        avimux = std::make_shared<AviMux>();
        add(DVenc, QStringLiteral("DVenc"));
        add(DVdecoder, QStringLiteral("DVdecoder"));
        add(dvmuxer, QStringLiteral("dvmuxer"));
        add(dvsplitter, QStringLiteral("dvsplitter"));
        add(avimux, QStringLiteral("avimux"));
        add(deinter, QStringLiteral("dv_Deinter"));
        add(sceneDetect, QStringLiteral("dv_SceneDetect"));
        add(dvHeader, QStringLiteral("dv_DVHeader"));
        DVenc->SetSystem(ntsc ? DvNtsc : DvPal);
        if (connectSplitter() < 2)
            return nullptr;
        // With fewer than 2 pins the DV splitter has no output beside its input.
        if (!connectFirstOutput(dvsplitter->Input()) || dvsplitter->PinCount() < 2)
            return nullptr;
        bool toDetector = false;
        // The detector's video is the first output, from pin 1 on, that it accepts.
        for (int j = 1; j < dvsplitter->PinCount() && !toDetector; ++j)
            toDetector = connect(dvsplitter->GetOutputPin(j), sceneDetect->Input());
        if (!toDetector)
            return nullptr;
        const DvSystem* system = dvsplitter->System();
        // The source system comes from the DV splitter; an unknown system counts as PAL.
        const bool sourceNtsc = system && system->ntsc;
        if (!connectStandardChain(sourceNtsc, ntsc))
            return nullptr;
        // The remaining outputs are offered in order to the muxer's free audio inputs.
        for (int j = 1; j < dvsplitter->PinCount(); ++j)
            if (InputPin* free = dvmuxer->FreeAudioInput())
                connect(dvsplitter->GetOutputPin(j), free);
        // The muxed frames go to the AVI mux as a single stream, without a second split.
        if (!connect(dvmuxer->Output(), avimux->FreeInput()))
            return nullptr;
        return finishToWriter() ? fg.get() : nullptr;
    });
}

FilterGraph* TCdm::BuildHeaderRewriteGraph(const QString& sourcePath, const QString& destinationPath)
{
    // The video is copied through the DV header filter without decoding, and the sound streams go
    // through converters to the AVI mux.
    return guarded([&]() -> FilterGraph* {
        if (!prologue(sourcePath, destinationPath))
            return nullptr;
        avimux = std::make_shared<AviMux>();
        acm1 = std::make_shared<AudioConverter>();
        acm2 = std::make_shared<AudioConverter>();
        add(avimux, QStringLiteral("avimux"));
        add(acm1, QStringLiteral("acm1"));
        add(acm2, QStringLiteral("acm2"));
        add(dvHeader, QStringLiteral("dv_DVHeader"));
        if (connectSplitter() < 2)
            return nullptr;
        if (!connectFirstOutput(dvHeader->Input()))
            return nullptr;
        if (!connect(dvHeader->Output(), avimux->FreeInput()))
            return nullptr;
        // More than two pins means the source has streams beyond the first.
        if (avisplitter->PinCount() > 2) {
            for (AudioConverter* acm : {acm1.get(), acm2.get()}) {
                // Sound is looked for from output 1 on. Each converter takes the first stream it
                // accepts and lets go of it if the mux refuses the converter's output.
                for (int i = 1; i < splitterOutputs(); ++i)
                    if (connect(splitterOutput(i), acm->Input())) {
                        if (!connect(acm->Output(), avimux->FreeInput()))
                            fg->Disconnect(acm->Input());
                        break;
                    }
            }
        }
        return finishToWriter() ? fg.get() : nullptr;
    });
}

FilterGraph* TCdm::BuildInlayGraphType2(const QString& sourcePath, const QString& destinationPath, int standard)
{
    // This follows the type 2 standard graph, but the superposer stands between decoder and
    // encoder, and there is no deinterlacer and no frame rate converter.
    return guarded([&]() -> FilterGraph* {
        if (!prologue(sourcePath, destinationPath))
            return nullptr;
        DVenc = std::make_shared<DvVideoEncoder>();
        DVdecoder = std::make_shared<DvVideoDecoder>();
        dvmuxer = std::make_shared<DvMuxer>();
        acm1 = std::make_shared<AudioConverter>();
        acm2 = std::make_shared<AudioConverter>();
        avimux = std::make_shared<AviMux>();
        dvsplitter2 = std::make_shared<DvSplitter>();
        add(DVenc, QStringLiteral("DVenc"));
        add(DVdecoder, QStringLiteral("DVdecoder"));
        add(dvmuxer, QStringLiteral("dvmuxer"));
        add(acm1, QStringLiteral("acm1"));
        add(acm2, QStringLiteral("acm2"));
        add(avimux, QStringLiteral("avimux"));
        add(dvsplitter2, QStringLiteral("dvsplitter2"));
        add(superposer, QStringLiteral("dv_Superposer"));
        add(sceneDetect, QStringLiteral("dv_SceneDetect"));
        add(dvHeader, QStringLiteral("dv_DVHeader"));
        // Standard 0 is PAL and any other value NTSC; connectPictureChain gets the same test.
        DVenc->SetSystem(standard == 0 ? DvPal : DvNtsc);
        if (connectSplitter() < 2)
            return nullptr;
        const bool frameSound = soundFromFrames(sourcePath);
        if (frameSound ? !connect(splitFrames(), sceneDetect->Input()) : !connectFirstOutput(sceneDetect->Input()))
            return nullptr;
        if (!connectPictureChain(superposer.get(), standard != 0))
            return nullptr;
        if (frameSound)
            framesToMuxer();
        else
            pcmToMuxer();
        // dvsplitter2 parts the muxed frames again for the AVI mux.
        if (!connect(dvmuxer->Output(), dvsplitter2->Input()))
            return nullptr;
        dvSplitterToAviMux(*dvsplitter2);
        return finishToWriter() ? fg.get() : nullptr;
    });
}

FilterGraph* TCdm::BuildInlayGraphType1(const QString& sourcePath, const QString& destinationPath, int standard)
{
    // This is the type 1 counterpart: the DV splitter feeds the scene detector and the muxer's
    // sound, and the muxed frames go to the AVI mux as one stream.
    return guarded([&]() -> FilterGraph* {
        if (!prologue(sourcePath, destinationPath))
            return nullptr;
        DVenc = std::make_shared<DvVideoEncoder>();
        DVdecoder = std::make_shared<DvVideoDecoder>();
        dvmuxer = std::make_shared<DvMuxer>();
        avimux = std::make_shared<AviMux>();
        dvsplitter = std::make_shared<DvSplitter>();
        add(DVenc, QStringLiteral("DVenc"));
        add(DVdecoder, QStringLiteral("DVdecoder"));
        add(dvmuxer, QStringLiteral("dvmuxer"));
        add(avimux, QStringLiteral("avimux"));
        add(dvsplitter, QStringLiteral("dvsplitter"));
        add(superposer, QStringLiteral("dv_Superposer"));
        add(sceneDetect, QStringLiteral("dv_SceneDetect"));
        add(dvHeader, QStringLiteral("dv_DVHeader"));
        DVenc->SetSystem(standard == 0 ? DvPal : DvNtsc);
        if (connectSplitter() < 2)
            return nullptr;
        if (!connectFirstOutput(dvsplitter->Input()) || dvsplitter->PinCount() < 2)
            return nullptr;
        bool toDetector = false;
        for (int j = 1; j < dvsplitter->PinCount() && !toDetector; ++j)
            toDetector = connect(dvsplitter->GetOutputPin(j), sceneDetect->Input());
        if (!toDetector)
            return nullptr;
        if (!connectPictureChain(superposer.get(), standard != 0))
            return nullptr;
        for (int j = 1; j < dvsplitter->PinCount(); ++j)
            if (InputPin* free = dvmuxer->FreeAudioInput())
                connect(dvsplitter->GetOutputPin(j), free);
        if (!connect(dvmuxer->Output(), avimux->FreeInput()))
            return nullptr;
        return finishToWriter() ? fg.get() : nullptr;
    });
}

// --- Stream copies ----------------------------------------------------------------------------

FilterGraph* TCdm::BuildType2ToType1Graph(const QString& sourcePath, const QString& destinationPath)
{
    // No picture is decoded: the DV frames enter the DV muxer's video input and leave as
    // interleaved frames with the sound, as one AVI stream.
    return guarded([&]() -> FilterGraph* {
        if (!prologue(sourcePath, destinationPath))
            return nullptr;
        dvmuxer = std::make_shared<DvMuxer>();
        dvsplitter = std::make_shared<DvSplitter>();
        avimux = std::make_shared<AviMux>();
        acm1 = std::make_shared<AudioConverter>();
        acm2 = std::make_shared<AudioConverter>();
        add(dvmuxer, QStringLiteral("dvmuxer"));
        add(dvsplitter, QStringLiteral("dvsplitter"));
        add(avimux, QStringLiteral("avimux"));
        add(acm1, QStringLiteral("acm1"));
        add(acm2, QStringLiteral("acm2"));
        if (connectSplitter() < 2)
            return nullptr;
        bool video = false;
        // Each stream is first tried directly as the muxer's video; a stream it refuses is tried
        // as interleaved DV through the DV splitter's video output. The loop stops at the first
        // video.
        for (int i = 0; i < splitterOutputs() && !video; ++i) {
            OutputPin* p = splitterOutput(i);
            video = connect(p, dvmuxer->VideoInput());
            if (!video && connect(p, dvsplitter->Input()))
                video = connect(dvsplitter->VideoOutput(), dvmuxer->VideoInput());
        }
        if (!video)
            return nullptr;
        // Frames whose own sound is the one to keep pass the DV muxer unchanged.
        if (!soundFromFrames(sourcePath))
            pcmToMuxer();
        if (!connect(dvmuxer->Output(), avimux->FreeInput()))
            return nullptr;
        return finishToWriter() ? fg.get() : nullptr;
    });
}

FilterGraph* TCdm::BuildType1ToType2Graph(const QString& sourcePath, const QString& destinationPath)
{
    // The interleaved stream is parted by a DV splitter, and each part becomes its own AVI stream.
    return guarded([&]() -> FilterGraph* {
        if (!prologue(sourcePath, destinationPath))
            return nullptr;
        dvsplitter = std::make_shared<DvSplitter>();
        avimux = std::make_shared<AviMux>();
        acm1 = std::make_shared<AudioConverter>();
        acm2 = std::make_shared<AudioConverter>();
        add(dvsplitter, QStringLiteral("dvsplitter"));
        add(avimux, QStringLiteral("avimux"));
        add(acm1, QStringLiteral("acm1"));
        add(acm2, QStringLiteral("acm2"));
        // The pin count is not checked; a missing output 0 gives a null pin, which connect
        // refuses.
        connectSplitter();
        if (!connect(splitterOutput(0), dvsplitter->Input()))
            return nullptr;
        int audio = 1;
        // The first two outputs whose converter path reaches the mux go through acm1, then acm2.
        // `audio` advances only on a complete path, so a converter whose output the mux refused is
        // tried again on the next output.
        for (int j = 1; j < dvsplitter->PinCount(); ++j) {
            OutputPin* p = dvsplitter->GetOutputPin(j);
            AudioConverter* acm = audio == 1 ? acm1.get() : audio == 2 ? acm2.get() : nullptr;
            if (acm && connect(p, acm->Input())) {
                if (connect(acm->Output(), avimux->FreeInput()))
                    ++audio;
                else
                    fg->Disconnect(acm->Input());
            } else {
                // Video, sound beyond two converters, and outputs no converter accepts go to the
                // mux as they are.
                connect(p, avimux->FreeInput());
            }
        }
        return finishToWriter() ? fg.get() : nullptr;
    });
}

FilterGraph* TCdm::BuildFixType2Graph(const QString& sourcePath, const QString& destinationPath)
{
    // Each of the first two streams goes to the AVI mux as video or as audio. A stream that is
    // neither but is interleaved goes through the DV splitter, once only, and only its video is
    // kept.
    return guarded([&]() -> FilterGraph* {
        if (!prologue(sourcePath, destinationPath))
            return nullptr;
        dvsplitter = std::make_shared<DvSplitter>();
        avimux = std::make_shared<AviMux>();
        add(dvsplitter, QStringLiteral("dvsplitter"));
        add(avimux, QStringLiteral("avimux"));
        connectSplitter();
        // Output k - 1 is used, for at most two streams and no further than the splitter's pins:
        // with 2 pins only output 0.
        for (int k = 1; k <= 2 && k < avisplitter->PinCount(); ++k) {
            OutputPin* p = splitterOutput(k - 1);
            // Each attempt asks the mux for a fresh input.
            if (connectTyped(p, avimux->FreeInput(), MajorType::Video) ||
                connectTyped(p, avimux->FreeInput(), MajorType::Audio))
                continue;
            if (!dvsplitter->Input()->IsConnected() && connectTyped(p, dvsplitter->Input(), MajorType::Interleaved))
                connect(dvsplitter->VideoOutput(), avimux->FreeInput());
        }
        return finishToWriter() ? fg.get() : nullptr;
    });
}

void TCdm::decodeToYuv(bool ntsc)
{
    // RenderStream must already have linked a decoder to the frame rate converter and the
    // converter to the encoder; with nothing linked into the converter nothing changes.
    OutputPin* decoded = framerate->Input()->ConnectedOutput();
    if (!decoded)
        return;
    // Whole frames decoded in parallel: nothing here needs a picture before the next
    // sample is read.
    if (auto* decoder = dynamic_cast<VideoDecoder*>(&decoded->Filter()))
        decoder->SetFrameThreads(true);
    // The decoder offers RGB first, which costs a colour conversion to RGB after decoding
    // and one back before the DV encoder. Nothing between them draws, so pictures of the DV
    // size go as YUV with at least the chroma the DV system keeps (4:2:0 for PAL, 4:2:2 for
    // the 4:1:1 of NTSC). Pictures to be scaled keep RGB: going through less chroma than the
    // source has before scaling up would blur the colours.
    const MediaType current = framerate->Input()->CurrentMediaType();
    const auto layout = RawLayout(current);
    const DvSystem& system = ntsc ? DvNtsc : DvPal;
    // Only RGB pictures of exactly the DV size are switched; any other type, or one without a raw
    // layout, stays as negotiated.
    if (!layout || !layout->format->rgb || layout->width != system.width || layout->height != system.height)
        return;
    const MediaType yuv = MakeRawVideoType(ntsc ? Subtype::Yuy2 : Subtype::I420, layout->width, layout->height,
                                           AvgTimePerFrame(current));
    // Both links are undone, so that the converter's input and output renegotiate with the new
    // type.
    fg->Disconnect(framerate->Input());
    fg->Disconnect(DVenc->Input());
    // If the decoder refuses YUV, the former type is put back.
    if (Failed(fg->ConnectDirect(decoded, framerate->Input(), &yuv)))
        fg->ConnectDirect(decoded, framerate->Input(), &current);
    // The converter's output is linked to the encoder again, now in whichever type the input got.
    connect(framerate->Output(), DVenc->Input());
}

FilterGraph* TCdm::BuildRecompressGraph(const QString& sourcePath, const QString& destinationPath)
{
    // Any video becomes DV of the system in StandardDV. The path is the decoders RenderStream
    // chooses, a frame rate converter at the system's rate, the encoder, the DV header, and the DV
    // muxer with converted sound, then a DV splitter and the AVI mux.
    return guarded([&]() -> FilterGraph* {
        if (!prologue(sourcePath, destinationPath))
            return nullptr;
        dvsplitter = std::make_shared<DvSplitter>();
        avimux = std::make_shared<AviMux>();
        DVenc = std::make_shared<DvVideoEncoder>();
        dvmuxer = std::make_shared<DvMuxer>();
        add(dvsplitter, QStringLiteral("dvsplitter"));
        add(avimux, QStringLiteral("avimux"));
        add(DVenc, QStringLiteral("DVenc"));
        add(dvmuxer, QStringLiteral("dvmuxer"));
        // StandardDV 0 is PAL and any other value NTSC.
        const bool ntsc = StandardDV != 0;
        DVenc->SetSystem(ntsc ? DvNtsc : DvPal);
        // The AVI mux is linked to the writer first, so a missing output name ends the build
        // before the source's streams are examined.
        if (!finishToWriter())
            return nullptr;
        // The pin count is not checked here; for a source with no stream the video search below
        // finds nothing.
        connectSplitter();
        if (!videoRateConvertible())
            return nullptr;

        // Pictures of any rate become pictures of the system's rate, so that the sound,
        // which the DV muxer places frame by frame, keeps its time.
        framerate = std::make_shared<FrameRateConverter>();
        // Only the target rate is set here, unlike connectStandardChain, which sets both rates.
        int64_t num = 0, den = 1;
        systemRate(ntsc, &num, &den);
        framerate->SetTargetRate(num, den);
        add(framerate, QStringLiteral("framerate"));
        bool video = false;
        for (int i = 0; i < splitterOutputs() && !video; ++i) {
            // RenderStream builds the path from the stream through the frame rate converter into
            // the encoder, inserting the decoders it needs; a stream it cannot render is skipped.
            if (Failed(fg->RenderStream(MajorType::Any, splitterOutput(i), framerate.get(), DVenc.get())))
                continue;
            // Only the first stream rendered is used, since the loop ends once `video` is true.
            video = true;
            decodeToYuv(ntsc);
            add(dvHeader, QStringLiteral("dv_DVHeader"));
            connect(DVenc->Output(), dvHeader->Input());
            connect(dvHeader->Output(), dvmuxer->VideoInput());
            // ChangeAspect makes the DV header set each frame's aspect: 16:9 when RatioDV is 1,
            // 4:3 otherwise.
            dvHeader->Wide = RatioDV == 1;
            dvHeader->ChangeAspect = true;
            dvHeader->RestoreHeaders = false;
            dvHeader->SetTimeShift(0);
        }
        if (!video) {
            if (error_.isEmpty())
                error_ = QStringLiteral("No video stream of this file can be decoded.");
            return nullptr;
        }
        const int rates[] = {32000, 44100, 48000};
        // FrequenceDV 0, 1 and 2 pick 32000, 44100 and 48000 Hz; any other value picks 48000.
        const int rate = rates[FrequenceDV >= 0 && FrequenceDV <= 2 ? FrequenceDV : 2];
        // Each sound goes through an audio converter of its own into the DV muxer, at the
        // rate the settings ask for. The rate is set before the DV muxer's output connects,
        // since the DV splitter after it takes its sound format at that connection.
        for (int n = 0; n < 2; ++n) {
            // At most two sounds, each into its own free muxer audio input.
            InputPin* free = dvmuxer->FreeAudioInput();
            if (!free)
                break;
            bool rendered = false;
            for (int i = 0; i < splitterOutputs() && !rendered; ++i) {
                OutputPin* p = splitterOutput(i);
                if (p->IsConnected())
                    continue;
                // Only streams that are still free are rendered, which skips the video and any
                // sound taken on the previous pass.
                rendered = Succeeded(fg->RenderStream(MajorType::Audio, p, nullptr, dvmuxer.get()));
            }
            if (!rendered)
                break;
            // The filter RenderStream placed just before the muxer is cut off and a converter put
            // in between; if that insertion fails, the whole build fails.
            OutputPin* feeder = free->ConnectedOutput();
            if (!feeder)
                break;
            fg->Disconnect(feeder);
            std::shared_ptr<AudioConverter>& acm = n == 0 ? acm1 : acm2;
            acm = std::make_shared<AudioConverter>();
            add(acm, n == 0 ? QStringLiteral("acm1") : QStringLiteral("acm2"));
            if (!connect(feeder, acm->Input()) || !connect(acm->Output(), free))
                return nullptr;
            // The rate is set once the converter is linked, and still before the muxer's output
            // connects below.
            SetAcmRate(acm.get(), rate);
        }
        if (!connect(dvmuxer->Output(), dvsplitter->Input()))
            return nullptr;
        dvSplitterToAviMux(*dvsplitter);
        // The writer was linked at the start, so there is no finishToWriter here.
        return fg.get();
    });
}

// --- Analysis -------------------------------------------------------------------------------

FilterGraph* TCdm::BuildScnByDateGraph(const QString& sourcePath)
{
    // The first stream the detector accepts passes through it into a null renderer; nothing is
    // written.
    return guarded([&]() -> FilterGraph* {
        if (!prologue(sourcePath, QString()))
            return nullptr;
        add(sceneDetect, QStringLiteral("scenedetect"));
        nullrender = std::make_shared<NullRenderer>();
        add(nullrender, QStringLiteral("nullrender"));
        // The pin count is not checked; a source with no stream fails at the next step.
        connectSplitter();
        if (!connectFirstOutput(sceneDetect->Input()))
            return nullptr;
        connect(sceneDetect->Output(), nullrender->GetInputPin(0));
        return fg.get();
    });
}

FilterGraph* TCdm::BuildSrtGraph(const QString& sourcePath)
{
    // This is the graph by date again, except that a source with no stream ends the build at once.
    return guarded([&]() -> FilterGraph* {
        if (!prologue(sourcePath, QString()))
            return nullptr;
        add(sceneDetect, QStringLiteral("scenedetect"));
        nullrender = std::make_shared<NullRenderer>();
        add(nullrender, QStringLiteral("nullrender"));
        if (connectSplitter() < 2)
            return nullptr;
        if (!connectFirstOutput(sceneDetect->Input()))
            return nullptr;
        connect(sceneDetect->Output(), nullrender->GetInputPin(0));
        return fg.get();
    });
}

namespace {

// The content detector reads a sparse sample of each RGB24 picture. Behind the DV decoder of
// 625/50 video, whose pictures are 4:2:0, it takes them as the codec makes them (I420) and
// reads the same bytes of the RGB picture itself, so that the decoder does not convert every
// pixel of every picture to RGB. Any other link (525/60 DV is 4:1:1) stays as it is.
void takePlanarPictures(FilterGraph& fg, TSceneDetectContenu& detector)
{
    // The detector's input must come straight from a DV video decoder whose input is PAL DV;
    // otherwise the link stays as it is.
    auto* decoderOut = dynamic_cast<OutputPin*>(detector.Input()->ConnectedTo());
    auto* decoder = decoderOut ? dynamic_cast<DvVideoDecoder*>(&decoderOut->Filter()) : nullptr;
    const DvSystem* system = decoder && decoder->GetInputPin(0)
                                 ? DvVideoDecoder::SystemOf(decoder->GetInputPin(0)->CurrentMediaType())
                                 : nullptr;
    if (!system || system->ntsc)
        return;
    // The current RGB type gives the size and frame time for the I420 type.
    const MediaType rgb = detector.Input()->CurrentMediaType();
    const auto vih = DecodeVideoInfoHeader(rgb.format);
    const auto layout = RawLayout(rgb);
    if (!vih || !layout)
        return;
    const MediaType planar =
        MakeRawVideoType(Subtype::I420, layout->width, layout->height, vih->avgTimePerFrame);
    // Both ends are disconnected before they are linked again; if I420 is refused, the RGB type is
    // put back.
    fg.Disconnect(decoderOut);
    fg.Disconnect(detector.Input());
    if (Failed(fg.ConnectDirect(decoderOut, detector.Input(), &planar)))
        fg.ConnectDirect(decoderOut, detector.Input(), &rgb);
}

}  // namespace

FilterGraph* TCdm::BuildScnByContentGraph(const QString& sourcePath)
{
    // Pictures pass through the media stamper into the content detector, which records through the
    // stamper, and then go to a null renderer.
    return guarded([&]() -> FilterGraph* {
        if (!prologue(sourcePath, QString()))
            return nullptr;
        add(sceneDetectContenu, QStringLiteral("scenedetectContenu"));
        add(mediaStamper, QStringLiteral("MediaStamper"));
        sceneDetectContenu->SetRecorder(mediaStamper);
        nullrender = std::make_shared<NullRenderer>();
        add(nullrender, QStringLiteral("nullrender"));
        connectSplitter();
        // The pictures of an interleaved stream (DV type 1) come out of a DV splitter; any
        // other stream goes to the decoders as it is.
        OutputPin* interleaved = nullptr;
        // The first interleaved stream, if there is one, goes through a DV splitter and only its
        // video output is rendered; without one, all of the AVI splitter's streams are rendered
        // through the stamper into the detector.
        for (int i = 0; i < splitterOutputs() && !interleaved; ++i)
            if (avisplitter->StreamType(i).majorType == MajorType::Interleaved)
                interleaved = splitterOutput(i);
        if (interleaved) {
            dvsplitter = std::make_shared<DvSplitter>();
            add(dvsplitter, QStringLiteral("dvsplitter"));
            if (!connect(interleaved, dvsplitter->Input()) || !dvsplitter->VideoOutput() ||
                Failed(fg->RenderStream(MajorType::Any, dvsplitter->VideoOutput(), mediaStamper.get(),
                                        sceneDetectContenu.get())))
                return nullptr;
        } else if (Failed(fg->RenderStream(MajorType::Any, avisplitter.get(), mediaStamper.get(),
                                           sceneDetectContenu.get()))) {
            return nullptr;
        }
        takePlanarPictures(*fg, *sceneDetectContenu);
        // If the detector's output and the null renderer do not link directly, RenderStream may
        // insert filters between them; its result is not checked.
        if (!connect(sceneDetectContenu->Output(), nullrender->GetInputPin(0)))
            fg->RenderStream(MajorType::Any, sceneDetectContenu.get(), nullptr, nullrender.get());
        return fg.get();
    });
}

// --- Extraction -------------------------------------------------------------------------------

FilterGraph* TCdm::BuildExtractAudioGraph(const QString& sourcePath, const QString& destinationPath)
{
    // Writes the source's sound through the wave writer. One sound pin is found, from the frames,
    // a PCM stream or a DV splitter, and a video, if one is found, goes to the null renderer.
    return guarded([&]() -> FilterGraph* {
        if (!prologue(sourcePath, destinationPath))
            return nullptr;
        add(waveDest, QStringLiteral("dv_WaveDest"));
        nullrender = std::make_shared<NullRenderer>();
        dvsplitter = std::make_shared<DvSplitter>();
        infinite = std::make_shared<InfinitePinTee>();
        acm1 = std::make_shared<AudioConverter>();
        add(nullrender, QStringLiteral("nullrender"));
        add(dvsplitter, QStringLiteral("dvsplitter"));
        add(infinite, QStringLiteral("infinite"));
        add(acm1, QStringLiteral("acm1"));
        connectSplitter();

        // The types of the outputs are settled when they connect: a connection to the null
        // renderer tells each one's major type without running anything.
        InputPin* probe = nullrender->GetInputPin(0);
        // A stream the renderer refuses counts as Any and is passed over. The probe is freed after
        // each success, so the next stream can be tried.
        const auto majorOf = [&](OutputPin* p) {
            if (!connect(p, probe))
                return MajorType::Any;
            const FourCC major = p->CurrentMediaType().majorType;
            fg->Disconnect(probe);
            return major;
        };
        OutputPin* videoPin = nullptr;
        OutputPin* audioPin = nullptr;
        bool interleavedSeen = false;
        // A type 2 file whose PCM stream disagrees with its frames: the frames' sound.
        if (soundFromFrames(sourcePath)) {
            // Both pins come from the frame splitter: its video and its first audio pair.
            videoPin = splitFrames();
            audioPin = framesplitter->AudioOutput(0);
        }
        // The loop ends as soon as a sound pin is known. Only the first video and the first audio
        // count, and only the first interleaved stream is split.
        for (int i = 0; i < splitterOutputs() && !audioPin; ++i) {
            OutputPin* p = splitterOutput(i);
            const FourCC major = majorOf(p);
            if (major == MajorType::Video && !videoPin) {
                videoPin = p;
            } else if (major == MajorType::Audio && !audioPin) {
                audioPin = p;
            } else if (major == MajorType::Interleaved && !interleavedSeen) {
                interleavedSeen = true;
                if (!connect(p, dvsplitter->Input()))
                    continue;
                // The DV splitter's outputs from pin 1 on are probed the same way.
                for (int j = 1; j < dvsplitter->PinCount(); ++j) {
                    OutputPin* q = dvsplitter->GetOutputPin(j);
                    const FourCC m = majorOf(q);
                    if (m == MajorType::Video && !videoPin)
                        videoPin = q;
                    else if (m == MajorType::Audio && !audioPin)
                        audioPin = q;
                }
            }
        }
        if (!audioPin) {
            error_ = QStringLiteral("The file has no sound.");
            return nullptr;
        }
        // With a video, the sound goes to the wave writer through acm1, or directly if the
        // converter path is refused.
        if (videoPin) {
            connect(videoPin, nullrender->GetInputPin(0));
            if (!(connect(audioPin, acm1->Input()) && connect(acm1->Output(), waveDest->Input()))) {
                fg->Disconnect(acm1->Input());
                connect(audioPin, waveDest->Input());
            }
        } else {
            // Sound alone goes through the tee: output 1 to the wave writer, output 2 to the null
            // renderer.
            connect(audioPin, infinite->Input());
            connect(infinite->Output(1), waveDest->Input());
            connect(infinite->Output(2), nullrender->GetInputPin(0));
        }
        // The wave writer's output goes to the file writer; without an output name the build
        // fails.
        if (!toWriter(waveDest->Output()))
            return nullptr;
        return fg.get();
    });
}

// --- Cutting ----------------------------------------------------------------------------------

FilterGraph* TCdm::BuildCutGraphType1(const QString& sourcePath, const QString& destinationPath)
{
    // The first stream goes into the tee: output 1 to the AVI mux, output 2 to the null renderer.
    // The mux then goes to the writer.
    return guarded([&]() -> FilterGraph* {
        if (!prologue(sourcePath, destinationPath))
            return nullptr;
        infinite = std::make_shared<InfinitePinTee>();
        nullrender = std::make_shared<NullRenderer>();
        avimux = std::make_shared<AviMux>();
        add(infinite, QStringLiteral("infinite"));
        add(nullrender, QStringLiteral("nullrender"));
        add(avimux, QStringLiteral("avimux"));
        connectSplitter();
        if (!connect(splitterOutput(0), infinite->Input()))
            return nullptr;
        if (!connect(infinite->Output(1), avimux->FreeInput()))
            return nullptr;
        connect(infinite->Output(2), nullrender->GetInputPin(0));
        return finishToWriter() ? fg.get() : nullptr;
    });
}

FilterGraph* TCdm::BuildCutGraphType2(const QString& sourcePath, const QString& destinationPath)
{
    // Either the frames keep their own sound, or the DV video and the PCM sound are muxed into DV
    // frames and parted again; either way the result goes into the AVI mux. On the second route
    // the second stream also reaches the null renderer through the tee.
    return guarded([&]() -> FilterGraph* {
        if (!prologue(sourcePath, destinationPath))
            return nullptr;
        infinite = std::make_shared<InfinitePinTee>();
        nullrender = std::make_shared<NullRenderer>();
        avimux = std::make_shared<AviMux>();
        acm1 = std::make_shared<AudioConverter>();
        acm2 = std::make_shared<AudioConverter>();
        dvmuxer = std::make_shared<DvMuxer>();
        dvsplitter = std::make_shared<DvSplitter>();
        add(infinite, QStringLiteral("infinite"));
        add(nullrender, QStringLiteral("nullrender"));
        add(avimux, QStringLiteral("avimux"));
        add(acm1, QStringLiteral("acm1"));
        add(acm2, QStringLiteral("acm2"));
        add(dvmuxer, QStringLiteral("dvmuxer"));
        add(dvsplitter, QStringLiteral("dvsplitter"));
        if (connectSplitter() < 2)
            return nullptr;
        // soundFromFrames chooses which of the two routes the cut takes.
        if (soundFromFrames(sourcePath)) {
            // The frames go as they are, with their own sound, which the DV splitter also
            // gives as the PCM stream, each frame's at one rate.
            OutputPin* video = splitFrames();
            if (!video || !connect(video, avimux->FreeInput()))
                return nullptr;
            for (int j = 0; j < framesplitter->AudioPairs(); ++j)
                connect(framesplitter->AudioOutput(j), avimux->FreeInput());
            return finishToWriter() ? fg.get() : nullptr;
        }
        // The DV video and the PCM sound are multiplexed into whole DV frames, which the DV
        // splitter then gives as a video and its sound again.
        for (int i = 0; i < splitterOutputs(); ++i)
            connect(splitterOutput(i), dvmuxer->GetInputPin(dvmuxer->PinCount() - 2));
        // The build needs one of the streams on the DV muxer's video input.
        if (!dvmuxer->VideoInput()->IsConnected())
            return nullptr;
        // With more than two pins, each sound stream already on the muxer is moved onto a
        // converter: the link is undone and the converter put between. If a step fails, or from
        // the third sound on where no converter is left, the former link is restored as it was.
        if (avisplitter->PinCount() > 2) {
            int audio = 0;
            for (int i = 0; i < splitterOutputs(); ++i) {
                OutputPin* p = splitterOutput(i);
                if (!p->IsConnected() || p->CurrentMediaType().majorType != MajorType::Audio)
                    continue;
                InputPin* peer = p->ConnectedInput();
                fg->Disconnect(p);
                AudioConverter* acm = audio == 0 ? acm1.get() : audio == 1 ? acm2.get() : nullptr;
                ++audio;
                if (!acm || !connect(p, acm->Input()) || !connect(acm->Output(), peer)) {
                    if (acm)
                        fg->Disconnect(acm->Input());
                    connect(p, peer);
                }
            }
        }
        // The muxed frames are parted again by the DV splitter for the AVI mux.
        if (!connect(dvmuxer->Output(), dvsplitter->Input()))
            return nullptr;
        dvSplitterToAviMux(*dvsplitter);
        // The writer is linked before the tee is put in below.
        if (!finishToWriter())
            return nullptr;
        // The second stream is also given to the null renderer, whose end of stream tells
        // that the scene has been read.
        if (OutputPin* second = splitterOutput(1); second && second->IsConnected()) {
            // The second stream's former peer now gets tee output 1, and the null renderer gets
            // output 2.
            InputPin* peer = second->ConnectedInput();
            fg->Disconnect(second);
            connect(second, infinite->Input());
            connect(infinite->Output(1), peer);
            connect(infinite->Output(2), nullrender->GetInputPin(0));
        }
        return fg.get();
    });
}

}  // namespace ts
