// The main window's part in the queue: its settings as a job, "Add to
// queue", editing a waiting job in the boxes, and waiting while a queue
// runs.

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>

#include "Unit_Application.h"
#include "Unit_Forms.h"
#include "Unit_HistoryForm.h"
#include "Unit_Main.h"
#include "Unit_NameBox.h"
#include "Unit_Progress.h"
#include "Unit_QueueForm.h"
#include "encode/Unit_PreRunCheck.h"
#include "queue/Unit_History.h"
#include "queue/Unit_Leftovers.h"
#include "support/Brennvale_MessageBox.h"
#include "support/Brennvale_Paths.h"
#include "support/Unit_Text.h"

namespace {

// Long enough to be read after a look away from the window.
constexpr int QueuedNoticeMs = 15000;

bool Busy(const TQueueJob& Job) {
    return Job.State == TJobState::Waiting || Job.State == TJobState::Running;
}

} // namespace

TForm_Queue* TForm_Main::QueueWindow() {
    if (!QueueForm) {
        QueueNews.OnRunning([this](bool Running) { SetQueueRunning(Running); });
        QueueNews.OnHistoryWanted([this] {
            TForm_History* History = HistoryWindow();
            History->Reload();
            ShowInsideScreen(History, QueueForm);
        });
        QueueForm = new TForm_Queue(*this, *Form_Progress, this);
    }
    return QueueForm;
}

TForm_History* TForm_Main::HistoryWindow() {
    if (!HistoryForm)
        HistoryForm = new TForm_History(*this, QueueWindow());
    return HistoryForm;
}

void TForm_Main::Button_QueueClick() {
    TForm_Queue* Queue = QueueWindow();
    Queue->Reload();
    ShowInsideScreen(Queue, this);
}

bool TForm_Main::CheckQueueJob(const TEncodeJob& Job) {
    const TPreRunVerdict Verdict = CheckBeforeRun({AppDirectory, Job});
    if (!Verdict.Passed)
        ShowMessageBox(this, Verdict.Message, Verdict.Caption, Verdict.Flags);
    return Verdict.Passed;
}

bool TForm_Main::AddToQueue(TQueueStore& Store) {
    if (!ValidateInput())
        return false;
    SaveSettings(SettingsFile());
    const TEncodeJob Current = CurrentJob();
    const std::string& Output = Current.OutputFile;
    TQueue Queue = Store.Load();
    for (const TQueueJob& Job : Queue.Jobs)
        if (Busy(Job) && Job.Id != EditingJobId && Job.OutputFile == Output) {
            ShowMessageBox(this, "Another job in the queue already writes this output file:\n" +
                                     Output, "Queue", MB_OK | MB_ICONWARNING | MB_TOPMOST);
            return false;
        }
    if (FileExists(Output) &&
        ShowMessageBox(this, "The specified output file already exists. Overwrite file?",
                       "Overwrite?", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2 | MB_TOPMOST) !=
            IDYES)
        return false;
    TQueueJob Job = NewQueueJob(Current);
    if (!EditingJobId.empty())
        return SaveEditedJob(Store, Job);
    const bool Saved = Store.Update([&](TQueue& Saved) { Saved.Jobs.push_back(Job); });
    ShowQueueMessages(this, Store, MB_OK | MB_ICONERROR | MB_TOPMOST);
    if (Saved)
        TellQueued("Added to the queue");
    return Saved;
}

// Only a job still waiting takes the change: one that has started since
// belongs to its run.
bool TForm_Main::SaveEditedJob(TQueueStore& Store, const TQueueJob& Job) {
    bool Found = false;
    const bool Saved = Store.Update([&](TQueue& Queue) {
        TQueueJob* Edited = Queue.Find(EditingJobId);
        if (!Edited || Edited->State != TJobState::Waiting)
            return;
        Found = true;
        Edited->SourceFile = Job.SourceFile;
        Edited->OutputFile = Job.OutputFile;
        const std::string Unknown = Edited->Settings.UnknownKeys;
        Edited->Settings = Job.Settings;
        Edited->Settings.UnknownKeys = Unknown;
    });
    ShowQueueMessages(this, Store, MB_OK | MB_ICONERROR | MB_TOPMOST);
    if (Saved && Found)
        TellQueued("Job updated");
    if (Saved && !Found)
        ShowMessageBox(this, "The job is no longer waiting in the queue, so it was not changed.",
                       "Queue", MB_OK | MB_ICONWARNING | MB_TOPMOST);
    EndEditJob();
    QueueNews.Changed();
    return Saved && Found;
}

