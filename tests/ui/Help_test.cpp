#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <filesystem>
#include <string>
#include <vector>

#include "TestKit.h"
#include "UiTestKit.h"
#include "ui/Unit_Forms.h"
#include "ui/Unit_Main.h"
#include "ui/Unit_Results.h"

namespace {

namespace fs = std::filesystem;
using qm_test::TScopedEnv;
using qm_test::TTempDir;
using qm_ui_test::OnceWhen;
using qm_ui_test::TBoxRecorder;
using qm_ui_test::WaitUntil;

using TLines = std::vector<std::string>;

// What the report window held while it was open.
struct TShown {
    bool Shown = false;
    std::string Caption;
    TLines Lines;
};

// The lines the runner records from Text: every byte below 32 ends a line,
// and no empty lines.
TLines RecordedLines(const std::string& Text) {
    TLines Lines;
    std::string Line;
    for (char C : Text) {
        if (static_cast<unsigned char>(C) >= 32) {
            Line += C;
        } else if (!Line.empty()) {
            Lines.push_back(Line);
            Line.clear();
        }
    }
    if (!Line.empty())
        Lines.push_back(Line);
    return Lines;
}

// A stand-in encoder that answers --version and --fullhelp with the given
// shell commands.
void WriteFakeEncoder(const fs::path& Folder, const std::string& Version,
                      const std::string& FullHelp) {
    const std::string Path = (Folder / "x264").string();
    ASSERT_TRUE(qm_test::WriteFile(Path, "#!/bin/sh\n"
                                         "case \"$1\" in\n"
                                         "--version) " +
                                             Version +
                                             ";;\n"
                                             "--fullhelp) " +
                                             FullHelp +
                                             ";;\n"
                                             "*) exit 99;;\n"
                                             "esac\n"));
    fs::permissions(Path, fs::perms(0755));
}

// The main window with settings of its own, and the report window as the
// program-wide one.
class HelpScreenTest : public ::testing::Test {
  protected:
    HelpScreenTest() {
        Env.Set("HOME", Home.Path().string());
        Env.Set("XDG_CONFIG_HOME", Config.Path().string());
        Form_Results = &Results;
        Window = std::make_unique<TForm_Main>();
    }
    ~HelpScreenTest() override { Form_Results = nullptr; }

    // Runs Click; closes the report window if it comes up.
    TShown WhileClicking(const std::function<void()>& Click) {
        TShown Seen;
        QObject Scope;
        OnceWhen(
            &Scope, [this] { return Results.isVisible(); },
            [&] {
                Seen = {true, Results.windowTitle().toStdString(), Results.Lines()};
                Results.reject();
            });
        Click();
        return Seen;
    }
    TShown ClickHelp() {
        return WhileClicking([this] { Window->Label_HelpClick(); });
    }

