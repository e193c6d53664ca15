#pragma once
// Which jobs a queue command of quellmark-cli means: job ids, and state
// words ("failed") for every job in that state. --requeue, --remove-from-queue
// and --clear-queue read their targets alike.

#include <string>
#include <vector>

#include "Unit_Queue.h"

// The targets --clear-queue takes without any: the jobs that have ended.
std::vector<std::string> EndedJobTargets();
// Whether one of Targets (ids and state words) selects Job.
bool SelectsJob(const std::vector<std::string>& Targets, const TQueueJob& Job);
// What refuses a removal of Targets from Queue: a target that names neither
// a job nor a state, or a running job, which its run owns; empty when every
// target may go.
std::string RemovalRefusal(const TQueue& Queue, const std::vector<std::string>& Targets);
// Takes the jobs Targets select out of Queue; the removed ones, in queue order.
std::vector<TQueueJob> RemoveSelected(TQueue& Queue, const std::vector<std::string>& Targets);
