#include "Unit_EncoderInfo.h"

#include <fstream>
#include <map>
#include <mutex>

#include "Unit_EncoderArgs.h"
#include "Unit_X264Options.h"
#include "process/Unit_RunProcess.h"
#include "support/Brennvale_Paths.h"
#include "support/Unit_RIPEMD160.h"
#include "support/Unit_Text.h"
#include "support/Unit_TextFile.h"

namespace {

constexpr std::string_view ListHeading = "Outfile type is selected by filename";

// " .mkv -> Matroska" into Format; false for any other line.
bool ReadFormatLine(const std::string& Line, TOutputFormat& Format) {
    const std::string Text = TrimText(Line);
    const size_t Arrow = Text.find(" -> ");
    if (Text.size() < 2 || Text[0] != '.' || Arrow == std::string::npos)
        return false;
    Format.Extension = Text.substr(1, Arrow - 1);
    Format.Name = Text.substr(Arrow + 4);
    Format.Supported = !Format.Name.ends_with("(no)");
    // "MP4 if compiled with GPAC or L-SMASH support (yes)" names MP4.
    const size_t Condition = Format.Name.find(" if compiled");
    if (Condition != std::string::npos)
        Format.Name.erase(Condition);
    return !Format.Extension.empty();
}

// The help of an encoder build also waits on disk between runs of the
// program: asking the encoder costs about 30 ms, which every command-line
// encode would pay again. The first line names the build it came from.
std::string HelpCachePath(const std::string& EncoderPath) {
    const std::string Folder = GetUserFolder(TUserFolder::Cache);
    if (Folder == "?")
        return {};
    TRipemd160 Digest;
    Digest.Init();
    Digest.UpdateText(EncoderPath);
    return Folder + PathDelim + "encoder-" + Digest.FinalHex() + ".help";
}

bool LoadCachedHelp(const std::string& Path, const std::string& Stamp,
                    std::vector<std::string>& Lines) {
    std::ifstream File(Path);
    std::string Line;
    if (Path.empty() || !std::getline(File, Line) || Line != "build " + Stamp)
        return false;
    while (std::getline(File, Line))
        Lines.push_back(Line);
    return !Lines.empty();
}

bool RunFullHelp(const std::string& EncoderPath, std::vector<std::string>& Lines) {
    TRunProcess Runner;
    if (Runner.Run(EncoderQueryCommand(EncoderPath, "--fullhelp")) != runOk)
        return false;
    Runner.GetLines(Lines);
    return true;
}

TEncoderInfo InfoOfHelp(const std::vector<std::string>& Lines) {
    TEncoderInfo Info;
    Info.OutputFormats = ParseOutputFormats(Lines);
    Info.LongOptions = ParseLongOptionNames(Lines);
    Info.Known = !Info.OutputFormats.empty();
    return Info;
}

TEncoderInfo ReadEncoderInfo(const std::string& EncoderPath, const std::string& Stamp) {
    const std::string CachePath = Stamp.empty() ? std::string() : HelpCachePath(EncoderPath);
    std::vector<std::string> Lines;
    if (LoadCachedHelp(CachePath, Stamp, Lines))
        return InfoOfHelp(Lines);
    if (!RunFullHelp(EncoderPath, Lines))
        return {};
    const TEncoderInfo Info = InfoOfHelp(Lines);
    if (Info.Known && !CachePath.empty()) {
        Lines.insert(Lines.begin(), "build " + Stamp);
        // A cache that cannot be written only costs the next run the query.
        SaveLinesToFile(CachePath, Lines, "\n");
    }
    return Info;
}

struct TCacheEntry {
    std::string Stamp;
    TEncoderInfo Info;
};

std::mutex CacheLock;
std::map<std::string, TCacheEntry> Cache;

} // namespace

std::vector<TOutputFormat> ParseOutputFormats(const std::vector<std::string>& HelpLines) {
    std::vector<TOutputFormat> Formats;
    auto Line = HelpLines.begin();
    while (Line != HelpLines.end() && !Line->starts_with(ListHeading))
        ++Line;
    if (Line == HelpLines.end())
        return Formats;
    TOutputFormat Format;
    for (++Line; Line != HelpLines.end() && ReadFormatLine(*Line, Format); ++Line)
        Formats.push_back(Format);
    return Formats;
}

TEncoderInfo GetEncoderInfo(const std::string& EncoderPath) {
    const std::string Stamp = EncoderFileStamp(EncoderPath);
    {
        std::lock_guard<std::mutex> Guard(CacheLock);
        const auto Found = Cache.find(EncoderPath);
        if (Found != Cache.end() && Found->second.Stamp == Stamp)
            return Found->second.Info;
    }
    // Read outside the lock: the encoder may take a while to answer.
    TEncoderInfo Info = ReadEncoderInfo(EncoderPath, Stamp);
    std::lock_guard<std::mutex> Guard(CacheLock);
    // An unreadable help is not kept, so a fixed encoder is asked again.
    if (Info.Known)
        Cache[EncoderPath] = {Stamp, Info};
    return Info;
}

std::string OutputExtension(const std::string& OutputFile) {
    // As x264 reads it: after the name's last dot, empty without one.
    const std::string Name = GetFileNamePart(OutputFile);
    const size_t Dot = Name.rfind('.');
    return Dot == std::string::npos ? std::string() : Name.substr(Dot + 1);
}

const TOutputFormat* FormatOfOutput(const TEncoderInfo& Info, const std::string& OutputFile) {
    const std::string Extension = OutputExtension(OutputFile);
    if (Extension.empty())
        return nullptr;
    for (const TOutputFormat& Format : Info.OutputFormats)
        if (SameText(Format.Extension, Extension))
            return &Format;
    return nullptr;
}

bool MuxStepWrites(const std::string& Extension) {
    return SameText(Extension, "mp4");
}

bool EncoderWritesOutput(const TEncoderInfo& Info, const std::string& OutputFile) {
    const TOutputFormat* Format = FormatOfOutput(Info, OutputFile);
    return Format == nullptr || Format->Supported;
}

std::string UnsupportedOutputMessage(const TEncoderInfo& Info, const std::string& Extension) {
    std::vector<std::string> Written;
    for (const TOutputFormat& Format : Info.OutputFormats)
        if (Format.Supported)
            Written.push_back("." + Format.Extension + " (" + Format.Name + ")");
    std::string List;
    for (size_t I = 0; I < Written.size(); ++I)
        List += (I == 0 ? "" : I + 1 == Written.size() ? " and " : ", ") + Written[I];
    return "Sorry, this x264 cannot write \"." + Extension + "\" files! It writes " + List + ".";
}
