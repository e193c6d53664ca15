/*
 * Tests of the main window TForm_Main, run under gtest with a live Qt application. Each fixture
 * gives the window a private home and configuration folder through scoped environment variables,
 * and records its message boxes and beeps through TBoxRecorder. Tests drive the window by showing
 * and activating it, by sending key, mouse, drag and help events, or by calling its handlers
 * directly. Activation matters: the first one probes for the Avisynth library and clears leftovers
 * of killed processes, so most tests skip it through ShowActive. Free helpers pin shared
 * libraries, map inner edits to their boxes and answer the next file dialog.
 */
#include "ui/Unit_Main.h"

#include "encode/Unit_PreRunCheck.h"

#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <link.h>
#include <map>
#include <optional>
#include <set>

#include "TestKit.h"
#include "UiTestKit.h"
#include "support/Brennvale_Kernel.h"
#include "support/Unit_BuildInfo.h"
#include "support/Unit_Text.h"
#include "ui/Unit_Application.h"

namespace {

namespace fs = std::filesystem;
using qm_test::TScopedEnv;
using qm_test::TTempDir;
using qm_ui_test::TBoxRecorder;
using qm_ui_test::WaitUntil;

// Records the URLs the desktop would open.
class TUrlSink : public QObject {
    Q_OBJECT
  public:
    // Every URL handed to Open, in arrival order; the manual test expects one entry per way of
    // opening it.
    QList<QUrl> Opened;
  public slots:
    // QDesktopServices::setUrlHandler names this slot by the string "Open", so it must stay a slot
    // with that name taking a const QUrl&.
    void Open(const QUrl& Url) { Opened << Url; }
};

// Debian's codec libraries under the script engine leave allocations
// behind when they are unloaded, which the leak checker of a sanitizer build
// counts. Keeps every library that Library pulls in resident, but not
// Library itself, so that a later test still finds it missing.
int CollectObject(dl_phdr_info* Info, size_t, void* Names) {
    // Callback for dl_iterate_phdr: adds the name of each loaded object to the set passed through
    // Names, and returning 0 lets the iteration go on over all objects.
    static_cast<std::set<std::string>*>(Names)->insert(Info->dlpi_name);
    return 0;
}
// Snapshot of the names of all objects mapped into the process right now; comparing two snapshots
// shows what a dlopen brought in.
std::set<std::string> LoadedObjects() {
    std::set<std::string> Names;
    dl_iterate_phdr(CollectObject, &Names);
    return Names;
}
void KeepDependenciesResident(const std::string& Library) {
    const std::set<std::string> Before = LoadedObjects();
    // RTLD_NOW resolves every symbol at once, so all dependencies are mapped before the second
    // snapshot is taken.
    void* Handle = dlopen(Library.c_str(), RTLD_NOW | RTLD_LOCAL);
    // A fatal assertion in a void helper returns from the helper only; the message carries the
    // loader's reason.
    ASSERT_NE(Handle, nullptr) << dlerror();
    // Each name that is new since Before, except Library, is opened again with RTLD_NOLOAD, which
    // loads nothing new and only takes another reference, and RTLD_NODELETE, which keeps the
    // object mapped past its last dlclose.
    for (const std::string& Name : LoadedObjects())
        if (!Before.contains(Name) && Name != Library)
            dlopen(Name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    // Dropping the only handle lets Library itself unload while the pinned dependencies stay.
    dlclose(Handle);
}

// A home folder and a configuration folder of the test's own, so that the
// window neither reads nor writes the user's settings.
class MainWindowTest : public ::testing::Test {
  protected:
    // The variables are set in the constructor, before any test body runs, so each window that
    // MakeWindow builds already sees the test folders.
    MainWindowTest() {
        Env.Set("HOME", Home.Path().string());
        Env.Set("XDG_CONFIG_HOME", Config.Path().string());
        // The queue, read at the first activation, is the test home's.
        Env.Set("XDG_STATE_HOME", std::nullopt);
    }
    // QToolTip is shared by the whole application; a hint still shown from one test would
    // otherwise still be showing in the next.
    ~MainWindowTest() override { QToolTip::hideText(); }

    // Each call builds a fresh window; a test that changes the environment for the window does so
    // before this call.
    std::unique_ptr<TForm_Main> MakeWindow() { return std::make_unique<TForm_Main>(); }

    // Shown and active, with the start-up probe already behind it.
    static void ShowActive(TForm_Main& Window) {
        // Clearing the flag before show means the first activation does no start-up work, which
        // would end the program when libavisynth.so is absent from the test folder.
        Window.FirstActivation = false;
        Window.show();
        Window.activateWindow();
        // On failure only this helper returns; the calling test goes on.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
    }

    // The settings file sits in the test's configuration folder; tests that seed it write a
    // "[x264_x64]" section.
    std::string SettingsPath() const { return Config / "quellmark/x264_x64.ini"; }

    // Home and Config are members built before Env, so their paths exist when the constructor body
    // sets the variables.
    TTempDir Home{"qm-main-home-"};
    TTempDir Config{"qm-main-config-"};
    TScopedEnv Env;
    // Catches every message box and beep the window raises during the test, in order.
    TBoxRecorder Boxes;
};

// Both bit modes share one caption and title; only the pipe route and the Benchmark button follow
// the mode.
TEST_F(MainWindowTest, CaptionTitleAndBenchmarkFollowTheBitMode) {
    struct TCase {
        bool Is64;
        const char* Caption;
        const char* Title;
    };
    // One x264 serves both modes: the caption names no mode.
    for (const TCase& Case :
         {TCase{true, "Quellmark", "Quellmark"}, TCase{false, "Quellmark", "Quellmark"}}) {
        SCOPED_TRACE(Case.Caption);
        auto Window = MakeWindow();
        // The route is chosen before the window is shown, and UsesPipeRoute reflects the argument.
        Window->ApplyScriptRoute(Case.Is64);
        ShowActive(*Window);
        EXPECT_EQ(Window->UsesPipeRoute, Case.Is64);
        EXPECT_EQ(Window->windowTitle().toStdString(), Case.Caption);
        EXPECT_EQ(ApplicationTitle().toStdString(), Case.Title);
        // Benchmark is enabled exactly when Is64 is true; the Tab order test relies on this.
        EXPECT_EQ(Window->Button_Benchmark->isEnabled(), Case.Is64);
    }
}

// Checks what construction alone sets, without showing the window.
TEST_F(MainWindowTest, CreationTakesTheModeFoldersAndBuildDate) {
    auto Window = MakeWindow();
    // Without ApplyScriptRoute the route follows what the kernel reports.
    EXPECT_EQ(Window->UsesPipeRoute, KernelIs64Bit());
    EXPECT_EQ(Window->AppDirectory, QM_TEST_BIN_DIR);
    // The data folder lies under the XDG_CONFIG_HOME that the fixture set.
    EXPECT_EQ(Window->AppDataDirectory, Config / "quellmark");
    EXPECT_EQ(Window->SettingsFile(), SettingsPath());
    EXPECT_EQ(Window->Label_Date->text().toStdString(),
              "Quellmark " + BuildVersion() + " (Built: " + BuildDate() + ")");
    // A window that was never activated still has its first activation ahead, and its highlight
    // timer is idle.
    EXPECT_TRUE(Window->FirstActivation);
    EXPECT_FALSE(Window->Timer1->isActive());
    // The window shows the application icon, which carries the overlays.
    QPixmap Marked(16, 16);
    Marked.fill(Qt::red);
    QApplication::setWindowIcon(QIcon(Marked));
    EXPECT_EQ(Window->windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());
    // Resetting the icon keeps the marked one from reaching later tests.
    QApplication::setWindowIcon(QIcon());
}

// A shown window with no settings file shows the design defaults.
TEST_F(MainWindowTest, FirstStartShowsTheDesignValues) {
    auto Window = MakeWindow();
    ShowActive(*Window);
    // No names of files that do not exist: empty boxes that say what to do.
    EXPECT_EQ(Window->Edit_Source->text(), "");
    EXPECT_EQ(Window->Edit_Output->text(), "");
    EXPECT_EQ(Window->Edit_Source->placeholderText().toStdString(), SourceBoxHint);
    EXPECT_EQ(Window->Edit_Output->placeholderText().toStdString(), OutputBoxHint);
    EXPECT_FALSE(Window->Edit_Source->isReadOnly());
    EXPECT_FALSE(Window->Edit_Output->isReadOnly());
    // CRF mode: quantizer 21 with fractions, bitrate 2000 disabled.
    EXPECT_EQ(Window->CBox_RCMode->currentText(), "CRF");
    EXPECT_EQ(Window->CBox_RCQuant->value(), 21);
    EXPECT_TRUE(Window->QuantIsFloat());
    EXPECT_EQ(Window->CBox_RCBitrate->value(), 2000);
    EXPECT_EQ(Window->CBox_Preset->currentText(), "Medium");
    // Nine presets and two audio choices; the parameter box starts with no history entries.
    EXPECT_EQ(Window->CBox_Preset->count(), 9);
    EXPECT_EQ(Window->CBox_Tune->currentText(), "None");
    EXPECT_EQ(Window->CBox_Profile->currentText(), "High");
    EXPECT_EQ(Window->CBox_Audio->currentText(), "Keep");
    EXPECT_EQ(Window->CBox_Audio->count(), 2);
    EXPECT_EQ(Window->Edit_Params->currentText(), "");
    EXPECT_EQ(Window->Edit_Params->count(), 0);
    EXPECT_TRUE(Window->CBox_RCQuant->isEnabled());
    EXPECT_FALSE(Window->CBox_RCBitrate->isEnabled());
    EXPECT_TRUE(Window->acceptDrops());
    // Reading an absent file is no failure.
    EXPECT_EQ(Boxes.Beeps, 0);
    EXPECT_FALSE(fs::exists(SettingsPath()));
}

// Columns: Mode is the index set on the mode box, Typed a value set first, then the value,
// fraction type and enabled box expected after the change.
TEST_F(MainWindowTest, ModeChangesSwitchTheQuantizerTypeAndTheEnabledBox) {
    auto Window = MakeWindow();
    ShowActive(*Window);
    struct TStep {
        int Mode;
        std::optional<double> Typed; // set before the change
        double Shown;
        bool Float;
        bool QuantEnabled;
    };
    // A value is typed only while the box takes fractions.
    // clang-format off
    const TStep Steps[] = {
        {1, 22.5, 22, false, true},     // halves go to the even neighbour
        {0, {}, 22, true, true},        // the value stays, fractions come back
        {0, 23.5, 23.5, true, true},
        {1, {}, 24, false, true},
        {2, {}, 24, false, false},
        {3, {}, 24, false, false},
        {0, {}, 24, true, true},
        {0, 20.75, 20.75, true, true},
        {2, {}, 20.75, true, false},    // the last type stays
        {1, {}, 21, false, true},
        {-1, {}, 21, false, true},      // no selection counts as CRF or QP
    };
    // clang-format on
    for (const TStep& Step : Steps) {
        SCOPED_TRACE(testing::Message() << "mode " << Step.Mode << " shown " << Step.Shown);
        // The value is set before the mode changes, under the box's current type.
        if (Step.Typed)
            Window->CBox_RCQuant->setValue(*Step.Typed);
        Window->CBox_RCMode->setCurrentIndex(Step.Mode);
        // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the
        // test emits it to reach the window's handler.
        emit Window->CBox_RCMode->activated(Step.Mode);
        EXPECT_EQ(Window->CBox_RCQuant->value(), Step.Shown);
        EXPECT_EQ(Window->QuantIsFloat(), Step.Float);
        EXPECT_EQ(Window->CBox_RCQuant->isEnabled(), Step.QuantEnabled);
        EXPECT_EQ(Window->CBox_RCBitrate->isEnabled(), !Step.QuantEnabled);
    }
    // The integer type takes whole numbers only.
    Window->CBox_RCMode->setCurrentIndex(1);
    emit Window->CBox_RCMode->activated(1);
    // The integer type rounds 30.4 to 30 and shows no decimals.
    Window->CBox_RCQuant->setValue(30.4);
    EXPECT_EQ(Window->CBox_RCQuant->value(), 30);
    EXPECT_EQ(Window->CBox_RCQuant->text(), "30");
}

// Values under 25 are raised to 25 when the focus leaves the box: 10 and 0 become 25, while 100
// stays.
TEST_F(MainWindowTest, LeavingTheBitrateBoxRaisesItToTwentyFive) {
    auto Window = MakeWindow();
    ShowActive(*Window);
    Window->CBox_RCMode->setCurrentIndex(2);
    // Calls the handler directly instead of emitting activated.
    Window->CBox_RCModeChange();
    for (const auto& [Typed, Kept] : {std::pair{"10", 25}, {"100", 100}, {"0", 25}}) {
        SCOPED_TRACE(Typed);
        Window->CBox_RCBitrate->setFocus(Qt::TabFocusReason);
        // Focus arrives through the event loop, so the test polls until the box has it.
        ASSERT_TRUE(WaitUntil([&] { return Window->CBox_RCBitrate->hasFocus(); }));
        // Selecting all makes the typed digits replace the current value instead of adding to it.
        Window->CBox_RCBitrate->selectAll();
        QTest::keyClicks(Window->CBox_RCBitrate, Typed);
        // The Tab goes to the focused inner edit; leaving the box is when the raise takes place,
        // and the quantizer box, disabled in this mode, is skipped on the way to Preset.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_TRUE(Window->CBox_Preset->hasFocus());
        EXPECT_EQ(Window->CBox_RCBitrate->value(), Kept);
    }
}

// The 64-bit route enables Benchmark, so it is in the chain.
TEST_F(MainWindowTest, TabVisitsTheControlsInDesignOrder) {
    auto Window = MakeWindow();
    Window->ApplyScriptRoute(true);
    ShowActive(*Window);
    // The bitrate box is disabled in CRF mode and so passed over.
    const QWidget* const Expected[] = {
        Window->Button_Start,     Window->Button_Benchmark,    Window->Button_AddToQueue,
        Window->Button_Queue,     Window->Edit_Source,         Window->Edit_Output,
        Window->Button_Source,    Window->Button_Output,       Window->CBox_Audio,
        Window->Edit_AudioTracks, Window->Edit_SubtitleTracks, Window->CBox_RCMode,
        Window->CBox_RCQuant,     Window->CBox_Preset,         Window->CBox_Tune,
        Window->CBox_Profile,     Window->Edit_Params,         Window->Label_Help,
        Window->Button_Help,      Window->Label_Date,          Window->Button_Start};
    // The inner edit of a spin or combo box stands for its box.
    const auto Focused = [&]() -> const QWidget* {
        // The focused widget may be null; the check on it keeps parentWidget from being called on
        // nothing.
        QWidget* Widget = QApplication::focusWidget();
        if (Widget && (qobject_cast<QAbstractSpinBox*>(Widget->parentWidget()) ||
                       qobject_cast<QComboBox*>(Widget->parentWidget())))
            return Widget->parentWidget();
        return Widget;
    };
    // On show, Button_Start must already hold the focus, before any Tab.
    ASSERT_EQ(Focused(), Expected[0]) << "the first control takes the focus";
    for (size_t I = 1; I < std::size(Expected); ++I) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(Focused(), Expected[I]) << "step " << I;
    }
}

// Focusing the parameter box selects its text and starts Timer1; when the timer stops the
// selection goes and the cursor moves to 0, with the text unchanged.
TEST_F(MainWindowTest, EnteringTheParametersRemovesTheHighlightSoonAfter) {
    auto Window = MakeWindow();
    ShowActive(*Window);
    Window->Edit_Params->setEditText("--crf 20 --ref 4");
    Window->Edit_Params->setFocus(Qt::TabFocusReason);
    QLineEdit* Line = Window->Edit_Params->lineEdit();
    ASSERT_TRUE(WaitUntil([&] { return Window->Edit_Params->hasFocus(); }));
    EXPECT_EQ(Line->selectedText(), "--crf 20 --ref 4");
    EXPECT_TRUE(Window->Timer1->isActive());
    // Up to 2000 ms for the timer to run out.
    ASSERT_TRUE(WaitUntil([&] { return !Window->Timer1->isActive(); }, 2000));
    EXPECT_FALSE(Line->hasSelectedText());
    EXPECT_EQ(Line->cursorPosition(), 0);
    EXPECT_EQ(Window->Edit_Params->currentText(), "--crf 20 --ref 4");
}

TEST_F(MainWindowTest, DateLabelOpensTheManualAndLightsUpUnderTheMouseOrFocus) {
    auto Window = MakeWindow();
    ShowActive(*Window);
    TUrlSink Sink;
    // File URLs go to Sink instead of the desktop; the handler is removed again before any
    // assertion can end the test early.
    QDesktopServices::setUrlHandler("file", &Sink, "Open");
    // A click, Return and Space each open the manual once, giving three entries.
    QTest::mouseClick(Window->Label_Date, Qt::LeftButton);
    Window->Label_Date->setFocus(Qt::TabFocusReason);
    QTest::keyClick(Window->Label_Date, Qt::Key_Return);
    QTest::keyClick(Window->Label_Date, Qt::Key_Space);
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(Sink.Opened.size(), 3);
    for (const QUrl& Opened : Sink.Opened)
        EXPECT_EQ(Opened.toLocalFile().toStdString(),
                  std::string(QM_TEST_BIN_DIR) + "/docs/index.html");
    // With a handler that takes the URL, no box appears.
    EXPECT_TRUE(Boxes.Boxes.empty());

    // The palette's colours, not fixed ones: a dark theme stays readable.
    const QColor Link = QApplication::palette().color(QPalette::Link);
    const QColor Normal = QApplication::palette().color(QPalette::WindowText);
    const auto Lit = [&] {
        return Window->Label_Date->font().underline() &&
               Window->Label_Date->palette().color(QPalette::WindowText) == Link;
    };
    // The label still holds the focus after Space, so it is lit.
    EXPECT_TRUE(Lit()) << "focused";
    // Moving the focus away returns the label to the normal colour without underline.
    Window->Edit_Source->setFocus();
    EXPECT_EQ(Window->Label_Date->palette().color(QPalette::WindowText), Normal);
    EXPECT_FALSE(Window->Label_Date->font().underline());
    // The enter event carries local, scene and global positions; all three are a point inside the
    // label.
    QEnterEvent Enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(Window->Label_Date, &Enter);
    EXPECT_TRUE(Lit()) << "under the mouse";
    QEvent Leave(QEvent::Leave);
    QApplication::sendEvent(Window->Label_Date, &Leave);
    EXPECT_EQ(Window->Label_Date->palette().color(QPalette::WindowText), Normal);
    EXPECT_FALSE(Window->Label_Date->font().underline());
    // Bold stays in both states; only colour and underline change.
    EXPECT_TRUE(Window->Label_Date->font().bold());
}

// Without any program that opens a page, the user is told where the manual
// is. Qt looks for one only once per process, and nothing else here asks.
TEST_F(MainWindowTest, AManualThatNoBrowserOpensIsNamedInABox) {
    // An empty PATH folder and no browser variables leave Qt no program to open the page with.
    TTempDir Empty("qm-main-nopath-");
    Env.Set("PATH", Empty.Path().string());
    Env.Set("BROWSER", std::nullopt);
    Env.Set("DEFAULT_BROWSER", std::nullopt);
    auto Window = MakeWindow();
    ShowActive(*Window);
    QTest::mouseClick(Window->Label_Date, Qt::LeftButton);
    // Exactly one box, with the manual's full path, owned by the window.
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(Boxes.Boxes[0].Text,
              "Sorry, no web browser could open the manual. You can find it here:\n" +
                  std::string(QM_TEST_BIN_DIR) + "/docs/index.html");
    EXPECT_EQ(Boxes.Boxes[0].Caption, "Manual");
    EXPECT_EQ(Boxes.Boxes[0].Owner, Window.get());
}

TEST_F(MainWindowTest, HintsComeQuicklyAlsoOverTheInnerEdits) {
    auto Window = MakeWindow();
    ShowActive(*Window);
    // The style's wake-up delay is 250 ms for every hint.
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 250);
    struct TCase {
        QWidget* Target;
        std::string Hint;
    };
    // Two targets are the inner edits of a spin box and a combo box, so the hint must also appear
    // over those.
    const TCase Cases[] = {
        {Window->CBox_RCQuant->findChild<QLineEdit*>(),
         "This option selects the Quantizer/CRF value. A lower value results in better quality "
         "and bigger file, a higher value results in worse quality and smaller file."},
        {Window->Edit_Params->lineEdit(),
         "Here you can enter custom x264 parameters. Click 'Show Help Screen' for x264's "
         "options. Before the run, x264 itself checks them, and options that Quellmark sets "
         "(such as the output) are refused."},
        {Window->CBox_Profile,
         "This option allows to enforce a specific H.264 profile. The \"High\" profile is least "
         "restrictive and therefore recommended."},
        {Window->Button_Output, "Browse"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Hint);
        ASSERT_NE(Case.Target, nullptr);
        const QPoint Inside = Case.Target->rect().center();
        // The same kind of help event Qt sends when the mouse rests, at the target's centre with
        // its global position.
        QHelpEvent Help(QEvent::ToolTip, Inside, Case.Target->mapToGlobal(Inside));
        QApplication::sendEvent(Case.Target, &Help);
        ASSERT_TRUE(WaitUntil([] { return QToolTip::isVisible(); }, 2000));
        // The shown text is the hint wrapped at 60 columns by WrapWords.
        EXPECT_EQ(QToolTip::text().toStdString(), WrapWords(Case.Hint, 60));
        // Hiding first lets the next isVisible wait detect the next hint, not this one.
        QToolTip::hideText();
    }
}

