#include "Unit_SleepInhibit.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <fcntl.h>
#include <unistd.h>

#include "Unit_Application.h"

namespace {

const QString ConnectionName = QStringLiteral("quellmark-logind");
constexpr int CallTimeoutMs = 3000;

// The lock's descriptor, kept from the children: one they inherited would
// hold the lock after a suspend or an abort released it here.
int InhibitorLock(const QString& Why) {
    QDBusConnection Bus = QDBusConnection::connectToBus(SystemBusAddress(), ConnectionName);
    QDBusMessage Call = QDBusMessage::createMethodCall(
        "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
        "Inhibit");
    Call << QStringLiteral("sleep:idle") << QStringLiteral("Quellmark") << Why
         << QStringLiteral("block");
    const QDBusMessage Reply =
        Bus.isConnected() ? Bus.call(Call, QDBus::Block, CallTimeoutMs) : QDBusMessage();
    int Fd = -1;
    if (Reply.type() == QDBusMessage::ReplyMessage && Reply.arguments().size() == 1) {
        const auto Lock = qvariant_cast<QDBusUnixFileDescriptor>(Reply.arguments().first());
        if (Lock.isValid())
            Fd = fcntl(Lock.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    }
    QDBusConnection::disconnectFromBus(ConnectionName);
    return Fd;
}

} // namespace

TSleepInhibitor::~TSleepInhibitor() {
    Release();
}

bool TSleepInhibitor::Acquire(const std::string& Why) {
    if (LockFd < 0)
        LockFd = InhibitorLock(QString::fromStdString(Why));
    return LockFd >= 0;
}

void TSleepInhibitor::Release() {
    if (LockFd >= 0)
        close(LockFd);
    LockFd = -1;
}
