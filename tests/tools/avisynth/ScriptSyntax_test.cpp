// Avisynth's syntax beyond one statement per line, its numeric and bit
// functions, and its audio calls on a video-only engine: small scripts and
// the values Avisynth's documentation gives for them.

#include "Engine.h"
#include "ScriptFixture.h"
#include "TestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

using namespace qm_test;

namespace {

using ScriptFixture = TScriptTest;

std::string Describe(const qavs::Value& V) {
    if (const int* N = std::get_if<int>(&V))
        return "int " + std::to_string(*N);
    if (const double* D = std::get_if<double>(&V))
        return "float " + std::to_string(*D);
    if (const bool* B = std::get_if<bool>(&V))
        return *B ? "true" : "false";
    if (const std::string* S = std::get_if<std::string>(&V))
        return "string \"" + *S + "\"";
    return "no number, bool or string";
}

// The same type and value; floats within a billionth.
::testing::AssertionResult SameValue(const qavs::Value& Got, const qavs::Value& Want) {
    const double* G = std::get_if<double>(&Got);
    const double* W = std::get_if<double>(&Want);
    const bool Same =
        Got.index() == Want.index() &&
        (G && W ? std::fabs(*G - *W) <= 1e-9 * std::max(1.0, std::fabs(*W)) : Got == Want);
    if (Same)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << Describe(Got) << ", want " << Describe(Want);
}

struct ValueCase {
    const char* Name;
    std::string Script;
    qavs::Value Want;
};

void PrintTo(const ValueCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class ScriptValues : public ScriptFixture, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ScriptValues, AreAvisynths) {
    const ValueCase& C = GetParam();
    qavs::Value Got;
    ASSERT_NO_THROW(Got = Evaluate(C.Script)) << C.Script;
    EXPECT_TRUE(SameValue(Got, C.Want)) << C.Script;
}

const double Pi = 3.14159265358979323846;

const ValueCase Syntax[] = {
    // Several statements on one line.
    {"TwoAssignments", "w=640  h=360\nreturn w + h", 1000},
    {"ThreeAssignments", "a = 1 b = 2 c = a + b\nc", 3},
    {"ClipThenCall", "BlankClip(length=5) Trim(0, 1)\nFrameCount", 2},
    {"FunctionThenCall", "function Twice(x) { return x * 2 } y = Twice(4)\ny", 8},
    {"BlockThenAssignment", "if (true) { a = 1 } else { a = 2 } b = a + 1\nb", 2},
    {"MinusJoinsTheExpression", "x = 5 -3\nx", 2},
    {"NotStartsAStatement", "x = 5 !false\nx", 5},
    // """ ends at the last quote of a run.
    {"TripleWithQuoteAtEnd", "return \"\"\"a\"\"\"\"", std::string("a\"")},
    {"TripleWithTwoQuotesAtEnd", "return \"\"\"a\"\"\"\"\"", std::string("a\"\"")},
    {"TripleAroundQuotes", "return \"\"\"\"a\"\"\"\"", std::string("\"a\"")},
    {"TripleJustAQuote", "return \"\"\"\"\"\"\" + \"b\"", std::string("\"b")},
    // The string FFMS2.avsi's FFInfo builds.
    {"FFInfoQuoting", "v = \"pre\"\nreturn \"\"\"varprefix = \"\"\"\" + v + \"\"\"\"\"\"\"",
     std::string("varprefix = \"pre\"")},
    {"EmptyStringThenOther", "return \"\" + \"x\"", std::string("x")},
    // Strings over several lines.
    {"PlainStringOverLines", "s = \"a\nb\"\nStrLen(s)", 3},
    {"PlainStringKeepsTheBreak", "return \"a\n\nb\" == \"\"\"a\n\nb\"\"\"", true},
    // __END__ and what follows it.
    {"EndStopsReading", "x = 7\nx\n__END__\nx = ) \"never closed\n[* open", 7},
    {"EndInAnyCase", "9\n__end__\nFoo(", 9},
    {"EndAfterAStatement", "3 __END__ ) junk", 3},
    {"EndInAStringIsText", "return \"__END__\"", std::string("__END__")},
    {"EndInACommentIsNothing", "# __END__\n4", 4},
};

INSTANTIATE_TEST_SUITE_P(Syntax, ScriptValues, ::testing::ValuesIn(Syntax),
                         [](const auto& Info) { return std::string(Info.param.Name); });

const ValueCase Numbers[] = {
    // Trigonometry, exponents and logarithms: floats, also of ints.
    {"Sin", "Sin(Pi() / 2)", 1.0},
    {"SinOfInt", "Sin(0)", 0.0},
    {"Cos", "Cos(0)", 1.0},
    {"Tan", "Tan(Pi() / 4)", 1.0},
    {"Asin", "Asin(1)", Pi / 2},
    {"Acos", "Acos(1)", 0.0},
    {"Atan", "Atan(1)", Pi / 4},
    {"Atan2", "Atan2(1, -1)", 3 * Pi / 4},
    {"Sinh", "Sinh(1)", 1.1752011936438014},
    {"Cosh", "Cosh(1)", 1.5430806348152437},
    {"Tanh", "Tanh(1)", 0.7615941559557649},
    {"ExpOfOne", "Exp(1)", 2.718281828459045},
    {"ExpOfZero", "Exp(0)", 1.0},
    {"LogOfOne", "Log(1)", 0.0},
    {"LogOfTen", "Log(10)", 2.302585092994046},
    {"LogOfExp", "Log(Exp(1))", 1.0},
    {"Log10", "Log10(2.0)", 0.3010299956639812},
    {"Pow", "Pow(3.45, 1.75)", 8.733401298378324},
    {"Sqrt", "Sqrt(2)", 1.4142135623730951},
    {"FmodWhole", "Fmod(3.5, 0.5)", 0.0},
    {"FmodHalf", "Fmod(3.5, 1.0)", 0.5},
    {"FmodNegative", "Fmod(-3.5, 1)", -0.5},
    // MulDiv: 64 bits between, halves away from zero, -1 on failure.
    {"MulDivHalf", "MulDiv(1, 1, 2)", 1},
    {"MulDiv", "MulDiv(2, 3, 2)", 3},
    {"MulDivNegativeHalf", "MulDiv(-1, 1, 2)", -1},
    {"MulDivWideProduct", "MulDiv(65536, 65536, 65536)", 65536},
    {"MulDivByZero", "MulDiv(5, 1, 0)", -1},
    {"MulDivOverflow", "MulDiv(2147483647, 2, 1)", -1},
    // Bits of 32-bit ints; shift counts modulo 32.
    {"BitAnd", "BitAnd(12, 10)", 8},
    {"BitOr", "BitOr(12, 10)", 14},
    {"BitXor", "BitXor(12, 10)", 6},
    {"BitNot", "BitNot(0)", -1},
    {"BitLShift", "BitLShift(1, 4)", 16},
    {"BitShl", "BitShl(3, 1)", 6},
    {"BitSal", "BitSal(-1, 31)", INT32_MIN},
    {"BitLShiftModulo", "BitLShift(1, 33)", 2},
    {"BitRShiftU", "BitRShiftU(-16, 2)", 1073741820},
    {"BitShr", "BitShr(-1, 31)", 1},
    {"BitRShiftL", "BitRShiftL(256, 4)", 16},
    {"BitRShiftS", "BitRShiftS(-16, 2)", -4},
    {"BitSar", "BitSar(-1, 31)", -1},
    {"BitRShiftA", "BitRShiftA(64, 3)", 8},
    {"BitLRotate", "BitLRotate($80000001, 1)", 3},
    {"BitRol", "BitRol(1, 32)", 1},
    {"BitRRotate", "BitRRotate(3, 1)", static_cast<int>(0x80000001u)},
    {"BitRor", "BitRor(1, 4)", 0x10000000},
    {"BitTest", "BitTest(5, 2)", true},
    {"BitTst", "BitTst(5, 1)", false},
    {"BitSet", "BitSet(0, 31)", INT32_MIN},
    {"BitClear", "BitClear(7, 1)", 5},
    {"BitClr", "BitClr(-1, 0)", -2},
    {"BitChange", "BitChange(5, 1)", 7},
    {"BitChg", "BitChg(7, 1)", 5},
    {"BitSetCount", "BitSetCount(255, 1, -1)", 41},
    // Hexadecimal text.
    {"Hex", "Hex(255)", std::string("FF")},
    {"HexNegative", "Hex(-1)", std::string("FFFFFFFF")},
    {"HexWidth", "Hex(10, 4)", std::string("000A")},
    {"HexValue", "HexValue(\"ff00\")", 65280},
    {"HexValuePrefix", "HexValue(\"0x1A\")", 26},
    {"HexValueAllOnes", "HexValue(\"FFFFFFFF\")", -1},
    {"HexValueNoDigits", "HexValue(\"$FF\")", 0},
    {"HexValueFromPosition", "HexValue(\"$FF\", 2)", 255},
    // Continued fractions.
    {"NumeratorOfPi", "ContinuedNumerator(Pi(), limit=5000)", 355},
    {"DenominatorOfPi", "ContinuedDenominator(Pi(), limit=5000)", 113},
    {"NumeratorOfPiCoarse", "ContinuedNumerator(Pi(), limit=50)", 22},
    {"DenominatorOfPiCoarse", "ContinuedDenominator(Pi(), limit=50)", 7},
    {"NumeratorOfPair", "ContinuedNumerator(355, 113, limit=50)", 22},
    {"DenominatorOfPair", "ContinuedDenominator(355, 113, limit=50)", 7},
    {"PairReduced", "ContinuedNumerator(6, 4) * 10 + ContinuedDenominator(6, 4)", 32},
    {"NumeratorOfFloat", "ContinuedNumerator(23.976)", 2997},
    {"DenominatorOfFloat", "ContinuedDenominator(23.976)", 125},
    {"DenominatorOfHalf", "ContinuedDenominator(0.5)", 2},
    // Spline: the docs' example, cubic 6.875 (which they round to 7).
    {"SplinePolygon", "Spline(5, 0, 0, 10, 10, 20, 0, false)", 5.0},
    {"SplineCubic", "Spline(5, 0, 0, 10, 10, 20, 0, true)", 6.875},
    {"SplineCubicByDefault", "Spline(5, 0, 0, 10, 10, 20, 0)", 6.875},
    {"SplineNamedCubic", "Spline(15, 0, 0, 10, 10, 20, 0, cubic=false)", 5.0},
    {"SplineOnAPoint", "Spline(10, 0, 0, 10, 10, 20, 0, 30, 10)", 10.0},
    // Rand: modulus below 32767, scaled above; a negative max counts down.
    {"RandOfOne", "Rand(1)", 0},
    {"RandInRange", "ok = true\nfor (i = 1, 300) { r = Rand(10)  ok = ok && r >= 0 && r < 10 }\nok",
     true},
    {"RandNegative",
     "ok = true\nfor (i = 1, 300) { r = Rand(-10)  ok = ok && r <= 0 && r > -10 }\nok", true},
    {"RandScaled",
     "big = 0\nfor (i = 1, 300) { r = Rand(100000)  big = r >= 100000 || r < 0 ? -1000 : big + "
     "(r > 32767 ? 1 : 0) }\nbig > 100",
     true},
};

INSTANTIATE_TEST_SUITE_P(Numbers, ScriptValues, ::testing::ValuesIn(Numbers),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Every clip here is a clip without audio: Avisynth's answers for one.
const ValueCase AudioProperties[] = {
    {"AudioRate", "BlankClip()\nAudioRate", 0},
    {"AudioChannels", "BlankClip().AudioChannels", 0},
    {"AudioBits", "AudioBits(ColorBars())", 0},
    {"AudioLength", "BlankClip().AudioLength()", 0},
    {"AudioLengthF", "BlankClip().AudioLengthF", 0.0},
    {"AudioLengthLo", "BlankClip().AudioLengthLo(1000)", 0},
    {"AudioLengthHi", "BlankClip().AudioLengthHi", 0},
    {"AudioLengthS", "BlankClip().AudioLengthS", std::string("0")},
    {"AudioDuration", "BlankClip().AudioDuration", 0.0},
    {"IsAudioFloat", "BlankClip().IsAudioFloat", false},
    {"IsAudioInt", "BlankClip().IsAudioInt", false},
    {"HasAudio", "AudioDub(BlankClip(), WAVSource(\"a.wav\")).HasAudio", false},
    {"HasVideo", "BlankClip().HasVideo", true},
    {"AudioSourceHasAudio", "HasAudio(FFAudioSource(\"a.mkv\"))", true},
    {"ToneHasNoVideo", "Tone(2.0, 440, 48000, 2).HasVideo", false},
    {"KillVideoLeavesNoVideo", "BlankClip().KillVideo().HasVideo()", false},
};

INSTANTIATE_TEST_SUITE_P(Audio, ScriptValues, ::testing::ValuesIn(AudioProperties),
                         [](const auto& Info) { return std::string(Info.param.Name); });

struct ClipCase {
    const char* Name;
    const char* Script;
};

class AudioFilters : public ScriptFixture, public ::testing::WithParamInterface<ClipCase> {};

// The video passes untouched through the audio filters.
TEST_P(AudioFilters, KeepTheVideo) {
    const std::string Script = std::string("c = BlankClip(length=7, width=320, height=240)\n") +
                               "a = WAVSource(\"a.wav\")\n" + GetParam().Script;
    const qavs::ClipPtr Clip = EvaluateClip(Script);
    ASSERT_TRUE(Clip) << Script;
    EXPECT_EQ(Clip->Info().FrameCount, 7);
    EXPECT_EQ(Clip->Info().Width, 320);
}

const ClipCase Filters[] = {
    {"TimeStretch", "c.TimeStretch(tempo=120.0, pitch=90)"},
    {"MixAudio", "MixAudio(c, a, 0.5, 0.5)"},
    {"MixAudioOfAudio", "AudioDub(c, MixAudio(a, Tone(), clip1_factor=0.3))"},
    {"MergeChannels", "MergeChannels(c, a, Tone())"},
    {"MergeChannelsOfAudio", "AudioDub(MergeChannels(a, a), c)"},
    {"MonoToStereo", "c.MonoToStereo(a)"},
    {"GetChannels", "c.GetChannels(1, 2)"},
    {"SuperEQBands", "c.SuperEQ(1, -2, 3.5)"},
    {"SuperEQFile", "c.SuperEQ(\"bands.feq\")"},
    {"ToneDubbed", "AudioDub(c, Tone(length=10.0, type=\"Square\"))"},
    {"KillVideoOfAudio", "AudioDub(c, KillVideo(a))"},
};

INSTANTIATE_TEST_SUITE_P(Table, AudioFilters, ::testing::ValuesIn(Filters),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A different first statement on the line changes what a second one sees.
TEST_F(ScriptFixture, StatementsOnOneLineRunInOrder) {
    const qavs::ClipPtr Clip =
        EvaluateClip("BlankClip(length=20) Trim(2, 11) Trim(0, 3)  x = FrameCount  AssumeFPS(x)");
    ASSERT_TRUE(Clip);
    EXPECT_EQ(Clip->Info().FrameCount, 4);
    EXPECT_EQ(Clip->Info().FpsNumerator, 4u);
}

// Eval texts and imported scripts follow the same rules.
TEST_F(ScriptFixture, EvalAndImportReadTheSameSyntax) {
    WriteFile(Dir / "part.avsi", "w = 320  h = 240\n__END__\nthis is no script (");
    const qavs::ClipPtr Clip = EvaluateClip(
        "Import(\"part.avsi\")\nEval(\"\"\"c = BlankClip(width=w, height=h, length=3)  "
        "t = \"\"\"\" + \"c\" + \"\"\"\"\"\"\")\nEval(Eval(\"t\") + \".Trim(0, 1)\")");
    ASSERT_TRUE(Clip);
    EXPECT_EQ(Clip->Info().Width, 320);
    EXPECT_EQ(Clip->Info().FrameCount, 2);
}

} // namespace