// Checks only tooltip texts, so the window need not be shown.
TEST_F(MainWindowTest, EveryControlHasAHintOfReadableWidth) {
    auto Window = MakeWindow();
    for (const char* Name : {"Edit_Source", "Button_Source", "Edit_Output", "Button_Output",
                             "CBox_RCMode", "CBox_RCQuant", "CBox_RCBitrate", "CBox_Preset",
                             "CBox_Tune", "CBox_Profile", "CBox_Audio", "Edit_Params", "Label_Help",
                             "Label_Date", "Button_Benchmark", "Button_Start"}) {
        SCOPED_TRACE(Name);
        auto* Control = Window->findChild<QWidget*>(Name);
        ASSERT_NE(Control, nullptr);
        // Each line of the hint, split on newlines, must fit in 60 characters.
        const QStringList Lines = Control->toolTip().split('\n');
        EXPECT_FALSE(Control->toolTip().isEmpty());
        for (const QString& Line : Lines)
            EXPECT_LE(Line.size(), 60) << Line.toStdString();
    }
}

TEST_F(MainWindowTest, MissingAvisynthEndsTheProgramWithoutSaving) {
    auto Window = MakeWindow();
    // Neither in the test folder nor already loaded: KeepDependenciesResident pins dependencies
    // but never the library itself, so this holds whatever test ran first.
    ASSERT_FALSE(fs::exists(std::string(QM_TEST_BIN_DIR) + "/libavisynth.so"));
    ASSERT_EQ(dlopen("libavisynth.so", RTLD_NOW | RTLD_NOLOAD), nullptr) << "already loaded";
    // A guard that leaves the event loop with 99 after 20 seconds, so a window that never quits
    // fails the test instead of hanging it.
    QTimer Limit;
    Limit.setSingleShot(true);
    QObject::connect(&Limit, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    Limit.start(20000);
    // Shown from inside the event loop, so the first activation and its probe run once exec has
    // started.
    QTimer::singleShot(0, Window.get(), [&] {
        Window->show();
        Window->activateWindow();
    });
    // A return value of 0 shows that the window ended the loop itself.
    EXPECT_EQ(QApplication::exec(), 0);
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    const qm_ui_test::TBox& Box = Boxes.Boxes[0];
    EXPECT_EQ(Box.Text, "Unable to load the Avisynth library (libavisynth.so).\nIt belongs in "
                        "Quellmark's program folder: please reinstall Quellmark, or install "
                        "AviSynth+ for Linux, and then try again!");
    EXPECT_EQ(Box.Caption, "Avisynth Error");
    EXPECT_EQ(Box.Flags, 0x42010u);
    EXPECT_EQ(Box.Owner, Window.get());
    // The failed probe marks the window as terminating and uses up its first activation.
    EXPECT_TRUE(Window->Terminating);
    EXPECT_FALSE(Window->FirstActivation);
    // Closing a terminating window writes no settings file.
    Window->close();
    EXPECT_FALSE(fs::exists(SettingsPath()));
    EXPECT_EQ(Boxes.Beeps, 0);
}

TEST_F(MainWindowTest, AvisynthInTheProgramFolderPassesAndIsProbedOnce) {
    // Pinned before the window loads the library, so its dependencies stay mapped after it
    // unloads.
    KeepDependenciesResident(QM_BIN_DIR "/libavisynth.so");
    auto Window = MakeWindow();
    // The real build folder holds libavisynth.so, so the probe passes and no box appears.
    Window->AppDirectory = QM_BIN_DIR;
    Window->show();
    Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    EXPECT_TRUE(Boxes.Boxes.empty());
    EXPECT_FALSE(Window->FirstActivation);
    EXPECT_FALSE(Window->Terminating);

    // A second activation finds no library, but does not look again.
    Window->AppDirectory = QM_TEST_BIN_DIR;
    // Another window takes the activation away so that Window can be activated once more.
    QWidget Other;
    Other.show();
    Other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Other));
    Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    EXPECT_TRUE(Boxes.Boxes.empty());

    Window->close();
    // A close after a passed probe writes the settings file.
    EXPECT_TRUE(fs::exists(SettingsPath())) << "a normal close saves";
}

