#include "Unit_QueueJson.h"

#include "support/Unit_Text.h"

namespace {

std::string BytesKey(const std::string& Key) {
    return Key + "_bytes";
}

} // namespace

void PutName(TJson& Object, const std::string& Key, const std::string& Bytes) {
    if (IsValidUtf8(Bytes)) {
        Object[Key] = Bytes;
        return;
    }
    Object[Key] = ReadableUtf8(Bytes);
    Object[BytesKey(Key)] = Base64Encode(Bytes);
}

std::string NameBytesOf(const TJson& Object, const std::string& Key, const std::string& Readable) {
    const auto Found = Object.find(BytesKey(Key));
    if (Found == Object.end() || !Found->is_string())
        return Readable;
    std::string Bytes;
    if (!Base64Decode(Found->get_ref<const std::string&>(), Bytes) ||
        ReadableUtf8(Bytes) != Readable)
        return Readable;
    return Bytes;
}

std::string JsonText(const TJson& Json, int Indent) {
    return Json.dump(Indent, ' ', false, TJson::error_handler_t::replace);
}

bool JsonDepthWithin(std::string_view Text, std::size_t MaxDepth) {
    std::size_t Depth = 0;
    bool InString = false;
    for (std::size_t I = 0; I < Text.size(); ++I) {
        const char C = Text[I];
        if (InString) {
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
