// ShowFrameNumber, ShowSMPTE and ShowTime draw Avisynth's texts where
// Avisynth puts them: each case gives the same picture as Subtitle of the
// expected text at the documented place. Their argument errors.

#include "Engine.h"
#include "ScriptFixture.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct ShowCase {
    const char* Name;
    std::string Source; // a BlankClip of the rate the case needs
    std::string Show;   // the filter under test
    int Frame;
    std::string Drawn; // Subtitle calls that draw the same; "" for an untouched frame
};

void PrintTo(const ShowCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class ShowFilters : public TScriptTest, public ::testing::WithParamInterface<ShowCase> {};

TEST_P(ShowFilters, DrawAsSubtitleAtTheDocumentedPlace) {
    const ShowCase& C = GetParam();
    const qavs::ClipPtr Shown = EvaluateClip(C.Source + "\n" + C.Show);
    const qavs::ClipPtr Plain = EvaluateClip(C.Source);
    const qavs::ClipPtr Expected =
        EvaluateClip(C.Source + "\n" + (C.Drawn.empty() ? "last" : C.Drawn));
    ASSERT_TRUE(Shown && Plain && Expected);
    const std::shared_ptr<const qavs::Frame> Frame = Shown->GetFrame(C.Frame);
    EXPECT_TRUE(Frame->Data == Expected->GetFrame(C.Frame)->Data);
    EXPECT_EQ(Frame->Data == Plain->GetFrame(C.Frame)->Data, C.Drawn.empty());
}

// 320x240 frames, so that 24-pixel lines fit nine times (baselines 22 to 214).
std::string Blank(const std::string& Rate, const std::string& More = "") {
    return "BlankClip(length=200000, width=320, height=240, pixel_type=\"YV12\", color=$203040, " +
           Rate + ")" + More;
}
const std::string Ntsc = Blank("fps=30000, fps_denominator=1001");

// Subtitle as the Show filters draw: 24 pixels, yellow on a black halo.
std::string Sub(const std::string& Text, double X, double Y, int Align) {
    return "Subtitle(\"" + Text + "\", x=" + std::to_string(X) + ", y=" + std::to_string(Y) +
           ", align=" + std::to_string(Align) + ", size=24)";
}

// The number down one side: nine lines, baselines 2 above each multiple of 24.
std::string Column(const std::string& Text, double X, int Align) {
    std::string Chain = "last";
    for (int K = 1; 24 * K < 240; ++K)
        Chain += "." + Sub(Text, X, 24 * K - 2, Align);
    return Chain;
}

const ShowCase Cases[] = {
    // Frame-based clips are bottom field first unless told: the right side.
    {"NumberRightSide", Ntsc, "ShowFrameNumber()", 5, Column("00005", 319, 6)},
    {"NumberLeftSideTff", Blank("fps=25", ".AssumeTFF()"), "ShowFrameNumber()", 12345,
     Column("12345", 2, 4)},
    {"NumberOffset", Ntsc, "ShowFrameNumber(offset=100000)", 7, Column("100007", 319, 6)},
    {"NumberBeforeOffset", Ntsc, "ShowFrameNumber(offset=-10)", 3, ""},
    {"NumberAtXY", Ntsc, "ShowFrameNumber(x=40, y=60.3, text_color=$FF0000)", 9,
     "Subtitle(\"00009\", x=40, y=60.25, align=4, size=24, text_color=$FF0000)"},
    // Line 23 % 10 of the ten that fit: the fourth, baseline 94.
    {"NumberScrolls", Ntsc, "ShowFrameNumber(scroll=true)", 23, "last." + Sub("00023", 319, 94, 6)},
    // A bottom field on the right; the line moves every second field, five
    // lines fitting in 120 rows.
    {"NumberScrollsFields", Blank("fps=50", ".AssumeTFF().SeparateFields()"),
     "ShowFrameNumber(scroll=true)", 7, "last." + Sub("00007", 319, 94, 6)},
    // SMPTE timecode centred on its baseline 8 pixels above the bottom.
    {"SmpteStart", Ntsc, "ShowSMPTE()", 0, "last." + Sub("00:00:00:00", 160, 232, 5)},
    {"SmpteDropFrameMinute", Ntsc, "ShowSMPTE()", 1800, "last." + Sub("00:01:00:02", 160, 232, 5)},
    {"SmpteBeforeMinute", Ntsc, "ShowSMPTE()", 1799, "last." + Sub("00:00:59:29", 160, 232, 5)},
    {"SmpteTenthMinuteKeeps", Ntsc, "ShowSMPTE()", 17982,
     "last." + Sub("00:10:00:00", 160, 232, 5)},
    {"SmpteOneHourDropFrame", Ntsc, "ShowSMPTE()", 107892,
     "last." + Sub("01:00:00:00", 160, 232, 5)},
    {"Smpte5994DropsFour", Blank("fps=60000, fps_denominator=1001"), "ShowSMPTE()", 3600,
     "last." + Sub("00:01:00:04", 160, 232, 5)},
    {"Smpte2997AsFloat", Blank("fps=29.97"), "ShowSMPTE()", 1800,
     "last." + Sub("00:01:00:02", 160, 232, 5)},
    {"SmptePal", Blank("fps=25"), "ShowSMPTE()", 90049, "last." + Sub("01:00:01:24", 160, 232, 5)},
    {"SmpteHighRate", Blank("fps=120"), "ShowSMPTE()", 121,
     "last." + Sub("00:00:01:001", 160, 232, 5)},
    {"SmpteFpsArgument", Ntsc, "ShowSMPTE(fps=25)", 1800,
     "last." + Sub("00:01:12:00", 160, 232, 5)},
    {"SmpteOffset", Ntsc, "ShowSMPTE(offset=\"00:01:00:02\")", 1,
     "last." + Sub("00:01:00:03", 160, 232, 5)},
    {"SmpteOffsetFrames", Blank("fps=25"), "ShowSMPTE(offset_f=25, x=100, y=30.5)", 0,
     "last." + Sub("00:00:01:00", 100, 30.5, 5)},
    {"SmpteBeforeOffset", Blank("fps=25"), "ShowSMPTE(offset_f=-2)", 1, ""},
    // Clock time to the millisecond, cut.
    {"TimeNtsc", Ntsc, "ShowTime()", 45, "last." + Sub("00:00:01.501", 160, 232, 5)},
    {"TimeHour", Blank("fps=25"), "ShowTime(offset_f=25)", 89975,
     "last." + Sub("01:00:00.000", 160, 232, 5)},
    {"TimePlaced", Blank("fps=25"), "ShowTime(x=100, y=200, size=24)", 1,
     "last." + Sub("00:00:00.040", 100, 200, 5)},
};

INSTANTIATE_TEST_SUITE_P(Table, ShowFilters, ::testing::ValuesIn(Cases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(TScriptTest, ShowFiltersKeepTheClipsShape) {
    const qavs::ClipPtr Shown =
        EvaluateClip("BlankClip(length=48, width=64, height=32, fps=24, pixel_type=\"RGB32\")"
                     ".ShowFrameNumber().ShowSMPTE().ShowTime()");
    ASSERT_TRUE(Shown);
    const qavs::VideoInfo I = Shown->Info();
    EXPECT_EQ(std::to_string(I.Width) + "x" + std::to_string(I.Height) + " " +
                  qavs::PixelTypeName(I.Type) + " " + std::to_string(I.FpsNumerator) + "/" +
                  std::to_string(I.FpsDenominator) + " " + std::to_string(I.FrameCount),
              "64x32 RGB32 24/1 48");
    EXPECT_EQ(Shown->GetFrame(47)->Width, 64);
}

struct ErrorCase {
    const char* Call;
    const char* Reason;
};

class ShowErrors : public TScriptTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ShowErrors, NameTheLineAndReason) {
    const std::string Message =
        ErrorOf("BlankClip(length=10, width=64, height=48, pixel_type=\"YV12\", fps=30)\n" +
                std::string(GetParam().Call));
    EXPECT_EQ(Message, Main() + ", line 2: " + GetParam().Reason);
}

const ErrorCase Errors[] = {
    {"ShowFrameNumber(x=10)", "ShowFrameNumber: give both x and y, or neither"},
    {"ShowTime(size=0)", "ShowTime: size must lie within 1 to 4096"},
    {"ShowSMPTE(fps=24.5)", "ShowSMPTE: the rate must be 23.976, 29.97 or a whole number of "
                            "frames per second from 1 to 999999"},
    {"AssumeFPS(2500, 101).ShowSMPTE()", "ShowSMPTE: the rate must be 23.976, 29.97 or a whole "
                                         "number of frames per second from 1 to 999999"},
    {"ShowSMPTE(offset=\"1:00:00:00\")",
     "ShowSMPTE: the offset must have the form \"00:00:00:00\", not \"1:00:00:00\""},
    {"ShowSMPTE(offset=\"00:60:00:00\")",
     "ShowSMPTE: the offset's minutes and seconds must lie within 0 to 59"},
    {"ShowSMPTE(offset=\"00:00:00:30\")", "ShowSMPTE: the offset's frames must lie within 0 to 29"},
};

INSTANTIATE_TEST_SUITE_P(Table, ShowErrors, ::testing::ValuesIn(Errors));

} // namespace
