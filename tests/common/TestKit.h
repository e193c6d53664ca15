// What the tests share: child programs with their output captured, files,
// a scratch folder, a look into /proc, and waiting with a time limit.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qm_test {

namespace fs = std::filesystem;

// A folder of its own under the system's temporary folder, removed with
// everything in it at the end of the scope.
class TTempDir {
  public:
    // Prefix may hold blanks and colons; a random part follows it.
    explicit TTempDir(const std::string& Prefix = "qm-test-");
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const fs::path& Path() const { return Folder; }
    std::string operator/(const std::string& Name) const { return (Folder / Name).string(); }

  private:
    fs::path Folder;
};

// The names in Folder, sorted.
std::vector<std::string> FolderContents(const fs::path& Folder);
// The permission bits of Path, or (mode_t)-1 when it cannot be read.
mode_t FileMode(const std::string& Path);
mode_t CurrentUmask();

// Creates the folders on the way.
bool WriteFile(const std::string& Path, const std::string& Text);
std::string ReadFile(const std::string& Path);

// Each run of digits as "#" ("112.99 fps" is "#.# fps"), for texts whose
// figures change from run to run. (No std::regex: GCC 12 warns inside it
// under the sanitizers.)
std::string NumbersMasked(const std::string& Text);

// A descriptor closed when it goes out of scope.
class TFd {
  public:
    explicit TFd(int Value = -1) : Value(Value) {}
    ~TFd() { Reset(); }
    TFd(TFd&& Other) noexcept;
    TFd& operator=(TFd&& Other) noexcept;
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return Value; }
    void Reset();

  private:
    int Value;
};

// Where a child's standard streams go. Output not sent elsewhere is
// captured, standard output and standard error apart unless merged.
struct TChildOptions {
    std::string InputPath = "/dev/null";
    int InputFd = -1;         // in place of InputPath when set
    std::string OutputPath{}; // created or emptied
    int OutputFd = -1;        // in place of capturing standard output
    bool MergeErrors = false;
    bool OwnGroup = false; // a new process group led by the child
    // Put first on LD_LIBRARY_PATH, as the front-end does for its tools.
    std::string LibraryFolderFirst{};
    // Set over the inherited environment.
    std::map<std::string, std::string> Environment{};
};

struct TOutcome {
    bool Finished = false;
    int ExitCode = -1; // 128 + N when ended by signal N
    std::string Out;
    std::string Err;
    double Seconds = 0;
    double CpuSeconds = 0; // of the child and the children it waited for
};

// A program started at once, looked up on PATH; killed if still running
// at the end of the scope.
class TChild {
  public:
    TChild(const std::vector<std::string>& Args, const TChildOptions& Options = {});
    ~TChild();
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;

    pid_t Pid() const { return Id; } // -1 when it could not start
    // False when still running after Limit.
    bool Wait(std::chrono::milliseconds Limit = std::chrono::seconds(60));
    TOutcome Outcome() const;
    // Wait, then Outcome.
    TOutcome Finish(std::chrono::milliseconds Limit = std::chrono::seconds(60));

  private:
    void Start(const std::vector<std::string>& Args, const TChildOptions& Options);

    pid_t Id = -1;
    bool Reaped = false;
    int Status = 0;
    TFd Out;
    TFd Err;
    std::chrono::steady_clock::time_point Started;
    std::chrono::steady_clock::time_point Ended;
    double CpuSeconds = 0;
};

// Starts Args and waits up to Limit for the end.
TOutcome RunProgram(const std::vector<std::string>& Args, const TChildOptions& Options = {},
                    std::chrono::milliseconds Limit = std::chrono::seconds(60));

// Polls Condition until it holds or Limit has passed.
bool WaitFor(const std::function<bool()>& Condition,
             std::chrono::milliseconds Limit = std::chrono::seconds(5),
             std::chrono::milliseconds Pause = std::chrono::milliseconds(2));

// ---------------------------------------------------------------------------
// /proc

struct TProcStat {
    pid_t Pid = -1;
    char State = '?';
    pid_t Parent = -1;
    pid_t Group = -1;
};

std::optional<TProcStat> ReadProcStat(pid_t Pid);
// Running: neither gone nor a zombie.
bool IsLive(pid_t Pid);
// Every process that could be read.
std::vector<TProcStat> ProcessStats();
std::vector<pid_t> ChildrenOf(pid_t Parent);
std::vector<TProcStat> LiveGroupMembers(pid_t Group);
// Live processes whose command line is exactly Args.
std::vector<pid_t> ProcessesRunning(const std::vector<std::string>& Args);

// Sets environment variables for one scope and puts back what was there.
class TScopedEnv {
  public:
    TScopedEnv() = default;
    ~TScopedEnv();
    TScopedEnv(const TScopedEnv&) = delete;
    TScopedEnv& operator=(const TScopedEnv&) = delete;
    // No value unsets the variable.
    void Set(const std::string& Name, const std::optional<std::string>& Value);

  private:
    std::map<std::string, std::optional<std::string>> Saved;
};

// ---------------------------------------------------------------------------
// Media, through ffmpeg and ffprobe

// Decoded frames of the first video stream; -1 when ffprobe fails.
int FrameCount(const std::string& Media);
// Width and height from a PNG's header chunk; {0, 0} for no PNG.
std::pair<uint32_t, uint32_t> PngSize(const std::string& Path);
// A clip of ffmpeg's testsrc2; Codec holds the codec options.
bool MakeTestVideo(const std::string& Path, const std::string& Size, const std::string& Rate,
                   int Frames, const std::vector<std::string>& Codec);
// The MD5 sum of every frame as ffmpeg decodes it, as 4:2:0.
std::vector<std::string> FrameSums(const std::string& Media);

} // namespace qm_test
