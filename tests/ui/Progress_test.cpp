// The progress window running real jobs: the real x264 through the program
// folder's tools, every box answered by the recorder.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>

#include "EncodeHarness.h"
#include "TestKit.h"
#include "UiTestKit.h"
#include "encode/Unit_EncoderSummary.h"
#include "process/Unit_RunProcess.h"
#include "support/Brennvale_Libraries.h"
#include "support/Brennvale_MessageBox.h"
#include "ui/Unit_Application.h"
#include "ui/Unit_LauncherEntry.h"
#include "ui/Unit_LogList.h"
#include "ui/Unit_Progress.h"

namespace {

using namespace qm_test;
using namespace qm_ui_test;
namespace fs = std::filesystem;

const std::string Bin = QM_BIN_DIR;

class ProgressWindow : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        PutFolderFirstOnLibraryPath(Bin);
        Dir = std::make_unique<TTempDir>("qm progress ");
        WriteFile(*Dir / "short.avs", "ColorBars(160, 120).AssumeFPS(25).Trim(0, 29)\n");
        // Long enough to act on while it runs; the tests end it early.
        WriteFile(*Dir / "long.avs", "ColorBars(640, 360).AssumeFPS(25).Trim(0, 19999)\n");
    }
    static void TearDownTestSuite() { Dir.reset(); }

    void SetUp() override {
        Form = std::make_unique<TForm_Progress>();
        Form->EncoderSetup = [](TEncode& Encoder) {
            Encoder.AppDir = Bin;
            Encoder.AppDataDir = Dir->Path().string();
            Encoder.TempDir = Dir->Path().string();
        };
        QObject::connect(Form.get(), &QWidget::windowTitleChanged,
                         [this](const QString& Title) { Captions.push_back(Title); });
    }

    static TEncodeJob Job(const std::string& Script, bool PipeRoute,
                          const std::string& Params = "") {
        TEncodeJob J = MakeJob(*Dir / Script, *Dir / (Script + ".mkv"), rcCRF, 23);
        J.Settings.Params = Params;
        J.Settings.PipeRoute = PipeRoute;
        return J;
    }

    // The window's control of that name; the test fails without one.
    template <class T> T* Named(const char* Name) const {
        T* Control = Form->findChild<T*>(Name);
        EXPECT_NE(Control, nullptr) << Name;
        return Control;
    }

    // The encoder has reported real progress.
    bool Encoding() const {
        return Form->Encoder() && Form->ProgressBar->value() > 0 &&
               Form->ProgressBar->value() < 100;
    }

    std::vector<std::string> LogLines() const {
        std::vector<std::string> Lines;
        for (const QString& Line : Form->List_LogFile->Lines())
            Lines.push_back(StdStr(Line));
        return Lines;
    }

    static std::unique_ptr<TTempDir> Dir;
    std::unique_ptr<TForm_Progress> Form;
    QStringList Captions;
    TBoxRecorder Boxes;
};

std::unique_ptr<TTempDir> ProgressWindow::Dir;

// True when the encoder's processes are there and each is in one of States
// ("T" stopped; "RSD" running, sleeping or waiting on the disk).
bool GroupStates(const char* States) {
    std::string Seen;
    for (int32_t Group : ProcessGroupsInUse())
        for (const TProcStat& Member : LiveGroupMembers(Group))
            Seen += Member.State;
    return !Seen.empty() && Seen.find_first_not_of(States) == std::string::npos;
}

TEST(WrapForHint, PutsALineFeedAfterEvery128thCharacter) {
    const std::string A(128, 'a'), B(128, 'b'), C(44, 'c');
    EXPECT_EQ(WrapForHint(""), "");
    EXPECT_EQ(WrapForHint(C), C);
    EXPECT_EQ(WrapForHint(A), A + "\n");
    EXPECT_EQ(WrapForHint(A + B + C), A + "\n" + B + "\n" + C);
    // Characters, not bytes: the 128th is a two-byte "\xc3\xbc".
    const std::string Wide = std::string(127, 'a') + "\xc3\xbc";
    EXPECT_EQ(WrapForHint(Wide + "b"), Wide + "\nb");
}

