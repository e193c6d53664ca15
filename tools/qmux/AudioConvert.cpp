#include "AudioConvert.h"

#include <algorithm>

namespace qmux {

namespace {

const AVCodec* AacEncoder() {
    return avcodec_find_encoder(AV_CODEC_ID_AAC);
}

// A layout the encoder takes with the source's channels, else stereo; an
// unordered one counts as the usual one of its size.
AVChannelLayout AacLayout(const AVChannelLayout& Source) {
    AVChannelLayout Wanted{};
    if (Source.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&Source) == 0)
        av_channel_layout_default(&Wanted, std::max(Source.nb_channels, 1));
    else
        av_channel_layout_copy(&Wanted, &Source);
    const AVCodec* Codec = AacEncoder();
    const AVChannelLayout* Known = Codec ? Codec->ch_layouts : nullptr;
    for (const AVChannelLayout* Layout = Known; Layout && Layout->nb_channels; ++Layout)
        if (av_channel_layout_compare(Layout, &Wanted) == 0)
            return Wanted;
    for (const AVChannelLayout* Layout = Known; Layout && Layout->nb_channels; ++Layout)
        if (Layout->nb_channels == Wanted.nb_channels) {
            av_channel_layout_uninit(&Wanted);
            av_channel_layout_copy(&Wanted, Layout);
            return Wanted;
        }
    if (!Known && Wanted.nb_channels <= 8)
        return Wanted;
    av_channel_layout_uninit(&Wanted);
    av_channel_layout_default(&Wanted, 2);
    return Wanted;
}

int AacRate(int Source) {
    const AVCodec* Codec = AacEncoder();
    for (const int* Rate = Codec ? Codec->supported_samplerates : nullptr; Rate && *Rate; ++Rate)
        if (*Rate == Source)
            return Source;
    return 48000;
}

TCodec NewCodec(const AVCodec* Codec) {
    TCodec Context(Codec ? avcodec_alloc_context3(Codec) : nullptr);
    if (!Context)
        throw TMuxError("cannot set up the audio conversion");
    return Context;
}

TFrame NewFrame() {
    TFrame Frame(av_frame_alloc());
    if (!Frame)
        throw TMuxError("out of memory");
    return Frame;
}

} // namespace

bool CanConvertToAac(const AVCodecParameters& Stream) {
    return avcodec_find_decoder(Stream.codec_id) && AacEncoder();
}

int64_t AacBitrate(const AVCodecParameters& Stream) {
    AVChannelLayout Layout = AacLayout(Stream.ch_layout);
    const int64_t Rate = std::min<int64_t>(64000 * Layout.nb_channels, 512000);
    av_channel_layout_uninit(&Layout);
    return Rate;
}

TAacConvert::TAacConvert(const AVStream& From, AVStream& To, const AVOutputFormat& Format)
    : SourceBase(From.time_base), Decoder(NewCodec(avcodec_find_decoder(From.codecpar->codec_id))),
      Encoder(NewCodec(AacEncoder())) {
    Check(avcodec_parameters_to_context(Decoder.get(), From.codecpar),
          "cannot set up the audio conversion");
    Decoder->pkt_timebase = From.time_base;
    Check(avcodec_open2(Decoder.get(), nullptr, nullptr), "cannot open the audio decoder");
    Encoder->ch_layout = AacLayout(From.codecpar->ch_layout);
    Encoder->sample_rate = AacRate(From.codecpar->sample_rate);
    Encoder->sample_fmt =
        Encoder->codec->sample_fmts ? Encoder->codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    Encoder->bit_rate = AacBitrate(*From.codecpar);
    Encoder->time_base = {1, Encoder->sample_rate};
    if (Format.flags & AVFMT_GLOBALHEADER)
        Encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    Check(avcodec_open2(Encoder.get(), nullptr, nullptr), "cannot open the AAC encoder");
    Check(avcodec_parameters_from_context(To.codecpar, Encoder.get()),
          "cannot set up the audio conversion");
    To.time_base = Encoder->time_base;
    Fifo.reset(av_audio_fifo_alloc(Encoder->sample_fmt, Encoder->ch_layout.nb_channels, 1));
    if (!Fifo)
        throw TMuxError("out of memory");
}

int64_t TAacConvert::Lead() const {
    return av_rescale_q(Encoder->initial_padding, Encoder->time_base, AV_TIME_BASE_Q);
}

