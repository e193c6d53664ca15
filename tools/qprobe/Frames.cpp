/*
 * Counts a media file's video frames from its packets, without decoding. ListFrames opens the
 * file, picks the best video stream and gathers each packet's pts and key flag. Summarise sorts
 * them into display order, numbers the key frames and judges the pace. FrameListJson writes the
 * result; when Error is set, the counts and rates keep their defaults.
 */
#include "Frames.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstdlib>

#include "LavOwners.h"

namespace qprobe {

namespace {

struct TPacketTime {
    int64_t Pts;
    bool Key;
};

lav::TInput OpenFile(const std::string& Path, std::string& Error) {
    AVFormatContext* Raw = avformat_alloc_context();
    // The whitelist limits opening to local files, and the "file:" prefix below stops a name from
    // being read as another protocol.
    if (!Raw || !(Raw->protocol_whitelist = av_strdup("file"))) {
        avformat_free_context(Raw);
        Error = "Out of memory.";
        return nullptr;
    }
    // On failure, avformat_open_input frees the context itself, so nothing is left to free here.
    if (avformat_open_input(&Raw, ("file:" + Path).c_str(), nullptr, nullptr) < 0) {
        Error = "The file cannot be read as media.";
        return nullptr;
    }
    lav::TInput Input(Raw);
    if (avformat_find_stream_info(Input.get(), nullptr) < 0) {
        Error = "The file's streams cannot be read.";
        return nullptr;
    }
    return Input;
}

// Within one tick or a millisecond and a half of the mean step: containers
// round times to their clock, and a copy from Matroska keeps its
// millisecond (steps of 41 and 42 for 24000/1001), which a variable rate's
// steps differ by far more than.
bool EvenlySpaced(const std::vector<TPacketTime>& Times, double TicksPerSecond) {
    // Fewer than three times give at most one step, which cannot be uneven.
    if (Times.size() < 3)
        return true;
    const double Mean = double(Times.back().Pts - Times.front().Pts) / double(Times.size() - 1);
    // Example: a millisecond clock allows 1.5 ticks, so 24000/1001 steps of 41 and 42 around a
    // mean of 41.7 pass. A 90 kHz clock allows 135 ticks, and the allowance is never below one
    // tick.
    const double Allowed = std::max(1.0, 0.0015 * TicksPerSecond);
    for (size_t I = 1; I < Times.size(); ++I)
        if (std::abs(double(Times[I].Pts - Times[I - 1].Pts) - Mean) > Allowed)
            return false;
    return true;
}

void Summarise(std::vector<TPacketTime>& Times, double TicksPerSecond, TFrameList& List) {
    // Sorting by pts puts the indices in display order; the sort is stable so equal times keep
    // their read order.
    std::stable_sort(Times.begin(), Times.end(),
                     [](const TPacketTime& A, const TPacketTime& B) { return A.Pts < B.Pts; });
    List.Frames = int64_t(Times.size());
    for (size_t I = 0; I < Times.size(); ++I)
        if (Times[I].Key)
            List.KeyFrames.push_back(int64_t(I));
    List.ConstantRate = EvenlySpaced(Times, TicksPerSecond);
}

} // namespace

TFrameList ListFrames(const std::string& Path) {
    TFrameList List;
    lav::TInput Input = OpenFile(Path, List.Error);
    if (!Input)
        return List;
    const int Index = av_find_best_stream(Input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (Index < 0) {
        List.Error = "The file holds no video.";
        return List;
    }
    const AVStream& Stream = *Input->streams[Index];
    const AVRational Rate =
        Stream.avg_frame_rate.num > 0 ? Stream.avg_frame_rate : Stream.r_frame_rate;
    List.RateNum = Rate.num;
    List.RateDen = Rate.den;
    std::vector<TPacketTime> Times;
    bool TimesKnown = true;
    lav::TPacket Packet(av_packet_alloc());
    while (Packet && av_read_frame(Input.get(), Packet.get()) >= 0) {
        if (Packet->stream_index == Index) {
            // A single packet without a pts marks the times as unknown.
            TimesKnown = TimesKnown && Packet->pts != AV_NOPTS_VALUE;
            Times.push_back({Packet->pts, (Packet->flags & AV_PKT_FLAG_KEY) != 0});
        }
        av_packet_unref(Packet.get());
    }
    // Ticks per second are the inverse of the stream's time base; for example, 1/1000 gives 1000.
    Summarise(Times, 1 / av_q2d(Stream.time_base), List);
    // A stream without times (raw H.264) cannot show its pace.
    List.ConstantRate = List.ConstantRate && TimesKnown;
    return List;
}

nlohmann::json FrameListJson(const TFrameList& List) {
    return {{"frames", List.Frames},
            {"key_frames", List.KeyFrames},
            {"rate", {List.RateNum, List.RateDen}},
            {"constant_rate", List.ConstantRate}};
}

} // namespace qprobe
