#pragma once
// The three windows as the program has them, with the main window's runs
// going to the real x264 through the build's program folder. Every job the
// progress window runs is recorded.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TestKit.h"
#include "UiTestKit.h"
#include "support/Brennvale_Libraries.h"
#include "ui/Unit_Application.h"
#include "ui/Unit_Forms.h"
#include "ui/Unit_LauncherEntry.h"
#include "ui/Unit_LogList.h"
#include "ui/Unit_Main.h"
#include "ui/Unit_Progress.h"
#include "ui/Unit_Results.h"

namespace qm_ui_test {

class TMainRunTest : public ::testing::Test {
  protected:
    static inline const std::string Bin = QM_BIN_DIR;

    // The launcher entry's overlay is only set with a session bus.
    static void SetUpTestSuite() { Bus = std::make_unique<TPrivateSessionBus>(); }
    static void TearDownTestSuite() { Bus.reset(); }

    TMainRunTest() {
        PutFolderFirstOnLibraryPath(Bin);
        Env.Set("HOME", Home.Path().string());
        Env.Set("XDG_CONFIG_HOME", Config.Path().string());
        // The history and the queue of the runs stay the test's own.
        Env.Set("XDG_STATE_HOME", State.Path().string());
        Main = std::make_unique<TForm_Main>();
        Progress = std::make_unique<TForm_Progress>();
        Results = std::make_unique<TForm_Results>();
        Form_Main = Main.get();
        Form_Progress = Progress.get();
        Form_Results = Results.get();
        Main->AppDirectory = Bin;
        Main->FirstActivation = false;
        Progress->MakeEncoder = [this](const TEncodeJob& Job, TUiDispatcher& Dispatcher,
                                       TTextSink LogList, TStatusSink StatusLine,
                                       TProgressCallback Percent) {
            Jobs.push_back(Job);
            return std::make_unique<TEncode>(Job, Dispatcher, LogList, StatusLine, Percent);
        };
        Progress->EncoderSetup = [this](TEncode& Encoder) {
            RecordRun();
            Encoder.AppDir = Bin;
            Encoder.AppDataDir = Config.Path().string();
            Encoder.TempDir = Work.Path().string();
            if (OnEncoder)
                OnEncoder(Encoder, Jobs.size());
        };
        EXPECT_FALSE(Bus->Address().empty()) << "dbus-daemon gave no address";
        Main->show();
        EXPECT_TRUE(LauncherEntryAvailable());
        Main->CBox_RCMode->setCurrentIndex(0);
        Main->CBox_RCModeChange();
    }
    ~TMainRunTest() override {
        ReleaseLauncherEntry();
        Form_Main = nullptr;
        Form_Progress = nullptr;
        Form_Results = nullptr;
    }

    // A 160x120 H.264 clip of Frames frames at Path, older than any index
    // made of it (x264 indexes a clip again unless the index is newer).
    static bool MakeClip(const std::string& Path, int Frames) {
        if (!qm_test::MakeTestVideo(Path, "160x120", "25", Frames,
                                    {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                                     "yuv420p"}))
            return false;
        std::filesystem::last_write_time(
            Path, std::filesystem::last_write_time(Path) - std::chrono::hours(1));
        return true;
    }

    // What a run looked like from outside as it started.
    struct TRunSeen {
        std::string Caption;
        bool PauseEnabled = false;
        bool MainVisible = true;
        std::chrono::steady_clock::time_point Start;
    };

    void RecordRun() {
        Runs.push_back({StdStr(Progress->windowTitle()), false, Main->isVisible(),
                        std::chrono::steady_clock::now()});
        // The window sets its buttons once the encoder has started.
        QTimer::singleShot(0, Progress.get(), [this, Run = Runs.size() - 1] {
            Runs[Run].PauseEnabled = Progress->Button_Pause->isEnabled();
        });
    }

    // The application icon with the overlay Index drawn in, as the launcher
    // entry unit makes it.
    QImage IconWithOverlay(int Index) {
        const QIcon Before = QApplication::windowIcon();
        const QString Description = LauncherOverlayDescription();
        SetLauncherOverlayFromList(Progress->ImageList, Index, "probe");
        const QImage Image = QApplication::windowIcon().pixmap(32).toImage();
        SetLauncherOverlay(nullptr, Description);
        QApplication::setWindowIcon(Before);
        return Image;
    }

    // Counts the main window's hide and show events.
    struct TVisibility : QObject {
        int Hidden = 0, Shown = 0;
        bool eventFilter(QObject*, QEvent* Event) override {
            Hidden += Event->type() == QEvent::Hide;
            Shown += Event->type() == QEvent::Show;
            return false;
        }
    };

    void Choose(const std::string& Source, const std::string& Output, int Mode) {
        Main->Edit_Source->setText(QStr(Source));
        Main->Edit_Output->setText(QStr(Output));
        Main->CBox_RCMode->setCurrentIndex(Mode);
        Main->CBox_RCModeChange();
    }

    // Closes each progress window that stays open after its run (AutoClose
    // off), as the user would once the outcome box is answered.
    void CloseEachFinishedRun() {
        auto* Poll = new QTimer(Progress.get());
        QObject::connect(Poll, &QTimer::timeout, Progress.get(), [this] {
            if (Progress->isVisible() && Progress->RunFinished)
                Progress->close();
        });
        Poll->start(5);
    }

    // The report window's lines and caption, read while it is open; it is
    // then closed. Empty caption when it never opened.
    void ReadReportWhenShown() {
        OnceWhen(
            Results.get(), [this] { return Results->isVisible(); },
            [this] {
                ReportCaption = StdStr(Results->windowTitle());
                ReportLines = Results->Lines();
                ReportOverlay = StdStr(LauncherOverlayDescription());
                ReportIcon = QApplication::windowIcon().pixmap(32).toImage();
                MainVisibleAtReport = Main->isVisible();
                Results->close();
            });
    }

    std::vector<std::string> ProgressLog() const {
        std::vector<std::string> Lines;
        for (const QString& Line : Progress->List_LogFile->Lines())
            Lines.push_back(StdStr(Line));
        return Lines;
    }

    static inline std::unique_ptr<TPrivateSessionBus> Bus;
    qm_test::TTempDir Home{"qm run home "};
    qm_test::TTempDir Config{"qm run config "};
    qm_test::TTempDir Work{"qm run work "};
    qm_test::TTempDir State{"qm run state "};
    qm_test::TScopedEnv Env;
    TBoxRecorder Boxes;
    std::unique_ptr<TForm_Main> Main;
    std::unique_ptr<TForm_Progress> Progress;
    std::unique_ptr<TForm_Results> Results;
    std::vector<TEncodeJob> Jobs;
    // Runs on each encoder before it starts, with the number of its run.
    std::function<void(TEncode&, size_t)> OnEncoder;
    std::string ReportCaption;
    std::vector<std::string> ReportLines;
    std::string ReportOverlay;
    QImage ReportIcon;
    bool MainVisibleAtReport = false;
    std::vector<TRunSeen> Runs;
};

} // namespace qm_ui_test
