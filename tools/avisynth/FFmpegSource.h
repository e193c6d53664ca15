#pragma once
// FFVideoSource: the video of a media file, frame-accurate, decoded with
// FFmpeg's libraries and delivered as 8-bit 4:2:0.

#include "Engine.h"
#include "FFmpegIndex.h"

#include <mutex>
#include <string>
#include <vector>

namespace qavs {

struct SourceOptions {
    std::string Path;
    int Track = -1;        // -1: the first video track
    int Threads = -1;      // decoder threads; 0 or less: as many as useful
    int FpsNumerator = -1; // above 0: frames picked by time at this rate
    int FpsDenominator = 1;
    int Width = -1; // above 0 with Height: the frames are resized
    int Height = -1;
    int ScaleFlags = SWS_BICUBIC;
};

class FFmpegSource : public Clip {
  public:
    // Opens and indexes the file; throws EvalError.
    explicit FFmpegSource(const SourceOptions& Options);
    VideoInfo Info() const override { return FInfo; }
    std::shared_ptr<const Frame> GetFrame(int N) override;

  private:
    SourceOptions FOptions;
    int FTrack = -1;
    FormatPtr FFormat;
    CodecPtr FCodec;
    PacketPtr FPacket;
    AvFramePtr FDecoded, FNearest;
    MediaIndex FIndex;
    VideoInfo FInfo;
    std::vector<int> FTimeMap; // clip frame -> file frame when the rate is forced
    int FSequentialCount = 0;  // frames counted by decoding, without timestamps

    // Decoder position.
    bool FPositioned = false;
    bool FPacketPending = false;
    bool FDrained = false;
    bool FDone = false;
    int FFed = -1;     // the packet sent last
    int FLastOut = -1; // the frame received last
    int FCounter = -1; // frames received since the start, without timestamps

    ScalerPtr FScaler;
    AvFramePtr FScaled; // what the scaler writes, made on first use
    std::vector<std::shared_ptr<Frame>> FPool;
    int FCachedNumber = -1;
    std::shared_ptr<const Frame> FCached;
    std::mutex FLock;

    void OpenDecoder();
    void SetUpInfo();
    void BuildTimeMap();
    int FrameCount() const;

    void Reopen();
    void ResetDecoder();
    bool SeekTo(int Key);
    void Position(int N);
    bool CanContinueTo(int N) const;
    bool ReadPacket();
    void FeedPacket();
    AVFrame* NextFrame();
    int NumberOf(const AVFrame& F);
    AVFrame* DecodeForwardTo(int N);
    const AVFrame& Locate(int N);

    std::shared_ptr<Frame> FreeFrame();
    AVFrame& ScaledPicture();
    std::shared_ptr<const Frame> Convert(const AVFrame& F);
};

// The sws flags for a resizer name of ffms ("BICUBIC", "LANCZOS", ...);
// -1 for an unknown name.
int ScaleFlagsFor(const std::string& Resizer);

} // namespace qavs
