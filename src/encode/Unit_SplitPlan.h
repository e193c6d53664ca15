#pragma once
// A split encode: the source's frames as qprobe --frames lists them, and
// the frame ranges that are encoded apart and joined afterwards.

#include <cstdint>
#include <string>
#include <vector>

class TRunProcess;

struct TSourceFrames {
    int64_t Frames = 0;
    // Display order, as x264's --seek counts.
    std::vector<int64_t> KeyFrames;
    int64_t RateNum = 0;
    int64_t RateDen = 1;
    bool ConstantRate = false;
};

struct TFrameRange {
    int64_t First = 0;
    int64_t Count = 0;
};

// Runs qprobe --frames from AppDirectory; false with Error when it fails.
bool ReadSourceFrames(const std::string& AppDirectory, const std::string& Source,
                      TSourceFrames& Frames, std::string& Error, TRunProcess* Runner = nullptr);

// Parts ranges, none empty, together exactly the source's frames: each cut
// at the key frame nearest to its even place when one lies within a
// quarter part of it, else at the even place. Needs 1 <= Parts <= Frames.
std::vector<TFrameRange> PlanSplit(const TSourceFrames& Frames, int32_t Parts);
