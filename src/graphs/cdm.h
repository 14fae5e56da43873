#pragma once
// The conversion module: one media graph in which every command that writes a new video,
// a WAVE file, a scn or an srt file builds the graph of one file (conversions between DV
// types and standards, re-encoding, the datecode inlay, header rewrites, scene analysis,
// sound extraction and scene cuts). Each builder empties the graph, wires the filters for
// one source and one destination, and returns the graph ready to run, or nullptr when the
// source cannot go through it (the command then skips the file). Builders never throw.
//
// Standard filters are made anew for every build, so nothing of one file's connections or
// file state reaches the next; the program's own filters (scene detectors, header filter,
// inlay, deinterlacer, WAVE writer, media time recorder) belong to the module and keep
// their settings between builds, except those ResetGraph clears (the detector's callbacks,
// the header filter's aspect and overwrite edits).
//
// Sound and pictures stay in step: the standard conversions and the re-encoding of other
// videos change the frame rate with a frame rate converter, which keeps the length of the
// video, so the sound of each output frame is the sound of its own time (the DV muxer
// places it by position).
//
// Threads: builders and the setters run on the command engine's worker, while the graph is
// stopped; the graph then streams on its own threads. One build at a time.

#include "media/dvaudio.h"
#include "platform/hresult.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace ts {

class AudioConverter;
class AviMux;
class AviSplitter;
class BaseFilter;
class DvMuxer;
class DvSplitter;
class DvVideoDecoder;
class DvVideoEncoder;
class FileSource;
class FileWriter;
class FilterGraph;
class FrameRateConverter;
class InfinitePinTee;
class NullRenderer;
class OutputPin;
class InputPin;
class TDV_MediaStamper;
class TSceneDetectContenu;
class Tdv_DVheader;
class Tdv_Superposer;
class Tdv_WaveDest;
class Tdv_deinter;
class Tdv_sceneDetect;

class TCdm {
public:
    TCdm();
    ~TCdm();
    TCdm(const TCdm&) = delete;
    TCdm& operator=(const TCdm&) = delete;

    // The settings of the re-encoding builders (their stored values).
    int StandardDV = 0;   // iaStandardDV: 0 PAL, else NTSC, for RecompresserDV2
    int RatioDV = 0;      // iaRatioDV: 1 marks recompressed videos 16:9
    int FrequenceDV = 2;  // iaFrequenceDV: 0 32 kHz, 1 44.1 kHz, 2 48 kHz

    // --- Components ------------------------------------------------------------------------
    std::unique_ptr<FilterGraph> fg;
    std::shared_ptr<FileSource> source;
    std::shared_ptr<FileWriter> destination;
    std::shared_ptr<AviSplitter> avisplitter;
    std::shared_ptr<DvSplitter> dvsplitter, dvsplitter2;
    std::shared_ptr<DvMuxer> dvmuxer;
    std::shared_ptr<AviMux> avimux;
    std::shared_ptr<AudioConverter> acm1, acm2;
    std::shared_ptr<DvVideoDecoder> DVdecoder;
    std::shared_ptr<DvVideoEncoder> DVenc;
    std::shared_ptr<InfinitePinTee> infinite;
    std::shared_ptr<NullRenderer> nullrender;
    std::shared_ptr<FrameRateConverter> framerate;
    // The DV splitter that gives a type 2 file's sound from its frames, when its PCM stream
    // cannot be trusted (graphs/type2sound.h).
    std::shared_ptr<DvSplitter> framesplitter;

    // --- The program's filters, kept for the life of the module ----------------------------
    std::shared_ptr<Tdv_sceneDetect> sceneDetect;
    std::shared_ptr<Tdv_Superposer> superposer;
    std::shared_ptr<Tdv_DVheader> dvHeader;
    std::shared_ptr<Tdv_deinter> deinter;
    std::shared_ptr<Tdv_WaveDest> waveDest;
    std::shared_ptr<TSceneDetectContenu> sceneDetectContenu;
    std::shared_ptr<TDV_MediaStamper> mediaStamper;

    // Empties the graph: stops it, removes every filter, drops the standard filters, clears
    // the detector's callbacks and the header filter's aspect and overwrite edits.
    void ResetGraph();

