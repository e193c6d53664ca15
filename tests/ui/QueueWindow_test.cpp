// The queue window with the main window and the progress window as the
// program has them: jobs added from the boxes and from a folder, edited,
// moved and removed, and real queue runs with the real x264.

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QUrl>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>

#include "MainRunFixture.h"
#include "queue/Unit_History.h"
#include "queue/Unit_Queue.h"
#include "queue/Unit_QueueEstimate.h"
#include "ui/Unit_HistoryForm.h"
#include "ui/Unit_QueueForm.h"
#include "ui/Unit_WhenDoneBox.h"

namespace {

using namespace qm_test;
using namespace qm_ui_test;
namespace fs = std::filesystem;

// Fixture for these tests, built on the main-run fixture. One ten-frame clip serves the whole
// suite. The helpers read the queue back from its store, so the checks see what was saved and not
// only what a window shows.
class QueueWindow : public TMainRunTest {
  protected:
    // Runs the base set-up first, then makes the clip folder and the clip. A failed ASSERT here
    // ends only this set-up function.
    static void SetUpTestSuite() {
        TMainRunTest::SetUpTestSuite();
        // The folder lives for the whole suite, so every test uses the same clip file.
        Clips = std::make_unique<TTempDir>("qm queue clips ");
        ASSERT_TRUE(MakeClip(Clip(), 10));
    }
    // Undoes the set-up in reverse order: the clip folder goes before the base fixture is torn
    // down.
    static void TearDownTestSuite() {
        Clips.reset();
        TMainRunTest::TearDownTestSuite();
    }
    // The folder name and the file name both hold a space, so every source path in these tests has
    // spaces in it.
    static std::string Clip() { return *Clips / "a clip.mkv"; }

    // The queue window belongs to the main window; this only reaches it, and the caller must not
    // keep or free it.
    TForm_Queue& Queue() { return *Main->QueueWindow(); }
    // The start returns at once; the run goes on in the window's loop.
    void RunTheQueue() {
        // Start only begins the run and returns. The poll then waits up to four minutes for
        // Running() to turn false.
        Queue().Button_StartClick();
        ASSERT_TRUE(WaitUntil([&] { return !Queue().Running(); }, 240000));
    }
    // A new store loads the file on each call, so two calls in a row can differ when another
    // writer has changed the file in between.
    TQueue Saved() { return TQueueStore().Load(); }
    // Job ids in file order, which tests compare with the window's shown order.
    std::vector<std::string> SavedIds() {
        std::vector<std::string> Ids;
        for (const TQueueJob& Job : Saved().Jobs)
            Ids.push_back(Job.Id);
        return Ids;
    }
    // Job states in file order, one per job.
    std::vector<TJobState> SavedStates() {
        std::vector<TJobState> States;
        for (const TQueueJob& Job : Saved().Jobs)
            States.push_back(Job.State);
        return States;
    }
    // A job from the boxes, as the user adds one.
    void Add(const std::string& Source, const std::string& Output, int Mode, double Value) {
        // Choose fills the source, output and rate mode boxes; the value box that fits the mode is
        // set next.
        Choose(Source, Output, Mode);
        // Two-pass and ABR take a whole bitrate, so the value is cut to an int (800.0 becomes
        // 800). The other modes use the quantizer box, which takes a double such as 23.
        if (Mode == rcTwoPass || Mode == rcABR)
            Main->CBox_RCBitrate->setValue(int(Value));
        else
            Main->CBox_RCQuant->setValue(Value);
        // While a job is being edited, the same button updates that job instead of adding a new
        // one.
        Main->Button_AddToQueue->click();
    }

