// The queue on the test cluster with the real quellmark-cli and x264: jobs
// spread over the nodes, a node that dies under a job, and a submission
// that returns at once and is followed with --list-queue.

#include "SlurmCluster.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

namespace {

using namespace qm_test;
using namespace std::chrono_literals;

// The command-line program under test. Every test runs it as a child process, with no shell in
// between.
const std::string Cli = std::string(QM_BIN_DIR) + "/quellmark-cli";
// Each encoded output must keep every one of these frames.
constexpr int ClipFrames = 50;

class ClusterQueueTest : public testing::Test {
  protected:
    // The clip is made once for the whole suite. It is 50 lossless ffv1 frames at 25 fps, so 2 s
    // of 160x90 video.
    static void SetUpTestSuite() {
        Clips = std::make_unique<TTempDir>("qm cluster clips ");
        ASSERT_TRUE(
            MakeTestVideo(*Clips / "clip.mkv", "160x90", "25", ClipFrames, {"-c:v", "ffv1"}));
    }
    static void TearDownTestSuite() { Clips.reset(); }

    // Each test skips unless the cluster can run here, and otherwise gets a fresh cluster of its
    // own.
    void SetUp() override {
        if (const std::string Why = TSlurmCluster::WhyNotHere(); !Why.empty())
            GTEST_SKIP() << Why;
        Cluster = std::make_unique<TSlurmCluster>();
        ASSERT_TRUE(Cluster->Ready()) << Cluster->Failure();
        // The tasks inherit the submitter's environment, as on a cluster
        // whose nodes share the home folders.
        for (const auto& [Name, Value] : Cluster->ClientEnvironment())
            Env.Set(Name, Value);
        // Each test keeps its state and cache inside its own scratch folder, so tests share none
        // of it.
        Env.Set("XDG_STATE_HOME", Dir / "state");
        Env.Set("XDG_CACHE_HOME", Dir / "cache");
    }

    static std::string Clip() { return *Clips / "clip.mkv"; }
    // The folder name holds a blank. The arguments reach posix_spawnp with no shell, so the blank
    // needs no quoting.
    std::string Queue() const { return Dir / "shared queue"; }

    // The queue folder always comes first, ahead of the test's own arguments.
    TOutcome RunCli(std::vector<std::string> Args, std::chrono::seconds Limit = 120s) const {
        Args.insert(Args.begin(), {Cli, "--queue-dir", Queue()});
        return RunProgram(Args, {}, Limit);
    }

    // Adds a job; its id.
    std::string Enqueue(const std::vector<std::string>& Args) const {
        std::vector<std::string> All = {"--enqueue", "--preset", "ultrafast"};
        All.insert(All.end(), Args.begin(), Args.end());
        const TOutcome Added = RunCli(All);
        EXPECT_EQ(Added.ExitCode, 0) << Added.Err;
        // The id is the text before the first tab. For example, "ab12\t..." gives "ab12". Output
        // without a tab is returned whole.
        return Added.Out.substr(0, Added.Out.find('\t'));
    }

    std::vector<nlohmann::json> History() const {
        std::vector<nlohmann::json> Lines;
        std::ifstream File(Queue() + "/history.jsonl");
        for (std::string Line; std::getline(File, Line);)
            Lines.push_back(nlohmann::json::parse(Line));
        return Lines;
    }

    // What the tasks printed, for a failure's message.
    std::string TaskOutput() const {
        std::string Text;
        if (fs::is_directory(Queue() + "/logs"))
            for (const std::string& Name : FolderContents(Queue() + "/logs"))
                if (Name.starts_with("slurm-"))
                    Text += "--- " + Name + "\n" + ReadFile(Queue() + "/logs/" + Name);
        return Text;
    }

    nlohmann::json Listed() const {
        const TOutcome List = RunCli({"--list-queue", "--json"});
        return nlohmann::json::parse(List.Out, nullptr, false);
    }

