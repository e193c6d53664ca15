// The real x264 opening scripts through the program folder's libavisynth.so,
// its output counted by ffprobe.

#include "Engine.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

class Fd {
  public:
    explicit Fd(int Value = -1) : Value(Value) {}
    ~Fd() { Close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    void Close() {
        if (Value >= 0)
            close(Value);
        Value = -1;
    }
    int Value;
};

class SpawnActions {
  public:
    SpawnActions() { posix_spawn_file_actions_init(&Actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&Actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t Actions;
};

struct RunResult {
    int ExitCode = -1;
    std::string Output;
};

// The environment with the program folder in front of LD_LIBRARY_PATH, as
// the front-end sets it for its children.
std::vector<std::string> ChildEnvironment() {
    std::vector<std::string> Out;
    std::string LibraryPath = "LD_LIBRARY_PATH=" QM_BIN_DIR;
    for (char** Entry = environ; *Entry; ++Entry) {
        const std::string Text = *Entry;
        if (Text.rfind("LD_LIBRARY_PATH=", 0) == 0)
            LibraryPath += ":" + Text.substr(16);
        else
            Out.push_back(Text);
    }
    Out.push_back(LibraryPath);
    return Out;
}

std::vector<char*> Pointers(std::vector<std::string>& Texts) {
    std::vector<char*> Out;
    for (std::string& Text : Texts)
        Out.push_back(Text.data());
    Out.push_back(nullptr);
    return Out;
}

std::string ReadAll(int From) {
    std::string Out;
    char Buffer[4096];
    for (;;) {
        const ssize_t Got = read(From, Buffer, sizeof Buffer);
        if (Got < 0 && errno == EINTR)
            continue;
        if (Got <= 0)
            return Out;
        Out.append(Buffer, size_t(Got));
    }
}

// Runs a program (looked up on PATH) with standard output and standard error
// captured together.
RunResult RunCaptured(std::vector<std::string> Args) {
    RunResult Result;
    int Ends[2];
    if (pipe2(Ends, O_CLOEXEC) != 0)
        return Result;
    Fd ReadEnd(Ends[0]), WriteEnd(Ends[1]);
    SpawnActions Spawn;
    posix_spawn_file_actions_addopen(&Spawn.Actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&Spawn.Actions, WriteEnd.Value, 1);
    posix_spawn_file_actions_adddup2(&Spawn.Actions, WriteEnd.Value, 2);
    std::vector<std::string> Environment = ChildEnvironment();
    std::vector<char*> Argv = Pointers(Args), Envp = Pointers(Environment);
    pid_t Pid = 0;
    if (posix_spawnp(&Pid, Argv[0], &Spawn.Actions, nullptr, Argv.data(), Envp.data()) != 0)
        return Result;
    WriteEnd.Close();
    Result.Output = ReadAll(ReadEnd.Value);
    int Status = 0;
    while (waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
    }
    Result.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
    return Result;
}

std::string Field(const std::string& Report, const std::string& Name) {
    const size_t At = Report.find(Name + "=");
    if (At == std::string::npos)
        return "";
    const size_t From = At + Name.size() + 1;
    return Report.substr(From, Report.find('\n', From) - From);
}

class X264Avs : public testing::Test {
  protected:
    void SetUp() override {
        std::string Pattern = (fs::temp_directory_path() / "qavs-x264-XXXXXX").string();
        ASSERT_NE(mkdtemp(Pattern.data()), nullptr);
        Dir = Pattern;
        Output = (Dir / "out.264").string();
    }
    void TearDown() override {
        std::error_code Ignored;
        fs::remove_all(Dir, Ignored);
    }

    static std::string Script(const fs::path& Path, const std::string& Body) {
        std::ofstream(Path) << Body << "\n";
        return Path.string();
    }

    RunResult Encode(const std::string& ScriptPath) const {
        return RunCaptured({QM_BIN_DIR "/x264", "--demuxer", "avs", "--preset", "ultrafast", "-o",
                            Output, ScriptPath});
    }

    // ffprobe's count of decoded frames and its frame rate for the output.
    RunResult Probe() const {
        return RunCaptured({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                            "-show_entries", "stream=nb_read_frames,r_frame_rate", "-of",
                            "default=noprint_wrappers=1", Output});
    }

    fs::path Dir;
    std::string Output;
};

std::string RateOf(const qavs::VideoInfo& Info) {
    const uint32_t Common = std::gcd(Info.FpsNumerator, Info.FpsDenominator);
    return std::to_string(Info.FpsNumerator / Common) + "/" +
           std::to_string(Info.FpsDenominator / Common);
}

TEST_F(X264Avs, EncodesEveryFrameAtTheScriptsRate) {
    struct Case {
        const char* Body;
        int Frames;
        const char* Rate; // empty: whatever rate the engine gives the clip
    } Cases[] = {
        {"BlankClip(length=30, width=160, height=120, fps=25)", 30, "25/1"},
        {"ColorBars(320, 240).Trim(0, 23)", 24, ""},
        {"BlankClip(length=24, width=320, height=240).AssumeFPS(24000, 1001)", 24, "24000/1001"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Body);
        const std::string Path = Script(Dir / "clip.avs", C.Body);
        qavs::Environment Engine;
        const qavs::VideoInfo Info = std::get<qavs::ClipPtr>(Engine.EvaluateFile(Path))->Info();
        ASSERT_EQ(Info.FrameCount, C.Frames);

        const RunResult Encoded = Encode(Path);
        ASSERT_EQ(Encoded.ExitCode, 0) << Encoded.Output;
        EXPECT_NE(Encoded.Output.find("encoded " + std::to_string(C.Frames) + " frames"),
                  std::string::npos)
            << Encoded.Output;
        const RunResult Probed = Probe();
        ASSERT_EQ(Probed.ExitCode, 0) << Probed.Output;
        EXPECT_EQ(Field(Probed.Output, "nb_read_frames"), std::to_string(C.Frames));
        EXPECT_EQ(Field(Probed.Output, "r_frame_rate"), *C.Rate ? C.Rate : RateOf(Info));
    }
}

TEST_F(X264Avs, FailsWithTheEnginesMessage) {
    const std::string Path = Script(Dir / "broken.avs", "BlankClip(length=10)\nNoSuchFilter(3)");
    std::string Message;
    try {
        qavs::Environment Engine;
        Engine.EvaluateFile(Path);
    } catch (const qavs::ScriptError& E) {
        Message = E.what();
    }
    ASSERT_NE(Message, "");

    const RunResult Encoded = Encode(Path);
    EXPECT_NE(Encoded.ExitCode, 0);
    EXPECT_NE(Encoded.Output.find("avs [error]: " + Message), std::string::npos) << Encoded.Output;
}

TEST_F(X264Avs, OpensPathsWithSpacesAndColons) {
    const fs::path Folder = Dir / "my clips: take 2";
    fs::create_directory(Folder);
    const std::string Path =
        Script(Folder / "clip one.avs", "BlankClip(length=7, width=64, height=48, fps=25)");
    const RunResult Encoded = Encode(Path);
    ASSERT_EQ(Encoded.ExitCode, 0) << Encoded.Output;
    const RunResult Probed = Probe();
    EXPECT_EQ(Field(Probed.Output, "nb_read_frames"), "7");
}

} // namespace
