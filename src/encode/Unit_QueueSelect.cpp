#include "Unit_QueueSelect.h"

#include <algorithm>

namespace {

bool SelectedByAny(const std::vector<std::string>& Targets, const TQueueJob& Job) {
    return std::any_of(Targets.begin(), Targets.end(),
                       [&](const std::string& Target) { return SelectsJob(Target, Job); });
}

} // namespace

std::vector<std::string> EndedJobTargets() {
    return {JobStateName(TJobState::Completed), JobStateName(TJobState::Failed),
            JobStateName(TJobState::Aborted)};
}

bool SelectsJob(const std::string& Target, const TQueueJob& Job) {
    return Target == Job.Id || Target == JobStateName(Job.State);
}

std::string RemovalRefusal(const TQueue& Queue, const std::vector<std::string>& Targets) {
    for (const std::string& Target : Targets) {
        TJobState State;
        if (JobStateOfName(Target, State)) {
            if (State == TJobState::Running)
                return "running jobs cannot be removed: their run owns them";
            continue;
        }
        const auto Job = std::find_if(Queue.Jobs.begin(), Queue.Jobs.end(),
                                      [&](const TQueueJob& Each) { return Each.Id == Target; });
        if (Job == Queue.Jobs.end())
            return "no job in the queue has the id " + Target;
        if (Job->State == TJobState::Running)
            return "the job " + Target + " is running: its run owns it";
    }
    return {};
}

std::vector<TQueueJob> RemoveSelected(TQueue& Queue, const std::vector<std::string>& Targets) {
    std::vector<TQueueJob> Removed;
    std::vector<TQueueJob> Kept;
    for (TQueueJob& Job : Queue.Jobs)
        (SelectedByAny(Targets, Job) ? Removed : Kept).push_back(std::move(Job));
    Queue.Jobs = std::move(Kept);
    return Removed;
}
