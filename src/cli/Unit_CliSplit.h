#pragma once
// quellmark-cli --split: the source's frames in ranges that x264 encodes
// apart, each into a raw stream of its own beside the output, then joined
// into the output as one encode's mux step would write it. A range whose
// run completed leaves a marker, so that the same command run again only
// encodes what is missing.

#include "Unit_CliOptions.h"
#include "Unit_CliSignals.h"

// Options' paths are full and the pre-run check has passed; returns the
// exit status.
int RunCliSplit(const TCliOptions& Options, bool PipeRoute, TSignalThread& Signals);
