// Phone videos stored on their side with a display turn, encoded by the
// real quellmark-cli: every output plays upright, MP4 by keeping the turn,
// the other containers by turned pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "MediaKit.h"

namespace {

using namespace qm_test;
using namespace std::chrono_literals;

const std::string Bin = QM_BIN_DIR;
const std::string Stored = "width=64\nheight=36\n";
const std::string StoredTurned = "width=36\nheight=64\n";

// The first video stream's stored size and display turn, as ffprobe prints
// them: "width=64\nheight=36\nrotation=90\n".
std::string StoredShape(const std::string& Path) {
    return RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                       "stream=width,height:stream_side_data=rotation", "-of", "default=nw=1",
                       Path})
        .Out;
}

// Every frame as FFmpeg shows it, turned by its autorotate, shrunk to 8x8
// grey so that the encoder's loss hardly counts and a wrong turn does.
std::string UprightThumbs(const std::string& Media, const std::string& Raw) {
    if (!Ffmpeg({"-i", Media, "-vf", "scale=8:8,format=gray", "-f", "rawvideo", Raw}))
        return {};
    return ReadFile(Raw);
}

int LargestDifference(const std::string& One, const std::string& Other) {
    int Largest = 0;
    for (size_t I = 0; I < std::min(One.size(), Other.size()); ++I)
        Largest = std::max(Largest, std::abs(int(uint8_t(One[I])) - int(uint8_t(Other[I]))));
    return Largest;
}

// The run's own scripts, wherever under Folder they were written.
std::vector<std::string> TurnScriptsIn(const std::string& Folder) {
    std::vector<std::string> Found;
    for (const auto& Entry : fs::recursive_directory_iterator(Folder))
        if (Entry.path().filename().string().rfind("quellmark-turn-", 0) == 0)
            Found.push_back(Entry.path().string());
    return Found;
}

class DisplayTurn : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        Sources = std::make_unique<TTempDir>("qm turn sources ");
        const std::string Flat = Source("flat.mp4");
        ASSERT_TRUE(
            MakeTestVideo(Flat, "64x36", "25", 10,
                          {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}));
        // FFmpeg 5.1 writes the tag only on a stream copy; its autorotate
        // turns such a file counter-clockwise.
        for (const char* Turn : {"90", "180", "270"})
            ASSERT_TRUE(
                Ffmpeg({"-i", Flat, "-c", "copy", "-metadata:s:v:0", std::string("rotate=") + Turn,
                        Source(std::string("tagged ") + Turn + ".mp4")}));
        ASSERT_TRUE(Ffmpeg({"-i", Flat, "-c", "copy", "-metadata:s:v:0", "rotate=90",
                            Source("say \"cheese\".mp4")}));
    }
    static void TearDownTestSuite() { Sources.reset(); }
    static std::string Source(const std::string& Name) { return *Sources / Name; }

    TOutcome RunCli(const std::string& SourceName, const std::string& Output,
                    const std::vector<std::string>& Options = {}) {
        std::vector<std::string> Args{Bin + "/quellmark-cli", "--preset", "ultrafast", "-y"};
        Args.insert(Args.end(), Options.begin(), Options.end());
        Args.insert(Args.end(), {Source(SourceName), "-o", Dir / Output});
        return RunProgram(Args, {}, 120s);
    }

    TTempDir State{"qm turn state "};
    TScopedEnv Env;
    TTempDir Dir{"qm turn "};

    void SetUp() override {
        Env.Set("XDG_STATE_HOME", State.Path().string());
        Env.Set("XDG_CACHE_HOME", State.Path().string());
    }

    static inline std::unique_ptr<TTempDir> Sources;
};

