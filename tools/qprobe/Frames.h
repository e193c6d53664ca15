#pragma once
// The frame list of a media source's video, read from its packets without
// decoding: how many frames, which of them are key frames (in display
// order, as x264's --seek counts), and whether they come at an even pace.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qprobe {

struct TFrameList {
    int64_t Frames = 0;
    std::vector<int64_t> KeyFrames;
    int RateNum = 0;
    int RateDen = 1;
    bool ConstantRate = true;
    std::string Error;
};

TFrameList ListFrames(const std::string& Path);
nlohmann::json FrameListJson(const TFrameList& List);

} // namespace qprobe
