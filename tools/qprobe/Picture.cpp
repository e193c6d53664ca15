/*
 * Converts a decoded frame into an upright PNG file in four steps. WritePicture first works out
 * the size before the turn, then Scale converts the frame to packed RGB24 at that size, Turned
 * rotates the pixels clockwise, EncodePng compresses the result, and ReplaceFile writes it to a
 * temporary file that is renamed over Path. If any step fails, the later steps are skipped and
 * WritePicture returns a sentence saying why.
 */
#include "Picture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

#include "LavOwners.h"

namespace qprobe {

namespace {

struct TRgb {
    TSize Size;
    std::vector<uint8_t> Bytes; // 3 per pixel, rows packed
};

struct TSwsFree {
    void operator()(SwsContext* Context) const { sws_freeContext(Context); }
};

bool Scale(const TImage& Image, TSize Size, TRgb& Out) {
    std::unique_ptr<SwsContext, TSwsFree> Context(
        sws_getContext(Image.Width, Image.Height, Image.Format, Size.Width, Size.Height,
                       AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!Context)
        return false;
    Out.Size = Size;
    Out.Bytes.assign(size_t(Size.Width) * size_t(Size.Height) * 3, 0);
    uint8_t* Planes[4] = {Out.Bytes.data(), nullptr, nullptr, nullptr};
    // The row stride is exactly Width * 3 with no padding, which is the packed layout that Turned
    // and EncodePng index by.
    const int Strides[4] = {Size.Width * 3, 0, 0, 0};
    return sws_scale(Context.get(), Image.Planes, Image.Strides, 0, Image.Height, Planes,
                     Strides) == Size.Height;
}

// Turned clockwise by Rotation degrees.
TRgb Turned(const TRgb& In, int Rotation) {
    // Returning a copy here skips the pixel loop when there is nothing to turn.
    if (Rotation == 0)
        return In;
    const int W = In.Size.Width;
    const int H = In.Size.Height;
    TRgb Out;
    Out.Size = Rotation == 180 ? In.Size : TSize{H, W};
    // A turn only moves pixels, so the byte count stays the same.
    Out.Bytes.resize(In.Bytes.size());
    for (int Y = 0; Y < Out.Size.Height; ++Y)
        for (int X = 0; X < Out.Size.Width; ++X) {
            // For a 4x2 input at 90 degrees, output pixel (0,0) takes source (0,1), the
            // bottom-left pixel, which becomes top-left after a clockwise turn. Any Rotation other
            // than 90 or 180 follows the 270 formulas.
            const int SourceX = Rotation == 90 ? Y : Rotation == 180 ? W - 1 - X : W - 1 - Y;
            const int SourceY = Rotation == 90 ? H - 1 - X : Rotation == 180 ? H - 1 - Y : X;
            std::memcpy(&Out.Bytes[(size_t(Y) * Out.Size.Width + X) * 3],
                        &In.Bytes[(size_t(SourceY) * W + SourceX) * 3], 3);
        }
    return Out;
}

// The frame is sent, then a null frame flushes the encoder, and only the first packet received is
// kept as the PNG bytes.
bool EncodePng(const TRgb& Image, std::string& Png) {
    const AVCodec* Codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    lav::TCodec Context(Codec ? avcodec_alloc_context3(Codec) : nullptr);
    lav::TFrame Frame(av_frame_alloc());
    lav::TPacket Packet(av_packet_alloc());
    if (!Context || !Frame || !Packet)
        return false;
    Context->width = Image.Size.Width;
    Context->height = Image.Size.Height;
    Context->pix_fmt = AV_PIX_FMT_RGB24;
    Context->time_base = {1, 25};
    if (avcodec_open2(Context.get(), Codec, nullptr) < 0)
        return false;
    Frame->format = AV_PIX_FMT_RGB24;
    Frame->width = Image.Size.Width;
    Frame->height = Image.Size.Height;
    // The frame points into Image's bytes instead of owning a buffer, so Image must outlive the
    // encode.
    Frame->data[0] = const_cast<uint8_t*>(Image.Bytes.data());
    Frame->linesize[0] = Image.Size.Width * 3;
    if (avcodec_send_frame(Context.get(), Frame.get()) < 0 ||
        avcodec_send_frame(Context.get(), nullptr) < 0 ||
        avcodec_receive_packet(Context.get(), Packet.get()) < 0)
        return false;
    Png.assign(reinterpret_cast<const char*>(Packet->data), size_t(Packet->size));
    return true;
}

// Short writes are continued from where they stopped, and EINTR is retried. A write of zero bytes
// counts as a failure, so the loop cannot spin.
bool WriteAll(int Fd, const std::string& Data) {
    for (size_t Done = 0; Done < Data.size();) {
        const ssize_t Wrote = write(Fd, Data.data() + Done, Data.size() - Done);
        if (Wrote < 0 && errno == EINTR)
            continue;
        if (Wrote <= 0)
            return false;
        Done += size_t(Wrote);
    }
    return true;
}

// Empty text when Path now holds Data whole.
std::string ReplaceFile(const std::string& Path, const std::string& Data) {
    // mkstemp fills in the six X's in place. Keeping the temporary file beside Path keeps the
    // rename on one filesystem.
    std::string Temporary = Path + ".XXXXXX";
    const int Fd = mkstemp(Temporary.data());
    if (Fd < 0)
        return "The picture cannot be written: " + std::string(std::strerror(errno)) + ".";
    const bool Written = WriteAll(Fd, Data);
    // errno is saved now because close could overwrite it.
    const int Error = Written ? 0 : errno;
    // close runs first on every path, so the descriptor never leaks. The temporary file is removed
    // after any failure.
    if (close(Fd) != 0 || !Written || std::rename(Temporary.c_str(), Path.c_str()) != 0) {
        const std::string Reason = std::strerror(Error ? Error : errno);
        unlink(Temporary.c_str());
        return "The picture cannot be written: " + Reason + ".";
    }
    return {};
}

} // namespace

std::string WritePicture(const TImage& Image, TSize Upright, int Rotation,
                         const std::string& Path) {
    const bool Across = Rotation == 90 || Rotation == 270;
    // An Upright of 640x360 with Rotation 90 is scaled to 360x640, and the turn then yields
    // 640x360.
    const TSize Before = Across ? TSize{Upright.Height, Upright.Width} : Upright;
    TRgb Scaled;
    if (Before.Width <= 0 || Before.Height <= 0 || !Scale(Image, Before, Scaled))
        return "The picture cannot be converted.";
    std::string Png;
    if (!EncodePng(Turned(Scaled, Rotation), Png))
        return "The picture cannot be encoded as PNG.";
    return ReplaceFile(Path, Png);
}

} // namespace qprobe
