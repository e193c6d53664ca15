#pragma once
// The queue commands' reports as JSON, with each job as queue.json holds
// it: a name with a tab, a line feed or bytes that are not UTF-8 comes
// through whole, where a line of text would break.

#include <string>
#include <vector>

#include "Unit_Queue.h"

// The jobs as queue.json holds them, in queue order, in a list of their own.
std::string QueueListJson(const TQueue& Queue);
// The jobs added, and an object with its output for each one skipped.
std::string EnqueuedJson(const std::vector<TQueueJob>& Added,
                         const std::vector<std::string>& Skipped);
