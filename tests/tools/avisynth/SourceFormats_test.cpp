// AVISource, OpenDMLSource and DirectShowSource as Avisynth reports them:
// the frame rate of the file's header and the format pixel_type asks for,
// on AVI files that ffmpeg writes at 12 frames per second; and the sources
// that refuse formats deeper than the engine's 8 bits.

#include "Engine.h"
#include "TestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using namespace qm_test;

namespace {

const std::string Avs2yuv = QM_BIN_DIR "/avs2yuv";
constexpr int Frames = 6;

class SourceFormats : public ::testing::Test {
  protected:
    static std::unique_ptr<TTempDir> Dir;
    static std::unique_ptr<TScopedEnv> Env;

    // testsrc2 at 12 fps in each container and format the cases read.
    static void SetUpTestSuite() {
        Dir = std::make_unique<TTempDir>("qavs-formats-");
        Env = std::make_unique<TScopedEnv>();
        Env->Set("XDG_CACHE_HOME", Dir->Path().string());
        Env->Set("QUELLMARK_AVISYNTH_PLUGINS", *Dir / "no-plugins");
        const auto Make = [](const std::string& Name, std::vector<std::string> Codec) {
            Codec.insert(Codec.begin(), {"-r", "12"});
            return MakeTestVideo(*Dir / Name, "64x48", "12", Frames, Codec);
        };
        ASSERT_TRUE(Make("bgr.avi", {"-c:v", "rawvideo", "-pix_fmt", "bgr24"}));
        ASSERT_TRUE(Make("yuyv.avi", {"-c:v", "rawvideo", "-pix_fmt", "yuyv422"}));
        ASSERT_TRUE(Make("mpeg4.avi", {"-c:v", "mpeg4", "-q:v", "2"}));
        ASSERT_TRUE(Make("mpeg4.mkv", {"-c:v", "mpeg4", "-q:v", "2"}));
        ASSERT_TRUE(Make("x264.mkv", {"-c:v", "libx264", "-pix_fmt", "yuv420p"}));
        // H.264 copied into AVI gets a header at twice its rate, with an
        // empty chunk after each picture.
        ASSERT_TRUE(MakeTestVideo(*Dir / "x264-25.mkv", "64x48", "25", Frames,
                                  {"-c:v", "libx264", "-pix_fmt", "yuv420p"}));
        ASSERT_TRUE(RunProgram({"ffmpeg", "-v", "error", "-y", "-i", *Dir / "x264-25.mkv", "-c",
                                "copy", "-bsf:v", "h264_mp4toannexb", *Dir / "dropped.avi"})
                        .ExitCode == 0);
        ASSERT_TRUE(RunProgram({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                "testsrc2=size=64x48:rate=30000/1001", "-frames:v", "3", "-c:v",
                                "mpeg4", *Dir / "ntsc.avi"})
                        .ExitCode == 0);
        // One flat colour, uncompressed 4:2:0.
        ASSERT_TRUE(RunProgram({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                "color=c=0x3080C0:size=64x48:rate=12", "-frames:v", "2", "-c:v",
                                "rawvideo", "-pix_fmt", "yuv420p", *Dir / "flat.avi"})
                        .ExitCode == 0);
    }
    static void TearDownTestSuite() {
        Env.reset();
        Dir.reset();
    }

    static qavs::ClipPtr Clip(const std::string& Script) {
        WriteFile(*Dir / "case.avs", Script + "\n");
        qavs::Environment Engine;
        return std::get<qavs::ClipPtr>(Engine.EvaluateFile(*Dir / "case.avs"));
    }

    static std::string ErrorOf(const std::string& Script) {
        try {
            Clip(Script);
        } catch (const qavs::ScriptError& Error) {
            return Error.what();
        }
        return "(no error)";
    }

