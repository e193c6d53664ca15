/*
 * The queue window: it shows the jobs of a queue folder as a list, edits them through the queue
 * store, and runs them either here, one after another, or by handing them to Slurm. A local run
 * starts a worker thread that calls RunQueue on a store of its own. Each job's runs go through
 * TQueueRunHost, which posts the request to the progress window's thread and blocks until the
 * outcome comes back. The worker's events reach this window through blocking queued calls, so
 * RunningId, RunningPercent and the timings are only touched on the window thread. The list
 * reloads whenever the queue store's stamp differs from the one last shown, and EndQueueRun joins
 * the worker and carries out the when-done choice.
 */
#include "Unit_QueueForm.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDropEvent>
#include <QFileSystemWatcher>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "Unit_AddFolderForm.h"
#include "Unit_Application.h"
#include "Unit_ClusterWatch.h"
#include "Unit_DesktopNotify.h"
#include "Unit_PathColumns.h"
#include "Unit_Progress.h"
#include "Unit_SleepInhibit.h"
#include "Unit_WhenDoneActions.h"
#include "Unit_WhenDoneBox.h"
#include "encode/Unit_PreRunCheck.h"
#include "encode/Unit_RunHeader.h"
#include "queue/Unit_FolderBatch.h"
#include "queue/Unit_QueueEstimate.h"
#include "queue/Unit_QueueRetry.h"
#include "queue/Unit_WhenDone.h"
#include "support/Brennvale_MessageBox.h"
#include "support/Brennvale_Paths.h"
#include "support/Brennvale_ToolzPlatform.h"
#include "support/Unit_Text.h"

namespace {

// ColumnCount follows the last column, so it counts them: five.
enum TColumn { ColState, ColNode, ColSource, ColOutput, ColSettings, ColumnCount };

// The end of one run, from the window thread to the runner's worker.
class TRunHandOver {
  public:
    // Only the first outcome is kept; any later Give leaves it as it is and only wakes the waiters
    // again.
    void Give(const TRunOutcome& Outcome) {
        const std::lock_guard Lock(Mutex);
        if (!Ended)
            Ended = Outcome;
        Changed.notify_all();
    }
    // Blocks until some outcome has been given, then returns a copy of it.
    TRunOutcome Wait() {
        std::unique_lock Lock(Mutex);
        Changed.wait(Lock, [this] { return Ended.has_value(); });
        return *Ended;
    }

  private:
    std::mutex Mutex;
    std::condition_variable Changed;
    std::optional<TRunOutcome> Ended;
};

// Gives the hand-over an empty outcome when the window dropped the run
// unseen, so that the worker never waits for nothing.
struct TRunAnswer {
    explicit TRunAnswer(std::shared_ptr<TRunHandOver> HandOver) : HandOver(std::move(HandOver)) {}
    TRunAnswer(const TRunAnswer&) = delete;
    TRunAnswer& operator=(const TRunAnswer&) = delete;
    // Runs when the last copy of the shared answer goes; an outcome given earlier stays, because
    // Give keeps only the first.
    ~TRunAnswer() { HandOver->Give({}); }
    std::shared_ptr<TRunHandOver> HandOver;
};

// The host of a queue's runs, called on the runner's worker: each run in
// the progress window, which the queue has made modeless, closing itself
// and telling nobody.
class TQueueRunHost : public TRunHost {
  public:
    explicit TQueueRunHost(TForm_Progress& Progress) : Progress(Progress) {}
    // Worker thread: the request is copied with AutoClose on and notifications off, and this call
    // blocks until the hand-over holds an outcome.
    TRunOutcome Run(const TRunRequest& Request) override {
        TRunRequest Quiet = Request;
        Quiet.AutoClose = true;
        Quiet.Notify = TRunNotify::Never;
        const auto HandOver = std::make_shared<TRunHandOver>();
        const auto Answer = std::make_shared<TRunAnswer>(HandOver);
        // Progress is a QObject, so a queued call runs the lambda on its thread, the only one that
        // may touch its widgets.
        QMetaObject::invokeMethod(
            &Progress,
            [this, Quiet, Answer] {
                // StartQueueRun returns at once; the callback gives the outcome later, from the
                // window thread, once the run has ended.
                Progress.StartQueueRun(Quiet, [Answer](const TRunOutcome& Outcome) {
                    Answer->HandOver->Give(Outcome);
                });
            },
            Qt::QueuedConnection);
        return HandOver->Wait();
    }
    // A queue runs no benchmark.
    void Pause(std::chrono::milliseconds) override {}

