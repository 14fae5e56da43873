/*
 * Opens a file as a pull-mode byte source for a graph. Load sniffs the first twelve bytes to
 * choose the output subtype, unless the caller supplies a type. The pin callbacks then offer
 * exactly that one type and accept only major type Stream. The downstream parser reads the data
 * itself through the FileByteSource returned for the output pin.
 */
#include "platform/filesource.h"

#include "media/difblocks.h"

#include <cstring>

namespace ts {

FileSource::FileSource() : BaseFilter(QStringLiteral("File Source"))
{
    output_ = AddOutputPin(QStringLiteral("Output"));
}

HResult FileSource::Load(const QString& path, const MediaType* type)
{
    if (output_->IsConnected())
        return VFW_E_ALREADY_CONNECTED;
    file_.close();
    path_ = path;
    error_.clear();
    type_ = MediaType();
    if (!file_.open(path, &error_))
        return E_FAIL;

    type_.majorType = MajorType::Stream;
    type_.subtype = Subtype::Any;
    char head[12] = {};
    // A file shorter than 12 bytes keeps subtype Any.
    if (file_.readAt(0, head, sizeof head) == int64_t(sizeof head)) {
        if (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "AVI ", 4) == 0)
            type_.subtype = Subtype::Avi;
        else if (IsFirstHeaderBlock(reinterpret_cast<const uint8_t*>(head)))
            type_.subtype = Subtype::DvDif;
    }
    // A caller's type replaces the sniffed subtype and format, but the major type stays Stream.
    if (type) {
        type_.subtype = type->subtype;
        type_.formatType = type->formatType;
        type_.format = type->format;
    }
    return S_OK;
}

HResult FileSource::PinCheckMediaType(const Pin&, const MediaType& type)
{
    if (!file_.isOpen())
        return VFW_E_NOT_CONNECTED;
    return type.majorType == MajorType::Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HResult FileSource::PinGetMediaType(const Pin&, int position, MediaType* type)
{
    if (position < 0)
        return E_INVALIDARG;
    // Only position 0 exists; a negative position is an error rather than the end of the list.
    if (position > 0 || !file_.isOpen())
        return VFW_S_NO_MORE_ITEMS;
    *type = type_;
    return S_OK;
}

bool FileSource::PinHasOwnPool(const OutputPin&) const
{
    return false;  // the bytes are pulled, never pushed
}

ByteSource* FileSource::PinByteSource(const OutputPin&)
{
    return file_.isOpen() ? &file_ : nullptr;
}

}  // namespace ts
