#pragma once
// Rewrites the encoder's output with the source's audio and subtitle
// streams and chapters that Options picks copied in (or converted), or writes the output from the
// encoder's video in a file of its own and the source's streams, through
// "<output>.qmux-tmp", which only replaces the output once it is complete.

#include "Tracks.h"

#include <csignal>
#include <functional>
#include <optional>
#include <string>

namespace qmux {

enum class TMuxResult { Muxed, NothingToAdd };

using TSay = std::function<void(const std::string& Line)>;

// Set from a signal handler: the mux stops and leaves the output as it was.
extern volatile std::sig_atomic_t StopRequested;

// Throws TMuxError; the output is then untouched and no temporary file stays.
TMuxResult Mux(const std::string& OutputPath, const std::string& SourcePath,
               const TMuxOptions& Options, const TSay& Say);

// Writes OutputPath afresh from the video streams of VideoPath, which is
// only read, and what its container can hold of the source's streams and
// chapters, when there is a source. Throws TMuxError as Mux does.
void MuxVideo(const std::string& VideoPath, const std::string& OutputPath,
              const std::optional<std::string>& SourcePath, const TMuxOptions& Options,
              const TSay& Say);

} // namespace qmux
