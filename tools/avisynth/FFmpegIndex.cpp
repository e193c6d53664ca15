#include "FFmpegIndex.h"

#include "Functions.h"

#include <algorithm>

namespace qavs {

void MediaIndex::Finish() {
    FFrames.clear();
    for (std::size_t I = 0; I < Packets.size(); ++I) {
        const PacketEntry& P = Packets[I];
        if (P.Visible)
            FFrames.push_back(static_cast<int>(I));
        if (P.Key)
            FKeys.push_back(static_cast<int>(I));
        if (P.Pos >= 0)
            FByPos.emplace(P.Pos, static_cast<int>(I));
        if (P.Pts != AV_NOPTS_VALUE)
            FByPts.emplace(P.Pts, static_cast<int>(I));
    }
    FTimestamped = std::all_of(FFrames.begin(), FFrames.end(), [&](int I) {
        return Packets[std::size_t(I)].Pts != AV_NOPTS_VALUE;
    });
    if (FTimestamped)
        std::stable_sort(FFrames.begin(), FFrames.end(), [&](int A, int B) {
            return Packets[std::size_t(A)].Pts < Packets[std::size_t(B)].Pts;
        });
    FFramePts.clear();
    for (const int I : FFrames)
        FFramePts.push_back(Packets[std::size_t(I)].Pts);
    // Two frames at one time cannot be told apart by their timestamps.
    if (std::adjacent_find(FFramePts.begin(), FFramePts.end()) != FFramePts.end())
        FTimestamped = false;
}

int MediaIndex::FrameAt(int64_t Pts) const {
    const auto Found = std::lower_bound(FFramePts.begin(), FFramePts.end(), Pts);
    if (Found == FFramePts.end() || *Found != Pts)
        return -1;
    return static_cast<int>(Found - FFramePts.begin());
}

int MediaIndex::PacketOf(const AVPacket& Packet) const {
    const auto& Map = Packet.pos >= 0 ? FByPos : FByPts;
    const int64_t Key = Packet.pos >= 0 ? Packet.pos : Packet.pts;
    const auto Found = Map.find(Key);
    return Found == Map.end() ? -1 : Found->second;
}

int MediaIndex::KeyFor(int Frame) const {
    const int Packet = FFrames[static_cast<std::size_t>(Frame)];
    const int64_t Pts = FFramePts[static_cast<std::size_t>(Frame)];
    // Leading pictures of an open GOP are shown before their key frame and
    // need the key frame before.
    auto It = std::upper_bound(FKeys.begin(), FKeys.end(), Packet);
    while (It != FKeys.begin()) {
        --It;
        const int64_t KeyPts = Packets[static_cast<std::size_t>(*It)].Pts;
        if (!FTimestamped || KeyPts == AV_NOPTS_VALUE || KeyPts <= Pts)
            return *It;
    }
    return 0;
}

int MediaIndex::KeyBefore(int Packet) const {
    const auto It = std::lower_bound(FKeys.begin(), FKeys.end(), Packet);
    return It == FKeys.begin() ? -1 : *(It - 1);
}

namespace {

int FirstVideoStream(const AVFormatContext& Format) {
    for (unsigned I = 0; I < Format.nb_streams; ++I)
        if (Format.streams[I]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(Format.streams[I]->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return static_cast<int>(I);
    return -1;
}

} // namespace

FormatPtr OpenMedia(const std::string& Path, int& Track) {
    AVFormatContext* Raw = nullptr;
    const int Opened = avformat_open_input(&Raw, Path.c_str(), nullptr, nullptr);
    if (Opened < 0)
        throw EvalError("FFVideoSource: cannot open \"" + Path + "\": " + AvErrorText(Opened));
    FormatPtr Format(Raw);
    if (avformat_find_stream_info(Format.get(), nullptr) < 0)
        throw EvalError("FFVideoSource: cannot read the streams of \"" + Path + "\"");
    if (Track < 0)
        Track = FirstVideoStream(*Format);
    if (Track < 0)
        throw EvalError("FFVideoSource: no video track in \"" + Path + "\"");
    if (static_cast<unsigned>(Track) >= Format->nb_streams ||
        Format->streams[Track]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
        throw EvalError("FFVideoSource: track " + std::to_string(Track) + " of \"" + Path +
                        "\" is not a video track");
    for (unsigned I = 0; I < Format->nb_streams; ++I)
        if (static_cast<int>(I) != Track)
            Format->streams[I]->discard = AVDISCARD_ALL;
    return Format;
}

MediaIndex BuildIndex(AVFormatContext& Format, int Track) {
    MediaIndex Index;
    PacketPtr Packet(av_packet_alloc());
    if (!Packet)
        throw std::bad_alloc();
    while (av_read_frame(&Format, Packet.get()) >= 0) {
        if (Packet->stream_index == Track) {
            PacketEntry E;
            E.Pts = Packet->pts;
            E.Dts = Packet->dts;
            E.Pos = Packet->pos;
            E.Key = (Packet->flags & AV_PKT_FLAG_KEY) != 0;
            E.Visible = (Packet->flags & AV_PKT_FLAG_DISCARD) == 0;
            Index.Packets.push_back(E);
        }
        av_packet_unref(Packet.get());
    }
    Index.Finish();
    return Index;
}

} // namespace qavs
