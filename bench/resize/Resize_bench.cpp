// The script engine's resizers on 1080p frames: frames per second of
// ColorBars(1920, 1080, pixel_type="YV12").<Resizer>(1280, 720) rendered through the engine,
// against swscale scaling the same 4:2:0 frame with its spline and lanczos
// filters. Best of several runs.

#include "Engine.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;
constexpr int FromWidth = 1920, FromHeight = 1080, ToWidth = 1280, ToHeight = 720;

struct TSwsDeleter {
    void operator()(SwsContext* C) const { sws_freeContext(C); }
};

double Seconds(TClock::time_point Start) {
    return std::chrono::duration<double>(TClock::now() - Start).count();
}

double EngineFps(const std::string& Resizer, int Frames, int Runs) {
    qavs::Environment Env;
    // YV12 as the encoder's frames are; ColorBars alone gives RGB32.
    const qavs::Value Bars = Env.Invoke("ColorBars", {FromWidth, FromHeight, std::string("YV12")},
                                        {"", "", "pixel_type"});
    const qavs::ClipPtr Clip =
        std::get<qavs::ClipPtr>(Env.Invoke(Resizer, {Bars, ToWidth, ToHeight}, {"", "", ""}));
    double Best = 1e30;
    for (int R = 0; R < Runs; ++R) {
        const auto Start = TClock::now();
        for (int N = 0; N < Frames; ++N)
            Clip->GetFrame(N);
        Best = std::min(Best, Seconds(Start));
    }
    return Frames / Best;
}

double SwscaleFps(int Flags, int Frames, int Runs) {
    const std::unique_ptr<SwsContext, TSwsDeleter> Context(
        sws_getContext(FromWidth, FromHeight, AV_PIX_FMT_YUV420P, ToWidth, ToHeight,
                       AV_PIX_FMT_YUV420P, Flags, nullptr, nullptr, nullptr));
    if (!Context)
        return 0;
    std::vector<uint8_t> From(FromWidth * FromHeight * 3 / 2, 128), To(ToWidth * ToHeight * 3 / 2);
    const uint8_t* const Source[3] = {From.data(), From.data() + FromWidth * FromHeight,
                                      From.data() + FromWidth * FromHeight * 5 / 4};
    uint8_t* const Target[3] = {To.data(), To.data() + ToWidth * ToHeight,
                                To.data() + ToWidth * ToHeight * 5 / 4};
    const int SourceStride[3] = {FromWidth, FromWidth / 2, FromWidth / 2};
    const int TargetStride[3] = {ToWidth, ToWidth / 2, ToWidth / 2};
    double Best = 1e30;
    for (int R = 0; R < Runs; ++R) {
        const auto Start = TClock::now();
        for (int N = 0; N < Frames; ++N)
            sws_scale(Context.get(), Source, SourceStride, 0, FromHeight, Target, TargetStride);
        Best = std::min(Best, Seconds(Start));
    }
    return Frames / Best;
}

} // namespace

int main(int Argc, char** Argv) {
    const int Frames = Argc > 1 ? std::atoi(Argv[1]) : 100;
    const int Runs = Argc > 2 ? std::atoi(Argv[2]) : 5;
    if (Frames <= 0 || Runs <= 0) {
        std::fprintf(stderr, "usage: bench_resize [frames=100] [runs=5]\n");
        return 2;
    }
    std::printf("1920x1080 -> 1280x720, 4:2:0, %d frames, best of %d runs\n", Frames, Runs);
    for (const char* Resizer :
         {"Spline36Resize", "LanczosResize", "BicubicResize", "BilinearResize"})
        std::printf("%-22s %7.1f fps\n", Resizer, EngineFps(Resizer, Frames, Runs));
    std::printf("%-22s %7.1f fps\n", "swscale SWS_SPLINE", SwscaleFps(SWS_SPLINE, Frames, Runs));
    std::printf("%-22s %7.1f fps\n", "swscale SWS_LANCZOS", SwscaleFps(SWS_LANCZOS, Frames, Runs));
    std::printf("%-22s %7.1f fps\n", "swscale SWS_BICUBIC", SwscaleFps(SWS_BICUBIC, Frames, Runs));
    return 0;
}
