// The benchmark from the main window: the checks before it, and whole
// series of real encodes of a small script with the real x264.

#include <filesystem>

#include "MainRunFixture.h"
#include "support/Brennvale_Paths.h"

namespace {

using namespace qm_test;
using namespace qm_ui_test;
namespace fs = std::filesystem;

// Each test starts from a five-frame script chosen with mode 3 at 2000 and parameters padded with
// spaces. Boxes answer OK, so the benchmark's question is accepted unless a test changes that.
class Benchmark : public TMainRunTest {
  protected:
    Benchmark() {
        // Trim(0, 4) keeps frames 0 to 4, the five frames each run must report.
        WriteFile(Script(), "ColorBars(64, 48).AssumeFPS(25).Trim(0, 4)\n");
        Choose(Script(), Work / "bench.mkv", 3);
        Main->CBox_RCBitrate->setValue(2000);
        // The surrounding spaces are trimmed: jobs and the report carry "--bframes 2".
        Main->Edit_Params->setEditText("  --bframes 2 ");
        Boxes.DefaultAnswer = IDOK;
    }
    std::string Script() const { return Work / "tiny.avs"; }
    std::string ReportFile() const { return Work / "bench.benchmark.txt"; }

    // The six lines before the first configuration; the last one is empty.
    static std::vector<std::string> Header(const std::string& Source) {
        return {"Source: " + Source, "Preset: Medium",      "Tuning: None",
                "Profile: High",     "Params: --bframes 2", ""};
    }
    // For example, ConfigLine(true, 1) gives "[Type: ", then the pipe route's name, then ", Pipe
    // Buffer Size: 1 MByte]".
    static std::string ConfigLine(bool PipeRoute, int Size) {
        return std::string("[Type: ") + ScriptRouteName(PipeRoute) +
               ", Pipe Buffer Size: " + std::to_string(Size) + " MByte]";
    }
    // The report file's lines; each must end in CR LF.
    std::vector<std::string> ReportFileLines() const {
        const std::string Text = ReadFile(ReportFile());
        std::vector<std::string> Lines;
        // Splits at each CR LF: "a\r\nb\r\n" gives a and b and leaves Start at 6, the text's size.
        // Anything after the last CR LF fails the check below.
        size_t Start = 0;
        for (size_t End; (End = Text.find("\r\n", Start)) != std::string::npos; Start = End + 2)
            Lines.push_back(Text.substr(Start, End - Start));
        EXPECT_EQ(Start, Text.size()) << "text after the last CR LF";
        return Lines;
    }
};

TEST_F(Benchmark, ChecksComeInOrderAndNothingRunsUntilConfirmed) {
    struct TCase {
        const char* Source;
        int Mode;
        const char* Text; // the only box
        uint32_t Flags;
        const char* Caption = "Benchmark";
    };
    // The program folder's two encoder links lead to the one Debian x264.
    const std::string Note = SameBuildNote(Bin);
    ASSERT_NE(Note, "");
    const std::string QuestionText =
        Note + "\n\nI will run numerous test encodes now. Please do not interrupt the test!";
    const char* const Question = QuestionText.c_str();
    // Each row must raise exactly one box. The missing source is reported even with mode 2, and
    // TINY.AVS shows that an upper-case extension still counts as a script.
    const TCase Cases[] = {
        // The parameter check comes first.
        {"missing.avs", 2, "Sorry, I could not find the source file!", MB_ICONERROR | MB_TOPMOST,
         "Error"},
        {"clip.mkv", 3, "Sorry, benchmarking requires an Avisynth script as input!",
         MB_ICONERROR | MB_TOPMOST},
        {"tiny.avs", 2, "The selected rate control mode isn't available for benchmarking yet!",
         MB_ICONERROR | MB_TOPMOST},
        {"tiny.avs", -1, "The selected rate control mode isn't available for benchmarking yet!",
         MB_ICONERROR | MB_TOPMOST},
        {"TINY.AVS", 0, Question, MB_ICONINFORMATION | MB_TOPMOST | MB_OKCANCEL},
        {"tiny.avs", 3, Question, MB_ICONINFORMATION | MB_TOPMOST | MB_OKCANCEL},
    };
    // Empty files, so these sources exist and only their kind or the mode can be refused.
    WriteFile(Work / "clip.mkv", "");
    WriteFile(Work / "TINY.AVS", "");
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Source + std::string(" ") + std::to_string(Case.Mode));
        Boxes.Boxes.clear();
        Choose(Work / Case.Source, Work / "bench.mkv", Case.Mode);
        // Cancelling the question means no row may start an encode.
        Boxes.DefaultAnswer = IDCANCEL;
        Main->Button_BenchmarkClick();
        ASSERT_EQ(Boxes.Boxes.size(), 1u);
        EXPECT_EQ(Boxes.Boxes[0].Text, Case.Text);
        EXPECT_EQ(Boxes.Boxes[0].Caption, Case.Caption);
        EXPECT_EQ(Boxes.Boxes[0].Flags, Case.Flags);
        EXPECT_EQ(Boxes.Boxes[0].Owner, Main.get());
    }
    EXPECT_TRUE(Jobs.empty());
    EXPECT_FALSE(fs::exists(ReportFile()));
    EXPECT_TRUE(Main->isVisible());
}