TEST(RateControlText, NamesTheModeAndItsValue) {
    const struct {
        TRCMode Mode;
        double Value;
        uint8_t Pass;
        const char* Text;
    } Cases[] = {
        {rcCRF, 21.5, 0, "CRF 21.5"},
        {rcCRF, 21, 0, "CRF 21"},
        {rcCRF, 21.25, 0, "CRF 21.25"},
        {rcCRF, 21.05, 0, "CRF 21.05"},
        {rcCRF, 0, 0, "CRF 0"},
        {rcCRF, -1.5, 0, "CRF -1.5"},
        // As x264 is given it: to the nearest integer, halves to even.
        {rcQP, 21, 0, "QP 21"},
        {rcQP, 21.5, 0, "QP 22"},
        {rcQP, 22.5, 0, "QP 22"},
        {rcABR, 2000, 0, "ABR 2000 kbit/s"},
        {rcTwoPass, 2000, 1, "2-Pass 2000 kbit/s, pass 1"},
        {rcTwoPass, 300, 2, "2-Pass 300 kbit/s, pass 2"},
        {TRCMode(7), 2000, 0, "(None)"},
    };
    for (const auto& C : Cases) {
        TEncodeJob Job;
        Job.Settings.RCMode = C.Mode;
        Job.Settings.RCValue = C.Value;
        Job.Pass = C.Pass;
        EXPECT_EQ(RateControlText(Job), C.Text);
    }
}

// The controls by their names, in the design's order, each with at least
// the room it asks for, also at a large font.
TEST_F(ProgressWindow, LayoutGivesEveryControlItsRoomInTheDesignsOrder) {
    for (const char* Name : {"ProgressBar", "List_LogFile", "Edit_Status", "Button_Minimize",
                             "Button_Resume", "Button_Pause", "Button_Abort"})
        EXPECT_NE(Form->findChild<QWidget*>(Name), nullptr) << Name;
    for (const char* Name : {"PopupMenu", "CopytoClipbaord1", "Timer_Start", "Timer_Close"})
        EXPECT_NE(Form->findChild<QObject*>(Name), nullptr) << Name;
    ASSERT_NE(Form->findChild<QAction*>("CopytoClipbaord1"), nullptr);
    EXPECT_EQ(Form->findChild<QAction*>("CopytoClipbaord1")->text(), "Copy to Clipboard");
    // The buttons explain themselves; the log's hint is its newest line.
    for (const char* Name : {"Button_Minimize", "Button_Resume", "Button_Pause", "Button_Abort"}) {
        const QString Hint = Form->findChild<QWidget*>(Name)->toolTip();
        EXPECT_FALSE(Hint.isEmpty()) << Name;
        EXPECT_LE(Hint.size(), 60) << Name;
    }

    int DefaultWidth = 0;
    for (int Points : {0, 14}) {
        SCOPED_TRACE(Points);
        std::optional<TScopedFontSize> Font;
        if (Points > 0)
            Font.emplace(Points);
        TForm_Progress Window;
        Window.show();
        // No run: only the layout is looked at.
        Window.findChild<QTimer*>("Timer_Start")->stop();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
        EXPECT_EQ(UndersizedWidgets(Window), std::vector<std::string>{});
        const auto Box = [&](const char* Name) {
            auto* Control = Window.findChild<QWidget*>(Name);
            return Control ? QRect(Control->mapTo(&Window, QPoint(0, 0)), Control->size())
                           : QRect();
        };
        EXPECT_LT(Box("ProgressBar").bottom(), Box("List_LogFile").top());
        EXPECT_LT(Box("List_LogFile").bottom(), Box("Edit_Status").top());
        EXPECT_LT(Box("Edit_Status").right(), Box("Button_Pause").left());
        EXPECT_LT(Box("Button_Pause").right(), Box("Button_Abort").left());
        EXPECT_LT(Box("Button_Abort").right(), Box("Button_Minimize").left());
        // Suspend and Resume share one place: one of them is seen.
        EXPECT_FALSE(Window.findChild<QWidget*>("Button_Resume")->isVisible());
        // The log takes the room: most of the height and the whole width.
        EXPECT_GT(Box("List_LogFile").height(), Window.height() / 2);
        EXPECT_EQ(Box("List_LogFile").width(), Box("ProgressBar").width());
        // The bold caption font follows the application's.
        EXPECT_TRUE(Window.font().bold());
        EXPECT_EQ(Window.font().pointSize(), QApplication::font().pointSize());
        if (Points == 0)
            DefaultWidth = Box("Button_Minimize").width();
        else
            EXPECT_GT(Box("Button_Minimize").width(), DefaultWidth);
        Window.close();
    }
}

