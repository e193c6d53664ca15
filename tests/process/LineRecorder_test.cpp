// Line cutting, transient-line collapsing and the tails, on plain chunks.

#include "process/Unit_RunProcess.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using TLines = std::vector<std::string>;

struct TSplitCase {
    const char* Name;
    std::vector<std::string> Chunks;
    TLines Lines;
    std::string Pending;
    uint32_t Bytes;
};

std::string Bytes(const char* Text, std::size_t Size) {
    return std::string(Text, Size);
}

const TSplitCase SplitCases[] = {
    {"CrLf", {"a\r\nb\r\n"}, {"a", "b"}, "", 6},
    {"RunOfControls", {"a\r\r\n\n\tb\n"}, {"a", "b"}, "", 8},
    {"LoneCr", {"50%\r60%\r"}, {"50%", "60%"}, "", 8},
    {"TabCuts", {"key\tvalue\n"}, {"key", "value"}, "", 10},
    {"OtherControls", {"a\bb\037c\001"}, {"a", "b", "c"}, "", 6},
    {"LeadingControls", {"\n\n\ra\n"}, {"a"}, "", 5},
    {"HighBytesAndDelStay", {"\xc3\xa9t\xc3\xa9\x7f\n"}, {"\xc3\xa9t\xc3\xa9\x7f"}, "", 7},
    {"SpaceStays", {" a b \n"}, {" a b "}, "", 6},
    {"LastPieceWaits", {"a\nb"}, {"a"}, "b", 3},
    {"LineOverTwoChunks", {"ab", "c\nd"}, {"abc"}, "d", 5},
    {"LineOverThreeChunks", {"a", "b", "c", "\r"}, {"abc"}, "", 4},
    {"BreakAtChunkStart", {"ab", "\ncd\n"}, {"ab", "cd"}, "", 6},
    {"ZeroByteDropsRestOfChunk", {Bytes("a\0b\nc\n", 6)}, {}, "a", 6},
    {"ZeroByteThenNextChunk", {Bytes("a\0b\n", 4), "c\n"}, {"ac"}, "", 6},
    {"ZeroByteFirst", {Bytes("\0abc\n", 5), "d\n"}, {"d"}, "", 7},
    {"LongLinesWordScan",
     {std::string(100, 'x') + "\n" + std::string(7, 'y') + "\r"},
     {std::string(100, 'x'), std::string(7, 'y')},
     "",
     109},
    {"EmptyChunk", {""}, {}, "", 0},
};

class SplitTest : public testing::TestWithParam<TSplitCase> {};

TEST_P(SplitTest, CutsAtEveryControlByte) {
    const TSplitCase& Case = GetParam();
    TLineRecorder Recorder;
    Recorder.StartRun();
    for (const std::string& Chunk : Case.Chunks)
        Recorder.TakeChunk(Chunk.data(), Chunk.size(), nullptr);
    EXPECT_EQ(Recorder.GetLines(), Case.Lines);
    EXPECT_EQ(Recorder.GetPendingText(), Case.Pending);
    EXPECT_EQ(Recorder.GetBytesCaptured(), Case.Bytes);
}

