// qprobe on real sources made by ffmpeg and the script engine, and the
// same sources through quellmark-cli --info as a user meets it.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "MediaKit.h"

namespace {

using namespace qm_test;
using TJson = nlohmann::json;

// Both programs run as separate processes from the build's binary folder, so each test sees their
// exit code and printed output as a user would.
const std::string Qprobe = QM_BIN_DIR "/qprobe";
const std::string Cli = QM_BIN_DIR "/quellmark-cli";

// Two audio tracks (the second the default) and a subtitle that is not.
bool MakeTracks(const TTempDir& Dir, std::string& Path) {
    // The subtitle file is written before ffmpeg runs because it is ffmpeg's fourth input.
    Path = Dir / "tracks.mkv";
    WriteFile(Dir / "subs.srt", "1\n00:00:00,200 --> 00:00:00,900\nHello\n");
    // Inputs 0 to 3 are the test picture, a tone, a tone at 880 Hz and the subtitle file, each
    // mapped once. That makes audio 0 the stereo AAC track and audio 1 the 6-channel AC-3 one. A
    // disposition of 0 clears the default mark on audio 0 and on the subtitle, so only audio 1
    // keeps it, as the Tracks row expects.
    return Ffmpeg({"-f",
                   "lavfi",
                   "-i",
                   "testsrc2=s=96x64:r=25:d=1",
                   "-f",
                   "lavfi",
                   "-i",
                   "sine=d=1",
                   "-f",
                   "lavfi",
                   "-i",
                   "sine=f=880:d=1",
                   "-i",
                   Dir / "subs.srt",
                   "-map",
                   "0",
                   "-map",
                   "1",
                   "-map",
                   "2",
                   "-map",
                   "3",
                   "-c:v",
                   "libx264",
                   "-preset",
                   "ultrafast",
                   "-c:a:0",
                   "aac",
                   "-ac:a:0",
                   "2",
                   "-c:a:1",
                   "ac3",
                   "-ac:a:1",
                   "6",
                   "-c:s",
                   "srt",
                   "-metadata:s:a:0",
                   "language=eng",
                   "-metadata:s:a:1",
                   "language=ger",
                   "-metadata:s:s:0",
                   "language=fre",
                   "-disposition:a:0",
                   "0",
                   "-disposition:a:1",
                   "default",
                   "-disposition:s:0",
                   "0",
                   Path});
}

// Still colour bars, so that any frame shows which way is up. ffmpeg 5
// writes the turn only when it copies the stream.
bool MakeTurned(const std::string& Path, const std::string& Degrees) {
    // The upright encode goes beside the target under a longer name and only serves as a step.
    const std::string Upright = Path + ".upright.mp4";
    // The && skips the copy when the encode failed, and Made is then false.
    const bool Made =
        Ffmpeg({"-f", "lavfi", "-i", "smptebars=s=96x64:r=25:d=1", "-c:v", "libx264", "-preset",
                "ultrafast", Upright}) &&
        Ffmpeg({"-i", Upright, "-c", "copy", "-metadata:s:v", "rotate=" + Degrees, Path});
    // Removed whether or not both steps succeeded, so a picture test's folder holds only the
    // source and the PNG.
    std::remove(Upright.c_str());
    return Made;
}

bool MakeQuarterTurned(const TTempDir& Dir, std::string& Path) {
    Path = Dir / "quarter.mp4";
    // A quarter turn keeps the coded 96x64 but swaps the display size to 64x96.
    return MakeTurned(Path, "90");
}

bool MakeHalfTurned(const TTempDir& Dir, std::string& Path) {
    Path = Dir / "half.mp4";
    return MakeTurned(Path, "180");
}

bool MakeInterlaced(const TTempDir& Dir, std::string& Path) {
    Path = Dir / "fields.mpg";
    // Interlaced DCT and motion estimation with -top 1 give a top-field-first stream, which qprobe
    // reports as tff.
    return Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=96x64:r=25:d=1", "-c:v", "mpeg2video", "-flags",
                   "+ildct+ilme", "-top", "1", Path});
}

