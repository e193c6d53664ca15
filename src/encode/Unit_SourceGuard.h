#pragma once
// Keeps a run from writing over its own source: the output, the 2-pass
// statistics files and the benchmark report are checked before anything
// is written, by name and through links.

#include <string>
#include <vector>

// True when A and B name one file: the same text, or the same device and
// inode (a symbolic or hard link). A name that does not exist is the same
// only by its text.
bool SameFile(const std::string& A, const std::string& B);

// Every file that x264 writes for a 2-pass run with this output: the
// statistics file, its macroblock-tree companion and the temporary names
// both are written under before x264 renames them.
std::vector<std::string> TwoPassFiles(const std::string& OutputFile);

// The first of Targets that is Source; empty when none is.
std::string TargetThatIsSource(const std::string& Source, const std::vector<std::string>& Targets);

// The message that refuses such a target.
std::string SourceTargetMessage(const std::string& Target);
