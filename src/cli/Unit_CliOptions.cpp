#include "Unit_CliOptions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "encode/Unit_CustomParams.h"
#include "encode/Unit_JobFields.h"
#include "encode/Unit_X264Options.h"
#include "queue/Unit_FolderBatch.h"
#include "queue/Unit_QueueSelect.h"
#include "support/Unit_Text.h"

namespace {

struct TParseError {
    std::string Text;
};

// The shown name of the choice that Text names, case aside.
std::string ShownChoice(const TJobField& Field, const std::string& Text) {
    const int Position = ChoicePosition(Field, Text);
    if (Position < 0)
        throw TParseError{std::string(Field.Flag) + ": unknown name \"" + Text + "\" (" +
                          ChoiceList(Field) + ")"};
    return std::string(Field.Choices[size_t(Position)]);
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

std::string RangeText(double Value) {
    char Text[32];
    std::snprintf(Text, sizeof Text, "%g", Value);
    return Text;
}

double NumberIn(const std::string& Text, const TJobField& Field) {
    const double Value = NumberOf(Text, Field.Flag);
    if (Value < Field.Range.Minimum || Value > Field.Range.Maximum)
        throw TParseError{std::string(Field.Flag) + ": " + Text + " is outside " +
                          RangeText(Field.Range.Minimum) + " to " + RangeText(Field.Range.Maximum)};
    return Value;
}

// A flag's value read as its field keeps it.
TFieldValue FieldValueOf(const TJobField& Field, const std::string& Text) {
    switch (Field.Kind) {
    case TFieldKind::Choice:
        if (Field.ChoiceByName)
            return {0, ShownChoice(Field, Text)};
        return {double(ChoicePosition(Field, ShownChoice(Field, Text))), {}};
    case TFieldKind::Number:
        return {NumberIn(Text, Field), {}};
    case TFieldKind::Whole:
        return {double(WholeNumberIn(Text, Field.Flag, int32_t(Field.Range.Minimum),
                                     int32_t(Field.Range.Maximum))),
                {}};
    case TFieldKind::Text:
        if (const std::string Why = Field.Refusal ? Field.Refusal(Text) : ""; !Why.empty())
            throw TParseError{std::string(Field.Flag) + ": " + Why};
        return {0, TrimText(Text)};
    case TFieldKind::Name:
    case TFieldKind::Switch:
        break;
    }
    return {0, Text};
}

// Reads the arguments in order; the rate-control options are only collected
// here, as their combination is judged at the end.
class TCliReader {
  public:
    explicit TCliReader(const std::vector<std::string>& Args) : Args(Args) {}
    TCliOptions Read();

    std::string ValueOf(const std::string& Name, bool HasInline, const std::string& Inline);
    void SetMode(const std::string& Name, TCliMode Mode);
    TCliOptions Options;

  private:
    bool TakeOption(const std::string& Name, bool HasInline, const std::string& Inline);
    void TakeField(const TJobField& Field, const std::string& Name, bool HasInline,
                   const std::string& Inline);
    void NoteRateControl(const TJobField& Field, const std::string& Name);
    void FinishRateControl();
    void FinishQueueMode();
    void FinishSlurm();
    void FinishInfo();
    void FinishSplit();
    void Finish();

    const std::vector<std::string>& Args;
    size_t Next = 0;
    std::string RateOption;
    bool TwoPassGiven = false;
    std::string ModeOption;
    std::vector<std::string> Positional;
    bool OutputGiven = false;
};

// quellmark-cli's own flags, beside the job's in the field table.
struct TCliFlag {
    const char* Flag;
    const char* ShortFlag;
    // As --help names the value; TakesValue says whether the flag reads one.
    const char* Metavar;
    bool TakesValue;
    THelpSection Section;
    const char* Help;
    // Null: only for --help ("--").
    void (*Take)(TCliReader&, const std::string& Name, const std::string& Value);
};

template <bool TCliOptions::*Switch>
void SetSwitch(TCliReader& Reader, const std::string&, const std::string&) {
    Reader.Options.*Switch = true;
}

template <TCliMode Mode>
void SetMode(TCliReader& Reader, const std::string& Name, const std::string&) {
    Reader.SetMode(Name, Mode);
}

void TakeContainer(TCliReader& Reader, const std::string&, const std::string& Value) {
    std::string& Container = Reader.Options.Container;
    Container = LowerCase(Value);
    if (std::find(BatchContainers.begin(), BatchContainers.end(), Container) !=
        BatchContainers.end())
        return;
    std::string Known;
    for (std::string_view Entry : BatchContainers)
        Known += (Known.empty() ? "" : ", ") + std::string(Entry);
    throw TParseError{"--container: unknown name \"" + Value + "\" (one of " + Known + ")"};
}

void TakeState(TCliReader& Reader, const std::string&, const std::string& Value) {
    TJobState State;
    if (!JobStateOfName(Value, State))
        throw TParseError{"--state: unknown state \"" + Value +
                          "\" (one of waiting, running, completed, failed, aborted, skipped)"};
    Reader.Options.ListedState = Value;
}

constexpr TCliFlag CliFlags[] = {
    {"--32bit", nullptr, nullptr, false, THelpSection::EncoderSettings,
     "let x264 read an Avisynth script itself instead of the avs2yuv | pipebuf | x264 pipe",
     SetSwitch<&TCliOptions::NoPipeRoute>},
    {"--split", nullptr, "N", true, THelpSection::EncoderSettings,
     "encode the source in N frame ranges (N from 2), cut at key frames near even places, each "
     "to OUTPUT.part-K.264, then join them into OUTPUT with the source's audio, subtitles and "
     "chapters; the same command run again after a stop encodes only the parts not done; needs "
     "a media file of constant frame rate and CRF, QP or a single-pass bitrate",
     [](TCliReader& R, const std::string& Name, const std::string& Value) {
         R.Options.SplitParts = WholeNumberIn(Value, Name.c_str(), 2, 100000);
     }},
    {"--jobs", nullptr, "K", true, THelpSection::EncoderSettings,
     "with --split: encode K parts at once (default 1)",
     [](TCliReader& R, const std::string& Name, const std::string& Value) {
         R.Options.SplitJobs = WholeNumberIn(Value, Name.c_str(), 1, 64);
     }},
    {"--overwrite", "-y", nullptr, false, THelpSection::Output,
     "replace an existing output file (else refused)", SetSwitch<&TCliOptions::Overwrite>},
    {"--benchmark", nullptr, nullptr, false, THelpSection::OtherModes,
     "three runs of each script route and pipe buffer configuration to the null device; needs "
     "the pipe route (no --32bit), an Avisynth script and CRF, QP or a single-pass bitrate; "
     "writes the report file and prints the report",
     SetMode<TCliMode::Benchmark>},
    {"--x264-help", nullptr, nullptr, false, THelpSection::OtherModes,
     "print what x264 says to --version and --fullhelp", SetMode<TCliMode::X264Help>},
    {"--info", nullptr, nullptr, false, THelpSection::OtherModes,
     "print what SOURCE holds: its container or script, length, frames, picture size, turn, "
     "rate, interlacing, and its audio and subtitle tracks; with --json, qprobe's JSON "
     "document; a SOURCE that cannot be read fails (exit 1) with the reason on standard error",
     SetMode<TCliMode::Info>},
    {"--help", "-h", nullptr, false, THelpSection::OtherModes, "print this text",
     SetMode<TCliMode::Help>},
    {"--version", nullptr, nullptr, false, THelpSection::OtherModes, "print the program's version",
     SetMode<TCliMode::Version>},
    {"--", nullptr, nullptr, false, THelpSection::OtherModes,
     "ends the options: a SOURCE may then start with \"-\"", nullptr},
    {"--enqueue", nullptr, nullptr, false, THelpSection::Queue,
     "check as for an encode, then add the job to the queue instead of running it; prints "
     "\"ID<TAB>SOURCE<TAB>OUTPUT\"",
     SetMode<TCliMode::Enqueue>},
    {"--enqueue-folder", nullptr, "DIR", true, THelpSection::Queue,
     "add every source file in DIR (the types the window's source dialog offers); prints a "
     "line as --enqueue does for each job, and \"skipped<TAB>OUTPUT\" for an output that exists "
     "or that another job writes; names each folder it cannot read on standard error; exits 0 "
     "also when every output was skipped",
     [](TCliReader& R, const std::string& Name, const std::string& Value) {
         R.Options.SourceFolder = Value;
         R.SetMode(Name, TCliMode::EnqueueFolder);
     }},
    {"--output-folder", nullptr, "OUT", true, THelpSection::Queue,
     "where --enqueue-folder's outputs go, named after their sources; subfolders mirror those "
     "of DIR",
     [](TCliReader& R, const std::string&, const std::string& Value) {
         R.Options.OutputFolder = Value;
     }},
    {"--recursive", nullptr, nullptr, false, THelpSection::Queue,
     "--enqueue-folder also takes the subfolders of DIR", SetSwitch<&TCliOptions::Recursive>},
    {"--container", nullptr, "TYPE", true, THelpSection::Queue,
     "mkv (default), mp4, flv or 264, for --enqueue-folder", TakeContainer},
    {"--list-queue", nullptr, nullptr, false, THelpSection::Queue,
     "print \"STATE<TAB>SOURCE<TAB>OUTPUT\" for each job", SetMode<TCliMode::ListQueue>},
    {"--json", nullptr, nullptr, false, THelpSection::Queue,
     "with --info, --enqueue, --enqueue-folder, --list-queue, --requeue, --remove-from-queue or "
     "--clear-queue: print one JSON document in "
     "place of the lines, {\"added\": [...], \"skipped\": [{\"output\": ...}]} or {\"jobs\": "
     "[...]}, each job with its \"id\" and \"state\" as the queue holds it (a name that is not "
     "UTF-8 also in base64, as \"source_bytes\" or \"output_bytes\")",
     SetSwitch<&TCliOptions::Json>},
    {"--run-queue", nullptr, nullptr, false, THelpSection::Queue,
     "run the waiting jobs in order, and resume a job that an ended run left running; a failed "
     "job does not stop the queue, an aborted one does; prints \"RESULT<TAB>SOURCE<TAB>OUTPUT\" "
     "for each job",
     SetMode<TCliMode::RunQueue>},
    {"--slurm", nullptr, nullptr, false, THelpSection::Queue,
     "with --run-queue: hand the waiting jobs to Slurm as a job array (sbatch), one task per "
     "job running quellmark-cli --run-job on its node, the queue in --queue-dir on storage the "
     "nodes share; then show the jobs' progress until every one has ended (Ctrl-C asks whether "
     "to cancel them); jobs that a cluster lost run again",
     SetSwitch<&TCliOptions::Slurm>},
    {"--slurm-partition", nullptr, "NAME", true, THelpSection::Queue,
     "with --slurm: the partition to submit to",
     [](TCliReader& R, const std::string&, const std::string& Value) {
         R.Options.SlurmPartition = Value;
     }},
    {"--slurm-args", nullptr, "WORDS", true, THelpSection::Queue,
     "with --slurm: more options for sbatch, split as a POSIX shell splits words (nothing is "
     "expanded), e.g. '--time=2:00:00 --mem=2G'",
     [](TCliReader& R, const std::string&, const std::string& Value) {
         const TShellWords Words = SplitShellWords(Value);
         if (Words.Unterminated || Words.ZeroByte)
             throw TParseError{"--slurm-args: a quote is not closed"};
         R.Options.SlurmArgs = Words.Words;
     }},
    {"--slurm-program", nullptr, "PATH", true, THelpSection::Queue,
     "with --slurm: quellmark-cli as the nodes find it (default: this program's own path)",
     [](TCliReader& R, const std::string&, const std::string& Value) {
         R.Options.SlurmProgram = Value;
     }},
    {"--detach", nullptr, nullptr, false, THelpSection::Queue,
     "with --slurm: return once the jobs are submitted, printing \"ID<TAB>SLURM_JOB\" for each; "
     "--list-queue follows them, and nothing cancels them",
     SetSwitch<&TCliOptions::Detach>},
    {"--run-job", nullptr, "ID", true, THelpSection::Queue,
     "run the one job ID of the queue, beside any other run: it is claimed, run and its outcome "
     "and history line saved as --run-queue does; a job that another live process holds, or "
     "that has ended, is refused (exit 2)",
     [](TCliReader& R, const std::string& Name, const std::string& Value) {
         R.Options.RunJobId = Value;
         R.SetMode(Name, TCliMode::RunJob);
     }},
    {"--queue-dir", nullptr, "DIR", true, THelpSection::Queue,
     "keep the queue, its logs and its history in DIR (made when missing) instead of the state "
     "folder, for example on storage that several machines share; QUELLMARK_QUEUE_DIR does the "
     "same",
     [](TCliReader& R, const std::string&, const std::string& Value) {
         if (Value.empty())
             throw TParseError{"--queue-dir needs a folder"};
         R.Options.QueueDir = Value;
     }},
    {"--requeue", nullptr, "ID...", false, THelpSection::Queue,
     "make failed or aborted jobs wait again, as the window's Retry does: the jobs with these "
     "ids, and with the word failed or aborted every job in that state; a 2-Pass job starts "
     "again at its first pass, and a job run again replaces what it left of its output; prints "
     "a line as --enqueue does for each job; an id that names no job, or a job that is not "
     "failed or aborted, is refused (exit 2) and nothing changes",
     SetMode<TCliMode::Requeue>},
    {"--remove-from-queue", nullptr, "ID...", false, THelpSection::Queue,
     "take jobs out of the queue: the jobs with these ids, and with a state word (waiting, "
     "completed, failed, aborted, skipped) every job in that state; prints a line as --enqueue "
     "does for each; a running job, or an id that names no job, is refused (exit 2) and nothing "
     "changes",
     SetMode<TCliMode::RemoveFromQueue>},
    {"--clear-queue", nullptr, "[ID...]", false, THelpSection::Queue,
     "as --remove-from-queue; without ids or states it takes the completed, failed and aborted "
     "jobs",
     SetMode<TCliMode::ClearQueue>},
    {"--state", nullptr, "STATE", true, THelpSection::Queue,
     "with --list-queue: only the jobs in STATE (waiting, running, completed, failed, aborted or "
     "skipped)",
     TakeState},
    {"--quiet", "-q", nullptr, false, THelpSection::Output,
     "only errors and each run's closing line on standard error: no log, no progress",
     SetSwitch<&TCliOptions::Quiet>},
};

template <typename TRow> bool Names(const TRow& Row, const std::string& Name) {
    return (Row.Flag && Name == Row.Flag) || (Row.ShortFlag && Name == Row.ShortFlag);
}

TCliOptions TCliReader::Read() {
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

void TCliReader::SetMode(const std::string& Name, TCliMode Mode) {
    const bool Answers = Mode == TCliMode::Help || Mode == TCliMode::Version;
    if (!Answers && !ModeOption.empty() && ModeOption != Name)
        throw TParseError{Name + " and " + ModeOption + " exclude each other"};
    ModeOption = Name;
    Options.Mode = Mode;
}

bool TCliReader::TakeOption(const std::string& Name, bool HasInline, const std::string& Inline) {
    for (const TJobField& Field : JobFields())
        if (Field.Set && Names(Field, Name)) {
            TakeField(Field, Name, HasInline, Inline);
            return true;
        }
    for (const TCliFlag& Flag : CliFlags)
        if (Flag.Take && Names(Flag, Name)) {
            if (!Flag.TakesValue && HasInline)
                throw TParseError{Name + " takes no value"};
            Flag.Take(*this, Name, Flag.TakesValue ? ValueOf(Name, HasInline, Inline) : "");
            return true;
        }
    return false;
}

void TCliReader::TakeField(const TJobField& Field, const std::string& Name, bool HasInline,
                           const std::string& Inline) {
    if (Field.Kind == TFieldKind::Switch) {
        if (HasInline)
            throw TParseError{Name + " takes no value"};
        Field.Set(Options.Job, {1, {}});
    } else {
        const std::string Value = ValueOf(Name, HasInline, Inline);
        if (Field.Kind == TFieldKind::Name) {
            if (OutputGiven)
                throw TParseError{std::string("more than one ") + Field.JsonKey};
            OutputGiven = true;
        }
        Field.Set(Options.Job, FieldValueOf(Field, Value));
    }
    NoteRateControl(Field, Name);
}

void TCliReader::NoteRateControl(const TJobField& Field, const std::string& Name) {
    if (Field.Section != THelpSection::RateControl)
        return;
    if (Field.Kind == TFieldKind::Switch) {
        TwoPassGiven = true;
        return;
    }
    if (!RateOption.empty() && RateOption != Name)
        throw TParseError{Name + " and " + RateOption + " exclude each other"};
    RateOption = Name;
}

// --2pass takes a bitrate, the default one without --bitrate.
void TCliReader::FinishRateControl() {
    if (!TwoPassGiven)
        return;
    const TJobField& Bitrate = JobField(TField::Bitrate);
    if (RateOption.empty()) {
        Options.Job.Settings.RCValue = Bitrate.Range.Default;
        Options.Job.Settings.RCMode = rcTwoPass;
    } else if (!Names(Bitrate, RateOption)) {
        throw TParseError{"--2pass needs --bitrate, not " + RateOption};
    }
}

// The queue commands that take job ids or state words.
bool TakesTargets(TCliMode Mode) {
    return Mode == TCliMode::Requeue || Mode == TCliMode::RemoveFromQueue ||
           Mode == TCliMode::ClearQueue;
}

// The cluster's options belong to --run-queue --slurm alone.
void TCliReader::FinishSlurm() {
    const bool AnySlurmOption = !Options.SlurmPartition.empty() || !Options.SlurmArgs.empty() ||
                                !Options.SlurmProgram.empty() || Options.Detach;
    if (Options.Slurm && Options.Mode != TCliMode::RunQueue)
        throw TParseError{"--slurm needs --run-queue"};
    if (AnySlurmOption && !Options.Slurm)
        throw TParseError{"--slurm-partition, --slurm-args, --slurm-program and --detach need "
                          "--run-queue --slurm"};
}

// The modes that take no SOURCE: the folder batch and the queue's own.
void TCliReader::FinishQueueMode() {
    if (!Options.ListedState.empty() && Options.Mode != TCliMode::ListQueue)
        throw TParseError{"--state needs --list-queue"};
    if (TakesTargets(Options.Mode)) {
        if (Positional.empty() && Options.Mode == TCliMode::Requeue)
            throw TParseError{"--requeue needs job ids, failed or aborted"};
        if (Positional.empty() && Options.Mode == TCliMode::RemoveFromQueue)
            throw TParseError{"--remove-from-queue needs job ids or states"};
        Options.Targets = Positional.empty() ? EndedJobTargets() : Positional;
        return;
    }
    if (!Positional.empty())
        throw TParseError{"unexpected argument \"" + Positional.front() + "\""};
    if (Options.Mode == TCliMode::EnqueueFolder &&
        (Options.SourceFolder.empty() || Options.OutputFolder.empty()))
        throw TParseError{"--enqueue-folder needs a folder and --output-folder OUT"};
}

// A split is an encode of its own kind.
void TCliReader::FinishSplit() {
    if (Options.SplitJobs != 1 && Options.SplitParts == 0)
        throw TParseError{"--jobs needs --split"};
    if (Options.SplitParts != 0 && Options.Mode != TCliMode::Encode)
        throw TParseError{"--split and " + ModeOption + " exclude each other"};
}

// --info reads one SOURCE and writes nothing.
void TCliReader::FinishInfo() {
    if (Positional.empty())
        throw TParseError{"no SOURCE given"};
    if (Positional.size() > 1)
        throw TParseError{"more than one SOURCE: \"" + Positional[0] + "\" and \"" + Positional[1] +
                          "\""};
    if (OutputGiven)
        throw TParseError{"--info takes no OUTPUT"};
    Options.Job.SourceFile = Positional.front();
}

void TCliReader::Finish() {
    if (Options.Mode == TCliMode::Help || Options.Mode == TCliMode::Version)
        return;
    if (Options.Json && Options.Mode != TCliMode::ListQueue && Options.Mode != TCliMode::Enqueue &&
        Options.Mode != TCliMode::EnqueueFolder && Options.Mode != TCliMode::Info &&
        !TakesTargets(Options.Mode))
        throw TParseError{
            "--json needs --info, --list-queue, --enqueue, --enqueue-folder, --requeue, "
            "--remove-from-queue or --clear-queue" +
            (ModeOption.empty() ? std::string() : ", not " + ModeOption)};
    FinishRateControl();
    FinishSlurm();
    FinishSplit();
    if (Options.Mode == TCliMode::EnqueueFolder || Options.Mode == TCliMode::ListQueue ||
        Options.Mode == TCliMode::RunQueue || Options.Mode == TCliMode::RunJob ||
        TakesTargets(Options.Mode))
        return FinishQueueMode();
    if (!Options.ListedState.empty())
        throw TParseError{"--state needs --list-queue"};
    if (Options.Mode == TCliMode::Info)
        return FinishInfo();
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
    Options.Job.SourceFile = Positional.front();
    if (!OutputGiven || Options.Job.OutputFile.empty())
        throw TParseError{"no OUTPUT given (-o FILE)"};
}

std::vector<std::string> WordsOf(std::string_view Text) {
    std::vector<std::string> Words;
    for (size_t Start = 0; Start < Text.size();) {
        const size_t End = std::min(Text.find(' ', Start), Text.size());
        if (End > Start)
            Words.emplace_back(Text.substr(Start, End - Start));
        Start = End + 1;
    }
    return Words;
}

// --help's layout: the flag from column 3, its words from column 22 within
// 79 columns; a longer flag keeps two blanks before them.
constexpr size_t HelpIndent = 21;
constexpr size_t HelpWidth = 79;

void AddHelpEntry(std::string& Text, const char* ShortFlag, const char* Flag, const char* Metavar,
                  const char* Help) {
    std::string Line = std::string("  ") + (ShortFlag ? std::string(ShortFlag) + ", " : "") + Flag +
                       (Metavar ? std::string(" ") + Metavar : "");
    Line += Line.size() + 2 <= HelpIndent ? std::string(HelpIndent - Line.size(), ' ') : "  ";
    bool LineEmpty = true;
    for (const std::string& Word : WordsOf(Help)) {
        if (!LineEmpty && Line.size() + 1 + Word.size() > HelpWidth) {
            Text += Line + "\n";
            Line = std::string(HelpIndent, ' ');
            LineEmpty = true;
        }
        Line += (LineEmpty ? "" : " ") + Word;
        LineEmpty = false;
    }
    Text += Line + "\n";
}

// "a, b (default), c or d", the default that of a new job.
std::string ChoicesWithDefault(const TJobField& Field) {
    const TFieldValue Default = Field.Get(TEncodeJob());
    const int Marked =
        Field.ChoiceByName ? ChoicePosition(Field, Default.Text) : int(Default.Number);
    std::string Text;
    for (size_t I = 0; I < Field.Choices.size(); ++I) {
        Text += I == 0 ? "" : I + 1 == Field.Choices.size() ? " or " : ", ";
        Text += LowerCase(Field.Choices[I]) + (int(I) == Marked ? " (default)" : "");
    }
    return Text;
}

void Replace(std::string& Text, std::string_view Token, const std::string& By) {
    if (const size_t At = Text.find(Token); At != std::string::npos)
        Text.replace(At, Token.size(), By);
}

std::string HelpOf(const TJobField& Field) {
    std::string Text = Field.Help;
    Replace(Text, "{range}",
            RangeText(Field.Range.Minimum) + " to " + RangeText(Field.Range.Maximum));
    Replace(Text, "{default}", RangeText(Field.Range.Default));
    if (Text.find("{choices}") != std::string::npos)
        Replace(Text, "{choices}", ChoicesWithDefault(Field));
    return Text;
}

std::string HelpEntries(THelpSection Section) {
    std::string Text;
    for (const TJobField& Field : JobFields())
        if (Field.Section == Section)
            AddHelpEntry(Text, Field.ShortFlag, Field.Flag, Field.Metavar, HelpOf(Field).c_str());
    for (const TCliFlag& Flag : CliFlags)
        if (Flag.Section == Section)
            AddHelpEntry(Text, Flag.ShortFlag, Flag.Flag, Flag.Metavar, Flag.Help);
    return Text;
}

constexpr std::pair<std::string_view, THelpSection> HelpSections[] = {
    {"@RateControl@", THelpSection::RateControl},
    {"@EncoderSettings@", THelpSection::EncoderSettings},
    {"@Output@", THelpSection::Output},
    {"@OtherModes@", THelpSection::OtherModes},
    {"@Queue@", THelpSection::Queue},
};

} // namespace

TCliParse ParseCliArguments(const std::vector<std::string>& Args) {
    try {
        return {TCliReader(Args).Read(), {}};
    } catch (const TParseError& Error) {
        return {std::nullopt, Error.Text};
    }
}

std::string CliHelpText(std::string_view Template) {
    std::string Text;
    while (!Template.empty()) {
        const size_t End = Template.find('\n');
        const std::string_view Line = Template.substr(0, End);
        Template.remove_prefix(End == std::string_view::npos ? Template.size() : End + 1);
        const auto Section = std::find_if(std::begin(HelpSections), std::end(HelpSections),
                                          [&](const auto& Entry) { return Entry.first == Line; });
        if (Section != std::end(HelpSections))
            Text += HelpEntries(Section->second);
        else
            Text += std::string(Line) + (End == std::string_view::npos ? "" : "\n");
    }
    return Text;
}