TEST_F(ProgressWindow, CompletedRunWithAutoCloseClosesItselfAfterOneSecond) {
    QElapsedTimer SinceEnd;
    OnceWhen(
        Form.get(), [this] { return Form->RunFinished; }, [&] { SinceEnd.start(); });
    std::string Last = Form->RunJob(Job("short.avs", true), true, "First Pass", true);
    qint64 Lingered = SinceEnd.elapsed();

    std::vector<std::string> Lines = LogLines();
    ASSERT_GT(Lines.size(), 10u);
    // The tests' system bus has no logind.
    const std::vector<std::string> Header = {
        "Source: " + *Dir / "short.avs",
        "Output: " + *Dir / "short.avs.mkv",
        "Rate Control: CRF 23",
        "Preset: Ultrafast",
        "Tuning: None",
        "Profile: High",
        "Params: (Empty)",
        "Script route: avs2yuv | pipebuf | x264",
        "Sleep is not blocked during this encode: the login manager gave no lock.",
        ""};
    EXPECT_EQ(std::vector<std::string>(Lines.begin(), Lines.begin() + 10), Header);
    EXPECT_EQ(Last, Lines.back());
    // x264's closing summary, not its last progress line, and a full bar.
    const std::optional<TEncoderSummary> Summary = ParseEncoderSummary(Last);
    ASSERT_TRUE(Summary) << Last;
    EXPECT_EQ(Summary->Frames, 30);
    EXPECT_EQ(StdStr(Named<QLineEdit>("Edit_Status")->text()),
              "Encoded " + EncoderSummaryText(*Summary));
    EXPECT_EQ(Named<QProgressBar>("ProgressBar")->value(), 100);
    EXPECT_TRUE(Form->JobSucceeded());
    // The history takes the revision from here.
    EXPECT_GE(Form->LastOutcome().X264Revision, MinimumRevision);
    EXPECT_TRUE(Boxes.Boxes.empty());
    EXPECT_GE(Lingered, 900);
    EXPECT_FALSE(Form->isVisible());

    ASSERT_GE(Captions.size(), 3);
    EXPECT_EQ(Captions.front(), "0% - Quellmark - First Pass");
    EXPECT_EQ(Captions.back(), "100% - Quellmark - First Pass (Completed)");
    QRegularExpression Running("^(\\d+)% - Quellmark - First Pass$");
    for (qsizetype I = 0; I + 1 < Captions.size(); ++I)
        EXPECT_TRUE(Running.match(Captions[I]).hasMatch()) << Captions[I].toStdString();
    EXPECT_EQ(ApplicationTitle(), "100% - Quellmark - First Pass");
    EXPECT_EQ(Form->ProgressBar->value(), 100);
    EXPECT_TRUE(fs::is_regular_file(*Dir / "x264_x64.log"));

    EXPECT_EQ(StdStr(Form->List_LogFile->toolTip()), WrapForHint(Lines.back()));
    // The last line is selected and in view.
    EXPECT_EQ(Form->List_LogFile->ItemIndex(), int(Lines.size()) - 1);
    QScrollBar* Bar = Form->List_LogFile->verticalScrollBar();
    EXPECT_GT(Bar->maximum(), 0);
    EXPECT_EQ(Bar->value(), Bar->maximum());
    // Moving the selection by keys shows that line's hint, as a click does.
    QTest::keyClick(Form->List_LogFile, Qt::Key_Home);
    EXPECT_EQ(StdStr(Form->List_LogFile->toolTip()), WrapForHint(Lines.front()));
    Form->CopytoClipbaord1Click();
    std::string Copied;
    for (const std::string& Line : Lines)
        Copied += Line + "\r\n";
    EXPECT_EQ(StdStr(QGuiApplication::clipboard()->text()), Copied);
}

