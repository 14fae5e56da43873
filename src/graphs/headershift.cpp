/*
 * Builds and runs the time-shift rewrite on an AviRewriteGraph. The header filter is added as the
 * middle filter, the first splitter stream it accepts becomes the video going into the mux, and up
 * to two other streams reach the mux through an audio converter each. WriteTo then runs the graph.
 * Any failed wiring step clears the graph through Fail, so nothing is written.
 */
#include "graphs/headershift.h"

#include "filters/dv_dvheader.h"
#include "platform/audioconverter.h"
#include "platform/avimux.h"
#include "platform/avisplitter.h"
#include "platform/filesource.h"
#include "platform/filewriter.h"
#include "platform/filtergraph.h"

#include <memory>
#include <vector>

namespace ts {

bool ShiftDatecode(const QString& input, const QString& output, double days, bool overwrite,
                   FileGraphResult& result)
{
    AviRewriteGraph g;
    auto header = std::make_shared<Tdv_DVheader>(nullptr);
    header->RestoreHeaders = false;
    header->SetTimeShift(days);
    if (!g.Open(input, result, header, QStringLiteral("dv_DVHeader")))
        return false;
    FilterGraph& graph = g.graph;
    AviSplitter* splitter = g.splitter.get();
    AviMux* mux = g.mux.get();
    const auto fail = [&](const QString& message) { return g.Fail(message, result); };

    // The DV stream: the first that the header filter takes.
    int dvStream = -1;
    // Streams are tried in order, and the first one whose connection to the header filter succeeds
    // is taken as the DV stream; later ones are not offered.
    for (int i = 0; i < splitter->StreamCount() && dvStream < 0; ++i)
        if (Succeeded(graph.ConnectDirect(splitter->StreamPin(i), header->Input())))
            dvStream = i;
    if (dvStream < 0)
        return fail(QStringLiteral("\"%1\" has no DV stream").arg(input));
    InputPin* video = mux->FreeInput();
    if (Failed(graph.ConnectDirect(header->Output(), video)))
        return fail(QStringLiteral("\"%1\": the DV stream cannot be stored").arg(input));
    KeepVideoProperties(*splitter, dvStream, *mux, video);
    // Up to two sound streams, each through an audio converter, as the program's graphs do.
    std::vector<std::shared_ptr<AudioConverter>> converters;
    // A stream that refuses the converter is left out of the output rather than failing the run,
    // and its converter is removed so no unconnected filter stays in the graph.
    for (int i = 0; i < splitter->StreamCount() && converters.size() < 2; ++i) {
        if (i == dvStream)
            continue;
        auto converter = std::make_shared<AudioConverter>();
        graph.AddFilter(converter, QStringLiteral("acm%1").arg(converters.size() + 1));
        if (Failed(graph.ConnectDirect(splitter->StreamPin(i), converter->Input()))) {
            graph.RemoveFilter(converter.get());
            continue;
        }
        // Once a converter has taken a stream, failing to reach the mux aborts the whole shift.
        if (Failed(graph.ConnectDirect(converter->Output(), mux->FreeInput())))
            return fail(QStringLiteral("\"%1\": the sound of stream %2 cannot be stored").arg(input).arg(i));
        converters.push_back(converter);
    }
    return g.WriteTo(output, overwrite, result);
}

}  // namespace ts
