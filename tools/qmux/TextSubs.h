#pragma once
// Text subtitles rewritten in the form the container holds: mov_text in
// MP4, SubRip in Matroska (ASS stays ASS there). Each packet is decoded and
// encoded again, its timing kept as it was.

#include "Lav.h"

#include <cstdint>
#include <vector>

namespace qmux {

bool IsTextSubtitle(AVCodecID Codec);
// The form Format keeps text subtitles of Codec in; none for a container
// without text subtitles or a codec that is no text.
AVCodecID TextSubtitleTarget(const AVOutputFormat& Format, AVCodecID Codec);
// Whether there is a decoder for From and an encoder for Target.
bool CanRewrite(AVCodecID From, AVCodecID Target);

class TTextRewrite {
  public:
    // Gives To the encoder's codec parameters; throws TMuxError.
    TTextRewrite(const AVStream& From, AVStream& To, AVCodecID Target);
    // Packet's text in the target form in place of what it held; false for
    // a packet with no text in it, which is not written.
    bool Rewrite(AVPacket& Packet);

  private:
    TCodec Decoder;
    TCodec Encoder;
    std::vector<uint8_t> Buffer;
};

} // namespace qmux
