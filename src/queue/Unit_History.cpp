/*
 * Writes and reads the encode history, one JSON object per line. HistoryEntryOf builds an entry
 * from a finished job and its workflow result. HistoryLine turns the entry into a line through
 * JsonOfEntry, and ReadHistory parses a file back through EntryOf, skipping lines it cannot use.
 * FinalJobState maps a result to a job state.
 */
#include "Unit_History.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "Unit_QueueJson.h"
#include "encode/Unit_JobFields.h"
#include "support/Unit_TextFile.h"
#include "support/Unit_ThisProcess.h"

namespace {

// Far more than years of encodes (a line takes about 400 bytes).
constexpr std::size_t MaxHistoryFileBytes = std::size_t(256) << 20;

TJson JsonOfEntry(const THistoryEntry& Entry) {
    TJson Object = {{"time", Entry.Time}};
    PutJob(Object, Entry);
    Object["x264_revision"] = Entry.X264Revision;
    Object["frames"] = Entry.Frames;
    Object["fps"] = Entry.Fps;
    Object["kbps"] = Entry.Kbps;
    Object["size"] = Entry.Size;
    Object["result"] = Entry.Result;
    Object["seconds"] = Entry.Seconds;
    // Both ids are written only when there is a run id; EntryOf reads absent ones back as empty
    // strings.
    if (!Entry.RunId.empty()) {
        Object[QueueKey::JobId] = Entry.JobId;
        Object[QueueKey::RunId] = Entry.RunId;
    }
    if (!Entry.Host.empty())
        Object["host"] = Entry.Host;
    if (!Entry.Node.empty())
        Object["node"] = Entry.Node;
    return Object;
}

// Throws for a line of the wrong shape.
THistoryEntry EntryOf(const TJson& Object) {
    if (!Object.is_object())
        throw std::runtime_error("not an object");
    THistoryEntry Entry;
    // Only time and result are required: at() or get throws on a missing or non-string value, and
    // ReadHistory drops the line; other fields fall back to zero or empty.
    Entry.Time = Object.at("time").get<std::string>();
    static_cast<TEncodeJob&>(Entry) = JobOfJson(Object);
    Entry.X264Revision = Object.value("x264_revision", std::string());
    Entry.Frames = Object.value("frames", int64_t(0));
    Entry.Fps = Object.value("fps", 0.0);
    Entry.Kbps = Object.value("kbps", 0.0);
    Entry.Size = Object.value("size", int64_t(0));
    Entry.Result = Object.at("result").get<std::string>();
    Entry.Seconds = Object.value("seconds", 0.0);
    Entry.JobId = Object.value(QueueKey::JobId, std::string());
    Entry.RunId = Object.value(QueueKey::RunId, std::string());
    Entry.Host = Object.value("host", std::string());
    Entry.Node = Object.value("node", std::string());
    return Entry;
}

} // namespace

std::string HistoryLine(const THistoryEntry& Entry) {
    // The newline ends each record, so lines appended one by one can be read back with getline.
    return JsonText(JsonOfEntry(Entry)) + "\n";
}

std::vector<THistoryEntry> ReadHistory(const std::string& Path, std::string* Problem) {
    std::vector<THistoryEntry> Entries;
    std::string Text;
    std::string Why;
    const TFileRead Read = ReadRegularFile(Path, MaxHistoryFileBytes, Text, Why);
    // Only a refused read sets Problem.
    if (Read == TFileRead::Refused && Problem)
        *Problem = "The history file " + Path + " was not read: " + Why + ".";
    std::istringstream File(Text);
    std::string Line;
    while (std::getline(File, Line)) {
        // Lines nested too deep are dropped before parsing, and parse with exceptions off marks
        // bad JSON as discarded instead of throwing.
        if (!JsonDepthWithin(Line))
            continue;
        const TJson Object = TJson::parse(Line, nullptr, false);
        if (Object.is_discarded())
            continue;
        try {
            Entries.push_back(EntryOf(Object));
        } catch (const std::exception&) {
            // A line another release or a torn write left: the rest still counts.
        }
    }
    return Entries;
}

TJobState FinalJobState(const TWorkflowResult& Result) {
    if (Result.Succeeded())
        return TJobState::Completed;
    return Result.Aborted() ? TJobState::Aborted : TJobState::Failed;
}

const char* HistoryResultName(const TWorkflowResult& Result) {
    return JobStateName(FinalJobState(Result));
}

THistoryEntry HistoryEntryOf(const TEncodeJob& Job, const TWorkflowResult& Result, double Seconds) {
    THistoryEntry Entry;
    static_cast<TEncodeJob&>(Entry) = Job;
    // The pass is reset and the log file dropped, so neither reaches a history line.
    Entry.Pass = 0;
    Entry.LogFile.clear();
    Entry.Host = ThisHostName();
    // Slurm sets this variable on the node that runs the job; elsewhere Node stays empty and is
    // not written.
    if (const char* Node = std::getenv("SLURMD_NODENAME"))
        Entry.Node = Node;
    Entry.Time = NowIso8601();
    Entry.Result = HistoryResultName(Result);
    Entry.Seconds = Seconds;
    // The last run that reports a revision of 0 or more wins.
    for (const TRunOutcome& Run : Result.Runs)
        if (Run.X264Revision >= 0)
            Entry.X264Revision = std::to_string(Run.X264Revision);
    // Frames, speed and bitrate come only from the last run's summary, with negative values turned
    // to 0.
    if (!Result.Runs.empty() && Result.Runs.back().Summary) {
        const TEncoderSummary& Summary = *Result.Runs.back().Summary;
        Entry.Frames = Summary.Frames;
        Entry.Fps = Summary.Fps < 0 ? 0 : Summary.Fps;
        Entry.Kbps = Summary.KbitPerSecond < 0 ? 0 : Summary.KbitPerSecond;
    }
    Entry.Size = RegularFileSize(Job.OutputFile);
    return Entry;
}
