#include "encode/Unit_Commandline.h"
#include "support/Unit_CommandText.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

Args ArgsOf(const TCommandline& C) {
    Args Out;
    for (int32_t I = 0; I < C.Count(); ++I)
        Out.push_back(C.Get(I));
    return Out;
}

// Arguments the program builds itself, file names above all, are kept to
// the byte: a trailing blank names another file.
TEST(Commandline, AddKeepsArgumentsAsGivenAndDropsOnlyEmptyOnes) {
    TCommandline C;
    C.Add("  --crf  ");
    C.Add("");
    C.Add("   ");
    C.Add("/v/out.mkv ");
    C.Add("\t\r\n");
    C.Add(std::string("\x01x\x1f", 3));
    EXPECT_EQ(ArgsOf(C),
              (Args{"  --crf  ", "   ", "/v/out.mkv ", "\t\r\n", std::string("\x01x\x1f", 3)}));
}

TEST(Commandline, GetOutOfRangeIsEmpty) {
    TCommandline C("a b");
    EXPECT_EQ(C.Get(-1), "");
    EXPECT_EQ(C.Get(C.Count()), "");
    EXPECT_EQ(C.Get(1), "b");
}

TEST(Commandline, JoinQuotesWhereNeeded) {
    struct Case {
        Args In;
        std::string Text;
    } Cases[] = {
        {{"x264.exe", "--output", "C:\\My Videos\\out.mkv"},
         "x264.exe --output \"C:\\My Videos\\out.mkv\""},
        {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
        {{"a\"b"}, "\"a\"\"b\""},
        {{"a\\"}, "a\\"},
        {{"tab\there"}, "\"tab\there\""},
        {{"dir\\ with space\\"}, "\"dir\\ with space\\\""},
        {{}, ""},
    };
    for (const Case& C : Cases) {
        TCommandline L;
        L.AddAll(C.In);
        EXPECT_EQ(L.Text(), C.Text);
    }
}

TEST(Commandline, SplitRules) {
    struct Case {
        std::string Text;
        Args Out;
    } Cases[] = {
        {"--title \"My Movie\"  --fps 25", {"--title", "My Movie", "--fps", "25"}},
        {"--x=\"a b\"", {"--x=\"a", "b\""}},
        {"\"a\"\"b\"", {"a\"b"}},
        {"\"a\"b", {"a", "b"}},
        {"\"abc", {"abc"}},
        {"\"\"", {""}},
        {"\"\" \"\"", {"", ""}},
        {" \t\r\n ", {}},
        {"a\tb\nc\rd", {"a", "b", "c", "d"}},
        {"", {}},
        {"\"a\"\"", {"a\""}},
        {"\"ä ö\" ü", {"ä ö", "ü"}},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(ArgsOf(TCommandline(C.Text)), C.Out) << C.Text;
}

// A byte 0 is no blank: it stays inside its argument, so that the runner
// can refuse the word rather than pass it cut short.
TEST(Commandline, ByteZeroStaysInItsArgumentAndSplittingEnds) {
    using namespace std::string_literals;
    struct Case {
        std::string Text;
        Args Out;
    } Cases[] = {
        {"--title a\0b --crf 20"s, {"--title", "a\0b"s, "--crf", "20"}},
        {"\0"s, {"\0"s}},
        {"\0 \0"s, {"\0"s, "\0"s}},
        {" a\0"s, {"a\0"s}},
        {"\"a\0 b\" \0c"s, {"a\0 b"s, "\0c"s}},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(ArgsOf(TCommandline(C.Text)), C.Out) << C.Text.size();

    TCommandline Merged;
    Merged.Merge(TCommandline("--title a\0 \0"s));
    EXPECT_EQ(ArgsOf(Merged), (Args{"--title", "a\0"s, "\0"s}));
}

TEST(Commandline, EmptyQuotedPieceJoinsAsQuotesAndIsDroppedOnMerge) {
    TCommandline Empty("\"\"");
    ASSERT_EQ(Empty.Count(), 1);
    EXPECT_EQ(Empty.Text(), "\"\"");

    TCommandline Other("--crf 22");
    Other.Merge(Empty);
    Other.Merge(TCommandline("  \"  padded  \" x"));
    EXPECT_EQ(ArgsOf(Other), (Args{"--crf", "22", "padded", "x"}));
}

TEST(Commandline, MergeWithItselfDoublesOnce) {
    TCommandline C("a b");
    C.Merge(C);
    EXPECT_EQ(ArgsOf(C), (Args{"a", "b", "a", "b"}));
    C.Clear();
    EXPECT_EQ(C.Count(), 0);
    EXPECT_EQ(C.Text(), "");
}

// Arguments as Add stores them: any bytes 0 to 255, blanks at either end too.
std::string RandomArgument(std::mt19937& Rng) {
    static const std::vector<std::string> Pieces = {" ",  "\t", "\"",   "\"\"", "\\", "\\\"", "-",
                                                    "--", "ä",  "日本", "\r\n", ":",  "'",    "a"};
    std::uniform_int_distribution<int> Kind(0, 2);
    std::uniform_int_distribution<int> Len(1, 12);
    std::uniform_int_distribution<int> Byte(0, 255);
    std::uniform_int_distribution<std::size_t> Pick(0, Pieces.size() - 1);
    std::string Arg;
    for (int I = Len(Rng); I > 0; --I)
        Arg += Kind(Rng) == 0 ? std::string(1, static_cast<char>(Byte(Rng))) : Pieces[Pick(Rng)];
    return Arg;
}

TEST(Commandline, TextSplitsBackToTheAddedArguments) {
    std::mt19937 Rng(20261213);
    for (int Round = 0; Round < 5000; ++Round) {
        TCommandline C;
        std::uniform_int_distribution<int> N(1, 6);
        for (int I = N(Rng); I > 0; --I)
            C.Add(RandomArgument(Rng));
        ASSERT_EQ(SplitCommandText(C.Text()), ArgsOf(C)) << C.Text();
    }
}

} // namespace