  private:
    TForm_Progress& Progress;
};

// Used both for the state column and, lowercased, for the totals line; a value outside the enum
// gives "".
const char* StateWord(TJobState State) {
    switch (State) {
    case TJobState::Waiting: return "Waiting";
    case TJobState::Running: return "Running";
    case TJobState::Completed: return "Completed";
    case TJobState::Failed: return "Failed";
    case TJobState::Aborted: return "Aborted";
    case TJobState::Skipped: return "Skipped";
    }
    return "";
}

// "n2 (Slurm 123_4)", the node or the task alone while the other is
// unknown; "" for a job that never saw a node.
std::string NodeText(const TQueueJob& Job) {
    // No Slurm task: the node alone, which may be "". Task 123_4 with node n2 gives "n2 (Slurm
    // 123_4)"; with no node, "Slurm 123_4".
    if (Job.SlurmJob.empty())
        return Job.Node;
    const std::string Task = "Slurm " + Job.SlurmJob;
    return Job.Node.empty() ? Task : Job.Node + " (" + Task + ")";
}

// The folders a batch could not read, as a paragraph; "" when none.
std::string UnreadableText(const TFolderBatch& Batch) {
    if (Batch.Unreadable.empty())
        return "";
    std::string Text = "These folders could not be read, so any sources in them were left out:\n";
    // One line per folder, with the reason it could not be read.
    for (const TUnreadableFolder& Folder : Batch.Unreadable)
        Text += "\n" + Folder.Folder + ": " + Folder.Reason;
    return Text;
}

// What the batch left out, for one box; "" when nothing.
std::string LeftOutText(const TFolderBatch& Batch) {
    // The skipped outputs come first, then the unreadable folders; the blank line between them is
    // added only when both are present.
    std::string Text;
    if (!Batch.Skipped.empty()) {
        Text = "These outputs exist already or are taken by another job, so their sources were "
               "left out:\n";
        for (const std::string& Output : Batch.Skipped)
            Text += "\n" + Output;
    }
    const std::string Unreadable = UnreadableText(Batch);
    if (!Text.empty() && !Unreadable.empty())
        Text += "\n\n";
    return Text + Unreadable;
}

} // namespace

// OnKey gets the key first and returns true when it handled it; any other key, such as a plain Up,
// gets the list's own handling.
void TJobList::keyPressEvent(QKeyEvent* Event) {
    if (!OnKey || !OnKey(Event))
        QTreeWidget::keyPressEvent(Event);
}

void TJobList::dropEvent(QDropEvent* Event) {
    // The base class moves the row first, so OnDropped sees the list already in its new order.
    QTreeWidget::dropEvent(Event);
    if (OnDropped)
        OnDropped();
}

// Drains the store's messages, one box each; Flags chooses the buttons and icon.
void ShowQueueMessages(QWidget* Owner, TQueueStore& Store, uint32_t Flags) {
    for (const std::string& Message : Store.TakeMessages())
        ShowMessageBox(Owner, Message, "Queue", Flags);
}

TForm_Queue::TForm_Queue(TJobDesk& Desk, TForm_Progress& Progress, QWidget* Parent,
                         const std::string& QueueFolder)
    : QWidget(Parent, Qt::Window), ClusterProgram(GetAppDirectory() + PathDelim + "quellmark-cli"),
      Desk(Desk), Progress(Progress), QueueStore(QueueFolder) {
    setObjectName("Form_Queue");
    setWindowTitle("Queue - Quellmark");
    CreateControls();
    LayOutControls();
    ConnectHandlers();
    LetEnterPressButtons(this);
    // Sizes are designed for a 13-pixel font and scaled with it: at a 26-pixel font height, 900
    // becomes 1800.
    const int Unit = std::max(13, fontMetrics().height());
    resize(900 * Unit / 13, 380 * Unit / 13);
    Reload();
    // Lets changes made elsewhere in the program, such as a job added from the main window, show
    // here.
    Desk.QueueEvents().OnChanged([this] { Reload(); });
}

// The window goes only with the program, which refuses to end while a queue
// runs; whatever is left of a run ends after its current job.
TForm_Queue::~TForm_Queue() {
    if (!RunWorker.joinable())
        return;
    // The queue reads this flag between jobs, so the run ends after its current job.
    Progress.Button_StopAfter->setChecked(true);
    // The worker's blocking calls and the queued EndQueueRun, which clears QueueRunning, can only
    // run on this thread, so events are processed while waiting; a bare wait would never end.
    while (QueueRunning)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    RunWorker.join();
}

void TForm_Queue::CreateControls() {
    List_Jobs = new TJobList(this);
    List_Jobs->setObjectName("List_Jobs");
    List_Jobs->setColumnCount(ColumnCount);
    List_Jobs->setHeaderLabels({"State", "Node", "Source", "Output", "Settings"});
    List_Jobs->setRootIsDecorated(false);
    List_Jobs->setUniformRowHeights(true);
    List_Jobs->setSelectionMode(QAbstractItemView::SingleSelection);
    List_Jobs->setDragDropMode(QAbstractItemView::InternalMove);
    List_Jobs->setDefaultDropAction(Qt::MoveAction);
    List_Jobs->header()->setStretchLastSection(true);
    // The source and output columns are the ones given to ElidePathsAtStart.
    ElidePathsAtStart(List_Jobs, {ColSource, ColOutput});
    const int Unit = std::max(13, fontMetrics().height());
    List_Jobs->header()->resizeSection(ColState, 100 * Unit / 13);
    List_Jobs->header()->resizeSection(ColNode, 120 * Unit / 13);
    // Shown once a job has been handed to Slurm.
    List_Jobs->setColumnHidden(ColNode, true);
    List_Jobs->header()->resizeSection(ColSource, 200 * Unit / 13);
    List_Jobs->header()->resizeSection(ColOutput, 200 * Unit / 13);
    Label_Totals = new QLabel(this);
    Label_Totals->setObjectName("Label_Totals");
    Box_WhenDone = new TWhenDoneBox(this);
    Box_WhenDone->setObjectName("Box_WhenDone");
    Notifier = new TDesktopNotifier(this);
    Watcher = new QFileSystemWatcher(this);
    // Job files are replaced, never written in place: their folder tells.
    ToolzPlatform::MakeFolderPath(QueueStore.JobsFolder());
    Watcher->addPath(QStr(QueueStore.Folder()));
    Watcher->addPath(QStr(QueueStore.JobsFolder()));
}

