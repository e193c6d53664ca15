// The summary under the main window's source box, with the real qprobe
// (behind a slow stand-in where the test must see the probe running).

#include "ui/Unit_Main.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QTimer>
#include <filesystem>
#include <sys/stat.h>

#include "TestKit.h"
#include "UiTestKit.h"
#include "ui/Unit_SourceSummary.h"

namespace {

namespace fs = std::filesystem;
using qm_test::TScopedEnv;
using qm_test::TTempDir;
using qm_ui_test::WaitUntil;

class SourceSummaryTest : public ::testing::Test {
  protected:
    SourceSummaryTest() {
        Env.Set("HOME", Home.Path().string());
        Env.Set("XDG_CONFIG_HOME", (Home.Path() / "config").string());
        Env.Set("XDG_STATE_HOME", std::nullopt);
        qm_test::WriteFile(Script, "BlankClip(length=60, width=320, height=240, fps=30, "
                                   "pixel_type=\"YV16\")\n");
    }

    // A program folder whose qprobe marks while it runs and takes a second
    // before the real one answers.
    std::string SlowProgramFolder() {
        const std::string Folder = Home / "slow";
        qm_test::WriteFile(Folder + "/qprobe", "#!/bin/sh\ntouch \"" + Marker +
                                                   "\"\nsleep 1\n\"" QM_BIN_DIR "/qprobe\" \"$@\"\n"
                                                   "code=$?\nrm -f \"" +
                                                   Marker + "\"\nexit $code\n");
        chmod((Folder + "/qprobe").c_str(), 0755);
        return Folder;
    }

    std::string Shown() const {
        return Window.SourceSummary->Label_SourceSummary->text().toStdString();
    }

    TTempDir Home{"qm-summary "};
    TScopedEnv Env;
    std::string Script = Home / "clip.avs";
    std::string Marker = Home / "probing";
    TForm_Main Window;
};

TEST_F(SourceSummaryTest, TheSummaryAndPictureComeWhileTheWindowKeepsTurning) {
    Window.AppDirectory = SlowProgramFolder();
    bool TickedWhileProbing = false;
    bool ReadingSaid = false;
    QTimer Ticker;
    QObject::connect(&Ticker, &QTimer::timeout, [&] {
        TickedWhileProbing |= fs::exists(Marker);
        // A read that takes a while says so meanwhile.
        ReadingSaid |= Shown().starts_with("Reading the source...");
    });
    Ticker.start(20);
    Window.show();
    Window.Edit_Source->setText(QString::fromStdString(Script));
    ASSERT_TRUE(WaitUntil([&] { return Shown().starts_with("Avisynth"); }));
    EXPECT_TRUE(TickedWhileProbing);
    EXPECT_TRUE(ReadingSaid);
    EXPECT_EQ(Shown(), "Avisynth script, 0:02, 60 frames\n320x240, 30 fps, YV16");
    const QPixmap Picture = Window.SourceSummary->Image_SourceSummary->pixmap();
    // 4:3 inside the picture's box.
    EXPECT_EQ(Picture.size(), QSize(144, 108));
    EXPECT_TRUE(Window.SourceSummary->isVisible());
}

TEST_F(SourceSummaryTest, OnlyTheLastSourceCountsAndAnUnreadableOneSaysWhy) {
    Window.AppDirectory = QM_BIN_DIR;
    Window.show();
    const std::string Broken = Home / "broken.avs";
    qm_test::WriteFile(Broken, "a = 1\nTrim(nothing, 0, 10)\n");
    // Typed one after the other: the last name is the one probed.
    Window.Edit_Source->setText(QString::fromStdString(Script));
    Window.Edit_Source->setText(QString::fromStdString(Broken));
    ASSERT_TRUE(WaitUntil([&] { return !Shown().empty(); }));
    qm_ui_test::Linger(800);
    EXPECT_EQ(Shown(), Broken + ", line 2: I don't know what \"nothing\" means");
    EXPECT_FALSE(Window.SourceSummary->Image_SourceSummary->isVisible());

    Window.Edit_Source->setText(QString::fromStdString(Home / "gone.mkv"));
    EXPECT_TRUE(WaitUntil([&] { return !Window.SourceSummary->isVisible(); }));
    EXPECT_EQ(Shown(), "");
}

TEST_F(SourceSummaryTest, ANewerSourceStopsTheOlderProbe) {
    Window.AppDirectory = SlowProgramFolder();
    Window.show();
    Window.Edit_Source->setText(QString::fromStdString(Script));
    // The first probe is under way when the name changes.
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(Marker); }));
    Window.AppDirectory = QM_BIN_DIR;
    const std::string Broken = Home / "broken.avs";
    qm_test::WriteFile(Broken, "Trim(nothing, 0, 10)\n");
    Window.Edit_Source->setText(QString::fromStdString(Broken));
    ASSERT_TRUE(WaitUntil([&] { return !Shown().empty(); }));
    // Longer than the first probe would have taken.
    qm_ui_test::Linger(1500);
    EXPECT_EQ(Shown(), Broken + ", line 1: I don't know what \"nothing\" means");
    // Stopped before it could clear its mark.
    EXPECT_TRUE(fs::exists(Marker));
}

} // namespace
