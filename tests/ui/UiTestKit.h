#pragma once
// What the window tests share: a QApplication on the offscreen platform
// (made by the kit's main) and a recorder that answers every message box.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/Brennvale_MessageBox.h"

class QFont;
class QObject;
class QProcess;
class QWidget;

namespace qm_ui_test {

struct TBox {
    TWindowHandle Owner = nullptr;
    std::string Text;
    std::string Caption;
    uint32_t Flags = 0;
};

// Records every box and answers it at once: the queued answers first, then
// DefaultAnswer. Installs itself for its lifetime; also counts beeps.
class TBoxRecorder {
  public:
    TBoxRecorder();
    ~TBoxRecorder();
    TBoxRecorder(const TBoxRecorder&) = delete;
    TBoxRecorder& operator=(const TBoxRecorder&) = delete;

    std::vector<TBox> Boxes;
    std::deque<int32_t> Answers;
    int32_t DefaultAnswer = IDOK;
    // Runs inside the box, before it is answered (the nested loop of a real
    // box is where the UI thread is while the user reads it).
    std::function<void(const TBox&)> WhileShown;
    int Beeps = 0;
};

// Processes events until Done holds or Limit ms have passed; true when Done.
bool WaitUntil(const std::function<bool()>& Done, int LimitMs = 20000);
// Runs Action once, the first time Condition holds while an event loop runs
// (a modal window's, for example).
void OnceWhen(QObject* Owner, std::function<bool()> Condition, std::function<void()> Action);
// Lets the event loop run for Ms (while a box is "open", for example).
void Linger(int Ms);

// The names of Window's visible widgets that got less room than their size
// hint, each with both sizes: what a larger font would clip. A widget
// without an object name is named by its class.
std::vector<std::string> UndersizedWidgets(const QWidget& Window);

// The application font at PointSize for the object's lifetime.
class TScopedFontSize {
  public:
    explicit TScopedFontSize(int PointSize);
    ~TScopedFontSize();
    TScopedFontSize(const TScopedFontSize&) = delete;
    TScopedFontSize& operator=(const TScopedFontSize&) = delete;

  private:
    std::unique_ptr<QFont> Before;
};

// A bus daemon of the test's own at a fresh address, for as long as it
// lives; the caller hands the address to whoever should use it.
class TPrivateBus {
  public:
    TPrivateBus();
    ~TPrivateBus();
    TPrivateBus(const TPrivateBus&) = delete;
    TPrivateBus& operator=(const TPrivateBus&) = delete;
    // Empty when the daemon did not start.
    const std::string& Address() const { return BusAddress; }

  private:
    std::unique_ptr<QProcess> Daemon;
    std::string BusAddress;
};

// A session bus of the test's own for as long as it lives, named in
// DBUS_SESSION_BUS_ADDRESS. The D-Bus library reads the address once per
// process, so every bus of a test program listens on the same socket.
class TPrivateSessionBus {
  public:
    TPrivateSessionBus();
    ~TPrivateSessionBus();
    TPrivateSessionBus(const TPrivateSessionBus&) = delete;
    TPrivateSessionBus& operator=(const TPrivateSessionBus&) = delete;
    // Empty when the daemon did not start.
    const std::string& Address() const { return BusAddress; }

  private:
    std::unique_ptr<QProcess> Daemon;
    std::string BusAddress;
};

// One stand-in desktop service (qm_fake_desktop_services) on a bus: Kind
// "logind" or "notifications"; Flag asks logind to refuse, or the
// notification service to click its first action. Its calls are read back
// from its log.
class TFakeDesktopService {
  public:
    TFakeDesktopService(const std::string& Address, const char* Kind, const std::string& Log,
                        bool Flag = false);
    ~TFakeDesktopService();
    TFakeDesktopService(const TFakeDesktopService&) = delete;
    TFakeDesktopService& operator=(const TFakeDesktopService&) = delete;

    std::vector<std::string> Calls() const;
    bool Ready = false;

  private:
    std::unique_ptr<QProcess> Process;
    std::string LogFile;
};

} // namespace qm_ui_test
