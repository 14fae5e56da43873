// The file writer: the output appears whole or not at all, an existing file is replaced only
// when overwriting is on, the file being read is never written, and every failure is
// reported.

#include "writegraphs.h"

#include "support/avibuilder.h"
#include "support/dvsamples.h"
#include "support/printers.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <optional>
#include <sys/resource.h>

namespace ts {
namespace {

using test::DvFrame;

// A frame from the default spec with a fixed recording date.
DvFrame PalFrame()
{
    test::DvFrameSpec spec;
    spec.recDate = test::DvDateTime{2007, 3, 4, 5, 6, 7};
    return test::buildDvFrame(spec);
}

// Returns an empty array if the file cannot be opened, so the comparison fails instead of the test
// stopping.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only when the file opens and every byte is written.
bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// With overwriting off, which is the default, Run fails at once. The message names the existing
// path, the old content survives and no other entry appears in the folder. With overwriting on,
// the same path is replaced by a readable file of 5 frames whose size equals BytesWritten.
TEST(FileWriter, ReplacesAnExistingFileOnlyWhenOverwritingIsOn)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("out.avi");
    ASSERT_TRUE(WriteAll(path, "an older file"));

    {
        auto source = std::make_shared<test::RepeatingDvSource>(PalFrame(), 5);
        test::WriteGraph g(source, source->Output(), path);
        EXPECT_FALSE(g.writer->Overwrite());
        EXPECT_EQ(g.graph.Run(), E_FAIL);
        QString message;
        EXPECT_EQ(g.graph.StreamError(&message), E_FAIL);
        EXPECT_TRUE(message.contains("exists")) << message.toStdString();
        EXPECT_TRUE(message.contains(path)) << message.toStdString();
        EXPECT_FALSE(g.writer->Written());
        EXPECT_EQ(ReadAll(path), "an older file");
        EXPECT_EQ(test::FolderEntries(dir.path()), QStringList{"out.avi"});
    }
    {
        auto source = std::make_shared<test::RepeatingDvSource>(PalFrame(), 5);
        test::WriteGraph g(source, source->Output(), path);
        ASSERT_EQ(g.writer->SetOverwrite(true), S_OK);
        QString message;
        ASSERT_EQ(g.Run(&message), S_OK) << message.toStdString();
        EXPECT_TRUE(g.writer->Written());
        EXPECT_EQ(g.writer->BytesWritten(), QFileInfo(path).size());
        ASSERT_EQ(test::ReadWithSplitter(path).size(), 1u);
        EXPECT_EQ(test::ReadWithSplitter(path)[0].samples.size(), 5u);
        EXPECT_EQ(test::FolderEntries(dir.path()), QStringList{"out.avi"});
    }
}

// Each destination is refused even with overwriting on: the input file itself, the input file
// reached through a "./" path, a folder, and a path whose parent directory does not exist. The
// writer's error text must equal the graph's stream error.
TEST(FileWriter, RefusesDestinationsItMustNotOrCannotWrite)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("in.avi");
    test::DvStreamBuilder stream;
    stream.recording({2008, 1, 2, 3, 4, 5}, 4);
    ASSERT_TRUE(test::writeDvAvi(source, test::DvAviType::Type2, stream));
    const QByteArray original = ReadAll(source);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.avi"));

    const struct {
        QString destination;
        const char* message;
    } cases[] = {
        // The file being read, even with overwriting on, and even by another name.
        {source, "it is the file being read"},
        {dir.path() + "/./in.avi", "it is the file being read"},
        {dir.filePath("folder.avi"), "it is a folder"},
        {dir.filePath("missing/out.avi"), "Cannot create"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination.toStdString());
        test::CopyGraph g(source, c.destination);
        ASSERT_EQ(g.writer->SetOverwrite(true), S_OK);
        EXPECT_TRUE(Failed(g.graph.Run()));
        QString message;
        EXPECT_TRUE(Failed(g.graph.StreamError(&message)));
        EXPECT_TRUE(message.contains(c.message)) << message.toStdString();
        EXPECT_EQ(g.writer->ErrorText(), message);
        // Each case's graph is stopped before the next one; the result is ignored.
        g.graph.Stop();
    }
    // After all the cases, the input file is byte for byte as it was.
    EXPECT_EQ(ReadAll(source), original);
    EXPECT_EQ(test::FolderEntries(dir.path()), QStringList{"in.avi"});
}

