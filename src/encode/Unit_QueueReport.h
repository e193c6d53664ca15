#pragma once
// The queue commands' reports as JSON, with each job as queue.json holds
// it: a name with a tab, a line feed or bytes that are not UTF-8 comes
// through whole, where a line of text would break.

#include <string>
#include <vector>

#include "Unit_Queue.h"

// {"jobs": [...]}, in queue order.
std::string QueueListJson(const TQueue& Queue);
// {"added": [...], "skipped": [{"output": ...}, ...]}
std::string EnqueuedJson(const std::vector<TQueueJob>& Added,
                         const std::vector<std::string>& Skipped);
