// The plugin folder's .avsi files on the route x264 takes: libavisynth.so
// loaded by name and driven as x264's avs demuxer drives it, and the real
// x264 encoding a script that calls a function of a plugin script.

#include "AvisynthC.h"
#include "TestKit.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace qm_test;

struct Api {
    decltype(&avs_create_script_environment) Create = nullptr;
    decltype(&avs_delete_script_environment) Delete = nullptr;
    decltype(&avs_invoke) Invoke = nullptr;
    decltype(&avs_release_value) Release = nullptr;
    decltype(&avs_take_clip) TakeClip = nullptr;
    decltype(&avs_release_clip) ReleaseClip = nullptr;
    decltype(&avs_get_video_info) Info = nullptr;
};

class CApiAutoload : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        Handle = dlopen(QM_BIN_DIR "/libavisynth.so", RTLD_NOW | RTLD_LOCAL);
        if (!Handle)
            return;
        const auto Find = [](auto& Entry, const char* Name) {
            Entry = reinterpret_cast<std::remove_reference_t<decltype(Entry)>>(dlsym(Handle, Name));
        };
        Find(Avs.Create, "avs_create_script_environment");
        Find(Avs.Delete, "avs_delete_script_environment");
        Find(Avs.Invoke, "avs_invoke");
        Find(Avs.Release, "avs_release_value");
        Find(Avs.TakeClip, "avs_take_clip");
        Find(Avs.ReleaseClip, "avs_release_clip");
        Find(Avs.Info, "avs_get_video_info");
    }
    static void TearDownTestSuite() {
        if (Handle)
            dlclose(Handle);
        Handle = nullptr;
    }

    void SetUp() override {
        ASSERT_NE(Handle, nullptr) << dlerror();
        ASSERT_TRUE(Avs.Create && Avs.Delete && Avs.Invoke && Avs.Release && Avs.TakeClip &&
                    Avs.ReleaseClip && Avs.Info);
        Env.Set("QUELLMARK_AVISYNTH_PLUGINS", Plugins);
        Env.Set("XDG_CONFIG_HOME", Dir / "config");
        WriteFile(Plugins + "/Cut.avsi", "function Cut(clip c) {\n  return c.Trim(0, 9)\n}\n");
        WriteFile(Script, "BlankClip(length=100, width=64, height=48, fps=25).Cut()\n");
    }

    // Calls Name with one string, as x264 calls VersionNumber and Import;
    // the value's type and its clip's length or its error text.
    static std::string Call(AVS_ScriptEnvironment* Environment, const char* Name,
                            const std::string& Argument) {
        AVS_Value Text{};
        Text.type = 's';
        Text.d.string = Argument.c_str();
        AVS_Value None{};
        None.type = 'a';
        const AVS_Value Result =
            Avs.Invoke(Environment, Name, Argument.empty() ? None : Text, nullptr);
        std::string Seen(1, static_cast<char>(Result.type));
        if (Result.type == 'e')
            Seen += std::string(" ") + Result.d.string;
        if (Result.type == 'c') {
            AVS_Clip* Clip = Avs.TakeClip(Result, Environment);
            Seen += " " + std::to_string(Avs.Info(Clip)->num_frames);
            Avs.ReleaseClip(Clip);
        }
        Avs.Release(Result);
        return Seen;
    }

    struct EnvironmentDeleter {
        void operator()(AVS_ScriptEnvironment* E) const { Avs.Delete(E); }
    };
    using EnvironmentPtr = std::unique_ptr<AVS_ScriptEnvironment, EnvironmentDeleter>;

    static inline void* Handle = nullptr;
    static inline Api Avs;
    TTempDir Dir{"qavs-capi-autoload-"};
    TScopedEnv Env;
    std::string Plugins = Dir / "plugins";
    std::string Script = Dir / "cut.avs";
};

TEST_F(CApiAutoload, ImportSeesThePluginScripts) {
    const EnvironmentPtr Environment(Avs.Create(2));
    ASSERT_NE(Environment, nullptr);
    EXPECT_EQ(Call(Environment.get(), "VersionNumber", ""), "f");
    EXPECT_EQ(Call(Environment.get(), "Import", Script), "c 10");
}

// The version that x264 asks for first still answers; the script's Import
// names the plugin script at fault.
TEST_F(CApiAutoload, FaultInAPluginScriptComesWithTheImport) {
    WriteFile(Plugins + "/Later.avsi", "x = 1\nTrim(\"a\")\n");
    const EnvironmentPtr Environment(Avs.Create(2));
    ASSERT_NE(Environment, nullptr);
    EXPECT_EQ(Call(Environment.get(), "VersionNumber", ""), "f");
    const std::string Imported = Call(Environment.get(), "Import", Script);
    EXPECT_EQ(Imported.rfind("e " + Plugins +
                                 "/Later.avsi, line 2: invalid arguments to "
                                 "function \"Trim\"",
                             0),
              0u)
        << Imported;
}

TEST_F(CApiAutoload, X264EncodesAScriptThatUsesThem) {
    const std::string Output = Dir / "out.264";
    const TOutcome R = RunProgram(
        {QM_BIN_DIR "/x264", "--demuxer", "avs", "--preset", "ultrafast", "-o", Output, Script},
        {.MergeErrors = true, .LibraryFolderFirst = QM_BIN_DIR});
    ASSERT_EQ(R.ExitCode, 0) << R.Out;
    EXPECT_NE(R.Out.find("encoded 10 frames"), std::string::npos) << R.Out;
}

} // namespace
