#include "RgbBars.h"

#include "Clips.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace qavs {

namespace {

using Rgb = uint32_t; // $RRGGBB

constexpr Rgb Grey75 = 0xb4b4b4, Yellow = 0xb4b410, Cyan = 0x10b4b4, Green = 0x10b410,
              Magenta = 0xb410b4, Red = 0xb41010, Blue = 0x1010b4, Black = 0x101010,
              White = 0xebebeb, MinusI = 0x105a82, PlusQ = 0x5c108f, Below = 0x070707,
              Above = 0x191919;

// Paints rows [Top, Bottom) with bars whose widths are given in 1/84 of
// the frame, as the 4:2:0 bars are laid out.
void PaintBand(Frame& F, int Top, int Bottom, const std::vector<std::pair<int, Rgb>>& Bars) {
    const int Step = BytesPerPixel(F.Type);
    uint8_t* Row = F.PlaneData(0) + static_cast<std::ptrdiff_t>(Top) * F.RowBytes(0);
    for (int Y = Top; Y < Bottom; ++Y, Row += F.RowBytes(0)) {
        int Used = 0, Left = 0;
        for (std::size_t I = 0; I < Bars.size(); ++I) {
            Used += Bars[I].first;
            const int Right = I + 1 == Bars.size() ? F.Width : F.Width * Used / 84;
            const uint8_t Pixel[4] = {static_cast<uint8_t>(Bars[I].second),
                                      static_cast<uint8_t>(Bars[I].second >> 8),
                                      static_cast<uint8_t>(Bars[I].second >> 16), 255};
            for (int X = Left; X < Right; ++X)
                std::memcpy(Row + static_cast<std::ptrdiff_t>(X) * Step, Pixel,
                            static_cast<std::size_t>(Step));
            Left = std::max(Left, Right);
        }
    }
}

} // namespace

std::shared_ptr<Frame> RgbBarsPicture(int Width, int Height, PixelType Type) {
    std::shared_ptr<Frame> F = NewFrame(Width, Height, Type);
    const int TwoThirds = Height * 2 / 3;
    const int ThreeQuarters = std::max(TwoThirds, Height * 3 / 4);
    PaintBand(*F, 0, TwoThirds,
              {{12, Grey75},
               {12, Yellow},
               {12, Cyan},
               {12, Green},
               {12, Magenta},
               {12, Red},
               {12, Blue}});
    PaintBand(*F, TwoThirds, ThreeQuarters,
              {{12, Blue},
               {12, Black},
               {12, Magenta},
               {12, Black},
               {12, Cyan},
               {12, Black},
               {12, Grey75}});
    PaintBand(*F, ThreeQuarters, Height,
              {{15, MinusI},
               {15, White},
               {15, PlusQ},
               {15, Black},
               {4, Below},
               {4, Black},
               {4, Above},
               {12, Black}});
    return F;
}

} // namespace qavs
