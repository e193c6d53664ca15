// ffms2's own script names over FFVideoSource: FFmpegSource2 and FFMS2
// give FFVideoSource's clip (their audio dropped), FFIndex answers as
// ffms2's does, FFInfo passes the clip on with a note, and an Import of
// ffms2's FFMS2.avsi is accepted wherever it points.

#include "Engine.h"
#include "TestKit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace qm_test;

namespace {

const std::string Avs2yuvPath = QM_BIN_DIR "/avs2yuv";

class FFmsNames : public ::testing::Test {
  protected:
    static std::unique_ptr<TTempDir> Media;

    static void SetUpTestSuite() {
        Media = std::make_unique<TTempDir>("qavs-ffms-media-");
        ASSERT_TRUE(MakeTestVideo(*Media / "clip.mkv", "64x48", "25", 12,
                                  {"-c:v", "libx264", "-bf", "2", "-g", "6"}));
    }
    static void TearDownTestSuite() { Media.reset(); }

    TTempDir Dir{"qavs-ffms-"};
    TTempDir Cache{"qavs-ffms-cache-"}; // $XDG_CACHE_HOME
    TScopedEnv Env;

    void SetUp() override {
        Env.Set("XDG_CACHE_HOME", Cache.Path().string());
        fs::copy_file(*Media / "clip.mkv", Dir / "clip.mkv");
    }

    qavs::Value Evaluate(const std::string& Script, const std::string& Name = "s.avs") {
        WriteFile(Dir / Name, Script);
        qavs::Environment Engine;
        return Engine.EvaluateFile(Dir / Name);
    }

