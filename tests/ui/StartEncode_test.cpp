// "Start!" from the main window: real encodes of generated clips with the
// real x264, every box answered by the recorder.

#include <QEvent>
#include <QProgressBar>
#include <filesystem>
#include <functional>
#include <optional>

#include "EncodeHarness.h"
#include "MainRunFixture.h"
#include "MediaKit.h"
#include "process/Unit_RunProcess.h"
#include "queue/Unit_History.h"
#include "support/Unit_ProfileFile.h"

namespace {

using namespace qm_test;
using namespace qm_ui_test;
namespace fs = std::filesystem;

// One 30-frame clip is made once for the whole suite, in its own temporary folder. Every test
// encodes that same file. Clips is static because the suite hooks are static.
class StartEncode : public TMainRunTest {
  protected:
    static void SetUpTestSuite() {
        TMainRunTest::SetUpTestSuite();
        Clips = std::make_unique<TTempDir>("qm start clips ");
        ASSERT_TRUE(MakeClip(Clip(), 30));
    }
    static void TearDownTestSuite() {
        Clips.reset();
        TMainRunTest::TearDownTestSuite();
    }
    static std::string Clip() { return *Clips / "a clip.mkv"; }

    // The command line the last run gave the encoder.
    std::string EncoderCommand() const {
        // Returns the line right after the log's first "Commandline for x264:" line. It returns ""
        // when that header is missing or is the log's last line.
        const std::vector<std::string> Log = ProgressLog();
        const auto Head = std::find(Log.begin(), Log.end(), "Commandline for x264:");
        return Head == Log.end() || Head + 1 == Log.end() ? "" : *(Head + 1);
    }

    static std::unique_ptr<TTempDir> Clips;
};

std::unique_ptr<TTempDir> StartEncode::Clips;

TEST(QuantizerRCValue, IsTheValueTimesAHundredWithHalvesToEven) {
    const std::pair<double, int32_t> Cases[] = {{21, 2100},   {18.5, 1850},   {0, 0},
                                                {52, 5200},   {20.125, 2012}, {20.375, 2038},
                                                {22.49, 2249}};
    for (const auto& [Value, Expected] : Cases)
        EXPECT_EQ(QuantizerRCValue(Value), Expected) << Value;
}

// Combo indexes 0, 1 and 3 give CRF, QP and ABR. Both the quantizer and the bitrate are set each
// time, so only the mode decides which value reaches the job.
TEST_F(StartEncode, EachSingleRunModeEncodesTheClipWithItsRateControl) {
    struct TCase {
        int Mode;
        double Quant;
        int Bitrate;
        TRCMode RCMode;
        double RCValue;
        const char* Argument;
        const char* Header;
    };
    const TCase Cases[] = {
        {0, 21.5, 2000, rcCRF, 21.5, "--crf 21.5", "Rate Control: CRF 21.5"},
        {1, 21, 2000, rcQP, 21, "--qp 21", "Rate Control: QP 21"},
        {3, 21, 300, rcABR, 300, "--bitrate 300", "Rate Control: ABR 300 kbit/s"},
    };
    // A failed run stays open until it is closed, so finished runs are closed here for each pass
    // of the loop.
    CloseEachFinishedRun();
    // Counts the main window's hide events: one per run, three in all.
    TVisibility Visibility;
    Main->installEventFilter(&Visibility);
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Argument);
        const std::string Output = Work / ("out " + std::to_string(Case.Mode) + ".mkv");
        Choose(Clip(), Output, Case.Mode);
        Main->CBox_RCQuant->setValue(Case.Quant);
        Main->CBox_RCBitrate->setValue(Case.Bitrate);
        // The list's choice reaches the job as it is.
        const uint8_t Audio = Case.Mode == 1 ? amNone : amKeep;
        // The index equals the enum value: amNone for the QP case, amKeep for the others.
        Main->CBox_Audio->setCurrentIndex(Audio);
        bool HiddenDuringRun = false;
        // Records whether the main window is already hidden when the progress window first
        // appears.
        OnceWhen(
            Progress.get(), [this] { return Progress->isVisible(); },
            [&] { HiddenDuringRun = !Main->isVisible(); });
        const size_t Before = Jobs.size();
        Main->Button_StartClick();

