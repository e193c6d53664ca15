/*
 * Turns queue jobs into JSON and back, in two forms: one job per file with its order key, and the
 * older queue.json list. It also makes new jobs with fresh ids, rising order numbers and the time
 * they were added. JobOf and JsonOfQueueJob are the shared pair. JobOf reads the encode part
 * through JobOfJson and then the queue's own keys, and keeps every other key as text, which
 * JsonOfQueueJob writes back. Both readers parse through ParseStoredJson and turn a
 * TJsonShapeError into an Error text instead of a partial result.
 */
#include "Unit_Queue.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <set>
#include <stdexcept>

#include "Unit_QueueJson.h"
#include "encode/Unit_JobFields.h"
#include "encode/Unit_X264Options.h"
#include "support/Brennvale_Paths.h"

namespace {

// QueueFromJson refuses a queue.json of any other version.
constexpr int QueueVersion = 1;

// A job file's place in the queue; queue.json kept its jobs in order instead.
constexpr const char* OrderKey = "order";
constexpr const char* NodeKey = "node";
constexpr const char* SlurmJobKey = "slurm_job";

// Indexed by TJobState's value, so these six names must keep the enum's order: "skipped" is entry
// 5, as Skipped is.
constexpr const char* StateNames[] = {"waiting", "running", "completed",
                                      "failed",  "aborted", "skipped"};

TQueueJob JobOf(const TJson& Object) {
    if (!Object.is_object())
        throw TJsonShapeError("a job is not an object");
    TQueueJob Job;
    Job.Id = JsonTextOf(Object, QueueKey::Id);
    // Assigning through the base reference replaces only the encode part, so the Id set above
    // stays.
    static_cast<TEncodeJob&>(Job) = JobOfJson(Object);
    const std::string State = JsonTextOf(Object, QueueKey::State);
    if (!JobStateOfName(State, Job.State))
        throw TJsonShapeError("unknown state \"" + State + "\"");
    Job.FirstPassDone = JsonFlagOf(Object, QueueKey::FirstPassDone, false);
    Job.Added = JsonTextOf(Object, QueueKey::Added, "");
    Job.RunId = JsonTextOf(Object, QueueKey::RunId, "");
    // An absent or null Finished leaves it ""; any other value must be text.
    if (Object.contains(QueueKey::Finished) && !Object[QueueKey::Finished].is_null())
        Job.Finished = JsonTextOf(Object, QueueKey::Finished);
    Job.Node = JsonTextOf(Object, NodeKey, "");
    Job.SlurmJob = JsonTextOf(Object, SlurmJobKey, "");
    // Every key read here is listed as known, order included, so none of them is also kept among
    // the unknown keys.
    std::vector<std::string> Known = JobLevelKeys();
    Known.insert(Known.end(), {QueueKey::Id, QueueKey::State, QueueKey::FirstPassDone,
                               QueueKey::Added, QueueKey::Finished, QueueKey::RunId, OrderKey,
                               NodeKey, SlurmJobKey});
    Job.UnknownKeys = UnknownKeysOf(Object, Known);
    return Job;
}

} // namespace

TJson JsonOfQueueJob(const TQueueJob& Job) {
    TJson Object = {{QueueKey::Id, Job.Id}};
    PutJob(Object, Job);
    Object[QueueKey::State] = JobStateName(Job.State);
    Object[QueueKey::FirstPassDone] = Job.FirstPassDone;
    Object[QueueKey::Added] = Job.Added;
    // Finished is written even when "", while run id, node and Slurm job are left out when empty.
    Object[QueueKey::Finished] = Job.Finished;
    if (!Job.RunId.empty())
        Object[QueueKey::RunId] = Job.RunId;
    if (!Job.Node.empty())
        Object[NodeKey] = Job.Node;
    if (!Job.SlurmJob.empty())
        Object[SlurmJobKey] = Job.SlurmJob;
    AddUnknownKeys(Object, Job.UnknownKeys);
    return Object;
}

const char* JobStateName(TJobState State) {
    // Expects one of the enum's six values.
    return StateNames[size_t(State)];
}

bool JobStateOfName(const std::string& Name, TJobState& State) {
    for (size_t I = 0; I < std::size(StateNames); ++I)
        if (Name == StateNames[I]) {
            // The index becomes the state, the inverse of JobStateName. When no name matches,
            // State is left as it was.
            State = TJobState(I);
            return true;
        }
    return false;
}

