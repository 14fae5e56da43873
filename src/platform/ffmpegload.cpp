// The FFmpeg functions the codec filters call, loaded when first called.
//
// libavcodec and libavformat bring about a hundred more shared libraries with them (every
// codec and protocol library of the distribution's build), which would cost each run of the
// program tens of milliseconds and megabytes before it reads a byte, although most commands
// never decode a picture. So the program is not linked with the FFmpeg libraries: each
// function below has the name and signature of FFmpeg's own and forwards to it, opening the
// library that holds it (by the major version the program was built against) on the first
// call of any of its functions. A program that links FFmpeg itself (the tests, which use its
// demuxer as an oracle) gets the same libraries, already loaded.
//
// A function the code starts to call is added here with the library that defines it; the
// headers' own declarations make a wrong signature a compile error.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/buffer.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

enum class Library { Util, Codec, Format, Scale, Resample };

const char* FileName(Library library)
{
    switch (library) {
    case Library::Util: return "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR);
    case Library::Codec: return "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);
    case Library::Format: return "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);
    case Library::Scale: return "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR);
    case Library::Resample: return "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR);
    }
    return "";
}

[[noreturn]] void Missing(const char* what)
{
    // The libraries are a dependency of the package: without them nothing can be decoded,
    // and no caller could go on with a function that does not exist.
    std::fprintf(stderr, "tapestamp: cannot load FFmpeg: %s\n", what);
    std::abort();
}

void* Handle(Library library)
{
    // One opening per library, made once whichever thread calls first.
    auto open = [](Library l) {
        void* h = dlopen(FileName(l), RTLD_LAZY | RTLD_LOCAL);
        if (!h)
            Missing(dlerror());
        return h;
    };
    switch (library) {
    case Library::Util: { static void* h = open(Library::Util); return h; }
    case Library::Codec: { static void* h = open(Library::Codec); return h; }
    case Library::Format: { static void* h = open(Library::Format); return h; }
    case Library::Scale: { static void* h = open(Library::Scale); return h; }
    case Library::Resample: { static void* h = open(Library::Resample); return h; }
    }
    return nullptr;
}

void* Symbol(Library library, const char* name)
{
    // Searched in the library and the libraries it depends on, never in the program, whose
    // functions of the same name are the ones below.
    void* symbol = dlsym(Handle(library), name);
    if (!symbol)
        Missing(dlerror());
    return symbol;
}

}  // namespace

