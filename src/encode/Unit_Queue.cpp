#include "Unit_Queue.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <set>
#include <stdexcept>

#include "Unit_QueueJson.h"
#include "Unit_X264Options.h"
#include "support/Brennvale_Toolz.h"

namespace {

constexpr int QueueVersion = 1;

constexpr const char* StateNames[] = {"waiting", "running", "completed",
                                      "failed",  "aborted", "skipped"};

struct TShapeError {
    std::string Text;
};

const TJson& Member(const TJson& Object, const char* Key) {
    const auto Found = Object.find(Key);
    if (Found == Object.end())
        throw TShapeError{std::string("\"") + Key + "\" is missing"};
    return *Found;
}

std::string TextOf(const TJson& Object, const char* Key, const char* Default = nullptr) {
    if (Default && !Object.contains(Key))
        return Default;
    const TJson& Value = Member(Object, Key);
    if (!Value.is_string())
        throw TShapeError{std::string("\"") + Key + "\" is not a text"};
    return Value.get<std::string>();
}

double NumberOf(const TJson& Object, const char* Key, double Default) {
    if (!Object.contains(Key))
        return Default;
    const TJson& Value = Object[Key];
    if (!Value.is_number())
        throw TShapeError{std::string("\"") + Key + "\" is not a number"};
    return Value.get<double>();
}

bool FlagOf(const TJson& Object, const char* Key, bool Default) {
    if (!Object.contains(Key))
        return Default;
    const TJson& Value = Object[Key];
    if (!Value.is_boolean())
        throw TShapeError{std::string("\"") + Key + "\" is not true or false"};
    return Value.get<bool>();
}

const TJson& ObjectOf(const TJson& Object, const char* Key) {
    const TJson& Value = Member(Object, Key);
    if (!Value.is_object())
        throw TShapeError{std::string("\"") + Key + "\" is not an object"};
    return Value;
}

// The keys of Object that Known does not name, as JSON object text; "" for none.
std::string UnknownKeysOf(const TJson& Object, std::initializer_list<const char*> Known) {
    TJson Rest = TJson::object();
    for (auto It = Object.begin(); It != Object.end(); ++It) {
        bool IsKnown = false;
        for (const char* Key : Known)
            IsKnown = IsKnown || It.key() == Key;
        if (!IsKnown)
            Rest[It.key()] = It.value();
    }
    return Rest.empty() ? std::string() : JsonText(Rest);
}

void AddUnknownKeys(TJson& Object, const std::string& Keys) {
    if (Keys.empty())
        return;
    const TJson Rest = TJson::parse(Keys, nullptr, false);
    if (!Rest.is_object())
        return;
    for (auto It = Rest.begin(); It != Rest.end(); ++It)
        if (!Object.contains(It.key()))
            Object[It.key()] = It.value();
}

TJobSettings SettingsOf(const TJson& Object) {
    TJobSettings Settings;
    const double Mode = NumberOf(Object, "rc_mode", ModeCRF);
    if (Mode != std::floor(Mode) || Mode < ModeCRF || Mode > ModeABR)
        throw TShapeError{"\"rc_mode\" is not 0 to 3"};
    Settings.RCMode = int(Mode);
    Settings.RCValue = NumberOf(Object, "rc_value", Settings.RCValue);
    Settings.Preset = TextOf(Object, "preset", "Medium");
    Settings.Tune = TextOf(Object, "tune", "None");
    Settings.Profile = TextOf(Object, "profile", "High");
    Settings.Params = NameBytesOf(Object, "params", TextOf(Object, "params", ""));
    Settings.X64 = FlagOf(Object, "x64", Settings.X64);
    Settings.PipeBuffer = int32_t(NumberOf(Object, "pipe_buffer", Settings.PipeBuffer));
    const double Audio = NumberOf(Object, "audio", double(amKeep));
    if (Audio != double(amKeep) && Audio != double(amNone))
        throw TShapeError{"\"audio\" is not 0 or 1"};
    Settings.Audio = int(Audio);
    Settings.UnknownKeys =
        UnknownKeysOf(Object, {"rc_mode", "rc_value", "preset", "tune", "profile", "params",
                               "params_bytes", "x64", "pipe_buffer", "audio"});
    return Settings;
}

TQueueJob JobOf(const TJson& Object) {
    if (!Object.is_object())
        throw TShapeError{"a job is not an object"};
    TQueueJob Job;
    Job.Id = TextOf(Object, "id");
    Job.Source = NameBytesOf(Object, "source", TextOf(Object, "source"));
    Job.Output = NameBytesOf(Object, "output", TextOf(Object, "output"));
    Job.Settings = SettingsOf(ObjectOf(Object, "settings"));
    if (!JobStateOfName(TextOf(Object, "state"), Job.State))
        throw TShapeError{"unknown state \"" + TextOf(Object, "state") + "\""};
    Job.FirstPassDone = FlagOf(Object, "first_pass_done", false);
    Job.Added = TextOf(Object, "added", "");
    Job.RunId = TextOf(Object, "run_id", "");
    if (Object.contains("finished") && !Object["finished"].is_null())
        Job.Finished = TextOf(Object, "finished");
    Job.UnknownKeys =
        UnknownKeysOf(Object, {"id", "source", "source_bytes", "output", "output_bytes", "settings",
                               "state", "first_pass_done", "added", "finished", "run_id"});
    return Job;
}

} // namespace

