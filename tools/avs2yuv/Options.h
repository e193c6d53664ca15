#pragma once
// The command line of avs2yuv: SCRIPT [OUTPUT] with -o, -frames, -seek,
// -raw in any order.

#include <string>
#include <vector>

struct Avs2yuvOptions {
    std::string Script;
    std::string Output; // empty: only the report line
    int Seek = 0;
    int Frames = -1; // -1: to the end
    bool Raw = false;
    bool Help = false;
};

// Args without the program name; false with Error set for a bad line.
bool ParseOptions(const std::vector<std::string>& Args, Avs2yuvOptions& Out, std::string& Error);

extern const char* const Avs2yuvUsage;