QWidget* TForm_Queue::CreateButtonColumn() {
    auto* Column = new QWidget(this);
    auto* Layout = new QVBoxLayout(Column);
    Layout->setContentsMargins(0, 0, 0, 0);
    // Adds each button to the column in call order; the stretch added after Retry pushes History
    // to the bottom.
    const auto Make = [&](const char* Name, const char* Text, const char* Hint) {
        auto* Button = new QPushButton(Text, Column);
        Button->setObjectName(Name);
        Button->setToolTip(Hint);
        Button->setAutoDefault(false);
        Layout->addWidget(Button);
        return Button;
    };
    Button_AddCurrent = Make("Button_AddCurrent", "&Add to queue",
                             "Adds the main window's source, output and settings as a job.");
    Button_AddFolder = Make("Button_AddFolder", "Add &folder...",
                            "Adds every source file of a folder, with the main window's settings.");
    Button_Edit = Make("Button_Edit", "&Edit",
                       "Puts the waiting job into the main window to change it there.");
    Button_Remove = Make("Button_Remove", "&Remove", "Removes the job from the queue (Del).");
    Button_Up = Make("Button_Up", "Move &up", "Moves the job up (Ctrl+Up).");
    Button_Down = Make("Button_Down", "Move &down", "Moves the job down (Ctrl+Down).");
    Button_Retry = Make("Button_Retry", "Re&try", "Makes a failed or aborted job wait again.");
    Layout->addStretch(1);
    Button_History = Make("Button_History", "&History...", "Shows the jobs run so far.");
    return Column;
}

void TForm_Queue::LayOutControls() {
    auto* Top = new QHBoxLayout;
    Top->addWidget(List_Jobs, 1);
    Top->addWidget(CreateButtonColumn());
    Button_Start = new QPushButton("&Start queue", this);
    Button_Start->setObjectName("Button_Start");
    Button_Start->setToolTip("Runs the waiting jobs one after another.");
    Button_RunOnCluster = new QPushButton("Run on &cluster", this);
    Button_RunOnCluster->setObjectName("Button_RunOnCluster");
    Button_RunOnCluster->setToolTip(
        "Hands the waiting jobs to Slurm, which runs them on the cluster's nodes.");
    // Until Slurm has answered.
    Button_RunOnCluster->hide();
    // The estimate has a line of its own, and the command room to grow.
    auto* Bottom = new QHBoxLayout;
    // The stretch factor gives the when-done box all the width the two buttons leave.
    Bottom->addWidget(Box_WhenDone, 1);
    Bottom->addWidget(Button_RunOnCluster);
    Bottom->addWidget(Button_Start);
    auto* Layout = new QVBoxLayout(this);
    Layout->addLayout(Top, 1);
    Layout->addWidget(Label_Totals);
    Layout->addLayout(Bottom);
}

