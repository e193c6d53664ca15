/*
 * Reads a video file's facts for qprobe and, when asked, writes a picture from its middle.
 * ProbeMedia opens the file for local-file access only, picks the best video stream, fills the
 * TFacts from the container and stream headers, and lists the audio and subtitle tracks. A decoder
 * is opened only when the headers leave the field order unknown or a picture is wanted. In that
 * case the first decoded frame settles the field order, and MiddlePicture seeks and decodes again
 * with the same decoder. Any failure goes into the result's Error, and the facts read so far stay
 * set.
 */
#include "Media.h"

#include "Picture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <memory>

#include "LavOwners.h"

namespace qprobe {

namespace {

using lav::TCodec;
using lav::TFrame;
using lav::TInput;
using lav::TPacket;

std::string ErrorText(int Code) {
    char Text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(Code, Text, sizeof Text);
    return Text;
}

// Only the local file: a name such as "http:x" or "concat:a|b" stays a name.
TInput OpenInput(const std::string& Path, std::string& Error) {
    AVFormatContext* Raw = avformat_alloc_context();
    // The whitelist and the "file:" prefix together keep every path a local file name, so a name
    // such as "http:x" is not fetched.
    if (!Raw || !(Raw->protocol_whitelist = av_strdup("file"))) {
        avformat_free_context(Raw);
        Error = "Out of memory.";
        return nullptr;
    }
    const int Opened = avformat_open_input(&Raw, ("file:" + Path).c_str(), nullptr, nullptr);
    if (Opened < 0) {
        Error = "The file cannot be read as media: " + ErrorText(Opened) + ".";
        return nullptr;
    }
    TInput Input(Raw);
    const int Found = avformat_find_stream_info(Input.get(), nullptr);
    if (Found < 0) {
        Error = "The file's streams cannot be read: " + ErrorText(Found) + ".";
        return nullptr;
    }
    return Input;
}

const uint8_t* DisplayMatrix(const AVStream* Stream) {
#if LIBAVFORMAT_VERSION_INT >= AV_VERSION_INT(60, 15, 100)
    const AVPacketSideData* Data =
        av_packet_side_data_get(Stream->codecpar->coded_side_data,
                                Stream->codecpar->nb_coded_side_data, AV_PKT_DATA_DISPLAYMATRIX);
    // A display matrix is nine 32-bit values, so shorter side data is ignored. From libavformat
    // 60.15.100 the matrix sits in the codec parameters; before that it is on the stream.
    return Data && Data->size >= 9 * 4 ? Data->data : nullptr;
#else
    size_t Size = 0;
    const uint8_t* Data = av_stream_get_side_data(Stream, AV_PKT_DATA_DISPLAYMATRIX, &Size);
    return Data && Size >= 9 * 4 ? Data : nullptr;
#endif
}

int RotationOf(const AVStream* Stream) {
    const uint8_t* Matrix = DisplayMatrix(Stream);
    // av_display_rotation_get gives a counter-clockwise angle, which ClockwiseTurn turns into the
    // quarter turn that undoes it. No matrix means no turn.
    return Matrix ? ClockwiseTurn(av_display_rotation_get(reinterpret_cast<const int32_t*>(Matrix)))
                  : 0;
}

TRate RateOf(AVRational Value) {
    return {Value.num, Value.den};
}

std::string InterlacingOf(AVFieldOrder Order) {
    switch (Order) {
    case AV_FIELD_PROGRESSIVE:
        return "progressive";
    // TT and TB map to "tff", and BB and BT to "bff". Any other value stays "unknown", which makes
    // ProbeMedia decode a frame to find out.
    case AV_FIELD_TT:
    case AV_FIELD_TB:
        return "tff";
    case AV_FIELD_BB:
    case AV_FIELD_BT:
        return "bff";
    default:
        return "unknown";
    }
}

double SecondsOf(const AVFormatContext& Input, const AVStream& Stream) {
    // The container's duration, in AV_TIME_BASE microseconds, wins over the stream's, which is
    // counted in the stream's time base. 0 means unknown. For example, 90,000,000 gives 90
    // seconds.
    if (Input.duration != AV_NOPTS_VALUE && Input.duration > 0)
        return double(Input.duration) / AV_TIME_BASE;
    if (Stream.duration != AV_NOPTS_VALUE && Stream.duration > 0)
        return double(Stream.duration) * av_q2d(Stream.time_base);
    return 0;
}

void ReadVideo(const AVFormatContext& Input, const AVStream& Stream, TFacts& Facts) {
    const AVCodecParameters& Par = *Stream.codecpar;
    // A format without a long name shows its short name in both fields.
    Facts.Container = Input.iformat->name ? Input.iformat->name : "";
    Facts.ContainerName = Input.iformat->long_name ? Input.iformat->long_name : Facts.Container;
    Facts.Duration = SecondsOf(Input, Stream);
    Facts.Coded = {Par.width, Par.height};
    Facts.Rotation = RotationOf(&Stream);
    const AVRational Aspect =
        Stream.sample_aspect_ratio.num ? Stream.sample_aspect_ratio : Par.sample_aspect_ratio;
    Facts.Display = DisplaySize(Facts.Coded, RateOf(Aspect), Facts.Rotation);
    const TRate Average = RateOf(Stream.avg_frame_rate);
    const TRate Base = RateOf(Stream.r_frame_rate);
    // The average rate is preferred. When both rates are known and differ by more than half a
    // percent, the stream counts as variable rate.
    Facts.Rate = Average.Valid() ? Average : Base;
    Facts.VariableRate = RatesDiffer(Average, Base);
    Facts.Frames = Stream.nb_frames;
    // When the header gives no frame count (0 or less), an estimate from duration and rate is used
    // instead and flagged as an estimate.
    Facts.FramesEstimated = Facts.Frames <= 0;
    if (Facts.FramesEstimated)
        Facts.Frames = EstimatedFrames(Facts.Duration, Facts.Rate);
    Facts.Interlacing = InterlacingOf(Par.field_order);
}

TTrack TrackOf(const AVStream& Stream) {
    TTrack Track;
    Track.Index = Stream.index;
    // An empty language tag keeps the default "und".
    if (const AVDictionaryEntry* Tag = av_dict_get(Stream.metadata, "language", nullptr, 0);
        Tag && Tag->value[0])
        Track.Language = Tag->value;
    Track.Codec = avcodec_get_name(Stream.codecpar->codec_id);
    // Channels is filled for subtitles too, but it is written out only for audio.
    Track.Channels = Stream.codecpar->ch_layout.nb_channels;
    Track.Default = (Stream.disposition & AV_DISPOSITION_DEFAULT) != 0;
    return Track;
}

void ReadTracks(const AVFormatContext& Input, TFacts& Facts) {
    for (unsigned I = 0; I < Input.nb_streams; ++I) {
        const AVStream& Stream = *Input.streams[I];
        if (Stream.codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            Facts.Audio.push_back(TrackOf(Stream));
        else if (Stream.codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE)
            Facts.Subtitles.push_back(TrackOf(Stream));
    }
}

TCodec OpenDecoder(const AVStream& Stream) {
    const AVCodec* Codec = avcodec_find_decoder(Stream.codecpar->codec_id);
    // Any failure, including a codec with no decoder, gives null.
    TCodec Context(Codec ? avcodec_alloc_context3(Codec) : nullptr);
    if (!Context || avcodec_parameters_to_context(Context.get(), Stream.codecpar) < 0 ||
        avcodec_open2(Context.get(), Codec, nullptr) < 0)
        return nullptr;
    return Context;
}

// The next frame of the stream, flushing the decoder at the end of the file.
bool DecodeNext(AVFormatContext& Input, int Index, AVCodecContext& Decoder, AVFrame& Frame) {
    TPacket Packet(av_packet_alloc());
    bool Ended = false;
    while (Packet) {
        const int Received = avcodec_receive_frame(&Decoder, &Frame);
        if (Received >= 0)
            return true;
        // EAGAIN means the decoder wants another packet. Any other error, including the end of
        // drained output, stops the search, and so does an EAGAIN after the flush.
        if (Received != AVERROR(EAGAIN) || Ended)
            return false;
        if (av_read_frame(&Input, Packet.get()) < 0) {
            // At end of file a null packet is sent once to drain the frames the decoder still
            // holds. Ended makes the next receive final.
            Ended = true;
            avcodec_send_packet(&Decoder, nullptr);
            continue;
        }
        // Packets of other streams are read and dropped.
        if (Packet->stream_index == Index)
            avcodec_send_packet(&Decoder, Packet.get());
        av_packet_unref(Packet.get());
    }
    return false;
}

std::string FrameFieldOrder(const AVFrame& Frame) {
#ifdef AV_FRAME_FLAG_INTERLACED
    return FieldOrderName(Frame.flags & AV_FRAME_FLAG_INTERLACED,
                          Frame.flags & AV_FRAME_FLAG_TOP_FIELD_FIRST);
#else
    return FieldOrderName(Frame.interlaced_frame, Frame.top_field_first);
#endif
}

// The frame after a seek to the middle; empty text when written.
std::string MiddlePicture(AVFormatContext& Input, int Index, AVCodecContext& Decoder,
                          const TFacts& Facts, const std::string& Path) {
    if (Facts.Duration > 0) {
        // Example: a 120-second file seeks to 60,000,000 microseconds past its start time.
        // BACKWARD lands on a key frame at or before that point.
        const auto Middle = int64_t(Facts.Duration / 2 * AV_TIME_BASE);
        const int64_t Start = Input.start_time == AV_NOPTS_VALUE ? 0 : Input.start_time;
        // The decoder is flushed only after a successful seek, so frames buffered from before the
        // seek are not returned. If the seek fails or the duration is unknown, the next frame from
        // the current position is used.
        if (av_seek_frame(&Input, -1, Start + Middle, AVSEEK_FLAG_BACKWARD) >= 0)
            avcodec_flush_buffers(&Decoder);
    }
    TFrame Frame(av_frame_alloc());
    if (!Frame || !DecodeNext(Input, Index, Decoder, *Frame))
        return "No picture can be decoded from the video.";
    // The frame's planes and strides go to WritePicture, together with the display size bounded to
    // 640 wide and the turn to apply.
    const TImage Image{AVPixelFormat(Frame->format), Frame->width, Frame->height, Frame->data,
                       Frame->linesize};
    return WritePicture(Image, PictureSize(Facts.Display), Facts.Rotation, Path);
}

} // namespace

TReadResult ProbeMedia(const std::string& Path, const std::string& PicturePath) {
    TReadResult Result;
    TInput Input = OpenInput(Path, Result.Error);
    if (!Input)
        return Result;
    const int Index = av_find_best_stream(Input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // An attached picture, such as cover art, is a video stream to libavformat but not a video, so
    // it is refused.
    if (Index < 0 || Input->streams[Index]->disposition & AV_DISPOSITION_ATTACHED_PIC) {
        Result.Error = "The file holds no video.";
        return Result;
    }
    TFacts& Facts = Result.Facts;
    Facts.Kind = "media";
    ReadVideo(*Input, *Input->streams[Index], Facts);
    ReadTracks(*Input, Facts);
    // When the headers give the field order and no picture is wanted, no decoder is needed.
    if (Facts.Interlacing != "unknown" && PicturePath.empty())
        return Result;
    TCodec Decoder = OpenDecoder(*Input->streams[Index]);
    if (!Decoder) {
        Result.Error = "The video's codec cannot be decoded.";
        return Result;
    }
    if (Facts.Interlacing == "unknown") {
        TFrame First(av_frame_alloc());
        // A frame that cannot be decoded leaves the field order "unknown" without making it an
        // error.
        if (First && DecodeNext(*Input, Index, *Decoder, *First))
            Facts.Interlacing = FrameFieldOrder(*First);
    }
    if (!PicturePath.empty())
        Result.Error = MiddlePicture(*Input, Index, *Decoder, Facts, PicturePath);
    return Result;
}

} // namespace qprobe
