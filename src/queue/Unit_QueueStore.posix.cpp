/*
 * Keeps the job queue on disk with POSIX calls: each job is one JSON file under jobs/, and each
 * running job has a claim file under claims/ naming its holder. Every change takes a flock on
 * queue.lock (TLock), reads what it needs afresh, writes new files, renames them into place and
 * then bumps a counter kept in that same lock file. Load, Update, UpdateJobs, Claim, Renew and
 * Finish follow this path, and all but Renew and Finish first turn a leftover queue.json into job
 * files. TQueueRunLock keeps a second, whole-run lock, and TLeaseKeeper renews one claim from its
 * own thread until it is destroyed.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "Unit_QueueJson.h"
#include "Unit_QueueStore.h"
#include "Unit_Slurm.h"
#include "support/Brennvale_Paths.h"
#include "support/Brennvale_ToolzPlatform.h"
#include "support/Unit_TextFile.h"
#include "support/Unit_ThisProcess.h"

namespace {

// Used when QUELLMARK_LEASE_SECONDS is unset or below 2; the keeper then renews every 20 seconds.
constexpr int DefaultLeaseSeconds = 60;
// Far beyond any job's settings, small enough to read into memory.
constexpr std::size_t MaxJobFileBytes = std::size_t(16) << 20;
// Bigger than any queue a person or a folder batch makes (a job takes
// about 600 bytes), small enough to read into memory.
constexpr std::size_t MaxOldQueueBytes = std::size_t(256) << 20;
// Beyond this many files in one change, one sync of the file system costs
// less than a sync per file.
constexpr std::size_t SyncEachUpTo = 4;

// Both job files and claim files end in this, and IsJobFileName requires it, so temporary and
// moved-aside files are never read as jobs.
const char* const JobSuffix = ".json";

// Reads errno, so it must be called before any other call can change errno.
std::string ErrorText() {
    return std::strerror(errno);
}

// Permission and read-only file system errors: the cases where a reader falls back to reading the
// queue without writing.
bool Unwritable(int Error) {
    return Error == EACCES || Error == EPERM || Error == EROFS;
}

std::string FolderMessage(const std::string& Folder) {
    return "The folder " + Folder + " cannot be written: " + ErrorText();
}

// "20261213T163000Z", safe in a file name.
std::string FileNameTime() {
    return NowUtcText("%Y%m%dT%H%M%SZ");
}

// Syncs the folder itself so that the renames and removals in it persist; false when it cannot be
// opened or synced.
bool SyncFolder(const std::string& Folder) {
    TDescriptor Dir(::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return Dir.Get() >= 0 && ::fsync(Dir.Get()) == 0;
}

// Only absolute paths are made, so a relative or empty folder name yields false without touching
// the disk.
bool MakeFolder(const std::string& Folder) {
    // GetUserFolder's "?" names a folder there is none of: never made here.
    return !Folder.empty() && Folder[0] == '/' && ToolzPlatform::MakeFolderPath(Folder);
}

// Path + Suffix + ("-2", "-3", ...) when taken: a name nothing has yet.
std::string FreeName(const std::string& Path, const std::string& Suffix) {
    // Example: with Path "queue.json", the first try is Path+Suffix, and while that exists "-2",
    // "-3" and so on are appended until a name is free.
    std::string Name = Path + Suffix;
    for (int K = 2; ::access(Name.c_str(), F_OK) == 0; ++K)
        Name = Path + Suffix + "-" + std::to_string(K);
    return Name;
}

int64_t NowSeconds() {
    return static_cast<int64_t>(std::time(nullptr));
}

// The holder as indented JSON plus a newline; HolderOfText reads back exactly these keys.
std::string TextOfHolder(const TJobHolder& Holder) {
    const TJson Object = {{"host", Holder.Host},         {"pid", Holder.Pid},
                          {"started", Holder.Started},   {"run_id", Holder.RunId},
                          {"node", Holder.Node},         {"slurm_job", Holder.SlurmJob},
                          {"until", Holder.Until}};
    return JsonText(Object, 2) + "\n";
}

std::optional<TJobHolder> HolderOfText(const std::string& Text) {
    // Parsing without exceptions: bad text gives a discarded value that is not an object, hence
    // nullopt.
    const TJson Object = TJson::parse(Text, nullptr, false);
    if (!Object.is_object())
        return std::nullopt;
    // host and run_id are read without a fallback, so a claim missing either (or any field of the
    // wrong type) ends in the shape error and nullopt.
    try {
        TJobHolder Holder;
        Holder.Host = JsonTextOf(Object, "host");
        Holder.Pid = int64_t(JsonNumberOf(Object, "pid", 0));
        Holder.Started = int64_t(JsonNumberOf(Object, "started", 0));
        Holder.RunId = JsonTextOf(Object, "run_id");
        Holder.Node = JsonTextOf(Object, "node", "");
        Holder.SlurmJob = JsonTextOf(Object, "slurm_job", "");
        Holder.Until = int64_t(JsonNumberOf(Object, "until", 0));
        return Holder;
    } catch (const TJsonShapeError&) {
        return std::nullopt;
    }
}

std::string EnvText(const char* Name) {
    const char* Value = std::getenv(Name);
    return Value ? Value : "";
}

// The claim this process writes: the start ticks let HolderAlive tell this process from a later
// one that reuses its pid, and Until is now plus one lease.
TJobHolder ThisProcessHolds(const std::string& RunId) {
    TJobHolder Holder;
    Holder.Host = ThisHostName();
    Holder.Pid = ::getpid();
    Holder.Started = ProcessStartTicks(Holder.Pid);
    Holder.RunId = RunId;
    Holder.Node = EnvText("SLURMD_NODENAME");
    Holder.SlurmJob = ThisSlurmJob();
    Holder.Until = NowSeconds() + LeaseSeconds();
    return Holder;
}

// Slurm runs one instance of a job at a time: a holder that was this very
// Slurm job is an earlier instance that Slurm gave up (a dead node, a
// requeue), however long its lease would still run.
bool RestartedBySlurm(const TJobHolder& Holder) {
    // An empty Slurm job of our own never matches, so outside Slurm this is always false.
    const std::string Mine = ThisSlurmJob();
    return !Mine.empty() && Holder.SlurmJob == Mine;
}

std::string ClaimPath(const std::string& Root, const std::string& Id) {
    return Root + PathDelim + "claims" + PathDelim + Id + JobSuffix;
}

// Text into Path by a new file renamed over it: a reader sees all or none.
bool ReplaceFile(const std::string& Path, const std::string& Text, bool Sync) {
    const std::string Temp = Path + ".new-" + UniqueWriterTag();
    TDescriptor File(::open(Temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    const bool Written = File.Get() >= 0 && WriteAllTo(File.Get(), Text) &&
                         (!Sync || ::fsync(File.Get()) == 0) && File.Close() &&
                         ::rename(Temp.c_str(), Path.c_str()) == 0;
    if (!Written)
        ::unlink(Temp.c_str());
    return Written;
}

} // namespace

// An empty variable counts as unset.
std::string QueueFolder() {
    const std::string Chosen = EnvText("QUELLMARK_QUEUE_DIR");
    return Chosen.empty() ? GetUserFolder(TUserFolder::State) : Chosen;
}

std::string HistoryFilePath() {
    return QueueFolder() + PathDelim + "history.jsonl";
}

// atoi gives 0 for text that is not a number, so "abc" or "1" both fall back to 60.
int LeaseSeconds() {
    const std::string Text = EnvText("QUELLMARK_LEASE_SECONDS");
    const int Chosen = std::atoi(Text.c_str());
    return Chosen >= 2 ? Chosen : DefaultLeaseSeconds;
}

// Since '/' and '.' are excluded, a file name built from a safe id cannot climb out of its folder;
// "a/b", "..", "" and a 65-character id are refused.
bool IsJobIdSafe(const std::string& Id) {
    return !Id.empty() && Id.size() <= 64 && std::all_of(Id.begin(), Id.end(), [](char C) {
        return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') ||
               C == '-' || C == '_';
    });
}

// A missing, oversized or unparsable claim file all give nullopt, which callers treat as having no
// holder.
std::optional<TJobHolder> ReadJobHolder(const std::string& Folder, const std::string& Id) {
    std::string Text;
    std::string Why;
    if (ReadRegularFile(ClaimPath(Folder, Id), MaxJobFileBytes, Text, Why) != TFileRead::Read)
        return std::nullopt;
    return HolderOfText(Text);
}

// On this host the process must still exist with the same start ticks; a holder with Started 0 is
// never alive here. Elsewhere only the clock counts: with Until 1000, it is alive at 1000 and dead
// at 1001.
bool HolderAlive(const TJobHolder& Holder) {
    if (Holder.Host == ThisHostName())
        return Holder.Started != 0 && ProcessStartTicks(Holder.Pid) == Holder.Started;
    return NowSeconds() <= Holder.Until;
}

// A lock on queue.lock for one read-modify-write (exclusive) or one read
// (shared); dropped with the object. The file also counts the changes, so
// that readers see that the queue changed without reading every job. In a
// folder nobody may write, a reader gets a shared lock on an existing lock
// file, or reads unlocked: writers rename whole files into place, so an
// unlocked reader sees each job whole too.
class TQueueStore::TLock {
  public:
    // First try creates queue.lock; ENOENT means the folder is missing, so it is made and the open
    // is retried once.
    TLock(const std::string& Root, bool Exclusive) : Path(Root + PathDelim + "queue.lock") {
        File = TDescriptor(Open());
        if (File.Get() < 0 && errno == ENOENT && MakeFolder(Root))
            File = TDescriptor(Open());
        // Only a shared lock may fall back to read-only; if even the read-only open fails, Locked
        // is set anyway and the caller reads unlocked.
        if (File.Get() < 0 && !Exclusive && Unwritable(errno)) {
            ReadOnly = true;
            File = TDescriptor(::open(Path.c_str(), O_RDONLY | O_CLOEXEC));
            Locked = File.Get() < 0 || Take(LOCK_SH);
            return;
        }
        if (File.Get() >= 0)
            Locked = Take(Exclusive ? LOCK_EX : LOCK_SH);
    }
    bool Locked = false;
    // The folder cannot take a new file: the queue is only read.
    bool ReadOnly = false;

    // 0 when there is no lock file or it is empty.
    uint64_t Generation() const { return File.Get() >= 0 ? GenerationOf(File.Get()) : 0; }
    // Writes the next count at offset 0 and cuts the file to that length so no old bytes follow
    // it; the new count is returned even if the write failed.
    uint64_t Bump() {
        const uint64_t Next = Generation() + 1;
        const std::string Text = std::to_string(Next) + "\n";
        if (::pwrite(File.Get(), Text.data(), Text.size(), 0) == ssize_t(Text.size()))
            (void)::ftruncate(File.Get(), off_t(Text.size()));
        return Next;
    }
    // Reads at most 23 bytes: enough for any 64-bit decimal count and its newline.
    static uint64_t GenerationOf(int Fd) {
        char Text[24] = {};
        const ssize_t Read = ::pread(Fd, Text, sizeof Text - 1, 0);
        return Read > 0 ? std::strtoull(Text, nullptr, 10) : 0;
    }

  private:
    int Open() const { return ::open(Path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); }
    // Blocks until granted, retrying when a signal interrupts the wait.
    bool Take(int Operation) {
        int Result;
        do
            Result = ::flock(File.Get(), Operation);
        while (Result != 0 && errno == EINTR);
        return Result == 0;
    }

    std::string Path;
    TDescriptor File;
};

TQueueStore::TQueueStore(std::string Folder) : Root(std::move(Folder)) {}

std::string TQueueStore::JobsFolder() const {
    return Root + PathDelim + "jobs";
}

std::string TQueueStore::HistoryPath() const {
    return Root + PathDelim + "history.jsonl";
}

// The folder is made on every call; a failure to make it is not reported here.
std::string TQueueStore::JobLogPath(const std::string& Id) const {
    const std::string Logs = Root + PathDelim + "logs";
    // Made here so that the log's writer finds its folder.
    MakeFolder(Logs);
    return Logs + PathDelim + Id + ".log";
}

// Swapping hands over the messages and leaves the store's list empty in one step.
std::vector<std::string> TQueueStore::TakeMessages() {
    std::vector<std::string> Taken;
    Taken.swap(Messages);
    return Taken;
}

void TQueueStore::Tell(std::string Message) {
    Messages.push_back(std::move(Message));
}

namespace {

// Dot-files, "x.json.new-..." temporaries and ".unreadable-..." files are all rejected, as is any
// name whose stem is not a safe id.
bool IsJobFileName(const std::string& Name) {
    return Name.size() > std::strlen(JobSuffix) && Name[0] != '.' && Name.ends_with(JobSuffix) &&
           IsJobIdSafe(Name.substr(0, Name.size() - std::strlen(JobSuffix)));
}

// A folder that cannot be opened gives an empty list, the same as an empty queue.
std::vector<std::string> JobFileNames(const std::string& Folder) {
    std::vector<std::string> Names;
    DIR* Dir = ::opendir(Folder.c_str());
    if (!Dir)
        return Names;
    while (const dirent* Entry = ::readdir(Dir))
        if (IsJobFileName(Entry->d_name))
            Names.emplace_back(Entry->d_name);
    ::closedir(Dir);
    return Names;
}

// Ties in Order fall to the time added and then the id, so the sort gives one sequence on every
// host.
bool BeforeInQueue(const TQueueJob& A, const TQueueJob& B) {
    return std::tie(A.Order, A.Added, A.Id) < std::tie(B.Order, B.Added, B.Id);
}

// The orders the jobs had, dealt out again in their new sequence: a job
// moved changes places with the ones it passed, and a job added with no
// order of its own comes last.
void DealOutOrders(TQueue& Queue) {
    // A job with Order 0 is given a fresh order before the orders are gathered.
    std::vector<int64_t> Orders;
    for (TQueueJob& Job : Queue.Jobs) {
        if (Job.Order == 0)
            Job.Order = NewJobOrder();
        Orders.push_back(Job.Order);
    }
    // Example: after a move the sequence is B(20), A(10), C(30); the sorted orders 10, 20, 30 go
    // out by position, so B gets 10, A gets 20 and only those two files change.
    std::sort(Orders.begin(), Orders.end());
    for (size_t I = 0; I < Queue.Jobs.size(); ++I)
        Queue.Jobs[I].Order = Orders[I];
}

} // namespace

// Read without any flock: a glance, so a writer may be between its renames and its bump.
std::string TQueueStore::Stamp() const {
    std::string Stamp;
    TDescriptor File(
        ::open((Root + PathDelim + "queue.lock").c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (File.Get() >= 0)
        Stamp = std::to_string(TLock::GenerationOf(File.Get()));
    // An earlier build's queue.json, which the next read takes over.
    if (::access((Root + PathDelim + "queue.json").c_str(), F_OK) == 0)
        Stamp += "+old";
    return Stamp;
}

// Stamp is compared as text, so a pending queue.json ("+old") also reads as a change.
bool TQueueStore::ChangedElsewhere() const {
    return OthersWrote || Stamp() != std::to_string(KnownGeneration);
}

// A count other than the one last seen means another process wrote since this object's read; then
// the count is bumped and remembered as this object's own.
void TQueueStore::NoteChange(TLock& Lock) {
    if (Lock.Generation() != KnownGeneration)
        OthersWrote = true;
    KnownGeneration = Lock.Bump();
}

// An earlier build's queue.json becomes job files once; the file stays
// beside them under another name. Jobs it holds that are already there
// (a takeover cut short) are left as they are.
bool TQueueStore::TakeOverOldQueue() {
    // The unlocked check keeps the common case (no old file) free of any lock.
    const std::string Old = Root + PathDelim + "queue.json";
    if (::access(Old.c_str(), F_OK) != 0)
        return true;
    TLock Lock(Root, true);
    if (!Lock.Locked)
        return false;
    std::string Text;
    std::string Error;
    TQueue Queue;
    std::string Note;
    const TFileRead Read = ReadRegularFile(Old, MaxOldQueueBytes, Text, Error);
    // Gone after taking the lock: another process took it over meanwhile.
    if (Read == TFileRead::Missing)
        return true;
    std::string Aside;
    if (Read == TFileRead::Read && QueueFromJson(Text, Queue, Error, &Note)) {
        if (!Note.empty())
            Messages.push_back(Note);
        std::vector<const TQueueJob*> New;
        // Orders start at one fresh base and rise with the file's position, so the old sequence is
        // kept.
        const int64_t Base = NewJobOrder();
        for (size_t I = 0; I < Queue.Jobs.size(); ++I) {
            TQueueJob& Job = Queue.Jobs[I];
            if (!IsJobIdSafe(Job.Id))
                Job.Id = NewJobId();
            Job.Order = Base + int64_t(I);
            // A job file already present wins over the old file's copy, so repeating a cut-short
            // takeover does not overwrite later changes.
            if (::access((JobsFolder() + PathDelim + Job.Id + JobSuffix).c_str(), F_OK) != 0)
                New.push_back(&Job);
        }
        // On failure queue.json stays where it is, so the next call tries the whole takeover
        // again.
        if (!WriteJobs(New))
            return false;
        Aside = FreeName(Old, ".taken-over-" + FileNameTime());
    } else {
        Aside = FreeName(Old, ".unreadable-" + FileNameTime());
        Messages.push_back("The queue file could not be read and was moved to " + Aside + ". (" +
                           Error + ")");
    }
    // The old file is renamed only after its jobs are written; a failed rename leaves it to be
    // taken over again.
    if (::rename(Old.c_str(), Aside.c_str()) != 0) {
        Messages.push_back("The queue file " + Old + " could not be moved aside: " + ErrorText());
        return false;
    }
    NoteChange(Lock);
    return true;
}

bool TQueueStore::ReadJob(const std::string& Id, TQueueJob& Job, bool& Exists) {
    Exists = false;
    // An unsafe id counts as a missing job, before any path is built from it.
    if (!IsJobIdSafe(Id))
        return true;
    const std::string Path = JobsFolder() + PathDelim + Id + JobSuffix;
    std::string Text;
    std::string Error;
    switch (ReadRegularFile(Path, MaxJobFileBytes, Text, Error)) {
    case TFileRead::Missing:
        return true;
    case TFileRead::Read:
        // A file that is present but cannot be parsed falls through to the message and returns
        // false, unlike a missing one.
        if (JobFromFileText(Text, Job, Error)) {
            Exists = true;
            return true;
        }
        break;
    case TFileRead::Failed:
    case TFileRead::Refused:
        break;
    }
    Messages.push_back("The job file " + Path + " could not be read (" + Error + ").");
    return false;
}

// False when the folder cannot be listed; a job file that cannot be read is
// moved aside (when MayMove) and the others are read.
bool TQueueStore::ReadAll(TQueue& Queue, bool MayMove) {
    // The queue is cleared first so nothing from the caller's value survives.
    Queue = {};
    for (const std::string& Name : JobFileNames(JobsFolder())) {
        const std::string Path = JobsFolder() + PathDelim + Name;
        std::string Text;
        std::string Error;
        TQueueJob Job;
        const TFileRead Read = ReadRegularFile(Path, MaxJobFileBytes, Text, Error);
        if (Read == TFileRead::Missing)
            continue; // finished and removed meanwhile
        if (Read == TFileRead::Read && JobFromFileText(Text, Job, Error)) {
            Queue.Jobs.push_back(std::move(Job));
            continue;
        }
        // A read-only reader cannot rename, so the bad file stays and is only reported.
        if (!MayMove) {
            Messages.push_back("The job file " + Path + " could not be read (" + Error + ").");
            continue;
        }
        const std::string Aside = FreeName(Path, ".unreadable-" + FileNameTime());
        if (::rename(Path.c_str(), Aside.c_str()) == 0)
            Messages.push_back("The job file could not be read and was moved to " + Aside + ". (" +
                               Error + ")");
        else
            Messages.push_back("The job file " + Path + " could not be read (" + Error +
                               ") nor moved aside: " + ErrorText());
    }
    // The directory listing has no order; sorting gives queue order.
    std::sort(Queue.Jobs.begin(), Queue.Jobs.end(), BeforeInQueue);
    return true;
}

// Every job to a new file first; one sync covers many; then the renames.
bool TQueueStore::WriteJobs(const std::vector<const TQueueJob*>& Jobs) {
    // Nothing to write leaves the folder untouched, and is not made either.
    if (Jobs.empty())
        return true;
    if (!MakeFolder(JobsFolder())) {
        Messages.push_back(FolderMessage(Root));
        return false;
    }
    // Example: 3 jobs get an fsync each; 10 jobs get one syncfs of the whole file system after all
    // are written.
    const bool SyncEach = Jobs.size() <= SyncEachUpTo;
    std::vector<std::pair<std::string, std::string>> Renames;
    bool Written = true;
    for (const TQueueJob* Job : Jobs) {
        const std::string Path = JobsFolder() + PathDelim + Job->Id + JobSuffix;
        const std::string Temp = Path + ".new-" + UniqueWriterTag();
        TDescriptor File(::open(Temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        // A permission or read-only error stops at once with a folder message; nothing was added
        // to Renames, so nothing is left to clean up.
        if (File.Get() < 0 && Unwritable(errno)) {
            Messages.push_back(FolderMessage(JobsFolder()));
            Written = false;
            break;
        }
        // Recorded before the write so that a failed write still has its temporary unlinked below.
        Renames.emplace_back(Temp, Path);
        Written = File.Get() >= 0 && WriteAllTo(File.Get(), JobFileText(*Job)) &&
                  (!SyncEach || ::fsync(File.Get()) == 0) && File.Close();
        if (!Written) {
            Messages.push_back("The job file " + Path + " could not be written: " + ErrorText());
            break;
        }
    }
    if (Written && !SyncEach) {
        TDescriptor Dir(::open(JobsFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        Written = Dir.Get() >= 0 && ::syncfs(Dir.Get()) == 0;
        if (!Written)
            Messages.push_back("The queue could not be written: " + ErrorText());
    }
    // Runs only once every new file is complete and synced, so a test can observe the state
    // between writing and renaming.
    if (Written && BeforeRename)
        BeforeRename();
    // Renames happen in order; after the first failure the rest are not renamed but unlinked,
    // while those already renamed stay.
    for (const auto& [Temp, Path] : Renames) {
        if (Written && ::rename(Temp.c_str(), Path.c_str()) != 0) {
            Messages.push_back("The job file " + Path + " could not be written: " + ErrorText());
            Written = false;
        }
        if (!Written)
            ::unlink(Temp.c_str());
    }
    // The folder sync runs even after a failure so that the renames that were made persist.
    SyncFolder(JobsFolder());
    return Written;
}

bool TQueueStore::RemoveJob(const std::string& Id) {
    ::unlink(ClaimPath(Root, Id).c_str());
    const std::string Path = JobsFolder() + PathDelim + Id + JobSuffix;
    if (::unlink(Path.c_str()) != 0 && errno != ENOENT) {
        Messages.push_back("The job file " + Path + " could not be removed: " + ErrorText());
        return false;
    }
    return true;
}

// Only running jobs are given a holder; a running job whose claim cannot be read gets nullopt.
void TQueueStore::AttachHolders(TQueue& Queue) {
    for (TQueueJob& Job : Queue.Jobs)
        if (Job.State == TJobState::Running)
            Job.Holder = ReadJobHolder(Root, Job.Id);
}

TQueue TQueueStore::Load() {
    // Its result is not checked: an old file that cannot be taken over still leaves the job files
    // to load.
    TakeOverOldQueue();
    const TLock Lock(Root, false);
    if (!Lock.Locked) {
        Messages.push_back("The queue could not be locked: " + ErrorText());
        return {};
    }
    TQueue Queue;
    // Files are moved aside only when the lock was taken on a writable folder.
    ReadAll(Queue, !Lock.ReadOnly);
    AttachHolders(Queue);
    // Reading resets what this object knows, so later changes by others show in ChangedElsewhere.
    KnownGeneration = Lock.Generation();
    OthersWrote = false;
    return Queue;
}

bool TQueueStore::Update(const std::function<void(TQueue&)>& Change) {
    if (!TakeOverOldQueue())
        return false;
    TLock Lock(Root, true);
    if (!Lock.Locked) {
        Messages.push_back(Unwritable(errno) ? FolderMessage(Root)
                                             : "The queue could not be locked: " + ErrorText());
        return false;
    }
    TQueue Queue;
    // Reading under the exclusive lock means Change sees every other process's finished writes.
    if (!ReadAll(Queue, true))
        return false;
    // Each job's file text before Change, by id: jobs whose text stays equal are not rewritten,
    // and ids still here at the end were removed by Change.
    std::map<std::string, std::string> Before;
    for (const TQueueJob& Job : Queue.Jobs)
        Before[Job.Id] = JobFileText(Job);
    Change(Queue);
    // Orders are dealt out after Change so that a reorder by Change touches only the jobs it
    // moved.
    DealOutOrders(Queue);
    std::vector<const TQueueJob*> Changed;
    for (const TQueueJob& Job : Queue.Jobs) {
        const auto Found = Before.find(Job.Id);
        if (Found == Before.end() || Found->second != JobFileText(Job))
            Changed.push_back(&Job);
        if (Found != Before.end())
            Before.erase(Found);
    }
    // Changed points into Queue.Jobs, which is not touched again until the write is done.
    bool Saved = WriteJobs(Changed);
    // After the first failure the && stops any further removal.
    for (const auto& [Id, Text] : Before)
        Saved = Saved && RemoveJob(Id);
    // The count is bumped only when some file was written or removed, so a no-op Update does not
    // look like a change to other windows.
    if (!Changed.empty() || !Before.empty())
        NoteChange(Lock);
    return Saved;
}

bool TQueueStore::UpdateJob(const std::string& Id,
                            const std::function<bool(TQueueJob&)>& Change) {
    return UpdateJobs({Id}, Change);
}

bool TQueueStore::UpdateJobs(const std::vector<std::string>& Ids,
                             const std::function<bool(TQueueJob&)>& Change) {
    if (!TakeOverOldQueue())
        return false;
    TLock Lock(Root, true);
    if (!Lock.Locked) {
        Messages.push_back("The queue could not be locked: " + ErrorText());
        return false;
    }
    std::vector<TQueueJob> Changed;
    Changed.reserve(Ids.size());
    // Each job is read from disk under the lock, so Change sees its latest saved state; a read
    // failure ends the call before anything is written.
    for (const std::string& Id : Ids) {
        TQueueJob Job;
        bool Exists = false;
        if (!ReadJob(Id, Job, Exists))
            return false;
        // A job removed meanwhile stays removed.
        if (Exists && Change(Job))
            Changed.push_back(std::move(Job));
    }
    // No change wanted means no write and no bump.
    if (Changed.empty())
        return true;
    std::vector<const TQueueJob*> Written;
    for (const TQueueJob& Job : Changed)
        Written.push_back(&Job);
    const bool Saved = WriteJobs(Written);
    // The count is bumped even when the write failed, since some renames may already have been
    // made.
    NoteChange(Lock);
    return Saved;
}

bool TQueueStore::WithLock(const std::function<void()>& Action) {
    TLock Lock(Root, true);
    if (!Lock.Locked) {
        Messages.push_back("The queue could not be locked: " + ErrorText());
        return false;
    }
    // The count is not bumped: Action changes no job file.
    Action();
    return true;
}

TClaimResult TQueueStore::Claim(const std::string& Id,
                                const std::function<void(TQueueJob&)>& Start, TQueueJob& Job) {
    if (!TakeOverOldQueue())
        return TClaimResult::Failed;
    TLock Lock(Root, true);
    if (!Lock.Locked) {
        Messages.push_back("The queue could not be locked: " + ErrorText());
        return TClaimResult::Failed;
    }
    TQueueJob Saved;
    bool Exists = false;
    if (!ReadJob(Id, Saved, Exists))
        return TClaimResult::Failed;
    if (!Exists)
        return TClaimResult::Missing;
    // A running job is taken over only when its claim is unreadable, its holder is not alive, or
    // it is an earlier instance of this same Slurm job.
    if (Saved.State == TJobState::Running) {
        const std::optional<TJobHolder> Holder = ReadJobHolder(Root, Id);
        if (Holder && HolderAlive(*Holder) && !RestartedBySlurm(*Holder))
            return TClaimResult::Held;
    } else if (Saved.State != TJobState::Waiting) {
        return TClaimResult::NotWaiting;
    }
    // Start sets the new run id that the claim below carries.
    Start(Saved);
    const TJobHolder Holder = ThisProcessHolds(Saved.RunId);
    // The node shown is Slurm's node name when set, else the host name.
    Saved.Node = Holder.Node.empty() ? Holder.Host : Holder.Node;
    Saved.SlurmJob = Holder.SlurmJob;
    // The claim is written and synced before the job file, so a job saved as running under this
    // run id already has its claim on disk.
    if (!MakeFolder(Root + PathDelim + "claims") ||
        !ReplaceFile(ClaimPath(Root, Id), TextOfHolder(Holder), true)) {
        Messages.push_back("The claim of the job " + Id + " could not be written: " + ErrorText());
        return TClaimResult::Failed;
    }
    // If the job file cannot be written, the claim is taken back, leaving the job as it was before
    // the claim.
    if (!WriteJobs({&Saved})) {
        ::unlink(ClaimPath(Root, Id).c_str());
        return TClaimResult::Failed;
    }
    NoteChange(Lock);
    Saved.Holder = Holder;
    Job = std::move(Saved);
    return TClaimResult::Claimed;
}

// Renewing rewrites only Until; every other field of the claim is kept as read.
bool TQueueStore::Renew(const std::string& Id, const std::string& RunId) {
    TLock Lock(Root, true);
    if (!Lock.Locked)
        return true; // no news is no loss: the next renewal tries again
    std::optional<TJobHolder> Holder = ReadJobHolder(Root, Id);
    // A missing claim or one naming another run means this run no longer holds the job.
    if (!Holder || Holder->RunId != RunId)
        return false;
    Holder->Until = NowSeconds() + LeaseSeconds();
    // Not synced: a lost renewal costs at most an early takeover after a
    // crash of the whole machine, which ended the run anyway.
    ReplaceFile(ClaimPath(Root, Id), TextOfHolder(*Holder), false);
    return true;
}

bool TQueueStore::Finish(const std::string& Id, const std::string& RunId,
                         const std::function<void(TQueueJob&)>& End) {
    TLock Lock(Root, true);
    if (!Lock.Locked) {
        Messages.push_back("The queue could not be locked: " + ErrorText());
        return false;
    }
    const std::optional<TJobHolder> Holder = ReadJobHolder(Root, Id);
    TQueueJob Job;
    bool Exists = false;
    if (!ReadJob(Id, Job, Exists))
        return false;
    // Taken over when the claim names another run, or the job file carries another run id; a
    // missing claim alone is not.
    const bool TakenOver = (Holder && Holder->RunId != RunId) || (Exists && Job.RunId != RunId);
    if (TakenOver) {
        Messages.push_back("The job " + Id +
                           " was taken over by another process; this run's end is not saved.");
        return false;
    }
    bool Saved = true;
    // A job removed meanwhile is not written again, but its claim is still dropped and the call
    // succeeds.
    if (Exists) {
        End(Job);
        Saved = WriteJobs({&Job});
    }
    ::unlink(ClaimPath(Root, Id).c_str());
    NoteChange(Lock);
    return Saved;
}

// Counts through a temporary store's Load; the messages it gathers go with the store.
size_t WaitingJobCount(const std::string& Folder) {
    TQueueStore Store(Folder);
    const TQueue Queue = Store.Load();
    return static_cast<size_t>(
        std::count_if(Queue.Jobs.begin(), Queue.Jobs.end(),
                      [](const TQueueJob& Job) { return Job.State == TJobState::Waiting; }));
}

TQueueRunLock::TQueueRunLock(const std::string& Folder)
    : LockPath(Folder + PathDelim + "queue.running.lock") {}

TQueueRunLock::~TQueueRunLock() {
    if (Descriptor >= 0)
        ::close(Descriptor);
}

// A second call after success returns true without opening the file again.
bool TQueueRunLock::TryAcquire() {
    if (Descriptor >= 0)
        return true;
    MakeFolder(GetFileDirectory(LockPath));
    TDescriptor File(::open(LockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (File.Get() < 0) {
        Trouble = FolderMessage(GetFileDirectory(LockPath));
        return false;
    }
    // LOCK_NB makes a busy lock fail at once; Trouble then stays empty, which tells busy apart
    // from a file that could not be made.
    if (::flock(File.Get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    // Release hands the descriptor to this object, so the file and the lock stay open until the
    // destructor closes it.
    Descriptor = File.Release();
    return true;
}

struct TLeaseKeeper::TState {
    std::string Folder;
    std::string Id;
    std::string RunId;
    std::mutex Guard;
    std::condition_variable Wake;
    bool Stopping = false;
    bool Lost = false;
    std::thread Worker;

    void Run() {
        // A third of the lease: with 60 seconds, every 20000 ms, so two renewals may be lost
        // before the lease runs out.
        const auto Every = std::chrono::milliseconds(LeaseSeconds() * 1000 / 3);
        std::unique_lock<std::mutex> Held(Guard);
        // wait_for returns true only when Stopping is set; a timeout gives false and one more
        // renewal.
        while (!Wake.wait_for(Held, Every, [this] { return Stopping; })) {
            // The mutex is released during the renewal so that Lost() and the destructor are not
            // blocked by the queue's file lock.
            Held.unlock();
            TQueueStore Store(Folder);
            const bool Kept = Store.Renew(Id, RunId);
            Held.lock();
            // A renewal that finds the claim taken over ends the thread; no later renewal is
            // tried.
            if (!Kept) {
                Lost = true;
                return;
            }
        }
    }
};

TLeaseKeeper::TLeaseKeeper(const std::string& Folder, std::string Id, std::string RunId)
    : State(std::make_unique<TState>()) {
    State->Folder = Folder;
    State->Id = std::move(Id);
    State->RunId = std::move(RunId);
    // The thread starts last, after every field it reads has been set.
    State->Worker = std::thread([this] { State->Run(); });
}

TLeaseKeeper::~TLeaseKeeper() {
    {
        // Stopping is set under the mutex so the waiting thread cannot miss it between its check
        // and its wait.
        const std::lock_guard<std::mutex> Held(State->Guard);
        State->Stopping = true;
    }
    State->Wake.notify_all();
    // Joining waits out any renewal in progress, so no renewal runs after the keeper is gone.
    State->Worker.join();
}

bool TLeaseKeeper::Lost() const {
    const std::lock_guard<std::mutex> Held(State->Guard);
    return State->Lost;
}
