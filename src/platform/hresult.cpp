/*
 * Turns result codes into their constant names for logs. HResultText searches a fixed table of
 * code and name pairs and falls back to an eight-digit hexadecimal form.
 */
#include "platform/hresult.h"

#include <array>

namespace ts {

namespace {

struct NamedResult {
    HResult code;
    const char* name;
};

// The array size must equal the number of entries; it is 30 now. Header constants left out of the
// table, such as VFW_E_CANNOT_CONNECT, are printed in hexadecimal.
constexpr std::array<NamedResult, 30> Names = {{
    {S_OK, "S_OK"},
    {S_FALSE, "S_FALSE"},
    {E_NOTIMPL, "E_NOTIMPL"},
    {E_ABORT, "E_ABORT"},
    {E_POINTER, "E_POINTER"},
    {E_FAIL, "E_FAIL"},
    {E_UNEXPECTED, "E_UNEXPECTED"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
    {E_INVALIDARG, "E_INVALIDARG"},
    {STG_E_MEDIUMFULL, "STG_E_MEDIUMFULL"},
    {VFW_E_ALREADY_CONNECTED, "VFW_E_ALREADY_CONNECTED"},
    {VFW_E_NO_ACCEPTABLE_TYPES, "VFW_E_NO_ACCEPTABLE_TYPES"},
    {VFW_E_INVALID_DIRECTION, "VFW_E_INVALID_DIRECTION"},
    {VFW_E_NOT_CONNECTED, "VFW_E_NOT_CONNECTED"},
    {VFW_E_BUFFER_OVERFLOW, "VFW_E_BUFFER_OVERFLOW"},
    {VFW_E_ALREADY_COMMITTED, "VFW_E_ALREADY_COMMITTED"},
    {VFW_E_BUFFERS_OUTSTANDING, "VFW_E_BUFFERS_OUTSTANDING"},
    {VFW_E_NOT_COMMITTED, "VFW_E_NOT_COMMITTED"},
    {VFW_E_SIZENOTSET, "VFW_E_SIZENOTSET"},
    {VFW_E_NOT_FOUND, "VFW_E_NOT_FOUND"},
    {VFW_E_NOT_STOPPED, "VFW_E_NOT_STOPPED"},
    {VFW_E_WRONG_STATE, "VFW_E_WRONG_STATE"},
    {VFW_E_START_TIME_AFTER_END, "VFW_E_START_TIME_AFTER_END"},
    {VFW_E_TYPE_NOT_ACCEPTED, "VFW_E_TYPE_NOT_ACCEPTED"},
    {VFW_E_DUPLICATE_NAME, "VFW_E_DUPLICATE_NAME"},
    {VFW_E_INVALID_FILE_FORMAT, "VFW_E_INVALID_FILE_FORMAT"},
    {VFW_E_SAMPLE_TIME_NOT_SET, "VFW_E_SAMPLE_TIME_NOT_SET"},
    {VFW_E_MEDIA_TIME_NOT_SET, "VFW_E_MEDIA_TIME_NOT_SET"},
    {VFW_S_NO_MORE_ITEMS, "VFW_S_NO_MORE_ITEMS"},
    {VFW_S_STATE_INTERMEDIATE, "VFW_S_STATE_INTERMEDIATE"},
}};

}  // namespace

QString HResultText(HResult hr)
{
    // A linear search in which the first matching entry wins.
    for (const NamedResult& n : Names)
        if (n.code == hr)
            return QString::fromLatin1(n.name);
    // The cast to uint32_t prints a negative failure as its bit pattern, zero-padded to 8 digits:
    // an unlisted VFW_E_CANNOT_RENDER prints as 0x80040218.
    return QStringLiteral("0x%1").arg(uint32_t(hr), 8, 16, QLatin1Char('0'));
}

}  // namespace ts
