#pragma once
// --info: what a source holds, as the window's summary shows it.

#include <string>

// The summary lines, or with Json qprobe's document, on standard output;
// the reason on standard error and ExitFailed when Source cannot be read.
int PrintSourceInfo(const std::string& Source, bool Json);
