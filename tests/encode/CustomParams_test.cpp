// The custom parameters as one table: how the text splits into words and
// what the check says of them, the last word from the real x264.

#include "encode/Unit_CustomParams.h"
#include "encode/Unit_EncoderInfo.h"
#include "encode/Unit_X264Options.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_literals;
using TWords = std::vector<std::string>;

const std::string Encoder = QM_BIN_DIR "/x264";

std::string Refusal(const std::string& Option, const std::string& Reason) {
    return "Please don't specify the \"" + Option + "\" parameter. " + Reason;
}
std::string Obsolete(const std::string& Option) {
    return Refusal(Option, "That parameter is obsolete!");
}
std::string Reserved(const std::string& Option) {
    return Refusal(Option, "I will do this for you, if required!");
}
std::string ByX264(const std::string& Line) {
    return EncoderRefusalMessage + Line;
}
const std::string EmptyName = "Please don't specify an empty parameter!";

struct TCase {
    std::string Text;
    TWords Words;
    std::string Verdict; // empty: the words pass
};

const TCase Cases[] = {
    // Splitting
    {"", {}, ""},
    {"  --ref\t3\n --bframes  2 ", {"--ref", "3", "--bframes", "2"}, ""},
    {"--vf 'crop:0,140,0,140'", {"--vf", "crop:0,140,0,140"}, ""},
    {"\"a b\" 'c d' e\\ f g\"h i\"j", {"a b", "c d", "e f", "gh ij"}, ""},
    {R"("x\"y\\z\$\a" 'x\"' \'q)", {R"(x"y\z$\a)", R"(x\")", "'q"}, ""},
    {"$(id) `id` $HOME * ~ a;b", {"$(id)", "`id`", "$HOME", "*", "~", "a;b"}, ""},
    {"--ref \\\n3 \"a\\\nb\" end\\", {"--ref", "3", "ab", "end\\"}, ""},
    {"ä\t日本", {"ä", "日本"}, ""},
    {"--ref 3\0"s, {"--ref", "3\0"s}, ZeroByteMessage},
    {"--ref \"3", {"--ref", "3"}, OpenQuoteMessage},
    {"--ref '3", {"--ref", "3"}, OpenQuoteMessage},
    // An empty word is a value, as a token of length 0 always passed.
    {"''", {""}, ""},
    {"--zones \"\" --ref 3", {"--zones", "", "--ref", "3"}, ""},
    {"--", {"--"}, EmptyName},
    // Names as x264 reads them
    {"\"--output\" x.mkv", {"--output", "x.mkv"}, Reserved("--output")},
    {"--preset\tslow", {"--preset", "slow"}, Reserved("--preset")},
    {"--output=c.mkv", {"--output=c.mkv"}, Reserved("--output")},
    {"--pres ultrafast", {"--pres", "ultrafast"}, Reserved("--preset")},
    {"--Tune film", {"--Tune", "film"}, Reserved("--tune")},
    {"--stats s.log", {"--stats", "s.log"}, Reserved("--stats")},
    {"--index i.ffindex", {"--index", "i.ffindex"}, Reserved("--index")},
    {"--sta=x", {"--sta=x"}, Reserved("--stats")},
    {"--fullhelp", {"--fullhelp"}, Reserved("--fullhelp")},
    {"-V", {"-V"}, Reserved("-V")},
    {"-ofile", {"-ofile"}, Reserved("-o")},
    {"--o", {"--o"}, Reserved("-o")},
    {"--no-ssim", {"--no-ssim"}, Obsolete("--no-ssim")},
    {"--8", {"--8"}, Obsolete("-8")},
    {"--ref 1 - 2", {"--ref", "1", "-", "2"}, EmptyName},
    // x264's own verdict; its option parser names the program as called
    {"--bogus", {"--bogus"}, ByX264(Encoder + ": unrecognized option '--bogus'")},
    {"'--ref 3'", {"--ref 3"}, ByX264(Encoder + ": unrecognized option '--ref 3'")},
    {"--me foo", {"--me", "foo"}, ByX264("x264 [error]: invalid argument: me = foo")},
    {"--nf", {"--nf"}, ""},
    {"--qpmin -1 --chroma-qp-offset -2 --deblock -1:-1",
     {"--qpmin", "-1", "--chroma-qp-offset", "-2", "--deblock", "-1:-1"},
     ""},
    {"--zones 0,9,crf=-1 --ref=3", {"--zones", "0,9,crf=-1", "--ref=3"}, ""},
    {"--subm 7", {"--subm", "7"}, ""},
};

TEST(CustomParams, SplitAndJudgedAsX264ReadsThem) {
    const TEncoderInfo Info = GetEncoderInfo(Encoder);
    ASSERT_TRUE(Info.Known);
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Text);
        TWords Words;
        EXPECT_EQ(CheckCustomParams(Case.Text, Encoder, Info.LongOptions, Words), Case.Verdict);
        EXPECT_EQ(Words, Case.Words);
    }
}

TEST(CustomParams, SpansCoverEachWordAsTyped) {
    const std::string Text = " --vf 'crop:0' \"a b\"c  d\\ e ";
    const TShellWords Split = SplitShellWords(Text);
    ASSERT_EQ(Split.Spans.size(), 4u);
    std::vector<std::string> Typed;
    for (const TWordSpan& Span : Split.Spans)
        Typed.push_back(Text.substr(Span.Start, Span.End - Span.Start));
    EXPECT_EQ(Typed, (TWords{"--vf", "'crop:0'", "\"a b\"c", "d\\ e"}));
}

TEST(CustomParams, LongNamesComeFromTheHelpAndResolveUniquePrefixes) {
    const TWords Names = ParseLongOptionNames(
        {"  -o, --output <string>   Specify output file", "      --output-csp <string>",
         "                              - ultrafast: --no-8x8dct --aq-mode 0", "  a--b ---c"});
    EXPECT_EQ(Names, (TWords{"aq-mode", "no-8x8dct", "output", "output-csp"}));
    EXPECT_EQ(ResolveLongName("outp", Names), "outp");
    EXPECT_EQ(ResolveLongName("output", Names), "output");
    EXPECT_EQ(ResolveLongName("output-", Names), "output-csp");
    EXPECT_EQ(ResolveLongName("aq", Names), "aq-mode");
    EXPECT_EQ(ResolveLongName("x", Names), "x");
}

} // namespace

namespace {

std::string Lower(std::string_view Text) {
    std::string Out(Text);
    for (char& C : Out)
        C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    return Out;
}

// The choices the windows offer are ones the real x264 takes ("touhou"
// too, which its help no longer lists); the reserved names are options the
// help lists, so no abbreviation hides them.
TEST(X264Options, CatalogueMatchesTheRealEncoder) {
    const auto Probe = [](const char* Option, std::string_view Value) {
        return ProbeCustomWords(Encoder, {Option, Lower(Value)});
    };
    for (std::string_view Preset : Presets)
        EXPECT_EQ(Probe("--preset", Preset), "") << Preset;
    for (std::string_view Tuning : Tunings) {
        if (Tuning == Tunings[DefaultTuning])
            continue;
        EXPECT_EQ(Probe("--tune", Tuning), "") << Tuning;
    }
    for (std::string_view Profile : Profiles)
        EXPECT_EQ(Probe("--profile", Profile), "") << Profile;
    const TEncoderInfo Info = GetEncoderInfo(Encoder);
    for (std::string_view Name : ReservedOptions) {
        if (Name.size() == 1)
            continue;
        EXPECT_EQ(ResolveLongName(std::string(Name), Info.LongOptions), Name);
    }
}

} // namespace
