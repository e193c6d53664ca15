/*
 * Tests how the main window reads and writes its settings file. Each test points HOME and
 * XDG_CONFIG_HOME at fresh temporary folders and may write an ini body first. It then builds a
 * TForm_Main, which loads the file, and either closes it or calls SaveSettings to write the file,
 * and reads keys back through GetPrivateProfileString. TBoxRecorder collects message boxes and
 * beeps, so read or write failures show up as counts the tests can check. The default locale is
 * pinned for every test and put back afterwards, so the quantizer separator cases can switch it
 * freely.
 */
#include "ui/Unit_Main.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QLocale>
#include <QSpinBox>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>

#include "TestKit.h"
#include "UiTestKit.h"
#include "support/Unit_ProfileFile.h"
#include "support/Unit_Text.h"
#include "ui/Unit_Application.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using qm_test::TScopedEnv;
using qm_test::TTempDir;
using qm_ui_test::TBoxRecorder;

// Makes Locale the process default for this object's lifetime and restores the default that was in
// force when the object was built.
class TScopedLocale {
  public:
    explicit TScopedLocale(const QLocale& Locale) { QLocale::setDefault(Locale); }
    ~TScopedLocale() { QLocale::setDefault(Saved); }

  private:
    // Default-constructed before the constructor body runs, so it copies the default locale as it
    // was before setDefault changed it.
    QLocale Saved;
};

// Reads the combo box items from index 0 upward, which is the history newest first.
QStringList HistoryOf(const TForm_Main& Window) {
    QStringList Entries;
    for (int I = 0; I < Window.Edit_Params->count(); ++I)
        Entries << Window.Edit_Params->itemText(I);
    return Entries;
}

// Joins Count copies of Piece and trims the result, so Repeated("--keyint 250 ", 2) gives
// "--keyint 250 --keyint 250" with no trailing blank.
std::string Repeated(const std::string& Piece, size_t Count) {
    std::string Text;
    for (size_t I = 0; I < Count; ++I)
        Text += Piece;
    return TrimText(Text);
}

// The key names of the file, in file order.
std::vector<std::string> KeysOf(const std::string& Text) {
    std::vector<std::string> Keys;
    std::istringstream Lines(Text);
    // Lines without '=', such as the section header or a "; mine" comment line, give no key. A
    // repeated key would be listed twice.
    for (std::string Line; std::getline(Lines, Line);)
        if (const size_t Equals = Line.find('='); Equals != std::string::npos)
            Keys.push_back(Line.substr(0, Equals));
    return Keys;
}

