// Takes screenshots of the windows for a person to look at: the main window
// with the sample script dropped on it, the progress window during a real
// encode and after it, a 2-pass report, the help screen and the queue with
// jobs on a Slurm cluster. Run it through
// scripts/screenshots.sh, which starts it under Xvfb.

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "TestKit.h"
#include "UiTestKit.h"
#include "queue/Unit_Queue.h"
#include "support/Brennvale_Libraries.h"
#include "support/Brennvale_MessageBox.h"
#include "ui/Unit_Application.h"
#include "ui/Unit_Forms.h"
#include "ui/Unit_HistoryForm.h"
#include "ui/Unit_LauncherEntry.h"
#include "ui/Unit_LogList.h"
#include "ui/Unit_Main.h"
#include "ui/Unit_Progress.h"
#include "ui/Unit_QueueForm.h"
#include "ui/Unit_Results.h"

namespace {

namespace fs = std::filesystem;
using qm_ui_test::Linger;
using qm_ui_test::OnceWhen;
// Build folder of the program's binaries; it is the main window's AppDirectory and each encoder's
// AppDir, so every window runs the tools built with this program.
const std::string Bin = QM_BIN_DIR;

// processEvents first lets pending repaints land, so the grab shows the window's latest state. One
// line is printed for each shot, saved or not, so the run's output lists every file it tried.
bool Shoot(QWidget& Window, const std::string& File) {
    QCoreApplication::processEvents();
    QPixmap Shot = Window.screen()->grabWindow(Window.winId());
    bool Saved = Shot.save(QString::fromStdString(File));
    std::printf("%s %s (%dx%d)\n", Saved ? "wrote" : "FAILED", File.c_str(), Shot.width(),
                Shot.height());
    return Saved;
}

// Two shots of one main window: first as it starts with nothing chosen, then after the sample
// script is dropped on it. Each Linger gives the window time to lay out, or to react to the drop,
// before the grab.
void ShootMainWindow(const std::string& Folder) {
    TForm_Main Main;
    Main.AppDirectory = Bin;
    Main.show();
    Linger(300);
    Shoot(Main, Folder + "/main-first-start.png");
    Main.DropFiles({std::string(QM_SOURCE_DIR) + "/samples/demo.avs"});
    Linger(500);
    Shoot(Main, Folder + "/main-window.png");
    Main.close();
}

// Shoots the report window the next time it opens, then closes it.
void ShootReportWhenShown(TForm_Results& Results, const std::string& File) {
    // OnceWhen fires once Results turns visible. The grab waits 300 ms on a timer owned by Results
    // so the report is painted. Closing it then lets whatever opened it go on. File is captured by
    // value because callers pass temporaries that are gone when the timer fires.
    OnceWhen(
        &Results, [&Results] { return Results.isVisible(); },
        [&Results, File] {
            QTimer::singleShot(300, &Results, [&Results, File] {
                Shoot(Results, File);
                Results.close();
            });
        });
}

// The program's three windows, running their encodes in Work.
struct TWindows {
    // Points the globals Form_Main, Form_Progress and Form_Results at these members, so code that
    // reaches the windows through them finds these. A TWindows must therefore outlive every run it
    // starts.
    explicit TWindows(const std::string& Work) {
        Form_Main = &Main;
        Form_Progress = &Progress;
        Form_Results = &Results;
        Main.AppDirectory = Bin;
        // Work is captured by value: the setup runs at each encode, long after this constructor
        // has returned.
        Progress.EncoderSetup = [Work](TEncode& Encoder) {
            Encoder.AppDir = Bin;
            Encoder.AppDataDir = Work;
            Encoder.TempDir = Work;
        };
        Main.show();
    }
    // Resets the globals so none still points at a member that is about to be destroyed.
    ~TWindows() {
        Form_Main = nullptr;
        Form_Progress = nullptr;
        Form_Results = nullptr;
    }
    TForm_Main Main;
    TForm_Progress Progress;
    TForm_Results Results;
};

// Two shots through one Results window: the report of a real two-pass encode, then the help text,
// which Label_HelpClick also brings up in Results.
void ShootReports(const std::string& Folder, const std::string& Work) {
    // Fifty frames (Trim 0 to 49) at 320x240 keep both passes short.
    qm_test::WriteFile(Work + "/short.avs", "ColorBars(320, 240).AssumeFPS(25).Trim(0, 49)\n");
    TWindows Windows(Work);
    TForm_Main& Main = Windows.Main;
    TForm_Results& Results = Windows.Results;
    Main.Edit_Source->setText(QString::fromStdString(Work + "/short.avs"));
    Main.Edit_Output->setText(QString::fromStdString(Work + "/short.mkv"));
    // In the StartEncode tests, index 2 gives rcTwoPass jobs. CBox_RCModeChange is called by hand
    // to apply the choice as a user's change would.
    Main.CBox_RCMode->setCurrentIndex(2);
    Main.CBox_RCModeChange();
    Main.CBox_RCBitrate->setValue(800);
    // Armed before Button_StartClick, which runs the encode and both passes before it returns, as
    // the StartEncode tests rely on.
    ShootReportWhenShown(Results, Folder + "/two-pass-report.png");
    Main.Button_StartClick();
    // Armed only after Start has returned, when the first watch has already fired and closed the
    // report.
    ShootReportWhenShown(Results, Folder + "/help-screen.png");
    Main.Label_HelpClick();
    Main.close();
}

void ShootProgressWindow(const std::string& Folder, const std::string& Work) {
    // A 3000-frame 640x360 clip keeps the run going long enough for a mid-run shot at 30 percent.
    qm_test::WriteFile(Work + "/clip.avs", "ColorBars(640, 360).AssumeFPS(25).Trim(0, 2999)\n");
    TForm_Progress Progress;
    Progress.EncoderSetup = [&](TEncode& Encoder) {
        Encoder.AppDir = Bin;
        Encoder.AppDataDir = Work;
        Encoder.TempDir = Work;
    };
    // Stands in for the message box that ends the run. It grabs the finished window and answers
    // IDOK. The close is queued for the next turn of the event loop rather than done inside the
    // box call. The handler is cleared after RunJob, since the box comes during that call.
    SetMessageBoxHandler([&](TWindowHandle, const std::string&, const std::string&, uint32_t) {
        Shoot(Progress, Folder + "/progress-completed.png");
        QTimer::singleShot(0, &Progress, [&] { Progress.close(); });
        return IDOK;
    });
    OnceWhen(
        &Progress, [&] { return Progress.ProgressBar->value() >= 30; },
        [&] {
            // The status line arrives in its own hand-off after the bar.
            QTimer::singleShot(100, &Progress,
                               [&] { Shoot(Progress, Folder + "/progress-running.png"); });
        });
    // Built by hand rather than taken from a main window, so every setting the run uses is named
    // here.
    TEncodeJob Job;
    Job.SourceFile = Work + "/clip.avs";
    Job.OutputFile = Work + "/clip.mkv";
    Job.Settings.RCMode = rcCRF;
    Job.Settings.RCValue = 22;
    Job.Settings.Preset = "Medium";
    Job.Settings.Tune = "None";
    Job.Settings.Profile = "High";
    Job.Settings.Params = "--keyint 120";
    Job.Settings.PipeRoute = true;
    Job.Settings.PipeBuffer = 2;
    Progress.RunJob(Job, false, "Encoding", true);
    SetMessageBoxHandler(nullptr);
}

// The queue window while its second job runs, the progress window beside
// it, and the history afterwards.
void ShootQueue(const std::string& Folder, const std::string& Work) {
    // The second source has 1000 frames against 400, so its job runs long enough to be caught.
    qm_test::WriteFile(Work + "/a.avs", "ColorBars(640, 360).AssumeFPS(25).Trim(0, 399)\n");
    qm_test::WriteFile(Work + "/b clip.avs", "ColorBars(640, 360).AssumeFPS(25).Trim(0, 999)\n");
    TWindows Windows(Work);
    TForm_Main& Main = Windows.Main;
    TForm_Progress& Progress = Windows.Progress;
    TForm_Queue& Queue = *Main.QueueWindow();
    Main.CBox_RCMode->setCurrentIndex(0);
    Main.CBox_RCModeChange();
    // Three jobs: "a" and "c" both encode a.avs, and "b clip" encodes its own file. Each writes an
    // .mkv named after its entry.
    for (const char* Name : {"a", "b clip", "c"}) {
        const std::string Source = *Name == 'b' ? "/b clip.avs" : "/a.avs";
        Main.Edit_Source->setText(QString::fromStdString(Work + Source));
        Main.Edit_Output->setText(QString::fromStdString(Work + "/" + Name + ".mkv"));
        Main.Button_AddToQueue->click();
    }
    Linger(300);
    Shoot(Main, Folder + "/main-queued.png");
    Main.Button_QueueClick();
    bool Shot = false;
    // Waits until the progress log's first line names "b clip" (the second job is running) and the
    // bar is at 40 percent. Shot, set after the delayed grabs, keeps the condition from holding
    // again.
    OnceWhen(
        &Queue,
        [&] {
            const std::vector<QString>& Log = Progress.List_LogFile->Lines();
            return !Shot && !Log.empty() && Log[0].contains("b clip") &&
                   Progress.ProgressBar->value() >= 40;
        },
        [&] {
            QTimer::singleShot(300, &Queue, [&] {
                Shoot(Queue, Folder + "/queue-running.png");
                Shoot(Progress, Folder + "/queue-progress.png");
                // Where the windows lie: the estimate must stay in sight.
                QGuiApplication::primaryScreen()->grabWindow(0).save(
                    QString::fromStdString(Folder + "/queue-screen.png"));
                Shot = true;
            });
        });
    // Starts the queue, then waits up to 240000 ms (four minutes) for every job to finish.
    Queue.Button_StartClick();
    qm_ui_test::WaitUntil([&] { return !Queue.Running(); }, 240000);
    Linger(300);
    Shoot(Queue, Folder + "/queue-done.png");
    Queue.Button_HistoryClick();
    Linger(300);
    Shoot(*Main.HistoryWindow(), Folder + "/history.png");
}

// A queue part of which went to a cluster: nodes and Slurm tasks in the
// list, and "Run on cluster" for the job added since (stand-in sbatch and
// sinfo on PATH, so that no cluster is needed).
void ShootClusterQueue(const std::string& Folder, const std::string& Work) {
    // Puts scripts named sbatch and sinfo, which only exit 0, into a folder whose name has a
    // space. That folder goes first on PATH. The old PATH is kept and restored at the end; getenv
    // may return null, hence the empty fallback.
    const std::string Slurm = Work + "/slurm bin";
    fs::create_directories(Slurm);
    for (const char* Command : {"/sbatch", "/sinfo"}) {
        qm_test::WriteFile(Slurm + Command, "#!/bin/sh\nexit 0\n");
        // owner_all includes execute, so the shell can run the scripts.
        fs::permissions(Slurm + Command, fs::perms::owner_all);
    }
    const std::string Path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (Slurm + ":" + Path).c_str(), 1);
    TWindows Windows(Work);
    // A queue window with its own store under Work, apart from the one the main window keeps.
    TForm_Queue Queue(Windows.Main, Windows.Progress, nullptr, Work + "/cluster queue");
    struct TShown {
        const char* Name;
        TJobState State;
        const char* Node;
        const char* Task;
    };
    const TShown Jobs[] = {
        {"episode 01", TJobState::Completed, "n1", "812_0"},
        {"episode 02", TJobState::Running, "n2", "812_1"},
        {"episode 03", TJobState::Running, "n1", "812_2"},
        {"episode 04", TJobState::Waiting, "", "812_3"},
        {"trailer", TJobState::Completed, "workstation", ""},
        {"episode 05", TJobState::Waiting, "", ""},
    };
    // Writes the jobs straight into the stored queue. Each one copies the main window's current
    // settings and changes only its file names, state, node and Slurm task. Reload then reads the
    // store back into the list.
    Queue.Store().Update([&](TQueue& Saved) {
        for (const TShown& Shown : Jobs) {
            TEncodeJob Like = Windows.Main.CurrentJob();
            Like.SourceFile = "/srv/show/" + std::string(Shown.Name) + ".avs";
            Like.OutputFile = "/srv/show/out/" + std::string(Shown.Name) + ".mkv";
            TQueueJob Job = NewQueueJob(Like);
            Job.State = Shown.State;
            Job.Node = Shown.Node;
            Job.SlurmJob = Shown.Task;
            Saved.Jobs.push_back(Job);
        }
    });
    Queue.Reload();
    Queue.show();
    // Waits up to 10 s for SlurmProblem to hold a value, so the shot includes the cluster check's
    // outcome.
    qm_ui_test::WaitUntil([&] { return Queue.SlurmProblem().has_value(); }, 10000);
    Linger(300);
    Shoot(Queue, Folder + "/queue-cluster.png");
    setenv("PATH", Path.c_str(), 1);
}

} // namespace

