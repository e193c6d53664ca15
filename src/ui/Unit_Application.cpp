#include "Unit_Application.h"

#include <QMessageBox>
#include <QPushButton>
#include <QWidget>
#include <exception>
#include <unistd.h>

#include "support/Brennvale_Toolz.h"

namespace {

QString& TitleSlot() {
    static QString Title;
    return Title;
}

QMessageBox::Icon IconOf(uint32_t Flags) {
    switch (Flags & 0xF0) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONWARNING:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

struct TButtonSet {
    QMessageBox::StandardButtons Buttons;
    QMessageBox::StandardButton Order[3];
};

TButtonSet ButtonsOf(uint32_t Flags) {
    switch (Flags & 0x0F) {
    case MB_OKCANCEL:
        return {QMessageBox::Ok | QMessageBox::Cancel, {QMessageBox::Ok, QMessageBox::Cancel}};
    case MB_YESNOCANCEL:
        return {QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}};
    case MB_YESNO:
        return {QMessageBox::Yes | QMessageBox::No, {QMessageBox::Yes, QMessageBox::No}};
    default:
        return {QMessageBox::Ok, {QMessageBox::Ok}};
    }
}

int32_t IdOf(int Button) {
    switch (Button) {
    case QMessageBox::Ok:
        return IDOK;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    default:
        return IDCANCEL;
    }
}

} // namespace

TQuellmarkApplication::TQuellmarkApplication(int& Argc, char** Argv) : QApplication(Argc, Argv) {}

bool TQuellmarkApplication::notify(QObject* Receiver, QEvent* Event) {
    try {
        return QApplication::notify(Receiver, Event);
    } catch (const std::exception& Error) {
        FatalAppExit(Error.what());
    } catch (...) {
        FatalAppExit("Unknown exception");
    }
}

void FatalAppExit(const std::string& Message) {
    ShowMessageBox(nullptr, "EXCEPTION ERROR: " + Message, StdStr(ApplicationTitle()),
                   MB_ICONERROR | MB_TOPMOST);
    // Like the platform's fatal exit: nothing is saved and no destructor runs.
    // Children die with us through their parent-death signal.
    ::_exit(1);
}

void SetApplicationTitle(const QString& Title) {
    // Not Qt's display name: X11 would append it to every window title. The
    // progress window's own title carries the same text to the taskbar.
    TitleSlot() = Title;
}

QString ApplicationTitle() {
    return TitleSlot();
}

int32_t ShowQtMessageBox(QWidget* Owner, const std::string& Text, const std::string& Caption,
                         uint32_t Flags) {
    QMessageBox Box(IconOf(Flags), QStr(Caption), QStr(Text), QMessageBox::NoButton, Owner);
    TButtonSet Set = ButtonsOf(Flags);
    Box.setStandardButtons(Set.Buttons);
    int Default = (Flags >> 8) & 0x0F; // MB_DEFBUTTON1..3 as 0..2
    if (Default < 3 && Set.Order[Default] != QMessageBox::NoButton)
        Box.setDefaultButton(Set.Order[Default]);
    Box.setWindowModality((Flags & MB_TASKMODAL) || !Owner ? Qt::ApplicationModal
                                                           : Qt::WindowModal);
    // After the modality, which resets the window flags.
    if (Flags & MB_TOPMOST)
        Box.setWindowFlag(Qt::WindowStaysOnTopHint);
    return IdOf(Box.exec());
}

void InstallQtMessageBoxes() {
    SetMessageBoxHandler([](TWindowHandle Owner, const std::string& Text,
                            const std::string& Caption, uint32_t Flags) {
        return ShowQtMessageBox(static_cast<QWidget*>(Owner), Text, Caption, Flags);
    });
    SetActiveWindowProvider([]() -> TWindowHandle { return QApplication::activeWindow(); });
    SetBeepHandler([](uint32_t) { QApplication::beep(); });
}

void MinimizeApplication() {
    for (QWidget* Window : QApplication::topLevelWidgets())
        if (Window->isVisible())
            Window->showMinimized();
}

void RestoreApplication() {
    for (QWidget* Window : QApplication::topLevelWidgets())
        if (Window->isVisible() && Window->isMinimized())
            Window->showNormal();
}

bool ApplicationMinimized() {
    for (QWidget* Window : QApplication::topLevelWidgets())
        if (Window->isVisible() && Window->isMinimized())
            return true;
    return false;
}

QString SystemBusAddress() {
    const QByteArray Address = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    return Address.isEmpty() ? QStringLiteral("unix:path=/run/dbus/system_bus_socket")
                             : QString::fromUtf8(Address);
}
