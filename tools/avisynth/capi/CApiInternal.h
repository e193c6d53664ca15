#pragma once
// What the opaque handles of the C interface hold, and the helpers that the
// value, clip and frame functions share.

#include "AvisynthC.h"
#include "Engine.h"

#include <deque>
#include <memory>
#include <string>

struct AVS_ScriptEnvironment {
    std::unique_ptr<qavs::Environment> Engine; // null when it could not be created
    std::string Error;                         // why creation failed; empty when it did not
    // Strings handed out in values stay valid until the environment goes:
    // a deque never moves its elements when it grows.
    std::deque<std::string> Texts;

    const char* Keep(std::string Text);
};

struct AVS_Clip {
    qavs::ClipPtr Clip;
    AVS_VideoInfo Info{};
    std::string Error; // of the last avs_get_frame
    bool Failed = false;
};

namespace qavs::capi {

// The reference that a clip value ('c') owns; its address is the value's d.clip.
struct ClipBox {
    ClipPtr Clip;
};

AVS_Value VoidValue();
// Throws std::bad_alloc like any allocation; callers at the interface catch it.
AVS_Value ClipValue(const ClipPtr& Clip);
const ClipPtr* ClipOf(const AVS_Value& Value);
// Avisynth's AVS_CS_* value of a format.
int PixelTypeOf(PixelType Type);
AVS_VideoInfo InfoOf(const VideoInfo& Info);

} // namespace qavs::capi
