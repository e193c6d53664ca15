// What happens when the queue is done, against a real dbus-daemon with the
// stand-in logind: the countdown, the sleep lock released before suspend
// and power off, the user's command, and the "When done:" row.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <unistd.h>

#include "TestKit.h"
#include "UiTestKit.h"
#include "support/Unit_CommandText.h"
#include "ui/Unit_Countdown.h"
#include "ui/Unit_SleepInhibit.h"
#include "ui/Unit_WhenDoneActions.h"
#include "ui/Unit_WhenDoneBox.h"

namespace {

using namespace qm_test;
using namespace qm_ui_test;
using TLines = std::vector<std::string>;

// The stand-in logind on a bus.
struct TFakeLogind : TFakeDesktopService {
    TFakeLogind(const std::string& Address, const std::string& Log, bool Refuse = false)
        : TFakeDesktopService(Address, "logind", Log, Refuse) {}
};

TForm_Countdown* ShownCountdown() {
    // Null when no modal widget is active, or when a different modal window is on top.
    return qobject_cast<TForm_Countdown*>(QApplication::activeModalWidget());
}

// What the countdown showed, each text once, and the calls logind had
// seen when it first appeared.
struct TCountdownWatch {
    explicit TCountdownWatch(const TFakeLogind* Logind) {
        // Polls every 5 ms while CarryOut's countdown runs its own loop, and drops a text equal to
        // the last one, so each tick's text is kept once.
        QObject::connect(&Poll, &QTimer::timeout, [this, Logind] {
            TForm_Countdown* Form = ShownCountdown();
            if (!Form)
                return;
            // The log is read on the first poll that finds the form, to show what logind had
            // received before the countdown.
            if (Texts.empty() && Logind)
                CallsWhenShown = Logind->Calls();
            const std::string Text = Form->Label_Text->text().toStdString();
            if (Texts.empty() || Texts.back() != Text)
                Texts.push_back(Text);
            // std::exchange clears Answer before calling it, so the answer is given only once even
            // if the form stays up for later polls.
            if (Answer)
                std::exchange(Answer, nullptr)(*Form);
        });
        Poll.start(5);
    }
    QTimer Poll;
    TLines Texts;
    TLines CallsWhenShown;
    std::function<void(TForm_Countdown&)> Answer;
};

const std::string Inhibit = "inhibit|sleep:idle|Quellmark|Encoding the queue|block";

class WhenDone : public ::testing::Test {
  protected:
    WhenDone() {
        Env.Set("DBUS_SYSTEM_BUS_ADDRESS", System.Address());
        // One second keeps each countdown short; the destructor puts back 60 for the other tests.
        TForm_Countdown::DefaultSeconds = 1;
    }
    ~WhenDone() override { TForm_Countdown::DefaultSeconds = 60; }

    void CarryOut(TWhenDone Choice, const std::string& Command = {},
                  const std::string& LastOutput = {}) {
        // Release records whether the lock was still held each time CarryOutWhenDone released it,
        // so tests can check that it was released once, and only while held.
        const auto Release = [this] {
            Released.push_back(Lock.Held());
            Lock.Release();
        };
        // No owner window; the queue file path is what %q becomes, and each quit request is
        // counted in Quits.
        CarryOutWhenDone(nullptr, Choice, Command, LastOutput, Dir / "queue.txt", Release,
                         [this] { ++Quits; });
    }

