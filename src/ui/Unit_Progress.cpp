#include "Unit_Progress.h"

#include <QAction>
#include <QBoxLayout>
#include <QClipboard>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <cstdlib>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

#include "Unit_Application.h"
#include "Unit_LogList.h"
#include "Unit_Results.h"
#include "encode/Unit_EncoderArgs.h"
#include "encode/Unit_EncoderSummary.h"
#include "support/Brennvale_MessageBox.h"
#include "support/Brennvale_Paths.h"

namespace {

constexpr size_t HintWidth = 128;
// The design's log view in characters and lines of the log's font.
constexpr int LogColumns = 100;
constexpr int LogRows = 16;

} // namespace

// Characters, not bytes: a break inside a UTF-8 sequence would spoil it.
std::string WrapForHint(const std::string& Line) {
    std::string Result;
    Result.reserve(Line.size() + Line.size() / HintWidth);
    size_t Characters = 0;
    for (size_t I = 0; I < Line.size(); ++I) {
        Result += Line[I];
        const bool Continues = I + 1 < Line.size() && (uint8_t(Line[I + 1]) & 0xC0) == 0x80;
        if (!Continues && ++Characters % HintWidth == 0)
            Result += '\n';
    }
    return Result;
}

TForm_Progress::TForm_Progress(QWidget* Parent) : QDialog(Parent) {
    // No minimise or maximise of its own: the Minimize button hides the
    // whole program.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setObjectName("Form_Progress");
    setWindowTitle("Quellmark");
    // Only the weight is set: size and family follow the application's font.
    QFont Bold;
    Bold.setBold(true);
    setFont(Bold);
    InitIconResources();
    CreateControls();
    LayOutControls();
    resize(sizeHint());
    ImageList = OverlayImages();
    // Closed before its encoder started: the queue's run has ended there.
    connect(this, &QDialog::finished, this, [this] {
        if (QueueRunEnded && !Run)
            EndQueueRun();
    });
}

TForm_Progress::~TForm_Progress() {
    if (!QueueRunEnded)
        return;
    if (Run)
        AbandonRun();
    EndQueueRun();
}

void TForm_Progress::CreateControls() {
    Notifier = new TDesktopNotifier(this);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setRange(0, 100);
    ProgressBar->setTextVisible(false);
    List_LogFile = new TLogListBox(this);
    List_LogFile->setObjectName("List_LogFile");
    List_LogFile->OnAddString = [this](const QString& Line) { List_LogFileAddString(Line); };
    List_LogFile->OnClick = [this] { List_LogFileClick(); };
    // The list's hint stays while the mouse rests on it.
    List_LogFile->setToolTipDuration(std::numeric_limits<int>::max());
    Edit_Status = new QLineEdit(this);
    Edit_Status->setObjectName("Edit_Status");
    Edit_Status->setReadOnly(true);
    Edit_Status->setCursor(Qt::ArrowCursor);
    Edit_Status->installEventFilter(this);
    CreateButtons();
    Timer_Start = new QTimer(this);
    Timer_Start->setObjectName("Timer_Start");
    Timer_Start->setInterval(100);
    connect(Timer_Start, &QTimer::timeout, this, [this] { Timer_StartTimer(); });
    Timer_Close = new QTimer(this);
    Timer_Close->setObjectName("Timer_Close");
    Timer_Close->setInterval(1000);
    connect(Timer_Close, &QTimer::timeout, this, [this] { Timer_CloseTimer(); });
    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName("PopupMenu");
    CopytoClipbaord1 = PopupMenu->addAction("Copy to Clipboard");
    CopytoClipbaord1->setObjectName("CopytoClipbaord1");
    PopupMenu->setDefaultAction(CopytoClipbaord1);
    connect(CopytoClipbaord1, &QAction::triggered, this, [this] { CopytoClipbaord1Click(); });
    List_LogFile->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(List_LogFile, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& At) { PopupMenu->popup(List_LogFile->mapToGlobal(At)); });
}

