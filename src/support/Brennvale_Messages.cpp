/*
 * Keeps the handlers that the UI installs for message boxes, beeps and the active window, in three
 * slots behind one mutex. Each Show or Beep call copies its slot under the lock through Current
 * and calls the copy after the lock is released. A handler can therefore show another box or
 * install a new handler without waiting on the lock, and replacing a slot does not destroy the
 * function that is running.
 */
#include "Brennvale_MessageBox.h"

#include <mutex>

namespace {

// Handlers are installed once at start-up but boxes may come from any
// thread, so reads and writes go through one small lock.
std::mutex HandlerLock;
TMessageBoxHandler BoxHandler;
TBeepHandler BeepHandler;
std::function<TWindowHandle()> ActiveWindow;

// Returns a copy, so the caller runs it without holding the lock.
template <typename T> T Current(const T& Slot) {
    std::lock_guard<std::mutex> Guard(HandlerLock);
    return Slot;
}

} // namespace

void SetMessageBoxHandler(TMessageBoxHandler Handler) {
    std::lock_guard<std::mutex> Guard(HandlerLock);
    BoxHandler = std::move(Handler);
}

int32_t ShowMessageBox(TWindowHandle Owner, const std::string& Text, const std::string& Caption,
                       uint32_t Flags) {
    TMessageBoxHandler Handler = Current(BoxHandler);
    return Handler ? Handler(Owner, Text, Caption, Flags) : 0;
}

void SetActiveWindowProvider(std::function<TWindowHandle()> Provider) {
    std::lock_guard<std::mutex> Guard(HandlerLock);
    ActiveWindow = std::move(Provider);
}

int32_t ShowTaskModalMessage(const std::string& Text, const std::string& Caption, uint32_t Flags) {
    std::function<TWindowHandle()> Provider = Current(ActiveWindow);
    // Without a provider the box has no owner.
    TWindowHandle Owner = Provider ? Provider() : nullptr;
    // MB_TASKMODAL is added to whatever flags the caller passes.
    return ShowMessageBox(Owner, Text, Caption, Flags | MB_TASKMODAL);
}

void SetBeepHandler(TBeepHandler Handler) {
    std::lock_guard<std::mutex> Guard(HandlerLock);
    BeepHandler = std::move(Handler);
}

void MessageBeep(uint32_t Type) {
    TBeepHandler Handler = Current(BeepHandler);
    if (Handler)
        Handler(Type);
}
