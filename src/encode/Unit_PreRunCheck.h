#pragma once
// The gate before every run, with no window: the outside tools, the source,
// the output folder and type, an output that is the source, and the custom
// parameters. The first failure is the one refusal; a pass gives the words
// the encoder will get.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Unit_EncodeJob.h"
#include "Unit_JobFields.h"

// What the window's empty file boxes say, and the check's refusal of them.
inline constexpr const char* SourceBoxHint =
    "Drop a video or an Avisynth script here, or click \"...\" to pick one";
inline constexpr const char* OutputBoxHint =
    "Named after the source when you pick one, or click \"...\" to choose";
inline constexpr const char* NoSourceMessage =
    "Please choose a source first: drop a video or an Avisynth script on the window, or click "
    "\"...\" beside the source box.";
inline constexpr const char* NoOutputMessage =
    "Please choose an output file: type its name, or click \"...\" beside the output box.";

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
    // The field the refusal is about, if any: the window puts the focus there.
    std::optional<TField> About;
    std::vector<std::string> CustomWords;
};

TPreRunVerdict CheckBeforeRun(const TPreRunInput& Input);
