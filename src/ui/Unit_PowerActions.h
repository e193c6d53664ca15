#pragma once
// Suspend and power off through logind on the system bus, without asking
// for a password (interactive false): either logind lets this user do it,
// or it refuses and Error says why. A "block" inhibitor lock, our own
// included, makes it refuse, so release that first.

#include <QString>

bool LogindSuspend(QString& Error);
bool LogindPowerOff(QString& Error);
