#pragma once
// What quellmark-cli does with a command line it could read: the pre-run
// check, then one encode, the two passes or the benchmark on a host without
// a window, with the log and progress on standard error and the reports on
// standard output.

#include <string>

#include "Unit_CliOptions.h"
#include "Unit_CliSignals.h"

// The exit statuses every mode shares; an abort by a signal exits with
// AbortExitCode (Unit_CliSignals.h).
inline constexpr int ExitCompleted = 0;
inline constexpr int ExitFailed = 1;
inline constexpr int ExitRefused = 2;

inline constexpr const char* CliProgramName = "quellmark-cli";

// "quellmark-cli: Text" on standard error.
void Complain(const std::string& Text);

// Encode or Benchmark mode; returns the exit status. Relative paths are
// taken from the current folder. The runs take the signals from Signals.
int RunCliJob(TCliOptions Options, TSignalThread& Signals);
// --x264-help: the encoder's answers on standard output.
int PrintEncoderHelp(const TCliOptions& Options);
