// The desktop's services around a real encode, against a real dbus-daemon
// with stand-in services: the logind sleep lock and the finish
// notification.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <memory>

#include "EncodeHarness.h"
#include "TestKit.h"
#include "UiTestKit.h"
#include "support/Brennvale_Libraries.h"
#include "ui/Unit_DesktopNotify.h"
#include "ui/Unit_LogList.h"
#include "ui/Unit_NameBox.h"
#include "ui/Unit_Progress.h"

namespace {

using namespace qm_test;
using namespace qm_ui_test;
namespace fs = std::filesystem;

const std::string Bin = QM_BIN_DIR;

// Records the folders the notification's action opens.
class TFolderSink : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> Opened;
  public slots:
    void Open(const QUrl& Url) { Opened << Url; }
};

class DesktopServices : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        PutFolderFirstOnLibraryPath(Bin);
        Session = std::make_unique<TPrivateSessionBus>();
        Dir = std::make_unique<TTempDir>("qm desktop ");
        WriteFile(*Dir / "short.avs", "ColorBars(160, 120).AssumeFPS(25).Trim(0, 29)\n");
        // Long enough to suspend while it runs; the tests end it early.
        WriteFile(*Dir / "long.avs", "ColorBars(640, 360).AssumeFPS(25).Trim(0, 19999)\n");
    }
    static void TearDownTestSuite() {
        Dir.reset();
        Session.reset();
    }

    DesktopServices() {
        Env.Set("DBUS_SYSTEM_BUS_ADDRESS", System.Address());
        Form = std::make_unique<TForm_Progress>();
        Form->EncoderSetup = [](TEncode& Encoder) {
            Encoder.AppDir = Bin;
            Encoder.AppDataDir = Dir->Path().string();
            Encoder.TempDir = Dir->Path().string();
        };
    }

    static TEncodeJob Job(const std::string& Script) {
        return MakeJob(*Dir / Script, *Dir / (Script + ".mkv"), rcCRF, 23);
    }
    std::vector<std::string> Log() const {
        std::vector<std::string> Lines;
        for (const QString& Line : Form->List_LogFile->Lines())
            Lines.push_back(Line.toStdString());
        return Lines;
    }
    // Closes the window once its run has ended, as the user would.
    void CloseWhenFinished() {
        OnceWhen(
            Form.get(), [this] { return Form->RunFinished; },
            [this] { QTimer::singleShot(0, Form.get(), [this] { Form->close(); }); });
    }

    static inline std::unique_ptr<TPrivateSessionBus> Session;
    static inline std::unique_ptr<TTempDir> Dir;
    TPrivateBus System;
    TScopedEnv Env;
    TBoxRecorder Boxes;
    std::unique_ptr<TForm_Progress> Form;
};

const std::string Inhibit = "inhibit|sleep:idle|Quellmark|Encoding long.avs.mkv|block";

TEST_F(DesktopServices, TheSleepLockIsHeldWhileTheChildrenRunAndNotWhileSuspended) {
    TFakeDesktopService Logind(System.Address(), "logind", *Dir / "logind.log");
    ASSERT_TRUE(Logind.Ready);
    std::vector<std::vector<std::string>> Seen;
    OnceWhen(
        Form.get(), [this] { return Form->ProgressBar->value() >= 1; },
        [&] {
            Seen.push_back(Logind.Calls());
            Form->Button_PauseClick();
            WaitUntil([&] { return Logind.Calls().size() == 2; }, 10000);
            Seen.push_back(Logind.Calls());
            Form->Button_ResumeClick();
            Seen.push_back(Logind.Calls());
            Boxes.Answers = {IDYES};
            Form->close(); // asks, and the answer aborts
        });
    CloseWhenFinished();
    Form->RunJob(Job("long.avs"), false, "Encoding", true);
    ASSERT_EQ(Seen.size(), 3u);
    EXPECT_EQ(Seen[0], std::vector<std::string>{Inhibit}) << "held while running";
    EXPECT_EQ(Seen[1], (std::vector<std::string>{Inhibit, "released"})) << "suspended";
    EXPECT_EQ(Seen[2], (std::vector<std::string>{Inhibit, "released", Inhibit})) << "resumed";
    ASSERT_TRUE(WaitUntil([&] { return Logind.Calls().size() == 4; }, 10000));
    EXPECT_EQ(Logind.Calls().back(), "released") << "after the abort";
    EXPECT_TRUE(Form->JobAborted());
    for (const std::string& Line : Log())
        EXPECT_EQ(Line.find("sleep"), std::string::npos) << Line;
}