// The report is written after eighteen encodes; a report name that leads to
// the script is refused before the first one.
TEST_F(Benchmark, AReportThatIsTheScriptIsRefusedBeforeAnythingRuns) {
    const std::string Script = ReadFile(this->Script());
    // The report name becomes a link to the script, so writing the report would overwrite the
    // source.
    fs::create_symlink(this->Script(), ReportFile());
    Main->Button_BenchmarkClick();
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(Boxes.Boxes[0].Text, "Sorry, \"" + ReportFile() +
                                       "\" is the source file itself! Please choose another "
                                       "output file.");
    EXPECT_EQ(Boxes.Boxes[0].Caption, "Error");
    EXPECT_TRUE(Jobs.empty());
    // The script reads back unchanged.
    EXPECT_EQ(ReadFile(this->Script()), Script);
}

TEST_F(Benchmark, ARefusedCheckFocusesTheParameters) {
    // A preset in the free parameters is refused under Invalid Parameter before any encode runs.
    Main->Edit_Params->setEditText("--preset slow");
    Main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Main.get()));
    // Focus starts on the button, so the refusal itself must move it to the parameters.
    Main->Button_Benchmark->setFocus();
    Main->Button_BenchmarkClick();
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(Boxes.Boxes[0].Caption, "Invalid Parameter");
    EXPECT_TRUE(Main->Edit_Params->hasFocus());
    EXPECT_TRUE(Jobs.empty());
}

TEST_F(Benchmark, AFullSeriesRunsEighteenEncodesAndWritesTheReport) {
    // An older, longer report must be replaced entirely, which the exact line count below checks.
    WriteFile(ReportFile(), "an older report that is much longer than nothing\n");
    TVisibility Visibility;
    Main->installEventFilter(&Visibility);
    ReadReportWhenShown();
    Main->Button_BenchmarkClick();

    const std::pair<bool, int> Configs[] = {{false, 0}, {true, 0}, {true, 1},
                                            {true, 2},  {true, 4}, {true, 8}};
    ASSERT_EQ(Jobs.size(), 18u);
    for (size_t I = 0; I < Jobs.size(); ++I) {
        const TEncodeJob& Job = Jobs[I];
        EXPECT_EQ(std::tie(Job.Settings.PipeRoute, Job.Settings.PipeBuffer),
                  std::tie(Configs[I / 3].first, Configs[I / 3].second))
            << I;
        // Benchmark encodes write to the null device, never to the chosen output file.
        EXPECT_EQ(Job.OutputFile, NullDevice);
        EXPECT_EQ(Job.Settings.RCMode, rcABR);
        EXPECT_EQ(Job.Settings.RCValue, 2000);
        EXPECT_EQ(Job.Pass, 0);
        EXPECT_EQ(Job.SourceFile, Script());
        EXPECT_EQ(Job.Settings.Params, "--bframes 2");
    }
    // Hidden for every configuration and shown for a pause after each.
    EXPECT_EQ(Visibility.Hidden, 6);
    EXPECT_EQ(Visibility.Shown, 6);
    ASSERT_EQ(Runs.size(), 18u);
    for (size_t I = 0; I < Runs.size(); ++I) {
        EXPECT_TRUE(Runs[I].Caption.ends_with(" - Benchmarking")) << Runs[I].Caption;
        EXPECT_FALSE(Runs[I].PauseEnabled) << I;
        EXPECT_FALSE(Runs[I].MainVisible) << I;
        // A configuration's first run waits out its predecessor's closing
        // second and the pause.
        if (I % 3 == 0 && I > 0) {
            // At least 1900 ms between the last start of one configuration and the first of the
            // next.
            EXPECT_GE(Runs[I].Start - Runs[I - 1].Start, std::chrono::milliseconds(1900)) << I;
        }
    }
    // Only the question: AutoClose runs that succeed show no box.
    EXPECT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(Boxes.Beeps, 0);

    const std::vector<std::string> Lines = ReportFileLines();
    // 36 = 6 header lines + 6 configurations x 5 lines (the configuration line, three runs, an
    // empty line).
    ASSERT_EQ(Lines.size(), 36u);
    EXPECT_EQ(std::vector<std::string>(Lines.begin(), Lines.begin() + 6), Header(Script()));
    for (size_t Block = 0; Block < 6; ++Block) {
        const auto First = Lines.begin() + 6 + 5 * Block;
        EXPECT_EQ(First[0], ConfigLine(Configs[Block].first, Configs[Block].second));
        for (int Run = 1; Run <= 3; ++Run)
            EXPECT_NE(First[Run].find("encoded 5 frames"), std::string::npos) << First[Run];
        EXPECT_EQ(First[4], "");
    }
    // The window says where the file went; the file does not.
    std::vector<std::string> Shown = Lines;
    Shown.push_back("Report saved to: " + ReportFile());
    EXPECT_EQ(ReportLines, Shown);
    EXPECT_EQ(ReportCaption, "Benchmark Results");
    EXPECT_EQ(ReportOverlay, "Completed");
    EXPECT_EQ(ReportIcon, IconWithOverlay(2));
    EXPECT_EQ(LauncherOverlayDescription(), "None");
    EXPECT_TRUE(Main->isVisible());
}

