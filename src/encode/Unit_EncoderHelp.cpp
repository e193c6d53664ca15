#include "Unit_EncoderHelp.h"

#include <algorithm>

#include "Unit_EncoderArgs.h"
#include "process/Unit_RunProcess.h"

namespace {

bool IsRunnerTrailer(const std::string& Line) {
    return Line.find("BYTES CAPTURED:") != std::string::npos ||
           Line.find("EXIT CODE:") != std::string::npos;
}

} // namespace

std::optional<std::vector<std::string>> EncoderHelpLines(const std::string& Encoder) {
    TRunProcess Runner;
    Runner.Run(EncoderQueryCommand(Encoder, "--version"));
    if (Runner.Run(EncoderQueryCommand(Encoder, "--fullhelp")) != runOk)
        return std::nullopt;
    std::vector<std::string> Lines;
    Runner.GetLines(Lines);
    // The empty line that opens each run's trailer stays as the separator.
    Lines.erase(std::remove_if(Lines.begin(), Lines.end(), IsRunnerTrailer), Lines.end());
    return Lines;
}
