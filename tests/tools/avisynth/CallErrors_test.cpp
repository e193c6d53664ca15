// What a call that cannot run says: the argument at fault in "invalid
// arguments to function", and for a function of a well-known plugin, which
// plugin provides it, why it is missing here and what to use instead.

#include "ScriptFixture.h"

#include <gtest/gtest.h>

using namespace qm_test;

namespace {

const std::string Avs2yuv = QM_BIN_DIR "/avs2yuv";

struct CallCase {
    const char* Script; // fails on its second line
    const char* Reason; // what follows "FILE, line 2: "
};

class Messages : public TScriptTest {};

class CallErrors : public Messages, public ::testing::WithParamInterface<CallCase> {};

TEST_P(CallErrors, NameTheCause) {
    EXPECT_EQ(ErrorOf(std::string("c = BlankClip(length=10)\n") + GetParam().Script),
              Main() + ", line 2: " + GetParam().Reason);
}

const CallCase ArgumentCases[] = {
    {"c.Trim(0, \"9\")",
     "invalid arguments to function \"Trim\": argument 3 must be an int, not a string"},
    {"Trim(0, 9)", "invalid arguments to function \"Trim\": argument 1 must be a clip, not an int"},
    {"c.Trim(0, 9, 3)",
     "invalid arguments to function \"Trim\": argument 4 (pad_audio) must be a bool, not an int"},
    {"c.Crop(0, 0, 64)", "invalid arguments to function \"Crop\": argument 5 (an int) is missing"},
    {"BlankClip(colour=$FF0000)",
     "invalid arguments to function \"BlankClip\": there is no parameter named \"colour\""},
    {"BlankClip(c, length=5, length=6)",
     "invalid arguments to function \"BlankClip\": length is given twice"},
    {"BlankClip(width=\"wide\")",
     "invalid arguments to function \"BlankClip\": width must be an int, not a string"},
    {"c.FlipVertical(1)",
     "invalid arguments to function \"FlipVertical\": there is no parameter for argument 2"},
};

INSTANTIATE_TEST_SUITE_P(Arguments, CallErrors, ::testing::ValuesIn(ArgumentCases));

// The end of the message for a function of a compiled plugin.
std::string Compiled(const std::string& Plugin) {
    return ": it comes from a plugin, " + Plugin +
           ", and plugins do not load in Quellmark's script engine (a Linux build of AviSynth+ "
           "with that plugin can run the script)";
}

struct PluginCase {
    const char* Call;   // a function of Plugin, called on c
    const char* Plugin; // as the message names it
    const char* Instead;
};

class PluginCalls : public Messages, public ::testing::WithParamInterface<PluginCase> {};

TEST_P(PluginCalls, NameThePlugin) {
    const PluginCase& C = GetParam();
    const std::string Name = std::string(C.Call).substr(0, std::string(C.Call).find('('));
    const std::string Instead = *C.Instead ? std::string("; ") + C.Instead : "";
    EXPECT_EQ(ErrorOf(std::string("c = BlankClip(length=10)\nc.") + C.Call),
              Main() + ", line 2: there is no function named \"" + Name + "\"" +
                  Compiled(C.Plugin) + Instead);
}

constexpr const char* Subtitles = "keep the subtitles as a stream of the output file instead";

const PluginCase Plugins[] = {
    {"MPEG2Source(\"movie.d2v\")", "DGDecode",
     "FFVideoSource on the .vob, .mpg or .m2v file does the same job"},
    {"ColorMatrix(mode=\"Rec.709->Rec.601\")", "ColorMatrix",
     "ConvertToYV12(matrix=...) does the same job from RGB: "
     "ConvertToRGB32(matrix=\"Rec709\").ConvertToYV12(matrix=\"Rec601\")"},
    {"TextSub(\"movie.ass\")", "VSFilter", Subtitles},
    {"VobSub(\"movie.idx\")", "VSFilter", Subtitles},
    {"mt_merge(c, c)", "masktools2", ""},
    {"mt_lutxy(c, \"x y + 2 /\")", "masktools2", ""},
    {"mt_AnyNewFilter()", "masktools2", ""},
    {"RemoveGrain(mode=2)", "RgTools (or the older RemoveGrain)", ""},
    {"Repair(c, 1)", "RgTools (or the older RemoveGrain)", ""},
    {"Clense()", "RgTools (or the older RemoveGrain)", ""},
    {"MSuper(pel=2)", "mvtools2", ""},
    {"MAnalyse(isb=true)", "mvtools2", ""},
    {"MDegrain1(c, c, c)", "mvtools2", ""},
    {"MDegrain2(c, c, c, c, c)", "mvtools2", ""},
    {"MDegrain3(c, c, c, c, c, c, c)", "mvtools2", ""},
    {"MDegrainN(c, c, 6)", "mvtools2", ""},
    {"MCompensate(c, c)", "mvtools2", ""},
    {"MFlowFps(c, c, c, num=50)", "mvtools2", ""},
    {"MFlowInter(c, c, c)", "mvtools2", ""},
    {"nnedi3(field=1)", "nnedi3", ""},
    {"eedi3()", "eedi3", ""},
    {"TFM(order=1)", "TIVTC", ""},
    {"TDecimate()", "TIVTC", ""},
    {"AddGrain(10)", "AddGrainC", ""},
    {"AddGrainC(10)", "AddGrainC", ""},
    {"RemoveDirt()", "RemoveDirt", ""},
    {"FFT3DFilter(sigma=2)", "FFT3DFilter", ""},
    {"FFT3DGPU(sigma=2)", "FFT3DGPU", ""},
    {"gradfun2db(1.5)", "gradfun2db", ""},
    {"SVSuper(\"{}\")", "SVPflow", ""},
    {"SVAnalyse(c, \"{}\")", "SVPflow", ""},
    {"SVSmoothFps(c, c, \"{}\")", "SVPflow", ""},
    {"Convolution3D(preset=\"movieHQ\")", "Convolution3D", ""},
    {"FluxSmoothT(7)", "FluxSmooth", ""},
    {"FluxSmoothST(7, 7)", "FluxSmooth", ""},
    {"KNLMeansCL(d=2)", "KNLMeansCL", ""},
};

INSTANTIATE_TEST_SUITE_P(Plugins, PluginCalls, ::testing::ValuesIn(Plugins));

// Plugin scripts need other plugins besides themselves.
TEST_F(Messages, PluginScriptsSayTheyNeedPlugins) {
    for (const char* Call : {"QTGMC(preset=\"Slow\")", "LSFmod(strength=100)", "SMDegrain()"}) {
        SCOPED_TRACE(Call);
        const std::string Message = ErrorOf(std::string("BlankClip()\n") + Call);
        EXPECT_NE(Message.find("\": it comes from a plugin, the script "), std::string::npos)
            << Message;
        EXPECT_NE(Message.find(".avsi with the plugins it calls, and plugins do not load in "
                               "Quellmark's script engine (a Linux build of AviSynth+ with those "
                               "plugins can run the script)"),
                  std::string::npos)
            << Message;
    }
}

// A name without parentheses and a name the table does not know.
TEST_F(Messages, BareNamesAndUnknownNames) {
    EXPECT_EQ(ErrorOf("BlankClip()\nTDecimate"),
              Main() + ", line 2: there is no function named \"TDecimate\"" + Compiled("TIVTC"));
    EXPECT_EQ(ErrorOf("BlankClip()\nMySharpen(2)"),
              Main() + ", line 2: there is no function named \"MySharpen\"");
}

// avs2yuv as the program runs it: the message, and no frames.
TEST_F(Messages, Avs2yuvNamesThePlugin) {
    const std::string Script = Dir / "denoise.avs";
    WriteFile(Script, "BlankClip(length=10)\nsuper = MSuper(pel=2)\n");
    const TOutcome R = RunProgram({Avs2yuv, Script, "-frames", "1", "NUL"});
    EXPECT_EQ(R.ExitCode, 1);
    EXPECT_EQ(R.Err, Script + ", line 2: there is no function named \"MSuper\"" +
                         Compiled("mvtools2") + "\n");
}

} // namespace