        ASSERT_EQ(Jobs.size(), Before + 1);
        const TEncodeJob& Job = Jobs.back();
        EXPECT_EQ(Job.Settings.RCMode, Case.RCMode);
        EXPECT_EQ(Job.Settings.RCValue, Case.RCValue);
        EXPECT_EQ(Job.Pass, 0);
        EXPECT_EQ(Job.Settings.PipeBuffer, 4);
        EXPECT_EQ(Job.Settings.PipeRoute, Main->UsesPipeRoute);
        EXPECT_EQ(Job.Settings.Audio, Audio);
        EXPECT_EQ(Job.SourceFile, Clip());
        EXPECT_EQ(Job.OutputFile, Output);
        EXPECT_EQ(std::tie(Job.Settings.Preset, Job.Settings.Tune, Job.Settings.Profile),
                  std::tie("Medium", "None", "High"));
        EXPECT_NE(EncoderCommand().find(Case.Argument), std::string::npos) << EncoderCommand();
        ASSERT_GT(ProgressLog().size(), 2u);
        // The rate-control header is the log's third line.
        EXPECT_EQ(ProgressLog()[2], Case.Header);
        EXPECT_TRUE(Progress->JobSucceeded());
        // The encoder's closing summary, with a full bar.
        const QString Status = Progress->findChild<QLineEdit*>("Edit_Status")->text();
        EXPECT_TRUE(Status.startsWith("Encoded 30 frames in ")) << Status.toStdString();
        EXPECT_EQ(Progress->findChild<QProgressBar*>("ProgressBar")->value(), 100);
        EXPECT_EQ(FrameCount(Output), 30);
        EXPECT_TRUE(HiddenDuringRun);
        ASSERT_EQ(Runs.size(), Jobs.size());
        EXPECT_TRUE(Runs.back().Caption.ends_with(" - Encoding")) << Runs.back().Caption;
        EXPECT_TRUE(Runs.back().PauseEnabled);
        EXPECT_TRUE(Main->isVisible());
        EXPECT_FALSE(Progress->isVisible());
    }
    EXPECT_EQ(Visibility.Hidden, 3);
    // The completion box of each run, and no report.
    EXPECT_EQ(Boxes.Boxes.size(), 3u);
    // The title is still the designed "Form_Results", so the report never opened for single runs.
    EXPECT_EQ(Results->windowTitle(), "Form_Results");
}

TEST_F(StartEncode, AFilmKeepsItsSoundSubtitlesAndChapters) {
    const std::string Film = Work / "film.mkv";
    // The film has audio, subtitles and chapters; the output must keep all of them, with the audio
    // starting within 0.04 s of the source.
    ASSERT_TRUE(MakeOpusSubsMkv(Film, Work));
    CloseEachFinishedRun();
    Choose(Film, Work / "film out.mkv", rcCRF);
    Main->Button_StartClick();
    ASSERT_TRUE(Progress->JobSucceeded());
    const TProbe Source = ProbeMedia(Film);
    const TProbe Output = ProbeMedia(Work / "film out.mkv");
    EXPECT_EQ(Output.Codecs("video"), std::vector<std::string>{"h264"});
    EXPECT_EQ(Output.Codecs("audio"), Source.Codecs("audio"));
    EXPECT_EQ(Output.Codecs("subtitle"), Source.Codecs("subtitle"));
    EXPECT_EQ(Output.Chapters, Source.Chapters);
    ASSERT_NE(Output.First("audio"), nullptr);
    EXPECT_NEAR(Output.First("audio")->Start, Source.First("audio")->Start, 0.04);
}

