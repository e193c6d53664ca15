// The hand-off between the encoder thread and the UI thread: order, the
// blocking wait, and the gate that holds the worker.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "encode/Unit_Dispatcher.h"

namespace {

using namespace std::chrono_literals;

TEST(LoopDispatcher, RunsWorkerTasksOnTheUiThreadInOrderAndWaitsForEach) {
    TLoopDispatcher Ui;
    const std::thread::id UiThread = std::this_thread::get_id();
    std::vector<int> Ran;
    std::atomic<bool> WorkerDone{false};
    bool AllOnUi = true;
    std::thread Worker([&] {
        for (int I = 0; I < 1000; ++I) {
            Ui.RunAndWait([&, I] {
                AllOnUi = AllOnUi && std::this_thread::get_id() == UiThread;
                Ran.push_back(I);
            });
            // RunAndWait returned, so the task has run: nothing is pending.
            if (Ran.size() != static_cast<std::size_t>(I) + 1)
                AllOnUi = false;
        }
        // The loop only looks at its condition when woken.
        Ui.RunLater([&] { WorkerDone = true; });
    });
    EXPECT_TRUE(Ui.ProcessEvents([&] { return WorkerDone.load(); }, 30s));
    Worker.join();
    ASSERT_EQ(Ran.size(), 1000u);
    for (int I = 0; I < 1000; ++I)
        ASSERT_EQ(Ran[static_cast<std::size_t>(I)], I);
    EXPECT_TRUE(AllOnUi);
}

TEST(LoopDispatcher, RunsAtOnceWhenCalledOnTheUiThread) {
    TLoopDispatcher Ui;
    bool Ran = false;
    Ui.RunAndWait([&] { Ran = true; });
    EXPECT_TRUE(Ran);
}

TEST(LoopDispatcher, RunLaterReturnsBeforeTheTaskRuns) {
    TLoopDispatcher Ui;
    std::atomic<bool> Queued{false};
    bool Ran = false;
    std::thread Worker([&] {
        Ui.RunLater([&] { Ran = true; });
        Queued = true;
    });
    Worker.join();
    EXPECT_TRUE(Queued);
    EXPECT_FALSE(Ran);
    EXPECT_TRUE(Ui.ProcessEvents([&] { return Ran; }, 5s));
}

TEST(LoopDispatcher, ATaskThatThrowsStillReleasesTheWorker) {
    TLoopDispatcher Ui;
    std::atomic<bool> Returned{false};
    std::thread Worker([&] {
        Ui.RunAndWait([] { throw std::runtime_error("sink failed"); });
        Returned = true;
    });
    EXPECT_THROW(Ui.ProcessEvents([] { return false; }, 5s), std::runtime_error);
    Worker.join();
    EXPECT_TRUE(Returned);
}

TEST(LoopDispatcher, ProcessEventsGivesUpAfterItsLimit) {
    TLoopDispatcher Ui;
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Ui.ProcessEvents([] { return false; }, 50ms));
    EXPECT_GE(std::chrono::steady_clock::now() - Start, 50ms);
}

TEST(DispatcherGate, HoldsTheWorkerUntilReleased) {
    TLoopDispatcher Ui;
    std::atomic<int> Passed{0};
    Ui.HoldGate();
    std::thread Worker([&] {
        Ui.PassGate();
        ++Passed;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(Passed.load(), 0);
    Ui.ReleaseGate();
    Worker.join();
    EXPECT_EQ(Passed.load(), 1);
    Ui.PassGate(); // an open gate does not wait
}

} // namespace
