// File names that are not valid UTF-8 in the main window: dropped as a file
// manager sends them, shown readable, and handed on as the file's bytes to
// the check, the queue and the settings file; back from the queue and the
// history the same way.

#include "ui/Unit_Main.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "TestKit.h"
#include "UiTestKit.h"
#include "queue/Unit_History.h"
#include "queue/Unit_Queue.h"
#include "support/Unit_ProfileFile.h"
#include "ui/Unit_Application.h"
#include "ui/Unit_HistoryForm.h"
#include "ui/Unit_NameBox.h"
#include "ui/Unit_Progress.h"
#include "ui/Unit_QueueForm.h"

namespace {

namespace fs = std::filesystem;
using qm_test::TScopedEnv;
using qm_test::TTempDir;
using qm_ui_test::TBoxRecorder;

// "café" as an old Latin-1 archive stores it: E9 is no UTF-8.
const std::string Latin1Name = "caf\xE9.mkv";
// How the window shows it.
const std::string ShownName = "caf\xEF\xBF\xBD.mkv";

// Every file check passes: a program folder with the four tools, and
// folders of the test's own for the settings, the queue and the history.
class NameBoxTest : public ::testing::Test {
  protected:
    NameBoxTest() {
        Env.Set("HOME", Home.Path().string());
        Env.Set("XDG_CONFIG_HOME", Config.Path().string());
        Env.Set("XDG_STATE_HOME", State.Path().string());
        for (const char* Tool : {"pipebuf", "avs2yuv", "x264", "x264_x64"})
            EXPECT_TRUE(qm_test::WriteFile(Tools / Tool, ""));
        EXPECT_TRUE(qm_test::WriteFile(Source(), "x"));
        fs::create_directory(Folder());
        Window = std::make_unique<TForm_Main>();
        Window->AppDirectory = Tools.Path().string();
        Window->FirstActivation = false;
    }

    std::string Source() const { return Work / Latin1Name; }
    // An output folder named in Latin-1 too.
    std::string Folder() const { return Work / "d\xE9mo"; }

    // The file's address as a file manager puts it on the clipboard or
    // into a drag: every byte outside ASCII percent-encoded.
    QByteArray FileAddress(const std::string& Name) const {
        return "file://" + QByteArray::fromStdString(Work.Path().string()).toPercentEncoding("/") +
               "/" + QByteArray::fromStdString(Name).toPercentEncoding();
    }

    // A real drag of Source onto the window, as "text/uri-list" carries it.
    void DropSource() {
        // Drops go to a window on the screen.
        Window->show();
        Window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
        QMimeData Data;
        Data.setData("text/uri-list", FileAddress(Latin1Name) + "\r\n");
        ASSERT_TRUE(Data.data("text/uri-list").contains("/caf%E9.mkv\r\n"));
        const QPoint Inside(200, 100);
        QDragEnterEvent Enter(Inside, Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Window.get(), &Enter);
        ASSERT_TRUE(Enter.isAccepted());
        QDropEvent Drop(Inside, Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Window.get(), &Drop);
    }

    std::string SavedSetting(const std::string& Key) {
        std::string Value;
        EXPECT_TRUE(
            GetPrivateProfileString(SettingsSection, Key, "", Value, Window->SettingsFile()));
        return Value;
    }

