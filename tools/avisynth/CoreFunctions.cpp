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

} // namespace

void RegisterCoreFunctions(FunctionTable& T) {
    T.Add("Import", "s", [](CallContext& C, const Args& A) {
        return ImportScript(C.State, C.ScriptDir, A.AsString(0));
    });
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
    AddProperty(T, "PixelType", [](const VideoInfo&) { return Value(std::string("YV12")); });
    AddProperty(T, "IsYV12", [](const VideoInfo&) { return Value(true); });
}

} // namespace qavs
