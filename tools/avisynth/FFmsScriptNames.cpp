// ffms2's script functions besides FFVideoSource, as ffms2 2.40 defines
// them: FFmpegSource2 and its alias FFMS2, FFIndex and FFInfo. The video
// comes from FFVideoSource; audio tracks are accepted and dropped, as all
// audio is in this engine.

#include "Evaluator.h"
#include "FFmsHandles.h"
#include "FFmsIndex.h"
#include "Lexer.h"
#include "Registry.h"

#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

namespace qavs {

namespace {

// ffms2 2.40's order; utf8 (of older versions) only by name.
constexpr const char* SourceParams =
    "[source]s[vtrack]i[atrack]i[cache]b[cachefile]s[fpsnum]i[fpsden]i[threads]i[timecodes]s"
    "[seekmode]i[overwrite]b[width]i[height]i[resizer]s[colorspace]s[rffmode]i[adjustdelay]i"
    "[enable_drefs]b[use_absolute_path]b[fill_gaps]i[drc_scale]f[varprefix]s[utf8]b";
// ffms2 2.40's order, then the parameters of older and C-interface versions.
constexpr const char* IndexParams =
    "[source]s[cachefile]s[indexmask]i[errorhandling]i[overwrite]b[enable_drefs]b"
    "[use_absolute_path]b[dumpmask]i[audiofile]s[utf8]b[demuxer]s";
constexpr const char* InfoParams = "c[framenum]b[frametype]b[cfrtime]b[vfrtime]b[varprefix]s"
                                   "[cropping]b[colorrange]b[colorspace]b[sar]b[version]b";

bool IndexBelongs(const std::string& Source, const std::string& File) {
    InitFfms();
    FfmsError Error;
    const IndexPtr Index(FFMS_ReadIndex(File.c_str(), Error.Info()));
    return Index && FFMS_IndexBelongsToFile(Index.get(), Source.c_str(), Error.Info()) == 0;
}

bool SameFile(const std::string& A, const std::string& B) {
    std::error_code Failed;
    return std::filesystem::equivalent(A, B, Failed);
}

// As ffms2's FFIndex: 0 when a fitting index is kept, 1 when one was made,
// 2 when one was made anew on request. Without a cachefile the index goes
// where FFVideoSource looks for it by default, the program's cache folder.
int MakeIndexFile(const CallContext& C, const std::string& Source, const std::string& CacheFile,
                  bool Overwrite) {
    if (Source.empty())
        throw EvalError("FFIndex: no source file given");
    CheckFileName("FFIndex", Source);
    CheckFileName("FFIndex", CacheFile);
    const std::string Path = ResolvePath(C.ScriptDir, Source);
    const std::string File =
        CacheFile.empty() ? DefaultIndexFile(Path) : ResolvePath(C.ScriptDir, CacheFile);
    if (!File.empty() && SameFile(Path, File))
        throw EvalError("FFIndex: the index file would overwrite the source");
    const bool Kept = !Overwrite && !File.empty() && IndexBelongs(Path, File);
    if (Overwrite && !File.empty()) {
        std::error_code Ignored;
        std::filesystem::remove(File, Ignored);
    }
    LoadIndex("FFIndex", Path, File);
    if (Kept)
        return 0;
    if (!CacheFile.empty() && !IndexBelongs(Path, File))
        throw EvalError("FFIndex: cannot write the index file \"" + File + "\"");
    return Overwrite ? 2 : 1;
}

// FFmpegSource2's arguments that ffms2 hands on to FFVideoSource, by the
// name they have there.
constexpr std::pair<const char*, std::size_t> VideoArguments[] = {
    {"source", 0}, {"track", 1},   {"cache", 3},     {"cachefile", 4},   {"fpsnum", 5},
    {"fpsden", 6}, {"threads", 7}, {"timecodes", 8}, {"seekmode", 9},    {"rffmode", 15},
    {"width", 11}, {"height", 12}, {"resizer", 13},  {"colorspace", 14}, {"varprefix", 21},
};

Value FFmpegSource2(CallContext& C, const Args& A) {
    if (A.AsBool(3, true) && A.AsBool(10, false))
        MakeIndexFile(C, A.AsString(0), A.AsString(4), true);
    std::vector<Value> Values;
    std::vector<std::string> Names;
    for (const auto& [Name, Index] : VideoArguments)
        if (A.Has(Index)) {
            Values.push_back(A.Get(Index));
            Names.emplace_back(Name);
        }
    std::optional<Value> Video = C.State.Functions.TryCall(C, "FFVideoSource", Values, Names);
    if (!Video)
        throw EvalError("invalid arguments to function \"FFVideoSource\"");
    return *Video;
}

// ffms2's FFInfo draws each frame's number, type and times with run-time
// filters, which this engine does not have: the clip passes unchanged,
// and one line on standard error says so.
Value FFInfo(CallContext& C, const Args& A) {
    const std::string Note =
        "FFInfo: the frame information is not drawn; this script engine has no run-time filters";
    const std::string Line = C.File.empty() ? Note : Located(C.File, C.Line, Note);
    std::fprintf(stderr, "%s\n", Line.c_str());
    std::fflush(stderr);
    return A.Get(0);
}

} // namespace

void RegisterFFmsScriptNames(FunctionTable& T) {
    for (const char* Name : {"FFmpegSource2", "FFMS2"})
        T.Add(Name, SourceParams, FFmpegSource2);
    T.Add("FFIndex", IndexParams, [](CallContext& C, const Args& A) {
        return Value(MakeIndexFile(C, A.AsString(0), A.AsString(1), A.AsBool(4, false)));
    });
    T.Add("FFInfo", InfoParams, FFInfo);
}

} // namespace qavs
