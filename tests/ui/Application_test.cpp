// Program-wide services of the windows: the real message box behind
// ShowMessageBox, and the fatal exception path.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "TestKit.h"
#include "support/Brennvale_MessageBox.h"
#include "ui/Unit_Application.h"

namespace {

// What the open box showed, read while it waited for an answer.
struct TSeenBox {
    QString Text, Caption;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons Buttons;
    QMessageBox::StandardButton Default = QMessageBox::NoButton;
    bool OnTop = false;
};

// Shows a real box for Flags, reads it while open and presses Press.
int32_t ShowAndPress(uint32_t Flags, QMessageBox::StandardButton Press, TSeenBox& Seen) {
    // A zero-delay timer fires only once an event loop runs, which here is the modal box's own
    // loop, so the active modal widget is the box.
    QTimer::singleShot(0, [&] {
        auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(Box, nullptr);
        Seen = {Box->text(),
                Box->windowTitle(),
                Box->icon(),
                Box->standardButtons(),
                Box->standardButton(Box->defaultButton()),
                Box->windowFlags().testFlag(Qt::WindowStaysOnTopHint)};
        // Clicking the button closes the box, and ShowMessageBox returns the matching answer.
        Box->button(Press)->click();
    });
    // The real Qt boxes are installed for this one call, and both handlers are cleared after it.
    InstallQtMessageBoxes();
    int32_t Answer = ShowMessageBox(nullptr, "Do you really want to abort now?", "Abort?", Flags);
    SetMessageBoxHandler(nullptr);
    SetBeepHandler(nullptr);
    return Answer;
}

TEST(Application, MessageBoxesTakeIconButtonsDefaultAndTopmostFromTheFlags) {
    TSeenBox Seen;
    // MB_DEFBUTTON2 makes the second of Yes and No the default, hence No below.
    EXPECT_EQ(ShowAndPress(MB_TOPMOST | MB_DEFBUTTON2 | MB_ICONWARNING | MB_YESNO, QMessageBox::Yes,
                           Seen),
              IDYES);
    EXPECT_EQ(Seen.Text, "Do you really want to abort now?");
    EXPECT_EQ(Seen.Caption, "Abort?");
    EXPECT_EQ(Seen.Icon, QMessageBox::Warning);
    EXPECT_EQ(Seen.Buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(Seen.Default, QMessageBox::No);
    EXPECT_TRUE(Seen.OnTop);

    // MB_TASKMODAL without MB_TOPMOST: the box is not kept on top.
    EXPECT_EQ(ShowAndPress(MB_ICONERROR | MB_TASKMODAL, QMessageBox::Ok, Seen), IDOK);
    EXPECT_EQ(Seen.Icon, QMessageBox::Critical);
    EXPECT_EQ(Seen.Buttons, QMessageBox::Ok);
    EXPECT_FALSE(Seen.OnTop);

    // With no default flag, the first button, Yes, is the default.
    EXPECT_EQ(ShowAndPress(MB_ICONQUESTION | MB_YESNOCANCEL, QMessageBox::Cancel, Seen), IDCANCEL);
    EXPECT_EQ(Seen.Icon, QMessageBox::Question);
    EXPECT_EQ(Seen.Default, QMessageBox::Yes);
}

// Input meant for the window below, arriving as a box opens: a key typed
// as a run ends, a minimise the window manager was asked for. Neither may
// close or hide the box unseen; a key pressed once it is up answers it.
TEST(Application, ABoxOpeningIsNeitherAnsweredNorHiddenByInputMeantForItsWindow) {
    enum TInput { Key, Minimise };
    for (TInput Input : {Key, Minimise}) {
        SCOPED_TRACE(Input == Key ? "key" : "minimise");
        QWidget Owner;
        Owner.show();
        // In the minimise case the owner starts minimised, and the box must bring it back.
        if (Input == Minimise)
            Owner.showMinimized();
        QMessageBox* Box = nullptr;
        bool OwnerShownWithBox = false;
        // Right after the box opens, this records whether the owner was restored, then sends
        // Escape to the box or minimises the owner again.
        QTimer::singleShot(0, [&] {
            Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(Box, nullptr);
            OwnerShownWithBox = !Owner.isMinimized();
            if (Input == Key)
                QTest::keyClick(Box, Qt::Key_Escape);
            else
                Owner.showMinimized();
        });
        bool OpenAfterwards = false, OwnerBack = false;
        // 700 ms later the box must still be open and the owner not minimised; Return then answers
        // the box with OK.
        QTimer::singleShot(700, [&] {
            OpenAfterwards = Box && Box->isVisible();
            OwnerBack = !Owner.isMinimized();
            if (Box)
                QTest::keyClick(Box, Qt::Key_Return);
        });
        InstallQtMessageBoxes();
        const int32_t Answer =
            ShowMessageBox(&Owner, "Encoding process has completed successfully.", "Completed",
                           MB_ICONINFORMATION | MB_TOPMOST);
        SetMessageBoxHandler(nullptr);
        SetBeepHandler(nullptr);
        EXPECT_TRUE(OpenAfterwards);
        EXPECT_TRUE(OwnerBack);
        EXPECT_TRUE(OwnerShownWithBox);
        EXPECT_EQ(Answer, IDOK);
    }
}

TEST(Application, AnExceptionEscapingAHandlerShowsTheFatalBoxAndExitsWithOne) {
    // The fatal path ends its process with exit code 1, so it runs in its own program; Finished
    // means that program ended by itself.
    qm_test::TOutcome Run = qm_test::RunProgram({QM_TEST_BIN_DIR "/qm_fatal_handler"});
    ASSERT_TRUE(Run.Finished);
    EXPECT_EQ(Run.ExitCode, 1);
    EXPECT_EQ(Run.Out, "EXCEPTION ERROR: handler failed|x264 x64|40010\n");
}

} // namespace