bool MakeScript(const TTempDir& Dir, std::string& Path) {
    Path = Dir / "clip.avs";
    // 60 frames at 30 fps give the 2.0-second duration and the 0:02 that the Script row expects.
    return WriteFile(Path, "BlankClip(length=60, width=320, height=240, fps=30, "
                           "pixel_type=\"YV16\")\n");
}

bool MakeBrokenScript(const TTempDir& Dir, std::string& Path) {
    Path = Dir / "broken.avs";
    return WriteFile(Path, "a = 1\nTrim(nothing, 0, 10)\n");
}

bool MakeText(const TTempDir& Dir, std::string& Path) {
    Path = Dir / "notes.mkv";
    // Plain text under a Matroska name, so only the contents can show that it is not media.
    return WriteFile(Path, "These are notes, not a film.\n");
}

bool MakeAudioOnly(const TTempDir& Dir, std::string& Path) {
    Path = Dir / "tone.mka";
    return Ffmpeg({"-f", "lavfi", "-i", "sine=d=1", "-c:a", "aac", Path});
}

// One source, how to make it, and what qprobe and --info must say about it; all three SourceTable
// tests share each row.
struct TSourceCase {
    const char* Name;
    bool (*Make)(const TTempDir&, std::string&);
    // The exit code expected from both qprobe and quellmark-cli: 0 for a source that is read, 1
    // for one that is not.
    int Exit;
    // JSON pointers into qprobe's document and their values.
    std::vector<std::pair<std::string, TJson>> Keys;
    // Lines --info prints; for a source that cannot be read, a part of the
    // reason (the source's path stands for "@").
    std::vector<std::string> Lines;
};

// Rows that fail check no keys and hold one reason fragment. Readable rows check only the keys
// they list, so other keys in the document may change freely.
const TSourceCase SourceCases[] = {
    {"Tracks",
     MakeTracks,
     0,
     {{"/kind", "media"},
      {"/rotation", 0},
      {"/audio/0/language", "eng"},
      {"/audio/0/codec", "aac"},
      {"/audio/0/channels", 2},
      {"/audio/0/default", false},
      {"/audio/1/language", "ger"},
      {"/audio/1/codec", "ac3"},
      {"/audio/1/channels", 6},
      {"/audio/1/default", true},
      {"/subtitles/0/language", "fre"},
      {"/subtitles/0/codec", "subrip"},
      {"/subtitles/0/default", false}},
     {"96x64, 25 fps, progressive", "Audio 1: eng, AAC, 2 channels",
      "Audio 2: ger, AC-3, 6 channels (default)", "Subtitle 1: fre, SubRip"}},
    {"QuarterTurn",
     MakeQuarterTurned,
     0,
     {{"/width", 96}, {"/height", 64}, {"/display_width", 64}, {"/display_height", 96}},
     {"MP4, 0:01, 25 frames"}},
    {"HalfTurn",
     MakeHalfTurned,
     0,
     {{"/rotation", 180}, {"/display_width", 96}, {"/display_height", 64}},
     {"96x64 (display 96x64, turned 180\u00b0), 25 fps, progressive"}},
    {"Interlaced",
     MakeInterlaced,
     0,
     {{"/interlacing", "tff"}, {"/rate_num", 25}, {"/rate_den", 1}},
     {"96x64, 25 fps, interlaced (top field first)"}},
    {"Script",
     MakeScript,
     0,
     {{"/kind", "script"},
      {"/width", 320},
      {"/height", 240},
      {"/rate_num", 30},
      {"/rate_den", 1},
      {"/frames", 60},
      {"/colour_format", "YV16"},
      {"/duration", 2.0},
      {"/rotation", 0}},
     {"Avisynth script, 0:02, 60 frames", "320x240, 30 fps, YV16"}},
    {"BrokenScript", MakeBrokenScript, 1, {}, {"@, line 2: "}},
    {"NotMedia", MakeText, 1, {}, {"The file cannot be read as media"}},
    {"NoVideo", MakeAudioOnly, 1, {}, {"The file holds no video."}},
};

class SourceTable : public testing::TestWithParam<TSourceCase> {
  protected:
    TTempDir Dir{"qm-qprobe "};
    std::string Source;

    // Every test starts with its source made; a failed ffmpeg run or write stops the test here
    // instead of probing a missing file.
    void SetUp() override { ASSERT_TRUE(GetParam().Make(Dir, Source)); }

