// "Benchmark": the checks and the question before the series, and its
// report in a window and a text file.

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QWindow>

#include "Unit_Application.h"
#include "Unit_Forms.h"
#include "Unit_LauncherEntry.h"
#include "Unit_Main.h"
#include "Unit_NameBox.h"
#include "Unit_Progress.h"
#include "Unit_Results.h"
#include "Unit_WindowRunHost.h"
#include "support/Brennvale_MessageBox.h"
#include "support/Brennvale_Paths.h"

namespace {

constexpr const char* BenchmarkCaption = "Benchmark";
constexpr int MapWaitMs = 500;

void ShowBenchmarkError(TForm_Main* Owner, const char* Text) {
    ShowMessageBox(Owner, Text, BenchmarkCaption, MB_ICONERROR | MB_TOPMOST);
}

} // namespace

// Each step can end the click. A running queue ends it silently, ValidateInput has already shown
// its own message, and a refusal, a clash with the source or a cancelled question shows one
// message and runs nothing. BenchmarkRefusal gets the source and a flag that is false when the
// mode list has no selection or the job is 2-pass.
void TForm_Main::Button_BenchmarkClick() {
    if (QueueIsRunning)
        return;
    if (!ValidateInput())
        return;
    const TEncodeJob Job = CurrentJob();
    if (const char* Refusal =
            BenchmarkRefusal(Job.SourceFile, RateModeChosen() && !IsTwoPass(Job.Settings))) {
        ShowBenchmarkError(this, Refusal);
        return;
    }
    // The report's name comes from the output name, and CheckNotSource refuses to start when
    // writing that report would overwrite the source.
    const std::string ReportPath = BenchmarkReportPath(Job.OutputFile);
    if (!CheckNotSource({ReportPath}))
        return;
    std::string Question =
        "I will run numerous test encodes now. Please do not interrupt the test!";
    // A non-empty SameBuildNote goes ahead of the warning, separated by a blank line.
    if (const std::string Note = SameBuildNote(AppDirectory); !Note.empty())
        Question = Note + "\n\n" + Question;
    // Only OK starts the series; Cancel or closing the box returns without running.
    if (ShowMessageBox(this, Question, BenchmarkCaption,
                       MB_ICONINFORMATION | MB_TOPMOST | MB_OKCANCEL) != IDOK)
        return;

    TWindowRunHost Host(*this, *Form_Progress);
    TWorkflowResult Result = RunBenchmark(Host, Job);
    // The progress form's notification mode is set after the run, whatever the outcome.
    Form_Progress->NotifyWhen = TForm_Progress::NotifyAlways;
    // A report file that cannot be written costs only a beep: the report is still shown below.
    if (!SaveBenchmarkReport(Result.Report, ReportPath))
        MessageBeep(0);
    // The desktop notice names the report file and its folder, and comes only while the program is
    // in the background.
    if (ProgramIsInBackground())
        Notifier->Notify(Result.Succeeded() ? "Benchmark completed" : "Benchmark failed",
                         GetFileNamePart(ReportPath), GetFileDirectory(ReportPath));
    // The results window opens in every case, after the file and the notice.
    ShowBenchmarkReport(Result);
}

void TForm_Main::ShowBenchmarkReport(const TWorkflowResult& Result) {
    // The overlay uses image 2 after success and image 1 after failure. It is reset only when the
    // modal window closes, since exec returns only then.
    Form_Results->SetLines(Result.Report);
    if (Result.Succeeded())
        SetLauncherOverlayFromList(Form_Progress->ImageList, 2, "Completed");
    else
        SetLauncherOverlayFromList(Form_Progress->ImageList, 1, "Error");
    Form_Results->setWindowTitle("Benchmark Results");
    Form_Results->exec();
    SetLauncherOverlayIcon(nullptr, "None");
}

void TForm_Main::ShowForPause() {
    show();
    // A window shown a moment ago is mapped only once the event loop has run;
    // painting before that would leave the user an empty screen for the pause.
    QDeadlineTimer Deadline(MapWaitMs);
    // Stops once the window is exposed, has no native handle, or MapWaitMs has passed. User input
    // is kept out meanwhile so no click starts anything during the pause.
    while (windowHandle() && !windowHandle()->isExposed() && !Deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    repaint();
}
