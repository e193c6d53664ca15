// Stand-ins for the desktop services a test machine lacks, each on a bus the
// test gives: "notifications" (org.freedesktop.Notifications) and "logind"
// (org.freedesktop.login1's Inhibit). Every call, and the release of each
// inhibitor lock, is appended to a log file as one line; "ready" on
// standard output says that the name is owned.
//
// fake_desktop_services ADDRESS notifications LOG [invoke]
//     answers Notify with a new id; "invoke" then clicks its first action.
// fake_desktop_services ADDRESS logind LOG [refuse]
//     hands out one end of a pipe per Inhibit and logs "released" when the
//     last copy of it is closed; "refuse" answers with an error instead.
//     Suspend and PowerOff log their argument and whether a lock it handed
//     out is still open ("suspend|false|unlocked"); like logind, they are
//     refused while a lock is open, and always with "refuse".

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QFile>
#include <QSocketNotifier>
#include <cstdio>
#include <poll.h>
#include <set>
#include <unistd.h>

namespace {

void Log(const QString& File, const QString& Line) {
    QFile Out(File);
    if (Out.open(QIODevice::Append))
        Out.write((Line + "\n").toUtf8());
}

QString Joined(const QVariant& Value) {
    return Value.toStringList().join(',');
}

class TNotifications : public QDBusVirtualObject {
  public:
    TNotifications(QString LogFile, bool Invoke) : LogFile(std::move(LogFile)), Invoke(Invoke) {}
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& Message, const QDBusConnection& Bus) override {
        const QList<QVariant> A = Message.arguments();
        if (Message.member() == "GetCapabilities")
            return Bus.send(Message.createReply(QStringList{"actions", "body"}));
        if (Message.member() != "Notify" || A.size() != 8)
            return false;
        const uint Id = ++LastId;
        Log(LogFile, QStringList{"notify", A[0].toString(), A[2].toString(), A[3].toString(),
                                 A[4].toString(), Joined(A[5])}
                         .join('|'));
        Bus.send(Message.createReply(Id));
        if (Invoke && !A[5].toStringList().isEmpty()) {
            QDBusMessage Clicked = QDBusMessage::createSignal(
                "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked");
            Clicked << Id << A[5].toStringList().first();
            Bus.send(Clicked);
        }
        return true;
    }

  private:
    QString LogFile;
    bool Invoke;
    uint LastId = 0;
};

class TLogind : public QDBusVirtualObject {
  public:
    TLogind(QString LogFile, bool Refuse) : LogFile(std::move(LogFile)), Refuse(Refuse) {}
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& Message, const QDBusConnection& Bus) override {
        const QList<QVariant> A = Message.arguments();
        if ((Message.member() == "Suspend" || Message.member() == "PowerOff") && A.size() == 1)
            return PowerDown(Message, Bus);
        if (Message.member() != "Inhibit" || A.size() != 4)
            return false;
        Log(LogFile, QStringList{"inhibit", A[0].toString(), A[1].toString(), A[2].toString(),
                                 A[3].toString()}
                         .join('|'));
        if (Refuse)
            return Bus.send(Message.createErrorReply("org.freedesktop.DBus.Error.AccessDenied",
                                                     "Refused by the test"));
        int Ends[2];
        if (pipe(Ends) != 0)
            return false;
        Bus.send(Message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(Ends[1]))));
        close(Ends[1]);
        WatchRelease(Ends[0]);
        return true;
    }

  private:
    bool PowerDown(const QDBusMessage& Message, const QDBusConnection& Bus) {
        const bool Locked = AnyLockOpen();
        Log(LogFile, QStringList{Message.member().toLower(),
                                 Message.arguments()[0].toBool() ? "true" : "false",
                                 Locked ? "locked" : "unlocked"}
                         .join('|'));
        if (Refuse || Locked)
            return Bus.send(Message.createErrorReply("org.freedesktop.DBus.Error.AccessDenied",
                                                     Locked ? "Operation inhibited by the test"
                                                            : "Refused by the test"));
        return Bus.send(Message.createReply());
    }

    // Asked now rather than left to the watch: the release and the call may
    // arrive in one turn of the event loop, in either order.
    bool AnyLockOpen() const {
        for (int ReadEnd : OpenLocks) {
            pollfd Poll = {ReadEnd, POLLIN, 0};
            if (poll(&Poll, 1, 0) == 0)
                return true;
        }
        return false;
    }

    // The read end sees the end of the pipe once every write end is closed.
    void WatchRelease(int ReadEnd) {
        OpenLocks.insert(ReadEnd);
        auto* Watch = new QSocketNotifier(ReadEnd, QSocketNotifier::Read, this);
        QObject::connect(Watch, &QSocketNotifier::activated, Watch, [this, Watch, ReadEnd] {
            char Byte;
            if (read(ReadEnd, &Byte, 1) > 0)
                return;
            Log(LogFile, "released");
            Watch->setEnabled(false);
            OpenLocks.erase(ReadEnd);
            close(ReadEnd);
            Watch->deleteLater();
        });
    }

    QString LogFile;
    bool Refuse;
    std::set<int> OpenLocks;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    const QStringList Args = App.arguments();
    if (Args.size() < 4)
        return 2;
    QDBusConnection Bus = QDBusConnection::connectToBus(Args[1], "fake");
    const bool Flag = Args.size() > 4;
    std::unique_ptr<QDBusVirtualObject> Object;
    QString Name, Path;
    if (Args[2] == "notifications") {
        Object = std::make_unique<TNotifications>(Args[3], Flag);
        Name = "org.freedesktop.Notifications";
        Path = "/org/freedesktop/Notifications";
    } else {
        Object = std::make_unique<TLogind>(Args[3], Flag);
        Name = "org.freedesktop.login1";
        Path = "/org/freedesktop/login1";
    }
    if (!Bus.isConnected() || !Bus.registerVirtualObject(Path, Object.get()) ||
        !Bus.registerService(Name))
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    return App.exec();
}
