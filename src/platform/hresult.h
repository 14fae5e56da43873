#pragma once
// Result codes of the media graph. They keep the values and names that media engineers know
// from COM-based media frameworks, so filters can be written and read with that vocabulary:
// a negative value is a failure; S_FALSE is a success that means "done, but not fully"
// (a sample refused during a flush, a connection type refused, a pause not yet complete).

#include <QString>

#include <cstdint>

namespace ts {

using HResult = int32_t;

constexpr HResult S_OK = 0;
constexpr HResult S_FALSE = 1;
constexpr HResult E_NOTIMPL = HResult(0x80004001u);
constexpr HResult E_ABORT = HResult(0x80004004u);
constexpr HResult E_POINTER = HResult(0x80004003u);
constexpr HResult E_FAIL = HResult(0x80004005u);
constexpr HResult E_UNEXPECTED = HResult(0x8000FFFFu);
constexpr HResult E_OUTOFMEMORY = HResult(0x8007000Eu);
constexpr HResult E_INVALIDARG = HResult(0x80070057u);
constexpr HResult STG_E_MEDIUMFULL = HResult(0x80030070u);  // no space left on the disk

constexpr HResult VFW_E_ALREADY_CONNECTED = HResult(0x80040204u);
constexpr HResult VFW_E_NO_ACCEPTABLE_TYPES = HResult(0x80040207u);
constexpr HResult VFW_E_INVALID_DIRECTION = HResult(0x80040208u);
constexpr HResult VFW_E_NOT_CONNECTED = HResult(0x80040209u);
constexpr HResult VFW_E_BUFFER_OVERFLOW = HResult(0x8004020Du);
constexpr HResult VFW_E_ALREADY_COMMITTED = HResult(0x8004020Fu);
constexpr HResult VFW_E_BUFFERS_OUTSTANDING = HResult(0x80040210u);
constexpr HResult VFW_E_NOT_COMMITTED = HResult(0x80040211u);
constexpr HResult VFW_E_SIZENOTSET = HResult(0x80040212u);
constexpr HResult VFW_E_NOT_FOUND = HResult(0x80040216u);
constexpr HResult VFW_E_CANNOT_CONNECT = HResult(0x80040217u);  // no chain of filters found
constexpr HResult VFW_E_CANNOT_RENDER = HResult(0x80040218u);
constexpr HResult VFW_E_NOT_STOPPED = HResult(0x80040224u);
constexpr HResult VFW_E_WRONG_STATE = HResult(0x80040227u);
constexpr HResult VFW_E_START_TIME_AFTER_END = HResult(0x80040228u);
constexpr HResult VFW_E_TYPE_NOT_ACCEPTED = HResult(0x8004022Au);
constexpr HResult VFW_E_DUPLICATE_NAME = HResult(0x8004022Du);
constexpr HResult VFW_E_INVALID_FILE_FORMAT = HResult(0x8004022Fu);
constexpr HResult VFW_E_SAMPLE_TIME_NOT_SET = HResult(0x80040249u);
constexpr HResult VFW_E_MEDIA_TIME_NOT_SET = HResult(0x80040251u);

constexpr HResult VFW_S_NO_MORE_ITEMS = HResult(0x00040103u);
constexpr HResult VFW_S_STATE_INTERMEDIATE = HResult(0x00040237u);
constexpr HResult VFW_S_PARTIAL_RENDER = HResult(0x00040242u);  // some outputs were rendered

constexpr bool Succeeded(HResult hr) { return hr >= 0; }
constexpr bool Failed(HResult hr) { return hr < 0; }

// The constant's name ("VFW_E_TYPE_NOT_ACCEPTED"), or the value in hexadecimal, for logs.
QString HResultText(HResult hr);

}  // namespace ts