    std::string Expected(std::string Text) const {
        if (const size_t At = Text.find('@'); At != std::string::npos)
            Text.replace(At, 1, Source);
        return Text;
    }
};

TEST_P(SourceTable, TheToolDescribesTheSourceInOneDocument) {
    const TOutcome Run = RunProgram({Qprobe, Source});
    ASSERT_EQ(Run.ExitCode, GetParam().Exit) << Run.Out << Run.Err;
    // Parsing without exceptions turns broken output into a discarded value. The next assertion
    // then fails and prints the output instead of the test throwing.
    const TJson Doc = TJson::parse(Run.Out, nullptr, false);
    ASSERT_TRUE(Doc.is_object()) << Run.Out;
    for (const auto& [Pointer, Value] : GetParam().Keys)
        EXPECT_EQ(Doc.value(TJson::json_pointer(Pointer), TJson()), Value) << Pointer;
    // A readable source ends here; one that fails must answer with an object that holds nothing
    // but its error.
    if (GetParam().Exit == 0)
        return;
    // Only the reason, a sentence.
    ASSERT_EQ(Doc.size(), 1u) << Run.Out;
    const std::string Error = Doc.value("error", "");
    // The reason only has to contain the row's fragment, so the engine's own wording after it may
    // vary.
    EXPECT_NE(Error.find(Expected(GetParam().Lines.front())), std::string::npos) << Error;
}

TEST_P(SourceTable, TheCommandLineSummarisesItOrSaysWhyNot) {
    const TOutcome Run = RunProgram({Cli, "--info", Source});
    ASSERT_EQ(Run.ExitCode, GetParam().Exit) << Run.Out << Run.Err;
    // A readable source is summarised on standard output; a refused one is explained on standard
    // error.
    const std::string& Shown = GetParam().Exit == 0 ? Run.Out : Run.Err;
    for (const std::string& Line : GetParam().Lines)
        EXPECT_NE(Shown.find(GetParam().Exit == 0 ? Line + "\n" : Expected(Line)),
                  std::string::npos)
            << Line << "\n"
            << Shown;
    if (GetParam().Exit != 0) {
        EXPECT_EQ(Run.Out, "");
    }
}

TEST_P(SourceTable, TheCommandLinePrintsTheToolsDocumentAsJson) {
    const TOutcome Run = RunProgram({Cli, "--info", "--json", Source});
    ASSERT_EQ(Run.ExitCode, GetParam().Exit) << Run.Out << Run.Err;
    if (GetParam().Exit != 0)
        return;
    // The two outputs are compared as parsed JSON. So --json must carry the same values as
    // qprobe's own document, while key order and spacing may differ.
    EXPECT_EQ(TJson::parse(Run.Out, nullptr, false),
              TJson::parse(RunProgram({Qprobe, Source}).Out));
}

