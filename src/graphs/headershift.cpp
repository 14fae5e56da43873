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
    FilterGraph graph;
    auto source = std::make_shared<FileSource>();
    auto splitter = std::make_shared<AviSplitter>();
    auto header = std::make_shared<Tdv_DVheader>(nullptr);
    auto mux = std::make_shared<AviMux>();
    auto writer = std::make_shared<FileWriter>();
    header->RestoreHeaders = false;
    header->SetTimeShift(days);
    graph.AddFilter(source, QStringLiteral("source"));
    graph.AddFilter(splitter, QStringLiteral("avisplitter"));
    graph.AddFilter(header, QStringLiteral("dv_DVHeader"));
    graph.AddFilter(mux, QStringLiteral("avimux"));
    graph.AddFilter(writer, QStringLiteral("destination"));
    const auto fail = [&](const QString& message) {
        result.Error = message;
        graph.ClearGraph();
        return false;
    };

    if (!OpenAviInput(graph, *source, *splitter, input, result)) {
        graph.ClearGraph();
        return false;
    }
    KeepStreamHeaders(*splitter, *mux);
    // The DV stream: the first that the header filter takes.
    int dvStream = -1;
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
    for (int i = 0; i < splitter->StreamCount() && converters.size() < 2; ++i) {
        if (i == dvStream)
            continue;
        auto converter = std::make_shared<AudioConverter>();
        graph.AddFilter(converter, QStringLiteral("acm%1").arg(converters.size() + 1));
        if (Failed(graph.ConnectDirect(splitter->StreamPin(i), converter->Input()))) {
            graph.RemoveFilter(converter.get());
            continue;
        }
        if (Failed(graph.ConnectDirect(converter->Output(), mux->FreeInput())))
            return fail(QStringLiteral("\"%1\": the sound of stream %2 cannot be stored").arg(input).arg(i));
        converters.push_back(converter);
    }
    writer->SetFileName(output);
    writer->SetOverwrite(overwrite);
    if (Failed(graph.ConnectDirect(mux->Output(), writer->Input())))
        return fail(QStringLiteral("cannot connect the file writer"));

    if (!RunToFile(graph, *writer, result)) {
        graph.ClearGraph();
        return false;
    }
    graph.ClearGraph();
    return true;
}

}  // namespace ts