    TTempDir Dir{"qm when done "};
    TPrivateBus System;
    TScopedEnv Env;
    TBoxRecorder Boxes;
    TSleepInhibitor Lock;
    std::vector<bool> Released; // whether the lock was held each time
    int Quits = 0;
};

TEST_F(WhenDone, PowerDownCountsDownThenReleasesTheLockThenCallsLogind) {
    const struct {
        TWhenDone Choice;
        const char* Verb;
        int Seconds;
        TLines Texts;
        std::string Call;
    } Cases[] = {
        {TWhenDone::Suspend,
         "suspend",
         2,
         {"suspend in 2 seconds.", "suspend in 1 second."},
         "suspend|false|unlocked"},
        {TWhenDone::PowerOff,
         "power off",
         1,
         {"power off in 1 second."},
         "poweroff|false|unlocked"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Verb);
        // Two seconds for suspend checks both the plural and the singular text, "2 seconds." then
        // "1 second.".
        TForm_Countdown::DefaultSeconds = Case.Seconds;
        TFakeLogind Logind(System.Address(), Dir / (Case.Verb + std::string(".log")));
        ASSERT_TRUE(Logind.Ready);
        ASSERT_TRUE(Lock.Acquire("Encoding the queue"));
        Released.clear();
        TCountdownWatch Watch(&Logind);
        QElapsedTimer Clock;
        Clock.start();
        CarryOut(Case.Choice);
        // Allows 100 ms of slack, so suspend must take at least 1900 ms: the countdown really
        // waited.
        EXPECT_GE(Clock.elapsed(), Case.Seconds * 1000 - 100);
        TLines Texts;
        for (const std::string& Tail : Case.Texts)
            Texts.push_back("The queue is done. The computer will " + Tail);
        EXPECT_EQ(Watch.Texts, Texts);
        EXPECT_EQ(Watch.CallsWhenShown, TLines{Inhibit}) << "nothing sent during the countdown";
        EXPECT_EQ(Released, std::vector<bool>{true});
        // Three lines are expected: the inhibit, the release of the lock and the power call.
        ASSERT_TRUE(WaitUntil([&] { return Logind.Calls().size() == 3; }, 10000));
        TLines Calls = Logind.Calls();
        EXPECT_EQ(Calls[0], Inhibit);
        // The release may be noticed before or after the call arrives.
        TLines Expected = {Inhibit, "released", Case.Call};
        // Sorting all but the first line compares the last two regardless of order.
        std::sort(Calls.begin() + 1, Calls.end());
        std::sort(Expected.begin() + 1, Expected.end());
        EXPECT_EQ(Calls, Expected);
        EXPECT_TRUE(Boxes.Boxes.empty());
    }
    // Neither suspend nor power off asks to quit.
    EXPECT_EQ(Quits, 0);
}

TEST_F(WhenDone, NowSkipsTheWaitAndEveryOtherAnswerCancels) {
    using TAnswer = std::function<void(TForm_Countdown&)>;
    const struct {
        const char* Name;
        TAnswer Answer;
        bool GoesOn;
    } Cases[] = {
        {"Now", [](TForm_Countdown& Form) { Form.Button_Now->click(); }, true},
        {"Cancel", [](TForm_Countdown& Form) { Form.Button_Cancel->click(); }, false},
        {"Esc", [](TForm_Countdown& Form) { QTest::keyClick(&Form, Qt::Key_Escape); }, false},
        {"Enter", [](TForm_Countdown& Form) { QTest::keyClick(&Form, Qt::Key_Return); }, false},
        {"closed", [](TForm_Countdown& Form) { Form.close(); }, false},
    };
    // Long enough that only the answer can end it.
    TForm_Countdown::DefaultSeconds = 60;
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const std::string Log = Dir / (Case.Name + std::string(".log"));
        TFakeLogind Logind(System.Address(), Log);
        ASSERT_TRUE(Logind.Ready);
        ASSERT_TRUE(Lock.Acquire("Encoding the queue"));
        Released.clear();
        TCountdownWatch Watch(&Logind);
        Watch.Answer = Case.Answer;
        QElapsedTimer Clock;
        Clock.start();
        CarryOut(TWhenDone::PowerOff);
        // Well under the 60 s countdown, so only the answer can have ended it.
        EXPECT_LT(Clock.elapsed(), 30000);
        if (Case.GoesOn) {
            ASSERT_TRUE(WaitUntil([&] { return Logind.Calls().size() == 3; }, 10000));
        } else {
            // A cancel sends nothing after the inhibit and leaves the lock held.
            EXPECT_EQ(Logind.Calls(), TLines{Inhibit});
            EXPECT_TRUE(Lock.Held());
        }
        EXPECT_EQ(Released.size(), Case.GoesOn ? 1u : 0u);
        EXPECT_TRUE(Boxes.Boxes.empty());
        // Released here so the next case can acquire the lock again.
        Lock.Release();
    }
}

TEST_F(WhenDone, ARefusalOrAMissingLogindIsShownInABox) {
    std::unique_ptr<TFakeLogind> Logind;
    // The first pass has no logind on the private bus, so the call fails; the second starts one
    // that refuses.
    for (bool Refusing : {false, true}) {
        SCOPED_TRACE(Refusing ? "refused" : "no logind");
        if (Refusing) {
            Logind = std::make_unique<TFakeLogind>(System.Address(), Dir / "refusing.log", true);
            ASSERT_TRUE(Logind->Ready);
        }
        Boxes.Boxes.clear();
        TCountdownWatch Watch(nullptr);
        // Now skips the wait, so the failure box comes at once.
        Watch.Answer = [](TForm_Countdown& Form) { Form.Button_Now->click(); };
        CarryOut(TWhenDone::Suspend);
        ASSERT_EQ(Boxes.Boxes.size(), 1u);
        const TBox& Box = Boxes.Boxes[0];
        // rfind from position 0 checks that the text starts with the prefix.
        EXPECT_EQ(Box.Text.rfind("The computer could not suspend:\n\n", 0), 0u) << Box.Text;
        if (Refusing) {
            EXPECT_NE(Box.Text.find("Refused by the test"), std::string::npos) << Box.Text;
        }
        EXPECT_EQ(Box.Caption, "When done");
        // Masked, as other flag bits may be set too.
        EXPECT_EQ(Box.Flags & MB_ICONERROR, MB_ICONERROR);
    }
}

