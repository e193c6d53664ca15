// qmux: qmux [OPTIONS] OUTPUT SOURCE copies the source's audio and
// subtitle streams and chapters into OUTPUT, the encoder's video-only file.
// qmux [OPTIONS] --video VIDEO OUTPUT [SOURCE] writes OUTPUT from the
// encoder's video in a file of its own, with what it can hold of SOURCE's.
// Streams are copied as they are; only text subtitles are rewritten in the
// container's own form, and audio it cannot hold is converted to AAC. An
// MP4 output keeps the display turn of the source's video.
//
// Options: --audio keep|none|first|LANGS, --subtitles keep|none|LANGS
// (LANGS: ISO 639-2 codes, "ger,eng"), --chapters keep|none and
// --audio-codec copy|aac (aac converts every kept audio stream);
// --video-times FILE says that VIDEO is a raw H.264 stream that takes the
// display times of FILE's video, frame for frame, placed by its pictures'
// order.
//
// Exit code: 0 when OUTPUT now holds them, 3 when there was nothing the
// container can hold (OUTPUT untouched; never with --video), 1 when the
// mux failed (OUTPUT untouched), 2 for bad arguments.

#include "ExitCodes.h"
#include "Lav.h"
#include "Mux.h"
#include "RawVideo.h"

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

int Run(const std::vector<std::string>& Args, const qmux::TMuxOptions& Options) {
    if (Args.size() == 2) {
        const qmux::TMuxResult Result = qmux::Mux(Args[0], Args[1], Options, Say);
        return Result == qmux::TMuxResult::NothingToAdd ? qmux::ExitNothingToAdd : 0;
    }
    const std::optional<std::string> Source =
        Args.size() == 4 ? std::optional<std::string>(Args[3]) : std::nullopt;
    if (Options.VideoTimesFrom.empty()) {
        qmux::MuxVideo(Args[1], Args[2], Source, Options, Say);
        return 0;
    }
    const qmux::TTempFile Wrapped(Args[2] + ".qmux-raw.mkv");
    qmux::WrapRawVideo(Args[1], qmux::VideoTimesOf(Options.VideoTimesFrom), Wrapped.Name());
    qmux::MuxVideo(Wrapped.Name(), Args[2], Source, Options, Say);
    return 0;
}

// One option and its value; false for an unknown option or a bad value.
bool TakeOption(const std::string& Name, const std::string& Value, qmux::TMuxOptions& Options) {
    if (Name == "--audio" || Name == "--subtitles") {
        const bool Audio = Name == "--audio";
        const auto Choice = qmux::ParseTrackChoice(Value, Audio);
        if (Choice)
            (Audio ? Options.Audio : Options.Subtitles) = *Choice;
        return bool(Choice);
    }
    if (Name == "--chapters" && (Value == "keep" || Value == "none")) {
        Options.Chapters = Value == "keep";
        return true;
    }
    if (Name == "--video-times" && !Value.empty()) {
        Options.VideoTimesFrom = Value;
        return true;
    }
    if (Name == "--audio-codec" && (Value == "copy" || Value == "aac")) {
        Options.AudioToAac = Value == "aac";
        return true;
    }
    return false;
}

// Takes the options off the front of Args; false for a bad one.
bool TakeOptions(std::vector<std::string>& Args, qmux::TMuxOptions& Options) {
    size_t Taken = 0;
    while (Taken + 1 < Args.size() && Args[Taken] != "--video" && Args[Taken].rfind("--", 0) == 0) {
        if (!TakeOption(Args[Taken], Args[Taken + 1], Options)) {
            Say("qmux: bad option " + Args[Taken] + " " + Args[Taken + 1]);
            return false;
        }
        Taken += 2;
    }
    Args.erase(Args.begin(), Args.begin() + std::ptrdiff_t(Taken));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> Args(argv + 1, argv + argc);
    qmux::TMuxOptions Options;
    const bool OptionsRead = TakeOptions(Args, Options);
    const bool VideoForm = !Args.empty() && Args[0] == "--video";
    if (!OptionsRead || (VideoForm ? Args.size() != 3 && Args.size() != 4 : Args.size() != 2)) {
        std::fprintf(stderr,
                     "usage: qmux [OPTIONS] OUTPUT SOURCE\n"
                     "       qmux [OPTIONS] --video VIDEO OUTPUT [SOURCE]\n"
                     "options: --audio keep|none|first|LANGS, --subtitles keep|none|LANGS,\n"
                     "         --chapters keep|none, --audio-codec copy|aac,\n"
                     "         --video-times FILE (VIDEO is raw H.264)\n");
        return qmux::ExitUsage;
    }
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
    av_log_set_level(AV_LOG_ERROR);
    try {
        // Quiet on success: the run's last log line stays the encoder's.
        return Run(Args, Options);
    } catch (const std::exception& Error) {
        Say(std::string("qmux: ") + Error.what());
        return qmux::ExitFailed;
    }
}
