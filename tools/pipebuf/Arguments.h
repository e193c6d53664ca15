// The command form: FIRST ARGS... : SECOND ARGS... : SIZE
#pragma once

#include <string>
#include <vector>

namespace pipebuf {

constexpr unsigned MaxSizeMiB = 4096;

struct TInvocation {
    std::vector<std::string> First;
    std::vector<std::string> Second;
    unsigned SizeMiB = 0;
};

// Fills Out, or answers false with the reason in Error.
bool ParseArguments(const std::vector<std::string>& Args, TInvocation& Out, std::string& Error);

const char* UsageLine();

} // namespace pipebuf