class MainSettingsTest : public ::testing::Test {
  protected:
    MainSettingsTest() {
        Env.Set("HOME", Home.Path().string());
        Env.Set("XDG_CONFIG_HOME", Config.Path().string());
        // The tests pick their own decimal separator.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // The window is expected to keep its file in a "quellmark" folder under XDG_CONFIG_HOME.
    std::string SettingsPath() const { return Config / "quellmark/x264_x64.ini"; }
    void WriteSettings(const std::string& Body) {
        // The section header is prepended, so callers pass only key lines. A failed write aborts
        // only this helper, not the calling test.
        ASSERT_TRUE(qm_test::WriteFile(SettingsPath(), "[x264_x64]\n" + Body));
    }
    std::string Key(const std::string& Name) const {
        std::string Value;
        // The "<missing>" default tells an absent key apart from a stored empty or blank value.
        EXPECT_TRUE(GetPrivateProfileString("x264_x64", Name, "<missing>", Value, SettingsPath()));
        return Value;
    }

    // Declared first, so it captures the default locale before the constructor sets en_US, and it
    // is destroyed last, restoring that locale after every other member is gone.
    TScopedLocale Locale{QLocale()};
    TTempDir Home{"qm-main-home-"};
    TTempDir Config{"qm-main-config-"};
    TScopedEnv Env;
    TBoxRecorder Boxes;
};

// Earlier releases kept the file right in the configuration folder.
TEST_F(MainSettingsTest, AnOldSettingsFileMovesIntoTheProgramsFolderOnce) {
    const std::string Old = Config / "x264_x64.ini";
    ASSERT_TRUE(qm_test::WriteFile(Old, "[x264_x64]\npreset=2\nhistory_1=--ref 3\n"));
    {
        // The block ends the window's life before the checks, so the move has happened by then.
        TForm_Main Window;
        EXPECT_EQ(Window.CBox_Preset->currentIndex(), 2);
        EXPECT_EQ(Window.Edit_Params->itemText(0), "--ref 3");
    }
    EXPECT_FALSE(fs::exists(Old));
    EXPECT_EQ(Key("history_1"), "--ref 3");
    // The programs folder is created readable by its owner only.
    EXPECT_EQ(qm_test::FileMode(Config / "quellmark"), 0700u);
    // A file in the new place wins; the old one is left alone.
    ASSERT_TRUE(qm_test::WriteFile(Old, "[x264_x64]\npreset=7\n"));
    // This window loads the file in the new place, so preset stays 2 rather than the old file's 7.
    TForm_Main Window;
    EXPECT_EQ(Window.CBox_Preset->currentIndex(), 2);
    EXPECT_TRUE(fs::exists(Old));
}

TEST_F(MainSettingsTest, EveryKeySurvivesCloseAndStart) {
    {
        TForm_Main Window;
        Window.Edit_Source->setText("/video/in clip.avs");
        Window.Edit_Output->setText("/video/out=1.mp4");
        Window.CBox_RCMode->setCurrentIndex(3);
        Window.CBox_RCQuant->setValue(22.5);
        Window.CBox_RCBitrate->setValue(4500);
        Window.CBox_Preset->setCurrentIndex(8);
        Window.CBox_Tune->setCurrentIndex(6);
        Window.CBox_Profile->setCurrentIndex(2);
        Window.CBox_Audio->setCurrentIndex(1);
        Window.RememberParams("--ref 1");
        Window.RememberParams("--ref 2");
        Window.Edit_Params->setEditText("--bframes 3");
        // Closing is what writes the file here.
        Window.close();
    }
    // With no file to start from, the keys come out in this fixed order.
    EXPECT_EQ(KeysOf(qm_test::ReadFile(SettingsPath())),
              (std::vector<std::string>{"source", "output", "rc_mode", "quantizer", "bitrate",
                                        "preset", "tune", "profile", "params", "history_1",
                                        "history_2", "audio", "audio_tracks", "subtitle_tracks"}));
    EXPECT_EQ(Key("audio"), "1");
    EXPECT_EQ(Key("quantizer"), "22.5");
    EXPECT_EQ(Key("rc_mode"), "3");
    // history_1 holds the most recently remembered entry. The typed "--bframes 3" goes only to
    // params.
    EXPECT_EQ(Key("history_1"), "--ref 2");

    TForm_Main Window;
    EXPECT_EQ(Window.Edit_Source->text(), "/video/in clip.avs");
    EXPECT_EQ(Window.Edit_Output->text(), "/video/out=1.mp4");
    EXPECT_EQ(Window.CBox_RCMode->currentText(), "ABR");
    EXPECT_EQ(Window.CBox_RCQuant->value(), 22.5);
    EXPECT_EQ(Window.CBox_RCBitrate->value(), 4500);
    EXPECT_EQ(Window.CBox_Preset->currentText(), "Placebo");
    EXPECT_EQ(Window.CBox_Tune->currentText(), "Touhou");
    EXPECT_EQ(Window.CBox_Profile->currentText(), "Baseline");
    EXPECT_EQ(Window.CBox_Audio->currentText(), "None");
    EXPECT_EQ(Window.Edit_Params->currentText(), "--bframes 3");
    EXPECT_EQ(HistoryOf(Window), QStringList({"--ref 2", "--ref 1"}));
    // No beep means neither the save nor the load failed.
    EXPECT_EQ(Boxes.Beeps, 0);
}

TEST_F(MainSettingsTest, MissingOrUnreadableValuesKeepTheDefaults) {
    // "lots", "x" and the empty tune cannot be read, so those controls keep their defaults:
    // bitrate 2000, quantizer 21 and tune index 0. The readable source and preset still load.
    WriteSettings("preset=2\nbitrate=lots\nquantizer=x\ntune=\nsource=/a.avs\n");
    TForm_Main Window;
    EXPECT_EQ(Window.Edit_Source->text(), "/a.avs");
    EXPECT_EQ(Window.Edit_Output->text(), "");
    EXPECT_EQ(Window.CBox_Preset->currentIndex(), 2);
    EXPECT_EQ(Window.CBox_Tune->currentIndex(), 0);
    EXPECT_EQ(Window.CBox_RCBitrate->value(), 2000);
    EXPECT_EQ(Window.CBox_RCQuant->value(), 21);
    // A file of an earlier release has no audio key.
    EXPECT_EQ(Window.CBox_Audio->currentText(), "Keep");
    EXPECT_EQ(Boxes.Beeps, 0);
}

TEST_F(MainSettingsTest, ValuesOutsideTheControlsLimits) {
    // Combo indexes outside their lists leave no item selected (-1), while the spin boxes clamp to
    // their maxima of 52 and 100000.
    WriteSettings("rc_mode=9\npreset=-1\nquantizer=60\nbitrate=200000\n");
    TForm_Main Window;
    EXPECT_EQ(Window.CBox_RCMode->currentIndex(), -1);
    EXPECT_EQ(Window.CBox_Preset->currentIndex(), -1);
    EXPECT_EQ(Window.CBox_RCQuant->value(), 52);
    EXPECT_EQ(Window.CBox_RCBitrate->value(), 100000);
    // With no mode selected, showing the window still enables the quantizer box and disables the
    // bitrate box.
    Window.FormShow();
    EXPECT_TRUE(Window.CBox_RCQuant->isEnabled());
    EXPECT_FALSE(Window.CBox_RCBitrate->isEnabled());
}

TEST_F(MainSettingsTest, QuantizerFromQpSettingsBecomesAnIntegerOnShowing) {
    // The loaded 22.5 stays as it is until FormShow applies mode 1, which takes whole quantizers
    // and drops the fraction.
    WriteSettings("rc_mode=1\nquantizer=22.5\n");
    TForm_Main Window;
    EXPECT_EQ(Window.CBox_RCQuant->value(), 22.5);
    Window.FormShow();
    EXPECT_EQ(Window.CBox_RCQuant->value(), 22);
    EXPECT_FALSE(Window.QuantIsFloat());
}

TEST_F(MainSettingsTest, HistoryGapsAndBlanksAreSkippedAndHigherKeysStay) {
    // history_2 is a gap and history_4 is blank only, so both are skipped. history_5 is trimmed to
    // "--c". history_9 is never read, because only eight slots exist. params is trimmed to
    // "--typed".
    WriteSettings("params=  --typed  \nhistory_1=--a\nhistory_3=--b\nhistory_4=\"   \"\n"
                  "history_5=\"  --c  \"\nhistory_9=--never\n");
    {
        TForm_Main Window;
        EXPECT_EQ(HistoryOf(Window), QStringList({"--a", "--b", "--c"}));
        // Loading the list leaves the typed text alone.
        EXPECT_EQ(Window.Edit_Params->currentText(), "--typed");
        Window.close();
    }
    // The save renumbers the three entries from 1 without gaps. It neither rewrites nor removes
    // history_4 and history_5, so the next load reads history_5 again as a fourth entry, "--c".
    EXPECT_EQ(Key("history_1"), "--a");
    EXPECT_EQ(Key("history_2"), "--b");
    EXPECT_EQ(Key("history_3"), "--c");
    EXPECT_EQ(Key("history_4"), "   ") << "an old key above the list stays";
    EXPECT_EQ(Key("history_5"), "  --c  ");
    TForm_Main Window;
    EXPECT_EQ(HistoryOf(Window), QStringList({"--a", "--b", "--c", "--c"}));
}

TEST_F(MainSettingsTest, LongParametersKeepOnlyWholeArguments) {
    // Each pair is 13 characters, so the trimmed text is 200*13-1 = 2599 characters long. The cut
    // keeps at most 2047 characters and breaks only between arguments.
    const std::string Long = Repeated("--keyint 250 ", 200);
    // 157 pairs fill 2040 bytes; the next "--keyint" would end at 2049.
    const std::string Kept = Repeated("--keyint 250 ", 157);
    {
        TForm_Main Window;
        // The text is trimmed before it is remembered, so the history entry and params are cut to
        // the same Kept.
        Window.RememberParams(TrimText(Long));
        Window.Edit_Params->setEditText(QStr(Long));
        Window.close();
    }
    EXPECT_EQ(Key("params"), Kept);
    EXPECT_EQ(Key("history_1"), Kept);
    TForm_Main Window;
    EXPECT_EQ(Window.Edit_Params->currentText().toStdString(), Kept);
    EXPECT_EQ(HistoryOf(Window), QStringList({QStr(Kept)}));
}

TEST_F(MainSettingsTest, LongParametersAreCutWhereTheirArgumentsSplit) {
    const auto X = [](size_t Size) { return std::string(Size, 'x'); };
    struct TCase {
        std::string Typed, Kept;
    };
    // Traced with the 2047-character limit: 2040+7 = 2047 is kept and 2040+8 = 2048 is not. In the
    // third case " --cd" would end at 2051. " --title" ends at 2038, and the quoted word after it
    // would end at 2050. '"a"bcdef' runs on past its closing quote to 2049. An unclosed quote runs
    // to the end of the text. A single word of 2100 characters leaves nothing.
    const TCase Cases[] = {
        {X(2040) + " --ab12", X(2040) + " --ab12"},
        {X(2040) + " --abc12", X(2040)},
        {X(2040) + "\t--ab\t\t--cd", X(2040) + "\t--ab"},
        // Quotes keep blanks inside a word, which ends at the next blank.
        {X(2030) + " --title \"a b c d e\"", X(2030) + " --title"},
        {X(2040) + " \"a b\" c", X(2040) + " \"a b\""},
        {X(2036) + " \"a\"\"b c\" --zz", X(2036) + " \"a\"\"b c\""},
        {X(2040) + " \"a\"bcdef", X(2040)},
        {X(2040) + " \"no closing quote", X(2040)},
        {X(2100), ""},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Typed.substr(2000));
        TForm_Main Window;
        Window.RememberParams(Case.Typed);
        Window.Edit_Params->setEditText(QStr(Case.Typed));
        // Writes straight to the file without closing the window, so each case overwrites the keys
        // that the previous case wrote.
        Window.SaveSettings(SettingsPath());
        EXPECT_EQ(Key("params"), Case.Kept);
        EXPECT_EQ(Key("history_1"), Case.Kept);
    }
}

