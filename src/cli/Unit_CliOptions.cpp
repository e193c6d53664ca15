#include "Unit_CliOptions.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "encode/Unit_X264Options.h"
#include "support/Unit_Text.h"

namespace {

struct TParseError {
    std::string Text;
};

// The shown text of the entry of List that Name names, case aside.
template <size_t N>
std::string ShownName(const std::array<std::string_view, N>& List, const std::string& Name,
                      const char* Option) {
    for (std::string_view Entry : List)
        if (SameText(Entry, Name))
            return std::string(Entry);
    std::string Known;
    for (std::string_view Entry : List)
        Known += (Known.empty() ? "" : ", ") + LowerCase(Entry);
    throw TParseError{std::string(Option) + ": unknown name \"" + Name + "\" (one of " + Known +
                      ")"};
}

// The whole text must be the number: no blanks, no sign for a bitrate.
double NumberOf(const std::string& Text, const char* Option) {
    double Value = 0;
    const char* End = Text.data() + Text.size();
    const auto [Stop, Error] = std::from_chars(Text.data(), End, Value, std::chars_format::fixed);
    if (Text.empty() || Error != std::errc() || Stop != End || !std::isfinite(Value))
        throw TParseError{std::string(Option) + ": \"" + Text + "\" is not a number"};
    return Value;
}

int32_t WholeNumberIn(const std::string& Text, const char* Option, int32_t Min, int32_t Max) {
    int32_t Value = 0;
    const char* End = Text.data() + Text.size();
    const auto [Stop, Error] = std::from_chars(Text.data(), End, Value);
    if (Text.empty() || Error != std::errc() || Stop != End || Value < Min || Value > Max)
        throw TParseError{std::string(Option) + ": \"" + Text + "\" is not a whole number from " +
                          std::to_string(Min) + " to " + std::to_string(Max)};
    return Value;
}

uint8_t AudioModeOf(const std::string& Text) {
    const std::string Name = LowerCase(Text);
    if (Name == "keep")
        return amKeep;
    if (Name == "none")
        return amNone;
    throw TParseError{"--audio: unknown name \"" + Text + "\" (keep or none)"};
}

int32_t CrfValue(const std::string& Text) {
    const double Value = NumberOf(Text, "--crf");
    if (Value < QuantizerRange.Minimum || Value > QuantizerRange.Maximum)
        throw TParseError{"--crf: " + Text + " is outside 0 to 52"};
    return QuantizerRCValue(Value);
}

// Reads the arguments in order; the rate-control options are only collected
// here, as their combination is judged at the end.
class TCliReader {
  public:
    explicit TCliReader(const std::vector<std::string>& Args) : Args(Args) {}
    TCliOptions Read();

  private:
    bool TakeOption(const std::string& Name, bool HasInline, const std::string& Inline);
    std::string ValueOf(const std::string& Name, bool HasInline, const std::string& Inline);
    void SetRateControl(const std::string& Name, uint8_t Mode, int32_t Value);
    void SetMode(const std::string& Name, bool HasInline, TCliMode Mode);
    bool TakeQueueOption(const std::string& Name, bool HasInline, const std::string& Inline);
    void FinishQueueMode();
    void Finish();

