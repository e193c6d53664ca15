#include "RawVideo.h"

#include "Lav.h"

#include <algorithm>
#include <vector>

namespace qmux {

namespace {

struct TParserClose {
    void operator()(AVCodecParserContext* Parser) const { av_parser_close(Parser); }
};
using TParser = std::unique_ptr<AVCodecParserContext, TParserClose>;

// Per picture in stream order: the order count, and whether it begins a
// group that counts afresh (an IDR picture).
struct TPicture {
    int Order;
    bool Fresh;
};

std::vector<TPicture> ReadPictures(const std::string& RawPath) {
    TInput Input = OpenInput(RawPath);
    if (Input->nb_streams != 1 || Input->streams[0]->codecpar->codec_id != AV_CODEC_ID_H264)
        throw TMuxError("\"" + RawPath + "\" is no raw H.264 stream");
    TParser Parser(av_parser_init(AV_CODEC_ID_H264));
    TCodec Context(avcodec_alloc_context3(nullptr));
    if (!Parser || !Context)
        throw TMuxError("out of memory");
    Parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
    std::vector<TPicture> Pictures;
    TPacket Packet = NewPacket();
    while (av_read_frame(Input.get(), Packet.get()) >= 0) {
        uint8_t* Out = nullptr;
        int OutSize = 0;
        av_parser_parse2(Parser.get(), Context.get(), &Out, &OutSize, Packet->data, Packet->size,
                         AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        const bool Key = (Packet->flags & AV_PKT_FLAG_KEY) != 0 || Parser->key_frame == 1;
        Pictures.push_back(
            {Parser->output_picture_number, Key && Parser->pict_type == AV_PICTURE_TYPE_I});
        av_packet_unref(Packet.get());
    }
    return Pictures;
}

// Each picture's place in display order: within a group that counts
// afresh, the rank of its order count.
std::vector<int64_t> DisplayPlaces(const std::vector<TPicture>& Pictures) {
    std::vector<int64_t> Places(Pictures.size());
    size_t Start = 0;
    while (Start < Pictures.size()) {
        size_t End = Start + 1;
        while (End < Pictures.size() && !(Pictures[End].Fresh && Pictures[End].Order == 0))
            ++End;
        std::vector<size_t> Ranked;
        for (size_t I = Start; I < End; ++I)
            Ranked.push_back(I);
        std::stable_sort(Ranked.begin(), Ranked.end(),
                         [&](size_t A, size_t B) { return Pictures[A].Order < Pictures[B].Order; });
        for (size_t Rank = 0; Rank < Ranked.size(); ++Rank)
            Places[Ranked[Rank]] = int64_t(Start + Rank);
        Start = End;
    }
    return Places;
}

// The decode times run behind by the most any picture comes early.
int64_t DecodeDelay(const std::vector<int64_t>& Places) {
    int64_t Delay = 0;
    for (size_t I = 0; I < Places.size(); ++I)
        Delay = std::max(Delay, int64_t(I) - Places[I]);
    return Delay;
}

TOutput OpenMatroska(const std::string& MkvPath, const AVStream& From, AVRational Rate) {
    AVFormatContext* Raw = nullptr;
    Check(avformat_alloc_output_context2(&Raw, nullptr, "matroska", nullptr),
          "cannot write \"" + MkvPath + "\"");
    TOutput Output(Raw);
    AVStream* Stream = avformat_new_stream(Raw, nullptr);
    if (!Stream)
        throw TMuxError("out of memory");
    Check(avcodec_parameters_copy(Stream->codecpar, From.codecpar), "cannot copy the video");
    Stream->codecpar->codec_tag = 0;
    Stream->time_base = av_inv_q(Rate);
    Stream->avg_frame_rate = Rate;
    Check(avio_open(&Raw->pb, FileUrl(MkvPath).c_str(), AVIO_FLAG_WRITE),
          "cannot write \"" + MkvPath + "\"");
    Check(avformat_write_header(Raw, nullptr), "cannot write \"" + MkvPath + "\"");
    return Output;
}

} // namespace

void WrapRawVideo(const std::string& RawPath, AVRational Rate, const std::string& MkvPath) {
    const std::vector<int64_t> Places = DisplayPlaces(ReadPictures(RawPath));
    const int64_t Delay = DecodeDelay(Places);
    TInput Input = OpenInput(RawPath);
    TOutput Output = OpenMatroska(MkvPath, *Input->streams[0], Rate);
    const AVRational Tick = av_inv_q(Rate);
    TPacket Packet = NewPacket();
    for (size_t I = 0; av_read_frame(Input.get(), Packet.get()) >= 0; ++I) {
        if (I >= Places.size())
            throw TMuxError("\"" + RawPath + "\" changed while it was read");
        Packet->stream_index = 0;
        Packet->pts = av_rescale_q(Places[I], Tick, Output->streams[0]->time_base);
        Packet->dts = av_rescale_q(int64_t(I) - Delay, Tick, Output->streams[0]->time_base);
        Packet->duration = av_rescale_q(1, Tick, Output->streams[0]->time_base);
        Packet->pos = -1;
        Check(av_interleaved_write_frame(Output.get(), Packet.get()),
              "cannot write \"" + MkvPath + "\"");
    }
    Check(av_write_trailer(Output.get()), "cannot write \"" + MkvPath + "\"");
}

} // namespace qmux
