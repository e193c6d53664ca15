// The script language: scripts evaluated by the engine into clips, or into
// errors that name the file, the line and the reason.

#include "Engine.h"
#include "ScriptFile.h"
#include "ScriptFixture.h"
#include "TestKit.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

using namespace qm_test;

namespace {

struct ClipCase {
    const char* Name;
    const char* Script;
    int Width, Height;
    uint32_t Num, Den;
    int Frames;
};

using ScriptFixture = TScriptTest;

class ClipScripts : public ScriptFixture, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(ClipScripts, GiveTheExpectedClip) {
    const ClipCase& C = GetParam();
    const qavs::ClipPtr Clip = EvaluateClip(C.Script);
    ASSERT_TRUE(Clip) << C.Script;
    const qavs::VideoInfo I = Clip->Info();
    EXPECT_EQ(I.Width, C.Width);
    EXPECT_EQ(I.Height, C.Height);
    EXPECT_EQ(I.FpsNumerator, C.Num);
    EXPECT_EQ(I.FpsDenominator, C.Den);
    EXPECT_EQ(I.FrameCount, C.Frames);
}

const ClipCase Clips[] = {
    // Sources and their Avisynth defaults.
    {"ColorBarsDefaults", "ColorBars()", 640, 480, 30000, 1001, 107892},
    {"OptionalByPosition", "ColorBars(320, 240)", 320, 240, 30000, 1001, 107892},
    {"NamedArguments", "ColorBars(height=240, width=320)", 320, 240, 30000, 1001, 107892},
    {"BlankClipDefaults", "BlankClip()", 640, 480, 24, 1, 240},
    {"BlankClipTemplate", "BlankClip(ColorBars(320, 240), length=5)", 320, 240, 30000, 1001, 5},
    // Frame rates, never reduced.
    {"IntegerFps", "BlankClip(fps=25)", 640, 480, 25, 1, 240},
    {"FloatFps", "BlankClip(fps=29.97)", 640, 480, 2997, 100, 240},
    {"FloatFilmFps", "BlankClip(fps=23.976)", 640, 480, 2997, 125, 240},
    {"NtscFloatFps", "BlankClip(fps=23.976023976)", 640, 480, 24000, 1001, 240},
    {"FpsDenominator", "BlankClip(fps=24000, fps_denominator=1001)", 640, 480, 24000, 1001, 240},
    {"AssumeFpsFraction", "BlankClip().AssumeFPS(50, 2)", 640, 480, 50, 2, 240},
    {"AssumeFpsInteger", "BlankClip().AssumeFPS(25)", 640, 480, 25, 1, 240},
    {"AssumeFpsFloat", "BlankClip().AssumeFPS(59.94)", 640, 480, 2997, 50, 240},
    {"AssumeFpsPreset", "BlankClip().AssumeFPS(\"NTSC_film\")", 640, 480, 24000, 1001, 240},
    {"AssumeFpsOfClip", "BlankClip().AssumeFPS(ColorBars())", 640, 480, 30000, 1001, 240},
    // Trim: 0 is the end, a negative last frame a count, out of range clamps.
    {"TrimRange", "BlankClip(length=100).Trim(10, 19)", 640, 480, 24, 1, 10},
    {"TrimToEnd", "BlankClip(length=100).Trim(10, 0)", 640, 480, 24, 1, 90},
    {"TrimCount", "BlankClip(length=100).Trim(10, -5)", 640, 480, 24, 1, 5},
    {"TrimOneFrame", "BlankClip(length=100).Trim(0, -1)", 640, 480, 24, 1, 1},
    {"TrimPastEnd", "BlankClip(length=100).Trim(90, 500)", 640, 480, 24, 1, 10},
    {"TrimBackwards", "BlankClip(length=100).Trim(20, 10)", 640, 480, 24, 1, 1},
    {"TrimNegativeFirst", "BlankClip(length=100).Trim(-5, 9)", 640, 480, 24, 1, 10},
    {"TrimLength", "BlankClip(length=100).Trim(5, length=3)", 640, 480, 24, 1, 3},
    {"TrimEnd", "BlankClip(length=100).Trim(5, end=9)", 640, 480, 24, 1, 5},
    // last: an expression statement sets it, calls without a clip use it.
    {"ImplicitLast", "ColorBars(320, 240)\nTrim(10, 19)\nAssumeFPS(25)", 320, 240, 25, 1, 10},
    {"MethodWithoutParentheses", "ColorBars.Trim(0, 9)", 640, 480, 30000, 1001, 10},
    {"NameCallsFunction", "ColorBars\nTrim(0, 4)", 640, 480, 30000, 1001, 5},
    {"CaseIgnored", "COLORBARS(WIDTH=320, Height=240).trim(0, 9)", 320, 240, 30000, 1001, 10},
    {"FinalAssignmentGivesLast", "ColorBars(320, 240).Trim(0, 9)\nx = 5", 320, 240, 30000, 1001,
     10},
    {"ReturnEndsScript", "return BlankClip(length=3)\nColorBars()", 640, 480, 24, 1, 3},
    {"VariableHoldsClip", "c = BlankClip(length=8)\nc.Trim(2, 0)", 640, 480, 24, 1, 6},
    {"GlobalVariable", "global n = 6\nBlankClip(length=n)", 640, 480, 24, 1, 6},
    // Expressions.
    {"Arithmetic", "n = 2 + 3 * 4 - 10 / 4 - (7 % 4)\nBlankClip(length=n)", 640, 480, 24, 1, 9},
    {"UnaryMinus", "BlankClip(length=100).Trim(0, -(2 * 2))", 640, 480, 24, 1, 4},
    {"FloatArithmetic", "BlankClip().AssumeFPS(12.5 * 2)", 640, 480, 25, 1, 240},
    {"HexLiteral", "BlankClip(length=$10)", 640, 480, 24, 1, 16},
    {"StringsCompareWithoutCase", "BlankClip(length=\"abc\" == \"ABC\" ? 7 : 3)", 640, 480, 24, 1,
     7},
    {"TripleQuotedString",
     "BlankClip(length=(\"\"\"a\"b\"\"\" + \"c\" == \"\"\"a\"bc\"\"\") ? 4 : 1)", 640, 480, 24, 1,
     4},
    {"Booleans", "BlankClip(length=true && !false && (yes || no) ? 2 : 3)", 640, 480, 24, 1, 2},
    {"Comparisons", "BlankClip(length=(1 < 2 && 2 <= 2 && 3 > 2 && 1 <> 2 && 1 != 2) ? 5 : 1)", 640,
     480, 24, 1, 5},
    {"Properties",
     "c = BlankClip(length=12, width=320)\nBlankClip(length=c.FrameCount + c.Width / 32)", 640, 480,
     24, 1, 22},
    {"RateProperties",
     "c = BlankClip(fps=30000, fps_denominator=1001)\n"
     "BlankClip(length=c.FrameRateNumerator / c.FrameRateDenominator)",
     640, 480, 24, 1, 29},
    // Layout: comments and continuation lines.
    {"Comments",
     "# first\nBlankClip(length=4) # trailing\n/* block\ncomment */\n[* nested [* *] *]", 640, 480,
     24, 1, 4},
    {"TrailingBackslash", "BlankClip(length=10, \\\n  width=320, height=240)", 320, 240, 24, 1, 10},
    {"LeadingBackslash", "BlankClip(length=10)\n\\ .Trim(0, 1)", 640, 480, 24, 1, 2},
    // Clips joined and cut.
    {"Splice", "BlankClip(length=3) + BlankClip(length=4)", 640, 480, 24, 1, 7},
    {"AlignedSplice", "BlankClip(length=3) ++ BlankClip(length=4)", 640, 480, 24, 1, 7},
    {"Crop", "BlankClip(width=320, height=240).Crop(8, 4, -8, -4)", 304, 232, 24, 1, 240},
    {"CropSize", "BlankClip(width=320, height=240).Crop(8, 4, 100, 50)", 100, 50, 24, 1, 240},
    {"EmptyClip", "BlankClip(length=0)", 640, 480, 24, 1, 0},
};

INSTANTIATE_TEST_SUITE_P(Table, ClipScripts, ::testing::ValuesIn(Clips),
                         [](const auto& Info) { return std::string(Info.param.Name); });

struct ErrorCase {
    const char* Name;
    std::string Script;
    int Line;
    const char* Reason;
};

// Test names in place of the long generated scripts.
void PrintTo(const ErrorCase& C, std::ostream* Out) {
    *Out << C.Name;
}

std::string Repeat(const std::string& Text, int Times) {
    std::string Result;
    for (int I = 0; I < Times; ++I)
        Result += Text;
    return Result;
}

// Chains of Links links, each in parentheses inside the next.
std::string NestedChains(const std::string& Start, const std::string& Link, int Links, int Nests) {
    std::string Script = Start + Repeat(Link, Links);
    for (int I = 0; I < Nests; ++I)
        Script = "(" + Script + ")" + Repeat(Link, Links);
    return Script;
}

class FailingScripts : public ScriptFixture, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(FailingScripts, NameFileLineAndReason) {
    const ErrorCase& C = GetParam();
    const std::string Message = ErrorOf(C.Script);
    const std::string Place = (Dir / "main.avs") + ", line " + std::to_string(C.Line) + ": ";
    EXPECT_EQ(Message.substr(0, Place.size()), Place) << Message;
    EXPECT_NE(Message.find(C.Reason), std::string::npos) << Message;
}

const ErrorCase Errors[] = {
    {"OddWidth", "ColorBars(641, 480, pixel_type=\"YV12\")", 1, "must be even"},
    {"OddHeight", "\nBlankClip(width=320, height=239, pixel_type=\"YV12\")", 2, "must be even"},
    {"OddCrop", "BlankClip(pixel_type=\"YV12\").Crop(1, 0, 0, 0)", 1, "even"},
    {"CropOutside", "BlankClip().Crop(0, 0, 700, 0)", 1, "outside"},
    {"UnknownFunction", "x = 1\n\nFoo(3)", 3, "there is no function named \"Foo\""},
    {"NoClipForTrim", "Trim(0, 9)", 1, "invalid arguments to function \"Trim\""},
    {"WrongArgumentType", "ColorBars().Trim(0, 9, 3)", 1, "invalid arguments to function \"Trim\""},
    {"UnknownNamedArgument", "BlankClip(colour=5)", 1,
     "invalid arguments to function \"BlankClip\""},
    {"ArgumentTwice", "BlankClip(100, length=5)", 1, "invalid arguments"},
    {"UnknownVariable", "ColorBars()\nx = y + 1", 2, "I don't know what \"y\" means"},
    {"UnterminatedString", "ColorBars()\na = \"abc", 2, "unterminated string"},
    {"UnterminatedComment", "ColorBars()\n/* never closed", 2, "unterminated /* comment"},
    {"MissingParenthesis", "ColorBars(\n", 1, "syntax error"},
    {"StrayCharacter", "ColorBars() @", 1, "unexpected character '@'"},
    {"ErrorAfterContinuation", "BlankClip(length=10, \\\n width=320).Trim(0, 9)\nFoo()", 3,
     "no function named"},
    {"DivisionByZero", "x = 1 / 0", 1, "division by zero"},
    {"BadOperands", "x = ColorBars() * 2", 1, "operator '*'"},
    {"ConditionNotBool", "x = 1 ? 2 : 3", 1, "needs a bool"},
    {"NegativeLength", "BlankClip(length=-1)", 1, "length must not be negative"},
    {"ZeroRate", "BlankClip().AssumeFPS(0, 1)", 1, "frame rate 0/1 is invalid"},
    {"UnknownPreset", "BlankClip().AssumeFPS(\"cinema\")", 1, "not a known frame rate preset"},
    {"UnknownPixelType", "BlankClip(pixel_type=\"YV411\")", 1,
     "pixel_type \"YV411\" is not supported"},
    {"SizeMismatchSplice", "BlankClip() + BlankClip(width=320)", 1, "frame sizes don't match"},
    {"MissingImport", "ColorBars()\nImport(\"missing.avs\")", 2, "Import: couldn't open"},
    {"MissingSource", "FFVideoSource(\"missing.mkv\")", 1, "FFVideoSource: cannot open"},
    {"FunctionWithoutBlock", "function f() ColorBars()", 1, "expected '{'"},
    {"HugeInteger", "x = 99999999999", 1, "too large"},
    // Arguments at the ends of the number range, which once wrapped around
    // in the checks or in conversions.
    {"CropPastRightEdge", "BlankClip(width=320, height=240)\nCrop(2147483646, 0, 2, 240)", 2,
     "Crop: the window lies outside the picture"},
    {"CropPastBottomEdge", "BlankClip().Crop(0, 2147483646, 640, 2)", 1, "outside the picture"},
    {"CropFromFarLeft", "BlankClip().Crop(-2147483647 - 1, 0, 0, 0)", 1, "outside the picture"},
    {"CropWidthFromFarLeft", "BlankClip().Crop(2147483646, 0, -2147483647 - 1, 0)", 1,
     "outside the picture"},
    {"HugeWholeFps", "BlankClip(fps=99999999999999999999.0, fps_denominator=1)", 1,
     "BlankClip: the frame rate 1e+20/1 is invalid"},
    {"TinyFloatFps", "BlankClip(fps=0.0000000000000000000000000000001)", 1,
     "BlankClip: the frame rate 1e-31 is invalid"},
    {"TinyFloatAssumeFps", "BlankClip().AssumeFPS(0.0000000000000000000000000000001)", 1,
     "AssumeFPS: the frame rate 1e-31 is invalid"},
    {"HugeFloat", "x = 1" + std::string(400, '0') + ".5", 1, "is too large"},
    {"TinyFloat", "\nx = 0." + std::string(400, '0') + "1", 2, "is too small"},
    // Scripts deep enough to exhaust the stack when evaluated or rendered.
    {"DeepExpression", "x = " + NestedChains("1", " + 1", 999, 20), 1, "expression too long"},
    {"DeepMethodChain", NestedChains("BlankClip()", ".Trim(0, 0)", 999, 20), 1,
     "expression too long"},
    {"DeepClipChain", "c = BlankClip(length=2)\n" + Repeat("c = c.Trim(0, 0)\n", 20000), 10001,
     "filters in one chain"},
    // Several statements on a line, strings over lines, __END__, value functions.
    {"SymbolAfterStatement", "x = 1 )", 1, "syntax error: expected end of line, found ')'"},
    {"UnknownSecondStatement", "x = 1 y", 1, "I don't know what \"y\" means"},
    // Lines inside strings still count.
    {"LineAfterPlainString", "s = \"a\nb\"\nFoo()", 3, "no function named \"Foo\""},
    {"LineAfterBothStrings", "s = \"\"\"a\nb\"\"\" t = \"c\nd\"\nFoo()", 4, "\"Foo\""},
    {"UnterminatedPlainString", "x = 1\ns = \"a\nb", 2, "unterminated string"},
    {"UnterminatedTripleString", "s = \"\"\"a\"\"", 1, "unterminated string"},
    {"OpenBlockBeforeEnd", "if (true) {\n__END__\n}", 1, "no matching '}'"},
    {"SplineNotAscending", "Spline(5, 10, 0, 0, 10)", 1, "ascending order"},
    {"SplineOnePoint", "Spline(5, 0, 0)", 1, "invalid arguments to function \"Spline\""},
    {"ZeroDenominator", "ContinuedNumerator(5, 0)", 1, "denominator must be 1 or more"},
    {"ZeroLimit", "ContinuedDenominator(Pi(), limit=0)", 1, "limit must be 1 or more"},
    {"FractionalNumerator", "ContinuedNumerator(2.5, 3)", 1, "must be a whole number"},
    {"ZeroHasNoFraction", "ContinuedNumerator(0.0)", 1, "out of range for a fraction"},
    {"RateOfAudio", "\nAudioRate(FFAudioSource(\"a.mkv\"))", 2,
     "AudioRate: the audio of \"a.mkv\" is never read"},
    {"ToneAsVideo", "Tone().Trim(0, 1)", 1, "it cannot take audio"},
    {"KilledVideo", "BlankClip().KillVideo().Trim(0, 1)", 1, "it cannot take audio"},
    {"MergeChannelsOfNumbers", "MergeChannels(BlankClip(), 3)", 1,
     "MergeChannels: every argument must be a clip"},
};

INSTANTIATE_TEST_SUITE_P(Table, FailingScripts, ::testing::ValuesIn(Errors),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(ScriptFixture, ImportIsRelativeToTheImportingScript) {
    WriteFile(Dir / "sub/inner.avs", "Import(\"leaf.avs\").Trim(0, 6)");
    WriteFile(Dir / "sub/leaf.avs", "w = 320\nBlankClip(length=20, width=w, height=240)");
    const qavs::ClipPtr Clip = EvaluateClip("Import(\"sub/inner.avs\").Trim(0, 3)");
    ASSERT_TRUE(Clip);
    EXPECT_EQ(Clip->Info().FrameCount, 4);
    EXPECT_EQ(Clip->Info().Width, 320);
}

TEST_F(ScriptFixture, ImportSharesVariables) {
    WriteFile(Dir / "vars.avs", "width = 320\nheight = 160");
    const qavs::ClipPtr Clip =
        EvaluateClip("Import(\"vars.avs\")\nBlankClip(width=width, height=height)");
    ASSERT_TRUE(Clip);
    EXPECT_EQ(Clip->Info().Width, 320);
    EXPECT_EQ(Clip->Info().Height, 160);
}

TEST_F(ScriptFixture, ErrorInImportedScriptNamesThatScript) {
    WriteFile(Dir / "inner.avs", "# odd\nColorBars(3, 3, pixel_type=\"YV12\")");
    const std::string Message = ErrorOf("ColorBars()\nImport(\"inner.avs\")");
    EXPECT_EQ(Message.rfind((Dir / "inner.avs") + ", line 2: ColorBars:", 0), 0u) << Message;
}

TEST_F(ScriptFixture, ScriptImportingItselfFails) {
    EXPECT_NE(ErrorOf("Import(\"main.avs\")").find("nested too deeply"), std::string::npos);
}

TEST_F(ScriptFixture, DeepExpressionsInNestedImportsFail) {
    // Each script imports the next at the bottom of a long chain.
    for (int I = 1; I < 60; ++I)
        WriteFile(Dir / (std::to_string(I) + ".avs"),
                  "x = Import(\"" + std::to_string(I + 1) + ".avs\")" + Repeat(" + 1", 900));
    WriteFile(Dir / "60.avs", "0");
    const std::string Message = ErrorOf("Import(\"1.avs\")");
    EXPECT_NE(Message.find("expressions nested too deeply across imported scripts"),
              std::string::npos)
        << Message;
}

// What stands where a script should be: a FIFO must not hang the engine,
// a device or a huge file must not exhaust memory.
TEST_F(ScriptFixture, ImportReadsOnlyRegularFilesOfScriptSize) {
    ASSERT_EQ(::mkfifo((Dir / "fifo.avs").c_str(), 0600), 0);
    ASSERT_TRUE(fs::create_directory(Dir / "folder.avs"));
    fs::create_symlink("/dev/zero", Dir / "zero.avs");
    {
        std::ofstream Huge(Dir / "huge.avs", std::ios::binary);
        Huge.seekp(std::streamoff(qavs::MaxScriptBytes));
        Huge.put('\n');
    }
    const struct {
        const char* Name;
        const char* Expected;
    } Cases[] = {
        {"fifo.avs", "is not a regular file"},
        {"folder.avs", "is not a regular file"},
        {"zero.avs", "is not a regular file"},
        {"huge.avs", "is 17 MB large, more than the 16 MB a script may have"},
    };
    for (const auto& Case : Cases) {
        const std::string Message =
            ErrorOf("ColorBars()\nImport(\"" + std::string(Case.Name) + "\")");
        EXPECT_NE(Message.find(Case.Expected), std::string::npos) << Case.Name << ": " << Message;
    }
}

TEST_F(ScriptFixture, ScriptValueNeedNotBeAClip) {
    EXPECT_EQ(std::get<int>(Evaluate("ColorBars()\nreturn 5")), 5);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(Evaluate("# nothing")));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(Evaluate("")));
    EXPECT_EQ(std::get<std::string>(Evaluate("\"a\" + \"b\"")), "ab");
}

