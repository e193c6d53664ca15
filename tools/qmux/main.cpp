// qmux: qmux OUTPUT SOURCE copies the source's audio and subtitle streams
// and chapters into OUTPUT, the encoder's video-only file, without
// re-encoding them.
//
// Exit code: 0 when OUTPUT now holds them, 3 when there was nothing the
// container can hold (OUTPUT untouched), 1 when the mux failed (OUTPUT
// untouched), 2 for bad arguments.

#include "ExitCodes.h"
#include "Lav.h"
#include "Mux.h"

#include <csignal>
#include <cstdio>
#include <string>

namespace {

void RequestStop(int) {
    qmux::StopRequested = 1;
}

void Say(const std::string& Line) {
    std::fprintf(stderr, "%s\n", Line.c_str());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qmux OUTPUT SOURCE\n");
        return qmux::ExitUsage;
    }
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
    av_log_set_level(AV_LOG_ERROR);
    try {
        // Quiet on success: the run's last log line stays the encoder's.
        const qmux::TMuxResult Result = qmux::Mux(argv[1], argv[2], Say);
        return Result == qmux::TMuxResult::NothingToAdd ? qmux::ExitNothingToAdd : 0;
    } catch (const std::exception& Error) {
        Say(std::string("qmux: ") + Error.what());
        return qmux::ExitFailed;
    }
}
