#pragma once
// The progress window: runs one encoder job modally and shows its header,
// log, status, percentage and outcome, with suspend, resume and abort.

#include <QDialog>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Unit_DesktopNotify.h"
#include "Unit_LauncherEntry.h"
#include "Unit_QtDispatcher.h"
#include "Unit_SleepInhibit.h"
#include "encode/Unit_EncodeJob.h"
#include "encode/Unit_EncodeRun.h"
#include "encode/Unit_RunHeader.h"
#include "encode/Unit_Workflow.h"

class QAction;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;
class TLogListBox;

// Puts an LF after every 128th character, so that long lines fit a hint.
std::string WrapForHint(const std::string& Line);
class TForm_Progress : public QDialog {
  public:
    explicit TForm_Progress(QWidget* Parent = nullptr);
    ~TForm_Progress() override;

    // Shows the window modally and runs Job; returns the last log line once
    // the window has closed, or "" at once when it is already visible.
    std::string RunJob(const TEncodeJob& Job, bool AutoClose, const std::string& JobTitle,
                       bool AllowSuspend);
    bool JobSucceeded() const { return Succeeded; }
    // The last run ended because the user aborted it.
    bool JobAborted() const { return Aborted; }
    // The last run's result code and every line of its log, for the
    // workflow that asked for it.
    const TRunOutcome& LastOutcome() const { return Outcome; }

    void ShowProgress(int32_t Percent);
    void EncoderTerminated();

    // Handlers, public so that they can be driven like the user would.
    void Timer_StartTimer();
    void Timer_CloseTimer();
    void Button_PauseClick();
    void Button_ResumeClick();
    void Button_MinimizeClick();
    // Asks as Escape and the close button do.
    void Button_AbortClick();
    void CopytoClipbaord1Click();
    void FormClick();

    bool RunFinished = false;
    // Which ends of a run are worth a notification while the program is in
    // the background: a first pass only when it fails (its second pass
    // tells otherwise), a benchmark's runs never (it tells once at its end).
    enum TNotifyRule { NotifyNever, NotifyAlways, NotifyOnFailure };
    TNotifyRule NotifyWhen = NotifyAlways;
    // A workflow's runs: RunJob with the request's title, closing and
    // notification rules.
    const TRunOutcome& RunRequest(const TRunRequest& Request);
    // Runs on each new encoder before it starts; lets a caller point the
    // encoder's folders elsewhere.
    std::function<void(TEncode& Encoder)> EncoderSetup;
    // Makes the encoder of a run when set (a TEncode otherwise), so that a
    // caller can run an encoder of its own kind.
    TEncoderFactory MakeEncoder;
    // The encoder thread of the run shown, if any.
    TEncode* Encoder() const { return Run ? &Run->Thread() : nullptr; }

    // A queue's runs: the window is not modal, so the queue and the main
    // window stay usable; it stays open from run to run without outcome
    // boxes (the queue shows each job's end) and tells nobody (the queue
    // tells once at its end). EndQueue closes it. It opens clear of
    // KeepInSight where the screen allows (see PlaceClearOf).
    void BeginQueue(TSleepInhibitor& QueueLock, std::vector<const QWidget*> KeepInSight = {});
    // One run of a queue: shown at once, and Ended told of its outcome when
    // it has ended (also when the window goes first). The caller goes on
    // meanwhile.
    using TRunEnded = std::function<void(const TRunOutcome& Outcome)>;
    void StartQueueRun(const TRunRequest& Request, TRunEnded Ended);
    void EndQueue();
    bool InQueue() const { return QueueLock != nullptr; }
    // The user's "Stop after this job", for the queue to read between jobs.
    bool StopAfterJob() const;
    // Runs once a run has ended, with its outcome, before any outcome box:
    // what must outlast the program does not wait for the user.
    std::function<void(const TRunOutcome& Outcome)> OnRunEnded;
    // Each new percentage of the running job.
    std::function<void(int32_t Percent)> OnProgress;

    QProgressBar* ProgressBar = nullptr;
    TLogListBox* List_LogFile = nullptr;
    QLineEdit* Edit_Status = nullptr;
    QPushButton* Button_Minimize = nullptr;
    QPushButton* Button_Resume = nullptr;
    QPushButton* Button_Pause = nullptr;
    QPushButton* Button_Abort = nullptr;
    // Seen only while a queue runs.
    QPushButton* Button_StopAfter = nullptr;
    QTimer* Timer_Start = nullptr;
    QTimer* Timer_Close = nullptr;
    QMenu* PopupMenu = nullptr;
    QAction* CopytoClipbaord1 = nullptr;
    TImageList ImageList;

    // The design's view of the log, about 100 columns by 16 lines, grown to
    // what the layout needs.
    QSize sizeHint() const override;

  protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    bool event(QEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    // Escape must ask like the close button does.
    void reject() override;

  private:
    void CreateControls();
    void CreateButtons();
    void LayOutControls();
    void FormShow();
    bool FormCloseQuery();
    void AskToAbort();
    void PrepareRun(const TEncodeJob& NewJob, bool NewAutoClose, const std::string& NewJobTitle,
                    bool NewAllowSuspend);
    void TakeNotifyRule(TRunNotify Notify);
    void EndQueueRun();
    void AddHeaderLines();
    void StartRun();
    // The run's result, summary, the encoder's revision and what escaped
    // the encoder, into Outcome.
    void TakeOutcome();
    void ShowOutcome();
    void FinishOutcome(const char* Suffix, int32_t Overlay, const char* OverlayText,
                       const std::string& Text, const char* Caption, uint32_t Icon);
    // The note on what a failed or aborted run left of its output, shown in
    // the status line; Text with the note below it.
    std::string WithOutputNote(const std::string& Text);
    void ShowSummaryStatus();
    void AddLogLine(const std::string& Line);
    void SetStatusText(const std::string& Text);
    void ShowStatus();
    void ShowCaption();
    void SetUserSuspended(bool Suspended);
    void List_LogFileAddString(const QString& Line);
    void List_LogFileClick();
    void BringToFront(QPushButton* Button);
    void AbandonRun();
    // The sleep lock for the running children; the reason names the file.
    bool HoldSleepLock();
    void NotifyOutcome();
    // The queue's lock while a queue runs, the window's own otherwise.
    TSleepInhibitor& SleepLock() { return QueueLock ? *QueueLock : OwnSleepLock; }

    QStackedWidget* Stack_Suspend = nullptr;
    TQtDispatcher Dispatcher;
    // The run shown; the window observes it through its sinks.
    std::unique_ptr<TEncodeRun> Run;
    TEncodeJob Job;
    bool AutoClose = false;
    std::string JobTitle;
    bool AllowSuspend = false;
    bool Succeeded = false;
    bool Aborted = false;
    uint64_t RunNumber = 0;
    int32_t Percent = 0;
    std::string Status;
    // Suspended by the user's button (the abort question holds the children
    // on its own, unseen).
    bool UserSuspended = false;
    // What the run has logged and how it ended, kept apart from the list.
    TRunOutcome Outcome;
    TSleepInhibitor OwnSleepLock;
    TSleepInhibitor* QueueLock = nullptr;
    std::vector<const QWidget*> QueueKeepInSight;
    // Told when the queue's current run has ended.
    TRunEnded QueueRunEnded;
    TDesktopNotifier* Notifier = nullptr;
};