    // Shared by every test of the suite; it is created and freed only by the suite set-up and
    // tear-down.
    static std::unique_ptr<TTempDir> Clips;
};

// Out-of-class definition that the static member needs.
std::unique_ptr<TTempDir> QueueWindow::Clips;

// Receives what "Open folder" hands to the desktop.
class TUrlSink : public QObject {
    Q_OBJECT
  public:
    // URLs in the order they were handed over; the test expects exactly one.
    std::vector<QUrl> Opened;
  public slots:
    // The desktop service calls this slot by its name, which is why the class has Q_OBJECT and the
    // generated moc file is included at the end.
    void Open(const QUrl& Url) { Opened.push_back(Url); }
};

// Adds two jobs, rejects a duplicate, then moves, edits, drags and deletes. After each step it
// checks the saved file and not only the list.
TEST_F(QueueWindow, JobsAreAddedEditedMovedAndRemovedInTheFile) {
    EXPECT_EQ(Main->Button_Queue->text(), "Queue...");
    // The first job uses CRF 23 with the audio setting left at its default.
    Add(Clip(), Work / "one.mkv", rcCRF, 23);
    // The main window says what happened, and the queue button counts.
    EXPECT_EQ(Main->Label_Queued->text(), "Added to the queue: 1 waiting");
    EXPECT_EQ(Main->Button_Queue->text(), "Queue (1)...");
    Main->CBox_Audio->setCurrentIndex(amNone);
    Add(Clip(), Work / "two.mkv", rcABR, 800);
    Main->CBox_Audio->setCurrentIndex(amKeep);
    // The same output twice would have one job overwrite the other's.
    Add(Clip(), Work / "one.mkv", rcQP, 30);
    // Boxes records the message boxes that would have been shown, so the test never blocks on one.
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_NE(Boxes.Boxes[0].Text.find("already writes this output"), std::string::npos);
    EXPECT_EQ(Main->Label_Queued->text(), "Added to the queue: 2 waiting");
    ASSERT_EQ(Saved().Jobs.size(), 2u);
    EXPECT_EQ(Saved().Jobs[1].Settings.RCMode, rcABR);
    EXPECT_EQ(Saved().Jobs[1].Settings.RCValue, 800);
    EXPECT_EQ(Saved().Jobs[1].Settings.Audio, amNone);
    EXPECT_EQ(Saved().Jobs[0].Settings.Audio, amKeep);
    // The window lists the jobs in the same order as the file.
    EXPECT_EQ(Queue().ShownIds(), SavedIds());
    // The ids in the order they were added. The later checks need them because the file order
    // changes below.
    const std::vector<std::string> Added = SavedIds();

    // Ctrl+Down moves the selected job one place lower. With two jobs the saved order swaps to
    // second, first.
    Queue().SelectJob(Added[0]);
    QTest::keyClick(Queue().List_Jobs, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(SavedIds(), (std::vector<std::string>{Added[1], Added[0]}));

    // Edit: the job goes into the boxes and comes back changed.
    Queue().SelectJob(Added[0]);
    // Edit loads the job into the main window's boxes and turns the add button into an update
    // button.
    Queue().Button_Edit->click();
    EXPECT_EQ(StdStr(Main->Edit_Output->text()), Work / "one.mkv");
    EXPECT_EQ(Main->Button_AddToQueue->text(), "Update job");
    Main->CBox_RCQuant->setValue(30);
    // Sends the changed quantizer back to the same job, which keeps its id and its place at index
    // 1 after the earlier move.
    Main->Button_AddToQueue->click();
    ASSERT_EQ(Saved().Jobs.size(), 2u);
    EXPECT_EQ(Saved().Jobs[1].Id, Added[0]);
    EXPECT_EQ(Saved().Jobs[1].Settings.RCValue, 30);
    EXPECT_EQ(Main->Button_AddToQueue->text(), "Add to queue");
    EXPECT_EQ(Main->Label_Queued->text(), "Job updated: 2 waiting");

    // A drag that ends while another process has added a job: the dragged
    // order holds, the unseen job stays at the end.
    TQueueStore Other;
    // A second store stands for another process and writes a third job straight to the file.
    ASSERT_TRUE(Other.Update([&](TQueue& Q) {
        Q.Jobs.push_back(NewQueueJob({Clip(), Work / "three.mkv", TJobSettings()}));
    }));
    // Acts out a drag. The shown list is [Added[1], Added[0]]; taking index 1 and putting it at 0
    // gives [Added[0], Added[1]]. OnDropped then saves the order, as a real drop would.
    QTreeWidgetItem* Last = Queue().List_Jobs->takeTopLevelItem(1);
    Queue().List_Jobs->insertTopLevelItem(0, Last);
    Queue().List_Jobs->OnDropped();
    // The third job survives the save of the dragged order; the checks below find it last.
    ASSERT_EQ(SavedIds().size(), 3u);
    // Another process's job counts too, once the file tells.
    EXPECT_TRUE(WaitUntil([&] { return Main->Button_Queue->text() == "Queue (3)..."; }, 5000))
        << StdStr(Main->Button_Queue->text());
    EXPECT_EQ(SavedIds()[0], Added[0]);
    EXPECT_EQ(SavedIds()[1], Added[1]);
    EXPECT_EQ(Queue().ShownIds(), SavedIds());

    // Delete removes the selected job from the file; Find then gives nullptr for its id.
    Queue().SelectJob(Added[1]);
    QTest::keyClick(Queue().List_Jobs, Qt::Key_Delete);
    EXPECT_EQ(Saved().Jobs.size(), 2u);
    EXPECT_EQ(Saved().Find(Added[1]), nullptr);
}

// The "When done" command shows a whole command, and more as the window
// grows; the estimate keeps a line of its own.
TEST_F(QueueWindow, TheWhenDoneCommandTakesTheRoomItNeedsAndGrows) {
    // Opens the queue window through the main window's button, as the user would.
    Main->Button_QueueClick();
    QLineEdit* Command = Queue().Box_WhenDone->Edit_WhenDoneCommand;
    // Choosing to run a command shows the command box. processEvents lets the layout settle before
    // any size is read.
    Queue().Box_WhenDone->ComboBox_WhenDone->setCurrentIndex(int(TWhenDone::RunCommand));
    QApplication::processEvents();
    ASSERT_TRUE(Command->isVisible());
    const int Narrow = Command->width();
    // At least 40 average characters wide. With a 7-pixel average, that is at least 280 pixels.
    EXPECT_GE(Narrow, 40 * Command->fontMetrics().averageCharWidth());
    // The window grows by 300 pixels, and the command box must take at least 250 of them.
    Queue().resize(Queue().width() + 300, Queue().height());
    QApplication::processEvents();
    EXPECT_GE(Command->width(), Narrow + 250);
    // The bottom of the totals label is above the top of the command box, so the estimate sits on
    // its own line.
    EXPECT_LE(Queue().Label_Totals->geometry().bottom(),
              Command->mapTo(&Queue(), QPoint(0, 0)).y());
}

// No user action happens here. The window must see the file change by itself within five seconds.
TEST_F(QueueWindow, AChangeByAnotherProcessIsShown) {
    Queue().show();
    TQueueStore Other;
    ASSERT_TRUE(Other.Update([&](TQueue& Q) {
        Q.Jobs.push_back(NewQueueJob({Clip(), Work / "x.mkv", TJobSettings()}));
    }));
    EXPECT_TRUE(WaitUntil([&] { return Queue().List_Jobs->topLevelItemCount() == 1; }, 5000));
}

// A job left Running in the file stands for a queue that died mid-job. Opening the main window
// offers to take it up.
TEST_F(QueueWindow, AQueueThatDiedMidJobIsOfferedAtTheStartAndTakenUp) {
    Add(Clip(), Work / "one.mkv", rcCRF, 30);
    Add(Clip(), Work / "two.mkv", rcCRF, 30);
    TQueueStore Other;
    // Marks the first job Running, as a run that died would have left it.
    ASSERT_TRUE(Other.Update([](TQueue& Q) { Q.Jobs[0].State = TJobState::Running; }));
    Boxes.Boxes.clear();
    // Answers are used in order: the first question gets No, a later one Yes.
    Boxes.Answers = {IDNO, IDYES};
    // Declined: nothing runs; a queue run by another process: not asked.
    for (bool Held : {false, true}) {
        TQueueRunLock Elsewhere;
        if (Held) {
            ASSERT_TRUE(Elsewhere.TryAcquire());
        }
        // Setting FirstActivation again makes FormActivate run its first-activation check once
        // more.
        Main->FirstActivation = true;
        Main->FormActivate();
        Linger(100);
        EXPECT_EQ(Boxes.Boxes.size(), 1u);
    }
    // A declined offer leaves the job as it was, still marked Running.
    EXPECT_EQ(SavedStates()[0], TJobState::Running);
    // The third activation asks again and gets Yes, so the queue run starts.
    Main->FirstActivation = true;
    Main->FormActivate();
    ASSERT_EQ(Boxes.Boxes.size(), 2u);
    EXPECT_EQ(Boxes.Boxes[1].Caption, "Queue");
    // LastRunResult gets a value only once the run has ended.
    ASSERT_TRUE(WaitUntil([&] { return Queue().LastRunResult.has_value(); }, 20000));
    EXPECT_EQ(SavedStates(), (std::vector<TJobState>{TJobState::Completed, TJobState::Completed}));
    EXPECT_EQ(FrameCount(Work / "one.mkv"), 10);
}

// The source folder holds a clip, a nested clip and a text file. An output for the first clip
// already exists.
TEST_F(QueueWindow, AFolderAddsItsSourcesAndListsTheOutputsLeftOut) {
    const TTempDir Sources("qm queue folder ");
    fs::create_directories(Sources.Path() / "sub");
    fs::copy_file(Clip(), Sources / "first.mkv");
    fs::copy_file(Clip(), Sources / "sub/second.mp4");
    std::ofstream(Sources / "notes.txt") << "not a video";
    const TTempDir Outputs("qm queue out ");
    std::ofstream(Outputs / "first.mkv") << "taken";
    // Outputs copy the path below the source folder and take the mkv extension, so sub/second.mp4
    // becomes sub/second.mkv.
    EXPECT_TRUE(Queue().AddFolder(Sources.Path().string(), Outputs.Path().string(), true, "mkv"));
    // Only one job is added: the text file is not a video, and first.mkv's output is already
    // taken.
    ASSERT_EQ(Saved().Jobs.size(), 1u);
    EXPECT_EQ(Saved().Jobs[0].OutputFile, Outputs / "sub/second.mkv");
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    // The box names the output that was left out.
    EXPECT_NE(Boxes.Boxes[0].Text.find(Outputs / "first.mkv"), std::string::npos);
}

// A chain of folders below Base down to one whose subfolder's path is
// longer than PATH_MAX: no process, root's neither, can look that one up.
// Removed step by step, as its name cannot be used.
class TFolderPastPathMax {
  public:
    // Each level is made and opened through its parent's descriptor, so no long path is ever
    // passed. The loop stops once the path reaches PATH_MAX or mkdirat fails. Example: with a
    // PATH_MAX of 4096 and a 40-character base, twenty levels of 201 characters reach 4060; the
    // twenty-first reaches 4261 and ends the loop.
    explicit TFolderPastPathMax(const fs::path& Base) : Deepest(Base) {
        // Levels[0] is the base; each later entry is a folder one level deeper.
        Levels.emplace_back(::open(Base.c_str(), O_DIRECTORY | O_CLOEXEC));
        while (Deepest.string().size() < PATH_MAX &&
               ::mkdirat(Levels.back().Get(), Name.c_str(), 0755) == 0) {
            Levels.emplace_back(
                ::openat(Levels.back().Get(), Name.c_str(), O_DIRECTORY | O_CLOEXEC));
            Deepest /= Name;
        }
    }
    // Removes the deepest folder first, each through its parent's descriptor at Level - 1. The
    // base at index 0 is never removed.
    ~TFolderPastPathMax() {
        for (size_t Level = Levels.size() - 1; Level > 0; --Level)
            ::unlinkat(Levels[Level - 1].Get(), Name.c_str(), AT_REMOVEDIR);
    }
    // Copies are not allowed, since the descriptors and the clean-up belong to one object.
    TFolderPastPathMax(const TFolderPastPathMax&) = delete;
    TFolderPastPathMax& operator=(const TFolderPastPathMax&) = delete;

    // The deepest folder that a path still reaches.
    std::string LastReachable() const { return Deepest.parent_path().string(); }
    // True only if the loop ended on length, not because mkdirat failed.
    bool Made() const { return Deepest.string().size() >= PATH_MAX; }

  private:
    // Two hundred characters is short enough for a single folder name but long enough to pass
    // PATH_MAX within a few levels.
    const std::string Name = std::string(200, 'd');
    fs::path Deepest;
    std::vector<TFd> Levels;
};

// One folder deep inside cannot be listed. The readable clip is still added, and the unreadable
// folder is named.
TEST_F(QueueWindow, AFolderThatCannotBeReadIsNamedNotTakenForEmpty) {
    const TTempDir Sources("qm queue folder ");
    fs::copy_file(Clip(), Sources / "first.mkv");
    const TFolderPastPathMax Deep(Sources.Path());
    ASSERT_TRUE(Deep.Made());
    const TTempDir Outputs("qm queue out ");
    // AddFolder still returns true, because the readable clip gave a job.
    EXPECT_TRUE(Queue().AddFolder(Sources.Path().string(), Outputs.Path().string(), true, "mkv"));
    ASSERT_EQ(Saved().Jobs.size(), 1u);
    EXPECT_EQ(Saved().Jobs[0].OutputFile, Outputs / "first.mkv");
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    // The failing folder is reported by the last path that still works, on a line of its own, with
    // the system's message.
    EXPECT_NE(Boxes.Boxes[0].Text.find("\n" + Deep.LastReachable() + ": File name too long"),
              std::string::npos)
        << Boxes.Boxes[0].Text;

    // Gone since it was chosen.
    const std::string Gone = Sources / "gone";
    // A folder that does not exist gives false and one whole-sentence box.
    EXPECT_FALSE(Queue().AddFolder(Gone, Outputs.Path().string(), true, "mkv"));
    ASSERT_EQ(Boxes.Boxes.size(), 2u);
    EXPECT_EQ(Boxes.Boxes[1].Text,
              "Quellmark could not read the folder " + Gone + ": No such file or directory.");
}

// Three jobs, the second from a file with no video. A fourth is added during the run. Only the
// failed job fails; each other job is written with ten frames.
TEST_F(QueueWindow, TheQueueRunsEveryJobWhileTheOtherWindowsStayUsable) {
    const std::string Broken = Work / "broken.mkv";
    std::ofstream(Broken) << "no video in here";
    Add(Clip(), Work / "one.mkv", rcCRF, 30);
    Add(Broken, Work / "two.mkv", rcCRF, 30);
    Add(Clip(), Work / "three.mkv", rcTwoPass, 300);
    ASSERT_EQ(Saved().Jobs.size(), 3u);
    Boxes.Boxes.clear();
    Queue().Box_WhenDone->ComboBox_WhenDone->setCurrentIndex(int(TWhenDone::RunCommand));
    Queue().Box_WhenDone->Edit_WhenDoneCommand->setText("sh -c 'touch \"$QUELLMARK_OUTPUT.done\"'");

    bool Modal = true, StartEnabled = true, BenchmarkEnabled = true;
    // Called at each encoder start. Only the run numbered 1 checks the windows and adds a job.
    OnEncoder = [&](TEncode&, size_t Run) {
        if (Run != 1)
            return;
        // With no modal widget active, the main and progress windows still take input during the
        // run.
        Modal = QApplication::activeModalWidget() != nullptr;
        StartEnabled = Main->Button_Start->isEnabled();
        BenchmarkEnabled = Main->Button_Benchmark->isEnabled();
        // Added from the main window while the queue runs: it runs too.
        Add(Clip(), Work / "four.mkv", rcCRF, 35);
    };
    RunTheQueue();

    EXPECT_FALSE(Modal);
    EXPECT_FALSE(StartEnabled);
    EXPECT_FALSE(BenchmarkEnabled);
    // Start is enabled again once the run is over.
    EXPECT_TRUE(Main->Button_Start->isEnabled());
    EXPECT_EQ(SavedStates(), (std::vector<TJobState>{TJobState::Completed, TJobState::Failed,
                                                      TJobState::Completed,
                                                      TJobState::Completed}));
    EXPECT_EQ(Queue().LastRunResult, TQueueRunResult::SomeFailed);
    for (const char* Name : {"one.mkv", "three.mkv", "four.mkv"})
        EXPECT_EQ(FrameCount(Work / Name), 10) << Name;
    // A failure is the queue's to show, not a box that waits for the user.
    EXPECT_TRUE(Boxes.Boxes.empty()) << Boxes.Boxes[0].Text;
    // Every job, the failed one included, leaves an entry in the history.
    EXPECT_EQ(ReadHistory().size(), 4u);
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(Work / "four.mkv.done"); }, 5000));
    // The stop-after button is hidden once the run has ended.
    EXPECT_FALSE(Progress->Button_StopAfter->isVisible());
    EXPECT_TRUE(Queue().Label_Totals->text().startsWith("4 jobs, 3 completed, 1 failed"))
        << StdStr(Queue().Label_Totals->text());
}