TEST_F(MainSettingsTest, StartWarnsOnceWhenParametersWillNotBeKeptWhole) {
    const TTempDir Tools("qm-main-tools-");
    // Empty files under the tool names the start checks look for, in the folder the window is
    // given as AppDirectory.
    for (const char* Tool : {"pipebuf", "avs2yuv", "x264", "x264_x64"})
        ASSERT_TRUE(qm_test::WriteFile(Tools / Tool, ""));
    ASSERT_TRUE(qm_test::WriteFile(Home / "clip.avs", "Version()\n"));
    // An existing output file makes the overwrite question appear, and answering it No ends the
    // start.
    ASSERT_TRUE(qm_test::WriteFile(Home / "clip.mkv", ""));
    // 200 pairs are 400 arguments, and 157 pairs (314 arguments) fit in 2047 characters, which
    // gives the numbers in the warning.
    const std::string Long = Repeated("--keyint 250 ", 200);
    const std::string Warning =
        "The custom parameters are too long to be remembered in full! Only the first 314 of "
        "400 arguments will be kept in the history, but this encode uses all of them.";
    // One argument of 2108 characters, so not even the first one fits.
    const std::string Single = "--zones=" + std::string(2100, '1');
    const std::string NoneKept =
        "The custom parameters are too long to be remembered in full! None of them will be "
        "kept in the history, but this encode uses all of them.";
    struct TCase {
        std::string Typed;
        QStringList History;
        std::string Message; // empty: no warning
    };
    const TCase Cases[] = {
        {"  " + Long + "  ", {}, Warning},
        {Long, {"--ref 1"}, Warning},
        {Single, {}, NoneKept},
        {Repeated("--keyint 250 ", 157), {}, ""},
        // Already at the top: nothing enters the history.
        {Long, {QStr(Long)}, ""},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Typed.substr(0, 20) + " " + std::to_string(Case.History.size()));
        TForm_Main Window;
        Window.AppDirectory = Tools.Path().string();
        Window.Edit_Source->setText(QStr(Home / "clip.avs"));
        Window.Edit_Output->setText(QStr(Home / "clip.mkv"));
        Window.Edit_Params->clear();
        Window.Edit_Params->addItems(Case.History);
        Window.Edit_Params->setEditText(QStr(Case.Typed));
        Boxes.Boxes.clear();
        // The overwrite question comes last; "No" keeps the encode from running.
        Boxes.DefaultAnswer = IDNO;
        // Start trims the typed text, puts it in the box, and enters it at the top of the history
        // unless it is already there.
        Window.Button_StartClick();

        const std::string Trimmed = TrimText(Case.Typed);
        EXPECT_EQ(Window.Edit_Params->currentText().toStdString(), Trimmed);
        EXPECT_EQ(Window.Edit_Params->itemText(0).toStdString(), Trimmed);
        // Only the overwrite question appears when no warning is due. Otherwise the history
        // warning comes first.
        ASSERT_EQ(Boxes.Boxes.size(), Case.Message.empty() ? 1u : 2u);
        EXPECT_EQ(Boxes.Boxes.back().Caption, "Overwrite?");
        if (Case.Message.empty())
            continue;
        const qm_ui_test::TBox& Box = Boxes.Boxes.front();
        EXPECT_EQ(Box.Text, Case.Message);
        EXPECT_EQ(Box.Caption, "Parameter History");
        EXPECT_EQ(Box.Flags, MB_OK | MB_ICONINFORMATION | MB_TOPMOST);
        EXPECT_EQ(Box.Owner, static_cast<TWindowHandle>(&Window));
    }
}

