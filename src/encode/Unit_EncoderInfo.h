#pragma once
// What an encoder build can do, read from its own help text once per
// encoder and kept for the program's lifetime.

#include <string>
#include <vector>

// One line of the help's "Outfile type is selected by filename" list, such
// as " .mp4 -> MP4 if compiled with GPAC or L-SMASH support (no)".
struct TOutputFormat {
    std::string Extension; // without the dot, as listed
    std::string Name;      // "MP4", without the build condition
    bool Supported = true; // false when the list marks it "(no)"
};

struct TEncoderInfo {
    // False when the help could not be read: nothing is known then.
    bool Known = false;
    std::vector<TOutputFormat> OutputFormats;
    // Every long option name the full help shows, without dashes.
    std::vector<std::string> LongOptions;
};

// Pure reader of the help text's lines.
std::vector<TOutputFormat> ParseOutputFormats(const std::vector<std::string>& HelpLines);

// The encoder's info, from the cache or by running "EncoderPath --fullhelp".
// A replaced encoder (other size, time or inode) is read again. Any thread.
TEncoderInfo GetEncoderInfo(const std::string& EncoderPath);

// Size, time and inode of the encoder file, so a replaced one is read
// anew; empty when it cannot be read.
std::string EncoderFileStamp(const std::string& EncoderPath);

// The output's extension as x264 reads it: after the name's last dot,
// empty without one.
std::string OutputExtension(const std::string& OutputFile);

// The format the output's extension selects (ASCII case ignored, as x264
// compares); nullptr for an extension the list does not name.
const TOutputFormat* FormatOfOutput(const TEncoderInfo& Info, const std::string& OutputFile);

// The containers the mux step (qmux) writes from x264's stream where x264
// cannot write them itself: "mp4".
bool MuxStepWrites(const std::string& Extension);
// Whether x264 writes the output's container itself: false only for one
// its help marks as not built in.
bool EncoderWritesOutput(const TEncoderInfo& Info, const std::string& OutputFile);

// The refusal of an output the encoder cannot write, naming what it writes.
std::string UnsupportedOutputMessage(const TEncoderInfo& Info, const std::string& Extension);
