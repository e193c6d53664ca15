// The program folder as the encoder thread uses it: the process runner
// starting the real x264 on a script, in both command forms, with the
// program folder first on the library path.

#include "TestKit.h"
#include "process/Unit_RunProcess.h"
#include "support/Brennvale_Libraries.h"
#include "support/Brennvale_Paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace qm_test;
using namespace std::chrono_literals;

const std::string Bin = QM_BIN_DIR;

class EncodeChain : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { PutFolderFirstOnLibraryPath(Bin); }

    std::string Script(const std::string& Body) {
        const std::string Path = Dir / "my clip.avs";
        WriteFile(Path, Body + "\n");
        return Path;
    }

    std::string Output() const { return Dir / "out put.264"; }

    TTempDir Dir{"qm chain: "};
};

std::vector<std::string> Command(const std::vector<std::string>& Args) {
    return Args;
}

std::vector<std::string> Chain(const std::string& Script, const std::string& Out, int Frames,
                               int Size) {
    return Command({Bin + "/pipebuf", Bin + "/avs2yuv", Script, "-", ":", Bin + "/x264_x64",
                    "--preset", "ultrafast", "--output", Out, "--frames", std::to_string(Frames),
                    "--demuxer", "y4m", "--stdin", "y4m", "-", ":", std::to_string(Size)});
}

bool HasLine(const std::vector<std::string>& Lines, const std::string& Line) {
    return std::find(Lines.begin(), Lines.end(), Line) != Lines.end();
}

TEST_F(EncodeChain, AnalysisReportsTheScript) {
    const std::string Avs = Script("BlankClip(length=10, width=320, height=240)\n"
                                   "AssumeFPS(24000, 1001)");
    TRunProcess Runner;
    ASSERT_EQ(Runner.Run(Command({Bin + "/avs2yuv", Avs, "-frames", "1", NullDevice})), runOk);
    std::vector<std::string> Lines;
    Runner.GetLines(Lines);
    EXPECT_TRUE(HasLine(Lines, Avs + ": 320x240, 24000/1001 fps, 10 frames"));
}

TEST_F(EncodeChain, AvsDemuxerEncodesEveryFrame) {
    const std::string Avs = Script("ColorBars(320, 240).Trim(0, 29)");
    TRunProcess Runner;
    ASSERT_EQ(Runner.Run(Command({Bin + "/x264", "--preset", "ultrafast", "--output", Output(),
                                  "--demuxer", "avs", Avs})),
              runOk);
    EXPECT_EQ(FrameCount(Output()), 30);
}

TEST_F(EncodeChain, PipeChainEncodesEveryFrameWithEverySize) {
    const std::string Avs = Script("BlankClip(length=25, width=160, height=120, fps=25)");
    for (int Size : {0, 4}) {
        TRunProcess Runner;
        ASSERT_EQ(Runner.Run(Chain(Avs, Output(), 25, Size)), runOk) << Size;
        EXPECT_EQ(FrameCount(Output()), 25) << Size;
    }
}

TEST_F(EncodeChain, ScriptErrorFailsBothForms) {
    const std::string Avs = Script("BlankClip(width=321)");
    TRunProcess Direct;
    EXPECT_EQ(Direct.Run(Command({Bin + "/x264", "--output", Output(), "--demuxer", "avs", Avs})),
              runNonZeroExit);
    TRunProcess Piped;
    EXPECT_EQ(Piped.Run(Chain(Avs, Output(), 10, 1)), runNonZeroExit);
}

// The members of a process group that are alive, with their states.
std::vector<char> GroupStates(pid_t Group) {
    std::vector<char> States;
    for (const TProcStat& Member : LiveGroupMembers(Group))
        States.push_back(Member.State);
    return States;
}

// The group of the chain once its three processes run; 0 when they never do.
pid_t ChainGroup() {
    pid_t Group = 0;
    const bool Up = WaitFor(
        [&] {
            std::vector<int32_t> Groups = ProcessGroupsInUse();
            Group = Groups.empty() ? 0 : Groups.back();
            return Group != 0 && GroupStates(Group).size() == 3;
        },
        10s);
    return Up ? Group : 0;
}

// A run on a thread of its own. Leaving the scope early (a failed ASSERT)
// kills the chain first, so the thread can always be joined.
class TBackgroundRun {
  public:
    TBackgroundRun(TRunProcess& Runner, const std::vector<std::string>& CommandLine)
        : Runner(Runner), Worker([this, CommandLine] { Result = this->Runner.Run(CommandLine); }) {}
    ~TBackgroundRun() {
        if (Worker.joinable()) {
            Runner.Abort(42, true);
            Worker.join();
        }
    }
    TRunResult Finish() {
        Worker.join();
        return Result;
    }

  private:
    TRunProcess& Runner;
    TRunResult Result = runNotStarted;
    std::thread Worker;
};

// Suspending reaches pipebuf's children through the group; the encode then
// finishes whole.
TEST_F(EncodeChain, SuspendStopsTheWholeChainAndResumeFinishesIt) {
    const std::string Avs = Script("ColorBars(640, 480).Trim(0, 1499)");
    TRunProcess Runner;
    TBackgroundRun Background(Runner, Chain(Avs, Output(), 1500, 4));
    const pid_t Group = ChainGroup();
    ASSERT_NE(Group, 0);
    ASSERT_TRUE(Runner.SuspendChildren());
    EXPECT_TRUE(WaitFor(
        [&] {
            std::vector<char> States = GroupStates(Group);
            return States.size() == 3 && std::count(States.begin(), States.end(), 'T') == 3;
        },
        10s));
    EXPECT_TRUE(Runner.ResumeChildren());
    EXPECT_EQ(Background.Finish(), runOk);
    EXPECT_EQ(FrameCount(Output()), 1500);
}

TEST_F(EncodeChain, AbortLeavesNoProcessOfTheChain) {
    const std::string Avs = Script("ColorBars(640, 480)");
    TRunProcess Runner;
    TBackgroundRun Background(Runner, Chain(Avs, Output(), 100000, 2));
    const pid_t Group = ChainGroup();
    ASSERT_NE(Group, 0);
    Runner.Abort(42, true);
    EXPECT_EQ(Background.Finish(), runAborted);
    EXPECT_EQ(Runner.ExitCode, 42u);
    EXPECT_TRUE(WaitFor([&] { return GroupStates(Group).empty(); }, 10s));
}

} // namespace
