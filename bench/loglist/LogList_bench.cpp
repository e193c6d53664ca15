// The progress window's log list under a flood of lines: cost per appended
// line (append, select, scroll, one pass of the event loop, as each line
// arrives through its own hand-off) at the start and after tens of thousands
// of lines, against a QListWidget with uniform item sizes doing the same.

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <cstdio>
#include <functional>

#include "ui/Unit_LogList.h"

namespace {

constexpr int Lines = 60000;
constexpr int Window = 2000;

QString LineText(int I) {
    return QString("x264 [info]: frame I:%1 Avg QP:20.12 size: 123456 PSNR Mean Y:44.1").arg(I);
}

// Microseconds per line over each Window of lines.
void Measure(const char* Name, QWidget& View, const std::function<void(const QString&)>& Append) {
    View.resize(688, 260);
    View.show();
    QElapsedTimer Clock;
    std::printf("%-12s", Name);
    for (int I = 0; I < Lines; ++I) {
        if (I % Window == 0)
            Clock.start();
        Append(LineText(I));
        QCoreApplication::processEvents();
        if (I % Window == Window - 1 && (I + 1) % 20000 == 0)
            std::printf("  %6d lines: %6.1f us", I + 1,
                        double(Clock.nsecsElapsed()) / 1000 / Window);
        else if (I == Window - 1)
            std::printf("  first %d: %6.1f us", Window,
                        double(Clock.nsecsElapsed()) / 1000 / Window);
    }
    std::printf("\n");
}

} // namespace

int main(int Argc, char** Argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(Argc, Argv);
    for (int Round = 0; Round < 2; ++Round) {
        TLogListBox List;
        Measure("TLogListBox", List, [&](const QString& Line) { List.AddString(Line); });
        QListWidget Widget;
        Widget.setUniformItemSizes(true);
        Measure("QListWidget", Widget, [&](const QString& Line) {
            Widget.addItem(Line);
            Widget.setCurrentRow(Widget.count() - 1);
            Widget.scrollToBottom();
        });
    }
    return 0;
}
