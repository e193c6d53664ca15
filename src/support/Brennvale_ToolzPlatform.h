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
// File name of the C library, which holds the kernel probe.
const char* SystemLibraryName();
void* OpenLibrary(const std::string& FileName);
void* FindProc(void* Library, const std::string& ProcName);
void CloseLibrary(void* Library);
// Kernel machine name through a bound uname; empty when the call fails.
std::string MachineNameThrough(void* UnameProc);
} // namespace ToolzPlatform
