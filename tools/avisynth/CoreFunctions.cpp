#include "Evaluator.h"
#include "Registry.h"

namespace qavs {

namespace {

// Avisynth 2.6 interface level: x264 asks for it before importing a script.
constexpr double EngineVersion = 2.6;

VideoInfo InfoOf(const Args& A) {
    return A.AsClip(0)->Info();
}

void AddProperty(FunctionTable& T, const char* Name, Value (*Get)(const VideoInfo&)) {
    T.Add(Name, "c", [Get](CallContext&, const Args& A) { return Get(InfoOf(A)); });
}

// The script being imported, as Avisynth+ names it on Linux: the path,
// its file name, its folder with a trailing "/"; nothing outside a script.
void RegisterScriptNames(FunctionTable& T) {
    const auto Add = [&T](const char* Name, std::string (*Part)(const std::string&)) {
        T.Add(Name, "", [Part](CallContext& C, const Args&) {
            return C.State.ScriptName.empty() ? Value() : Value(Part(C.State.ScriptName));
        });
    };
    Add("ScriptName", [](const std::string& Path) { return Path; });
    Add("ScriptFile",
        [](const std::string& Path) { return Path.substr(Path.find_last_of('/') + 1); });
    Add("ScriptDir",
        [](const std::string& Path) { return Path.substr(0, Path.find_last_of('/') + 1); });
}

// As in Avisynth, I420 is also YV12, and Y8 is planar YUV.
void RegisterFormatProperties(FunctionTable& T) {
    AddProperty(T, "PixelType",
                [](const VideoInfo& I) { return Value(std::string(PixelTypeName(I.Type))); });
    AddProperty(T, "IsYV12", [](const VideoInfo& I) { return Value(ChromaShiftY(I.Type) == 1); });
    AddProperty(T, "IsYUY2", [](const VideoInfo& I) { return Value(I.Type == PixelType::YUY2); });
    AddProperty(T, "IsYV16", [](const VideoInfo& I) { return Value(I.Type == PixelType::YV16); });
    AddProperty(T, "IsYV24", [](const VideoInfo& I) { return Value(I.Type == PixelType::YV24); });
    AddProperty(T, "IsY8", [](const VideoInfo& I) { return Value(I.Type == PixelType::Y8); });
    AddProperty(T, "IsYV411", [](const VideoInfo&) { return Value(false); });
    AddProperty(T, "IsRGB", [](const VideoInfo& I) { return Value(IsRgb(I.Type)); });
    AddProperty(T, "IsRGB24", [](const VideoInfo& I) { return Value(I.Type == PixelType::RGB24); });
    AddProperty(T, "IsRGB32", [](const VideoInfo& I) { return Value(I.Type == PixelType::RGB32); });
    AddProperty(T, "IsYUV", [](const VideoInfo& I) { return Value(!IsRgb(I.Type)); });
    AddProperty(T, "IsPlanar", [](const VideoInfo& I) { return Value(IsPlanar(I.Type)); });
    AddProperty(T, "IsInterleaved", [](const VideoInfo& I) { return Value(!IsPlanar(I.Type)); });
}

} // namespace

void RegisterCoreFunctions(FunctionTable& T) {
    T.Add("Import", "s",
          [](CallContext& C, const Args& A) { return ImportFrom(C, A.AsString(0)); });
    RegisterScriptNames(T);
    T.Add("VersionNumber", "", [](CallContext&, const Args&) { return Value(EngineVersion); });
    T.Add("VersionString", "", [](CallContext&, const Args&) {
        return Value(std::string("AviSynth 2.60 compatible (Quellmark script engine)"));
    });
    AddProperty(T, "Width", [](const VideoInfo& I) { return Value(I.Width); });
    AddProperty(T, "Height", [](const VideoInfo& I) { return Value(I.Height); });
    AddProperty(T, "FrameCount", [](const VideoInfo& I) { return Value(I.FrameCount); });
    AddProperty(T, "FrameRate", [](const VideoInfo& I) {
        return Value(static_cast<double>(I.FpsNumerator) / I.FpsDenominator);
    });
    AddProperty(T, "FrameRateNumerator",
                [](const VideoInfo& I) { return Value(static_cast<int>(I.FpsNumerator)); });
    AddProperty(T, "FrameRateDenominator",
                [](const VideoInfo& I) { return Value(static_cast<int>(I.FpsDenominator)); });
    RegisterFormatProperties(T);
}

} // namespace qavs
