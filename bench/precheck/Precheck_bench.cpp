// What the check before a run costs per "Start!": the whole check with the
// encoder's help already cached (every Start! but the first), the first one
// (help read too), and the x264 probe alone, with and without custom
// parameters. Median and worst of many runs.

#include "encode/Unit_CustomParams.h"
#include "encode/Unit_PreRunCheck.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

// A program folder whose four tools are the given x264, a source and an
// output folder, all in a fresh temporary folder.
struct TSetup {
    explicit TSetup(const std::string& X264) {
        Dir = fs::temp_directory_path() / ("qm-precheck-" + std::to_string(::getpid()));
        fs::create_directories(Dir / "out");
        for (const char* Tool : {"pipebuf", "avs2yuv", "x264", "x264_x64"})
            fs::create_symlink(X264, Dir / Tool);
        std::ofstream(Dir / "clip.avs") << "Version()\n";
    }
    ~TSetup() { fs::remove_all(Dir); }
    TPreRunInput Input(const std::string& Params) const {
        TEncodeJob Job{(Dir / "clip.avs").string(), (Dir / "out/clip.mkv").string(), {}};
        Job.Settings.Params = Params;
        return {Dir.string(), Job};
    }
    fs::path Dir;
};

double Milliseconds(const std::function<void()>& Work) {
    const auto Start = TClock::now();
    Work();
    return std::chrono::duration<double, std::milli>(TClock::now() - Start).count();
}

void Report(const char* Name, std::vector<double> Times) {
    std::sort(Times.begin(), Times.end());
    std::printf("%-44s median %7.2f ms  worst %7.2f ms  (%zu runs)\n", Name,
                Times[Times.size() / 2], Times.back(), Times.size());
}

std::vector<double> Repeat(int Runs, const std::function<void()>& Work) {
    std::vector<double> Times;
    for (int I = 0; I < Runs; ++I)
        Times.push_back(Milliseconds(Work));
    return Times;
}

} // namespace

int main(int Argc, char** Argv) {
    const std::string X264 = Argc > 1 ? Argv[1] : "/usr/bin/x264";
    const int Runs = Argc > 2 ? std::atoi(Argv[2]) : 50;
    const std::string Params = "--ref 3 --vf crop:0,0,0,0 --nf --subme 7";
    const std::vector<std::string> Words = SplitShellWords(Params).Words;
    TSetup Setup(X264);
    const std::string Encoder = (Setup.Dir / "x264").string();

    // The first Start! after the program starts also reads the help.
    const double First = Milliseconds([&] {
        if (!CheckBeforeRun(Setup.Input(Params)).Passed)
            std::exit(1);
    });
    std::printf("%-44s %7.2f ms\n", "first Start! (help read, probe)", First);
    Report("Start! without custom parameters",
           Repeat(Runs, [&] { CheckBeforeRun(Setup.Input("")); }));
    Report("Start! with custom parameters",
           Repeat(Runs, [&] { CheckBeforeRun(Setup.Input(Params)); }));
    Report("x264 probe alone", Repeat(Runs, [&] { ProbeCustomWords(Encoder, Words); }));
    return 0;
}
