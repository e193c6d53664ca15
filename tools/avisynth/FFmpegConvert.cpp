// The clip's properties and its frames as 8-bit 4:2:0.

#include "Clips.h"
#include "FFmpegSource.h"
#include "FrameRate.h"
#include "Functions.h"
#include "Names.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>

namespace qavs {

namespace {

Fraction Reduced(int64_t Numerator, int64_t Denominator) {
    const int64_t Divisor = std::gcd(Numerator, Denominator);
    return Fraction{static_cast<uint32_t>(Numerator / Divisor),
                    static_cast<uint32_t>(Denominator / Divisor)};
}

// ffms snaps a measured rate near a common one to it, NTSC fractions too.
Fraction SnapToCommonRate(Fraction Rate) {
    const double Fps = static_cast<double>(Rate.Numerator) / Rate.Denominator;
    for (const uint32_t Common : {24u, 25u, 30u, 48u, 50u, 60u, 100u, 120u}) {
        const double Delta = (Common - Common / 1.001) / 2;
        if (std::fabs(Fps - Common) < Delta)
            return Fraction{Common, 1};
        if (Common % 25 != 0 && std::fabs(Fps - Common / 1.001) < Delta)
            return Fraction{Common * 1000, 1001};
    }
    return Rate;
}

bool Valid(AVRational R) {
    return R.num > 0 && R.den > 0;
}

} // namespace

// As ffms: the mean frame duration in whole microseconds, snapped to a
// common rate; the stream's stated rate when times are missing.
void FFmpegSource::SetUpInfo() {
    const AVStream& Stream = *FFormat->streams[FTrack];
    const int Count = FrameCount();
    FInfo.FrameCount = Count;
    Fraction Rate{25, 1};
    int64_t Micros = 0;
    if (FIndex.Timestamped() && Count >= 2) {
        const double Span = static_cast<double>(FIndex.FramePts(Count - 1) - FIndex.FramePts(0)) *
                            av_q2d(Stream.time_base);
        Micros = static_cast<int64_t>(std::min(Span * 1e6 / (Count - 1), 1e12));
    }
    if (Micros > 0)
        Rate = SnapToCommonRate(Reduced(1000000, Micros));
    else if (Valid(Stream.avg_frame_rate))
        Rate = Reduced(Stream.avg_frame_rate.num, Stream.avg_frame_rate.den);
    else if (Valid(Stream.r_frame_rate))
        Rate = Reduced(Stream.r_frame_rate.num, Stream.r_frame_rate.den);
    FInfo.FpsNumerator = Rate.Numerator;
    FInfo.FpsDenominator = Rate.Denominator;

    const AVCodecParameters& Codec = *Stream.codecpar;
    const bool Resize = FOptions.Width > 0 && FOptions.Height > 0;
    FInfo.Width = Resize ? FOptions.Width : Codec.width;
    FInfo.Height = Resize ? FOptions.Height : Codec.height;
    if (!Resize && (FInfo.Width % 2 != 0 || FInfo.Height % 2 != 0))
        throw EvalError("FFVideoSource: the frame size " + std::to_string(FInfo.Width) + "x" +
                        std::to_string(FInfo.Height) +
                        " is odd; 4:2:0 needs even sizes (give width and height to resize)");
    CheckFrameSize("FFVideoSource", FInfo.Width, FInfo.Height);
    FInfo.Chroma = !Resize && Codec.chroma_location == AVCHROMA_LOC_LEFT ? ChromaPlacement::Left
                                                                         : ChromaPlacement::Center;
    AVRational Sar = av_guess_sample_aspect_ratio(FFormat.get(), FFormat->streams[FTrack], nullptr);
    if (Valid(Sar) && !Resize) {
        FInfo.SarNumerator = Sar.num;
        FInfo.SarDenominator = Sar.den;
    }
}

// With a forced rate, ffms shows at each tick the frame nearest in time.
void FFmpegSource::BuildTimeMap() {
    if (FOptions.FpsNumerator <= 0)
        return;
    if (FOptions.FpsDenominator <= 0)
        throw EvalError("FFVideoSource: fpsden must be above 0");
    if (!FIndex.Timestamped())
        throw EvalError("FFVideoSource: \"" + FOptions.Path +
                        "\" has no frame times, so fpsnum cannot be used");
    const double Base = av_q2d(FFormat->streams[FTrack]->time_base);
    const int Count = FIndex.FrameCount();
    const double First = static_cast<double>(FIndex.FramePts(0)) * Base;
    const double Last = static_cast<double>(FIndex.FramePts(Count - 1)) * Base;
    const double Rate = static_cast<double>(FOptions.FpsNumerator) / FOptions.FpsDenominator;
    const double Frames = Count > 1 ? (Last - First) * (1 + 1.0 / (Count - 1)) * Rate + 0.5 : 1;
    if (Frames > 1e8)
        throw EvalError("FFVideoSource: fpsnum/fpsden give too many frames");
    FInfo.FrameCount = std::max(1, static_cast<int>(Frames));
    FInfo.FpsNumerator = static_cast<uint32_t>(FOptions.FpsNumerator);
    FInfo.FpsDenominator = static_cast<uint32_t>(FOptions.FpsDenominator);
    int Nearest = 0;
    for (int N = 0; N < FInfo.FrameCount; ++N) {
        const double Time = (First + N / Rate) / Base;
        while (Nearest + 1 < Count &&
               std::fabs(static_cast<double>(FIndex.FramePts(Nearest + 1)) - Time) <=
                   std::fabs(static_cast<double>(FIndex.FramePts(Nearest)) - Time))
            ++Nearest;
        FTimeMap.push_back(Nearest);
    }
}

// A frame that no caller holds any more is filled again, which spares
// the allocation and the page faults of a fresh one.
std::shared_ptr<Frame> FFmpegSource::FreeFrame() {
    for (const std::shared_ptr<Frame>& F : FPool)
        if (F.use_count() == 1)
            return F;
    std::shared_ptr<Frame> F = NewFrame(FInfo.Width, FInfo.Height);
    if (FPool.size() < 4)
        FPool.push_back(F);
    return F;
}

namespace {

// Rows of a 4:2:0 picture of the frame's size, from FFmpeg's padded rows.
void CopyPicture(const AVFrame& From, Frame& To) {
    for (int Plane = 0; Plane < 3; ++Plane) {
        const std::size_t Bytes = static_cast<std::size_t>(To.PlaneWidth(Plane));
        uint8_t* Row = To.PlaneData(Plane);
        for (int Y = 0; Y < To.PlaneHeight(Plane); ++Y, Row += Bytes)
            std::memcpy(Row,
                        From.data[Plane] + static_cast<std::ptrdiff_t>(Y) * From.linesize[Plane],
                        Bytes);
    }
}

} // namespace

std::shared_ptr<const Frame> FFmpegSource::Convert(const AVFrame& F) {
    std::shared_ptr<Frame> Out = FreeFrame();
    const bool Plain = (F.format == AV_PIX_FMT_YUV420P || F.format == AV_PIX_FMT_YUVJ420P) &&
                       F.width == FInfo.Width && F.height == FInfo.Height;
    if (Plain) {
        CopyPicture(F, *Out);
        return Out;
    }
    SwsContext* Scaler = sws_getCachedContext(
        FScaler.get(), F.width, F.height, static_cast<AVPixelFormat>(F.format), FInfo.Width,
        FInfo.Height, AV_PIX_FMT_YUV420P, FOptions.ScaleFlags, nullptr, nullptr, nullptr);
    if (Scaler != FScaler.get()) {
        (void)FScaler.release(); // sws_getCachedContext freed the old one
        FScaler.reset(Scaler);
    }
    if (!Scaler)
        throw ScriptError("FFVideoSource: cannot convert the frames of \"" + FOptions.Path + "\"");
    sws_scale(Scaler, F.data, F.linesize, 0, F.height, ScaledPicture().data,
              ScaledPicture().linesize);
    CopyPicture(ScaledPicture(), *Out);
    return Out;
}

// swscale writes whole SIMD words, past the end of a row and so past the
// end of a tightly packed picture: it gets a padded one of FFmpeg's.
AVFrame& FFmpegSource::ScaledPicture() {
    if (!FScaled) {
        AvFramePtr Picture(av_frame_alloc());
        if (!Picture)
            throw std::bad_alloc();
        Picture->format = AV_PIX_FMT_YUV420P;
        Picture->width = FInfo.Width;
        Picture->height = FInfo.Height;
        if (av_frame_get_buffer(Picture.get(), 0) < 0)
            throw std::bad_alloc();
        FScaled = std::move(Picture);
    }
    return *FScaled;
}

int ScaleFlagsFor(const std::string& Resizer) {
    static const std::array<std::pair<const char*, int>, 11> Names = {{
        {"FAST_BILINEAR", SWS_FAST_BILINEAR},
        {"BILINEAR", SWS_BILINEAR},
        {"BICUBIC", SWS_BICUBIC},
        {"X", SWS_X},
        {"POINT", SWS_POINT},
        {"AREA", SWS_AREA},
        {"BICUBLIN", SWS_BICUBLIN},
        {"GAUSS", SWS_GAUSS},
        {"SINC", SWS_SINC},
        {"LANCZOS", SWS_LANCZOS},
        {"SPLINE", SWS_SPLINE},
    }};
    for (const auto& [Name, Flags] : Names)
        if (SameName(Name, Resizer))
            return Flags;
    return -1;
}

} // namespace qavs
