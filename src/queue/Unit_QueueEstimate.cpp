/*
 * Estimates the seconds a queue still needs from the rate its own jobs showed, in seconds per
 * source byte done, and turns seconds into a line of text.
 */
#include "Unit_QueueEstimate.h"

#include <cmath>
#include <cstdio>

std::optional<double> QueueSecondsLeft(const std::vector<TEstimateJob>& Jobs) {
    double SpentSeconds = 0;
    double DoneBytes = 0;
    double LeftBytes = 0;
    for (const TEstimateJob& Job : Jobs) {
        const double Bytes = double(Job.SourceBytes > 0 ? Job.SourceBytes : 0);
        // A job counts toward the rate only once it has both spent time and made progress; the
        // bytes it has left count either way.
        if (Job.Seconds > 0 && Job.Done > 0) {
            SpentSeconds += Job.Seconds;
            DoneBytes += Bytes * Job.Done;
        }
        LeftBytes += Bytes * (1 - Job.Done);
    }
    if (DoneBytes <= 0)
        return std::nullopt;
    // Example: 100 s spent on 50 MB done, with 150 MB left, gives 100 / 50 * 150 = 300 s.
    return SpentSeconds / DoneBytes * LeftBytes;
}

std::string TimeLeftText(double Seconds) {
    // Rounds to whole minutes, so 29 s reads as less than a minute and 89.9 min as 1 h 30 min.
    const long Minutes = std::lround(Seconds / 60);
    if (Minutes < 1)
        return "less than a minute left";
    char Text[64];
    if (Minutes < 60)
        std::snprintf(Text, sizeof Text, "about %ld min left", Minutes);
    else
        std::snprintf(Text, sizeof Text, "about %ld h %02ld min left", Minutes / 60, Minutes % 60);
    return Text;
}
