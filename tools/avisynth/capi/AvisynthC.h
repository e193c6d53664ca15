#pragma once
// The Avisynth C interface as programs such as x264 load it from
// libavisynth.so: the shared structures laid out as the published interface
// lays them out, the colour-space constants, and the exported functions.
// Only the part that our engine can serve is declared here.

#include <cstdint>

#define QAVS_EXPORT extern "C" __attribute__((visibility("default")))

// Interface version of Avisynth 2.6; x264 asks for 2 (2.5).
constexpr int AvsInterfaceVersion = 6;

enum : int {
    AVS_PLANAR_Y = 1 << 0,
    AVS_PLANAR_U = 1 << 1,
    AVS_PLANAR_V = 1 << 2,
    AVS_PLANAR_ALIGNED = 1 << 3,
};

// Colour-space bits of AVS_VideoInfo::pixel_type.
enum : int {
    AVS_CS_YUVA = 1 << 27,
    AVS_CS_BGR = 1 << 28,
    AVS_CS_YUV = 1 << 29,
    AVS_CS_INTERLEAVED = 1 << 30,
    AVS_CS_PLANAR = static_cast<int>(0x80000000u),

    AVS_CS_SUB_WIDTH_MASK = 7,
    AVS_CS_SUB_WIDTH_1 = 3,
    AVS_CS_SUB_WIDTH_2 = 0,
    AVS_CS_SUB_WIDTH_4 = 1,
    AVS_CS_VPLANEFIRST = 1 << 3,
    AVS_CS_UPLANEFIRST = 1 << 4,
    AVS_CS_SUB_HEIGHT_MASK = 7 << 8,
    AVS_CS_SUB_HEIGHT_1 = 3 << 8,
    AVS_CS_SUB_HEIGHT_2 = 0 << 8,
    AVS_CS_SUB_HEIGHT_4 = 1 << 8,
    AVS_CS_SAMPLE_BITS_MASK = 7 << 16,
    AVS_CS_SAMPLE_BITS_8 = 0 << 16,
    AVS_CS_SAMPLE_BITS_16 = 1 << 16,

    AVS_CS_PLANAR_MASK = AVS_CS_PLANAR | AVS_CS_INTERLEAVED | AVS_CS_YUV | AVS_CS_BGR |
                         AVS_CS_YUVA | AVS_CS_SAMPLE_BITS_MASK | AVS_CS_SUB_HEIGHT_MASK |
                         AVS_CS_SUB_WIDTH_MASK,
    AVS_CS_PLANAR_FILTER = ~(AVS_CS_VPLANEFIRST | AVS_CS_UPLANEFIRST),

    AVS_CS_GENERIC_YUV420 =
        AVS_CS_PLANAR | AVS_CS_YUV | AVS_CS_VPLANEFIRST | AVS_CS_SUB_HEIGHT_2 | AVS_CS_SUB_WIDTH_2,
    AVS_CS_GENERIC_YUV422 =
        AVS_CS_PLANAR | AVS_CS_YUV | AVS_CS_VPLANEFIRST | AVS_CS_SUB_HEIGHT_1 | AVS_CS_SUB_WIDTH_2,
    AVS_CS_GENERIC_YUV444 =
        AVS_CS_PLANAR | AVS_CS_YUV | AVS_CS_VPLANEFIRST | AVS_CS_SUB_HEIGHT_1 | AVS_CS_SUB_WIDTH_1,
    AVS_CS_GENERIC_Y = AVS_CS_PLANAR | AVS_CS_INTERLEAVED | AVS_CS_YUV,

    AVS_CS_BGR24 = 1 << 0 | AVS_CS_BGR | AVS_CS_INTERLEAVED,
    AVS_CS_BGR32 = 1 << 1 | AVS_CS_BGR | AVS_CS_INTERLEAVED,
    AVS_CS_BGR48 = AVS_CS_BGR24 | AVS_CS_SAMPLE_BITS_16,
    AVS_CS_BGR64 = AVS_CS_BGR32 | AVS_CS_SAMPLE_BITS_16,
    AVS_CS_YV24 = AVS_CS_GENERIC_YUV444 | AVS_CS_SAMPLE_BITS_8,
    AVS_CS_YV16 = AVS_CS_GENERIC_YUV422 | AVS_CS_SAMPLE_BITS_8,
    AVS_CS_YV12 = AVS_CS_GENERIC_YUV420 | AVS_CS_SAMPLE_BITS_8,
    // YV12 with U first in memory; readers find the planes by pointer anyway.
    AVS_CS_I420 = AVS_CS_PLANAR | AVS_CS_YUV | AVS_CS_SAMPLE_BITS_8 | AVS_CS_UPLANEFIRST |
                  AVS_CS_SUB_HEIGHT_2 | AVS_CS_SUB_WIDTH_2,
    AVS_CS_YUY2 = 1 << 2 | AVS_CS_YUV | AVS_CS_INTERLEAVED,
    AVS_CS_YV411 = AVS_CS_PLANAR | AVS_CS_YUV | AVS_CS_SAMPLE_BITS_8 | AVS_CS_VPLANEFIRST |
                   AVS_CS_SUB_HEIGHT_1 | AVS_CS_SUB_WIDTH_4,
    AVS_CS_Y8 = AVS_CS_GENERIC_Y | AVS_CS_SAMPLE_BITS_8,
    AVS_CS_YUV444P16 = AVS_CS_GENERIC_YUV444 | AVS_CS_SAMPLE_BITS_16,
    AVS_CS_YUV422P16 = AVS_CS_GENERIC_YUV422 | AVS_CS_SAMPLE_BITS_16,
    AVS_CS_YUV420P16 = AVS_CS_GENERIC_YUV420 | AVS_CS_SAMPLE_BITS_16,
    AVS_CS_Y16 = AVS_CS_GENERIC_Y | AVS_CS_SAMPLE_BITS_16,
};

