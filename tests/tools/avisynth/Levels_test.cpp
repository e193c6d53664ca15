// Levels on every sample value of every plane: the full-range identity
// keeps each one (chroma too), and chroma moves as Avisynth+ rounds it.

#include "ScriptFixture.h"

#include <string>

namespace {

// Sixteen rows of sixteen 2x2 blocks whose Y, U and V all take the value
// of the block, 0 to 255, converted to Format.
std::string AllValues(const std::string& Format) {
    return "function Block(int v) {\n"
           "  return BlankClip(length=1, width=2, height=2, pixel_type=\"YV24\", "
           "color_yuv=v * 65536 + v * 256 + v)\n"
           "}\n"
           "function Row(int r) {\n"
           "  c = Block(r * 16)\n"
           "  for (i = 1, 15) { c = StackHorizontal(c, Block(r * 16 + i)) }\n"
           "  return c\n"
           "}\n"
           "all = Row(0)\n"
           "for (r = 1, 15) { all = StackVertical(all, Row(r)) }\n"
           "all" +
           Format + "\n";
}

class Levels : public TScriptTest {
  protected:
    std::string Bytes(const std::string& Script) {
        const qavs::ClipPtr C = EvaluateClip(Script);
        EXPECT_TRUE(C);
        if (!C)
            return {};
        const std::shared_ptr<const qavs::Frame> F = C->GetFrame(0);
        return std::string(reinterpret_cast<const char*>(F->Data.data()), F->Data.size());
    }
};

TEST_F(Levels, FullRangeIdentityKeepsEveryValue) {
    for (const char* Format :
         {"", ".ConvertToYV12()", ".ConvertToYV16()", ".ConvertToYUY2()", ".ConvertToY8()",
          ".ConvertToRGB32(matrix=\"PC.601\")", ".ConvertToRGB24(matrix=\"PC.601\")"}) {
        SCOPED_TRACE(Format);
        const std::string Source = AllValues(Format);
        const std::string Before = Bytes(Source);
        ASSERT_FALSE(Before.empty());
        EXPECT_TRUE(Bytes(Source + "Levels(0, 1.0, 255, 0, 255, coring=false)") == Before);
    }
}

struct ChromaCase {
    const char* Levels;
    int In;  // U and V in
    int Out; // U and V out
};

class LevelsChroma : public Levels, public ::testing::WithParamInterface<ChromaCase> {};

// The distance from grey scaled and rounded half up, as in Avisynth+:
// Avisynth 2.6 cut the quotient towards zero, one too high below grey.
TEST_P(LevelsChroma, RoundsHalfUp) {
    char Colour[16];
    std::snprintf(Colour, sizeof Colour, "$80%02X%02X", GetParam().In, GetParam().In);
    const std::string Out =
        Bytes("BlankClip(length=1, width=4, height=4, pixel_type=\"YV24\", color_yuv=" +
              std::string(Colour) + ")." + GetParam().Levels);
    ASSERT_EQ(Out.size(), 48u);
    EXPECT_EQ(static_cast<unsigned char>(Out[16]), GetParam().Out) << "U";
    EXPECT_EQ(static_cast<unsigned char>(Out[32]), GetParam().Out) << "V";
}

const ChromaCase ChromaCases[] = {
    {"Levels(0, 1.0, 255, 0, 255, coring=false)", 0, 0},
    {"Levels(0, 1.0, 255, 0, 255, coring=false)", 127, 127},
    {"Levels(0, 1.0, 255, 0, 255)", 90, 90},
    {"Levels(0, 1.0, 255, 16, 235, coring=false)", 0, 18},
    {"Levels(0, 1.0, 255, 16, 235, coring=false)", 64, 73},
    {"Levels(0, 1.0, 255, 16, 235, coring=false)", 255, 237},
    {"Levels(0, 1.0, 255, 0, 128, coring=false)", 200, 164},
    {"Levels(16, 1.0, 235, 0, 255, coring=false)", 16, 0},
    {"Levels(16, 1.0, 235, 0, 255)", 16, 16},
};

INSTANTIATE_TEST_SUITE_P(Table, LevelsChroma, ::testing::ValuesIn(ChromaCases));

} // namespace
