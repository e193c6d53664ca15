/*
 * Turns a raw H.264 stream into a Matroska file whose video packets carry times taken from another
 * file's video. VideoTimesOf gathers that file's display times and sorts them, and WrapRawVideo
 * needs them before it runs. WrapRawVideo reads the raw file twice. The first pass parses each
 * packet's order count and IDR flag, ranks the pictures into display places and finds the decode
 * delay. The second pass copies the same packets into the Matroska file with rescaled pts, dts and
 * duration.
 */
#include "RawVideo.h"

#include "Lav.h"

#include <algorithm>
#include <vector>

namespace qmux {

namespace {

// Deleter for TParser, so the parser is closed on every return or throw.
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

// Yields one entry per packet read, in stream order; PARSER_FLAG_COMPLETE_FRAMES makes the parser
// take each packet as a whole frame, so its fields describe that packet.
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
        // A group ends before the next fresh picture whose order count is 0, so a fresh picture
        // with another count stays in the current group.
        while (End < Pictures.size() && !(Pictures[End].Fresh && Pictures[End].Order == 0))
            ++End;
        std::vector<size_t> Ranked;
        for (size_t I = Start; I < End; ++I)
            Ranked.push_back(I);
        // stable_sort keeps stream order among equal counts. Example: counts 0,4,2,6 from Start 0
        // give places 0,2,1,3.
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

// Writes the header at once with one stream copied from From; codec_tag is cleared so the Matroska
// muxer picks its own, and the muxer may replace Base while writing the header.
TOutput OpenMatroska(const std::string& MkvPath, const AVStream& From, AVRational Base) {
    AVFormatContext* Raw = nullptr;
    Check(avformat_alloc_output_context2(&Raw, nullptr, "matroska", nullptr),
          "cannot write \"" + MkvPath + "\"");
    TOutput Output(Raw);
    AVStream* Stream = avformat_new_stream(Raw, nullptr);
    if (!Stream)
        throw TMuxError("out of memory");
    Check(avcodec_parameters_copy(Stream->codecpar, From.codecpar), "cannot copy the video");
    Stream->codecpar->codec_tag = 0;
    Stream->time_base = Base;
    Check(avio_open(&Raw->pb, FileUrl(MkvPath).c_str(), AVIO_FLAG_WRITE),
          "cannot write \"" + MkvPath + "\"");
    Check(avformat_write_header(Raw, nullptr), "cannot write \"" + MkvPath + "\"");
    return Output;
}

} // namespace

TVideoTimes VideoTimesOf(const std::string& Path) {
    TInput Input = OpenInput(Path);
    // Packets of other streams are still read and released, but their times are skipped.
    const int Index = av_find_best_stream(Input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (Index < 0)
        throw TMuxError("\"" + Path + "\" holds no video");
    TVideoTimes Times;
    Times.Base = Input->streams[Index]->time_base;
    TPacket Packet = NewPacket();
    while (av_read_frame(Input.get(), Packet.get()) >= 0) {
        const bool Ours = Packet->stream_index == Index;
        const int64_t Pts = Packet->pts;
        av_packet_unref(Packet.get());
        if (!Ours)
            continue;
        if (Pts == AV_NOPTS_VALUE)
            throw TMuxError("the video of \"" + Path + "\" has frames without times");
        Times.Pts.push_back(Pts);
    }
    // Sorting turns the packets' stream order into display order.
    std::sort(Times.Pts.begin(), Times.Pts.end());
    return Times;
}

namespace {

int64_t TimeOf(const TVideoTimes& Times, int64_t Frame) {
    // Frame must lie in [0, Pts.size()); nothing here checks it.
    return Times.Pts[size_t(Frame)];
}

int64_t FirstStep(const TVideoTimes& Times) {
    // The gap between the first two times, at least 1; a single frame gives 1. Example: 0,40,...
    // gives 40.
    return Times.Pts.size() > 1 ? std::max<int64_t>(1, Times.Pts[1] - Times.Pts[0]) : 1;
}

// Decode times trail the display times by Delay frames; the first ones
// reach back before the first frame at the first frame's pace.
int64_t DecodeTime(const TVideoTimes& Times, int64_t Frame, int64_t Delay) {
    if (Frame >= Delay)
        return TimeOf(Times, Frame - Delay);
    // Example: Delay 1, times 0,40,80: frame 0 gets -40, frame 1 gets 0, frame 2 gets 40, so dts
    // never passes pts.
    return TimeOf(Times, 0) - (Delay - Frame) * FirstStep(Times);
}

} // namespace

void WrapRawVideo(const std::string& RawPath, const TVideoTimes& Times,
                  const std::string& MkvPath) {
    // The pictures' order counts must match the source's frames one for one, so an empty or
    // differing count throws before anything is written.
    const std::vector<int64_t> Places = DisplayPlaces(ReadPictures(RawPath));
    const auto Frames = int64_t(Places.size());
    if (Times.Pts.size() != Places.size() || Places.empty())
        throw TMuxError("\"" + RawPath + "\" holds " + std::to_string(Places.size()) +
                        " frames, the source " + std::to_string(Times.Pts.size()));
    const int64_t Delay = DecodeDelay(Places);
    TInput Input = OpenInput(RawPath);
    TOutput Output = OpenMatroska(MkvPath, *Input->streams[0], Times.Base);
    // Read back after the header is written, since the muxer may have chosen another time base.
    const AVRational To = Output->streams[0]->time_base;
    TPacket Packet = NewPacket();
    for (int64_t I = 0; av_read_frame(Input.get(), Packet.get()) >= 0; ++I) {
        // The second read must yield no more packets than the first pass counted.
        if (I >= Frames)
            throw TMuxError("\"" + RawPath + "\" changed while it was read");
        Packet->stream_index = 0;
        // Example: places 0,2,1,3 with times 0,40,80,120 give pts 0,80,40,120.
        Packet->pts = av_rescale_q(TimeOf(Times, Places[size_t(I)]), Times.Base, To);
        Packet->dts = av_rescale_q(DecodeTime(Times, I, Delay), Times.Base, To);
        // Every packet gets the first frame's step as its duration.
        Packet->duration = av_rescale_q(FirstStep(Times), Times.Base, To);
        // The raw file's byte positions mean nothing in the new file.
        Packet->pos = -1;
        Check(av_interleaved_write_frame(Output.get(), Packet.get()),
              "cannot write \"" + MkvPath + "\"");
    }
    Check(av_write_trailer(Output.get()), "cannot write \"" + MkvPath + "\"");
}

} // namespace qmux