void TForm_Progress::CreateButtons() {
    Button_Minimize = new QPushButton(QIcon(":/icons/minimize.svg"), "Minimize", this);
    Button_Minimize->setObjectName("Button_Minimize");
    // Suspend and Resume share one place; the one in front is seen.
    Stack_Suspend = new QStackedWidget(this);
    Stack_Suspend->setObjectName("Stack_Suspend");
    Button_Resume = new QPushButton(QIcon(":/icons/resume.svg"), "Resume");
    Button_Resume->setObjectName("Button_Resume");
    Button_Pause = new QPushButton(QIcon(":/icons/suspend.svg"), "Suspend");
    Button_Pause->setObjectName("Button_Pause");
    Stack_Suspend->addWidget(Button_Pause);
    Stack_Suspend->addWidget(Button_Resume);
    Button_Abort = new QPushButton(QIcon(":/icons/abort.svg"), "Abort", this);
    Button_Abort->setObjectName("Button_Abort");
    Button_StopAfter = new QPushButton("S&top after this job", this);
    Button_StopAfter->setObjectName("Button_StopAfter");
    Button_StopAfter->setCheckable(true);
    Button_StopAfter->setVisible(false);
    Button_StopAfter->setToolTip("Lets this job finish and then stops the queue.");
    // Enter in the log list must not press a button.
    for (QPushButton* Button :
         {Button_Minimize, Button_Resume, Button_Pause, Button_Abort, Button_StopAfter})
        Button->setAutoDefault(false);
    connect(Button_Minimize, &QPushButton::clicked, this, [this] { Button_MinimizeClick(); });
    connect(Button_Resume, &QPushButton::clicked, this, [this] { Button_ResumeClick(); });
    connect(Button_Pause, &QPushButton::clicked, this, [this] { Button_PauseClick(); });
    connect(Button_Abort, &QPushButton::clicked, this, [this] { Button_AbortClick(); });
    Button_Abort->setToolTip("Asks, then stops the encoder and its helpers.");
    Button_Pause->setToolTip("Stops the encoder and its helpers until you resume them.");
    Button_Resume->setToolTip("Lets the suspended encoder and its helpers go on.");
    Button_Minimize->setToolTip("Minimizes all of Quellmark's windows; the encode goes on.");
}

// The design's order: the bar on top, the log taking what room there is,
// the status line and the buttons along the bottom.
void TForm_Progress::LayOutControls() {
    auto* Bottom = new QHBoxLayout;
    Bottom->addWidget(Edit_Status, 1);
    Bottom->addWidget(Button_StopAfter);
    Bottom->addWidget(Stack_Suspend);
    Bottom->addWidget(Button_Abort);
    Bottom->addWidget(Button_Minimize);
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(ProgressBar);
    Layout->addWidget(List_LogFile, 1);
    Layout->addLayout(Bottom);
}

QSize TForm_Progress::sizeHint() const {
    const QFontMetrics Metrics(List_LogFile->font());
    const QSize Wanted(LogColumns * Metrics.averageCharWidth() +
                           List_LogFile->verticalScrollBar()->sizeHint().width(),
                       LogRows * List_LogFile->ItemHeight());
    return GrowForView(QDialog::sizeHint(), *List_LogFile, Wanted, screen());
}

std::string TForm_Progress::RunJob(const TEncodeJob& NewJob, bool NewAutoClose,
                                   const std::string& NewJobTitle, bool NewAllowSuspend) {
    if (isVisible())
        return {};
    PrepareRun(NewJob, NewAutoClose, NewJobTitle, NewAllowSuspend);
    exec();
    if (Run)
        AbandonRun();
    return Outcome.LastLine();
}

void TForm_Progress::PrepareRun(const TEncodeJob& NewJob, bool NewAutoClose,
                                const std::string& NewJobTitle, bool NewAllowSuspend) {
    Job = NewJob;
    AutoClose = NewAutoClose;
    JobTitle = NewJobTitle;
    AllowSuspend = NewAllowSuspend;
    Succeeded = false;
    Aborted = false;
    Outcome = {};
    Run.reset();
    Timer_Start->stop();
}

// A queue's runs share one showing of the window: each new run starts over
// in it, and the window goes when the queue ends.
void TForm_Progress::StartQueueRun(const TRunRequest& Request, TRunEnded Ended) {
    TakeNotifyRule(Request.Notify);
    PrepareRun(Request.Job, Request.AutoClose, Request.Title, Request.AllowSuspend);
    QueueRunEnded = std::move(Ended);
    setModal(false);
    if (isVisible()) {
        FormShow();
    } else {
        PlaceClearOf(this, QueueKeepInSight);
        show();
    }
}

void TForm_Progress::EndQueueRun() {
    const TRunEnded Ended = std::move(QueueRunEnded);
    QueueRunEnded = nullptr;
    Ended(Outcome);
}

void TForm_Progress::BeginQueue(TSleepInhibitor& Lock, std::vector<const QWidget*> KeepInSight) {
    QueueLock = &Lock;
    QueueKeepInSight = std::move(KeepInSight);
    Button_StopAfter->setChecked(false);
    Button_StopAfter->setVisible(true);
}

