/*
 * Keeps the queue file on disk. TQueueStore reads it under a shared flock on queue.lock and
 * changes it under an exclusive one. Each change writes a whole new file, syncs it and renames it
 * over the old one, so a reader sees either version complete. Update runs the read, the caller's
 * change and the write within one exclusive lock, while Load only reads. Problems are collected as
 * messages for TakeMessages rather than thrown. TQueueRunLock is a separate, non-blocking lock on
 * queue.running.lock, held until the object is destroyed.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "Unit_Queue.h"
#include "support/Brennvale_Paths.h"
#include "support/Unit_TextFile.h"

namespace {

// Reads errno at the call, so it must come right after the failing call, before anything else can
// change errno.
std::string ErrorText() {
    return std::strerror(errno);
}

std::string Beside(const std::string& QueuePath, const char* Name) {
    return GetFileDirectory(QueuePath) + PathDelim + Name;
}

int OpenLockFile(const std::string& Path) {
    // O_CREAT makes the lock file on first use; it is only ever locked, never written.
    return ::open(Path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

bool Unwritable(int Error) {
    return Error == EACCES || Error == EPERM || Error == EROFS;
}

std::string FolderMessage(const std::string& QueuePath) {
    return "The folder " + GetFileDirectory(QueuePath) + " cannot be written: " + ErrorText();
}

// A lock for one read-modify-write (exclusive) or one read (shared); dropped
// with the object. In a folder nobody may write, a reader still gets a
// shared lock on an existing lock file, or reads unlocked: writers rename
// whole files into place, so an unlocked reader sees one whole file too.
class TUpdateLock {
  public:
    TUpdateLock(const std::string& QueuePath, bool Exclusive)
        : File(OpenLockFile(Beside(QueuePath, "queue.lock"))) {
        // Only a reader falls back, and only after a permission or read-only error. A writer, or
        // any other error, leaves Locked false.
        if (File.Get() < 0 && !Exclusive && Unwritable(errno)) {
            ReadOnly = true;
            File =
                TDescriptor(::open(Beside(QueuePath, "queue.lock").c_str(), O_RDONLY | O_CLOEXEC));
            // When even a read-only open fails, the read goes unlocked but counts as Locked, since
            // renames keep each read whole.
            Locked = File.Get() < 0 || Take(LOCK_SH);
            return;
        }
        if (File.Get() >= 0)
            Locked = Take(Exclusive ? LOCK_EX : LOCK_SH);
    }
    bool Locked = false;
    // The folder cannot take a new file: the file is only read.
    bool ReadOnly = false;

  private:
    bool Take(int Operation) {
        int Result;
        // flock blocks until the lock is granted; an interrupting signal just retries.
        do
            Result = ::flock(File.Get(), Operation);
        while (Result != 0 && errno == EINTR);
        return Result == 0;
    }

    TDescriptor File;
};

// Bigger than any queue a person or a folder batch makes (a job takes
// about 600 bytes), small enough to read into memory.
constexpr std::size_t MaxQueueFileBytes = std::size_t(256) << 20;

// "20261213T163000Z", safe in a file name.
std::string FileNameTime() {
    const std::time_t Now = std::time(nullptr);
    std::tm Utc{};
    ::gmtime_r(&Now, &Utc);
    char Text[32];
    std::strftime(Text, sizeof Text, "%Y%m%dT%H%M%SZ", &Utc);
    return Text;
}

bool SyncFolder(const std::string& Folder) {
    // An fsync on the folder makes the rename itself durable, not only the file's bytes.
    TDescriptor Dir(::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return Dir.Get() >= 0 && ::fsync(Dir.Get()) == 0;
}

} // namespace

std::string QueueFileStamp(const std::string& Path) {
    struct stat Info {};
    if (::stat(Path.c_str(), &Info) != 0)
        return {};
    // Device and inode change when a new file is renamed into place; modification time and size
    // change when it is rewritten. The result is "" when stat fails.
    return std::to_string(Info.st_dev) + ":" + std::to_string(Info.st_ino) + ":" +
           std::to_string(Info.st_mtim.tv_sec) + "." + std::to_string(Info.st_mtim.tv_nsec) + ":" +
           std::to_string(Info.st_size);
}

size_t WaitingJobCount(const std::string& Path) {
    std::string Text;
    std::string Error;
    TQueue Queue;
    // No lock is taken, as writers rename whole files into place. A missing, oversized or
    // unparsable file counts as no waiting job.
    if (ReadRegularFile(Path, MaxQueueFileBytes, Text, Error) != TFileRead::Read ||
        !QueueFromJson(Text, Queue, Error))
        return 0;
    return static_cast<size_t>(
        std::count_if(Queue.Jobs.begin(), Queue.Jobs.end(),
                      [](const TQueueJob& Job) { return Job.State == TJobState::Waiting; }));
}

TQueueStore::TQueueStore(std::string Path) : FilePath(std::move(Path)) {}

std::vector<std::string> TQueueStore::TakeMessages() {
    std::vector<std::string> Taken;
    // The swap hands over the messages and leaves the store's list empty.
    Taken.swap(Messages);
    return Taken;
}

TQueue TQueueStore::Load() {
    // Shared: other readers may read at the same time, but no Update can write meanwhile.
    const TUpdateLock Lock(FilePath, false);
    if (!Lock.Locked) {
        Messages.push_back("The queue could not be locked: " + ErrorText());
        // An empty queue, with the reason in Messages.
        return {};
    }
    TQueue Queue;
    // After a read-only fallback the folder refuses new names, so the file may not be moved aside.
    ReadLocked(Queue, !Lock.ReadOnly);
    return Queue;
}

// False when the file exists but cannot be read at all; an unreadable
// content is moved aside (when MayMove) and counts as an empty queue.
bool TQueueStore::ReadLocked(TQueue& Queue, bool MayMove) {
    // Reset first, so every failing path hands back an empty queue.
    Queue = {};
    std::string Text;
    std::string Error;
    switch (ReadRegularFile(FilePath, MaxQueueFileBytes, Text, Error)) {
    case TFileRead::Missing:
        // No file yet is an empty queue, not a failure.
        return true;
    case TFileRead::Failed:
        Messages.push_back("The queue file " + FilePath + " could not be read: " + ErrorText());
        return false;
    case TFileRead::Refused:
        // A refused file, like text QueueFromJson rejects, falls through to the move below, with
        // Error as the reader set it.
        break;
    case TFileRead::Read: {
        std::string Note;
        if (QueueFromJson(Text, Queue, Error, &Note)) {
            if (!Note.empty())
                Messages.push_back(Note);
            return true;
        }
        break;
    }
    }
    if (!MayMove) {
        Messages.push_back("The queue file " + FilePath + " could not be read (" + Error + ").");
        return false;
    }
    // After a successful move, the caller goes on with an empty queue, and a message names where
    // the old file went.
    return MoveAside(Error);
}

bool TQueueStore::MoveAside(const std::string& Error) {
    std::string Aside = FilePath + ".unreadable-" + FileNameTime();
    // Twice in one second: an earlier one stays.
    for (int K = 2; ::access(Aside.c_str(), F_OK) == 0; ++K)
        Aside = FilePath + ".unreadable-" + FileNameTime() + "-" + std::to_string(K);
    // The first free name among .unreadable-<time>, then -2, -3 and on, receives the file.
    if (::rename(FilePath.c_str(), Aside.c_str()) != 0) {
        Messages.push_back("The queue file " + FilePath + " could not be read (" + Error +
                           ") nor moved aside: " + ErrorText());
        return false;
    }
    Messages.push_back("The queue file could not be read and was moved to " + Aside + ". (" +
                       Error + ")");
    return true;
}

bool TQueueStore::WriteLocked(const TQueue& Queue) {
    static std::atomic<unsigned> Counter{0};
    // The name is the queue file's plus ".new<pid>-<n>", the shape RemoveDeadWritersTemps parses.
    // A temporary left by a killed writer can thus be traced to its dead pid, and the counter
    // keeps two threads of one process apart.
    const std::string Temp =
        FilePath + ".new" + std::to_string(::getpid()) + "-" + std::to_string(Counter++);
    TDescriptor File(::open(Temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    // A permission or read-only error gives the folder message; any other open failure falls to
    // the general message below.
    if (File.Get() < 0 && Unwritable(errno)) {
        Messages.push_back(FolderMessage(FilePath));
        return false;
    }
    // The file is fsynced and closed before the rename, so the queue's name never points at bytes
    // that are not yet on disk.
    bool Written = File.Get() >= 0 && WriteAllTo(File.Get(), QueueToJson(Queue)) &&
                   ::fsync(File.Get()) == 0 && File.Close();
    // BeforeRename, when set, runs with the new file complete and the old one still in place.
    if (Written && BeforeRename)
        BeforeRename();
    Written = Written && ::rename(Temp.c_str(), FilePath.c_str()) == 0;
    // On any failure the temporary is removed and the old file stays as it was.
    if (!Written) {
        Messages.push_back("The queue file " + FilePath + " could not be written: " + ErrorText());
        ::unlink(Temp.c_str());
        return false;
    }
    SyncFolder(GetFileDirectory(FilePath));
    return true;
}

void TQueueStore::Tell(std::string Message) {
    Messages.push_back(std::move(Message));
}

bool TQueueStore::Update(const std::function<void(TQueue&)>& Change) {
    // Exclusive for the whole read, change and write, so two Updates cannot each read the same
    // queue with one overwriting the other's change.
    const TUpdateLock Lock(FilePath, true);
    if (!Lock.Locked) {
        Messages.push_back(Unwritable(errno) ? FolderMessage(FilePath)
                                             : "The queue could not be locked: " + ErrorText());
        return false;
    }
    TQueue Queue;
    // A file that exists but cannot be read stops here, before Change runs, so it is not
    // overwritten. Content already moved aside lets Change start from an empty queue.
    if (!ReadLocked(Queue))
        return false;
    Change(Queue);
    return WriteLocked(Queue);
}

TQueueRunLock::TQueueRunLock(const std::string& QueuePath)
    : LockPath(Beside(QueuePath, "queue.running.lock")) {}

TQueueRunLock::~TQueueRunLock() {
    if (Descriptor >= 0)
        ::close(Descriptor);
}

bool TQueueRunLock::TryAcquire() {
    // Already held: calling again changes nothing.
    if (Descriptor >= 0)
        return true;
    TDescriptor File(OpenLockFile(LockPath));
    if (File.Get() < 0) {
        // Only an open failure sets Trouble; a lock held elsewhere returns false with no message.
        Trouble = FolderMessage(LockPath);
        return false;
    }
    // LOCK_NB returns at once when another process holds the lock, instead of waiting.
    if (::flock(File.Get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    // Release keeps the descriptor open past File, so the lock lasts until the destructor closes
    // it.
    Descriptor = File.Release();
    return true;
}
