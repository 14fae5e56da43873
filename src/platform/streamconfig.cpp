/*
 * Finds the stream configuration of a pin and forces an audio output's sampling rate through it,
 * rewriting only the rate fields of a wave format.
 */
#include "platform/streamconfig.h"

#include "platform/basefilter.h"
#include "platform/formatblocks.h"
#include "platform/platformlog.h"

namespace ts {

StreamConfig* GetStreamConfig(const Pin* pin)
{
    if (!pin)
        return nullptr;
    auto* config = dynamic_cast<StreamConfig*>(&pin->Filter());
    // The pin's filter must itself be the stream configuration and must configure that very pin.
    return config && config->ConfiguredPin() == pin ? config : nullptr;
}

bool SetAudioRate(BaseFilter* filter, int rate)
{
    if (!filter || !filter->Graph())
        return false;
    const Pin* first = filter->GetPin(0);
    StreamConfig* config = GetStreamConfig(filter->GetPin(1));
    if (!first || !config)
        return false;
    MediaType type;
    first->ConnectionMediaType(&type);
    if (type.formatType == FormatType::WaveFormatEx) {
        auto wfx = DecodeWaveFormatEx(type.format);
        // The rate is checked only for a wave format; any other type goes to SetFormat unchanged.
        if (!wfx || rate <= 0)
            return false;
        wfx->samplesPerSec = uint32_t(rate);
        // For example, 2 channels of 16 bits at 48 000 Hz give 192 000 bytes per second.
        wfx->avgBytesPerSec = uint32_t(wfx->channels) * uint32_t(rate) * uint32_t(wfx->bitsPerSample / 8);
        // Keep the extra bytes that follow the fixed part.
        const QByteArray extra = type.format.mid(FormatLayout::WaveFormatExSize);
        type.format = EncodeWaveFormatEx(wfx.value(), extra);
    }
    const HResult hr = config->SetFormat(type);
    if (Failed(hr)) {
        qCInfo(lcPlatform) << filter->Name() << "refuses the rate" << rate << HResultText(hr);
        return false;
    }
    return true;
}

bool SetAcmRate(BaseFilter* filter, int rate)
{
    return SetAudioRate(filter, rate);
}

}  // namespace ts
