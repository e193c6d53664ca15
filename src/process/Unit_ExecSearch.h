#pragma once
// Where a program name leads, as execvp searches: every process start that
// must tell "not found" from "could not run" walks these places itself.

#include <string>
#include <vector>

// A name with "/" as it is, otherwise each PATH entry in order (an empty
// entry meaning the current folder; no PATH meaning /bin:/usr/bin).
std::vector<std::string> ExecCandidates(const std::string& Name);
