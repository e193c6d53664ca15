#include "Unit_Progress.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <limits>

#include "Unit_Application.h"
#include "Unit_LogList.h"
#include "support/Brennvale_Toolz.h"

namespace {

constexpr int DesignWidth = 720;
constexpr int DesignHeight = 361;
constexpr size_t HintWidth = 128;

std::string MessageOf(const std::exception_ptr& Error) {
    try {
        std::rethrow_exception(Error);
    } catch (const std::exception& E) {
        return E.what();
    } catch (...) {
        return "Unknown exception";
    }
}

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
    setWindowTitle("x264");
    QFont Font = font();
    Font.setPointSize(8);
    Font.setBold(true);
    setFont(Font);
    InitIconResources();
    CreateControls();
    resize(DesignWidth, DesignHeight);
    setMinimumSize(DesignWidth, DesignHeight);
    ImageList = OverlayImages();
}

TForm_Progress::~TForm_Progress() = default;

void TForm_Progress::CreateControls() {
    ProgressBar = new QProgressBar(this);
    ProgressBar->setRange(0, 100);
    ProgressBar->setTextVisible(false);
    List_LogFile = new TLogListBox(this);
    List_LogFile->OnAddString = [this](const QString& Line) { List_LogFileAddString(Line); };
    List_LogFile->OnClick = [this] { List_LogFileClick(); };
    Edit_Status = new QLineEdit(this);
    Edit_Status->setReadOnly(true);
    Edit_Status->setCursor(Qt::ArrowCursor);
    Edit_Status->installEventFilter(this);
    Button_Minimize = new QPushButton(QIcon(":/icons/minimize.svg"), "Minimize", this);
    Button_Resume = new QPushButton(QIcon(":/icons/resume.svg"), "Resume", this);
    Button_Pause = new QPushButton(QIcon(":/icons/suspend.svg"), "Suspend", this);
    // Enter in the log list must not press a button.
    for (QPushButton* Button : {Button_Minimize, Button_Resume, Button_Pause})
        Button->setAutoDefault(false);
    // The list's hint stays while the mouse rests on it.
    List_LogFile->setToolTipDuration(std::numeric_limits<int>::max());
    connect(Button_Minimize, &QPushButton::clicked, this, [this] { Button_MinimizeClick(); });
    connect(Button_Resume, &QPushButton::clicked, this, [this] { Button_ResumeClick(); });
    connect(Button_Pause, &QPushButton::clicked, this, [this] { Button_PauseClick(); });
    Timer_Start = new QTimer(this);
    Timer_Start->setInterval(100);
    connect(Timer_Start, &QTimer::timeout, this, [this] { Timer_StartTimer(); });
    Timer_Close = new QTimer(this);
    Timer_Close->setInterval(1000);
    connect(Timer_Close, &QTimer::timeout, this, [this] { Timer_CloseTimer(); });
    PopupMenu = new QMenu(this);
    CopytoClipbaord1 = PopupMenu->addAction("Copy to Clipbaord");
    PopupMenu->setDefaultAction(CopytoClipbaord1);
    connect(CopytoClipbaord1, &QAction::triggered, this, [this] { CopytoClipbaord1Click(); });
    List_LogFile->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(List_LogFile, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& At) { PopupMenu->popup(List_LogFile->mapToGlobal(At)); });
}

// The design's anchors: the bar and the list follow the width, the list the
// height, the bottom row stays at the bottom and the buttons at the right.
void TForm_Progress::PlaceControls() {
    int Dw = width() - DesignWidth;
    int Dh = height() - DesignHeight;
    ProgressBar->setGeometry(8, 8, 688 + Dw, 17);
    List_LogFile->setGeometry(8, 32, 688 + Dw, 260 + Dh);
    Edit_Status->setGeometry(8, 298 + Dh, 497 + Dw, 21);
    Button_Minimize->setGeometry(608 + Dw, 298 + Dh, 89, 21);
    Button_Resume->setGeometry(512 + Dw, 298 + Dh, 89, 21);
    Button_Pause->setGeometry(512 + Dw, 298 + Dh, 89, 21);
}

