// avs2yuv: renders an Avisynth script. It first reports the clip on
// standard error as "SCRIPT: WxH, NUM/DEN fps, COUNT frames", then writes
// the frames to the output, if one is given.

#include "Engine.h"
#include "Options.h"
#include "RgbToYuv.h"
#include "Y4mWriter.h"

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

void Complain(const std::string& Text) {
    std::fprintf(stderr, "%s\n", Text.c_str());
}

bool IsNullDevice(const std::string& Name) {
    return Name == "/dev/null" || (Name.size() == 3 && (Name[0] | 0x20) == 'n' &&
                                   (Name[1] | 0x20) == 'u' && (Name[2] | 0x20) == 'l');
}

// The output descriptor; a regular file is removed again when rendering
// fails, so that no half-written file stays behind.
class Output {
  public:
    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() {
        if (FFd > STDOUT_FILENO)
            close(FFd);
    }

    bool Open(const std::string& Name) {
        FName = Name;
        if (Name == "-") {
            FFd = STDOUT_FILENO;
            return true;
        }
        const std::string Path = IsNullDevice(Name) ? "/dev/null" : Name;
        FFd = open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (FFd < 0) {
            Complain("avs2yuv: cannot write \"" + Name + "\": " + std::strerror(errno));
            return false;
        }
        struct stat Info {};
        FRegular = fstat(FFd, &Info) == 0 && S_ISREG(Info.st_mode);
        return true;
    }

    int Fd() const { return FFd; }

    bool Finish() {
        if (FFd <= STDOUT_FILENO)
            return true;
        const int Fd = FFd;
        FFd = -1;
        if (close(Fd) == 0)
            return true;
        Complain("avs2yuv: cannot write \"" + FName + "\": " + std::strerror(errno));
        Discard();
        return false;
    }

    void Discard() {
        if (FFd > STDOUT_FILENO)
            close(FFd);
        FFd = -1;
        if (FRegular)
            unlink(FName.c_str());
        FRegular = false;
    }

  private:
    int FFd = -1;
    bool FRegular = false;
    std::string FName;
};

qavs::ClipPtr LoadClip(const std::string& Script) {
    try {
        qavs::Environment Env;
        const qavs::Value Result = Env.EvaluateFile(Script);
        if (const qavs::ClipPtr* Clip = std::get_if<qavs::ClipPtr>(&Result); Clip && *Clip)
            return *Clip;
        Complain(Script + ": the script's return value was not a video clip");
    } catch (const qavs::ScriptError& Error) {
        Complain(Error.what());
    }
    return nullptr;
}

void Report(const std::string& Script, const qavs::VideoInfo& Info) {
    std::fprintf(stderr, "%s: %dx%d, %u/%u fps, %d frames\n", Script.c_str(), Info.Width,
                 Info.Height, Info.FpsNumerator, Info.FpsDenominator, Info.FrameCount);
    std::fflush(stderr);
}

// Writes the chosen frames, through Converter when one is given; false
// when anything failed.
bool Render(qavs::Clip& Clip, const Avs2yuvOptions& Options, Output& Out, RgbToYuv* Converter) {
    const qavs::VideoInfo Info = Clip.Info();
    const int First = std::min(Options.Seek, Info.FrameCount);
    int Count = Info.FrameCount - First;
    if (Options.Frames >= 0)
        Count = std::min(Count, Options.Frames);
    FrameWriter Writer(Out.Fd(), Options.Raw);
    WriteResult Result = Writer.Start(Converter ? RgbToYuv::Converted(Info) : Info);
    for (int N = First; N < First + Count && Result == WriteResult::Ok; ++N) {
        try {
            const std::shared_ptr<const qavs::Frame> Picture = Clip.GetFrame(N);
            Result = Writer.Write(Converter ? Converter->Convert(*Picture) : *Picture);
        } catch (const qavs::ScriptError& Error) {
            Complain(Error.what());
            return false;
        }
    }
    // A reader that stops early (a closed pipe) is no reason to complain.
    if (Result == WriteResult::Failed)
        Complain("avs2yuv: cannot write \"" + Options.Output +
                 "\": " + std::strerror(Writer.Errno()));
    return Result == WriteResult::Ok;
}

// YUV4MPEG2 has no RGB: such a clip goes out as YV12, converted as x264's
// own avs input converts it, so that both routes encode the same pictures.
// False (with the reason said) when it cannot.
bool PipeConverter(const std::string& Script, const qavs::VideoInfo& Info,
                   std::unique_ptr<RgbToYuv>& Converter) {
    const std::string Type = qavs::PixelTypeName(Info.Type);
    if (Info.Width % 2 != 0 || Info.Height % 2 != 0) {
        Complain(Script + ": " + Type + " clips of an odd size (" + std::to_string(Info.Width) +
                 "x" + std::to_string(Info.Height) +
                 ") cannot be written as YUV4MPEG2; crop or resize them to an even size");
        return false;
    }
    Converter = std::make_unique<RgbToYuv>(Info);
    if (!Converter->Ready()) {
        Complain("avs2yuv: " + Type + " frames cannot be converted to YV12");
        return false;
    }
    Complain("avs2yuv: converting " + Type + " to YV12 (BT.601, limited range) for YUV4MPEG2");
    return true;
}

int Run(Avs2yuvOptions Options) {
    // Frames for the null device are only rendered (the encoder's analysis
    // of a script asks for one): no YUV4MPEG2 stream, so any format goes.
    if (IsNullDevice(Options.Output))
        Options.Raw = true;
    const qavs::ClipPtr Clip = LoadClip(Options.Script);
    if (!Clip)
        return 1;
    const qavs::VideoInfo Info = Clip->Info();
    Report(Options.Script, Info);
    if (Options.Output.empty())
        return 0;
    std::unique_ptr<RgbToYuv> Converter;
    if (qavs::IsRgb(Info.Type) && !Options.Raw && !PipeConverter(Options.Script, Info, Converter))
        return 1;
    Output Out;
    if (!Out.Open(Options.Output))
        return 1;
    if (!Render(*Clip, Options, Out, Converter.get())) {
        Out.Discard();
        return 1;
    }
    return Out.Finish() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    av_log_set_level(AV_LOG_ERROR);
    Avs2yuvOptions Options;
    std::string Error;
    if (!ParseOptions(std::vector<std::string>(argv + 1, argv + argc), Options, Error)) {
        Complain("avs2yuv: " + Error);
        std::fputs(Avs2yuvUsage, stderr);
        return 2;
    }
    if (Options.Help) {
        std::fputs(Avs2yuvUsage, stdout);
        return 0;
    }
    try {
        return Run(Options);
    } catch (const std::bad_alloc&) {
        Complain("avs2yuv: out of memory");
        return 1;
    } catch (const std::exception& Error) {
        Complain(std::string("avs2yuv: ") + Error.what());
        return 1;
    }
}
