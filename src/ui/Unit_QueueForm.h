#pragma once
// The queue window: the saved queue's jobs with their states, the ways to
// add, order, edit and remove them, and the run of every waiting job one
// after another in the progress window. The queue's runner runs on a worker
// of the window's, as it runs in quellmark-cli, while the window's loop goes
// on serving every window. The window is a view of the file:
// each change goes to the file first and the list is read back from it, so
// that quellmark-cli and other windows working on the same queue are seen.
// The queue can also go to a Slurm cluster, whose nodes change the file.

#include <QTreeWidget>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "queue/Unit_JobText.h"
#include "queue/Unit_QueueStore.h"
#include "queue/Unit_QueueRunner.h"
#include "queue/Unit_QueueViews.h"

class QFileSystemWatcher;
class QLabel;
class QPushButton;
class TClusterWatch;
struct TClusterNews;
class TDesktopNotifier;
class TForm_Progress;
class TSleepInhibitor;
class TWhenDoneBox;

// The job list, telling when the user has moved rows by dragging.
class TJobList : public QTreeWidget {
  public:
    using QTreeWidget::QTreeWidget;
    std::function<void()> OnDropped;
    // Del and Ctrl+Up/Down; true when the key was taken.
    std::function<bool(QKeyEvent*)> OnKey;

  protected:
    void keyPressEvent(QKeyEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;
};

// Each message the store has gathered, in a "Queue" box with Flags.
void ShowQueueMessages(QWidget* Owner, TQueueStore& Store, uint32_t Flags);

class TForm_Queue : public QWidget {
  public:
    TForm_Queue(TJobDesk& Desk, TForm_Progress& Progress, QWidget* Parent = nullptr,
                const std::string& QueueFolder = ::QueueFolder());
    // Waits for a running queue's current job and lets the run end there.
    ~TForm_Queue() override;

    TJobList* List_Jobs = nullptr;
    QLabel* Label_Totals = nullptr;
    QPushButton* Button_AddCurrent = nullptr;
    QPushButton* Button_AddFolder = nullptr;
    QPushButton* Button_Edit = nullptr;
    QPushButton* Button_Remove = nullptr;
    QPushButton* Button_Up = nullptr;
    QPushButton* Button_Down = nullptr;
    QPushButton* Button_Retry = nullptr;
    QPushButton* Button_Start = nullptr;
    QPushButton* Button_RunOnCluster = nullptr;
    QPushButton* Button_History = nullptr;
    TWhenDoneBox* Box_WhenDone = nullptr;

    TQueueStore& Store() { return QueueStore; }
    // Reads the file and shows it, keeping the selection.
    void Reload();
    bool Running() const { return QueueRunning; }
    // Why Slurm cannot be used from here ("" when it can); nullopt until
    // known.
    const std::optional<std::string>& SlurmProblem() const { return SlurmWhy; }
    // Jobs handed to Slurm by this window have not all ended yet.
    bool FollowingCluster() const { return ClusterWatch != nullptr; }
    // quellmark-cli as the nodes find it.
    std::string ClusterProgram;
    // The ids of the rows in their order.
    std::vector<std::string> ShownIds() const;
    void SelectJob(const std::string& Id);

    void Button_AddCurrentClick();
    void Button_AddFolderClick();
    // The folder batch with the main window's settings; lists what it left
    // out in a box. False when nothing could be added.
    bool AddFolder(const std::string& SourceFolder, const std::string& OutputFolder,
                   bool Recursive, const std::string& Container);
    void Button_EditClick();
    void Button_RemoveClick();
    void MoveSelected(int Step);
    void Button_RetryClick();
    // Starts the run and returns; the window's loop serves it.
    void Button_StartClick();
    // Hands the queue to Slurm and returns; the answer comes later.
    void Button_RunOnClusterClick();
    void Button_HistoryClick();
    // What the last queue run came to.
    std::optional<TQueueRunResult> LastRunResult;
    // The last queue run's "Stop after this job" or abort, which the
    // when-done action must not follow.
    bool LastRunStopped = false;

  protected:
    void closeEvent(QCloseEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

  private:
    void CreateControls();
    QWidget* CreateButtonColumn();
    void LayOutControls();
    void ConnectHandlers();
    void FileMaybeChanged();
    void ShowJobs(const TQueue& Queue);
    void ShowTotals(const TQueue& Queue);
    std::string StateText(const TQueueJob& Job) const;
    void ShowNodeColumn(const TQueue& Queue);
    int64_t SourceBytes(const TQueueJob& Job);
    void UpdateButtons();
    std::optional<TQueueJob> SelectedJob() const;
    bool ChangeQueue(const std::function<void(TQueue&)>& Change);
    void TakeOrderFromList();
    void RunOnWorker();
    void EndQueueRun(TQueueRunResult Result, const std::vector<std::string>& Messages);
    // Worker: Task on the window thread, waiting for it.
    void OnWindowThread(const std::function<void()>& Task);
    TQueueRunEvents RunEvents();
    void JobFinished(const TQueueJob& Job, const TWorkflowResult& Result);
    void ShowProgress(int32_t Percent);
    void FinishQueueRun(TQueueRunResult Result);
    void NotifyQueueEnd(TQueueRunResult Result);
    void TakeClusterNews(const TClusterNews& News);

    TJobDesk& Desk;
    TForm_Progress& Progress;
    TQueueStore QueueStore;
    QFileSystemWatcher* Watcher = nullptr;
    TDesktopNotifier* Notifier = nullptr;
    std::string ShownStamp;
    // The file as the list shows it.
    mutable TQueue ShownQueue;
    bool QueueRunning = false;
    // The running job of this window's own run and its measure.
    std::string RunningId;
    int32_t RunningPercent = 0;
    int32_t RunningPassesDone = 0;
    std::chrono::steady_clock::time_point RunningSince;
    // Seconds spent on each job this window has run, for the estimate.
    std::map<std::string, double> SpentSeconds;
    // Each source's size in bytes, by path.
    std::map<std::string, int64_t> SourceSizes;
    std::string LastOutput;
    // One lock across the whole run, not one per job: between two jobs the
    // machine would otherwise be free to sleep.
    std::unique_ptr<TSleepInhibitor> QueueSleepLock;
    std::thread RunWorker;
    std::optional<std::string> SlurmWhy;
    bool SlurmAsked = false;
    std::unique_ptr<TClusterWatch> ClusterWatch;
    // How the cluster run goes, after the totals; "" when none is followed.
    std::string ClusterNote;
};
