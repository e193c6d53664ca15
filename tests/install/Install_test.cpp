// cmake --install into a folder of the test's own (DESTDIR) under a prefix
// with a blank in it: the program folder as the build made it, the launcher,
// the desktop's files as their own validators judge them, and the installed
// program run offscreen, which takes its source from the command line, finds
// its manual and its tools, and encodes.

#include "InstallKit.h"
#include "TestKit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace {

using namespace std::chrono_literals;
using namespace qm_install_test;
using qm_test::PngSize;
using qm_test::ReadFile;
using qm_test::RunProgram;
using qm_test::TTempDir;

const char* const AppId = "org.quellmark.Quellmark";

class InstallTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        Root = std::make_unique<TTempDir>("qm-destdir-");
        Installed = RunProgram({"env", "DESTDIR=" + Root->Path().string(), QM_CMAKE, "--install",
                                QM_BUILD_DIR, "--prefix", PrefixName},
                               {}, 120s);
    }
    static void TearDownTestSuite() { Root.reset(); }

    void SetUp() override { ASSERT_EQ(Installed.ExitCode, 0) << Described(Installed); }

    static fs::path Prefix() { return Root->Path() / fs::path(PrefixName).relative_path(); }
    static std::string Share(const std::string& Name) { return Prefix() / "share" / Name; }

    static constexpr const char* PrefixName = "/opt/Quellmark Test";
    static inline std::unique_ptr<TTempDir> Root;
    static inline qm_test::TOutcome Installed;
};

TEST_F(InstallTest, TheProgramFolderHoldsWhatTheBuildMadeWithItsLinks) {
    auto Built = FolderTree(QM_BIN_DIR);
    // The manual goes to the documentation folder instead.
    DropSubtree(Built, "docs");
    for (const char* Name :
         {"quellmark", "quellmark-cli", "pipebuf", "avs2yuv", "qmux", "libavisynth.so", "x264",
          "x264_x64"})
        EXPECT_TRUE(Built.contains(Name)) << Name;
    EXPECT_EQ(FolderTree(Prefix() / "lib/quellmark"), Built);
    EXPECT_EQ(ReadFile(Share("doc/quellmark/index.html")),
              ReadFile(QM_SOURCE_DIR "/docs/index.html"));
}

TEST_F(InstallTest, TheLaunchersLinkIntoTheProgramFolder) {
    for (const std::string Name : {"quellmark", "quellmark-cli"}) {
        SCOPED_TRACE(Name);
        const fs::path Launcher = Prefix() / "bin" / Name;
        if (!fs::exists(fs::path(QM_BIN_DIR) / Name)) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(Launcher)));
            continue;
        }
        ASSERT_TRUE(fs::is_symlink(Launcher));
        EXPECT_EQ(fs::read_symlink(Launcher), "../lib/quellmark/" + Name);
        EXPECT_TRUE(fs::equivalent(Launcher, Prefix() / "lib/quellmark" / Name));
    }
}

TEST_F(InstallTest, TheDesktopEntryMetainfoAndMimeTypePassTheirValidators) {
    const std::string Desktop = Share("applications/" + std::string(AppId) + ".desktop");
    const qm_test::TOutcome DesktopCheck = RunProgram({"desktop-file-validate", Desktop});
    EXPECT_EQ(DesktopCheck.ExitCode, 0) << Described(DesktopCheck);
    EXPECT_EQ(DesktopCheck.Out + DesktopCheck.Err, "");
    const qm_test::TOutcome MetaCheck =
        RunProgram({"appstreamcli", "validate", "--no-net",
                    Share("metainfo/" + std::string(AppId) + ".metainfo.xml")});
    EXPECT_EQ(MetaCheck.ExitCode, 0) << Described(MetaCheck);

    // The shared MIME database takes the script type that the entry opens.
    const std::string Mime = Share("mime");
    const qm_test::TOutcome MimeUpdate = RunProgram({"update-mime-database", "-V", Mime});
    ASSERT_EQ(MimeUpdate.ExitCode, 0) << Described(MimeUpdate);
    EXPECT_NE(ReadFile(Mime + "/globs2").find(":text/x-avisynth:*.avs"), std::string::npos);
    EXPECT_NE(ReadFile(Desktop).find("\nMimeType=text/x-avisynth;"), std::string::npos);
}

TEST_F(InstallTest, TheIconLiesWhereTheHicolorThemeLooksInEverySize) {
    const std::string Apps = Share("icons/hicolor/%/apps/" + std::string(AppId));
    const auto In = [&](const std::string& Size, const char* Suffix) {
        std::string Path = Apps;
        return Path.replace(Path.find('%'), 1, Size) + Suffix;
    };
    EXPECT_EQ(ReadFile(In("scalable", ".svg")),
              ReadFile(QM_SOURCE_DIR "/desktop/org.quellmark.Quellmark.svg"));
    for (uint32_t Size : {16, 24, 32, 48, 64, 128, 256}) {
        const std::string Name = std::to_string(Size) + "x" + std::to_string(Size);
        EXPECT_EQ(PngSize(In(Name, ".png")), std::make_pair(Size, Size)) << Name;
    }
}

// Through bin/, as a desktop starts it; with a session bus of its own that
// records the progress the dock would show.
TEST_F(InstallTest, TheInstalledProgramTakesItsSourceFindsItsManualAndEncodes) {
    const TTempDir Work("qm-installed-work with blank-");
    const std::string Clip = WriteClip(Work / "clip.avs", 10);
    const std::string Output = Work / "out.mkv";
    const TRecordedBus Bus;
    ASSERT_FALSE(Bus.Address().empty());
    TAgentOptions Options;
    Options.Arguments = {Clip};
    Options.Output = Output;
    Options.Icon = Share("icons/hicolor/scalable/apps/" + std::string(AppId) + ".svg");
    Options.DataDirs = Share("") + ":/usr/share";
    Options.SessionBus = Bus.Address();
    const TAgentRun Run = RunWithAgent((Prefix() / "bin/quellmark").string(), Options);

    ASSERT_EQ(Run.Outcome.ExitCode, 0) << Described(Run.Outcome);
    EXPECT_EQ(Run.Last("end"), "");
    EXPECT_EQ(Run.Last("source"), Clip);
    EXPECT_EQ(Run.Last("desktop"), AppId);
    EXPECT_EQ(Run.Last("caption"), "Quellmark");
    EXPECT_EQ(Run.Last("window-icon"), "installed");
    EXPECT_EQ(Run.Last("theme-icon"), "16 24 32 48 64 128 256");
    EXPECT_EQ(Run.Last("manual"), Share("doc/quellmark/index.html"));
    // The Avisynth probe passed (no box at start), the tools were found, and
    // the run completed.
    EXPECT_EQ(Run.All("box"),
              std::vector<std::string>{"Encoding process has completed successfully."});
    EXPECT_TRUE(Run.Last("progress").starts_with("100% - Quellmark - ")) << Run.Last("progress");
    EXPECT_EQ(Run.Last("encoded"), "yes");
    EXPECT_EQ(qm_test::FrameCount(Output), 10);
    EXPECT_NE(Bus.Recorded().find("string \"application://org.quellmark.Quellmark.desktop\""),
              std::string::npos)
        << Bus.Recorded();
}

} // namespace
