/*
 * Exports one audio pair of a DV or AVI file as raw PCM bytes. Run builds a graph from a file
 * source through a DV stream splitter (raw DV) or an AVI splitter, adding the DV splitter when the
 * sound lies inside the DV frames. The graph ends in a null renderer whose callback writes the
 * bytes of each sample to an OutputFile. The graph runs on its streaming thread while this thread
 * polls for errors, and the file is committed only when every step succeeded. Every failure goes
 * through fail, which records the message and clears the graph; a warning about ignored data is
 * kept apart in warning_.
 */
#include "graphs/audioexport.h"

#include "media/avitags.h"
#include "media/bytestream.h"
#include "media/outputfile.h"
#include "platform/avisplitter.h"
#include "platform/dvsplitter.h"
#include "platform/dvstreamsplitter.h"
#include "platform/filesource.h"
#include "platform/formatblocks.h"
#include "platform/nullrenderer.h"

#include <QFileInfo>

#include <atomic>
#include <memory>
#include <vector>

namespace ts {

namespace {

// The DVINFO of the first frame of AVI stream `index`, for a 'vids' DV stream that has none.
std::optional<DvInfo> FirstFrameDvInfo(const QString& path, const AviReader& reader, int index)
{
    // Only a first chunk whose size is that of a DV frame is read; anything else gives no
    // fallback.
    const auto& chunks = reader.streams()[std::size_t(index)].chunks;
    if (chunks.empty() || !DvSystemForFrameSize(chunks.front().size))
        return std::nullopt;
    FileByteSource file;
    if (!file.open(path))
        return std::nullopt;
    std::vector<uint8_t> frame(chunks.front().size);
    // A short read gives no DVINFO rather than one taken from a partial frame.
    if (file.readAt(chunks.front().offset, frame.data(), int64_t(frame.size())) != int64_t(frame.size()))
        return std::nullopt;
    return DvInfoFromFrame(frame.data(), frame.size());
}

}  // namespace

DvAudioExport::~DvAudioExport()
{
    graph_.ClearGraph();
}

bool DvAudioExport::fail(const QString& message)
{
    error_ = message;
    // Clearing here matters once the renderer exists, because its callback refers to file and
    // writeFailed, which are locals of Run. Every return after the renderer is added goes through
    // fail or through the clear at the end of Run.
    graph_.ClearGraph();
    return false;
}

bool DvAudioExport::Run(const QString& path, const QString& outPath, int pair)
{
    error_.clear();
    warning_.clear();
    refusedExisting_ = false;
    const QFileInfo in(path), out(outPath);
    // canonicalFilePath is empty for a missing file, so this check runs only when both files
    // exist; it catches the same file reached by two different paths.
    if (out.exists() && in.exists() && out.canonicalFilePath() == in.canonicalFilePath())
        return fail(QStringLiteral("\"%1\" is the input file: choose another output").arg(outPath));

    auto source = std::make_shared<FileSource>();
    if (Failed(source->Load(path)))
        return fail(source->ErrorText());
    graph_.AddFilter(source, QStringLiteral("source"));

    // The pin that carries the pair's PCM once the graph is built.
    OutputPin* pcm = nullptr;
    auto dvsplitter = std::make_shared<DvSplitter>();
    // Sets pcm to the splitter's output for the 1-based pair; that output can be null, which is
    // checked once the graph is built.
    const auto splitDv = [&](OutputPin* dv) {
        graph_.AddFilter(dvsplitter, QStringLiteral("dvsplitter"));
        if (Failed(graph_.ConnectDirect(dv, dvsplitter->Input())))
            return false;
        pcm = dvsplitter->AudioOutput(pair - 1);
        return true;
    };

    if (source->OutputType().subtype == Subtype::DvDif) {
        auto raw = std::make_shared<DvStreamSplitter>();
        graph_.AddFilter(raw, QStringLiteral("raw"));
        if (Failed(graph_.ConnectDirect(source->Output(), raw->Input())))
            return fail(QStringLiteral("\"%1\" cannot be read as DV: %2").arg(path, raw->ErrorText()));
        // A failed connection to the DV splitter gets the same message as a stream without a whole
        // frame.
        if (!raw->HasWholeFrame() || !splitDv(raw->Output()))
            return fail(QStringLiteral("\"%1\" holds no whole DV frame").arg(path));
        if (raw->TrailingBytes() > 0)
            warning_ = QStringLiteral("\"%1\" ends with an incomplete frame of %2 bytes, ignored")
                           .arg(path)
                           .arg(raw->TrailingBytes());
    } else if (source->OutputType().subtype == Subtype::Avi) {
        auto avi = std::make_shared<AviSplitter>();
        graph_.AddFilter(avi, QStringLiteral("avisplitter"));
        if (Failed(graph_.ConnectDirect(source->Output(), avi->Input())))
            return fail(QStringLiteral("\"%1\" is not a readable AVI file: %2").arg(path, avi->ErrorText()));
        if (avi->HasDvStream() && !avi->HasWholeDvFrame())
            return fail(QStringLiteral("\"%1\" holds no whole DV frame").arg(path));
        if (!avi->WarningText().isEmpty())
            warning_ = QStringLiteral("\"%1\": %2").arg(path, avi->WarningText());
        const auto& streams = avi->Reader()->streams();
        std::vector<int> audio;
        for (int i = 0; i < avi->StreamCount(); ++i)
            if (streams[std::size_t(i)].header.fccType == avi::Auds)
                audio.push_back(i);
        // An AVI with 'auds' streams takes pair n as the n-th of those streams, counted in stream
        // order.
        if (!audio.empty()) {
            // Type 2: the sound is already PCM in its own streams.
            if (pair > int(audio.size()))
                return fail(QStringLiteral("\"%1\" has no audio pair %2").arg(path).arg(pair));
            const int index = audio[std::size_t(pair - 1)];
            const auto wfx = DecodeWaveFormatEx(streams[std::size_t(index)].format);
            // Only 16-bit PCM is accepted.
            if (!wfx || wfx->formatTag != Subtype::Pcm || wfx->bitsPerSample != 16)
                return fail(QStringLiteral("the sound of \"%1\" is not 16-bit PCM").arg(path));
            pcm = avi->StreamPin(index);
        } else {
            bool connected = false;
            // Each stream is tried in turn, with the DVINFO of its own first frame as the
            // fallback, until one connects to the DV splitter.
            for (int i = 0; i < avi->StreamCount() && !connected; ++i) {
                dvsplitter->SetFallbackDvInfo(FirstFrameDvInfo(path, *avi->Reader(), i));
                connected = splitDv(avi->StreamPin(i));
            }
            if (!connected)
                return fail(QStringLiteral("\"%1\" has no DV stream").arg(path));
        }
    } else {
        return fail(QStringLiteral("\"%1\" is neither an AVI file nor a DV file").arg(path));
    }
    if (!pcm)
        return fail(pair == 1 || dvsplitter->AudioPairs() == 0
                        ? QStringLiteral("\"%1\" has no sound").arg(path)
                        : QStringLiteral("\"%1\" has no audio pair %2").arg(path).arg(pair));

    OutputFile file;
    if (!file.Open(outPath, overwrite_)) {
        // Lets the caller tell a refusal to overwrite an existing file apart from other errors on
        // opening.
        refusedExisting_ = file.RefusalKind() == OutputFile::Refusal::Exists;
        return fail(file.ErrorText());
    }
    // Written on the streaming thread; the first failure ends the run.
    std::atomic<bool> writeFailed{false};
    auto renderer = std::make_shared<NullRenderer>();
    renderer->SetSampleCallback([&](const MediaSample& sample) {
        // After the first failed write, no further sample is written.
        if (!writeFailed && !file.Write(sample.GetPointer(), sample.GetActualDataLength()))
            writeFailed = true;
    });
    graph_.AddFilter(renderer, QStringLiteral("writer"));
    if (Failed(graph_.ConnectDirect(pcm, renderer->Input())))
        return fail(QStringLiteral("\"%1\": the sound cannot be read").arg(path));

    if (Failed(graph_.Run()))
        return fail(QStringLiteral("\"%1\" cannot be played").arg(path));
    // Waits in steps of 200 and ends the wait early on a stream error or a failed write instead of
    // waiting for the end.
    while (!graph_.waitForCompletion(200))
        if (Failed(graph_.StreamError()) || writeFailed)
            break;
    QString message;
    // The error and its text are taken before Stop and ClearGraph.
    const HResult streamError = graph_.StreamError(&message);
    graph_.Stop();
    graph_.ClearGraph();
    // A write failure is reported first, because it is what ended the wait.
    if (writeFailed)
        return fail(file.ErrorText() + QStringLiteral(" The incomplete output was removed."));
    if (Failed(streamError))
        return fail(QStringLiteral("\"%1\": reading stopped: %2").arg(path, message));
    // A run that delivered no sample would leave an empty file, so it fails instead of committing.
    if (renderer->SamplesRendered() == 0)
        return fail(QStringLiteral("\"%1\" holds no whole DV frame with sound").arg(path));
    // The output is committed only here, after every check has passed.
    if (!file.Commit())
        return fail(file.ErrorText());
    return true;
}

}  // namespace ts
