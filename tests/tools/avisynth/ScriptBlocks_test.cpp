// The language real scripts use: user functions, globals, blocks, Eval and
// the value functions, audio and threading calls that pass video through,
// and plugin calls that fail plainly. Each script is given with the value
// it yields, or with the place and reason of its error.

#include "Engine.h"
#include "ScriptFixture.h"
#include "TestKit.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace qm_test;

namespace {

const std::string Avs2yuvPath = QM_BIN_DIR "/avs2yuv";

// A value as the tables write it: 720, 2.5, "text", true, clip 640x480
// 24/1 10, audio, undefined.
std::string Describe(const qavs::Value& V) {
    if (const auto* Clip = std::get_if<qavs::ClipPtr>(&V)) {
        const qavs::VideoInfo I = (*Clip)->Info();
        return "clip " + std::to_string(I.Width) + "x" + std::to_string(I.Height) + " " +
               std::to_string(I.FpsNumerator) + "/" + std::to_string(I.FpsDenominator) + " " +
               std::to_string(I.FrameCount);
    }
    if (const int* N = std::get_if<int>(&V))
        return std::to_string(*N);
    if (const double* D = std::get_if<double>(&V)) {
        char Text[40];
        std::snprintf(Text, sizeof Text, "%.10g", *D);
        return std::string(Text) +
               (std::string(Text).find_first_of(".en") == std::string::npos ? ".0" : "");
    }
    if (const bool* B = std::get_if<bool>(&V))
        return *B ? "true" : "false";
    if (const auto* S = std::get_if<std::string>(&V))
        return "\"" + *S + "\"";
    if (std::holds_alternative<qavs::AudioPtr>(V))
        return "audio";
    return "undefined";
}

class Scripts : public TScriptTest {
  protected:
    // Text with "{main}" standing for the path of main.avs.
    std::string Placed(std::string Text) const {
        for (std::size_t At; (At = Text.find("{main}")) != std::string::npos;)
            Text.replace(At, 6, Main());
        return Text;
    }
};

struct ValueCase {
    const char* Name;
    const char* Script;
    const char* Value;
};

class ValueScripts : public Scripts, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ValueScripts, YieldTheirValue) {
    const ValueCase& C = GetParam();
    try {
        EXPECT_EQ(Describe(Evaluate(C.Script)), C.Value) << C.Script;
    } catch (const qavs::ScriptError& Error) {
        ADD_FAILURE() << Error.what() << "\n" << C.Script;
    }
}

