// qmux: qmux OUTPUT SOURCE copies the source's audio and subtitle streams
// and chapters into OUTPUT, the encoder's video-only file, without
// re-encoding them. qmux --video VIDEO OUTPUT [SOURCE] writes OUTPUT from
// the encoder's video in a file of its own, with what it can hold of
// SOURCE's; only text subtitles MP4 cannot hold are rewritten (as mov_text).
//
// Exit code: 0 when OUTPUT now holds them, 3 when there was nothing the
// container can hold (OUTPUT untouched; never with --video), 1 when the
// mux failed (OUTPUT untouched), 2 for bad arguments.

#include "ExitCodes.h"
#include "Lav.h"
#include "Mux.h"

#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

void RequestStop(int) {
    qmux::StopRequested = 1;
}

void Say(const std::string& Line) {
    std::fprintf(stderr, "%s\n", Line.c_str());
}

int Run(const std::vector<std::string>& Args) {
    if (Args.size() == 2) {
        const qmux::TMuxResult Result = qmux::Mux(Args[0], Args[1], Say);
        return Result == qmux::TMuxResult::NothingToAdd ? qmux::ExitNothingToAdd : 0;
    }
    const std::optional<std::string> Source =
        Args.size() == 4 ? std::optional<std::string>(Args[3]) : std::nullopt;
    qmux::MuxVideo(Args[1], Args[2], Source, Say);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> Args(argv + 1, argv + argc);
    const bool VideoForm = !Args.empty() && Args[0] == "--video";
    if (VideoForm ? Args.size() != 3 && Args.size() != 4 : Args.size() != 2) {
        std::fprintf(stderr, "usage: qmux OUTPUT SOURCE\n"
                             "       qmux --video VIDEO OUTPUT [SOURCE]\n");
        return qmux::ExitUsage;
    }
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
    av_log_set_level(AV_LOG_ERROR);
    try {
        // Quiet on success: the run's last log line stays the encoder's.
        return Run(Args);
    } catch (const std::exception& Error) {
        Say(std::string("qmux: ") + Error.what());
        return qmux::ExitFailed;
    }
}