const TQueueJob* TQueue::Find(const std::string& Id) const {
    for (const TQueueJob& Job : Jobs)
        if (Job.Id == Id)
            return &Job;
    return nullptr;
}

TQueueJob* TQueue::Find(const std::string& Id) {
    for (TQueueJob& Job : Jobs)
        if (Job.Id == Id)
            return &Job;
    return nullptr;
}

std::string NowUtcText(const char* Format) {
    const std::time_t Now = std::time(nullptr);
    std::tm Utc{};
    ::gmtime_r(&Now, &Utc);
    char Text[64];
    std::strftime(Text, sizeof Text, Format, &Utc);
    return Text;
}

std::string NowIso8601() {
    return NowUtcText("%Y-%m-%dT%H:%M:%SZ");
}

std::string NewJobId() {
    // Seeded once per thread and process (a forked child must not repeat
    // its parent's ids): a folder batch asks for thousands.
    thread_local std::mt19937_64 Source;
    thread_local pid_t SeededIn = 0;
    // A forked child's SeededIn still holds the parent's pid, so the child reseeds on its first
    // call.
    if (SeededIn != ::getpid()) {
        std::random_device Seed;
        // One draw shifted up by 32 and XORed with another spreads the seed over 64 bits.
        Source.seed((uint64_t(Seed()) << 32) ^ Seed());
        SeededIn = ::getpid();
    }
    const uint64_t Value = Source();
    char Text[17];
    // %016llx pads to exactly 16 digits, which with the terminator fill Text's 17 bytes.
    std::snprintf(Text, sizeof Text, "%016llx", static_cast<unsigned long long>(Value));
    return Text;
}

// Microseconds since the epoch, times 1000, and rising within the process.
int64_t NewJobOrder() {
    static std::atomic<int64_t> Last{0};
    const auto Now = std::chrono::system_clock::now().time_since_epoch();
    const int64_t Wanted = std::chrono::duration_cast<std::chrono::microseconds>(Now).count() * 1000;
    // When another thread stores first, compare_exchange_weak reloads Previous and the max is
    // taken again. Example: Previous 5000 and Wanted 5000, within the same microsecond, give 5001.
    // Wanted 4000, after the clock stepped back, also gives 5001, so the order never falls within
    // the process. The factor of 1000 leaves 999 such bumps before reaching the next microsecond's
    // value.
    int64_t Previous = Last.load();
    int64_t Order;
    do
        Order = std::max(Wanted, Previous + 1);
    while (!Last.compare_exchange_weak(Previous, Order));
    return Order;
}

TQueueJob NewQueueJob(const TEncodeJob& Job) {
    TQueueJob Queued;
    // Each job takes its own order, so jobs made one after another keep that sequence.
    Queued.Order = NewJobOrder();
    static_cast<TEncodeJob&>(Queued) = Job;
    // The queue ignores Pass, so it is reset; State keeps its default, Waiting.
    Queued.Pass = 0;
    Queued.Id = NewJobId();
    Queued.Added = NowIso8601();
    return Queued;
}

std::vector<TQueueJob>
NewQueueJobs(const std::vector<std::pair<std::string, std::string>>& SourcesAndOutputs,
             const TEncodeJob& Like) {
    std::vector<TQueueJob> Jobs;
    // One copy of Like serves every job, and only source and output change between them. Each
    // NewQueueJob call adds its own id, time and rising order.
    TEncodeJob Job = Like;
    for (const auto& [Source, Output] : SourcesAndOutputs) {
        Job.SourceFile = Source;
        Job.OutputFile = Output;
        Jobs.push_back(NewQueueJob(Job));
    }
    return Jobs;
}

namespace {

// Text of a stored file as JSON, never deeper than any real file nests.
bool ParseStoredJson(const std::string& Text, TJson& Root, std::string& Error) {
    // The depth is checked on the raw text, so an overly nested file is refused before it is
    // parsed at all.
    if (!JsonDepthWithin(Text)) {
        Error = "it nests deeper than " + std::to_string(MaxJsonDepth) + " levels";
        return false;
    }
    // Parsing without exceptions: bad text gives a discarded value instead of throwing.
    Root = TJson::parse(Text, nullptr, false);
    if (Root.is_discarded()) {
        Error = "it is no JSON";
        return false;
    }
    return true;
}

} // namespace

std::string JobFileText(const TQueueJob& Job) {
    TJson Object = JsonOfQueueJob(Job);
    // JsonOfQueueJob leaves the order out, and QueueToJson never writes it. The job file adds it
    // here, and JobFromFileText requires it.
    Object[OrderKey] = Job.Order;
    return JsonText(Object, 2) + "\n";
}

