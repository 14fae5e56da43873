/*
 * Accepts any media type and drops every sample after handing it to the callback, if one is set;
 * with no callback, it reports that no pin needs sample contents.
 */
#include "platform/nullrenderer.h"

namespace ts {

NullRenderer::NullRenderer() : BaseRenderer(QStringLiteral("Null Renderer")) {}

HResult NullRenderer::CheckMediaType(const MediaType&)
{
    return S_OK;
}

HResult NullRenderer::DoRenderSample(MediaSample& sample)
{
    if (callback_)
        callback_(sample);
    return S_OK;
}

bool NullRenderer::PinWantsContent(const InputPin&) const
{
    return static_cast<bool>(callback_);
}

}  // namespace ts
