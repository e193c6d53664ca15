#pragma once
// The progress as the terminal shows it: one line made of the figures of
// x264's status line. The writer keeps that line at the bottom of the
// terminal while log lines scroll above it; when standard error is no
// terminal it writes plain lines instead, one for each new whole percent,
// so that a log file or a pipe gets no carriage returns.

#include <cstdint>
#include <cstdio>
#include <string>

#include "encode/Unit_ToolOutput.h"

// "First Pass: 45.2%, 452/1000 frames, 112.34 fps, eta 0:00:05", or
// "Muxing audio: 45.2%" in place of the title; a status that is no
// progress line follows the title as it is.
std::string ProgressText(const std::string& Title, const TRunStatus& Status);

// Text cut to Width columns (UTF-8 sequences count once); Width 0 leaves
// it whole.
std::string FitToWidth(const std::string& Text, size_t Width);

class TProgressWriter {
  public:
    // Terminal: rewrite one line in place; else plain lines.
    TProgressWriter(std::FILE* Stream, bool Terminal) : Stream(Stream), Terminal(Terminal) {}

    void StartRun(const std::string& RunTitle);
    void Status(const TRunStatus& Status);
    // A new whole percent: the next status is written in plain mode.
    void Percent(int32_t Value);
    // A line above the progress line.
    void Line(const std::string& Text);
    // A run's closing line: written also when quiet.
    void Outcome(const std::string& Text);
    // Quiet: no log lines, no progress; only Outcome.
    void SetQuiet(bool Value) { Quiet = Value; }
    // Takes the progress line off the terminal (before the run's outcome, a
    // report or a stop).
    void Clear();

  private:
    void Draw();

    std::FILE* Stream;
    bool Terminal;
    std::string Title;
    std::string Shown;
    bool Drawn = false;
    bool PercentChanged = false;
    bool Quiet = false;
};
