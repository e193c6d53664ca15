// Layer with its alpha (Mask, ResetMask), and the filters on single
// channels: Invert, ShowRed and friends, MergeRGB, MergeARGB, MergeLuma,
// MergeChroma, UToY, VToY, YToUV and RGBAdjust, on known pixel values.

#include "ScriptFixture.h"

#include <string>
#include <vector>

using namespace qm_test;

namespace {

// Pixel (X, Y) of F: B, G, R (, A) of RGB; Y, U, Y, V of the YUY2 pair it
// lies in; else Y (, U, V) from the planes.
std::vector<int> PixelOf(const qavs::Frame& F, int X, int Y) {
    std::vector<int> Bytes;
    if (!qavs::IsPlanar(F.Type)) {
        const int Size = F.Type == qavs::PixelType::YUY2 ? 4 : qavs::BytesPerPixel(F.Type);
        const int Left = F.Type == qavs::PixelType::YUY2 ? X / 2 * 4 : X * Size;
        for (int I = 0; I < Size; ++I)
            Bytes.push_back(F.PlaneData(0)[Y * F.RowBytes(0) + Left + I]);
        return Bytes;
    }
    for (int Plane = 0; Plane < F.Planes(); ++Plane) {
        const int Sx = Plane == 0 ? 0 : qavs::ChromaShiftX(F.Type);
        const int Sy = Plane == 0 ? 0 : qavs::ChromaShiftY(F.Type);
        Bytes.push_back(F.PlaneData(Plane)[(Y >> Sy) * F.RowBytes(Plane) + (X >> Sx)]);
    }
    return Bytes;
}

struct PixelCase {
    std::string Script;
    std::vector<int> Pixel; // every pixel of frame 0
    const char* Format = "";
    int Width = 8, Height = 8;
};

class ChannelPixels : public TScriptTest, public ::testing::WithParamInterface<PixelCase> {};

TEST_P(ChannelPixels, AsDocumented) {
    const qavs::ClipPtr C = EvaluateClip(GetParam().Script);
    ASSERT_TRUE(C);
    const std::shared_ptr<const qavs::Frame> F = C->GetFrame(0);
    EXPECT_EQ(F->Width, GetParam().Width);
    EXPECT_EQ(F->Height, GetParam().Height);
    if (*GetParam().Format) {
        EXPECT_STREQ(qavs::PixelTypeName(F->Type), GetParam().Format);
    }
    for (int Y = 0; Y < F->Height; ++Y)
        for (int X = 0; X < F->Width; ++X)
            if (PixelOf(*F, X, Y) != GetParam().Pixel) {
                ADD_FAILURE() << "pixel " << X << ", " << Y << ": "
                              << ::testing::PrintToString(PixelOf(*F, X, Y));
                return;
            }
}

// Base B 96, G 64, R 32, A 255; overlay B 96, G 160, R 192 at alpha 128,
// which level 257 makes a weight of 128/256.
const std::string Rgb = "base = BlankClip(length=1, width=8, height=8, pixel_type=\"RGB32\", "
                        "color=$FF204060)\n"
                        "over = BlankClip(base, color=$80C0A060)\n";

const PixelCase LayerRgbCases[] = {
    {Rgb + "Layer(base, over)", {96, 112, 112, 191}},
    {Rgb + "Layer(base, over, level=128)", {96, 88, 72, 223}},
    {Rgb + "Layer(base, over, level=0)", {96, 64, 32, 255}},
    {Rgb + "Layer(base, over, \"subtract\")", {127, 79, 47, 191}},
    {Rgb + "Layer(base, over, \"fast\")", {96, 112, 112, 192}},
    {Rgb + "Layer(base, over, \"mul\")", {66, 52, 28, 191}},
    // Without chroma the overlay is its grey, 162.
    {Rgb + "Layer(base, over, use_chroma=false)", {129, 113, 97, 191}},
    // The overlay (grey 162) is lighter than the base (grey 58).
    {Rgb + "Layer(base, over, \"lighten\")", {96, 112, 112, 191}},
    {Rgb + "Layer(base, over, \"darken\")", {96, 64, 32, 255}},
    {Rgb + "Layer(base, over, \"darken\", threshold=200)", {96, 112, 112, 191}},
};

INSTANTIATE_TEST_SUITE_P(LayerRgb32, ChannelPixels, ::testing::ValuesIn(LayerRgbCases));

// Base Y 64, U 128, V 96; overlay Y 192, U 160, V 64; YUY2 has no alpha.
const std::string Yuy2 = "base = BlankClip(length=1, width=8, height=8, pixel_type=\"YUY2\", "
                         "color_yuv=$408060)\n"
                         "over = BlankClip(base, color_yuv=$C0A040)\n";

const PixelCase LayerYuy2Cases[] = {
    {Yuy2 + "Layer(base, over)", {192, 160, 192, 64}},
    {Yuy2 + "Layer(base, over, level=128)", {128, 144, 128, 80}},
    {Yuy2 + "Layer(base, over, use_chroma=false)", {192, 128, 192, 128}},
    {Yuy2 + "Layer(base, over, \"subtract\")", {63, 95, 63, 191}},
    {Yuy2 + "Layer(base, over, \"fast\")", {128, 144, 128, 80}},
    {Yuy2 + "Layer(base, over, \"mul\")", {48, 160, 48, 64}},
    {Yuy2 + "Layer(base, over, \"lighten\")", {192, 160, 192, 64}},
    {Yuy2 + "Layer(base, over, \"darken\")", {64, 128, 64, 96}},
};

INSTANTIATE_TEST_SUITE_P(LayerYuy2, ChannelPixels, ::testing::ValuesIn(LayerYuy2Cases));

// Source B 96, G 160, R 192, A 80.
const std::string Shown = "src = BlankClip(length=1, width=8, height=8, pixel_type=\"RGB32\", "
                          "color=$50C0A060)\n";

const PixelCase ShowCases[] = {
    {Shown + "src.ShowRed()", {192, 192, 192, 80}, "RGB32"},
    {Shown + "src.ShowGreen(\"RGB24\")", {160, 160, 160}, "RGB24"},
    {Shown + "src.ShowBlue(\"YV12\")", {96, 128, 128}, "YV12"},
    {Shown + "src.ShowAlpha()", {80, 80, 80, 80}, "RGB32"},
    {Shown + "src.ShowAlpha(pixel_type=\"YUY2\")", {80, 128, 80, 128}, "YUY2"},
    {Shown + "src.ShowAlpha(\"Y8\")", {80}, "Y8"},
    // From RGB24 there is no alpha to keep: opaque.
    {Shown + "src.ConvertToRGB24().ShowRed()", {192, 192, 192, 255}, "RGB32"},
};

INSTANTIATE_TEST_SUITE_P(Show, ChannelPixels, ::testing::ValuesIn(ShowCases));

const PixelCase InvertCases[] = {
    {Shown + "src.Invert()", {159, 95, 63, 175}},
    {Shown + "src.Invert(\"BG\")", {159, 95, 192, 80}},
    {Shown + "src.ConvertToRGB24().Invert(\"RGBA\")", {159, 95, 63}},
    {"BlankClip(length=1, width=8, height=8, pixel_type=\"YV24\", color_yuv=$408060).Invert()",
     {191, 127, 159}},
    {"BlankClip(length=1, width=8, height=8, pixel_type=\"YV12\", color_yuv=$408060)"
     ".Invert(\"u\")",
     {64, 127, 96}},
    {"BlankClip(length=1, width=8, height=8, pixel_type=\"YUY2\", color_yuv=$408060)"
     ".Invert(\"V\")",
     {64, 128, 64, 159}},
};

INSTANTIATE_TEST_SUITE_P(Invert, ChannelPixels, ::testing::ValuesIn(InvertCases));

// Red from Y8 luma 10, green from RGB32's green 20, blue from YUY2 luma 30,
// alpha from RGB32's alpha 77 or YV12 luma 78.
const std::string Parts =
    "r = BlankClip(length=3, width=8, height=8, pixel_type=\"Y8\", color_yuv=$0A8080)\n"
    "g = BlankClip(length=5, width=8, height=8, pixel_type=\"RGB32\", color=$00001400)\n"
    "b = BlankClip(length=5, width=8, height=8, pixel_type=\"YUY2\", color_yuv=$1E8080)\n";

const PixelCase MergeRgbCases[] = {
    {Parts + "MergeRGB(r, g, b)", {30, 20, 10, 255}, "RGB32"},
    {Parts + "MergeRGB(r, g, b, \"RGB24\")", {30, 20, 10}, "RGB24"},
    {Parts + "MergeARGB(BlankClip(g, color=$4D000000), r, g, b)", {30, 20, 10, 77}, "RGB32"},
    {Parts + "MergeARGB(BlankClip(g, pixel_type=\"YV12\", color_yuv=$4E8080), r, g, b)",
     {30, 20, 10, 78},
     "RGB32"},
};

INSTANTIATE_TEST_SUITE_P(MergeRgb, ChannelPixels, ::testing::ValuesIn(MergeRgbCases));

// Y, U, V of 100 merged with 200, 50, 150.
const std::string Pair = "a = BlankClip(length=1, width=8, height=8, pixel_type=\"YV12\", "
                         "color_yuv=$646464)\n"
                         "b = BlankClip(a, color_yuv=$C83296)\n";

const PixelCase MergePlaneCases[] = {
    {Pair + "MergeLuma(a, b)", {200, 100, 100}},
    {Pair + "MergeLuma(a, b, 0.5)", {150, 100, 100}},
    {Pair + "MergeChroma(a, b)", {100, 50, 150}},
    {Pair + "MergeChroma(a, b, 0.25)", {100, 88, 113}},
    {Pair + "MergeChroma(a, b, 2.0)", {100, 50, 150}},
    {Pair + "MergeChroma(a, b, 0.0)", {100, 100, 100}},
    {Pair + "MergeChroma(a.ConvertToYUY2(), b.ConvertToYUY2(), 0.25)", {100, 88, 100, 113}},
    {Pair + "MergeLuma(a.ConvertToYUY2(), b.ConvertToYUY2(), 0.5)", {150, 100, 150, 100}},
};

INSTANTIATE_TEST_SUITE_P(MergePlanes, ChannelPixels, ::testing::ValuesIn(MergePlaneCases));

// U 128 and V 96 of a 16x16 picture as luma; luma of 90, 170 (and 50) as
// the chroma of a larger one.
const std::string Planes = "p = BlankClip(length=1, width=16, height=16, pixel_type=\"YV24\", "
                           "color_yuv=$408060)\n"
                           "u = BlankClip(p, color_yuv=$5A8080)\n"
                           "v = BlankClip(p, color_yuv=$AA8080)\n";

const PixelCase PlaneMoveCases[] = {
    {Planes + "p.ConvertToYV12().UToY()", {128, 128, 128}, "YV12", 8, 8},
    {Planes + "p.ConvertToI420().VToY()", {96, 128, 128}, "I420", 8, 8},
    {Planes + "p.ConvertToYUY2().VToY()", {96, 128, 96, 128}, "YUY2", 8, 16},
    {Planes + "p.ConvertToYV16().UToY()", {128, 128, 128}, "YV16", 8, 16},
    {Planes + "p.VToY()", {96, 128, 128}, "YV24", 16, 16},
    {Planes + "p.ConvertToYV12().VToY8()", {96}, "Y8", 8, 8},
    {Planes + "YToUV(u.ConvertToYV12(), v.ConvertToYV12())", {126, 90, 170}, "YV12", 32, 32},
    {Planes + "YToUV(u.ConvertToYUY2(), v.ConvertToYUY2())", {126, 90, 126, 170}, "YUY2", 32, 16},
    {Planes + "YToUV(u.ConvertToY8(), v.ConvertToY8(), BlankClip(p, color_yuv=$328080))",
     {50, 90, 170},
     "YV24",
     16,
     16},
};

INSTANTIATE_TEST_SUITE_P(PlaneMoves, ChannelPixels, ::testing::ValuesIn(PlaneMoveCases));

// B 64, G 160, R 100, A 128.
const std::string Adjust = "src = BlankClip(length=1, width=8, height=8, pixel_type=\"RGB32\", "
                           "color=$8064A040)\n";

const PixelCase RgbAdjustCases[] = {
    {Adjust + "src.RGBAdjust(2.0)", {64, 160, 200, 128}},
    {Adjust + "src.RGBAdjust(3.0)", {64, 160, 255, 128}},
    {Adjust + "src.RGBAdjust(gb=-32)", {64, 128, 100, 128}},
    {Adjust + "src.RGBAdjust(bg=2.0)", {128, 160, 100, 128}},
    {Adjust + "src.RGBAdjust(rg=0.5)", {64, 160, 39, 128}},
    {Adjust + "src.RGBAdjust(a=0.5)", {64, 160, 100, 64}},
    {Adjust + "src.RGBAdjust(r=-1.0, rb=255)", {64, 160, 155, 128}},
    {Adjust + "src.RGBAdjust(analyze=true, dither=true)", {64, 160, 100, 128}},
    {Adjust + "src.ConvertToRGB24().RGBAdjust(1, 1, 0.5, 0)", {32, 160, 100}},
};

INSTANTIATE_TEST_SUITE_P(RgbAdjust, ChannelPixels, ::testing::ValuesIn(RgbAdjustCases));

class LayerScripts : public TScriptTest {};

// The overlay may reach past the edges; YUY2 places it on an even column.
TEST_F(LayerScripts, OverlayLiesWhereItIsPut) {
    const qavs::ClipPtr Rgb32 = EvaluateClip(
        "base = BlankClip(length=1, width=8, height=8, pixel_type=\"RGB32\", color=$FF000000)\n"
        "Layer(base, BlankClip(base, width=4, height=4, color=$FFFFFFFF), x=6, y=-2)");
    ASSERT_TRUE(Rgb32);
    const std::shared_ptr<const qavs::Frame> F = Rgb32->GetFrame(0);
    for (int Y = 0; Y < 8; ++Y)
        for (int X = 0; X < 8; ++X)
            EXPECT_EQ(PixelOf(*F, X, Y)[1], X >= 6 && Y < 2 ? 255 : 0) << X << ", " << Y;
    const qavs::ClipPtr Packed = EvaluateClip(
        "base = BlankClip(length=1, width=8, height=2, pixel_type=\"YUY2\", color_yuv=$108080)\n"
        "Layer(base, BlankClip(base, width=2, color_yuv=$EB8080), x=3)");
    ASSERT_TRUE(Packed);
    const std::shared_ptr<const qavs::Frame> P = Packed->GetFrame(0);
    EXPECT_EQ(PixelOf(*P, 2, 0), (std::vector<int>{235, 128, 235, 128}));
    EXPECT_EQ(PixelOf(*P, 4, 1), (std::vector<int>{16, 128, 16, 128}));
}

// Mask gives the alpha of the mask's grey: (3736 B + 19235 G + 9798 R) / 32768.
TEST_F(LayerScripts, MaskAndResetMaskSetTheAlpha) {
    const std::string Source =
        "c = BlankClip(length=1, width=8, height=8, pixel_type=\"RGB32\", color=$00112233)\n"
        "m = BlankClip(c, color=$00C86432)\n";
    const qavs::ClipPtr Masked = EvaluateClip(Source + "c.Mask(m)");
    ASSERT_TRUE(Masked);
    EXPECT_EQ(PixelOf(*Masked->GetFrame(0), 3, 5), (std::vector<int>{0x33, 0x22, 0x11, 124}));
    const qavs::ClipPtr Reset = EvaluateClip(Source + "c.Mask(m).ResetMask()");
    ASSERT_TRUE(Reset);
    EXPECT_EQ(PixelOf(*Reset->GetFrame(0), 7, 7), (std::vector<int>{0x33, 0x22, 0x11, 255}));
}

// A logo laid over a picture through a mask, as avs2yuv renders it: where
// the mask is white the logo shows, where black the picture.
TEST_F(LayerScripts, Avs2yuvRendersAMaskedLayer) {
    const std::string Script = Dir / "logo.avs";
    WriteFile(
        Script,
        "bg = BlankClip(length=2, width=4, height=2, pixel_type=\"RGB32\", color=$102030)\n"
        "logo = BlankClip(bg, color=$C0C0C0)\n"
        "mk = StackHorizontal(BlankClip(bg, width=2, color=$FFFFFF), BlankClip(bg, width=2))\n"
        "Layer(bg, logo.Mask(mk))\n");
    const TOutcome R =
        RunProgram({QM_BIN_DIR "/avs2yuv", Script, "-raw", "-frames", "1", "-o", Dir / "o.raw"});
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    const std::string Logo = "\xC0\xC0\xC0\xFF", Picture = "\x30\x20\x10";
    const std::string Row =
        Logo + Logo + Picture + std::string(1, '\x00') + Picture + std::string(1, '\x00');
    EXPECT_EQ(ReadFile(Dir / "o.raw"), Row + Row);
}

struct ErrorCase {
    const char* Script;
    const char* Error; // what follows "main.avs, line 1: "
};

class ChannelErrors : public TScriptTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ChannelErrors, NameTheFault) {
    EXPECT_EQ(ErrorOf(GetParam().Script), Main() + ", line 1: " + GetParam().Error);
}

