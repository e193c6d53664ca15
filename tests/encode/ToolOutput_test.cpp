#include "encode/Unit_ToolOutput.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

TEST(ToolOutput, RevisionOfLine) {
    const struct {
        std::string Line;
        int32_t Revision;
    } Cases[] = {
        {"x264 0.98.1649 8a9608b", 1649},
        {"x264 0.98.1646 8a9608b", 1646},
        {"x264 0.98.1649M 8a9608b", 1649},
        {"x264 0.98.M1649 8a9608b", -1},
        {"x264 core 98", -1},
        {"x264 0.98.1649", -1},
        {"x264 0.98 8a9608b", -1},
        {"X264 0.98.1649 8a9608b", 1649},
        {" \t x264 0.98.1649 8a9608b \r", 1649},
        {"x264   0.98.1649   8a9608b", 1649},
        {"x264 0.164.3095 baee400", 3095},
        {"x264 0.164.3095.1 baee400", 3095},
        {"x264 0.98.0 x", 0},
        {"x264 0.98.-5 x", -1},
        {"x264 0..1649 x", -1},
        {"x264\t0.98.1649\t8a9608b", -1},
        {"x264-10bit 0.98.1649 x", -1},
        {"libx264 0.98.1649 x", -1},
        {"x264 0.98.2147483647 x", 2147483647},
        // Too big for 32 bits: the longest leading part that fits.
        {"x264 0.98.2147483648 x", 214748364},
        {"x264 0.98.99999999999M x", 999999999},
        {"", -1},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(RevisionOfLine(C.Line), C.Revision) << C.Line;
}

TEST(ToolOutput, FindEncoderRevisionTakesTheLastVersionLine) {
    const struct {
        Lines Output;
        int32_t Revision;
    } Cases[] = {
        {{"x264 0.98.1640 a", "x264 0.98.1700 b", "built on Jun 20 2010"}, 1700},
        {{"x264 0.98.1700 a", "x264 0.98.1646 b"}, 1646},
        {{"x264 0.98.1649 a", "x264 core 98", ""}, 1649},
        {{"x264 0.164.3095 baee400", "(libswscale 6.7.100)", "built by Debian"}, 3095},
        {{"no version here"}, -1},
        {{}, -1},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(FindEncoderRevision(C.Output), C.Revision)
            << (C.Output.empty() ? "" : C.Output.front());
}

// The reading as the renderer would print it, so that a failure shows all of it.
std::string Described(const TSourceInfo& I) {
    return std::to_string(I.Width) + "x" + std::to_string(I.Height) + ", " +
           std::to_string(I.RateNum) + "/" + std::to_string(I.RateDen) + " fps, " +
           std::to_string(I.Frames) + " frames";
}

TEST(ToolOutput, AnalyseReport) {
    const std::string None = "-1x-1, -1/-1 fps, -1 frames";
    const struct {
        Lines Output;
        std::string Info;
    } Cases[] = {
        {{"/clips/a.avs: 1920x1080, 24000/1001 fps, 1000 frames"},
         "1920x1080, 24000/1001 fps, 1000 frames"},
        {{"/clips/b.avs: 640x480, 50/2 fps, 10 frames"}, "640x480, 25/1 fps, 10 frames"},
        {{"/clips/b.avs: 640x480, 25 fps, 10 frames"}, "640x480, 25/1 fps, 10 frames"},
        {{"/clips/b.avs: 640x480, 60000/2002 fps, 10 frames"},
         "640x480, 30000/1001 fps, 10 frames"},
        {{"/clips/odd:name::x.avs: 720x576, 25/1 FPS, 3 Frames"}, "720x576, 25/1 fps, 3 frames"},
        {{"C:\\Clips\\a.avs:stream: 720x576, 25/1 fps, 3 frames"}, "720x576, 25/1 fps, 3 frames"},
        {{"720x576,25/1 fps,3 frames"}, "720x576, 25/1 fps, 3 frames"},
        {{"/clips/a.avs: 640x480, 25/1 fps, 0 frames"}, "640x480, 25/1 fps, 0 frames"},
        {{"/c.avs: widexhigh, a/b fps, many frames"}, None},
        {{"/c.avs: 1920x1080x3, 30/1/7 fps, 5 frames"}, "1920x1080, 30/1 fps, 5 frames"},
        {{"/c.avs: -2147483648/-1, -2147483648/-1 fps, 1 frames"},
         "-1x-1, -2147483648/-1 fps, 1 frames"},
        {{"/c.avs: 640x480, -50/2 fps, 1 frames"}, "640x480, -25/1 fps, 1 frames"},
        {{"/c.avs: 640x480, 0/0 fps, 1 frames"}, "640x480, 0/0 fps, 1 frames"},
        {{"/c.avs: 640x480, 50/0 fps, 1 frames"}, "640x480, 1/0 fps, 1 frames"},
        {{"/c.avs: 640x480, 0/5 fps, 1 frames"}, "640x480, 0/1 fps, 1 frames"},
        // Not reports: too few pieces, or the words in the wrong places.
        {{"/c.avs: 640x480, 25 fps, 10"}, None},
        {{"/c.avs: 640x480, 25 kb/s, 10 frames"}, None},
        {{"/c.avs: 640x480, 25 fps, 10 frame"}, None},
        {{"x264 0.164.3095 baee400", "", ""}, None},
        // A later report overwrites; a later non-report leaves it.
        {{"/a.avs: 640x480, 25/1 fps, 10 frames", "/b.avs: 1280x720, 30/1 fps, 20 frames",
          "/b.avs: done"},
         "1280x720, 30/1 fps, 20 frames"},
        // A piece that does not split keeps what an earlier report found.
        {{"/a.avs: 640x480, 25/1 fps, 10 frames", "/b.avs: x720, / fps, 20 frames"},
         "640x480, 25/1 fps, 20 frames"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(Described(AnalyseReport(C.Output)), C.Info) << C.Output.front();
}

TEST(ToolOutput, EuclidGcdWithTruncatingRemainders) {
    const struct {
        int32_t A, B, Gcd;
    } Cases[] = {
        {12, 18, 6},
        {18, 12, 6},
        {24000, 1001, 1},
        {7, 13, 1},
        {-4, 6, 2},
        {6, -4, 2},
        {-6, -4, -2},
        {0, 0, 0},
        {0, 5, 5},
        {5, 0, 5},
        {-5, 0, -5},
        {0, -5, -5},
        {INT32_MIN, -1, -1},
        {-1, INT32_MIN, -1},
        {INT32_MIN, INT32_MIN, INT32_MIN},
        {INT32_MIN, 0, INT32_MIN},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(EuclidGcd(C.A, C.B), C.Gcd) << C.A << ", " << C.B;
}

TEST(ToolOutput, ExamineOutputLine) {
    const struct {
        std::string Line;
        std::string Examined;
        bool Progress;
        int32_t Percent;
    } Cases[] = {
        {"[45.2%] 452/1000 frames, 12.34 fps, 1234.56 kb/s, eta 0:00:44",
         "[45.2%] 452/1000 frames, 12.34 fps, 1234.56 kb/s, eta 0:00:44", true, 45},
        {"   [7.0%] 7/100 frames", "[7.0%] 7/100 frames", true, 7},
        {"[info]: [12.5%] 125/1000 frames", "[12.5%] 125/1000 frames", true, 12},
        {"[INFO]: [3.0%] 3/100 frames", "[3.0%] 3/100 frames", true, 3},
        {"[Info]:[0.0%] 0/100 frames\t", "[0.0%] 0/100 frames", true, 0},
        {"[100.0%] 1000/1000 frames", "[100.0%] 1000/1000 frames", true, 100},
        {"[5%] 5/100 frames", "[5%] 5/100 frames", true, -1},
        {"50%] done", "50%] done", true, -1},
        {"%] then [45.2%]", "%] then [45.2%]", true, -1},
        {"eta [9.9%]", "eta [9.9%]", true, 9},
        // The prefix counts only at the very start of the line.
        {"  [info]: [12.5%] x", "[info]: [12.5%] x", true, -1},
        {"x264 [info]: profile High, level 4.0", "x264 [info]: profile High, level 4.0", false, -1},
        {"[info]: profile High", "profile High", false, -1},
        {"[45.2%", "[45.2%", false, -1},
        {"[info]:   ", "", false, -1},
        {"[info]", "[info]", false, -1},
        {"    ", "", false, -1},
        {"\t \r", "", false, -1},
        {"", "", false, -1},
    };
    for (const auto& C : Cases) {
        const TOutputLine Out = ExamineOutputLine(C.Line);
        EXPECT_EQ(Out.Examined, C.Examined) << C.Line;
        EXPECT_EQ(Out.Progress, C.Progress) << C.Line;
        EXPECT_EQ(Out.Percent, C.Percent) << C.Line;
    }
}

} // namespace
