#pragma once
// Carries out the "When done:" choice once the whole queue has ended.

#include <functional>
#include <string>

#include "queue/Unit_WhenDone.h"

class QWidget;

// Suspend and PowerOff: the countdown first; unless cancelled,
// ReleaseSleepLock (our own "block" lock would make logind refuse), then
// logind. RunCommand: Command with %o as LastOutput and %q as QueueFile,
// started detached. Quit: Quit. A failure shows a message box over Parent.
void CarryOutWhenDone(QWidget* Parent, TWhenDone Choice, const std::string& Command,
                      const std::string& LastOutput, const std::string& QueueFile,
                      const std::function<void()>& ReleaseSleepLock,
                      const std::function<void()>& Quit);
