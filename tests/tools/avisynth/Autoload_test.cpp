// The plugin folder: its .avsi files are imported, sorted by name, before
// each script, in the engine and in avs2yuv; the default folder is made
// when missing, and a fault in a plugin script names its file and line.

#include "ScriptFixture.h"

#include <gtest/gtest.h>

#include <memory>

using namespace qm_test;

namespace {

const std::string Avs2yuv = QM_BIN_DIR "/avs2yuv";

class Autoload : public TScriptTest {
  protected:
    std::unique_ptr<TScopedEnv> Env;
    std::string Plugins = Dir / "plugins";

    void SetUp() override {
        Env = std::make_unique<TScopedEnv>();
        Env->Set("QUELLMARK_AVISYNTH_PLUGINS", Plugins);
        // Where the default folder would be made, were the variable ignored.
        Env->Set("XDG_CONFIG_HOME", Dir / "config");
    }

    void Plugin(const std::string& Name, const std::string& Text) {
        WriteFile(Plugins + "/" + Name, Text);
    }

    std::string ValueOf(const std::string& Script) {
        const qavs::Value V = Evaluate(Script);
        const std::string* Text = std::get_if<std::string>(&V);
        return Text ? *Text : "(not a string)";
    }
};

// b.avsi runs after a.avsi, C.AVSI (any case of the extension) after
// both; other files and sub-folders are left alone.
TEST_F(Autoload, ImportsTheFolderSortedByName) {
    Plugin("b.avsi", "global Order = Order + \"b\"\n");
    Plugin("a.avsi", "global Order = \"a\"\n");
    Plugin("c.AVSI", "global Order = Order + \"c\"\n");
    Plugin("d.avs", "global Order = Order + \"d\"\n");
    Plugin("e.avsi.txt", "global Order = Order + \"e\"\n");
    Plugin("sub/f.avsi", "global Order = Order + \"f\"\n");
    EXPECT_EQ(ValueOf("Order"), "abc");
}

TEST_F(Autoload, FunctionsOfPluginScriptsServeTheScript) {
    Plugin("Cut.avsi", "function Cut(clip c, int \"frames\") {\n"
                       "  return c.Trim(0, Default(frames, 48) - 1)\n}\n");
    const qavs::ClipPtr C = EvaluateClip("BlankClip(length=100).Cut(frames=10)");
    ASSERT_TRUE(C);
    EXPECT_EQ(C->Info().FrameCount, 10);
    EXPECT_FALSE(std::filesystem::exists(Dir / "config"));
}

TEST_F(Autoload, FaultInAPluginScriptNamesItsFileAndLine) {
    Plugin("good.avsi", "global X = 1\n");
    Plugin("zz-bad.avsi", "x = 1\n\ny = NoSuchThing(2)\n");
    EXPECT_EQ(ErrorOf("BlankClip()"),
              Plugins + "/zz-bad.avsi, line 3: there is no function named \"NoSuchThing\"");
}

TEST_F(Autoload, MissingFolderLoadsNothing) {
    EXPECT_EQ(ValueOf("\"plain\""), "plain");
    EXPECT_FALSE(std::filesystem::exists(Plugins));
}

struct DefaultCase {
    const char* Name;
    bool ConfigHome; // XDG_CONFIG_HOME set, else only HOME
    const char* Folder;
};

class DefaultFolder : public Autoload, public ::testing::WithParamInterface<DefaultCase> {};

// Without the variable: quellmark/avisynth in the configuration folder,
// made empty for the user alone, and read from then on.
TEST_P(DefaultFolder, IsMadeAndRead) {
    Env->Set("QUELLMARK_AVISYNTH_PLUGINS", std::nullopt);
    Env->Set("XDG_CONFIG_HOME",
             GetParam().ConfigHome ? std::optional<std::string>(Dir / "cfg") : std::nullopt);
    Env->Set("HOME", Dir / "home");
    EXPECT_EQ(ValueOf("\"first\""), "first");
    const std::string Folder = Dir / GetParam().Folder;
    ASSERT_TRUE(std::filesystem::is_directory(Folder));
    EXPECT_TRUE(FolderContents(Folder).empty());
    for (std::string Made = Folder; Made != Dir.Path().string();
         Made = std::filesystem::path(Made).parent_path().string())
        EXPECT_EQ(FileMode(Made), 0700u) << Made;
    WriteFile(Folder + "/mine.avsi", "global Mine = \"loaded\"\n");
    EXPECT_EQ(ValueOf("Mine"), "loaded");
}

const DefaultCase DefaultCases[] = {
    {"ConfigHome", true, "cfg/quellmark/avisynth"},
    {"Home", false, "home/.config/quellmark/avisynth"},
};

INSTANTIATE_TEST_SUITE_P(Table, DefaultFolder, ::testing::ValuesIn(DefaultCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// avs2yuv as the program runs it, with the folder from the environment.
TEST_F(Autoload, Avs2yuvImportsThePluginScripts) {
    Plugin("Cut.avsi", "function Cut(clip c) {\n  return c.Trim(0, 9)\n}\n");
    const std::string Script = Dir / "cut.avs";
    WriteFile(Script, "BlankClip(length=100, width=64, height=48, fps=25).Cut()\n");
    const TOutcome R = RunProgram({Avs2yuv, Script, "-frames", "1", "NUL"});
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    EXPECT_EQ(R.Err, Script + ": 64x48, 25/1 fps, 10 frames\n");

    Plugin("Broken.avsi", "function Broken() {\n");
    const TOutcome Failed = RunProgram({Avs2yuv, Script, "-frames", "1", "NUL"});
    EXPECT_EQ(Failed.ExitCode, 1);
    EXPECT_EQ(Failed.Err.rfind(Plugins + "/Broken.avsi, line 1: ", 0), 0u) << Failed.Err;
}

} // namespace
