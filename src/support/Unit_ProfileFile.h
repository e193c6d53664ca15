#pragma once
// Profile (INI) files with the observable behaviour of the platform's
// private-profile functions: section and key names compared without regard
// to ASCII case, every write going to the file at once and keeping every
// other line as it stands, the file created by the first write.
// Lines are "[section]" headers, "key=value" lines and ';' comments, ending
// in LF or CR LF; the first section and the first key of a name win. A
// UTF-8 byte-order mark at the start of the file is read past and kept.

#include <cstddef>
#include <string>

// A value (Default too) comes back in a buffer of 2048 bytes: at most 2047
// of them.
inline constexpr size_t ProfileValueMax = 2047;

// Value := Key of Section, or Default when the file, the section or the key
// is missing. Blanks around names and values do not count, and a value in
// a pair of double or single quotes comes without them. False only when
// something stands at FileName that cannot be read as a file (Value is then
// Default).
bool GetPrivateProfileString(const std::string& Section, const std::string& Key,
                             const std::string& Default, std::string& Value,
                             const std::string& FileName);

// Sets Key of Section to Value. An existing key's line becomes
// "key=value", the key spelt as in the file; a new key goes after the last
// key line of its section, a new section at the end of the file. New lines
// end as the file's first line does, LF in a new file. False, with the file
// left as it was, when the write is refused: the file or its folder cannot
// be written, a name is empty, a name or the value holds a line break
// (which such a file cannot store), or the key would read back as another
// line ('=' in it, or ';' or '[' first).
bool WritePrivateProfileString(const std::string& Section, const std::string& Key,
                               const std::string& Value, const std::string& FileName);
