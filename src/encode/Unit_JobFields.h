#pragma once
// Every setting of a job, described once: where the window's settings file
// and queue.json (and history.jsonl, which shares its job shape) keep it,
// quellmark-cli's flag for it with its help line, and its kind, choices and
// range. The files, the command line and the window's controls are all
// driven by this table: a new setting is a new row and a control.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "Unit_EncodeJob.h"
#include "Unit_X264Options.h"

enum class TField : uint8_t {
    Source,
    Output,
    RCMode,
    RCValue,
    Quantizer,
    QP,
    Bitrate,
    TwoPass,
    Preset,
    Tune,
    Profile,
    Params,
    PipeRoute,
    PipeBuffer,
    Audio,
    AudioTracks,
    SubtitleTracks,
    Chapters,
    AudioCodec,
};

enum class TFieldKind : uint8_t {
    // A file name: bytes, which JSON holds readably and in base64 beside.
    Name,
    // Free text, held as Name is.
    Text,
    // One of Choices; the settings file keeps its position.
    Choice,
    Number,
    Whole,
    Switch,
};

// Where --help lists a flag.
enum class THelpSection : uint8_t { None, RateControl, EncoderSettings, Output, OtherModes, Queue };

// A field's value: Number for Choice (its position unless ChoiceByName),
// Number, Whole and Switch (0 or 1); Text for Name, Text and a Choice kept
// by name.
struct TFieldValue {
    double Number = 0;
    std::string Text;
};

// In TAudioMode's order.
inline constexpr std::array<std::string_view, 2> AudioModes = {"Keep", "None"};
// The job keeps the name; none chosen follows the audio.
inline constexpr std::array<std::string_view, 2> ChapterModes = {"Keep", "None"};
// In TAudioCodec's order.
inline constexpr std::array<std::string_view, 2> AudioCodecs = {"Copy", "AAC"};

struct TJobField {
    TField Id;
    TFieldKind Kind;
    // The window's settings file; null where the window keeps none.
    const char* ProfileKey = nullptr;
    // queue.json's and history.jsonl's job: beside the settings object for a Name,
    // inside it otherwise; null where they keep none.
    const char* JsonKey = nullptr;
    // quellmark-cli; null where it has none.
    const char* Flag = nullptr;
    const char* ShortFlag = nullptr;
    // The flag's value as --help names it; null for a switch.
    const char* Metavar = nullptr;
    THelpSection Section = THelpSection::None;
    // "{range}", "{default}" and "{choices}" stand for the row's own.
    const char* Help = nullptr;
    std::span<const std::string_view> Choices = {};
    // The job keeps the choice's shown name ("Medium"), not its position.
    bool ChoiceByName = false;
    // Number and Whole: what the command line takes.
    TValueRange Range = {0, 0, 0, 0};
    // Text: why the command line refuses Value; empty where it takes it.
    std::string (*Refusal)(const std::string& Value) = nullptr;
    // Null where the job has no such value (the window's second rate box).
    TFieldValue (*Get)(const TEncodeJob&) = nullptr;
    void (*Set)(TEncodeJob&, const TFieldValue&) = nullptr;
};

std::span<const TJobField> JobFields();
const TJobField& JobField(TField Id);

// The keys of queue.json and history.jsonl beside the fields' own.
namespace QueueKey {
extern const char* const Version;
extern const char* const Jobs;
extern const char* const Id;
extern const char* const Settings;
extern const char* const State;
extern const char* const FirstPassDone;
extern const char* const Added;
extern const char* const Finished;
extern const char* const RunId;
extern const char* const JobId;
// quellmark-cli --json's lists beside the queue's own.
extern const char* const Skipped;
} // namespace QueueKey

// What the mux step takes of the source, as qmux's options name it: the
// track choices ("keep", "none", "first", "ger,eng") with the ones not
// given following the audio, as before there were any.
struct TMuxChoice {
    std::string Audio;
    std::string Subtitles;
    std::string Chapters;
    std::string AudioCodec;
    // Anything of the source's wanted at all.
    bool Any() const { return Audio != "none" || Subtitles != "none" || Chapters != "none"; }
};
TMuxChoice MuxChoiceOf(const TJobSettings& Settings);

// The position of Name in the field's choices, case aside; -1 for none.
int ChoicePosition(const TJobField& Field, std::string_view Name);
// The choices in lower case as a message lists them: "a or b", "one of a, b, c".
std::string ChoiceList(const TJobField& Field);
