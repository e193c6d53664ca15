// qprobe: qprobe [--picture OUT.png] SOURCE prints one JSON document that
// describes SOURCE, a media file or an Avisynth script; with --picture it
// also writes a still picture of it, at most 640 pixels wide and upright.
// qprobe --frames SOURCE lists a media file's video frames instead: their
// number, the key frames' positions, the rate and whether it is constant.
//
// Exit code: 0 when read, 1 when it cannot be read (the document then holds
// only "error", a sentence), 2 for bad arguments.

#include "Facts.h"
#include "Frames.h"
#include "Media.h"
#include "Script.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdio>
#include <new>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr int ExitUnreadable = 1;
constexpr int ExitUsage = 2;

struct TArguments {
    std::string Source;
    std::string Picture;
    bool Frames = false;
};

bool ReadArguments(const std::vector<std::string>& Args, TArguments& Out) {
    bool OptionsEnded = false;
    for (size_t I = 0; I < Args.size(); ++I) {
        if (!OptionsEnded && Args[I] == "--") {
            OptionsEnded = true;
        } else if (!OptionsEnded && Args[I] == "--picture" && I + 1 < Args.size()) {
            Out.Picture = Args[++I];
        } else if (!OptionsEnded && Args[I] == "--frames") {
            Out.Frames = true;
        } else if (!OptionsEnded && Args[I].size() > 1 && Args[I][0] == '-') {
            return false;
        } else if (Out.Source.empty()) {
            Out.Source = Args[I];
        } else {
            return false;
        }
    }
    return !Out.Source.empty() && (Args.empty() || Args.back() != "--picture") &&
           !(Out.Frames && !Out.Picture.empty());
}

qprobe::TReadResult Probe(const TArguments& Args) {
    struct stat Info {};
    if (stat(Args.Source.c_str(), &Info) != 0 || S_ISDIR(Info.st_mode)) {
        qprobe::TReadResult Missing;
        Missing.Error = S_ISDIR(Info.st_mode) ? "The source is a folder, not a file."
                                              : "The source file does not exist.";
        return Missing;
    }
    return qprobe::IsScriptName(Args.Source) ? qprobe::ProbeScript(Args.Source, Args.Picture)
                                             : qprobe::ProbeMedia(Args.Source, Args.Picture);
}

int Answer(const nlohmann::json& Document, int Code) {
    std::printf("%s\n",
                Document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    return Code;
}

} // namespace

int main(int argc, char** argv) {
    TArguments Args;
    if (!ReadArguments(std::vector<std::string>(argv + 1, argv + argc), Args)) {
        std::fprintf(stderr, "usage: qprobe [--picture OUT.png] SOURCE\n"
                             "       qprobe --frames SOURCE\n");
        return ExitUsage;
    }
    // Only the document goes out: libav's own complaints would only mix in.
    av_log_set_level(AV_LOG_QUIET);
    try {
        if (Args.Frames && !qprobe::IsScriptName(Args.Source)) {
            const qprobe::TFrameList List = qprobe::ListFrames(Args.Source);
            if (!List.Error.empty())
                return Answer(qprobe::ErrorJson(List.Error), ExitUnreadable);
            return Answer(qprobe::FrameListJson(List), 0);
        }
        if (Args.Frames)
            return Answer(qprobe::ErrorJson("A script's frames are not listed."), ExitUnreadable);
        const qprobe::TReadResult Result = Probe(Args);
        if (!Result.Error.empty())
            return Answer(qprobe::ErrorJson(Result.Error), ExitUnreadable);
        return Answer(qprobe::JsonOf(Result.Facts), 0);
    } catch (const std::bad_alloc&) {
        return Answer(qprobe::ErrorJson("Out of memory."), ExitUnreadable);
    } catch (const std::exception& Error) {
        return Answer(qprobe::ErrorJson(Error.what()), ExitUnreadable);
    }
}
