// WriteFile, WriteFileIf, WriteFileStart and WriteFileEnd as a user meets
// them: the file's contents after the real avs2yuv has rendered some frames
// of the script, and the failures it reports.

#include "TestKit.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace qm_test;

namespace {

const std::string Avs2yuvPath = QM_BIN_DIR "/avs2yuv";

const std::string Source =
    "BlankClip(length=100, width=64, height=48, pixel_type=\"YV12\", fps=25)\n";

struct WriteCase {
    const char* Name;
    std::string Script;              // after Source
    std::vector<std::string> Render; // avs2yuv's arguments after the script
    std::string Before;              // log.txt before the run; "" for none
    std::string After;               // log.txt after it
};

void PrintTo(const WriteCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class WriteFiles : public ::testing::TestWithParam<WriteCase> {
  protected:
    TTempDir Dir{"qavs-test-"};
};

TEST_P(WriteFiles, LeaveTheDocumentedLines) {
    const WriteCase& C = GetParam();
    ASSERT_TRUE(WriteFile(Dir / "a.avs", Source + C.Script));
    if (!C.Before.empty()) {
        ASSERT_TRUE(WriteFile(Dir / "log.txt", C.Before));
    }
    std::vector<std::string> Args{Avs2yuvPath, Dir / "a.avs"};
    Args.insert(Args.end(), C.Render.begin(), C.Render.end());
    const TOutcome R = RunProgram(Args);
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    EXPECT_EQ(ReadFile(Dir / "log.txt"), C.After);
}

// The first Count frames, rendered and dropped.
std::vector<std::string> Frames(int Count) {
    return {"-frames", std::to_string(Count), "/dev/null"};
}
const std::vector<std::string> ThreeFrames = Frames(3);

const WriteCase Cases[] = {
    {"EachFrame", "colon = \": \"\nWriteFile(\"log.txt\", \"current_frame\", \"colon\", \"Width\")",
     ThreeFrames, "", "0: 64\n1: 64\n2: 64\n"},
    {"AppendsByDefault", "WriteFile(\"log.txt\", \"current_frame\")", ThreeFrames, "old\n",
     "old\n0\n1\n2\n"},
    {"EmptiedWithoutAppend", "WriteFile(\"log.txt\", \"current_frame\", append=false)", ThreeFrames,
     "old\n", "0\n1\n2\n"},
    {"OnlyRenderedFrames",
     "WriteFile(\"log.txt\", \"current_frame\")",
     {"-seek", "97", "-frames", "5", "/dev/null"},
     "",
     "97\n98\n99\n"},
    {"KeptOpenWithoutFlush", "WriteFile(\"log.txt\", \"current_frame * 2\", flush=false)",
     ThreeFrames, "", "0\n2\n4\n"},
    // Frames append to the kept file, after what others wrote to it.
    {"KeptOpenAppends",
     "WriteFile(\"log.txt\", \"current_frame\", append=false, flush=false)\n"
     "WriteFileStart(\"log.txt\", \"\"\" \"header\" \"\"\")",
     ThreeFrames, "old\n", "header\n0\n1\n2\n"},
    // last is the filter's clip; the script's functions and variables work.
    {"LastAndFunctions",
     "function Twice(int n) { return n * 2 }\nname = \"w\"\nTrim(10, 0)\n"
     "WriteFile(\"log.txt\", \"name\", \"Twice(current_frame)\", \"\"\" \" \" \"\"\", "
     "\"last.FrameCount\")",
     Frames(2), "", "w0 90\nw2 90\n"},
    {"AnyValueAsText",
     "WriteFile(\"log.txt\", \"current_frame == 1\", \"1.5\", \"\"\" \"|\" \"\"\")", Frames(2), "",
     "false1.500000|\ntrue1.500000|\n"},
    {"ErrorsWrittenInstead", "WriteFile(\"log.txt\", \"this is nonsense\")", Frames(1), "",
     "I don't know what \"this\" means\n"},
    {"ManyExpressions",
     "WriteFile(\"log.txt\", \"1\", \"2\", \"3\", \"4\", \"5\", \"6\", \"7\", \"8\", \"9\", \"0\", "
     "\"1\", \"2\", \"3\", \"4\", \"5\", \"6\", \"7\", \"8\")",
     Frames(1), "", "123456789012345678\n"},
    {"WhereTrue", "WriteFileIf(\"log.txt\", \"current_frame % 3 == 1\", \"current_frame\")",
     Frames(8), "", "1\n4\n7\n"},
    {"WhereConditionFails", "WriteFileIf(\"log.txt\", \"nonsense\", \"\"\" \"kept\" \"\"\")",
     Frames(2), "", "kept\nkept\n"},
    // Start empties the file unless appending; End adds its line at the end,
    // both evaluated where the script calls them.
    {"StartEmpties", "WriteFileStart(\"log.txt\", \"\"\" \"start \" \"\"\", \"current_frame\")",
     ThreeFrames, "old\n", "start -1\n"},
    {"StartAppends", "WriteFileStart(\"log.txt\", \"current_frame\", append=true)", ThreeFrames,
     "old\n", "old\n-1\n"},
    {"EndAppends", "WriteFileEnd(\"log.txt\", \"current_frame\", \"FrameCount\")", ThreeFrames,
     "old\n", "old\n-2100\n"},
    {"AllTogether",
     "WriteFile(\"log.txt\", \"current_frame\")\n"
     "WriteFileStart(\"log.txt\", \"\"\" \"header\" \"\"\")\n"
     "WriteFileEnd(\"log.txt\", \"\"\" \"footer\" \"\"\")",
     Frames(2), "old\n", "header\n0\n1\nfooter\n"},
    // Without an output avs2yuv renders nothing.
    {"ReportOnly",
     "WriteFile(\"log.txt\", \"current_frame\")\nWriteFileEnd(\"log.txt\", \"\"\" \"end\" \"\"\")",
     {},
     "old\n",
     "old\nend\n"},
};

INSTANTIATE_TEST_SUITE_P(Table, WriteFiles, ::testing::ValuesIn(Cases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

class WriteFileRuns : public ::testing::Test {
  protected:
    TTempDir Dir{"qavs-test-"};

    TOutcome Render(const std::string& Script, const std::string& Text) {
        EXPECT_TRUE(WriteFile(Script, Text));
        return RunProgram({Avs2yuvPath, Script, "-frames", "2", "-o", "/dev/null"});
    }
};

// As Avisynth's documentation says, and wherever avs2yuv runs.
TEST_F(WriteFileRuns, RelativeNamesFromTheScriptsFolder) {
    const std::string Name = "qavs-writefile-" + Dir.Path().filename().string() + ".txt";
    const TOutcome R =
        Render(Dir / "sub/a.avs", Source + "WriteFile(\"" + Name + "\", \"current_frame\")");
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    EXPECT_EQ(ReadFile(Dir / ("sub/" + Name)), "0\n1\n");
    EXPECT_FALSE(fs::exists(fs::current_path() / Name));
}

TEST_F(WriteFileRuns, FileThatCannotBeOpenedIsAScriptError) {
    const std::string Script = Dir / "a.avs";
    const TOutcome R = Render(Script, Source + "WriteFile(\"none/log.txt\", \"current_frame\")");
    EXPECT_EQ(R.ExitCode, 1);
    EXPECT_EQ(R.Err, Script + ", line 2: WriteFile: cannot open \"" + (Dir / "none/log.txt") +
                         "\": No such file or directory\n");
}

TEST_F(WriteFileRuns, FailedWriteStopsTheRender) {
    const std::string Script = Dir / "a.avs";
    const TOutcome R = Render(Script, Source + "WriteFile(\"/dev/full\", \"current_frame\")");
    EXPECT_EQ(R.ExitCode, 1);
    EXPECT_NE(R.Err.find(Script + ", line 2: WriteFile: cannot write \"/dev/full\": No space left "
                                  "on device\n"),
              std::string::npos)
        << R.Err;
}

} // namespace
