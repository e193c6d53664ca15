// The program folder as the encoder thread uses it: the process runner
// starting the real x264 on a script, in both command forms, with the
// program folder first on the library path.

#include "process/Unit_RunProcess.h"
#include "support/Brennvale_Toolz.h"
#include "support/Unit_CommandText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string Bin = QM_BIN_DIR;

class EncodeChain : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { PutFolderFirstOnLibraryPath(Bin); }

    void SetUp() override {
        Dir = fs::temp_directory_path() / ("qm chain: " + std::to_string(::getpid()));
        fs::create_directories(Dir);
    }
    void TearDown() override { fs::remove_all(Dir); }

    std::string Script(const std::string& Body) {
        const fs::path Path = Dir / "my clip.avs";
        std::ofstream(Path) << Body << "\n";
        return Path.string();
    }

    std::string Output() const { return (Dir / "out put.264").string(); }

    fs::path Dir;
};

std::string Command(const std::vector<std::string>& Args) {
    return JoinCommandText(Args);
}

std::string Capture(const std::string& CommandLine) {
    std::string Out;
    std::unique_ptr<FILE, int (*)(FILE*)> Pipe(::popen(CommandLine.c_str(), "r"), ::pclose);
    char Buffer[256];
    while (Pipe && std::fgets(Buffer, sizeof Buffer, Pipe.get()))
        Out += Buffer;
    return Out;
}

int FrameCount(const std::string& File) {
    const std::string Out = Capture("ffprobe -v error -count_frames -select_streams v:0 "
                                    "-show_entries stream=nb_read_frames -of csv=p=0 '" +
                                    File + "'");
    return Out.empty() ? -1 : std::stoi(Out);
}

std::string Chain(const std::string& Script, const std::string& Out, int Frames, int Size) {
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
    for (const auto& Entry : fs::directory_iterator("/proc")) {
        const std::string Name = Entry.path().filename();
        if (Name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream Stat(Entry.path() / "stat");
        std::string Text((std::istreambuf_iterator<char>(Stat)), {});
        const std::size_t End = Text.rfind(')');
        if (End == std::string::npos || End + 2 >= Text.size())
            continue;
        char State = 0;
        int Parent = 0, Pgrp = 0;
        if (std::sscanf(Text.c_str() + End + 2, "%c %d %d", &State, &Parent, &Pgrp) == 3 &&
            Pgrp == Group && State != 'Z')
            States.push_back(State);
    }
    return States;
}

template <typename TCondition> bool WaitFor(TCondition Condition) {
    for (auto Until = std::chrono::steady_clock::now() + 10s;
         std::chrono::steady_clock::now() < Until; std::this_thread::sleep_for(5ms))
        if (Condition())
            return true;
    return false;
}

// Suspending reaches pipebuf's children through the group; the encode then
// finishes whole.
TEST_F(EncodeChain, SuspendStopsTheWholeChainAndResumeFinishesIt) {
    const std::string Avs = Script("ColorBars(640, 480).Trim(0, 1499)");
    TRunProcess Runner;
    TRunResult Result = runNotStarted;
    std::thread Worker([&] { Result = Runner.Run(Chain(Avs, Output(), 1500, 4)); });
    pid_t Group = 0;
    ASSERT_TRUE(WaitFor([&] {
        std::vector<int32_t> Groups = ProcessGroupsInUse();
        Group = Groups.empty() ? 0 : Groups.back();
        return Group != 0 && GroupStates(Group).size() == 3;
    }));
    ASSERT_TRUE(Runner.SuspendChildren());
    EXPECT_TRUE(WaitFor([&] {
        std::vector<char> States = GroupStates(Group);
        return States.size() == 3 && std::count(States.begin(), States.end(), 'T') == 3;
    }));
    EXPECT_TRUE(Runner.ResumeChildren());
    Worker.join();
    EXPECT_EQ(Result, runOk);
    EXPECT_EQ(FrameCount(Output()), 1500);
}

TEST_F(EncodeChain, AbortLeavesNoProcessOfTheChain) {
    const std::string Avs = Script("ColorBars(640, 480)");
    TRunProcess Runner;
    TRunResult Result = runNotStarted;
    std::thread Worker([&] { Result = Runner.Run(Chain(Avs, Output(), 100000, 2)); });
    pid_t Group = 0;
    ASSERT_TRUE(WaitFor([&] {
        std::vector<int32_t> Groups = ProcessGroupsInUse();
        Group = Groups.empty() ? 0 : Groups.back();
        return Group != 0 && GroupStates(Group).size() == 3;
    }));
    Runner.Abort(42, true);
    Worker.join();
    EXPECT_EQ(Result, runAborted);
    EXPECT_EQ(Runner.ExitCode, 42u);
    EXPECT_TRUE(WaitFor([&] { return GroupStates(Group).empty(); }));
}

} // namespace