// The click that starts the queue returns while the jobs run, and the
// window's own loop, not one inside the click, serves them: a timer of the
// window ticks in the middle of a job.
TEST_F(QueueWindow, TheWindowsLoopTurnsWhileTheQueueRuns) {
    // A 5 ms timer that ticks while an encoder is running proves that the window's own loop turns
    // during a job.
    Add(Clip(), Work / "one.mkv", rcCRF, 30);
    Add(Clip(), Work / "two.mkv", rcCRF, 30);
    bool TickedDuringJob = false;
    QTimer Ticker;
    QObject::connect(&Ticker, &QTimer::timeout, [&] {
        // The flag only ever goes from false to true: once a tick lands mid-job it stays set.
        TickedDuringJob = TickedDuringJob || (Progress->Encoder() && !Progress->RunFinished);
    });
    Ticker.start(5);
    // The click returns at once with the queue still running, and the main window's Start
    // disabled.
    Queue().Button_StartClick();
    EXPECT_TRUE(Queue().Running());
    EXPECT_FALSE(Main->Button_Start->isEnabled());
    ASSERT_TRUE(WaitUntil([&] { return !Queue().Running(); }, 240000));
    EXPECT_TRUE(TickedDuringJob);
    EXPECT_EQ(SavedStates(), (std::vector<TJobState>{TJobState::Completed, TJobState::Completed}));
    EXPECT_TRUE(Main->Button_Start->isEnabled());
}

