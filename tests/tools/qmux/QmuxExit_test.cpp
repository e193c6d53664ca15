// qmux and the encoder thread each keep the exit code for "nothing to add":
// the thread takes any other non-zero code for a failed mux and warns that
// the output holds the video only.
#include <gtest/gtest.h>

#include "ExitCodes.h"
#include "encode/Unit_QmuxExit.h"

namespace {

TEST(QmuxExitCodes, TheEncoderThreadReadsNothingToAddAsQmuxWritesIt) {
    EXPECT_EQ(MuxNothingToAdd, static_cast<uint32_t>(qmux::ExitNothingToAdd));
}

} // namespace
