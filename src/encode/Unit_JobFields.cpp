#include "Unit_JobFields.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "support/Unit_Text.h"

namespace {

constexpr TFieldValue NumberValue(double Number) {
    return {Number, {}};
}

TFieldValue TextValue(std::string Text) {
    return {0, std::move(Text)};
}

// What the command line takes for a whole quantizer and a bitrate.
constexpr TValueRange QpRange = {QuantizerRange.Minimum, QuantizerRange.Maximum,
                                 QuantizerRange.Default, 1};
constexpr TValueRange CliBitrateRange = {MinimumBitrate, BitrateRange.Maximum, BitrateRange.Default,
                                         BitrateRange.Step};
constexpr TValueRange PipeBufferRange = {0, 4096, 4, 1};

// A hand-edited file's number past any whole one is kept at the nearest.
int32_t WholeOf(double Number) {
    return int32_t(std::clamp(Number, double(INT32_MIN), double(INT32_MAX)));
}

// A rate flag sets the mode with the value; --2pass keeps a bitrate's value.
constexpr void SetRate(TEncodeJob& Job, TRCMode Mode, double Value) {
    Job.Settings.RCMode = Mode;
    Job.Settings.RCValue = Value;
}

// Lower case without blanks: "GER, eng" is "ger,eng".
std::string TrackText(const std::string& Text) {
    std::string Plain;
    for (const char C : LowerCase(Text))
        if (C != ' ' && C != '\t')
            Plain += C;
    return Plain;
}

bool IsLanguageList(const std::string& Text) {
    if (Text.empty() || Text.back() == ',')
        return false;
    size_t Letters = 0;
    for (const char C : Text) {
        if (C == ',' && Letters == 3)
            Letters = 0;
        else if (C >= 'a' && C <= 'z' && Letters < 3)
            ++Letters;
        else
            return false;
    }
    return Letters == 3;
}

std::string TrackRefusal(const std::string& Value, bool FirstAllowed) {
    const std::string Text = TrackText(Value);
    if (Text == "keep" || Text == "none" || (FirstAllowed && Text == "first") ||
        IsLanguageList(Text))
        return {};
    return "\"" + Value + "\" is not keep, none, " + (FirstAllowed ? "first, " : "") +
           "or language codes such as ger,eng";
}

// "none" is the stored audio mode, which older builds read too; "keep" is
// no choice among the tracks.
void SetAudioTracks(TEncodeJob& Job, const std::string& Value) {
    const std::string Text = TrackText(Value);
    if (Text == "none")
        Job.Settings.Audio = amNone;
    Job.Settings.AudioTracks = Text == "none" || Text == "keep" ? "" : Text;
}

constexpr TJobField Fields[] = {
    {.Id = TField::Source,
     .Kind = TFieldKind::Name,
     .ProfileKey = "source",
     .JsonKey = "source",
     .Get = [](const TEncodeJob& J) { return TextValue(J.SourceFile); },
     .Set = [](TEncodeJob& J, const TFieldValue& V) { J.SourceFile = V.Text; }},
    {.Id = TField::Output,
     .Kind = TFieldKind::Name,
     .ProfileKey = "output",
     .JsonKey = "output",
     .Flag = "--output",
     .ShortFlag = "-o",
     .Metavar = "FILE",
     .Section = THelpSection::Output,
     .Help = "the encoded file; with --benchmark, the report goes next to it as "
             "NAME.benchmark.txt and FILE itself is not written",
     .Get = [](const TEncodeJob& J) { return TextValue(J.OutputFile); },
     .Set = [](TEncodeJob& J, const TFieldValue& V) { J.OutputFile = V.Text; }},
    {.Id = TField::RCMode,
     .Kind = TFieldKind::Choice,
     .ProfileKey = "rc_mode",
     .JsonKey = "rc_mode",
     .Choices = RateControlModes,
     .Get = [](const TEncodeJob& J) { return NumberValue(J.Settings.RCMode); },
     .Set = [](TEncodeJob& J,
               const TFieldValue& V) { J.Settings.RCMode = TRCMode(std::lround(V.Number)); }},
    {.Id = TField::RCValue,
     .Kind = TFieldKind::Number,
     .JsonKey = "rc_value",
     .Get = [](const TEncodeJob& J) { return NumberValue(J.Settings.RCValue); },
     .Set = [](TEncodeJob& J, const TFieldValue& V) { J.Settings.RCValue = V.Number; }},
    {.Id = TField::Quantizer,
     .Kind = TFieldKind::Number,
     .ProfileKey = "quantizer",
     .Flag = "--crf",
     .Metavar = "F",
     .Section = THelpSection::RateControl,
     .Help = "constant rate factor F, {range} in steps of 0.01",
     .Range = QuantizerRange,
     // Hundredths, halves to the even neighbour, as the window's box keeps it.
     .Set = [](TEncodeJob& J,
               const TFieldValue& V) { SetRate(J, rcCRF, QuantizerRCValue(V.Number) / 100.0); }},
    {.Id = TField::QP,
     .Kind = TFieldKind::Whole,
     .Flag = "--qp",
     .Metavar = "N",
     .Section = THelpSection::RateControl,
     .Help = "constant quantizer N, a whole number from {range}",
     .Range = QpRange,
     .Set = [](TEncodeJob& J, const TFieldValue& V) { SetRate(J, rcQP, V.Number); }},
    {.Id = TField::Bitrate,
     .Kind = TFieldKind::Whole,
     .ProfileKey = "bitrate",
     .Flag = "--bitrate",
     .Metavar = "KBPS",
     .Section = THelpSection::RateControl,
     .Help = "average bitrate in kbit/s, a whole number from {range}",
     .Range = CliBitrateRange,
     .Set =
         [](TEncodeJob& J, const TFieldValue& V) {
             SetRate(J, J.Settings.RCMode == rcTwoPass ? rcTwoPass : rcABR, V.Number);
         }},
    {.Id = TField::TwoPass,
     .Kind = TFieldKind::Switch,
     .Flag = "--2pass",
     .Section = THelpSection::RateControl,
     .Help = "two passes at the --bitrate given ({default} without one)",
     .Range = CliBitrateRange,
     .Get = [](const TEncodeJob& J) { return NumberValue(IsTwoPass(J.Settings)); },
     .Set =
         [](TEncodeJob& J, const TFieldValue& V) {
             if (V.Number != 0)
                 J.Settings.RCMode = rcTwoPass;
         }},
    {.Id = TField::Preset,
     .Kind = TFieldKind::Choice,
     .ProfileKey = "preset",
     .JsonKey = "preset",
     .Flag = "--preset",
     .Metavar = "NAME",
     .Section = THelpSection::EncoderSettings,
     .Help = "{choices}",
     .Choices = Presets,
     .ChoiceByName = true,
     .Get = [](const TEncodeJob& J) { return TextValue(J.Settings.Preset); },
     .Set = [](TEncodeJob& J, const TFieldValue& V) { J.Settings.Preset = V.Text; }},
    {.Id = TField::Tune,
     .Kind = TFieldKind::Choice,
     .ProfileKey = "tune",
     .JsonKey = "tune",
     .Flag = "--tune",
     .Metavar = "NAME",
     .Section = THelpSection::EncoderSettings,
     .Help = "{choices}",
     .Choices = Tunings,
     .ChoiceByName = true,
     .Get = [](const TEncodeJob& J) { return TextValue(J.Settings.Tune); },
     .Set = [](TEncodeJob& J, const TFieldValue& V) { J.Settings.Tune = V.Text; }},
    {.Id = TField::Profile,
     .Kind = TFieldKind::Choice,
     .ProfileKey = "profile",
     .JsonKey = "profile",
     .Flag = "--profile",
     .Metavar = "NAME",
     .Section = THelpSection::EncoderSettings,
     .Help = "{choices}",
     .Choices = Profiles,
     .ChoiceByName = true,
     .Get = [](const TEncodeJob& J) { return TextValue(J.Settings.Profile); },
     .Set = [](TEncodeJob& J, const TFieldValue& V) { J.Settings.Profile = V.Text; }},
    {.Id = TField::Params,
     .Kind = TFieldKind::Text,
     .ProfileKey = "params",
     .JsonKey = "params",
     .Flag = "--params",
     .Metavar = "TEXT",
     .Section = THelpSection::EncoderSettings,
     .Help = "further x264 options, one argument, split as a POSIX shell splits words; the "
             "options the program sets itself (--output, --pass, --crf and so on) are refused",
     .Get = [](const TEncodeJob& J) { return TextValue(J.Settings.Params); },
     .Set = [](TEncodeJob& J, const TFieldValue& V) { J.Settings.Params = V.Text; }},
    {.Id = TField::PipeRoute,
     .Kind = TFieldKind::Switch,
     .JsonKey = "x64",
     .Get = [](const TEncodeJob& J) { return NumberValue(J.Settings.PipeRoute); },
     .Set = [](TEncodeJob& J, const TFieldValue& V) { J.Settings.PipeRoute = V.Number != 0; }},
    {.Id = TField::PipeBuffer,
     .Kind = TFieldKind::Whole,
     .JsonKey = "pipe_buffer",
     .Flag = "--pipe-buffer",
     .Metavar = "N",
     .Section = THelpSection::EncoderSettings,
     .Help = "MByte between avs2yuv and x264 on the pipe route, {range} (default {default})",
     .Range = PipeBufferRange,
     .Get = [](const TEncodeJob& J) { return NumberValue(J.Settings.PipeBuffer); },
     .Set = [](TEncodeJob& J, const TFieldValue& V) { J.Settings.PipeBuffer = WholeOf(V.Number); }},
    // The command line sets it through --audio, the tracks' flag.
    {.Id = TField::Audio,
     .Kind = TFieldKind::Choice,
     .ProfileKey = "audio",
     .JsonKey = "audio",
     .Choices = AudioModes,
     .Get = [](const TEncodeJob& J) { return NumberValue(J.Settings.Audio); },
     .Set = [](TEncodeJob& J,
               const TFieldValue& V) { J.Settings.Audio = TAudioMode(std::lround(V.Number)); }},
    {.Id = TField::AudioTracks,
     .Kind = TFieldKind::Text,
     .ProfileKey = "audio_tracks",
     .JsonKey = "audio_tracks",
     .Flag = "--audio",
     .Metavar = "TRACKS",
     .Section = THelpSection::Output,
     .Help = "keep (default): copy the source's audio, subtitles and chapters into OUTPUT after "
             "the encode, as far as its container holds them (not from an Avisynth script); "
             "none: OUTPUT holds the video only; first: only the audio track marked default, "
             "else the first; or ISO 639-2 codes such as ger,eng (und for a track without one)",
     .Refusal = [](const std::string& V) { return TrackRefusal(V, true); },
     .Get = [](const TEncodeJob& J) { return TextValue(J.Settings.AudioTracks); },
     .Set = [](TEncodeJob& J, const TFieldValue& V) { SetAudioTracks(J, V.Text); }},
    {.Id = TField::SubtitleTracks,
     .Kind = TFieldKind::Text,
     .ProfileKey = "subtitle_tracks",
     .JsonKey = "subtitle_tracks",
     .Flag = "--subtitles",
     .Metavar = "TRACKS",
     .Section = THelpSection::Output,
     .Help = "keep, none or ISO 639-2 codes such as ger,eng; without it, the subtitles follow "
             "--audio (none with --audio none, all otherwise)",
     .Refusal = [](const std::string& V) { return TrackRefusal(V, false); },
     .Get = [](const TEncodeJob& J) { return TextValue(J.Settings.SubtitleTracks); },
     .Set = [](TEncodeJob& J,
               const TFieldValue& V) { J.Settings.SubtitleTracks = TrackText(V.Text); }},
    {.Id = TField::Chapters,
     .Kind = TFieldKind::Choice,
     .JsonKey = "chapters",
     .Flag = "--chapters",
     .Metavar = "MODE",
     .Section = THelpSection::Output,
     .Help = "keep or none; without it, the chapters follow --audio",
     .Choices = ChapterModes,
     .ChoiceByName = true,
     .Get = [](const TEncodeJob& J) { return TextValue(J.Settings.Chapters); },
     .Set = [](TEncodeJob& J, const TFieldValue& V) { J.Settings.Chapters = V.Text; }},
    {.Id = TField::AudioCodec,
     .Kind = TFieldKind::Choice,
     .JsonKey = "audio_codec",
     .Flag = "--audio-codec",
     .Metavar = "CODEC",
     .Section = THelpSection::Output,
     .Help = "{choices}: copy converts to AAC only the audio OUTPUT's container cannot hold; "
             "aac converts every kept audio track",
     .Choices = AudioCodecs,
     .Get = [](const TEncodeJob& J) { return NumberValue(J.Settings.AudioCodec); },
     .Set =
         [](TEncodeJob& J, const TFieldValue& V) {
             J.Settings.AudioCodec = TAudioCodec(std::lround(V.Number));
         }},
};

// JobField finds a row by its place.
constexpr bool InIdOrder() {
    for (size_t I = 0; I < std::size(Fields); ++I)
        if (size_t(Fields[I].Id) != I)
            return false;
    return true;
}
static_assert(InIdOrder());

} // namespace

