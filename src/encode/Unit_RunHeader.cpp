#include "Unit_RunHeader.h"

#include <cmath>
#include <cstdlib>
#include <system_error>

#include "Unit_EncoderArgs.h"
#include "Unit_Workflow.h"
#include "Unit_X264Options.h"
#include "support/Brennvale_Paths.h"
#include "support/Unit_Text.h"

namespace {

// "21.5" for 2150: the shortest form, as the user typed it.
std::string HundredthsText(int32_t RCValue) {
    const int64_t Value = RCValue;
    const int64_t Whole = std::llabs(Value) / 100;
    const int64_t Hundredths = std::llabs(Value) % 100;
    std::string Text = (Value < 0 ? "-" : "") + std::to_string(Whole);
    if (Hundredths != 0)
        Text +=
            (Hundredths % 10 == 0 ? "." + std::to_string(Hundredths / 10)
                                  : (Hundredths < 10 ? ".0" : ".") + std::to_string(Hundredths));
    return Text;
}

} // namespace

std::string RateControlText(const TEncodeJob& Job) {
    const double Value = Job.Settings.RCValue;
    const std::string Bitrate = std::to_string(std::lround(Value)) + " kbit/s";
    switch (Job.Settings.RCMode) {
    case rcCRF:
        return "CRF " + HundredthsText(QuantizerRCValue(Value));
    case rcQP:
        return "QP " + std::to_string(QpValue(QuantizerRCValue(Value)));
    case rcTwoPass:
    case rcABR:
        if (Job.Pass != 0)
            return "2-Pass " + Bitrate + ", pass " + std::to_string(Job.Pass);
        return (Job.Settings.RCMode == rcTwoPass ? "2-Pass " : "ABR ") + Bitrate;
    default:
        return "(None)";
    }
}

std::vector<std::string> RunHeaderLines(const TEncodeJob& Job) {
    std::vector<std::string> Lines = {"Source: " + Job.SourceFile,
                                      "Output: " + Job.OutputFile,
                                      "Rate Control: " + RateControlText(Job),
                                      "Preset: " + Job.Settings.Preset,
                                      "Tuning: " + Job.Settings.Tune,
                                      "Profile: " + Job.Settings.Profile,
                                      Job.Settings.Params.empty()
                                          ? std::string("Params: (Empty)")
                                          : "Params: " + Job.Settings.Params};
    // A media file goes to x264's ffms input on either route.
    if (SameText(GetFileExtension(Job.SourceFile), "avs"))
        Lines.push_back(std::string("Script route: ") + ScriptRouteName(Job.Settings.PipeRoute));
    return Lines;
}

TFileStamp StampOf(const std::string& Path) {
    TFileStamp Stamp;
    std::error_code Error;
    const std::filesystem::file_status Status = std::filesystem::status(Path, Error);
    Stamp.Exists = !Error && std::filesystem::exists(Status);
    Stamp.Regular = !Error && std::filesystem::is_regular_file(Status);
    if (Stamp.Regular) {
        Stamp.Time = std::filesystem::last_write_time(Path, Error);
        Stamp.Size = std::filesystem::file_size(Path, Error);
    }
    return Stamp;
}

std::string OutputNote(const std::string& Path, const TFileStamp& Before) {
    const TFileStamp After = StampOf(Path);
    if (!After.Exists)
        return "No output file was written.";
    if (!After.Regular)
        return {};
    if (Before.Regular && After.Time == Before.Time && After.Size == Before.Size)
        return "The existing output file was left unchanged: " + Path;
    return "A partial output file was left: " + Path;
}
