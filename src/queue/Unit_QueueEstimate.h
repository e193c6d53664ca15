#pragma once
// The time a queue still needs, from the speed measured on its own jobs.
// Jobs are weighed by their sources' sizes: a folder of clips of one kind
// takes time about in proportion to their bytes, which a count of jobs
// would not show.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TEstimateJob {
    int64_t SourceBytes = 0;
    // Seconds spent on it so far in this run.
    double Seconds = 0;
    // The share done, 0 to 1.
    double Done = 0;
};

// Null until some job has shown a speed (time spent and a share done).
std::optional<double> QueueSecondsLeft(const std::vector<TEstimateJob>& Jobs);
// "about 1 h 05 min left", "about 3 min left", "less than a minute left".
std::string TimeLeftText(double Seconds);
