// The main window used as a keyboard user would: a typed source, the
// mnemonics, Enter to start, with real encodes by the real x264.

#include <filesystem>

#include "EncodeHarness.h"
#include "MainRunFixture.h"
#include "ui/Unit_QueueForm.h"

namespace {

using namespace qm_test;
using namespace qm_ui_test;
namespace fs = std::filesystem;

class MainKeyboard : public TMainRunTest {
  protected:
    static void SetUpTestSuite() {
        TMainRunTest::SetUpTestSuite();
        Clips = std::make_unique<TTempDir>("qm keys clips ");
        ASSERT_TRUE(MakeClip(Clip(), 20));
    }
    static void TearDownTestSuite() {
        Clips.reset();
        TMainRunTest::TearDownTestSuite();
    }
    static std::string Clip() { return *Clips / "clip.mkv"; }

    // Alt+Key, then the field's whole text replaced by Text, as typed.
    void TypeInto(Qt::Key Key, const std::string& Text) {
        QTest::keyClick(Main.get(), Key, Qt::AltModifier);
        QWidget* Field = QApplication::focusWidget();
        ASSERT_NE(Field, nullptr);
        QTest::keyClick(Field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(Field, QString::fromStdString(Text));
    }

    static std::unique_ptr<TTempDir> Clips;
};

std::unique_ptr<TTempDir> MainKeyboard::Clips;

TEST_F(MainKeyboard, ATypedSourceAndEnterEncodeWithoutTheMouse) {
    fs::create_symlink(Clip(), Home / "my clip.mkv");
    const std::string Output = Work / "typed out.mkv";
    Main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Main.get()));
    CloseEachFinishedRun();
    TypeInto(Qt::Key_S, "~/my clip.mkv");
    TypeInto(Qt::Key_O, "file://" + QUrl::toPercentEncoding(QStr(Output), "/").toStdString());
    TypeInto(Qt::Key_C, "--ref 1");
    EXPECT_EQ(Main->Edit_Params->count(), 0) << "nothing is remembered before the start";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

    ASSERT_EQ(Jobs.size(), 1u);
    EXPECT_EQ(Jobs[0].SourceFile, Home / "my clip.mkv");
    EXPECT_EQ(Jobs[0].OutputFile, Output);
    EXPECT_EQ(Jobs[0].Settings.Params, "--ref 1");
    EXPECT_EQ(FrameCount(Output), 20);
    EXPECT_EQ(Main->Edit_Source->text().toStdString(), Home / "my clip.mkv");
    EXPECT_EQ(Main->Edit_Params->count(), 1);
    EXPECT_EQ(Main->Edit_Params->itemText(0), "--ref 1");
}

// Enter in each file or parameter box, or on a focused "Start!", runs
// "Start!": the check, the overwrite question and the run.
TEST_F(MainKeyboard, EnterInEachBoxStartsAsStartDoes) {
    CloseEachFinishedRun();
    const std::pair<const char*, QWidget*> Boxes_[] = {
        {"Edit_Source", Main->Edit_Source},
        {"Edit_Output", Main->Edit_Output},
        {"Edit_Params", Main->Edit_Params->lineEdit()},
        {"Button_Start", Main->Button_Start},
    };
    size_t Run = 0;
    for (const auto& [Name, Box] : Boxes_) {
        SCOPED_TRACE(Name);
        const std::string Output = Work / (std::string(Name) + ".mkv");
        Choose(Clip(), Output, rcQP);
        Main->Edit_Params->setEditText("--ref 2");
        Box->setFocus();
        QTest::keyClick(Box, Qt::Key_Enter);
        ASSERT_EQ(Jobs.size(), ++Run);
        EXPECT_EQ(Jobs.back().OutputFile, Output);
        EXPECT_EQ(FrameCount(Output), 20);
    }
    // The history took the text at the first start only, as "Start!" does.
    EXPECT_EQ(Main->Edit_Params->count(), 1);
    // Answered No, the overwrite question stops Enter as it stops "Start!".
    const size_t Shown = Boxes.Boxes.size();
    Boxes.Answers = {IDNO};
    QTest::keyClick(Main->Edit_Output, Qt::Key_Return);
    EXPECT_EQ(Jobs.size(), Run);
    ASSERT_EQ(Boxes.Boxes.size(), Shown + 1);
    EXPECT_EQ(Boxes.Boxes.back().Caption, "Overwrite?");
}

// Any focused button, not only "Start!": Enter presses it as Space does.
TEST_F(MainKeyboard, EnterPressesTheFocusedButton) {
    Main->Button_Queue->setFocus();
    QTest::keyClick(Main->Button_Queue, Qt::Key_Return);
    EXPECT_TRUE(Main->QueueWindow()->isVisible());
    QPushButton* History = Main->QueueWindow()->findChild<QPushButton*>("Button_History");
    ASSERT_NE(History, nullptr);
    QTest::keyClick(History, Qt::Key_Enter);
    QWidget* HistoryWindow = Main->QueueWindow()->findChild<QWidget*>("Form_History");
    ASSERT_NE(HistoryWindow, nullptr);
    EXPECT_TRUE(HistoryWindow->isVisible());
}

} // namespace
