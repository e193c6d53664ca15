#pragma once
// Running a job of the queue again: the queue window's Retry and
// quellmark-cli --requeue follow this one rule.

#include "Unit_Queue.h"

// A failed or aborted job may run again; any other has run through, runs or
// waits already.
bool IsRetryable(const TQueueJob& Job);
// Makes a retryable Job wait again, a 2-Pass one from its first pass: false,
// with Job unchanged, for any other. The queue owns the output, so the run
// replaces what the last one left of it.
bool RetryJob(TQueueJob& Job);