TEST_F(MainSettingsTest, RememberingKeepsEightNewestFirst) {
    TForm_Main Window;
    Window.Edit_Params->setEditText(" typed ");
    for (int I = 1; I <= 9; ++I)
        Window.RememberParams("--p" + std::to_string(I));
    // Nine entries went in, so the oldest, "--p1", is dropped, and remembering never touches the
    // typed text.
    EXPECT_EQ(HistoryOf(Window),
              QStringList({"--p9", "--p8", "--p7", "--p6", "--p5", "--p4", "--p3", "--p2"}));
    EXPECT_EQ(Window.Edit_Params->currentText(), " typed ");

    struct TCase {
        const char* Text;
        QStringList After;
    };
    // The cases run in order on the same window, each starting from the list the previous one
    // left.
    const TCase Cases[] = {
        {"--P9", {"--p9", "--p8", "--p7"}},         // same as the first but for case
        {"--p7", {"--p7", "--p9", "--p8", "--p7"}}, // same as the third: inserted again
        {"--Äp7", {"--Äp7", "--p7", "--p9"}},       // only ASCII letters fold
        {"--äp7", {"--äp7", "--Äp7", "--p7"}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Text);
        Window.RememberParams(Case.Text);
        EXPECT_EQ(HistoryOf(Window).mid(0, Case.After.size()), Case.After);
        // Each insertion drops the oldest entry, so the list stays at eight.
        EXPECT_EQ(Window.Edit_Params->count(), 8);
    }
}

