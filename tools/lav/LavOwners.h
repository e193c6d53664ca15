#pragma once
// Owners of the FFmpeg objects the tools open, each freed with its own
// function on every way out.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include <memory>

namespace lav {

struct TInputCloser {
    void operator()(AVFormatContext* Context) const { avformat_close_input(&Context); }
};
using TInput = std::unique_ptr<AVFormatContext, TInputCloser>;

struct TPacketFree {
    void operator()(AVPacket* Packet) const { av_packet_free(&Packet); }
};
using TPacket = std::unique_ptr<AVPacket, TPacketFree>;

struct TCodecFree {
    void operator()(AVCodecContext* Context) const { avcodec_free_context(&Context); }
};
using TCodec = std::unique_ptr<AVCodecContext, TCodecFree>;

struct TFrameFree {
    void operator()(AVFrame* Frame) const { av_frame_free(&Frame); }
};
using TFrame = std::unique_ptr<AVFrame, TFrameFree>;

} // namespace lav
