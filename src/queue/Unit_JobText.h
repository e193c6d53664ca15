#pragma once
// A job's settings in one line, as the queue and the history windows list
// them.

#include <string>

#include "encode/Unit_EncodeJob.h"

// "CRF 21, Medium, None, High, avs2yuv | pipebuf | x264" and the like.
std::string JobSettingsText(const TEncodeJob& Job);
