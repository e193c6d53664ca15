// What killed runs leave behind: the writers' new files named after
// processes that live on or have ended, names that only look like them,
// and the temporaries beside the queue's outputs while another process
// runs the queue.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "TestKit.h"
#include "queue/Unit_Leftovers.h"
#include "support/Unit_ThisProcess.h"

namespace {

using namespace qm_test;

enum class TKind { File, Folder, Link };

bool Make(const std::string& Path, TKind Kind, const std::string& LinkTarget) {
    switch (Kind) {
    case TKind::File:
        return WriteFile(Path, "x");
    case TKind::Folder:
        return fs::create_directories(Path);
    case TKind::Link:
        fs::create_symlink(LinkTarget, Path);
        return true;
    }
    return false;
}

bool Exists(const std::string& Path) {
    return fs::exists(fs::symlink_status(Path));
}

class Leftovers : public ::testing::Test {
  protected:
    Leftovers() {
        fs::create_directories(State);
        fs::create_directories(Jobs);
        fs::create_directories(Config);
        fs::create_directories(Out);
        Ended.Wait();
    }

    static TQueueJob Job(const std::string& Output, TJobState State) {
        TQueueJob Job = NewQueueJob({"/videos/in.avi", Output, TJobSettings{}});
        Job.State = State;
        return Job;
    }

