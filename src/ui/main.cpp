// Program entry: the application, its three windows in their order, and
// the message loop.

#include <QApplication>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "Unit_Application.h"
#include "Unit_Forms.h"
#include "Unit_LauncherEntry.h"
#include "Unit_Main.h"
#include "Unit_Progress.h"
#include "Unit_Results.h"
#include "support/Brennvale_Libraries.h"
#include "support/Brennvale_Paths.h"

namespace {

int CreateFormsAndRun(QApplication& App) {
    auto Main = std::make_unique<TForm_Main>();
    Form_Main = Main.get();
    // "Open with": the file that the desktop hands over is taken as a drop.
    std::vector<std::string> Files;
    for (const QString& Argument : QCoreApplication::arguments().mid(1))
        Files.push_back(StdStr(Argument));
    Main->DropFiles(Files);
    auto Progress = std::make_unique<TForm_Progress>();
    Form_Progress = Progress.get();
    auto Results = std::make_unique<TForm_Results>();
    Form_Results = Results.get();
    // Only closing the main window ends the program, not the progress
    // window closing while the main window is hidden for an encode.
    Progress->setAttribute(Qt::WA_QuitOnClose, false);
    Results->setAttribute(Qt::WA_QuitOnClose, false);
    Main->show();
    int Code = App.exec();
    ReleaseLauncherEntry();
    return Code;
}

int RunProgram(int& Argc, char** Argv) {
    TQuellmarkApplication App(Argc, Argv);
    SetApplicationTitle("Quellmark");
    // The desktop file's name, which docks match the launcher entry and the
    // windows with.
    QGuiApplication::setDesktopFileName("org.quellmark.Quellmark");
    QApplication::setWindowIcon(ProgramIcon());
    InstallQtMessageBoxes();
    try {
        return CreateFormsAndRun(App);
    } catch (const std::exception& Error) {
        FatalAppExit(Error.what());
    }
}

} // namespace

int main(int Argc, char** Argv) {
    // Before any child can start: the encoder's Avisynth input loads the
    // program folder's library first, as a Windows program's own folder does.
    PutFolderFirstOnLibraryPath(GetAppDirectory());
    return RunProgram(Argc, Argv);
}
