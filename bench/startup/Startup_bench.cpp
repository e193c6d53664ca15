// Starting the main window: from the program's first line (the application
// object, the window with its settings, index clean-up and queue count) to
// the window shown on screen, in a fresh process each round as a user
// starts it. With a source named, the time until its summary is shown too.
// Usage: bench_startup [SOURCE]   (one round; run.sh repeats it)

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QWindow>
#include <cstdio>

#include "support/Brennvale_Paths.h"
#include "ui/Unit_Forms.h"
#include "ui/Unit_Main.h"

int main(int Argc, char** Argv) {
    QElapsedTimer Clock;
    Clock.start();
    QApplication App(Argc, Argv);
    TForm_Main Main;
    Main.AppDirectory = GetAppDirectory() + "/../bin";
    Main.FirstActivation = false;
    Main.show();
    while (!Main.windowHandle() || !Main.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::printf("shown %.1f ms", double(Clock.nsecsElapsed()) / 1e6);
    if (Argc < 2) {
        std::printf("\n");
        return 0;
    }
    QElapsedTimer Summary;
    Summary.start();
    Main.Edit_Source->setText(QString::fromLocal8Bit(Argv[1]));
    auto* Text = Main.findChild<QLabel*>("Label_SourceSummary");
    QTimer Limit;
    Limit.start(20000);
    while (Limit.isActive() && !(Text && !Text->text().isEmpty()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::printf(", summary %.1f ms after the source was set\n",
                double(Summary.nsecsElapsed()) / 1e6);
    return 0;
}
