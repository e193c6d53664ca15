#pragma once
// Each group of script functions adds itself to the table.

#include "Functions.h"

namespace qavs {

void RegisterCoreFunctions(FunctionTable& Table); // Import, VersionNumber, clip properties
void RegisterFilters(FunctionTable& Table);       // BlankClip, ColorBars, Trim, AssumeFPS, ...
void RegisterFFmpegSource(FunctionTable& Table);  // FFVideoSource

} // namespace qavs
