#pragma once
// Owning handles for the FFmpeg objects of the media source.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>

namespace qavs {

struct FormatCloser {
    void operator()(AVFormatContext* C) const { avformat_close_input(&C); }
};
struct CodecFreer {
    void operator()(AVCodecContext* C) const { avcodec_free_context(&C); }
};
struct PacketFreer {
    void operator()(AVPacket* P) const { av_packet_free(&P); }
};
struct AvFrameFreer {
    void operator()(AVFrame* F) const { av_frame_free(&F); }
};
struct ScalerFreer {
    void operator()(SwsContext* S) const { sws_freeContext(S); }
};

using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using AvFramePtr = std::unique_ptr<AVFrame, AvFrameFreer>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFreer>;

inline std::string AvErrorText(int Code) {
    char Text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(Code, Text, sizeof Text);
    return Text;
}

} // namespace qavs
