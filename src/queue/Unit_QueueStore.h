#pragma once
// The saved job queue: a folder (the state folder, or one that several
// machines share) with one file per job in jobs/, each change written to a
// new file and renamed into place, so that a change costs the same however
// long the queue is, and a reader sees each job whole. A lock beside the
// jobs serialises each read-modify-write; a lease in claims/, renewed by
// the process that runs the job, tells which process on which host holds a
// running job, and for how long it may be trusted without news.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Unit_Queue.h"

// QUELLMARK_QUEUE_DIR when set (quellmark-cli's --queue-dir sets it), else
// the state folder.
std::string QueueFolder();

// How long a claim holds without renewal; its holder renews it three times
// as often. QUELLMARK_LEASE_SECONDS, when set to 2 or more, overrides it.
int LeaseSeconds();

// True when Id may name a job file: letters, digits, '-' and '_', at most
// 64 of them.
bool IsJobIdSafe(const std::string& Id);

enum class TClaimResult {
    Claimed,
    // Another process that is alive (or whose lease runs) holds the job.
    Held,
    // The job has ended, or waits for nobody (a state that never runs).
    NotWaiting,
    Missing,
    // The lock or a write failed: a message says why.
    Failed,
};

class TQueueStore {
  public:
    explicit TQueueStore(std::string Folder = QueueFolder());

    // The queue as saved, in queue order, each running job with its
    // holder; empty when there is none. Job files that cannot be read are
    // moved aside (with a message).
    TQueue Load();
    // Re-reads every job under the lock, applies Change and saves the jobs
    // it changed, added or removed. False when the lock or a write failed
    // (a message says why). Its cost grows with the queue: for what the
    // user does to many jobs at once.
    bool Update(const std::function<void(TQueue&)>& Change);
    // Re-reads one job under the lock and saves it when Change returns true.
    // False when there is no such job or the write failed. Its cost does not
    // grow with the queue.
    bool UpdateJob(const std::string& Id, const std::function<bool(TQueueJob&)>& Change);
    // UpdateJob for each of Ids under one lock, the files flushed together:
    // for a hand-over of many jobs. Its cost grows with Ids, not the queue.
    bool UpdateJobs(const std::vector<std::string>& Ids,
                    const std::function<bool(TQueueJob&)>& Change);

    // Takes Id for this process: a waiting job, or a running one whose
    // holder is gone. Start marks it (running, a new run id) before it is
    // saved with a claim of this process; Job is then the job as saved.
    TClaimResult Claim(const std::string& Id, const std::function<void(TQueueJob&)>& Start,
                       TQueueJob& Job);
    // Renews this process's claim of Id for its run RunId; false when the
    // claim is no longer this run's (taken over) or the write failed.
    bool Renew(const std::string& Id, const std::string& RunId);
    // Applies End to the job of this run and drops the claim; false when
    // another process took the job over (nothing is then written) or a
    // write failed.
    bool Finish(const std::string& Id, const std::string& RunId,
                const std::function<void(TQueueJob&)>& End);
    // Runs Action under the queue's lock (the history's appends take it,
    // so that hosts sharing the folder do not interleave); false when the
    // lock could not be taken.
    bool WithLock(const std::function<void()>& Action);

    // Changes whenever any process changes the queue: a window compares it
    // to reload. "" when nothing was ever saved.
    std::string Stamp() const;
    // True when a process other than this object changed the queue since
    // this object last read or wrote it.
    bool ChangedElsewhere() const;

    // The messages since the last call, oldest first.
    std::vector<std::string> TakeMessages();
    // Adds a message of the caller's to the ones the store keeps.
    void Tell(std::string Message);

    const std::string& Folder() const { return Root; }
    std::string JobsFolder() const;
    std::string HistoryPath() const;
    // Where a queue job's log goes, one per job.
    std::string JobLogPath(const std::string& Id) const;

    // Tests: runs between writing a job's new file and renaming it.
    std::function<void()> BeforeRename;

  private:
    class TLock;
    bool TakeOverOldQueue();
    bool ReadAll(TQueue& Queue, bool MayMove);
    bool ReadJob(const std::string& Id, TQueueJob& Job, bool& Exists);
    bool WriteJobs(const std::vector<const TQueueJob*>& Jobs);
    bool RemoveJob(const std::string& Id);
    void NoteChange(TLock& Lock);
    void AttachHolders(TQueue& Queue);

    std::string Root;
    std::vector<std::string> Messages;
    uint64_t KnownGeneration = 0;
    // A change of another process came between this object's read and its
    // own write.
    bool OthersWrote = false;
};

// The holder of a running job as its claim file names it; nullopt when it
// has none or the file cannot be read.
std::optional<TJobHolder> ReadJobHolder(const std::string& QueueFolder, const std::string& Id);
// Whether Holder's process can still be at it: on this host, whether that
// very process lives; elsewhere, whether its lease still runs.
bool HolderAlive(const TJobHolder& Holder);

// The waiting jobs, read without the lock and without moving anything
// aside (a glance for a button); 0 when there are none or they cannot be
// read.
size_t WaitingJobCount(const std::string& Folder = QueueFolder());

// Held for as long as a queue runs, by one process at a time (a lock on
// queue.running.lock in the queue's folder); the kernel drops it when the
// process dies.
class TQueueRunLock {
  public:
    explicit TQueueRunLock(const std::string& Folder = QueueFolder());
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

// Renews a claim from a thread of its own for as long as it lives.
class TLeaseKeeper {
  public:
    TLeaseKeeper(const std::string& Folder, std::string Id, std::string RunId);
    ~TLeaseKeeper();
    TLeaseKeeper(const TLeaseKeeper&) = delete;
    TLeaseKeeper& operator=(const TLeaseKeeper&) = delete;
    // True once a renewal found the claim taken over.
    bool Lost() const;

  private:
    struct TState;
    std::unique_ptr<TState> State;
};
