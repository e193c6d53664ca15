#include "Unit_CliInfo.h"

#include <cstdio>

#include "Unit_CliRun.h"
#include "encode/Unit_SourceInfo.h"
#include "support/Brennvale_Paths.h"

int PrintSourceInfo(const std::string& Source, bool Json) {
    const TSourceProbe Probe = ReadSourceInfo(GetAppDirectory(), Source, {});
    if (!Probe.Read) {
        // A script's error names its file already.
        Complain(Probe.Error.starts_with(Source) ? Probe.Error : Source + ": " + Probe.Error);
        return ExitFailed;
    }
    if (Json) {
        std::printf("%s\n", Probe.Document.c_str());
        return ExitCompleted;
    }
    for (const std::string& Line : SummaryLines(Probe.Info))
        std::printf("%s\n", Line.c_str());
    return ExitCompleted;
}
