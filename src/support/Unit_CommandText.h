#pragma once
// Splitting and joining of one command line. TCommandline builds on these,
// and the process runner uses the same splitting to turn a joined command
// line back into argv, so the two must stay exact inverses.

#include <string>
#include <vector>

// Pieces of Text, stored as read: not trimmed, empty quoted pieces kept.
std::vector<std::string> SplitCommandText(const std::string& Text);

// The arguments joined into one command line, quoted where needed.
std::string JoinCommandText(const std::vector<std::string>& Args);
