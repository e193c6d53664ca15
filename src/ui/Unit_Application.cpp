#include "Unit_Application.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <exception>
#include <unistd.h>

#include "support/Brennvale_MessageBox.h"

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

// As a box opens, input meant for the window underneath still arrives: a
// key typed as a run ends, a minimise the window manager was asked for. In
// that moment keys must not answer the box, nor the minimise hide it unseen.
class TOpeningGrace : public QObject {
  public:
    static constexpr qint64 GraceMs = 500;

    TOpeningGrace(QMessageBox& Box, QWidget* Owner)
        : Box(Box), Owner(Owner ? Owner->window() : nullptr) {
        Clock.start();
        qApp->installEventFilter(this);
    }
    ~TOpeningGrace() override { qApp->removeEventFilter(this); }
    TOpeningGrace(const TOpeningGrace&) = delete;
    TOpeningGrace& operator=(const TOpeningGrace&) = delete;

    // A box over a minimised window would stay unmapped with it.
    void BringOwnerBack() {
        if (Owner && Owner->isVisible() && Owner->isMinimized()) {
            Owner->showNormal();
            Owner->raise();
        }
    }

  protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Clock.elapsed() >= GraceMs)
            return false;
        switch (Event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride: {
            const auto* Target = qobject_cast<QWidget*>(Watched);
            return Target && Target->window() == &Box;
        }
        case QEvent::WindowStateChange:
            if (Watched == Owner)
                QTimer::singleShot(0, this, [this] { BringOwnerBack(); });
            return false;
        default:
            return false;
        }
    }

  private:
    QMessageBox& Box;
    QWidget* Owner;
    QElapsedTimer Clock;
};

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
    TOpeningGrace Grace(Box, Owner);
    Grace.BringOwnerBack();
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

namespace {

QMargins FrameMarginsOf(const QWidget* Window) {
    const QRect Outer = Window->frameGeometry();
    const QRect Inner = Window->geometry();
    if (Outer != Inner)
        return {Inner.left() - Outer.left(), Inner.top() - Outer.top(),
                Outer.right() - Inner.right(), Outer.bottom() - Inner.bottom()};
    // Not framed yet: a title bar's worth, so that the guess errs inwards.
    return {4, std::max(32, 2 * Window->fontMetrics().height()), 4, 4};
}

QRect AvailableArea(const QWidget* Window) {
    QScreen* Screen = Window->screen();
    if (!Screen)
        Screen = QGuiApplication::primaryScreen();
    return Screen ? Screen->availableGeometry() : QRect();
}

// Where Outer's top left goes so that it lies inside Area, as far as it fits.
QPoint Clamped(const QRect& Outer, const QRect& Area) {
    const int X =
        std::clamp(Outer.x(), Area.left(), std::max(Area.left(), Area.right() + 1 - Outer.width()));
    const int Y =
        std::clamp(Outer.y(), Area.top(), std::max(Area.top(), Area.bottom() + 1 - Outer.height()));
    return {X, Y};
}

QRect GlobalRect(const QWidget& Widget) {
    if (Widget.isWindow())
        return Widget.frameGeometry();
    return {Widget.mapToGlobal(QPoint(0, 0)), Widget.size()};
}

} // namespace

void KeepInsideScreen(QWidget* Window) {
    const QRect Area = AvailableArea(Window);
    if (Area.isEmpty())
        return;
    const QMargins Frame = FrameMarginsOf(Window);
    const QSize Size = Window->size().boundedTo(Area.size().shrunkBy(Frame));
    if (Size != Window->size())
        Window->resize(Size);
    Window->move(Clamped(QRect(Window->pos(), Size.grownBy(Frame)), Area));
}

void ShowInsideScreen(QWidget* Window, const QWidget* Over) {
    if (!Window->isVisible()) {
        if (!Window->testAttribute(Qt::WA_Moved)) {
            const QRect Centre = Over ? GlobalRect(*Over) : AvailableArea(Window);
            Window->move(Centre.center() - QRect(QPoint(0, 0), Window->size()).center());
        }
        KeepInsideScreen(Window);
    }
    Window->show();
    Window->raise();
    Window->activateWindow();
}

void PlaceClearOf(QWidget* Window, const std::vector<const QWidget*>& Keep) {
    KeepInsideScreen(Window);
    const QRect Area = AvailableArea(Window);
    const QSize Outer = Window->size().grownBy(FrameMarginsOf(Window));
    for (const QWidget* Widget : Keep) {
        const QRect Free = GlobalRect(*Widget);
        const QPoint Sides[] = {{Free.left(), Free.bottom() + 1},
                                {Free.left(), Free.top() - Outer.height()},
                                {Free.right() + 1, Free.top()},
                                {Free.left() - Outer.width(), Free.top()}};
        for (const QPoint& Side : Sides) {
            const QRect Place(Clamped(QRect(Side, Outer), Area), Outer);
            if (!Place.intersects(Free)) {
                Window->move(Place.topLeft());
                return;
            }
        }
    }
}

void LetEnterPressButtons(QWidget* Window) {
    for (QPushButton* Button : Window->findChildren<QPushButton*>())
        Button->setAutoDefault(true);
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