void TForm_Progress::resizeEvent(QResizeEvent* Event) {
    QDialog::resizeEvent(Event);
    PlaceControls();
}

std::string TForm_Progress::RunJob(const TEncodeJob& NewJob, bool NewAutoClose,
                                   const std::string& NewJobTitle, bool NewAllowSuspend) {
    if (isVisible())
        return {};
    Job = NewJob;
    AutoClose = NewAutoClose;
    JobTitle = NewJobTitle;
    AllowSuspend = NewAllowSuspend;
    Succeeded = false;
    Aborted = false;
    EncoderThread.reset();
    Timer_Start->stop();
    exec();
    if (EncoderThread)
        AbandonRun();
    int Count = List_LogFile->Count();
    return Count > 0 ? StdStr(List_LogFile->Line(Count - 1)) : std::string();
}

// The modal loop can end without the window closing (the application
// quitting). The encoder must not outlive the window, and its worker may be
// waiting for this thread, so it is aborted and served until it has ended.
void TForm_Progress::AbandonRun() {
    ++RunNumber; // its finish notification is void now
    EncoderThread->AbortEncode();
    while (!EncoderThread->Finished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EncoderThread.reset();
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
    List_LogFile->Clear();
    Edit_Status->clear();
    RunFinished = false;
    ShowProgress(0);
    Timer_Start->start();
    Button_Resume->setEnabled(false);
    Button_Pause->setEnabled(false);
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
    SetTaskbarState(tsIndeterminate);
    SetTaskbarOverlayFromList(ImageList, 0, "Running");
    AddHeaderLines();
    StartEncoder();
    Button_Pause->setEnabled(AllowSuspend);
}

void TForm_Progress::AddHeaderLines() {
    AddLogLine("Source: " + Job.SourceFile);
    AddLogLine("Output: " + Job.OutputFile);
    AddLogLine("Preset: " + Job.Preset);
    AddLogLine("Tuning: " + Job.Tune);
    AddLogLine("Profile: " + Job.Profile);
    AddLogLine(Job.CustomParams.empty() ? std::string("Params: (Empty)")
                                        : "Params: " + Job.CustomParams);
    AddLogLine("");
}

void TForm_Progress::StartEncoder() {
    TTextSink LogList = [this](const std::string& Line) { AddLogLine(Line); };
    TTextSink StatusLine = [this](const std::string& Text) { SetStatusText(Text); };
    TProgressCallback Progress = [this](int32_t Percent) { ShowProgress(Percent); };
    EncoderThread = MakeEncoder
                        ? MakeEncoder(Job, Dispatcher, LogList, StatusLine, Progress)
                        : std::make_unique<TEncode>(Job, Dispatcher, LogList, StatusLine, Progress);
    if (EncoderSetup)
        EncoderSetup(*EncoderThread);
    // A notification still queued from an abandoned run must not end this one.
    EncoderThread->OnTerminate = [this, Run = ++RunNumber] {
        if (Run == RunNumber)
            EncoderTerminated();
    };
    EncoderThread->Start();
}

void TForm_Progress::AddLogLine(const std::string& Line) {
    List_LogFile->AddString(QStr(Line));
}

void TForm_Progress::SetStatusText(const std::string& Text) {
    Edit_Status->setText(QStr(Text));
}

void TForm_Progress::ShowProgress(int32_t Percent) {
    ProgressBar->setValue(std::clamp(Percent, 0, 100));
    SetTaskbarState(tsNormal);
    SetTaskbarProgress(uint64_t(int64_t(Percent)), 100);
    QString Caption = QString::asprintf("%d%% - x264 %s - %s", Percent, Job.X64 ? "x64" : "x86",
                                        JobTitle.c_str());
    setWindowTitle(Caption);
    SetApplicationTitle(Caption);
}

void TForm_Progress::EncoderTerminated() {
    RunFinished = true;
    Succeeded = false;
    Aborted = false;
    Button_Resume->setEnabled(false);
    Button_Pause->setEnabled(false);
    if (ApplicationMinimized())
        RestoreApplication();
    if (!EncoderThread)
        return;
    ShowOutcome();
    EncoderThread.reset(); // joins the worker and writes the log file
    if (AutoClose && Succeeded)
        Timer_Close->start();
}

void TForm_Progress::ShowOutcome() {
    if (std::exception_ptr Fatal = EncoderThread->FatalException()) {
        AddLogLine("");
        AddLogLine("Exception Error: " + MessageOf(Fatal));
        FinishOutcome(" (Error)", 1, "Error", "An unexpected error has been encountered !!!",
                      "Exception", MB_ICONERROR);
        return;
    }
    switch (EncoderThread->GetResult()) {
    case encAborted:
        // The user's own choice: no failure, so no error icon.
        Aborted = true;
        FinishOutcome(" (Aborted)", 1, "Error", "Encoding process was aborted the user !!!",
                      "Aborted", MB_ICONINFORMATION);
        break;
    case encFailed:
        FinishOutcome(" (Failed)", 1, "Error", "Encoding process has failed !!!", "Failed",
                      MB_ICONERROR);
        break;
    case encCompleted:
        Succeeded = true;
        ShowProgress(100);
        FinishOutcome(" (Completed)", 2, "Complete",
                      AutoClose ? nullptr : "Encoding process has completed successfully :-)",
                      "Completed", MB_ICONINFORMATION);
        break;
    default:
        FinishOutcome(" (Unknown)", 1, "Error", "Unknown status code. This shouldn't happen !!!",
                      "Failed", MB_ICONERROR);
        break;
    }
}

// The tail of every outcome row: suffix, taskbar, overlay, message.
void TForm_Progress::FinishOutcome(const char* Suffix, int32_t Overlay, const char* OverlayText,
                                   const char* Text, const char* Caption, uint32_t Icon) {
    setWindowTitle(windowTitle() + Suffix);
    if (!Succeeded)
        SetTaskbarState(tsError);
    SetTaskbarOverlayFromList(ImageList, Overlay, OverlayText);
    if (Text)
        ShowMessageBox(this, Text, Caption, MB_OK | Icon | MB_TOPMOST);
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
        ClearTaskbarUrgent();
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
    if (RunFinished || !EncoderThread)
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
    const bool SuspendedHere = EncoderThread->SetSuspended(true);
    SetTaskbarState(tsPaused);
    SetTaskbarOverlayFromList(ImageList, 3, "Paused");
    int32_t Answer = ShowMessageBox(this, "Do you really want to abort now?", "Abort?",
                                    MB_TOPMOST | MB_DEFBUTTON2 | MB_ICONWARNING | MB_YESNO);
    if (Answer == IDYES)
        EncoderThread->AbortEncode();
    if (SuspendedHere)
        EncoderThread->SetSuspended(false);
    SetTaskbarState(tsNormal);
    SetTaskbarOverlayFromList(ImageList, 0, "Running");
    Dispatcher.ReleaseGate();
}

void TForm_Progress::Button_PauseClick() {
    if (!EncoderThread || !EncoderThread->SetSuspended(true))
        return;
    Button_Resume->setEnabled(true);
    Button_Pause->setEnabled(false);
    BringToFront(Button_Resume);
    SetTaskbarOverlayFromList(ImageList, 4, "Suspended");
}

void TForm_Progress::Button_ResumeClick() {
    if (!EncoderThread || !EncoderThread->SetSuspended(false))
        return;
    Button_Pause->setEnabled(true);
    Button_Resume->setEnabled(false);
    BringToFront(Button_Pause);
    SetTaskbarOverlayFromList(ImageList, 0, "Running");
}

void TForm_Progress::BringToFront(QPushButton* Button) {
    Button->raise();
    Button->show();
    (Button == Button_Pause ? Button_Resume : Button_Pause)->hide();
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
    SetTaskbarState(tsNone);
    SetTaskbarOverlayIcon(nullptr, "None");
}
