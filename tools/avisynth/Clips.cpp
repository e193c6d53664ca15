#include "Clips.h"

#include "Functions.h"
#include "Names.h"

#include <algorithm>
#include <cstring>

namespace qavs {

bool IsPlanar(PixelType Type) {
    return Type != PixelType::YUY2 && !IsRgb(Type);
}

bool IsRgb(PixelType Type) {
    return Type == PixelType::RGB24 || Type == PixelType::RGB32;
}

int PlaneCount(PixelType Type) {
    return IsPlanar(Type) && Type != PixelType::Y8 ? 3 : 1;
}

int ChromaShiftX(PixelType Type) {
    return Type == PixelType::YV12 || Type == PixelType::I420 || Type == PixelType::YV16 ||
                   Type == PixelType::YUY2
               ? 1
               : 0;
}

int ChromaShiftY(PixelType Type) {
    return Type == PixelType::YV12 || Type == PixelType::I420 ? 1 : 0;
}

int BytesPerPixel(PixelType Type) {
    switch (Type) {
    case PixelType::YUY2:
        return 2;
    case PixelType::RGB24:
        return 3;
    case PixelType::RGB32:
        return 4;
    default:
        return 1;
    }
}

const char* PixelTypeName(PixelType Type) {
    switch (Type) {
    case PixelType::YV12:
        return "YV12";
    case PixelType::I420:
        return "I420";
    case PixelType::YUY2:
        return "YUY2";
    case PixelType::YV16:
        return "YV16";
    case PixelType::YV24:
        return "YV24";
    case PixelType::Y8:
        return "Y8";
    case PixelType::RGB24:
        return "RGB24";
    case PixelType::RGB32:
        return "RGB32";
    }
    return "YV12";
}

const uint8_t* Frame::PlaneData(int Plane) const {
    std::size_t Offset = 0;
    for (int Before = 0; Before < Plane; ++Before)
        Offset += PlaneBytes(Before);
    return Data.data() + Offset;
}

uint8_t* Frame::PlaneData(int Plane) {
    return const_cast<uint8_t*>(static_cast<const Frame*>(this)->PlaneData(Plane));
}

std::shared_ptr<Frame> NewFrame(int Width, int Height, PixelType Type) {
    auto F = std::make_shared<Frame>();
    F->Width = Width;
    F->Height = Height;
    F->Type = Type;
    std::size_t Bytes = 0;
    for (int Plane = 0; Plane < F->Planes(); ++Plane)
        Bytes += F->PlaneBytes(Plane);
    F->Data.resize(Bytes);
    return F;
}

std::shared_ptr<Frame> FramePool::Take() {
    std::unique_ptr<Frame> F;
    {
        std::lock_guard<std::mutex> Hold(FLock);
        if (!FFree.empty()) {
            F = std::move(FFree.back());
            FFree.pop_back();
        }
    }
    if (!F)
        F = std::make_unique<Frame>(std::move(*NewFrame(FWidth, FHeight, FType)));
    return std::shared_ptr<Frame>(F.release(), [Home = weak_from_this()](Frame* Released) {
        std::unique_ptr<Frame> Done(Released);
        if (const std::shared_ptr<FramePool> Pool = Home.lock())
            Pool->Give(std::move(Done));
    });
}

void FramePool::Give(std::unique_ptr<Frame> Done) {
    std::lock_guard<std::mutex> Hold(FLock);
    if (FFree.size() < FKept)
        FFree.push_back(std::move(Done));
}

int ClampFrame(const VideoInfo& Info, int N) {
    return std::clamp(N, 0, std::max(Info.FrameCount - 1, 0));
}

void CheckFrameSize(const std::string& Function, int64_t Width, int64_t Height, PixelType Type) {
    constexpr int64_t Largest = 16384;
    if (Width <= 0 || Height <= 0 || Width > Largest || Height > Largest)
        throw EvalError(Function + ": the frame size " + std::to_string(Width) + "x" +
                        std::to_string(Height) + " is out of range (1 to " +
                        std::to_string(Largest) + ")");
    const std::string Size = std::to_string(Width) + "x" + std::to_string(Height);
    if (ChromaShiftY(Type) == 1 && (Width % 2 != 0 || Height % 2 != 0))
        throw EvalError(Function + ": width and height must be even for 4:2:0 (" +
                        PixelTypeName(Type) + ") frames, not " + Size);
    if (ChromaShiftX(Type) == 1 && Width % 2 != 0)
        throw EvalError(Function + ": the width must be even for 4:2:2 (" + PixelTypeName(Type) +
                        ") frames, not " + Size);
}

std::optional<PixelType> PixelTypeNamed(const std::string& Name) {
    struct Named {
        const char* Name;
        PixelType Type;
    };
    static const Named Known[] = {
        {"YV12", PixelType::YV12},   {"YUV420", PixelType::YV12}, {"YUV420P8", PixelType::YV12},
        {"I420", PixelType::I420},   {"IYUV", PixelType::I420},   {"YUY2", PixelType::YUY2},
        {"YV16", PixelType::YV16},   {"YUV422", PixelType::YV16}, {"YUV422P8", PixelType::YV16},
        {"YV24", PixelType::YV24},   {"YUV444", PixelType::YV24}, {"YUV444P8", PixelType::YV24},
        {"Y8", PixelType::Y8},       {"Y", PixelType::Y8},        {"RGB24", PixelType::RGB24},
        {"RGB32", PixelType::RGB32}, {"RGB", PixelType::RGB32},
    };
    for (const Named& K : Known)
        if (SameName(Name, K.Name))
            return K.Type;
    return std::nullopt;
}

int FilterDepth(std::initializer_list<const Clip*> Children) {
    // Far beyond real scripts, far below what the stack holds.
    constexpr int Deepest = 10000;
    int Depth = 0;
    for (const Clip* C : Children)
        Depth = std::max(Depth, C->Depth());
    if (Depth >= Deepest)
        throw EvalError("more than " + std::to_string(Deepest) +
                        " filters in one chain; the clip would be too deep to render");
    return Depth + 1;
}

TrimClip::TrimClip(ClipPtr Child, int First, int Count)
    : FChild(std::move(Child)), FFirst(First), FDepth(FilterDepth({FChild.get()})),
      FInfo(FChild->Info()) {
    FInfo.FrameCount = Count;
}

std::shared_ptr<const Frame> TrimClip::GetFrame(int N) {
    return FChild->GetFrame(FFirst + ClampFrame(FInfo, N));
}

RateClip::RateClip(ClipPtr Child, uint32_t Numerator, uint32_t Denominator)
    : FChild(std::move(Child)), FDepth(FilterDepth({FChild.get()})), FInfo(FChild->Info()) {
    FInfo.FpsNumerator = Numerator;
    FInfo.FpsDenominator = Denominator;
}

CropClip::CropClip(ClipPtr Child, int Left, int Top, int Width, int Height)
    : FChild(std::move(Child)), FLeft(Left), FTop(Top), FDepth(FilterDepth({FChild.get()})),
      FInfo(FChild->Info()) {
    FInfo.Width = Width;
    FInfo.Height = Height;
}

std::shared_ptr<const Frame> CropClip::GetFrame(int N) {
    const std::shared_ptr<const Frame> Source = FChild->GetFrame(N);
    std::shared_ptr<Frame> Result = NewFrame(FInfo.Width, FInfo.Height, Source->Type);
    for (int Plane = 0; Plane < Result->Planes(); ++Plane) {
        const int ShiftX = Plane == 0 ? 0 : ChromaShiftX(Source->Type);
        const int ShiftY = Plane == 0 ? 0 : ChromaShiftY(Source->Type);
        const int Bytes = Plane == 0 ? BytesPerPixel(Source->Type) : 1;
        const int RowBytes = Result->RowBytes(Plane);
        const int SourceStride = Source->RowBytes(Plane);
        const uint8_t* From = Source->PlaneData(Plane) +
                              static_cast<std::ptrdiff_t>(FTop >> ShiftY) * SourceStride +
                              static_cast<std::ptrdiff_t>(FLeft >> ShiftX) * Bytes;
        uint8_t* To = Result->PlaneData(Plane);
        for (int Row = 0; Row < Result->PlaneHeight(Plane); ++Row)
            std::memcpy(To + static_cast<std::ptrdiff_t>(Row) * RowBytes,
                        From + static_cast<std::ptrdiff_t>(Row) * SourceStride,
                        static_cast<std::size_t>(RowBytes));
    }
    return Result;
}

SpliceClip::SpliceClip(ClipPtr First, ClipPtr Second)
    : FFirst(std::move(First)), FSecond(std::move(Second)), FFirstCount(FFirst->Info().FrameCount),
      FDepth(FilterDepth({FFirst.get(), FSecond.get()})), FInfo(FFirst->Info()) {
    FInfo.FrameCount = FFirstCount + FSecond->Info().FrameCount;
}

std::shared_ptr<const Frame> SpliceClip::GetFrame(int N) {
    N = ClampFrame(FInfo, N);
    return N < FFirstCount ? FFirst->GetFrame(N) : FSecond->GetFrame(N - FFirstCount);
}

} // namespace qavs