void TForm_Progress::EndQueue() {
    QueueLock = nullptr;
    QueueKeepInSight.clear();
    hide();
    Button_StopAfter->setVisible(false);
    Button_StopAfter->setChecked(false);
}

bool TForm_Progress::StopAfterJob() const {
    return Button_StopAfter->isChecked();
}

const TRunOutcome& TForm_Progress::RunRequest(const TRunRequest& Request) {
    TakeNotifyRule(Request.Notify);
    RunJob(Request.Job, Request.AutoClose, Request.Title, Request.AllowSuspend);
    return Outcome;
}

void TForm_Progress::TakeNotifyRule(TRunNotify Notify) {
    switch (Notify) {
    case TRunNotify::Never:
        NotifyWhen = NotifyNever;
        break;
    case TRunNotify::OnFailure:
        NotifyWhen = NotifyOnFailure;
        break;
    case TRunNotify::Always:
        NotifyWhen = NotifyAlways;
        break;
    }
}

// The modal loop can end without the window closing (the application
// quitting). The encoder must not outlive the window, and its worker may be
// waiting for this thread, so it is aborted and served until it has ended.
void TForm_Progress::AbandonRun() {
    ++RunNumber; // its finish notification is void now
    Run->Abort();
    SleepLock().Release();
    while (!Run->Finished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    Run.reset();
}

void TForm_Progress::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // A restore from minimised is no new showing.
    if (!Event->spontaneous())
        FormShow();
}

void TForm_Progress::FormShow() {
    // A close timer left from a run the user closed himself is void.
    Timer_Close->stop();
    // A larger font since the last showing needs more room.
    resize(size().expandedTo(sizeHint()));
    List_LogFile->Clear();
    Outcome = {};
    UserSuspended = false;
    SetStatusText("");
    RunFinished = false;
    ShowProgress(0);
    Timer_Start->start();
    Button_Resume->setEnabled(false);
    Button_Pause->setEnabled(false);
    Button_Abort->setEnabled(false);
    BringToFront(Button_Pause);
}

bool TForm_Progress::event(QEvent* Event) {
    if (Event->type() == QEvent::WindowActivate)
        List_LogFile->setFocus();
    return QDialog::event(Event);
}

bool TForm_Progress::eventFilter(QObject* Watched, QEvent* Event) {
    // The status line never keeps the focus.
    if (Watched == Edit_Status && Event->type() == QEvent::FocusIn)
        QTimer::singleShot(0, List_LogFile, [this] { List_LogFile->setFocus(); });
    return QDialog::eventFilter(Watched, Event);
}

void TForm_Progress::Timer_StartTimer() {
    Timer_Start->stop();
    // Closed before the timer fired: no encoder for a window that is gone.
    if (!isVisible())
        return;
    SetLauncherState(lsIndeterminate);
    SetLauncherOverlayFromList(ImageList, 0, "Running");
    AddHeaderLines();
    StartRun();
    Button_Pause->setEnabled(AllowSuspend);
    Button_Abort->setEnabled(true);
}

void TForm_Progress::AddHeaderLines() {
    for (const std::string& Line : RunHeaderLines(Job))
        AddLogLine(Line);
    // Said here, once: the reports quote a run's last line.
    if (!HoldSleepLock())
        AddLogLine("Sleep is not blocked during this encode: the login manager gave no lock.");
    AddLogLine("");
}

bool TForm_Progress::HoldSleepLock() {
    // The benchmark writes to the null device: its source names the work.
    const std::string Named = Job.OutputFile == NullDevice ? Job.SourceFile : Job.OutputFile;
    return SleepLock().Acquire("Encoding " + GetFileNamePart(Named));
}

void TForm_Progress::StartRun() {
    TRunSinks Sinks;
    Sinks.Log = [this](const std::string& Line) { AddLogLine(Line); };
    Sinks.Status = [this](const TRunStatus& Status) { SetStatusText(Status.Text); };
    Sinks.Progress = [this](int32_t Percent) { ShowProgress(Percent); };
    // A notification still queued from an abandoned run must not end this one.
    Sinks.Ended = [this, Number = ++RunNumber] {
        if (Number == RunNumber)
            EncoderTerminated();
    };
    Run = std::make_unique<TEncodeRun>(Job, Dispatcher, std::move(Sinks),
                                       TEncodeRunHooks{MakeEncoder, EncoderSetup});
}

void TForm_Progress::AddLogLine(const std::string& Line) {
    Outcome.Log.push_back(Line);
    List_LogFile->AddString(QStr(Line));
}

void TForm_Progress::SetStatusText(const std::string& Text) {
    Status = Text;
    ShowStatus();
}