// On a laptop's 1280x800 screen every window opens whole, and the progress
// window of a queue run leaves the queue's estimate readable.
TEST_F(QueueWindow, EveryWindowOpensInsideTheScreenAndTheEstimateStaysInSight) {
    // The test screen must be 1280x800; otherwise the checks would prove nothing about a laptop
    // screen.
    const QRect Screen = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(Screen.size(), QSize(1280, 800));
    Add(Clip(), Work / "one.mkv", rcCRF, 30);
    Main->Button_QueueClick();
    Queue().Button_HistoryClick();
    // The history window is found by its object name among the queue window's children.
    auto* History = Queue().findChild<QWidget*>("Form_History");
    ASSERT_NE(History, nullptr);
    QRect ProgressFrame, Estimate;
    // The frames are read while a job runs, since the progress window's place may change after the
    // run.
    OnEncoder = [&](TEncode&, size_t) {
        ProgressFrame = Progress->frameGeometry();
        const QLabel* Totals = Queue().Label_Totals;
        Estimate = QRect(Totals->mapToGlobal(QPoint(0, 0)), Totals->size());
    };
    RunTheQueue();
    // The message on failure names the window and gives its frame.
    for (const auto& [Name, Frame] :
         {std::pair{"main", Main->frameGeometry()}, std::pair{"queue", Queue().frameGeometry()},
          std::pair{"history", History->frameGeometry()}, std::pair{"progress", ProgressFrame}}) {
        EXPECT_TRUE(Screen.contains(Frame)) << Name << " " << Frame.x() << "," << Frame.y() << " "
                                            << Frame.width() << "x" << Frame.height();
    }
    // The progress window must not cover the totals label that shows the estimate.
    EXPECT_FALSE(ProgressFrame.intersects(Estimate));
}

