#pragma once
// Small helpers for the script-engine tests: a scratch folder, files, and
// real child processes (avs2yuv, ffmpeg, x264) with their output in files.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qavs_test {

namespace fs = std::filesystem;

class ScratchDir {
  public:
    ScratchDir() {
        std::string Pattern = (fs::temp_directory_path() / "qavs-test-XXXXXX").string();
        if (!mkdtemp(Pattern.data()))
            std::abort();
        FPath = Pattern;
    }
    ~ScratchDir() {
        std::error_code Ignored;
        fs::remove_all(FPath, Ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string operator/(const std::string& Name) const { return (FPath / Name).string(); }
    const fs::path& Path() const { return FPath; }

  private:
    fs::path FPath;
};

inline void WriteText(const std::string& Path, const std::string& Text) {
    fs::create_directories(fs::path(Path).parent_path());
    std::ofstream(Path, std::ios::binary) << Text;
}

inline std::string ReadText(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    std::ostringstream Text;
    Text << In.rdbuf();
    return Text.str();
}

// A descriptor closed when it goes out of scope.
class Fd {
  public:
    explicit Fd(int Value = -1) : FValue(Value) {}
    ~Fd() { Reset(); }
    Fd(Fd&& Other) noexcept : FValue(Other.FValue) { Other.FValue = -1; }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return FValue; }
    void Reset() {
        if (FValue >= 0)
            close(FValue);
        FValue = -1;
    }

  private:
    int FValue;
};

// Starts Argv with the given standard descriptors (-1: /dev/null); the pid.
inline pid_t Spawn(const std::vector<std::string>& Argv, int In, int Out, int Err) {
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    const int Targets[3] = {In, Out, Err};
    for (int Std = 0; Std < 3; ++Std) {
        if (Targets[Std] >= 0)
            posix_spawn_file_actions_adddup2(&Actions, Targets[Std], Std);
        else
            posix_spawn_file_actions_addopen(&Actions, Std, "/dev/null",
                                             Std == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    std::vector<char*> Args;
    for (const std::string& A : Argv)
        Args.push_back(const_cast<char*>(A.c_str()));
    Args.push_back(nullptr);
    pid_t Pid = -1;
    if (posix_spawnp(&Pid, Args[0], &Actions, nullptr, Args.data(), environ) != 0)
        Pid = -1;
    posix_spawn_file_actions_destroy(&Actions);
    return Pid;
}

// The exit code, or 1000 + N for a child killed by signal N.
inline int WaitFor(pid_t Pid) {
    int Status = 0;
    while (waitpid(Pid, &Status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : 1000 + WTERMSIG(Status);
}

struct RunResult {
    int Code = -1;
    std::string Err; // what the child wrote to standard error
};

// Runs Argv to the end; standard output goes to OutPath ("" discards it).
inline RunResult RunTool(const std::vector<std::string>& Argv, const std::string& OutPath = {}) {
    char ErrName[] = "/tmp/qavs-err-XXXXXX";
    Fd Err(mkostemp(ErrName, O_CLOEXEC));
    unlink(ErrName);
    Fd Out(OutPath.empty() ? -1
                           : open(OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    RunResult R;
    const pid_t Pid = Spawn(Argv, -1, Out.Get(), Err.Get());
    if (Pid < 0)
        return R;
    R.Code = WaitFor(Pid);
    lseek(Err.Get(), 0, SEEK_SET);
    char Buffer[4096];
    for (ssize_t N; (N = read(Err.Get(), Buffer, sizeof Buffer)) > 0;)
        R.Err.append(Buffer, static_cast<std::size_t>(N));
    return R;
}

inline std::string Avs2yuvPath() {
    return std::string(QM_BIN_DIR) + "/avs2yuv";
}

// Makes a small test video with ffmpeg's testsrc2; Codec holds the codec
// options. False when ffmpeg failed.
inline bool MakeVideo(const std::string& Path, const std::string& Size, const std::string& Rate,
                      int Frames, const std::vector<std::string>& Codec) {
    std::vector<std::string> Argv = {"ffmpeg",    "-v",
                                     "error",     "-y",
                                     "-f",        "lavfi",
                                     "-i",        "testsrc2=size=" + Size + ":rate=" + Rate,
                                     "-frames:v", std::to_string(Frames)};
    Argv.insert(Argv.end(), Codec.begin(), Codec.end());
    Argv.push_back(Path);
    return RunTool(Argv).Code == 0;
}

// The per-frame MD5 sums that ffmpeg reports for a file, as 4:2:0.
inline std::vector<std::string> FrameSums(const std::string& Media, const std::string& Scratch) {
    const RunResult R = RunTool(
        {"ffmpeg", "-v", "error", "-i", Media, "-f", "framemd5", "-pix_fmt", "yuv420p", Scratch});
    std::vector<std::string> Sums;
    if (R.Code != 0)
        return Sums;
    std::istringstream Lines(ReadText(Scratch));
    for (std::string Line; std::getline(Lines, Line);)
        if (!Line.empty() && Line[0] != '#')
            Sums.push_back(Line.substr(Line.find_last_of(", ") + 1));
    return Sums;
}

} // namespace qavs_test