TEST_F(StartEncode, TwoPassRunsBothPassesAndReportsThem) {
    const std::string Output = Work / "two pass.mkv";
    Choose(Clip(), Output, 2);
    Main->CBox_RCBitrate->setValue(300);
    ReadReportWhenShown();
    Main->Button_StartClick();

    ASSERT_EQ(Jobs.size(), 2u);
    for (uint8_t Pass : {1, 2}) {
        const TEncodeJob& Job = Jobs[Pass - 1];
        EXPECT_EQ(Job.Pass, Pass);
        EXPECT_EQ(Job.Settings.RCMode, rcTwoPass);
        EXPECT_EQ(Job.Settings.RCValue, 300);
        EXPECT_EQ(Job.OutputFile, Output);
    }
    EXPECT_EQ(FrameCount(Output), 30);
    // A 2-Pass job that completed leaves no statistics behind.
    EXPECT_FALSE(fs::exists(Output + ".x264-stats"));
    EXPECT_FALSE(fs::exists(Output + ".x264-stats.mbtree"));
    // AutoClose: no box after a successful pass.
    EXPECT_TRUE(Boxes.Boxes.empty());

    const std::vector<std::string> Log = ProgressLog();
    // The report has nine head lines and then the whole second-pass log, so it must be longer than
    // 9 + Log.size() - 1. Head[1] is the first pass's outcome, and Head[4] is the second pass's
    // last log line.
    ASSERT_GT(ReportLines.size(), 9u + Log.size() - 1);
    const std::vector<std::string> Head(ReportLines.begin(), ReportLines.begin() + 9);
    EXPECT_EQ(Head[0], "[First Pass]");
    EXPECT_FALSE(Head[1].empty());
    EXPECT_EQ(Head[3], "[Second Pass]");
    EXPECT_EQ(Head[4], Log.back());
    EXPECT_EQ(std::vector<std::string>(Head.begin() + 5, Head.end()),
              (std::vector<std::string>{"", "", "-- [Detailed Report] --", ""}));
    EXPECT_EQ(Head[2], "");
    // The detailed part is the second pass's whole log.
    EXPECT_EQ(std::vector<std::string>(ReportLines.begin() + 9, ReportLines.end()), Log);
    EXPECT_TRUE(Contains(Log, "Rate Control: 2-Pass 300 kbit/s, pass 2"));
    EXPECT_NE(EncoderCommand().find("--pass 2"), std::string::npos) << EncoderCommand();
    EXPECT_EQ(ReportCaption, "2-Pass Report (Completed)");
    EXPECT_EQ(ReportOverlay, "Complete");
    EXPECT_EQ(ReportIcon, IconWithOverlay(2));
    // Hidden for both passes, back before the report opens.
    ASSERT_EQ(Runs.size(), 2u);
    for (size_t Pass = 0; Pass < 2; ++Pass) {
        EXPECT_TRUE(Runs[Pass].Caption.ends_with(Pass == 0 ? " - First Pass" : " - Second Pass"))
            << Runs[Pass].Caption;
        EXPECT_TRUE(Runs[Pass].PauseEnabled);
        EXPECT_FALSE(Runs[Pass].MainVisible);
    }
    EXPECT_TRUE(MainVisibleAtReport);
    // Once the report is done, the launcher entry carries no overlay.
    EXPECT_EQ(LauncherOverlayDescription(), "None");
    EXPECT_TRUE(Main->isVisible());
}