    // ffmpeg's decode of Media's first frame in FFmpeg's format Format.
    static std::string Decoded(const std::string& Media, const std::string& Format) {
        return RunProgram({"ffmpeg", "-v", "error", "-i", *Dir / Media, "-frames:v", "1", "-f",
                           "rawvideo", "-pix_fmt", Format, "-"})
            .Out;
    }
};

std::unique_ptr<TTempDir> SourceFormats::Dir;
std::unique_ptr<TScopedEnv> SourceFormats::Env;

std::string Describe(const qavs::ClipPtr& C) {
    const qavs::VideoInfo I = C->Info();
    return std::to_string(I.Width) + "x" + std::to_string(I.Height) + " " +
           std::to_string(I.FpsNumerator) + "/" + std::to_string(I.FpsDenominator) + " " +
           qavs::PixelTypeName(I.Type) + " " + std::to_string(I.FrameCount);
}

std::string Bytes(const qavs::Frame& F) {
    return std::string(reinterpret_cast<const char*>(F.Data.data()), F.Data.size());
}

struct ReportCase {
    const char* Script;
    const char* Report; // size, rate, format and length
};

class SourceReports : public SourceFormats, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(SourceReports, RateOfTheHeaderAndFormatOfPixelType) {
    EXPECT_EQ(Describe(Clip(GetParam().Script)), GetParam().Report);
}

const ReportCase Reports[] = {
    // The header's rate, where ffms2 averages the timestamps to 1000000/83333.
    {"AVISource(\"mpeg4.avi\")", "64x48 12/1 YV12 6"},
    {"OpenDMLSource(\"mpeg4.avi\")", "64x48 12/1 YV12 6"},
    {"AVIFileSource(\"mpeg4.avi\")", "64x48 12/1 YV12 6"},
    {"DirectShowSource(\"mpeg4.avi\")", "64x48 12/1 YV12 6"},
    {"DirectShowSource(\"mpeg4.mkv\")", "64x48 12/1 YV12 6"},
    {"DirectShowSource(\"x264.mkv\", seek=false)", "64x48 12/1 YV12 6"},
    {"AVISource(\"ntsc.avi\")", "64x48 30000/1001 YV12 3"},
    {"AVISource(\"mpeg4.avi\", \"mpeg4.avi\")", "64x48 12/1 YV12 12"},
    // A header that the pictures' times contradict gives way to them.
    {"AVISource(\"dropped.avi\")", "64x48 25/1 YV12 6"},
    // DirectShowSource's fps still overrides it; FFVideoSource keeps ffms2's.
    {"DirectShowSource(\"mpeg4.avi\", fps=25)", "64x48 25/1 YV12 6"},
    {"FFVideoSource(\"mpeg4.avi\")", "64x48 1000000/83333 YV12 6"},
    // pixel_type: a named format, else the decoded one's nearest.
    {"AVISource(\"bgr.avi\")", "64x48 12/1 RGB24 6"},
    {"AVISource(\"bgr.avi\", pixel_type=\"FULL\")", "64x48 12/1 RGB24 6"},
    {"AVISource(\"bgr.avi\", pixel_type=\"RGB32\")", "64x48 12/1 RGB32 6"},
    {"AVISource(\"bgr.avi\", pixel_type=\"YV12\")", "64x48 12/1 YV12 6"},
    {"AVISource(\"yuyv.avi\")", "64x48 12/1 YUY2 6"},
    {"AVISource(\"yuyv.avi\", pixel_type=\"YV16\")", "64x48 12/1 YV16 6"},
    {"AVISource(\"mpeg4.avi\", pixel_type=\"YUY2\")", "64x48 12/1 YUY2 6"},
    {"AVISource(\"mpeg4.avi\", pixel_type=\"RGB24\")", "64x48 12/1 RGB24 6"},
    {"AVISource(\"mpeg4.avi\", pixel_type=\"RGB32\")", "64x48 12/1 RGB32 6"},
    {"AVISource(\"mpeg4.avi\", pixel_type=\"Y8\")", "64x48 12/1 Y8 6"},
    {"AVISource(\"mpeg4.avi\", pixel_type=\"YV24\")", "64x48 12/1 YV24 6"},
    {"AVISource(\"mpeg4.avi\", pixel_type=\"AUTO\")", "64x48 12/1 YV12 6"},
    {"AVISource(\"yuyv.avi\", pixel_type=\"AUTO\")", "64x48 12/1 YUY2 6"},
    {"OpenDMLSource(\"bgr.avi\", pixel_type=\"YUY2\")", "64x48 12/1 YUY2 6"},
    {"DirectShowSource(\"mpeg4.mkv\", pixel_type=\"RGB32\")", "64x48 12/1 RGB32 6"},
    {"DirectShowSource(\"bgr.avi\", pixel_type=\"YUV\")", "64x48 12/1 YV12 6"},
    {"DirectShowSource(\"mpeg4.avi\", pixel_type=\"RGB\")", "64x48 12/1 RGB32 6"},
    {"DirectShowSource(\"bgr.avi\", pixel_type=\"ARGB\")", "64x48 12/1 RGB32 6"},
    // L-SMASH Works' 8-bit formats.
    {"LWLibavVideoSource(\"mpeg4.mkv\", fpsnum=12, format=\"YUV422P8\")", "64x48 12/1 YV16 6"},
    {"LSMASHVideoSource(\"mpeg4.mkv\", fpsnum=12, format=\"RGB24\")", "64x48 12/1 RGB24 6"},
};

INSTANTIATE_TEST_SUITE_P(Table, SourceReports, ::testing::ValuesIn(Reports));

// Formats the file holds come through byte for byte; RGB32 gets opaque alpha.
TEST_F(SourceFormats, StoredFormatsKeepTheirBytes) {
    const std::string Bgr = Decoded("bgr.avi", "bgr24");
    ASSERT_EQ(Bgr.size(), 64u * 48 * 3);
    EXPECT_TRUE(Bytes(*Clip("AVISource(\"bgr.avi\", pixel_type=\"RGB24\")")->GetFrame(0)) == Bgr);
    const std::string Bgra =
        Bytes(*Clip("AVISource(\"bgr.avi\", pixel_type=\"RGB32\")")->GetFrame(0));
    ASSERT_EQ(Bgra.size(), 64u * 48 * 4);
    for (std::size_t Pixel = 0; Pixel < 64 * 48; ++Pixel) {
        ASSERT_EQ(Bgra.substr(Pixel * 4, 3), Bgr.substr(Pixel * 3, 3)) << "pixel " << Pixel;
        ASSERT_EQ(static_cast<unsigned char>(Bgra[Pixel * 4 + 3]), 255) << "pixel " << Pixel;
    }
    const std::string Yuyv = Decoded("yuyv.avi", "yuyv422");
    ASSERT_EQ(Yuyv.size(), 64u * 48 * 2);
    EXPECT_TRUE(Bytes(*Clip("DirectShowSource(\"yuyv.avi\", pixel_type=\"YUY2\")")->GetFrame(0)) ==
                Yuyv);
}

// A change of the chroma layout leaves luma as decoded: Y8 is the luma
// plane itself (not stretched to full range), YUY2 interleaves it.
TEST_F(SourceFormats, OtherYuvFormatsKeepTheLuma) {
    const std::string Yv12 = Bytes(*Clip("AVISource(\"mpeg4.avi\")")->GetFrame(2));
    const std::string Luma = Yv12.substr(0, 64 * 48);
    EXPECT_TRUE(Bytes(*Clip("AVISource(\"mpeg4.avi\", pixel_type=\"Y8\")")->GetFrame(2)) == Luma);
    const std::string Yuy2 =
        Bytes(*Clip("AVISource(\"mpeg4.avi\", pixel_type=\"YUY2\")")->GetFrame(2));
    ASSERT_EQ(Yuy2.size(), 64u * 48 * 2);
    for (std::size_t I = 0; I < Luma.size(); ++I)
        ASSERT_EQ(Yuy2[I * 2], Luma[I]) << "sample " << I;
}

// YUV decoded into RGB through BT.601 on limited range, as the engine's own
// ConvertToRGB does it for a flat colour.
TEST_F(SourceFormats, RgbFromYuvUsesRec601) {
    const qavs::ClipPtr Rgb = Clip("AVISource(\"flat.avi\", pixel_type=\"RGB24\")");
    const qavs::ClipPtr Own = Clip("AVISource(\"flat.avi\", pixel_type=\"YV12\").ConvertToRGB24()");
    const std::string Got = Bytes(*Rgb->GetFrame(0)), Want = Bytes(*Own->GetFrame(0));
    ASSERT_EQ(Got.size(), Want.size());
    const std::size_t Middle = (24 * 64 + 32) * 3;
    for (std::size_t C = 0; C < 3; ++C)
        EXPECT_NEAR(static_cast<unsigned char>(Got[Middle + C]),
                    static_cast<unsigned char>(Want[Middle + C]), 1)
            << "channel " << C;
}

// avs2yuv as the program runs it: the header's rate on the report line and
// the file's RGB as raw output.
TEST_F(SourceFormats, Avs2yuvReportsTheHeaderRate) {
    const std::string Script = *Dir / "rgb.avs";
    WriteFile(Script, "AVISource(\"bgr.avi\", pixel_type=\"RGB24\")\n");
    const std::string Raw = *Dir / "rgb.raw";
    const TOutcome R = RunProgram({Avs2yuv, Script, "-raw", "-frames", "1", Raw});
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    EXPECT_EQ(R.Err, "avs2yuv: AVISource(\"bgr.avi\") is read through FFVideoSource\n" + Script +
                         ": 64x48, 12/1 fps, 6 frames\n");
    EXPECT_TRUE(ReadFile(Raw) == Decoded("bgr.avi", "bgr24"));
}

struct RefusalCase {
    const char* Script;
    const char* Reason;
};

class Refusals : public SourceFormats, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, NameTheArgumentAndWhy) {
    const std::string Message = ErrorOf(GetParam().Script);
    EXPECT_EQ(Message.rfind(*Dir / "case.avs" + ", line 1: ", 0), 0u) << Message;
    EXPECT_NE(Message.find(GetParam().Reason), std::string::npos) << Message;
}

