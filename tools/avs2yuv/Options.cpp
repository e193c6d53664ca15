#include "Options.h"

#include <charconv>

const char* const Avs2yuvUsage =
    "Usage: avs2yuv [options] SCRIPT [OUTPUT]\n"
    "Renders an Avisynth script as YUV4MPEG2 (8-bit 4:2:0).\n"
    "  OUTPUT, -o OUTPUT  where to write: a file, \"-\" for standard output,\n"
    "                     NUL or /dev/null to render without keeping the frames\n"
    "  -frames N          render N frames at most\n"
    "  -seek N            start at frame N\n"
    "  -raw               write the bare planes, without YUV4MPEG2 headers\n"
    "Without OUTPUT only the line with the clip's properties is written.\n";

namespace {

bool ReadCount(const std::string& Text, int& Value) {
    const char* End = Text.data() + Text.size();
    const auto [Stop, Failure] = std::from_chars(Text.data(), End, Value);
    return Failure == std::errc() && Stop == End && Value >= 0;
}

bool SetOutput(const std::string& Name, Avs2yuvOptions& Out, std::string& Error) {
    if (!Out.Output.empty()) {
        Error = "more than one output given";
        return false;
    }
    if (Name.empty()) {
        Error = "the output name is empty";
        return false;
    }
    Out.Output = Name;
    return true;
}

bool TakeValue(const std::vector<std::string>& Args, std::size_t& I, std::string& Value,
               std::string& Error) {
    if (I + 1 >= Args.size()) {
        Error = Args[I] + " needs a value";
        return false;
    }
    Value = Args[++I];
    return true;
}

bool TakeCount(const std::vector<std::string>& Args, std::size_t& I, int& Count,
               std::string& Error) {
    std::string Text;
    if (!TakeValue(Args, I, Text, Error))
        return false;
    if (!ReadCount(Text, Count)) {
        Error = Args[I - 1] + " needs a whole number of 0 or more, not \"" + Text + "\"";
        return false;
    }
    return true;
}

bool TakePlain(const std::string& Arg, Avs2yuvOptions& Out, std::string& Error) {
    if (Out.Script.empty()) {
        if (Arg.empty()) {
            Error = "the script name is empty";
            return false;
        }
        Out.Script = Arg;
        return true;
    }
    return SetOutput(Arg, Out, Error);
}

} // namespace

bool ParseOptions(const std::vector<std::string>& Args, Avs2yuvOptions& Out, std::string& Error) {
    for (std::size_t I = 0; I < Args.size(); ++I) {
        const std::string& Arg = Args[I];
        std::string Value;
        bool Ok = true;
        if (Arg == "-h" || Arg == "-help" || Arg == "--help") {
            Out.Help = true;
        } else if (Arg == "-o") {
            Ok = TakeValue(Args, I, Value, Error) && SetOutput(Value, Out, Error);
        } else if (Arg == "-frames") {
            Ok = TakeCount(Args, I, Out.Frames, Error);
        } else if (Arg == "-seek") {
            Ok = TakeCount(Args, I, Out.Seek, Error);
        } else if (Arg == "-raw") {
            Out.Raw = true;
        } else if (Arg.size() > 1 && Arg[0] == '-') {
            Error = "unknown option " + Arg;
            Ok = false;
        } else if (Arg == "-" && Out.Script.empty()) {
            Error = "the script must be a file, not standard input";
            Ok = false;
        } else {
            Ok = TakePlain(Arg, Out, Error);
        }
        if (!Ok)
            return false;
    }
    if (Out.Script.empty() && !Out.Help) {
        Error = "no script given";
        return false;
    }
    return true;
}