// Every ending that a real run can reach, with its box and caption. A run
// that fails says what it left of its output.
TEST_F(ProgressWindow, OutcomesShowTheirMessageAndStayOpenUnlessClosing) {
    struct TCase {
        const char* Params;
        bool AutoClose;
        bool OutputThere; // before the run
        bool Succeeded;
        const char* Suffix;
        std::string Text;
        const char* Caption;
        uint32_t Flags;
    };
    const std::string Output = *Dir / "short.avs.mkv";
    const TCase Cases[] = {
        {"", false, false, true, " (Completed)", "Encoding process has completed successfully.",
         "Completed", MB_ICONINFORMATION | MB_TOPMOST},
        {"--no-such-option", false, false, false, " (Failed)",
         "Encoding process has failed.\n\nNo output file was written.", "Failed",
         MB_ICONERROR | MB_TOPMOST},
        {"--no-such-option", true, true, false, " (Failed)",
         "Encoding process has failed.\n\nThe existing output file was left unchanged: " + Output,
         "Failed", MB_ICONERROR | MB_TOPMOST},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(std::string(Case.Params) + (Case.AutoClose ? " auto" : ""));
        Boxes.Boxes.clear();
        Captions.clear();
        if (Case.OutputThere)
            WriteFile(Output, "an older encode");
        else
            fs::remove(Output);
        bool OpenAfterBox = false;
        Boxes.WhileShown = [&](const TBox&) {
            // The box comes first; the window must still be there after it.
            QTimer::singleShot(1500, Form.get(), [&] {
                OpenAfterBox = Form->isVisible();
                Form->close();
            });
        };
        const std::string Last =
            Form->RunJob(Job("short.avs", false, Case.Params), Case.AutoClose, "Encoding", true);
        EXPECT_EQ(Form->JobSucceeded(), Case.Succeeded);
        ASSERT_EQ(Boxes.Boxes.size(), 1u);
        EXPECT_EQ(Boxes.Boxes[0].Text, Case.Text);
        EXPECT_EQ(Boxes.Boxes[0].Caption, Case.Caption);
        EXPECT_EQ(Boxes.Boxes[0].Flags, Case.Flags);
        EXPECT_EQ(Boxes.Boxes[0].Owner, static_cast<TWindowHandle>(Form.get()));
        EXPECT_TRUE(OpenAfterBox);
        // The note is the status line; the log keeps the encoder's reason
        // last, for the reports that quote it.
        if (!Case.Succeeded) {
            EXPECT_EQ(Form->Edit_Status->text().toStdString(),
                      Case.Text.substr(Case.Text.find("\n\n") + 2));
            EXPECT_EQ(Last.rfind("Fatal Error", 0), 0u) << Last;
        }
        if (Case.OutputThere) {
            EXPECT_EQ(ReadFile(Output), "an older encode");
        }
        ASSERT_FALSE(Captions.isEmpty());
        EXPECT_TRUE(
            QRegularExpression("^\\d+% - Quellmark - Encoding").match(Captions.back()).hasMatch());
        EXPECT_TRUE(Captions.back().endsWith(Case.Suffix)) << Captions.back().toStdString();
    }
}

// The Abort button asks what Escape and the close button ask, and is off
// while no encoder runs.
TEST_F(ProgressWindow, TheAbortButtonAsksAsEscapeDoes) {
    bool EnabledWhileRunning = false;
    Boxes.Answers = {IDYES, IDOK};
    OnceWhen(
        Form.get(), [this] { return Encoding(); },
        [&] {
            EnabledWhileRunning = Form->Button_Abort->isEnabled();
            QTest::mouseClick(Form->Button_Abort, Qt::LeftButton);
        });
    OnceWhen(
        Form.get(), [this] { return Form->RunFinished; }, [this] { Form->close(); });
    Form->RunJob(Job("long.avs", true), false, "Encoding", false);

    EXPECT_TRUE(EnabledWhileRunning);
    EXPECT_FALSE(Form->Button_Abort->isEnabled());
    ASSERT_EQ(Boxes.Boxes.size(), 2u);
    EXPECT_EQ(Boxes.Boxes[0].Text, "Do you really want to abort now?");
    EXPECT_EQ(Boxes.Boxes[0].Caption, "Abort?");
    EXPECT_EQ(Boxes.Boxes[1].Caption, "Aborted");
    EXPECT_TRUE(Form->JobAborted());
    EXPECT_TRUE(WaitUntil([] { return ProcessGroupsInUse().empty(); }, 5000));
}