TEST_F(StartEncode, AFailedFirstPassSkipsTheSecondAndReportsTheFailure) {
    const std::string Output = Work / "failed.mkv";
    Choose(Clip(), Output, 2);
    // A filter x264 refuses only when it starts encoding, after the
    // parameter check has let it pass.
    Main->Edit_Params->setEditText("--vf crop:9999,0,0,0");
    // A failed run stays open until the user closes it.
    CloseEachFinishedRun();
    ReadReportWhenShown();
    Main->Button_StartClick();

    ASSERT_EQ(Jobs.size(), 1u);
    const std::vector<std::string> Log = ProgressLog();
    // The failed report keeps only the first-pass section. It has six head lines, followed by that
    // pass's whole log.
    std::vector<std::string> Expected = {
        "[First Pass]", Log.back(), "", "", "-- [Detailed Report] --", ""};
    Expected.insert(Expected.end(), Log.begin(), Log.end());
    EXPECT_EQ(ReportLines, Expected);
    EXPECT_EQ(ReportCaption, "2-Pass Report (Failed)");
    EXPECT_EQ(ReportOverlay, "Error");
    EXPECT_EQ(ReportIcon, IconWithOverlay(1));
    EXPECT_EQ(LauncherOverlayDescription(), "None");
    // The progress window's own failure box, even with AutoClose.
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_NE(Boxes.Boxes[0].Flags & MB_ICONERROR, 0u);
    // x264 opens its output before its filters refuse to start; the empty
    // file it made goes again.
    EXPECT_FALSE(fs::exists(Output));
    EXPECT_EQ(Boxes.Boxes[0].Text, "Encoding process has failed.\n\nNo output file was written.");
    EXPECT_EQ(StdStr(Progress->Edit_Status->text()), "No output file was written.");
    // rfind from position 0 equals 0 only when the line starts with "Fatal Error".
    EXPECT_EQ(ReportLines[1].rfind("Fatal Error", 0), 0u) << "the pass line keeps x264's reason";
    EXPECT_TRUE(Contains(Log, "Rate Control: 2-Pass 2000 kbit/s, pass 1"));
}

// The user's abort of the first pass is no failure: the report says so.
TEST_F(StartEncode, AnAbortedFirstPassIsReportedAsAborted) {
    const std::string Source = Work / "long.avs";
    // 20000 frames, so the run is still going when it is closed.
    WriteFile(Source, "ColorBars(640, 360).AssumeFPS(25).Trim(0, 19999)\n");
    Choose(Source, Work / "aborted.mkv", 2);
    // Closing the progress window mid-run asks "Abort?". IDYES from Answers accepts it, and an
    // "Aborted" information box follows.
    OnceWhen(
        Progress.get(),
        [this] { return Progress->Encoder() && Progress->ProgressBar->value() > 0; },
        [this] { Progress->close(); });
    Boxes.Answers = {IDYES};
    CloseEachFinishedRun();
    ReadReportWhenShown();
    Main->Button_StartClick();

    ASSERT_EQ(Jobs.size(), 1u);
    EXPECT_FALSE(Progress->JobSucceeded());
    EXPECT_TRUE(Progress->JobAborted());
    ASSERT_EQ(Boxes.Boxes.size(), 2u);
    EXPECT_EQ(Boxes.Boxes[0].Caption, "Abort?");
    EXPECT_EQ(Boxes.Boxes[1].Caption, "Aborted");
    EXPECT_EQ(Boxes.Boxes[1].Flags, MB_ICONINFORMATION | MB_TOPMOST);
    EXPECT_EQ(ReportCaption, "2-Pass Report (Aborted)");
    ASSERT_GE(ReportLines.size(), 2u);
    EXPECT_EQ(ReportLines[0], "[First Pass]");
    EXPECT_EQ(ReportLines[1], ProgressLog().back());
    EXPECT_EQ(ReportOverlay, "Error");
    EXPECT_EQ(LauncherOverlayDescription(), "None");
    // Killed members may wait a moment to be reaped by their new parent.
    EXPECT_TRUE(WaitUntil([] { return ProcessGroupsInUse().empty(); }, 5000));
}

TEST_F(StartEncode, AnExistingOutputIsOverwrittenOnlyAfterYes) {
    const std::string Output = Work / "taken.mkv";
    // "keep me" is a file that is not video; after IDNO it must remain byte for byte, with no job
    // run.
    WriteFile(Output, "keep me");
    Choose(Clip(), Output, 0);
    Boxes.Answers = {IDNO};
    Main->Button_StartClick();

    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    const TBox& Box = Boxes.Boxes[0];
    EXPECT_EQ(Box.Text, "The specified output file already exists. Overwrite file?");
    EXPECT_EQ(Box.Caption, "Overwrite?");
    EXPECT_EQ(Box.Flags, 0x40134u);
    EXPECT_EQ(Box.Owner, Main.get());
    EXPECT_TRUE(Jobs.empty());
    EXPECT_TRUE(Main->isVisible());
    EXPECT_EQ(ReadFile(Output), "keep me");

    CloseEachFinishedRun();
    Boxes.Answers = {IDYES};
    Main->Button_StartClick();
    EXPECT_EQ(Jobs.size(), 1u);
    EXPECT_EQ(FrameCount(Output), 30);
}