    // Members are destroyed in reverse order. The cluster goes first, so its daemons and tasks are
    // gone before the environment is restored and the folder is removed.
    static inline std::unique_ptr<TTempDir> Clips;
    TTempDir Dir{"qm cluster "};
    TScopedEnv Env;
    std::unique_ptr<TSlurmCluster> Cluster;
};

TEST_F(ClusterQueueTest, SixJobsRunWholeOnSeveralNodes) {
    for (int I = 0; I < 6; ++I)
        Enqueue({Clip(), "-o", Dir / ("out " + std::to_string(I) + ".mkv")});
    // Without --detach the command returns only after the jobs have run, so the history can be
    // read straight afterwards.
    const TOutcome Run = RunCli({"--run-queue", "--slurm"});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Out << Run.Err << TaskOutput();
    std::set<std::string> Nodes;
    for (const nlohmann::json& Line : History()) {
        EXPECT_EQ(Line["result"], "completed");
        Nodes.insert(Line["node"].get<std::string>());
    }
    EXPECT_EQ(History().size(), 6u);
    // Every node has one CPU, so six jobs cannot all land on one node.
    EXPECT_GE(Nodes.size(), 2u);
    for (int I = 0; I < 6; ++I)
        EXPECT_EQ(FrameCount(Dir / ("out " + std::to_string(I) + ".mkv")), ClipFrames) << I;
    for (const nlohmann::json& Job : Listed()["jobs"]) {
        EXPECT_EQ(Job["state"], "completed");
        EXPECT_TRUE(Nodes.contains(Job["node"].get<std::string>())) << Job.dump();
        // Slurm names an array task JOB_TASK, so the '_' shows that each job ran as a task of an
        // array.
        EXPECT_NE(Job["slurm_job"].get<std::string>().find('_'), std::string::npos);
    }
}

// The node running the job dies with it: Slurm gives the node up and
// starts the job again elsewhere, where it completes once and whole.
TEST_F(ClusterQueueTest, AJobOnANodeThatDiesCompletesOnAnotherOnce) {
    const std::string Script = Dir / "long.avs";
    // Trim(0, 2999) is inclusive, which gives 3000 frames. With the slow preset, this keeps a node
    // busy long enough to be killed mid-job.
    ASSERT_TRUE(WriteFile(Script, "ColorBars(320, 240).AssumeFPS(25).Trim(0, 2999)\n"));
    const std::string Output = Dir / "long.264";
    const std::string Id = Enqueue({"--preset", "slow", Script, "-o", Output});
    TChildOptions Options;
    Options.OutputPath = Dir / "watch.txt";
    Options.MergeErrors = true;
    // The queue runs in the foreground in a child process. Its output goes to watch.txt, which is
    // shown when a step fails.
    TChild Watch({Cli, "--queue-dir", Queue(), "--run-queue", "--slurm"}, Options);
    std::string Node;
    ASSERT_TRUE(WaitFor(
        [&] {
            const nlohmann::json Jobs = Listed()["jobs"];
            // The test waits until the job runs and has written output, so that the kill lands in
            // the middle of an encode.
            if (Jobs.size() != 1 || Jobs[0]["state"] != "running" || ReadFile(Output).empty())
                return false;
            Node = Jobs[0]["node"];
            return true;
        },
        60s, 250ms))
        << ReadFile(Dir / "watch.txt");
    ASSERT_TRUE(Cluster->KillNode(Node));

    const TOutcome Watched = Watch.Finish(180s);
    EXPECT_EQ(Watched.ExitCode, 0) << ReadFile(Dir / "watch.txt") << TaskOutput();
    const std::vector<nlohmann::json> Lines = History();
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_EQ(Lines[0]["result"], "completed");
    EXPECT_EQ(Lines[0]["job_id"], Id);
    // The one completed run happened on a node other than the killed one, and its output holds all
    // 3000 frames.
    EXPECT_NE(Lines[0]["node"], Node);
    EXPECT_EQ(FrameCount(Output), 3000);
}

TEST_F(ClusterQueueTest, ADetachedSubmissionIsFollowedWithTheList) {
    std::set<std::string> Ids;
    for (int I = 0; I < 3; ++I)
        Ids.insert(Enqueue({Clip(), "-o", Dir / ("out " + std::to_string(I) + ".mkv")}));
    const TOutcome Submit = RunCli({"--run-queue", "--slurm", "--detach"});
    ASSERT_EQ(Submit.ExitCode, 0) << Submit.Err;
    std::set<std::string> Submitted;
    // Each line contributes the text before its tab. For example, "a1\tx\nb2\ty\n" yields "a1" and
    // then "b2". After the final newline At equals the size, so no empty entry is added.
    for (size_t At = 0; At < Submit.Out.size();) {
        const size_t End = Submit.Out.find('\n', At);
        Submitted.insert(Submit.Out.substr(At, Submit.Out.find('\t', At) - At));
        At = End == std::string::npos ? Submit.Out.size() : End + 1;
    }
    EXPECT_EQ(Submitted, Ids);
    // The submission has already returned, so completion is seen only through --list-queue.
    ASSERT_TRUE(WaitFor(
        [&] {
            const nlohmann::json Jobs = Listed()["jobs"];
            return std::all_of(Jobs.begin(), Jobs.end(), [](const nlohmann::json& Job) {
                return Job["state"] == "completed";
            });
        },
        60s, 500ms));
    for (const nlohmann::json& Job : Listed()["jobs"]) {
        EXPECT_FALSE(Job["node"].get<std::string>().empty());
        EXPECT_FALSE(Job["slurm_job"].get<std::string>().empty());
    }
    // Nothing is left to hand over: a second submission has no job.
    const TOutcome Again = RunCli({"--run-queue", "--slurm", "--detach"});
    // A second detached submission finds no job left to hand over and prints nothing.
    EXPECT_EQ(Again.ExitCode, 0) << Again.Err;
    EXPECT_EQ(Again.Out, "");
}

} // namespace