TEST_F(Benchmark, AFailedRunEndsTheSeriesWithTheErrorBlock) {
    // The second run of the 1-MByte configuration finds no tools.
    const TTempDir NoTools("qm no tools ");
    // Run counts from one. Runs 7 to 9 are the 1-MByte configuration, so run 8 is its second, and
    // the eight jobs below end with it.
    OnEncoder = [&](TEncode& Encoder, size_t Run) {
        if (Run == 8)
            Encoder.AppDir = NoTools.Path().string();
    };
    Choose(Script(), Work / "bench.mkv", 0);
    // Mode 0 with 21.5 makes every job CRF 21.5.
    Main->CBox_RCQuant->setValue(21.5);
    // A folder in the report file's place: the report is still shown.
    fs::create_directory(ReportFile());
    // The failed run's window stays open until the user closes it.
    OnceWhen(
        Progress.get(), [this] { return Progress->RunFinished && !Progress->JobSucceeded(); },
        [this] { Progress->close(); });
    ReadReportWhenShown();
    Main->Button_BenchmarkClick();

    ASSERT_EQ(Jobs.size(), 8u);
    for (const TEncodeJob& Job : Jobs)
        EXPECT_EQ(std::pair(Job.Settings.RCMode, Job.Settings.RCValue), std::pair(rcCRF, 21.5));
    EXPECT_EQ(Boxes.Beeps, 1);
    ASSERT_EQ(Boxes.Boxes.size(), 2u) << "the question and the failed run's box";
    EXPECT_NE(Boxes.Boxes[1].Flags & MB_ICONERROR, 0u);
    // The null device is no output file: no word on one.
    EXPECT_EQ(Boxes.Boxes[1].Text, "Encoding process has failed.");

    const std::vector<std::string> Log = ProgressLog();
    ASSERT_FALSE(Log.empty());
    EXPECT_EQ(Log.back(), "Fatal Error: Failed to create the process!");
    // The count is 6 header lines and two full blocks of 5. Then the failing block's configuration
    // line, one good run and the failure line (3). Then four lines that open the error block, the
    // log, an empty line and the line saying the save failed.
    ASSERT_EQ(ReportLines.size(), 6u + 5 + 5 + 3 + 4 + Log.size() + 1 + 1);
    // 6 + 5 + 5 lines in: the third configuration, pipe route with a 1-MByte buffer.
    auto Line = ReportLines.begin() + 16;
    EXPECT_EQ(Line[0], ConfigLine(true, 1));
    EXPECT_NE(Line[1].find("encoded 5 frames"), std::string::npos) << Line[1];
    EXPECT_EQ(Line[2], Log.back());
    EXPECT_EQ(std::vector<std::string>(Line + 3, Line + 7),
              (std::vector<std::string>{"", "", "-- [Error Report] --", ""}));
    EXPECT_EQ(std::vector<std::string>(Line + 7, ReportLines.end() - 2), Log);
    EXPECT_EQ(ReportLines.end()[-2], "");
    EXPECT_EQ(ReportLines.back(), "The report could not be saved to: " + ReportFile());
    EXPECT_EQ(ReportLines[11], ConfigLine(true, 0));
    EXPECT_EQ(ReportCaption, "Benchmark Results");
    EXPECT_EQ(ReportOverlay, "Error");
    EXPECT_EQ(ReportIcon, IconWithOverlay(1));
}

TEST_F(Benchmark, AFailedFirstRunRunsNoSixtyFourBitConfiguration) {
    const TTempDir NoTools("qm no tools ");
    // Every run lacks its tools, so the very first encode fails.
    OnEncoder = [&](TEncode& Encoder, size_t) { Encoder.AppDir = NoTools.Path().string(); };
    OnceWhen(
        Progress.get(), [this] { return Progress->RunFinished; }, [this] { Progress->close(); });
    ReadReportWhenShown();
    Main->Button_BenchmarkClick();

    // The failed first run stops the series at one job.
    ASSERT_EQ(Jobs.size(), 1u);
    const std::vector<std::string> Log = ProgressLog();
    std::vector<std::string> Expected = Header(Script());
    Expected.insert(Expected.end(),
                    {ConfigLine(false, 0), Log.back(), "", "", "-- [Error Report] --", ""});
    Expected.insert(Expected.end(), Log.begin(), Log.end());
    Expected.push_back("");
    // The file holds everything up to the log and its empty line; only the window adds where the
    // file was saved.
    EXPECT_EQ(ReportFileLines(), Expected);
    Expected.push_back("Report saved to: " + ReportFile());
    EXPECT_EQ(ReportLines, Expected);
    EXPECT_EQ(ReportOverlay, "Error");
}

} // namespace
