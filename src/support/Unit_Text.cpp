#include "Unit_Text.h"

#include <cstdint>
#include <utility>

namespace {

bool IsBlank(char C) {
    return static_cast<unsigned char>(C) <= 32;
}

char LowerAscii(char C) {
    return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C;
}

} // namespace

std::string TrimText(std::string_view Text) {
    std::size_t First = 0;
    std::size_t Last = Text.size();
    while (First < Last && IsBlank(Text[First]))
        ++First;
    while (Last > First && IsBlank(Text[Last - 1]))
        --Last;
    return std::string(Text.substr(First, Last - First));
}

bool SameText(std::string_view A, std::string_view B) {
    if (A.size() != B.size())
        return false;
    for (std::size_t I = 0; I < A.size(); ++I)
        if (LowerAscii(A[I]) != LowerAscii(B[I]))
            return false;
    return true;
}

std::string LowerCase(std::string_view Text) {
    std::string Result(Text);
    for (char& C : Result)
        C = LowerAscii(C);
    return Result;
}

int32_t StrToIntDef(std::string_view Text, int32_t Default) {
    std::size_t I = 0;
    while (I < Text.size() && Text[I] == ' ')
        ++I;
    bool Negative = false;
    if (I < Text.size() && (Text[I] == '-' || Text[I] == '+'))
        Negative = Text[I++] == '-';
    if (I == Text.size())
        return Default;
    int64_t Value = 0;
    for (; I < Text.size(); ++I) {
        if (Text[I] < '0' || Text[I] > '9')
            return Default;
        Value = Value * 10 + (Text[I] - '0');
        if (Value > int64_t{INT32_MAX} + 1)
            return Default;
    }
    Value = Negative ? -Value : Value;
    return (Value > INT32_MAX) ? Default : static_cast<int32_t>(Value);
}

namespace {

size_t CharacterCount(std::string_view Text) {
    size_t Count = 0;
    for (char C : Text)
        Count += (uint8_t(C) & 0xC0) != 0x80;
    return Count;
}

std::string WrapLine(std::string_view Line, size_t Width) {
    std::string Result;
    size_t Used = 0;
    size_t Start = 0;
    while (Start <= Line.size()) {
        size_t End = Line.find(' ', Start);
        if (End == std::string_view::npos)
            End = Line.size();
        const std::string_view Word = Line.substr(Start, End - Start);
        const size_t Length = CharacterCount(Word);
        if (Used > 0 && Used + 1 + Length > Width) {
            Result += '\n';
            Used = 0;
        } else if (Start > 0) {
            Result += ' ';
            ++Used;
        }
        Result += Word;
        Used += Length;
        Start = End + 1;
    }
    return Result;
}

} // namespace

std::string WrapWords(std::string_view Text, size_t Width) {
    std::string Result;
    size_t Start = 0;
    for (;;) {
        const size_t End = Text.find('\n', Start);
        Result += WrapLine(Text.substr(Start, End - Start), Width);
        if (End == std::string_view::npos)
            return Result;
        Result += '\n';
        Start = End + 1;
    }
}

namespace {

// The length of the valid UTF-8 sequence at Text[At], 0 when none starts there.
std::size_t Utf8SequenceAt(std::string_view Text, std::size_t At) {
    const auto Byte = [&](std::size_t I) { return static_cast<unsigned char>(Text[I]); };
    const unsigned char Lead = Byte(At);
    if (Lead < 0x80)
        return 1;
    std::size_t Length = 0;
    uint32_t Min = 0;
    uint32_t Point = 0;
    if ((Lead & 0xE0) == 0xC0) {
        Length = 2, Min = 0x80, Point = Lead & 0x1F;
    } else if ((Lead & 0xF0) == 0xE0) {
        Length = 3, Min = 0x800, Point = Lead & 0x0F;
    } else if ((Lead & 0xF8) == 0xF0) {
        Length = 4, Min = 0x10000, Point = Lead & 0x07;
    } else {
        return 0;
    }
    if (At + Length > Text.size())
        return 0;
    for (std::size_t I = 1; I < Length; ++I) {
        if ((Byte(At + I) & 0xC0) != 0x80)
            return 0;
        Point = (Point << 6) | (Byte(At + I) & 0x3F);
    }
    const bool Surrogate = Point >= 0xD800 && Point <= 0xDFFF;
    return Point < Min || Point > 0x10FFFF || Surrogate ? 0 : Length;
}

constexpr char Base64Digits[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char C) {
    for (int I = 0; I < 64; ++I)
        if (Base64Digits[I] == C)
            return I;
    return -1;
}

} // namespace

bool IsValidUtf8(std::string_view Text) {
    for (std::size_t At = 0; At < Text.size();) {
        const std::size_t Length = Utf8SequenceAt(Text, At);
        if (Length == 0)
            return false;
        At += Length;
    }
    return true;
}

std::string ReadableUtf8(std::string_view Text) {
    std::string Readable;
    Readable.reserve(Text.size());
    for (std::size_t At = 0; At < Text.size();) {
        const std::size_t Length = Utf8SequenceAt(Text, At);
        if (Length == 0) {
            Readable += "\xEF\xBF\xBD";
            ++At;
        } else {
            Readable.append(Text.substr(At, Length));
            At += Length;
        }
    }
    return Readable;
}

std::string Base64Encode(std::string_view Bytes) {
    std::string Text;
    Text.reserve((Bytes.size() + 2) / 3 * 4);
    for (std::size_t I = 0; I < Bytes.size(); I += 3) {
        uint32_t Group = uint32_t(static_cast<unsigned char>(Bytes[I])) << 16;
        if (I + 1 < Bytes.size())
            Group |= uint32_t(static_cast<unsigned char>(Bytes[I + 1])) << 8;
        if (I + 2 < Bytes.size())
            Group |= uint32_t(static_cast<unsigned char>(Bytes[I + 2]));
        Text += Base64Digits[(Group >> 18) & 63];
        Text += Base64Digits[(Group >> 12) & 63];
        Text += I + 1 < Bytes.size() ? Base64Digits[(Group >> 6) & 63] : '=';
        Text += I + 2 < Bytes.size() ? Base64Digits[Group & 63] : '=';
    }
    return Text;
}

bool Base64Decode(std::string_view Text, std::string& Bytes) {
    if (Text.size() % 4 != 0)
        return false;
    std::string Decoded;
    for (std::size_t I = 0; I < Text.size(); I += 4) {
        const bool Last = I + 4 == Text.size();
        const std::size_t Padding = Last ? (Text[I + 3] == '=') + (Text[I + 2] == '=') : 0;
        if (Padding == 1 && Text[I + 2] == '=')
            return false;
        uint32_t Group = 0;
        for (std::size_t K = 0; K < 4; ++K) {
            const int Value = K >= 4 - Padding ? 0 : Base64Value(Text[I + K]);
            if (Value < 0)
                return false;
            Group = (Group << 6) | uint32_t(Value);
        }
        Decoded += char((Group >> 16) & 0xFF);
        if (Padding < 2)
            Decoded += char((Group >> 8) & 0xFF);
        if (Padding < 1)
            Decoded += char(Group & 0xFF);
    }
    Bytes = std::move(Decoded);
    return true;
}