    const std::vector<std::string>& Args;
    size_t Next = 0;
    TCliOptions Options;
    std::string RateOption;
    std::string ModeOption;
    std::vector<std::string> Positional;
    bool OutputGiven = false;
};

TCliOptions TCliReader::Read() {
    Options.Preset = Presets[DefaultPreset];
    Options.Tune = Tunings[DefaultTuning];
    Options.Profile = Profiles[DefaultProfile];
    bool OptionsEnded = false;
    // Help and version need nothing else, whatever follows them.
    while (Next < Args.size() && Options.Mode != TCliMode::Help &&
           Options.Mode != TCliMode::Version) {
        const std::string Arg = Args[Next++];
        if (OptionsEnded || Arg == "-" || Arg.empty() || Arg[0] != '-') {
            Positional.push_back(Arg);
        } else if (Arg == "--") {
            OptionsEnded = true;
        } else if (Arg.rfind("--", 0) == 0) {
            const size_t Equals = Arg.find('=');
            const bool HasInline = Equals != std::string::npos;
            if (!TakeOption(Arg.substr(0, Equals), HasInline,
                            HasInline ? Arg.substr(Equals + 1) : std::string()))
                throw TParseError{"unknown option " + Arg.substr(0, Equals)};
        } else if (Arg.size() > 2 && Arg[1] == 'o') {
            TakeOption("-o", true, Arg.substr(2));
        } else if (!TakeOption(Arg, false, {})) {
            throw TParseError{"unknown option " + Arg};
        }
    }
    Finish();
    return Options;
}

std::string TCliReader::ValueOf(const std::string& Name, bool HasInline,
                                const std::string& Inline) {
    if (HasInline)
        return Inline;
    if (Next >= Args.size())
        throw TParseError{Name + " needs a value"};
    return Args[Next++];
}

void TCliReader::SetRateControl(const std::string& Name, uint8_t Mode, int32_t Value) {
    if (!RateOption.empty() && RateOption != Name)
        throw TParseError{Name + " and " + RateOption + " exclude each other"};
    RateOption = Name;
    Options.RCMode = Mode;
    Options.RCValue = Value;
}

void TCliReader::SetMode(const std::string& Name, bool HasInline, TCliMode Mode) {
    if (HasInline)
        throw TParseError{Name + " takes no value"};
    const bool Answers = Mode == TCliMode::Help || Mode == TCliMode::Version;
    if (!Answers && !ModeOption.empty() && ModeOption != Name)
        throw TParseError{Name + " and " + ModeOption + " exclude each other"};
    ModeOption = Name;
    Options.Mode = Mode;
}

bool TCliReader::TakeOption(const std::string& Name, bool HasInline, const std::string& Inline) {
    const auto Value = [&] { return ValueOf(Name, HasInline, Inline); };
    const auto Flag = [&](bool& Target) {
        if (HasInline)
            throw TParseError{Name + " takes no value"};
        Target = true;
    };
    if (Name == "--crf")
        SetRateControl(Name, rcCRF, CrfValue(Value()));
    else if (Name == "--qp")
        SetRateControl(Name, rcQP, 100 * WholeNumberIn(Value(), "--qp", 0, 52));
    else if (Name == "--bitrate")
        SetRateControl(
            Name, rcBitrate,
            WholeNumberIn(Value(), "--bitrate", MinimumBitrate, int32_t(BitrateRange.Maximum)));
    else if (Name == "--2pass")
        Flag(Options.TwoPass);
    else if (Name == "--preset")
        Options.Preset = ShownName(Presets, Value(), "--preset");
    else if (Name == "--tune")
        Options.Tune = ShownName(Tunings, Value(), "--tune");
    else if (Name == "--profile")
        Options.Profile = ShownName(Profiles, Value(), "--profile");
    else if (Name == "--params")
        Options.CustomParams = TrimText(Value());
    else if (Name == "--32bit")
        Flag(Options.Force32Bit);
    else if (Name == "--pipe-buffer")
        Options.PipeBufferSize = WholeNumberIn(Value(), "--pipe-buffer", 0, 4096);
    else if (Name == "--audio")
        Options.Audio = AudioModeOf(Value());
    else if (Name == "-o" || Name == "--output") {
        if (OutputGiven)
            throw TParseError{"more than one output"};
        Options.OutputFile = Value();
        OutputGiven = true;
    } else if (Name == "-y" || Name == "--overwrite")
        Flag(Options.Overwrite);
    else if (Name == "--benchmark")
        SetMode(Name, HasInline, TCliMode::Benchmark);
    else if (TakeQueueOption(Name, HasInline, Inline))
        return true;
    else if (Name == "--x264-help")
        SetMode(Name, HasInline, TCliMode::X264Help);
    else if (Name == "--help" || Name == "-h")
        SetMode(Name, HasInline, TCliMode::Help);
    else if (Name == "--version")
        SetMode(Name, HasInline, TCliMode::Version);
    else
        return false;
    return true;
}

bool TCliReader::TakeQueueOption(const std::string& Name, bool HasInline,
                                 const std::string& Inline) {
    if (Name == "--enqueue") {
        SetMode(Name, HasInline, TCliMode::Enqueue);
    } else if (Name == "--enqueue-folder") {
        Options.SourceFolder = ValueOf(Name, HasInline, Inline);
        SetMode(Name, false, TCliMode::EnqueueFolder);
    } else if (Name == "--output-folder") {
        Options.OutputFolder = ValueOf(Name, HasInline, Inline);
    } else if (Name == "--recursive") {
        if (HasInline)
            throw TParseError{Name + " takes no value"};
        Options.Recursive = true;
    } else if (Name == "--container") {
        const std::string Container = ValueOf(Name, HasInline, Inline);
        Options.Container = LowerCase(Container);
        if (Options.Container != "mkv" && Options.Container != "flv" && Options.Container != "264")
            throw TParseError{"--container: unknown name \"" + Container +
                              "\" (one of mkv, flv, 264)"};
    } else if (Name == "--json") {
        if (HasInline)
            throw TParseError{Name + " takes no value"};
        Options.Json = true;
    } else if (Name == "--list-queue") {
        SetMode(Name, HasInline, TCliMode::ListQueue);
    } else if (Name == "--run-queue") {
        SetMode(Name, HasInline, TCliMode::RunQueue);
    } else if (Name == "--requeue") {
        SetMode(Name, HasInline, TCliMode::Requeue);
    } else {
        return false;
    }
    return true;
}

// The modes that take no SOURCE: the folder batch and the queue's own.
void TCliReader::FinishQueueMode() {
    if (Options.Mode == TCliMode::Requeue) {
        if (Positional.empty())
            throw TParseError{"--requeue needs job ids, failed or aborted"};
        Options.RequeueTargets = Positional;
        return;
    }
    if (!Positional.empty())
        throw TParseError{"unexpected argument \"" + Positional.front() + "\""};
    if (Options.Mode == TCliMode::EnqueueFolder &&
        (Options.SourceFolder.empty() || Options.OutputFolder.empty()))
        throw TParseError{"--enqueue-folder needs a folder and --output-folder OUT"};
}

void TCliReader::Finish() {
    if (Options.Mode == TCliMode::Help || Options.Mode == TCliMode::Version)
        return;
    if (Options.Json && Options.Mode != TCliMode::ListQueue && Options.Mode != TCliMode::Enqueue &&
        Options.Mode != TCliMode::EnqueueFolder && Options.Mode != TCliMode::Requeue)
        throw TParseError{"--json needs --list-queue, --enqueue, --enqueue-folder or --requeue" +
                          (ModeOption.empty() ? std::string() : ", not " + ModeOption)};
    if (Options.TwoPass) {
        if (RateOption.empty())
            SetRateControl("--bitrate", rcBitrate, int32_t(BitrateRange.Default));
        else if (Options.RCMode != rcBitrate)
            throw TParseError{"--2pass needs --bitrate, not " + RateOption};
    }
    if (Options.Mode == TCliMode::EnqueueFolder || Options.Mode == TCliMode::ListQueue ||
        Options.Mode == TCliMode::RunQueue || Options.Mode == TCliMode::Requeue)
        return FinishQueueMode();
    if (Options.Mode == TCliMode::X264Help) {
        if (!Positional.empty())
            throw TParseError{"unexpected argument \"" + Positional.front() + "\""};
        return;
    }
    if (Positional.empty())
        throw TParseError{"no SOURCE given"};
    if (Positional.size() > 1)
        throw TParseError{"more than one SOURCE: \"" + Positional[0] + "\" and \"" + Positional[1] +
                          "\""};
    Options.SourceFile = Positional.front();
    if (!OutputGiven || Options.OutputFile.empty())
        throw TParseError{"no OUTPUT given (-o FILE)"};
}

} // namespace

TCliParse ParseCliArguments(const std::vector<std::string>& Args) {
    try {
        return {TCliReader(Args).Read(), {}};
    } catch (const TParseError& Error) {
        return {std::nullopt, Error.Text};
    }
}

TEncodeJob JobOfOptions(const TCliOptions& Options, bool X64) {
    TEncodeJob Job;
    Job.SourceFile = Options.SourceFile;
    Job.OutputFile = Options.OutputFile;
    Job.RCMode = Options.RCMode;
    Job.RCValue = Options.RCValue;
    Job.Preset = Options.Preset;
    Job.Tune = Options.Tune;
    Job.Profile = Options.Profile;
    Job.CustomParams = Options.CustomParams;
    Job.X64 = X64;
    Job.PipeBufferSize = Options.PipeBufferSize;
    Job.Audio = Options.Audio;
    return Job;
}
