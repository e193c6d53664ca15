#include "Unit_TurnScript.h"

#include "support/Brennvale_Paths.h"
#include "support/Unit_Text.h"

namespace {

const char* TurnFilter(int32_t Rotation) {
    switch (Rotation) {
    case 90:
        return "TurnRight()";
    case 180:
        return "Turn180()";
    case 270:
        return "TurnLeft()";
    default:
        return nullptr;
    }
}

} // namespace

bool OutputNeedsTurn(const std::string& OutputFile) {
    return !SameText(GetFileExtension(OutputFile), "mp4");
}

bool TurnScriptText(const std::string& Source, int32_t Rotation, std::string& Text) {
    const char* Filter = TurnFilter(Rotation);
    // A """ string ends at the first three quotes in a row; one quote, two,
    // or a run at the very end are its own.
    if (!Filter || Source.find("\"\"\"") != std::string::npos)
        return false;
    // The script lives in the temporary folder: a relative name would be
    // read against that.
    const std::string Absolute = GetFullFilePath(Source);
    if (Absolute.empty())
        return false;
    Text = "FFVideoSource(\"\"\"" + Absolute + "\"\"\")\n" + Filter + "\n";
    return true;
}

std::string TurnLogLine(int32_t Rotation, const std::string& OutputFile) {
    const std::string Extension = GetFileExtension(OutputFile);
    const char* Container = SameText(Extension, "mkv")   ? "MKV"
                            : SameText(Extension, "flv") ? "FLV"
                                                         : "raw H.264";
    return "The source is turned " + std::to_string(Rotation) +
           "\u00b0 for display: its pictures are turned for the " + std::string(Container) +
           " output, which cannot carry the turn.";
}
