#pragma once
// The frame rate a media file's container declares, which Avisynth's
// AVISource and DirectShowSource report where ffms2 gives an average of
// the timestamps (1000000/83333 for a 12 fps AVI file).

#include "FrameRate.h"

#include <optional>
#include <string>

namespace qavs {

// An AVI file's stream header (dwRate/dwScale), else the rate the container
// gives for stream Stream (Matroska's default duration, the sample times
// of MP4), reduced; nothing when the file declares none or cannot be read.
// Path is a local file, never a protocol's address.
std::optional<Fraction> DeclaredFrameRate(const std::string& Path, int Stream);

} // namespace qavs