const ValueCase Values[] = {
    // User functions: typed, untyped and optional (quoted) parameters.
    {"FunctionWithDefault",
     "function F(clip c, int \"n\") {\n  n = Default(n, 2)\n  return c.Trim(0, n - 1)\n}\n"
     "BlankClip(length=100).F()",
     "clip 640x480 24/1 2"},
    {"FunctionNamedArgumentAndImplicitLast",
     "function F(clip c, int \"n\") {\n  n = Default(n, 2)\n  return c.Trim(0, n - 1)\n}\n"
     "BlankClip(length=100)\nF(n=5)",
     "clip 640x480 24/1 5"},
    {"UntypedParameter", "function Twice(x) { return x + x }\nTwice(\"ab\") + String(Twice(21))",
     "\"abab42\""},
    {"DefinedTellsGivenFromMissing",
     "function D(val \"v\") { return Defined(v) }\nString(D()) + String(D(1))", "\"falsetrue\""},
    {"FloatParameterTakesInt", "function H(float f) { return f / 2 }\nH(5)", "2.5"},
    {"CalledBeforeItsDefinition", "x = G()\nfunction G() { return 7 }\nx", "7"},
    {"FunctionHasItsOwnVariables",
     "x = 1\nfunction S() {\n  x = 5\n  return x\n}\ny = S()\nx * 10 + y", "15"},
    {"FunctionReadsGlobal", "global g = 4\nfunction S() { return g * 2 }\nS()", "8"},
    {"FunctionSetsGlobal", "function S() {\n  global g = 3\n  return 0\n}\nS()\ng", "3"},
    {"Recursion", "function Fact(int n) { return n <= 1 ? 1 : n * Fact(n - 1) }\nFact(10)",
     "3628800"},
    {"FunctionValueIsItsLastStatement",
     "function T(clip c) {\n  c\n  Trim(0, 2)\n}\nBlankClip(length=10).T()", "clip 640x480 24/1 3"},
    {"UserFunctionBeforeBuiltIn", "function Width(clip c) { return 7 }\nBlankClip().Width", "7"},
    {"RedefinedWhileItRuns",
     "Eval(\"\"\"function F() { Eval(\"function F() { return 1 }\")\nreturn 2 }\"\"\")\n"
     "String(F()) + String(F())",
     "\"21\""},
    {"UndefinedPassedOn",
     "function Inner(int \"n\") { return Default(n, 9) }\n"
     "function Outer(int \"n\") { return Inner(n) }\nOuter()",
     "9"},
    // The conditional operator and blocks.
    {"ConditionalChain", "1 > 2 ? \"a\" : 2 > 1 ? \"b\" : \"c\"", "\"b\""},
    {"IfElse", "x = 5\nif (x > 3) {\n  y = \"big\"\n} else {\n  y = \"small\"\n}\ny", "\"big\""},
    {"ElseIfChain",
     "x = 2\nif (x == 1) { y = \"one\" } else if (x == 2) { y = \"two\" } else { y = \"many\" }\ny",
     "\"two\""},
    {"ElseOnItsOwnLine", "if (false) {\n  y = 1\n}\nelse\n{\n  y = 2\n}\ny", "2"},
    {"IfYieldsItsClip", "if (true) { BlankClip(length=3) } else { BlankClip(length=4) }",
     "clip 640x480 24/1 3"},
    {"IfSetsLast", "if (true) {\n  BlankClip(length=3)\n}\nTrim(0, 1)", "clip 640x480 24/1 2"},
    {"While", "i = 0\ns = 0\nwhile (i < 5) {\n  s = s + i\n  i = i + 1\n}\ns", "10"},
    {"WhileBreak", "i = 0\nwhile (true) {\n  i = i + 1\n  if (i == 7) { break }\n}\ni", "7"},
    {"For", "s = \"\"\nfor (i = 1, 3) { s = s + String(i) }\ns", "\"123\""},
    {"ForWithStep", "s = \"\"\nfor (i = 10, 1, -3) { s = s + String(i) + \" \" }\ns",
     "\"10 7 4 1 \""},
    {"ForBodyMovesTheVariable", "n = 0\nfor (i = 0, 10) {\n  n = n + 1\n  i = i + 1\n}\nn", "6"},
    {"ForThatNeverRuns", "n = 0\nfor (i = 5, 1) { n = 1 }\nn", "0"},
    {"ForBuildsAClip", "c = BlankClip(length=1)\nfor (i = 1, 4) { c = c + BlankClip(length=1) }\nc",
     "clip 640x480 24/1 5"},
    {"ReturnFromALoop",
     "function Root(int n) {\n  for (i = 0, 100) {\n    if (i * i >= n) { return i }\n  }\n"
     "  return -1\n}\nRoot(50)",
     "8"},
    {"TryCatchesAMissingFile",
     "try {\n  Import(\"missing.avs\")\n  x = \"no error\"\n} catch (err) {\n  x = err\n}\n"
     "FindStr(x, \"main.avs, line 2: Import: couldn't open\") > 0",
     "true"},
    {"TryWithoutAnError", "try { x = 1 } catch (e) { x = 2 }\nx", "1"},
    {"TryCatchesInsideFunctions",
     "function Bad() { return Trim(1) }\ntry { Bad() } catch (e) { y = \"caught\" }\ny",
     "\"caught\""},
    // Eval and Select.
    {"Eval", "Eval(\"1 + 2 * 3\")", "7"},
    {"EvalUsesTheVariables", "x = 4\nEval(\"x = x * 2\")\nx", "8"},
    {"EvalDefinesFunctions", "Eval(\"function E() { return 9 }\")\nE()", "9"},
    {"EvalOnAClip", "BlankClip(length=10).Eval(\"Trim(0, 4)\")", "clip 640x480 24/1 5"},
    {"Select", "Select(2, \"a\", \"b\", \"c\")", "\"c\""},
    {"SelectAClip", "Select(1, BlankClip(length=2), BlankClip(length=3))", "clip 640x480 24/1 3"},
    {"DefaultOfUndefined", "x = Undefined()\nDefault(x, 5)", "5"},
    {"DefinedOfUndefined", "Defined(Undefined())", "false"},
    // Numbers: integer and float division, rounding, conversions.
    {"IntegerDivision", "String(1280 * 9 / 16)", "\"720\""},
    {"IntegerQuotient", "7 / 2", "3"},
    {"FloatQuotient", "7 / 2.0", "3.5"},
    {"Remainder", "7 % 3", "1"},
    {"RoundHalfUp", "Round(2.5)", "3"},
    {"RoundHalfAwayFromZero", "Round(-2.5)", "-3"},
    {"RoundBelowHalf", "Round(2.4999)", "2"},
    {"IntCutsTowardsZero", "String(Int(2.9)) + String(Int(-2.9))", "\"2-2\""},
    {"FloorAndCeil", "String(Floor(-2.5)) + String(Ceil(2.1)) + String(Ceil(-2.1))", "\"-33-2\""},
    {"Float", "Float(3) / 2", "1.5"},
    {"Value", "Value(\"-2.7\")", "-2.7"},
    {"ValueOfNumberAndText", "Value(\"  12abc\")", "12.0"},
    {"ValueOfText", "Value(\"abc\")", "0.0"},
    {"StringOfFloat", "String(2.5)", "\"2.500000\""},
    {"StringWidth", "String(1.23, \"%5.1f\")", "\"  1.2\""},
    {"StringZeroPadded", "String(24, \"%05.0f\")", "\"00024\""},
    {"StringWithText", "String(3.14159, \"pi is %.2f!\")", "\"pi is 3.14!\""},
    {"StringSignAndPercent", "String(5, \"%+.1f%%\")", "\"+5.0%\""},
    {"StringOfBoolAndString", "String(true) + String(\"x\")", "\"truex\""},
    {"MinOfInts", "Min(3, 1, 2)", "1"},
    {"MaxWithFloat", "Max(1, 2.5)", "2.5"},
    {"Abs", "String(Abs(-5)) + String(Abs(-2.5))", "\"52.500000\""},
    // Strings: positions count from 1, FindStr heeds case.
    {"Case", "UCase(\"abc\") + LCase(\"AbC\")", "\"ABCabc\""},
    {"LeftAndRight", "LeftStr(\"hello\", 2) + RightStr(\"hello\", 3) + LeftStr(\"hi\", 10)",
     "\"hellohi\""},
    {"MidStr",
     "MidStr(\"hello\", 2, 3) + \"|\" + MidStr(\"hello\", 4) + \"|\" + MidStr(\"hello\", 9)",
     "\"ell|lo|\""},
    {"StrLen", "StrLen(\"hello\")", "5"},
    {"FindStr", "String(FindStr(\"hello\", \"l\")) + String(FindStr(\"hello\", \"L\"))", "\"30\""},
    {"ClipProperties",
     "c = BlankClip(width=320, height=240, fps=25, length=50)\n"
     "String(c.Width) + \"x\" + String(c.Height) + \" \" + String(c.FrameCount) + \" \" + "
     "String(c.FrameRate, \"%.3f\")",
     "\"320x240 50 25.000\""},
    // Audio passes video through; no audio file is opened.
    {"AudioDub", "v = BlankClip(length=5)\na = FFAudioSource(\"missing.mkv\")\nAudioDub(v, a)",
     "clip 640x480 24/1 5"},
    {"AudioDubWithLast", "BlankClip(length=5)\nAudioDub(FFAudioSource(\"x.mkv\"))",
     "clip 640x480 24/1 5"},
    {"AudioFunctions",
     "BlankClip(length=5).KillAudio().AssumeSampleRate(48000).ResampleAudio(44100)"
     ".DelayAudio(0.5).Normalize().ConvertAudioTo16bit().EnsureVBRMP3Sync()",
     "clip 640x480 24/1 5"},
    {"AudioFunctionsOnAudio",
     "a = FFAudioSource(\"x.mkv\").ResampleAudio(48000).Normalize()\nAudioDub(BlankClip(length=4), "
     "a)",
     "clip 640x480 24/1 4"},
    {"AudioAlone", "FFAudioSource(\"x.mkv\")", "audio"},
    {"ThreadingAndMemory",
     "SetMTMode(3, 4)\nSetMemoryMax(2048)\nSetCacheMode(1)\n"
     "SetFilterMTMode(\"DEFAULT_MT_MODE\", MT_MULTI_INSTANCE)\nBlankClip(length=6)\nPrefetch(4)",
     "clip 640x480 24/1 6"},
};