    TTempDir Dir{"qm leftovers "};
    const std::string State = Dir / "state";
    const std::string Jobs = Dir / "state/jobs";
    const std::string Config = Dir / "config";
    const std::string Out = Dir / "out";
    // Reaped at once: its pid names no process any more.
    TChild Ended{{"true"}};
    // Killed at the end of the test.
    TChild Living{{"sleep", "60"}};
};

TEST_F(Leftovers, NewFilesOfEndedWritersGoAndThoseOfLivingOnesStay) {
    const std::string Dead = std::to_string(Ended.Pid());
    const std::string Live = std::to_string(Living.Pid());
    const std::string Host = ThisHostName();
    ASSERT_GT(Living.Pid(), 0);
    struct TCase {
        std::string Folder;
        std::string Name;
        TKind Kind;
        bool Goes;
    };
    const TCase Cases[] = {
        {State, "queue.json.new" + Dead + "-0", TKind::File, true},
        {State, "queue.json.new" + Dead + "-17", TKind::File, true},
        {State, "x264_x64.log.tmp" + Dead + "-3", TKind::File, true},
        {Config, "x264_x64.ini.tmp" + Dead + "-0", TKind::File, true},
        {State, "queue.json.new" + Live + "-0", TKind::File, false},
        {State, "x264_x64.log.tmp" + Live + "-1", TKind::File, false},
        {Config, "x264_x64.ini.tmp" + Live + "-2", TKind::File, false},
        // This build's names carry the host: only this host's writers are
        // judged, those of another machine sharing the folder stay.
        {State, "x264_x64.log.tmp-" + Host + "-" + Dead + "-3", TKind::File, true},
        {Config, "x264_x64.ini.tmp-" + Host + "-" + Dead + "-0", TKind::File, true},
        {Jobs, "0123abcd.json.new-" + Host + "-" + Dead + "-7", TKind::File, true},
        {Jobs, "0123abcd.json.new-" + Host + "-" + Live + "-7", TKind::File, false},
        {Jobs, "0123abcd.json.new-elsewhere-" + Dead + "-7", TKind::File, false},
        {State, "x264_x64.log.tmp-elsewhere-" + Dead + "-3", TKind::File, false},
        {Jobs, "0123abcd.json", TKind::File, false},
        // The test's own process lives too.
        {State, "queue.json.new" + std::to_string(::getpid()) + "-0", TKind::File, false},
        // Only the exact shape with digits.
        {State, "queue.json.newabc", TKind::File, false},
        {State, "queue.json.new12-", TKind::File, false},
        {State, "queue.json.new" + Dead, TKind::File, false},
        {State, "queue.json.new" + Dead + "-1x", TKind::File, false},
        {State, "queue.json.new" + Dead + "-", TKind::File, false},
        {State, "queue.json.new-" + Dead + "-0", TKind::File, false},
        {State, "queue.json.new0" + Dead + "-0", TKind::File, false},
        // No pid_t: cut down to one, it would name the ended process.
        {State, "queue.json.new" + std::to_string(Ended.Pid() + (int64_t(1) << 32)) + "-0",
         TKind::File, false},
        {State, "queue.json.new" + Dead + "-0.bak", TKind::File, false},
        {State, "history.jsonl.new" + Dead + "-0", TKind::File, false},
        {State, "queue.json", TKind::File, false},
        // Each folder its own writers: the settings are not in the state
        // folder, the queue not in the configuration folder.
        {State, "x264_x64.ini.tmp" + Dead + "-0", TKind::File, false},
        {Config, "queue.json.new" + Dead + "-0", TKind::File, false},
        // Only regular files, and a link is not followed.
        {State, "queue.json.new" + Dead + "-5", TKind::Folder, false},
        {State, "queue.json.new" + Dead + "-6", TKind::Link, false},
    };
    const std::string LinkTarget = Dir / "target";
    ASSERT_TRUE(WriteFile(LinkTarget, "kept"));
    for (const TCase& Case : Cases)
        ASSERT_TRUE(Make(Case.Folder + "/" + Case.Name, Case.Kind, LinkTarget)) << Case.Name;

    RemoveLeftovers(TQueue{}, false, State, State, Config);

    for (const TCase& Case : Cases)
        EXPECT_EQ(Exists(Case.Folder + "/" + Case.Name), !Case.Goes) << Case.Name;
    EXPECT_EQ(ReadFile(LinkTarget), "kept");
}

TEST_F(Leftovers, BesideAnOutputOnlyItsTemporariesGo) {
    TQueue Queue;
    Queue.Jobs = {Job(Out + "/a.mkv", TJobState::Completed),
                  Job(Out + "/odd.mkv", TJobState::Waiting), Job("rel.mkv", TJobState::Waiting)};
    struct TCase {
        std::string Path;
        TKind Kind;
        bool Goes;
    };
    const TCase Cases[] = {
        {Out + "/a.mkv.x264-stats.temp", TKind::File, true},
        {Out + "/a.mkv.x264-stats.mbtree.temp", TKind::File, true},
        {Out + "/a.mkv.qmux-tmp", TKind::File, true},
        // A 2-Pass job interrupted in its second pass resumes from these.
        {Out + "/a.mkv", TKind::File, false},
        {Out + "/a.mkv.x264-stats", TKind::File, false},
        {Out + "/a.mkv.x264-stats.mbtree", TKind::File, false},
        {Out + "/a.mkv.x264-stats.temp~", TKind::File, false},
        {Out + "/a.mkv.qmux-tmp.1", TKind::File, false},
        {Out + "/b.mkv.qmux-tmp", TKind::File, false},
        {Out + "/odd.mkv.x264-stats.temp", TKind::Folder, false},
        {Out + "/odd.mkv.qmux-tmp", TKind::Link, false},
        // Against which folder a relative output would count is unknown.
        {Out + "/rel.mkv.qmux-tmp", TKind::File, false},
    };
    const std::string LinkTarget = Dir / "target";
    ASSERT_TRUE(WriteFile(LinkTarget, "kept"));
    for (const TCase& Case : Cases)
        ASSERT_TRUE(Make(Case.Path, Case.Kind, LinkTarget)) << Case.Path;
    const fs::path WasIn = fs::current_path();
    fs::current_path(Out);

    RemoveLeftovers(Queue, false, State, State, Config);

    fs::current_path(WasIn);
    for (const TCase& Case : Cases)
        EXPECT_EQ(Exists(Case.Path), !Case.Goes) << Case.Path;
    EXPECT_EQ(ReadFile(LinkTarget), "kept");
}

// Holds the queue's run lock in a child of its own until killed.
class TLockHolder {
  public:
    explicit TLockHolder(const std::string& QueuePath) {
        int Pipe[2];
        if (::pipe(Pipe) != 0)
            return;
        Child = ::fork();
        if (Child == 0) {
            ::close(Pipe[0]);
            TQueueRunLock Lock(QueuePath);
            const char Held = Lock.TryAcquire() ? 'y' : 'n';
            if (::write(Pipe[1], &Held, 1) == 1)
                ::pause();
            ::_exit(1);
        }
        ::close(Pipe[1]);
        char Held = 'n';
        Holds = Child > 0 && ::read(Pipe[0], &Held, 1) == 1 && Held == 'y';
        ::close(Pipe[0]);
    }
    ~TLockHolder() { Stop(); }
    TLockHolder(const TLockHolder&) = delete;
    TLockHolder& operator=(const TLockHolder&) = delete;

