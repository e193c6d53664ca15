#pragma once
// The "settings" object that queue.json and history.jsonl share; only the
// queue's and the history's own files include this.

#include <nlohmann/json.hpp>

#include "Unit_Queue.h"

using TJson = nlohmann::ordered_json;

TJson JsonOfSettings(const TJobSettings& Settings);
// Throws std::runtime_error for a wrong shape.
TJobSettings JobSettingsOfJson(const TJson& Object);
