/*
 * Tests the check TForm_Main::ValidateInput runs before an encode, and what it does to the window
 * along the way. It looks for the tools in the program folder, then the source and output folder,
 * then the parameter text, the track choices, outputs that would land on the source, output types
 * and the encoder's own verdict. The fixture builds real files in temporary folders, and
 * MakeWindow points a fresh window at them. Each case then calls ValidateInput and checks the
 * result, the boxes TBoxRecorder caught, the focus, the trimmed parameter text and the Edit_Params
 * item list. The recorder keeps boxes across calls, so every case clears it first.
 */
#include "ui/Unit_Main.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TestKit.h"
#include "UiTestKit.h"
#include "encode/Unit_PreRunCheck.h"
#include "ui/Unit_Application.h"

namespace {

namespace fs = std::filesystem;
using qm_test::TScopedEnv;
using qm_test::TTempDir;
using qm_ui_test::TBox;
using qm_ui_test::TBoxRecorder;

// The FirstMissingToolIsNamedBeforeAnythingElse cases show the tools are checked in this order:
// with none present "pipebuf" is named, and with only pipebuf present "avs2yuv" is named, not
// x264.
const std::vector<std::string> AllTools = {"pipebuf", "avs2yuv", "x264", "x264_x64"};

// Refusals about files and tools use the error icon; parameter refusals use the warning icon. Both
// kinds stay on top.
constexpr uint32_t ErrorFlags = MB_OK | MB_ICONERROR | MB_TOPMOST;
constexpr uint32_t ParamFlags = MB_OK | MB_ICONWARNING | MB_TOPMOST;

// Reads the combo's items from index 0 up, which MakeWindow treats as newest first.
QStringList HistoryOf(const TForm_Main& Window) {
    QStringList Entries;
    for (int I = 0; I < Window.Edit_Params->count(); ++I)
        Entries << Window.Edit_Params->itemText(I);
    return Entries;
}

// ValidateInput writes the trimmed text back into the edit field, so this shows the trimmed form
// even when the check fails.
std::string ParamsText(const TForm_Main& Window) {
    return StdStr(Window.Edit_Params->currentText());
}

// Option is the name as the check reports it, not as typed. "--8" is reported as "-8", "--Tune" as
// "--tune", and the prefix "--pres" as "--preset".
std::string Refusal(const std::string& Option, const std::string& Reason) {
    return "Please don't specify the \"" + Option + "\" parameter. " + Reason;
}
std::string Obsolete(const std::string& Option) {
    return Refusal(Option, "That parameter is obsolete!");
}
std::string Reserved(const std::string& Option) {
    return Refusal(Option, "I will do this for you, if required!");
}
// Expected for a word that is only dashes, such as "-", "--" or the lone "-" in "--ref 1 - 2".
const std::string EmptyName = "Please don't specify an empty parameter!";

// A program folder with the four tools, a source file and an output folder,
// and a settings folder of the test's own.
class MainCheckTest : public ::testing::Test {
  protected:
    // Members are built before this body runs, so the temporary folders exist and their paths can
    // be exported here. Every window made later in a test sees these variables.
    MainCheckTest() {
        Env.Set("HOME", Home.Path().string());
        Env.Set("XDG_CONFIG_HOME", Config.Path().string());
        for (const std::string& Tool : AllTools)
            AddTool(Tool);
        // MakeWindow's default source and output ("clip.avs" and "out/clip.mkv") rely on these
        // two, so a plain window passes the file checks.
        EXPECT_TRUE(qm_test::WriteFile(Work / "clip.avs", "Version()\n"));
        fs::create_directory(Work / "out");
    }

    // An empty file is enough for the presence check. The encoder check cannot run an empty file,
    // so that check is skipped.
    void AddTool(const std::string& Name) { EXPECT_TRUE(qm_test::WriteFile(Tools / Name, "")); }

