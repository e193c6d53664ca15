// Values and clips of the C interface.

#include "CApiInternal.h"

#include <exception>

namespace qavs::capi {

AVS_Value VoidValue() {
    AVS_Value V{};
    V.type = 'v';
    return V;
}

AVS_Value ClipValue(const ClipPtr& Clip) {
    AVS_Value V = VoidValue();
    V.type = 'c';
    V.d.clip = std::make_unique<ClipBox>(ClipBox{Clip}).release(); // freed by avs_release_value
    return V;
}

const ClipPtr* ClipOf(const AVS_Value& Value) {
    if (Value.type != 'c' || !Value.d.clip)
        return nullptr;
    return &static_cast<const ClipBox*>(Value.d.clip)->Clip;
}

int PixelTypeOf(PixelType Type) {
    switch (Type) {
    case PixelType::YV12:
        return AVS_CS_YV12;
    case PixelType::I420:
        return AVS_CS_I420;
    case PixelType::YUY2:
        return AVS_CS_YUY2;
    case PixelType::YV16:
        return AVS_CS_YV16;
    case PixelType::YV24:
        return AVS_CS_YV24;
    case PixelType::Y8:
        return AVS_CS_Y8;
    case PixelType::RGB24:
        return AVS_CS_BGR24;
    case PixelType::RGB32:
        return AVS_CS_BGR32;
    }
    return AVS_CS_YV12;
}

AVS_VideoInfo InfoOf(const VideoInfo& Info) {
    AVS_VideoInfo Out{};
    Out.width = Info.Width;
    Out.height = Info.Height;
    Out.fps_numerator = Info.FpsNumerator;
    Out.fps_denominator = Info.FpsDenominator;
    Out.num_frames = Info.FrameCount;
    Out.pixel_type = PixelTypeOf(Info.Type);
    if (Info.FieldBased)
        Out.image_type |= AVS_IT_FIELDBASED;
    if (Info.TopFieldFirst)
        Out.image_type |= AVS_IT_TFF;
    return Out;
}

} // namespace qavs::capi

namespace {

AVS_Clip* NewClip(const qavs::ClipPtr& Clip) {
    try {
        auto Out = std::make_unique<AVS_Clip>();
        Out->Clip = Clip;
        Out->Info = qavs::capi::InfoOf(Clip->Info());
        return Out.release(); // owned by the caller until avs_release_clip
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace

void avs_release_value(AVS_Value Value) {
    if (Value.type == 'c')
        std::unique_ptr<qavs::capi::ClipBox> Owned(static_cast<qavs::capi::ClipBox*>(Value.d.clip));
}

void avs_copy_value(AVS_Value* Dest, AVS_Value Source) {
    if (!Dest)
        return;
    *Dest = Source;
    if (const qavs::ClipPtr* Clip = qavs::capi::ClipOf(Source)) {
        try {
            *Dest = qavs::capi::ClipValue(*Clip);
        } catch (const std::exception&) {
            *Dest = qavs::capi::VoidValue();
        }
    }
}

AVS_Clip* avs_take_clip(AVS_Value Value, AVS_ScriptEnvironment*) {
    const qavs::ClipPtr* Clip = qavs::capi::ClipOf(Value);
    return Clip && *Clip ? NewClip(*Clip) : nullptr;
}

void avs_set_to_clip(AVS_Value* Value, AVS_Clip* Clip) {
    if (!Value)
        return;
    *Value = qavs::capi::VoidValue();
    if (!Clip)
        return;
    try {
        *Value = qavs::capi::ClipValue(Clip->Clip);
    } catch (const std::exception&) {
    }
}

void avs_release_clip(AVS_Clip* Clip) {
    std::unique_ptr<AVS_Clip> Owned(Clip);
}

AVS_Clip* avs_copy_clip(AVS_Clip* Clip) {
    return Clip ? NewClip(Clip->Clip) : nullptr;
}

const char* avs_clip_get_error(AVS_Clip* Clip) {
    return Clip && Clip->Failed ? Clip->Error.c_str() : nullptr;
}

const AVS_VideoInfo* avs_get_video_info(AVS_Clip* Clip) {
    return Clip ? &Clip->Info : nullptr;
}

int avs_get_version(AVS_Clip*) {
    return AvsInterfaceVersion;
}
