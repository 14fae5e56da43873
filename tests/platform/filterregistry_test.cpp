/*
 * Checks the filter registry against the filters it builds and the choices an intelligent
 * connection makes. Each entry must create a filter of its own name, with pins, and entries must
 * be listed in non-increasing merit. FirstTaker replays the choice for a given output type and
 * wanted type: it tries each candidate in a fresh graph and keeps the first one that accepts a
 * direct connection. The DV encoder is a candidate only when the third argument of Candidates is
 * true, so it can be created by name but is never inserted automatically.
 */
#include "codecfixtures.h"

#include "platform/filterregistry.h"
#include "platform/formatblocks.h"
#include "platform/pcmformat.h"
#include "platform/rawvideo.h"

#include "support/printers.h"

#include <gtest/gtest.h>

namespace ts {
namespace {

// The header's compression field is set to the same code passed to MakeVideoType, so the type's
// subtype and its format block agree on the codec.
MediaType VideoOf(uint32_t compression)
{
    VideoInfoHeader vih;
    vih.bmi.width = 320;
    vih.bmi.height = 240;
    vih.bmi.bitCount = 24;
    vih.bmi.compression = compression;
    return MakeVideoType(compression, vih);
}

// The format is built as 44100 Hz stereo PCM at the given bit depth, and only then is the tag
// replaced, so a non-PCM tag keeps PCM-shaped sizes and rates.
MediaType AudioOf(uint16_t tag, uint16_t bits = 16)
{
    WaveFormatEx wfx = MakePcmFormat(44100, 2, bits);
    wfx.formatTag = tag;
    return MakeAudioType(wfx);
}

// What an intelligent connection would insert after an output of `type` that should become
// `wanted`: the first candidate, by merit, that takes the type.
QString FirstTaker(const MediaType& type, const MediaType& wanted = {})
{
    // Each candidate gets its own graph, source and filter, so a refused connection leaves nothing
    // behind that could affect the next candidate; the source is given no buffers because only its
    // type matters here.
    for (const FilterRegistration* entry : FilterRegistry::Candidates(type, wanted)) {
        FilterGraph graph;
        auto source = std::make_shared<test::BufferSource>(type, std::vector<QByteArray>{}, 400000);
        auto filter = entry->create();
        graph.AddFilter(source, {});
        graph.AddFilter(filter, {});
        // Any result other than S_OK moves on to the next candidate in merit order.
        if (graph.ConnectDirect(source->Output(), filter->GetInputPin(0)) == S_OK)
            return entry->name;
    }
    // An empty name means no candidate accepted the type, which the cases compare against "".
    return {};
}

TEST(FilterRegistry, EveryEntryMakesTheFilterOfItsName)
{
    // Starting one above Preferred lets the first entry pass the ordering check while still
    // failing any entry whose merit exceeds Preferred.
    int previousMerit = Merit::Preferred + 1;
    for (const FilterRegistration& entry : FilterRegistry::Entries()) {
        const auto filter = FilterRegistry::Create(entry.name);
        ASSERT_TRUE(filter) << entry.name.toStdString();
        EXPECT_EQ(filter->Name(), entry.name);
        // Find must return the address of this very entry in Entries, not an equal copy.
        EXPECT_EQ(FilterRegistry::Find(entry.name), &entry);
        EXPECT_TRUE(filter->GetInputPin(0) && filter->GetOutputPin(1)) << entry.name.toStdString();
        // Entries must be in non-increasing merit, because Candidates' order is what FirstTaker
        // relies on.
        EXPECT_LE(entry.merit, previousMerit);
        previousMerit = entry.merit;
    }
    EXPECT_EQ(FilterRegistry::Create(QStringLiteral("No Such Filter")), nullptr);
}

TEST(FilterRegistry, FindsTheFilterThatTakesEachType)
{
    const MediaType rgb24 = MakeRawVideoType(Subtype::Rgb24, 320, 240, 400000);
    struct Case {
        const char* what;
        MediaType type;
        MediaType wanted;
        const char* filter;
    };
    // An empty wanted type places no limit on the output; an empty expected filter means no
    // candidate may take the type.
    const Case cases[] = {
        {"DV video", MakeDvVideoType(DvPal), MediaType::Major(MajorType::Video), "DV Video Decoder"},
        {"Motion JPEG", VideoOf(MakeFourCC("MJPG")), {}, "FFmpeg Video Decoder"},
        {"Xvid", VideoOf(MakeFourCC("XVID")), rgb24, "FFmpeg Video Decoder"},
        {"YUY2", MakeRawVideoType(Subtype::Yuy2, 320, 240, 400000), rgb24, "Color Space Converter"},
        {"RGB24 for a window", rgb24, MakeRawVideoType(Subtype::Rgb32, 320, 240, 400000), "Color Space Converter"},
        {"MP3", AudioOf(0x55), MediaType::Major(MajorType::Audio), "FFmpeg Audio Decoder"},
        {"24-bit PCM", AudioOf(WaveTag::Pcm, 24), {}, "Audio Converter"},
        {"float", AudioOf(WaveTag::IeeeFloat, 32), {}, "Audio Converter"},
        {"interleaved DV", MakeDvInterleavedType(DvInfo{}, 144000), {}, ""},
        {"unknown video", VideoOf(MakeFourCC("ZZZZ")), {}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FirstTaker(c.type, c.wanted), QString::fromLatin1(c.filter)) << c.what;
}

TEST(FilterRegistry, TheEncoderIsMadeByNameButNeverInserted)
{
    const MediaType rgb24 = MakeRawVideoType(Subtype::Rgb24, 720, 576, 400000);
    MediaType dv;
    dv.majorType = MajorType::Video;
    dv.subtype = Subtype::Dvsd;
    // Without the flag the encoder is left out, so no candidate remains for RGB24 to DV.
    EXPECT_TRUE(FilterRegistry::Candidates(rgb24, dv).empty());
    const auto all = FilterRegistry::Candidates(rgb24, dv, true);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->name, QStringLiteral("DV Video Encoder"));
}

}  // namespace
}  // namespace ts
