// Scripts written on Windows: file names with '\' and in another letter
// case than the files, in Import and in the source filters, each taken
// from the folder of the script that names it.

#include "ScriptFixture.h"

#include <gtest/gtest.h>

#include <memory>

using namespace qm_test;

namespace {

const std::string Avs2yuv = QM_BIN_DIR "/avs2yuv";

class WindowsPaths : public TScriptTest {
  protected:
    static std::unique_ptr<TTempDir> Media;
    std::unique_ptr<TScopedEnv> Env;

    static void SetUpTestSuite() {
        Media = std::make_unique<TTempDir>("qavs-paths-media-");
        ASSERT_TRUE(
            MakeTestVideo(*Media / "clip.avi", "64x48", "12", 5, {"-r", "12", "-c:v", "mpeg4"}));
    }
    static void TearDownTestSuite() { Media.reset(); }

    // Clips/Intro.avs, Clips/Parts/Tail.avsi and Video/Clip.AVI beside the
    // main script; the intro imports the tail from its own folder.
    void SetUp() override {
        Env = std::make_unique<TScopedEnv>();
        Env->Set("XDG_CACHE_HOME", Dir.Path().string());
        Env->Set("QUELLMARK_AVISYNTH_PLUGINS", Dir / "no-plugins");
        WriteFile(Dir / "Clips/Intro.avs",
                  "Import(\"parts\\TAIL.avsi\")\nBlankClip(length=Tail)\n");
        WriteFile(Dir / "Clips/Parts/Tail.avsi", "global Tail = 7\n");
        std::filesystem::create_directories(Dir.Path() / "Video");
        std::filesystem::copy_file(Media->Path() / "clip.avi", Dir.Path() / "Video/Clip.AVI");
    }
};

std::unique_ptr<TTempDir> WindowsPaths::Media;

struct FoundCase {
    const char* Script;
    int Frames;
};

class Found : public WindowsPaths, public ::testing::WithParamInterface<FoundCase> {};

TEST_P(Found, FileIsFound) {
    const qavs::ClipPtr C = EvaluateClip(GetParam().Script);
    ASSERT_TRUE(C);
    EXPECT_EQ(C->Info().FrameCount, GetParam().Frames);
}

const FoundCase FoundCases[] = {
    {"Import(\"Clips\\Intro.avs\")", 7},
    {"Import(\"clips\\intro.AVS\")", 7},
    {"Import(\"CLIPS/INTRO.avs\")", 7},
    {"Import(\"Clips\\.\\Parts\\..\\Intro.avs\")", 7},
    {"AVISource(\"Video\\Clip.AVI\")", 5},
    {"AVISource(\"video\\clip.avi\", \"VIDEO/CLIP.avi\")", 10},
    {"DirectShowSource(\"Video\\clip.avi\")", 5},
    {"FFVideoSource(\"VIDEO\\CLIP.AVI\", cache=false)", 5},
    {"LWLibavVideoSource(\"video/Clip.avi\")", 5},
};

INSTANTIATE_TEST_SUITE_P(Table, Found, ::testing::ValuesIn(FoundCases));

// A name found in none of its forms names them all.
TEST_F(WindowsPaths, MissingFileNamesWhatWasTried) {
    EXPECT_EQ(ErrorOf("x = 1\nImport(\"Clips\\Outro.avs\")"),
              Main() + ", line 2: Import: couldn't open \"" + (Dir / "Clips\\Outro.avs") +
                  "\" (also tried \"" + (Dir / "Clips/Outro.avs") +
                  "\", and each part of the name in any letter case)");
    EXPECT_EQ(ErrorOf("Import(\"outro.avs\")"),
              Main() + ", line 1: Import: couldn't open \"" + (Dir / "outro.avs") +
                  "\" (also tried each part of the name in any letter case)");
    const std::string Source = ErrorOf("AVISource(\"Video\\Other.avi\")");
    EXPECT_NE(Source.find("AVISource: cannot open \"" + (Dir / "Video\\Other.avi") +
                          "\": No such file or directory (also tried \"" +
                          (Dir / "Video/Other.avi") + "\""),
              std::string::npos)
        << Source;
}

// Where a file of the exact name exists, another case is never taken.
TEST_F(WindowsPaths, ExactNameComesFirst) {
    WriteFile(Dir / "clips/intro.avs", "BlankClip(length=3)\n");
    const qavs::ClipPtr C = EvaluateClip("Import(\"clips\\intro.avs\")");
    ASSERT_TRUE(C);
    EXPECT_EQ(C->Info().FrameCount, 3);
}

TEST_F(WindowsPaths, Avs2yuvRendersTheScript) {
    const std::string Script = Dir / "sub/main.avs";
    WriteFile(Script, "Import(\"..\\Clips\\Intro.avs\")\n");
    const TOutcome R = RunProgram({Avs2yuv, Script, "-frames", "1", "NUL"});
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    EXPECT_EQ(R.Err, Script + ": 640x480, 24/1 fps, 7 frames\n");
}

} // namespace