// A killed quellmark-cli left its new queue file and a mux's temporary;
// the window's start removes them, but not a file that a living process
// still writes.
TEST_F(MainWindowTest, TheStartRemovesWhatKilledProcessesLeft) {
    // The start looks for the library as in the test above, so its dependencies are pinned first.
    KeepDependenciesResident(QM_BIN_DIR "/libavisynth.so");
    const fs::path State = Home.Path() / ".local/state/quellmark";
    // Ended has already exited, so its pid belongs to no living writer; Living sleeps 60 seconds
    // and stays alive through the test.
    qm_test::TChild Ended({"true"});
    ASSERT_TRUE(Ended.Wait());
    qm_test::TChild Living({"sleep", "60"});
    // A new queue file is named after its writer's pid: pid 1234 gives queue.json.new1234-0 in the
    // state folder.
    const auto NewQueueFile = [&](pid_t Writer) {
        return (State / ("queue.json.new" + std::to_string(Writer) + "-0")).string();
    };
    const std::string Output = Home / "out.mkv";
    // Queues a job whose output is Output; the files written beside it are the ones checked below.
    TQueueStore Store;
    ASSERT_TRUE(Store.Update([&](TQueue& Queue) {
        Queue.Jobs.push_back(NewQueueJob({"/in.avi", Output, {}}));
    }));
    // Four leftovers: queue files of a dead and of a living writer, a mux temporary and a
    // statistics file.
    for (const std::string& Path : {NewQueueFile(Ended.Pid()), NewQueueFile(Living.Pid()),
                                    Output + ".qmux-tmp", Output + ".x264-stats"})
        ASSERT_TRUE(qm_test::WriteFile(Path, "x")) << Path;
    auto Window = MakeWindow();
    Window->AppDirectory = QM_BIN_DIR;
    Window->show();
    Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    EXPECT_FALSE(Window->FirstActivation);
    // The dead writer's queue file and the mux temporary are gone; the living writer's file and
    // the statistics file stay.
    EXPECT_FALSE(fs::exists(NewQueueFile(Ended.Pid())));
    EXPECT_FALSE(fs::exists(Output + ".qmux-tmp"));
    EXPECT_TRUE(fs::exists(NewQueueFile(Living.Pid())));
    EXPECT_TRUE(fs::exists(Output + ".x264-stats"));
    EXPECT_TRUE(Boxes.Boxes.empty());
}

