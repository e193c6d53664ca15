/*
 * Evaluates an Avisynth script and describes the clip it returns. The clip's VideoInfo becomes
 * TFacts, and when a picture path is given, frame 0 is written through WritePicture with no
 * rotation. A script error, a non-clip result or a picture failure ends up in Result.Error.
 */
#include "Script.h"

#include "Engine.h"
#include "Picture.h"

namespace qprobe {

namespace {

// Types not listed here yield AV_PIX_FMT_NONE.
AVPixelFormat PixelFormatOf(qavs::PixelType Type) {
    switch (Type) {
    case qavs::PixelType::YV12:
    case qavs::PixelType::I420:
        return AV_PIX_FMT_YUV420P;
    case qavs::PixelType::YUY2:
        return AV_PIX_FMT_YUYV422;
    case qavs::PixelType::YV16:
        return AV_PIX_FMT_YUV422P;
    case qavs::PixelType::YV24:
        return AV_PIX_FMT_YUV444P;
    case qavs::PixelType::Y8:
        return AV_PIX_FMT_GRAY8;
    case qavs::PixelType::RGB24:
        return AV_PIX_FMT_BGR24;
    case qavs::PixelType::RGB32:
        return AV_PIX_FMT_BGRA;
    }
    return AV_PIX_FMT_NONE;
}

TFacts FactsOf(const qavs::VideoInfo& Info) {
    TFacts Facts;
    Facts.Kind = "script";
    Facts.Coded = {Info.Width, Info.Height};
    Facts.Display = DisplaySize(Facts.Coded, {Info.SarNumerator, Info.SarDenominator}, 0);
    Facts.Rate = {Info.FpsNumerator, Info.FpsDenominator};
    Facts.Frames = Info.FrameCount;
    // For example, 250 frames at 25/1 gives 10 seconds. An invalid rate gives 0.
    Facts.Duration = Facts.Rate.Valid() ? Info.FrameCount / Facts.Rate.Value() : 0;
    Facts.ColourFormat = qavs::PixelTypeName(Info.Type);
    // Clips that are not field-based report "unknown", not progressive.
    Facts.Interlacing = Info.FieldBased ? (Info.TopFieldFirst ? "tff" : "bff") : "unknown";
    return Facts;
}

std::string FirstPicture(qavs::Clip& Clip, const TFacts& Facts, const std::string& Path) {
    const std::shared_ptr<const qavs::Frame> Frame = Clip.GetFrame(0);
    // Unused planes stay null with stride 0, and at most four planes are copied.
    const uint8_t* Planes[4] = {};
    int Strides[4] = {};
    for (int Plane = 0; Plane < Frame->Planes() && Plane < 4; ++Plane) {
        Planes[Plane] = Frame->PlaneData(Plane);
        Strides[Plane] = Frame->RowBytes(Plane);
    }
    const TImage Image{PixelFormatOf(Frame->Type), Frame->Width, Frame->Height, Planes, Strides};
    return WritePicture(Image, PictureSize(Facts.Display), 0, Path);
}

} // namespace

TReadResult ProbeScript(const std::string& Path, const std::string& PicturePath) {
    TReadResult Result;
    try {
        qavs::Environment Env;
        const qavs::Value Value = Env.EvaluateFile(Path);
        const qavs::ClipPtr* Clip = std::get_if<qavs::ClipPtr>(&Value);
        // A ClipPtr holding null is rejected the same way as a value that is not a clip.
        if (!Clip || !*Clip) {
            Result.Error = Path + ": the script's return value was not a video clip";
            return Result;
        }
        Result.Facts = FactsOf((*Clip)->Info());
        if (!PicturePath.empty())
            Result.Error = FirstPicture(**Clip, Result.Facts, PicturePath);
    } catch (const qavs::ScriptError& Error) {
        Result.Error = Error.what();
    }
    return Result;
}

} // namespace qprobe
