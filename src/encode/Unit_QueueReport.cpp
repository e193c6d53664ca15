#include "Unit_QueueReport.h"

#include <utility>

#include "Unit_QueueJson.h"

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
    Root["jobs"] = JobsJson(Queue.Jobs);
    return JsonText(Root, 2) + "\n";
}

std::string EnqueuedJson(const std::vector<TQueueJob>& Added,
                         const std::vector<std::string>& Skipped) {
    TJson Root = TJson::object();
    Root["added"] = JobsJson(Added);
    Root["skipped"] = TJson::array();
    for (const std::string& Output : Skipped) {
        TJson Entry = TJson::object();
        PutName(Entry, "output", Output);
        Root["skipped"].push_back(std::move(Entry));
    }
    return JsonText(Root, 2) + "\n";
}
