// The script function FFVideoSource, with the parameters of ffms2's.

#include "Evaluator.h"
#include "FFmpegSource.h"
#include "Names.h"
#include "Registry.h"

namespace qavs {

namespace {

// source, track, cache, cachefile, fpsnum, fpsden, threads, timecodes,
// seekmode, rffmode, width, height, resizer, colorspace, varprefix.
constexpr const char* Params = "s[track]i[cache]b[cachefile]s[fpsnum]i[fpsden]i[threads]i"
                               "[timecodes]s[seekmode]i[rffmode]i[width]i[height]i"
                               "[resizer]s[colorspace]s[varprefix]s";

SourceOptions OptionsFrom(const CallContext& C, const Args& A) {
    SourceOptions O;
    O.Path = ResolvePath(C.ScriptDir, A.AsString(0));
    if (O.Path.empty())
        throw EvalError("FFVideoSource: no source file given");
    O.Track = A.AsInt(1, -1);
    O.FpsNumerator = A.AsInt(4, -1);
    O.FpsDenominator = A.AsInt(5, 1);
    O.Threads = A.AsInt(6, -1);
    // FFmpeg starts every thread asked for, each with a decoder of its own.
    constexpr int MaxThreads = 64;
    if (O.Threads > MaxThreads)
        throw EvalError("FFVideoSource: threads must be " + std::to_string(MaxThreads) +
                        " or fewer, not " + std::to_string(O.Threads));
    O.Width = A.AsInt(10, -1);
    O.Height = A.AsInt(11, -1);
    if ((O.Width > 0) != (O.Height > 0))
        throw EvalError("FFVideoSource: give both width and height, or neither");
    O.ScaleFlags = ScaleFlagsFor(A.AsString(12, "BICUBIC"));
    if (O.ScaleFlags < 0)
        throw EvalError("FFVideoSource: unknown resizer \"" + A.AsString(12) + "\"");
    const std::string Space = A.AsString(13);
    if (!Space.empty() && !SameName(Space, "YV12") && !SameName(Space, "YUV420P8"))
        throw EvalError("FFVideoSource: colorspace \"" + Space +
                        "\" is not supported; only YV12 is");
    return O;
}

} // namespace

void RegisterFFmpegSource(FunctionTable& T) {
    T.Add("FFVideoSource", Params, [](CallContext& C, const Args& A) {
        return Value(ClipPtr(std::make_shared<FFmpegSource>(OptionsFrom(C, A))));
    });
}

} // namespace qavs
