#include "Clips.h"

#include "Functions.h"

#include <algorithm>
#include <cstring>

namespace qavs {

const uint8_t* Frame::PlaneData(int Plane) const {
    const std::size_t Luma = static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height);
    const std::size_t Offset = Plane == 0 ? 0 : Plane == 1 ? Luma : Luma + Luma / 4;
    return Data.data() + Offset;
}

uint8_t* Frame::PlaneData(int Plane) {
    return const_cast<uint8_t*>(static_cast<const Frame*>(this)->PlaneData(Plane));
}

std::shared_ptr<Frame> NewFrame(int Width, int Height) {
    auto F = std::make_shared<Frame>();
    F->Width = Width;
    F->Height = Height;
    const std::size_t Luma = static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height);
    F->Data.resize(Luma + Luma / 2);
    return F;
}

int ClampFrame(const VideoInfo& Info, int N) {
    return std::clamp(N, 0, std::max(Info.FrameCount - 1, 0));
}

void CheckFrameSize(const std::string& Function, int Width, int Height) {
    constexpr int Largest = 16384;
    if (Width <= 0 || Height <= 0 || Width > Largest || Height > Largest)
        throw EvalError(Function + ": the frame size " + std::to_string(Width) + "x" +
                        std::to_string(Height) + " is out of range (1 to " +
                        std::to_string(Largest) + ")");
    if (Width % 2 != 0 || Height % 2 != 0)
        throw EvalError(Function + ": width and height must be even for 4:2:0 (YV12) frames, not " +
                        std::to_string(Width) + "x" + std::to_string(Height));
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
    std::shared_ptr<Frame> Result = NewFrame(FInfo.Width, FInfo.Height);
    for (int Plane = 0; Plane < 3; ++Plane) {
        const int Shift = Plane == 0 ? 0 : 1;
        const int RowBytes = Result->PlaneWidth(Plane);
        const int SourceStride = Source->PlaneWidth(Plane);
        const uint8_t* From = Source->PlaneData(Plane) +
                              static_cast<std::ptrdiff_t>(FTop >> Shift) * SourceStride +
                              (FLeft >> Shift);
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
