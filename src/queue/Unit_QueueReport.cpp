/*
 * Builds the queue commands' JSON reports: the queue's job list, and an enqueue's result with the
 * jobs added and the outputs skipped, each job as JsonOfQueueJob writes it.
 */
#include "Unit_QueueReport.h"

#include <utility>

#include "Unit_QueueJson.h"
#include "encode/Unit_JobFields.h"

namespace {

TJson JobsJson(const std::vector<TQueueJob>& Jobs) {
    TJson List = TJson::array();
    for (const TQueueJob& Job : Jobs)
        List.push_back(JsonOfQueueJob(Job));
    return List;
}

} // namespace

std::string QueueListJson(const TQueue& Queue) {
    TJson Root = TJson::object();
    Root[QueueKey::Jobs] = JobsJson(Queue.Jobs);
    // Indented by two spaces, with a closing line feed.
    return JsonText(Root, 2) + "\n";
}

std::string EnqueuedJson(const std::vector<TQueueJob>& Added,
                         const std::vector<std::string>& Skipped) {
    TJson Root = TJson::object();
    Root[QueueKey::Added] = JobsJson(Added);
    Root[QueueKey::Skipped] = TJson::array();
    for (const std::string& Output : Skipped) {
        TJson Entry = TJson::object();
        // A skipped output has no job, so it goes under the output field's key through PutName,
        // which keeps bytes that are not UTF-8.
        PutName(Entry, JobField(TField::Output).JsonKey, Output);
        Root[QueueKey::Skipped].push_back(std::move(Entry));
    }
    return JsonText(Root, 2) + "\n";
}
