#pragma once
// The operating-system calls the helpers build on, kept in one place so
// that another platform needs only its own version of them. Private to the
// support folder.

#include <string>

namespace ToolzPlatform {
// Value of an environment variable; empty when unset.
std::string EnvValue(const char* Name);
bool SetEnvValue(const char* Name, const std::string& Value);
// Empty when the system can't tell.
std::string CurrentFolder();
std::string ExecutablePath();
// Creates the folder and any missing parents (mode 0700); true when Path is
// a folder afterwards.
bool MakeFolderPath(const std::string& Path);
void* OpenLibrary(const std::string& FileName);
void* FindProc(void* Library, const std::string& ProcName);
void CloseLibrary(void* Library);
// The kernel's machine name (uname -m); empty when the call fails.
std::string MachineName();
} // namespace ToolzPlatform
