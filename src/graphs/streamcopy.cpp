/*
 * Sets up and runs the graphs that rewrite one AVI file into another. AviRewriteGraph::Open adds
 * the filters, checks the input through OpenAviInput and hands the INFO list to the mux. The
 * caller then wires the streams between splitter and mux, and WriteTo connects the writer and
 * drives RunToFile. The graph is empty again after a failed Open, after Fail, and after WriteTo in
 * every case. StreamCopy is one such caller and can split interleaved DV into separate video and
 * sound streams.
 */
#include "graphs/streamcopy.h"

#include "platform/avimux.h"
#include "platform/avisplitter.h"
#include "platform/dvsplitter.h"
#include "platform/filesource.h"
#include "platform/filewriter.h"
#include "platform/filtergraph.h"

#include <algorithm>

namespace ts {

bool OpenAviInput(FilterGraph& graph, FileSource& source, AviSplitter& splitter, const QString& input,
                  FileGraphResult& result)
{
    if (Failed(source.Load(input))) {
        result.Error = source.ErrorText();
        return false;
    }
    // Raw DV is turned away before any connection is tried, since these graphs read AVI files
    // only.
    if (source.OutputType().subtype == Subtype::DvDif) {
        result.Error = QStringLiteral("\"%1\" is a raw DV file, not an AVI file (copy and shift read AVI files)").arg(input);
        return false;
    }
    if (Failed(graph.ConnectDirect(source.Output(), splitter.Input()))) {
        // The splitter's own parse error is shown when it has one; otherwise the file is simply
        // called not AVI.
        result.Error = splitter.ErrorText().isEmpty()
                           ? QStringLiteral("\"%1\" is not an AVI file").arg(input)
                           : QStringLiteral("\"%1\" is not a readable AVI file: %2").arg(input, splitter.ErrorText());
        return false;
    }
    // With a DV stream, the file needs at least one whole DV frame. Without one, it fails only
    // when the reader exists and every stream is empty; for example, an AVI whose video and audio
    // streams both have totalBytes 0 is refused.
    if (splitter.HasDvStream() ? !splitter.HasWholeDvFrame() : splitter.Reader() && std::all_of(
            splitter.Reader()->streams().begin(), splitter.Reader()->streams().end(),
            [](const AviStream& s) { return s.totalBytes == 0; })) {
        result.Error = splitter.HasDvStream() ? QStringLiteral("\"%1\" holds no whole DV frame").arg(input)
                                              : QStringLiteral("\"%1\" holds no audio or video data").arg(input);
        return false;
    }
    // A warning does not stop the copy; it is passed on with the file name in front.
    if (!splitter.WarningText().isEmpty())
        result.Warning = QStringLiteral("\"%1\": %2").arg(input, splitter.WarningText());
    return true;
}

void KeepStreamHeaders(const AviSplitter& splitter, AviMux& mux)
{
    if (splitter.Reader())
        mux.SetCopiedInfo(splitter.Reader()->info());
}

void KeepVideoProperties(const AviSplitter& splitter, int stream, AviMux& mux, const InputPin* input)
{
    // A missing reader or an out-of-range stream is ignored, so callers may pass any splitter
    // index.
    if (!splitter.Reader() || stream < 0 || stream >= splitter.StreamCount())
        return;
    const QByteArray& properties = splitter.Reader()->streams()[std::size_t(stream)].properties;
    if (!properties.isEmpty())
        mux.SetVideoProperties(input, properties);
}

bool RunToFile(FilterGraph& graph, const FileWriter& writer, FileGraphResult& result)
{
    QString message;
    // Polls every 200 ms until the graph completes or a stream reports an error, so a stream
    // failure ends the wait early.
    if (Succeeded(graph.Run()))
        while (!graph.waitForCompletion(200) && Succeeded(graph.StreamError())) {
        }
    graph.Stop();  // a failed or unfinished run leaves no output
    if (Failed(graph.StreamError(&message)) || !writer.Written()) {
        result.RefusedExisting = writer.RefusedExisting();
        // The writer's message is used when the stream gave none or when the output was refused as
        // existing, so the user learns the file exists rather than seeing a stream error.
        result.Error = message.isEmpty() || result.RefusedExisting ? writer.ErrorText() : message;
        if (result.Error.isEmpty())
            result.Error = QStringLiteral("\"%1\" was not written").arg(writer.FileName());
        return false;
    }
    return true;
}

AviRewriteGraph::AviRewriteGraph()
    : source(std::make_shared<FileSource>()),
      splitter(std::make_shared<AviSplitter>()),
      mux(std::make_shared<AviMux>()),
      writer(std::make_shared<FileWriter>())
{
}

bool AviRewriteGraph::Open(const QString& input, FileGraphResult& result, const std::shared_ptr<BaseFilter>& middle,
                           const QString& middleName)
{
    graph.AddFilter(source, QStringLiteral("source"));
    graph.AddFilter(splitter, QStringLiteral("avisplitter"));
    if (middle)
        graph.AddFilter(middle, middleName);
    graph.AddFilter(mux, QStringLiteral("avimux"));
    graph.AddFilter(writer, QStringLiteral("destination"));
    if (!OpenAviInput(graph, *source, *splitter, input, result)) {
        // Clearing here means a failed Open leaves no filters for the caller to tear down.
        graph.ClearGraph();
        return false;
    }
    KeepStreamHeaders(*splitter, *mux);
    return true;
}

bool AviRewriteGraph::Fail(const QString& message, FileGraphResult& result)
{
    result.Error = message;
    graph.ClearGraph();
    return false;
}

bool AviRewriteGraph::WriteTo(const QString& output, bool overwrite, FileGraphResult& result)
{
    writer->SetFileName(output);
    writer->SetOverwrite(overwrite);
    if (Failed(graph.ConnectDirect(mux->Output(), writer->Input())))
        return Fail(QStringLiteral("cannot connect the file writer"), result);
    const bool written = RunToFile(graph, *writer, result);
    graph.ClearGraph();
    return written;
}

bool StreamCopy(const QString& input, const QString& output, bool toType2, bool overwrite,
                FileGraphResult& result)
{
    AviRewriteGraph g;
    if (!g.Open(input, result))
        return false;
    FilterGraph& graph = g.graph;
    AviSplitter* splitter = g.splitter.get();
    AviMux* mux = g.mux.get();
    const auto fail = [&](const QString& message) { return g.Fail(message, result); };

    // For type 2, each interleaved DV stream goes through a DV splitter, which accepts only
    // such streams (whatever the codec code of the file): its video and sound become streams
    // of their own. An unconnected pin has no type yet, so the splitter itself is asked.
    std::vector<std::shared_ptr<DvSplitter>> dvSplitters;
    bool hasDv = false;
    // With toType2, each stream is first offered to a fresh DV splitter. A stream it refuses is
    // copied as it is, as every stream is when toType2 is off.
    for (int i = 0; i < splitter->StreamCount(); ++i) {
        OutputPin* pin = splitter->StreamPin(i);
        if (toType2) {
            auto dv = std::make_shared<DvSplitter>();
            graph.AddFilter(dv, QStringLiteral("dvsplitter%1").arg(i));
            if (Succeeded(graph.ConnectDirect(pin, dv->Input()))) {
                dvSplitters.push_back(dv);
                hasDv = true;
                InputPin* video = mux->FreeInput();
                if (!video || Failed(graph.ConnectDirect(dv->VideoOutput(), video)))
                    return fail(QStringLiteral("\"%1\": the DV video of stream %2 cannot be stored").arg(input).arg(i));
                KeepVideoProperties(*splitter, i, *mux, video);
                // Both sound pairs are tried: a pair with no pin is skipped, but a pair that
                // cannot be connected aborts the copy.
                for (int pair = 0; pair < 2; ++pair)
                    if (OutputPin* audio = dv->AudioOutput(pair);
                        audio && Failed(graph.ConnectDirect(audio, mux->FreeInput())))
                        return fail(QStringLiteral("\"%1\": the sound of stream %2 cannot be stored").arg(input).arg(i));
                continue;
            }
            // The refused DV splitter is taken out, so only the direct copy of this stream stays.
            graph.RemoveFilter(dv.get());
        }
        InputPin* into = mux->FreeInput();
        if (Failed(graph.ConnectDirect(pin, into)))
            return fail(QStringLiteral("\"%1\": stream %2 cannot be stored in an AVI file")
                            .arg(input)
                            .arg(i));
        KeepVideoProperties(*splitter, i, *mux, into);
        // A stream that is already DV video ('dvsd') meets the type 2 requirement without
        // splitting, so a type 2 input still copies.
        if (toType2 && pin->CurrentMediaType().majorType == MajorType::Video &&
            pin->CurrentMediaType().subtype == Subtype::Dvsd)
            hasDv = true;  // already type 2
    }
    // For example, toType2 on a file with only audio streams fails here instead of writing a copy
    // without DV.
    if (toType2 && !hasDv)
        return fail(QStringLiteral("\"%1\" has no DV video to write as type 2").arg(input));
    return g.WriteTo(output, overwrite, result);
}

}  // namespace ts