// Logind and notifications are faked on a private system bus and the session bus, and their logs
// are read back.
TEST_F(QueueWindow, OneSleepLockSpansTheRunAndOneNotificationEndsIt) {
    const TPrivateBus System;
    Env.Set("DBUS_SYSTEM_BUS_ADDRESS", System.Address());
    TFakeDesktopService Logind(System.Address(), "logind", Work / "logind.log");
    TFakeDesktopService Notifier(Bus->Address(), "notifications", Work / "notify.log");
    ASSERT_TRUE(Logind.Ready && Notifier.Ready);
    Add(Clip(), Work / "one.mkv", rcCRF, 30);
    Add(Clip(), Work / "two.mkv", rcTwoPass, 300);
    std::vector<std::vector<std::string>> LockCalls;
    // Called at each encoder start. One CRF job plus a two-pass job makes three encoder runs, so
    // three snapshots of the logind calls.
    OnEncoder = [&](TEncode&, size_t) {
        LockCalls.push_back(Logind.Calls());
        // The user is elsewhere while the queue runs.
        QApplication::setActiveWindow(nullptr);
    };
    RunTheQueue();
    ASSERT_EQ(LockCalls.size(), 3u);
    // Each snapshot holds this single inhibit call, so the lock taken at the start is never taken
    // again mid-run.
    const std::vector<std::string> Held = {"inhibit|sleep:idle|Quellmark|Running the queue|block"};
    for (const std::vector<std::string>& Calls : LockCalls)
        EXPECT_EQ(Calls, Held);
    // After the run the log has two entries, and the second is the release.
    ASSERT_TRUE(WaitUntil([&] { return Logind.Calls().size() == 2; }, 5000));
    EXPECT_EQ(Logind.Calls().back(), "released");
    ASSERT_TRUE(WaitUntil([&] { return !Notifier.Calls().empty(); }, 5000));
    // Waits a little longer so that a late second notification would also be counted.
    Linger(200);
    ASSERT_EQ(Notifier.Calls().size(), 1u);
    EXPECT_NE(Notifier.Calls()[0].find("|Queue completed|2 jobs, 2 completed|"),
              std::string::npos)
        << Notifier.Calls()[0];
}