    TTempDir Home{"qm-help-home-"};
    TTempDir Config{"qm-help-config-"};
    TScopedEnv Env;
    TBoxRecorder Boxes;
    TForm_Results Results;
    std::unique_ptr<TForm_Main> Window;
};

TEST_F(HelpScreenTest, RealEncoderShowsVersionThenFullHelpWithoutTrailers) {
    const std::string Encoder = QM_BIN_DIR "/x264";
    qm_test::TChildOptions Merged;
    Merged.MergeErrors = true;
    TLines Expected = RecordedLines(qm_test::RunProgram({Encoder, "--version"}, Merged).Out);
    Expected.push_back("");
    for (const std::string& Line :
         RecordedLines(qm_test::RunProgram({Encoder, "--fullhelp"}, Merged).Out))
        Expected.push_back(Line);
    Expected.push_back("");

    Window->AppDirectory = QM_BIN_DIR;
    const TShown Seen = ClickHelp();
    ASSERT_TRUE(Seen.Shown);
    EXPECT_EQ(Seen.Caption, "x264 Help");
    ASSERT_FALSE(Seen.Lines.empty());
    EXPECT_EQ(Seen.Lines.front().rfind("x264 0.", 0), 0u) << Seen.Lines.front();
    EXPECT_EQ(Seen.Lines, Expected);
    for (const std::string& Line : Seen.Lines) {
        EXPECT_EQ(Line.find("BYTES CAPTURED:"), std::string::npos);
        EXPECT_EQ(Line.find("EXIT CODE:"), std::string::npos);
    }
    EXPECT_TRUE(Boxes.Boxes.empty());

    // The label itself leads there.
    Window->FirstActivation = false;
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    const TShown Clicked =
        WhileClicking([this] { QTest::mouseClick(Window->Label_Help, Qt::LeftButton); });
    EXPECT_TRUE(Clicked.Shown);
    EXPECT_EQ(Clicked.Lines, Expected);
    EXPECT_TRUE(Boxes.Boxes.empty());
}

TEST_F(HelpScreenTest, MissingEncoderShowsOneBoxAndNoReport) {
    TTempDir Empty{"qm-help-empty-"};
    // A folder named x264 is no encoder either.
    TTempDir WithFolder{"qm-help-folder-"};
    fs::create_directory(WithFolder.Path() / "x264");
    for (const TTempDir* Dir : {&Empty, &WithFolder}) {
        SCOPED_TRACE(Dir->Path().string());
        Boxes.Boxes.clear();
        Window->AppDirectory = Dir->Path().string();
        EXPECT_FALSE(ClickHelp().Shown);
        ASSERT_EQ(Boxes.Boxes.size(), 1u);
        EXPECT_EQ(Boxes.Boxes[0].Text, "Sorry, I could not find \"x264\" in my home directory!");
        EXPECT_EQ(Boxes.Boxes[0].Caption, "Error");
        EXPECT_EQ(Boxes.Boxes[0].Flags, MB_ICONERROR | MB_TOPMOST);
        EXPECT_EQ(Boxes.Boxes[0].Owner, Window.get());
    }
}

// The folder's blank and quote must survive the command line.
TEST_F(HelpScreenTest, FakeEncoderOutcomes) {
    struct TCase {
        const char* Name;
        std::string Version;
        std::string FullHelp;
        bool Fails;
        TLines Expected;
    };
    const TCase Cases[] = {
        {"help run fails",
         "echo 'x264 0.999 fake'",
         "echo 'usage'; echo 'EXIT CODE: 7'; exit 7",
         true,
         {}},
        {"encoder line with trailer text",
         "echo 'x264 0.999 fake'",
         "echo 'usage'; echo 'said EXIT CODE: 0 here'; echo 'BYTES CAPTURED:x'; echo 'end'",
         false,
         {"x264 0.999 fake", "", "usage", "end", ""}},
        {"failed version run still shows",
         "echo 'no version'; exit 3",
         "echo 'usage'",
         false,
         {"no version", "", "usage", ""}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TTempDir Dir{"qm help \"odd\" "};
        WriteFakeEncoder(Dir.Path(), Case.Version, Case.FullHelp);
        Boxes.Boxes.clear();
        Window->AppDirectory = Dir.Path().string();
        const TShown Seen = ClickHelp();
        if (Case.Fails) {
            EXPECT_FALSE(Seen.Shown);
            ASSERT_EQ(Boxes.Boxes.size(), 1u);
            EXPECT_EQ(Boxes.Boxes[0].Text, "Sorry, failed to generate the help screen!");
            EXPECT_EQ(Boxes.Boxes[0].Caption, "Error");
            EXPECT_EQ(Boxes.Boxes[0].Flags, MB_ICONERROR | MB_TASKMODAL | MB_TOPMOST);
        } else {
            EXPECT_TRUE(Boxes.Boxes.empty());
            EXPECT_TRUE(Seen.Shown);
            EXPECT_EQ(Seen.Caption, "x264 Help");
            EXPECT_EQ(Seen.Lines, Case.Expected);
        }
    }
}

TEST(ReportWindow, ShowsTheCallersCaptionAndNeverShrinksBelowItsLastSize) {
    TForm_Results Results;
    EXPECT_EQ(Results.Lines(), TLines{"Memo_Result"});
    EXPECT_TRUE(Results.Memo_Result->isReadOnly());

    std::string Caption;
    QSize MinimumAtShow;
    auto ShowOnce = [&](const std::function<void()>& WhileOpen) {
        QObject Scope;
        OnceWhen(
            &Scope, [&] { return Results.isVisible(); },
            [&] {
                Caption = Results.windowTitle().toStdString();
                MinimumAtShow = Results.minimumSize();
                WhileOpen();
                Results.reject();
            });
        Results.exec();
    };

    Results.setWindowTitle("2-Pass Report (Completed)");
    ShowOnce([&] {
        Results.resize(1000, 500);
        ASSERT_TRUE(WaitUntil([&] { return Results.size() == QSize(1000, 500); }, 5000));
    });
    EXPECT_EQ(Caption, "2-Pass Report (Completed)");
    EXPECT_EQ(MinimumAtShow, QSize(848, 384));

    Results.setWindowTitle("Benchmark Results");
    QSize AfterShrink;
    ShowOnce([&] {
        Results.resize(700, 300);
        QCoreApplication::processEvents();
        AfterShrink = Results.size();
    });
    EXPECT_EQ(Caption, "Benchmark Results");
    EXPECT_EQ(MinimumAtShow, QSize(1000, 500));
    EXPECT_EQ(AfterShrink, QSize(1000, 500));
}

TEST(ReportWindow, SetLinesAndLinesRoundTrip) {
    TForm_Results Results;
    const TLines Cases[] = {
        {""},
        {"one"},
        {"", "", ""},
        {"x264 0.164", "", "  indented\ttab", "", ""},
        {"\xc3\xbc non\xc2\xa0"
         "breaking",
         "last"},
    };
    for (const TLines& Lines : Cases) {
        Results.SetLines(Lines);
        EXPECT_EQ(Results.Lines(), Lines);
    }
    // Replaces rather than appends.
    Results.SetLines({"a", "b"});
    Results.SetLines({"c"});
    EXPECT_EQ(Results.Lines(), TLines{"c"});
}

} // namespace
