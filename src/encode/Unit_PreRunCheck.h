#pragma once
// The gate before every run, with no window: the outside tools, the source,
// the output folder and type, an output that is the source, and the custom
// parameters. The first failure is the one refusal; a pass gives the words
// the encoder will get.

#include <cstdint>
#include <string>
#include <vector>

#include "Unit_EncodeJob.h"

struct TPreRunInput {
    std::string AppDirectory;
    // Its custom parameters as typed, already trimmed.
    TEncodeJob Job;
};

struct TPreRunVerdict {
    bool Passed = true;
    std::string Message;
    std::string Caption;
    uint32_t Flags = 0; // message box flags: button and icon
    // The file the refusal is about, where its message does not name it
    // (a missing source): the command line prints it on a line of its own.
    std::string Subject;
    std::vector<std::string> CustomWords;
};

TPreRunVerdict CheckBeforeRun(const TPreRunInput& Input);