    void Stop() {
        if (Child <= 0)
            return;
        ::kill(Child, SIGKILL);
        ::waitpid(Child, nullptr, 0);
        Child = -1;
    }
    bool Holds = false;

  private:
    pid_t Child = -1;
};

// The window at its start, while a quellmark-cli runs the queue and after
// it was killed with its job marked running.
TEST_F(Leftovers, TheTemporariesOfAJobThatAnotherProcessRunsStay) {
    TScopedEnv Env;
    Env.Set("XDG_STATE_HOME", State);
    Env.Set("XDG_CONFIG_HOME", Config);
    TQueueStore Store;
    struct TCase {
        const char* Name;
        std::vector<TJobState> States;
        bool StayWhileRunning;
    };
    const TCase Cases[] = {
        {"waiting", {TJobState::Waiting}, false},
        {"running", {TJobState::Running}, true},
        {"completed", {TJobState::Completed}, false},
        {"aborted", {TJobState::Aborted}, false},
        // Two jobs, one output: the running one writes it.
        {"shared", {TJobState::Waiting, TJobState::Running}, true},
    };
    ASSERT_TRUE(Store.Update([&](TQueue& Queue) {
        for (const TCase& Case : Cases)
            for (TJobState JobState : Case.States)
                Queue.Jobs.push_back(Job(Out + "/" + Case.Name + ".mkv", JobState));
    }));
    const auto MakeTemporaries = [&] {
        for (const TCase& Case : Cases)
            for (const std::string& Temp : OutputTemporaries(Out + "/" + Case.Name + ".mkv"))
                ASSERT_TRUE(WriteFile(Temp, "x")) << Temp;
    };
    const auto ExpectStaying = [&](bool RunningStay) {
        for (const TCase& Case : Cases)
            for (const std::string& Temp : OutputTemporaries(Out + "/" + Case.Name + ".mkv"))
                EXPECT_EQ(Exists(Temp), RunningStay && Case.StayWhileRunning) << Temp;
    };

    MakeTemporaries();
    TLockHolder Runner(Store.Folder());
    ASSERT_TRUE(Runner.Holds);
    EXPECT_EQ(LoadQueueRemovingLeftovers(Store).Jobs.front().OutputFile, Out + "/waiting.mkv");
    ExpectStaying(true);

    // Nobody runs the queue: a job still marked running died with its run.
    Runner.Stop();
    MakeTemporaries();
    LoadQueueRemovingLeftovers(Store);
    ExpectStaying(false);
    // The lock was let go again.
    {
        TQueueRunLock Next(Store.Folder());
        EXPECT_TRUE(Next.TryAcquire());
    }

    // A job that a live process claimed by itself writes its output, run
    // lock or not.
    const std::string Waiting = LoadQueueRemovingLeftovers(Store).Jobs.front().Id;
    TQueueJob Claimed;
    ASSERT_EQ(Store.Claim(
                  Waiting, [](TQueueJob& Job) { Job.State = TJobState::Running, Job.RunId = "r"; },
                  Claimed),
              TClaimResult::Claimed);
    MakeTemporaries();
    LoadQueueRemovingLeftovers(Store);
    for (const std::string& Temp : OutputTemporaries(Out + "/waiting.mkv"))
        EXPECT_TRUE(Exists(Temp)) << Temp;
}

} // namespace