    // Every file check passes; History is the item list, newest first.
    std::unique_ptr<TForm_Main> MakeWindow(const std::string& Params,
                                           const QStringList& History = {}) {
        // AppDirectory is where the tool checks look, so the tools written into Tools are the ones
        // found.
        auto Window = std::make_unique<TForm_Main>();
        Window->AppDirectory = Tools.Path().string();
        Window->Edit_Source->setText(QStr(Work / "clip.avs"));
        Window->Edit_Output->setText(QStr(Work / "out/clip.mkv"));
        Window->Edit_Params->clear();
        // The items are added before the edit text is set. Adding items to an editable combo can
        // select the first one and overwrite the text being tested.
        Window->Edit_Params->addItems(History);
        Window->Edit_Params->setEditText(QStr(Params));
        return Window;
    }

    // The one box shown, owned by Window.
    void ExpectOneBox(const TForm_Main& Window, const std::string& Text, const std::string& Caption,
                      uint32_t Flags) {
        // The count is checked first so that index 0 below is valid. An ASSERT here only leaves
        // this helper, not the calling test.
        ASSERT_EQ(Boxes.Boxes.size(), 1u);
        const TBox& Box = Boxes.Boxes[0];
        EXPECT_EQ(Box.Text, Text);
        EXPECT_EQ(Box.Caption, Caption);
        EXPECT_EQ(Box.Flags, Flags);
        // The box must be owned by this window; the owner handle is the window's address.
        EXPECT_EQ(Box.Owner, static_cast<TWindowHandle>(const_cast<TForm_Main*>(&Window)));
    }

    // Members are destroyed in reverse order, so Env puts HOME and XDG_CONFIG_HOME back before
    // these folders go.
    TTempDir Home{"qm-check-home-"};
    TTempDir Config{"qm-check-config-"};
    TTempDir Tools{"qm-check-tools-"};
    TTempDir Work{"qm-check-work-"};
    TScopedEnv Env;
    // Collects every box shown while it lives; tests clear Boxes between cases.
    TBoxRecorder Boxes;
};

// Whitespace and control characters such as the trailing \x01 are trimmed from both ends, but
// inner spacing stays, as "--bframes  3" shows. The trimmed text remains in the field whether the
// check passes or not.
TEST_F(MainCheckTest, ParametersAreTrimmedCheckedAndRemembered) {
    struct TCase {
        const char* Typed;
        const char* Left;    // in Edit_Params afterwards
        std::string Message; // empty: passes without a box
    };
    // The cases pin down how names are read. The name ends at "=" ("--crf=20") or at a tab, and it
    // may be quoted ("\"--output\""). A one-letter option may carry its value attached ("-ofile").
    // One-letter names keep their case ("-B" is refused, "-b" passes), while long names are
    // compared lowercased. A unique prefix expands ("--pres" becomes "--preset"), but
    // "--output-csp" is not "--output". Values such as "-1" or "crf=-1" inside "--zones" are not
    // refused.
    const TCase Cases[] = {
        {"", "", ""},
        {"  --bframes 3  ", "--bframes 3", ""},
        {"\t--ref 2 \t\r\n\x01", "--ref 2", ""},
        {"--preset slow", "--preset slow", Reserved("--preset")},
        {"--no-ssim", "--no-ssim", Obsolete("--no-ssim")},
        {"--8x8dct", "--8x8dct", Obsolete("--8x8dct")},
        {"-w", "-w", Obsolete("-w")},
        {"--8", "--8", Obsolete("-8")},
        {"--Tune film", "--Tune film", Reserved("--tune")},
        {"--NO-PROGRESS", "--NO-PROGRESS", Reserved("--no-progress")},
        {"-B 500", "-B 500", Reserved("-B")},
        {"-b 3", "-b 3", ""},
        {"--crf=20", "--crf=20", Reserved("--crf")},
        {"--qpmin -1", "--qpmin -1", ""},
        {"--bframes  3", "--bframes  3", ""},
        {"--tune film --pass 2", "--tune film --pass 2", Reserved("--tune")},
        {"--ref  -o x.mkv", "--ref  -o x.mkv", Reserved("-o")},
        {"-b 3 -B 500", "-b 3 -B 500", Reserved("-B")},
        {"-", "-", EmptyName},
        {"--", "--", EmptyName},
        {"--ref 1 - 2", "--ref 1 - 2", EmptyName},
        {"--o", "--o", Reserved("-o")},
        {"-ofile", "-ofile", Reserved("-o")},
        {"-O", "-O", ""},
        {"--preset\tslow", "--preset\tslow", Reserved("--preset")},
        {"\"--output\" x.mkv", "\"--output\" x.mkv", Reserved("--output")},
        {"--pres ultrafast", "--pres ultrafast", Reserved("--preset")},
        {"--stats s.log", "--stats s.log", Reserved("--stats")},
        {"--vf 'crop:0,140,0,140'", "--vf 'crop:0,140,0,140'", ""},
        {"-o\tx.mkv", "-o\tx.mkv", Reserved("-o")},
        {"--output-csp i420", "--output-csp i420", ""},
        {"--zones 0,9,crf=-1", "--zones 0,9,crf=-1", ""},
    };
    // Each case gets a fresh window holding one older history entry, "--ref 4".
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Typed);
        Boxes.Boxes.clear();
        auto Window = MakeWindow(Case.Typed, {"--ref 4"});
        const bool Passes = Case.Message.empty();
        EXPECT_EQ(Window->ValidateInput(), Passes);
        EXPECT_EQ(ParamsText(*Window), Case.Left);
        if (Passes) {
            EXPECT_TRUE(Boxes.Boxes.empty());
        } else {
            ExpectOneBox(*Window, Case.Message, "Invalid Parameter", ParamFlags);
            // A parameter refusal moves the focus to the parameter box so the user can edit it at
            // once.
            EXPECT_EQ(Window->focusWidget(), Window->Edit_Params);
        }
        // Empty text passes but adds nothing; only non-empty text that passes becomes the new top
        // entry.
        const bool Recorded = Passes && *Case.Left != '\0';
        EXPECT_EQ(HistoryOf(*Window),
                  Recorded ? QStringList({Case.Left, "--ref 4"}) : QStringList({"--ref 4"}));
    }
}