TJson JsonOfQueueJob(const TQueueJob& Job) {
    TJson Object = {{"id", Job.Id}};
    PutName(Object, "source", Job.Source);
    PutName(Object, "output", Job.Output);
    Object["settings"] = JsonOfSettings(Job.Settings);
    Object["state"] = JobStateName(Job.State);
    Object["first_pass_done"] = Job.FirstPassDone;
    Object["added"] = Job.Added;
    Object["finished"] = Job.Finished;
    if (!Job.RunId.empty())
        Object["run_id"] = Job.RunId;
    AddUnknownKeys(Object, Job.UnknownKeys);
    return Object;
}

TJson JsonOfSettings(const TJobSettings& Settings) {
    TJson Object = TJson::object();
    Object["rc_mode"] = Settings.RCMode;
    Object["rc_value"] = Settings.RCValue;
    Object["preset"] = Settings.Preset;
    Object["tune"] = Settings.Tune;
    Object["profile"] = Settings.Profile;
    PutName(Object, "params", Settings.Params);
    Object["x64"] = Settings.X64;
    Object["pipe_buffer"] = Settings.PipeBuffer;
    Object["audio"] = Settings.Audio;
    AddUnknownKeys(Object, Settings.UnknownKeys);
    return Object;
}

TJobSettings JobSettingsOfJson(const TJson& Object) {
    if (!Object.is_object())
        throw std::runtime_error("\"settings\" is not an object");
    try {
        return SettingsOf(Object);
    } catch (const TShapeError& Error) {
        throw std::runtime_error(Error.Text);
    }
}

const char* JobStateName(TJobState State) {
    return StateNames[size_t(State)];
}

bool JobStateOfName(const std::string& Name, TJobState& State) {
    for (size_t I = 0; I < std::size(StateNames); ++I)
        if (Name == StateNames[I]) {
            State = TJobState(I);
            return true;
        }
    return false;
}

TQueueJob* TQueue::Find(const std::string& Id) {
    for (TQueueJob& Job : Jobs)
        if (Job.Id == Id)
            return &Job;
    return nullptr;
}

std::string QueueFilePath() {
    return GetUserFolder(TUserFolder::State) + PathDelim + "queue.json";
}

std::string HistoryFilePath() {
    return GetUserFolder(TUserFolder::State) + PathDelim + "history.jsonl";
}

std::string NowIso8601() {
    const std::time_t Now = std::time(nullptr);
    std::tm Utc{};
    ::gmtime_r(&Now, &Utc);
    char Text[32];
    std::strftime(Text, sizeof Text, "%Y-%m-%dT%H:%M:%SZ", &Utc);
    return Text;
}

std::string NewJobId() {
    std::random_device Source;
    const uint64_t Value = (uint64_t(Source()) << 32) | Source();
    char Text[17];
    std::snprintf(Text, sizeof Text, "%016llx", static_cast<unsigned long long>(Value));
    return Text;
}

TQueueJob NewQueueJob(const std::string& Source, const std::string& Output,
                      const TJobSettings& Settings) {
    TQueueJob Job;
    Job.Id = NewJobId();
    Job.Source = Source;
    Job.Output = Output;
    Job.Settings = Settings;
    Job.Added = NowIso8601();
    return Job;
}

bool IsTwoPass(const TJobSettings& Settings) {
    return Settings.RCMode == ModeTwoPass;
}