// The question holds the worker; "No" goes on, "Yes" aborts. A second
// RunJob meanwhile starts nothing.
TEST_F(ProgressWindow, AbortQuestionHoldsTheEncoderThenNoGoesOnAndYesAborts) {
    std::string SecondRun = "not called";
    bool PauseEnabledWhileRunning = true;
    size_t LinesWhileAsked = 0, LinesAfterWait = 1;
    QString StatusWhileAsked, StatusAfterWait;
    Boxes.Answers = {IDNO, IDYES, IDOK};
    Boxes.WhileShown = [&](const TBox& Box) {
        if (Box.Caption != "Abort?" || Boxes.Boxes.size() != 1)
            return;
        LinesWhileAsked = Form->List_LogFile->Lines().size();
        StatusWhileAsked = Form->Edit_Status->text();
        Linger(400);
        LinesAfterWait = Form->List_LogFile->Lines().size();
        StatusAfterWait = Form->Edit_Status->text();
        SecondRun = Form->RunJob(Job("short.avs", true), true, "Encoding", true);
    };
    OnceWhen(
        Form.get(), [this] { return Encoding(); },
        [&] {
            PauseEnabledWhileRunning = Form->Button_Pause->isEnabled();
            Form->close();
            // Answered "No": still running, so ask again (by Escape this
            // time, which must ask too), now to abort.
            int At = Form->ProgressBar->value();
            OnceWhen(
                Form.get(), [this, At] { return Form->ProgressBar->value() > At + 1; },
                [this] { QTest::keyClick(Form.get(), Qt::Key_Escape); });
        });
    OnceWhen(
        Form.get(), [this] { return Form->RunFinished; }, [this] { Form->close(); });
    Form->RunJob(Job("long.avs", true), false, "Encoding", false);

    EXPECT_FALSE(PauseEnabledWhileRunning);
    EXPECT_EQ(SecondRun, "");
    EXPECT_EQ(LinesAfterWait, LinesWhileAsked);
    EXPECT_EQ(StatusAfterWait, StatusWhileAsked);
    ASSERT_EQ(Boxes.Boxes.size(), 3u);
    for (int I : {0, 1}) {
        EXPECT_EQ(Boxes.Boxes[I].Text, "Do you really want to abort now?");
        EXPECT_EQ(Boxes.Boxes[I].Caption, "Abort?");
        EXPECT_EQ(Boxes.Boxes[I].Flags, MB_TOPMOST | MB_DEFBUTTON2 | MB_ICONWARNING | MB_YESNO);
    }
    // x264 had written part of the output when it was stopped.
    const std::string Note = "A partial output file was left: " + *Dir / "long.avs.mkv";
    EXPECT_EQ(Boxes.Boxes[2].Text, "Encoding process was aborted by the user.\n\n" + Note);
    // The status line carries it; the log ends with the encoder's reason,
    // which the reports quote.
    EXPECT_EQ(Form->Edit_Status->text().toStdString(), Note);
    EXPECT_EQ(LogLines().back().find("partial"), std::string::npos) << LogLines().back();
    EXPECT_GT(fs::file_size(*Dir / "long.avs.mkv"), 0u);
    EXPECT_EQ(Boxes.Boxes[2].Caption, "Aborted");
    EXPECT_EQ(Boxes.Boxes[2].Flags, MB_ICONINFORMATION | MB_TOPMOST);
    EXPECT_TRUE(Captions.back().endsWith(" (Aborted)")) << Captions.back().toStdString();
    EXPECT_FALSE(Form->JobSucceeded());
    // Killed members may wait a moment to be reaped by their new parent.
    EXPECT_TRUE(WaitUntil([] { return ProcessGroupsInUse().empty(); }, 5000));
}

// The question stops every process of the encoder's chain; "No" lets them
// go on unless the user had suspended them before.
TEST_F(ProgressWindow, AbortQuestionStopsTheChildrenUntilNo) {
    for (bool SuspendedBefore : {false, true}) {
        SCOPED_TRACE(SuspendedBefore ? "suspended before" : "running");
        Boxes.Boxes.clear();
        Boxes.Answers = {IDNO, IDYES, IDOK};
        bool StoppedWhileAsked = false, StateAfterNo = false, ResumeOffered = !SuspendedBefore;
        Boxes.WhileShown = [&](const TBox&) {
            if (Boxes.Boxes.size() == 1)
                StoppedWhileAsked = WaitFor([] { return GroupStates("T"); });
        };
        OnceWhen(
            Form.get(), [this] { return Encoding(); },
            [&] {
                if (SuspendedBefore)
                    Form->Button_PauseClick();
                Form->close();
                if (SuspendedBefore) {
                    Linger(300);
                    StateAfterNo = GroupStates("T");
                } else {
                    StateAfterNo = WaitFor([] { return GroupStates("RSD"); });
                }
                ResumeOffered = Form->Button_Resume->isEnabled();
                Form->close();
            });
        OnceWhen(
            Form.get(), [this] { return Form->RunFinished; }, [this] { Form->close(); });
        Form->RunJob(Job("long.avs", true), false, "Encoding", true);

        EXPECT_TRUE(StoppedWhileAsked);
        EXPECT_TRUE(StateAfterNo);
        EXPECT_EQ(ResumeOffered, SuspendedBefore);
        ASSERT_EQ(Boxes.Boxes.size(), 3u);
        EXPECT_EQ(Boxes.Boxes[2].Text.rfind("Encoding process was aborted by the user.", 0), 0u);
        // Suspended until the end: the outcome alone is shown.
        EXPECT_TRUE(Captions.back().endsWith(" - Encoding (Aborted)"))
            << Captions.back().toStdString();
        EXPECT_TRUE(Named<QLineEdit>("Edit_Status")->text().startsWith("A partial output file"));
        EXPECT_TRUE(WaitUntil([] { return ProcessGroupsInUse().empty(); }, 5000));
    }
}

