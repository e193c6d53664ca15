#pragma once
// What the running kernel is.

#include <string>

// True when the kernel is 64-bit, so that the 64-bit encoder can run.
bool KernelIs64Bit();
// The rule behind it: whether a kernel machine name (uname -m) is a 64-bit one.
bool IsMachine64Bit(const std::string& MachineName);
