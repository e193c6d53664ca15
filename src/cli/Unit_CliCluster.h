#pragma once
// quellmark-cli --run-queue --slurm: the queue handed to a Slurm cluster and
// followed from here until every job has ended, or left to it (--detach).

#include "Unit_CliOptions.h"
#include "Unit_CliSignals.h"

// 0 when every job handed over completed (or --detach submitted them), 1
// when any failed or stayed lost, 2 when Slurm cannot be used or refused the
// jobs, 130 or 143 when a signal ended the watch.
int RunCliQueueOnSlurm(TSignalThread& Signals, const TCliOptions& Options);
