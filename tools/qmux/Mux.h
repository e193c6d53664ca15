#pragma once
// Rewrites the encoder's output with the source's audio and subtitle
// streams and chapters copied in, through "<output>.qmux-tmp", which only
// replaces the output once it is complete.

#include <csignal>
#include <functional>
#include <string>

namespace qmux {

enum class TMuxResult { Muxed, NothingToAdd };

using TSay = std::function<void(const std::string& Line)>;

// Set from a signal handler: the mux stops and leaves the output as it was.
extern volatile std::sig_atomic_t StopRequested;

// Throws TMuxError; the output is then untouched and no temporary file stays.
TMuxResult Mux(const std::string& OutputPath, const std::string& SourcePath, const TSay& Say);

} // namespace qmux
