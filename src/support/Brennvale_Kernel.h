#pragma once
// What the running kernel is.

#include <string>

// True when the kernel is 64-bit: scripts then take the pipe route.
bool KernelIs64Bit();
// The rule behind it: whether a kernel machine name (uname -m) is a 64-bit one.
bool IsMachine64Bit(const std::string& MachineName);
