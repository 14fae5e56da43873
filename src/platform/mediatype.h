#pragma once
// What flows through a connection: the major type (video, audio, interleaved DV, byte
// stream), a subtype and a format block laid out byte for byte as in AVI files
// (VIDEOINFOHEADER, WAVEFORMATEX, DVINFO; see formatblocks.h for the layouts and builders).
//
// A partial type leaves fields at their "any" value (major 0, subtype 0, format type None):
// it is what a caller gives to a connection to restrict the types tried ("only video").
// Copying a MediaType does not copy the format bytes (QByteArray is shared).

#include "media/fourcc.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace ts {

// Major types are four-character codes; the first three are the AVI stream types.
namespace MajorType {
constexpr FourCC Any = 0;
constexpr FourCC Video = MakeFourCC("vids");
constexpr FourCC Audio = MakeFourCC("auds");
constexpr FourCC Interleaved = MakeFourCC("iavs");  // DV video and audio in one stream
constexpr FourCC Stream = MakeFourCC("strm");       // bytes of a file, pulled by a parser
}  // namespace MajorType

// Subtypes: for video the compression four-character code (as in biCompression); for audio
// the WAVE format tag (a value below 0x10000, so it never collides with a printable code);
// for byte streams the container.
namespace Subtype {
constexpr uint32_t Any = 0;
constexpr uint32_t Dvsd = MakeFourCC("dvsd");
constexpr uint32_t Pcm = 0x0001;  // WAVE_FORMAT_PCM
constexpr uint32_t Rgb24 = MakeFourCC("RGB\x18");  // uncompressed 24-bit, bottom-up BGR
constexpr uint32_t Rgb32 = MakeFourCC("RGB\x20");  // uncompressed 32-bit, bottom-up BGRX
constexpr uint32_t Yuy2 = MakeFourCC("YUY2");      // packed 4:2:2, Y0 U Y1 V
constexpr uint32_t Uyvy = MakeFourCC("UYVY");      // packed 4:2:2, U Y0 V Y1
constexpr uint32_t I420 = MakeFourCC("I420");      // planar 4:2:0, planes Y, U, V
constexpr uint32_t Yv12 = MakeFourCC("YV12");      // planar 4:2:0, planes Y, V, U
constexpr uint32_t Y41b = MakeFourCC("Y41B");      // planar 4:1:1, planes Y, U, V
constexpr uint32_t Avi = MakeFourCC("AVI ");       // byte stream of an AVI file
constexpr uint32_t DvDif = MakeFourCC("dif ");     // byte stream of a raw DV file
constexpr uint32_t Wave = MakeFourCC("WAVE");      // byte stream of a WAVE file
constexpr uint32_t FromWaveTag(uint16_t tag) { return tag; }
}  // namespace Subtype

enum class FormatType : uint8_t {
    None,          // no format block; in a partial type: any format
    VideoInfo,     // VIDEOINFOHEADER (88 bytes or more)
    WaveFormatEx,  // WAVEFORMATEX (18 bytes or more)
    DvInfo,        // DVINFO (32 bytes)
};

struct MediaType {
    FourCC majorType = MajorType::Any;
    uint32_t subtype = Subtype::Any;
    FormatType formatType = FormatType::None;
    QByteArray format;               // the format block, as stored in AVI 'strf' chunks
    bool fixedSizeSamples = false;   // every sample has sampleSize bytes
    bool temporalCompression = false;
    uint32_t sampleSize = 0;         // bytes per sample when fixed, else 0

    // A type with only the major type set, for connection requests.
    static MediaType Major(FourCC major);

    // True when the major type or the subtype is left open.
    bool isPartial() const { return majorType == MajorType::Any || subtype == Subtype::Any; }
    // True when every field that `partial` sets has the same value here. The empty type
    // matches everything.
    bool matches(const MediaType& partial) const;
    bool isEmpty() const { return majorType == MajorType::Any && subtype == Subtype::Any && formatType == FormatType::None; }

    // "vids/dvsd VideoInfo 88 bytes", for logs and test messages.
    QString describe() const;

    friend bool operator==(const MediaType& a, const MediaType& b) = default;
};

}  // namespace ts
