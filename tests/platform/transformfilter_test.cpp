// The transform base's contract for filters that hold samples back: outputs delivered from
// Process and Drain, dropped by Discard, and failures named after the filter that failed.

#include "fakefilters.h"

#include "platform/filtergraph.h"

#include "support/printers.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>

namespace ts {
namespace {

using test::FakeSource;
using test::RecordingRenderer;

// Gives each sample out when the next one comes in, as a codec with a delay of one frame
// does: the last one leaves at the end of the stream. Outputs are four bytes, the first
// word of their input (the inverter's types and pool, not its Transform).
class DelayingTransform : public test::InvertingTransform {
public:
    DelayingTransform() : InvertingTransform(QStringLiteral("Delayer")) {}

    int failProcessAt = -1;  // Process fails on this sample, without reporting it
    bool failDrain = false;

protected:
    HResult StartStreaming() override
    {
        held_.reset();
        processed_ = 0;
        return S_OK;
    }
    HResult Process(const MediaSample& in) override
    {
        if (processed_++ == failProcessAt)
            return E_OUTOFMEMORY;
        Held next{SampleTiming::Of(in), 0};
        std::memcpy(&next.word, in.GetPointer(), sizeof next.word);
        const std::optional<Held> previous = std::exchange(held_, next);
        return previous ? Send(*previous) : S_OK;
    }
    HResult Drain() override
    {
        if (failDrain)
            return E_FAIL;
        const std::optional<Held> last = std::exchange(held_, std::nullopt);
        return last ? Send(*last) : S_OK;
    }
    void Discard() override { held_.reset(); }

private:
    struct Held {
        SampleTiming timing;
        int32_t word;
    };

    HResult Send(const Held& held)
    {
        return DeliverOutput(held.timing, sizeof held.word, [&](MediaSample& out) {
            std::memcpy(out.GetPointer(), &held.word, sizeof held.word);
            return out.SetActualDataLength(sizeof held.word);
        });
    }

    std::optional<Held> held_;
    int processed_ = 0;
};

// Refuses a sample without reporting why, as a pool being decommitted does.
class RefusingRenderer : public RecordingRenderer {
public:
    int refuseAt = -1;

protected:
    HResult DoRenderSample(MediaSample& sample) override
    {
        return rendered_++ == refuseAt ? E_ABORT : RecordingRenderer::DoRenderSample(sample);
    }

private:
    int rendered_ = 0;
};

// source -> delayer -> recorder
struct DelayChain {
    explicit DelayChain(int frames)
        : source(std::make_shared<FakeSource>(frames)),
          delayer(std::make_shared<DelayingTransform>()),
          renderer(std::make_shared<RefusingRenderer>())
    {
        EXPECT_EQ(graph.AddFilter(source, QStringLiteral("source")), S_OK);
        EXPECT_EQ(graph.AddFilter(delayer, QStringLiteral("delayer")), S_OK);
        EXPECT_EQ(graph.AddFilter(renderer, QStringLiteral("renderer")), S_OK);
        EXPECT_EQ(graph.ConnectDirect(source->Output(), delayer->Input()), S_OK);
        EXPECT_EQ(graph.ConnectDirect(delayer->Output(), renderer->Input()), S_OK);
    }

    FilterGraph graph;
    std::shared_ptr<FakeSource> source;
    std::shared_ptr<DelayingTransform> delayer;
    std::shared_ptr<RefusingRenderer> renderer;
};

TEST(TransformFilter, HeldSamplesLeaveInOrderAndTheLastBeforeTheEndOfStream)
{
    DelayChain c(10);
    ASSERT_EQ(c.graph.Run(), S_OK);
    ASSERT_TRUE(c.graph.waitForCompletion(5000));
    EXPECT_EQ(c.graph.StreamError(), S_OK);
    const std::vector<int64_t> expected = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(c.renderer->MediaTimes(), expected);
    EXPECT_EQ(c.renderer->FirstWords(), std::vector<int32_t>(expected.begin(), expected.end()));
    EXPECT_EQ(c.renderer->Lengths(), std::vector<int32_t>(10, 4));
    ASSERT_EQ(c.graph.Stop(), S_OK);
}

TEST(TransformFilter, SeekDropsWhatTheFilterHeld)
{
    DelayChain c(100);
    ASSERT_EQ(c.graph.SetTimeFormat(TimeFormat::Frame), S_OK);
    ASSERT_EQ(c.graph.Pause(), S_OK);
    FilterState state;
    ASSERT_EQ(c.graph.GetState(5000, &state), S_OK);
    for (int64_t frame : {50, 7}) {
        ASSERT_EQ(c.graph.SetPositions(frame, std::nullopt), S_OK);
        ASSERT_EQ(c.graph.GetState(5000, &state), S_OK);
        // Not a picture from before the seek, which the filter held when it came.
        EXPECT_EQ(c.renderer->MediaTimes().back(), frame);
    }
    ASSERT_EQ(c.graph.SetPositions(95, std::nullopt), S_OK);
    ASSERT_EQ(c.graph.Run(), S_OK);
    ASSERT_TRUE(c.graph.waitForCompletion(5000));
    const auto times = c.renderer->MediaTimes();
    const std::vector<int64_t> tail(times.end() - 5, times.end());
    EXPECT_EQ(tail, (std::vector<int64_t>{95, 96, 97, 98, 99}));
    ASSERT_EQ(c.graph.Stop(), S_OK);
}

TEST(TransformFilter, OwnFailuresAreReportedUnderTheFilterNameAndDownstreamOnesAreNot)
{
    struct Case {
        const char* what;
        std::function<void(DelayChain&)> arrange;
        HResult error;
        QString message;  // empty: any message that does not name the delayer
        std::vector<int64_t> rendered;  // media times; what was held goes on at the end
    };
    const Case cases[] = {
        {"process fails", [](DelayChain& c) { c.delayer->failProcessAt = 3; }, E_OUTOFMEMORY,
         QStringLiteral("Delayer: a sample could not be processed (E_OUTOFMEMORY)"), {0, 1, 2}},
        {"drain fails", [](DelayChain& c) { c.delayer->failDrain = true; }, E_FAIL,
         QStringLiteral("Delayer: a sample could not be processed (E_FAIL)"), {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"renderer refuses", [](DelayChain& c) { c.renderer->refuseAt = 4; }, E_ABORT, QString(), {0, 1, 2, 3, 5}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        DelayChain c(10);
        k.arrange(c);
        ASSERT_EQ(c.graph.Run(), S_OK);
        ASSERT_TRUE(c.graph.waitForCompletion(5000));
        QString message;
        EXPECT_EQ(c.graph.StreamError(&message), k.error);
        if (k.message.isEmpty())
            EXPECT_FALSE(message.startsWith(QStringLiteral("Delayer"))) << message.toStdString();
        else
            EXPECT_EQ(message, k.message);
        EXPECT_EQ(c.renderer->MediaTimes(), k.rendered);
        ASSERT_EQ(c.graph.Stop(), S_OK);
    }
}

}  // namespace
}  // namespace ts