// Each name is typed with the value " 1", and the box must give the matching reason: obsolete or
// reserved.
TEST_F(MainCheckTest, EveryRefusedNameIsRefusedWithItsReason) {
    const std::vector<std::string> ObsoleteNames = {"8",       "8x8dct",   "mixed-refs", "no-psnr",
                                                    "no-ssim", "progress", "w",          "weightb"};
    const std::vector<std::string> ReservedNames = {
        "B",        "bitrate",     "crf",   "demuxer", "fps",      "frames", "h",    "help",
        "longhelp", "no-progress", "muxer", "o",       "output",   "p",      "pass", "preset",
        "profile",  "q",           "qp",    "quiet",   "stdin",    "stdout", "tune", "v",
        "verbose",  "version",     "stats", "index",   "fullhelp", "V"};
    auto Window = MakeWindow("");
    // Pairs each name list with the helper that builds its expected message, so one loop covers
    // both reasons.
    for (const auto& [Names, Expected] :
         {std::pair{ObsoleteNames, &Obsolete}, std::pair{ReservedNames, &Reserved}}) {
        for (const std::string& Name : Names) {
            // One-letter names take a single dash, e.g. "B" becomes "-B" and "tune" becomes
            // "--tune".
            const std::string Option = (Name.size() == 1 ? "-" : "--") + Name;
            SCOPED_TRACE(Option);
            Boxes.Boxes.clear();
            // One window is reused for every name; only the edit text changes between checks.
            Window->Edit_Params->setEditText(QStr(Option + " 1"));
            EXPECT_FALSE(Window->ValidateInput());
            ExpectOneBox(*Window, Expected(Option), "Invalid Parameter", ParamFlags);
        }
    }
    // A refused text never enters history, so the list stays empty after all of them.
    EXPECT_EQ(Window->Edit_Params->count(), 0);
}