TEST_F(ScriptFixture, MissingTopLevelScriptIsAnError) {
    qavs::Environment Env;
    EXPECT_THROW(Env.EvaluateFile(Dir / "none.avs"), qavs::ScriptError);
    EXPECT_THROW(Env.EvaluateFile(Dir.Path().string()), qavs::ScriptError);
}

// Reads pixel (X, Y) of frame N as Y, U, V.
std::array<int, 3> Pixel(const qavs::ClipPtr& Clip, int N, int X, int Y) {
    const std::shared_ptr<const qavs::Frame> F = Clip->GetFrame(N);
    return {F->PlaneData(0)[Y * F->PlaneWidth(0) + X],
            F->PlaneData(1)[(Y / 2) * F->PlaneWidth(1) + X / 2],
            F->PlaneData(2)[(Y / 2) * F->PlaneWidth(2) + X / 2]};
}

TEST_F(ScriptFixture, BlankClipColours) {
    using P = std::array<int, 3>;
    EXPECT_EQ(Pixel(EvaluateClip("BlankClip(pixel_type=\"YV12\")"), 0, 5, 5), (P{16, 128, 128}));
    EXPECT_EQ(Pixel(EvaluateClip("BlankClip(color=$FF0000, pixel_type=\"YV12\")"), 0, 5, 5),
              (P{81, 90, 240}));
    EXPECT_EQ(Pixel(EvaluateClip("BlankClip(color=$FFFFFF, pixel_type=\"YV12\")"), 0, 639, 479),
              (P{235, 128, 128}));
    EXPECT_EQ(Pixel(EvaluateClip("BlankClip(color_yuv=$102030, pixel_type=\"YV12\")"), 0, 0, 0),
              (P{16, 32, 48}));
}

