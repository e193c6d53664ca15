#pragma once
// The job as queue.json and history.jsonl hold it, driven by the field
// table; only the queue's and the history's own files include this.

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "Unit_Queue.h"

using TJson = nlohmann::ordered_json;

// A stored object of the wrong shape: the text says what is wrong.
struct TJsonShapeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The job's names into Object, then its settings object (with the keys it did
// not know kept), in the table's order.
void PutJob(TJson& Object, const TEncodeJob& Job);
// Throws TJsonShapeError.
TEncodeJob JobOfJson(const TJson& Object);
TJson JsonOfQueueJob(const TQueueJob& Job);
// The keys PutJob writes beside the settings object, and that object's own.
std::vector<std::string> JobLevelKeys();

// Readers that throw TJsonShapeError for a missing key (no Default) or a
// value of the wrong type.
const TJson& JsonMember(const TJson& Object, const char* Key);
std::string JsonTextOf(const TJson& Object, const char* Key, const char* Default = nullptr);
double JsonNumberOf(const TJson& Object, const char* Key, double Default);
bool JsonFlagOf(const TJson& Object, const char* Key, bool Default);
// The keys of Object that Known does not name, as JSON object text; "" for none.
std::string UnknownKeysOf(const TJson& Object, const std::vector<std::string>& Known);
// Adds the keys of the JSON object text Keys that Object lacks.
void AddUnknownKeys(TJson& Object, const std::string& Keys);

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
