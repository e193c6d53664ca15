/*
 * Builds the command lines the encoder thread runs. These are tool paths under AppDir, the
 * encoder's own arguments taken from a job's settings, and whole commands: the version query, a
 * one-frame script analysis, an AviSynth script read directly or through pipebuf, a turned script,
 * and an ffms source with its cached index. Each Build function clears List first, so List holds
 * just the one command it builds.
 */
#include "Unit_EncoderArgs.h"

#include <cmath>
#include <cstdio>

#include "Unit_X264Options.h"
#include "support/Brennvale_Paths.h"
#include "support/Unit_RIPEMD160.h"
#include "support/Unit_Text.h"

namespace {

// Adds Option with Value in lower case unless Value is empty or the default.
void AddUnlessDefault(TCommandline& List, const char* Option, const std::string& Value,
                      std::string_view Default) {
    // Comparison ignores case, and the value goes out lower-cased, so "Slow" becomes --preset
    // slow. An empty value adds nothing.
    if (Value.empty() || SameText(Value, Default))
        return;
    List.Add(Option);
    List.Add(LowerCase(Value));
}

void AddRateControl(TCommandline& List, const TJobSettings& Settings) {
    // Bitrate modes round RCValue to whole kbit/s, so 2499.6 gives --bitrate 2500. Any mode
    // outside the four known ones adds no rate-control argument.
    switch (Settings.RCMode) {
    case rcCRF:
        List.AddAll({"--crf", CrfText(QuantizerRCValue(Settings.RCValue))});
        break;
    case rcQP:
        List.AddAll({"--qp", std::to_string(QpValue(QuantizerRCValue(Settings.RCValue)))});
        break;
    case rcTwoPass:
    case rcABR:
        List.AddAll({"--bitrate", std::to_string(std::lround(Settings.RCValue))});
        break;
    default:
        break;
    }
}

// avs2yuv renders the script into pipebuf, which feeds the encoder.
void AddScriptPipe(TCommandline& List, const TEncodeJob& Job, const TCommandline& CustomArgs,
                   const std::string& AppDir, bool PipeRoute, const std::string& ScriptFile,
                   const TSourceInfo& Source, const std::string& VideoFile) {
    // The list reads: pipebuf; avs2yuv's command writing to "-"; ":"; the encoder's command
    // reading "-"; ":"; and the buffer size in MByte.
    List.AddAll({FileArgument(ToolPath(AppDir, "pipebuf")),
                 FileArgument(ToolPath(AppDir, "avs2yuv")), FileArgument(ScriptFile), "-", ":",
                 FileArgument(EncoderPath(AppDir, PipeRoute))});
    AddEncoderArgs(List, Job, CustomArgs, VideoFile);
    // A negative PipeBuffer setting asks for a size derived from the source's resolution.
    const int32_t BufferSize =
        PipeBufferSizeFor(Job.Settings.PipeBuffer, Source.Width, Source.Height);
    List.AddAll({"--frames", std::to_string(Source.Frames), "--demuxer", "y4m", "--stdin", "y4m",
                 "-", ":", std::to_string(BufferSize)});
}

} // namespace

std::string ToolPath(const std::string& AppDir, const std::string& Name) {
    return AppDir + PathDelim + Name + ExeSuffix;
}

std::string EncoderPath(const std::string& AppDir, bool PipeRoute) {
    return ToolPath(AppDir, PipeRoute ? "x264_x64" : "x264");
}

std::string FileArgument(const std::string& Name) {
    // A name starting with '-' gets "." and PathDelim in front, so the tool reads it as a file and
    // not as an option; "-a.mkv" becomes "./-a.mkv" where PathDelim is '/'.
    return Name.starts_with('-') ? std::string(".") + PathDelim + Name : Name;
}

std::string CrfText(int32_t RCValue) {
    char Text[32];
    // RCValue is in hundredths: 2150 gives "21.50" and 2105 gives "21.05".
    std::snprintf(Text, sizeof Text, "%d.%.2d", RCValue / 100, RCValue % 100);
    return Text;
}

int32_t QpValue(int32_t RCValue) {
    int64_t Quotient = RCValue / 100;
    int64_t Remainder = RCValue % 100;
    if (Remainder < 0) { // floor division, so the remainder is 0..99
        --Quotient;
        Remainder += 100;
    }
    // Rounds to nearest, with ties going to the even number: 2150 gives 22 (21 is odd), 2250 stays
    // 22, and -150 gives -2.
    if (Remainder > 50 || (Remainder == 50 && Quotient % 2 != 0))
        ++Quotient;
    return static_cast<int32_t>(Quotient);
}

int32_t PipeBufferSizeFor(int32_t PipeBufferSize, int32_t Width, int32_t Height) {
    // A non-negative setting is used as given. Otherwise the size is 120 bytes per pixel,
    // truncated to whole MiB: 1920x1080 gives 248832000 / 1048576 = 237.
    if (PipeBufferSize >= 0)
        return PipeBufferSize;
    const uint32_t Bytes =
        static_cast<uint32_t>(Width) * static_cast<uint32_t>(Height) * uint32_t{120};
    return static_cast<int32_t>(Bytes) / 1048576;
}

