// Who runs a job: claims of processes that live, that were killed, and of
// another host whose lease runs or has run out; and writers and runners in
// several processes on one queue folder at once.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "TestKit.h"
#include "queue/Unit_QueueRunner.h"
#include "queue/Unit_QueueStore.h"
#include "support/Unit_ThisProcess.h"

namespace {

using namespace qm_test;
using namespace std::chrono_literals;

void StartRunning(TQueueJob& Job) {
    Job.State = TJobState::Running;
    Job.RunId = NewJobId();
}

TQueueJob AddJob(TQueueStore& Store, const std::string& Name) {
    const TQueueJob Job = NewQueueJob({"/videos/" + Name + ".avi", "/out/" + Name + ".mkv", {}});
    EXPECT_TRUE(Store.Update([&](TQueue& Queue) { Queue.Jobs.push_back(Job); }));
    return Job;
}

// A child that claims Id and then waits to be killed; returns its pid once
// the claim is saved.
pid_t ClaimInChild(const std::string& Folder, const std::string& Id) {
    int Pipe[2];
    if (::pipe(Pipe) != 0)
        return -1;
    const pid_t Child = ::fork();
    if (Child == 0) {
        ::close(Pipe[0]);
        TQueueStore Store(Folder);
        TQueueJob Job;
        const char Claimed = Store.Claim(Id, StartRunning, Job) == TClaimResult::Claimed ? 'y' : 'n';
        if (::write(Pipe[1], &Claimed, 1) == 1)
            ::pause();
        ::_exit(1);
    }
    ::close(Pipe[1]);
    char Claimed = 'n';
    const bool Ok = ::read(Pipe[0], &Claimed, 1) == 1 && Claimed == 'y';
    ::close(Pipe[0]);
    return Ok ? Child : -1;
}

void Kill(pid_t Child) {
    ::kill(Child, SIGKILL);
    ::waitpid(Child, nullptr, 0);
}

// The claim as another host would leave it, its lease running for Seconds.
void ClaimFromElsewhere(const TTempDir& Dir, const std::string& Id, int64_t Seconds) {
    const nlohmann::json Claim = {{"host", "elsewhere"},   {"pid", 1},
                                  {"started", 1},          {"run_id", "far"},
                                  {"node", "n9"},          {"slurm_job", "77"},
                                  {"until", int64_t(std::time(nullptr)) + Seconds}};
    fs::create_directories(Dir / "claims");
    ASSERT_TRUE(WriteFile(Dir / ("claims/" + Id + ".json"), Claim.dump()));
}

TEST(QueueClaim, OnThisHostTheProcessDecidesElsewhereTheLease) {
    TTempDir Dir;
    TQueueStore Store(Dir.Path());
    const std::string Id = AddJob(Store, "one").Id;
    TQueueJob Job;

    // A live holder keeps it; once killed, its job is free at once.
    const pid_t Holder = ClaimInChild(Dir.Path(), Id);
    ASSERT_GT(Holder, 0);
    EXPECT_EQ(Store.Claim(Id, StartRunning, Job), TClaimResult::Held);
    const TQueue Seen = Store.Load();
    ASSERT_TRUE(Seen.Jobs[0].Holder);
    EXPECT_EQ(Seen.Jobs[0].Holder->Pid, Holder);
    EXPECT_EQ(Seen.Jobs[0].Holder->Host, ThisHostName());
    Kill(Holder);
    ASSERT_EQ(Store.Claim(Id, StartRunning, Job), TClaimResult::Claimed);
    EXPECT_EQ(Job.Holder->Pid, ::getpid());

    // Another host's claim holds while its lease runs, whatever our pids.
    ClaimFromElsewhere(Dir, Id, 2);
    EXPECT_EQ(Store.Claim(Id, StartRunning, Job), TClaimResult::Held);
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(Store.Claim(Id, StartRunning, Job), TClaimResult::Claimed);

    // A job that ended is nobody's to claim.
    ASSERT_TRUE(Store.Finish(Id, Job.RunId, [](TQueueJob& Saved) {
        Saved.State = TJobState::Completed;
    }));
    EXPECT_EQ(Store.Claim(Id, StartRunning, Job), TClaimResult::NotWaiting);
    EXPECT_EQ(Store.Claim("nosuchjob", StartRunning, Job), TClaimResult::Missing);
    EXPECT_EQ(Store.Claim("../jobs/x", StartRunning, Job), TClaimResult::Missing);
}

// The keeper renews the lease past its length; a takeover meanwhile is
// noticed, and the run's end is then not saved over the new holder's.
TEST(QueueClaim, ARenewedLeaseHoldsAndATakenOverOneIsLost) {
    TScopedEnv Env;
    Env.Set("QUELLMARK_LEASE_SECONDS", "2");
    TTempDir Dir;
    TQueueStore Store(Dir.Path());
    const std::string Id = AddJob(Store, "one").Id;
    TQueueJob Job;
    ASSERT_EQ(Store.Claim(Id, StartRunning, Job), TClaimResult::Claimed);
    {
        const TLeaseKeeper Keeper(Dir.Path(), Id, Job.RunId);
        std::this_thread::sleep_for(3s);
        const std::optional<TJobHolder> Renewed = ReadJobHolder(Dir.Path(), Id);
        ASSERT_TRUE(Renewed);
        EXPECT_GT(Renewed->Until, Job.Holder->Until);
        EXPECT_FALSE(Keeper.Lost());

        ClaimFromElsewhere(Dir, Id, 60);
        EXPECT_TRUE(WaitFor([&] { return Keeper.Lost(); }, 5s));
    }
    EXPECT_FALSE(Store.Finish(Id, Job.RunId, [](TQueueJob& Saved) {
        Saved.State = TJobState::Completed;
    }));
    EXPECT_EQ(Store.Load().Jobs[0].State, TJobState::Running);
    EXPECT_EQ(ReadJobHolder(Dir.Path(), Id)->Host, "elsewhere");
}

// Plays each run back as completed and notes the job's output in a file
// that every process appends to.
class TNotingHost : public TRunHost {
  public:
    explicit TNotingHost(std::string RunsFile) : RunsFile(std::move(RunsFile)) {}
    TRunOutcome Run(const TRunRequest& Request) override {
        const std::string Line = Request.Job.OutputFile + "\n";
        const int Fd = ::open(RunsFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (Fd >= 0) {
            (void)::write(Fd, Line.data(), Line.size());
            ::close(Fd);
        }
        TRunOutcome Outcome;
        Outcome.Result = encCompleted;
        Outcome.Log = {"run"};
        return Outcome;
    }
    void Pause(std::chrono::milliseconds) override {}

  private:
    std::string RunsFile;
};

template <typename TBody> pid_t Spawn(TBody Body) {
    const pid_t Child = ::fork();
    if (Child == 0)
        ::_exit(Body() ? 0 : 1);
    return Child;
}

bool Succeeded(pid_t Child) {
    int Status = 0;
    return ::waitpid(Child, &Status, 0) == Child && WIFEXITED(Status) &&
           WEXITSTATUS(Status) == 0;
}

bool AllEnded(TQueueStore& Store, size_t Expected) {
    const TQueue Queue = Store.Load();
    return Queue.Jobs.size() == Expected &&
           std::all_of(Queue.Jobs.begin(), Queue.Jobs.end(),
                       [](const TQueueJob& Job) { return Job.State == TJobState::Completed; });
}

// Two writers add 200 jobs each, one at a time, while a queue runner and a
// process that runs single jobs by id take them: every job is kept and
// runs exactly once.
TEST(QueueClaim, WritersAndRunnersAtOnceLoseNothingAndRunNothingTwice) {
    constexpr int Writers = 2;
    constexpr int JobsEach = 200;
    constexpr size_t AllJobs = Writers * JobsEach;
    TTempDir Dir;
    const std::string Folder = Dir.Path();
    const std::string Runs = Dir / "runs.txt";
    std::vector<pid_t> Children;
    for (int W = 0; W < Writers; ++W)
        Children.push_back(Spawn([&] {
            TQueueStore Store(Folder);
            bool Ok = true;
            for (int J = 0; J < JobsEach; ++J)
                Ok = !AddJob(Store, std::to_string(W) + "-" + std::to_string(J)).Id.empty() && Ok;
            return Ok;
        }));
    const auto Deadline = std::chrono::steady_clock::now() + 120s;
    Children.push_back(Spawn([&] {
        TQueueStore Store(Folder);
        TNotingHost Host(Runs);
        while (!AllEnded(Store, AllJobs) && std::chrono::steady_clock::now() < Deadline)
            if (RunQueue(Store, Host) == TQueueRunResult::Unwritable)
                return false;
        return true;
    }));
    Children.push_back(Spawn([&] {
        TQueueStore Store(Folder);
        TNotingHost Host(Runs);
        while (!AllEnded(Store, AllJobs) && std::chrono::steady_clock::now() < Deadline)
            for (const TQueueJob& Job : Store.Load().Jobs)
                if (Job.State == TJobState::Waiting &&
                    RunQueueJob(Store, Host, Job.Id) == TQueueRunResult::Unwritable)
                    return false;
        return true;
    }));
    for (const pid_t Child : Children)
        EXPECT_TRUE(Succeeded(Child));

    TQueueStore Store(Folder);
    EXPECT_TRUE(AllEnded(Store, AllJobs));
    std::map<std::string, int> TimesRun;
    std::ifstream File(Runs);
    for (std::string Line; std::getline(File, Line);)
        ++TimesRun[Line];
    EXPECT_EQ(TimesRun.size(), AllJobs);
    for (const auto& [Output, Times] : TimesRun)
        EXPECT_EQ(Times, 1) << Output;
    EXPECT_TRUE(Store.TakeMessages().empty());
}

} // namespace