int main(int Argc, char** Argv) {
    // One argument gives the output folder; an optional second sets the font size in points.
    if (Argc != 2 && Argc != 3) {
        std::fprintf(stderr, "usage: qm_screenshots FOLDER [FONT-POINTS]\n");
        return 2;
    }
    // Made absolute so that every path built from it stays valid whatever the working directory.
    std::string Folder = fs::absolute(Argv[1]).string();
    fs::create_directories(Folder);
    PutFolderFirstOnLibraryPath(Bin);
    // One temporary folder for all shots. It is both the encoders' work folder and the XDG config,
    // state and cache home.
    qm_test::TTempDir Work("qm shots ");
    // Folders of the shots' own, so that the user's stay untouched.
    for (const char* Variable : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        setenv(Variable, Work.Path().c_str(), 1);
    // Created after the environment is set, so the application and its windows see those values.
    QApplication App(Argc, Argv);
    if (Argc == 3) {
        QFont Font = QApplication::font();
        Font.setPointSize(std::atoi(Argv[2]));
        QApplication::setFont(Font);
    }
    QApplication::setWindowIcon(ProgramIcon());
    // The shots run in sequence. Each builds and tears down its own windows, and all of them share
    // Work.
    ShootMainWindow(Folder);
    ShootProgressWindow(Folder, Work.Path().string());
    ShootReports(Folder, Work.Path().string());
    ShootQueue(Folder, Work.Path().string());
    ShootClusterQueue(Folder, Work.Path().string());
    return 0;
}
