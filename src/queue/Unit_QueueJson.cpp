/*
 * Moves encode jobs to and from JSON objects, driven by the job field table. Fields of kind Name
 * sit at the job level, and every other stored field goes in a nested settings object. Names are
 * byte strings, stored as readable UTF-8 with a base64 copy only when needed; on reading, a
 * hand-edited readable form wins. The readers throw TJsonShapeError naming the key for a missing
 * or mistyped value. Keys the table does not know are kept as JSON text and written back with the
 * job.
 */
#include "Unit_QueueJson.h"

#include <algorithm>
#include <cmath>

#include "encode/Unit_JobFields.h"
#include "support/Unit_Text.h"

namespace {

// Must produce the same suffix that KnownKeys appends, or the bytes key would be kept a second
// time as an unknown key.
std::string BytesKey(const std::string& Key) {
    return Key + "_bytes";
}

} // namespace

void PutName(TJson& Object, const std::string& Key, const std::string& Bytes) {
    if (IsValidUtf8(Bytes)) {
        Object[Key] = Bytes;
        return;
    }
    // Writing both keeps a name readable for any reader while the base64 key still carries the
    // exact bytes.
    Object[Key] = ReadableUtf8(Bytes);
    Object[BytesKey(Key)] = Base64Encode(Bytes);
}

std::string NameBytesOf(const TJson& Object, const std::string& Key, const std::string& Readable) {
    const auto Found = Object.find(BytesKey(Key));
    // A missing or non-text bytes key falls back to the readable name instead of failing.
    if (Found == Object.end() || !Found->is_string())
        return Readable;
    std::string Bytes;
    // If someone edits the readable key, the decoded bytes no longer read as it, so the edited
    // text is used and the stale bytes are dropped.
    if (!Base64Decode(Found->get_ref<const std::string&>(), Bytes) ||
        ReadableUtf8(Bytes) != Readable)
        return Readable;
    return Bytes;
}

std::string JsonText(const TJson& Json, int Indent) {
    // The replace handler writes bytes that are not UTF-8 as U+FFFD instead of throwing.
    return Json.dump(Indent, ' ', false, TJson::error_handler_t::replace);
}

// Counts brackets only outside strings, so the check can run on raw text before any parse recurses
// into it. Example: "[[1]]" with MaxDepth 1 fails at the second '['.
bool JsonDepthWithin(std::string_view Text, std::size_t MaxDepth) {
    std::size_t Depth = 0;
    bool InString = false;
    for (std::size_t I = 0; I < Text.size(); ++I) {
        const char C = Text[I];
        if (InString) {
            // Skipping the escaped character keeps an escaped quote from ending the string.
            if (C == '\\')
                ++I;
            else if (C == '"')
                InString = false;
        } else if (C == '"') {
            InString = true;
        } else if (C == '[' || C == '{') {
            if (++Depth > MaxDepth)
                return false;
        } else if ((C == ']' || C == '}') && Depth > 0) {
            --Depth;
        }
    }
    return true;
}

const TJson& JsonMember(const TJson& Object, const char* Key) {
    const auto Found = Object.find(Key);
    if (Found == Object.end())
        throw TJsonShapeError(std::string("\"") + Key + "\" is missing");
    return *Found;
}

std::string JsonTextOf(const TJson& Object, const char* Key, const char* Default) {
    // A Default only covers an absent key; a present value that is not text still throws.
    if (Default && !Object.contains(Key))
        return Default;
    const TJson& Value = JsonMember(Object, Key);
    if (!Value.is_string())
        throw TJsonShapeError(std::string("\"") + Key + "\" is not a text");
    return Value.get<std::string>();
}

namespace {

// Key's value when it has the type Is tests, Default without Key.
template <typename T>
T JsonValueOf(const TJson& Object, const char* Key, T Default, bool (TJson::*Is)() const noexcept,
              const char* TypeName) {
    // As with text, a value of the wrong type throws rather than falling back to Default.
    if (!Object.contains(Key))
        return Default;
    const TJson& Value = Object[Key];
    if (!(Value.*Is)())
        throw TJsonShapeError(std::string("\"") + Key + "\" is not " + TypeName);
    return Value.get<T>();
}

} // namespace

double JsonNumberOf(const TJson& Object, const char* Key, double Default) {
    return JsonValueOf(Object, Key, Default, &TJson::is_number, "a number");
}

bool JsonFlagOf(const TJson& Object, const char* Key, bool Default) {
    return JsonValueOf(Object, Key, Default, &TJson::is_boolean, "true or false");
}

std::string UnknownKeysOf(const TJson& Object, const std::vector<std::string>& Known) {
    TJson Rest = TJson::object();
    for (auto It = Object.begin(); It != Object.end(); ++It)
        if (std::find(Known.begin(), Known.end(), It.key()) == Known.end())
            Rest[It.key()] = It.value();
    // An empty string means nothing to keep, which AddUnknownKeys skips.
    return Rest.empty() ? std::string() : JsonText(Rest);
}

void AddUnknownKeys(TJson& Object, const std::string& Keys) {
    if (Keys.empty())
        return;
    // Parsing without exceptions yields a non-object for bad text, so unreadable kept keys are
    // dropped rather than failing the write.
    const TJson Rest = TJson::parse(Keys, nullptr, false);
    if (!Rest.is_object())
        return;
    for (auto It = Rest.begin(); It != Rest.end(); ++It)
        if (!Object.contains(It.key()))
            Object[It.key()] = It.value();
}