TEST_F(MainCheckTest, FirstMissingToolIsNamedBeforeAnythingElse) {
    struct TCase {
        std::vector<std::string> Present;
        const char* Missing;
    };
    const TCase Cases[] = {
        {{}, "pipebuf"},
        {{"avs2yuv", "x264", "x264_x64"}, "pipebuf"},
        {{"pipebuf"}, "avs2yuv"},
        {{"pipebuf", "avs2yuv", "x264_x64"}, "x264"},
        {{"pipebuf", "avs2yuv", "x264"}, "x264_x64"},
    };
    // Every case rebuilds the tool folder from nothing, so only the listed tools exist.
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Missing);
        Boxes.Boxes.clear();
        for (const std::string& Tool : AllTools)
            fs::remove(Tools / Tool);
        for (const std::string& Tool : Case.Present)
            AddTool(Tool);
        // Source, output folder and parameters would all be refused too.
        auto Window = MakeWindow("  --preset x  ", {"--ref 4"});
        Window->Edit_Source->setText(QStr(Work / "missing.avs"));
        Window->Edit_Output->setText(QStr(Work / "nowhere/clip.mkv"));
        EXPECT_FALSE(Window->ValidateInput());
        ExpectOneBox(*Window,
                     std::string("Sorry, I could not find \"") + Case.Missing +
                         "\" in my home directory!",
                     "Error", ErrorFlags);
        // Trimming happens even when the tool check refuses, while history stays untouched.
        EXPECT_EQ(ParamsText(*Window), "--preset x");
        EXPECT_EQ(HistoryOf(*Window), QStringList({"--ref 4"}));
    }
}

// The installed program folder holds the encoders as links; a folder or a
// dangling link in a tool's place is no tool.
TEST_F(MainCheckTest, ToolsAreFilesOrLinksToFiles) {
    enum class TKind { LinkToFile, DanglingLink, Folder };
    struct TCase {
        const char* Name;
        TKind Kind;
        bool Found;
    };
    const TCase Cases[] = {
        {"link to a file", TKind::LinkToFile, true},
        {"dangling link", TKind::DanglingLink, false},
        {"folder", TKind::Folder, false},
    };
    const fs::path Tool = Tools / "x264";
    const fs::path Target = Work / "encoder";
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Boxes.Boxes.clear();
        // Clears both the last case's tool and its target, so each kind starts clean. The folder
        // made before is empty, so fs::remove can delete it.
        fs::remove(Tool);
        fs::remove(Target);
        if (Case.Kind == TKind::Folder) {
            fs::create_directory(Tool);
        } else {
            // The link is made before its target exists. It stays dangling unless the next step
            // writes the file.
            fs::create_symlink(Target, Tool);
            if (Case.Kind == TKind::LinkToFile) {
                ASSERT_TRUE(qm_test::WriteFile(Target, ""));
            }
        }
        auto Window = MakeWindow("--ref 1");
        EXPECT_EQ(Window->ValidateInput(), Case.Found);
        if (!Case.Found)
            ExpectOneBox(*Window, "Sorry, I could not find \"x264\" in my home directory!", "Error",
                         ErrorFlags);
    }
}

TEST_F(MainCheckTest, SourceFileAndOutputFolderMustExist) {
    const std::string NoSource = "Sorry, I could not find the source file!";
    const std::string NoFolder = "Sorry, I could not find the output directory!";
    // The box the refusal is about takes the focus; Start! keeps it otherwise.
    enum TFocus { Start, Source, Output };
    struct TCase {
        std::string Source;
        std::string Output;
        std::string Message; // empty: passes
        TFocus Focus;
    };
    // The second case has both the source and the output folder missing, yet only the source is
    // named, so the source is checked first. A plain file in the folder's place
    // ("clip.avs/clip.mkv") counts as a missing folder.
    const TCase Cases[] = {
        {Work / "clip.avs", Work / "out/clip.mkv", "", Start},
        {Work / "missing.avs", Work / "nowhere/clip.mkv", NoSource, Source},
        {Work / "out", Work / "out/clip.mkv", "Sorry, the source is a folder, not a file!", Source},
        {"", Work / "out/clip.mkv", NoSourceMessage, Source},
        {Work / "clip.avs", Work / "nowhere/clip.mkv", NoFolder, Output},
        {Work / "clip.avs", Work / "clip.avs/clip.mkv", NoFolder, Output},
        {Work / "clip.avs", "", NoOutputMessage, Output},
        // A name under the root: the root is the folder.
        {Work / "clip.avs", "/clip.mkv", "", Start},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Source + " -> " + Case.Output);
        Boxes.Boxes.clear();
        auto Window = MakeWindow("  --ref 3  ", {"--ref 4"});
        Window->Edit_Source->setText(QStr(Case.Source));
        Window->Edit_Output->setText(QStr(Case.Output));
        // Focus starts on Start! so the cases can tell whether a refusal moved it.
        Window->Button_Start->setFocus();
        const bool Passes = Case.Message.empty();
        EXPECT_EQ(Window->ValidateInput(), Passes);
        // The parameters are trimmed in every case, including those refused for files.
        EXPECT_EQ(ParamsText(*Window), "--ref 3");
        if (Passes) {
            EXPECT_TRUE(Boxes.Boxes.empty());
            // History gains "--ref 3" only when every check passes.
            EXPECT_EQ(HistoryOf(*Window), QStringList({"--ref 3", "--ref 4"}));
        } else {
            ExpectOneBox(*Window, Case.Message, "Error", ErrorFlags);
            EXPECT_EQ(HistoryOf(*Window), QStringList({"--ref 4"}));
        }
        const QWidget* const Focused[] = {Window->Button_Start, Window->Edit_Source,
                                          Window->Edit_Output};
        EXPECT_EQ(Window->focusWidget(), Focused[Case.Focus]);
    }
}

