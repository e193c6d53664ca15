#include "Unit_LauncherEntry.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QPainter>
#include <QPixmap>
#include <algorithm>

namespace {

// A connection of its own (not the shared session bus object), so that
// ReleaseLauncherEntry really drops it and a later ConnectLauncherEntry connects anew.
const QString ConnectionName = QStringLiteral("quellmark-taskbar");
const QString ObjectPath = QStringLiteral("/com/quellmark/LauncherEntry");
const QString LauncherInterface = QStringLiteral("com.canonical.Unity.LauncherEntry");
const QString AppUri = QStringLiteral("application://org.quellmark.Quellmark.desktop");

// Only the UI thread gets here, so the state needs no lock.
struct TLauncher {
    uint32_t Flag = TBPF_NOPROGRESS;
    double Progress = 0.0;
    QString Description;
    bool UrgentCleared = false;
};

TLauncher& Launcher() {
    static TLauncher State;
    return State;
}

QDBusConnection LauncherConnection() {
    return QDBusConnection(ConnectionName);
}

bool SendLauncherUpdate() {
    QDBusMessage Signal = QDBusMessage::createSignal(ObjectPath, LauncherInterface, "Update");
    Signal << AppUri << LauncherEntryProperties();
    return LauncherConnection().send(Signal);
}

double FractionOf(uint64_t Completed, uint64_t Total) {
    if (Total == 0)
        return 0.0;
    return std::clamp(double(Completed) / double(Total), 0.0, 1.0);
}

// Window managers pick the size they need, so every common one is drawn.
QIcon OverlaidIcon(const QIcon& Base, const QIcon& Overlay) {
    QIcon Result;
    for (int Size : {16, 32, 48, 64}) {
        QPixmap Canvas(Size, Size);
        Canvas.fill(Qt::transparent);
        QPainter Painter(&Canvas);
        Base.paint(&Painter, QRect(0, 0, Size, Size));
        const int Half = Size / 2;
        Overlay.paint(&Painter, QRect(Size - Half, Size - Half, Half, Half));
        Painter.end();
        Result.addPixmap(Canvas);
    }
    return Result;
}

} // namespace

uint32_t LauncherFlagOf(int32_t State) {
    switch (State) {
    case lsIndeterminate:
        return TBPF_INDETERMINATE;
    case lsNormal:
        return TBPF_NORMAL;
    case lsError:
        return TBPF_ERROR;
    case lsPaused:
        return TBPF_PAUSED;
    default:
        return TBPF_NOPROGRESS;
    }
}

QVariantMap LauncherPropertiesOf(uint32_t Flag, double Progress) {
    const bool Known = Flag == TBPF_INDETERMINATE || Flag == TBPF_NORMAL || Flag == TBPF_ERROR ||
                       Flag == TBPF_PAUSED;
    QVariantMap Properties;
    Properties["progress-visible"] = Known;
    Properties["urgent"] = Flag == TBPF_ERROR;
    if (!Known)
        return Properties;
    // Also turns NaN into 0.
    const double Fraction = Progress >= 0.0 ? std::min(Progress, 1.0) : 0.0;
    Properties["progress"] = Flag == TBPF_INDETERMINATE ? 0.0 : Fraction;
    return Properties;
}

bool ConnectLauncherEntry() {
    if (LauncherEntryAvailable())
        return true;
    // A connection that was lost stays registered under its name; drop it so
    // that the name connects again.
    QDBusConnection::disconnectFromBus(ConnectionName);
    if (QDBusConnection::connectToBus(QDBusConnection::SessionBus, ConnectionName).isConnected())
        return true;
    QDBusConnection::disconnectFromBus(ConnectionName);
    return false;
}

bool LauncherEntryAvailable() {
    return LauncherConnection().isConnected();
}

void ReleaseLauncherEntry() {
    QDBusConnection::disconnectFromBus(ConnectionName);
    Launcher() = TLauncher{};
}

bool SetLauncherState(TLauncherState State) {
    if (!LauncherEntryAvailable())
        return false;
    Launcher().Flag = LauncherFlagOf(State);
    Launcher().UrgentCleared = false;
    return SendLauncherUpdate();
}

bool ClearLauncherUrgent() {
    if (!LauncherEntryAvailable())
        return false;
    if (!LauncherEntryProperties().value("urgent").toBool())
        return true;
    Launcher().UrgentCleared = true;
    return SendLauncherUpdate();
}

bool SetLauncherProgress(uint64_t Completed, uint64_t Total) {
    if (!LauncherEntryAvailable())
        return false;
    Launcher().Progress = FractionOf(Completed, Total);
    return SendLauncherUpdate();
}

bool SetLauncherOverlay(const QIcon* Icon, const QString& Description) {
    if (!LauncherEntryAvailable())
        return false;
    const QIcon Plain = ProgramIcon();
    QApplication::setWindowIcon(Icon && !Icon->isNull() ? OverlaidIcon(Plain, *Icon) : Plain);
    Launcher().Description = Description;
    return true;
}

bool SetLauncherOverlayIcon(const QIcon* Icon, const QString& Description) {
    return SetLauncherOverlay(Icon, Description);
}

bool SetLauncherOverlayFromList(const TImageList& List, int32_t Index, const QString& Description) {
    if (!LauncherEntryAvailable())
        return false;
    if (Index < 0 || Index >= List.size())
        return SetLauncherOverlay(nullptr, Description);
    return SetLauncherOverlay(&List[Index], Description);
}

QString LauncherOverlayDescription() {
    return Launcher().Description;
}

QVariantMap LauncherEntryProperties() {
    QVariantMap Properties = LauncherPropertiesOf(Launcher().Flag, Launcher().Progress);
    if (Launcher().UrgentCleared)
        Properties["urgent"] = false;
    return Properties;
}

// Outside any namespace: Q_INIT_RESOURCE declares the resource's
// initialiser where it stands.
void InitIconResources() {
    // The resource sits in a static library, whose linker would otherwise
    // drop it as unreferenced.
    static const bool Done = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    (void)Done;
}

TImageList OverlayImages() {
    InitIconResources();
    TImageList Images;
    for (const char* Name : {"running", "error", "complete", "paused", "suspended"})
        Images.append(QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(Name))));
    return Images;
}

QIcon ProgramIcon() {
    InitIconResources();
    return QIcon(QStringLiteral(":/icons/program.svg"));
}