const ErrorCase ErrorCases[] = {
    {"Layer(BlankClip(pixel_type=\"YV12\"), BlankClip(pixel_type=\"YV12\"))",
     "Layer: RGB32 and YUY2 clips only, not YV12"},
    {"Layer(BlankClip(pixel_type=\"RGB32\"), BlankClip(pixel_type=\"YUY2\"))",
     "Layer: video formats don't match (RGB32 and YUY2)"},
    {"Layer(BlankClip(pixel_type=\"RGB32\"), BlankClip(pixel_type=\"RGB32\"), \"screen\")",
     "Layer: unknown op \"screen\"; use add, subtract, lighten, darken, fast or mul"},
    {"Layer(BlankClip(pixel_type=\"YUY2\"), BlankClip(pixel_type=\"YUY2\"), \"Fast\", "
     "use_chroma=false)",
     "Layer: fast needs use_chroma=true"},
    {"BlankClip(pixel_type=\"YUY2\").Mask(BlankClip(pixel_type=\"RGB32\"))",
     "Mask: RGB32 clips only, not YUY2"},
    {"BlankClip(pixel_type=\"RGB32\").Mask(BlankClip(width=320, pixel_type=\"RGB32\"))",
     "Mask: the clips differ in size (640x480 and 320x480)"},
    {"BlankClip(pixel_type=\"RGB24\").ResetMask()", "ResetMask: RGB32 clips only, not RGB24"},
    {"BlankClip(pixel_type=\"RGB24\").ShowAlpha()", "ShowAlpha: RGB32 clips only, not RGB24"},
    {"BlankClip(pixel_type=\"YV12\").ShowRed()", "ShowRed: RGB clips only, not YV12"},
    {"BlankClip(width=7, pixel_type=\"RGB32\").ShowRed(\"YV12\")",
     "ShowRed: width and height must be even for 4:2:0 (YV12) frames, not 7x480"},
    {"BlankClip(pixel_type=\"RGB32\").ShowRed(\"NV12\")", "ShowRed: unknown pixel_type \"NV12\""},
    {"c = BlankClip(pixel_type=\"RGB32\")  MergeRGB(c, c, c, \"YV12\")",
     "MergeRGB: pixel_type must be RGB32 or RGB24, not YV12"},
    {"c = BlankClip(pixel_type=\"RGB24\")  MergeARGB(c, c, c, c)",
     "MergeARGB: the alpha clip has no alpha (RGB24)"},
    {"c = BlankClip(pixel_type=\"RGB32\")  MergeRGB(c, c, c.Crop(0, 0, 320, 240))",
     "MergeRGB: the clips differ in size (640x480 and 320x240)"},
    {"BlankClip(pixel_type=\"Y8\").UToY()", "UToY: a Y8 clip has no chroma"},
    {"BlankClip(pixel_type=\"RGB32\").VToY()", "VToY: YUV clips only, not RGB32"},
    {"BlankClip(width=642, pixel_type=\"YV12\").UToY()",
     "UToY: width and height must be even for 4:2:0 (YV12) frames, not 321x240"},
    {"c = BlankClip(pixel_type=\"YV12\")  YToUV(c, c.ConvertToYV24())",
     "YToUV: video formats don't match (YV12 and YV24)"},
    {"c = BlankClip(width=320, height=240, pixel_type=\"YV12\")  YToUV(c, c, c)",
     "YToUV: the luma clip must be 640x480, not 320x240"},
    {"c = BlankClip(pixel_type=\"Y8\")  MergeChroma(c, c)", "MergeChroma: a Y8 clip has no chroma"},
    {"c = BlankClip(pixel_type=\"YV12\")  MergeLuma(c, c.ConvertToYV24())",
     "MergeLuma: video formats don't match (YV12 and YV24)"},
    {"BlankClip(pixel_type=\"RGB32\").MergeLuma(BlankClip(pixel_type=\"RGB32\"))",
     "MergeLuma: YUV clips only, not RGB32"},
    {"BlankClip(pixel_type=\"YV12\").RGBAdjust()", "RGBAdjust: RGB clips only, not YV12"},
    {"BlankClip(pixel_type=\"RGB32\").RGBAdjust(rg=0)", "RGBAdjust: rg must be positive"},
};

INSTANTIATE_TEST_SUITE_P(Table, ChannelErrors, ::testing::ValuesIn(ErrorCases));

} // namespace
