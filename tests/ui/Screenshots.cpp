// Takes screenshots of the windows for a person to look at: the main window,
// the progress window during a real encode and after it. Run it through
// scripts/screenshots.sh, which starts it under Xvfb.

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "TestKit.h"
#include "support/Brennvale_Toolz.h"
#include "ui/Unit_Application.h"
#include "ui/Unit_Main.h"
#include "ui/Unit_Progress.h"
#include "ui/Unit_Win7Taskbar.h"

namespace {

namespace fs = std::filesystem;
const std::string Bin = QM_BIN_DIR;

void Linger(int Ms) {
    QElapsedTimer Clock;
    Clock.start();
    while (Clock.elapsed() < Ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool Shoot(QWidget& Window, const std::string& File) {
    QCoreApplication::processEvents();
    QPixmap Shot = Window.screen()->grabWindow(Window.winId());
    bool Saved = Shot.save(QString::fromStdString(File));
    std::printf("%s %s (%dx%d)\n", Saved ? "wrote" : "FAILED", File.c_str(), Shot.width(),
                Shot.height());
    return Saved;
}

void ShootMainWindow(const std::string& Folder) {
    TForm_Main Main;
    Main.AppDirectory = Bin;
    Main.show();
    Linger(500);
    Shoot(Main, Folder + "/main-window.png");
    Main.Terminating = true; // leave the user's settings alone
    Main.close();
}

void ShootProgressWindow(const std::string& Folder, const std::string& Work) {
    qm_test::WriteFile(Work + "/clip.avs", "ColorBars(640, 360).AssumeFPS(25).Trim(0, 2999)\n");
    TForm_Progress Progress;
    Progress.EncoderSetup = [&](TEncode& Encoder) {
        Encoder.AppDir = Bin;
        Encoder.AppDataDir = Work;
        Encoder.TempDir = Work;
    };
    SetMessageBoxHandler([&](TWindowHandle, const std::string&, const std::string&, uint32_t) {
        Shoot(Progress, Folder + "/progress-completed.png");
        QTimer::singleShot(0, &Progress, [&] { Progress.close(); });
        return IDOK;
    });
    auto* Poll = new QTimer(&Progress);
    QObject::connect(Poll, &QTimer::timeout, &Progress, [&, Poll] {
        if (Progress.ProgressBar->value() >= 30) {
            Poll->stop();
            // The status line arrives in its own hand-off after the bar.
            QTimer::singleShot(100, &Progress,
                               [&] { Shoot(Progress, Folder + "/progress-running.png"); });
        }
    });
    Poll->start(5);
    TEncodeJob Job;
    Job.SourceFile = Work + "/clip.avs";
    Job.OutputFile = Work + "/clip.mkv";
    Job.RCMode = rcCRF;
    Job.RCValue = 2200;
    Job.Preset = "Medium";
    Job.Tune = "None";
    Job.Profile = "High";
    Job.CustomParams = "--keyint 120";
    Job.X64 = true;
    Job.PipeBufferSize = 2;
    Progress.RunJob(Job, false, "Encoding", true);
    SetMessageBoxHandler(nullptr);
}

} // namespace

int main(int Argc, char** Argv) {
    if (Argc != 2) {
        std::fprintf(stderr, "usage: qm_screenshots FOLDER\n");
        return 2;
    }
    std::string Folder = fs::absolute(Argv[1]).string();
    fs::create_directories(Folder);
    PutFolderFirstOnLibraryPath(Bin);
    QApplication App(Argc, Argv);
    QApplication::setWindowIcon(ProgramIcon());
    qm_test::TTempDir Work("qm shots ");
    ShootMainWindow(Folder);
    ShootProgressWindow(Folder, Work.Path().string());
    return 0;
}