// The inner edit of a spin or combo box stands for its box.
const QWidget* FocusedControl() {
    // With no focused widget this returns null, which the callers check before using it.
    QWidget* Widget = QApplication::focusWidget();
    if (Widget && (qobject_cast<QAbstractSpinBox*>(Widget->parentWidget()) ||
                   qobject_cast<QComboBox*>(Widget->parentWidget())))
        return Widget->parentWidget();
    return Widget;
}

TEST_F(MainWindowTest, EachLabelsMnemonicTakesTheFocusToItsField) {
    auto Window = MakeWindow();
    ShowActive(*Window);
    // ABR, so that the bitrate box can take the focus.
    Window->CBox_RCMode->setCurrentIndex(rcABR);
    Window->CBox_RCModeChange();
    const std::pair<Qt::Key, const char*> Cases[] = {
        {Qt::Key_S, "Edit_Source"},    {Qt::Key_O, "Edit_Output"}, {Qt::Key_M, "CBox_RCMode"},
        {Qt::Key_I, "CBox_RCBitrate"}, {Qt::Key_P, "CBox_Preset"}, {Qt::Key_T, "CBox_Tune"},
        {Qt::Key_R, "CBox_Profile"},   {Qt::Key_C, "Edit_Params"}, {Qt::Key_A, "CBox_Audio"},
    };
    for (const auto& [Key, Name] : Cases) {
        SCOPED_TRACE(Name);
        // Each case starts from Button_Start, so the shortcut is what moves the focus.
        Window->Button_Start->setFocus();
        // Alt with the label's letter, sent to the window.
        QTest::keyClick(Window.get(), Key, Qt::AltModifier);
        ASSERT_NE(FocusedControl(), nullptr);
        EXPECT_EQ(FocusedControl()->objectName().toStdString(), Name);
    }
    // Back in CRF the quantizer box is enabled, so Alt+Q can reach it.
    Window->CBox_RCMode->setCurrentIndex(rcCRF);
    Window->CBox_RCModeChange();
    QTest::keyClick(Window.get(), Qt::Key_Q, Qt::AltModifier);
    EXPECT_EQ(FocusedControl(), Window->CBox_RCQuant);
    // Every field's label names it to screen readers as its buddy.
    for (int I = 1; I <= 9; ++I) {
        auto* Label = Window->findChild<QLabel*>(QString("Label%1").arg(I));
        ASSERT_NE(Label, nullptr) << I;
        EXPECT_NE(Label->buddy(), nullptr) << I;
        EXPECT_EQ(Label->text().count('&'), 1) << Label->text().toStdString();
    }
}

