#pragma once
// Byte-wise text rules shared by the parsers: blanks are the bytes 0 to 32,
// case is compared and changed for ASCII letters only, so UTF-8 passes
// through untouched.

#include <cstdint>
#include <string>
#include <string_view>

std::string TrimText(std::string_view Text);
bool SameText(std::string_view A, std::string_view B);
std::string LowerCase(std::string_view Text);
// Optional leading spaces, an optional sign and decimal digits that fit
// 32 bits; anything else gives Default.
int32_t StrToIntDef(std::string_view Text, int32_t Default);
// Breaks Text into lines of at most Width characters (UTF-8 sequences count
// once) at its spaces; a word longer than Width keeps a line of its own.
// Line feeds already in Text stay.
std::string WrapWords(std::string_view Text, size_t Width);

// Linux names are bytes; JSON and Qt want UTF-8. Overlong forms, surrogates
// and code points past U+10FFFF count as invalid, as JSON readers see them.
bool IsValidUtf8(std::string_view Text);
// Text with every invalid byte replaced by U+FFFD: readable, not reversible.
std::string ReadableUtf8(std::string_view Text);
// Standard base64 with padding; Decode returns false for anything else.
std::string Base64Encode(std::string_view Bytes);
bool Base64Decode(std::string_view Text, std::string& Bytes);
