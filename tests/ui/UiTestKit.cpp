#include "UiTestKit.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFont>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include "TestKit.h"

namespace qm_ui_test {

TBoxRecorder::TBoxRecorder() {
    // The box is recorded before WhileShown runs, so WhileShown already sees it in Boxes; then the
    // front queued answer is used up. With Answers {IDYES} and two boxes, the first gets IDYES and
    // the second gets DefaultAnswer.
    SetMessageBoxHandler([this](TWindowHandle Owner, const std::string& Text,
                                const std::string& Caption, uint32_t Flags) {
        TBox Box{Owner, Text, Caption, Flags};
        Boxes.push_back(Box);
        if (WhileShown)
            WhileShown(Box);
        if (Answers.empty())
            return DefaultAnswer;
        int32_t Answer = Answers.front();
        Answers.pop_front();
        return Answer;
    });
    SetBeepHandler([this](uint32_t) { ++Beeps; });
}

TBoxRecorder::~TBoxRecorder() {
    // Both handlers capture this, so they are removed before the recorder's members go away.
    SetMessageBoxHandler(nullptr);
    SetBeepHandler(nullptr);
}

std::vector<std::string> UndersizedWidgets(const QWidget& Window) {
    std::vector<std::string> Found;
    for (const QWidget* Widget : Window.findChildren<QWidget*>()) {
        // Only what the layouts place; a scroll area's or combo box's inner
        // parts follow their owner.
        if (!Widget->isVisibleTo(&Window) || Widget->isWindow() ||
            !Widget->parentWidget()->layout())
            continue;
        const QSize Hint = Widget->sizeHint();
        // An invalid hint means the widget asks for no size and is skipped; otherwise it is
        // reported if either side falls short, so a widget of 80x20 with hint 96x20 gives "Name
        // 80x20 < 96x20".
        if (!Hint.isValid() || (Widget->width() >= Hint.width() && Widget->height() >= Hint.height()))
            continue;
        const QString Name = Widget->objectName().isEmpty()
                                 ? QString(Widget->metaObject()->className())
                                 : Widget->objectName();
        Found.push_back(QString("%1 %2x%3 < %4x%5")
                            .arg(Name)
                            .arg(Widget->width())
                            .arg(Widget->height())
                            .arg(Hint.width())
                            .arg(Hint.height())
                            .toStdString());
    }
    return Found;
}

// The whole previous font is kept, so the destructor restores the family and style as well as the
// size.
TScopedFontSize::TScopedFontSize(int PointSize)
    : Before(std::make_unique<QFont>(QApplication::font())) {
    QFont Font = *Before;
    Font.setPointSize(PointSize);
    QApplication::setFont(Font);
}

TScopedFontSize::~TScopedFontSize() {
    QApplication::setFont(*Before);
}

bool WaitUntil(const std::function<bool()>& Done, int LimitMs) {
    QDeadlineTimer Deadline(LimitMs);
    while (!Done()) {
        if (Deadline.hasExpired())
            return false;
        // Each pass handles events for up to 20 ms and then sleeps 1 ms; the deadline is checked
        // only between passes, so a false return can come about 20 ms late, and Done is tested
        // first, so it wins at the deadline.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

void OnceWhen(QObject* Owner, std::function<bool()> Condition, std::function<void()> Action) {
    // Parented to Owner, the timer dies with Owner if Condition never holds; a 5 ms timer fires in
    // whatever event loop runs, a modal one included.
    auto* Poll = new QTimer(Owner);
    QObject::connect(Poll, &QTimer::timeout, Owner, [Poll, Condition, Action] {
        if (!Condition())
            return;
        // The timer is stopped before Action, so an Action that runs a nested loop, such as a
        // modal box, cannot fire it again and run Action twice.
        Poll->stop();
        Poll->deleteLater();
        Action();
    });
    Poll->start(5);
}

void Linger(int Ms) {
    // A condition that never holds keeps WaitUntil running the loop for the whole Ms.
    WaitUntil([] { return false; }, Ms);
}

namespace {

// True once the daemon listens at Address.
bool StartBusDaemon(QProcess& Daemon, const std::string& Address) {
    // Goes down with this process even if the test crashes.
    Daemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    Daemon.start("dbus-daemon",
                 {"--session", "--nofork", QString::fromStdString("--address=" + Address),
                  "--print-address=1"});
    if (!Daemon.waitForStarted(10000))
        return false;
    // The address line comes once the daemon listens.
    while (!Daemon.canReadLine() && Daemon.waitForReadyRead(10000)) {
    }
    // An empty line, from a timed-out wait or a daemon that exited, makes the start count as
    // failed.
    return !QString::fromUtf8(Daemon.readLine()).trimmed().isEmpty();
}

void StopBusDaemon(QProcess& Daemon) {
    if (Daemon.state() == QProcess::NotRunning)
        return;
    Daemon.terminate();
    // SIGTERM first, SIGKILL only after 10 s; the expectation reports a daemon that even the kill
    // did not end.
    if (!Daemon.waitForFinished(10000))
        Daemon.kill();
    EXPECT_TRUE(Daemon.state() == QProcess::NotRunning || Daemon.waitForFinished(10000));
}

} // namespace

TPrivateBus::TPrivateBus() : Daemon(std::make_unique<QProcess>()) {
    // Count and SocketDir are shared by every TPrivateBus in the process, so the buses get bus1,
    // bus2 and so on in one folder and never share a socket; BusAddress stays empty if the start
    // fails.
    static int Count = 0;
    static const qm_test::TTempDir SocketDir("qm-private-bus-");
    const std::string Address = "unix:path=" + SocketDir / ("bus" + std::to_string(++Count));
    if (StartBusDaemon(*Daemon, Address))
        BusAddress = Address;
}

TPrivateBus::~TPrivateBus() {
    StopBusDaemon(*Daemon);
}

TPrivateSessionBus::TPrivateSessionBus() : Daemon(std::make_unique<QProcess>()) {
    static const qm_test::TTempDir SocketDir("qm-session-bus-");
    const std::string Address = "unix:path=" + SocketDir / "bus";
    if (!StartBusDaemon(*Daemon, Address))
        return;
    // Without the daemon's guid, which a later daemon would not match.
    BusAddress = Address;
    // Reached only after the daemon printed its address, so a failed start leaves the environment
    // as it was.
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString(BusAddress));
}

TPrivateSessionBus::~TPrivateSessionBus() {
    StopBusDaemon(*Daemon);
    // Unset only after the daemon has been stopped.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TFakeDesktopService::TFakeDesktopService(const std::string& Address, const char* Kind,
                                         const std::string& Log, bool Flag)
    : Process(std::make_unique<QProcess>()), LogFile(Log) {
    QStringList Args = {QString::fromStdString(Address), Kind, QString::fromStdString(Log)};
    if (Flag)
        Args << "flag";
    Process->start(QM_TEST_BIN_DIR "/qm_fake_desktop_services", Args);
    // Ready needs the helper's first line to be exactly "ready" after trimming; each of the two
    // waits may take up to 10 s.
    Ready = Process->waitForStarted(10000) && Process->waitForReadyRead(10000) &&
            Process->readLine().trimmed() == "ready";
}

TFakeDesktopService::~TFakeDesktopService() {
    // Killed outright; the log file stays behind, so Calls can still read it.
    Process->kill();
    Process->waitForFinished(10000);
}

std::vector<std::string> TFakeDesktopService::Calls() const {
    std::vector<std::string> Lines;
    QFile In(QString::fromStdString(LogFile));
    // A missing log reads as no calls, and empty lines, such as the one after the last newline,
    // are dropped.
    if (In.open(QIODevice::ReadOnly))
        for (const QByteArray& Line : In.readAll().split('\n'))
            if (!Line.isEmpty())
                Lines.push_back(Line.toStdString());
    return Lines;
}

} // namespace qm_ui_test