namespace QueueKey {
const char* const Version = "version";
const char* const Jobs = "jobs";
const char* const Id = "id";
const char* const Settings = "settings";
const char* const State = "state";
const char* const FirstPassDone = "first_pass_done";
const char* const Added = "added";
const char* const Finished = "finished";
const char* const RunId = "run_id";
const char* const JobId = "job_id";
const char* const Skipped = "skipped";
} // namespace QueueKey

std::span<const TJobField> JobFields() {
    return Fields;
}

const TJobField& JobField(TField Id) {
    return Fields[size_t(Id)];
}

TMuxChoice MuxChoiceOf(const TJobSettings& Settings) {
    const bool NoAudio = Settings.Audio == amNone;
    const std::string Follow = NoAudio ? "none" : "keep";
    TMuxChoice Choice;
    Choice.Audio = NoAudio ? "none" : Settings.AudioTracks.empty() ? "keep" : Settings.AudioTracks;
    Choice.Subtitles = Settings.SubtitleTracks.empty() ? Follow : Settings.SubtitleTracks;
    Choice.Chapters = SameText(Settings.Chapters, "keep")   ? "keep"
                      : SameText(Settings.Chapters, "none") ? "none"
                                                            : Follow;
    Choice.AudioCodec = Settings.AudioCodec == acAac ? "aac" : "copy";
    return Choice;
}

int ChoicePosition(const TJobField& Field, std::string_view Name) {
    for (size_t I = 0; I < Field.Choices.size(); ++I)
        if (SameText(Field.Choices[I], Name))
            return int(I);
    return -1;
}

std::string ChoiceList(const TJobField& Field) {
    std::string List;
    for (size_t I = 0; I < Field.Choices.size(); ++I) {
        const bool Last = I + 1 == Field.Choices.size();
        List += I == 0 ? "" : Last && Field.Choices.size() == 2 ? " or " : ", ";
        List += LowerCase(Field.Choices[I]);
    }
    return Field.Choices.size() > 2 ? "one of " + List : List;
}
