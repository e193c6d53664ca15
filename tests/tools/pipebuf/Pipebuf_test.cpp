// The pipe joiner as its caller meets it: real child processes, real tools.
#include "TestKit.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace qm_test;
using namespace std::chrono_literals;
using Args = std::vector<std::string>;

const std::string PipebufPath = QM_BIN_DIR "/pipebuf";

// Sizes that take the plain pipe and the buffered path.
const char* const BothModes[] = {"0", "3"};

Args Joined(const Args& First, const Args& Second, const std::string& Size) {
    Args Out = First;
    Out.push_back(":");
    Out.insert(Out.end(), Second.begin(), Second.end());
    Out.push_back(":");
    Out.push_back(Size);
    return Out;
}

// A sleep that no other test runs, to find it again among all processes.
std::string UniqueSleep(int Salt) {
    return std::to_string(900 + Salt) + "." + std::to_string(getpid());
}

// Fails for every process still running Args, and ends it.
void ExpectNoneRunning(const Args& A) {
    for (const pid_t Left : ProcessesRunning(A)) {
        ADD_FAILURE() << "left running: " << Left << " " << A.front();
        kill(Left, SIGKILL);
    }
}

// Runs the program folder's pipebuf with A.
TOutcome RunPipebuf(const Args& A, const std::string& StdinPath = "/dev/null") {
    Args Full{PipebufPath};
    Full.insert(Full.end(), A.begin(), A.end());
    return RunProgram(Full, {.InputPath = StdinPath}, 30s);
}

class Pipebuf : public testing::Test {
  protected:
    TTempDir Dir{"pipebuf-test-"};
};

struct TEndCase {
    const char* Name;
    Args First;
    Args Second;
    int ExitCode;
    std::string Out;
    Args ErrHas;
};

TEST_F(Pipebuf, ExitCodesAndOutputs) {
    const TEndCase Cases[] = {
        {"both succeed", {"printf", "abc"}, {"cat"}, 0, "abc", {}},
        {"first ends at once, second sees the end", {"true"}, {"wc", "-c"}, 0, "0\n", {}},
        {"first fails", {"sh", "-c", "exit 3"}, {"cat"}, 3, "", {}},
        {"second fails", {"printf", "x"}, {"sh", "-c", "cat >/dev/null; exit 4"}, 4, "", {}},
        {"both fail: the second's code", {"sh", "-c", "exit 3"}, {"sh", "-c", "exit 5"}, 5, "", {}},
        {"first ended by a signal", {"sh", "-c", "kill -TERM $$"}, {"cat"}, 128 + SIGTERM, "", {}},
        {"second ended by a signal",
         {"true"},
         {"sh", "-c", "kill -KILL $$"},
         128 + SIGKILL,
         "",
         {}},
        {"both error outputs pass",
         {"sh", "-c", "echo one >&2; echo data"},
         {"sh", "-c", "cat; echo two >&2"},
         0,
         "data\n",
         {"one\n", "two\n"}},
    };
    for (const char* Size : BothModes)
        for (const TEndCase& Case : Cases) {
            SCOPED_TRACE(std::string(Case.Name) + ", size " + Size);
            const TOutcome R = RunPipebuf(Joined(Case.First, Case.Second, Size));
            ASSERT_TRUE(R.Finished);
            EXPECT_EQ(R.ExitCode, Case.ExitCode);
            EXPECT_EQ(R.Out, Case.Out);
            for (const std::string& Part : Case.ErrHas)
                EXPECT_NE(R.Err.find(Part), std::string::npos) << R.Err;
        }
}

TEST_F(Pipebuf, FirstReadsPipebufsInput) {
    const std::string Input = Dir / "input";
    std::ofstream(Input) << "from the caller\n";
    for (const char* Size : BothModes) {
        const TOutcome R = RunPipebuf({"cat", ":", "cat", ":", Size}, Input);
        EXPECT_EQ(R.ExitCode, 0);
        EXPECT_EQ(R.Out, "from the caller\n") << "size " << Size;
    }
}

