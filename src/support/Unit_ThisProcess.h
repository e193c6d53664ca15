#pragma once
// Who is writing: the host and the process, as names of temporary files and
// claims on shared storage carry them, so that two machines sharing a
// folder never take each other's names or judge each other's processes.

#include <cstdint>
#include <string>

// This machine's host name, safe in a file name ('/' and NUL never occur;
// anything outside letters, digits, '.', '-' and '_' becomes '_').
const std::string& ThisHostName();

// When the process Pid started, in clock ticks after boot; 0 when there is
// no such process. Pid and start time together name one process even after
// the pid is taken again.
int64_t ProcessStartTicks(int64_t Pid);

// "<host>-<pid>-<n>" with n counting up within this process: a part of a
// temporary name that no other writer, here or on another host, takes.
std::string UniqueWriterTag();
