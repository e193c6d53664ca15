#include "ImageFile.h"

#include "Clips.h"
#include "FFmsConvert.h"
#include "Functions.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qavs {

namespace {

// Larger files are no pictures a script means.
constexpr off_t MaxFileBytes = off_t{1} << 30;

class Descriptor {
  public:
    explicit Descriptor(int Fd) : FFd(Fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (FFd >= 0)
            close(FFd);
    }
    int Get() const { return FFd; }

  private:
    int FFd;
};

struct CodecFreer {
    void operator()(AVCodecContext* C) const { avcodec_free_context(&C); }
};
struct PacketFreer {
    void operator()(AVPacket* P) const { av_packet_free(&P); }
};
struct InputCloser {
    void operator()(AVFormatContext* C) const { avformat_close_input(&C); }
};
struct IoFreer {
    void operator()(AVIOContext* Io) const {
        av_freep(&Io->buffer);
        avio_context_free(&Io);
    }
};
using FramePtr = std::unique_ptr<AVFrame, AvFrameFreer>;

std::string Quoted(const std::string& Path) {
    return "\"" + Path + "\"";
}

std::string AvText(int Code) {
    char Text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(Code, Text, sizeof Text);
    return Text;
}

// The file's bytes, followed by the zero padding that FFmpeg's probes and
// decoders may read past the end.
std::vector<uint8_t> ReadBytes(const std::string& Caller, const std::string& Path) {
    const auto Refuse = [&](int Code) {
        return EvalError(Caller + ": cannot open " + Quoted(Path) + ": " + std::strerror(Code));
    };
    // A named pipe would keep the open waiting for a writer.
    const Descriptor File(open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat Info {};
    if (File.Get() < 0 || fstat(File.Get(), &Info) != 0)
        throw Refuse(errno);
    if (S_ISDIR(Info.st_mode))
        throw Refuse(EISDIR);
    if (!S_ISREG(Info.st_mode))
        throw EvalError(Caller + ": " + Quoted(Path) + " is not a regular file");
    const auto TooLarge = [&] {
        return EvalError(Caller + ": " + Quoted(Path) + " is too large for a picture");
    };
    if (Info.st_size > MaxFileBytes)
        throw TooLarge();
    // One byte more than the size shows a file that grew meanwhile.
    std::vector<uint8_t> Bytes(static_cast<std::size_t>(Info.st_size) + 1);
    std::size_t Used = 0;
    for (;;) {
        if (Used == Bytes.size()) {
            if (Used > static_cast<std::size_t>(MaxFileBytes))
                throw TooLarge();
            Bytes.resize(Used * 2);
        }
        const ssize_t Got = read(File.Get(), Bytes.data() + Used, Bytes.size() - Used);
        if (Got < 0 && errno == EINTR)
            continue;
        if (Got < 0)
            throw Refuse(errno);
        if (Got == 0)
            break;
        Used += static_cast<std::size_t>(Got);
    }
    if (Used == 0)
        throw EvalError(Caller + ": " + Quoted(Path) + " is empty");
    Bytes.resize(Used);
    Bytes.resize(Used + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    return Bytes;
}

struct MemoryInput {
    const uint8_t* Data;
    int64_t Size;
    int64_t At = 0;
};

int ReadPart(void* Opaque, uint8_t* To, int Wanted) {
    MemoryInput& In = *static_cast<MemoryInput*>(Opaque);
    const int64_t Count = std::min<int64_t>(Wanted, In.Size - In.At);
    if (Count <= 0)
        return AVERROR_EOF;
    std::memcpy(To, In.Data + In.At, static_cast<std::size_t>(Count));
    In.At += Count;
    return static_cast<int>(Count);
}

int64_t SeekTo(void* Opaque, int64_t Offset, int Whence) {
    MemoryInput& In = *static_cast<MemoryInput*>(Opaque);
    if (Whence == AVSEEK_SIZE)
        return In.Size;
    const int64_t Base = (Whence & 3) == SEEK_CUR ? In.At : (Whence & 3) == SEEK_END ? In.Size : 0;
    if (Offset > In.Size - Base || Base + Offset < 0)
        return AVERROR(EINVAL);
    In.At = Base + Offset;
    return In.At;
}

class Decoded {
  public:
    Decoded(std::string Caller, std::string Path)
        : FCaller(std::move(Caller)), FPath(std::move(Path)) {}
    FramePtr Picture(const std::vector<uint8_t>& Bytes);

  private:
    std::string FCaller, FPath;

    EvalError Failure(const std::string& Reason) const {
        return EvalError(FCaller + ": cannot read " + Quoted(FPath) + ": " + Reason);
    }
    FramePtr Demuxed(const AVInputFormat& Format, MemoryInput& In);
    FramePtr Decode(AVCodecID Codec, const AVCodecParameters* Parameters, const AVPacket& Packet);
};

// Found by its bytes (PNG, JPEG, BMP, TIFF, WebP, GIF, ...) where a demuxer
// knows them, else by the name's extension, as FFmpeg's image2 names
// codecs (TGA), with the whole file as the one packet.
FramePtr Decoded::Picture(const std::vector<uint8_t>& Bytes) {
    const int64_t Size = static_cast<int64_t>(Bytes.size()) - AV_INPUT_BUFFER_PADDING_SIZE;
    // The probes take the start of the file, followed by zeros.
    const std::size_t Probed = static_cast<std::size_t>(std::min<int64_t>(Size, 1 << 20));
    std::vector<uint8_t> Start(Bytes.begin(), Bytes.begin() + static_cast<std::ptrdiff_t>(Probed));
    Start.resize(Probed + AVPROBE_PADDING_SIZE, 0);
    AVProbeData Probe{"", Start.data(), static_cast<int>(Probed), nullptr};
    int Score = 0;
    const AVInputFormat* Format = av_probe_input_format3(&Probe, 1, &Score);
    MemoryInput In{Bytes.data(), Size};
    // A format that opens files by itself would take the name's pattern.
    if (Format && !(Format->flags & AVFMT_NOFILE))
        return Demuxed(*Format, In);
    const AVCodecID Codec = av_guess_codec(av_guess_format("image2", nullptr, nullptr), nullptr,
                                           FPath.c_str(), nullptr, AVMEDIA_TYPE_VIDEO);
    if (Codec == AV_CODEC_ID_NONE)
        throw Failure("not a picture that FFmpeg can decode");
    const std::unique_ptr<AVPacket, PacketFreer> Packet(av_packet_alloc());
    if (!Packet)
        throw std::bad_alloc();
    Packet->data = const_cast<uint8_t*>(Bytes.data());
    Packet->size = static_cast<int>(Size);
    return Decode(Codec, nullptr, *Packet);
}

FramePtr Decoded::Demuxed(const AVInputFormat& Format, MemoryInput& In) {
    constexpr int Chunk = 1 << 16;
    auto* Buffer = static_cast<unsigned char*>(av_malloc(Chunk));
    AVIOContext* Io =
        Buffer ? avio_alloc_context(Buffer, Chunk, 0, &In, ReadPart, nullptr, SeekTo) : nullptr;
    if (!Io)
        av_free(Buffer);
    const std::unique_ptr<AVIOContext, IoFreer> Reader(Io);
    AVFormatContext* Opened = avformat_alloc_context();
    if (!Reader || !Opened) {
        avformat_free_context(Opened);
        throw std::bad_alloc();
    }
    Opened->pb = Reader.get();
    Opened->flags |= AVFMT_FLAG_CUSTOM_IO;
    // avformat_open_input frees the context when it fails.
    if (const int Failed = avformat_open_input(&Opened, "", &Format, nullptr); Failed < 0)
        throw Failure(AvText(Failed));
    const std::unique_ptr<AVFormatContext, InputCloser> Input(Opened);
    const int Stream = av_find_best_stream(Input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (Stream < 0)
        throw Failure("it holds no picture");
    const std::unique_ptr<AVPacket, PacketFreer> Packet(av_packet_alloc());
    if (!Packet)
        throw std::bad_alloc();
    for (;;) {
        if (const int Failed = av_read_frame(Input.get(), Packet.get()); Failed < 0)
            throw Failure(AvText(Failed));
        if (Packet->stream_index == Stream)
            break;
        av_packet_unref(Packet.get());
    }
    const AVCodecParameters* Parameters = Input->streams[Stream]->codecpar;
    return Decode(Parameters->codec_id, Parameters, *Packet);
}

FramePtr Decoded::Decode(AVCodecID Id, const AVCodecParameters* Parameters,
                         const AVPacket& Packet) {
    const AVCodec* Codec = avcodec_find_decoder(Id);
    if (!Codec)
        throw Failure(std::string("FFmpeg has no decoder for ") + avcodec_get_name(Id));
    const std::unique_ptr<AVCodecContext, CodecFreer> Context(avcodec_alloc_context3(Codec));
    FramePtr Picture(av_frame_alloc());
    if (!Context || !Picture)
        throw std::bad_alloc();
    if (Parameters && avcodec_parameters_to_context(Context.get(), Parameters) < 0)
        throw std::bad_alloc();
    Context->thread_count = 1;
    int Result = avcodec_open2(Context.get(), Codec, nullptr);
    if (Result >= 0)
        Result = avcodec_send_packet(Context.get(), &Packet);
    if (Result >= 0)
        Result = avcodec_send_packet(Context.get(), nullptr);
    if (Result >= 0)
        Result = avcodec_receive_frame(Context.get(), Picture.get());
    if (Result < 0)
        throw Failure(AvText(Result));
    return Picture;
}

bool IsGrey(const AVPixFmtDescriptor& Format) {
    return !(Format.flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) &&
           Format.nb_components <= 2;
}

int SwsMatrix(int ColorSpace) {
    switch (ColorSpace) {
    case AVCOL_SPC_BT709:
        return SWS_CS_ITU709;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return SWS_CS_BT2020;
    default:
        return SWS_CS_ITU601;
    }
}

// The picture in Target's FFmpeg format, rows as the frame holds them.
void Scale(const AVFrame& From, AVPixelFormat Target, Frame& To, const std::string& Caller) {
    const AVPixelFormat Source = WithoutRange(From.format);
    const AVPixFmtDescriptor* Described = av_pix_fmt_desc_get(Source);
    const std::unique_ptr<SwsContext, ScalerFreer> Scaler(sws_getContext(
        From.width, From.height, Source, From.width, From.height, Target,
        SWS_BICUBIC | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP | SWS_ACCURATE_RND | SWS_BITEXACT,
        nullptr, nullptr, nullptr));
    if (!Scaler || !Described)
        throw EvalError(Caller + ": pictures in " + (Described ? Described->name : "this format") +
                        " cannot be converted");
    // Grey files and JPEG's YUV are full range.
    const int Full =
        Source != From.format || From.color_range == AVCOL_RANGE_JPEG || IsGrey(*Described);
    const int* Matrix = sws_getCoefficients(SwsMatrix(From.colorspace));
    sws_setColorspaceDetails(Scaler.get(), Matrix, Full, Matrix,
                             Target == AV_PIX_FMT_GRAY8 ? Full : 1, 0, 1 << 16, 1 << 16);
    const FramePtr Out(av_frame_alloc());
    if (!Out)
        throw std::bad_alloc();
    Out->format = Target;
    Out->width = From.width;
    Out->height = From.height;
    // FFmpeg's padded rows: swscale's vector code may write past a row's end.
    if (av_frame_get_buffer(Out.get(), 0) < 0)
        throw std::bad_alloc();
    sws_scale(Scaler.get(), From.data, From.linesize, 0, From.height, Out->data, Out->linesize);
    const std::size_t Bytes = static_cast<std::size_t>(To.RowBytes(0));
    for (int Y = 0; Y < To.Height; ++Y)
        std::memcpy(To.PlaneData(0) + Bytes * static_cast<std::size_t>(Y),
                    Out->data[0] + static_cast<std::ptrdiff_t>(Out->linesize[0]) * Y, Bytes);
}

// DevIL's luminance of RGB, in its single precision and cut down, as
// Avisynth's ImageSource gives a colour picture as Y8.
void Luminance(const Frame& Bgr, Frame& Grey) {
    const uint8_t* In = Bgr.PlaneData(0);
    uint8_t* Out = Grey.PlaneData(0);
    const std::size_t Pixels = static_cast<std::size_t>(Grey.Width) * Grey.Height;
    for (std::size_t I = 0; I < Pixels; ++I, In += 3) {
        float Sum = 0;
        Sum += In[2] * 0.212671f;
        Sum += In[1] * 0.715160f;
        Sum += In[0] * 0.072169f;
        Out[I] = static_cast<uint8_t>(Sum);
    }
}

} // namespace

std::shared_ptr<Frame> ReadImage(const std::string& Caller, const std::string& Path,
                                 PixelType Type) {
    const FramePtr Picture = Decoded(Caller, Path).Picture(ReadBytes(Caller, Path));
    CheckFrameSize(Caller, Picture->width, Picture->height, Type);
    std::shared_ptr<Frame> Out = NewFrame(Picture->width, Picture->height, Type);
    const AVPixFmtDescriptor* Format =
        av_pix_fmt_desc_get(static_cast<AVPixelFormat>(Picture->format));
    if (Type == PixelType::Y8 && Format && !IsGrey(*Format)) {
        const std::shared_ptr<Frame> Colour =
            NewFrame(Picture->width, Picture->height, PixelType::RGB24);
        Scale(*Picture, AV_PIX_FMT_BGR24, *Colour, Caller);
        Luminance(*Colour, *Out);
        return Out;
    }
    Scale(*Picture, AvFormatOf(Type), *Out, Caller);
    return Out;
}

} // namespace qavs
