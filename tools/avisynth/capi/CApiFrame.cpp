// Video frames and colour-space queries of the C interface.

#include "CApiInternal.h"

#include <atomic>
#include <cstring>
#include <exception>
#include <vector>

namespace {

// A read-only window onto one engine frame. Readers may use the inherited
// fields directly, so they describe the frame as Avisynth would: RGB rows
// bottom-up (a flipped copy), and no chroma planes for packed formats and Y8.
struct FrameView : AVS_VideoFrame {
    explicit FrameView(std::shared_ptr<const qavs::Frame> Frame);

    AVS_VideoFrameBuffer Buffer{};
    std::shared_ptr<const qavs::Frame> Source;
    std::vector<uint8_t> Flipped;
    std::atomic<long> References{1};
};

FrameView::FrameView(std::shared_ptr<const qavs::Frame> Frame)
    : AVS_VideoFrame{}, Source(std::move(Frame)) {
    const uint8_t* Base = Source->Data.data();
    if (qavs::IsRgb(Source->Type)) {
        const std::size_t Row = static_cast<std::size_t>(Source->RowBytes(0));
        Flipped.resize(Source->Data.size());
        for (int Y = 0; Y < Source->Height; ++Y)
            std::memcpy(Flipped.data() + static_cast<std::size_t>(Source->Height - 1 - Y) * Row,
                        Base + static_cast<std::size_t>(Y) * Row, Row);
        Base = Flipped.data();
    }
    // The buffer is never written: avs_get_read_ptr_p hands it out as const.
    Buffer.data = const_cast<uint8_t*>(Base);
    Buffer.data_size = static_cast<int>(Source->Data.size());
    Buffer.refcount = 1;
    refcount = 1;
    vfb = &Buffer;
    pitch = row_size = Source->RowBytes(0);
    height = Source->PlaneHeight(0);
    if (Source->Planes() == 3) {
        offsetU = static_cast<int>(Source->PlaneData(1) - Source->Data.data());
        offsetV = static_cast<int>(Source->PlaneData(2) - Source->Data.data());
        pitchUV = row_sizeUV = Source->RowBytes(1);
        heightUV = Source->PlaneHeight(1);
    }
}

FrameView* ViewOf(AVS_VideoFrame* Frame) {
    return static_cast<FrameView*>(Frame);
}

enum class PlaneKind { Luma, Chroma, None };

PlaneKind KindOf(int Plane) {
    switch (Plane & ~AVS_PLANAR_ALIGNED) {
    case 0: // the default plane of packed formats
    case AVS_PLANAR_Y:
        return PlaneKind::Luma;
    case AVS_PLANAR_U:
    case AVS_PLANAR_V:
        return PlaneKind::Chroma;
    default:
        return PlaneKind::None;
    }
}

// Planes the frame lacks (alpha, planar RGB) have no size.
int PerPlane(int Plane, int Luma, int Chroma) {
    switch (KindOf(Plane)) {
    case PlaneKind::Luma:
        return Luma;
    case PlaneKind::Chroma:
        return Chroma;
    default:
        return 0;
    }
}

void Fail(AVS_Clip& Clip, const char* Reason) {
    Clip.Failed = true;
    try {
        Clip.Error = Reason;
    } catch (const std::exception&) {
        Clip.Error.clear();
    }
}

} // namespace

AVS_VideoFrame* avs_get_frame(AVS_Clip* Clip, int N) {
    if (!Clip)
        return nullptr;
    Clip->Failed = false;
    try {
        std::shared_ptr<const qavs::Frame> Frame = Clip->Clip->GetFrame(N);
        if (!Frame) {
            Fail(*Clip, "the engine delivered no frame");
            return nullptr;
        }
        // Owned by the caller until its last avs_release_video_frame.
        return std::make_unique<FrameView>(std::move(Frame)).release();
    } catch (const std::exception& E) {
        Fail(*Clip, E.what());
        return nullptr;
    }
}

void avs_release_video_frame(AVS_VideoFrame* Frame) {
    if (Frame && ViewOf(Frame)->References.fetch_sub(1, std::memory_order_acq_rel) == 1)
        std::unique_ptr<FrameView> Owned(ViewOf(Frame));
}

AVS_VideoFrame* avs_copy_video_frame(AVS_VideoFrame* Frame) {
    if (Frame)
        ViewOf(Frame)->References.fetch_add(1, std::memory_order_relaxed);
    return Frame;
}