// A track choice the mux step would refuse is refused before the run, in
// the box that holds it.
TEST_F(MainCheckTest, ATrackChoiceTheMuxStepWouldRefuseIsRefusedFirst) {
    // The enum values index Focused below, Neither standing for Start!.
    enum TRefused { Neither, Tracks, Subtitles };
    struct TCase {
        const char* Tracks;
        const char* Subtitles;
        TRefused Refused;
    };
    // "first" is accepted for audio but refused for subtitles, and "GER, eng" passes for audio.
    // Each refusal lands in its own box.
    const TCase Cases[] = {
        {"", "", Neither},
        {"first", "und", Neither},
        {"GER, eng", "first", Subtitles},
        {"english", "", Tracks},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(std::string(Case.Tracks) + " / " + Case.Subtitles);
        Boxes.Boxes.clear();
        auto Window = MakeWindow("");
        Window->Edit_AudioTracks->setText(Case.Tracks);
        Window->Edit_SubtitleTracks->setText(Case.Subtitles);
        Window->Button_Start->setFocus();
        EXPECT_EQ(Window->ValidateInput(), Case.Refused == Neither);
        const QWidget* const Focused[] = {Window->Button_Start, Window->Edit_AudioTracks,
                                          Window->Edit_SubtitleTracks};
        EXPECT_EQ(Window->focusWidget(), Focused[Case.Refused]);
        ASSERT_EQ(Boxes.Boxes.size(), Case.Refused == Neither ? 0u : 1u);
        if (Case.Refused != Neither) {
            EXPECT_EQ(Boxes.Boxes[0].Caption, "Invalid Parameter");
        }
    }
}

