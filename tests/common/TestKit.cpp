/*
 * Test helpers: scratch folders, file reading and writing, an owning file descriptor, child
 * processes, polling, /proc scanning, media probing through ffmpeg, and a scoped environment.
 * TChild starts a program with posix_spawnp, captures its output into nameless temporary files,
 * and reads them back from offset zero once the child is reaped. Wait reaps the child without
 * blocking until a deadline, and the destructor kills and reaps any child still running. The /proc
 * readers parse each stat file after the command's last ')' and feed the session and group
 * searches used elsewhere.
 */
#include "TestKit.h"

#include <cctype>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

// The process environment is the default for children and the base that ChildEnvironment builds
// on.
extern char** environ;

namespace qm_test {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

TTempDir::TTempDir(const std::string& Prefix) {
    // mkdtemp replaces the XXXXXX in place, which the writable data() allows.
    std::string Pattern = (fs::temp_directory_path() / (Prefix + "XXXXXX")).string();
    // Nothing a test does makes sense without its folder.
    if (!mkdtemp(Pattern.data())) {
        std::perror(Pattern.c_str());
        std::abort();
    }
    Folder = Pattern;
}

TTempDir::~TTempDir() {
    std::error_code Ignored;
    // Errors are ignored, so a folder already gone is not a problem.
    fs::remove_all(Folder, Ignored);
}

bool WriteFile(const std::string& Path, const std::string& Text) {
    std::error_code Ignored;
    // Missing parent folders are created first. good() is false if the file could not be opened or
    // written.
    fs::create_directories(fs::path(Path).parent_path(), Ignored);
    std::ofstream File(Path, std::ios::binary);
    File << Text;
    return File.good();
}

std::string NumbersMasked(const std::string& Text) {
    std::string Masked;
    for (size_t I = 0; I < Text.size(); ++I) {
        // The cast keeps isdigit's argument non-negative for bytes above 127.
        const bool Digit = std::isdigit(uint8_t(Text[I]));
        // Each run of digits becomes one '#': "v12.3" gives "v#.#", because the '2' follows a
        // digit and is dropped.
        if (!Digit)
            Masked += Text[I];
        else if (I == 0 || !std::isdigit(uint8_t(Text[I - 1])))
            Masked += '#';
    }
    return Masked;
}

std::string ReadFile(const std::string& Path) {
    std::ifstream File(Path, std::ios::binary);
    std::ostringstream Text;
    // A file that cannot be opened yields "".
    Text << File.rdbuf();
    return Text.str();
}

TFd::TFd(TFd&& Other) noexcept : Value(Other.Value) {
    // Only one owner is left to close the descriptor.
    Other.Value = -1;
}

TFd& TFd::operator=(TFd&& Other) noexcept {
    // A self-move keeps the descriptor. Otherwise the old one is closed before the new one is
    // taken.
    if (this != &Other) {
        Reset();
        Value = Other.Value;
        Other.Value = -1;
    }
    return *this;
}

void TFd::Reset() {
    // Negative values mean no descriptor.
    if (Value >= 0)
        close(Value);
    Value = -1;
}

// ---------------------------------------------------------------------------
// Children

namespace {

// Initialises the spawn structures and destroys them when the scope ends, on every return path of
// Start.
class TSpawnSetup {
  public:
    TSpawnSetup() {
        posix_spawn_file_actions_init(&Actions);
        posix_spawnattr_init(&Attr);
    }
    ~TSpawnSetup() {
        posix_spawn_file_actions_destroy(&Actions);
        posix_spawnattr_destroy(&Attr);
    }
    TSpawnSetup(const TSpawnSetup&) = delete;
    TSpawnSetup& operator=(const TSpawnSetup&) = delete;
    posix_spawn_file_actions_t Actions;
    posix_spawnattr_t Attr;
};

// A file without a name, so that nothing is left behind and a child
// writing much never blocks on a reader.
TFd CaptureFile() {
    std::string Name = (fs::temp_directory_path() / "qm-capture-XXXXXX").string();
    // O_CLOEXEC keeps other children from inheriting the file. The dup2 in the spawn actions gives
    // the child a copy without that flag.
    TFd File(mkostemp(Name.data(), O_CLOEXEC));
    if (File.Get() >= 0)
        unlink(Name.c_str());
    return File;
}

std::string ReadAll(int From) {
    std::string Text;
    char Buffer[65536];
    for (off_t At = 0;;) {
        // pread from offset 0 ignores the offset the child's writes advanced. Reading an invalid
        // descriptor, such as Err when errors are merged, returns "".
        const ssize_t Got = pread(From, Buffer, sizeof Buffer, At);
        if (Got < 0 && errno == EINTR)
            continue;
        if (Got <= 0)
            return Text;
        Text.append(Buffer, static_cast<size_t>(Got));
        At += Got;
    }
}

std::vector<std::string> ChildEnvironment(const TChildOptions& Options) {
    std::map<std::string, std::string> Values;
    // Entries without '=' are dropped.
    for (char** Entry = environ; *Entry; ++Entry) {
        const std::string Text = *Entry;
        const size_t Equals = Text.find('=');
        if (Equals != std::string::npos)
            Values[Text.substr(0, Equals)] = Text.substr(Equals + 1);
    }
    for (const auto& [Name, Value] : Options.Environment)
        Values[Name] = Value;
    if (!Options.LibraryFolderFirst.empty()) {
        std::string& LibraryPath = Values["LD_LIBRARY_PATH"];
        // The folder is prepended: "/a" with an existing "/b" gives "/a:/b".
        LibraryPath = LibraryPath.empty() ? Options.LibraryFolderFirst
                                          : Options.LibraryFolderFirst + ":" + LibraryPath;
    }
    std::vector<std::string> Out;
    // The map leaves the entries sorted by name.
    for (const auto& [Name, Value] : Values)
        Out.push_back(Name + "=" + Value);
    return Out;
}

// The pointers point into Texts, which must outlive them unchanged. The final null ends the list,
// as argv and envp require.
std::vector<char*> Pointers(std::vector<std::string>& Texts) {
    std::vector<char*> Out;
    for (std::string& Text : Texts)
        Out.push_back(Text.data());
    Out.push_back(nullptr);
    return Out;
}

void SetInput(posix_spawn_file_actions_t& Actions, const TChildOptions& Options) {
    // Without InputFd, standard input is opened from InputPath, read-only.
    if (Options.InputFd >= 0)
        posix_spawn_file_actions_adddup2(&Actions, Options.InputFd, 0);
    else
        posix_spawn_file_actions_addopen(&Actions, 0, Options.InputPath.c_str(), O_RDONLY, 0);
}

// Standard output and error: where Options send them, else into Out and Err.
bool SetOutputs(posix_spawn_file_actions_t& Actions, const TChildOptions& Options, TFd& Out,
                TFd& Err) {
    // The order of precedence is a given descriptor, then a named file (truncated, mode 0644),
    // then a capture file.
    if (Options.OutputFd >= 0)
        posix_spawn_file_actions_adddup2(&Actions, Options.OutputFd, 1);
    else if (!Options.OutputPath.empty())
        posix_spawn_file_actions_addopen(&Actions, 1, Options.OutputPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    else if ((Out = CaptureFile()).Get() < 0)
        return false;
    else
        posix_spawn_file_actions_adddup2(&Actions, Out.Get(), 1);
    // File actions run in order, so standard error follows standard output wherever it was sent.
    if (Options.MergeErrors)
        posix_spawn_file_actions_adddup2(&Actions, 1, 2);
    else if ((Err = CaptureFile()).Get() < 0)
        return false;
    else
        posix_spawn_file_actions_adddup2(&Actions, Err.Get(), 2);
    return true;
}

} // namespace

TChild::TChild(const std::vector<std::string>& Args, const TChildOptions& Options) {
    // With no arguments, no process is started.
    if (!Args.empty())
        Start(Args, Options);
}

void TChild::Start(const std::vector<std::string>& Args, const TChildOptions& Options) {
    TSpawnSetup Setup;
    SetInput(Setup.Actions, Options);
    // If no capture file can be made, nothing is spawned.
    if (!SetOutputs(Setup.Actions, Options, Out, Err))
        return;
    // setpgroup 0 makes the child the leader of a new group named by its own pid.
    if (Options.OwnGroup) {
        posix_spawnattr_setflags(&Setup.Attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&Setup.Attr, 0);
    }
    // A new environment is built only when the options change it; otherwise the child gets
    // environ.
    const bool OwnEnvironment = !Options.LibraryFolderFirst.empty() || !Options.Environment.empty();
    std::vector<std::string> ArgTexts = Args, Environment;
    if (OwnEnvironment)
        Environment = ChildEnvironment(Options);
    // ArgTexts and Environment stay alive until posix_spawnp has returned.
    std::vector<char*> Argv = Pointers(ArgTexts), Envp = Pointers(Environment);
    Started = TClock::now();
    if (posix_spawnp(&Id, Argv[0], &Setup.Actions, &Setup.Attr, Argv.data(),
                     OwnEnvironment ? Envp.data() : environ) != 0)
        Id = -1;
}

TChild::~TChild() {
    // A child still running is killed and reaped, so no zombie is left.
    if (Id > 0 && !Reaped) {
        kill(Id, SIGKILL);
        Wait(10s);
    }
}

bool TChild::Wait(std::chrono::milliseconds Limit) {
    if (Id <= 0 || Reaped)
        return true;
    const TClock::time_point Deadline = TClock::now() + Limit;
    for (;;) {
        rusage Usage{};
        // WNOHANG lets the loop check the deadline every 2 ms.
        const pid_t Got = wait4(Id, &Status, WNOHANG, &Usage);
        // An error other than EINTR ends the wait without a reap.
        if (Got == Id || (Got < 0 && errno != EINTR)) {
            Reaped = Got == Id;
            Ended = TClock::now();
            // Seconds plus microseconds over 1e6, for user and system time together.
            CpuSeconds = Usage.ru_utime.tv_sec + Usage.ru_utime.tv_usec / 1e6 +
                         Usage.ru_stime.tv_sec + Usage.ru_stime.tv_usec / 1e6;
            return true;
        }
        // On timeout the child keeps running and false is returned.
        if (TClock::now() > Deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
}

TOutcome TChild::Outcome() const {
    TOutcome Result;
    Result.Finished = Reaped;
    if (Reaped)
        Result.ExitCode = WIFSIGNALED(Status) ? 128 + WTERMSIG(Status) : WEXITSTATUS(Status);
    Result.Out = ReadAll(Out.Get());
    Result.Err = ReadAll(Err.Get());
    Result.Seconds = std::chrono::duration<double>(Ended - Started).count();
    Result.CpuSeconds = CpuSeconds;
    return Result;
}

TOutcome TChild::Finish(std::chrono::milliseconds Limit) {
    // Output written so far is read even if Wait timed out.
    Wait(Limit);
    return Outcome();
}

TOutcome RunProgram(const std::vector<std::string>& Args, const TChildOptions& Options,
                    std::chrono::milliseconds Limit) {
    // The temporary's destructor kills and reaps a child that outran Limit once its outcome has
    // been read.
    return TChild(Args, Options).Finish(Limit);
}

bool WaitFor(const std::function<bool()>& Condition, std::chrono::milliseconds Limit,
             std::chrono::milliseconds Pause) {
    const TClock::time_point Deadline = TClock::now() + Limit;
    // A condition that is already true returns at once. The last check can come up to one Pause
    // past Limit.
    while (!Condition()) {
        if (TClock::now() > Deadline)
            return false;
        std::this_thread::sleep_for(Pause);
    }
    return true;
}

// ---------------------------------------------------------------------------
// /proc

namespace {

bool Live(const TProcStat& Stat) {
    // 'Z' is a zombie and 'X' a dead process.
    return Stat.State != 'Z' && Stat.State != 'X';
}

std::vector<pid_t> AllProcesses() {
    std::vector<pid_t> Pids;
    const std::unique_ptr<DIR, int (*)(DIR*)> Proc(opendir("/proc"), closedir);
    // Names that are not numbers give atoi 0 and are skipped. If /proc cannot be opened, the list
    // is empty.
    while (const dirent* Entry = Proc ? readdir(Proc.get()) : nullptr)
        if (const pid_t Pid = static_cast<pid_t>(std::atoi(Entry->d_name)); Pid > 0)
            Pids.push_back(Pid);
    return Pids;
}

} // namespace

std::optional<TProcStat> ReadProcStat(pid_t Pid) {
    const std::string Text = ReadFile("/proc/" + std::to_string(Pid) + "/stat");
    // The command name may hold blanks and parentheses: fields follow the last ')'.
    const size_t NameEnd = Text.rfind(')');
    if (NameEnd == std::string::npos)
        return std::nullopt;
    TProcStat Stat;
    Stat.Pid = Pid;
    std::istringstream Fields(Text.substr(NameEnd + 1));
    // After the ')' come the state, the parent and the process group, in that order.
    if (!(Fields >> Stat.State >> Stat.Parent >> Stat.Group))
        return std::nullopt;
    return Stat;
}

bool IsLive(pid_t Pid) {
    const std::optional<TProcStat> Stat = ReadProcStat(Pid);
    return Stat && Live(*Stat);
}

std::vector<TProcStat> ProcessStats() {
    std::vector<TProcStat> Stats;
    for (const pid_t Pid : AllProcesses())
        if (const std::optional<TProcStat> Stat = ReadProcStat(Pid))
            Stats.push_back(*Stat);
    return Stats;
}

std::vector<pid_t> ChildrenOf(pid_t Parent) {
    std::vector<pid_t> Children;
    for (const TProcStat& Stat : ProcessStats())
        if (Stat.Parent == Parent)
            Children.push_back(Stat.Pid);
    return Children;
}

std::vector<TProcStat> LiveGroupMembers(pid_t Group) {
    std::vector<TProcStat> Members;
    for (const TProcStat& Stat : ProcessStats())
        if (Stat.Group == Group && Live(Stat))
            Members.push_back(Stat);
    return Members;
}

std::vector<pid_t> ProcessesRunning(const std::vector<std::string>& Args) {
    std::string Wanted;
    // cmdline holds NUL-terminated arguments, so {"a", "b"} must match "a\0b\0" exactly.
    for (const std::string& Arg : Args)
        Wanted += Arg + '\0';
    std::vector<pid_t> Found;
    for (const pid_t Pid : AllProcesses())
        if (IsLive(Pid) && ReadFile("/proc/" + std::to_string(Pid) + "/cmdline") == Wanted)
            Found.push_back(Pid);
    return Found;
}

// ---------------------------------------------------------------------------
// Media

int FrameCount(const std::string& Media) {
    // -count_frames decodes the stream and csv=p=0 prints only the number.
    const TOutcome Probe =
        RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                    "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", Media});
    const size_t Digits = Probe.Out.find_first_not_of("0123456789");
    // Only digits followed by a single newline count: "50\n" gives 50, while "" or "N/A\n" gives
    // -1.
    if (Probe.ExitCode != 0 || Digits == 0 || Digits == std::string::npos ||
        Probe.Out.substr(Digits) != "\n")
        return -1;
    return std::stoi(Probe.Out);
}

std::pair<uint32_t, uint32_t> PngSize(const std::string& Path) {
    const std::string Data = ReadFile(Path);
    // A PNG's IHDR chunk type sits at byte 12, with width and height following as big-endian words
    // at 16 and 20.
    if (Data.size() < 24 || Data.compare(1, 3, "PNG") != 0 || Data.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    const auto Word = [&](size_t At) {
        uint32_t Value = 0;
        for (size_t I = At; I < At + 4; ++I)
            Value = Value << 8 | static_cast<unsigned char>(Data[I]);
        return Value;
    };
    return {Word(16), Word(20)};
}

bool MakeTestVideo(const std::string& Path, const std::string& Size, const std::string& Rate,
                   int Frames, const std::vector<std::string>& Codec) {
    std::vector<std::string> Args = {"ffmpeg",    "-v",
                                     "error",     "-y",
                                     "-f",        "lavfi",
                                     "-i",        "testsrc2=size=" + Size + ":rate=" + Rate,
                                     "-frames:v", std::to_string(Frames)};
    // Codec options go between the input and the output path.
    Args.insert(Args.end(), Codec.begin(), Codec.end());
    Args.push_back(Path);
    return RunProgram(Args).ExitCode == 0;
}

std::vector<std::string> FrameSums(const std::string& Media) {
    const TOutcome R = RunProgram(
        {"ffmpeg", "-v", "error", "-i", Media, "-f", "framemd5", "-pix_fmt", "yuv420p", "-"});
    std::vector<std::string> Sums;
    if (R.ExitCode != 0)
        return Sums;
    std::istringstream Lines(R.Out);
    for (std::string Line; std::getline(Lines, Line);)
        if (!Line.empty() && Line[0] != '#')
            Sums.push_back(Line.substr(Line.find_last_of(", ") + 1));
    return Sums;
}

TScopedEnv::~TScopedEnv() {
    // Every name touched goes back to its value before the first Set. Names that had none are
    // unset.
    for (const auto& [Name, Value] : Saved) {
        if (Value)
            setenv(Name.c_str(), Value->c_str(), 1);
        else
            unsetenv(Name.c_str());
    }
}

void TScopedEnv::Set(const std::string& Name, const std::optional<std::string>& Value) {
    // Only the first Set of a name saves the old value, so repeated Sets still restore the
    // original.
    if (!Saved.contains(Name)) {
        const char* Old = std::getenv(Name.c_str());
        Saved[Name] = Old ? std::optional<std::string>(Old) : std::nullopt;
    }
    if (Value)
        setenv(Name.c_str(), Value->c_str(), 1);
    else
        unsetenv(Name.c_str());
}

std::vector<std::string> FolderContents(const fs::path& Folder) {
    std::vector<std::string> Found;
    // A missing folder throws filesystem_error.
    for (const fs::directory_entry& Entry : fs::directory_iterator(Folder))
        Found.push_back(Entry.path().filename().string());
    std::sort(Found.begin(), Found.end());
    return Found;
}

mode_t FileMode(const std::string& Path) {
    struct stat Info {};
    // The result keeps the permission, setuid, setgid and sticky bits. It is mode_t(-1) when stat
    // fails.
    return ::stat(Path.c_str(), &Info) == 0 ? Info.st_mode & 07777 : mode_t(-1);
}

mode_t CurrentUmask() {
    // The mask can only be read by setting it, so it is set back at once.
    const mode_t Mask = ::umask(0);
    ::umask(Mask);
    return Mask;
}

} // namespace qm_test