const RefusalCase RefusalCases[] = {
    // Deeper samples than 8 bits are refused, not delivered as 8 bits.
    {"LWLibavVideoSource(\"x264.mkv\", format=\"YUV420P10\")",
     "LWLibavVideoSource: format \"YUV420P10\" asks for 10-bit frames, and this engine delivers "
     "8-bit frames only"},
    {"LWLibavVideoSource(\"x264.mkv\", format=\"YUV444P16\")", "asks for 16-bit frames"},
    {"LSMASHVideoSource(\"x264.mkv\", format=\"Y12\")", "format \"Y12\" asks for 12-bit frames"},
    {"FFVideoSource(\"x264.mkv\", colorspace=\"yuv420p16\")",
     "FFVideoSource: colorspace \"yuv420p16\" asks for 16-bit frames, and this engine delivers "
     "8-bit frames only"},
    {"FFVideoSource(\"x264.mkv\", colorspace=\"YUV420P10\")", "asks for 10-bit frames"},
    {"FFVideoSource(\"x264.mkv\", colorspace=\"P010\")", "asks for 10-bit frames"},
    {"AVISource(\"mpeg4.avi\", pixel_type=\"RGB48\")",
     "AVISource: pixel_type \"RGB48\" asks for 16-bit frames"},
    {"AVISource(\"mpeg4.avi\", pixel_type=\"YV411\")",
     "AVISource: pixel_type \"YV411\" is not supported"},
    // A wrong argument is named.
    {"LWLibavVideoSource(\"x264.mkv\", format=10)",
     "invalid arguments to function \"LWLibavVideoSource\": format must be a string, not an int"},
    {"FFVideoSource(\"x264.mkv\", colorspace=true)",
     "invalid arguments to function \"FFVideoSource\": colorspace must be a string, not a bool"},
    {"AVISource(\"mpeg4.avi\", pixel_type=32)",
     "invalid arguments to function \"AVISource\": pixel_type must be a string, not an int"},
};

INSTANTIATE_TEST_SUITE_P(Table, Refusals, ::testing::ValuesIn(RefusalCases));

} // namespace
