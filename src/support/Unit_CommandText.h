#pragma once
// Splitting and joining of one command line. TCommandline builds on these,
// and the process runner uses the same splitting to turn a joined command
// line back into argv, so the two must stay exact inverses.

#include <cstddef>
#include <string>
#include <vector>

// Pieces of Text, stored as read: not trimmed, empty quoted pieces kept.
std::vector<std::string> SplitCommandText(const std::string& Text);

// Where each piece of SplitCommandText stands in Text, quotes included.
struct TTextSpan {
    std::size_t Start;
    std::size_t End;
};
std::vector<TTextSpan> CommandTextSpans(const std::string& Text);

// Arg without the bytes 1 to 32 at either end. A byte 0 stays, so that a
// word holding one is refused rather than cut.
std::string TrimArgument(const std::string& Arg);

// The arguments joined into one command line, quoted where needed; every
// argument, blanks at its ends included, splits back as it was.
std::string JoinCommandText(const std::vector<std::string>& Args);
