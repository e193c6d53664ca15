#pragma once
// qmux's exit codes. The encoder thread keeps its own copy of the one it
// reads (src/encode/Unit_QmuxExit.h): neither tree includes the other.

namespace qmux {

constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;
// Nothing of the source's that the container can hold; OUTPUT untouched.
constexpr int ExitNothingToAdd = 3;

} // namespace qmux
