#pragma once
// Message boxes and beeps, shown by whatever handler the UI installs.

#include <cstdint>
#include <functional>
#include <string>

#include "Brennvale_WindowHandle.h"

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