// Nothing may be written over the source: the output, or in 2-Pass mode the
// statistics files, through any name or link. The source stays as it was.
TEST_F(MainCheckTest, TargetsThatAreTheSourceAreRefusedBeforeAnythingIsWritten) {
    // The source sits in Work. The links in "out" reach it under other names: soft, hard, and as
    // the two statistics files a 2-pass run would write.
    const fs::path Source = Work / "clip.mkv";
    ASSERT_TRUE(qm_test::WriteFile(Source, "the user's video"));
    fs::create_symlink(Source, Work / "out/soft.mkv");
    fs::create_hard_link(Source, Work / "out/hard.mkv");
    fs::create_symlink(Source, Work / "out/a.mkv.x264-stats");
    fs::create_symlink(Source, Work / "out/b.mkv.x264-stats.mbtree");
    // The message names the path the run would write, as built from the output text
    // ("out/../clip.mkv" is not shortened). It does not name the source.
    auto Refusal = [](const fs::path& Target) {
        return "Sorry, \"" + Target.string() +
               "\" is the source file itself! Please choose another output file.";
    };
    struct TCase {
        fs::path Output;
        int Mode;
        std::string Message; // empty: passes
    };
    // For output "a.mkv" in 2-pass mode the statistics name is "a.mkv.x264-stats". Its
    // macroblock-tree file adds ".mbtree", which is how "b.mkv" is caught.
    const TCase Cases[] = {
        {Source, rcCRF, Refusal(Source)},
        {Work / "out/../clip.mkv", rcABR, Refusal(Work / "out/../clip.mkv")},
        {Work / "out/soft.mkv", rcQP, Refusal(Work / "out/soft.mkv")},
        {Work / "out/hard.mkv", rcTwoPass, Refusal(Work / "out/hard.mkv")},
        {Work / "out/a.mkv", rcTwoPass, Refusal(Work / "out/a.mkv.x264-stats")},
        {Work / "out/b.mkv", rcTwoPass, Refusal(Work / "out/b.mkv.x264-stats.mbtree")},
        // Only a 2-pass run writes statistics.
        {Work / "out/a.mkv", rcCRF, ""},
        {Work / "out/new.mkv", rcTwoPass, ""},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Output.string());
        Boxes.Boxes.clear();
        auto Window = MakeWindow("--ref 3", {"--ref 4"});
        Window->Edit_Source->setText(QStr(Source));
        Window->Edit_Output->setText(QStr(Case.Output));
        // The rate-control constants double as combo indices.
        Window->CBox_RCMode->setCurrentIndex(Case.Mode);
        const bool Passes = Case.Message.empty();
        EXPECT_EQ(Window->ValidateInput(), Passes);
        if (Passes)
            EXPECT_TRUE(Boxes.Boxes.empty());
        else
            ExpectOneBox(*Window, Case.Message, "Error", ErrorFlags);
        // History has the new entry plus "--ref 4" on a pass, and only "--ref 4" on a refusal.
        EXPECT_EQ(HistoryOf(*Window).size(), Passes ? 2 : 1);
        // The source content must be unchanged after every case, whatever the check decided.
        EXPECT_EQ(qm_test::ReadFile(Source), "the user's video");
    }
}

// The real x264 of the program folder says which outputs it writes; Debian's
// is built without MP4.
TEST_F(MainCheckTest, OutputTypesTheEncoderCannotWriteAreRefused) {
    // Both encoder slots become links to the built x264, so either route asks an encoder that can
    // run.
    for (const char* Tool : {"x264", "x264_x64"}) {
        fs::remove(Tools / Tool);
        fs::create_symlink(QM_BIN_DIR "/x264", Tools / Tool);
    }
    // The list comes from the encoder, and the refused extension is quoted as typed (".MP4"). The
    // case-insensitive match refuses ".MP4" like ".mp4".
    const std::string NoMp4 = "Sorry, this x264 cannot write \".mp4\" files! It writes .264 (Raw "
                              "bytestream), .mkv (Matroska) and .flv (Flash Video).";
    struct TCase {
        const char* Output;
        std::string Message; // empty: passes
    };
    const TCase Cases[] = {
        {"out/clip.mp4", NoMp4},
        {"out/clip.MP4", "Sorry, this x264 cannot write \".MP4\" files! It writes .264 (Raw "
                         "bytestream), .mkv (Matroska) and .flv (Flash Video)."},
        {"out/clip.mkv", ""},
        {"out/clip.flv", ""},
        {"out/clip.264", ""},
        // x264 writes raw H.264 for any other name.
        {"out/clip.h264", ""},
        {"out/mp4", ""},
    };
    // Both routes must give the same verdicts, since both slots now hold the same encoder.
    for (bool PipeRoute : {false, true}) {
        for (const TCase& Case : Cases) {
            SCOPED_TRACE(Case.Output);
            Boxes.Boxes.clear();
            auto Window = MakeWindow("--ref 3");
            Window->UsesPipeRoute = PipeRoute;
            Window->Edit_Output->setText(QStr(Work / Case.Output));
            EXPECT_EQ(Window->ValidateInput(), Case.Message.empty());
            if (!Case.Message.empty())
                ExpectOneBox(*Window, Case.Message, "Error", ErrorFlags);
        }
    }
    // With the mux step in the program folder, it writes the MP4 from x264's
    // stream.
    AddTool("qmux");
    for (const char* Output : {"out/clip.mp4", "out/clip.MP4"}) {
        Boxes.Boxes.clear();
        auto Window = MakeWindow("--ref 3");
        Window->Edit_Output->setText(QStr(Work / Output));
        EXPECT_TRUE(Window->ValidateInput()) << Output;
        EXPECT_TRUE(Boxes.Boxes.empty()) << Output;
    }
}

