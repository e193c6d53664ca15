#pragma once
// Opening a media file and indexing its video packets, so that frame N
// (in presentation order) can be found by seeking to the key packet before
// it and decoding forward.

#include "FFmpegHandles.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace qavs {

struct PacketEntry {
    int64_t Pts = AV_NOPTS_VALUE;
    int64_t Dts = AV_NOPTS_VALUE;
    int64_t Pos = -1;
    bool Key = false;
    bool Visible = true; // false for packets decoded only to reach others
};

class MediaIndex {
  public:
    std::vector<PacketEntry> Packets; // in decoding order

    // Sorts the visible packets into frames; Timestamped() tells whether
    // every frame has a time of its own.
    void Finish();
    bool Timestamped() const { return FTimestamped; }
    int FrameCount() const { return static_cast<int>(FFrames.size()); }
    int64_t FramePts(int Frame) const { return FFramePts[static_cast<std::size_t>(Frame)]; }
    // The frame shown at Pts; -1 when none is.
    int FrameAt(int64_t Pts) const;
    // The packet a just-read packet is; -1 when it cannot be told.
    int PacketOf(const AVPacket& Packet) const;
    // The key packet from which decoding reaches Frame.
    int KeyFor(int Frame) const;
    // The key packet before Packet; -1 when there is none.
    int KeyBefore(int Packet) const;

  private:
    std::vector<int> FFrames; // frame number -> packet
    std::vector<int64_t> FFramePts;
    std::vector<int> FKeys;
    std::unordered_map<int64_t, int> FByPos, FByPts;
    bool FTimestamped = false;
};

// Opens Path; Track is the video stream to use, -1 for the first. Every
// other stream is discarded. Throws EvalError.
FormatPtr OpenMedia(const std::string& Path, int& Track);
// Reads every packet of Track once.
MediaIndex BuildIndex(AVFormatContext& Format, int Track);

} // namespace qavs