// 2000 frames with a 2 ms delay each keep the run going long enough to stop it partway, once
// 2000000 bytes are written. Stopping must report E_ABORT and leave the old file in place. The
// same graph then runs again to the end and writes all 2000 frames.
TEST(FileWriter, AnAbortedRunLeavesNoFileAndTheOldOneUntouched)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("out.avi");
    ASSERT_TRUE(WriteAll(path, "keep me"));
    auto source = std::make_shared<test::RepeatingDvSource>(PalFrame(), 2000);
    source->delayUs = 2000;
    test::WriteGraph g(source, source->Output(), path);
    ASSERT_EQ(g.writer->SetOverwrite(true), S_OK);
    ASSERT_EQ(g.graph.Run(), S_OK);
    // Stopped with part of the file written.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls every 5 ms, for up to 20 seconds.
    while (g.writer->BytesWritten() < 2000000 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(g.writer->BytesWritten(), 2000000);
    EXPECT_FALSE(g.graph.IsComplete());
    EXPECT_EQ(g.graph.Stop(), S_OK);
    QString message;
    EXPECT_EQ(g.graph.StreamError(&message), E_ABORT);
    EXPECT_TRUE(message.contains("stopped before the end")) << message.toStdString();
    EXPECT_FALSE(g.writer->Written());
    EXPECT_EQ(ReadAll(path), "keep me");
    EXPECT_EQ(test::FolderEntries(dir.path()), QStringList{"out.avi"});

    // The same filters run again to the end.
    QString again;
    source->delayUs = 0;
    EXPECT_EQ(g.Run(&again), S_OK) << again.toStdString();
    EXPECT_TRUE(g.writer->Written());
    EXPECT_EQ(test::ReadWithSplitter(path)[0].samples.size(), 2000u);
}

