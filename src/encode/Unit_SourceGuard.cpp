#include "Unit_SourceGuard.h"

std::vector<std::string> TwoPassFiles(const std::string& OutputFile) {
    const std::string Stats = OutputFile + ".x264-stats";
    return {Stats, Stats + ".temp", Stats + ".mbtree", Stats + ".mbtree.temp"};
}

std::string TargetThatIsSource(const std::string& Source, const std::vector<std::string>& Targets) {
    for (const std::string& Target : Targets)
        if (SameFile(Source, Target))
            return Target;
    return {};
}

std::string SourceTargetMessage(const std::string& Target) {
    return "Sorry, \"" + Target + "\" is the source file itself! Please choose another output file.";
}
