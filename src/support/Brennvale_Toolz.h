#pragma once
// Path, folder, message-box and run-time binding helpers used by every
// other part of the program. Texts are 8-bit strings (UTF-8 here).

#include <cstdint>
#include <functional>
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

// Message-box flags and results keep their Windows values.
inline constexpr uint32_t MB_OK = 0x00000000;
inline constexpr uint32_t MB_OKCANCEL = 0x00000001;
inline constexpr uint32_t MB_YESNOCANCEL = 0x00000003;
inline constexpr uint32_t MB_YESNO = 0x00000004;
inline constexpr uint32_t MB_ICONERROR = 0x00000010;
inline constexpr uint32_t MB_ICONQUESTION = 0x00000020;
inline constexpr uint32_t MB_ICONWARNING = 0x00000030;
inline constexpr uint32_t MB_ICONINFORMATION = 0x00000040;
inline constexpr uint32_t MB_DEFBUTTON1 = 0x00000000;
inline constexpr uint32_t MB_DEFBUTTON2 = 0x00000100;
inline constexpr uint32_t MB_TASKMODAL = 0x00002000;
inline constexpr uint32_t MB_TOPMOST = 0x00040000;

inline constexpr int32_t IDOK = 1;
inline constexpr int32_t IDCANCEL = 2;
inline constexpr int32_t IDYES = 6;
inline constexpr int32_t IDNO = 7;

// Stands for a window handle; the UI passes its widget pointer.
using TWindowHandle = void*;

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

// True when the kernel is 64-bit, so that the 64-bit encoder can run.
bool IsRunningOnWow64();
// The rule behind it: whether a kernel machine name (uname -m) is a 64-bit one.
bool IsMachine64Bit(const std::string& MachineName);

void LoadLibraryOnce(void*& Slot, const std::string& FileName);
void GetProcOnce(void* Library, const std::string& ProcName, void*& Slot);
void FreeLibraryOnce(void*& Slot);

// Puts Dir in front of LD_LIBRARY_PATH, so that children started later load
// the program folder's libraries first (as Windows does for a program's own
// folder). Does nothing when Dir is already first, empty or holds a ":".
// Changing the environment is not thread-safe: call it at start-up, before
// any other thread exists.
void PutFolderFirstOnLibraryPath(const std::string& Dir);

// Every message box goes through one replaceable handler. Without one a box
// shows nothing and returns 0, which no caller takes for IDYES or IDOK.
using TMessageBoxHandler = std::function<int32_t(TWindowHandle Owner, const std::string& Text,
                                                 const std::string& Caption, uint32_t Flags)>;
void SetMessageBoxHandler(TMessageBoxHandler Handler);
int32_t ShowMessageBox(TWindowHandle Owner, const std::string& Text, const std::string& Caption,
                       uint32_t Flags);
int32_t ShowTaskModalMessage(const std::string& Text, const std::string& Caption, uint32_t Flags);
// The owner ShowTaskModalMessage passes: the UI's active window, or none.
void SetActiveWindowProvider(std::function<TWindowHandle()> Provider);

// The system beep; does nothing until the UI installs its handler.
using TBeepHandler = std::function<void(uint32_t Type)>;
void SetBeepHandler(TBeepHandler Handler);
void MessageBeep(uint32_t Type);