// The selected encoder itself judges what the tables let pass, with its
// own error line; options its help does not list but it reads pass.
TEST_F(MainCheckTest, TheSelectedEncoderJudgesTheParameters) {
    // Only the slot used when UsesPipeRoute is true gets the real encoder; the other stays an
    // empty file.
    fs::remove(Tools / "x264_x64");
    fs::create_symlink(QM_BIN_DIR "/x264", Tools / "x264_x64");
    struct TCase {
        const char* Typed;
        bool PipeRoute;
        std::string Message; // empty: passes
    };
    // Table refusals are still reported before the encoder is asked: "--pres" and "--sta=x.log"
    // get Reserved messages, not an encoder line. The encoder's error line follows a blank line
    // after the fixed lead-in.
    const TCase Cases[] = {
        {"--me foo", true,
         "x264 refuses the custom parameters:\n\nx264 [error]: invalid argument: me = foo"},
        // The 32-bit tool is an empty file here, which cannot be asked.
        {"--me foo", false, ""},
        {"--nf --subm 7 --vf 'crop:0,0,0,0'", true, ""},
        {"--pres ultrafast", true, Reserved("--preset")},
        {"--sta=x.log", true, Reserved("--stats")},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Typed);
        Boxes.Boxes.clear();
        auto Window = MakeWindow(Case.Typed);
        Window->UsesPipeRoute = Case.PipeRoute;
        EXPECT_EQ(Window->ValidateInput(), Case.Message.empty());
        if (!Case.Message.empty())
            ExpectOneBox(*Window, Case.Message, "Invalid Parameter", ParamFlags);
    }
}

// A byte 0 would cut the word it stands in before x264 could see it.
TEST_F(MainCheckTest, ParametersWithAZeroByteAreRefused) {
    // The explicit length keeps the zero byte and the words after it; a plain literal would end at
    // the zero.
    const std::string Params("--title a\0b --ref 3", 20);
    auto Window = MakeWindow("");
    // The size is passed as well so the QString keeps the zero byte too.
    Window->Edit_Params->setEditText(QString::fromUtf8(Params.data(), qsizetype(Params.size())));
    EXPECT_FALSE(Window->ValidateInput());
    ExpectOneBox(*Window, "Please don't specify parameters that contain a zero byte!",
                 "Invalid Parameter", ParamFlags);
    // Refused text stays out of the history.
    EXPECT_EQ(Window->Edit_Params->count(), 0);
}

TEST_F(MainCheckTest, HistoryKeepsTheNewestEightAndSkipsARepeatOfTheTop) {
    const QStringList Full = {"--ref 1", "--ref 2", "--ref 3", "--ref 4",
                              "--ref 5", "--ref 6", "--ref 7", "--ref 8"};
    struct TCase {
        const char* Name;
        QStringList Before;
        const char* Typed;
        QStringList After;
    };
    // "--REF 1" matches the top entry despite its case, so nothing is added. "--ref 3" is added on
    // top even though it is already lower down. With eight entries, the oldest, "--ref 8", is
    // dropped to keep eight. "--pass 1" is refused, so the list stays as it was.
    const TCase Cases[] = {
        {"first entry", {}, "--ref 9", {"--ref 9"}},
        {"oldest dropped",
         Full,
         "--ref 9",
         {"--ref 9", "--ref 1", "--ref 2", "--ref 3", "--ref 4", "--ref 5", "--ref 6", "--ref 7"}},
        {"top again in other case", Full, "--REF 1", Full},
        {"lower entry stays",
         Full,
         "--ref 3",
         {"--ref 3", "--ref 1", "--ref 2", "--ref 3", "--ref 4", "--ref 5", "--ref 6", "--ref 7"}},
        {"refused text", Full, "--ref 9 --pass 1", Full},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        auto Window = MakeWindow(Case.Typed, Case.Before);
        // The result is not checked here; only its effect on the history and the edit text is.
        Window->ValidateInput();
        EXPECT_EQ(HistoryOf(*Window), Case.After);
        // None of these texts needs trimming, so the field keeps exactly what was typed, case
        // included.
        EXPECT_EQ(ParamsText(*Window), Case.Typed);
    }
}

} // namespace
