// The test cluster as the queue will meet it: the tasks of an array spread
// over its nodes, and a node that dies under running jobs.

#include "SlurmCluster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <sstream>

namespace {

using namespace qm_test;
using namespace std::chrono_literals;

class SlurmClusterTest : public testing::Test {
  protected:
    void SetUp() override {
        if (const std::string Why = TSlurmCluster::WhyNotHere(); !Why.empty())
            GTEST_SKIP() << Why;
        Cluster = std::make_unique<TSlurmCluster>();
        ASSERT_TRUE(Cluster->Ready()) << Cluster->Failure();
    }

    std::vector<std::string> LinesOf(const std::string& Name) const {
        std::istringstream Text(ReadFile((Cluster->Folder() / Name).string()));
        std::vector<std::string> Lines;
        for (std::string Line; std::getline(Text, Line);)
            Lines.push_back(Line);
        return Lines;
    }

    std::unique_ptr<TSlurmCluster> Cluster;
};

// Each look asks the controller: not too often.
bool Eventually(const std::function<bool()>& Condition, std::chrono::milliseconds Limit) {
    return WaitFor(Condition, Limit, 250ms);
}

bool IsNode(const std::string& Name) {
    const std::vector<std::string>& Nodes = TSlurmCluster::NodeNames();
    return std::find(Nodes.begin(), Nodes.end(), Name) != Nodes.end();
}

TEST_F(SlurmClusterTest, ArrayTasksAllRunAndSpreadOverTheNodes) {
    // Each node has one CPU: a task that holds it for a second pushes the
    // next ones elsewhere.
    ASSERT_TRUE(Cluster->Sbatch({"--array=0-5", "--output=/dev/null", "--wrap",
                                 "echo $SLURMD_NODENAME > task-$SLURM_ARRAY_TASK_ID; sleep 1"}));
    ASSERT_TRUE(Cluster->WaitForJobsDone(60s));
    std::set<std::string> Used;
    for (int Task = 0; Task < 6; ++Task) {
        const std::vector<std::string> Node = LinesOf("task-" + std::to_string(Task));
        ASSERT_EQ(Node.size(), 1u) << "task " << Task;
        EXPECT_TRUE(IsNode(Node[0])) << "task " << Task << " ran on '" << Node[0] << "'";
        Used.insert(Node[0]);
    }
    EXPECT_GE(Used.size(), 2u);
}

TEST_F(SlurmClusterTest, NodeDeathRequeuesOrFailsTheJobsOnIt) {
    // Each job notes its node when it starts, then runs for long.
    struct TCase {
        std::string Flag;
        std::string StateAfter; // once the controller has given the node up
        bool RunsAgain;
        long Job = -1;
        std::string Node{};
    };
    // The job that runs again comes first: by the time it has, the other
    // would have too.
    TCase Cases[] = {{"--requeue", "RUNNING", true}, {"--no-requeue", "NODE_FAIL", false}};
    for (TCase& Case : Cases) {
        const std::optional<long> Job =
            Cluster->Sbatch({Case.Flag, "--output=/dev/null", "--wrap",
                             "echo $SLURMD_NODENAME >> runs" + Case.Flag + "; sleep 120"});
        ASSERT_TRUE(Job) << Case.Flag;
        Case.Job = *Job;
    }
    for (TCase& Case : Cases) {
        ASSERT_TRUE(Eventually([&] { return !LinesOf("runs" + Case.Flag).empty(); }, 30s))
            << Case.Flag;
        Case.Node = LinesOf("runs" + Case.Flag)[0];
        EXPECT_EQ(Cluster->NodeOf(Case.Job), Case.Node) << Case.Flag;
    }
    ASSERT_NE(Cases[0].Node, Cases[1].Node);
    std::set<std::string> Survivors(TSlurmCluster::NodeNames().begin(),
                                    TSlurmCluster::NodeNames().end());
    for (const TCase& Case : Cases) {
        ASSERT_TRUE(Cluster->KillNode(Case.Node)) << Case.Node;
        Survivors.erase(Case.Node);
    }

    // Down and not responding: the controller has given the nodes up.
    for (const TCase& Case : Cases)
        EXPECT_TRUE(Eventually([&] { return Cluster->NodeStates()[Case.Node] == "down*"; }, 60s))
            << Case.Node << " is " << Cluster->NodeStates()[Case.Node];
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Flag);
        std::vector<std::string> Runs = {Case.Node};
        if (Case.RunsAgain)
            Runs.push_back(*Survivors.begin());
        EXPECT_TRUE(Eventually([&] { return LinesOf("runs" + Case.Flag) == Runs; }, 30s))
            << testing::PrintToString(LinesOf("runs" + Case.Flag));
        EXPECT_EQ(Cluster->JobState(Case.Job), Case.StateAfter);
    }
}

} // namespace