#define FORWARD(library, result, name, params, args)                                          \
    result name params                                                                        \
    {                                                                                         \
        static const auto real = reinterpret_cast<decltype(&name)>(Symbol(Library::library, #name)); \
        return real args;                                                                     \
    }

extern "C" {

FORWARD(Util, AVBufferRef *, av_buffer_alloc, (size_t size), (size))
FORWARD(Util, AVBufferRef *, av_buffer_create, (uint8_t *data, size_t size, void (*free)(void *opaque, uint8_t *data), void *opaque, int flags), (data, size, free, opaque, flags))
FORWARD(Util, AVBufferRef *, av_buffer_pool_get, (AVBufferPool *pool), (pool))
FORWARD(Util, AVBufferPool *, av_buffer_pool_init, (size_t size, AVBufferRef* (*alloc)(size_t size)), (size, alloc))
FORWARD(Util, void, av_buffer_pool_uninit, (AVBufferPool **pool), (pool))
FORWARD(Util, int, av_channel_layout_compare, (const AVChannelLayout *chl, const AVChannelLayout *chl1), (chl, chl1))
FORWARD(Util, int, av_channel_layout_copy, (AVChannelLayout *dst, const AVChannelLayout *src), (dst, src))
FORWARD(Util, void, av_channel_layout_default, (AVChannelLayout *ch_layout, int nb_channels), (ch_layout, nb_channels))
FORWARD(Util, void, av_channel_layout_uninit, (AVChannelLayout *channel_layout), (channel_layout))
FORWARD(Format, enum AVCodecID, av_codec_get_id, (const struct AVCodecTag * const *tags, unsigned int tag), (tags, tag))
FORWARD(Util, AVFrame *, av_frame_alloc, (void), ())
FORWARD(Util, void, av_frame_free, (AVFrame **frame), (frame))
FORWARD(Util, int, av_frame_get_buffer, (AVFrame *frame, int align), (frame, align))
FORWARD(Util, int, av_frame_is_writable, (AVFrame *frame), (frame))
FORWARD(Util, void, av_frame_move_ref, (AVFrame *dst, AVFrame *src), (dst, src))
FORWARD(Util, int, av_frame_ref, (AVFrame *dst, const AVFrame *src), (dst, src))
FORWARD(Util, AVFrame *, av_frame_clone, (const AVFrame *src), (src))
FORWARD(Util, void, av_frame_unref, (AVFrame *frame), (frame))
FORWARD(Util, int, av_get_bytes_per_sample, (enum AVSampleFormat sample_fmt), (sample_fmt))
FORWARD(Util, void, av_image_copy, (uint8_t *dst_data[4], int dst_linesizes[4], const uint8_t *src_data[4], const int src_linesizes[4], enum AVPixelFormat pix_fmt, int width, int height), (dst_data, dst_linesizes, src_data, src_linesizes, pix_fmt, width, height))
FORWARD(Util, int, av_image_fill_arrays, (uint8_t *dst_data[4], int dst_linesize[4], const uint8_t *src, enum AVPixelFormat pix_fmt, int width, int height, int align), (dst_data, dst_linesize, src, pix_fmt, width, height, align))
FORWARD(Util, int, av_image_fill_black, (uint8_t *dst_data[4], const ptrdiff_t dst_linesize[4], enum AVPixelFormat pix_fmt, enum AVColorRange range, int width, int height), (dst_data, dst_linesize, pix_fmt, range, width, height))
FORWARD(Util, int, av_image_get_buffer_size, (enum AVPixelFormat pix_fmt, int width, int height, int align), (pix_fmt, width, height, align))
FORWARD(Util, int, av_log_format_line2, (void *ptr, int level, const char *fmt, va_list vl, char *line, int line_size, int *print_prefix), (ptr, level, fmt, vl, line, line_size, print_prefix))
FORWARD(Util, void, av_log_set_callback, (void (*callback)(void*, int, const char*, va_list)), (callback))
FORWARD(Util, void *, av_mallocz, (size_t size), (size))
FORWARD(Util, const AVPixFmtDescriptor *, av_pix_fmt_desc_get, (enum AVPixelFormat pix_fmt), (pix_fmt))
FORWARD(Codec, AVPacket *, av_packet_alloc, (void), ())
FORWARD(Codec, void, av_packet_free, (AVPacket **pkt), (pkt))
FORWARD(Codec, void, av_packet_unref, (AVPacket *pkt), (pkt))
FORWARD(Codec, void, av_parser_close, (AVCodecParserContext *s), (s))
FORWARD(Codec, AVCodecParserContext *, av_parser_init, (int codec_id), (codec_id))
FORWARD(Codec, int, av_parser_parse2, (AVCodecParserContext *s, AVCodecContext *avctx, uint8_t **poutbuf, int *poutbuf_size, const uint8_t *buf, int buf_size, int64_t pts, int64_t dts, int64_t pos), (s, avctx, poutbuf, poutbuf_size, buf, buf_size, pts, dts, pos))
FORWARD(Util, int, av_sample_fmt_is_planar, (enum AVSampleFormat sample_fmt), (sample_fmt))
FORWARD(Util, int, av_strerror, (int errnum, char *errbuf, size_t errbuf_size), (errnum, errbuf, errbuf_size))
FORWARD(Codec, AVCodecContext *, avcodec_alloc_context3, (const AVCodec *codec), (codec))
FORWARD(Codec, const AVCodecDescriptor *, avcodec_descriptor_get, (enum AVCodecID id), (id))
FORWARD(Codec, const AVCodec *, avcodec_find_decoder, (enum AVCodecID id), (id))
FORWARD(Codec, const AVCodec *, avcodec_find_encoder, (enum AVCodecID id), (id))
FORWARD(Codec, void, avcodec_flush_buffers, (AVCodecContext *avctx), (avctx))
FORWARD(Codec, void, avcodec_free_context, (AVCodecContext **avctx), (avctx))
FORWARD(Codec, int, avcodec_open2, (AVCodecContext *avctx, const AVCodec *codec, AVDictionary **options), (avctx, codec, options))
FORWARD(Codec, int, avcodec_receive_frame, (AVCodecContext *avctx, AVFrame *frame), (avctx, frame))
FORWARD(Codec, int, avcodec_receive_packet, (AVCodecContext *avctx, AVPacket *avpkt), (avctx, avpkt))
FORWARD(Codec, int, avcodec_send_frame, (AVCodecContext *avctx, const AVFrame *frame), (avctx, frame))
FORWARD(Codec, int, avcodec_send_packet, (AVCodecContext *avctx, const AVPacket *avpkt), (avctx, avpkt))
FORWARD(Format, const struct AVCodecTag *, avformat_get_riff_audio_tags, (void), ())
FORWARD(Format, const struct AVCodecTag *, avformat_get_riff_video_tags, (void), ())
FORWARD(Resample, int, swr_alloc_set_opts2, (struct SwrContext **ps, AVChannelLayout *out_ch_layout, enum AVSampleFormat out_sample_fmt, int out_sample_rate, AVChannelLayout *in_ch_layout, enum AVSampleFormat in_sample_fmt, int in_sample_rate, int log_offset, void *log_ctx), (ps, out_ch_layout, out_sample_fmt, out_sample_rate, in_ch_layout, in_sample_fmt, in_sample_rate, log_offset, log_ctx))
FORWARD(Resample, void, swr_close, (struct SwrContext *s), (s))
FORWARD(Resample, int, swr_convert, (struct SwrContext *s, uint8_t **out, int out_count, const uint8_t **in , int in_count), (s, out, out_count, in, in_count))
FORWARD(Resample, void, swr_free, (struct SwrContext **s), (s))
FORWARD(Resample, int, swr_get_out_samples, (struct SwrContext *s, int in_samples), (s, in_samples))
FORWARD(Resample, int, swr_init, (struct SwrContext *s), (s))
FORWARD(Util, int, av_opt_set_int, (void *obj, const char *name, int64_t val, int search_flags), (obj, name, val, search_flags))
FORWARD(Scale, struct SwsContext *, sws_alloc_context, (void), ())
FORWARD(Scale, int, sws_init_context, (struct SwsContext *sws_context, SwsFilter *srcFilter, SwsFilter *dstFilter), (sws_context, srcFilter, dstFilter))
FORWARD(Scale, int, sws_scale_frame, (struct SwsContext *c, AVFrame *dst, const AVFrame *src), (c, dst, src))
FORWARD(Scale, void, sws_freeContext, (struct SwsContext *swsContext), (swsContext))
FORWARD(Scale, struct SwsContext *, sws_getCachedContext, (struct SwsContext *context, int srcW, int srcH, enum AVPixelFormat srcFormat, int dstW, int dstH, enum AVPixelFormat dstFormat, int flags, SwsFilter *srcFilter, SwsFilter *dstFilter, const double *param), (context, srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param))
FORWARD(Scale, int, sws_scale, (struct SwsContext *c, const uint8_t *const srcSlice[], const int srcStride[], int srcSliceY, int srcSliceH, uint8_t *const dst[], const int dstStride[]), (c, srcSlice, srcStride, srcSliceY, srcSliceH, dst, dstStride))

}  // extern "C"