    // The message of the script's error; "" when there is none.
    std::string ErrorOf(const std::string& Script) {
        try {
            Evaluate(Script);
        } catch (const qavs::ScriptError& Error) {
            return Error.what();
        }
        return {};
    }
};

std::unique_ptr<TTempDir> FFmsNames::Media;

std::string Bytes(const qavs::Frame& F) {
    return std::string(reinterpret_cast<const char*>(F.Data.data()), F.Data.size());
}

struct SameClipCase {
    const char* Name;
    const char* Script;
    const char* Source; // the FFVideoSource call that gives the same clip
};

class SameClips : public FFmsNames, public ::testing::WithParamInterface<SameClipCase> {};

TEST_P(SameClips, AsFFVideoSource) {
    const auto Got = std::get<qavs::ClipPtr>(Evaluate(GetParam().Script, "got.avs"));
    const auto Want = std::get<qavs::ClipPtr>(Evaluate(GetParam().Source, "want.avs"));
    const qavs::VideoInfo G = Got->Info(), W = Want->Info();
    EXPECT_EQ(G.Width, W.Width);
    EXPECT_EQ(G.Height, W.Height);
    EXPECT_EQ(G.FpsNumerator, W.FpsNumerator);
    EXPECT_EQ(G.FpsDenominator, W.FpsDenominator);
    EXPECT_EQ(G.FrameCount, W.FrameCount);
    for (const int N : {0, 7, W.FrameCount - 1})
        EXPECT_EQ(Bytes(*Got->GetFrame(N)), Bytes(*Want->GetFrame(N))) << "frame " << N;
}

const SameClipCase Clips[] = {
    {"FFmpegSource2", "FFmpegSource2(\"clip.mkv\")", "FFVideoSource(\"clip.mkv\")"},
    {"FFMS2", "FFMS2(\"clip.mkv\")", "FFVideoSource(\"clip.mkv\")"},
    {"AudioTrackDropped", "FFmpegSource2(\"clip.mkv\", atrack=-1, adjustdelay=-3)",
     "FFVideoSource(\"clip.mkv\")"},
    {"ByPosition", "FFmpegSource2(\"clip.mkv\", -1, -2, false, \"\", 50)",
     "FFVideoSource(\"clip.mkv\", cache=false, fpsnum=50)"},
    {"Resized", "FFMS2(\"clip.mkv\", width=32, height=24, resizer=\"POINT\", utf8=true)",
     "FFVideoSource(\"clip.mkv\", width=32, height=24, resizer=\"POINT\")"},
    {"ImportOfWindowsPath",
     "Import(\"C:\\Program Files (x86)\\AviSynth\\plugins\\FFMS2.avsi\")\n"
     "FFmpegSource2(\"clip.mkv\")",
     "FFVideoSource(\"clip.mkv\")"},
    {"ImportOfMissingFile", "Import(\"/nowhere/ffms2.AVSI\")\nFFMS2(\"clip.mkv\")",
     "FFVideoSource(\"clip.mkv\")"},
    {"InfoPassesTheClip", "FFmpegSource2(\"clip.mkv\").FFInfo(framenum=true, cfrtime=false)",
     "FFVideoSource(\"clip.mkv\")"},
};

INSTANTIATE_TEST_SUITE_P(Table, SameClips, ::testing::ValuesIn(Clips),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// ffms2's answers: 1 for an index made, 0 for one kept, 2 for one made
// anew on request.
TEST_F(FFmsNames, FFIndexTellsWhatItDid) {
    const qavs::Value Answers =
        Evaluate("a = FFIndex(\"clip.mkv\", cachefile=\"clip.ffindex\")\n"
                 "b = FFIndex(\"clip.mkv\", cachefile=\"clip.ffindex\")\n"
                 "c = FFIndex(\"clip.mkv\", \"clip.ffindex\", overwrite=true)\n"
                 "d = FFIndex(source=\"clip.mkv\", cachefile=\"clip.ffindex\", indexmask=-1)\n"
                 "return String(a) + String(b) + String(c) + String(d)");
    EXPECT_EQ(std::get<std::string>(Answers), "1020");
    EXPECT_GT(fs::file_size(Dir / "clip.ffindex"), 0u);
}

// Without a cachefile the index lies where FFVideoSource looks for it.
TEST_F(FFmsNames, FFIndexFillsTheDefaultIndexOfFFVideoSource) {
    EXPECT_EQ(std::get<int>(Evaluate("FFIndex(\"clip.mkv\")")), 1);
    ASSERT_EQ(FolderContents(Cache / "quellmark").size(), 1u);
    const qavs::Value Kept = Evaluate("c = FFVideoSource(\"clip.mkv\")\nFFIndex(\"clip.mkv\")");
    EXPECT_EQ(std::get<int>(Kept), 0);
    EXPECT_EQ(FolderContents(Cache / "quellmark").size(), 1u);
}

TEST_F(FFmsNames, SourceVariablesTakeThePrefix) {
    const qavs::Value Set =
        Evaluate("FFMS2(\"clip.mkv\", varprefix=\"v_\")\n"
                 "return FFVAR_PREFIX == \"v_\" && v_FFCROP_LEFT == 0 && Defined(v_FFSAR_NUM)");
    EXPECT_TRUE(std::get<bool>(Set));
}

TEST_F(FFmsNames, ErrorsNameTheFunction) {
    const struct {
        const char* Script;
        const char* Reason;
    } Cases[] = {
        {"FFIndex()", "FFIndex: no source file given"},
        {"FFIndex(\"missing.mkv\")", "FFIndex: cannot open"},
        {"FFIndex(\"clip.mkv\", cachefile=\"clip.mkv\")",
         "the index file would overwrite the source"},
        {"FFIndex(\"clip.mkv\", cachefile=\"no/folder/x.ffindex\")",
         "FFIndex: cannot write the index file"},
        {"FFmpegSource2(\"missing.mkv\")", "FFVideoSource: cannot open"},
        {"FFMS2(\"clip.mkv\", seekmode=7)", "seekmode must be -1, 0, 1, 2 or 3"},
        {"Import(\"ffms2.avsi.bak\")", "Import: couldn't open"},
    };
    for (const auto& Case : Cases) {
        const std::string Message = ErrorOf(Case.Script);
        EXPECT_EQ(Message.rfind((Dir / "s.avs") + ", line 1: ", 0), 0u) << Message;
        EXPECT_NE(Message.find(Case.Reason), std::string::npos) << Case.Script << ": " << Message;
    }
}

// avs2yuv renders FFInfo's clip as it is and says why nothing is drawn.
TEST_F(FFmsNames, Avs2yuvNotesFFInfo) {
    WriteFile(Dir / "plain.avs", "FFmpegSource2(\"clip.mkv\")");
    WriteFile(Dir / "info.avs", "Import(\"ffms2.avsi\")\nFFmpegSource2(\"clip.mkv\")\nFFInfo()");
    const TOutcome Plain =
        RunProgram({Avs2yuvPath, Dir / "plain.avs", "-raw", "-o", Dir / "plain.yuv"});
    const TOutcome Info =
        RunProgram({Avs2yuvPath, Dir / "info.avs", "-raw", "-o", Dir / "info.yuv"});
    ASSERT_EQ(Plain.ExitCode, 0) << Plain.Err;
    ASSERT_EQ(Info.ExitCode, 0) << Info.Err;
    EXPECT_EQ(Info.Err, (Dir / "info.avs") +
                            ", line 3: FFInfo: the frame information is not drawn; this script "
                            "engine has no run-time filters\n" +
                            (Dir / "info.avs") + ": 64x48, 25/1 fps, 12 frames\n");
    EXPECT_EQ(ReadFile(Dir / "info.yuv"), ReadFile(Dir / "plain.yuv"));
    EXPECT_EQ(ReadFile(Dir / "info.yuv").size(), 12u * 64 * 48 * 3 / 2);
}

} // namespace