uint32_t PackDosDateTime(const std::tm& Local) {
    const int Year = Local.tm_year + 1900;
    // This is the packed DOS date/time layout: date in the high 16 bits, time in the low, seconds
    // halved. Years outside 1980..2107 cannot be stored and yield all ones.
    if (Year < 1980 || Year > 2107)
        return 0xFFFFFFFFu;
    const uint32_t Date =
        static_cast<uint32_t>(((Year - 1980) << 9) | ((Local.tm_mon + 1) << 5) | Local.tm_mday);
    const uint32_t Time =
        static_cast<uint32_t>((Local.tm_hour << 11) | (Local.tm_min << 5) | (Local.tm_sec / 2));
    return (Date << 16) | Time;
}

std::string IndexKey(const std::string& SourceFile) {
    char Age[16];
    // The source's age appears as eight hex digits, next to its path and ReleaseStamp. A different
    // path, FileAgeDos value or ReleaseStamp therefore keys a different index file.
    std::snprintf(Age, sizeof Age, "%08X", FileAgeDos(SourceFile));
    return "file://" + SourceFile + "?age=" + Age + "&release=" + std::to_string(ReleaseStamp);
}

std::string IndexFileName(const std::string& TempDir, const std::string& SourceFile) {
    TRipemd160 Digest;
    Digest.Init();
    // The RIPEMD-160 hex digest gives a fixed-length file name for any source path.
    Digest.UpdateText(IndexKey(SourceFile));
    return TempDir + PathDelim + "~" + Digest.FinalHex() + ".x264-index";
}

std::string StreamFileOf(const std::string& OutputFile) {
    return OutputFile + ".x264-stream.mkv";
}

void AddEncoderArgs(TCommandline& List, const TEncodeJob& Job, const TCommandline& CustomArgs,
                    const std::string& VideoFile) {
    AddUnlessDefault(List, "--preset", Job.Settings.Preset, Presets[DefaultPreset]);
    AddUnlessDefault(List, "--tune", Job.Settings.Tune, Tunings[DefaultTuning]);
    AddUnlessDefault(List, "--profile", Job.Settings.Profile, Profiles[DefaultProfile]);
    AddRateControl(List, Job.Settings);
    // The statistics file is named after the output, so both passes of a 2-pass job use the same
    // stats file.
    if (Job.Pass != 0) {
        List.AddAll({"--pass", std::to_string(Job.Pass)});
        List.AddAll({"--stats", FileArgument(Job.OutputFile + ".x264-stats")});
    }
    // Custom arguments come after the generated ones but before --output, so the output is always
    // the final option.
    List.Merge(CustomArgs);
    List.AddAll({"--output", FileArgument(VideoFile.empty() ? Job.OutputFile : VideoFile)});
}

std::vector<std::string> EncoderQueryCommand(const std::string& Encoder,
                                             const std::string& Option) {
    return {FileArgument(Encoder), Option};
}

void BuildRevisionQuery(TCommandline& List, const std::string& AppDir, bool PipeRoute) {
    List.Clear();
    List.AddAll({FileArgument(EncoderPath(AppDir, PipeRoute)), "--version"});
}

void BuildAnalysisCommand(TCommandline& List, const std::string& AppDir,
                          const std::string& SourceFile) {
    List.Clear();
    // Only the first frame is rendered, and its output is discarded to NullDevice.
    List.AddAll({FileArgument(ToolPath(AppDir, "avs2yuv")), FileArgument(SourceFile), "-frames",
                 "1", NullDevice});
}

void BuildAvsCommand(TCommandline& List, const TEncodeJob& Job, const TCommandline& CustomArgs,
                     const std::string& AppDir, const TSourceInfo& Source,
                     const std::string& VideoFile) {
    List.Clear();
    // Without PipeRoute, plain x264 opens the script itself through its avs demuxer. With
    // PipeRoute, the script goes through the pipebuf pipeline into x264_x64.
    if (!Job.Settings.PipeRoute) {
        List.Add(FileArgument(EncoderPath(AppDir, false)));
        AddEncoderArgs(List, Job, CustomArgs, VideoFile);
        List.AddAll({"--demuxer", "avs", FileArgument(Job.SourceFile)});
        return;
    }
    AddScriptPipe(List, Job, CustomArgs, AppDir, true, Job.SourceFile, Source, VideoFile);
}

void BuildTurnedCommand(TCommandline& List, const TEncodeJob& Job, const TCommandline& CustomArgs,
                        const std::string& AppDir, const std::string& ScriptFile,
                        const TSourceInfo& Source, const std::string& VideoFile) {
    List.Clear();
    // A turned source always goes through the pipeline. The job's PipeRoute only chooses which
    // encoder binary runs.
    AddScriptPipe(List, Job, CustomArgs, AppDir, Job.Settings.PipeRoute, ScriptFile, Source,
                  VideoFile);
}

void BuildFfmsCommand(TCommandline& List, const TEncodeJob& Job, const TCommandline& CustomArgs,
                      const std::string& AppDir, const std::string& TempDir,
                      const std::string& VideoFile) {
    List.Clear();
    // The index lives in TempDir under a name derived from the source, so later runs on the same
    // source find the same file.
    const std::string IndexFile = IndexFileName(TempDir, Job.SourceFile);
    List.Add(FileArgument(EncoderPath(AppDir, Job.Settings.PipeRoute)));
    AddEncoderArgs(List, Job, CustomArgs, VideoFile);
    List.AddAll(
        {"--demuxer", "ffms", "--index", FileArgument(IndexFile), FileArgument(Job.SourceFile)});
}
