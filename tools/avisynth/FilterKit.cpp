#include "FilterKit.h"

#include "Pictures.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace qavs {

bool ParityOf(Clip& C, int N) {
    if (auto* P = dynamic_cast<ParityClip*>(&C))
        return P->Parity(N);
    // The clips of Clips.h pass parity on as Avisynth's do.
    if (auto* T = dynamic_cast<TrimClip*>(&C))
        return ParityOf(*T->Child(), T->First() + ClampFrame(T->Info(), N));
    if (auto* S = dynamic_cast<SpliceClip*>(&C)) {
        N = ClampFrame(S->Info(), N);
        return N < S->FirstCount() ? ParityOf(*S->FirstClip(), N)
                                   : ParityOf(*S->SecondClip(), N - S->FirstCount());
    }
    if (auto* R = dynamic_cast<RateClip*>(&C))
        return ParityOf(*R->Child(), N);
    if (auto* Cut = dynamic_cast<CropClip*>(&C))
        return ParityOf(*Cut->Child(), N);
    const VideoInfo Info = C.Info();
    return Info.TopFieldFirst != (Info.FieldBased && (N & 1) != 0);
}

void SetReducedFps(VideoInfo& Info, uint64_t Numerator, uint64_t Denominator) {
    const uint64_t Common = std::gcd(Numerator, Denominator);
    if (Common > 1) {
        Numerator /= Common;
        Denominator /= Common;
    }
    while (Numerator > UINT32_MAX || Denominator > UINT32_MAX) {
        Numerator = (Numerator + 1) >> 1;
        Denominator = (Denominator + 1) >> 1;
    }
    Info.FpsNumerator = static_cast<uint32_t>(std::max<uint64_t>(Numerator, 1));
    Info.FpsDenominator = static_cast<uint32_t>(std::max<uint64_t>(Denominator, 1));
}

void MulDivFps(VideoInfo& Info, uint64_t Multiplier, uint64_t Divisor) {
    SetReducedFps(Info, Info.FpsNumerator * Multiplier, Info.FpsDenominator * Divisor);
}

FormatColour ColourIn(PixelType Type, uint32_t Argb) {
    FormatColour C;
    if (IsRgb(Type)) {
        C.Bytes = {static_cast<uint8_t>(Argb), static_cast<uint8_t>(Argb >> 8),
                   static_cast<uint8_t>(Argb >> 16), static_cast<uint8_t>(Argb >> 24)};
        return C;
    }
    const YuvColor Yuv = RgbToYuv(Argb & 0xFFFFFF);
    if (Type == PixelType::YUY2)
        C.Bytes = {Yuv.Y, Yuv.U, Yuv.Y, Yuv.V};
    else
        C.Bytes = {Yuv.Y, Yuv.U, Yuv.V, 0};
    return C;
}

void FillRect(Frame& F, int Left, int Top, int Right, int Bottom, const FormatColour& Colour) {
    if (Right <= Left || Bottom <= Top)
        return;
    if (IsPlanar(F.Type)) {
        for (int Plane = 0; Plane < F.Planes(); ++Plane) {
            const int Sx = Plane == 0 ? 0 : ChromaShiftX(F.Type);
            const int Sy = Plane == 0 ? 0 : ChromaShiftY(F.Type);
            const int Stride = F.RowBytes(Plane);
            for (int Row = Top >> Sy; Row < Bottom >> Sy; ++Row)
                std::memset(F.PlaneData(Plane) + static_cast<std::ptrdiff_t>(Row) * Stride +
                                (Left >> Sx),
                            Colour.Bytes[static_cast<std::size_t>(Plane)],
                            static_cast<std::size_t>((Right >> Sx) - (Left >> Sx)));
        }
        return;
    }
    // Packed: YUY2 paints pairs of pixels, RGB single pixels.
    const int Pattern = F.Type == PixelType::YUY2 ? 4 : BytesPerPixel(F.Type);
    const int PixelsPerPattern = F.Type == PixelType::YUY2 ? 2 : 1;
    const int Stride = F.RowBytes(0);
    for (int Row = Top; Row < Bottom; ++Row) {
        uint8_t* Line = F.PlaneData(0) + static_cast<std::ptrdiff_t>(Row) * Stride;
        for (int X = Left / PixelsPerPattern; X < Right / PixelsPerPattern; ++X)
            std::memcpy(Line + static_cast<std::ptrdiff_t>(X) * Pattern, Colour.Bytes.data(),
                        static_cast<std::size_t>(Pattern));
    }
}

std::shared_ptr<Frame> PlainFrame(const VideoInfo& Info, uint32_t Argb) {
    std::shared_ptr<Frame> F = NewFrame(Info.Width, Info.Height, Info.Type);
    FillRect(*F, 0, 0, Info.Width, Info.Height, ColourIn(Info.Type, Argb));
    return F;
}

void CheckSameFormat(const std::string& Function, const VideoInfo& A, const VideoInfo& B) {
    if (A.Type != B.Type)
        throw EvalError(Function + ": video formats don't match (" + PixelTypeName(A.Type) +
                        " and " + PixelTypeName(B.Type) + ")");
}

} // namespace qavs
