#include "Unit_DesktopNotify.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QUrl>

#include "Unit_NameBox.h"

namespace {

const QString ConnectionName = QStringLiteral("quellmark-notify");
const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
const QString OpenFolderAction = QStringLiteral("open-folder");
constexpr int ExpireDefault = -1;

} // namespace

TDesktopNotifier::TDesktopNotifier(QObject* Parent) : QObject(Parent) {}

TDesktopNotifier::~TDesktopNotifier() {
    if (Connected)
        QDBusConnection::disconnectFromBus(ConnectionName);
}

bool TDesktopNotifier::Connect() {
    if (Connected)
        return true;
    QDBusConnection Bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, ConnectionName);
    if (!Bus.isConnected()) {
        QDBusConnection::disconnectFromBus(ConnectionName);
        return false;
    }
    Bus.connect(Service, Path, Interface, "ActionInvoked", this,
                SLOT(ActionInvoked(uint, QString)));
    Bus.connect(Service, Path, Interface, "NotificationClosed", this,
                SLOT(NotificationClosed(uint, uint)));
    Connected = true;
    return true;
}

void TDesktopNotifier::Notify(const std::string& Summary, const std::string& Body,
                              const std::string& Folder) {
    if (!Connect())
        return;
    QDBusMessage Call = QDBusMessage::createMethodCall(Service, Path, Interface, "Notify");
    const QVariantMap Hints = {{"desktop-entry", QStringLiteral("org.quellmark.Quellmark")}};
    Call << QStringLiteral("Quellmark") << uint(0) << QStringLiteral("org.quellmark.Quellmark")
         << QString::fromStdString(Summary) << QString::fromStdString(Body).toHtmlEscaped()
         << QStringList{OpenFolderAction, QStringLiteral("Open folder")} << Hints
         << ExpireDefault;
    auto* Watcher = new QDBusPendingCallWatcher(
        QDBusConnection(ConnectionName).asyncCall(Call), this);
    const QUrl Opened = LocalFileUrl(Folder);
    connect(Watcher, &QDBusPendingCallWatcher::finished, this,
            [this, Opened](QDBusPendingCallWatcher* Done) {
                const QDBusPendingReply<uint> Reply = *Done;
                if (Reply.isValid())
                    Folders.insert(Reply.value(), Opened);
                Done->deleteLater();
            });
}

void TDesktopNotifier::ActionInvoked(uint Id, const QString& Action) {
    if (Action == OpenFolderAction && Folders.contains(Id))
        QDesktopServices::openUrl(Folders.value(Id));
}

void TDesktopNotifier::NotificationClosed(uint Id, uint) {
    Folders.remove(Id);
}

bool ProgramIsInBackground() {
    return QApplication::activeWindow() == nullptr;
}