TEST_F(MainSettingsTest, RememberingIntoAnEmptyListKeepsTheTypedText) {
    TForm_Main Window;
    Window.Edit_Params->setEditText("  --crf 20  ");
    // Adding the first item to an editable combo box leaves the edited text as it was, untrimmed
    // blanks included.
    Window.RememberParams("--crf 20");
    EXPECT_EQ(HistoryOf(Window), QStringList({"--crf 20"}));
    EXPECT_EQ(Window.Edit_Params->currentText(), "  --crf 20  ");
}

TEST_F(MainSettingsTest, QuantizerUsesTheLocalesDecimalSeparator) {
    {
        TScopedLocale German(QLocale(QLocale::German, QLocale::Germany));
        TForm_Main Window;
        Window.CBox_RCQuant->setValue(22.5);
        Window.close();
        EXPECT_EQ(Key("quantizer"), "22,5");
        // QuantizerText uses the locale's decimal separator and adds no group separator to
        // 12345.25.
        EXPECT_EQ(QuantizerText(12345.25), "12345,25");
    }
    // Read back under a locale with the other separator.
    TForm_Main Window;
    // "22,5", written under German, reads back as 22.5 under en_US.
    EXPECT_EQ(Window.CBox_RCQuant->value(), 22.5);
    EXPECT_EQ(QuantizerText(21), "21");
    // The shortest form is written, so 0.1+0.2 comes out as "0.3" and not the full double
    // expansion.
    EXPECT_EQ(QuantizerText(0.1 + 0.2), "0.3");
}

