#pragma once
// One picture file (PNG, JPEG, BMP and the other still formats FFmpeg
// decodes) as a frame of RGB24, RGB32 or Y8, as Avisynth's ImageSource
// delivers it. The file is read here and handed to FFmpeg as bytes, so
// that its name never reaches FFmpeg's protocols.

#include "Engine.h"

#include <memory>
#include <string>

namespace qavs {

// The picture in the file at Path; Caller names the script function in
// messages. Throws EvalError when the file cannot be read or decoded.
// RGB32 keeps the file's alpha (opaque where it has none); Y8 is a grey
// file's samples as they are, or a colour file's full-range luma with
// DevIL's weights.
std::shared_ptr<Frame> ReadImage(const std::string& Caller, const std::string& Path,
                                 PixelType Type);

} // namespace qavs