void TAacConvert::Send(const AVPacket* Packet) {
    const int Sent = avcodec_send_packet(Decoder.get(), Packet);
    // A damaged packet costs its own samples only.
    if (Sent != AVERROR_INVALIDDATA)
        Check(Sent, "cannot decode the audio");
    TFrame Decoded = NewFrame();
    for (;;) {
        const int Code = avcodec_receive_frame(Decoder.get(), Decoded.get());
        if (Code == AVERROR(EAGAIN) || Code == AVERROR_EOF)
            break;
        if (Code == AVERROR_INVALIDDATA)
            continue;
        Check(Code, "cannot decode the audio");
        Queue(*Decoded);
        av_frame_unref(Decoded.get());
        Encode(false);
    }
    if (!Packet)
        Encode(true);
}

void TAacConvert::Queue(const AVFrame& Decoded) {
    if (!Resampler) {
        AVChannelLayout In{};
        if (Decoded.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&In, Decoded.ch_layout.nb_channels);
        else
            Check(av_channel_layout_copy(&In, &Decoded.ch_layout), "out of memory");
        SwrContext* Raw = nullptr;
        const int Code = swr_alloc_set_opts2(
            &Raw, &Encoder->ch_layout, Encoder->sample_fmt, Encoder->sample_rate, &In,
            AVSampleFormat(Decoded.format), Decoded.sample_rate, 0, nullptr);
        av_channel_layout_uninit(&In);
        Resampler.reset(Raw);
        Check(Code < 0 ? Code : swr_init(Resampler.get()), "cannot set up the audio conversion");
        const int64_t First = Decoded.best_effort_timestamp;
        NextPts = First == AV_NOPTS_VALUE ? 0 : av_rescale_q(First, SourceBase, Encoder->time_base);
    }
    const int Room = swr_get_out_samples(Resampler.get(), Decoded.nb_samples);
    TFrame Converted = NewFrame();
    Converted->format = Encoder->sample_fmt;
    Converted->nb_samples = std::max(Room, 1);
    Check(av_channel_layout_copy(&Converted->ch_layout, &Encoder->ch_layout), "out of memory");
    Check(av_frame_get_buffer(Converted.get(), 0), "out of memory");
    const int Made = swr_convert(
        Resampler.get(), Converted->data, Converted->nb_samples,
        Decoded.nb_samples ? const_cast<const uint8_t**>(Decoded.extended_data) : nullptr,
        Decoded.nb_samples);
    Check(Made, "cannot convert the audio");
    Check(av_audio_fifo_write(Fifo.get(), reinterpret_cast<void**>(Converted->data), Made),
          "out of memory");
}

// Whole frames as they fill; at the end, what the resampler holds and the
// encoder's own tail.
void TAacConvert::Encode(bool Ending) {
    if (Ending && Resampler) {
        TFrame Rest = NewFrame();
        Rest->nb_samples = 0;
        Queue(*Rest);
    }
    const int Size = Encoder->frame_size;
    while (av_audio_fifo_size(Fifo.get()) >= Size ||
           (Ending && av_audio_fifo_size(Fifo.get()) > 0)) {
        TFrame Frame = NewFrame();
        Frame->nb_samples = std::min(Size, av_audio_fifo_size(Fifo.get()));
        Frame->format = Encoder->sample_fmt;
        Frame->sample_rate = Encoder->sample_rate;
        Check(av_channel_layout_copy(&Frame->ch_layout, &Encoder->ch_layout), "out of memory");
        Check(av_frame_get_buffer(Frame.get(), 0), "out of memory");
        Check(av_audio_fifo_read(Fifo.get(), reinterpret_cast<void**>(Frame->data),
                                 Frame->nb_samples),
              "cannot convert the audio");
        Frame->pts = NextPts;
        NextPts += Frame->nb_samples;
        Check(avcodec_send_frame(Encoder.get(), Frame.get()), "cannot encode the audio");
        Drain();
    }
    if (Ending) {
        Check(avcodec_send_frame(Encoder.get(), nullptr), "cannot encode the audio");
        Drain();
    }
}

void TAacConvert::Drain() {
    for (;;) {
        TPacket Packet = NewPacket();
        const int Code = avcodec_receive_packet(Encoder.get(), Packet.get());
        if (Code == AVERROR(EAGAIN) || Code == AVERROR_EOF)
            return;
        Check(Code, "cannot encode the audio");
        Ready.push_back(std::move(Packet));
    }
}

bool TAacConvert::Take(TPacket& Packet) {
    if (Ready.empty())
        return false;
    Packet = std::move(Ready.front());
    Ready.pop_front();
    return true;
}

} // namespace qmux
