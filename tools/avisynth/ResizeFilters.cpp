// Avisynth's resizers: PointResize, BilinearResize, BicubicResize, ...
// A resize is a horizontal and a vertical pass, each skipped when it would
// change nothing and made a Crop when it only cuts whole samples.

#include "Clips.h"
#include "Functions.h"
#include "Registry.h"
#include "ResizeKernels.h"

#include <cmath>
#include <functional>
#include <vector>

namespace qavs {

namespace {

enum class Axis { Horizontal, Vertical };

// One run of samples to resample along a row: a plane of a planar format,
// or one channel of a packed one (its samples Step bytes apart from Offset),
// Shift the halvings of its width against the picture's.
struct Channel {
    int Plane, Offset, Step, Shift;
};

std::vector<Channel> ChannelsAcross(PixelType Type) {
    switch (Type) {
    case PixelType::YUY2:
        return {{0, 0, 2, 0}, {0, 1, 4, 1}, {0, 3, 4, 1}};
    case PixelType::RGB24:
        return {{0, 0, 3, 0}, {0, 1, 3, 0}, {0, 2, 3, 0}};
    case PixelType::RGB32:
        return {{0, 0, 4, 0}, {0, 1, 4, 0}, {0, 2, 4, 0}, {0, 3, 4, 0}};
    default:
        break;
    }
    std::vector<Channel> Planes;
    for (int Plane = 0; Plane < PlaneCount(Type); ++Plane)
        Planes.push_back({Plane, 0, 1, Plane == 0 ? 0 : ChromaShiftX(Type)});
    return Planes;
}

// Down a column every byte of a packed row is a sample of its own.
std::vector<Channel> ChannelsDown(PixelType Type) {
    std::vector<Channel> Planes;
    for (int Plane = 0; Plane < PlaneCount(Type); ++Plane)
        Planes.push_back({Plane, 0, 1, Plane == 0 ? 0 : ChromaShiftY(Type)});
    return Planes;
}

// One pass along Dir of a window of the child onto Target samples.
class ResizeClip : public Clip {
  public:
    ResizeClip(const std::string& Function, ClipPtr Child, Axis Dir, const ResizeKernel& Kernel,
               double Start, double Size, int Target);
    VideoInfo Info() const override { return FInfo; }
    std::shared_ptr<const Frame> GetFrame(int N) override;
    int Depth() const override { return FDepth; }

  private:
    ClipPtr FChild;
    Axis FDir;
    int FDepth;
    VideoInfo FInfo;
    std::vector<Channel> FChannels;
    std::vector<ResizeProgram> FPrograms; // one per channel
    // Every sample is written, so frames no caller holds are filled again.
    std::shared_ptr<FramePool> FPool;