void TForm_Queue::ConnectHandlers() {
    connect(Button_AddCurrent, &QPushButton::clicked, this, [this] { Button_AddCurrentClick(); });
    connect(Button_AddFolder, &QPushButton::clicked, this, [this] { Button_AddFolderClick(); });
    connect(Button_Edit, &QPushButton::clicked, this, [this] { Button_EditClick(); });
    connect(Button_Remove, &QPushButton::clicked, this, [this] { Button_RemoveClick(); });
    connect(Button_Up, &QPushButton::clicked, this, [this] { MoveSelected(-1); });
    connect(Button_Down, &QPushButton::clicked, this, [this] { MoveSelected(1); });
    connect(Button_Retry, &QPushButton::clicked, this, [this] { Button_RetryClick(); });
    connect(Button_Start, &QPushButton::clicked, this, [this] { Button_StartClick(); });
    connect(Button_RunOnCluster, &QPushButton::clicked, this,
            [this] { Button_RunOnClusterClick(); });
    connect(Button_History, &QPushButton::clicked, this, [this] { Button_HistoryClick(); });
    connect(List_Jobs, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    connect(List_Jobs, &QTreeWidget::itemActivated, this, [this] { Button_EditClick(); });
    List_Jobs->OnDropped = [this] { TakeOrderFromList(); };
    List_Jobs->OnKey = [this](QKeyEvent* Event) {
        // Control means Ctrl alone, so Ctrl+Shift+Up still reaches the list.
        const bool Control = Event->modifiers() == Qt::ControlModifier;
        if (Event->key() == Qt::Key_Delete && Event->modifiers() == Qt::NoModifier)
            Button_RemoveClick();
        else if (Control && (Event->key() == Qt::Key_Up || Event->key() == Qt::Key_Down))
            MoveSelected(Event->key() == Qt::Key_Up ? -1 : 1);
        else
            return false;
        // True tells TJobList that the key was used; false passes it to the list.
        return true;
    };
    // Either watched folder may signal; FileMaybeChanged decides whether anything new is there.
    connect(Watcher, &QFileSystemWatcher::directoryChanged, this, [this] { FileMaybeChanged(); });
}

void TForm_Queue::FileMaybeChanged() {
    // A change this window already shows, such as its own save followed by Reload, leaves the
    // stamp equal and costs no second read.
    if (QueueStore.Stamp() != ShownStamp)
        Reload();
}

void TForm_Queue::Reload() {
    // Stamped first: a change during the read shows at the next look.
    ShownStamp = QueueStore.Stamp();
    ShownQueue = QueueStore.Load();
    const TQueue& Queue = ShownQueue;
    // Problems the load met are shown as warnings before the list is rebuilt.
    ShowQueueMessages(this, QueueStore, MB_OK | MB_ICONWARNING);
    ShowJobs(Queue);
    ShowNodeColumn(Queue);
    ShowTotals(Queue);
    // Last, because the buttons depend on the selection that ShowJobs restores.
    UpdateButtons();
}

void TForm_Queue::ShowJobs(const TQueue& Queue) {
    // Taken before clear, which drops the current item; the job is selected again by id, and
    // nothing is selected when it has gone from the file.
    const std::optional<TQueueJob> Selected = SelectedJob();
    List_Jobs->clear();
    for (const TQueueJob& Job : Queue.Jobs) {
        auto* Item = new QTreeWidgetItem(List_Jobs);
        Item->setText(ColState, QStr(StateText(Job)));
        Item->setText(ColNode, QStr(NodeText(Job)));
        Item->setToolTip(ColNode, QStr(NodeText(Job)));
        Item->setText(ColSource, QStr(Job.SourceFile));
        Item->setText(ColOutput, QStr(Job.OutputFile));
        Item->setText(ColSettings, QStr(JobSettingsText(Job)));
        // The job's id is kept in the state column's user data; ShownIds, SelectJob, SelectedJob
        // and ShowProgress all find rows by it.
        Item->setData(ColState, Qt::UserRole, QStr(Job.Id));
        Item->setToolTip(ColSource, QStr(Job.SourceFile));
        Item->setToolTip(ColOutput, QStr(Job.OutputFile));
        // Only rows, never onto a row: a drop between rows moves the job.
        Item->setFlags(Item->flags() & ~Qt::ItemIsDropEnabled);
    }
    if (Selected)
        SelectJob(Selected->Id);
}

// A queue that never went to the cluster looks as it always did.
void TForm_Queue::ShowNodeColumn(const TQueue& Queue) {
    const bool SawSlurm = std::any_of(Queue.Jobs.begin(), Queue.Jobs.end(),
                                      [](const TQueueJob& Job) { return !Job.SlurmJob.empty(); });
    List_Jobs->setColumnHidden(ColNode, !SawSlurm);
}

// Read once per job: the estimate is shown again at every percent.
int64_t TForm_Queue::SourceBytes(const TQueueJob& Job) {
    // The cache is keyed by source path and never emptied, so a size read once stays for the
    // window's life.
    const auto Known = SourceSizes.find(Job.SourceFile);
    if (Known != SourceSizes.end())
        return Known->second;
    return SourceSizes[Job.SourceFile] = RegularFileSize(Job.SourceFile);
}

std::string TForm_Queue::StateText(const TQueueJob& Job) const {
    std::string Text = StateWord(Job.State);
    // The percentage is added only for the job this window is running; a job another process runs
    // shows "Running" alone.
    if (Job.State == TJobState::Running && Job.Id == RunningId)
        Text += " " + std::to_string(RunningPercent) + "%";
    return Text;
}

void TForm_Queue::ShowTotals(const TQueue& Queue) {
    // operator[] starts each state's count at zero, so states absent from the queue read as 0
    // below.
    std::map<TJobState, int> Count;
    std::vector<TEstimateJob> Measure;
    for (const TQueueJob& Job : Queue.Jobs) {
        ++Count[Job.State];
        const bool Ended = Job.State != TJobState::Waiting && Job.State != TJobState::Running;
        // Only what this window ran tells a speed; other ended jobs are done.
        if (Ended && !SpentSeconds.count(Job.Id))
            continue;
        // A waiting job goes in with its size alone.
        TEstimateJob Item;
        Item.SourceBytes = SourceBytes(Job);
        if (Ended) {
            Item.Seconds = SpentSeconds.at(Job.Id);
            // A completed job counts as fully done; a failed, aborted or skipped one adds its time
            // with nothing done.
            Item.Done = Job.State == TJobState::Completed ? 1 : 0;
        } else if (Job.Id == RunningId) {
            const double PassCount = IsTwoPass(Job.Settings) ? 2 : 1;
            Item.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                                         RunningSince)
                               .count();
            // Example: a two-pass job with its first pass done and the second at 50% gives (1 +
            // 0.5) / 2 = 0.75.
            Item.Done = (RunningPassesDone + RunningPercent / 100.0) / PassCount;
        }
        Measure.push_back(Item);
    }
    // For example "5 jobs, 2 completed, 1 running, 2 waiting"; states with no jobs are left out.
    std::string Text = std::to_string(Queue.Jobs.size()) + (Queue.Jobs.size() == 1 ? " job" : " jobs");
    for (TJobState State : {TJobState::Completed, TJobState::Running, TJobState::Waiting,
                            TJobState::Failed, TJobState::Aborted, TJobState::Skipped})
        if (Count[State] > 0)
            Text += ", " + std::to_string(Count[State]) + " " + LowerCase(StateWord(State));
    // The time left shows only when the estimate has a value and some job still waits or runs.
    if (const std::optional<double> Left = QueueSecondsLeft(Measure);
        Left && (Count[TJobState::Waiting] > 0 || Count[TJobState::Running] > 0))
        Text += "; " + TimeLeftText(*Left);
    if (!ClusterNote.empty())
        Text += "; " + ClusterNote;
    Label_Totals->setText(QStr(Text));
}

