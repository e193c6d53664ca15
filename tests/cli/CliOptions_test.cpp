// The command line as quellmark-cli reads it, and the progress line it
// makes of x264's status.

#include <gtest/gtest.h>

#include "Unit_CliOptions.h"
#include "Unit_CliProgress.h"

namespace {

using TArgs = std::vector<std::string>;

TCliOptions Parsed(const TArgs& Args) {
    const TCliParse Parse = ParseCliArguments(Args);
    EXPECT_TRUE(Parse.Options) << Parse.Error;
    return Parse.Options.value_or(TCliOptions{});
}

TEST(CliOptions, WithoutOptionsTheWindowsDefaultsHold) {
    const TCliOptions Options = Parsed({"in.mkv", "-o", "out.mkv"});
    EXPECT_EQ(Options.Mode, TCliMode::Encode);
    const TEncodeJob& Job = Options.Job;
    EXPECT_EQ(Job.SourceFile, "in.mkv");
    EXPECT_EQ(Job.OutputFile, "out.mkv");
    EXPECT_EQ(Job.Settings.RCMode, rcCRF);
    EXPECT_EQ(Job.Settings.RCValue, 21);
    EXPECT_FALSE(IsTwoPass(Job.Settings));
    EXPECT_EQ(Job.Settings.Preset, "Medium");
    EXPECT_EQ(Job.Settings.Tune, "None");
    EXPECT_EQ(Job.Settings.Profile, "High");
    EXPECT_EQ(Job.Settings.Params, "");
    EXPECT_FALSE(Options.NoPipeRoute);
    EXPECT_EQ(Job.Settings.PipeBuffer, 4);
    EXPECT_FALSE(Options.Overwrite);
}

TEST(CliOptions, ValuesReachTheJobAsTheWindowWouldSetThem) {
    struct TCase {
        TArgs Args;
        TRCMode RCMode;
        double RCValue;
        bool TwoPass;
    };
    const TCase Cases[] = {
        {{"--crf", "18.5"}, rcCRF, 18.5, false},
        {{"--crf=0"}, rcCRF, 0, false},
        {{"--crf", "52"}, rcCRF, 52, false},
        // The job keeps hundredths, halves to the even neighbour.
        {{"--crf", "20.125"}, rcCRF, 20.12, false},
        {{"--qp", "30"}, rcQP, 30, false},
        {{"--bitrate", "25"}, rcABR, 25, false},
        {{"--bitrate=100000"}, rcABR, 100000, false},
        {{"--bitrate", "1500", "--2pass"}, rcTwoPass, 1500, true},
        {{"--2pass", "--bitrate", "1500"}, rcTwoPass, 1500, true},
        // The window's 2-Pass mode starts at its default bitrate.
        {{"--2pass"}, rcTwoPass, 2000, true},
        // The same option twice: the last one counts, as in x264.
        {{"--crf", "30", "--crf", "25"}, rcCRF, 25, false},
    };
    for (const TCase& Case : Cases) {
        TArgs Args = Case.Args;
        Args.insert(Args.end(), {"in.mkv", "-o", "out.mkv"});
        SCOPED_TRACE(testing::PrintToString(Args));
        const TCliOptions Options = Parsed(Args);
        const TEncodeJob& Job = Options.Job;
        EXPECT_EQ(Job.Settings.RCMode, Case.RCMode);
        EXPECT_EQ(Job.Settings.RCValue, Case.RCValue);
        EXPECT_EQ(IsTwoPass(Job.Settings), Case.TwoPass);
        EXPECT_EQ(Job.Pass, 0);
    }
}

TEST(CliOptions, NamesAreX264sAndBecomeTheWindowsShownTexts) {
    const TCliOptions Options =
        Parsed({"--preset", "veryslow", "--tune=none", "--profile", "BASELINE", "--params",
                "  --bframes 2 ", "--32bit", "--pipe-buffer", "0", "-y", "in.avs", "-oout.264"});
    EXPECT_EQ(Options.Job.Settings.Preset, "Veryslow");
    EXPECT_EQ(Options.Job.Settings.Tune, "None");
    EXPECT_EQ(Options.Job.Settings.Profile, "Baseline");
    EXPECT_EQ(Options.Job.Settings.Params, "--bframes 2");
    EXPECT_TRUE(Options.NoPipeRoute);
    EXPECT_EQ(Options.Job.Settings.PipeBuffer, 0);
    EXPECT_TRUE(Options.Overwrite);
    EXPECT_EQ(Options.Job.OutputFile, "out.264");
    EXPECT_EQ(Parsed({"--tune", "psnr", "a", "-o", "b"}).Job.Settings.Tune, "PSNR");
    EXPECT_EQ(Parsed({"--tune", "touhou", "a", "-o", "b"}).Job.Settings.Tune, "Touhou");
}

TEST(CliOptions, NamesThatLookLikeOptionsAreTakenWhereTheyMustBeNames) {
    // After "--" a source may start with a dash; "-" alone is a name too.
    EXPECT_EQ(Parsed({"-o", "out.mkv", "--", "-in.mkv"}).Job.SourceFile, "-in.mkv");
    EXPECT_EQ(Parsed({"-", "-o", "out.mkv"}).Job.SourceFile, "-");
    // An option's value is taken whole, whatever it starts with.
    EXPECT_EQ(Parsed({"in.mkv", "-o", "--crf"}).Job.OutputFile, "--crf");
    EXPECT_EQ(Parsed({"--params", "--crf 20", "in.mkv", "-o", "x"}).Job.Settings.Params,
              "--crf 20");
    EXPECT_EQ(Parsed({"--params=--aq-mode=2", "in.mkv", "-o", "x"}).Job.Settings.Params,
              "--aq-mode=2");
}

TEST(CliOptions, ModesAndWhatTheyNeed) {
    EXPECT_EQ(Parsed({"--help"}).Mode, TCliMode::Help);
    // Help wins over anything after it, even a fault.
    EXPECT_EQ(Parsed({"--crf", "20", "-h", "--nonsense"}).Mode, TCliMode::Help);
    EXPECT_EQ(Parsed({"--version"}).Mode, TCliMode::Version);
    EXPECT_EQ(Parsed({"--x264-help"}).Mode, TCliMode::X264Help);
    EXPECT_TRUE(Parsed({"--x264-help", "--32bit"}).NoPipeRoute);
    const TCliOptions Bench = Parsed({"--benchmark", "in.avs", "-o", "out.mkv"});
    EXPECT_EQ(Bench.Mode, TCliMode::Benchmark);
    EXPECT_EQ(Bench.Job.SourceFile, "in.avs");
    const TCliOptions Queued = Parsed({"--enqueue", "--2pass", "in.avi", "-o", "out.mkv"});
    EXPECT_EQ(Queued.Mode, TCliMode::Enqueue);
    EXPECT_TRUE(IsTwoPass(Queued.Job.Settings));
    const TCliOptions Folder = Parsed({"--enqueue-folder", "in", "--output-folder=out",
                                       "--recursive", "--container", "FLV", "--qp", "20"});
    EXPECT_EQ(Folder.Mode, TCliMode::EnqueueFolder);
    EXPECT_EQ(Folder.SourceFolder, "in");
    EXPECT_EQ(Folder.OutputFolder, "out");
    EXPECT_TRUE(Folder.Recursive);
    EXPECT_EQ(Folder.Container, "flv");
    EXPECT_EQ(Folder.Job.Settings.RCValue, 20);
    EXPECT_EQ(Parsed({"--enqueue-folder", "in", "--output-folder", "out"}).Container, "mkv");
    EXPECT_EQ(Parsed({"--list-queue"}).Mode, TCliMode::ListQueue);
    EXPECT_EQ(Parsed({"--run-queue"}).Mode, TCliMode::RunQueue);
    const TCliOptions Requeue = Parsed({"--requeue", "failed", "--json", "0123456789abcdef"});
    EXPECT_EQ(Requeue.Mode, TCliMode::Requeue);
    EXPECT_TRUE(Requeue.Json);
    EXPECT_EQ(Requeue.Targets, (std::vector<std::string>{"failed", "0123456789abcdef"}));
    const TCliOptions Cluster =
        Parsed({"--run-queue", "--slurm", "--slurm-partition", "gpu", "--slurm-args",
                "--time=2:00:00 --comment='a b'", "--detach", "--queue-dir", "/shared/q"});
    EXPECT_TRUE(Cluster.Slurm);
    EXPECT_TRUE(Cluster.Detach);
    EXPECT_EQ(Cluster.SlurmPartition, "gpu");
    EXPECT_EQ(Cluster.SlurmArgs, (std::vector<std::string>{"--time=2:00:00", "--comment=a b"}));
    EXPECT_EQ(Cluster.QueueDir, "/shared/q");
    const TCliOptions One = Parsed({"--run-job", "0123456789abcdef"});
    EXPECT_EQ(One.Mode, TCliMode::RunJob);
    EXPECT_EQ(One.RunJobId, "0123456789abcdef");
}

TEST(CliOptions, FaultsAreNamed) {
    struct TCase {
        TArgs Args;
        std::string Error;
    };
    const TCase Cases[] = {
        {{}, "no SOURCE given"},
        {{"in.mkv"}, "no OUTPUT given (-o FILE)"},
        {{"in.mkv", "-o", ""}, "no OUTPUT given (-o FILE)"},
        {{"in.mkv", "-o"}, "-o needs a value"},
        {{"in.mkv", "-o", "a", "--output", "b"}, "more than one output"},
        {{"a.mkv", "b.mkv", "-o", "x"}, "more than one SOURCE: \"a.mkv\" and \"b.mkv\""},
        {{"--frobnicate", "a", "-o", "x"}, "unknown option --frobnicate"},
        {{"--frobnicate=1", "a", "-o", "x"}, "unknown option --frobnicate"},
        {{"-x", "a", "-o", "x"}, "unknown option -x"},
        {{"--crf", "60", "a", "-o", "x"}, "--crf: 60 is outside 0 to 52"},
        {{"--crf", "-1", "a", "-o", "x"}, "--crf: -1 is outside 0 to 52"},
        {{"--crf", "abc", "a", "-o", "x"}, "--crf: \"abc\" is not a number"},
        {{"--crf", "nan", "a", "-o", "x"}, "--crf: \"nan\" is not a number"},
        {{"--crf", "2e1", "a", "-o", "x"}, "--crf: \"2e1\" is not a number"},
        {{"--crf", " 20", "a", "-o", "x"}, "--crf: \" 20\" is not a number"},
        {{"--crf=", "a", "-o", "x"}, "--crf: \"\" is not a number"},
        {{"--qp", "1.5", "a", "-o", "x"}, "--qp: \"1.5\" is not a whole number from 0 to 52"},
        {{"--qp", "53", "a", "-o", "x"}, "--qp: \"53\" is not a whole number from 0 to 52"},
        {{"--bitrate", "24", "a", "-o", "x"},
         "--bitrate: \"24\" is not a whole number from 25 to 100000"},
        {{"--bitrate", "99999999999", "a", "-o", "x"},
         "--bitrate: \"99999999999\" is not a whole number from 25 to 100000"},
        {{"--pipe-buffer", "4097", "a", "-o", "x"},
         "--pipe-buffer: \"4097\" is not a whole number from 0 to 4096"},
        {{"--crf", "20", "--qp", "20", "a", "-o", "x"}, "--qp and --crf exclude each other"},
        {{"--2pass", "--crf", "20", "a", "-o", "x"}, "--2pass needs --bitrate, not --crf"},
        {{"--2pass=yes", "a", "-o", "x"}, "--2pass takes no value"},
        {{"--preset", "fastest", "a", "-o", "x"},
         "--preset: unknown name \"fastest\" (one of ultrafast, veryfast, faster, fast, medium, "
         "slow, slower, veryslow, placebo)"},
        {{"--tune", "", "a", "-o", "x"},
         "--tune: unknown name \"\" (one of none, film, animation, grain, psnr, ssim, touhou)"},
        {{"--profile", "high10", "a", "-o", "x"},
         "--profile: unknown name \"high10\" (one of high, main, baseline)"},
        {{"--benchmark", "--x264-help"}, "--x264-help and --benchmark exclude each other"},
        {{"--x264-help", "a"}, "unexpected argument \"a\""},
        {{"--enqueue", "a"}, "no OUTPUT given (-o FILE)"},
        {{"--enqueue-folder", "in"}, "--enqueue-folder needs a folder and --output-folder OUT"},
        {{"--enqueue-folder", "in", "--output-folder", "out", "--container", "AVI"},
         "--container: unknown name \"AVI\" (one of mkv, mp4, flv, 264)"},
        {{"--list-queue", "a"}, "unexpected argument \"a\""},
        {{"--run-queue", "--enqueue"}, "--enqueue and --run-queue exclude each other"},
        {{"--run-queue=1"}, "--run-queue takes no value"},
        {{"--run-queue", "--json"},
         "--json needs --info, --list-queue, --enqueue, --enqueue-folder, --requeue, "
         "--remove-from-queue "
         "or "
         "--clear-queue, not --run-queue"},
        {{"--info"}, "no SOURCE given"},
        {{"--info", "a", "b"}, "more than one SOURCE: \"a\" and \"b\""},
        {{"--info", "a", "-o", "x"}, "--info takes no OUTPUT"},
        {{"--json", "a", "-o", "x"},
         "--json needs --info, --list-queue, --enqueue, --enqueue-folder, --requeue, "
         "--remove-from-queue "
         "or "
         "--clear-queue"},
        {{"--requeue"}, "--requeue needs job ids, failed or aborted"},
        {{"--requeue=failed"}, "--requeue takes no value"},
        {{"--slurm", "--list-queue"}, "--slurm needs --run-queue"},
        {{"--run-queue", "--detach"},
         "--slurm-partition, --slurm-args, --slurm-program and --detach need --run-queue --slurm"},
        {{"--run-queue", "--slurm", "--slurm-args", "--mem='2G"},
         "--slurm-args: a quote is not closed"},
        {{"--run-job"}, "--run-job needs a value"},
        {{"--queue-dir", "", "--list-queue"}, "--queue-dir needs a folder"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(testing::PrintToString(Case.Args));
        const TCliParse Parse = ParseCliArguments(Case.Args);
        EXPECT_FALSE(Parse.Options);
        EXPECT_EQ(Parse.Error, Case.Error);
    }
}

TEST(CliProgress, X264sStatusLineBecomesTheTerminalsLine) {
    struct TCase {
        std::string Status;
        std::string Shown;
    };
    const TCase Cases[] = {
        {"[45.2%] 452/1000 frames, 112.34 fps, 1234.56 kb/s, eta 0:00:05",
         "Encoding: 45.2%, 452/1000 frames, 112.34 fps, eta 0:00:05"},
        {"[0.1%] 1/1000 frames, 0.00 fps, 0.00 kb/s, eta 1:02:03",
         "Encoding: 0.1%, 1/1000 frames, 0.00 fps, eta 1:02:03"},
        // Figures x264 leaves out, or ones it may add later, are passed over.
        {"[100.0%] 1000/1000 frames, 99.00 fps", "Encoding: 100.0%, 1000/1000 frames, 99.00 fps"},
        {"[12.0%] 12 frames, 5.5 fps, 7 dB, eta 0:00:09",
         "Encoding: 12.0%, 12 frames, 5.50 fps, eta 0:00:09"},
        // Other status texts follow the title as they are.
        {"Initializing x264 encoder, please wait...",
         "Encoding: Initializing x264 encoder, please wait..."},
        {"indexing input file [4.2%]", "Encoding: indexing input file [4.2%]"},
        {"[abc%] 1/2 frames", "Encoding: [abc%] 1/2 frames"},
        // A helper after the encoder names itself.
        {"[45.2%] Muxing audio...", "Muxing audio: 45.2%"},
    };
    for (const TCase& Case : Cases)
        EXPECT_EQ(ProgressText("Encoding", ExamineOutputLine(Case.Status).Status), Case.Shown)
            << Case.Status;

    const auto Progress =
        ParseEncoderProgress("[45.2%] 452/1000 frames, 112.34 fps, 1234.56 kb/s, eta 0:00:05");
    ASSERT_TRUE(Progress);
    EXPECT_DOUBLE_EQ(Progress->Percent, 45.2);
    EXPECT_EQ(Progress->Frame, 452);
    EXPECT_EQ(Progress->Frames, 1000);
    EXPECT_DOUBLE_EQ(Progress->Fps, 112.34);
    EXPECT_DOUBLE_EQ(Progress->KbitPerSecond, 1234.56);
    EXPECT_EQ(Progress->Eta, "0:00:05");
}

TEST(CliProgress, TheLineIsCutToTheTerminalsWidthByCharacters) {
    EXPECT_EQ(FitToWidth("First Pass: 45.2%", 10), "First Pass");
    EXPECT_EQ(FitToWidth("short", 10), "short");
    EXPECT_EQ(FitToWidth("whole", 0), "whole");
    // "ä" and "€" are one column each, never cut in half.
    EXPECT_EQ(FitToWidth("Ärger mit €uro", 7), "Ärger m");
    EXPECT_EQ(FitToWidth("€€€€", 2), "€€");
}

} // namespace
