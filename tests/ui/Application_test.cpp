// Program-wide services of the windows: the fatal exception path.

#include <gtest/gtest.h>

#include "TestKit.h"

namespace {

TEST(Application, AnExceptionEscapingAHandlerShowsTheFatalBoxAndExitsWithOne) {
    qm_test::TOutcome Run = qm_test::RunProgram({QM_TEST_BIN_DIR "/qm_fatal_handler"});
    ASSERT_TRUE(Run.Finished);
    EXPECT_EQ(Run.ExitCode, 1);
    EXPECT_EQ(Run.Out, "EXCEPTION ERROR: handler failed|x264 x64|40010\n");
}

} // namespace