    TTempDir Home{"qm-names-home-"};
    TTempDir Config{"qm-names-config-"};
    TTempDir State{"qm-names-state-"};
    TTempDir Tools{"qm-names-tools-"};
    TTempDir Work{"qm-names-work-"};
    TScopedEnv Env;
    TBoxRecorder Boxes;
    std::unique_ptr<TForm_Main> Window;
};

TEST_F(NameBoxTest, ADroppedLatin1NameIsShownReadableAndQueuedAsItsBytes) {
    ASSERT_TRUE(qm_test::WriteFile(Work / "caf\xE9 (1).mkv", "x"));
    DropSource();
    EXPECT_EQ(StdStr(Window->Edit_Source->text()), Work / ShownName);
    EXPECT_EQ(NameBoxText(Window->Edit_Source), Source());
    // Beside the source, numbered past the source itself, still in bytes.
    EXPECT_EQ(NameBoxText(Window->Edit_Output), Work / "caf\xE9 (2).mkv");

    // The check finds the file, and the job names it as it is.
    TQueueStore Store(State.Path());
    ASSERT_TRUE(Window->AddToQueue(Store));
    EXPECT_TRUE(Boxes.Boxes.empty()) << Boxes.Boxes.front().Text;
    const TQueue Queue = Store.Load();
    ASSERT_EQ(Queue.Jobs.size(), 1u);
    EXPECT_EQ(Queue.Jobs[0].SourceFile, Source());
    EXPECT_EQ(Queue.Jobs[0].OutputFile, Work / "caf\xE9 (2).mkv");
    // The name that the source refuses to be written to is the file's own.
    EXPECT_FALSE(Window->CheckNotSource({Source()}));
}

TEST_F(NameBoxTest, TheSettingsKeepTheBytesUntilTheUserEditsTheBox) {
    DropSource();
    Window->SaveSettings(Window->SettingsFile());
    EXPECT_EQ(SavedSetting("source"), Source());
    TForm_Main Again;
    EXPECT_EQ(StdStr(Again.Edit_Source->text()), Work / ShownName);
    EXPECT_EQ(NameBoxText(Again.Edit_Source), Source());

    const auto TypeOver = [](const QString& Text) {
        return [Text](QLineEdit* Box) {
            Box->selectAll();
            QTest::keyClicks(Box, Text);
        };
    };
    struct TCase {
        const char* Name;
        std::function<void(QLineEdit*)> Edit;
        std::string Meant;
    };
    const TCase Cases[] = {
        {"a name typed over it", TypeOver(QStr(Work / "plain.mkv")), Work / "plain.mkv"},
        {"the file's address pasted", TypeOver(QString::fromLatin1(FileAddress(Latin1Name))),
         Source()},
        {"a key taken back",
         [](QLineEdit* Box) {
             QTest::keyClick(Box, Qt::Key_End);
             QTest::keyClicks(Box, "x");
             QTest::keyClick(Box, Qt::Key_Backspace);
         },
         Source()},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        DropSource();
        Window->Edit_Source->setFocus();
        Case.Edit(Window->Edit_Source);
        // Starting takes a pasted address as the file it names.
        Window->TakeTypedPaths();
        Window->SaveSettings(Window->SettingsFile());
        EXPECT_EQ(SavedSetting("source"), Case.Meant);
    }
}

// Receives what "Open folder" hands to the desktop.
class TUrlSink : public QObject {
    Q_OBJECT
  public:
    std::vector<QUrl> Opened;
  public slots:
    void Open(const QUrl& Url) { Opened.push_back(Url); }
};

TEST_F(NameBoxTest, AQueuedJobGoesIntoTheBoxesAndBackAsItsBytes) {
    const std::string Output = Folder() + "/caf\xE9.264";
    TQueueStore Store(State.Path());
    ASSERT_TRUE(Store.Update([&](TQueue& Queue) {
        Queue.Jobs.push_back(NewQueueJob({Source(), Output, {}}));
    }));
    TForm_Progress Progress;
    TForm_Queue Queue(*Window, Progress, nullptr, Store.Folder());
    Queue.SelectJob(Store.Load().Jobs.at(0).Id);
    Queue.Button_Edit->click();
    EXPECT_EQ(StdStr(Window->Edit_Source->text()), Work / ShownName);
    EXPECT_EQ(NameBoxText(Window->Edit_Source), Source());
    EXPECT_EQ(NameBoxText(Window->Edit_Output), Output);
    // "Update job" writes back the names it took out.
    ASSERT_TRUE(Window->AddToQueue(Store));
    EXPECT_TRUE(Boxes.Boxes.empty()) << Boxes.Boxes.front().Text;
    EXPECT_EQ(Store.Load().Jobs.at(0).SourceFile, Source());
    EXPECT_EQ(Store.Load().Jobs.at(0).OutputFile, Output);
}

TEST_F(NameBoxTest, TheHistoryRunsAgainAndOpensTheFolderByTheBytes) {
    const std::string Output = Folder() + "/caf\xE9.264";
    THistoryEntry Entry;
    Entry.Time = "2026-01-02T03:04:05Z";
    Entry.SourceFile = Source();
    Entry.OutputFile = Output;
    Entry.Result = "completed";
    const std::string HistoryPath = State / "history.jsonl";
    ASSERT_TRUE(AppendHistory(Entry, HistoryPath));
    TForm_History History(*Window, nullptr, HistoryPath);
    History.Reload();
    History.Button_RunAgainClick();
    EXPECT_EQ(NameBoxText(Window->Edit_Source), Source());
    EXPECT_EQ(NameBoxText(Window->Edit_Output), Output);
    TUrlSink Sink;
    QDesktopServices::setUrlHandler("file", &Sink, "Open");
    History.Button_OpenFolderClick();
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(Sink.Opened.size(), 1u);
    EXPECT_EQ(LocalFileName(Sink.Opened[0]), Folder());
}

} // namespace

#include "NameBox_test.moc"