INSTANTIATE_TEST_SUITE_P(Sources, SourceTable, testing::ValuesIn(SourceCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// The picture's pixels as 8-bit RGB, Width x Height, as ffmpeg decodes
// them (autorotated, the way a player shows the source).
std::string RgbPixels(const std::string& Path, int Width, int Height) {
    // Decodes one frame, scales it to the given size and writes it as raw rgb24 to standard
    // output, so a good result is Width x Height x 3 bytes.
    return RunProgram({"ffmpeg", "-v", "error", "-i", Path, "-frames:v", "1", "-vf",
                       "scale=" + std::to_string(Width) + ":" + std::to_string(Height), "-f",
                       "rawvideo", "-pix_fmt", "rgb24", "-"})
        .Out;
}

double MeanDifference(const std::string& A, const std::string& B) {
    // Sizes that differ, or empty input, count as the largest byte difference, 255, so a failed
    // decode can never pass the threshold of 8.
    if (A.size() != B.size() || A.empty())
        return 255;
    double Sum = 0;
    for (size_t I = 0; I < A.size(); ++I)
        Sum += std::abs(int(uint8_t(A[I])) - int(uint8_t(B[I])));
    // The mean absolute difference per byte: for bytes 10, 20 against 12, 17 it is (2 + 3) / 2 =
    // 2.5.
    return Sum / double(A.size());
}

struct TPictureCase {
    const char* Name;
    bool (*Make)(const TTempDir&, std::string&);
    std::pair<uint32_t, uint32_t> Size;
};

bool MakeWide(const TTempDir& Dir, std::string& Path) {
    Path = Dir / "wide.mkv";
    // 1280x720 is wider than 640, so the picture is expected at 640x360.
    return Ffmpeg({"-f", "lavfi", "-i", "smptebars=s=1280x720:r=25:d=1", "-c:v", "libx264",
                   "-preset", "ultrafast", Path});
}

// A 720x576 picture shown 16:9: 1024x576 on screen.
bool MakeAnamorphic(const TTempDir& Dir, std::string& Path) {
    Path = Dir / "anamorphic.mkv";
    // A sample aspect of 64/45 widens 720 to 720 x 64 / 45 = 1024; 1024x576 scaled to 640 wide is
    // 640x360.
    return Ffmpeg({"-f", "lavfi", "-i", "smptebars=s=720x576:r=25:d=1", "-vf", "setsar=64/45",
                   "-c:v", "libx264", "-preset", "ultrafast", Path});
}

// Sizes are given after turning and stretching: the quarter turn gives 64x96, and the 320x240
// script is small enough to keep its size.
const TPictureCase PictureCases[] = {
    {"QuarterTurn", MakeQuarterTurned, {64, 96}},
    {"HalfTurn", MakeHalfTurned, {96, 64}},
    {"Wide", MakeWide, {640, 360}},
    {"Anamorphic", MakeAnamorphic, {640, 360}},
    {"Script", MakeScript, {320, 240}},
};

class PictureTable : public testing::TestWithParam<TPictureCase> {};

TEST_P(PictureTable, ThePictureIsAnUprightPngAtMost640Wide) {
    TTempDir Dir("qm-qprobe ");
    std::string Source;
    ASSERT_TRUE(GetParam().Make(Dir, Source));
    const std::string Picture = Dir / "still.png";
    const TOutcome Run = RunProgram({Qprobe, "--picture", Picture, Source});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Out << Run.Err;
    const auto [Width, Height] = GetParam().Size;
    EXPECT_EQ(PngSize(Picture), GetParam().Size);
    // Nothing of the temporary name stays.
    EXPECT_EQ(FolderContents(Dir.Path()).size(), 2u);
    // A script's picture is checked by size only; the pixel comparison below needs ffmpeg to
    // decode the source.
    if (Source.ends_with(".avs"))
        return;
    // As ffmpeg shows it, turned and stretched alike.
    EXPECT_LT(MeanDifference(RgbPixels(Picture, int(Width), int(Height)),
                             RgbPixels(Source, int(Width), int(Height))),
              8.0);
}

INSTANTIATE_TEST_SUITE_P(Pictures, PictureTable, testing::ValuesIn(PictureCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(QprobeArguments, WrongUseIsRefusedWithExitTwo) {
    // Each of these is a misuse: no source, --picture with no file, two sources, and an unknown
    // option. Each must exit with 2 and print nothing on standard output.
    for (const std::vector<std::string>& Args :
         std::vector<std::vector<std::string>>{{Qprobe},
                                               {Qprobe, "--picture"},
                                               {Qprobe, "a.mkv", "b.mkv"},
                                               {Qprobe, "--nonsense", "a.mkv"}}) {
        const TOutcome Run = RunProgram(Args);
        EXPECT_EQ(Run.ExitCode, 2) << Args.back();
        EXPECT_EQ(Run.Out, "");
    }
}

TEST(QprobeArguments, AMissingSourceIsASentenceNotACrash) {
    TTempDir Dir("qm-qprobe ");
    // A source path that does not exist, with a picture asked for.
    const TOutcome Run = RunProgram({Qprobe, "--picture", Dir / "p.png", Dir / "gone.mkv"});
    EXPECT_EQ(Run.ExitCode, 1);
    EXPECT_EQ(TJson::parse(Run.Out, nullptr, false).value("error", ""),
              "The source file does not exist.");
    // No picture, and nothing else, is left in the folder.
    EXPECT_TRUE(FolderContents(Dir.Path()).empty());
}

} // namespace
