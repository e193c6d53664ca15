/*
 * Removes temporaries whose writing process has ended. It scans a folder with opendir and readdir
 * and unlinks each match by name, relative to the open folder. A file goes only when three things
 * hold: its name parses to a pid through TempWriterPid, kill finds no such process, and fstatat,
 * not following links, shows a regular file.
 */
#include "Unit_Leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace {

struct TCloseDir {
    void operator()(DIR* Dir) const { closedir(Dir); }
};

// Only a process that is certainly gone: one of another user still counts
// (EPERM), and so does a zombie.
bool ProcessEnded(int64_t Pid) {
    // Signal 0 sends nothing; kill only checks whether the pid exists.
    return kill(pid_t(Pid), 0) == -1 && errno == ESRCH;
}

bool IsRegularFileAt(int Folder, const char* Name) {
    struct stat Info {};
    // AT_SYMLINK_NOFOLLOW judges a link as itself, so a link never passes as the regular file it
    // points to.
    return fstatat(Folder, Name, &Info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(Info.st_mode);
}

bool IsDeadWritersTemp(const char* Name, const std::vector<std::string>& Prefixes) {
    for (const std::string& Prefix : Prefixes)
        if (const int64_t Pid = TempWriterPid(Name, Prefix); Pid > 0)
            return ProcessEnded(Pid);
    return false;
}

} // namespace

void RemoveDeadWritersTemps(const std::string& Folder, const std::vector<std::string>& Prefixes) {
    // GetUserFolder's "?" for a folder it could not have.
    if (Folder.empty() || Folder[0] != '/')
        return;
    std::unique_ptr<DIR, TCloseDir> Dir(opendir(Folder.c_str()));
    if (!Dir)
        return;
    while (const dirent* Entry = readdir(Dir.get())) {
        // unlinkat removes a name and never follows it; a folder fails.
        if (IsDeadWritersTemp(Entry->d_name, Prefixes) &&
            IsRegularFileAt(dirfd(Dir.get()), Entry->d_name))
            unlinkat(dirfd(Dir.get()), Entry->d_name, 0);
    }
}

void RemoveDeadStoreTemps(const std::string& Folder, const std::vector<std::string>& Marks) {
    std::unique_ptr<DIR, TCloseDir> Dir(opendir(Folder.c_str()));
    if (!Dir)
        return;
    while (const dirent* Entry = readdir(Dir.get())) {
        const std::string_view Name = Entry->d_name;
        for (const std::string& Mark : Marks) {
            // The last occurrence of the mark is used. In abc.new-h-42-0 with mark .new-h-, the
            // rest is 42-0, so the pid is 42.
            const size_t At = Name.rfind(Mark);
            const int64_t Pid = At == std::string_view::npos ? 0 : TempWriterPid(Name.substr(At), Mark);
            if (Pid > 0 && ProcessEnded(Pid) && IsRegularFileAt(dirfd(Dir.get()), Entry->d_name))
                unlinkat(dirfd(Dir.get()), Entry->d_name, 0);
        }
    }
}

void RemoveOutputTemporaries(const std::vector<std::string>& Outputs) {
    for (const std::string& Output : Outputs) {
        if (Output.empty() || Output[0] != '/')
            continue;
        for (const std::string& Temp : OutputTemporaries(Output))
            if (IsRegularFileAt(AT_FDCWD, Temp.c_str()))
                unlink(Temp.c_str());
    }
}