// x264 has ended, but its last lines are still on their way to the window
// when the user answers "Yes": the run completed and says so.
TEST_F(ProgressWindow, ARunThatEndedBeforeTheAnswerIsReportedCompleted) {
    bool Asked = false, EncoderEnded = false;
    Form->MakeEncoder = [&](const TEncodeJob& J, TUiDispatcher& Ui, TTextSink Log,
                            TStatusSink Status, TProgressCallback Progress) {
        TTextSink Watch = [&, Log](const std::string& Line) {
            Log(Line);
            // The summary: x264 is done, and more lines follow this one.
            if (Asked || Line.rfind("x264 [info]: frame I:", 0) != 0)
                return;
            Asked = true;
            EncoderEnded = WaitFor([] {
                const std::vector<int32_t> Groups = ProcessGroupsInUse();
                return !Groups.empty() && std::none_of(Groups.begin(), Groups.end(), IsLive);
            });
            // Queued ahead of the worker's next line.
            QMetaObject::invokeMethod(
                Form.get(), [this] { Form->close(); }, Qt::QueuedConnection);
        };
        return std::make_unique<TEncode>(J, Ui, Watch, Status, Progress);
    };
    Boxes.Answers = {IDYES, IDOK};
    OnceWhen(
        Form.get(), [this] { return Form->RunFinished; }, [this] { Form->close(); });
    Form->RunJob(Job("short.avs", false), false, "Encoding", true);

    EXPECT_TRUE(Asked);
    EXPECT_TRUE(EncoderEnded);
    ASSERT_EQ(Boxes.Boxes.size(), 2u);
    EXPECT_EQ(Boxes.Boxes[0].Caption, "Abort?");
    EXPECT_EQ(Boxes.Boxes[1].Text, "Encoding process has completed successfully.");
    EXPECT_TRUE(Form->JobSucceeded());
    EXPECT_TRUE(Captions.back().endsWith(" (Completed)")) << Captions.back().toStdString();
    EXPECT_EQ(LogLines().back().rfind("encoded 30 frames", 0), 0u) << LogLines().back();
}

// While suspended the caption and the status line say so, also when the
// worker still delivers lines from the pipe; Resume takes both back.
TEST_F(ProgressWindow, SuspendStopsTheChainAndResumeGoesOn) {
    bool Suspended = false, ResumeShown = false;
    QString CaptionAtPause, CaptionAfterWait, StatusAfterWait, CaptionAfterResume,
        StatusAfterResume;
    std::string StatusAtPause;
    Boxes.Answers = {IDYES, IDOK};
    OnceWhen(
        Form.get(), [this] { return Encoding(); },
        [&] {
            StatusAtPause = StdStr(Named<QLineEdit>("Edit_Status")->text());
            QTest::mouseClick(Named<QPushButton>("Button_Pause"), Qt::LeftButton);
            Suspended = ProcessGroupSuspended();
            ResumeShown = Form->Button_Resume->isEnabled() && !Form->Button_Pause->isEnabled() &&
                          Form->Button_Resume->isVisible() && !Form->Button_Pause->isVisible();
            CaptionAtPause = Form->windowTitle();
            QTimer::singleShot(400, Form.get(), [&] {
                CaptionAfterWait = Form->windowTitle();
                StatusAfterWait = Form->Edit_Status->text();
                QTest::mouseClick(Named<QPushButton>("Button_Resume"), Qt::LeftButton);
                CaptionAfterResume = Form->windowTitle();
                StatusAfterResume = Form->Edit_Status->text();
                int At = Form->ProgressBar->value();
                OnceWhen(
                    Form.get(), [this, At] { return Form->ProgressBar->value() > At + 1; },
                    [this] { Form->close(); });
            });
        });
    OnceWhen(
        Form.get(), [this] { return Form->RunFinished; }, [this] { Form->close(); });
    Form->RunJob(Job("long.avs", true), false, "Encoding", true);

    EXPECT_TRUE(Suspended);
    EXPECT_TRUE(ResumeShown);
    EXPECT_TRUE(QRegularExpression("^\\d+% - Quellmark - Encoding \\(Suspended\\)$")
                    .match(CaptionAtPause)
                    .hasMatch())
        << CaptionAtPause.toStdString();
    EXPECT_EQ(CaptionAfterWait, CaptionAtPause);
    EXPECT_TRUE(StatusAfterWait.startsWith("Suspended - [")) << StatusAfterWait.toStdString();
    EXPECT_EQ(CaptionAfterResume, CaptionAtPause.chopped(int(strlen(" (Suspended)"))));
    EXPECT_EQ(StatusAfterResume, StatusAfterWait.mid(int(strlen("Suspended - "))));
    EXPECT_EQ(StatusAtPause.rfind("[", 0), 0u) << StatusAtPause;
    EXPECT_FALSE(ProcessGroupSuspended());
    EXPECT_TRUE(Captions.back().endsWith(" (Aborted)"));
}