// Stop-after is clicked as soon as the first encoder starts. The first job completes, the second
// stays waiting, and the when-done command is not run.
TEST_F(QueueWindow, StopAfterThisJobLeavesTheRestWaitingAndDoesNothingWhenDone) {
    Add(Clip(), Work / "one.mkv", rcCRF, 30);
    Add(Clip(), Work / "two.mkv", rcCRF, 30);
    Queue().Box_WhenDone->ComboBox_WhenDone->setCurrentIndex(int(TWhenDone::RunCommand));
    Queue().Box_WhenDone->Edit_WhenDoneCommand->setText("sh -c 'touch \"$QUELLMARK_OUTPUT.done\"'");
    OnEncoder = [&](TEncode&, size_t) { Progress->Button_StopAfter->click(); };
    RunTheQueue();
    EXPECT_EQ(SavedStates(), (std::vector<TJobState>{TJobState::Completed, TJobState::Waiting}));
    // Gives a command that was wrongly started time to create its file.
    Linger(300);
    EXPECT_FALSE(fs::exists(Work / "one.mkv.done"));
}

// The progress window is closed during the first job; the abort question is answered Yes.
TEST_F(QueueWindow, AnAbortEndsTheQueueThere) {
    Add(Clip(), Work / "one.mkv", rcCRF, 30);
    Add(Clip(), Work / "two.mkv", rcCRF, 30);
    Queue().Box_WhenDone->ComboBox_WhenDone->setCurrentIndex(int(TWhenDone::RunCommand));
    Queue().Box_WhenDone->Edit_WhenDoneCommand->setText("sh -c 'touch \"$QUELLMARK_QUEUE.done\"'");
    Boxes.Answers = {IDYES};
    OnEncoder = [&](TEncode&, size_t) {
        // singleShot(0) defers the close until control is back in the event loop, outside the
        // hook.
        QTimer::singleShot(0, Progress.get(), [this] { Progress->close(); });
    };
    RunTheQueue();
    // The running job is marked Aborted; the next one stays waiting.
    EXPECT_EQ(SavedStates(), (std::vector<TJobState>{TJobState::Aborted, TJobState::Waiting}));
    EXPECT_EQ(Queue().LastRunResult, TQueueRunResult::Aborted);
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(Boxes.Boxes[0].Caption, "Abort?");
    EXPECT_FALSE(Progress->isVisible());
    Linger(300);
    // The when-done command here would touch the queue folder's name plus .done.
    EXPECT_FALSE(fs::exists(QueueFolder() + ".done"));
}

