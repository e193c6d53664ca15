// What the pre-run check learns about files before anything is written:
// which outputs the encoder build can write, and which targets are the
// source itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "TestKit.h"
#include "encode/Unit_EncoderInfo.h"
#include "encode/Unit_SourceGuard.h"

namespace {

namespace fs = std::filesystem;
using qm_test::TTempDir;

const std::vector<std::string> DebianHelp = {
    "x264 core:164 r3095 baee400",
    "Syntax: x264 [options] -o outfile infile",
    "Outfile type is selected by filename:",
    " .264 -> Raw bytestream",
    " .mkv -> Matroska",
    " .flv -> Flash Video",
    " .mp4 -> MP4 if compiled with GPAC or L-SMASH support (no)",
    "Output bit depth: 8/10",
    " .avi -> not part of the list any more",
};

TEST(OutputFormatsTest, HelpListIsReadUpToItsEnd) {
    const std::vector<TOutputFormat> Formats = ParseOutputFormats(DebianHelp);
    ASSERT_EQ(Formats.size(), 4u);
    const std::vector<std::string> Extensions = {"264", "mkv", "flv", "mp4"};
    const std::vector<std::string> Names = {"Raw bytestream", "Matroska", "Flash Video", "MP4"};
    for (size_t I = 0; I < Formats.size(); ++I) {
        EXPECT_EQ(Formats[I].Extension, Extensions[I]);
        EXPECT_EQ(Formats[I].Name, Names[I]);
        EXPECT_EQ(Formats[I].Supported, I != 3) << Extensions[I];
    }
    EXPECT_TRUE(ParseOutputFormats({"x264 core:164", "Options:"}).empty());
}

TEST(OutputFormatsTest, OutputExtensionSelectsAFormatAsX264Does) {
    TEncoderInfo Info;
    Info.OutputFormats = ParseOutputFormats(DebianHelp);
    struct TCase {
        const char* Output;
        const char* Extension; // nullptr: no format of the list
    };
    const TCase Cases[] = {
        {"/v/a.mp4", "mp4"},     {"/v/a.MP4", "mp4"},   {"/v/a.mkv", "mkv"},
        {"/v/a.mp4.mkv", "mkv"}, {"/v/a.avi", nullptr}, {"/v/mp4", nullptr},
        {"/v/a.", nullptr},
    };
    for (const TCase& Case : Cases) {
        const TOutputFormat* Format = FormatOfOutput(Info, Case.Output);
        if (Case.Extension == nullptr)
            EXPECT_EQ(Format, nullptr) << Case.Output;
        else
            EXPECT_TRUE(Format && Format->Extension == Case.Extension) << Case.Output;
    }
    EXPECT_EQ(UnsupportedOutputMessage(Info, "mp4"),
              "Sorry, this x264 cannot write \".mp4\" files! It writes .264 (Raw bytestream), "
              ".mkv (Matroska) and .flv (Flash Video).");
}

TEST(OutputFormatsTest, RealEncoderTellsWhatItWrites) {
    const TEncoderInfo Info = GetEncoderInfo(QM_BIN_DIR "/x264");
    ASSERT_TRUE(Info.Known);
    const TOutputFormat* Mkv = FormatOfOutput(Info, "a.mkv");
    ASSERT_NE(Mkv, nullptr);
    EXPECT_TRUE(Mkv->Supported);
    EXPECT_NE(FormatOfOutput(Info, "a.mp4"), nullptr);
}

// An encoder build of the test's own, since the real one cannot be rebuilt
// with MP4 on demand; it counts how often it is asked.
class FakeHelpEncoder {
  public:
    explicit FakeHelpEncoder(const std::string& Mp4Mark) { Write(Mp4Mark); }

    void Write(const std::string& Mp4Mark) {
        qm_test::WriteFile(Path, "#!/bin/sh\necho run >> '" + Counter + "'\n"
                                 "echo 'Outfile type is selected by filename:'\n"
                                 "echo ' .mkv -> Matroska'\n"
                                 "echo ' .mp4 -> MP4 if compiled with GPAC or L-SMASH support " +
                                     Mp4Mark + "'\n");
        chmod(Path.c_str(), 0755);
    }
    int Runs() const {
        const std::string Text = qm_test::ReadFile(Counter);
        return static_cast<int>(std::count(Text.begin(), Text.end(), '\n'));
    }

