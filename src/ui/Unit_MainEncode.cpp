// "Start!": the check, the overwrite question, the workflow of the chosen
// mode, and the 2-pass report.

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>
#include <chrono>

#include "Unit_Application.h"
#include "Unit_Forms.h"
#include "Unit_LauncherEntry.h"
#include "Unit_LogList.h"
#include "Unit_Main.h"
#include "Unit_NameBox.h"
#include "Unit_Progress.h"
#include "Unit_Results.h"
#include "Unit_WindowRunHost.h"
#include "support/Brennvale_MessageBox.h"
#include "support/Brennvale_Paths.h"

void TForm_Main::Button_StartClick() {
    if (QueueIsRunning)
        return;
    if (!ValidateInput()) {
        Edit_Params->setFocus();
        return;
    }
    // A crash during the run would lose every change since the start.
    SaveSettings(SettingsFile());
    if (FileExists(NameBoxText(Edit_Output)) &&
        ShowMessageBox(this, "The specified output file already exists. Overwrite file?",
                       "Overwrite?",
                       MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2 | MB_TOPMOST) != IDYES)
        return;

    hide();
    TWindowRunHost Host(*this, *Form_Progress);
    const auto Started = std::chrono::steady_clock::now();
    const auto Seconds = [Started] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - Started).count();
    };
    // The history line goes when the job's last run ends, before its
    // outcome box: the box's time is not the job's, and a program killed
    // while it is open must not lose the line.
    TWorkflowResult Ended;
    bool Recorded = false;
    Host.OnRunEnded = [&](const TRunRequest& Request, const TRunOutcome& Outcome) {
        Ended.Runs.push_back(Outcome);
        if (!LastRunOfJob(Request, Outcome))
            return;
        RecordHistory(Ended, Seconds());
        Recorded = true;
    };
    const TEncodeJob Job = CurrentJob();
    TWorkflowResult Result;
    if (IsTwoPass(Job.Settings))
        Result = RunTwoPass(Host, Job);
    else if (RateModeChosen())
        Result = RunSingleJob(Host, Job);
    Form_Progress->NotifyWhen = TForm_Progress::NotifyAlways;
    // A run given up when the program quit had no end of its own.
    if (!Recorded)
        RecordHistory(Result, Seconds());
    show();

    if (IsTwoPass(Job.Settings))
        ShowTwoPassReport(Result);
}

void TForm_Main::ShowTwoPassReport(const TWorkflowResult& Result) {
    Form_Results->SetLines(Result.Report);
    QString Caption = "2-Pass Report";
    if (Result.Succeeded()) {
        SetLauncherOverlayFromList(Form_Progress->ImageList, 2, "Complete");
        Caption += " (Completed)";
    } else {
        SetLauncherOverlayFromList(Form_Progress->ImageList, 1, "Error");
        Caption += Result.Aborted() ? " (Aborted)" : " (Failed)";
    }
    Form_Results->setWindowTitle(Caption);
    Form_Results->exec();
    SetLauncherOverlayIcon(nullptr, "None");
}
