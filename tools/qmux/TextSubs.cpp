/*
 * Converts text subtitle packets from one codec to another while muxing. TextSubtitleTarget picks
 * the codec a container's format takes, and CanRewrite checks that libavcodec has both ends. A
 * TTextRewrite pairs a decoder opened from the source stream with an encoder whose parameters it
 * writes into the output stream. Each Rewrite call decodes one packet, encodes the subtitle into a
 * reused 1 MiB buffer and swaps the result into the same packet. The constructor opens both codec
 * contexts, so it must run before any Rewrite.
 */
#include "TextSubs.h"

#include <cstring>
#include <string>

namespace qmux {

namespace {

// A decoded subtitle, freed with what the decoder put in it.
struct TSubtitle : AVSubtitle {
    // Value-initialising the base zeroes num_rects and rects, so the destructor has nothing to
    // free when decoding fills nothing in.
    TSubtitle() : AVSubtitle() {}
    ~TSubtitle() { avsubtitle_free(this); }
    // Copies are deleted because two copies would free the same rects twice.
    TSubtitle(const TSubtitle&) = delete;
    TSubtitle& operator=(const TSubtitle&) = delete;
};

TCodec NewCodec(const AVCodec* Codec) {
    // A null Codec, where no decoder or encoder was found, ends in the same error as a failed
    // allocation.
    TCodec Context(Codec ? avcodec_alloc_context3(Codec) : nullptr);
    if (!Context)
        throw TMuxError("cannot set up the subtitle conversion");
    return Context;
}

// The style header the decoder made, which the encoder takes its default
// style from.
void CopyHeader(const AVCodecContext& From, AVCodecContext& To) {
    if (!From.subtitle_header)
        return;
    // The buffer is one zeroed byte longer than the header, so the copy is NUL-terminated like
    // text.
    To.subtitle_header = static_cast<uint8_t*>(av_mallocz(From.subtitle_header_size + 1));
    if (!To.subtitle_header)
        throw TMuxError("out of memory");
    std::memcpy(To.subtitle_header, From.subtitle_header, From.subtitle_header_size);
    To.subtitle_header_size = From.subtitle_header_size;
}

} // namespace

bool IsTextSubtitle(AVCodecID Codec) {
    const AVCodecID Known[] = {AV_CODEC_ID_SUBRIP,  AV_CODEC_ID_SRT,    AV_CODEC_ID_ASS,
                               AV_CODEC_ID_SSA,     AV_CODEC_ID_WEBVTT, AV_CODEC_ID_TEXT,
                               AV_CODEC_ID_MOV_TEXT};
    for (const AVCodecID Id : Known)
        if (Id == Codec)
            return true;
    return false;
}

AVCodecID TextSubtitleTarget(const AVOutputFormat& Format, AVCodecID Codec) {
    if (!IsTextSubtitle(Codec))
        return AV_CODEC_ID_NONE;
    // The first 8 characters are compared, so any format name beginning with "matroska" matches.
    // There ASS and SSA become ASS, and every other text codec becomes SubRip.
    if (std::strncmp(Format.name, "matroska", 8) == 0)
        return Codec == AV_CODEC_ID_ASS || Codec == AV_CODEC_ID_SSA ? AV_CODEC_ID_ASS
                                                                    : AV_CODEC_ID_SUBRIP;
    if (std::strcmp(Format.name, "mp4") == 0 || std::strcmp(Format.name, "mov") == 0)
        return AV_CODEC_ID_MOV_TEXT;
    return AV_CODEC_ID_NONE;
}

bool CanRewrite(AVCodecID From, AVCodecID Target) {
    return avcodec_find_decoder(From) && avcodec_find_encoder(Target);
}

TTextRewrite::TTextRewrite(const AVStream& From, AVStream& To, AVCodecID Target)
    : Decoder(NewCodec(avcodec_find_decoder(From.codecpar->codec_id))),
      Encoder(NewCodec(avcodec_find_encoder(Target))),
      // As large as FFmpeg's own for one subtitle.
      Buffer(1 << 20) {
    Check(avcodec_parameters_to_context(Decoder.get(), From.codecpar),
          "cannot set up the subtitle conversion");
    Decoder->pkt_timebase = From.time_base;
    Check(avcodec_open2(Decoder.get(), nullptr, nullptr), "cannot open the subtitle decoder");
    // The decoder is opened first because opening it fills its subtitle_header, which is then
    // handed to the encoder.
    CopyHeader(*Decoder, *Encoder);
    // The encoder's header and time base must be set before avcodec_open2. The output stream's
    // parameters are taken only after the encoder has opened.
    Encoder->time_base = From.time_base;
    Check(avcodec_open2(Encoder.get(), nullptr, nullptr),
          std::string("cannot open the ") + avcodec_get_name(Target) + " encoder");
    Check(avcodec_parameters_from_context(To.codecpar, Encoder.get()),
          "cannot set up the subtitle conversion");
}

bool TTextRewrite::Rewrite(AVPacket& Packet) {
    TSubtitle Text;
    int Got = 0;
    Check(avcodec_decode_subtitle2(Decoder.get(), &Text, &Got, &Packet), "cannot read a subtitle");
    // A packet that decodes to nothing, or to a subtitle with no rects, gives false and is left as
    // it was read.
    if (!Got || Text.num_rects == 0)
        return false;
    // The packet keeps the timing; the encoder wants the text to show at once.
    Text.end_display_time -= Text.start_display_time;
    Text.start_display_time = 0;
    const int Size =
        avcodec_encode_subtitle(Encoder.get(), Buffer.data(), int(Buffer.size()), &Text);
    Check(Size, std::string("cannot write a subtitle as ") + Encoder->codec->name);
    TPacket Rewritten = NewPacket();
    Check(av_new_packet(Rewritten.get(), Size), "out of memory");
    std::memcpy(Rewritten->data, Buffer.data(), size_t(Size));
    Check(av_packet_copy_props(Rewritten.get(), &Packet), "out of memory");
    Rewritten->stream_index = Packet.stream_index;
    // The original's buffers are released before the move, so the caller's packet ends up holding
    // only the rewritten data. Rewritten is left blank for its owner to free.
    av_packet_unref(&Packet);
    av_packet_move_ref(&Packet, Rewritten.get());
    return true;
}

} // namespace qmux
