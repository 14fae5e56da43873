#include "platform/filterregistry.h"

#include "platform/audioconverter.h"
#include "platform/colorspaceconverter.h"
#include "platform/dvvideodecoder.h"
#include "platform/dvvideoencoder.h"
#include "platform/ffmpegaudiodecoder.h"
#include "platform/ffmpegvideodecoder.h"
#include "platform/pcmformat.h"
#include "platform/rawvideo.h"

#include <algorithm>

namespace ts {

namespace {

MediaType Partial(FourCC major, uint32_t subtype = Subtype::Any)
{
    MediaType type;
    type.majorType = major;
    type.subtype = subtype;
    return type;
}

std::vector<MediaType> RawVideoTypes()
{
    std::vector<MediaType> types;
    for (const RawVideoFormat& format : RawVideoFormats())
        types.push_back(Partial(MajorType::Video, format.subtype));
    return types;
}

template <typename Filter>
std::shared_ptr<BaseFilter> Make()
{
    return std::make_shared<Filter>();
}

std::vector<FilterRegistration> BuildTable()
{
    const MediaType rgb24 = Partial(MajorType::Video, Subtype::Rgb24);
    const MediaType rgb32 = Partial(MajorType::Video, Subtype::Rgb32);
    const MediaType pcm = Partial(MajorType::Audio, Subtype::Pcm);
    std::vector<FilterRegistration> table = {
        {QStringLiteral("DV Video Decoder"),
         Make<DvVideoDecoder>,
         {Partial(MajorType::Video, Subtype::Dvsd), Partial(MajorType::Video, MakeFourCC("DVSD")),
          Partial(MajorType::Video, MakeFourCC("dv25")), Partial(MajorType::Video, MakeFourCC("dv50")),
          Partial(MajorType::Video, MakeFourCC("dvc ")), Partial(MajorType::Video, MakeFourCC("dvcp"))},
         {rgb24, rgb32},
         Merit::Normal},
        {QStringLiteral("FFmpeg Video Decoder"), Make<FfmpegVideoDecoder>, {Partial(MajorType::Video)}, {rgb24, rgb32},
         Merit::Normal - 1},
        {QStringLiteral("FFmpeg Audio Decoder"), Make<FfmpegAudioDecoder>, {Partial(MajorType::Audio)}, {pcm},
         Merit::Normal - 1},
        {QStringLiteral("Color Space Converter"), Make<ColorSpaceConverter>, RawVideoTypes(), RawVideoTypes(),
         Merit::Unlikely},
        {QStringLiteral("Audio Converter"),
         Make<AudioConverter>,
         {pcm, Partial(MajorType::Audio, WaveTag::IeeeFloat), Partial(MajorType::Audio, WaveTag::Extensible)},
         {pcm, Partial(MajorType::Audio, WaveTag::IeeeFloat)},
         Merit::Unlikely},
        {QStringLiteral("DV Video Encoder"), Make<DvVideoEncoder>, RawVideoTypes(),
         {Partial(MajorType::Video, Subtype::Dvsd)}, Merit::DoNotUse},
    };
    std::stable_sort(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.merit > b.merit; });
    return table;
}

}  // namespace

bool FilterRegistration::Accepts(const MediaType& type) const
{
    return std::any_of(accepts.begin(), accepts.end(), [&](const MediaType& partial) { return type.matches(partial); });
}

bool FilterRegistration::Produces(const MediaType& partial) const
{
    return std::any_of(produces.begin(), produces.end(), [&](const MediaType& made) {
        return (partial.majorType == MajorType::Any || partial.majorType == made.majorType) &&
               (partial.subtype == Subtype::Any || made.subtype == Subtype::Any || partial.subtype == made.subtype);
    });
}

std::span<const FilterRegistration> FilterRegistry::Entries()
{
    static const std::vector<FilterRegistration> table = BuildTable();
    return table;
}

const FilterRegistration* FilterRegistry::Find(const QString& name)
{
    for (const FilterRegistration& entry : Entries())
        if (entry.name == name)
            return &entry;
    return nullptr;
}

std::shared_ptr<BaseFilter> FilterRegistry::Create(const QString& name)
{
    const FilterRegistration* entry = Find(name);
    return entry ? entry->create() : nullptr;
}

std::vector<const FilterRegistration*> FilterRegistry::Candidates(const MediaType& from, const MediaType& to,
                                                                 bool includeDoNotUse)
{
    std::vector<const FilterRegistration*> found;
    for (const FilterRegistration& entry : Entries())
        if ((includeDoNotUse || entry.merit > Merit::DoNotUse) && entry.Accepts(from) && entry.Produces(to))
            found.push_back(&entry);
    return found;
}

}  // namespace ts