TEST_F(MainSettingsTest, QuantizerIsWrittenInAsciiDigits) {
    struct TCase {
        QLocale Locale;
        const char* Written;
    };
    // Only the German locale writes a comma. The locales whose own digits are not ASCII still
    // write "22.5".
    const TCase Cases[] = {
        {QLocale(QLocale::Arabic, QLocale::Egypt), "22.5"},
        {QLocale(QLocale::Persian, QLocale::Iran), "22.5"},
        {QLocale(QLocale::Bengali, QLocale::Bangladesh), "22.5"},
        {QLocale(QLocale::Marathi, QLocale::India), "22.5"},
        {QLocale(QLocale::German, QLocale::Germany), "22,5"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "22.5"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Locale.name().toStdString());
        // Each case starts with no file, so only its own save is read back.
        fs::remove(SettingsPath());
        const TScopedLocale Scoped(Case.Locale);
        {
            TForm_Main Window;
            Window.CBox_RCQuant->setValue(22.5);
            Window.close();
        }
        const std::string Text = qm_test::ReadFile(SettingsPath());
        EXPECT_NE(Text.find("\nquantizer="s + Case.Written + "\n"), std::string::npos) << Text;
        TForm_Main Window;
        EXPECT_EQ(Window.CBox_RCQuant->value(), 22.5);
    }
}

TEST_F(MainSettingsTest, QuantizerReadsEitherSeparator) {
    struct TCase {
        QLocale Locale;
        const char* Stored;
        double Read;
    };
    const QLocale English(QLocale::English, QLocale::UnitedStates);
    const QLocale German(QLocale::German, QLocale::Germany);
    const QLocale Arabic(QLocale::Arabic, QLocale::Egypt);
    // Either separator is accepted under any locale, and a lone comma is read as the decimal
    // point, so "1,250" gives 1.25. Text with both separators, or just "-", is refused and the
    // default 21 stays.
    const TCase Cases[] = {
        {English, "21.5", 21.5},
        {English, "21,5", 21.5},
        {German, "21.5", 21.5},
        {German, "21,5", 21.5},
        {Arabic, "21.5", 21.5},
        {Arabic, "21,5", 21.5},
        // As earlier releases wrote it there.
        {Arabic, "\xd9\xa2\xd9\xa1\xd9\xab\xd9\xa5", 21.5},
        {English, "1,250", 1.25},
        {English, "1,250.5", 21},
        {German, "1.250,5", 21},
        {English, "-", 21},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Locale.name().toStdString() + " " + Case.Stored);
        const TScopedLocale Scoped(Case.Locale);
        WriteSettings("quantizer="s + Case.Stored + "\n");
        TForm_Main Window;
        EXPECT_EQ(Window.CBox_RCQuant->value(), Case.Read);
    }
}