TEST_F(DisplayTurn, EveryOutputPlaysUpright) {
    const struct {
        const char* Source;
        const char* Output;
        std::vector<std::string> Options;
        // ffprobe's view of the output; empty: the source's own.
        std::string Shape;
        // The log's line about the turn; empty for none.
        std::string Line;
    } Cases[] = {
        {"tagged 90.mp4",
         "out.mkv",
         {},
         StoredTurned,
         "The source is turned 270\u00b0 for display: its pictures are turned for the MKV output, "
         "which cannot carry the turn."},
        {"tagged 270.mp4",
         "out.mkv",
         {},
         StoredTurned,
         "The source is turned 90\u00b0 for display: its pictures are turned for the MKV output, "
         "which cannot carry the turn."},
        {"tagged 180.mp4",
         "out.flv",
         {},
         Stored,
         "The source is turned 180\u00b0 for display: its pictures are turned for the FLV output, "
         "which cannot carry the turn."},
        {"tagged 90.mp4",
         "out.264",
         {"--32bit"},
         StoredTurned,
         "The source is turned 270\u00b0 for display: its pictures are turned for the raw H.264 "
         "output, which cannot carry the turn."},
        {"say \"cheese\".mp4", "out.mkv", {}, StoredTurned, "The source is turned 270\u00b0"},
        {"tagged 90.mp4", "out.mp4", {}, "", ""},
        {"tagged 270.mp4", "out.mp4", {"--audio", "none"}, "", ""},
        {"tagged 180.mp4", "out.mp4", {}, "", ""},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(std::string(Case.Source) + " to " + Case.Output);
        const TOutcome Run = RunCli(Case.Source, Case.Output, Case.Options);
        ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
        const std::string Output = Dir / Case.Output;
        EXPECT_EQ(StoredShape(Output),
                  Case.Shape.empty() ? StoredShape(Source(Case.Source)) : Case.Shape);
        const std::string Want = UprightThumbs(Source(Case.Source), Dir / "want.raw");
        const std::string Got = UprightThumbs(Output, Dir / "got.raw");
        ASSERT_EQ(Want.size(), 10u * 64u);
        ASSERT_EQ(Got.size(), Want.size());
        EXPECT_LE(LargestDifference(Got, Want), 12);
        const std::string Log = Run.Out + Run.Err;
        if (Case.Line.empty())
            EXPECT_EQ(Log.find("for display"), std::string::npos) << Log;
        else
            EXPECT_NE(Log.find(Case.Line), std::string::npos) << Log;
        EXPECT_EQ(TurnScriptsIn(State.Path().string()), std::vector<std::string>{});
    }
}

// A script is the user's own: what it shows is encoded as it is.
TEST_F(DisplayTurn, ScriptIsTakenAsItIs) {
    const std::string Script = Source("on its side.avs");
    ASSERT_TRUE(WriteFile(Script, "FFVideoSource(\"" + Source("tagged 90.mp4") + "\")\n"));
    const TOutcome Run = RunCli("on its side.avs", "out.mkv");
    ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
    EXPECT_EQ(StoredShape(Dir / "out.mkv"), Stored);
    EXPECT_EQ((Run.Out + Run.Err).find("for display"), std::string::npos);
}

// The script goes with the run also when the encoder fails, and a name
// that no script string can hold ends the run before anything is written.
TEST_F(DisplayTurn, FailedRunsLeaveNoScript) {
    // x264 cannot write where a folder stands.
    fs::create_directory(Dir / "taken.mkv");
    const TOutcome Failed = RunCli("tagged 90.mp4", "taken.mkv");
    EXPECT_NE(Failed.ExitCode, 0);
    EXPECT_NE(Failed.Err.find("could not open output file"), std::string::npos) << Failed.Err;
    EXPECT_NE(Failed.Err.find("for display"), std::string::npos) << Failed.Err;
    EXPECT_EQ(TurnScriptsIn(State.Path().string()), std::vector<std::string>{});

    const std::string Quoted = "three \"\"\" quotes.mp4";
    fs::copy_file(Source("tagged 90.mp4"), Source(Quoted), fs::copy_options::overwrite_existing);
    const TOutcome Refused = RunCli(Quoted, "quoted.mkv");
    EXPECT_NE(Refused.ExitCode, 0);
    EXPECT_NE(Refused.Err.find("Fatal Error: The source cannot be turned upright: its name holds "
                               "three double quotes in a row."),
              std::string::npos)
        << Refused.Err;
    EXPECT_FALSE(fs::exists(Dir / "quoted.mkv"));
    EXPECT_EQ(TurnScriptsIn(State.Path().string()), std::vector<std::string>{});
}

} // namespace