    // --- Re-encoding and rewriting ---------------------------------------------------------
    FilterGraph* BuildStandardGraphType2(const QString& source, const QString& destination, bool ntsc);
    FilterGraph* BuildStandardGraphType1(const QString& source, const QString& destination, bool ntsc);
    FilterGraph* BuildHeaderRewriteGraph(const QString& source, const QString& destination);
    FilterGraph* BuildInlayGraphType2(const QString& source, const QString& destination, int standard);
    FilterGraph* BuildInlayGraphType1(const QString& source, const QString& destination, int standard);
    FilterGraph* BuildType2ToType1Graph(const QString& source, const QString& destination);
    FilterGraph* BuildType1ToType2Graph(const QString& source, const QString& destination);
    FilterGraph* BuildRecompressGraph(const QString& source, const QString& destination);
    FilterGraph* BuildFixType2Graph(const QString& source, const QString& destination);

    // --- Analysis, extraction, cutting ------------------------------------------------------
    FilterGraph* BuildScnByDateGraph(const QString& source);
    FilterGraph* BuildSrtGraph(const QString& source);
    FilterGraph* BuildScnByContentGraph(const QString& source);
    FilterGraph* BuildExtractAudioGraph(const QString& source, const QString& destination);
    FilterGraph* BuildCutGraphType2(const QString& source, const QString& destination);
    FilterGraph* BuildCutGraphType1(const QString& source, const QString& destination);

    // Forces the sampling rate of an audio converter's output; false when it is in no graph
    // or the rate is refused.
    static bool SetAcmRate(AudioConverter* filter, int rate);
    // Hands the mux a text for the INFO list of the file it writes ("INFO/IVEL").
    static bool WriteMuxInfo(AviMux* mux, const QString& key, const QString& text);

    // Why the last build returned nothing, for the user; empty when it did not fail or
    // there is nothing better to say than the command's error.
    QString BuildError() const { return error_; }
    // Which stream the last build took a type 2 file's sound from, when it was not its PCM
    // stream; for the command's message.
    QString SoundNote() const { return soundNote_; }
    // What the source's reader found wrong with the file and worked around (a file cut
    // short: its whole frames are read); empty when nothing.
    QString SourceWarning() const;

private:
    // Adds a filter under a name; false when it cannot be added.
    bool add(const std::shared_ptr<BaseFilter>& filter, const QString& name);
    // ResetGraph, the source loaded and added, the destination made and added (when given);
    // returns false when the source could not be loaded (the error is kept).
    bool prologue(const QString& sourcePath, const QString& destinationPath);
    // The source connected to the AVI splitter; the splitter's pin count after it.
    int connectSplitter();
    // Output `i` of the AVI splitter, nullptr beyond the last.
    OutputPin* splitterOutput(int i) const;
    int splitterOutputs() const;
    bool connect(OutputPin* out, InputPin* in);
    bool connectTyped(OutputPin* out, InputPin* in, uint32_t majorType);
    // Connects the first splitter output that takes `in`.
    bool connectFirstOutput(InputPin* in);
    // The encoder chain of the inlay graphs: detector -> decoder -> `picture` -> encoder ->
    // header filter -> DV muxer video input.
    bool connectPictureChain(BaseFilter* picture, bool ntsc);
    // The encoder chain of the standard conversions: detector -> decoder -> deinterlacer ->
    // encoder -> header filter -> DV muxer video input, with the rate converter on DV frames
    // before the decoder or after the encoder.
    bool connectStandardChain(bool sourceNtsc, bool ntsc);
    // False, with the reason, when a video stream's declared rate is beyond any video's.
    bool videoRateConvertible();
    // The sound into the DV muxer's free inputs: each PCM stream of the source through an
    // audio converter of its own (acm1, acm2), or the pairs of `framesplitter`.
    void pcmToMuxer();
    void framesToMuxer();
    // Every DV splitter output from 1 on to the AVI mux's free input.
    void dvSplitterToAviMux(DvSplitter& splitter);
    bool finishToWriter();
    // `out` to the file writer; false, with the reason, when the build names no output.
    bool toWriter(OutputPin* out);
    // The decoder before the rate converter of the recompression graph decodes whole frames
    // in parallel and delivers YUV when its pictures need no scaling.
    void decodeToYuv(bool ntsc);
    FilterGraph* guarded(const std::function<FilterGraph*()>& build);
    // Whether a type 2 source's sound is to come from its DV frames (the PCM stream
    // disagrees with them); sets the note.
    bool soundFromFrames(const QString& sourcePath);
    // The source's DV video stream through `framesplitter`: its video output, nullptr when
    // no stream goes through.
    OutputPin* splitFrames();

    QString error_;
    QString soundNote_;
    std::optional<DvAudioFormat> firstFrameSound_;
};

}  // namespace ts
