/*
 * Checks how the encoder command lines are assembled for the script route, the piped 64-bit route
 * and the ffms index route, plus the version query and the one-frame analysis run. Each table case
 * starts from the same slow CRF job, applies one change, renders the builder's list with Text()
 * and compares it with the whole expected string. Most builders get a list that already holds
 * words, so leftover content would show in the result. The index tests set file modification times
 * in UTC under a fixed five-hour zone, so the local time that FileAgeDos packs is known exactly.
 */
#include "TestKit.h"
#include "encode/Unit_CustomParams.h"
#include "encode/Unit_EncoderArgs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

namespace {

// Tool folder passed to the builders by default; a folder with blanks is given per test to check
// quoting.
const std::string Tools = "/opt/tools";
// Missing on every machine the tests run on, so its age is always FFFFFFFF.
const std::string MissingSource = "/nonexistent-qm/clips/a.mkv";
// RIPEMD-160 of "file:///nonexistent-qm/clips/a.mkv?age=FFFFFFFF&release=20100620",
// computed with openssl.
const std::string MissingSourceDigest = "11D0A03202115BB70352B953BB1A83C7BB2A5951";

// Base job for every table: "Slow" appears as "--preset slow", while "None" and "High" are
// defaults that add no words, so each case's change shows up as a small difference in the expected
// text.
TEncodeJob SlowCrfJob() {
    TEncodeJob Job;
    Job.SourceFile = "/clips/a.avs";
    Job.OutputFile = "/out/a.mkv";
    Job.Settings.Preset = "Slow";
    Job.Settings.Tune = "None";
    Job.Settings.Profile = "High";
    Job.Settings.RCMode = rcCRF;
    Job.Settings.RCValue = 22.5;
    return Job;
}

// Only size and frame count are set, because these are the only source fields the expected
// commands depend on: size for the derived pipe buffer and frames for "--frames".
TSourceInfo Analysed(int32_t Width, int32_t Height, int32_t Frames) {
    TSourceInfo Source;
    Source.Width = Width;
    Source.Height = Height;
    Source.Frames = Frames;
    return Source;
}

// Every builder must start from an empty list, so each one gets a stale one.
std::string AvsCommand(const TEncodeJob& Job, const TSourceInfo& Source,
                       const std::string& AppDir = Tools) {
    // The custom parameters go through the same SplitShellWords step the builders receive in use,
    // so quoting in Settings.Params is tested end to end.
    TCommandline List({"stale", "--leftover"});
    BuildAvsCommand(List, Job, TCommandline(SplitShellWords(Job.Settings.Params).Words), AppDir,
                    Source);
    return List.Text();
}

// Uses the default tool folder; the temporary folder decides where IndexFileName puts the index
// and so the "--index" argument.
std::string FfmsCommand(const TEncodeJob& Job, const std::string& TempDir) {
    TCommandline List({"stale", "--leftover"});
    BuildFfmsCommand(List, Job, TCommandline(SplitShellWords(Job.Settings.Params).Words), Tools,
                     TempDir);
    return List.Text();
}

// Sets TZ for one test, so that local time differs from UTC by a known offset.
class TScopedTimeZone {
  public:
    // Keeps the previous TZ only if one was set, so the destructor can tell "restore" from
    // "remove". tzset() makes the C library reread TZ before any local-time conversion in the
    // test.
    explicit TScopedTimeZone(const char* Zone) {
        if (const char* Old = std::getenv("TZ"))
            Saved = Old;
        ::setenv("TZ", Zone, 1);
        ::tzset();
    }
    // Runs at scope end even if an ASSERT returns early, so later tests see the zone they started
    // with.
    ~TScopedTimeZone() {
        if (Saved)
            ::setenv("TZ", Saved->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    // Copying is blocked so that two objects can never both restore TZ.
    TScopedTimeZone(const TScopedTimeZone&) = delete;
    TScopedTimeZone& operator=(const TScopedTimeZone&) = delete;

  private:
    // Empty when TZ was unset at construction.
    std::optional<std::string> Saved;
};

// Five hours east of UTC, no daylight saving.
constexpr const char* UtcPlus5 = "QMT-5";

// Sets the modification time from a UTC wall-clock time, so the local time seen by FileAgeDos
// depends only on the TZ set by TScopedTimeZone.
void SetModifiedUtc(const std::string& Path, int Year, int Month, int Day, int Hour, int Minute,
                    int Second) {
    std::tm Utc{};
    Utc.tm_year = Year - 1900;
    Utc.tm_mon = Month - 1;
    Utc.tm_mday = Day;
    Utc.tm_hour = Hour;
    Utc.tm_min = Minute;
    Utc.tm_sec = Second;
    // timegm reads the fields as UTC whatever the current zone is; access and modification times
    // get the same value.
    const timespec Times[2] = {{::timegm(&Utc), 0}, {::timegm(&Utc), 0}};
    // ASSERT in a void helper returns only from this helper, so callers keep running after a
    // failure; the path is printed to tell files apart.
    ASSERT_EQ(::utimensat(AT_FDCWD, Path.c_str(), Times, 0), 0) << Path;
}

// Builds local-time fields as given, with no normalising and no time-zone step, so PackDosDateTime
// sees exactly these numbers.
std::tm LocalTm(int Year, int Month, int Day, int Hour, int Minute, int Second) {
    std::tm Local{};
    Local.tm_year = Year - 1900;
    Local.tm_mon = Month - 1;
    Local.tm_mday = Day;
    Local.tm_hour = Hour;
    Local.tm_min = Minute;
    Local.tm_sec = Second;
    return Local;
}

// Folder + "/~" + 40 upper-case hexadecimal digits + ".x264-index".
bool IsIndexName(const std::string& Name, const std::string& Folder) {
    const std::string Head = Folder + "/~";
    const std::string Tail = ".x264-index";
    // Length is checked first, so the 40-character substr below always stays inside the name.
    if (Name.size() != Head.size() + 40 + Tail.size() || !Name.starts_with(Head) ||
        !Name.ends_with(Tail))
        return false;
    const std::string Digits = Name.substr(Head.size(), 40);
    return Digits.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

// Without PipeRoute the 32-bit x264 reads the script itself with "--demuxer avs". With it, pipebuf
// runs avs2yuv into x264_x64 over y4m on stdin, and the buffer size comes last.
TEST(EncoderArgs, AvsCommandLines) {
    const TSourceInfo Full = Analysed(1920, 1080, 1000);
    const std::string Crf = " --preset slow --crf 22.50 --output /out/a.mkv";
    const std::string Pipe =
        "/opt/tools/pipebuf /opt/tools/avs2yuv /clips/a.avs - : /opt/tools/x264_x64";
    // The frame count comes from the analysed source, not from the job.
    const std::string Y4m = " --frames 1000 --demuxer y4m --stdin y4m - : ";
    struct Case {
        const char* Name;
        std::function<void(TEncodeJob&)> Change;
        TSourceInfo Source;
        std::string Command;
    } Cases[] = {
        {"32-bit", [](TEncodeJob&) {}, Full,
         "/opt/tools/x264" + Crf + " --demuxer avs /clips/a.avs"},
        {"64-bit",
         [](TEncodeJob& J) {
             J.Settings.PipeRoute = true;
             J.Settings.PipeBuffer = 4;
         },
         Full, Pipe + Crf + Y4m + "4"},
        {"buffer 0 is taken as given",
         [](TEncodeJob& J) {
             J.Settings.PipeRoute = true;
             J.Settings.PipeBuffer = 0;
         },
         Full, Pipe + Crf + Y4m + "0"},
        {"derived buffer",
         [](TEncodeJob& J) {
             J.Settings.PipeRoute = true;
             // Any negative PipeBuffer asks for a derived size. The expected values match Width ×
             // Height × 120 in wrapping 32-bit arithmetic, divided by 1048576 and truncated: 1920
             // × 1080 × 120 = 248832000, which gives 237.3 and so 237.
             J.Settings.PipeBuffer = -1;
         },
         Full, Pipe + Crf + Y4m + "237"},
        {"derived buffer, no resolution",
         [](TEncodeJob& J) {
             // With width and height both -1 the product is 120, which truncates to 0.
             J.Settings.PipeRoute = true;
             J.Settings.PipeBuffer = -1;
         },
         Analysed(-1, -1, 1000), Pipe + Crf + Y4m + "0"},
        // 8000 x 8000 x 120 wraps to -909934592; -867.78 truncates to -867.
        {"derived buffer wraps",
         [](TEncodeJob& J) {
             J.Settings.PipeRoute = true;
             J.Settings.PipeBuffer = -1;
         },
         Analysed(8000, 8000, 1000), Pipe + Crf + Y4m + "-867"},
        {"quoted paths",
         [](TEncodeJob& J) {
             // Names with blanks or double quotes are wrapped in single quotes and the double
             // quotes stay inside. The stats name is the output name plus ".x264-stats" and is
             // quoted the same way.
             J.SourceFile = "/my clips/say \"hi\".avs";
             J.OutputFile = "/out/a\"b.mkv";
             J.Pass = 1;
         },
         Full,
         "/opt/tools/x264 --preset slow --crf 22.50 --pass 1 --stats "
         "'/out/a\"b.mkv.x264-stats' "
         "--output '/out/a\"b.mkv' --demuxer avs '/my clips/say \"hi\".avs'"},
    };
    // Every case starts from a fresh SlowCrfJob, so changes never carry over from one case to the
    // next.
    for (const Case& C : Cases) {
        TEncodeJob Job = SlowCrfJob();
        C.Change(Job);
        EXPECT_EQ(AvsCommand(Job, C.Source), C.Command) << C.Name;
    }
}

// The folder is quoted in each of the three tool paths, while the unquoted script path stays bare.
TEST(EncoderArgs, ToolFolderWithSpacesIsQuotedInEveryToolPath) {
    TEncodeJob Job = SlowCrfJob();
    Job.Settings.PipeRoute = true;
    Job.Settings.PipeBuffer = 4;
    EXPECT_EQ(AvsCommand(Job, Analysed(1920, 1080, 25), "/opt/my tools"),
              "'/opt/my tools/pipebuf' '/opt/my tools/avs2yuv' /clips/a.avs - : "
              "'/opt/my tools/x264_x64' --preset slow --crf 22.50 --output /out/a.mkv "
              "--frames 25 --demuxer y4m --stdin y4m - : 4");
}

// The list starts empty and no tool name is added, so only the argument order is checked: preset,
// tune, profile, rate control, pass with stats, custom words, then output.
TEST(EncoderArgs, CommonArguments) {
    const std::string Out = "--output /out/a.mkv";
    const std::string Stats = "--stats /out/a.mkv.x264-stats";
    struct Case {
        const char* Name;
        std::function<void(TEncodeJob&)> Change;
        std::string Args;
    } Cases[] = {
        {"defaults add nothing",
         [](TEncodeJob& J) {
             // Medium, None and High are left out; Slow from the base job is replaced here, so
             // "--preset" vanishes too.
             J.Settings.Preset = "Medium";
             J.Settings.Tune = "None";
             J.Settings.Profile = "High";
         },
         "--crf 22.50 " + Out},
        {"defaults in any case",
         [](TEncodeJob& J) {
             J.Settings.Preset = "medium";
             J.Settings.Tune = "NONE";
             J.Settings.Profile = "high";
         },
         "--crf 22.50 " + Out},
        {"empty names",
         [](TEncodeJob& J) { J.Settings.Preset = J.Settings.Tune = J.Settings.Profile = ""; },
         "--crf 22.50 " + Out},
        {"tune", [](TEncodeJob& J) { J.Settings.Tune = "Film"; },
         "--preset slow --tune film --crf 22.50 " + Out},
        {"profile", [](TEncodeJob& J) { J.Settings.Profile = "Baseline"; },
         "--preset slow --profile baseline --crf 22.50 " + Out},
        {"qp 21.5",
         [](TEncodeJob& J) {
             // QP rounds halves to even: 21.5 gives 22 and 22.5 also gives 22.
             J.Settings.RCMode = rcQP;
             J.Settings.RCValue = 21.5;
         },
         "--preset slow --qp 22 " + Out},
        {"qp 22.5",
         [](TEncodeJob& J) {
             J.Settings.RCMode = rcQP;
             J.Settings.RCValue = 22.5;
         },
         "--preset slow --qp 22 " + Out},
        {"qp 21.49",
         [](TEncodeJob& J) {
             J.Settings.RCMode = rcQP;
             J.Settings.RCValue = 21.49;
         },
         "--preset slow --qp 21 " + Out},
        {"crf 21.05", [](TEncodeJob& J) { J.Settings.RCValue = 21.05; },
         "--preset slow --crf 21.05 " + Out},
        {"bitrate",
         [](TEncodeJob& J) {
             J.Settings.RCMode = rcABR;
             J.Settings.RCValue = 2000;
         },
         "--preset slow --bitrate 2000 " + Out},
        {"unknown mode", [](TEncodeJob& J) { J.Settings.RCMode = TRCMode(7); },
         "--preset slow " + Out},
        {"first pass",
         [](TEncodeJob& J) {
             // Two-pass uses "--bitrate" like ABR, then "--pass" and the stats file for either
             // pass.
             J.Settings.RCMode = rcTwoPass;
             J.Settings.RCValue = 2000;
             J.Pass = 1;
         },
         "--preset slow --bitrate 2000 --pass 1 " + Stats + " " + Out},
        {"second pass",
         [](TEncodeJob& J) {
             J.Settings.RCMode = rcTwoPass;
             J.Settings.RCValue = 2000;
             J.Pass = 2;
         },
         "--preset slow --bitrate 2000 --pass 2 " + Stats + " " + Out},
        {"custom after pass, before output",
         [](TEncodeJob& J) {
             J.Settings.RCMode = rcTwoPass;
             J.Settings.RCValue = 2000;
             J.Pass = 2;
             // The double-quoted title becomes a single word and is written back in single quotes.
             J.Settings.Params = "--ref 5 --title \"My Movie\"";
         },
         "--preset slow --bitrate 2000 --pass 2 " + Stats + " --ref 5 --title 'My Movie' " + Out},
        {"custom blanks between words dropped, quoted ones kept",
         [](TEncodeJob& J) { J.Settings.Params = " \t--ref  \"\" 5 --vf \"crop:0,1,0,1 \" "; },
         "--preset slow --crf 22.50 --ref 5 --vf 'crop:0,1,0,1 ' " + Out},
    };
    for (const Case& C : Cases) {
        TEncodeJob Job = SlowCrfJob();
        C.Change(Job);
        TCommandline List;
        // AddEncoderArgs is called directly here, unlike the Build* helpers the other tests use.
        AddEncoderArgs(List, Job, TCommandline(SplitShellWords(Job.Settings.Params).Words));
        EXPECT_EQ(List.Text(), C.Args) << C.Name;
    }
}

// RCValue here is in hundredths: CrfText prints two decimals and QpValue rounds to the nearest
// integer, halves to even. For example 2350 is 23.5 and gives 24, while 150 is 1.5 and gives 2.
TEST(EncoderArgs, RateControlNumbers) {
    const struct {
        int32_t RCValue;
        const char* Crf;
        int32_t Qp;
    } Cases[] = {
        {2150, "21.50", 22}, {2105, "21.05", 21}, {2100, "21.00", 21}, {2250, "22.50", 22},
        {2149, "21.49", 21}, {2151, "21.51", 22}, {2350, "23.50", 24}, {0, "0.00", 0},
        {5, "0.05", 0},      {50, "0.50", 0},     {150, "1.50", 2},    {5100, "51.00", 51},
    };
    for (const auto& C : Cases) {
        EXPECT_EQ(CrfText(C.RCValue), C.Crf) << C.RCValue;
        EXPECT_EQ(QpValue(C.RCValue), C.Qp) << C.RCValue;
    }
    // Ties to even below zero too, and no overflow at the ends.
    EXPECT_EQ(QpValue(-150), -2);
    // -0.5 goes to the even 0, and -0.51 is past the half and goes to -1.
    EXPECT_EQ(QpValue(-50), 0);
    EXPECT_EQ(QpValue(-51), -1);
    // 2147483647 hundredths is 21474836.47, so the result fits with no overflow.
    EXPECT_EQ(QpValue(INT32_MAX), 21474836);
    EXPECT_EQ(QpValue(INT32_MIN), -21474836);
}

// A given size of zero or more is returned as it is, INT32_MAX too. The 5000 × 4000 case wraps to
// -1894967296, and 65536 × 65536 wraps to exactly 0.
TEST(EncoderArgs, PipeBufferSize) {
    const struct {
        int32_t Given, Width, Height, Size;
    } Cases[] = {
        {4, 1920, 1080, 4},    {0, 1920, 1080, 0},           {-1, 1920, 1080, 237},
        {-7, 3840, 2160, 949}, {-1, 4096, 4096, 1920},       {-1, -1, -1, 0},
        {-1, -1, 1080, 0},     {-1, 8000, 8000, -867},       {-1, 5000, 4000, -1807},
        {-1, 65536, 65536, 0}, {INT32_MAX, 1, 1, INT32_MAX},
    };
    // Any negative Given, -7 as well as -1, takes the derived path.
    for (const auto& C : Cases)
        EXPECT_EQ(PipeBufferSizeFor(C.Given, C.Width, C.Height), C.Size)
            << C.Given << " " << C.Width << "x" << C.Height;
}

// The expected values follow the packed date/time layout: year from 1980, month, day, hour, minute
// and seconds halved. So 1980-01-01 00:00:00 gives 0x00210000, and 23:59:58 in 2107 is the last
// value that fits. Times outside the range give 0xFFFFFFFF.
TEST(EncoderArgs, PackDosDateTime) {
    const struct {
        std::tm Local;
        uint32_t Packed;
    } Cases[] = {
        {LocalTm(1979, 12, 31, 23, 59, 59), 0xFFFFFFFFu},
        {LocalTm(1980, 1, 1, 0, 0, 0), 0x00210000u},
        {LocalTm(2010, 6, 20, 13, 45, 31), 0x3CD46DAFu},
        {LocalTm(2024, 2, 29, 7, 8, 9), 0x585D3904u},
        {LocalTm(2107, 12, 31, 23, 59, 58), 0xFF9FBF7Du},
        {LocalTm(2108, 1, 1, 0, 0, 0), 0xFFFFFFFFu},
    };
    // asctime names the failing case by its local time.
    for (const auto& C : Cases)
        EXPECT_EQ(PackDosDateTime(C.Local), C.Packed) << std::asctime(&C.Local);
}

// Within the zone scope, UTC 08:45:31 is local 13:45:31, the same packed value as the 2010 case in
// PackDosDateTime. The folder name holds a colon and a blank, and so does the file name's folder
// part.
TEST(EncoderArgs, FileAgeIsTheLocalModificationTime) {
    const TScopedTimeZone Zone(UtcPlus5);
    const qm_test::TTempDir Dir("qm args: ");
    const std::string File = Dir / "clip one.mkv";
    ASSERT_TRUE(qm_test::WriteFile(File, "x"));
    const struct {
        int Year, Month, Day, Hour, Minute, Second;
        uint32_t Age;
    } Cases[] = {
        {2010, 6, 20, 8, 45, 31, 0x3CD46DAFu},
        // Already 1980 in local time, still 1979 in UTC.
        {1979, 12, 31, 19, 0, 0, 0x00210000u},
        {1979, 12, 31, 18, 59, 59, 0xFFFFFFFFu},
        {2107, 12, 31, 18, 59, 59, 0xFF9FBF7Du},
        {2107, 12, 31, 19, 0, 0, 0xFFFFFFFFu},
    };
    for (const auto& C : Cases) {
        // The cases straddle both range ends in local time, which shows that the conversion uses
        // the zone and not UTC.
        SetModifiedUtc(File, C.Year, C.Month, C.Day, C.Hour, C.Minute, C.Second);
        EXPECT_EQ(FileAgeDos(File), C.Age) << C.Year << "-" << C.Month << "-" << C.Day;
    }
    // The key ends in eight upper-case hex digits of the age and a fixed release suffix.
    SetModifiedUtc(File, 2010, 6, 20, 8, 45, 31);
    EXPECT_EQ(IndexKey(File), "file://" + File + "?age=3CD46DAF&release=20100620");
}

// A folder has a real modification time, yet it gets the same no-age value as a missing file.
TEST(EncoderArgs, IndexKeyOfMissingFileOrFolderHasNoAge) {
    const qm_test::TTempDir Dir;
    const std::string Folder = Dir.Path().string();
    EXPECT_EQ(FileAgeDos(Folder), 0xFFFFFFFFu);
    EXPECT_EQ(IndexKey(Folder), "file://" + Folder + "?age=FFFFFFFF&release=20100620");
    EXPECT_EQ(IndexKey(Dir / "gone.mkv"),
              "file://" + (Dir / "gone.mkv") + "?age=FFFFFFFF&release=20100620");
}

TEST(EncoderArgs, IndexFileNameDigestsTheKey) {
    // The precomputed digest is only valid while this path does not exist.
    ASSERT_FALSE(std::filesystem::exists(MissingSource));
    EXPECT_EQ(IndexFileName("/var/tmp", MissingSource),
              "/var/tmp/~" + MissingSourceDigest + ".x264-index");
}

// Both files get the same time, so any difference in the name must come from the path.
TEST(EncoderArgs, IndexFileNameFollowsPathAndModificationTime) {
    const qm_test::TTempDir Dir;
    const std::string First = Dir / "a.mkv";
    const std::string Second = Dir / "b.mkv";
    ASSERT_TRUE(qm_test::WriteFile(First, "x"));
    ASSERT_TRUE(qm_test::WriteFile(Second, "x"));
    SetModifiedUtc(First, 2010, 6, 20, 8, 0, 0);
    SetModifiedUtc(Second, 2010, 6, 20, 8, 0, 0);

    const std::string Name = IndexFileName("/tmp", First);
    EXPECT_TRUE(IsIndexName(Name, "/tmp")) << Name;
    EXPECT_EQ(IndexFileName("/tmp", First), Name);
    EXPECT_NE(IndexFileName("/tmp", Second), Name);

    // Two seconds is the step of the packed time, since seconds are halved; a one-second change
    // could pack to the same value.
    SetModifiedUtc(First, 2010, 6, 20, 8, 0, 2);
    const std::string Touched = IndexFileName("/tmp", First);
    EXPECT_NE(Touched, Name);
    EXPECT_EQ(IndexFileName("/tmp", First), Touched);
}

// The ffms route passes the index file and the source to x264 directly. PipeRoute only switches to
// x264_x64 and adds neither pipebuf nor avs2yuv.
TEST(EncoderArgs, FfmsCommandLines) {
    const std::string Index = "/var/tmp/~" + MissingSourceDigest + ".x264-index";
    TEncodeJob Job = SlowCrfJob();
    Job.SourceFile = MissingSource;
    EXPECT_EQ(FfmsCommand(Job, "/var/tmp"),
              "/opt/tools/x264 --preset slow --crf 22.50 --output /out/a.mkv --demuxer ffms "
              "--index " +
                  Index + " " + MissingSource);

    Job.Settings.PipeRoute = true;
    Job.Settings.PipeBuffer = 4;
    EXPECT_EQ(FfmsCommand(Job, "/var/tmp"),
              "/opt/tools/x264_x64 --preset slow --crf 22.50 --output /out/a.mkv --demuxer ffms "
              "--index " +
                  Index + " " + MissingSource);

    // Only the index path holds the blank, so only that argument is quoted.
    EXPECT_EQ(FfmsCommand(Job, "/var/my tmp"),
              "/opt/tools/x264_x64 --preset slow --crf 22.50 --output /out/a.mkv --demuxer ffms "
              "--index '/var/my tmp/~" +
                  MissingSourceDigest + ".x264-index' " + MissingSource);
}

// Every file name reaches the tools to the byte, blanks at either end too;
// only a relative name starting with "-" gets "./" in front, so that no
// tool takes it for an option.
TEST(EncoderArgs, FileNamesReachTheToolsAsGiven) {
    const std::string Crf = " --preset slow --crf 22.50";
    const std::string Y4m = " --frames 25 --demuxer y4m --stdin y4m - : 4";
    struct Case {
        const char* Name;
        std::function<void(TEncodeJob&)> Change;
        std::string Command;
    } Cases[] = {
        {"blank after the names",
         [](TEncodeJob& J) {
             J.SourceFile = "/clips/a.avs ";
             J.OutputFile = "/out/a.mkv ";
             J.Pass = 1;
         },
         "/opt/tools/x264" + Crf +
             " --pass 1 --stats '/out/a.mkv .x264-stats' --output '/out/a.mkv ' "
             "--demuxer avs '/clips/a.avs '"},
        {"blanks before relative names",
         [](TEncodeJob& J) {
             // Leading blanks and tabs are kept and cause quoting; the names get no "./" because
             // they do not start with "-".
             J.SourceFile = " a.avs";
             J.OutputFile = "\ta.mkv";
         },
         "/opt/tools/x264" + Crf + " --output '\ta.mkv' --demuxer avs ' a.avs'"},
        {"only blanks",
         [](TEncodeJob& J) {
             J.SourceFile = "  ";
             J.OutputFile = " ";
         },
         "/opt/tools/x264" + Crf + " --output ' ' --demuxer avs '  '"},
        {"dash, 32-bit",
         [](TEncodeJob& J) {
             // The stats name is built from the name after "./" is added.
             J.SourceFile = "-a.avs";
             J.OutputFile = "-o";
             J.Pass = 2;
         },
         "/opt/tools/x264" + Crf +
             " --pass 2 --stats ./-o.x264-stats --output ./-o --demuxer avs ./-a.avs"},
        {"dash, 64-bit",
         [](TEncodeJob& J) {
             // A lone "-" as output is also prefixed, so x264 does not read it as stdout.
             J.SourceFile = "--help.avs";
             J.OutputFile = "-";
             J.Settings.PipeRoute = true;
             J.Settings.PipeBuffer = 4;
         },
         "/opt/tools/pipebuf /opt/tools/avs2yuv ./--help.avs - : /opt/tools/x264_x64" + Crf +
             " --output ./-" + Y4m},
        {"dash inside a name",
         [](TEncodeJob& J) {
             J.SourceFile = "sub/-a.avs";
             J.OutputFile = "/out/-a.mkv";
         },
         "/opt/tools/x264" + Crf + " --output /out/-a.mkv --demuxer avs sub/-a.avs"},
    };
    for (const Case& C : Cases) {
        TEncodeJob Job = SlowCrfJob();
        C.Change(Job);
        EXPECT_EQ(AvsCommand(Job, Analysed(1920, 1080, 25)), C.Command) << C.Name;
    }

    // Output "-a.264" stays set for both ffms calls below.
    TEncodeJob Job = SlowCrfJob();
    Job.SourceFile = "-a.mkv";
    Job.OutputFile = "-a.264";
    // IndexFileName keeps the relative "-tmp/..." form, and the builder adds "./" in front of it.
    EXPECT_EQ(FfmsCommand(Job, "-tmp"), "/opt/tools/x264" + Crf +
                                            " --output ./-a.264 --demuxer ffms --index ./" +
                                            IndexFileName("-tmp", "-a.mkv") + " ./-a.mkv");
    Job.SourceFile = "/clips/a.mkv ";
    EXPECT_EQ(FfmsCommand(Job, "/tmp"),
              "/opt/tools/x264" + Crf + " --output ./-a.264 --demuxer ffms --index " +
                  IndexFileName("/tmp", "/clips/a.mkv ") + " '/clips/a.mkv '");
    // The trailing blank is part of the key, so it leads to a separate index file.
    EXPECT_NE(IndexFileName("/tmp", "/clips/a.mkv "), IndexFileName("/tmp", "/clips/a.mkv"));

    // One list is reused; each build replaces what the previous one left.
    TCommandline List;
    BuildAnalysisCommand(List, "/opt/tools", "-a.avs");
    EXPECT_EQ(List.Text(), "/opt/tools/avs2yuv ./-a.avs -frames 1 /dev/null");
    BuildAnalysisCommand(List, "/opt/tools", "/clips/a.avs ");
    EXPECT_EQ(List.Text(), "/opt/tools/avs2yuv '/clips/a.avs ' -frames 1 /dev/null");
    // A tool folder starting with "-" is prefixed the same way as a file name.
    BuildRevisionQuery(List, "-tools", false);
    EXPECT_EQ(List.Text(), "./-tools/x264 --version");
}

// Each query starts from a non-empty list to show that the old words are dropped; PipeRoute picks
// the 64-bit binary.
TEST(EncoderArgs, RevisionQueryAndAnalysisCommand) {
    const struct {
        std::string AppDir;
        bool PipeRoute;
        std::string Query;
    } Queries[] = {
        {"/opt/tools", false, "/opt/tools/x264 --version"},
        {"/opt/tools", true, "/opt/tools/x264_x64 --version"},
        {"/opt/my tools", true, "'/opt/my tools/x264_x64' --version"},
    };
    for (const auto& Q : Queries) {
        TCommandline List({"stale"});
        BuildRevisionQuery(List, Q.AppDir, Q.PipeRoute);
        EXPECT_EQ(List.Text(), Q.Query);
    }

    TCommandline List({"stale"});
    BuildAnalysisCommand(List, "/opt/tools", "/clips/a.avs");
    EXPECT_EQ(List.Text(), "/opt/tools/avs2yuv /clips/a.avs -frames 1 /dev/null");
    // The tool path and the script path are quoted one by one.
    BuildAnalysisCommand(List, "/opt/my tools", "/my clips/a.avs");
    EXPECT_EQ(List.Text(), "'/opt/my tools/avs2yuv' '/my clips/a.avs' -frames 1 /dev/null");
}

} // namespace