INSTANTIATE_TEST_SUITE_P(Chunks, SplitTest, testing::ValuesIn(SplitCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Each control byte from 1 to 31 ends a line on its own.
TEST(LineRecorder, EveryByteBelow32Separates) {
    for (int C = 1; C < 32; ++C) {
        TLineRecorder Recorder;
        std::string Chunk =
            "a" + std::string(1, static_cast<char>(C)) + "b" + std::string(1, static_cast<char>(C));
        Recorder.TakeChunk(Chunk.data(), Chunk.size(), nullptr);
        EXPECT_EQ(Recorder.GetLines(), (TLines{"a", "b"})) << "byte " << C;
    }
}

// Lines starting with T are transient.
bool ProgressFilter(const std::string& Line) {
    return Line.empty() || Line[0] != 'T';
}

struct TCollapseCase {
    const char* Name;
    std::string Output;
    TLines Recorded;
    TLines WithTail;
};

const TCollapseCase CollapseCases[] = {
    {"RunKeepsFirstAndLast", "T1\rT2\rT3\rR\n", {"T1", "T3", "R"}, {"T1", "T3", "R"}},
    {"RunOfOneRecordedTwice", "T1\nR\n", {"T1", "T1", "R"}, {"T1", "T1", "R"}},
    {"HeldLineAheadOfTail", "T1\rT2\r", {"T1"}, {"T1", "T2"}},
    {"SingleHeldLineAtEnd", "T1\r", {"T1"}, {"T1", "T1"}},
    {"TwoRuns",
     "R1\nT1\rT2\rR2\nT3\rT4\rT5\r",
     {"R1", "T1", "T2", "R2", "T3"},
     {"R1", "T1", "T2", "R2", "T3", "T5"}},
    {"RegularOnly", "R1\nR2\n", {"R1", "R2"}, {"R1", "R2"}},
};

class CollapseTest : public testing::TestWithParam<TCollapseCase> {};

TEST_P(CollapseTest, KeepsFirstAndLastOfEachTransientRun) {
    const TCollapseCase& Case = GetParam();
    TLineRecorder Recorder;
    Recorder.StartRun();
    Recorder.TakeChunk(Case.Output.data(), Case.Output.size(), ProgressFilter);
    EXPECT_EQ(Recorder.GetLines(), Case.Recorded);

    TLines Expected = Case.WithTail;
    Expected.push_back("");
    Expected.push_back("BYTES CAPTURED: " + std::to_string(Case.Output.size()));
    Recorder.AddCaptureTail();
    EXPECT_EQ(Recorder.GetLines(), Expected);
    EXPECT_EQ(Recorder.GetHeldTransientLine(), "");
}

INSTANTIATE_TEST_SUITE_P(Filters, CollapseTest, testing::ValuesIn(CollapseCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(LineRecorder, FilterSeesEachLineOnceWholeAcrossChunks) {
    TLines Seen;
    TLineFilter Filter = [&Seen](const std::string& Line) {
        Seen.push_back(Line);
        return true;
    };
    TLineRecorder Recorder;
    for (const char* Chunk : {"[1", "0%] a\r[20", "%] b\r", "\nend\n"})
        Recorder.TakeChunk(Chunk, std::strlen(Chunk), Filter);
    EXPECT_EQ(Seen, (TLines{"[10%] a", "[20%] b", "end"}));
}

// Recording starts afresh each run but keeps every earlier line.
TEST(LineRecorder, StartRunForgetsPendingHeldAndCount) {
    TLineRecorder Recorder;
    Recorder.TakeChunk("T1\rpart", 7, ProgressFilter);
    Recorder.StartRun();
    EXPECT_EQ(Recorder.GetPendingText(), "");
    EXPECT_EQ(Recorder.GetHeldTransientLine(), "");
    EXPECT_EQ(Recorder.GetBytesCaptured(), 0u);
    Recorder.TakeChunk("R\n", 2, ProgressFilter);
    EXPECT_EQ(Recorder.GetLines(), (TLines{"T1", "R"}));
}

struct TTailCase {
    const char* Name;
    bool Started;
    bool Capturing;
    bool Aborted;
    uint32_t ExitCode;
    TLines Tail;
};

const TTailCase TailCases[] = {
    {"NotCreated", false, true, false, 0, {"FAILED TO CREATE PROCESS !!!"}},
    {"EndedCapturing", true, true, false, 1, {"", "BYTES CAPTURED: 3", "EXIT CODE: 1"}},
    {"EndedNotCapturing", true, false, false, 0, {"", "EXIT CODE: 0"}},
    {"TopBitUnsigned", true, false, false, 0xC0000005u, {"", "EXIT CODE: 3221225477"}},
    {"AbortedCapturing",
     true,
     true,
     true,
     42,
     {"", "BYTES CAPTURED: 3", "", "PROCESS WAS ABORTED !!!"}},
    {"AbortedNotCapturing", true, false, true, 42, {"", "PROCESS WAS ABORTED !!!"}},
};

class TailTest : public testing::TestWithParam<TTailCase> {};

// The tails in the order a run writes them.
TEST_P(TailTest, MatchesOutcome) {
    const TTailCase& Case = GetParam();
    TLineRecorder Recorder;
    Recorder.StartRun();
    if (Case.Capturing)
        Recorder.TakeChunk("abc", 3, nullptr);
    if (!Case.Started)
        Recorder.AddNotStartedTail();
    else if (Case.Capturing)
        Recorder.AddCaptureTail();
    if (Case.Started && Case.Aborted)
        Recorder.AddAbortTail();
    else if (Case.Started)
        Recorder.AddExitTail(Case.ExitCode, Case.Capturing);
    EXPECT_EQ(Recorder.GetLines(), Case.Tail);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, TailTest, testing::ValuesIn(TailCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