enum : int { AVS_IT_BFF = 1 << 0, AVS_IT_TFF = 1 << 1, AVS_IT_FIELDBASED = 1 << 2 };

extern "C" {

struct AVS_VideoInfo {
    int width, height; // width 0: no video
    unsigned fps_numerator, fps_denominator;
    int num_frames;
    int pixel_type;
    int audio_samples_per_second; // 0: no audio
    int sample_type;
    int64_t num_audio_samples;
    int nchannels;
    int image_type;
};

struct AVS_VideoFrameBuffer {
    uint8_t* data;
    int data_size;
    volatile long sequence_number;
    volatile long refcount;
};

// Readers may use these fields directly instead of the accessor functions.
struct AVS_VideoFrame {
    volatile long refcount;
    AVS_VideoFrameBuffer* vfb;
    int offset, pitch, row_size, height, offsetU, offsetV, pitchUV;
    int row_sizeUV, heightUV;
};

// A fat pointer: type 'c' values own a reference to their clip, strings and
// error texts belong to the script environment.
struct AVS_Value {
    short type; // 'a'rray, 'c'lip, 'b'ool, 'i'nt, 'f'loat, 's'tring, 'v'oid, 'e'rror
    short array_size;
    union {
        void* clip;
        char boolean;
        int integer;
        float floating_pt;
        const char* string;
        const AVS_Value* array;
    } d;
};

struct AVS_Clip;
struct AVS_ScriptEnvironment;

QAVS_EXPORT AVS_ScriptEnvironment* avs_create_script_environment(int Version);
QAVS_EXPORT void avs_delete_script_environment(AVS_ScriptEnvironment* Env);
QAVS_EXPORT const char* avs_get_error(AVS_ScriptEnvironment* Env);
QAVS_EXPORT int avs_function_exists(AVS_ScriptEnvironment* Env, const char* Name);
QAVS_EXPORT AVS_Value avs_invoke(AVS_ScriptEnvironment* Env, const char* Name, AVS_Value Args,
                                 const char** ArgNames);

QAVS_EXPORT void avs_release_value(AVS_Value Value);
QAVS_EXPORT void avs_copy_value(AVS_Value* Dest, AVS_Value Source);
QAVS_EXPORT AVS_Clip* avs_take_clip(AVS_Value Value, AVS_ScriptEnvironment* Env);
QAVS_EXPORT void avs_set_to_clip(AVS_Value* Value, AVS_Clip* Clip);

QAVS_EXPORT void avs_release_clip(AVS_Clip* Clip);
QAVS_EXPORT AVS_Clip* avs_copy_clip(AVS_Clip* Clip);
QAVS_EXPORT const char* avs_clip_get_error(AVS_Clip* Clip);
QAVS_EXPORT const AVS_VideoInfo* avs_get_video_info(AVS_Clip* Clip);
QAVS_EXPORT int avs_get_version(AVS_Clip* Clip);
QAVS_EXPORT AVS_VideoFrame* avs_get_frame(AVS_Clip* Clip, int N);

QAVS_EXPORT void avs_release_video_frame(AVS_VideoFrame* Frame);
QAVS_EXPORT AVS_VideoFrame* avs_copy_video_frame(AVS_VideoFrame* Frame);
QAVS_EXPORT int avs_get_pitch_p(const AVS_VideoFrame* Frame, int Plane);
QAVS_EXPORT int avs_get_row_size_p(const AVS_VideoFrame* Frame, int Plane);
QAVS_EXPORT int avs_get_height_p(const AVS_VideoFrame* Frame, int Plane);
QAVS_EXPORT const uint8_t* avs_get_read_ptr_p(const AVS_VideoFrame* Frame, int Plane);

QAVS_EXPORT int avs_is_yv24(const AVS_VideoInfo* Info);
QAVS_EXPORT int avs_is_yv16(const AVS_VideoInfo* Info);
QAVS_EXPORT int avs_is_yv12(const AVS_VideoInfo* Info);
QAVS_EXPORT int avs_is_yv411(const AVS_VideoInfo* Info);
QAVS_EXPORT int avs_is_y8(const AVS_VideoInfo* Info);
QAVS_EXPORT int avs_is_rgb48(const AVS_VideoInfo* Info);
QAVS_EXPORT int avs_is_rgb64(const AVS_VideoInfo* Info);
QAVS_EXPORT int avs_is_yuv444p16(const AVS_VideoInfo* Info);
QAVS_EXPORT int avs_is_yuv422p16(const AVS_VideoInfo* Info);
QAVS_EXPORT int avs_is_yuv420p16(const AVS_VideoInfo* Info);
QAVS_EXPORT int avs_is_y16(const AVS_VideoInfo* Info);
QAVS_EXPORT int avs_is_444(const AVS_VideoInfo* Info);
QAVS_EXPORT int avs_is_422(const AVS_VideoInfo* Info);
QAVS_EXPORT int avs_is_420(const AVS_VideoInfo* Info);
QAVS_EXPORT int avs_is_y(const AVS_VideoInfo* Info);

// Entry of the C++ interface, looked up by programs that probe for Avisynth.
// This library offers no C++ interface: it always answers null.
QAVS_EXPORT void* CreateScriptEnvironment(int Version);

} // extern "C"
