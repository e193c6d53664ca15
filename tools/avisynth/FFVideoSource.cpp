// The script function FFVideoSource, with the parameters of ffms2's.

#include "Evaluator.h"
#include "FFmsSource.h"
#include "Names.h"
#include "Registry.h"

namespace qavs {

namespace {

// source, track, cache, cachefile, fpsnum, fpsden, threads, timecodes,
// seekmode, rffmode, width, height, resizer, colorspace, varprefix.
constexpr const char* Params = "[source]s[track]i[cache]b[cachefile]s[fpsnum]i[fpsden]i"
                               "[threads]i[timecodes]s[seekmode]i[rffmode]i[width]i[height]i"
                               "[resizer]s[colorspace]s[varprefix]s";

bool IsYv12(const std::string& Space) {
    return Space.empty() || SameName(Space, "YV12") || SameName(Space, "YUV420P8");
}

SourceOptions OptionsFrom(const CallContext& C, const Args& A) {
    SourceOptions O;
    SetSourceFile(O, C.ScriptDir, A.AsString(0));
    O.Track = A.AsInt(1, -1);
    O.Cache = A.AsBool(2, true);
    O.CacheFile = ResolvePath(C.ScriptDir, A.AsString(3));
    O.FpsNumerator = A.AsInt(4, -1);
    O.FpsDenominator = A.AsInt(5, 1);
    O.Threads = A.AsInt(6, -1);
    O.Timecodes = ResolvePath(C.ScriptDir, A.AsString(7));
    O.SeekMode = A.AsInt(8, FFMS_SEEK_NORMAL);
    if (const int Rff = A.AsInt(9, 0); Rff != 0)
        throw EvalError("FFVideoSource: rffmode " + std::to_string(Rff) +
                        " is not supported; repeat-field flags are ignored (rffmode 0)");
    O.Width = A.AsInt(10, -1);
    O.Height = A.AsInt(11, -1);
    O.Resizer = ResizerFor(A.AsString(12, "BICUBIC"));
    if (O.Resizer == 0)
        throw EvalError("FFVideoSource: unknown resizer \"" + A.AsString(12) + "\"");
    RefuseDeepFormat("FFVideoSource", "colorspace", A.AsString(13));
    if (!IsYv12(A.AsString(13)))
        throw EvalError("FFVideoSource: colorspace \"" + A.AsString(13) +
                        "\" is not supported; only YV12 is");
    return O;
}

// As ffms2's FFVideoSource: the facts of the clip under the prefix, and
// the prefix of the latest source in FFVAR_PREFIX.
void SetVariables(EngineState& State, const std::string& Prefix, const SourceFacts& F) {
    const auto Set = [&](const char* Name, Value V) { State.SetVariable(Prefix + Name, V); };
    Set("FFSAR_NUM", F.SarNumerator);
    Set("FFSAR_DEN", F.SarDenominator);
    if (F.SarNumerator > 0 && F.SarDenominator > 0)
        Set("FFSAR", static_cast<double>(F.SarNumerator) / F.SarDenominator);
    Set("FFCROP_LEFT", F.CropLeft);
    Set("FFCROP_RIGHT", F.CropRight);
    Set("FFCROP_TOP", F.CropTop);
    Set("FFCROP_BOTTOM", F.CropBottom);
    Set("FFCOLOR_SPACE", F.ColorSpace);
    Set("FFCOLOR_RANGE", F.ColorRange);
    State.SetGlobal("FFVAR_PREFIX", Prefix);
}

} // namespace

void RegisterFFmpegSource(FunctionTable& T) {
    T.Add("FFVideoSource", Params, [](CallContext& C, const Args& A) {
        auto Source = std::make_shared<FFmsSource>(OptionsFrom(C, A));
        SetVariables(C.State, A.AsString(14), Source->Facts());
        return Value(ClipPtr(std::move(Source)));
    });
    RegisterFFmsScriptNames(T);
    RegisterOtherSources(T);
}

} // namespace qavs