TEST_F(MainSettingsTest, AByteOrderMarkBeforeTheSectionIsReadPastAndKept) {
    const std::string Bom = "\xEF\xBB\xBF";
    // The file has a byte order mark, CRLF line ends and a comment line, all of which a save must
    // keep.
    ASSERT_TRUE(qm_test::WriteFile(SettingsPath(), Bom + "[x264_x64]\r\npreset=2\r\n"
                                                         "history_1=--ref 3\r\n; mine\r\n"));
    {
        TForm_Main Window;
        EXPECT_EQ(Window.CBox_Preset->currentIndex(), 2);
        EXPECT_EQ(HistoryOf(Window), QStringList({"--ref 3"}));
        Window.close();
    }
    const std::string Text = qm_test::ReadFile(SettingsPath());
    // The save rewrites the existing keys in place, keeps the CRLF line ends, and does not write a
    // second section header after the mark.
    EXPECT_TRUE(Text.starts_with(Bom + "[x264_x64]\r\npreset=2\r\nhistory_1=--ref 3\r\n")) << Text;
    EXPECT_EQ(Text.find("[x264_x64]", Bom.size() + 1), std::string::npos) << Text;
    EXPECT_TRUE(Text.ends_with("; mine\r\n")) << Text;
    // Keys already in the file keep their places, and the missing keys are added after them in the
    // usual order.
    EXPECT_EQ(KeysOf(Text),
              (std::vector<std::string>{"preset", "history_1", "source", "output", "rc_mode",
                                        "quantizer", "bitrate", "tune", "profile", "params",
                                        "audio", "audio_tracks", "subtitle_tracks"}));
    EXPECT_EQ(Boxes.Beeps, 0);
}

TEST_F(MainSettingsTest, WithoutAnApplicationDataFolderNothingIsKept) {
    // With neither variable set, there is no folder for the settings file.
    Env.Set("XDG_CONFIG_HOME", std::nullopt);
    Env.Set("HOME", std::nullopt);
    TForm_Main Window;
    // "?" marks the missing folder. Loading then reads no history and does not beep, but the save
    // at close beeps once and creates no folder named "?".
    ASSERT_EQ(Window.AppDataDirectory, "?");
    EXPECT_EQ(Window.Edit_Params->count(), 0);
    EXPECT_EQ(Boxes.Beeps, 0);
    Window.close();
    EXPECT_EQ(Boxes.Beeps, 1);
    EXPECT_FALSE(fs::exists("?"));
}

TEST_F(MainSettingsTest, ARefusedWriteStopsTheSaveWithOneBeep) {
    TForm_Main Window;
    Window.RememberParams("--a");
    // A line break cannot be stored in the file.
    Window.RememberParams("--b\n--c");
    Window.RememberParams("--d");
    Window.Edit_Params->setEditText("--typed");
    Window.close();
    // params and the newest entry, "--d", are written before the save reaches the refused entry.
    // Nothing after it is stored, and there is a single beep.
    EXPECT_EQ(Boxes.Beeps, 1);
    EXPECT_EQ(Key("params"), "--typed");
    EXPECT_EQ(Key("history_1"), "--d");
    EXPECT_EQ(Key("history_2"), "<missing>");
    EXPECT_EQ(Key("history_3"), "<missing>");
}

TEST_F(MainSettingsTest, AnUnreadableFileLeavesTheDefaultsWithOneBeep) {
    // A folder at the file's path can be neither read nor written, which gives one beep when
    // loading and another when the window closes.
    fs::create_directories(SettingsPath());
    TForm_Main Window;
    EXPECT_EQ(Boxes.Beeps, 1);
    EXPECT_EQ(Window.Edit_Source->text(), "");
    // Index 4 is the preset default when nothing was loaded.
    EXPECT_EQ(Window.CBox_Preset->currentIndex(), 4);
    Window.close();
    EXPECT_EQ(Boxes.Beeps, 2);
}

} // namespace