TEncodeJob EncodeJobOf(const TJobSettings& Settings, const std::string& Source,
                       const std::string& Output) {
    TEncodeJob Job;
    Job.SourceFile = Source;
    Job.OutputFile = Output;
    const bool Quantizer = Settings.RCMode == ModeCRF || Settings.RCMode == ModeQP;
    Job.RCMode = Settings.RCMode == ModeCRF ? rcCRF : Settings.RCMode == ModeQP ? rcQP : rcBitrate;
    Job.RCValue =
        Quantizer ? QuantizerRCValue(Settings.RCValue) : int32_t(std::lround(Settings.RCValue));
    Job.Preset = Settings.Preset;
    Job.Tune = Settings.Tune;
    Job.Profile = Settings.Profile;
    Job.CustomParams = Settings.Params;
    Job.X64 = Settings.X64;
    Job.PipeBufferSize = Settings.PipeBuffer;
    Job.Audio = uint8_t(Settings.Audio);
    return Job;
}

TJobSettings JobSettingsOf(const TEncodeJob& Job, bool TwoPass) {
    TJobSettings Settings;
    if (Job.RCMode == rcBitrate) {
        Settings.RCMode = TwoPass ? ModeTwoPass : ModeABR;
        Settings.RCValue = Job.RCValue;
    } else {
        Settings.RCMode = Job.RCMode == rcQP ? ModeQP : ModeCRF;
        Settings.RCValue = Job.RCValue / 100.0;
    }
    Settings.Preset = Job.Preset;
    Settings.Tune = Job.Tune;
    Settings.Profile = Job.Profile;
    Settings.Params = Job.CustomParams;
    Settings.X64 = Job.X64;
    Settings.PipeBuffer = Job.PipeBufferSize;
    Settings.Audio = Job.Audio;
    return Settings;
}

std::string QueueToJson(const TQueue& Queue) {
    TJson Root = {{"version", QueueVersion}};
    Root["jobs"] = TJson::array();
    for (const TQueueJob& Job : Queue.Jobs)
        Root["jobs"].push_back(JsonOfQueueJob(Job));
    AddUnknownKeys(Root, Queue.UnknownKeys);
    return JsonText(Root, 2) + "\n";
}

namespace {

// "<id>-2", then "-3", ...: the first that no job has.
std::string FreeIdFor(const std::string& Id, const std::set<std::string>& Taken) {
    for (int K = 2;; ++K)
        if (std::string Candidate = Id + "-" + std::to_string(K); !Taken.count(Candidate))
            return Candidate;
}

// A later job with the id of an earlier one (a copied entry) gets an id of
// its own, or its state would land on the first one.
std::string RenameDuplicateIds(TQueue& Queue) {
    std::set<std::string> Taken;
    for (const TQueueJob& Job : Queue.Jobs)
        Taken.insert(Job.Id);
    std::set<std::string> Seen;
    std::string Renamed;
    for (TQueueJob& Job : Queue.Jobs) {
        if (Seen.insert(Job.Id).second)
            continue;
        const std::string Id = FreeIdFor(Job.Id, Taken);
        Renamed += (Renamed.empty() ? "" : ", ") + Job.Id + " -> " + Id;
        Taken.insert(Id);
        Seen.insert(Id);
        Job.Id = Id;
    }
    return Renamed.empty() ? Renamed
                           : "Jobs in the queue file had the id of an earlier job and were "
                             "given new ids: " + Renamed + ".";
}

} // namespace

bool QueueFromJson(const std::string& Text, TQueue& Queue, std::string& Error, std::string* Note) {
    if (!JsonDepthWithin(Text)) {
        Error = "it nests deeper than " + std::to_string(MaxJsonDepth) + " levels";
        return false;
    }
    const TJson Root = TJson::parse(Text, nullptr, false);
    if (Root.is_discarded()) {
        Error = "it is no JSON";
        return false;
    }
    try {
        if (!Root.is_object())
            throw TShapeError{"it is not an object"};
        const TJson& Version = Member(Root, "version");
        if (!Version.is_number_integer() || Version.get<int64_t>() != QueueVersion)
            throw TShapeError{"its version is not " + std::to_string(QueueVersion)};
        const TJson& Jobs = Member(Root, "jobs");
        if (!Jobs.is_array())
            throw TShapeError{"\"jobs\" is not a list"};
        TQueue Read;
        for (const TJson& Job : Jobs)
            Read.Jobs.push_back(JobOf(Job));
        Read.UnknownKeys = UnknownKeysOf(Root, {"version", "jobs"});
        const std::string Renamed = RenameDuplicateIds(Read);
        if (Note)
            *Note = Renamed;
        Queue = std::move(Read);
        return true;
    } catch (const TShapeError& Failure) {
        Error = Failure.Text;
        return false;
    }
}