int avs_get_pitch_p(const AVS_VideoFrame* Frame, int Plane) {
    return Frame ? PerPlane(Plane, Frame->pitch, Frame->pitchUV) : 0;
}

int avs_get_row_size_p(const AVS_VideoFrame* Frame, int Plane) {
    return Frame ? PerPlane(Plane, Frame->row_size, Frame->row_sizeUV) : 0;
}

int avs_get_height_p(const AVS_VideoFrame* Frame, int Plane) {
    return Frame ? PerPlane(Plane, Frame->height, Frame->heightUV) : 0;
}

const uint8_t* avs_get_read_ptr_p(const AVS_VideoFrame* Frame, int Plane) {
    if (!Frame)
        return nullptr;
    switch (Plane & ~AVS_PLANAR_ALIGNED) {
    case 0:
    case AVS_PLANAR_Y:
        return Frame->vfb->data + Frame->offset;
    case AVS_PLANAR_U:
        return Frame->pitchUV ? Frame->vfb->data + Frame->offsetU : nullptr;
    case AVS_PLANAR_V:
        return Frame->pitchUV ? Frame->vfb->data + Frame->offsetV : nullptr;
    default:
        return nullptr;
    }
}

namespace {

// The colour space exactly, sample size included.
bool HasType(const AVS_VideoInfo* Info, int Type) {
    return Info && (Info->pixel_type & AVS_CS_PLANAR_MASK) == (Type & AVS_CS_PLANAR_FILTER);
}

// The plane layout at any sample size, with or without alpha.
bool HasLayout(const AVS_VideoInfo* Info, int Generic) {
    if (!Info)
        return false;
    const int Mask = AVS_CS_PLANAR_MASK & ~AVS_CS_SAMPLE_BITS_MASK;
    const int Layout = Info->pixel_type & Mask;
    const int WithAlpha = (Generic & ~AVS_CS_YUV) | AVS_CS_YUVA;
    return Layout == (Generic & AVS_CS_PLANAR_FILTER) ||
           (Generic != AVS_CS_GENERIC_Y && Layout == (WithAlpha & AVS_CS_PLANAR_FILTER));
}

bool IsPackedRgb(const AVS_VideoInfo* Info, int Type) {
    return Info && (Info->pixel_type & Type) == Type &&
           (Info->pixel_type & AVS_CS_SAMPLE_BITS_MASK) == AVS_CS_SAMPLE_BITS_16;
}

} // namespace

int avs_is_yv24(const AVS_VideoInfo* Info) {
    return HasType(Info, AVS_CS_YV24);
}
int avs_is_yv16(const AVS_VideoInfo* Info) {
    return HasType(Info, AVS_CS_YV16);
}
int avs_is_yv12(const AVS_VideoInfo* Info) {
    return HasType(Info, AVS_CS_YV12);
}
int avs_is_yv411(const AVS_VideoInfo* Info) {
    return HasType(Info, AVS_CS_YV411);
}
int avs_is_y8(const AVS_VideoInfo* Info) {
    return HasType(Info, AVS_CS_Y8);
}
int avs_is_rgb48(const AVS_VideoInfo* Info) {
    return IsPackedRgb(Info, AVS_CS_BGR48);
}
int avs_is_rgb64(const AVS_VideoInfo* Info) {
    return IsPackedRgb(Info, AVS_CS_BGR64);
}
int avs_is_yuv444p16(const AVS_VideoInfo* Info) {
    return HasType(Info, AVS_CS_YUV444P16);
}
int avs_is_yuv422p16(const AVS_VideoInfo* Info) {
    return HasType(Info, AVS_CS_YUV422P16);
}
int avs_is_yuv420p16(const AVS_VideoInfo* Info) {
    return HasType(Info, AVS_CS_YUV420P16);
}
int avs_is_y16(const AVS_VideoInfo* Info) {
    return HasType(Info, AVS_CS_Y16);
}
int avs_is_444(const AVS_VideoInfo* Info) {
    return HasLayout(Info, AVS_CS_GENERIC_YUV444);
}
int avs_is_422(const AVS_VideoInfo* Info) {
    return HasLayout(Info, AVS_CS_GENERIC_YUV422);
}
int avs_is_420(const AVS_VideoInfo* Info) {
    return HasLayout(Info, AVS_CS_GENERIC_YUV420);
}
int avs_is_y(const AVS_VideoInfo* Info) {
    return HasLayout(Info, AVS_CS_GENERIC_Y);
}
