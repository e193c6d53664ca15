#pragma once
// What killed runs leave behind: the new files that the queue, the log and
// the settings are written to before the rename, named after the writing
// process, and beside an output x264's unfinished statistics and qmux's
// unfinished file. A file goes only when its writer can no longer be at it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Unit_QueueStore.h"

// The writer's process in a name Prefix + "<pid>-<n>", both in digits as
// the writers print them; 0 when Name has any other shape.
int64_t TempWriterPid(std::string_view Name, std::string_view Prefix);

// Removes from Folder each regular file (never a link) whose name is
// Prefix + "<pid>-<n>" for one of Prefixes and whose process has ended.
void RemoveDeadWritersTemps(const std::string& Folder, const std::vector<std::string>& Prefixes);

// The names beside Output that an interrupted job leaves: the statistics of
// an unfinished first pass and qmux's unfinished file. The finished
// statistics are none of them: an interrupted 2-Pass job resumes its second
// pass from them.
std::vector<std::string> OutputTemporaries(const std::string& Output);

// Removes from Folder each regular file whose name holds one of Marks
// followed by "<pid>-<n>" and whose process has ended: the new files of a
// store's jobs, claims and logs.
void RemoveDeadStoreTemps(const std::string& Folder, const std::vector<std::string>& Marks);

// Removes those of each of Outputs that are regular files; an output given
// by a relative name is skipped, as nobody knows against which folder.
void RemoveOutputTemporaries(const std::vector<std::string>& Outputs);

// The outputs of Queue that no running job writes. While another process
// runs the queue (QueueRunsElsewhere: it holds the run lock), the jobs it
// marked running are writing theirs; otherwise only those whose holder
// lives are.
std::vector<std::string> IdleOutputs(const TQueue& Queue, bool QueueRunsElsewhere);

// Both clean-ups: the new files of the queue in its folder, of the log in
// the state folder and of the settings in the configuration folder, and
// the temporaries beside the idle outputs of Queue. A caller that holds the run
// lock itself passes false, and so keeps any run from starting meanwhile.
void RemoveLeftovers(const TQueue& Queue, bool QueueRunsElsewhere);
void RemoveLeftovers(const TQueue& Queue, bool QueueRunsElsewhere, const std::string& QueueFolder,
                     const std::string& StateFolder, const std::string& ConfigFolder);

// The clean-up for a process that does not run the queue (the window at its
// start): the queue loaded through Store, and its leftovers removed. The run
// lock, when free, is held meanwhile, so that no run starts in between;
// when another process holds it, what that process runs is spared.
TQueue LoadQueueRemovingLeftovers(TQueueStore& Store);
