#include "Pictures.h"

#include "Clips.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace qavs {

namespace {

uint8_t Clamp8(double V) {
    return static_cast<uint8_t>(std::clamp(std::lround(V), 0L, 255L));
}

// Paints Color over the rows [Top, Bottom) and columns [Left, Right); all even.
void FillRect(Frame& F, int Left, int Top, int Right, int Bottom, YuvColor Color) {
    const std::array<uint8_t, 3> Values = {Color.Y, Color.U, Color.V};
    for (int Plane = 0; Plane < 3; ++Plane) {
        const int Shift = Plane == 0 ? 0 : 1;
        const int Stride = F.PlaneWidth(Plane);
        for (int Row = Top >> Shift; Row < Bottom >> Shift; ++Row)
            std::memset(F.PlaneData(Plane) + static_cast<std::ptrdiff_t>(Row) * Stride +
                            (Left >> Shift),
                        Values[static_cast<std::size_t>(Plane)],
                        static_cast<std::size_t>((Right - Left) >> Shift));
    }
}

int Even(int V) {
    return V & ~1;
}

// Paints one row band of bars whose widths are given in 1/Parts of the frame.
void PaintBand(Frame& F, int Top, int Bottom, const std::vector<std::pair<int, YuvColor>>& Bars,
               int Parts) {
    int Used = 0;
    int Left = 0;
    for (std::size_t I = 0; I < Bars.size(); ++I) {
        Used += Bars[I].first;
        const int Right = I + 1 == Bars.size() ? F.Width : Even(F.Width * Used / Parts);
        if (Right > Left)
            FillRect(F, Left, Top, Right, Bottom, Bars[I].second);
        Left = Right;
    }
}

constexpr YuvColor Grey75{180, 128, 128}, Yellow{162, 44, 142}, Cyan{131, 156, 44},
    Green{112, 72, 58}, Magenta{84, 184, 198}, Red{65, 100, 212}, Blue{35, 212, 114},
    Black{16, 128, 128}, White{235, 128, 128}, MinusI{16, 158, 95}, PlusQ{16, 174, 149},
    Below{7, 128, 128}, Above{25, 128, 128};

} // namespace

YuvColor RgbToYuv(uint32_t Rgb) {
    const double R = (Rgb >> 16) & 255, G = (Rgb >> 8) & 255, B = Rgb & 255;
    const double Luma = 0.299 * R + 0.587 * G + 0.114 * B;
    return YuvColor{Clamp8(16 + Luma * 219 / 255), Clamp8(128 + (B - Luma) * 224 / (255 * 1.772)),
                    Clamp8(128 + (R - Luma) * 224 / (255 * 1.402))};
}

YuvColor SplitYuv(uint32_t Yuv) {
    return YuvColor{static_cast<uint8_t>(Yuv >> 16), static_cast<uint8_t>(Yuv >> 8),
                    static_cast<uint8_t>(Yuv)};
}

std::shared_ptr<Frame> PlainPicture(int Width, int Height, YuvColor Color) {
    std::shared_ptr<Frame> F = NewFrame(Width, Height);
    FillRect(*F, 0, 0, Width, Height, Color);
    return F;
}

std::shared_ptr<Frame> PlainPicture(int Width, int Height, PixelType Type, YuvColor Color,
                                    uint32_t Argb) {
    std::shared_ptr<Frame> F = NewFrame(Width, Height, Type);
    // One pixel of plane 0 as it lies in memory; YUY2's is a pair.
    uint8_t Pixel[4] = {Color.Y, Color.U, Color.Y, Color.V};
    if (IsRgb(Type))
        for (int I = 0; I < 4; ++I)
            Pixel[I] = static_cast<uint8_t>(Argb >> (8 * I));
    const int Step = Type == PixelType::YUY2 ? 4 : BytesPerPixel(Type);
    uint8_t* Luma = F->PlaneData(0);
    const std::size_t Bytes = F->PlaneBytes(0);
    for (std::size_t I = 0; I < Bytes; I += static_cast<std::size_t>(Step))
        std::memcpy(Luma + I, Pixel, static_cast<std::size_t>(Step));
    if (F->Planes() == 3) {
        std::memset(F->PlaneData(1), Color.U, F->PlaneBytes(1));
        std::memset(F->PlaneData(2), Color.V, F->PlaneBytes(2));
    }
    return F;
}

std::shared_ptr<Frame> ColorBarsPicture(int Width, int Height) {
    std::shared_ptr<Frame> F = NewFrame(Width, Height);
    const int TwoThirds = Even(Height * 2 / 3);
    const int ThreeQuarters = std::max(TwoThirds, Even(Height * 3 / 4));
    // Bar widths in 1/84 of the frame: 12 per top bar, 15 for the wide
    // bottom bars, 4 for each pluge step.
    PaintBand(
        *F, 0, TwoThirds,
        {{12, Grey75}, {12, Yellow}, {12, Cyan}, {12, Green}, {12, Magenta}, {12, Red}, {12, Blue}},
        84);
    PaintBand(*F, TwoThirds, ThreeQuarters,
              {{12, Blue},
               {12, Black},
               {12, Magenta},
               {12, Black},
               {12, Cyan},
               {12, Black},
               {12, Grey75}},
              84);
    PaintBand(*F, ThreeQuarters, Height,
              {{15, MinusI},
               {15, White},
               {15, PlusQ},
               {15, Black},
               {4, Below},
               {4, Black},
               {4, Above},
               {12, Black}},
              84);
    return F;
}

} // namespace qavs
