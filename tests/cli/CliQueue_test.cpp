// quellmark-cli's queue commands end to end: jobs added and listed, a
// runner killed in the middle of a job and the next one taking over, and
// the run lock between two runners.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <tuple>

#include "TestKit.h"

namespace {

using namespace qm_test;
using namespace std::chrono_literals;

const std::string Cli = std::string(QM_BIN_DIR) + "/quellmark-cli";
constexpr int ClipFrames = 30;
constexpr uid_t Nobody = 65534;

class CliQueueTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        Clips = std::make_unique<TTempDir>("qm queue clips ");
        ASSERT_TRUE(
            MakeTestVideo(*Clips / "clip.mkv", "160x90", "25", ClipFrames, {"-c:v", "ffv1"}));
    }
    static void TearDownTestSuite() { Clips.reset(); }

    void SetUp() override {
        Env.Set("XDG_STATE_HOME", State.Path().string());
        Env.Set("XDG_CACHE_HOME", Cache.Path().string());
    }

    static std::string Clip() { return *Clips / "clip.mkv"; }
    std::string JobsFolder() const { return State / "quellmark/jobs"; }
    std::string HistoryFile() const { return State / "quellmark/history.jsonl"; }

    static TOutcome RunCli(std::vector<std::string> Args) {
        Args.insert(Args.begin(), Cli);
        return RunProgram(Args, {}, 120s);
    }

    // Root reads any folder: as root, the program runs as user 65534, who
    // is given the folders it writes.
    TOutcome RunCliUnprivileged(std::vector<std::string> Args) const {
        Args.insert(Args.begin(), Cli);
        if (::geteuid() != 0)
            return RunProgram(Args, {}, 120s);
        for (const fs::path& Folder : {Dir.Path(), State.Path(), Cache.Path()})
            if (::chown(Folder.c_str(), Nobody, Nobody) != 0)
                return {};
        Args.insert(Args.begin(),
                    {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
        return RunProgram(Args, {}, 120s);
    }

    // The jobs as their files hold them now, in queue order, without the
    // place each file keeps; a file being replaced counts as none.
    std::vector<nlohmann::json> Jobs() const {
        std::vector<nlohmann::json> Read;
        if (!fs::is_directory(JobsFolder()))
            return Read;
        for (const std::string& Name : FolderContents(JobsFolder())) {
            if (!Name.ends_with(".json"))
                continue;
            nlohmann::json Job =
                nlohmann::json::parse(ReadFile(JobsFolder() + "/" + Name), nullptr, false);
            if (Job.is_object())
                Read.push_back(std::move(Job));
        }
        std::sort(Read.begin(), Read.end(), [](const nlohmann::json& A, const nlohmann::json& B) {
            return A["order"].get<int64_t>() < B["order"].get<int64_t>();
        });
        for (nlohmann::json& Job : Read)
            Job.erase("order");
        return Read;
    }

    // The queue as these jobs, in this order, as if runs had left it so.
    void PutJobs(const std::vector<nlohmann::json>& Jobs) const {
        fs::remove_all(JobsFolder());
        fs::create_directories(JobsFolder());
        for (size_t I = 0; I < Jobs.size(); ++I) {
            nlohmann::json Job = Jobs[I];
            Job["order"] = I + 1;
            ASSERT_TRUE(WriteFile(JobsFolder() + "/" + Job["id"].get<std::string>() + ".json",
                                  Job.dump(2)));
        }
    }

    // Every job file's name and bytes: what a refusal must leave as it was.
    std::string JobFilesText() const {
        std::string Text;
        for (const std::string& Name : FolderContents(JobsFolder()))
            Text += Name + "\n" + ReadFile(JobsFolder() + "/" + Name) + "\n";
        return Text;
    }

    std::vector<std::string> HistoryResults() const {
        std::vector<std::string> Results;
        std::ifstream File(HistoryFile());
        for (std::string Line; std::getline(File, Line);)
            Results.push_back(nlohmann::json::parse(Line)["result"].get<std::string>());
        return Results;
    }

    static inline std::unique_ptr<TTempDir> Clips;
    TTempDir Dir{"qm queue "};
    TTempDir State{"qm queue state "};
    TTempDir Cache{"qm queue cache "};
    TScopedEnv Env;
};

std::string Described(const TOutcome& Outcome) {
    return "exit " + std::to_string(Outcome.ExitCode) + "\n--- stdout\n" + Outcome.Out +
           "--- stderr\n" + Outcome.Err;
}

// A name as queue.json holds it: the bytes of Key + "_bytes" (base64) when
// there is one, else the readable Key.
std::string NameOf(const nlohmann::json& Object, const std::string& Key) {
    if (!Object.contains(Key + "_bytes"))
        return Object.value(Key, std::string("(missing)"));
    static const std::string Digits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string Bytes;
    uint32_t Bits = 0;
    int Count = 0;
    for (const char C : Object[Key + "_bytes"].get<std::string>()) {
        if (C == '=')
            break;
        Bits = (Bits << 6) | uint32_t(Digits.find(C));
        if ((Count += 6) >= 8)
            Bytes += char((Bits >> (Count -= 8)) & 0xFF);
    }
    return Bytes;
}

std::string CommandName(pid_t Pid) {
    std::string Name = ReadFile("/proc/" + std::to_string(Pid) + "/comm");
    while (!Name.empty() && Name.back() == '\n')
        Name.pop_back();
    return Name;
}

// The live encoders below Runner, children's children included.
std::vector<pid_t> EncodersOf(pid_t Runner) {
    std::vector<pid_t> Found;
    std::vector<pid_t> Parents{Runner};
    while (!Parents.empty()) {
        const pid_t Parent = Parents.back();
        Parents.pop_back();
        for (const pid_t Child : ChildrenOf(Parent)) {
            Parents.push_back(Child);
            if (IsLive(Child) && CommandName(Child).rfind("x264", 0) == 0)
                Found.push_back(Child);
        }
    }
    return Found;
}

int64_t ModifiedNanoseconds(const std::string& Path) {
    struct stat Info {};
    if (::stat(Path.c_str(), &Info) != 0)
        return -1;
    return int64_t(Info.st_mtim.tv_sec) * 1000000000 + Info.st_mtim.tv_nsec;
}

// Starts --run-queue, waits until Ready holds and an encoder of the runner
// runs, kills the runner with SIGKILL and shows that its encoders died too.
void KillRunnerWhen(const std::function<bool()>& Ready) {
    TChild Runner({Cli, "--run-queue"});
    ASSERT_GT(Runner.Pid(), 0);
    std::vector<pid_t> Encoders;
    ASSERT_TRUE(WaitFor(
        [&] {
            if (!Ready())
                return false;
            Encoders = EncodersOf(Runner.Pid());
            return !Encoders.empty();
        },
        60s));
    ASSERT_EQ(::kill(Runner.Pid(), SIGKILL), 0);
    EXPECT_TRUE(Runner.Wait(10s));
    for (const pid_t Encoder : Encoders)
        EXPECT_TRUE(WaitFor([&] { return !IsLive(Encoder); }, 5s)) << Encoder;
}

TEST_F(CliQueueTest, AKilledRunnerIsTakenOverAndNothingIsLost) {
    const char* Presets[] = {"ultrafast", "placebo", "ultrafast"};
    for (int I = 0; I < 3; ++I) {
        const TOutcome Add = RunCli({"--enqueue", "--preset", Presets[I], "--crf", "30", Clip(),
                                     "-o", Dir / ("out " + std::to_string(I) + ".mkv")});
        ASSERT_EQ(Add.ExitCode, 0) << Described(Add);
    }
    KillRunnerWhen([&] {
        const std::vector<nlohmann::json> Now = Jobs();
        return Now.size() == 3 && Now[0]["state"] == "completed" && Now[1]["state"] == "running";
    });
    EXPECT_EQ(Jobs()[2]["state"], "waiting");

    const TOutcome Resumed = RunCli({"--run-queue"});
    ASSERT_EQ(Resumed.ExitCode, 0) << Described(Resumed);
    for (int I = 0; I < 3; ++I)
        EXPECT_EQ(FrameCount(Dir / ("out " + std::to_string(I) + ".mkv")), ClipFrames) << I;
    EXPECT_EQ(HistoryResults(), (std::vector<std::string>{"completed", "completed", "completed"}));
    const TOutcome List = RunCli({"--list-queue"});
    EXPECT_EQ(List.Out, "completed\t" + Clip() + "\t" + Dir / "out 0.mkv" + "\n" + "completed\t" +
                            Clip() + "\t" + Dir / "out 1.mkv" + "\n" + "completed\t" + Clip() +
                            "\t" + Dir / "out 2.mkv" + "\n");
}

TEST_F(CliQueueTest, ATwoPassJobKilledInItsSecondPassKeepsItsFirst) {
    const std::string Output = Dir / "two pass.mkv";
    const TOutcome Add = RunCli(
        {"--enqueue", "--2pass", "--bitrate", "300", "--preset", "placebo", Clip(), "-o", Output});
    ASSERT_EQ(Add.ExitCode, 0) << Described(Add);
    KillRunnerWhen([&] {
        const std::vector<nlohmann::json> Now = Jobs();
        return Now.size() == 1 && Now[0]["first_pass_done"] == true;
    });
    const std::string Stats = Output + ".x264-stats";
    const int64_t StatsTime = ModifiedNanoseconds(Stats);
    ASSERT_GT(StatsTime, 0);

    const TOutcome Resumed = RunCli({"--run-queue"});
    ASSERT_EQ(Resumed.ExitCode, 0) << Described(Resumed);
    EXPECT_EQ(Resumed.Err.find("[First Pass]"), std::string::npos) << Resumed.Err;
    EXPECT_NE(Resumed.Err.find("[Second Pass]"), std::string::npos) << Resumed.Err;
    // The job completed with the first pass's statistics, and took them along.
    EXPECT_EQ(ModifiedNanoseconds(Stats), -1);
    EXPECT_EQ(FrameCount(Output), ClipFrames);
    EXPECT_EQ(HistoryResults(), std::vector<std::string>{"completed"});
}

// An encode outside the queue is in the history too, with its figures.
TEST_F(CliQueueTest, AnEncodeAddsAHistoryLine) {
    const std::string Output = Dir / "single.mkv";
    const TOutcome Run = RunCli({"--preset", "ultrafast", "--qp", "30", Clip(), "-o", Output});
    ASSERT_EQ(Run.ExitCode, 0) << Described(Run);
    std::ifstream File(HistoryFile());
    std::string Line;
    ASSERT_TRUE(std::getline(File, Line));
    const nlohmann::json Entry = nlohmann::json::parse(Line);
    EXPECT_EQ(Entry["source"], Clip());
    EXPECT_EQ(Entry["output"], Output);
    EXPECT_EQ(Entry["result"], "completed");
    EXPECT_EQ(Entry["frames"], ClipFrames);
    EXPECT_EQ(Entry["size"], int64_t(fs::file_size(Output)));
    EXPECT_EQ(Entry["settings"]["rc_mode"], 1);
    EXPECT_EQ(Entry["settings"]["rc_value"], 30.0);
    EXPECT_EQ(Entry["settings"]["preset"], "Ultrafast");
    EXPECT_GT(Entry["fps"].get<double>(), 0);
    EXPECT_GT(Entry["kbps"].get<double>(), 0);
    EXPECT_FALSE(Entry["x264_revision"].get<std::string>().empty());
    EXPECT_EQ(Entry["time"].get<std::string>().size(), 20u);
    EXPECT_FALSE(std::getline(File, Line));
}

// Old archives hold Latin-1 names: a folder with one among others queues
// every clip, the queue runs them, and each history line keeps the bytes.
TEST_F(CliQueueTest, NamesThatAreNotUtf8AreQueuedEncodedAndRecorded) {
    const fs::path In = Dir.Path() / "in";
    const fs::path Out = Dir.Path() / "out";
    fs::create_directories(In);
    fs::copy_file(Clip(), In / "a.mkv");
    fs::copy_file(Clip(), In / "caf\xe9.mkv");
    const TOutcome Add = RunCli({"--enqueue-folder", In.string(), "--output-folder", Out.string(),
                                 "--container", "264", "--preset", "ultrafast"});
    ASSERT_EQ(Add.ExitCode, 0) << Described(Add);
    ASSERT_EQ(Jobs().size(), 2u);
    const TOutcome Run = RunCli({"--run-queue"});
    ASSERT_EQ(Run.ExitCode, 0) << Described(Run);
    EXPECT_TRUE(fs::exists(Out / "caf\xe9.264"));
    const std::string Single = Dir / "single \xe9.264";
    const TOutcome Encode = RunCli({"--preset", "ultrafast", Clip(), "-o", Single});
    ASSERT_EQ(Encode.ExitCode, 0) << Described(Encode);
    std::vector<std::string> Outputs;
    std::ifstream File(HistoryFile());
    for (std::string Line; std::getline(File, Line);) {
        Outputs.push_back(NameOf(nlohmann::json::parse(Line), "output"));
    }
    EXPECT_EQ(Outputs, (std::vector<std::string>{(Out / "a.264").string(),
                                                  (Out / "caf\xe9.264").string(), Single}));
}

// A state folder nobody may write: the queue is still listed, and a run
// names the folder rather than blaming another process.
TEST_F(CliQueueTest, AStateFolderThatCannotBeWrittenIsNamed) {
    ASSERT_EQ(RunCli({"--enqueue", Clip(), "-o", Dir / "one.mkv"}).ExitCode, 0);
    const std::string Folder = State / "quellmark";
    for (const std::string& Name : FolderContents(JobsFolder()))
        ::chmod((JobsFolder() + "/" + Name).c_str(), 0644);
    ::chmod(JobsFolder().c_str(), 0555);
    ::chmod(Folder.c_str(), 0555);
    const TOutcome List = RunCliUnprivileged({"--list-queue"});
    const TOutcome Run = RunCliUnprivileged({"--run-queue"});
    ::chmod(Folder.c_str(), 0700);
    ::chmod(JobsFolder().c_str(), 0700);
    EXPECT_EQ(List.ExitCode, 0) << Described(List);
    EXPECT_EQ(List.Out, "waiting\t" + Clip() + "\t" + (Dir / "one.mkv") + "\n");
    EXPECT_EQ(List.Err, "");
    EXPECT_EQ(Run.ExitCode, 1) << Described(Run);
    EXPECT_NE(Run.Err.find("The folder " + Folder + " cannot be written: Permission denied"),
              std::string::npos)
        << Run.Err;
    EXPECT_EQ(Jobs()[0]["state"], "waiting");
}

TEST_F(CliQueueTest, RefusalsAddNothing) {
    const std::string Existing = Dir / "exists.mkv";
    ASSERT_TRUE(WriteFile(Existing, "old"));
    const std::vector<std::string> Refused[] = {
        {"--enqueue", Clip(), "-o", Existing},
        {"--enqueue", Dir / "missing.avi", "-o", Dir / "new.mkv"},
        {"--enqueue", "--params", "--crf 20", Clip(), "-o", Dir / "new.mkv"},
    };
    for (const std::vector<std::string>& Args : Refused) {
        SCOPED_TRACE(Args[1]);
        const TOutcome Add = RunCli(Args);
        EXPECT_EQ(Add.ExitCode, 2) << Described(Add);
        EXPECT_EQ(Add.Out, "");
        EXPECT_TRUE(Jobs().empty());
    }
    // -y lets the queue replace it, as for an encode.
    const TOutcome Forced = RunCli({"--enqueue", "-y", Clip(), "-o", Existing});
    ASSERT_EQ(Forced.ExitCode, 0) << Described(Forced);
    EXPECT_EQ(Jobs().size(), 1u);
    // A second job for an output a waiting one writes is refused.
    EXPECT_EQ(RunCli({"--enqueue", "-y", Clip(), "-o", Existing}).ExitCode, 2);
    EXPECT_EQ(Jobs().size(), 1u);
}

TEST_F(CliQueueTest, AFolderIsQueuedOnceAndASecondRunnerIsTurnedAway) {
    const fs::path In = Dir.Path() / "in";
    const fs::path Out = Dir.Path() / "out";
    fs::create_directories(In / "sub");
    fs::copy_file(Clip(), In / "a.mkv");
    fs::copy_file(Clip(), In / "sub" / "b é.mkv");
    ASSERT_TRUE(WriteFile((In / "readme.txt").string(), "x"));
    const TOutcome Add = RunCli({"--enqueue-folder", In.string(), "--output-folder", Out.string(),
                                 "--recursive", "--container", "flv", "--preset", "ultrafast"});
    ASSERT_EQ(Add.ExitCode, 0) << Described(Add);
    EXPECT_EQ(std::count(Add.Out.begin(), Add.Out.end(), '\n'), 2) << Add.Out;
    EXPECT_EQ(RunCli({"--list-queue"}).Out, "waiting\t" + (In / "a.mkv").string() + "\t" +
                                                (Out / "a.flv").string() + "\n" + "waiting\t" +
                                                (In / "sub/b é.mkv").string() + "\t" +
                                                (Out / "sub/b é.flv").string() + "\n");
    // Again: every output is taken by a queued job.
    const TOutcome Again = RunCli({"--enqueue-folder", In.string(), "--output-folder", Out.string(),
                                   "--recursive", "--container", "flv"});
    EXPECT_EQ(Again.ExitCode, 0) << Described(Again);
    EXPECT_EQ(Again.Out, "skipped\t" + (Out / "a.flv").string() + "\n" + "skipped\t" +
                             (Out / "sub/b é.flv").string() + "\n");

    {
        TFd Lock(::open((State / "quellmark/queue.running.lock").c_str(),
                        O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_EQ(::flock(Lock.Get(), LOCK_EX | LOCK_NB), 0);
        const TOutcome Busy = RunCli({"--run-queue"});
        EXPECT_EQ(Busy.ExitCode, 2) << Described(Busy);
        EXPECT_EQ(Jobs()[0]["state"], "waiting");
    }
    const TOutcome Run = RunCli({"--run-queue"});
    ASSERT_EQ(Run.ExitCode, 0) << Described(Run);
    EXPECT_EQ(FrameCount((Out / "sub/b é.flv").string()), ClipFrames);
}

// A tab or a line feed splits the lines, bytes that are not UTF-8 make no
// JSON text of their own: --json carries every name whole, with the job's
// id and state.
TEST_F(CliQueueTest, JsonCarriesNamesThatTheLinesCannot) {
    const fs::path In = Dir.Path() / "names";
    const fs::path Out = Dir.Path() / "out";
    const std::string Names[] = {"caf\xe9.mkv", "line\nfeed.mkv", "tab\there.mkv"};
    fs::create_directories(In);
    fs::create_directories(Out);
    using TEntry = std::tuple<std::string, std::string, std::string, std::string>;
    std::vector<TEntry> Added;
    for (const std::string& Name : Names) {
        SCOPED_TRACE(testing::PrintToString(Name));
        fs::copy_file(Clip(), In / Name);
        const TOutcome Add = RunCli({"--enqueue", "--json", "--preset", "ultrafast",
                                     (In / Name).string(), "-o", (Out / Name).string()});
        ASSERT_EQ(Add.ExitCode, 0) << Described(Add);
        const nlohmann::json Root = nlohmann::json::parse(Add.Out, nullptr, false);
        ASSERT_FALSE(Root.is_discarded()) << Add.Out;
        ASSERT_EQ(Root["added"].size(), 1u) << Add.Out;
        const nlohmann::json& Job = Root["added"][0];
        EXPECT_EQ(NameOf(Job, "source"), (In / Name).string());
        EXPECT_EQ(NameOf(Job, "output"), (Out / Name).string());
        EXPECT_EQ(Root["skipped"], nlohmann::json::array());
        EXPECT_NE(Job.value("id", ""), "");
        Added.emplace_back(Job.value("id", ""), "waiting", (In / Name).string(),
                           (Out / Name).string());
    }

    const TOutcome List = RunCli({"--list-queue", "--json"});
    ASSERT_EQ(List.ExitCode, 0) << Described(List);
    const nlohmann::json Listed = nlohmann::json::parse(List.Out, nullptr, false);
    ASSERT_FALSE(Listed.is_discarded()) << List.Out;
    std::vector<TEntry> Listing;
    for (const nlohmann::json& Job : Listed["jobs"])
        Listing.emplace_back(Job.value("id", ""), Job.value("state", ""), NameOf(Job, "source"),
                             NameOf(Job, "output"));
    EXPECT_EQ(Listing, Added);
    EXPECT_EQ(Listed["jobs"], nlohmann::json(Jobs()));

    // The folder's outputs are the queued jobs' own: all of them skipped.
    const TOutcome Folder =
        RunCli({"--enqueue-folder", In.string(), "--output-folder", Out.string(), "--json"});
    ASSERT_EQ(Folder.ExitCode, 0) << Described(Folder);
    const nlohmann::json Batch = nlohmann::json::parse(Folder.Out, nullptr, false);
    ASSERT_FALSE(Batch.is_discarded()) << Folder.Out;
    EXPECT_EQ(Batch["added"], nlohmann::json::array());
    std::vector<std::string> Skipped;
    for (const nlohmann::json& Entry : Batch["skipped"])
        Skipped.push_back(NameOf(Entry, "output"));
    EXPECT_EQ(Skipped, (std::vector<std::string>{Out / Names[0], Out / Names[1], Out / Names[2]}));
}

// As root reads every folder, the program runs as another user then.
TEST_F(CliQueueTest, FoldersThatCannotBeReadAreNamed) {
    const fs::path In = Dir.Path() / "in";
    fs::create_directories(In / "locked");
    fs::copy_file(Clip(), In / "a.mkv");
    fs::copy_file(Clip(), In / "locked/b.mkv");
    ASSERT_EQ(::chmod((In / "locked").c_str(), 0), 0);
    const TOutcome Add =
        RunCliUnprivileged({"--enqueue-folder", In.string(), "--output-folder",
                            (Dir.Path() / "out").string(), "--recursive", "--preset", "ultrafast"});
    ASSERT_EQ(::chmod(In.c_str(), 0), 0);
    const TOutcome Closed = RunCliUnprivileged(
        {"--enqueue-folder", In.string(), "--output-folder", (Dir.Path() / "out2").string()});
    for (const fs::path& Folder : {In, In / "locked"})
        ::chmod(Folder.c_str(), 0755);

    ASSERT_EQ(Add.ExitCode, 0) << Described(Add);
    EXPECT_EQ(Add.Err, "quellmark-cli: could not read the folder " + (In / "locked").string() +
                           ": Permission denied\n");
    std::vector<std::string> Sources;
    for (const nlohmann::json& Job : Jobs())
        Sources.push_back(Job["source"]);
    EXPECT_EQ(Sources, std::vector<std::string>{In / "a.mkv"});
    // The folder itself: no "no source files".
    EXPECT_EQ(Closed.ExitCode, 2) << Described(Closed);
    EXPECT_EQ(Closed.Err,
              "quellmark-cli: could not read the folder " + In.string() + ": Permission denied\n");
    EXPECT_EQ(Closed.Out, "");
}

// What --requeue selects and makes of it: the window's Retry rule, and a
// refusal that leaves the file as it was.
TEST_F(CliQueueTest, RequeueTakesFailedAndAbortedJobsAndRefusesTheRest) {
    std::vector<std::string> Ids, Outputs;
    for (int I = 0; I < 4; ++I) {
        Outputs.push_back(Dir / ("out " + std::to_string(I) + ".mkv"));
        std::vector<std::string> Args = {"--enqueue", Clip(), "-o", Outputs.back()};
        if (I == 1)
            Args.push_back("--2pass");
        const TOutcome Add = RunCli(Args);
        ASSERT_EQ(Add.ExitCode, 0) << Described(Add);
        Ids.push_back(Add.Out.substr(0, Add.Out.find('\t')));
    }
    // As runs leave them; the 2-Pass job was aborted in its second pass.
    std::vector<nlohmann::json> Saved = Jobs();
    const std::vector<std::string> Before = {"failed", "aborted", "completed", "waiting"};
    for (size_t I = 0; I < Before.size(); ++I) {
        Saved[I]["state"] = Before[I];
        if (Before[I] != "waiting")
            Saved[I]["finished"] = "2026-01-02T03:04:05Z";
    }
    Saved[1]["first_pass_done"] = true;
    const auto Line = [&](int I) { return Ids[I] + "\t" + Clip() + "\t" + Outputs[I] + "\n"; };

    struct TCase {
        std::vector<std::string> Targets;
        int Exit;
        std::vector<std::string> After;
        std::string Out;
        std::string Err;
    };
    const std::vector<std::string> Both = {"waiting", "waiting", "completed", "waiting"};
    const TCase Cases[] = {
        {{"failed"}, 0, {"waiting", "aborted", "completed", "waiting"}, Line(0), ""},
        {{"aborted"}, 0, {"failed", "waiting", "completed", "waiting"}, Line(1), ""},
        {{Ids[1], Ids[0]}, 0, Both, Line(0) + Line(1), ""},
        {{Ids[0], "aborted"}, 0, Both, Line(0) + Line(1), ""},
        {{Ids[0], "0123456789abcdef"},
         2,
         Before,
         "",
         "quellmark-cli: no job in the queue has the id 0123456789abcdef\n"},
        {{Ids[2]},
         2,
         Before,
         "",
         "quellmark-cli: the job " + Ids[2] +
             " is completed: only failed or aborted jobs can be requeued\n"},
        {{"failed", Ids[3]},
         2,
         Before,
         "",
         "quellmark-cli: the job " + Ids[3] +
             " is waiting: only failed or aborted jobs can be requeued\n"},
        {{"running"},
         2,
         Before,
         "",
         "quellmark-cli: only failed or aborted jobs can be requeued, not running ones\n"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(testing::PrintToString(Case.Targets));
        PutJobs(Saved);
        const std::string SavedText = JobFilesText();
        std::vector<std::string> Args = Case.Targets;
        Args.insert(Args.begin(), "--requeue");
        const TOutcome Requeue = RunCli(Args);
        EXPECT_EQ(Requeue.ExitCode, Case.Exit) << Described(Requeue);
        EXPECT_EQ(Requeue.Out, Case.Out);
        EXPECT_EQ(Requeue.Err, Case.Err);
        std::vector<std::string> After;
        for (const nlohmann::json& Job : Jobs())
            After.push_back(Job["state"]);
        EXPECT_EQ(After, Case.After);
        if (Case.Exit != 0) {
            EXPECT_EQ(JobFilesText(), SavedText);
        }
    }

    // The 2-Pass job starts again at its first pass, and the JSON says so.
    PutJobs(Saved);
    const TOutcome Json = RunCli({"--requeue", "--json", "aborted", "failed"});
    ASSERT_EQ(Json.ExitCode, 0) << Described(Json);
    const nlohmann::json Printed = nlohmann::json::parse(Json.Out, nullptr, false);
    ASSERT_FALSE(Printed.is_discarded()) << Json.Out;
    const std::vector<nlohmann::json> Now = Jobs();
    EXPECT_EQ(Printed["jobs"], nlohmann::json({Now[0], Now[1]}));
    EXPECT_EQ(Now[1]["first_pass_done"], false);
    EXPECT_EQ(Now[1]["finished"], "");
}

// The CLI with its standard output, and with ErrorsToo its standard error
// too, into a pipe nobody reads: the read end is closed before the program
// starts, as when the `head -1` it was piped into has quit.
TOutcome RunIntoClosedPipe(std::vector<std::string> Args, bool ErrorsToo) {
    int Ends[2];
    if (::pipe2(Ends, O_CLOEXEC) != 0)
        return {};
    TFd ReadEnd(Ends[0]);
    const TFd WriteEnd(Ends[1]);
    ReadEnd.Reset();
    TChildOptions Options;
    Options.OutputFd = WriteEnd.Get();
    Options.MergeErrors = ErrorsToo;
    Args.insert(Args.begin(), Cli);
    return RunProgram(Args, Options, 120s);
}

// A reader that quits ends the printing, not the work: every job runs to its
// end, with its history line, and the exit status is the usual one.
TEST_F(CliQueueTest, AReaderThatQuitsStopsOnlyThePrinting) {
    // As a shell starts a pipeline's programs, whatever the test's runner does.
    ::signal(SIGPIPE, SIG_DFL);
    struct TCase {
        bool Queue;
        bool ErrorsToo;
    };
    for (const TCase& Case :
         {TCase{false, false}, TCase{false, true}, TCase{true, false}, TCase{true, true}}) {
        SCOPED_TRACE(std::string(Case.Queue ? "queue" : "encode") +
                     (Case.ErrorsToo ? ", both streams" : ", standard output"));
        fs::remove_all(State / "quellmark");
        const std::vector<std::string> Outputs = {Dir / "first.mkv", Dir / "second.mkv"};
        for (const std::string& Output : Outputs)
            fs::remove(Output);
        TOutcome Run;
        if (Case.Queue) {
            for (const std::string& Output : Outputs)
                ASSERT_EQ(
                    RunCli({"--enqueue", "--preset", "ultrafast", Clip(), "-o", Output}).ExitCode,
                    0);
            Run = RunIntoClosedPipe({"--run-queue"}, Case.ErrorsToo);
        } else {
            // 2-Pass: its short report goes to standard output at the end.
            Run = RunIntoClosedPipe({"--2pass", "--preset", "ultrafast", Clip(), "-o", Outputs[0]},
                                    Case.ErrorsToo);
        }
        EXPECT_EQ(Run.ExitCode, 0) << Described(Run);
        const size_t Written = Case.Queue ? 2 : 1;
        for (size_t I = 0; I < Written; ++I)
            EXPECT_EQ(FrameCount(Outputs[I]), ClipFrames) << Outputs[I];
        EXPECT_EQ(HistoryResults(), std::vector<std::string>(Written, "completed"));
        for (const std::string& Output : Outputs)
            EXPECT_FALSE(fs::exists(Output + ".qmux-tmp"));
        for (const nlohmann::json& Job : Jobs())
            EXPECT_EQ(Job["state"], "completed");
    }
}

// An abort stops the queue and tells what the job left of its output, as a
// single run does; once requeued the job runs again and replaces that part.
// Jobs leave the queue as --requeue selects them; the listing can keep to
// one state; a refusal leaves the file as it was.
TEST_F(CliQueueTest, RemoveClearAndListByState) {
    std::vector<std::string> Ids, Outputs;
    for (int I = 0; I < 5; ++I) {
        Outputs.push_back(Dir / ("out " + std::to_string(I) + ".mkv"));
        const TOutcome Add = RunCli({"--enqueue", Clip(), "-o", Outputs.back()});
        ASSERT_EQ(Add.ExitCode, 0) << Described(Add);
        Ids.push_back(Add.Out.substr(0, Add.Out.find('\t')));
    }
    std::vector<nlohmann::json> Saved = Jobs();
    const std::vector<std::string> Before = {"completed", "failed", "aborted", "running",
                                             "waiting"};
    for (size_t I = 0; I < Before.size(); ++I)
        Saved[I]["state"] = Before[I];
    const auto Line = [&](int I) { return Ids[I] + "\t" + Clip() + "\t" + Outputs[I] + "\n"; };
    const auto Listed = [&](int I) { return Before[I] + "\t" + Clip() + "\t" + Outputs[I] + "\n"; };

    struct TCase {
        std::vector<std::string> Args;
        int Exit;
        std::vector<std::string> After; // the states left, in queue order
        std::string Out;
        std::string Err;
    };
    const TCase Cases[] = {
        {{"--clear-queue"}, 0, {"running", "waiting"}, Line(0) + Line(1) + Line(2), ""},
        {{"--clear-queue", "failed"},
         0,
         {"completed", "aborted", "running", "waiting"},
         Line(1),
         ""},
        {{"--remove-from-queue", Ids[4], "completed"},
         0,
         {"failed", "aborted", "running"},
         Line(0) + Line(4),
         ""},
        {{"--remove-from-queue", Ids[3]},
         2,
         Before,
         "",
         "quellmark-cli: the job " + Ids[3] + " is running: its run owns it\n"},
        {{"--clear-queue", "running"},
         2,
         Before,
         "",
         "quellmark-cli: running jobs cannot be removed: their run owns them\n"},
        {{"--remove-from-queue", "0123456789abcdef"},
         2,
         Before,
         "",
         "quellmark-cli: no job in the queue has the id 0123456789abcdef\n"},
        {{"--list-queue", "--state", "failed"}, 0, Before, Listed(1), ""},
        {{"--list-queue", "--state=waiting"}, 0, Before, Listed(4), ""},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(testing::PrintToString(Case.Args));
        PutJobs(Saved);
        const std::string SavedText = JobFilesText();
        const TOutcome Run = RunCli(Case.Args);
        EXPECT_EQ(Run.ExitCode, Case.Exit) << Described(Run);
        EXPECT_EQ(Run.Out, Case.Out);
        EXPECT_EQ(Run.Err, Case.Err);
        std::vector<std::string> After;
        for (const nlohmann::json& Job : Jobs())
            After.push_back(Job["state"]);
        EXPECT_EQ(After, Case.After);
        if (Case.Out.empty()) {
            EXPECT_EQ(JobFilesText(), SavedText);
        }
    }
    for (const std::vector<std::string>& Wrong : {std::vector<std::string>{"--remove-from-queue"},
                                                  {"--state", "failed"},
                                                  {"--list-queue", "--state", "done"}}) {
        const TOutcome Run = RunCli(Wrong);
        EXPECT_EQ(Run.ExitCode, 2) << Described(Run);
    }
}

// One job by itself, with the queue in a folder of its own: it runs, and
// its log, history line and listing are there; a job that a live process
// holds, or one that has ended, is refused and left to its owner.
TEST_F(CliQueueTest, RunJobRunsOneJobAndRefusesHeldAndEndedOnes) {
    const std::string Shared = Dir / "shared queue";
    const std::string Script = Dir / "long.avs";
    ASSERT_TRUE(WriteFile(Script, "ColorBars(320, 240).AssumeFPS(25).Trim(0, 19999)\n"));
    const TOutcome AddShort = RunCli({"--queue-dir", Shared, "--enqueue", "--preset", "ultrafast",
                                      Clip(), "-o", Dir / "short.mkv"});
    ASSERT_EQ(AddShort.ExitCode, 0) << Described(AddShort);
    Env.Set("QUELLMARK_QUEUE_DIR", Shared);
    const TOutcome AddLong =
        RunCli({"--enqueue", "--preset", "medium", Script, "-o", Dir / "long.264"});
    ASSERT_EQ(AddLong.ExitCode, 0) << Described(AddLong);
    Env.Set("QUELLMARK_QUEUE_DIR", std::nullopt);
    const std::string Short = AddShort.Out.substr(0, AddShort.Out.find('\t'));
    const std::string Long = AddLong.Out.substr(0, AddLong.Out.find('\t'));
    EXPECT_FALSE(fs::exists(JobsFolder()));

    Env.Set("SLURMD_NODENAME", "n7");
    const TOutcome Ran = RunCli({"--queue-dir", Shared, "--run-job", Short});
    Env.Set("SLURMD_NODENAME", std::nullopt);
    ASSERT_EQ(Ran.ExitCode, 0) << Described(Ran);
    EXPECT_EQ(Ran.Out, "completed\t" + Clip() + "\t" + Dir / "short.mkv" + "\n");
    EXPECT_EQ(FrameCount(Dir / "short.mkv"), ClipFrames);
    const nlohmann::json Line = nlohmann::json::parse(ReadFile(Shared + "/history.jsonl"));
    EXPECT_EQ(Line["job_id"], Short);
    EXPECT_EQ(Line["node"], "n7");
    EXPECT_FALSE(Line["host"].get<std::string>().empty());
    EXPECT_NE(ReadFile(Shared + "/logs/" + Short + ".log").find("encoded"), std::string::npos);
    EXPECT_FALSE(fs::exists(HistoryFile()));

    TChildOptions Options;
    Options.OutputPath = Dir / "long.txt";
    Options.MergeErrors = true;
    TChild Holder({Cli, "--queue-dir", Shared, "--run-job", Long}, Options);
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(Dir / "long.264").empty(); }, 60s))
        << ReadFile(Dir / "long.txt");
    struct TCase {
        std::string Id;
        std::string Err;
    };
    const TCase Refused[] = {
        {Long, "quellmark-cli: the job is being run by another process\n"},
        {Short, "quellmark-cli: the job has ended: only a waiting job, or one whose run is gone, "
                "can run\n"},
        {"0123456789abcdef", "quellmark-cli: no job in the queue has that id\n"},
        {"../jobs/x", "quellmark-cli: no job in the queue has the id ../jobs/x\n"},
    };
    for (const TCase& Case : Refused) {
        const TOutcome Run = RunCli({"--queue-dir", Shared, "--run-job", Case.Id});
        EXPECT_EQ(Run.ExitCode, 2) << Described(Run);
        EXPECT_EQ(Run.Err, Case.Err);
    }
    const TOutcome List = RunCli({"--queue-dir", Shared, "--list-queue"});
    EXPECT_EQ(List.Out, "completed\t" + Clip() + "\t" + Dir / "short.mkv" + "\nrunning\t" + Script +
                            "\t" + Dir / "long.264" + "\n");
    ASSERT_EQ(::kill(Holder.Pid(), SIGTERM), 0);
    EXPECT_EQ(Holder.Finish(60s).ExitCode, 143) << ReadFile(Dir / "long.txt");
}

TEST_F(CliQueueTest, AnAbortedJobIsNamedAndRunsAgainOnceRequeued) {
    const std::string Script = Dir / "long.avs";
    const std::string Output = Dir / "long.264";
    const std::string ErrFile = Dir / "stderr.txt";
    struct TCase {
        int Signal;
        int Exit;
        std::string Name;
        // "" requeues by id.
        std::string State;
    };
    for (const TCase& Case :
         {TCase{SIGINT, 130, "SIGINT", "aborted"}, TCase{SIGTERM, 143, "SIGTERM", ""},
          TCase{SIGHUP, 143, "SIGHUP", "aborted"}, TCase{SIGQUIT, 131, "SIGQUIT", ""}}) {
        SCOPED_TRACE(Case.Name);
        fs::remove_all(State / "quellmark");
        fs::remove(Output);
        ASSERT_TRUE(WriteFile(Script, "ColorBars(320, 240).AssumeFPS(25).Trim(0, 19999)\n"));
        const TOutcome Add = RunCli({"--enqueue", "--preset", "medium", Script, "-o", Output});
        ASSERT_EQ(Add.ExitCode, 0) << Described(Add);
        const std::string Id = Add.Out.substr(0, Add.Out.find('\t'));
        TChildOptions Options;
        Options.OutputPath = ErrFile;
        Options.MergeErrors = true;
        TChild Runner({Cli, "--run-queue"}, Options);
        // Under way, and x264 has written the first frames.
        ASSERT_TRUE(WaitFor([&] { return !ReadFile(Output).empty(); }, 60s)) << ReadFile(ErrFile);
        ASSERT_EQ(::kill(Runner.Pid(), Case.Signal), 0);
        EXPECT_EQ(Runner.Finish(60s).ExitCode, Case.Exit) << ReadFile(ErrFile);
        const std::string Err = ReadFile(ErrFile);
        EXPECT_NE(Err.find("\nAborted by " + Case.Name +
                           ".\nA partial output file was left: " + Output + "\n"),
                  std::string::npos)
            << Err;
        EXPECT_EQ(HistoryResults(), std::vector<std::string>{"aborted"});
        ASSERT_EQ(Jobs().size(), 1u);
        EXPECT_EQ(Jobs()[0]["state"], "aborted");

        // Short now, so that the run again takes a moment.
        ASSERT_TRUE(WriteFile(Script, "ColorBars(320, 240).AssumeFPS(25).Trim(0, 29)\n"));
        const TOutcome Requeue = RunCli({"--requeue", Case.State.empty() ? Id : Case.State});
        EXPECT_EQ(Requeue.ExitCode, 0) << Described(Requeue);
        EXPECT_EQ(Requeue.Out, Id + "\t" + Script + "\t" + Output + "\n");
        const TOutcome Again = RunCli({"--run-queue"});
        EXPECT_EQ(Again.ExitCode, 0) << Described(Again);
        EXPECT_EQ(FrameCount(Output), 30);
        EXPECT_EQ(HistoryResults(), (std::vector<std::string>{"aborted", "completed"}));
    }
}

} // namespace
