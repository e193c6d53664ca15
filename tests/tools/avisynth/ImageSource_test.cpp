// ImageSource and ImageReader: pictures that ffmpeg wrote from known
// samples come back sample for sample, numbered series follow start and
// end, missing pictures are black, and faults name the file.

#include "Engine.h"
#include "ScriptFixture.h"
#include "TestKit.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace qm_test;

namespace {

namespace fs = std::filesystem;

// Pixels given as rows of Format's samples (ffmpeg's rawvideo names),
// written by ffmpeg as the picture Path's extension names. ffmpeg writes
// a plain name, then the file takes its own, which ffmpeg could take for
// a protocol or a pattern.
bool MakePicture(const std::string& Path, const std::string& Format, int Width, int Height,
                 const std::string& Samples) {
    const fs::path Folder = fs::path(Path).parent_path();
    const std::string Raw = Folder / "picture.raw";
    const std::string Made = Folder / ("made" + fs::path(Path).extension().string());
    WriteFile(Raw, Samples);
    const TOutcome R = RunProgram(
        {"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", Format, "-s",
         std::to_string(Width) + "x" + std::to_string(Height), "-i", Raw, "-frames:v", "1", Made});
    fs::remove(Raw);
    std::error_code Failed;
    fs::rename(Made, Path, Failed);
    return R.ExitCode == 0 && !Failed;
}

// Width x Height pixels of the same RGB colour.
std::string Flat(int Width, int Height, uint8_t R, uint8_t G, uint8_t B) {
    std::string Samples;
    for (int I = 0; I < Width * Height; ++I)
        Samples += {static_cast<char>(R), static_cast<char>(G), static_cast<char>(B)};
    return Samples;
}

std::string Bytes(std::initializer_list<int> Values) {
    std::string Out;
    for (int V : Values)
        Out += static_cast<char>(V);
    return Out;
}

std::string FrameBytes(const qavs::ClipPtr& Clip, int N) {
    const std::shared_ptr<const qavs::Frame> F = Clip->GetFrame(N);
    return std::string(F->Data.begin(), F->Data.end());
}

class ImageSource : public TScriptTest {
  protected:
    std::string Report(const std::string& Script) {
        const qavs::ClipPtr Clip = EvaluateClip(Script);
        if (!Clip)
            return "no clip";
        const qavs::VideoInfo I = Clip->Info();
        return std::to_string(I.Width) + "x" + std::to_string(I.Height) + ", " +
               std::to_string(I.FpsNumerator) + "/" + std::to_string(I.FpsDenominator) + " fps, " +
               qavs::PixelTypeName(I.Type) + ", " + std::to_string(I.FrameCount) + " frames";
    }
};

// A 3x2 picture of six colours, odd in width as pictures often are.
const std::string Six = Bytes({255, 0, 0, 0, 255, 0, 0, 0, 255, //
                               255, 255, 255, 10, 200, 60, 0, 0, 0});

TEST_F(ImageSource, ReportsAvisynthsSizeRateFormatAndLength) {
    ASSERT_TRUE(MakePicture(Dir / "six.png", "rgb24", 3, 2, Six));
    ASSERT_TRUE(MakePicture(Dir / "big.jpg", "rgb24", 64, 48, Flat(64, 48, 40, 90, 200)));
    ASSERT_TRUE(MakePicture(Dir / "f05.bmp", "rgb24", 16, 8, Flat(16, 8, 1, 2, 3)));
    const struct {
        const char* Script;
        const char* Report;
    } Cases[] = {
        // A single picture repeats for end - start + 1 frames.
        {"ImageSource(\"six.png\")", "3x2, 24/1 fps, RGB24, 1001 frames"},
        {"ImageReader(\"six.png\")", "3x2, 24/1 fps, RGB24, 1001 frames"},
        {"ImageSource(\"big.jpg\", 100, 199, 29.97)", "64x48, 2997/100 fps, RGB24, 100 frames"},
        {"ImageSource(\"six.png\", end=0, pixel_type=\"RGB32\")", "3x2, 24/1 fps, RGB32, 1 frames"},
        {"ImageSource(\"six.png\", fps=25, use_DevIL=true, info=true, pixel_type=\"Y8\")",
         "3x2, 25/1 fps, Y8, 1001 frames"},
        {"ImageSource(\"f%02d.bmp\", start=5, end=7)", "16x8, 24/1 fps, RGB24, 3 frames"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(Report(C.Script), C.Report) << C.Script;
}

TEST_F(ImageSource, GivesThePictureSampleForSample) {
    ASSERT_TRUE(MakePicture(Dir / "six.png", "rgb24", 3, 2, Six));
    ASSERT_TRUE(MakePicture(Dir / "six.bmp", "rgb24", 3, 2, Six));
    // Alpha 0, 128, 255 in the first row.
    ASSERT_TRUE(MakePicture(Dir / "alpha.png", "rgba", 3, 1,
                            Bytes({255, 0, 0, 0, 0, 255, 0, 128, 0, 0, 255, 255})));
    ASSERT_TRUE(MakePicture(Dir / "grey.png", "gray", 3, 1, Bytes({0, 77, 255})));
    const std::string BgrSix = Bytes({0, 0, 255, 0, 255, 0, 255, 0, 0, //
                                      255, 255, 255, 60, 200, 10, 0, 0, 0});
    const struct {
        const char* Script;
        std::string Frame;
    } Cases[] = {
        {"ImageSource(\"six.png\", end=2)", BgrSix},
        {"ImageSource(\"six.bmp\", end=2)", BgrSix},
        {"ImageSource(\"six.png\", end=2, pixel_type=\"RGB32\")",
         Bytes({0,   0,   255, 255, 0,  255, 0,  255, 255, 0, 0, 255, //
                255, 255, 255, 255, 60, 200, 10, 255, 0,   0, 0, 255})},
        // RGB32 keeps the picture's alpha; RGB24 leaves it out.
        {"ImageSource(\"alpha.png\", end=2, pixel_type=\"RGB32\")",
         Bytes({0, 0, 255, 0, 0, 255, 0, 128, 255, 0, 0, 255})},
        {"ImageSource(\"alpha.png\", end=2)", Bytes({0, 0, 255, 0, 255, 0, 255, 0, 0})},
        // Y8: a grey picture as it is; a colour one as DevIL's luminance.
        {"ImageSource(\"grey.png\", end=2, pixel_type=\"Y8\")", Bytes({0, 77, 255})},
        {"ImageSource(\"grey.png\", end=2)", Bytes({0, 0, 0, 77, 77, 77, 255, 255, 255})},
        {"ImageSource(\"six.png\", end=2, pixel_type=\"Y8\")", Bytes({54, 182, 18, 255, 149, 0})},
    };
    for (const auto& C : Cases) {
        const qavs::ClipPtr Clip = EvaluateClip(C.Script);
        ASSERT_TRUE(Clip) << C.Script;
        for (int N = 0; N < 3; ++N)
            EXPECT_EQ(FrameBytes(Clip, N), C.Frame) << C.Script << " frame " << N;
    }
}

TEST_F(ImageSource, ReadsJpegWithinItsLoss) {
    ASSERT_TRUE(MakePicture(Dir / "flat.jpg", "rgb24", 16, 16, Flat(16, 16, 40, 90, 200)));
    const qavs::ClipPtr Clip = EvaluateClip("ImageSource(\"flat.jpg\", end=0)");
    ASSERT_TRUE(Clip);
    const std::string Frame = FrameBytes(Clip, 0);
    ASSERT_EQ(Frame.size(), 16u * 16 * 3);
    const int Want[3] = {200, 90, 40};
    for (std::size_t I = 0; I < Frame.size(); ++I)
        ASSERT_NEAR(static_cast<unsigned char>(Frame[I]), Want[I % 3], 3) << "byte " << I;
}

// Frame N is the file numbered start + N; a missing one is black, and the
// names are taken from the script's folder as written on Windows too.
TEST_F(ImageSource, NumberedPicturesFollowStartAndEnd) {
    ASSERT_TRUE(MakePicture(Dir / "shots/img0001.png", "rgb24", 2, 2, Flat(2, 2, 10, 20, 30)));
    ASSERT_TRUE(MakePicture(Dir / "shots/img0003.png", "rgb24", 2, 2, Flat(2, 2, 70, 80, 90)));
    const std::string First = Bytes({30, 20, 10, 30, 20, 10, 30, 20, 10, 30, 20, 10});
    const std::string Third = Bytes({90, 80, 70, 90, 80, 70, 90, 80, 70, 90, 80, 70});
    const std::string Black(12, '\0');
    for (const char* Name : {"shots/img%04d.png", "Shots\\IMG%04d.png", "shots/img%4.4d.png"}) {
        const qavs::ClipPtr Clip =
            EvaluateClip("ImageSource(\"" + std::string(Name) + "\", start=1, end=4)");
        ASSERT_TRUE(Clip) << Name;
        ASSERT_EQ(Clip->Info().FrameCount, 4);
        // Backwards, then forwards: each frame is its own file's.
        EXPECT_EQ(FrameBytes(Clip, 2), Third) << Name;
        EXPECT_EQ(FrameBytes(Clip, 0), First) << Name;
        EXPECT_EQ(FrameBytes(Clip, 1), Black) << Name;
        EXPECT_EQ(FrameBytes(Clip, 3), Black) << Name;
        EXPECT_EQ(FrameBytes(Clip, 9), Black) << Name; // clamped to the last
    }
    // %% is a percent sign.
    ASSERT_TRUE(MakePicture(Dir / "100%.png", "rgb24", 2, 2, Flat(2, 2, 10, 20, 30)));
    const qavs::ClipPtr Percent = EvaluateClip("ImageSource(\"100%%.png\", end=1)");
    ASSERT_TRUE(Percent);
    EXPECT_EQ(FrameBytes(Percent, 1), First);
}

// Names go to no FFmpeg protocol: "http:" and "concat:" are parts of
// local file names here.
TEST_F(ImageSource, NamesAreLocalFiles) {
    ASSERT_TRUE(MakePicture(Dir / "http:cam.png", "rgb24", 2, 2, Flat(2, 2, 1, 2, 3)));
    ASSERT_TRUE(MakePicture(Dir / "concat:a%1.png", "rgb24", 2, 2, Flat(2, 2, 1, 2, 3)));
    for (const char* Script :
         {"ImageSource(\"http:cam.png\", end=0)", "ImageSource(\"concat:a%%1.png\", end=0)"}) {
        const qavs::ClipPtr Clip = EvaluateClip(Script);
        ASSERT_TRUE(Clip) << Script;
        EXPECT_EQ(FrameBytes(Clip, 0), Bytes({3, 2, 1, 3, 2, 1, 3, 2, 1, 3, 2, 1})) << Script;
    }
}

TEST_F(ImageSource, AFrameThatCannotBeReadIsAnError) {
    ASSERT_TRUE(MakePicture(Dir / "p0.png", "rgb24", 2, 2, Flat(2, 2, 1, 2, 3)));
    ASSERT_TRUE(MakePicture(Dir / "p1.png", "rgb24", 4, 2, Flat(4, 2, 1, 2, 3)));
    WriteFile(Dir / "p2.png", "not a picture");
    const qavs::ClipPtr Clip = EvaluateClip("ImageSource(\"p%d.png\", end=2)");
    ASSERT_TRUE(Clip);
    try {
        Clip->GetFrame(1);
        ADD_FAILURE() << "a picture of another size was taken";
    } catch (const qavs::ScriptError& Error) {
        EXPECT_EQ(std::string(Error.what()),
                  "ImageSource: \"" + (Dir / "p1.png") + "\" is 4x2, not 2x2 as the first picture");
    }
    try {
        Clip->GetFrame(2);
        ADD_FAILURE() << "a text file was taken for a picture";
    } catch (const qavs::ScriptError& Error) {
        EXPECT_EQ(std::string(Error.what())
                      .rfind("ImageSource: cannot read \"" + (Dir / "p2.png") + "\": ", 0),
                  0u)
            << Error.what();
    }
}

TEST_F(ImageSource, ArgumentErrorsNameLineAndReason) {
    ASSERT_TRUE(MakePicture(Dir / "ok.png", "rgb24", 2, 2, Flat(2, 2, 1, 2, 3)));
    WriteFile(Dir / "empty.png", "");
    fs::create_directories(Dir / "folder.png");
    ASSERT_EQ(mkfifo((Dir / "pipe.png").c_str(), 0600), 0);
    const struct {
        const char* Script;
        std::string Reason;
    } Cases[] = {
        {"ImageSource(\"gone%03d.png\", start=7)",
         "ImageSource: cannot open \"" + (Dir / "gone007.png") +
             "\": No such file or directory (also tried each part of the name in any letter "
             "case)"},
        {"ImageReader(\"ok.png\", pixel_type=\"YV12\")",
         "ImageReader: pixel_type \"YV12\" is not supported; use RGB24, RGB32 or Y8"},
        {"ImageSource(\"ok.png\", pixel_type=\"RGB48\")",
         "ImageSource: pixel_type \"RGB48\" asks for 16-bit frames"},
        {"ImageSource(\"ok.png\", start=5, end=3)",
         "ImageSource: end (3) must not come before start (5)"},
        {"ImageSource(\"ok.png\", start=-2147483647 - 1, end=2147483647)",
         "ImageSource: start and end give too many frames"},
        {"ImageSource(\"ok.png\", fps=0)", "ImageSource: the frame rate 0 is invalid"},
        {"ImageSource(\"a%s.png\")", "ImageSource: the file name \"a%s.png\" may hold one frame "
                                     "number such as %d or %04d, and %% for a percent sign"},
        {"ImageSource(\"a%d%d.png\")", "may hold one frame number"},
        {"ImageSource(\"a%100d.png\")", "may hold one frame number"},
        {"ImageSource(\"50%\")", "may hold one frame number"},
        {"ImageSource(\"empty.png\")", "ImageSource: \"" + (Dir / "empty.png") + "\" is empty"},
        {"ImageSource(\"folder.png\")",
         "ImageSource: cannot open \"" + (Dir / "folder.png") + "\": Is a directory"},
        // Read without waiting for a writer.
        {"ImageSource(\"pipe.png\")",
         "ImageSource: \"" + (Dir / "pipe.png") + "\" is not a regular file"},
    };
    for (const auto& C : Cases) {
        const std::string Message = ErrorOf(std::string("\n") + C.Script);
        EXPECT_EQ(Message.rfind(Main() + ", line 2: ", 0), 0u) << Message;
        EXPECT_NE(Message.find(C.Reason), std::string::npos) << Message;
    }
}

// As a user meets it: avs2yuv renders a series of pictures for the encoder.
TEST_F(ImageSource, Avs2yuvRendersASeries) {
    for (int N = 0; N < 3; ++N)
        ASSERT_TRUE(MakePicture(Dir / ("frame" + std::to_string(N) + ".png"), "rgb24", 32, 16,
                                Flat(32, 16, 50 * N, 100, 200)));
    WriteFile(Dir / "series.avs", "ImageSource(\"frame%d.png\", end=2, fps=25)\n");
    const TOutcome R = RunProgram({QM_BIN_DIR "/avs2yuv", Dir / "series.avs", "-"},
                                  {.OutputPath = Dir / "series.y4m"});
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    EXPECT_EQ(R.Err, (Dir / "series.avs") + ": 32x16, 25/1 fps, 3 frames\n"
                                            "avs2yuv: converting RGB24 to YV12 (BT.601, limited "
                                            "range) for YUV4MPEG2\n");
    const std::vector<std::string> Sums = FrameSums(Dir / "series.y4m");
    ASSERT_EQ(Sums.size(), 3u);
    EXPECT_NE(Sums[0], Sums[1]);
    EXPECT_NE(Sums[1], Sums[2]);
}

} // namespace
