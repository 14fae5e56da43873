/*
 * Reads a raw DV file through the upstream filter's byte source and pushes whole frames on a
 * single output. Connecting the input checks that the first four bytes form a DIF header block,
 * takes the system from its DSF bit, splits the file size into whole frames plus trailing bytes,
 * builds the output type from the first frame and creates the output pin. On the streaming thread,
 * OnThreadStart turns the segment into a range of frames, and each DeliverNext reads and sends one
 * frame, timed relative to the segment start. Disconnecting the input removes the output and
 * forgets the file.
 */
#include "platform/dvstreamsplitter.h"

#include "media/bytestream.h"
#include "media/difblocks.h"
#include "platform/formatblocks.h"

#include <QByteArray>

#include <algorithm>

namespace ts {

DvStreamSplitter::DvStreamSplitter() : PushSource(QStringLiteral("DV Stream Splitter"))
{
    input_ = AddInputPin(QStringLiteral("Input"));
}

DvStreamSplitter::~DvStreamSplitter()
{
    StopStreamingThread();
}

HResult DvStreamSplitter::PinCheckMediaType(const Pin& pin, const MediaType& type)
{
    if (&pin == input_)
        return type.majorType == MajorType::Stream && (type.subtype == Subtype::Any || type.subtype == Subtype::DvDif)
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    // Any pin other than the input accepts only a type matching type_.
    return type.matches(type_) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HResult DvStreamSplitter::PinGetMediaType(const Pin& pin, int position, MediaType* type)
{
    if (&pin != output_)
        return VFW_S_NO_MORE_ITEMS;
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    *type = type_;
    return S_OK;
}

HResult DvStreamSplitter::PinDecideBufferSize(const OutputPin&, const AllocatorProperties& request,
                                              AllocatorProperties* properties)
{
    if (!system_)
        return E_UNEXPECTED;
    properties->buffers = std::max(request.buffers, PoolFrames);
    properties->bufferSize = std::max(request.bufferSize, system_->frameSize);
    return S_OK;
}

HResult DvStreamSplitter::PinCompleteConnect(Pin& pin, Pin& peer)
{
    if (&pin != input_)
        return S_OK;
    error_.clear();
    // The peer of the input is an output pin; a peer offering no byte source refuses the
    // connection, and error_ keeps the reason for ErrorText.
    source_ = static_cast<OutputPin&>(peer).GetByteSource();
    if (!source_) {
        error_ = QStringLiteral("The upstream filter offers no file to read.");
        return E_UNEXPECTED;
    }
    const int64_t size = source_->size();
    uint8_t header[4] = {};
    if (size < int64_t(sizeof header) || source_->readAt(0, header, sizeof header) != int64_t(sizeof header)) {
        error_ = QStringLiteral("The file is too short to hold DV data.");
        return VFW_E_INVALID_FILE_FORMAT;
    }
    if (!IsFirstHeaderBlock(header)) {
        error_ = QStringLiteral("The file does not start with a DV frame.");
        return VFW_E_INVALID_FILE_FORMAT;
    }
    system_ = (header[DifHeaderDsfByte] & DifDsfBit) ? &DvPal : &DvNtsc;
    // For example, a PAL file of 300000 bytes holds 2 whole frames and 12000 trailing bytes.
    frames_ = size / system_->frameSize;
    trailing_ = size % system_->frameSize;

    // The format block describes the first frame, or what there is of it.
    QByteArray first(int(std::min<int64_t>(size, system_->frameSize)), '\0');
    // A file shorter than one frame gives a shorter buffer, and a failed read counts as 0 bytes,
    // so DvInfoFromFrame only ever sees bytes that were read.
    const int64_t got = source_->readAt(0, first.data(), first.size());
    const DvInfo info = DvInfoFromFrame(reinterpret_cast<const uint8_t*>(first.constData()),
                                        std::size_t(std::max<int64_t>(got, 0)), DvFrameExtent::Damaged);
    type_ = MakeDvInterleavedType(info, uint32_t(system_->frameSize));
    output_ = AddOutputPin(QStringLiteral("DV"), 0);
    return S_OK;
}

void DvStreamSplitter::PinBreakConnect(Pin& pin)
{
    if (&pin != input_)
        return;
    if (output_)
        RemovePin(output_);
    output_ = nullptr;
    source_ = nullptr;
    system_ = nullptr;
    frames_ = trailing_ = 0;
    type_ = MediaType();
}

int64_t DvStreamSplitter::StreamDuration() const
{
    // The duration covers whole frames only, leaving out the trailing bytes.
    return system_ ? FrameToTime(frames_, system_->rate, system_->scale) : 0;
}

bool DvStreamSplitter::FrameRate(uint32_t* rate, uint32_t* scale) const
{
    if (!system_)
        return false;
    *rate = system_->rate;
    *scale = system_->scale;
    return true;
}

HResult DvStreamSplitter::OnThreadStart()
{
    if (!system_ || !output_)
        return S_FALSE;
    // The start rounds down to a frame and the stop rounds up, both clamped to the frames the file
    // has, with end_ never below next_; a stop halfway through a frame still delivers that frame.
    next_ = std::clamp<int64_t>(TimeToFrame(SegmentStart(), system_->rate, system_->scale), 0, frames_);
    end_ = std::clamp<int64_t>(TimeToFrameCeil(SegmentStop(), system_->rate, system_->scale), next_, frames_);
    // The first frame after each start is flagged as a discontinuity.
    discontinuity_ = true;
    return S_OK;
}

HResult DvStreamSplitter::DeliverNext()
{
    // S_FALSE tells PushSource that the stream has ended.
    if (next_ >= end_)
        return S_FALSE;
    SamplePtr sample;
    HResult hr = output_->GetDeliveryBuffer(&sample);
    if (Failed(hr))
        return hr;
    const int32_t frameSize = system_->frameSize;
    // The frame is read straight into the delivery buffer, which PinDecideBufferSize made at least
    // one frame large.
    const int64_t got = source_->readAt(next_ * frameSize, sample->GetPointer(), frameSize);
    if (got < 0)
        return E_FAIL;
    if (got < frameSize)
        return S_FALSE;  // the file became shorter since it was opened
    sample->SetActualDataLength(frameSize);
    // Times are relative to the segment start: at 25 frames per second a start at 0.5 s begins at
    // frame 12, whose start time comes out as -0.02 s.
    const int64_t start = FrameToTime(next_, system_->rate, system_->scale) - SegmentStart();
    const int64_t stop = FrameToTime(next_ + 1, system_->rate, system_->scale) - SegmentStart();
    sample->SetTime(start, stop);
    // Media times are frame indexes in the file.
    sample->SetMediaTime(next_, next_ + 1);
    sample->SetSyncPoint(true);
    sample->SetDiscontinuity(discontinuity_);
    discontinuity_ = false;
    ++next_;
    hr = output_->Deliver(*sample);
    // A success code from downstream other than S_OK becomes S_FALSE, which ends the stream.
    return hr == S_OK ? S_OK : (Failed(hr) ? hr : S_FALSE);
}

QString DvStreamSplitter::StreamErrorText(HResult hr) const
{
    // next_ is only advanced after a successful read, so it still names the frame that failed.
    if (hr == E_FAIL)
        return QStringLiteral("The DV file could not be read at frame %1.").arg(next_);
    return PushSource::StreamErrorText(hr);
}

}  // namespace ts
