#pragma once
// Audio decoded and encoded again as AAC, for a container that cannot hold
// it as it is or for a user who wants AAC: 64 kb/s a channel, at most 512,
// the first sample at the time it had.

#include "Lav.h"

#include <deque>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

namespace qmux {

bool CanConvertToAac(const AVCodecParameters& Stream);
// In bit/s, for what the stream's channels become.
int64_t AacBitrate(const AVCodecParameters& Stream);

struct TResamplerFree {
    void operator()(SwrContext* Context) const { swr_free(&Context); }
};
using TResampler = std::unique_ptr<SwrContext, TResamplerFree>;

struct TFifoFree {
    void operator()(AVAudioFifo* Fifo) const { av_audio_fifo_free(Fifo); }
};
using TFifo = std::unique_ptr<AVAudioFifo, TFifoFree>;

class TAacConvert {
  public:
    // Gives To the encoder's codec parameters; throws TMuxError.
    TAacConvert(const AVStream& From, AVStream& To, const AVOutputFormat& Format);
    // One of the source's packets; null at the end of the stream.
    void Send(const AVPacket* Packet);
    // The next packet for the output, in TimeBase(); false for none yet.
    bool Take(TPacket& Packet);
    AVRational TimeBase() const { return Encoder->time_base; }
    // How far the encoder's first packet starts before the first sample,
    // in AV_TIME_BASE units.
    int64_t Lead() const;

  private:
    void Queue(const AVFrame& Decoded);
    void Encode(bool Ending);
    void Drain();

    AVRational SourceBase;
    TCodec Decoder;
    TCodec Encoder;
    TResampler Resampler;
    TFifo Fifo;
    // In the encoder's time base.
    int64_t NextPts = AV_NOPTS_VALUE;
    std::deque<TPacket> Ready;
};

} // namespace qmux
