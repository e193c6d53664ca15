#pragma once
// Clips built from other clips or from nothing; the script functions that
// make them check their arguments first.

#include "Engine.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qavs {

std::shared_ptr<Frame> NewFrame(int Width, int Height, PixelType Type = PixelType::YV12);
int ClampFrame(const VideoInfo& Info, int N);

// Frames of one size and format that come back here when their last holder
// lets go, so that a filter writing every sample needs no new allocation
// (nor its zeroing and page faults) for each frame. Create it with
// std::make_shared; frames still held when it ends are simply freed.
class FramePool : public std::enable_shared_from_this<FramePool> {
  public:
    FramePool(int Width, int Height, PixelType Type, std::size_t Kept = 4)
        : FWidth(Width), FHeight(Height), FType(Type), FKept(Kept) {}
    std::shared_ptr<Frame> Take();

  private:
    void Give(std::unique_ptr<Frame> Done);

    int FWidth, FHeight;
    PixelType FType;
    std::size_t FKept;
    std::mutex FLock;
    std::vector<std::unique_ptr<Frame>> FFree;
};

// Throws EvalError unless the size suits frames of Type: 1 to 16384, even
// widths for 4:2:0 and 4:2:2, even heights for 4:2:0. Wider than int, as
// filters check sums of script numbers before they could wrap.
void CheckFrameSize(const std::string& Function, int64_t Width, int64_t Height,
                    PixelType Type = PixelType::YV12);
// Avisynth's names of the formats, case ignored; YV12 also as YUV420 and
// YUV420P8, RGB32 also as RGB, and so on.
std::optional<PixelType> PixelTypeNamed(const std::string& Name);
// The depth of a filter over Children; throws EvalError when the chain
// grows too long to fetch or free frames within the stack.
int FilterDepth(std::initializer_list<const Clip*> Children);

// Every frame is the same picture.
class ConstantClip : public Clip {
  public:
    ConstantClip(const VideoInfo& Info, std::shared_ptr<const Frame> Picture)
        : FInfo(Info), FPicture(std::move(Picture)) {}
    VideoInfo Info() const override { return FInfo; }
    std::shared_ptr<const Frame> GetFrame(int) override { return FPicture; }

  private:
    VideoInfo FInfo;
    std::shared_ptr<const Frame> FPicture;
};

// Count frames of Child from First on.
class TrimClip : public Clip {
  public:
    TrimClip(ClipPtr Child, int First, int Count);
    VideoInfo Info() const override { return FInfo; }
    std::shared_ptr<const Frame> GetFrame(int N) override;
    int Depth() const override { return FDepth; }
    // Where frames come from, for the field parity of the filters above.
    const ClipPtr& Child() const { return FChild; }
    int First() const { return FFirst; }

  private:
    ClipPtr FChild;
    int FFirst;
    int FDepth;
    VideoInfo FInfo;
};

// Child's frames at another rate.
class RateClip : public Clip {
  public:
    RateClip(ClipPtr Child, uint32_t Numerator, uint32_t Denominator);
    VideoInfo Info() const override { return FInfo; }
    std::shared_ptr<const Frame> GetFrame(int N) override { return FChild->GetFrame(N); }
    int Depth() const override { return FDepth; }
    const ClipPtr& Child() const { return FChild; }

  private:
    ClipPtr FChild;
    int FDepth;
    VideoInfo FInfo;
};

// A Width x Height window of Child at Left, Top (aligned to the chroma samples).
class CropClip : public Clip {
  public:
    CropClip(ClipPtr Child, int Left, int Top, int Width, int Height);
    VideoInfo Info() const override { return FInfo; }
    std::shared_ptr<const Frame> GetFrame(int N) override;
    int Depth() const override { return FDepth; }
    const ClipPtr& Child() const { return FChild; }

  private:
    ClipPtr FChild;
    int FLeft, FTop;
    int FDepth;
    VideoInfo FInfo;
};

// The frames of First, then those of Second; the rate is First's.
class SpliceClip : public Clip {
  public:
    SpliceClip(ClipPtr First, ClipPtr Second);
    VideoInfo Info() const override { return FInfo; }
    std::shared_ptr<const Frame> GetFrame(int N) override;
    int Depth() const override { return FDepth; }
    const ClipPtr& FirstClip() const { return FFirst; }
    const ClipPtr& SecondClip() const { return FSecond; }
    int FirstCount() const { return FFirstCount; }

  private:
    ClipPtr FFirst, FSecond;
    int FFirstCount;
    int FDepth;
    VideoInfo FInfo;
};

} // namespace qavs