// The clip named as its own output would be emptied by x264 before it read
// a frame: refused before the overwrite question, whatever the answer.
TEST_F(StartEncode, TheSourceAsItsOwnOutputIsRefusedAndKept) {
    const std::string Clip = ReadFile(this->Clip());
    // A symlink to the clip must be refused too, so the check compares the file itself and not
    // only its name. The clip's bytes, read first, must be unchanged afterwards.
    fs::create_symlink(this->Clip(), Work / "link.mkv");
    for (const std::string& Output : {this->Clip(), std::string(Work / "link.mkv")}) {
        SCOPED_TRACE(Output);
        Boxes.Boxes.clear();
        Choose(this->Clip(), Output, 0);
        // IDYES would accept any overwrite question, yet only the refusal box may come.
        Boxes.DefaultAnswer = IDYES;
        Main->Button_StartClick();
        ASSERT_EQ(Boxes.Boxes.size(), 1u);
        EXPECT_EQ(Boxes.Boxes[0].Text, "Sorry, \"" + Output +
                                           "\" is the source file itself! Please choose "
                                           "another output file.");
        EXPECT_TRUE(Jobs.empty());
        EXPECT_TRUE(Main->isVisible());
        EXPECT_EQ(ReadFile(this->Clip()), Clip);
    }
}

TEST_F(StartEncode, ARefusedCheckRunsNothingAndFocusesTheParameters) {
    Choose(Work / "missing.mkv", Work / "out.mkv", 0);
    // The window is made active and Button_Start given focus first, so the move of focus to
    // Edit_Params can be seen.
    Main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Main.get()));
    Main->Button_Start->setFocus();
    Main->Button_StartClick();

    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(Boxes.Boxes[0].Text, "Sorry, I could not find the source file!");
    EXPECT_TRUE(Jobs.empty());
    EXPECT_TRUE(Main->isVisible());
    EXPECT_TRUE(Main->Edit_Params->hasFocus());
}

TEST_F(StartEncode, NoSelectedModeHidesAndShowsTheWindowWithoutARun) {
    const std::string Output = Work / "taken.mkv";
    WriteFile(Output, "");
    // Index -1 means no mode is chosen. The existing empty output still draws the overwrite
    // question, and the window hides and shows once with no job.
    Choose(Clip(), Output, -1);
    TVisibility Visibility;
    Main->installEventFilter(&Visibility);
    Boxes.Answers = {IDYES};
    Main->Button_StartClick();

    EXPECT_EQ(Boxes.Boxes.size(), 1u) << "the overwrite question still comes";
    EXPECT_TRUE(Jobs.empty());
    EXPECT_EQ(Visibility.Hidden, 1);
    EXPECT_EQ(Visibility.Shown, 1);
    EXPECT_TRUE(Main->isVisible());
}

// A source none of x264's demuxers takes: the log says so, and the empty
// file x264 made is gone again.
TEST_F(StartEncode, ASourceThatIsNoVideoIsNamedSoAndLeavesNoOutput) {
    const std::string Source = Work / "clip.mkv";
    // A text file named .mkv.
    WriteFile(Source, "This is no video.\n");
    const std::string Output = Work / "out.mkv";
    Choose(Source, Output, rcCRF);
    CloseEachFinishedRun();
    Main->Button_StartClick();

    ASSERT_EQ(Jobs.size(), 1u);
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(Boxes.Boxes[0].Text, "Encoding process has failed.\n\nNo output file was written.");
    EXPECT_EQ(ProgressLog().back(), "Fatal Error: The source could not be read as video.");
    EXPECT_FALSE(fs::exists(Output));
}

