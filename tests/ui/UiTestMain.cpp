// The shared main of the window tests: a QApplication, offscreen unless a
// display was asked for.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A laptop's screen, 1280x800, with window frames: the smallest screen
// the windows must fit on.
QByteArray OffscreenPlatform(const QTemporaryDir& Folder) {
    const QString Path = Folder.filePath("screen.json");
    QFile Config(Path);
    if (!Config.open(QIODevice::WriteOnly))
        return "offscreen";
    Config.write(R"({"windowFrameMargins": true, "screens": [{"name": "Laptop", "x": 0,
        "y": 0, "width": 1280, "height": 800, "logicalDpi": 96, "logicalBaseDpi": 96,
        "dpr": 1}]})");
    Config.close();
    return "offscreen:configfile=" + QFile::encodeName(Path);
}

} // namespace

int main(int argc, char** argv) {
    // Offscreen unless a display was asked for (screenshots run under Xvfb).
    const QTemporaryDir ScreenFolder;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", OffscreenPlatform(ScreenFolder));
    // Never the machine's own logind: a test must not block its sleep. The
    // tests of the sleep lock give a bus of their own.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/quellmark-tests-no-system-bus");
    QApplication App(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
