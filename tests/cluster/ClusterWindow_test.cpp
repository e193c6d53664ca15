// The queue window hands its queue to the test cluster: the real
// quellmark-cli runs the jobs on the nodes, and the list shows where.

#include "MainRunFixture.h"
#include "SlurmCluster.h"

#include <QTreeWidget>
#include <algorithm>

#include "queue/Unit_Queue.h"
#include "ui/Unit_QueueForm.h"

namespace {

using namespace qm_test;
using namespace qm_ui_test;

class ClusterWindow : public TMainRunTest {
  protected:
    // Each test skips unless the cluster can run here. The window's tasks inherit the cluster
    // environment, and a 10-frame clip is made in Work.
    void SetUp() override {
        if (const std::string Why = TSlurmCluster::WhyNotHere(); !Why.empty())
            GTEST_SKIP() << Why;
        Cluster = std::make_unique<TSlurmCluster>();
        ASSERT_TRUE(Cluster->Ready()) << Cluster->Failure();
        // The tasks inherit this environment, the state folder with it.
        for (const auto& [Name, Value] : Cluster->ClientEnvironment())
            Env.Set(Name, Value);
        ASSERT_TRUE(MakeClip(Work / "clip.mkv", 10));
    }

    TForm_Queue& Queue() { return *Main->QueueWindow(); }

    // Finds a column by its header text, or returns -1 when no header matches.
    int ColumnNamed(const QString& Name) {
        for (int Column = 0; Column < Queue().List_Jobs->columnCount(); ++Column)
            if (Queue().List_Jobs->headerItem()->text(Column) == Name)
                return Column;
        return -1;
    }

    std::unique_ptr<TSlurmCluster> Cluster;
};

TEST_F(ClusterWindow, TwoJobsRunOnTheNodesAndTheListShowsWhere) {
    Main->Button_QueueClick();
    // The window hands its jobs to this program on the nodes.
    Queue().ClusterProgram = Bin + "/quellmark-cli";
    for (const char* Name : {"one.mkv", "two.mkv"}) {
        Choose(Work / "clip.mkv", Work / Name, rcCRF);
        Main->Button_AddToQueue->click();
    }
    // SlurmProblem stays unset until the window has checked the cluster. An empty text means it
    // found no problem.
    ASSERT_TRUE(WaitUntil([&] { return Queue().SlurmProblem().has_value(); }, 30000));
    ASSERT_EQ(*Queue().SlurmProblem(), "");
    ASSERT_TRUE(Queue().Button_RunOnCluster->isVisible());
    ASSERT_TRUE(Queue().Button_RunOnCluster->isEnabled());

    Queue().Button_RunOnCluster->click();
    // The test waits up to 90 s for the window to stop following the cluster.
    ASSERT_TRUE(WaitUntil([&] { return !Queue().FollowingCluster(); }, 90000))
        << StdStr(Queue().Label_Totals->text());
    EXPECT_TRUE(Boxes.Boxes.empty()) << Boxes.Boxes[0].Text;
    const TQueue Saved = TQueueStore().Load();
    ASSERT_EQ(Saved.Jobs.size(), 2u);
    // The list follows the file by itself.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return Queue().List_Jobs->topLevelItem(0)->text(0) == "Completed" &&
                   Queue().List_Jobs->topLevelItem(1)->text(0) == "Completed";
        },
        5000));
    const int Node = ColumnNamed("Node");
    ASSERT_GE(Node, 0);
    EXPECT_FALSE(Queue().List_Jobs->isColumnHidden(Node));
    const std::vector<std::string>& Names = TSlurmCluster::NodeNames();
    for (int Row = 0; Row < 2; ++Row) {
        const TQueueJob& Job = Saved.Jobs[size_t(Row)];
        EXPECT_EQ(Job.State, TJobState::Completed) << Job.Id;
        EXPECT_NE(std::find(Names.begin(), Names.end(), Job.Node), Names.end()) << Job.Node;
        // The cell reads "node (Slurm id)". For example, node "n2" with Slurm job "57" shows "n2
        // (Slurm 57)".
        EXPECT_EQ(StdStr(Queue().List_Jobs->topLevelItem(Row)->text(Node)),
                  Job.Node + " (Slurm " + Job.SlurmJob + ")");
        // Each output keeps the clip's 10 frames.
        EXPECT_EQ(FrameCount(Job.OutputFile), 10) << Job.OutputFile;
    }
}

} // namespace
