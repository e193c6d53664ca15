// A run as the front-ends start it: its outcome, and its end notification,
// which may arrive after the run object is gone.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "EncodeHarness.h"
#include "encode/Unit_EncodeRun.h"

namespace {

using namespace qm_test;

// Ends without a result, or throws.
class TBodyOnly : public TEncode {
  public:
    TBodyOnly(bool Throws, const TEncodeJob& Job, TUiDispatcher& Ui, TTextSink Log,
              TStatusSink Status, TProgressCallback Progress)
        : TEncode(Job, Ui, std::move(Log), std::move(Status), std::move(Progress)), Throws(Throws) {
    }
    // Waits for the worker so that Execute, a member of this class, has finished before the object
    // goes.
    ~TBodyOnly() override { WaitFor(); }

  protected:
    // Never sets a result, so without the throw the run ends as encUnknown.
    void Execute() override {
        LogLine("working");
        if (Throws)
            throw std::runtime_error("disk on fire");
    }

  private:
    bool Throws;
};

TEST(EncodeRun, OutcomeAndEndNotificationOutliveTheRunObject) {
    struct TCase {
        bool Throws;
        TEncodeResult Result;
        std::vector<std::string> Log;
    };
    // A throw becomes encFailed and adds a blank line, then "Exception Error: " with the message.
    const TCase Cases[] = {
        {true, encFailed, {"working", "", "Exception Error: disk on fire"}},
        {false, encUnknown, {"working"}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Throws);
        TLoopDispatcher Ui;
        TTempDir AppData;
        TRunOutcome Outcome;
        bool Ended = false;
        TRunSinks Sinks;
        Sinks.Log = [&](const std::string& Line) { Outcome.Log.push_back(Line); };
        Sinks.Ended = [&] { Ended = true; };
        TEncodeRunHooks Hooks;
        // Swaps in TBodyOnly for the encoder the run would otherwise make.
        Hooks.MakeEncoder = [&](const TEncodeJob& Job, TUiDispatcher& To, TTextSink Log,
                                TStatusSink Status, TProgressCallback Progress) {
            return std::make_unique<TBodyOnly>(Case.Throws, Job, To, Log, Status, Progress);
        };
        // Keeps the run's log file in a temporary folder.
        Hooks.Setup = [&](TEncode& Encoder) { Encoder.AppDataDir = AppData.Path().native(); };
        auto Run = std::make_unique<TEncodeRun>(TEncodeJob{}, Ui, Sinks, Hooks);
        // Serves the log line; the end notification stays queued.
        ASSERT_TRUE(Ui.ProcessEvents([&] { return Run->Finished(); }, std::chrono::seconds(10)));
        // Taken before the run object is reset; the later checks read only this copy.
        Run->TakeOutcome(Outcome);
        EXPECT_EQ(Run->Crashed(), Case.Throws);
        // Dropped while the end notification is still queued, so Ended stays false until the loop
        // serves it below.
        Run.reset();
        EXPECT_FALSE(Ended);
        EXPECT_TRUE(Ui.ProcessEvents([&] { return Ended; }, std::chrono::seconds(10)));
        EXPECT_EQ(Outcome.Result, Case.Result);
        EXPECT_EQ(Outcome.Log, Case.Log);
        // No version query ran, so the revision stays -1.
        EXPECT_EQ(Outcome.X264Revision, -1);
    }
}

} // namespace
