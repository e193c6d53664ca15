#pragma once
// What the core filters share: the field parity of frames, a base for
// filters over one clip, frame-rate arithmetic as Avisynth does it, and
// colours and rectangles in every pixel format.

#include "Clips.h"
#include "Functions.h"

#include <array>
#include <cstdint>
#include <string>

namespace qavs {

// Avisynth's GetParity(n): true when frame n is, or starts with, the top
// field. Filters that know better than the clip's VideoInfo implement it.
class ParityClip : public Clip {
  public:
    virtual bool Parity(int N) = 0;
};

// A clip that does not implement ParityClip has the parity its VideoInfo
// implies: fields alternate from the field order, frames have the order.
bool ParityOf(Clip& C, int N);

// A filter over one child whose VideoInfo starts as the child's; frame
// numbers that map one to one keep the child's parity.
class ChildClip : public ParityClip {
  public:
    explicit ChildClip(ClipPtr Child)
        : FChild(std::move(Child)), FDepth(FilterDepth({FChild.get()})), FInfo(FChild->Info()) {}
    VideoInfo Info() const override { return FInfo; }
    int Depth() const override { return FDepth; }
    bool Parity(int N) override { return ParityOf(*FChild, N); }

  protected:
    ClipPtr FChild;
    int FDepth;
    VideoInfo FInfo;
};

// Avisynth's VideoInfo::SetFPS and MulDivFPS: the rate reduced to lowest
// terms (and halved in precision while a part exceeds 32 bits).
void SetReducedFps(VideoInfo& Info, uint64_t Numerator, uint64_t Denominator);
void MulDivFps(VideoInfo& Info, uint64_t Multiplier, uint64_t Divisor);


// The bytes of one colour ($AARRGGBB, limited-range BT.601 for YUV) in a
// format: per plane for planar ones; for packed ones the pattern of a pixel
// (Y U Y V for a YUY2 pair, B G R (A) for RGB).
struct FormatColour {
    std::array<uint8_t, 4> Bytes{};
};
FormatColour ColourIn(PixelType Type, uint32_t Argb);

// Paints the rectangle [Left, Right) x [Top, Bottom) of F, in pixels, which
// must lie on whole chroma samples.
void FillRect(Frame& F, int Left, int Top, int Right, int Bottom, const FormatColour& Colour);

// A new frame of Info's size and format in one colour.
std::shared_ptr<Frame> PlainFrame(const VideoInfo& Info, uint32_t Argb);

// Avisynth's SelectEvery with one offset: frames From, From + Cycle, ...
ClipPtr SelectEveryOf(ClipPtr Child, int Cycle, int From);

// Overlay's table entry; AdjustFilters registers it with its group.
void RegisterOverlay(FunctionTable& Table);

// Throws EvalError unless A and B have the same pixel format.
void CheckSameFormat(const std::string& Function, const VideoInfo& A, const VideoInfo& B);

} // namespace qavs
