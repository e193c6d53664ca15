#include "Unit_CommandText.h"

#include <cstddef>

namespace {

constexpr char Separator = ' ';
constexpr char Quote = '"';

// Bytes 1 to 32 separate arguments. A byte 0 is part of its argument: were
// it a separator that skipping passes over, splitting would never move on,
// and were it dropped, the runner could not refuse the word.
bool IsBlank(unsigned char C) {
    return C >= 1 && C <= 32;
}

void SkipBlanks(const std::string& Text, std::size_t& Pos) {
    while (Pos < Text.size() && IsBlank(static_cast<unsigned char>(Text[Pos])))
        ++Pos;
}

// Pos is on the opening quote; leaves Pos after the closing one.
std::string ReadQuoted(const std::string& Text, std::size_t& Pos) {
    std::string Arg;
    ++Pos;
    while (Pos < Text.size()) {
        if (Text[Pos] != Quote) {
            Arg += Text[Pos++];
        } else if (Pos + 1 < Text.size() && Text[Pos + 1] == Quote) {
            Arg += Quote;
            Pos += 2;
        } else {
            ++Pos;
            break;
        }
    }
    return Arg;
}

std::string ReadPlain(const std::string& Text, std::size_t& Pos) {
    std::size_t Start = Pos;
    while (Pos < Text.size() && !IsBlank(static_cast<unsigned char>(Text[Pos])))
        ++Pos;
    return Text.substr(Start, Pos - Start);
}

// Pos is on the argument's first byte; leaves Pos after its last.
std::string ReadArgument(const std::string& Text, std::size_t& Pos) {
    return Text[Pos] == Quote ? ReadQuoted(Text, Pos) : ReadPlain(Text, Pos);
}

bool NeedsQuotes(const std::string& Arg) {
    for (unsigned char C : Arg)
        if (IsBlank(C) || C == Quote)
            return true;
    return false;
}

std::string Quoted(const std::string& Arg) {
    std::string Out(1, Quote);
    for (char C : Arg) {
        Out += C;
        if (C == Quote)
            Out += Quote;
    }
    Out += Quote;
    return Out;
}

} // namespace

std::vector<std::string> SplitCommandText(const std::string& Text) {
    std::vector<std::string> Args;
    std::size_t Pos = 0;
    for (SkipBlanks(Text, Pos); Pos < Text.size(); SkipBlanks(Text, Pos))
        Args.push_back(ReadArgument(Text, Pos));
    return Args;
}

std::vector<TTextSpan> CommandTextSpans(const std::string& Text) {
    std::vector<TTextSpan> Spans;
    std::size_t Pos = 0;
    for (SkipBlanks(Text, Pos); Pos < Text.size(); SkipBlanks(Text, Pos)) {
        const std::size_t Start = Pos;
        ReadArgument(Text, Pos);
        Spans.push_back({Start, Pos});
    }
    return Spans;
}

std::string TrimArgument(const std::string& Arg) {
    std::size_t First = 0;
    std::size_t Last = Arg.size();
    while (First < Last && IsBlank(static_cast<unsigned char>(Arg[First])))
        ++First;
    while (Last > First && IsBlank(static_cast<unsigned char>(Arg[Last - 1])))
        --Last;
    return Arg.substr(First, Last - First);
}

std::string JoinCommandText(const std::vector<std::string>& Args) {
    if (Args.size() == 1 && Args.front().empty())
        return std::string(2, Quote);
    std::string Out;
    for (const std::string& Arg : Args) {
        Out += NeedsQuotes(Arg) ? Quoted(Arg) : Arg;
        Out += Separator;
    }
    if (!Out.empty())
        Out.pop_back();
    return Out;
}