INSTANTIATE_TEST_SUITE_P(Table, ValueScripts, ::testing::ValuesIn(Values),
                         [](const auto& Info) { return std::string(Info.param.Name); });

struct ErrorCase {
    const char* Name;
    std::string Script;
    int Line;
    const char* Reason; // "{main}" stands for the script's path
};

void PrintTo(const ErrorCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class FailingScripts : public Scripts, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(FailingScripts, NameFileLineAndReason) {
    const ErrorCase& C = GetParam();
    const std::string Message = ErrorOf(C.Script);
    const std::string Place = Main() + ", line " + std::to_string(C.Line) + ": ";
    EXPECT_EQ(Message.substr(0, Place.size()), Place) << Message;
    EXPECT_NE(Message.find(Placed(C.Reason)), std::string::npos) << Message;
}

std::string Nested(const std::string& Open, const std::string& Inner, const std::string& Close,
                   int Times) {
    std::string Script = Inner;
    for (int I = 0; I < Times; ++I)
        Script = Open + Script + Close;
    return Script;
}

std::string WithZero(const std::string& Before, const std::string& After) {
    return Before + '\0' + After;
}

const ErrorCase Errors[] = {
    // Audio where video is needed; functions of plugins.
    {"AudioAsVideo", "a = FFAudioSource(\"x.mkv\")\na.Trim(0, 9)", 2, "cannot take audio"},
    {"AudioAsLast", "FFAudioSource(\"x.mkv\")\nTrim(0, 9)", 2, "cannot take audio"},
    {"PluginFunction", "BlankClip()\nQTGMC(preset=\"slow\")", 2,
     "there is no function named \"QTGMC\": it comes from a plugin"},
    {"PluginMethod", "BlankClip().nnedi3(field=1)", 1, "it comes from a plugin"},
    {"PluginName", "BlankClip()\nTFM", 2, "it comes from a plugin"},
    // Faults inside functions name their own line and the calling one.
    {"FaultInAFunction", "function F(clip c) {\n  return c.Trim(0, 9, 1)\n}\nBlankClip()\nF()", 2,
     "invalid arguments to function \"Trim\": argument 4 (pad_audio) must be a bool, not an int "
     "(called from {main}, line 5)"},
    {"FunctionSeesNoScriptVariables", "x = 1\nfunction S() { return x }\nS()", 2,
     "I don't know what \"x\" means (called from {main}, line 3)"},
    {"WrongArgumentType", "function F(int n) { return n }\nF(\"x\")", 2,
     "invalid arguments to function \"F\""},
    {"MissingArgument", "function F(int n) { return n }\nx = F()", 2, "invalid arguments"},
    {"UnknownNamedArgument", "function F(int \"n\") { return 1 }\nF(m=1)", 2, "invalid arguments"},
    {"EndlessRecursion", "function R(int n) { return R(n + 1) }\nR(0)", 1,
     "R: user functions nested more than 250 calls deep"},
    {"EndlessRecursionThroughBlocks",
     "function R(int n) {\n  if (true) {\n    while (true) {\n      x = R(n + 1)\n    }\n  "
     "}\n}\nR(0)",
     4, "nested"},
    {"EndlessLoop", "\nwhile (true) { }", 2, "the script runs too long"},
    {"ForStepZero", "for (i = 0, 0, 0 + 0) { }", 1, "step other than 0"},
    {"LongForLoop", "for (i = -2147483647 - 1, 2147483647) { }", 1, "runs too long"},
    {"EndlessStringGrowth", "s = \"ab\"\nwhile (true) { s = s + s }", 2, "longer than 16 MB"},
    // Block syntax.
    {"IfNeedsBool", "if (1) { }", 1, "'if' needs a bool, not int"},
    {"WhileNeedsBool", "x = 1\nwhile (\"yes\") { }", 2, "'while' needs a bool, not string"},
    {"ForNeedsInts", "for (i = 0, 2.5) { }", 1, "'for' needs an int as its final value, not float"},
    {"ForVariableChanged", "for (i = 0, 3) {\n  i = \"x\"\n}", 1, "no longer holds an int"},
    {"BreakOutsideALoop", "x = 1\nbreak", 2, "'break' outside a loop"},
    {"BreakInAFunctionInALoop", "while (false) {\n  function F() { break }\n}", 2,
     "'break' outside a loop"},
    {"ElseWithoutIf", "else { }", 1, "'else' without its 'if' block"},
    {"CatchWithoutTry", "catch (e) { }", 1, "'catch' without its 'try' block"},
    {"TryWithoutCatch", "try {\n  x = 1\n}\nx", 4, "expected 'catch' after the 'try' block"},
    {"UnclosedBlock", "x = 1\nif (true) {\n  x = 2\n", 2, "this '{' has no matching '}'"},
    {"StrayBrace", "x = 1\n}", 2, "'}' without a '{' before it"},
    {"JunkAfterAStatementInABlock", "if (true) { x = 1 ) }", 1, "expected end of line"},
    {"GlobalWithoutName", "global 5", 1, "'global' must be followed by a variable name"},
    {"BlocksNestedTooDeeply", Nested("if (true) {\n", "x = 1", "\n}", 250), 200,
     "nested too deeply"},
    // Function definitions.
    {"BadParameterType", "function F(number n) { }", 1, "'number' is not a parameter type"},
    {"PlainAfterOptional", "function F(int \"a\", int b) { }", 1, "must be optional"},
    {"ParameterTwice", "function F(a, A) { }", 1, "parameter A appears twice"},
    {"BadQuotedName", "function F(int \"a b\") { }", 1, "\"a b\" is not a parameter name"},
    // Eval places its faults at its own line, or lines after it.
    {"EvalSyntaxError", "x = 1\nEval(\"1 +\")", 2, "syntax error"},
    {"EvalSecondLine", "Eval(\"\"\"x = 1\ny = Foo()\"\"\")", 2, "no function named \"Foo\""},
    // The value functions check their arguments.
    {"SelectOutOfRange", "Select(3, 1, 2)", 1, "Select: index 3 is out of range (0 to 1)"},
    {"RoundTooLarge", "x = 1\nRound(3000000000.0)", 2, "Round: 3000000000 does not fit an int"},
    {"IntOfNotANumber", "Int(Sqrt(-1))", 1, "does not fit an int"},
    {"StringIntegerFormat", "String(1, \"%d\")", 1, "is no number format"},
    {"StringTwoNumbers", "String(1, \"%f and %f\")", 1, "more than one number"},
    {"StringHugeWidth", "String(1, \"%99999f\")", 1, "above 1000"},
    {"MidStrFromZero", "MidStr(\"abc\", 0)", 1, "counts from 1"},
    {"LeftStrNegative", "LeftStr(\"abc\", -1)", 1, "must not be negative"},
    {"AssertFails", "Assert(1 > 2, \"one is not above two\")", 1, "one is not above two"},
    // A byte 0 in a file name is refused, never cut.
    {"ZeroByteInImport", WithZero("Import(\"a", "b.avs\")"), 1,
     "Import: the file name holds a zero byte"},
    {"ZeroByteInPlugin", WithZero("LoadPlugin(\"a", "b.dll\")"), 1,
     "LoadPlugin: the file name holds a zero byte"},
    {"ZeroByteInAudioSource", WithZero("FFAudioSource(\"a", "b.mkv\")"), 1,
     "FFAudioSource: the file name holds a zero byte"},
    {"ZeroByteInExist", WithZero("x = 1\nExist(\"a", "b\")"), 2,
     "Exist: the file name holds a zero byte"},
};

INSTANTIATE_TEST_SUITE_P(Table, FailingScripts, ::testing::ValuesIn(Errors),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(Scripts, UnknownFunctionIsNoPluginFunction) {
    EXPECT_EQ(ErrorOf("BlankClip()\nFooBar(1)"),
              Main() + ", line 2: there is no function named \"FooBar\"");
}

TEST_F(Scripts, ImportedHelperSetsAGlobal) {
    WriteFile(Dir / "helper.avsi",
              "global Frames = 7\nfunction Cut(clip c) {\n  return c.Trim(0, Frames - 1)\n}\n");
    EXPECT_EQ(Describe(Evaluate("Import(\"helper.avsi\")\nBlankClip(length=100).Cut()")),
              "clip 640x480 24/1 7");
    EXPECT_EQ(Describe(Evaluate("Import(\"helper.avsi\")\nFrames")), "7");
}

TEST_F(Scripts, FaultInAnImportedFunctionNamesBothFiles) {
    WriteFile(Dir / "helper.avsi", "function Bad(clip c) {\n  x = 1\n  return c.Trim(\"a\")\n}\n");
    EXPECT_EQ(ErrorOf("Import(\"helper.avsi\")\nBlankClip()\nBad()"),
              (Dir / "helper.avsi") +
                  ", line 3: invalid arguments to function \"Trim\": argument 2 must be an int, "
                  "not a string (called from " +
                  Main() + ", line 3)");
}

TEST_F(Scripts, FaultInAnImportedScriptNamesTheImportingLine) {
    WriteFile(Dir / "inner.avs", "x = 1\nFoo()");
    EXPECT_EQ(ErrorOf("\nImport(\"inner.avs\")"),
              (Dir / "inner.avs") + ", line 2: there is no function named \"Foo\" (called from " +
                  Main() + ", line 2)");
}

TEST_F(Scripts, CatchGetsTheWholeMessage) {
    const qavs::Value V =
        Evaluate("try {\n  Import(\"missing.avs\")\n} catch (err) {\n  msg = err\n}\nmsg");
    EXPECT_EQ(Describe(V), "\"" + Main() + ", line 2: Import: couldn't open \"" +
                               (Dir / "missing.avs") +
                               "\" (also tried each part of the name in any letter case)\"");
}

TEST_F(Scripts, NamedEvalTextIsPlacedUnderItsName) {
    EXPECT_EQ(ErrorOf("x = 1\nEval(\"\"\"\nFoo()\"\"\", \"snippet\")"),
              "snippet, line 2: there is no function named \"Foo\"");
}

TEST_F(Scripts, ScriptNameAndExist) {
    EXPECT_EQ(Describe(Evaluate("ScriptDir() + \"|\" + ScriptFile() + \"|\" + ScriptName()")),
              "\"" + Dir.Path().string() + "/|main.avs|" + Main() + "\"");
    EXPECT_EQ(Describe(Evaluate("String(Exist(\"main.avs\")) + String(Exist(\"none.avs\"))")),
              "\"truefalse\"");
}

TEST_F(Scripts, LongElseIfChainsNestNothing) {
    std::string Script = "x = 499\nif (x == 0) { y = 0 }";
    for (int I = 1; I < 500; ++I)
        Script += " else if (x == " + std::to_string(I) + ") { y = " + std::to_string(I) + " }";
    EXPECT_EQ(Describe(Evaluate(Script + "\ny")), "499");
}

TEST_F(Scripts, DeepRecursionWithinTheLimitWorks) {
    EXPECT_EQ(
        Describe(Evaluate("function Down(int n) {\n  if (n > 0) {\n    return Down(n - 1) + 1\n"
                          "  }\n  return 0\n}\nDown(240)")),
        "240");
}

TEST(ScriptEnvironment, FunctionsOfAnImportedScriptCanBeInvoked) {
    TTempDir Dir{"qavs-test-"};
    WriteFile(Dir / "a.avs",
              "function Cut(clip c, int \"n\") { return c.Trim(0, Default(n, 3) - 1) }\n"
              "BlankClip(length=20)");
    qavs::Environment Env;
    const qavs::Value Clip = Env.Invoke("Import", {std::string(Dir / "a.avs")}, {""});
    EXPECT_TRUE(Env.FunctionExists("cut"));
    const qavs::Value Cut = Env.Invoke("Cut", {Clip, 5}, {"", "n"});
    EXPECT_EQ(Describe(Cut), "clip 640x480 24/1 5");
    EXPECT_FALSE(Env.FunctionExists("GetMTMode")); // x264 asks for it after the import
}

// avs2yuv: the notes of plugin loads before its report line, and plugin
// functions as a failure.
struct Avs2yuvCase {
    const char* Name;
    const char* Script;
    int ExitCode;
    const char* Err; // "{main}" stands for the script's path
};

class Avs2yuvScripts : public Scripts, public ::testing::WithParamInterface<Avs2yuvCase> {};

TEST_P(Avs2yuvScripts, ReportAndNotes) {
    const Avs2yuvCase& C = GetParam();
    WriteFile(Main(), C.Script);
    const TOutcome R = RunProgram({Avs2yuvPath, Main(), "-frames", "1", "/dev/null"});
    EXPECT_EQ(R.ExitCode, C.ExitCode);
    EXPECT_EQ(R.Err, Placed(C.Err));
}

const Avs2yuvCase Renders[] = {
    {"PluginsNoted",
     "LoadPlugin(\"C:\\plugins\\ffms2.dll\")\nLoadCPlugin(\"a.so\", \"b.so\")\n"
     "LoadVirtualDubPlugin(\"vd.vdf\", \"Filter\", 1)\nBlankClip(length=10)",
     0,
     "{main}, line 1: LoadPlugin: \"C:\\plugins\\ffms2.dll\" not loaded; this script engine "
     "cannot load plugins\n"
     "{main}, line 2: LoadCPlugin: \"a.so\", \"b.so\" not loaded; this script engine cannot "
     "load plugins\n"
     "{main}, line 3: LoadVirtualDubPlugin: \"vd.vdf\" not loaded; this script engine cannot "
     "load plugins\n"
     "{main}: 640x480, 24/1 fps, 10 frames\n"},
    {"PluginFunctionFails", "LoadPlugin(\"mvtools2.dll\")\nBlankClip()\nsuper = MSuper(pel=2)", 1,
     "{main}, line 1: LoadPlugin: \"mvtools2.dll\" not loaded; this script engine cannot load "
     "plugins\n"
     "{main}, line 3: there is no function named \"MSuper\": it comes from a plugin, mvtools2, "
     "and plugins do not load in Quellmark's script engine (a Linux build of AviSynth+ with that "
     "plugin can run the script)\n"},
    {"RealisticScript",
     "SetMemoryMax(1024)\nfunction Prepare(clip c, int \"frames\") {\n"
     "  frames = Default(frames, 48)\n  if (c.Width > 1280) {\n    c = c.Crop(0, 0, 1280, 720)\n"
     "  }\n  return c.Trim(0, frames - 1)\n}\nv = BlankClip(length=500, width=1920, height=1080)\n"
     "a = FFAudioSource(\"movie.mkv\")\nAudioDub(v, a)\nPrepare(frames=100)\nPrefetch(2)",
     0, "{main}: 1280x720, 24/1 fps, 100 frames\n"},
};

INSTANTIATE_TEST_SUITE_P(Table, Avs2yuvScripts, ::testing::ValuesIn(Renders),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