// The command's own shell is the user's; ours is never involved, so the
// value's $(...), backticks and ";" do nothing.
TEST_F(WhenDone, TheCommandGetsEachValueAsOneArgument) {
    const std::string Record = Dir / "record";
    // Holds a space, $(...), ";" and backticks, which would create X or Y if any shell expanded
    // the value.
    const std::string Hostile = "/v/a b $(touch " + Dir / "X" + ") ; `touch " + Dir / "Y" + "`.mkv";
    // The script writes each argument in brackets to a temporary file and renames it onto Record
    // ($0), so Record appears only when complete; %o gets the last output and %q the queue file.
    CarryOut(TWhenDone::RunCommand,
             "sh -c 'printf \"[%s]\\n\" \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"' " +
                 QuoteShellWord(Record) + " %o %q",
             Hostile);
    EXPECT_TRUE(Boxes.Boxes.empty());
    // The command runs on its own after CarryOut returns, so the test waits for Record to appear.
    ASSERT_TRUE(WaitFor([&] { return access(Record.c_str(), F_OK) == 0; }));
    EXPECT_EQ(ReadFile(Record), "[" + Hostile + "]\n[" + Dir / "queue.txt" + "]\n");
    // Only "record" in the folder shows that neither X, Y nor the temporary file was left.
    EXPECT_EQ(FolderContents(Dir.Path()), TLines{"record"});
    // Running a command does not release the sleep lock.
    EXPECT_TRUE(Released.empty());
}

TEST_F(WhenDone, ACommandThatCannotRunIsShownInABox) {
    const struct {
        std::string Command;
        std::string Text;
    } Cases[] = {
        {"qm-no-such-command %o", "The command \"qm-no-such-command\" was not found."},
        {"notify-send 'Queue done", "Please close the quote that the command leaves open!"},
        {"", "Please enter the command to run when the queue is done!"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Command);
        Boxes.Boxes.clear();
        // Each case must give exactly one box with exactly this text.
        CarryOut(TWhenDone::RunCommand, Case.Command, "/v/a.mkv");
        ASSERT_EQ(Boxes.Boxes.size(), 1u);
        EXPECT_EQ(Boxes.Boxes[0].Text, Case.Text);
    }
}

TEST_F(WhenDone, QuitQuitsAndNothingDoesNothing) {
    TCountdownWatch Watch(nullptr);
    // Nothing ignores the command, and Quit only quits; the empty folder at the end shows the
    // command never ran.
    CarryOut(TWhenDone::Nothing, "touch " + QuoteShellWord(Dir / "ran"));
    EXPECT_EQ(Quits, 0);
    CarryOut(TWhenDone::Quit, "touch " + QuoteShellWord(Dir / "ran"));
    EXPECT_EQ(Quits, 1);
    // Gives a late countdown or command time to show up before the checks.
    Linger(100);
    EXPECT_TRUE(Watch.Texts.empty()) << "no countdown";
    EXPECT_TRUE(Released.empty());
    EXPECT_TRUE(Boxes.Boxes.empty());
    EXPECT_TRUE(FolderContents(Dir.Path()).empty());
}

TEST(WhenDoneBox, ListsTheChoicesAndAsksForACommandOnlyWhenOneRuns) {
    TWhenDoneBox Box;
    Box.show();
    Box.activateWindow();
    // Key clicks go to the focused widget, so the window must be active first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Box));
    QStringList Texts;
    for (int I = 0; I < Box.ComboBox_WhenDone->count(); ++I)
        Texts << Box.ComboBox_WhenDone->itemText(I);
    EXPECT_EQ(Texts,
              (QStringList{"Nothing", "Quit Quellmark", "Suspend", "Power off", "Run a command"}));
    // The box starts on Nothing each time it is made.
    EXPECT_EQ(Box.Choice(), TWhenDone::Nothing) << "never remembered";
    EXPECT_FALSE(Box.Edit_WhenDoneCommand->isVisible());
    // The buddy lets Alt+W, the label's shortcut, move focus to the combo box.
    EXPECT_EQ(Box.Label_WhenDone->buddy(), Box.ComboBox_WhenDone);
    // Alt+W, then the last entry and Tab into the command, as typed.
    QTest::keyClick(&Box, Qt::Key_W, Qt::AltModifier);
    ASSERT_EQ(QApplication::focusWidget(), Box.ComboBox_WhenDone);
    // End picks the last entry, Run a command, which shows the edit, and ChoiceError asks for a
    // command while it is empty.
    QTest::keyClick(Box.ComboBox_WhenDone, Qt::Key_End);
    EXPECT_EQ(Box.Choice(), TWhenDone::RunCommand);
    EXPECT_TRUE(Box.Edit_WhenDoneCommand->isVisible());
    EXPECT_EQ(Box.ChoiceError(), "Please enter the command to run when the queue is done!");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), Box.Edit_WhenDoneCommand);
    QTest::keyClicks(Box.Edit_WhenDoneCommand, "notify-send \"Queue done\" %o");
    EXPECT_EQ(Box.Command(), "notify-send \"Queue done\" %o");
    EXPECT_EQ(Box.ChoiceError(), "");
    // Index 3 is Power off in the list above, which hides the command edit again.
    Box.ComboBox_WhenDone->setCurrentIndex(3);
    EXPECT_EQ(Box.Choice(), TWhenDone::PowerOff);
    EXPECT_FALSE(Box.Edit_WhenDoneCommand->isVisible());
}

} // namespace
