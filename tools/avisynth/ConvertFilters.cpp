// Avisynth's colour conversions: ConvertToYV12, ConvertToRGB32, ...
// A conversion to the clip's own format gives the clip itself.

#include "Clips.h"
#include "ColourConvert.h"
#include "Functions.h"
#include "Names.h"
#include "Registry.h"

namespace qavs {

namespace {

class ConvertClip : public Clip {
  public:
    ConvertClip(ClipPtr Child, PixelType Target, const ConvertOptions& Options)
        : FChild(std::move(Child)), FDepth(FilterDepth({FChild.get()})), FInfo(FChild->Info()),
          FOptions(Options) {
        FInfo.Type = Target;
        if (ChromaShiftY(Target) == 1)
            FInfo.Chroma = Options.OutSiting == ChromaSiting::Mpeg2 ? ChromaPlacement::Left
                                                                    : ChromaPlacement::Center;
    }
    VideoInfo Info() const override { return FInfo; }
    std::shared_ptr<const Frame> GetFrame(int N) override {
        return ConvertFrame(FChild->GetFrame(N), FInfo.Type, FOptions);
    }
    int Depth() const override { return FDepth; }

  private:
    ClipPtr FChild;
    int FDepth;
    VideoInfo FInfo;
    ConvertOptions FOptions;
};

// Where each of a conversion's optional arguments lies.
struct Slots {
    int Matrix, Interlaced, InPlacement, Resample, OutPlacement; // -1: none
};

ColourMatrix MatrixArg(const std::string& Function, const Args& A, int Slot) {
    if (Slot < 0 || !A.Has(static_cast<std::size_t>(Slot)))
        return ColourMatrix{};
    const std::string Name = A.AsString(static_cast<std::size_t>(Slot));
    if (const std::optional<ColourMatrix> M = MatrixNamed(Name))
        return *M;
    throw EvalError(Function + ": unknown matrix \"" + Name +
                    "\"; use Rec601, Rec709, PC.601, PC.709, Rec2020 or PC.2020");
}

ChromaSiting SitingArg(const std::string& Function, const Args& A, int Slot) {
    if (Slot < 0 || !A.Has(static_cast<std::size_t>(Slot)))
        return ChromaSiting::Mpeg2;
    const std::string Name = A.AsString(static_cast<std::size_t>(Slot));
    if (SameName(Name, "MPEG2"))
        return ChromaSiting::Mpeg2;
    if (SameName(Name, "MPEG1"))
        return ChromaSiting::Mpeg1;
    throw EvalError(Function + ": chroma placement \"" + Name +
                    "\" is not supported; use MPEG2 or MPEG1");
}

ResizeKernel KernelArg(const std::string& Function, const Args& A, int Slot) {
    if (Slot < 0 || !A.Has(static_cast<std::size_t>(Slot)))
        return ResizeKernel::Bicubic(1.0 / 3, 1.0 / 3);
    const std::string Name = A.AsString(static_cast<std::size_t>(Slot));
    struct Named {
        const char* Name;
        ResizeKernel Kernel;
    };
    const Named Known[] = {
        {"point", ResizeKernel::Point()},
        {"bilinear", ResizeKernel::Bilinear()},
        {"bicubic", ResizeKernel::Bicubic(1.0 / 3, 1.0 / 3)},
        {"lanczos", ResizeKernel::Lanczos(3)},
        {"lanczos4", ResizeKernel::Lanczos(4)},
        {"blackman", ResizeKernel::Blackman(4)},
        {"spline16", ResizeKernel::Spline16()},
        {"spline36", ResizeKernel::Spline36()},
        {"spline64", ResizeKernel::Spline64()},
        {"gauss", ResizeKernel::Gauss(30)},
    };
    for (const Named& K : Known)
        if (SameName(Name, K.Name))
            return K.Kernel;
    throw EvalError(Function + ": chromaresample \"" + Name + "\" is not a known resizer");
}

Value Convert(const std::string& Function, PixelType Target, const Args& A, const Slots& S) {
    const ClipPtr Child = A.AsClip(0);
    ConvertOptions O;
    O.Matrix = MatrixArg(Function, A, S.Matrix);
    O.Interlaced = S.Interlaced >= 0 && A.AsBool(static_cast<std::size_t>(S.Interlaced));
    O.InSiting = SitingArg(Function, A, S.InPlacement);
    O.OutSiting = SitingArg(Function, A, S.OutPlacement);
    O.Chroma = KernelArg(Function, A, S.Resample);
    const VideoInfo Info = Child->Info();
    // As in Avisynth, I420 counts as YV12, and ConvertToRGB keeps RGB24.
    const bool Same = Info.Type == Target ||
                      (Target == PixelType::YV12 && Info.Type == PixelType::I420) ||
                      (Function == "ConvertToRGB" && IsRgb(Info.Type));
    if (Same)
        return Child;
    CheckFrameSize(Function, Info.Width, Info.Height, Target);
    if (ChromaShiftY(Target) == 1 && O.Interlaced && Info.Height % 4 != 0)
        throw EvalError(Function + ": an interlaced " + PixelTypeName(Target) +
                        " picture needs a height that is a multiple of 4, not " +
                        std::to_string(Info.Height));
    return ClipPtr(std::make_shared<ConvertClip>(Child, Target, O));
}

void Add(FunctionTable& T, const std::string& Name, PixelType Target, const std::string& Signature,
         Slots S) {
    T.Add(Name, Signature,
          [Name, Target, S](CallContext&, const Args& A) { return Convert(Name, Target, A, S); });
}

} // namespace

void RegisterConversions(FunctionTable& T) {
    // Avisynth 2.6's parameters: the YUV targets take interlaced first, the
    // RGB ones matrix first.
    const std::string Yuv = "c[interlaced]b[matrix]s[ChromaInPlacement]s[chromaresample]s";
    const Slots YuvSlots{2, 1, 3, 4, -1};
    Add(T, "ConvertToYV12", PixelType::YV12, Yuv + "[ChromaOutPlacement]s", {2, 1, 3, 4, 5});
    Add(T, "ConvertToI420", PixelType::I420, Yuv + "[ChromaOutPlacement]s", {2, 1, 3, 4, 5});
    Add(T, "ConvertToYUY2", PixelType::YUY2, Yuv, YuvSlots);
    Add(T, "ConvertToYV16", PixelType::YV16, Yuv, YuvSlots);
    Add(T, "ConvertToYV24", PixelType::YV24, Yuv, YuvSlots);
    Add(T, "ConvertToY8", PixelType::Y8, "c[matrix]s", {1, -1, -1, -1, -1});
    const std::string Rgb = "c[matrix]s[interlaced]b[ChromaInPlacement]s[chromaresample]s";
    const Slots RgbSlots{1, 2, 3, 4, -1};
    Add(T, "ConvertToRGB", PixelType::RGB32, Rgb, RgbSlots);
    Add(T, "ConvertToRGB24", PixelType::RGB24, Rgb, RgbSlots);
    Add(T, "ConvertToRGB32", PixelType::RGB32, Rgb, RgbSlots);
}

} // namespace qavs