void TForm_Progress::ShowStatus() {
    Edit_Status->setText(QStr(UserSuspended ? "Suspended - " + Status : Status));
}

void TForm_Progress::ShowProgress(int32_t NewPercent) {
    Percent = NewPercent;
    ProgressBar->setValue(std::clamp(Percent, 0, 100));
    SetLauncherState(lsNormal);
    SetLauncherProgress(uint64_t(int64_t(Percent)), 100);
    ShowCaption();
    if (OnProgress)
        OnProgress(Percent);
}

void TForm_Progress::ShowCaption() {
    QString Caption = QString::asprintf("%d%% - Quellmark - %s", Percent, JobTitle.c_str());
    if (UserSuspended)
        Caption += " (Suspended)";
    setWindowTitle(Caption);
    SetApplicationTitle(Caption);
}

void TForm_Progress::SetUserSuspended(bool Suspended) {
    UserSuspended = Suspended;
    ShowCaption();
    ShowStatus();
}

void TForm_Progress::EncoderTerminated() {
    RunFinished = true;
    Succeeded = false;
    Aborted = false;
    Button_Resume->setEnabled(false);
    Button_Pause->setEnabled(false);
    Button_Abort->setEnabled(false);
    // The children have ended; the outcome replaces the suspended state.
    if (UserSuspended)
        SetUserSuspended(false);
    // A queue keeps its lock and the user's minimised windows until it ends.
    if (!InQueue()) {
        SleepLock().Release();
        if (ApplicationMinimized())
            RestoreApplication();
    }
    if (!Run)
        return;
    TakeOutcome();
    // Before the outcome box, which waits for a user who may be away.
    if (OnRunEnded)
        OnRunEnded(Outcome);
    NotifyOutcome();
    ShowOutcome();
    Run.reset(); // joins the worker
    if (QueueRunEnded)
        EndQueueRun();
    else if (AutoClose && Succeeded)
        Timer_Close->start();
}

void TForm_Progress::NotifyOutcome() {
    if (NotifyWhen == NotifyNever || InQueue() || !ProgramIsInBackground())
        return;
    const TEncodeResult Result = Outcome.Result;
    if (Result == encCompleted && NotifyWhen == NotifyOnFailure)
        return;
    const char* Outcome = Result == encCompleted ? "Encoding completed"
                          : Result == encAborted ? "Encoding aborted"
                                                 : "Encoding failed";
    Notifier->Notify(Outcome, GetFileNamePart(Job.OutputFile), GetFileDirectory(Job.OutputFile));
}

void TForm_Progress::TakeOutcome() {
    Run->TakeOutcome(Outcome);
    Outcome.Summary = FindEncoderSummary(Outcome.Log);
}

void TForm_Progress::ShowOutcome() {
    if (Run->Crashed()) {
        FinishOutcome(" (Error)", 1, "Error", "An unexpected error has been encountered.",
                      "Exception", MB_ICONERROR);
        return;
    }
    switch (Run->EncoderResult()) {
    case encAborted:
        // The user's own choice: no failure, so no error icon.
        Aborted = true;
        FinishOutcome(" (Aborted)", 1, "Error",
                      WithOutputNote("Encoding process was aborted by the user."), "Aborted",
                      MB_ICONINFORMATION);
        break;
    case encFailed:
        FinishOutcome(" (Failed)", 1, "Error", WithOutputNote("Encoding process has failed."),
                      "Failed", MB_ICONERROR);
        break;
    case encCompleted:
        Succeeded = true;
        ShowProgress(100);
        ShowSummaryStatus();
        FinishOutcome(" (Completed)", 2, "Complete",
                      AutoClose ? "" : "Encoding process has completed successfully.", "Completed",
                      MB_ICONINFORMATION);
        break;
    default:
        FinishOutcome(" (Unknown)", 1, "Error", "Unknown status code. This should not happen.",
                      "Failed", MB_ICONERROR);
        break;
    }
}

// The tail of every outcome row: suffix, launcher entry, overlay, message.
void TForm_Progress::FinishOutcome(const char* Suffix, int32_t Overlay, const char* OverlayText,
                                   const std::string& Text, const char* Caption, uint32_t Icon) {
    setWindowTitle(windowTitle() + Suffix);
    if (!Succeeded)
        SetLauncherState(lsError);
    SetLauncherOverlayFromList(ImageList, Overlay, OverlayText);
    if (!Text.empty() && !InQueue())
        ShowMessageBox(this, Text, Caption, MB_OK | Icon | MB_TOPMOST);
}