// Once a job's last run has ended, before its outcome is shown, the log file
// and the history line are written: a program killed while the outcome
// waits for the user keeps both, and the time it waits is not the job's.
TEST_F(StartEncode, LogAndHistoryAreWrittenBeforeTheOutcomeIsShown) {
    struct TCase {
        const char* Name;
        int Mode;
        const char* Params;
        const char* Result;
    };
    const TCase Cases[] = {
        {"single", rcCRF, "", "completed"},
        {"two-pass", rcTwoPass, "", "completed"},
        {"failed first pass", rcTwoPass, "--vf crop:9999,0,0,0", "failed"},
    };
    const std::string LogFile = Config / "x264_x64.log";
    std::optional<std::string> Log;
    std::vector<THistoryEntry> History;
    double ShownAfter = 0;
    std::chrono::steady_clock::time_point Started;
    // The first outcome the user sees: a box, or the 2-pass report.
    const auto Seen = [&] {
        if (Log)
            return;
        ShownAfter =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - Started).count();
        Log = ReadFile(LogFile);
        History = ReadHistory();
        Linger(1500); // the user reads it
    };
    Boxes.WhileShown = [&](const TBox&) { Seen(); };
    CloseEachFinishedRun();
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // Both files are removed for each case, so what is read belongs to this case alone.
        fs::remove(LogFile);
        fs::remove(HistoryFilePath());
        Log.reset();
        Choose(Clip(), Work / (std::string(Case.Name) + ".mkv"), Case.Mode);
        Main->CBox_RCBitrate->setValue(300);
        Main->Edit_Params->setEditText(Case.Params);
        if (Case.Mode == rcTwoPass)
            OnceWhen(
                Results.get(), [this] { return Results->isVisible(); },
                [&] {
                    Seen();
                    Results->close();
                });
        Started = std::chrono::steady_clock::now();
        Main->Button_StartClick();

        ASSERT_TRUE(Log.has_value());
        // The log's EXIT CODE line shows it was written out before the outcome appeared.
        EXPECT_NE(Log->find("\r\nEXIT CODE: "), std::string::npos) << *Log;
        ASSERT_EQ(History.size(), 1u);
        EXPECT_EQ(History[0].Result, Case.Result);
        EXPECT_LE(History[0].Seconds, ShownAfter);
        EXPECT_EQ(ReadHistory().size(), 1u) << "one line for the job, once";
    }
}

// What the user set up reaches the settings file as a run starts or a job
// is queued, not only when the window closes: a crash keeps it.
TEST_F(StartEncode, StartAndAddToQueueWriteTheSettings) {
    TQueueStore Store;
    struct TCase {
        const char* Name;
        int Preset;
        std::function<void()> Act;
    };
    // Presets 2 and 3 differ, so each case's write shows in the freshly removed settings file.
    const TCase Cases[] = {
        {"start", 2, [this] { Main->Button_StartClick(); }},
        {"queued", 3, [&] { EXPECT_TRUE(Main->AddToQueue(Store)); }},
    };
    CloseEachFinishedRun();
    // Reads one key of SettingsSection and expects the read to succeed. "<missing>" is returned
    // when the key is absent.
    const auto Key = [this](const char* Name) {
        std::string Value;
        EXPECT_TRUE(GetPrivateProfileString(SettingsSection, Name, "<missing>", Value,
                                            Main->SettingsFile()));
        return Value;
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        fs::remove(Main->SettingsFile());
        const std::string Output = Work / (std::string(Case.Name) + ".mkv");
        Choose(Clip(), Output, rcCRF);
        Main->CBox_Preset->setCurrentIndex(Case.Preset);
        // The spaces around the parameters let the check's trimming show in the saved value.
        Main->Edit_Params->setEditText(" --ref 2 ");
        Case.Act();
        EXPECT_EQ(Key("output"), Output);
        EXPECT_EQ(Key("preset"), std::to_string(Case.Preset));
        // After the check, which trims the parameters and remembers them.
        EXPECT_EQ(Key("params"), "--ref 2");
        EXPECT_EQ(Key("history_1"), "--ref 2");
        EXPECT_TRUE(Main->isVisible());
    }
}

} // namespace
