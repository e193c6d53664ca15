// The Qt dispatcher: hand-offs run on the UI thread, and nothing reaches it
// while the gate is held, not even a call that was already on its way.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <thread>

#include "UiTestKit.h"
#include "ui/Unit_QtDispatcher.h"

namespace {

TEST(QtDispatcher, RunsOnTheUiThreadAndHoldsCallsAlreadyOnTheirWay) {
    TQtDispatcher Ui;
    const std::thread::id UiThread = std::this_thread::get_id();
    std::atomic<int> Ran{0};
    std::atomic<bool> RanOnUi{true}, Returned{false};
    std::thread Worker([&] {
        Ui.RunAndWait([&] {
            RanOnUi = RanOnUi && std::this_thread::get_id() == UiThread;
            ++Ran;
        });
        Returned = true;
        Ui.RunLater([&] { ++Ran; });
    });
    // The call is queued before the gate closes; the UI thread has not
    // looked at its queue yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Ui.HoldGate();
    qm_ui_test::Linger(200);
    EXPECT_EQ(Ran, 0);
    EXPECT_FALSE(Returned);
    Ui.ReleaseGate();
    EXPECT_EQ(Ran, 1);
    EXPECT_TRUE(qm_ui_test::WaitUntil([&] { return Ran == 2; }, 5000));
    Worker.join();
    EXPECT_TRUE(Returned);
    EXPECT_TRUE(RanOnUi);
}

TEST(QtDispatcher, ACallFromTheUiThreadRunsAtOnce) {
    TQtDispatcher Ui;
    bool Ran = false;
    Ui.RunAndWait([&] { Ran = true; });
    EXPECT_TRUE(Ran);
}

} // namespace
