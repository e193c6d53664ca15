#pragma once
// Conversions between the colour formats: the RGB <-> YUV matrices, chroma
// resampling between the subsamplings (per field for interlaced 4:2:0), and
// the packing of YUY2 and RGB.

#include "Engine.h"
#include "ResizeKernels.h"

#include <memory>
#include <optional>
#include <string>

namespace qavs {

// Y = Kr R + (1 - Kr - Kb) G + Kb B; limited range puts Y on 16..235 and
// chroma on 16..240, full range both on 0..255.
struct ColourMatrix {
    double Kr = 0.299;
    double Kb = 0.114;
    bool FullRange = false;
};

// Avisynth's names, case ignored: Rec601, Rec709, PC.601, PC.709 (also
// PC601, PC709) and Rec2020, PC.2020; nothing for other names.
std::optional<ColourMatrix> MatrixNamed(const std::string& Name);

// Where 4:2:0 chroma sits horizontally: MPEG2 with the left luma sample
// (Avisynth's default), MPEG1 between two. 4:2:2 chroma always sits left.
enum class ChromaSiting { Mpeg2, Mpeg1 };

struct ConvertOptions {
    ColourMatrix Matrix;
    bool Interlaced = false; // 4:2:0 chroma belongs to one field
    ChromaSiting InSiting = ChromaSiting::Mpeg2;
    ChromaSiting OutSiting = ChromaSiting::Mpeg2;
    ResizeKernel Chroma = ResizeKernel::Bicubic(1.0 / 3, 1.0 / 3);
};

// Source as Target; the size must suit Target (see CheckFrameSize).
std::shared_ptr<const Frame> ConvertFrame(std::shared_ptr<const Frame> Source, PixelType Target,
                                          const ConvertOptions& Options);

// One pixel of RGB through the matrix, rounded; for the tests' and
// BlankClip's single colours.
struct Yuv {
    int Y, U, V;
};
Yuv RgbPixelToYuv(int R, int G, int B, const ColourMatrix& M);

} // namespace qavs
