#pragma once
// File and folder names: the platform's separators, the parts of a path,
// and the program's, the user's and the system's folders. Texts are 8-bit
// strings (UTF-8 here).

#include <cstdint>
#include <string>
#include <vector>

// Platform constants: one separator for paths the program builds, the
// executable suffix of the outside tools, and the null device.
inline constexpr char PathDelim = '/';
inline constexpr const char* ExeSuffix = "";
inline constexpr const char* NullDevice = "/dev/null";
// Windows ends a drive name with a colon ("C:clip.avs"); here a colon is an
// ordinary character of file names ("take 12:30.mkv").
inline constexpr bool ColonEndsDrive = false;
// Windows separates folders with a backslash too; here "/" alone does, and
// "back\slash.mkv" is one name.
inline constexpr bool BackslashSeparatesFolders = false;

std::string GetFileDirectory(const std::string& Path);
std::string GetFileNamePart(const std::string& Path);
std::string GetFileBaseName(const std::string& Path);
std::string GetFileExtension(const std::string& Path);
std::string GetFullFilePath(const std::string& Path);
// A folder is no file; a symbolic link counts as what it points at.
bool FileExists(const std::string& Name);
bool DirectoryExists(const std::string& Name);
std::string GetAppDirectory();
std::string GetTempFolder();
std::string GetSpecialFolder(int32_t Folder);
// The program's own folder under a per-user XDG base folder
// ($XDG_CONFIG_HOME, $XDG_STATE_HOME or $XDG_CACHE_HOME, else ~/.config,
// ~/.local/state or ~/.cache), created with the user's permissions only;
// "?" when it can't be had.
enum class TUserFolder { Config, State, Cache };
std::string GetUserFolder(TUserFolder Kind);

inline constexpr int32_t CSIDL_APPDATA = 26;

std::vector<std::string> SplitByChars(const std::string& Separators, const std::string& Text);