// Edit needs a waiting job; Remove and the moves need any job that is not running; Start is off
// while a queue or a cluster watch runs.
void TForm_Queue::UpdateButtons() {
    const std::optional<TQueueJob> Job = SelectedJob();
    const bool Waiting = Job && Job->State == TJobState::Waiting;
    const bool Movable = Job && Job->State != TJobState::Running;
    Button_Edit->setEnabled(Waiting);
    Button_Remove->setEnabled(Movable);
    Button_Up->setEnabled(Movable);
    Button_Down->setEnabled(Movable);
    Button_Retry->setEnabled(Job && IsRetryable(*Job));
    Button_Start->setEnabled(!QueueRunning && !ClusterWatch);
    const bool AnyWaiting =
        std::any_of(ShownQueue.Jobs.begin(), ShownQueue.Jobs.end(),
                    [](const TQueueJob& Each) { return Each.State == TJobState::Waiting; });
    Button_RunOnCluster->setEnabled(!QueueRunning && !ClusterWatch && AnyWaiting);
    // SlurmWhy stays unset until Slurm has answered; the button shows only when the answer is an
    // empty reason.
    Button_RunOnCluster->setVisible(SlurmWhy && SlurmWhy->empty());
}

// The ids in the list's present order, which after a drag is the dragged order.
std::vector<std::string> TForm_Queue::ShownIds() const {
    std::vector<std::string> Ids;
    for (int I = 0; I < List_Jobs->topLevelItemCount(); ++I)
        Ids.push_back(StdStr(List_Jobs->topLevelItem(I)->data(ColState, Qt::UserRole).toString()));
    return Ids;
}

void TForm_Queue::SelectJob(const std::string& Id) {
    for (int I = 0; I < List_Jobs->topLevelItemCount(); ++I) {
        QTreeWidgetItem* Item = List_Jobs->topLevelItem(I);
        if (StdStr(Item->data(ColState, Qt::UserRole).toString()) == Id) {
            List_Jobs->setCurrentItem(Item);
            return;
        }
    }
}

std::optional<TQueueJob> TForm_Queue::SelectedJob() const {
    const QTreeWidgetItem* Item = List_Jobs->currentItem();
    // The current item can exist without being selected; only a selected row counts.
    if (!Item || !Item->isSelected())
        return std::nullopt;
    // Looked up in ShownQueue, the copy from the last Reload, so the job may differ from the file
    // by now.
    if (const TQueueJob* Job = ShownQueue.Find(StdStr(Item->data(ColState, Qt::UserRole).toString())))
        return *Job;
    return std::nullopt;
}

bool TForm_Queue::ChangeQueue(const std::function<void(TQueue&)>& Change) {
    // On failure the store's messages are shown as errors; Reload follows either way, so the list
    // shows the file as it is.
    const bool Saved = QueueStore.Update(Change);
    if (!Saved)
        ShowQueueMessages(this, QueueStore, MB_OK | MB_ICONERROR);
    Reload();
    return Saved;
}

void TForm_Queue::Button_AddCurrentClick() {
    // The desk writes the job through this window's store; Reload then shows it.
    Desk.AddToQueue(QueueStore);
    Reload();
}

void TForm_Queue::Button_AddFolderClick() {
    TForm_AddFolder Dialog(this);
    if (Dialog.exec() != QDialog::Accepted)
        return;
    AddFolder(Dialog.SourceFolder(), Dialog.OutputFolder(), Dialog.Recursive(),
              Dialog.Container());
}

