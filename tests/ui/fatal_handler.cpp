// A program whose event handler lets an exception escape: the application
// must show the fatal box and end with exit code 1. Prints each box.

#include <QTimer>
#include <cstdio>
#include <stdexcept>

#include "support/Brennvale_MessageBox.h"
#include "ui/Unit_Application.h"

int main(int Argc, char** Argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TQuellmarkApplication App(Argc, Argv);
    SetApplicationTitle("x264 x64");
    SetMessageBoxHandler(
        [](TWindowHandle, const std::string& Text, const std::string& Caption, uint32_t Flags) {
            std::printf("%s|%s|%x\n", Text.c_str(), Caption.c_str(), Flags);
            std::fflush(stdout);
            return IDOK;
        });
    QTimer::singleShot(0, [] { throw std::runtime_error("handler failed"); });
    App.exec();
    return 0;
}