TEST_F(MainWindowTest, TheHelpLinkIsReachedAndOpenedByKeyboard) {
    auto Window = MakeWindow();
    ShowActive(*Window);
    Window->Edit_Params->setFocus(Qt::TabFocusReason);
    // In the Tab order Label_Help follows Edit_Params.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), Window->Label_Help);
    // Without x264 in the program folder the help screen says so: proof
    // that Enter reached the handler.
    Window->AppDirectory = Home.Path().string();
    QTest::keyClick(Window->Label_Help, Qt::Key_Return);
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(Boxes.Boxes[0].Text, "Sorry, I could not find \"x264\" in my home directory!");
    // The help link uses the palette's link colour.
    EXPECT_EQ(Window->Label_Help->palette().color(QPalette::Link),
              QApplication::palette().color(QPalette::Link));
}

TEST_F(MainWindowTest, LayoutsGiveEveryControlItsRoomAndGrowWithTheFont) {
    int DefaultWidth = 0;
    // Runs once at the default font and once at 14 points.
    for (int Points : {0, 14}) {
        SCOPED_TRACE(Points);
        // The font is declared before the window, so the window is destroyed first while the
        // larger font still applies.
        std::optional<qm_ui_test::TScopedFontSize> Font;
        if (Points > 0)
            Font.emplace(Points);
        auto Window = MakeWindow();
        ShowActive(*Window);
        // UndersizedWidgets lists the controls that got less room than they need; none may be
        // listed.
        EXPECT_EQ(qm_ui_test::UndersizedWidgets(*Window), std::vector<std::string>{});
        EXPECT_GE(Window->width(), Window->minimumSizeHint().width());
        EXPECT_GE(Window->height(), Window->minimumSizeHint().height());
        if (Points == 0)
            DefaultWidth = Window->width();
        else
            EXPECT_GT(Window->width(), DefaultWidth);
        // The design's order: the three columns side by side, the groups
        // one below the other, the bottom row under them all.
        const auto Place = [&](const char* Name) {
            auto* Control = Window->findChild<QWidget*>(Name);
            // A missing control gives (-1, -1), so the comparisons fail instead of crashing.
            return Control ? Control->mapTo(Window.get(), QPoint(0, 0)) : QPoint(-1, -1);
        };
        EXPECT_LT(Place("CBox_RCMode").x(), Place("CBox_RCQuant").x());
        EXPECT_LT(Place("CBox_RCQuant").x(), Place("CBox_RCBitrate").x());
        EXPECT_EQ(Place("CBox_RCMode").y(), Place("CBox_RCBitrate").y());
        EXPECT_LT(Place("GroupBox1").y(), Place("GroupBox2").y());
        EXPECT_LT(Place("GroupBox2").y(), Place("GroupBox3").y());
        EXPECT_LT(Place("GroupBox3").y(), Place("GroupBox4").y());
        EXPECT_LT(Place("GroupBox4").y(), Place("Bevel1").y());
        EXPECT_LT(Place("Bevel1").y(), Place("Button_Start").y());
        EXPECT_LT(Place("Button_Benchmark").x(), Place("Button_Start").x());
        EXPECT_LT(Place("Edit_Source").x(), Place("Button_Source").x());
    }
}

