#include "Unit_Leftovers.h"

#include <algorithm>
#include <set>

#include "support/Brennvale_Paths.h"
#include "support/Unit_ThisProcess.h"

namespace {

bool AllDigits(std::string_view Text) {
    return !Text.empty() &&
           std::all_of(Text.begin(), Text.end(), [](char C) { return C >= '0' && C <= '9'; });
}

} // namespace

int64_t TempWriterPid(std::string_view Name, std::string_view Prefix) {
    if (!Name.starts_with(Prefix))
        return 0;
    const std::string_view Rest = Name.substr(Prefix.size());
    const size_t Dash = Rest.find('-');
    if (Dash == std::string_view::npos)
        return 0;
    const std::string_view Pid = Rest.substr(0, Dash);
    // Printed by std::to_string: no leading zero, and within an int.
    if (!AllDigits(Pid) || Pid[0] == '0' || Pid.size() > 10 || !AllDigits(Rest.substr(Dash + 1)))
        return 0;
    int64_t Value = 0;
    for (char C : Pid)
        Value = Value * 10 + (C - '0');
    return Value <= INT32_MAX ? Value : 0;
}

std::vector<std::string> OutputTemporaries(const std::string& Output) {
    // x264 writes its statistics under these names and renames them at the
    // end of the pass; qmux likewise (see TwoPassFiles and tools/qmux).
    return {Output + ".x264-stats.temp", Output + ".x264-stats.mbtree.temp", Output + ".qmux-tmp"};
}

std::vector<std::string> IdleOutputs(const TQueue& Queue, bool QueueRunsElsewhere) {
    std::set<std::string> Busy;
    for (const TQueueJob& Job : Queue.Jobs)
        if (Job.State == TJobState::Running &&
            (QueueRunsElsewhere || (Job.Holder && HolderAlive(*Job.Holder))))
            Busy.insert(Job.OutputFile);
    std::vector<std::string> Idle;
    for (const TQueueJob& Job : Queue.Jobs)
        if (!Job.OutputFile.empty() && !Busy.contains(Job.OutputFile) &&
            std::find(Idle.begin(), Idle.end(), Job.OutputFile) == Idle.end())
            Idle.push_back(Job.OutputFile);
    return Idle;
}

void RemoveLeftovers(const TQueue& Queue, bool QueueRunsElsewhere) {
    RemoveLeftovers(Queue, QueueRunsElsewhere, QueueFolder(), GetUserFolder(TUserFolder::State),
                    GetUserFolder(TUserFolder::Config));
}

void RemoveLeftovers(const TQueue& Queue, bool QueueRunsElsewhere, const std::string& QueueFolder,
                     const std::string& StateFolder, const std::string& ConfigFolder) {
    // The writers' marks: earlier builds' with the pid alone, this build's
    // with the host too; only this host's processes can be judged here.
    const std::string Host = "-" + ThisHostName() + "-";
    const std::vector<std::string> LogMarks = {"x264_x64.log.tmp", "x264_x64.log.tmp" + Host};
    RemoveDeadWritersTemps(StateFolder, LogMarks);
    RemoveDeadWritersTemps(QueueFolder, {"queue.json.new"});
    RemoveDeadWritersTemps(ConfigFolder, {"x264_x64.ini.tmp", "x264_x64.ini.tmp" + Host});
    for (const char* Part : {"jobs", "claims", "logs"})
        RemoveDeadStoreTemps(QueueFolder + PathDelim + Part, {".new" + Host, ".tmp" + Host});
    RemoveOutputTemporaries(IdleOutputs(Queue, QueueRunsElsewhere));
}

TQueue LoadQueueRemovingLeftovers(TQueueStore& Store) {
    TQueueRunLock Lock(Store.Folder());
    // A lock file that cannot be made tells nothing: the queue may run.
    const bool RunsElsewhere = !Lock.TryAcquire();
    TQueue Queue = Store.Load();
    RemoveLeftovers(Queue, RunsElsewhere, Store.Folder(), GetUserFolder(TUserFolder::State),
                    GetUserFolder(TUserFolder::Config));
    return Queue;
}
