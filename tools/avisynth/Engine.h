#pragma once
// The script engine behind avs2yuv and libavisynth.so: evaluates a script
// into a clip of 8-bit 4:2:0 frames. Both front-ends use only this header.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace qavs {

// Where the chroma samples sit; a YUV4MPEG2 writer names it in its header.
enum class ChromaPlacement { Center, Left };

// Avisynth's 8-bit colour formats. I420 is YV12 with U and V swapped in
// memory there; here both keep planes Y, U, V in that order. YUY2 and the RGB
// formats are packed into one plane, RGB as B, G, R (, A) per pixel, rows
// from the top (the C interface turns them bottom-up as Avisynth has them).
enum class PixelType { YV12, I420, YUY2, YV16, YV24, Y8, RGB24, RGB32 };

bool IsPlanar(PixelType Type);
bool IsRgb(PixelType Type);
int PlaneCount(PixelType Type);
// Chroma subsampling as a shift: 1 for 4:2:0 (both) and 4:2:2 (x only).
int ChromaShiftX(PixelType Type);
int ChromaShiftY(PixelType Type);
// Bytes per pixel of plane 0: 1 planar, 2 YUY2, 3 RGB24, 4 RGB32.
int BytesPerPixel(PixelType Type);
// "YV12", "RGB32", ... as Avisynth's PixelType() names them.
const char* PixelTypeName(PixelType Type);

struct VideoInfo {
    int Width = 0;
    int Height = 0;
    uint32_t FpsNumerator = 0;
    uint32_t FpsDenominator = 1;
    int FrameCount = 0;
    PixelType Type = PixelType::YV12;
    // SeparateFields' output: each frame is one field.
    bool FieldBased = false;
    // Set by AssumeTFF; Avisynth's default order is bottom field first.
    bool TopFieldFirst = false;
    // Hints that Avisynth itself does not carry; 0:0 is an unknown aspect.
    ChromaPlacement Chroma = ChromaPlacement::Center;
    int SarNumerator = 0;
    int SarDenominator = 0;
};

// One frame, its planes one after another, rows tightly packed.
struct Frame {
    int Width = 0;
    int Height = 0;
    PixelType Type = PixelType::YV12;
    std::vector<uint8_t> Data;

    int Planes() const { return PlaneCount(Type); }
    // In pixels (plane 0 of a packed format: pixels, not bytes).
    int PlaneWidth(int Plane) const { return Plane == 0 ? Width : Width >> ChromaShiftX(Type); }
    int PlaneHeight(int Plane) const { return Plane == 0 ? Height : Height >> ChromaShiftY(Type); }
    int RowBytes(int Plane) const {
        return Plane == 0 ? Width * BytesPerPixel(Type) : PlaneWidth(Plane);
    }
    std::size_t PlaneBytes(int Plane) const {
        return static_cast<std::size_t>(RowBytes(Plane)) *
               static_cast<std::size_t>(PlaneHeight(Plane));
    }
    const uint8_t* PlaneData(int Plane) const;
    uint8_t* PlaneData(int Plane);
};

class Clip {
  public:
    virtual ~Clip() = default;
    virtual VideoInfo Info() const = 0;
    // Frame N of the clip; N outside 0 .. FrameCount-1 is clamped. Throws
    // ScriptError when a source cannot deliver the frame at all.
    virtual std::shared_ptr<const Frame> GetFrame(int N) = 0;
    // Clips stacked on the way to a source, this one included: fetching a
    // frame goes down that far, so filters keep it bounded.
    virtual int Depth() const { return 1; }
};
using ClipPtr = std::shared_ptr<Clip>;

// The audio of a source such as FFAudioSource: only the audio functions take
// it, and they pass video through untouched, so nothing of it is decoded.
struct AudioClip;
using AudioPtr = std::shared_ptr<const AudioClip>;

// std::monostate is the undefined value (an optional parameter not given).
using Value = std::variant<std::monostate, ClipPtr, bool, int, double, std::string, AudioPtr>;

// A script that cannot be evaluated; the message names the file, the line
// and the reason, as in "/clips/a.avs, line 3: Trim: no clip".
class ScriptError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Environment {
  public:
    Environment();
    ~Environment();
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    // The value of the script's last statement (normally a clip). The
    // plugin folder's .avsi files are imported first, once per environment,
    // here or at the first Invoke (but that of VersionNumber).
    Value EvaluateFile(const std::string& Path);
    // Calls a function as script code would; Names holds "" for each
    // positional argument.
    Value Invoke(const std::string& Name, const std::vector<Value>& Args,
                 const std::vector<std::string>& Names);
    bool FunctionExists(const std::string& Name) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> P;
};

} // namespace qavs
