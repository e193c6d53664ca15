#include "Unit_SplitPlan.h"

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "Unit_EncoderArgs.h"
#include "process/Unit_RunProcess.h"

namespace {

using TJson = nlohmann::json;

bool FramesOfJson(const std::string& Text, TSourceFrames& Frames, std::string& Error) {
    const TJson Doc = TJson::parse(Text, nullptr, false);
    if (!Doc.is_object()) {
        Error = "qprobe gave no frame list of the source.";
        return false;
    }
    if (Doc.contains("error") && Doc["error"].is_string()) {
        Error = Doc["error"].get<std::string>();
        return false;
    }
    try {
        Frames.Frames = Doc.at("frames").get<int64_t>();
        Frames.KeyFrames = Doc.at("key_frames").get<std::vector<int64_t>>();
        Frames.RateNum = Doc.at("rate").at(0).get<int64_t>();
        Frames.RateDen = Doc.at("rate").at(1).get<int64_t>();
        Frames.ConstantRate = Doc.at("constant_rate").get<bool>();
    } catch (const TJson::exception&) {
        Error = "qprobe's frame list cannot be read.";
        return false;
    }
    return true;
}

// The key frame nearest to Even, or Even itself when none lies within Reach.
int64_t CutNear(const std::vector<int64_t>& KeyFrames, int64_t Even, int64_t Reach) {
    const auto After = std::lower_bound(KeyFrames.begin(), KeyFrames.end(), Even);
    int64_t Best = Even;
    int64_t BestDistance = Reach + 1;
    for (auto At = After == KeyFrames.begin() ? After : After - 1;
         At != KeyFrames.end() && At <= After; ++At)
        if (std::llabs(*At - Even) < BestDistance) {
            Best = *At;
            BestDistance = std::llabs(*At - Even);
        }
    return Best;
}

} // namespace

bool ReadSourceFrames(const std::string& AppDirectory, const std::string& Source,
                      TSourceFrames& Frames, std::string& Error, TRunProcess* Runner) {
    TRunProcess Own;
    TRunProcess& Run = Runner ? *Runner : Own;
    Run.UseJobObject = false;
    const TRunResult Result = Run.Run({ToolPath(AppDirectory, "qprobe"), "--frames", "--", Source});
    if (Result == runNotStarted || Result == runAborted) {
        Error = Result == runAborted ? "The probe of the source was stopped."
                                     : "qprobe cannot be started.";
        return false;
    }
    std::vector<std::string> Lines;
    Run.GetLines(Lines);
    for (const std::string& Line : Lines)
        if (Line.starts_with("{"))
            return FramesOfJson(Line, Frames, Error);
    Error = "qprobe gave no frame list of the source.";
    return false;
}

std::vector<TFrameRange> PlanSplit(const TSourceFrames& Frames, int32_t Parts) {
    const int64_t Total = Frames.Frames;
    const int64_t Reach = Total / Parts / 4;
    std::vector<int64_t> Cuts{0};
    for (int32_t I = 1; I < Parts; ++I) {
        const int64_t Even = Total * I / Parts;
        int64_t Cut = CutNear(Frames.KeyFrames, Even, Reach);
        // A key frame that would leave a range empty gives way to the even place.
        if (Cut <= Cuts.back() || Cut >= Total)
            Cut = Even;
        Cuts.push_back(Cut);
    }
    Cuts.push_back(Total);
    std::vector<TFrameRange> Ranges;
    for (size_t I = 0; I + 1 < Cuts.size(); ++I)
        Ranges.push_back({Cuts[I], Cuts[I + 1] - Cuts[I]});
    return Ranges;
}
