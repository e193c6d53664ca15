#pragma once
// The application object and the program-wide services the windows share:
// the application title, message boxes and beeps through QMessageBox and
// QApplication, and minimising the whole program.

#include <QApplication>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

class QWidget;

// Ends the program with the fatal box when a handler lets an exception
// escape, as the platform's own exception hook does.
class TQuellmarkApplication : public QApplication {
  public:
    TQuellmarkApplication(int& Argc, char** Argv);
    bool notify(QObject* Receiver, QEvent* Event) override;
};

// Shows "EXCEPTION ERROR: " and Message in a critical box, then ends the
// process with exit code 1 without saving anything.
[[noreturn]] void FatalAppExit(const std::string& Message);

// The text of the program's taskbar entry; window titles carry it on Linux.
void SetApplicationTitle(const QString& Title);
QString ApplicationTitle();

// Points the support unit's message boxes and beeps at Qt.
void InstallQtMessageBoxes();
// The Qt implementation behind ShowMessageBox: icon, buttons, default
// button and stay-on-top from the MB_ flags; returns an ID value.
int32_t ShowQtMessageBox(QWidget* Owner, const std::string& Text, const std::string& Caption,
                         uint32_t Flags);

// Enter presses the focused button of Window, as Space does: outside a
// dialog Qt leaves Enter to the dialog's default button, which no window
// here has.
void LetEnterPressButtons(QWidget* Window);

// Moves, and if need be shrinks, Window so that its frame lies inside the
// available area of its screen.
void KeepInsideScreen(QWidget* Window);
// Shows Window in front, inside the screen: at its first showing centred
// over Over (or the screen).
void ShowInsideScreen(QWidget* Window, const QWidget* Over = nullptr);
// Moves Window, inside its screen, to where it covers none of Keep (the
// first of them that it can leave free: a whole window, then a part of it
// that must stay readable).
void PlaceClearOf(QWidget* Window, const std::vector<const QWidget*>& Keep);

// Every visible top-level window at once, as the platform minimises and
// restores a whole application.
void MinimizeApplication();
void RestoreApplication();
bool ApplicationMinimized();

// The system bus as DBUS_SYSTEM_BUS_ADDRESS names it, else the standard
// socket. Read anew each time: the D-Bus library would keep the first
// address it saw for the whole process.
QString SystemBusAddress();

inline QString QStr(const std::string& Text) {
    return QString::fromUtf8(Text.data(), qsizetype(Text.size()));
}
inline std::string StdStr(const QString& Text) {
    return Text.toUtf8().toStdString();
}