bool TForm_Queue::AddFolder(const std::string& SourceFolder, const std::string& OutputFolder,
                            bool Recursive, const std::string& Container) {
    std::vector<std::string> Taken;
    // The outputs of every queued job, so the batch leaves out sources whose output another job
    // already takes.
    for (const TQueueJob& Job : QueueStore.Load().Jobs)
        Taken.push_back(Job.OutputFile);
    const TFolderBatch Batch =
        PlanFolderBatch(SourceFolder, OutputFolder, Recursive, Container, Taken);
    // The source folder itself could not be read; its entry is the first of Unreadable.
    if (Batch.SourceUnreadable) {
        ShowMessageBox(this, "Quellmark " + UnreadableFolderText(Batch.Unreadable.front()) + ".",
                       "Add folder", MB_OK | MB_ICONERROR);
        return false;
    }
    // Nothing planned and nothing skipped means the folder held no usable source; with only
    // skipped ones, the left-out box below tells instead.
    if (Batch.Jobs.empty() && Batch.Skipped.empty()) {
        const std::string Unreadable = UnreadableText(Batch);
        ShowMessageBox(this,
                       "The folder holds no source file that Quellmark can open." +
                           (Unreadable.empty() ? "" : "\n\n" + Unreadable),
                       "Add folder", MB_OK | MB_ICONWARNING);
        return false;
    }
    // The main window's job lends its settings; the check runs once, on the first planned job's
    // paths.
    TEncodeJob Like = Desk.CurrentJob();
    // The mirrored subfolders come with the runs: the check looks at the
    // output folder itself.
    if (!Batch.Jobs.empty()) {
        Like.SourceFile = Batch.Jobs.front().first;
        Like.OutputFile = OutputFolder + PathDelim + GetFileNamePart(Batch.Jobs.front().second);
        if (!Desk.CheckQueueJob(Like))
            return false;
    }
    // NewQueueJobs makes the jobs from the planned pairs with Like's settings, appended after the
    // present jobs.
    ChangeQueue([&](TQueue& Queue) {
        for (TQueueJob& Job : NewQueueJobs(Batch.Jobs, Like))
            Queue.Jobs.push_back(std::move(Job));
    });
    if (const std::string LeftOut = LeftOutText(Batch); !LeftOut.empty())
        ShowMessageBox(this, LeftOut, "Add folder", MB_OK | MB_ICONINFORMATION);
    // True when the batch planned any job.
    return !Batch.Jobs.empty();
}

void TForm_Queue::Button_EditClick() {
    const std::optional<TQueueJob> Job = SelectedJob();
    if (Job && Job->State == TJobState::Waiting)
        Desk.BeginEditJob(*Job);
}

void TForm_Queue::Button_RemoveClick() {
    const std::optional<TQueueJob> Job = SelectedJob();
    if (!Job)
        return;
    // Taken before ChangeQueue, whose Reload rebuilds the list and its rows.
    const int Row = List_Jobs->indexOfTopLevelItem(List_Jobs->currentItem());
    // A job another process has started meanwhile stays.
    ChangeQueue([&](TQueue& Queue) {
        std::erase_if(Queue.Jobs, [&](const TQueueJob& Each) {
            return Each.Id == Job->Id && Each.State != TJobState::Running;
        });
    });
    // Selects the same row, or the new last one: removing row 4 of rows 0 to 4 leaves four rows
    // and selects row 3.
    if (List_Jobs->topLevelItemCount() > 0)
        List_Jobs->setCurrentItem(
            List_Jobs->topLevelItem(std::min(Row, List_Jobs->topLevelItemCount() - 1)));
}

void TForm_Queue::MoveSelected(int Step) {
    const std::optional<TQueueJob> Job = SelectedJob();
    if (!Job)
        return;
    // Works on the file's order, not the list's: the job swaps with its neighbour there.
    ChangeQueue([&](TQueue& Queue) {
        auto At = std::find_if(Queue.Jobs.begin(), Queue.Jobs.end(),
                               [&](const TQueueJob& Each) { return Each.Id == Job->Id; });
        if (At == Queue.Jobs.end())
            return;
        const auto Index = At - Queue.Jobs.begin();
        const auto Target = Index + Step;
        // At either end nothing moves: index 0 with step -1 gives target -1.
        if (Target >= 0 && Target < std::ssize(Queue.Jobs))
            std::swap(Queue.Jobs[size_t(Index)], Queue.Jobs[size_t(Target)]);
    });
    // Reload cleared the selection's row, so the moved job is selected again by id.
    SelectJob(Job->Id);
}

// The dragged order, laid over the file's: jobs added meanwhile by another
// process, which the list did not show, keep their place at the end.
void TForm_Queue::TakeOrderFromList() {
    const std::vector<std::string> Order = ShownIds();
    const std::optional<TQueueJob> Job = SelectedJob();
    ChangeQueue([&](TQueue& Queue) {
        // An id missing from the list ranks as Order.size(), after every shown job; the stable
        // sort keeps such jobs in their file order.
        const auto Rank = [&](const TQueueJob& Each) {
            return std::find(Order.begin(), Order.end(), Each.Id) - Order.begin();
        };
        std::stable_sort(Queue.Jobs.begin(), Queue.Jobs.end(),
                         [&](const TQueueJob& A, const TQueueJob& B) { return Rank(A) < Rank(B); });
    });
    if (Job)
        SelectJob(Job->Id);
}

void TForm_Queue::Button_RetryClick() {
    const std::optional<TQueueJob> Job = SelectedJob();
    if (!Job)
        return;
    ChangeQueue([&](TQueue& Queue) {
        // RetryJob acts on the job as the file holds it now, looked up again by id.
        if (TQueueJob* Each = Queue.Find(Job->Id))
            RetryJob(*Each);
    });
}