bool JobFromFileText(const std::string& Text, TQueueJob& Job, std::string& Error) {
    TJson Root;
    if (!ParseStoredJson(Text, Root, Error))
        return false;
    try {
        // Read is filled apart from Job, so on any failure the caller's Job is left untouched.
        TQueueJob Read = JobOf(Root);
        const TJson& Order = JsonMember(Root, OrderKey);
        // An order that is not an integer, such as 1.5 or "12", fails the whole file.
        if (!Order.is_number_integer())
            throw TJsonShapeError(std::string("\"") + OrderKey + "\" is no whole number");
        Read.Order = Order.get<int64_t>();
        Job = std::move(Read);
        return true;
    } catch (const TJsonShapeError& Failure) {
        Error = Failure.what();
        return false;
    }
}

std::string QueueToJson(const TQueue& Queue) {
    TJson Root = {{QueueKey::Version, QueueVersion}};
    // Jobs go into the list in their vector order; no order key is written.
    TJson& Jobs = Root[QueueKey::Jobs] = TJson::array();
    for (const TQueueJob& Job : Queue.Jobs)
        Jobs.push_back(JsonOfQueueJob(Job));
    AddUnknownKeys(Root, Queue.UnknownKeys);
    return JsonText(Root, 2) + "\n";
}

namespace {

// "<id>-2", then "-3", ...: the first that no job has.
std::string FreeIdFor(const std::string& Id, const std::set<std::string>& Taken) {
    // Counts up from 2 until a candidate is free. Taken is finite, so the loop ends.
    for (int K = 2;; ++K)
        if (std::string Candidate = Id + "-" + std::to_string(K); !Taken.count(Candidate))
            return Candidate;
}

// A later job with the id of an earlier one (a copied entry) gets an id of
// its own, or its state would land on the first one.
std::string RenameDuplicateIds(TQueue& Queue) {
    std::set<std::string> Taken;
    // Taken starts with every id in the file, so a new id never repeats a later job's own id.
    // Example: with ids a, a, a-2, the second a skips a-2 and becomes a-3.
    for (const TQueueJob& Job : Queue.Jobs)
        Taken.insert(Job.Id);
    std::set<std::string> Seen;
    std::string Renamed;
    for (TQueueJob& Job : Queue.Jobs) {
        // The first job with an id keeps it; only later ones are renamed.
        if (Seen.insert(Job.Id).second)
            continue;
        const std::string Id = FreeIdFor(Job.Id, Taken);
        Renamed += (Renamed.empty() ? "" : ", ") + Job.Id + " -> " + Id;
        Taken.insert(Id);
        Seen.insert(Id);
        Job.Id = Id;
    }
    // Gives "" when nothing was renamed, else one sentence listing each old -> new pair.
    return Renamed.empty() ? Renamed
                           : "Jobs in the queue file had the id of an earlier job and were "
                             "given new ids: " +
                                 Renamed + ".";
}

} // namespace

bool QueueFromJson(const std::string& Text, TQueue& Queue, std::string& Error, std::string* Note) {
    TJson Root;
    if (!ParseStoredJson(Text, Root, Error))
        return false;
    try {
        if (!Root.is_object())
            throw TJsonShapeError("it is not an object");
        const TJson& Version = JsonMember(Root, QueueKey::Version);
        // The version must equal QueueVersion as an integer; 1.0 or "1" is refused.
        if (!Version.is_number_integer() || Version.get<int64_t>() != QueueVersion)
            throw TJsonShapeError("its version is not " + std::to_string(QueueVersion));
        const TJson& Jobs = JsonMember(Root, QueueKey::Jobs);
        if (!Jobs.is_array())
            throw TJsonShapeError(std::string("\"") + QueueKey::Jobs + "\" is not a list");
        TQueue Read;
        for (const TJson& Job : Jobs)
            Read.Jobs.push_back(JobOf(Job));
        Read.UnknownKeys = UnknownKeysOf(Root, {QueueKey::Version, QueueKey::Jobs});
        const std::string Renamed = RenameDuplicateIds(Read);
        if (Note)
            *Note = Renamed;
        // Queue changes only here, after every check has passed; a failure leaves it as the caller
        // had it.
        Queue = std::move(Read);
        return true;
    } catch (const TJsonShapeError& Failure) {
        Error = Failure.what();
        return false;
    }
}
