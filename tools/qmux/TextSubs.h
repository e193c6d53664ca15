#pragma once
// Text subtitles that MP4 cannot hold as they are (SubRip, ASS, WebVTT,
// plain text), rewritten as mov_text, MP4's own: each packet is decoded
// and encoded again, its timing kept as it was.

#include "Lav.h"

#include <cstdint>
#include <vector>

namespace qmux {

// Whether Format takes Stream once it is mov_text, where it does not take
// it as it is.
bool TakesAsMovText(const AVOutputFormat& Format, const AVCodecParameters& Stream);

class TMovText {
  public:
    // Gives To the encoder's codec parameters; throws TMuxError.
    TMovText(const AVStream& From, AVStream& To);
    // Packet's text as mov_text in place of what it held; false for a
    // packet with no text in it, which is not written.
    bool Rewrite(AVPacket& Packet);

  private:
    TCodec Decoder;
    TCodec Encoder;
    std::vector<uint8_t> Buffer;
};

} // namespace qmux