// An encoder whose body throws, or ends without a result: the two outcome
// rows that no real job reaches.
class TOddEncode : public TEncode {
  public:
    TOddEncode(bool Throws, const TEncodeJob& Job, TUiDispatcher& Ui, TTextSink Log,
               TStatusSink Status, TProgressCallback Progress)
        : TEncode(Job, Ui, std::move(Log), std::move(Status), std::move(Progress)), Throws(Throws) {
    }

  protected:
    void Execute() override {
        SetProgress(37);
        if (Throws)
            throw std::runtime_error("disk on fire");
    }

  private:
    bool Throws;
};

TEST_F(ProgressWindow, AnEscapedExceptionAndAnUnknownResultHaveTheirOwnOutcome) {
    struct TCase {
        bool Throws;
        const char* LastLine;
        const char* Caption;
        const char* Text;
        const char* BoxCaption;
    };
    const TCase Cases[] = {
        {true, "Exception Error: disk on fire", "37% - Quellmark - Encoding (Error)",
         "An unexpected error has been encountered.", "Exception"},
        {false, "", "37% - Quellmark - Encoding (Unknown)",
         "Unknown status code. This should not happen.", "Failed"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Caption);
        Boxes.Boxes.clear();
        Form->MakeEncoder = [&](const TEncodeJob& J, TUiDispatcher& Ui, TTextSink Log,
                                TStatusSink Status, TProgressCallback Progress) {
            return std::make_unique<TOddEncode>(Case.Throws, J, Ui, Log, Status, Progress);
        };
        Boxes.WhileShown = [this](const TBox&) {
            QTimer::singleShot(0, Form.get(), [this] { Form->close(); });
        };
        std::string Last = Form->RunJob(Job("short.avs", true), true, "Encoding", true);
        EXPECT_EQ(Last, Case.LastLine);
        EXPECT_EQ(StdStr(Form->windowTitle()), Case.Caption);
        EXPECT_EQ(ApplicationTitle(), "37% - Quellmark - Encoding");
        EXPECT_FALSE(Form->JobSucceeded());
        ASSERT_EQ(Boxes.Boxes.size(), 1u);
        EXPECT_EQ(Boxes.Boxes[0].Text, Case.Text);
        EXPECT_EQ(Boxes.Boxes[0].Caption, Case.BoxCaption);
        EXPECT_EQ(Boxes.Boxes[0].Flags, MB_ICONERROR | MB_TOPMOST);
    }
}

TEST_F(ProgressWindow, ClosingBeforeTheStartTimerStartsNothing) {
    int Minimized = 0;
    QObject::connect(Form->Button_Minimize, &QPushButton::clicked, [&] { ++Minimized; });
    QTimer::singleShot(0, Form.get(), [this] {
        // Enter presses no button.
        QTest::keyClick(Form->List_LogFile, Qt::Key_Return);
        Form->close();
    });
    EXPECT_EQ(Form->RunJob(Job("short.avs", true), false, "Encoding", true), "");
    Linger(300);
    EXPECT_EQ(Form->Encoder(), nullptr);
    EXPECT_TRUE(Form->List_LogFile->Lines().empty());
    EXPECT_TRUE(Boxes.Boxes.empty());
    EXPECT_EQ(Minimized, 0);
}

// Closed by hand within its last second, a successful run leaves no close
// timer behind that would end the next run.
TEST_F(ProgressWindow, ClosingASuccessfulRunByHandVoidsItsCloseTimer) {
    OnceWhen(
        Form.get(), [this] { return Form->RunFinished; }, [this] { Form->close(); });
    Form->RunJob(Job("short.avs", true), true, "First Pass", true);
    EXPECT_TRUE(Form->JobSucceeded());
    EXPECT_FALSE(Form->Timer_Close->isActive());
}