// ---------------------------------------------------------------------------
// Source and output

TEST_F(MainWindowTest, DroppedFilesGiveTheSourceAndAFreeOutputName) {
    struct TCase {
        const char* Name;
        // Each entry is created in a fresh temporary folder before the drop.
        std::vector<std::string> Files; // a trailing "/" makes a folder
        std::vector<std::string> Dropped;
        // With nullptr, neither edit may change.
        const char* Source; // nullptr: both edits unchanged
        const char* Output;
    };
    // Numbering skips taken names: with clip.mkv and clip (2).mkv present the output is clip
    // (3).mkv; a source that is itself movie.mkv gets movie (2).mkv; only the last extension is
    // replaced; a folder named c.mkv still leaves the output c.mkv.
    const TCase Cases[] = {
        {"script", {"clip.avs"}, {"clip.avs"}, "clip.avs", "clip.mkv"},
        {"numbered",
         {"clip.avs", "clip.mkv", "clip (2).mkv"},
         {"clip.avs"},
         "clip.avs",
         "clip (3).mkv"},
        {"source is the plain name", {"movie.mkv"}, {"movie.mkv"}, "movie.mkv", "movie (2).mkv"},
        {"last extension only",
         {"movie.final.mp4"},
         {"movie.final.mp4"},
         "movie.final.mp4",
         "movie.final.mkv"},
        {"colon in the name",
         {"take 12:30.avs"},
         {"take 12:30.avs"},
         "take 12:30.avs",
         "take 12:30.mkv"},
        {"folder skipped", {"sub/", "file.avs"}, {"sub", "file.avs"}, "file.avs", "file.mkv"},
        {"first file wins", {"a.avs", "b.avs"}, {"a.avs", "b.avs"}, "a.avs", "a.mkv"},
        {"a folder named like the output", {"c.avs", "c.mkv/"}, {"c.avs"}, "c.avs", "c.mkv"},
        {"nothing usable", {"sub/"}, {"sub", "missing.avs", ""}, nullptr, nullptr},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TTempDir Folder("qm-main-drop-");
        for (const std::string& File : Case.Files) {
            if (File.ends_with('/'))
                fs::create_directories(Folder / File);
            else
                ASSERT_TRUE(qm_test::WriteFile(Folder / File, "x"));
        }
        std::vector<std::string> Dropped;
        for (const std::string& Name : Case.Dropped)
            Dropped.push_back(Name.empty() ? Name : Folder / Name);
        auto Window = MakeWindow();
        // A fresh window's edits, which must stay as they are when nothing usable is dropped.
        const QString OldSource = Window->Edit_Source->text();
        const QString OldOutput = Window->Edit_Output->text();
        Window->DropFiles(Dropped);
        if (Case.Source == nullptr) {
            EXPECT_EQ(Window->Edit_Source->text(), OldSource);
            EXPECT_EQ(Window->Edit_Output->text(), OldOutput);
        } else {
            EXPECT_EQ(Window->Edit_Source->text().toStdString(), Folder / Case.Source);
            EXPECT_EQ(Window->Edit_Output->text().toStdString(), Folder / Case.Output);
        }
    }
}

TEST_F(MainWindowTest, DroppedNamesAreTrimmedAndMadeAbsolute) {
    TTempDir Folder("qm-main-drop-");
    ASSERT_TRUE(qm_test::WriteFile(Folder / "clip.avs", "x"));
    auto Window = MakeWindow();
    // Leading blank and tab and a trailing blank are trimmed, and sub/.. is resolved by name, as
    // sub does not exist.
    Window->DropFiles({" \t" + (Folder / "sub/../clip.avs") + " "});
    EXPECT_EQ(Window->Edit_Source->text().toStdString(), Folder / "clip.avs");
    EXPECT_EQ(Window->Edit_Output->text().toStdString(), Folder / "clip.mkv");

    // A file whose own name ends in a blank is that file, not its look-alike.
    ASSERT_TRUE(qm_test::WriteFile(Folder / "clip.avs ", "x"));
    Window->DropFiles({Folder / "clip.avs "});
    EXPECT_EQ(Window->Edit_Source->text().toStdString(), Folder / "clip.avs ");
    EXPECT_EQ(Window->Edit_Output->text().toStdString(), Folder / "clip.mkv");
}

