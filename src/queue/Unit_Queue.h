#pragma once
// The saved job queue: queue.json in the program's state folder, shared by
// the window and any number of quellmark-cli processes. Every change is a
// read-modify-write under a lock beside the file, written to a new file and
// renamed over the old one, so that a reader sees the old file or the new
// one, and no change of another process is lost.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "encode/Unit_EncodeJob.h"

enum class TJobState { Waiting, Running, Completed, Failed, Aborted, Skipped };
// The file's word: "waiting", "running", ...
const char* JobStateName(TJobState State);
// False for a word that names no state.
bool JobStateOfName(const std::string& Name, TJobState& State);

// A job of the queue: the encode job (its Pass unused) and its place in
// the queue.
struct TQueueJob : TEncodeJob {
    std::string Id;
    TJobState State = TJobState::Waiting;
    bool FirstPassDone = false;
    // ISO 8601 UTC ("2026-12-13T16:30:00Z"); Finished "" while not finished.
    std::string Added;
    std::string Finished;
    // The run that last picked the job: its history line carries the same
    // id, so that a run killed after that line can be told from one
    // killed before it.
    std::string RunId;
    // Keys of the job the program does not know (JSON object text).
    std::string UnknownKeys;
};

struct TQueue {
    std::vector<TQueueJob> Jobs;
    // Top-level keys the program does not know (JSON object text).
    std::string UnknownKeys;

    // Null when no job has Id.
    TQueueJob* Find(const std::string& Id);
    const TQueueJob* Find(const std::string& Id) const;
};

std::string QueueFilePath();
std::string HistoryFilePath();

// "2026-12-13T16:30:00Z" for now.
std::string NowIso8601();
// 16 hex digits from a random source.
std::string NewJobId();
// A new waiting job, added now, with a fresh id.
TQueueJob NewQueueJob(const TEncodeJob& Job);
// New jobs for these sources and outputs (a folder batch's), each with
// Like's settings.
std::vector<TQueueJob>
NewQueueJobs(const std::vector<std::pair<std::string, std::string>>& SourcesAndOutputs,
             const TEncodeJob& Like);

// queue.json as text, and back. Parse returns false (with Error) for bad
// JSON, a wrong shape, nesting past any real file's or an unknown version;
// Note tells of jobs whose copied id it renamed ("" for none).
std::string QueueToJson(const TQueue& Queue);
bool QueueFromJson(const std::string& Text, TQueue& Queue, std::string& Error,
                   std::string* Note = nullptr);

// The identity of the file as it is now (inode, time and size), "" when
// there is none: a window compares it to see that another process changed
// the queue.
std::string QueueFileStamp(const std::string& Path);

// The waiting jobs in the file, read without the lock and without moving
// a bad file aside (a glance for a button); 0 when it cannot be read.
size_t WaitingJobCount(const std::string& Path);

class TQueueStore {
  public:
    explicit TQueueStore(std::string Path = QueueFilePath());

    // The queue as saved; empty when there is no file. An unreadable file is
    // moved aside (with a message) and the queue starts empty.
    TQueue Load();
    // Re-reads the file under the lock, applies Change and saves. False when
    // the lock or the write failed (a message says why); the file is then
    // unchanged.
    bool Update(const std::function<void(TQueue&)>& Change);
    // The messages since the last call, oldest first.
    std::vector<std::string> TakeMessages();
    // Adds a message of the caller's to the ones the store keeps.
    void Tell(std::string Message);
    const std::string& Path() const { return FilePath; }
    // Tests: runs between writing the new file and renaming it.
    std::function<void()> BeforeRename;

  private:
    bool ReadLocked(TQueue& Queue, bool MayMove = true);
    bool MoveAside(const std::string& Error);
    bool WriteLocked(const TQueue& Queue);

    std::string FilePath;
    std::vector<std::string> Messages;
};

// Held for as long as a queue runs, by one process at a time (a lock on
// queue.running.lock beside the queue file); the kernel drops it when the
// process dies.
class TQueueRunLock {
  public:
    explicit TQueueRunLock(const std::string& QueuePath = QueueFilePath());
    ~TQueueRunLock();
    TQueueRunLock(const TQueueRunLock&) = delete;
    TQueueRunLock& operator=(const TQueueRunLock&) = delete;

    // False when another process holds it, or when the lock file cannot be
    // made: Problem then says so.
    bool TryAcquire();
    bool Held() const { return Descriptor >= 0; }
    const std::string& Problem() const { return Trouble; }

  private:
    std::string LockPath;
    std::string Trouble;
    int Descriptor = -1;
};
