#include "FFmsConvert.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <cstring>
#include <new>

namespace qavs {

AVPixelFormat WithoutRange(int Format) {
    switch (Format) {
    case AV_PIX_FMT_YUVJ420P:
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        return AV_PIX_FMT_YUV440P;
    default:
        return static_cast<AVPixelFormat>(Format);
    }
}

AVPixelFormat AvFormatOf(PixelType Type) {
    switch (Type) {
    case PixelType::YUY2:
        return AV_PIX_FMT_YUYV422;
    case PixelType::YV16:
        return AV_PIX_FMT_YUV422P;
    case PixelType::YV24:
        return AV_PIX_FMT_YUV444P;
    case PixelType::Y8:
        return AV_PIX_FMT_GRAY8;
    case PixelType::RGB24:
        return AV_PIX_FMT_BGR24;
    case PixelType::RGB32:
        return AV_PIX_FMT_BGRA;
    case PixelType::YV12:
    case PixelType::I420:
        break;
    }
    return AV_PIX_FMT_YUV420P;
}

namespace {

int SwsMatrix(int ColorSpace) {
    switch (ColorSpace) {
    case AVCOL_SPC_BT709:
        return SWS_CS_ITU709;
    case AVCOL_SPC_FCC:
        return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M:
        return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return SWS_CS_BT2020;
    default:
        return SWS_CS_ITU601;
    }
}

// Rows of the frame's size from padded ones.
void CopyPlanes(const uint8_t* const Data[], const int Linesize[], Frame& To) {
    for (int Plane = 0; Plane < To.Planes(); ++Plane) {
        const std::size_t Bytes = static_cast<std::size_t>(To.RowBytes(Plane));
        const uint8_t* Source = Data[Plane];
        uint8_t* Row = To.PlaneData(Plane);
        for (int Y = 0; Y < To.PlaneHeight(Plane); ++Y, Row += Bytes, Source += Linesize[Plane])
            std::memcpy(Row, Source, Bytes);
    }
}

} // namespace

PictureConverter::PictureConverter(int Width, int Height, PixelType Type, int Resizer,
                                   std::string Caller)
    : FWidth(Width), FHeight(Height),
      FFlags(Resizer | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP | SWS_ACCURATE_RND | SWS_BITEXACT),
      FType(Type), FFormat(AvFormatOf(Type)), FCaller(std::move(Caller)) {}

// RGB from YUV takes the stream's matrix (BT.601 where it names none) and
// range, as a decoder asked for RGB does; Y8 from YUV is the luma as it is,
// where swscale would stretch it to full range.
void PictureConverter::SetMatrix(SwsContext& Scaler, const FFMS_Frame& From, AVPixelFormat Format) {
    const AVPixFmtDescriptor* Source = av_pix_fmt_desc_get(Format);
    if (!Source || (Source->flags & AV_PIX_FMT_FLAG_RGB) || Source->nb_components < 3 ||
        (!IsRgb(FType) && FType != PixelType::Y8))
        return;
    const int Full = From.ColorRange == FFMS_CR_JPEG || Format != From.EncodedPixelFormat;
    const int Key = From.ColorSpace * 2 + Full;
    if (Key == FMatrixKey)
        return;
    FMatrixKey = Key;
    const int* Matrix = sws_getCoefficients(SwsMatrix(From.ColorSpace));
    sws_setColorspaceDetails(&Scaler, Matrix, Full, Matrix, IsRgb(FType) ? 1 : Full, 0, 1 << 16,
                             1 << 16);
}

void PictureConverter::Convert(const FFMS_Frame& From, Frame& To) {
    const AVPixelFormat Format = WithoutRange(From.EncodedPixelFormat);
    if (Format == FFormat && From.EncodedWidth == FWidth && From.EncodedHeight == FHeight) {
        CopyPlanes(From.Data, From.Linesize, To);
        return;
    }
    SwsContext* Scaler =
        sws_getCachedContext(FScaler.get(), From.EncodedWidth, From.EncodedHeight, Format, FWidth,
                             FHeight, FFormat, FFlags, nullptr, nullptr, nullptr);
    if (Scaler != FScaler.get()) {
        (void)FScaler.release(); // sws_getCachedContext freed the old one
        FScaler.reset(Scaler);
        FMatrixKey = -1;
    }
    if (!Scaler)
        throw ScriptError(FCaller + ": cannot convert frames of " +
                          std::to_string(From.EncodedWidth) + "x" +
                          std::to_string(From.EncodedHeight) + " to " + PixelTypeName(FType));
    SetMatrix(*Scaler, From, Format);
    AVFrame& Out = Scaled();
    sws_scale(Scaler, From.Data, From.Linesize, 0, From.EncodedHeight, Out.data, Out.linesize);
    CopyPlanes(Out.data, Out.linesize, To);
}

AVFrame& PictureConverter::Scaled() {
    if (!FScaled) {
        std::unique_ptr<AVFrame, AvFrameFreer> Picture(av_frame_alloc());
        if (!Picture)
            throw std::bad_alloc();
        Picture->format = FFormat;
        Picture->width = FWidth;
        Picture->height = FHeight;
        if (av_frame_get_buffer(Picture.get(), 0) < 0)
            throw std::bad_alloc();
        FScaled = std::move(Picture);
    }
    return *FScaled;
}

} // namespace qavs