TEST_F(MainWindowTest, ARealDropOnTheWindowTakesTheFirstFile) {
    TTempDir Folder("qm-main-drop-");
    fs::create_directories(Folder / "sub");
    ASSERT_TRUE(qm_test::WriteFile(Folder / "one.mp4", "x"));
    ASSERT_TRUE(qm_test::WriteFile(Folder / "two.avs", "x"));
    auto Window = MakeWindow();
    ShowActive(*Window);
    ASSERT_TRUE(Window->acceptDrops());
    QMimeData Data;
    // A remote URL and a folder come before the first file, so one.mp4 is the first usable entry.
    Data.setUrls({QUrl("https://example.org/x.avs"), QUrl::fromLocalFile(QStr(Folder / "sub")),
                  QUrl::fromLocalFile(QStr(Folder / "one.mp4")),
                  QUrl::fromLocalFile(QStr(Folder / "two.avs"))});
    const QPoint Inside(300, 200);
    QDragEnterEvent Enter(Inside, Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Window.get(), &Enter);
    EXPECT_TRUE(Enter.isAccepted());
    QDropEvent Drop(Inside, Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Window.get(), &Drop);
    EXPECT_TRUE(Drop.isAccepted());
    EXPECT_EQ(Window->Edit_Source->text().toStdString(), Folder / "one.mp4");
    EXPECT_EQ(Window->Edit_Output->text().toStdString(), Folder / "one.mkv");

    QMimeData Text;
    Text.setText("clip.avs");
    QDragEnterEvent TextEnter(Inside, Qt::CopyAction, &Text, Qt::LeftButton, Qt::NoModifier);
    // Ignoring first makes isAccepted after sendEvent reflect only the window's handling.
    TextEnter.ignore();
    QApplication::sendEvent(Window.get(), &TextEnter);
    // Plain text without URLs is refused.
    EXPECT_FALSE(TextEnter.isAccepted());
}

TEST(MainTypedPath, NamesTheFileTheUserMeans) {
    const std::string Home = QDir::homePath().toStdString();
    const std::string Here = QDir::currentPath().toStdString();
    // Cases: empty stays empty, blanks belong to the name, a file URL is decoded, ~ and ~/ expand
    // to home, ~other is taken as a relative name, and relative names are joined to the current
    // folder.
    const std::pair<const char*, std::string> Cases[] = {
        {"", ""},
        {"/abs/clip.avs", "/abs/clip.avs"},
        {"/abs/ blanks belong to names ", "/abs/ blanks belong to names "},
        {"file:///tmp/a%20clip.avs", "/tmp/a clip.avs"},
        {"~/clip.avs", Home + "/clip.avs"},
        {"~", Home},
        {"~other/clip.avs", Here + "/~other/clip.avs"},
        {"sub/clip.avs", Here + "/sub/clip.avs"},
    };
    for (const auto& [Typed, Meant] : Cases)
        EXPECT_EQ(TypedPath(QString::fromUtf8(Typed)).toStdString(), Meant) << Typed;
}

// Picks File in the next file dialog that opens.
void PickInNextDialog(QWidget* Owner, const std::string& File) {
    // Set up before the click: the tests read the edits right after Button_SourceClick, so the
    // dialog must be answered by then.
    qm_ui_test::OnceWhen(
        Owner, [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); },
        [File] {
            auto* Dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            Dialog->selectFile(QStr(File));
            // accept closes the dialog as if the user had confirmed the selected file.
            QMetaObject::invokeMethod(Dialog, "accept");
        });
}

TEST_F(MainWindowTest, APickedSourceNamesTheOutputUnlessTheUserChoseOne) {
    TTempDir Folder("qm-main-pick-");
    for (const char* File : {"a.avs", "b.avs", "b.mkv", "c.avs"})
        ASSERT_TRUE(qm_test::WriteFile(Folder / File, "x"));
    auto Window = MakeWindow();
    ShowActive(*Window);
    PickInNextDialog(Window.get(), Folder / "a.avs");
    Window->Button_SourceClick();
    EXPECT_EQ(Window->Edit_Source->text().toStdString(), Folder / "a.avs");
    EXPECT_EQ(Window->Edit_Output->text().toStdString(), Folder / "a.mkv");
    PickInNextDialog(Window.get(), Folder / "b.avs");
    Window->Button_SourceClick();
    // b.mkv exists, so the second pick gets b (2).mkv.
    EXPECT_EQ(Window->Edit_Output->text().toStdString(), Folder / "b (2).mkv");

    // A name typed by hand stays, whatever source comes next.
    Window->Edit_Output->setFocus();
    Window->Edit_Output->selectAll();
    QTest::keyClicks(Window->Edit_Output, QStr(Folder / "mine.mkv"));
    PickInNextDialog(Window.get(), Folder / "c.avs");
    Window->Button_SourceClick();
    EXPECT_EQ(Window->Edit_Source->text().toStdString(), Folder / "c.avs");
    EXPECT_EQ(Window->Edit_Output->text().toStdString(), Folder / "mine.mkv");
    // A drop names both again, and so does the next pick.
    Window->DropFiles({Folder / "a.avs"});
    PickInNextDialog(Window.get(), Folder / "c.avs");
    Window->Button_SourceClick();
    EXPECT_EQ(Window->Edit_Output->text().toStdString(), Folder / "c.mkv");
}

// The output the settings file brings back is the one the user chose last
// time: a picked source keeps it, a drop still names both.
TEST_F(MainWindowTest, AnOutputFromTheSettingsFileStaysWhenASourceIsPicked) {
    TTempDir Folder("qm-main-kept-");
    ASSERT_TRUE(qm_test::WriteFile(Folder / "a.avs", "x"));
    const std::string Kept = Folder / "kept.mkv";
    struct TCase {
        std::string Settings;
        std::string Picked; // the output after the pick
    };
    // A non-empty output from the file is kept by the pick; an empty one or a missing key lets the
    // pick name a.mkv.
    const TCase Cases[] = {
        {"output=" + Kept, Kept},
        {"output=", Folder / "a.mkv"},
        {"source=/old.avs", Folder / "a.mkv"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Settings);
        // Written before the window is built, so the window finds it when it starts.
        ASSERT_TRUE(qm_test::WriteFile(SettingsPath(), "[x264_x64]\n" + Case.Settings));
        auto Window = MakeWindow();
        ShowActive(*Window);
        PickInNextDialog(Window.get(), Folder / "a.avs");
        Window->Button_SourceClick();
        EXPECT_EQ(Window->Edit_Source->text().toStdString(), Folder / "a.avs");
        EXPECT_EQ(Window->Edit_Output->text().toStdString(), Case.Picked);
        Window->Edit_Output->setText(QStr(Kept));
        // A drop names the output from the source even though a kept name is in the edit.
        Window->DropFiles({Folder / "a.avs"});
        EXPECT_EQ(Window->Edit_Output->text().toStdString(), Folder / "a.mkv");
    }
}