TEST_F(QueueWindow, TheHistoryListsRunsNewestFirstAndRunsOneAgain) {
    CloseEachFinishedRun();
    // Two direct runs, not queued; the second uses QP 33.
    Choose(Clip(), Work / "first.mkv", rcCRF);
    Main->Button_StartClick();
    Choose(Clip(), Work / "second.mkv", rcQP);
    Main->CBox_RCQuant->setValue(33);
    Main->Button_StartClick();

    // The history is read from file by Reload, not filled as runs finish.
    TForm_History History(*Main);
    History.Reload();
    ASSERT_EQ(History.Entries().size(), 2u);
    // Newest first: index 0 is the second run.
    EXPECT_EQ(History.Entries()[0].OutputFile, Work / "second.mkv");
    EXPECT_EQ(History.Entries()[0].Result, "completed");
    EXPECT_EQ(History.Entries()[0].Frames, 10);

    // Index 1 is the older run, whose CRF settings go back into the main window.
    History.List_History->setCurrentItem(History.List_History->topLevelItem(1));
    History.Button_RunAgainClick();
    EXPECT_EQ(StdStr(Main->Edit_Output->text()), Work / "first.mkv");
    EXPECT_EQ(Main->CBox_RCMode->currentIndex(), rcCRF);

    TUrlSink Sink;
    // File URLs go to the sink's Open slot. The handler is removed again right after the click, so
    // only this click is caught.
    QDesktopServices::setUrlHandler("file", &Sink, "Open");
    History.Button_OpenFolderClick();
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(Sink.Opened.size(), 1u);
    // The folder that is opened is the folder holding the output.
    EXPECT_EQ(Sink.Opened[0].toLocalFile(), QStr(Work.Path().string()));
}

// Returns the first column whose header matches Name, or -1 if none does.
int ColumnNamed(const QTreeWidget& List, const QString& Name) {
    for (int Column = 0; Column < List.columnCount(); ++Column)
        if (List.headerItem()->text(Column) == Name)
            return Column;
    return -1;
}

// Stand-ins for Slurm's commands in a folder that is all of PATH: each
// answers with its script's body.
class TFakeSlurm {
  public:
    // Writes a shell script under the given name; an ASSERT failure ends only this helper.
    void Command(const std::string& Name, const std::string& Body) {
        const std::string Path = Folder / Name;
        ASSERT_TRUE(WriteFile(Path, "#!/bin/sh\n" + Body + "\n"));
        // owner_all replaces the existing rights: the owner may read, write and run the script,
        // and nobody else has any rights.
        fs::permissions(Path, fs::perms::owner_all);
    }
    std::string Path() const { return Folder.Path().string(); }

  private:
    // Each instance gets its own folder, so commands from one case never reach another.
    TTempDir Folder{"qm fake slurm "};
};

// An sinfo that fails with a controller error on stderr.
constexpr const char* DeadController =
    "echo 'sinfo: error: Unable to contact slurm controller' >&2; exit 1";

// The cluster button is hidden until a check has finished. It appears only when sbatch exists and
// sinfo succeeds.
TEST_F(QueueWindow, RunOnClusterIsOfferedOnlyWhenSlurmAnswers) {
    // One waiting job, so an offered button can be enabled.
    ASSERT_TRUE(TQueueStore().Update([&](TQueue& Q) {
        Q.Jobs.push_back(NewQueueJob({Clip(), Work / "x.mkv", TJobSettings()}));
    }));
    struct TCase {
        const char* Name;
        bool Sbatch;
        const char* Sinfo;
        bool Offered;
    };
    const TCase Cases[] = {
        {"no sbatch on PATH", false, "exit 0", false},
        {"a controller that does not answer", true, DeadController, false},
        // Slow enough that an answer on the window's thread would be known
        // once the window has shown.
        {"a slow controller", true, "/bin/sleep 0.5; echo debug", true},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TFakeSlurm Slurm;
        if (Case.Sbatch)
            Slurm.Command("sbatch", "exit 0");
        Slurm.Command("sinfo", Case.Sinfo);
        // PATH holds only the fake folder, so no other slurm commands can be found.
        Env.Set("PATH", Slurm.Path());
        // A fresh window for each case, so no case sees an earlier case's result.
        TForm_Queue Window(*Main, *Progress);
        Window.show();
        QApplication::processEvents();
        // Right after showing, there is no result yet and the button is hidden. The slow case
        // shows the check does not block the window.
        EXPECT_FALSE(Window.SlurmProblem().has_value());
        EXPECT_TRUE(Window.Button_RunOnCluster->isHidden());
        // SlurmProblem gets a value once the check ends; an empty string means Slurm answered.
        ASSERT_TRUE(WaitUntil([&] { return Window.SlurmProblem().has_value(); }, 10000));
        EXPECT_EQ(!Window.Button_RunOnCluster->isHidden(), Case.Offered);
        EXPECT_EQ(Window.SlurmProblem()->empty(), Case.Offered) << *Window.SlurmProblem();
        if (Case.Offered) {
            EXPECT_TRUE(Window.Button_RunOnCluster->isEnabled());
        }
    }
}