TEST_F(Pipebuf, ColonAmongSecondCommandsArguments) {
    // The first ":" ends the first command, the last one starts the size.
    const Args A{"echo", "a", ":", "sh", "-c", "cat; echo \"$@\"", "sh", "x", ":", "y", ":", "2"};
    const TOutcome R = RunPipebuf(A);
    EXPECT_EQ(R.ExitCode, 0);
    EXPECT_EQ(R.Out, "a\nx : y\n");
}

TEST_F(Pipebuf, SecondEndingEarlyStopsTheFirst) {
    // The late reader lets the buffer fill before it goes.
    const Args Readers[] = {{"head", "-c", "1000"}, {"sh", "-c", "sleep 0.2; exec head -c 1000"}};
    for (const char* Size : BothModes)
        for (const Args& Reader : Readers) {
            SCOPED_TRACE(Reader.back() + ", size " + Size);
            const TOutcome R = RunPipebuf(Joined({"cat", "/dev/zero"}, Reader, Size));
            ASSERT_TRUE(R.Finished);
            EXPECT_EQ(R.Out.size(), 1000u);
            EXPECT_EQ(R.ExitCode, 128 + SIGPIPE); // the first's end, as the second's was 0
            EXPECT_LT(R.Seconds, 5.0);
        }
}