TEST_F(MainWindowTest, TheSaveDialogOpensInTheOutputsFolderElseTheSources) {
    TTempDir Folder("qm-main-save-");
    TTempDir Other("qm-main-save-other-");
    ASSERT_TRUE(qm_test::WriteFile(Folder / "clip.avs", "x"));
    auto Window = MakeWindow();
    Window->Edit_Source->setText(QStr(Folder / "clip.avs"));
    // An output whose folder exists opens there; one in a missing folder opens in the source's
    // folder; both keep out.mkv as the file.
    const std::pair<std::string, std::string> Cases[] = {
        {Other / "out.mkv", Other.Path().string()},
        {Other / "gone/out.mkv", Folder.Path().string()},
    };
    for (const auto& [Output, Opened] : Cases) {
        SCOPED_TRACE(Output);
        Window->Edit_Output->setText(QStr(Output));
        std::unique_ptr<QFileDialog> Dialog = Window->CreateSaveDialog();
        EXPECT_EQ(Dialog->directory().absolutePath().toStdString(), Opened);
        EXPECT_EQ(Dialog->selectedFiles().value(0).toStdString(), Opened + "/out.mkv");
    }
}

TEST(MainDialogFilters, AreTheDesignTexts) {
    EXPECT_EQ(SourceDialogFilter(),
              "Supported files|*.avs;*.3gp;*.asf;*.avi;*.divx;*.flv;*.m2p;*.m2ts;*.m2v;*.m4v;"
              "*.mkv;*.mov;*.mp4;*.mpeg;*.mpg;*.mts;*.nsv;*.ogm;*.ts;*.vob;*.webm;*.wmv|"
              "Only Avisynth script files|*.avs|"
              "Only media files|*.3gp;*.asf;*.avi;*.divx;*.flv;*.m2p;*.m2ts;*.m2v;*.m4v;*.mkv;"
              "*.mov;*.mp4;*.mpeg;*.mpg;*.mts;*.nsv;*.ogm;*.ts;*.vob;*.webm;*.wmv|"
              "All files (*.*)|*.*");
    EXPECT_EQ(SaveDialogFilter(), "Matroska (.mkv)|*.mkv|ISO/MP4 (*.mp4)|*.mp4|"
                                  "Flash Video (*.flv)|*.flv|Raw H.264 data (.264)|*.264");
    // QtNameFilters turns "label|patterns" pairs into Qt filters: ';' becomes a blank, *.* becomes
    // *, and the patterns are added in brackets after the label.
    EXPECT_EQ(QtNameFilters("All files (*.*)|*.*|Two|*.a;*.b"),
              QStringList({"All files (*.*) (*)", "Two (*.a *.b)"}));
}

TEST_F(MainWindowTest, DialogsShowTheDesignNamesAndStartAtTheEditsFile) {
    TTempDir Folder("qm-main-dialog-");
    ASSERT_TRUE(qm_test::WriteFile(Folder / "clip.avs", "x"));
    auto Window = MakeWindow();
    Window->Edit_Source->setText(QStr(Folder / "clip.avs"));
    Window->Edit_Output->setText(QStr(Folder / "out.mp4"));
    struct TCase {
        std::unique_ptr<QFileDialog> Dialog;
        QStringList Shown;
        std::string File;
    };
    TCase Cases[] = {
        {Window->CreateSourceDialog(),
         {"Supported files", "Only Avisynth script files", "Only media files", "All files (*.*)"},
         Folder / "clip.avs"},
        {Window->CreateSaveDialog(),
         {"Matroska (.mkv)", "ISO/MP4 (*.mp4)", "Flash Video (*.flv)", "Raw H.264 data (.264)"},
         Folder / "out.mp4"},
    };
    for (TCase& Case : Cases) {
        SCOPED_TRACE(Case.File);
        // fileTypeCombo is the child name in Qt's own widget dialog, so finding it shows that
        // dialog is in use.
        auto* Types = Case.Dialog->findChild<QComboBox*>("fileTypeCombo");
        ASSERT_NE(Types, nullptr);
        QStringList Shown;
        for (int I = 0; I < Types->count(); ++I)
            Shown << Types->itemText(I);
        EXPECT_EQ(Shown, Case.Shown);
        EXPECT_EQ(Types->currentIndex(), 0);
        EXPECT_EQ(Case.Dialog->directory().absolutePath().toStdString(), Folder.Path().string());
        EXPECT_EQ(Case.Dialog->selectedFiles().value(0).toStdString(), Case.File);
    }
    // The source dialog opens one existing file; the save dialog takes any name, adds mkv by
    // default and asks before overwriting.
    EXPECT_EQ(Cases[0].Dialog->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(Cases[0].Dialog->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(Cases[1].Dialog->fileMode(), QFileDialog::AnyFile);
    EXPECT_EQ(Cases[1].Dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(Cases[1].Dialog->defaultSuffix(), "mkv");
    EXPECT_FALSE(Cases[1].Dialog->testOption(QFileDialog::DontConfirmOverwrite));
}

// A name typed without a type gets the type the user picked in the dialog.
TEST_F(MainWindowTest, SaveDialogGivesATypedNameThePickedType) {
    TTempDir Folder("qm-main-save-");
    auto Window = MakeWindow();
    Window->Edit_Output->setText(QStr(Folder / "out.mkv"));
    const char* const Suffixes[] = {"mkv", "mp4", "flv", "264"};
    for (int Type = 0; Type < 4; ++Type) {
        SCOPED_TRACE(Suffixes[Type]);
        std::unique_ptr<QFileDialog> Dialog = Window->CreateSaveDialog();
        Dialog->show();
        auto* Types = Dialog->findChild<QComboBox*>("fileTypeCombo");
        auto* Name = Dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_TRUE(Types && Name);
        Dialog->activateWindow();
        Types->setFocus();
        // Each Down key moves the type box one entry, so Type presses reach index Type.
        for (int Step = 0; Step < Type; ++Step)
            QTest::keyClick(Types, Qt::Key_Down);
        ASSERT_EQ(Types->currentIndex(), Type);
        Name->clear();
        QTest::keyClicks(Name, "test2");
        // Return accepts; test2 gets the chosen type's suffix, e.g. index 1 gives test2.mp4.
        QTest::keyClick(Name, Qt::Key_Return);
        EXPECT_EQ(Dialog->result(), QDialog::Accepted);
        EXPECT_EQ(Dialog->selectedFiles().value(0).toStdString(),
                  Folder / "test2." + Suffixes[Type]);
    }
}

} // namespace

#include "MainWindow_test.moc"