namespace {

bool IsNamed(const TJobField& Field) {
    return Field.Kind == TFieldKind::Name || Field.Kind == TFieldKind::Text;
}

// JobLevel selects Name fields only; Text and every other kind belong in the settings object.
bool Stored(const TJobField& Field, bool JobLevel) {
    return Field.JsonKey && Field.Get && (Field.Kind == TFieldKind::Name) == JobLevel;
}

// A Choice not stored by name falls to the last branch and is written as an integer position,
// while a Number stays a double.
void PutField(TJson& Object, const TJobField& Field, const TFieldValue& Value) {
    if (IsNamed(Field))
        PutName(Object, Field.JsonKey, Value.Text);
    else if (Field.Kind == TFieldKind::Choice && Field.ChoiceByName)
        Object[Field.JsonKey] = Value.Text;
    else if (Field.Kind == TFieldKind::Switch)
        Object[Field.JsonKey] = Value.Number != 0;
    else if (Field.Kind == TFieldKind::Number)
        Object[Field.JsonKey] = Value.Number;
    else
        Object[Field.JsonKey] = int64_t(Value.Number);
}

// A position outside the list is refused: no later step could show it.
double PositionOf(const TJson& Object, const TJobField& Field, double Default) {
    const double Position = JsonNumberOf(Object, Field.JsonKey, Default);
    // Example: three choices give Last 2 and the message "is not 0 to 2"; two give "is not 0 or
    // 1". A value of 1.5 is refused because it is not whole.
    const double Last = double(Field.Choices.size() - 1);
    if (Position != std::floor(Position) || Position < 0 || Position > Last)
        throw TJsonShapeError(std::string("\"") + Field.JsonKey + "\" is not 0 " +
                              (Last == 1 ? "or 1" : "to " + std::to_string(int(Last))));
    return Position;
}

TFieldValue FieldOf(const TJson& Object, const TJobField& Field, const TFieldValue& Default) {
    const char* Key = Field.JsonKey;
    if (IsNamed(Field)) {
        // A Name must be present, since no fallback means JsonTextOf throws; a Text field falls
        // back to the default job's text.
        const char* Fallback = Field.Kind == TFieldKind::Name ? nullptr : Default.Text.c_str();
        return {0, NameBytesOf(Object, Key, JsonTextOf(Object, Key, Fallback))};
    }
    if (Field.Kind == TFieldKind::Choice && Field.ChoiceByName)
        return {0, JsonTextOf(Object, Key, Default.Text.c_str())};
    if (Field.Kind == TFieldKind::Choice)
        return {PositionOf(Object, Field, Default.Number), {}};
    if (Field.Kind == TFieldKind::Switch)
        return {double(JsonFlagOf(Object, Key, Default.Number != 0)), {}};
    return {JsonNumberOf(Object, Key, Default.Number), {}};
}

std::vector<std::string> KnownKeys(bool JobLevel) {
    std::vector<std::string> Keys;
    for (const TJobField& Field : JobFields())
        if (Stored(Field, JobLevel)) {
            Keys.push_back(Field.JsonKey);
            // Listing the bytes key as known keeps it out of the kept unknown keys.
            if (IsNamed(Field))
                Keys.push_back(std::string(Field.JsonKey) + "_bytes");
        }
    return Keys;
}

void ReadFields(const TJson& Object, bool JobLevel, TEncodeJob& Job) {
    // A default-constructed job supplies the value for each optional key that is absent.
    const TEncodeJob Defaults;
    for (const TJobField& Field : JobFields())
        if (Stored(Field, JobLevel))
            Field.Set(Job, FieldOf(Object, Field, Field.Get(Defaults)));
}

} // namespace

void PutJob(TJson& Object, const TEncodeJob& Job) {
    TJson Settings = TJson::object();
    for (const TJobField& Field : JobFields()) {
        if (Stored(Field, true))
            PutField(Object, Field, Field.Get(Job));
        else if (Stored(Field, false))
            PutField(Settings, Field, Field.Get(Job));
    }
    // Added after the table's fields, so kept keys follow them and never replace them.
    AddUnknownKeys(Settings, Job.Settings.UnknownKeys);
    Object[QueueKey::Settings] = std::move(Settings);
}

TEncodeJob JobOfJson(const TJson& Object) {
    TEncodeJob Job;
    // The job-level names are read first, from the outer object itself.
    ReadFields(Object, true, Job);
    // The settings object is required: JsonMember throws if it is absent.
    const TJson& Settings = JsonMember(Object, QueueKey::Settings);
    if (!Settings.is_object())
        throw TJsonShapeError(std::string("\"") + QueueKey::Settings + "\" is not an object");
    ReadFields(Settings, false, Job);
    // The settings keys the table did not read are kept, so PutJob writes them back.
    Job.Settings.UnknownKeys = UnknownKeysOf(Settings, KnownKeys(false));
    return Job;
}

std::vector<std::string> JobLevelKeys() {
    std::vector<std::string> Keys = KnownKeys(true);
    Keys.push_back(QueueKey::Settings);
    return Keys;
}