TEST_F(ScriptFixture, ColorBarsLayout) {
    using P = std::array<int, 3>;
    const qavs::ClipPtr Bars = EvaluateClip("ColorBars(pixel_type=\"YV12\")");
    ASSERT_TRUE(Bars);
    EXPECT_EQ(Pixel(Bars, 0, 0, 0), (P{180, 128, 128}));          // 75% white
    EXPECT_EQ(Pixel(Bars, 0, 639, 0), (P{35, 212, 114}));         // blue
    EXPECT_EQ(Pixel(Bars, 0, 639, 479), (P{16, 128, 128}));       // black
    EXPECT_EQ(Pixel(Bars, 107891, 200, 420), (P{235, 128, 128})); // 100% white
}

TEST_F(ScriptFixture, CropTakesTheWindow) {
    const qavs::ClipPtr Crop = EvaluateClip("ColorBars(pixel_type=\"YV12\").Crop(576, 0, 64, 64)");
    ASSERT_TRUE(Crop);
    const std::shared_ptr<const qavs::Frame> F = Crop->GetFrame(0);
    ASSERT_EQ(F->Data.size(), 64u * 64 * 3 / 2);
    for (int Plane = 0; Plane < 3; ++Plane) {
        const uint8_t Want = Plane == 0 ? 35 : Plane == 1 ? 212 : 114;
        const uint8_t* Data = F->PlaneData(Plane);
        const int Size = F->PlaneWidth(Plane) * F->PlaneHeight(Plane);
        EXPECT_EQ(std::count(Data, Data + Size, Want), Size) << "plane " << Plane;
    }
}