// Writes past `bytes` bytes of any file fail (EFBIG), as a full disk makes them fail.
class FileSizeLimit {
public:
    // Lowers only the soft RLIMIT_FSIZE limit. SIGXFSZ is ignored, so a write past the limit fails
    // instead of killing the process. The limit applies to the whole process while the object
    // exists, and the destructor restores both the limit and the old signal handler.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

TEST(FileWriter, FailedWritesAndUpstreamFailuresLeaveNoFile)
{
    // A first run with no limit measures the whole file size. The limits below are then placed
    // inside the headers (2000), the frames (half the size) and the index (100 bytes short of the
    // end). With 40 frames, the upstream case fails at frame 20.
    constexpr int frames = 40;
    // The size of the whole file, for limits inside its headers, its frames and its index.
    int64_t size = 0;
    {
        QTemporaryDir dir;
        auto source = std::make_shared<test::RepeatingDvSource>(PalFrame(), frames);
        test::WriteGraph g(source, source->Output(), dir.filePath("out.avi"));
        ASSERT_EQ(g.Run(), S_OK);
        size = g.writer->BytesWritten();
    }
    const struct {
        const char* name;
        int64_t limit;       // file size limit, 0: none
        int64_t failAt;      // the source fails at this frame, -1: never
        const char* message;
    } cases[] = {
        {"in the headers", 2000, -1, "larger than its disk allows"},
        {"in the frames", size / 2, -1, "larger than its disk allows"},
        {"in the index", size - 100, -1, "larger than its disk allows"},
        {"upstream", 0, frames / 2, "DV Frames stopped reading"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("out.avi");
        auto source = std::make_shared<test::RepeatingDvSource>(PalFrame(), frames);
        source->failAt = c.failAt;
        test::WriteGraph g(source, source->Output(), path);
        QString message;
        HResult hr = S_OK;
        // The limit exists only around Run, so the checks and the temporary folder's cleanup run
        // without it.
        if (c.limit > 0) {
            FileSizeLimit limit{rlim_t(c.limit)};
            hr = g.Run(&message);
        } else {
            hr = g.Run(&message);
        }
        EXPECT_TRUE(Failed(hr)) << HResultText(hr).toStdString();
        EXPECT_TRUE(message.contains(c.message)) << message.toStdString();
        if (c.limit > 0) {
            EXPECT_TRUE(message.contains(path)) << message.toStdString();
        }
        EXPECT_FALSE(g.writer->Written());
        EXPECT_FALSE(g.writer->ErrorText().isEmpty());
        // Neither the output nor any partial or temporary file may remain in the folder.
        EXPECT_TRUE(test::FolderEntries(dir.path()).isEmpty()) << test::FolderEntries(dir.path()).join(' ').toStdString();
    }
}

// Bytes stamped with their file offsets, and a header written at the end through the sink,
// as the WAVE writer does it.
class OffsetSource : public PushSource {
public:
    OffsetSource() : PushSource(QStringLiteral("Offsets"))
    {
        output_ = AddOutputPin(QStringLiteral("Out"));
    }
    ~OffsetSource() override { StopStreamingThread(); }
    OutputPin* Output() const { return output_; }

    // After the base stop, seeks the writer's sink to 0 and writes "HEAD" over the first 4 bytes.
    // It returns E_FAIL if there is no sink or the seek or write fails, and otherwise the base
    // result. The test's expected file shows this write is stored.
    HResult Stop() override
    {
        const HResult hr = PushSource::Stop();
        ByteSink* sink = output_->ConnectedInput()->GetByteSink();
        return sink && sink->seek(0) && sink->write("HEAD", 4) ? hr : E_FAIL;
    }

protected:
    HResult PinCheckMediaType(const Pin&, const MediaType& type) override
    {
        return type.majorType == MajorType::Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HResult PinGetMediaType(const Pin&, int position, MediaType* type) override
    {
        if (position > 0)
            return VFW_S_NO_MORE_ITEMS;
        *type = MediaType::Major(MajorType::Stream);
        type->subtype = Subtype::Wave;
        return S_OK;
    }
    HResult PinDecideBufferSize(const OutputPin&, const AllocatorProperties&, AllocatorProperties* p) override
    {
        p->buffers = 2;
        p->bufferSize = 16;
        return S_OK;
    }
    int64_t StreamDuration() const override { return 0; }
    bool FrameRate(uint32_t*, uint32_t*) const override { return false; }
    HResult OnThreadStart() override
    {
        next_ = 0;
        return S_OK;
    }
    HResult DeliverNext() override
    {
        static const char* const pieces[] = {"bbbb", "cccc"};
        if (next_ >= 2)
            return S_FALSE;
        SamplePtr s;
        if (const HResult hr = output_->GetDeliveryBuffer(&s); Failed(hr))
            return hr;
        std::memcpy(s->GetPointer(), pieces[next_], 4);
        s->SetActualDataLength(4);
        // Each start time is the sample's byte offset: "bbbb" at 4 to 8 and "cccc" at 8 to 12.
        // This leaves bytes 0 to 4 for the header written at Stop.
        s->SetTime(4 + 4 * next_, 8 + 4 * next_);
        ++next_;
        return Failed(output_->Deliver(*s)) ? E_FAIL : S_OK;
    }

private:
    OutputPin* output_;
    int next_ = 0;
};

TEST(FileWriter, StoresSamplesAtTheirOffsetsAndWritesFromUpstreamStop)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("out.wav");
    FilterGraph graph;
    auto source = std::make_shared<OffsetSource>();
    auto writer = std::make_shared<FileWriter>();
    ASSERT_EQ(graph.AddFilter(source, {}), S_OK);
    ASSERT_EQ(graph.AddFilter(writer, {}), S_OK);
    ASSERT_EQ(writer->SetFileName(path), S_OK);
    ASSERT_EQ(graph.ConnectDirect(source->Output(), writer->Input()), S_OK);
    ASSERT_EQ(graph.Run(), S_OK);
    ASSERT_TRUE(graph.waitForCompletion(5000));
    // After completion but before Stop, the file name can no longer be changed.
    EXPECT_EQ(writer->SetFileName(dir.filePath("other.wav")), VFW_E_NOT_STOPPED);
    ASSERT_EQ(graph.Stop(), S_OK);
    EXPECT_EQ(graph.StreamError(), S_OK);
    EXPECT_TRUE(writer->Written());
    EXPECT_EQ(ReadAll(path), "HEADbbbbcccc");
}

// Writes through the file writer's sink as the AVI mux does: a small header, then a piece of
// bytes that the writer may hold (every third owner refuses, so it is copied). An owner
// whose bytes are released too early overwrites them, so a piece stored after its release
// shows in the file.
class HeldPiecesSource : public PushSource {
public:
    static constexpr int Pieces = 200;
    static constexpr std::size_t PieceSize = 20000;

    HeldPiecesSource() : PushSource(QStringLiteral("Held pieces"))
    {
        output_ = AddOutputPin(QStringLiteral("Out"));
    }
    ~HeldPiecesSource() override { StopStreamingThread(); }
    OutputPin* Output() const { return output_; }

    QByteArray Expected() const
    {
        QByteArray bytes;
        for (int i = 0; i < Pieces; ++i)
            bytes += QByteArray("hdr") + QByteArray(qsizetype(PieceSize), char('a' + i % 26));
        return bytes;
    }
    int Holds() const { return holds_.load(); }
    int Releases() const { return releases_.load(); }

protected:
    // holdBytes returning true lets the writer keep the pointer until releaseBytes. A refusing
    // owner returns false, so the writer must copy the bytes. releaseBytes fills the bytes with
    // 'X', so a piece written after its release shows up as X in the file.
    struct Owner final : HeldBytes {
        HeldPiecesSource* source = nullptr;
        std::vector<char> bytes;
        bool refuses = false;
        bool holdBytes() override
        {
            if (refuses)
                return false;
            ++source->holds_;
            return true;
        }
        void releaseBytes() override
        {
            std::fill(bytes.begin(), bytes.end(), 'X');
            ++source->releases_;
        }
    };

    HResult PinCheckMediaType(const Pin&, const MediaType& type) override
    {
        return type.majorType == MajorType::Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HResult PinGetMediaType(const Pin&, int position, MediaType* type) override
    {
        if (position > 0)
            return VFW_S_NO_MORE_ITEMS;
        *type = MediaType::Major(MajorType::Stream);
        return S_OK;
    }
    HResult PinDecideBufferSize(const OutputPin&, const AllocatorProperties&, AllocatorProperties* p) override
    {
        p->buffers = 1;
        p->bufferSize = 16;
        return S_OK;
    }
    int64_t StreamDuration() const override { return 0; }
    bool FrameRate(uint32_t*, uint32_t*) const override { return false; }
    // Writes every piece straight through the byte sink within one call and returns S_FALSE
    // without delivering any sample. The pieces are a 3-byte "hdr" followed by 20000 bytes of one
    // letter, 4000600 bytes in all.
    HResult DeliverNext() override
    {
        ByteSink* sink = output_->ConnectedInput()->GetByteSink();
        // The vector is sized once, before any pointer is handed out. It is not resized again, so
        // the held data pointers and owners stay valid.
        owners_.resize(Pieces);
        for (int i = 0; i < Pieces; ++i) {
            Owner& owner = owners_[std::size_t(i)];
            owner.source = this;
            owner.bytes.assign(PieceSize, char('a' + i % 26));
            // Owners 2, 5, 8 and so on refuse: 66 of the 200, which leaves 134 that can hold.
            owner.refuses = i % 3 == 2;
            if (!sink->write("hdr", 3) || !sink->writeHeld(owner.bytes.data(), int64_t(PieceSize), &owner))
                return E_FAIL;
        }
        return S_FALSE;
    }

private:
    OutputPin* output_;
    std::vector<Owner> owners_;
    std::atomic<int> holds_{0};
    std::atomic<int> releases_{0};
};

TEST(FileWriter, StoresHeldBytesBeforeReleasingThemAndReleasesEveryHold)
{
    // Each pass runs once to the end and once with a size limit of half the expected file, 2000300
    // bytes.
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "disk full" : "to the end");
        QTemporaryDir dir;
        const QString path = dir.filePath("out.bin");
        FilterGraph graph;
        auto source = std::make_shared<HeldPiecesSource>();
        auto writer = std::make_shared<FileWriter>();
        ASSERT_EQ(graph.AddFilter(source, {}), S_OK);
        ASSERT_EQ(graph.AddFilter(writer, {}), S_OK);
        ASSERT_EQ(writer->SetFileName(path), S_OK);
        ASSERT_EQ(graph.ConnectDirect(source->Output(), writer->Input()), S_OK);
        const QByteArray expected = source->Expected();
        {
            std::optional<FileSizeLimit> limit;
            if (full)
                limit.emplace(rlim_t(expected.size() / 2));
            ASSERT_EQ(graph.Run(), S_OK);
            // Waits in 100 ms steps until the graph completes or reports a stream error.
            while (!graph.waitForCompletion(100) && Succeeded(graph.StreamError())) {
            }
            graph.Stop();
        }
        // Without a limit, 134 holds are expected, which is more than 100. In both passes every
        // hold must be released, including when the write fails.
        EXPECT_GT(source->Holds(), full ? 0 : HeldPiecesSource::Pieces / 2);
        EXPECT_EQ(source->Releases(), source->Holds());
        if (full) {
            EXPECT_TRUE(Failed(graph.StreamError()));
            EXPECT_TRUE(test::FolderEntries(dir.path()).isEmpty());
        } else {
            EXPECT_EQ(graph.StreamError(), S_OK);
            // An exact match also shows that no 'X' byte reached the file, so no piece was written
            // after its release.
            EXPECT_TRUE(ReadAll(path) == expected);
        }
    }
}

}  // namespace
}  // namespace ts
