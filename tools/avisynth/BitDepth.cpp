// ConvertBits: the engine's frames are 8-bit, so 8 bits is the clip as it
// is; Avisynth+'s other depths are refused by name, as are the range and
// dither changes that would alter 8-bit samples.

#include "Functions.h"
#include "Registry.h"

#include <string>

namespace qavs {

namespace {

// ConvertBits(clip, bits, truerange, dither, dither_bits, fulls, fulld)
Value ConvertBits(const Args& A) {
    const std::string F = "ConvertBits";
    const ClipPtr Clip = A.AsClip(0);
    const int Bits = A.AsInt(1, 8);
    if (Bits != 8)
        throw EvalError(F + ": this engine delivers 8-bit frames only; " + std::to_string(Bits) +
                        " bits were asked for");
    const int Dither = A.AsInt(3, -1);
    if (Dither < -1 || Dither > 1)
        throw EvalError(F + ": dither must be -1 (none), 0 (ordered) or 1 (error diffusion)");
    if (Dither >= 0 && A.AsInt(4, 8) != 8)
        throw EvalError(F + ": this engine cannot dither 8-bit frames to " +
                        std::to_string(A.AsInt(4, 8)) + " bits");
    // Avisynth+ takes RGB as full range and YUV as limited unless told.
    const bool FullIn = A.AsBool(5, IsRgb(Clip->Info().Type));
    if (A.AsBool(6, FullIn) != FullIn)
        throw EvalError(F + ": this engine cannot change the range of 8-bit frames; fulls and "
                            "fulld must be the same");
    return Clip;
}

} // namespace

void RegisterBitDepth(FunctionTable& T) {
    T.Add("ConvertBits", "c[bits]i[truerange]b[dither]i[dither_bits]i[fulls]b[fulld]b",
          [](CallContext&, const Args& A) { return ConvertBits(A); });
}

} // namespace qavs