TEST_F(ScriptFixture, SpliceAndTrimPickTheRightFrames) {
    const qavs::ClipPtr Clip =
        EvaluateClip("(BlankClip(length=2, color=$FF0000, pixel_type=\"YV12\") + "
                     "BlankClip(length=3, color=$0000FF, pixel_type=\"YV12\")).Trim(1, 2)");
    ASSERT_TRUE(Clip);
    EXPECT_EQ(Pixel(Clip, 0, 0, 0)[2], 240); // red: high V
    EXPECT_EQ(Pixel(Clip, 1, 0, 0)[1], 240); // blue: high U
    // Frame numbers outside the clip are clamped.
    EXPECT_EQ(Pixel(Clip, -3, 0, 0)[2], 240);
    EXPECT_EQ(Pixel(Clip, 99, 0, 0)[1], 240);
}

TEST(Environment, InvokeAsX264Does) {
    TTempDir Dir{"qavs-test-"};
    WriteFile(Dir / "a.avs", "ColorBars(320, 240).Trim(0, 9)");
    qavs::Environment Env;
    EXPECT_TRUE(Env.FunctionExists("VersionNumber"));
    EXPECT_TRUE(Env.FunctionExists("import"));
    EXPECT_TRUE(Env.FunctionExists("FFVideoSource"));
    EXPECT_FALSE(Env.FunctionExists("GetMTMode"));
    EXPECT_DOUBLE_EQ(std::get<double>(Env.Invoke("VersionNumber", {}, {})), 2.6);

    const qavs::Value Clip = Env.Invoke("Import", {std::string(Dir / "a.avs")}, {""});
    ASSERT_TRUE(std::holds_alternative<qavs::ClipPtr>(Clip));
    const qavs::Value Cut = Env.Invoke("Trim", {Clip, 2, 0}, {"", "", ""});
    EXPECT_EQ(std::get<qavs::ClipPtr>(Cut)->Info().FrameCount, 8);
    const qavs::Value Named = Env.Invoke("BlankClip", {Clip, 3}, {"", "length"});
    EXPECT_EQ(std::get<qavs::ClipPtr>(Named)->Info().FrameCount, 3);

    EXPECT_THROW(Env.Invoke("Trim", {5}, {""}), qavs::ScriptError);
    EXPECT_THROW(Env.Invoke("GetMTMode", {false}, {""}), qavs::ScriptError);
    try {
        Env.Invoke("Import", {std::string(Dir / "none.avs")}, {""});
        ADD_FAILURE() << "no error";
    } catch (const qavs::ScriptError& Error) {
        EXPECT_NE(std::string(Error.what()).find("none.avs"), std::string::npos);
    }
}

} // namespace
