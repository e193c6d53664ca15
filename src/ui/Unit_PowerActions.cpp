#include "Unit_PowerActions.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include "Unit_Application.h"

namespace {

const QString ConnectionName = QStringLiteral("quellmark-power");
// logind answers at once and suspends afterwards; polkit may take a moment.
constexpr int CallTimeoutMs = 10000;

// Error names the action as in "The computer could not Action: ...".
bool CallLogind(const char* Method, const QString& Action, QString& Error) {
    QDBusConnection Bus = QDBusConnection::connectToBus(SystemBusAddress(), ConnectionName);
    QDBusMessage Reply;
    if (Bus.isConnected()) {
        QDBusMessage Call =
            QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                           "org.freedesktop.login1.Manager", Method);
        Call << false;
        Reply = Bus.call(Call, QDBus::Block, CallTimeoutMs);
    }
    const QString Reason = !Bus.isConnected() ? QStringLiteral("the system bus cannot be reached.")
                                              : Reply.errorMessage();
    QDBusConnection::disconnectFromBus(ConnectionName);
    if (Reply.type() == QDBusMessage::ReplyMessage) {
        Error.clear();
        return true;
    }
    Error = QStringLiteral("The computer could not %1:\n\n%2")
                .arg(Action, Reason.isEmpty() ? QStringLiteral("the login manager did not answer.")
                                              : Reason);
    return false;
}

} // namespace

bool LogindSuspend(QString& Error) {
    return CallLogind("Suspend", QStringLiteral("suspend"), Error);
}

bool LogindPowerOff(QString& Error) {
    return CallLogind("PowerOff", QStringLiteral("power off"), Error);
}