    TTempDir Dir{"qm-fake-help-"};
    std::string Path = (Dir.Path() / "x264").string();
    std::string Counter = (Dir.Path() / "runs").string();
};

TEST(OutputFormatsTest, EachEncoderIsAskedOnceUntilReplaced) {
    FakeHelpEncoder Encoder("(no)");
    EXPECT_FALSE(FormatOfOutput(GetEncoderInfo(Encoder.Path), "a.mp4")->Supported);
    EXPECT_FALSE(FormatOfOutput(GetEncoderInfo(Encoder.Path), "a.mp4")->Supported);
    EXPECT_EQ(Encoder.Runs(), 1);

    // A rebuilt encoder in the same place is a new file.
    const fs::path Moved = Encoder.Dir.Path() / "old";
    fs::rename(Encoder.Path, Moved);
    Encoder.Write("(yes)");
    EXPECT_TRUE(FormatOfOutput(GetEncoderInfo(Encoder.Path), "a.mp4")->Supported);
    EXPECT_EQ(Encoder.Runs(), 2);

    EXPECT_FALSE(GetEncoderInfo((Encoder.Dir.Path() / "missing").string()).Known);
}

// The help is kept on disk for the next process: a command-line encode
// then need not ask the encoder again. The forked child of a death test
// stands in for an earlier run of the program.
TEST(OutputFormatsTest, TheHelpOfABuildIsKeptForTheNextProcess) {
    GTEST_FLAG_SET(death_test_style, "fast");
    TTempDir Cache{"qm-help-cache-"};
    qm_test::TScopedEnv Env;
    Env.Set("XDG_CACHE_HOME", Cache.Path().string());
    FakeHelpEncoder Encoder("(yes)");
    EXPECT_EXIT(
        {
            GetEncoderInfo(Encoder.Path);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    ASSERT_EQ(Encoder.Runs(), 1);
    EXPECT_TRUE(FormatOfOutput(GetEncoderInfo(Encoder.Path), "a.mp4")->Supported);
    EXPECT_EQ(Encoder.Runs(), 1);

    // A cache of another build is not taken.
    FakeHelpEncoder Other("(no)");
    for (const auto& Entry : fs::directory_iterator(Cache.Path() / "quellmark"))
        if (Entry.path().extension() == ".help")
            fs::copy_file(Entry.path(), Cache.Path() / "quellmark" / "copy");
    EXPECT_FALSE(FormatOfOutput(GetEncoderInfo(Other.Path), "a.mp4")->Supported);
    EXPECT_EQ(Other.Runs(), 1);
}

TEST(SourceGuardTest, TargetsThatAreTheSourceByNameOrLink) {
    TTempDir Dir("qm-guard-");
    const std::string Source = (Dir.Path() / "clip.mkv").string();
    ASSERT_TRUE(qm_test::WriteFile(Source, "video"));
    ASSERT_TRUE(qm_test::WriteFile((Dir.Path() / "other.mkv").string(), "video"));
    fs::create_symlink(Source, Dir.Path() / "soft.mkv");
    fs::create_hard_link(Source, Dir.Path() / "hard.mkv");
    fs::create_directory(Dir.Path() / "sub");

    struct TCase {
        std::string Target;
        bool IsSource;
    };
    const std::string D = Dir.Path().string();
    const TCase Cases[] = {
        {Source, true},
        {D + "/sub/../clip.mkv", true},
        {D + "/./clip.mkv", true},
        {D + "/soft.mkv", true},
        {D + "/hard.mkv", true},
        {D + "/other.mkv", false},       // same content, another file
        {Source + " ", false},           // a look-alike name that does not exist
        {D + "/missing.mkv", false},
    };
    for (const TCase& Case : Cases)
        EXPECT_EQ(SameFile(Source, Case.Target), Case.IsSource) << Case.Target;

    const std::vector<std::string> Stats = TwoPassFiles(D + "/out.mkv");
    EXPECT_EQ(Stats, (std::vector<std::string>{
                         D + "/out.mkv.x264-stats", D + "/out.mkv.x264-stats.temp",
                         D + "/out.mkv.x264-stats.mbtree", D + "/out.mkv.x264-stats.mbtree.temp"}));
    fs::create_symlink(Source, Stats[2]);
    EXPECT_EQ(TargetThatIsSource(Source, Stats), Stats[2]);
    EXPECT_EQ(TargetThatIsSource(Source, {D + "/other.mkv"}), "");
}

} // namespace
