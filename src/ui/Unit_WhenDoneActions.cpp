#include "Unit_WhenDoneActions.h"

#include "Unit_Application.h"
#include "Unit_Countdown.h"
#include "Unit_PowerActions.h"
#include "support/Brennvale_MessageBox.h"

namespace {

void ShowFailure(QWidget* Parent, const std::string& Text) {
    ShowMessageBox(Parent, Text, "When done", MB_OK | MB_ICONERROR | MB_TOPMOST);
}

void PowerDown(QWidget* Parent, TWhenDone Choice, const std::function<void()>& ReleaseSleepLock) {
    const bool Suspend = Choice == TWhenDone::Suspend;
    TForm_Countdown Countdown(Parent,
                              Suspend ? QStringLiteral("suspend") : QStringLiteral("power off"));
    if (!Countdown.Run())
        return;
    if (ReleaseSleepLock)
        ReleaseSleepLock();
    QString Error;
    if (!(Suspend ? LogindSuspend(Error) : LogindPowerOff(Error)))
        ShowFailure(Parent, StdStr(Error));
}

void RunCommand(QWidget* Parent, const std::string& Command, const std::string& LastOutput,
                const std::string& QueueFile) {
    std::string Error = WhenDoneCommandError(Command);
    if (Error.empty())
        StartWhenDoneCommand(WhenDoneCommandWords(Command, LastOutput, QueueFile), Error,
                             WhenDoneExports(LastOutput, QueueFile));
    if (!Error.empty())
        ShowFailure(Parent, Error);
}

} // namespace

void CarryOutWhenDone(QWidget* Parent, TWhenDone Choice, const std::string& Command,
                      const std::string& LastOutput, const std::string& QueueFile,
                      const std::function<void()>& ReleaseSleepLock,
                      const std::function<void()>& Quit) {
    switch (Choice) {
    case TWhenDone::Nothing:
        return;
    case TWhenDone::Quit:
        if (Quit)
            Quit();
        return;
    case TWhenDone::Suspend:
    case TWhenDone::PowerOff:
        PowerDown(Parent, Choice, ReleaseSleepLock);
        return;
    case TWhenDone::RunCommand:
        RunCommand(Parent, Command, LastOutput, QueueFile);
        return;
    }
}
