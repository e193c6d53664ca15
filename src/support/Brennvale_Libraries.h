#pragma once
// Shared libraries: binding one at run time, and the search path of the
// children.

#include <string>

// dlopen, dlsym and dlclose, each at most once per slot.
void LoadLibraryOnce(void*& Slot, const std::string& FileName);
void GetProcOnce(void* Library, const std::string& ProcName, void*& Slot);
void FreeLibraryOnce(void*& Slot);

// Puts Dir in front of LD_LIBRARY_PATH, so that children started later load
// the program folder's libraries first (as Windows does for a program's own
// folder). Does nothing when Dir is already first, empty or holds a ":".
// Changing the environment is not thread-safe: call it at start-up, before
// any other thread exists.
void PutFolderFirstOnLibraryPath(const std::string& Dir);
