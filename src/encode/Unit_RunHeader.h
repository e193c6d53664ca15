#pragma once
// What a run's log says before the encoder's own lines, and what a run that
// did not complete left of its output: the same for the window and the
// terminal.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Unit_EncodeJob.h"

// "CRF 21.5", "QP 21", "ABR 2000 kbit/s", "2-Pass 2000 kbit/s, pass 1"; a
// 2-Pass job outside its runs: "2-Pass 2000 kbit/s".
std::string RateControlText(const TEncodeJob& Job);
// "Source: ...", "Output: ...", "Rate Control: ...", "Preset: ...",
// "Tuning: ...", "Profile: ...", "Params: ..." ("Params: (Empty)").
std::vector<std::string> RunHeaderLines(const TEncodeJob& Job);

// What a file was like before a run, to tell afterwards whether the run
// wrote it.
struct TFileStamp {
    bool Exists = false;
    bool Regular = false;
    std::filesystem::file_time_type Time{};
    uintmax_t Size = 0;
};
TFileStamp StampOf(const std::string& Path);
// What a run that did not complete left of its output: whether it wrote a
// partial file, or nothing. Empty for an output that is no plain file (the
// null device of a benchmark).
std::string OutputNote(const std::string& Path, const TFileStamp& Before);
