#pragma once
// The progress state, percentage and overlay of the program's launcher entry.
// Linux docks read the launcher-entry D-Bus signal; the overlay is drawn into
// a corner of the application icon. Without a session bus every operation
// returns false and changes nothing.

#include <QIcon>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <cstdint>

enum TLauncherState : int32_t {
    lsNone = 0,
    lsIndeterminate = 1,
    lsNormal = 2,
    lsError = 3,
    lsPaused = 4,
};

inline constexpr uint32_t TBPF_NOPROGRESS = 0;
inline constexpr uint32_t TBPF_INDETERMINATE = 1;
inline constexpr uint32_t TBPF_NORMAL = 2;
inline constexpr uint32_t TBPF_ERROR = 4;
inline constexpr uint32_t TBPF_PAUSED = 8;

using TImageList = QList<QIcon>;

// The flag a state is sent as; any other value is TBPF_NOPROGRESS.
uint32_t LauncherFlagOf(int32_t State);
// The launcher-entry properties a flag and a progress fraction (0.0 to 1.0)
// become.
QVariantMap LauncherPropertiesOf(uint32_t Flag, double Progress);

bool ConnectLauncherEntry();
bool LauncherEntryAvailable();
// Drops the connection; the next ConnectLauncherEntry connects again.
void ReleaseLauncherEntry();

bool SetLauncherState(TLauncherState State);
// Withdraws the error state's request for attention and keeps the rest; the
// next state change decides anew.
bool ClearLauncherUrgent();
bool SetLauncherProgress(uint64_t Completed, uint64_t Total);
// A null icon removes the overlay.
bool SetLauncherOverlay(const QIcon* Icon, const QString& Description);
bool SetLauncherOverlayIcon(const QIcon* Icon, const QString& Description);
bool SetLauncherOverlayFromList(const TImageList& List, int32_t Index, const QString& Description);
// The description given with the last overlay change.
QString LauncherOverlayDescription();
// The launcher-entry properties as the next update sends them.
QVariantMap LauncherEntryProperties();

// The five overlay images: 0 Running, 1 Error, 2 Complete, 3 Paused,
// 4 Suspended.
TImageList OverlayImages();
// The program's plain icon, which the overlay is drawn onto.
QIcon ProgramIcon();
// Makes the ":/icons/..." files (the overlays, the program icon and the
// progress window's button glyphs) loadable; the two functions above call it.
void InitIconResources();
