#pragma once
// What quellmark-cli does with a command line it could read: the pre-run
// check, then one encode, the two passes or the benchmark on a host without
// a window, with the log and progress on standard error and the reports on
// standard output.

#include <functional>
#include <optional>
#include <string>

#include "Unit_CliOptions.h"
#include "Unit_CliSignals.h"

class TLoopRunHost;
class TProgressWriter;
struct TFileStamp;
struct TRunOutcome;
struct TRunRequest;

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
// Whether a script goes through avs2yuv | pipebuf | x264: a 64-bit kernel
// and no --32bit.
bool PipeRouteOf(const TCliOptions& Options);
// What refuses an encode of Options (full paths) before it runs: the
// pre-run check, or an existing output without --overwrite; none when it
// may run.
std::optional<std::string> EncodeRefusal(const TCliOptions& Options, bool PipeRoute);
// "SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT".
std::string SignalName(int Signal);
// --x264-help: the encoder's answers on standard output.
int PrintEncoderHelp(const TCliOptions& Options);

// Host's runs shown on Writer: log lines, status and percentage, and each
// run's title as a "[Title]" line when Announce. OnStart, when set, is told
// of each run first.
void ShowRunsOn(TLoopRunHost& Host, TProgressWriter& Writer, bool Announce,
                std::function<void(const TRunRequest&)> OnStart = {});
// A run's end as its last lines on Writer: the encode's figures, or the
// abort (by AbortSignal, unless 0) or the failure, and what the run left of
// its output.
void TellRunOutcome(TProgressWriter& Writer, const TRunOutcome& Outcome, int AbortSignal);
// A signal for Host's runs, on the host's thread: SIGTSTP suspends the
// children and then stops the program as its default action would; SIGCONT
// resumes them; any other aborts, and the first of those is kept in
// AbortSignal.
void TakeSignalOnHost(int Signal, TLoopRunHost& Host, TProgressWriter& Writer, int& AbortSignal);