// The status line, not the log: the reports quote the log's last line,
// which must stay the encoder's own reason.
std::string TForm_Progress::WithOutputNote(const std::string& Text) {
    const std::string& Note = Outcome.OutputNote;
    if (Note.empty())
        return Text;
    SetStatusText(Note);
    return Text + "\n\n" + Note;
}

// x264 prints no progress line for its last frames: its closing summary
// stands in for the last one.
void TForm_Progress::ShowSummaryStatus() {
    if (Outcome.Summary)
        SetStatusText("Encoded " + EncoderSummaryText(*Outcome.Summary));
}

void TForm_Progress::Timer_CloseTimer() {
    Timer_Close->stop();
    close();
}

void TForm_Progress::closeEvent(QCloseEvent* Event) {
    if (FormCloseQuery()) {
        Timer_Start->stop();
        QDialog::closeEvent(Event);
        return;
    }
    Event->ignore();
}

void TForm_Progress::hideEvent(QHideEvent* Event) {
    if (!Event->spontaneous()) {
        Timer_Start->stop();
        Timer_Close->stop();
        // The outcome has been seen; the dock need not ask for attention.
        ClearLauncherUrgent();
    }
    QDialog::hideEvent(Event);
}

void TForm_Progress::reject() {
    if (FormCloseQuery()) {
        Timer_Start->stop();
        QDialog::reject();
    }
}

bool TForm_Progress::FormCloseQuery() {
    if (RunFinished || !Run)
        return true;
    AskToAbort();
    return false;
}

void TForm_Progress::AskToAbort() {
    // The held gate also keeps the finish notification back, so the run is
    // still going when the answer comes.
    Dispatcher.HoldGate();
    // The held worker stops reading, but the children would go on until
    // their pipe is full. False when the user had suspended them already.
    const bool SuspendedHere = Run->SetSuspended(true);
    SetLauncherState(lsPaused);
    SetLauncherOverlayFromList(ImageList, 3, "Paused");
    int32_t Answer = ShowMessageBox(this, "Do you really want to abort now?", "Abort?",
                                    MB_TOPMOST | MB_DEFBUTTON2 | MB_ICONWARNING | MB_YESNO);
    if (Answer == IDYES) {
        Run->Abort();
        SleepLock().Release();
    }
    if (SuspendedHere)
        Run->SetSuspended(false);
    SetLauncherState(lsNormal);
    SetLauncherOverlayFromList(ImageList, 0, "Running");
    Dispatcher.ReleaseGate();
}

void TForm_Progress::Button_AbortClick() {
    if (!RunFinished && Run)
        AskToAbort();
}

void TForm_Progress::Button_PauseClick() {
    if (!Run || !Run->SetSuspended(true))
        return;
    Button_Resume->setEnabled(true);
    Button_Pause->setEnabled(false);
    BringToFront(Button_Resume);
    SleepLock().Release();
    SetUserSuspended(true);
    SetLauncherOverlayFromList(ImageList, 4, "Suspended");
}

void TForm_Progress::Button_ResumeClick() {
    if (!Run || !Run->SetSuspended(false))
        return;
    Button_Pause->setEnabled(true);
    Button_Resume->setEnabled(false);
    BringToFront(Button_Pause);
    HoldSleepLock();
    SetUserSuspended(false);
    SetLauncherOverlayFromList(ImageList, 0, "Running");
}

void TForm_Progress::BringToFront(QPushButton* Button) {
    Stack_Suspend->setCurrentWidget(Button);
}

void TForm_Progress::Button_MinimizeClick() {
    List_LogFile->setFocus();
    MinimizeApplication();
}

void TForm_Progress::CopytoClipbaord1Click() {
    QString Text;
    for (const QString& Line : List_LogFile->Lines())
        Text += Line + "\r\n";
    QGuiApplication::clipboard()->setText(Text);
}

void TForm_Progress::List_LogFileAddString(const QString& Line) {
    List_LogFile->setToolTip(QStr(WrapForHint(StdStr(Line))));
}

void TForm_Progress::List_LogFileClick() {
    int Index = List_LogFile->ItemIndex();
    if (Index >= 0)
        List_LogFile->setToolTip(QStr(WrapForHint(StdStr(List_LogFile->Line(Index)))));
}

void TForm_Progress::mousePressEvent(QMouseEvent* Event) {
    QDialog::mousePressEvent(Event);
    // A click that a control let pass arrives here too.
    if (!childAt(Event->position().toPoint()))
        FormClick();
}

void TForm_Progress::FormClick() {
    SetLauncherState(lsNone);
    SetLauncherOverlayIcon(nullptr, "None");
}
