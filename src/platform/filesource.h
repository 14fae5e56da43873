#pragma once
// The source of every graph that reads a file: it opens the file and offers it, as a byte
// stream, on one output pin ("Output", index 0) of major type Stream. The parser connected
// downstream (a splitter) pulls the bytes itself through GetByteSource(); no samples flow
// on this connection and this filter has no thread.
//
// Subtype of the output: Avi for a RIFF AVI file, DvDif for what starts like a DV DIF
// stream, Any otherwise.

#include "media/bytestream.h"
#include "platform/basefilter.h"

namespace ts {

class FileSource : public BaseFilter {
public:
    FileSource();

    // Opens `path` read-only; E_FAIL with ErrorText() naming the file and the reason when it
    // cannot be opened; VFW_E_ALREADY_CONNECTED while the output is connected (a different
    // file would pull the ground from under the parser). `type` may replace the sniffed
    // output type (its major type stays Stream).
    HResult Load(const QString& path, const MediaType* type = nullptr);
    QString FileName() const { return path_; }
    QString ErrorText() const { return error_; }
    bool IsLoaded() const { return file_.isOpen(); }

    OutputPin* Output() const { return output_; }
    // The type the output offers: subtype Avi, DvDif or Any, as sniffed from the file.
    const MediaType& OutputType() const { return type_; }

protected:
    HResult PinCheckMediaType(const Pin& pin, const MediaType& type) override;
    HResult PinGetMediaType(const Pin& pin, int position, MediaType* type) override;
    bool PinHasOwnPool(const OutputPin& pin) const override;
    ByteSource* PinByteSource(const OutputPin& pin) override;

private:
    OutputPin* output_;
    FileByteSource file_;
    QString path_;
    QString error_;
    MediaType type_;
};

}  // namespace ts