void TForm_Main::BeginEditJob(const TQueueJob& Job) {
    ApplyJob(Job);
    EditingJobId = Job.Id;
    Button_AddToQueue->setText("Update job");
    Button_CancelEdit->setVisible(true);
    show();
    raise();
    activateWindow();
}

void TForm_Main::EndEditJob() {
    EditingJobId.clear();
    Button_AddToQueue->setText("Add to queue");
    Button_CancelEdit->setVisible(false);
}

void TForm_Main::WatchQueue() {
    QueueWatcher = new QFileSystemWatcher(this);
    connect(QueueWatcher, &QFileSystemWatcher::directoryChanged, this,
            [this] { ShowQueueCount(); });
    Timer_Queued = new QTimer(this);
    Timer_Queued->setSingleShot(true);
    Timer_Queued->setInterval(QueuedNoticeMs);
    connect(Timer_Queued, &QTimer::timeout, Label_Queued, &QLabel::clear);
    ShowQueueCount();
}

size_t TForm_Main::ShowQueueCount() {
    // Job files are replaced, never written in place: their folder tells.
    // Made by the first job, not by the window.
    const TQueueStore Store;
    for (const std::string& Folder : {Store.Folder(), Store.JobsFolder()})
        if (!QueueWatcher->directories().contains(QStr(Folder)) && DirectoryExists(Folder))
            QueueWatcher->addPath(QStr(Folder));
    const size_t Waiting = WaitingJobCount(Store.Folder());
    Button_Queue->setText(Waiting == 0 ? QString("Queue...")
                                       : QString("Queue (%1)...").arg(Waiting));
    return Waiting;
}

void TForm_Main::TellQueued(const char* Done) {
    const size_t Waiting = ShowQueueCount();
    Label_Queued->setText(QString("%1: %2 waiting").arg(Done).arg(Waiting));
    Timer_Queued->start();
}

void TForm_Main::SetQueueRunning(bool Running) {
    QueueIsRunning = Running;
    Button_Start->setEnabled(!Running);
    Button_Benchmark->setEnabled(!Running && UsesPipeRoute);
}

void TForm_Main::RecordHistory(const TWorkflowResult& Result, double Seconds) {
    if (Result.Runs.empty())
        return;
    const THistoryEntry Entry = HistoryEntryOf(CurrentJob(), Result, Seconds);
    // The run itself went well or not; a history that cannot be written
    // only costs its line.
    if (!AppendHistory(Entry))
        MessageBeep(0);
}

// Nothing but the file tells of a run that died with the program or the
// machine: a job still marked running while nobody holds the run lock.
void TForm_Main::OfferToResumeQueue() {
    TQueueStore Store;
    // What killed runs left behind goes first, as nothing else would.
    const TQueue Queue = LoadQueueRemovingLeftovers(Store);
    ShowQueueMessages(this, Store, MB_OK | MB_ICONWARNING | MB_TOPMOST);
    // A job that a live process holds (a --run-job, another host) is not
    // interrupted.
    if (std::none_of(Queue.Jobs.begin(), Queue.Jobs.end(), [](const TQueueJob& Job) {
            return Job.State == TJobState::Running && !(Job.Holder && HolderAlive(*Job.Holder));
        }))
        return;
    {
        TQueueRunLock Probe(Store.Folder());
        if (!Probe.TryAcquire())
            return;
    }
    Button_QueueClick();
    if (ShowMessageBox(this,
                       "The queue stopped while a job was running. Resume the queue now?\n\n"
                       "The interrupted job starts again (a 2-Pass job at its second pass "
                       "when its first pass was complete).",
                       "Queue", MB_YESNO | MB_ICONQUESTION | MB_TOPMOST) != IDYES)
        return;
    // After the activation that asked has ended.
    QTimer::singleShot(0, QueueWindow(), [this] { QueueWindow()->Button_StartClick(); });
}
