/*
 * Selects queue jobs by targets that are either job ids or state names. It checks whether a
 * removal may go ahead and removes the selected jobs. RemoveSelected itself takes running jobs
 * too, so RemovalRefusal is the place that refuses them.
 */
#include "Unit_QueueSelect.h"

#include <algorithm>

std::vector<std::string> EndedJobTargets() {
    return {JobStateName(TJobState::Completed), JobStateName(TJobState::Failed),
            JobStateName(TJobState::Aborted)};
}

bool SelectsJob(const std::vector<std::string>& Targets, const TQueueJob& Job) {
    return std::any_of(Targets.begin(), Targets.end(), [&](const std::string& Target) {
        // Ids and state names can be mixed in one list; a job that matches several targets is
        // still taken once.
        return Target == Job.Id || Target == JobStateName(Job.State);
    });
}

std::string RemovalRefusal(const TQueue& Queue, const std::vector<std::string>& Targets) {
    for (const std::string& Target : Targets) {
        TJobState State;
        // A target is tried as a state name before an id, so an id equal to a state name is read
        // as that state.
        if (JobStateOfName(Target, State)) {
            if (State == TJobState::Running)
                return "running jobs cannot be removed: their run owns them";
            continue;
        }
        // An unknown id refuses the whole removal, while a state with no jobs in it is allowed.
        const TQueueJob* Job = Queue.Find(Target);
        if (!Job)
            return "no job in the queue has the id " + Target;
        if (Job->State == TJobState::Running)
            return "the job " + Target + " is running: its run owns it";
    }
    // An empty text means the removal may go ahead.
    return {};
}

std::vector<TQueueJob> RemoveSelected(TQueue& Queue, const std::vector<std::string>& Targets) {
    std::vector<TQueueJob> Removed;
    std::vector<TQueueJob> Kept;
    for (TQueueJob& Job : Queue.Jobs)
        (SelectsJob(Targets, Job) ? Removed : Kept).push_back(std::move(Job));
    Queue.Jobs = std::move(Kept);
    return Removed;
}
