#include "media/aviinfo.h"

#include "media/avitags.h"
#include "media/riffreader.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace ts {

namespace {

// Walks the chunk tree with a file position, as a reader of a stream would. Each list walk
// is given what remains of its parent and compares every child's size with it, so no size
// field can make it read or loop beyond the data. Sizes are 64-bit: a 32-bit size plus the
// header never overflows.
class Walker {
public:
    Walker(ByteSource& source, std::vector<TAvistream>& streams, int32_t& audio, int32_t& video)
        : source_(source), riff_(source), streams_(streams), audio_(audio), video_(video)
    {
    }

    bool walkFile();

private:
    // Chunk header at the current position, after the pad byte that keeps every chunk on
    // an even offset. False when 8 bytes are not there.
    bool readChunkHeader()
    {
        if (pos_ & 1)
            ++pos_;
        RiffChunk chunk;
        if (!riff_.readChunk(pos_, chunk))
            return false;
        pos_ = chunk.data;
        code_ = chunk.id;
        size_ = chunk.size;
        return true;
    }

    // The list type that starts a LIST or RIFF chunk's data; it counts against the size.
    bool readListType()
    {
        if (size_ < 4 || !riff_.readFourCC(pos_, listType_))
            return false;
        pos_ += 4;
        size_ -= 4;
        return true;
    }

    // Seeking past the end of the data is allowed; the next read simply fails.
    void skipChunk() { pos_ += size_; }

    // Takes the chunk just read out of its parent's remaining bytes; false when it does not
    // fit. The pad byte of an odd-sized chunk belongs to the parent too, but a parent whose
    // size leaves out its last child's pad is still accepted.
    bool take(int64_t& remaining) const
    {
        if (size_ + 8 > remaining)
            return false;
        remaining -= std::min(remaining, size_ + 8 + (size_ & 1));
        return true;
    }

    bool walkRiff(int64_t remaining);
    bool walkHeaderList(int64_t remaining);
    void walkStreamList(int64_t remaining);

    ByteSource& source_;
    const RiffReader riff_;
    std::vector<TAvistream>& streams_;
    int32_t& audio_;
    int32_t& video_;
    int64_t pos_ = 0;
    FourCC code_ = 0;
    int64_t size_ = 0;
    FourCC listType_ = 0;
};

// Every top-level RIFF chunk of form AVI (OpenDML adds "AVIX" chunks after the first).
// True when at least one was walked to its end; later damage does not take that back.
bool Walker::walkFile()
{
    bool valid = false;
    int64_t remaining = std::max<int64_t>(source_.size(), 0);
    while (remaining >= 8) {
        if (!readChunkHeader() || !take(remaining))
            break;
        const int64_t end = pos_ + size_;
        if (code_ != RiffId || !readListType())
            break;
        // "AVI " and "AVIX", in any letter case.
        char form[3];
        for (int i = 0; i < 3; ++i)
            form[i] = char(std::toupper(int((listType_ >> (8 * i)) & 0xFF)));
        if (std::memcmp(form, "AVI", 3) != 0)
            break;
        if (!walkRiff(size_))
            break;
        valid = true;
        pos_ = end;  // the next RIFF chunk starts where this one ends, whatever it held
    }
    return valid;
}

bool Walker::walkRiff(int64_t remaining)
{
    while (remaining >= 8) {
        if (!readChunkHeader())
            return true;  // end of the data
        if (!take(remaining))
            return false;
        if (code_ == ListId) {
            if (!readListType())
                return false;
            if (listType_ == avi::Hdrl) {
                const int64_t end = pos_ + size_;
                if (!walkHeaderList(size_))
                    return false;
                pos_ = end;
                continue;
            }
        }
        skipChunk();  // "movi", "idx1", JUNK and every other chunk
    }
    return true;
}

bool Walker::walkHeaderList(int64_t remaining)
{
    while (remaining >= 8) {
        if (!readChunkHeader() || !take(remaining))
            return false;
        if (code_ == avi::Avih) {
            // The main header must be there whole; its content is not needed here.
            if (pos_ + size_ > source_.size())
                return false;
            skipChunk();
        } else if (code_ == ListId) {
            if (!readListType())
                return false;
            if (listType_ == avi::Strl) {
                // A damaged stream list keeps what it read; the header list goes on after
                // the stream list's declared end, which its own count already assumed.
                const int64_t end = pos_ + size_;
                walkStreamList(size_);
                pos_ = end;
            } else {
                skipChunk();  // "odml" and others
            }
        } else {
            skipChunk();
        }
    }
    return true;
}

void Walker::walkStreamList(int64_t remaining)
{
    const auto index = int32_t(streams_.size());
    streams_.emplace_back();
    while (remaining >= 8) {
        if (!readChunkHeader() || !take(remaining))
            return;
        if (code_ == avi::Strh || code_ == avi::Strf) {
            TAvistream& stream = streams_.back();
            uint8_t* into = code_ == avi::Strh ? stream.StreamHeader.data() : stream.StreamFormat.data();
            const int64_t capacity = code_ == avi::Strh ? int64_t(stream.StreamHeader.size())
                                                     : int64_t(stream.StreamFormat.size());
            const int64_t wanted = std::min(size_, capacity);
            if (source_.readAt(pos_, into, wanted) != wanted)
                return;
            if (code_ == avi::Strh) {
                const FourCC type = stream.fccType();
                if (type == avi::Auds && audio_ == -1)
                    audio_ = index;
                if ((type == avi::Vids || type == avi::Iavs) && video_ == -1)
                    video_ = index;
            }
        }
        skipChunk();  // the rest of strh/strf, and "indx", "strn", "strd"...
    }
}

}  // namespace

TAviParam::TAviParam(const QString& path)
{
    FileByteSource file;
    QString error;
    if (!file.open(path, &error))
        throw FileOpenError(error);
    read(file);
}

TAviParam::TAviParam(ByteSource& source)
{
    read(source);
}

void TAviParam::read(ByteSource& source)
{
    Walker walker(source, streams_, audioStream_, videoStream_);
    valid_ = walker.walkFile();
}

QString TAviParam::CodecFourCC() const
{
    if (videoStream_ < 0 || videoStream_ >= int32_t(streams_.size()))
        return QStringLiteral("####");
    const TAvistream& video = streams_[size_t(videoStream_)];
    const FourCC handler = video.fccHandler();
    if (handler != 0)
        return FourCCText(handler);
    return FourCCText(ReadLe32(video.StreamFormat.data() + 16));
}

}  // namespace ts