void TForm_Queue::Button_HistoryClick() {
    // The desk's queue events decide how the history is shown.
    Desk.QueueEvents().HistoryWanted();
}

void TForm_Queue::closeEvent(QCloseEvent* Event) {
    // Only the view goes; a running queue goes on in the progress window.
    Event->accept();
}

// Slurm is asked once, off the window's thread: sinfo waits for a
// controller that does not answer until its timeout.
void TForm_Queue::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    // Set before asking, so another show while the answer is pending asks nothing again.
    if (SlurmAsked)
        return;
    SlurmAsked = true;
    AskSlurmUsable(this, [this](const std::string& Why) {
        // An empty reason means Slurm can be used; UpdateButtons then shows the cluster button.
        SlurmWhy = Why;
        UpdateButtons();
    });
}

void TForm_Queue::Button_StartClick() {
    // The nodes would compete with this run for the same jobs.
    if (QueueRunning || ClusterWatch)
        return;
    // The when-done choice is checked before anything starts, so a bad choice leaves the queue
    // untouched.
    if (const std::string Error = Box_WhenDone->ChoiceError(); !Error.empty()) {
        ShowMessageBox(this, Error, "When done", MB_OK | MB_ICONERROR);
        return;
    }
    QueueRunning = true;
    LastRunStopped = false;
    // Only this run's timings feed the estimate, and LastOutput names this run's last success.
    SpentSeconds.clear();
    LastOutput.clear();
    UpdateButtons();
    Desk.QueueEvents().RunningChanged(true);
    QueueSleepLock = std::make_unique<TSleepInhibitor>();
    // One lock for the whole queue; the progress window uses it instead of its own while the queue
    // runs.
    QueueSleepLock->Acquire("Running the queue");
    // The estimate and the list stay readable beside the progress.
    Progress.BeginQueue(*QueueSleepLock, {this, Label_Totals});
    Progress.OnProgress = [this](int32_t Percent) { ShowProgress(Percent); };
    // Assigning a new thread to a joinable std::thread ends the program, so any earlier worker is
    // joined first.
    if (RunWorker.joinable())
        RunWorker.join();
    RunWorker = std::thread([this] { RunOnWorker(); });
}

// The store of its own: the window's serves the window thread meanwhile.
void TForm_Queue::RunOnWorker() {
    TQueueStore Store(QueueStore.Folder());
    TQueueRunHost Host(Progress);
    // RunQueue blocks this worker through every job; the events it fires reach the window through
    // OnWindowThread.
    const TQueueRunResult Result = RunQueue(Store, Host, RunEvents());
    // The result and the worker store's messages go back to the window thread, which joins this
    // thread.
    QMetaObject::invokeMethod(
        this, [this, Result, Messages = Store.TakeMessages()] { EndQueueRun(Result, Messages); },
        Qt::QueuedConnection);
}

void TForm_Queue::OnWindowThread(const std::function<void()>& Task) {
    // Blocks the worker until Task has run on the window thread, which is why the event lambdas
    // can capture the job and locals by reference.
    QMetaObject::invokeMethod(this, Task, Qt::BlockingQueuedConnection);
}

void TForm_Queue::EndQueueRun(TQueueRunResult Result, const std::vector<std::string>& Messages) {
    RunWorker.join();
    // The worker store's messages are handed to the window's store, so they are shown with its
    // own.
    for (const std::string& Message : Messages)
        QueueStore.Tell(Message);
    Progress.OnProgress = nullptr;
    Progress.EndQueue();
    QueueRunning = false;
    RunningId.clear();
    Desk.QueueEvents().RunningChanged(false);
    FinishQueueRun(Result);
    // The when-done action follows only a queue that ran to its end, with or without failures, and
    // that no stop or abort cut short.
    if (Result == TQueueRunResult::Completed || Result == TQueueRunResult::SomeFailed)
        if (!LastRunStopped)
            CarryOutWhenDone(
                this, Box_WhenDone->Choice(), Box_WhenDone->Command(), LastOutput,
                QueueStore.Folder(), [this] { QueueSleepLock->Release(); },
                [this] { Desk.CloseProgram(); });
    // Reset after the when-done action, which can release it earlier through its callback.
    QueueSleepLock.reset();
}

// Every callback is called on the worker and does its work on the window thread.
TQueueRunEvents TForm_Queue::RunEvents() {
    TQueueRunEvents Events;
    // Resets the running job's counters and clock, which the estimate and StateText read.
    Events.JobStarted = [this](const TQueueJob& Job) {
        OnWindowThread([&] {
            RunningId = Job.Id;
            RunningPercent = 0;
            RunningPassesDone = 0;
            RunningSince = std::chrono::steady_clock::now();
            Reload();
        });
    };
    Events.JobFinished = [this](const TQueueJob& Job, const TWorkflowResult& Result) {
        OnWindowThread([&] { JobFinished(Job, Result); });
    };
    Events.StopAfterJob = [this] {
        // The stop flag is read on the window thread; once a stop has been seen, LastRunStopped
        // stays set for this run.
        bool Stop = false;
        OnWindowThread([&] {
            Stop = Progress.StopAfterJob();
            LastRunStopped = LastRunStopped || Stop;
        });
        return Stop;
    };
    // Each run the job's workflow ends counts as one pass done, and the next pass starts at 0%.
    Events.RunObserver = [this](const TRunRequest&, const TRunOutcome&) {
        OnWindowThread([this] {
            ++RunningPassesDone;
            RunningPercent = 0;
        });
    };
    return Events;
}