TEST_F(DesktopServices, WithoutALockTheHeaderSaysSoOnce) {
    std::unique_ptr<TFakeDesktopService> Refusing;
    for (bool Refuse : {false, true}) {
        SCOPED_TRACE(Refuse ? "refused" : "no logind");
        if (Refuse) {
            Refusing = std::make_unique<TFakeDesktopService>(System.Address(), "logind",
                                                      *Dir / "refusing.log", true);
            ASSERT_TRUE(Refusing->Ready);
        }
        OnceWhen(
            Form.get(), [this] { return Form->ProgressBar->value() >= 1; },
            [&] {
                Form->Button_PauseClick();
                Form->Button_ResumeClick();
                Boxes.Answers = {IDYES};
                Form->close();
            });
        CloseWhenFinished();
        Form->RunJob(Job("long.avs"), false, "Encoding", true);
        const std::vector<std::string> Lines = Log();
        const auto Blank = std::find(Lines.begin(), Lines.end(), "");
        const auto Notes = std::count(Lines.begin(), Lines.end(),
                                      "Sleep is not blocked during this encode: the login "
                                      "manager gave no lock.");
        EXPECT_EQ(Notes, 1);
        EXPECT_NE(std::find(Lines.begin(), Blank, "Sleep is not blocked during this encode: the "
                                                  "login manager gave no lock."),
                  Blank)
            << "among the header lines";
        // Asked again on resume (logind may say yes by then), told only once.
        if (Refuse) {
            EXPECT_EQ(Refusing->Calls().size(), 2u);
        }
    }
}

TEST_F(DesktopServices, AFinishInTheBackgroundIsNotifiedAndItsActionOpensTheFolder) {
    TFakeDesktopService Notifier(Session->Address(), "notifications", *Dir / "notify.log", true);
    ASSERT_TRUE(Notifier.Ready);
    TFolderSink Sink;
    QDesktopServices::setUrlHandler("file", &Sink, "Open");
    // In the foreground: nobody needs telling.
    CloseWhenFinished();
    Form->RunJob(Job("short.avs"), false, "Encoding", true);
    ASSERT_TRUE(Form->JobSucceeded());
    // The user went elsewhere while it ran (the encoder is still checking
    // x264's version then).
    OnceWhen(
        Form.get(), [this] { return Form->Encoder() != nullptr; },
        [] { QApplication::setActiveWindow(nullptr); });
    CloseWhenFinished();
    Form->RunJob(Job("short.avs"), false, "Encoding", true);
    ASSERT_TRUE(WaitUntil([&] { return !Sink.Opened.isEmpty(); }, 10000));
    QDesktopServices::unsetUrlHandler("file");
    EXPECT_EQ(Notifier.Calls(),
              std::vector<std::string>{"notify|Quellmark|org.quellmark.Quellmark|Encoding "
                                       "completed|short.avs.mkv|open-folder,Open folder"});
    EXPECT_EQ(Sink.Opened.value(0).toLocalFile().toStdString(), Dir->Path().string());
}

TEST_F(DesktopServices, TheActionOpensAFolderNamedInLatin1) {
    TFakeDesktopService Service(Session->Address(), "notifications", *Dir / "latin1.log", true);
    ASSERT_TRUE(Service.Ready);
    // "démo" with its "é" as the single byte E9, which is no UTF-8.
    const std::string Folder = *Dir / "d\xE9mo";
    TFolderSink Sink;
    QDesktopServices::setUrlHandler("file", &Sink, "Open");
    TDesktopNotifier Notifier;
    Notifier.Notify("Queue completed", "1 job, 1 completed", Folder);
    const bool Opened = WaitUntil([&] { return !Sink.Opened.isEmpty(); }, 10000);
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_TRUE(Opened);
    EXPECT_EQ(LocalFileName(Sink.Opened[0]), Folder);
}

} // namespace

#include "DesktopServices_test.moc"
