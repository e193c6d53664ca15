#pragma once
// The "settings" object that queue.json and history.jsonl share; only the
// queue's and the history's own files include this.

#include <nlohmann/json.hpp>

#include "Unit_Queue.h"

using TJson = nlohmann::ordered_json;

TJson JsonOfSettings(const TJobSettings& Settings);
TJson JsonOfQueueJob(const TQueueJob& Job);
// Throws std::runtime_error for a wrong shape.
TJobSettings JobSettingsOfJson(const TJson& Object);

// A name is bytes. Key holds it as readable UTF-8; Key + "_bytes" holds the
// bytes in base64 only when they are not UTF-8, so a reader that knows only
// Key still gets a readable name and keeps the other as an unknown key.
void PutName(TJson& Object, const std::string& Key, const std::string& Bytes);
// The name whose readable form is Readable: the bytes of Key + "_bytes" when
// they still read as Readable (a hand-edited Key wins), else Readable.
std::string NameBytesOf(const TJson& Object, const std::string& Key, const std::string& Readable);
// Text of Json that never throws for bytes that are not UTF-8 (they read as
// U+FFFD); Indent < 0 for one line.
std::string JsonText(const TJson& Json, int Indent = -1);
// Files are read only as deep as this: the reader's own recursion must not
// run out of stack on a hostile file.
inline constexpr std::size_t MaxJsonDepth = 64;
// False when an array or object in Text nests deeper than MaxDepth.
bool JsonDepthWithin(std::string_view Text, std::size_t MaxDepth = MaxJsonDepth);