void TForm_Queue::JobFinished(const TQueueJob& Job, const TWorkflowResult& Result) {
    // The time spent is kept, and this job then counts toward the speed in ShowTotals.
    SpentSeconds[Job.Id] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - RunningSince).count();
    // Only a success sets LastOutput, so the when-done action and the notification name the last
    // output that was made.
    if (Result.Succeeded())
        LastOutput = Job.OutputFile;
    if (Result.Aborted())
        LastRunStopped = true;
    RunningId.clear();
    Reload();
}

// Only the running row and the totals change: a whole reload per percent
// would read the file as often.
void TForm_Queue::ShowProgress(int32_t Percent) {
    // The same percentage again changes nothing, so the row and the totals are left alone.
    if (Percent == RunningPercent)
        return;
    RunningPercent = Percent;
    for (int I = 0; I < List_Jobs->topLevelItemCount(); ++I) {
        QTreeWidgetItem* Item = List_Jobs->topLevelItem(I);
        if (StdStr(Item->data(ColState, Qt::UserRole).toString()) == RunningId)
            Item->setText(ColState, QStr("Running " + std::to_string(Percent) + "%"));
    }
    ShowTotals(ShownQueue);
}

void TForm_Queue::FinishQueueRun(TQueueRunResult Result) {
    LastRunResult = Result;
    Reload();
    // The program is brought back before any box, so the user sees the queue's end.
    if (ApplicationMinimized())
        RestoreApplication();
    switch (Result) {
    // Busy and Unwritable end with a box and no notification.
    case TQueueRunResult::Busy:
        ShowMessageBox(this, "The queue is being run by another Quellmark process.", "Queue",
                       MB_OK | MB_ICONINFORMATION);
        return;
    case TQueueRunResult::Unwritable: {
        std::string Text = "The queue file could not be written, so the queue stopped.";
        for (const std::string& Message : QueueStore.TakeMessages())
            Text += "\n\n" + Message;
        ShowMessageBox(this, Text, "Queue", MB_OK | MB_ICONERROR);
        return;
    }
    default:
        NotifyQueueEnd(Result);
    }
}

void TForm_Queue::NotifyQueueEnd(TQueueRunResult Result) {
    // Only while the program is in the background; otherwise the user sees the window.
    if (!ProgramIsInBackground())
        return;
    // A result that is neither Completed nor SomeFailed reads as aborted.
    const char* Summary = Result == TQueueRunResult::Completed    ? "Queue completed"
                          : Result == TQueueRunResult::SomeFailed ? "Queue done, with failures"
                                                                  : "Queue aborted";
    // The totals line is the body; the folder of the last output made goes along with it.
    Notifier->Notify(Summary, StdStr(Label_Totals->text()), GetFileDirectory(LastOutput));
}

// Closing the window or the program leaves the jobs with Slurm: only the
// following ends.
void TForm_Queue::Button_RunOnClusterClick() {
    // Guarded as Start is: local runs and the nodes would take the same jobs.
    if (QueueRunning || ClusterWatch)
        return;
    TSlurmOptions Options;
    Options.Program = ClusterProgram;
    Options.QueueFolder = QueueStore.Folder();
    ClusterNote = "handing the jobs to Slurm";
    // TClusterWatch reports through TakeClusterNews; the note shows in the totals until it ends.
    ClusterWatch = std::make_unique<TClusterWatch>(
        this, QueueStore.Folder(), Options,
        [this](const TClusterNews& News) { TakeClusterNews(News); });
    UpdateButtons();
    ShowTotals(ShownQueue);
}

// The list follows the file by itself; the news only tells how the
// following goes.
void TForm_Queue::TakeClusterNews(const TClusterNews& News) {
    for (const std::string& Message : News.Messages)
        QueueStore.Tell(Message);
    // Refused or done ends the watch: the note goes and the list is read again.
    if (News.Refused || News.Done) {
        ClusterWatch.reset();
        ClusterNote.clear();
        Reload();
    } else {
        // While the jobs are with Slurm, the note carries the last error, if any, and the messages
        // show as warnings.
        ClusterNote = "on the cluster" + (News.Error.empty() ? "" : " (" + News.Error + ")");
        ShowQueueMessages(this, QueueStore, MB_OK | MB_ICONWARNING);
        ShowTotals(ShownQueue);
    }
    // The refusal box comes after the watch has been reset, so Start and Run on cluster are usable
    // again.
    if (News.Refused)
        ShowMessageBox(this, "The queue could not be handed to Slurm: " + News.Error + ".", "Queue",
                       MB_OK | MB_ICONERROR);
}