// The modal loop ends under a running encoder when the application quits:
// the run is aborted and released before RunJob returns, without a box.
TEST_F(ProgressWindow, QuittingDuringARunEndsTheEncoderFirst) {
    OnceWhen(
        Form.get(), [this] { return Encoding(); }, [] { QCoreApplication::exit(0); });
    Form->RunJob(Job("long.avs", true), false, "Encoding", true);
    EXPECT_EQ(Form->Encoder(), nullptr);
    // Killed members may wait a moment to be reaped by their new parent.
    EXPECT_TRUE(WaitUntil([] { return ProcessGroupsInUse().empty(); }, 5000));
    Linger(200);
    EXPECT_TRUE(Boxes.Boxes.empty());
    EXPECT_FALSE(Form->RunFinished);
    // Only an application loop clears the quit request again; later tests
    // need their modal loops.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

// With a session bus of its own, so that the launcher entry can be watched.
class ProgressLauncher : public ProgressWindow {
  protected:
    static void SetUpTestSuite() {
        ProgressWindow::SetUpTestSuite();
        Bus = std::make_unique<TPrivateSessionBus>();
    }
    static void TearDownTestSuite() {
        Bus.reset();
        ProgressWindow::TearDownTestSuite();
    }
    void SetUp() override {
        ProgressWindow::SetUp();
        ASSERT_FALSE(Bus->Address().empty()) << "dbus-daemon gave no address";
        ASSERT_TRUE(ConnectLauncherEntry());
    }
    void TearDown() override { ReleaseLauncherEntry(); }

    static bool Urgent() { return LauncherEntryProperties().value("urgent").toBool(); }

    static inline std::unique_ptr<TPrivateSessionBus> Bus;
};

// Each click starts from the failure's launcher entry; only the window's own
// background clears it, the controls keep their clicks.
TEST_F(ProgressLauncher, OnlyAClickOnTheBackgroundClearsTheLauncherEntry) {
    struct TCase {
        const char* Name;
        std::function<QWidget*()> Target;
        QPoint At; // null: the middle
        bool Clears;
    };
    const TCase Cases[] = {
        {"log list", [this] { return Form->List_LogFile->viewport(); }, {}, false},
        {"progress bar", [this] { return static_cast<QWidget*>(Form->ProgressBar); }, {}, false},
        {"status line", [this] { return static_cast<QWidget*>(Form->Edit_Status); }, {}, false},
        {"background", [this] { return static_cast<QWidget*>(Form.get()); }, {3, 3}, true},
    };
    std::vector<std::pair<bool, bool>> Seen; // overlay removed, progress hidden
    OnceWhen(
        Form.get(), [this] { return Form->RunFinished; },
        [&] {
            for (const TCase& Case : Cases) {
                SetLauncherState(lsError);
                SetLauncherOverlayFromList(Form->ImageList, 1, "Error");
                QTest::mouseClick(Case.Target(), Qt::LeftButton, {}, Case.At);
                Seen.emplace_back(LauncherOverlayDescription() == "None",
                                  !LauncherEntryProperties().value("progress-visible").toBool());
            }
            Form->close();
        });
    Form->RunJob(Job("short.avs", false, "--no-such-option"), false, "Encoding", true);

    ASSERT_EQ(Seen.size(), std::size(Cases));
    for (size_t I = 0; I < Seen.size(); ++I) {
        SCOPED_TRACE(Cases[I].Name);
        EXPECT_EQ(Seen[I].first, Cases[I].Clears);
        EXPECT_EQ(Seen[I].second, Cases[I].Clears);
    }
}

// A failure asks for attention while its window is open, not after.
TEST_F(ProgressLauncher, ClosingAfterAFailureWithdrawsTheRequestForAttention) {
    bool UrgentWhileOpen = false;
    OnceWhen(
        Form.get(), [this] { return Form->RunFinished; },
        [&] {
            UrgentWhileOpen = Urgent();
            Form->close();
        });
    Form->RunJob(Job("short.avs", false, "--no-such-option"), false, "Encoding", true);

    EXPECT_FALSE(Form->JobSucceeded());
    EXPECT_TRUE(UrgentWhileOpen);
    EXPECT_FALSE(Urgent());
    EXPECT_EQ(LauncherOverlayDescription(), "Error");
}

TEST_F(ProgressWindow, BenchmarkCaptionRightAfterShowing) {
    QString Shown;
    QTimer::singleShot(0, Form.get(), [&] {
        Shown = Form->windowTitle();
        Form->close();
    });
    Form->RunJob(Job("short.avs", false), true, "Benchmarking", false);
    EXPECT_EQ(Shown, "0% - Quellmark - Benchmarking");
}

} // namespace