    void ResampleChannel(const Frame& Source, Frame& Result, const Channel& C,
                         const ResizeProgram& Program) const;
};

ResizeClip::ResizeClip(const std::string& Function, ClipPtr Child, Axis Dir,
                       const ResizeKernel& Kernel, double Start, double Size, int Target)
    : FChild(std::move(Child)), FDir(Dir), FDepth(FilterDepth({FChild.get()})),
      FInfo(FChild->Info()) {
    int& Length = Dir == Axis::Horizontal ? FInfo.Width : FInfo.Height;
    const int SourceLength = Length;
    Length = Target;
    FChannels = Dir == Axis::Horizontal ? ChannelsAcross(FInfo.Type) : ChannelsDown(FInfo.Type);
    FPool = std::make_shared<FramePool>(FInfo.Width, FInfo.Height, FInfo.Type);
    // Chroma takes the luma window scaled down, as Avisynth does it.
    for (const Channel& C : FChannels) {
        const double Scale = 1 << C.Shift;
        ResizeProgram& Program = FPrograms.emplace_back();
        if (!MakeResizeProgram(Kernel, SourceLength >> C.Shift, Start / Scale, Size / Scale,
                               Target >> C.Shift, Program))
            throw EvalError(Function + ": source image too small for this resize method. " +
                            (Dir == Axis::Horizontal ? "Width=" : "Height=") +
                            std::to_string(SourceLength >> C.Shift) + ", Support=" +
                            std::to_string(ResizeReach(Kernel, Size / Scale, Target >> C.Shift)));
    }
}

// A packed channel is gathered into a plane of its own and scattered back.
void ResizeClip::ResampleChannel(const Frame& Source, Frame& Result, const Channel& C,
                                 const ResizeProgram& Program) const {
    const int P = C.Plane;
    if (FDir == Axis::Vertical) {
        const int Bytes = Source.RowBytes(P);
        ResampleColumns({Source.PlaneData(P), Bytes, Source.PlaneHeight(P), Bytes},
                        {Result.PlaneData(P), Bytes, Result.PlaneHeight(P), Bytes}, Program);
        return;
    }
    if (C.Step == 1) {
        ResampleRows(
            {Source.PlaneData(P), Source.PlaneWidth(P), Source.PlaneHeight(P), Source.RowBytes(P)},
            {Result.PlaneData(P), Result.PlaneWidth(P), Result.PlaneHeight(P), Result.RowBytes(P)},
            Program);
        return;
    }
    const int Rows = Source.Height;
    const int From = Source.Width >> C.Shift, To = Result.Width >> C.Shift;
    std::vector<uint8_t> In(static_cast<std::size_t>(From) * Rows),
        Out(static_cast<std::size_t>(To) * Rows);
    for (int Y = 0; Y < Rows; ++Y) {
        const uint8_t* Row =
            Source.PlaneData(P) + static_cast<std::ptrdiff_t>(Y) * Source.RowBytes(P);
        for (int X = 0; X < From; ++X)
            In[static_cast<std::size_t>(Y) * From + X] = Row[C.Offset + X * C.Step];
    }
    ResampleRows({In.data(), From, Rows, From}, {Out.data(), To, Rows, To}, Program);
    for (int Y = 0; Y < Rows; ++Y) {
        uint8_t* Row = Result.PlaneData(P) + static_cast<std::ptrdiff_t>(Y) * Result.RowBytes(P);
        for (int X = 0; X < To; ++X)
            Row[C.Offset + X * C.Step] = Out[static_cast<std::size_t>(Y) * To + X];
    }
}

std::shared_ptr<const Frame> ResizeClip::GetFrame(int N) {
    const std::shared_ptr<const Frame> Source = FChild->GetFrame(N);
    std::shared_ptr<Frame> Result = FPool->Take();
    for (std::size_t I = 0; I < FChannels.size(); ++I)
        ResampleChannel(*Source, *Result, FChannels[I], FPrograms[I]);
    return Result;
}

// The window of the source to resize, as the script gave it.
struct Window {
    double Left, Top, Width, Height;
};

ClipPtr ResizeAxis(const std::string& Function, const ClipPtr& Child, Axis Dir,
                   const ResizeKernel& Kernel, double Start, double Size, int Target) {
    const VideoInfo Info = Child->Info();
    const bool Across = Dir == Axis::Horizontal;
    const int Length = Across ? Info.Width : Info.Height;
    if (Start == 0 && Size == Target && Size == Length)
        return Child;
    // Whole, even samples within the picture: a plain crop, exact for every kernel.
    if (Start == std::floor(Start) && Size == Target && Start >= 0 && Start + Size <= Length &&
        ((static_cast<int>(Start) | static_cast<int>(Size)) & 1) == 0) {
        const int From = static_cast<int>(Start);
        return Across ? std::make_shared<CropClip>(Child, From, 0, Target, Info.Height)
                      : std::make_shared<CropClip>(Child, 0, From, Info.Width, Target);
    }
    return std::make_shared<ResizeClip>(Function, Child, Dir, Kernel, Start, Size, Target);
}

// Four times the largest picture: positions stay far within the int range
// and the weight tables (taps times outputs) within some megabytes.
constexpr double LargestWindow = 65536;

// Shift: the halvings of the chroma along this side.
void CheckTarget(const std::string& Function, PixelType Type, const char* Side, int Shift,
                 int Target) {
    if (Target <= 0)
        throw EvalError(Function + ": " + Side + " must be greater than 0");
    if (Shift == 1 && Target % 2 != 0)
        throw EvalError(Function + ": " + PixelTypeName(Type) + " " + Side +
                        " must be a multiple of 2, not " + std::to_string(Target));
}

// src_width and src_height of 0 or less count from the right and bottom
// edges, as in Crop.
Window SourceWindow(const std::string& Function, const Args& A, std::size_t Base,
                    const VideoInfo& Info) {
    Window W{A.AsFloat(Base), A.AsFloat(Base + 1), A.AsFloat(Base + 2, Info.Width),
             A.AsFloat(Base + 3, Info.Height)};
    if (W.Width <= 0)
        W.Width += Info.Width - W.Left;
    if (W.Height <= 0)
        W.Height += Info.Height - W.Top;
    for (const double V : {W.Left, W.Top, W.Width, W.Height})
        if (!(std::fabs(V) <= LargestWindow))
            throw EvalError(Function + ": the source window is out of range");
    if (W.Width <= 0 || W.Height <= 0)
        throw EvalError(Function + ": the source window must have a positive width and height");
    return W;
}

// Avisynth keeps the larger picture between the passes.
Value Resize(const std::string& Function, const Args& A, std::size_t WindowBase,
             const ResizeKernel& Kernel) {
    const ClipPtr Child = A.AsClip(0);
    const int Width = A.AsInt(1), Height = A.AsInt(2);
    const PixelType Type = Child->Info().Type;
    CheckTarget(Function, Type, "width", ChromaShiftX(Type), Width);
    CheckTarget(Function, Type, "height", ChromaShiftY(Type), Height);
    CheckFrameSize(Function, Width, Height, Type);
    const Window W = SourceWindow(Function, A, WindowBase, Child->Info());
    if (W.Height * Width < W.Width * Height) {
        const ClipPtr Tall =
            ResizeAxis(Function, Child, Axis::Vertical, Kernel, W.Top, W.Height, Height);
        return ResizeAxis(Function, Tall, Axis::Horizontal, Kernel, W.Left, W.Width, Width);
    }
    const ClipPtr Wide =
        ResizeAxis(Function, Child, Axis::Horizontal, Kernel, W.Left, W.Width, Width);
    return ResizeAxis(Function, Wide, Axis::Vertical, Kernel, W.Top, W.Height, Height);
}

double FiniteParam(const std::string& Function, const char* Name, double V) {
    if (!std::isfinite(V))
        throw EvalError(Function + ": " + Name + " must be a finite number");
    return V;
}

constexpr const char* WindowParams = "[src_left]f[src_top]f[src_width]f[src_height]f";

// A resizer whose extra parameters follow the source window.
void AddResizer(FunctionTable& T, const std::string& Name, const std::string& Extra,
                std::function<ResizeKernel(const Args&)> Kernel) {
    T.Add(Name, "cii" + std::string(WindowParams) + Extra,
          [Name, Kernel](CallContext&, const Args& A) { return Resize(Name, A, 3, Kernel(A)); });
}

} // namespace

void RegisterResizers(FunctionTable& T) {
    AddResizer(T, "PointResize", "", [](const Args&) { return ResizeKernel::Point(); });
    AddResizer(T, "BilinearResize", "", [](const Args&) { return ResizeKernel::Bilinear(); });
    // b and c come before the window.
    T.Add("BicubicResize", "cii[b]f[c]f" + std::string(WindowParams),
          [](CallContext&, const Args& A) {
              const std::string Name = "BicubicResize";
              const double B = FiniteParam(Name, "b", A.AsFloat(3, 1.0 / 3));
              const double C = FiniteParam(Name, "c", A.AsFloat(4, 1.0 / 3));
              return Resize(Name, A, 5, ResizeKernel::Bicubic(B, C));
          });
    AddResizer(T, "LanczosResize", "[taps]i",
               [](const Args& A) { return ResizeKernel::Lanczos(A.AsInt(7, 3)); });
    AddResizer(T, "Lanczos4Resize", "", [](const Args&) { return ResizeKernel::Lanczos(4); });
    AddResizer(T, "BlackmanResize", "[taps]i",
               [](const Args& A) { return ResizeKernel::Blackman(A.AsInt(7, 4)); });
    AddResizer(T, "Spline16Resize", "", [](const Args&) { return ResizeKernel::Spline16(); });
    AddResizer(T, "Spline36Resize", "", [](const Args&) { return ResizeKernel::Spline36(); });
    AddResizer(T, "Spline64Resize", "", [](const Args&) { return ResizeKernel::Spline64(); });
    AddResizer(T, "GaussResize", "[p]f", [](const Args& A) {
        return ResizeKernel::Gauss(FiniteParam("GaussResize", "p", A.AsFloat(7, 30.0)));
    });
    AddResizer(T, "SincResize", "[taps]i",
               [](const Args& A) { return ResizeKernel::TruncatedSinc(A.AsInt(7, 4)); });
}

} // namespace qavs
