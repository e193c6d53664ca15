#pragma once
// The finish notification through the desktop's notification service
// (org.freedesktop.Notifications on the session bus), with the program's
// icon and an "Open folder" action. Without a service nothing happens.

#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>
#include <string>

class TDesktopNotifier : public QObject {
    Q_OBJECT
  public:
    explicit TDesktopNotifier(QObject* Parent = nullptr);
    ~TDesktopNotifier() override;

    // Sent without waiting for the service; the action opens Folder.
    void Notify(const std::string& Summary, const std::string& Body, const std::string& Folder);

  private slots:
    void ActionInvoked(uint Id, const QString& Action);
    void NotificationClosed(uint Id, uint Reason);

  private:
    bool Connect();

    bool Connected = false;
    // The folder of each notification the service still shows.
    QMap<uint, QUrl> Folders;
};

// True when none of the program's windows has the keyboard focus: only then
// is a finish worth a notification.
bool ProgramIsInBackground();
