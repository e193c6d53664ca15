#pragma once
// An Avisynth script evaluated by the program folder's script engine.

#include <string>

#include "Media.h"

namespace qprobe {

// The picture is the first frame.
TReadResult ProbeScript(const std::string& Path, const std::string& PicturePath);

} // namespace qprobe
