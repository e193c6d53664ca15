#pragma once
// qmux's exit code when the output can hold nothing of the source's. qmux
// defines its own (tools/qmux/ExitCodes.h); a test holds the two equal.

#include <cstdint>

inline constexpr uint32_t MuxNothingToAdd = 3;
