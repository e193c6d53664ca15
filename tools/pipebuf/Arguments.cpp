#include "Arguments.h"

#include <algorithm>
#include <charconv>

namespace pipebuf {

namespace {

const std::string Separator = ":";

bool ParseSize(const std::string& Text, unsigned& SizeMiB) {
    unsigned long long Value = 0;
    const char* End = Text.data() + Text.size();
    const auto [Ptr, Ec] = std::from_chars(Text.data(), End, Value);
    if (Text.empty() || Ec != std::errc() || Ptr != End || Value > MaxSizeMiB)
        return false;
    SizeMiB = static_cast<unsigned>(Value);
    return true;
}

} // namespace

const char* UsageLine() {
    return "usage: pipebuf COMMAND [ARG...] : COMMAND [ARG...] : SIZE_MBYTE (0 to 4096)";
}

bool ParseArguments(const std::vector<std::string>& Args, TInvocation& Out, std::string& Error) {
    // The first ":" ends the first command and the last one starts the size,
    // so a ":" among the second command's arguments stays one of them.
    const auto FirstSep = std::find(Args.begin(), Args.end(), Separator);
    const auto LastSep = FirstSep == Args.end()
                             ? FirstSep
                             : std::find(Args.rbegin(), Args.rend(), Separator).base() - 1;
    if (FirstSep == LastSep) {
        Error = "two \":\" arguments are needed";
        return false;
    }
    if (FirstSep == Args.begin()) {
        Error = "the first command is missing";
        return false;
    }
    if (LastSep == FirstSep + 1) {
        Error = "the second command is missing";
        return false;
    }
    if (Args.end() - LastSep != 2) {
        Error = "exactly one size must follow the last \":\"";
        return false;
    }
    if (!ParseSize(Args.back(), Out.SizeMiB)) {
        Error =
            "the size must be a whole number of MByte from 0 to 4096, not \"" + Args.back() + "\"";
        return false;
    }
    Out.First.assign(Args.begin(), FirstSep);
    Out.Second.assign(FirstSep + 1, LastSep);
    return true;
}

} // namespace pipebuf
