#include "FFmpegSource.h"

#include "Functions.h"

#include <algorithm>
#include <new>

namespace qavs {

FFmpegSource::FFmpegSource(const SourceOptions& Options)
    : FOptions(Options), FTrack(Options.Track), FFormat(OpenMedia(Options.Path, FTrack)),
      FPacket(av_packet_alloc()), FDecoded(av_frame_alloc()), FNearest(av_frame_alloc()) {
    if (!FPacket || !FDecoded || !FNearest)
        throw std::bad_alloc();
    OpenDecoder();
    FIndex = BuildIndex(*FFormat, FTrack);
    if (!FIndex.Timestamped()) {
        // Without a time for every frame, frames are numbered as decoded.
        Reopen();
        while (NextFrame())
            ++FSequentialCount;
        FPositioned = false;
    }
    if (FrameCount() == 0)
        throw EvalError("FFVideoSource: no video frames in \"" + FOptions.Path + "\"");
    SetUpInfo();
    BuildTimeMap();
}

void FFmpegSource::OpenDecoder() {
    const AVStream& Stream = *FFormat->streams[FTrack];
    const AVCodec* Decoder = avcodec_find_decoder(Stream.codecpar->codec_id);
    if (!Decoder)
        throw EvalError("FFVideoSource: no decoder for the video of \"" + FOptions.Path + "\"");
    FCodec.reset(avcodec_alloc_context3(Decoder));
    if (!FCodec || avcodec_parameters_to_context(FCodec.get(), Stream.codecpar) < 0)
        throw std::bad_alloc();
    FCodec->pkt_timebase = Stream.time_base;
    FCodec->thread_count = FOptions.Threads > 0 ? FOptions.Threads : 0;
    FCodec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    const int Opened = avcodec_open2(FCodec.get(), Decoder, nullptr);
    if (Opened < 0)
        throw EvalError("FFVideoSource: cannot decode the video of \"" + FOptions.Path +
                        "\": " + AvErrorText(Opened));
}

int FFmpegSource::FrameCount() const {
    return FIndex.Timestamped() ? FIndex.FrameCount() : FSequentialCount;
}

std::shared_ptr<const Frame> FFmpegSource::GetFrame(int N) {
    std::lock_guard<std::mutex> Hold(FLock);
    N = std::clamp(N, 0, FInfo.FrameCount - 1);
    const int Wanted = FTimeMap.empty() ? N : FTimeMap[static_cast<std::size_t>(N)];
    if (Wanted == FCachedNumber)
        return FCached;
    try {
        FCached = Convert(Locate(Wanted));
        FCachedNumber = Wanted;
        return FCached;
    } catch (const EvalError& Error) {
        throw ScriptError(Error.what());
    }
}

// Frame N of the file: by continuing, else after a seek, else decoded
// from the very start.
const AVFrame& FFmpegSource::Locate(int N) {
    if (!CanContinueTo(N))
        Position(N);
    if (const AVFrame* F = DecodeForwardTo(N))
        return *F;
    av_frame_unref(FNearest.get());
    Reopen();
    if (const AVFrame* F = DecodeForwardTo(N))
        return *F;
    // A frame that does not decode is replaced by the one before it.
    if (FNearest->data[0])
        return *FNearest;
    throw ScriptError("FFVideoSource: frame " + std::to_string(N) + " of \"" + FOptions.Path +
                      "\" cannot be decoded");
}

bool FFmpegSource::CanContinueTo(int N) const {
    if (!FPositioned || FDone || N <= FLastOut)
        return false;
    return !FIndex.Timestamped() || FIndex.KeyFor(N) <= FFed + 1;
}

void FFmpegSource::Position(int N) {
    if (!FIndex.Timestamped() || !SeekTo(FIndex.KeyFor(N)))
        Reopen();
}

void FFmpegSource::ResetDecoder() {
    avcodec_flush_buffers(FCodec.get());
    av_packet_unref(FPacket.get());
    FPacketPending = false;
    FDrained = false;
    FDone = false;
    FFed = -1;
    FLastOut = -1;
    FCounter = -1;
    FPositioned = true;
}

// Reading from a fresh demuxer starts at the first packet for certain.
void FFmpegSource::Reopen() {
    int Track = FTrack;
    FFormat.reset();
    FFormat = OpenMedia(FOptions.Path, Track);
    ResetDecoder();
}

// Seeks to a key packet at or before Key, trying earlier key packets when
// the demuxer lands after it.
bool FFmpegSource::SeekTo(int Key) {
    for (int Target = Key, Tries = 0; Target >= 0 && Tries < 3; ++Tries) {
        const PacketEntry& P = FIndex.Packets[static_cast<std::size_t>(Target)];
        int64_t Time = P.Dts != AV_NOPTS_VALUE ? P.Dts : P.Pts;
        if (P.Pts != AV_NOPTS_VALUE && P.Pts < Time)
            Time = P.Pts;
        if (Time != AV_NOPTS_VALUE &&
            av_seek_frame(FFormat.get(), FTrack, Time, AVSEEK_FLAG_BACKWARD) >= 0) {
            ResetDecoder();
            if (ReadPacket()) {
                const int Landed = FIndex.PacketOf(*FPacket);
                const bool AtKey =
                    Landed == 0 || (Landed > 0 && FIndex.Packets[std::size_t(Landed)].Key);
                if (Landed >= 0 && Landed <= Key && AtKey) {
                    FPacketPending = true;
                    return true;
                }
            }
        }
        Target = FIndex.KeyBefore(Target);
    }
    return false;
}

bool FFmpegSource::ReadPacket() {
    for (;;) {
        av_packet_unref(FPacket.get());
        if (av_read_frame(FFormat.get(), FPacket.get()) < 0)
            return false;
        if (FPacket->stream_index != FTrack)
            continue;
        const int Known = FIndex.PacketOf(*FPacket);
        FFed = Known >= 0 ? Known : FFed + 1;
        return true;
    }
}

void FFmpegSource::FeedPacket() {
    if (!FPacketPending && !ReadPacket()) {
        avcodec_send_packet(FCodec.get(), nullptr);
        FDrained = true;
        return;
    }
    FPacketPending = false;
    // A packet the decoder refuses is skipped; its frame is then missing.
    avcodec_send_packet(FCodec.get(), FPacket.get());
    av_packet_unref(FPacket.get());
}

// The next decoded frame; nothing once the decoder is done.
AVFrame* FFmpegSource::NextFrame() {
    while (!FDone) {
        const int Received = avcodec_receive_frame(FCodec.get(), FDecoded.get());
        if (Received == 0)
            return FDecoded.get();
        if (Received != AVERROR(EAGAIN) || FDrained)
            FDone = true;
        else
            FeedPacket();
    }
    return nullptr;
}

int FFmpegSource::NumberOf(const AVFrame& F) {
    if (!FIndex.Timestamped())
        return ++FCounter;
    const int64_t Pts = F.pts != AV_NOPTS_VALUE ? F.pts : F.best_effort_timestamp;
    return Pts == AV_NOPTS_VALUE ? -1 : FIndex.FrameAt(Pts);
}

// Decodes up to frame N; nothing when it went past N or ran out.
AVFrame* FFmpegSource::DecodeForwardTo(int N) {
    while (AVFrame* F = NextFrame()) {
        const int Number = NumberOf(*F);
        if (Number < 0)
            continue;
        FLastOut = Number;
        if (Number == N)
            return F;
        if (Number > N)
            return nullptr;
        av_frame_unref(FNearest.get());
        av_frame_ref(FNearest.get(), F);
    }
    return nullptr;
}

} // namespace qavs
