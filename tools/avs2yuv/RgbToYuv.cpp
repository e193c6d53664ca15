#include "RgbToYuv.h"

#include <cstring>
#include <new>

namespace {

AVFrame* PaddedPicture(AVPixelFormat Format, int Width, int Height) {
    AVFrame* Picture = av_frame_alloc();
    if (!Picture)
        throw std::bad_alloc();
    Picture->format = Format;
    Picture->width = Width;
    Picture->height = Height;
    if (av_frame_get_buffer(Picture, 0) < 0) {
        av_frame_free(&Picture);
        throw std::bad_alloc();
    }
    return Picture;
}

// Rows of Bytes each between pictures of different row lengths.
void CopyRows(const uint8_t* From, int FromStride, uint8_t* To, int ToStride, int Bytes, int Rows) {
    for (int Row = 0; Row < Rows; ++Row, From += FromStride, To += ToStride)
        std::memcpy(To, From, static_cast<std::size_t>(Bytes));
}

} // namespace

qavs::VideoInfo RgbToYuv::Converted(qavs::VideoInfo Info) {
    Info.Type = qavs::PixelType::YV12;
    Info.Chroma = qavs::ChromaPlacement::Center; // swscale's siting
    return Info;
}

RgbToYuv::RgbToYuv(const qavs::VideoInfo& Info) {
    const AVPixelFormat Source =
        Info.Type == qavs::PixelType::RGB32 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24;
    // x264's resize filter: its default method and flags, and the default
    // matrix with the encoder's limited range.
    FScaler.reset(
        sws_getContext(Info.Width, Info.Height, Source, Info.Width, Info.Height, AV_PIX_FMT_YUV420P,
                       SWS_BICUBIC | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP | SWS_ACCURATE_RND,
                       nullptr, nullptr, nullptr));
    if (!FScaler)
        return;
    const int* Matrix = sws_getCoefficients(SWS_CS_DEFAULT);
    sws_setColorspaceDetails(FScaler.get(), Matrix, 1, Matrix, 0, 0, 1 << 16, 1 << 16);
    FIn.reset(PaddedPicture(Source, Info.Width, Info.Height));
    FOut.reset(PaddedPicture(AV_PIX_FMT_YUV420P, Info.Width, Info.Height));
    FYuv.Width = Info.Width;
    FYuv.Height = Info.Height;
    FYuv.Type = qavs::PixelType::YV12;
    FYuv.Data.resize(FYuv.PlaneBytes(0) + 2 * FYuv.PlaneBytes(1));
}

const qavs::Frame& RgbToYuv::Convert(const qavs::Frame& Rgb) {
    CopyRows(Rgb.PlaneData(0), Rgb.RowBytes(0), FIn->data[0], FIn->linesize[0], Rgb.RowBytes(0),
             Rgb.Height);
    sws_scale(FScaler.get(), FIn->data, FIn->linesize, 0, Rgb.Height, FOut->data, FOut->linesize);
    for (int Plane = 0; Plane < 3; ++Plane)
        CopyRows(FOut->data[Plane], FOut->linesize[Plane], FYuv.PlaneData(Plane),
                 FYuv.RowBytes(Plane), FYuv.RowBytes(Plane), FYuv.PlaneHeight(Plane));
    return FYuv;
}
