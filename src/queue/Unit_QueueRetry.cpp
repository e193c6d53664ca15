#include "Unit_QueueRetry.h"

bool IsRetryable(const TQueueJob& Job) {
    return Job.State == TJobState::Failed || Job.State == TJobState::Aborted;
}

bool RetryJob(TQueueJob& Job) {
    if (!IsRetryable(Job))
        return false;
    Job.State = TJobState::Waiting;
    // The statistics of an ended run may stem from a first pass cut short.
    Job.FirstPassDone = false;
    Job.Finished.clear();
    return true;
}