// Nothing waits: there is nothing to hand over. sbatch refuses: the
// refusal is told, the job still waits, and either run may be started.
TEST_F(QueueWindow, ARefusedHandOverIsToldAndLeavesTheJobWaiting) {
    // sinfo and squeue succeed, but sbatch refuses with a partition error.
    TFakeSlurm Slurm;
    Slurm.Command("sinfo", "exit 0");
    Slurm.Command("squeue", "exit 0");
    Slurm.Command("sbatch", "echo 'sbatch: error: invalid partition specified: gpu' >&2; exit 1");
    Env.Set("PATH", Slurm.Path());
    Main->Button_QueueClick();
    ASSERT_TRUE(WaitUntil([&] { return Queue().SlurmProblem().has_value(); }, 10000));
    ASSERT_FALSE(Queue().Button_RunOnCluster->isHidden());
    // With nothing waiting there is nothing to hand over, so the button is disabled.
    EXPECT_FALSE(Queue().Button_RunOnCluster->isEnabled());
    Add(Clip(), Work / "one.mkv", rcCRF, 30);
    ASSERT_TRUE(Queue().Button_RunOnCluster->isEnabled());

    Queue().Button_RunOnCluster->click();
    // While the hand-over is followed, a local run cannot be started.
    EXPECT_FALSE(Queue().Button_Start->isEnabled());
    ASSERT_TRUE(WaitUntil([&] { return !Queue().FollowingCluster(); }, 10000));
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(Boxes.Boxes[0].Caption, "Queue");
    EXPECT_NE(Boxes.Boxes[0].Text.find("invalid partition specified: gpu"), std::string::npos)
        << Boxes.Boxes[0].Text;
    EXPECT_EQ(SavedStates(), std::vector<TJobState>{TJobState::Waiting});
    // The job keeps an empty Slurm job id, since nothing was accepted.
    EXPECT_EQ(Saved().Jobs[0].SlurmJob, "");
    EXPECT_TRUE(Queue().Button_Start->isEnabled());
    EXPECT_TRUE(Queue().Button_RunOnCluster->isEnabled());
    // The Node column stays hidden while no job is on the cluster.
    EXPECT_TRUE(Queue().List_Jobs->isColumnHidden(ColumnNamed(*Queue().List_Jobs, "Node")));
}

// QueueSecondsLeft gives no value until some job shows a speed. TimeLeftText rounds seconds into
// words.
TEST(QueueEstimate, WeighsTheJobsLeftByTheSpeedMeasuredSoFar) {
    struct TCase {
        std::vector<TEstimateJob> Jobs;
        std::optional<double> Left;
    };
    // Speed is bytes done over seconds spent. In the second case that is 100 / 10 = 10 bytes a
    // second, and 300 bytes at that speed gives 30 s. In the third case, 50 / 5 is also 10 a
    // second, and 50 + 100 bytes left gives 15 s.
    const TCase Cases[] = {
        // Nothing measured yet.
        {{{100, 0, 0}, {100, 0, 0}}, std::nullopt},
        // One job of 100 bytes took 10 s: 300 bytes wait.
        {{{100, 10, 1}, {100, 0, 0}, {200, 0, 0}}, 30},
        // Half of the running job in 5 s; its other half and one more.
        {{{100, 5, 0.5}, {100, 0, 0}}, 15},
        // A failed job's time shows no speed.
        {{{100, 10, 0}, {100, 0, 0}}, std::nullopt},
    };
    for (const TCase& Case : Cases) {
        const std::optional<double> Left = QueueSecondsLeft(Case.Jobs);
        // Presence is compared first, so the values are read only when both exist.
        ASSERT_EQ(Left.has_value(), Case.Left.has_value());
        if (Left) {
            EXPECT_DOUBLE_EQ(*Left, *Case.Left);
        }
    }
    // 185 s is 3.08 minutes, said as 3 min; 3900 s is 65 minutes, said as 1 h with two-digit
    // minutes, 05.
    EXPECT_EQ(TimeLeftText(20), "less than a minute left");
    EXPECT_EQ(TimeLeftText(185), "about 3 min left");
    EXPECT_EQ(TimeLeftText(3900), "about 1 h 05 min left");
}

} // namespace

#include "QueueWindow_test.moc"