TEST_F(Pipebuf, SleepsWhileNeitherSideMoves) {
    struct TCase {
        const char* Name;
        Args First;
        Args Second;
        std::string Out;
    } const Cases[] = {
        {"writer silent", {"sleep", "0.3"}, {"wc", "-c"}, "0\n"},
        {"reader late",
         {"head", "-c", "100000", "/dev/zero"},
         {"sh", "-c", "sleep 0.3; wc -c"},
         "100000\n"},
        {"writer gone, buffer waiting for a late reader",
         {"head", "-c", "3000000", "/dev/zero"},
         {"sh", "-c", "sleep 0.3; wc -c"},
         "3000000\n"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const TOutcome R = RunPipebuf(Joined(Case.First, Case.Second, "8"));
        EXPECT_EQ(R.ExitCode, 0);
        EXPECT_EQ(R.Out, Case.Out);
        EXPECT_LT(R.CpuSeconds, 0.15) << "busy waiting";
    }
}

TEST_F(Pipebuf, FirstThatNoLongerWritesIsKilledAfterTheSecondEnds) {
    const std::string Duration = UniqueSleep(1);
    const TOutcome R = RunPipebuf({"sleep", Duration, ":", "true", ":", "1"});
    ASSERT_TRUE(R.Finished);
    EXPECT_EQ(R.ExitCode, 128 + SIGKILL);
    EXPECT_LT(R.Seconds, 10.0);
    ExpectNoneRunning({"sleep", Duration});
}

TEST_F(Pipebuf, ProgramThatCannotStart) {
    const std::string Duration = UniqueSleep(2);
    const std::string Plain = Dir / "not-executable";
    std::ofstream(Plain) << "true\n";
    fs::permissions(Plain, fs::perms::owner_read | fs::perms::owner_write);
    struct TCase {
        Args First;
        Args Second;
        std::string Named;
    } const Cases[] = {
        {{"/nonexistent/first"}, {"cat"}, "\"/nonexistent/first\""},
        {{"sleep", Duration}, {"no-such-program-pipebuf-test"}, "\"no-such-program-pipebuf-test\""},
        {{"true"}, {Plain}, "\"" + Plain + "\""},
    };
    for (const char* Size : BothModes)
        for (const TCase& Case : Cases) {
            SCOPED_TRACE(Case.Named + ", size " + Size);
            const TOutcome R = RunPipebuf(Joined(Case.First, Case.Second, Size));
            ASSERT_TRUE(R.Finished);
            EXPECT_EQ(R.ExitCode, 127);
            EXPECT_NE(R.Err.find("cannot start " + Case.Named), std::string::npos) << R.Err;
            EXPECT_LT(R.Seconds, 5.0);
            ExpectNoneRunning({"sleep", Duration});
        }
}

TEST_F(Pipebuf, BadArgumentsStartNothing) {
    const std::string Marker = Dir / "marker";
    const Args Touch{"touch", Marker};
    const std::vector<Args> Cases = {
        {},
        Touch,
        {"touch", Marker, ":", "touch", Marker},
        {":", "touch", Marker, ":", "1"},
        {"touch", Marker, ":", ":", "1"},
        {"touch", Marker, ":", "touch", Marker, ":"},
        {"touch", Marker, ":", "touch", Marker, ":", "1", "2"},
        Joined(Touch, Touch, "-1"),
        Joined(Touch, Touch, "4097"),
        Joined(Touch, Touch, "x"),
        Joined(Touch, Touch, ""),
        Joined(Touch, Touch, "1.5"),
        Joined(Touch, Touch, "+1"),
        Joined(Touch, Touch, " 1"),
        Joined(Touch, Touch, "1 "),
        Joined(Touch, Touch, "0x10"),
        Joined(Touch, Touch, "99999999999999999999999"),
    };
    for (const Args& Case : Cases) {
        std::string Shown;
        for (const std::string& Arg : Case)
            Shown += "[" + Arg + "]";
        SCOPED_TRACE(Shown);
        const TOutcome R = RunPipebuf(Case);
        EXPECT_EQ(R.ExitCode, 2);
        EXPECT_NE(R.Err.find("usage: pipebuf"), std::string::npos) << R.Err;
        EXPECT_FALSE(fs::exists(Marker));
    }
}

TEST_F(Pipebuf, SizesAtTheLimitsAreAccepted) {
    for (const char* Size : {"0", "007", "4096"}) {
        const TOutcome R = RunPipebuf({"printf", "ok", ":", "cat", ":", Size});
        EXPECT_EQ(R.ExitCode, 0) << Size << ": " << R.Err;
        EXPECT_EQ(R.Out, "ok") << Size;
    }
}

TEST_F(Pipebuf, ChildrenShareItsGroupAndDieWithIt) {
    for (const char* Size : BothModes) {
        SCOPED_TRACE(std::string("size ") + Size);
        const Args Sleeps[] = {{"sleep", UniqueSleep(3)}, {"sleep", UniqueSleep(4)}};
        Args A{PipebufPath};
        const Args Rest = Joined(Sleeps[0], Sleeps[1], Size);
        A.insert(A.end(), Rest.begin(), Rest.end());
        TChild Joiner(A, {.OwnGroup = true});
        ASSERT_GT(Joiner.Pid(), 0);
        std::vector<pid_t> Children;
        WaitFor([&] { return (Children = ChildrenOf(Joiner.Pid())).size() >= 2; });
        ASSERT_EQ(Children.size(), 2u);
        for (const pid_t Child : Children) {
            const std::optional<TProcStat> Stat = ReadProcStat(Child);
            ASSERT_TRUE(Stat);
            EXPECT_EQ(Stat->Group, Joiner.Pid());
        }
        kill(Joiner.Pid(), SIGKILL);
        ASSERT_TRUE(Joiner.Wait(5s));
        EXPECT_TRUE(
            WaitFor([&] { return std::none_of(Children.begin(), Children.end(), IsLive); }));
        for (const Args& Sleep : Sleeps)
            ExpectNoneRunning(Sleep);
    }
}

TEST_F(Pipebuf, EncodesWithTheRealX264) {
    const std::string Output = Dir / "out.264";
    const Args A{"ffmpeg",
                 "-v",
                 "error",
                 "-f",
                 "lavfi",
                 "-i",
                 "testsrc2=size=64x48:rate=25",
                 "-frames:v",
                 "20",
                 "-f",
                 "yuv4mpegpipe",
                 "-",
                 ":",
                 QM_BIN_DIR "/x264",
                 "--demuxer",
                 "y4m",
                 "--frames",
                 "20",
                 "--output",
                 Output,
                 "-",
                 ":",
                 "4"};
    const TOutcome R = RunPipebuf(A);
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    EXPECT_EQ(FrameCount(Output), 20);
}

// A large random stream, checked after it went through every size.
class PipebufStream : public Pipebuf {
  protected:
    static void SetUpTestSuite() {
        SuiteDir = std::make_unique<TTempDir>("pipebuf-stream-");
        Stream = *SuiteDir / "stream";
        std::ofstream File(Stream, std::ios::binary);
        std::mt19937_64 Random(20100620);
        std::vector<uint64_t> Mib((1 << 20) / sizeof(uint64_t));
        for (int Written = 0; Written < QM_PIPEBUF_TEST_MIB; ++Written) {
            for (uint64_t& Word : Mib)
                Word = Random();
            File.write(reinterpret_cast<const char*>(Mib.data()), 1 << 20);
        }
        File.close();
        const TOutcome Direct = RunProgram({"md5sum"}, {.InputPath = Stream});
        if (Direct.Finished)
            Expected = Direct.Out;
    }
    static void TearDownTestSuite() { SuiteDir.reset(); }

    static std::unique_ptr<TTempDir> SuiteDir;
    static std::string Stream;
    static std::string Expected; // as md5sum prints it for standard input
};

std::unique_ptr<TTempDir> PipebufStream::SuiteDir;
std::string PipebufStream::Stream;
std::string PipebufStream::Expected;

TEST_F(PipebufStream, ArrivesIntactThroughEverySize) {
    // md5sum reads slower than cat writes, so the buffer fills and wraps.
    ASSERT_EQ(Expected.size(), 32u + 4u);
    for (const char* Size : {"0", "1", "2", "4", "8"}) {
        const TOutcome R = RunPipebuf({"cat", Stream, ":", "md5sum", ":", Size});
        EXPECT_EQ(R.ExitCode, 0) << R.Err;
        EXPECT_EQ(R.Out, Expected) << "size " << Size;
    }
}

TEST_F(PipebufStream, ArrivesIntactFromABurstyWriter) {
    // Bursts of 8 MiB outrun md5sum and fill the 2 MiB buffer; the pauses
    // let it run empty, so buffering and splicing take turns many times.
    ASSERT_EQ(Expected.size(), 32u + 4u);
    const std::string Bursts = std::to_string(QM_PIPEBUF_TEST_MIB / 8);
    const std::string Writer = "i=0; while [ $i -lt " + Bursts +
                               " ]; do dd bs=8M count=1 iflag=fullblock status=none; "
                               "sleep 0.01; i=$((i+1)); done";
    const TOutcome R = RunPipebuf({"sh", "-c", Writer, ":", "md5sum", ":", "2"}, Stream);
    EXPECT_EQ(R.ExitCode, 0) << R.Err;
    EXPECT_EQ(R.Out, Expected);
}

TEST_F(PipebufStream, SurvivesStopAndContinueOfTheGroup) {
    ASSERT_EQ(Expected.size(), 32u + 4u);
    TChild Joiner({PipebufPath, "cat", Stream, ":", "md5sum", ":", "2"}, {.OwnGroup = true});
    ASSERT_GT(Joiner.Pid(), 0);
    const auto Deadline = std::chrono::steady_clock::now() + 60s;
    while (!Joiner.Wait(15ms) && std::chrono::steady_clock::now() < Deadline) {
        kill(-Joiner.Pid(), SIGSTOP);
        std::this_thread::sleep_for(5ms);
        kill(-Joiner.Pid(), SIGCONT);
    }
    const TOutcome R = Joiner.Outcome();
    ASSERT_TRUE(R.Finished);
    EXPECT_EQ(R.ExitCode, 0) << R.Err;
    EXPECT_EQ(R.Out, Expected);
}

} // namespace
