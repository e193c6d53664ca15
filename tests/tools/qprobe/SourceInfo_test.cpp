// The core's reading of qprobe's document and the summary it makes, on
// documents of the shapes qprobe writes and of older or damaged ones.

#include "encode/Unit_SourceInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A qprobe document as text and the lines SummaryLines must make of it.
struct TSummaryCase {
    const char* Name;
    const char* Document;
    std::vector<std::string> Lines;
};

// In the first row, 5025.4 seconds reads as 1:23:45 (3600 + 23 x 60 + 45 = 5025). An estimated
// count gets "about" and a space between thousands, and unknown interlacing adds nothing. In the
// second row, 24000/1001 shows as 23.976 fps and 59.6 seconds as 1:00.
const TSummaryCase SummaryCases[] = {
    {"LongFileWithEstimatedCount",
     R"({"kind":"media","container":"matroska,webm","container_name":"Matroska / WebM",
         "duration":5025.4,"frames":125000,"frames_estimated":true,"width":1920,"height":1080,
         "display_width":1920,"display_height":1080,"rotation":0,"rate_num":25,"rate_den":1,
         "variable_rate":false,"interlacing":"unknown","audio":[],"subtitles":[]})",
     {"Matroska, 1:23:45, about 125 000 frames", "1920x1080, 25 fps"}},
    {"TurnedStretchedVariableBottomFirst",
     R"({"kind":"media","container":"mov,mp4,m4a,3gp,3g2,mj2","duration":59.6,"frames":1429,
         "width":720,"height":576,"display_width":576,"display_height":1024,"rotation":90,
         "rate_num":24000,"rate_den":1001,"variable_rate":true,"interlacing":"bff",
         "audio":[{"index":1,"language":"und","codec":"pcm_s16le","channels":1,"default":true}],
         "subtitles":[{"index":2,"language":"eng","codec":"mov_text","default":false}]})",
     {"MP4, 1:00, 1 429 frames",
      "720x576 (display 576x1024, turned 90\u00b0), 23.976 fps (variable), interlaced (bottom "
      "field first)",
      "Audio 1: und, PCM, 1 channel (default)", "Subtitle 1: eng, MP4 text"}},
    {"UnknownContainerAndCodecKeepTheirNames",
     R"({"kind":"media","container":"nut","container_name":"NUT","duration":2,"frames":50,
         "width":64,"height":48,"rate_num":25,"rate_den":1,"interlacing":"progressive",
         "audio":[{"index":1,"codec":"wavpack","channels":2}]})",
     {"NUT, 0:02, 50 frames", "64x48, 25 fps, progressive", "Audio 1: und, wavpack, 2 channels"}},
    // Keys of a newer or older qprobe that this reader does not know, and
    // ones it misses, change nothing else.
    {"MissingAndStrangeKeys",
     R"({"kind":"script","width":"wide","frames":7,"future":[1,2]})",
     {"Avisynth script, 0:00, 7 frames", "0x0, ? fps"}},
};

class SummaryTable : public testing::TestWithParam<TSummaryCase> {};

TEST_P(SummaryTable, TheDocumentReadsIntoTheseLines) {
    TSourceFacts Info;
    std::string Error;
    // A readable document must return true; on false, the reason in Error is printed.
    ASSERT_TRUE(SourceInfoOfJson(GetParam().Document, Info, Error)) << Error;
    EXPECT_EQ(SummaryLines(Info), GetParam().Lines);
}

INSTANTIATE_TEST_SUITE_P(Documents, SummaryTable, testing::ValuesIn(SummaryCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(SourceInfoOfJson, TheToolsErrorOrNoDocumentIsTheReason) {
    // The tool's own error sentence is passed on as it stands. No text, a JSON array and a cut-off
    // object all give one general reason.
    const std::pair<const char*, const char*> Cases[] = {
        {R"({"error":"The file holds no video."})", "The file holds no video."},
        {"", "The source's description cannot be read."},
        {"[1,2]", "The source's description cannot be read."},
        {R"({"kind":"media")", "The source's description cannot be read."},
    };
    for (const auto& [Document, Reason] : Cases) {
        TSourceFacts Info;
        std::string Error;
        EXPECT_FALSE(SourceInfoOfJson(Document, Info, Error)) << Document;
        EXPECT_EQ(Error, Reason) << Document;
    }
}

TEST(ReadSourceInfo, AProgramFolderWithoutTheToolIsSaidPlainly) {
    // A program folder without qprobe: the probe is not read, and its error says the tool cannot
    // be started.
    const TSourceProbe Probe = ReadSourceInfo("/nonexistent-folder", "/etc/hostname", "");
    EXPECT_FALSE(Probe.Read);
    EXPECT_EQ(Probe.Error, "qprobe cannot be started.");
}

} // namespace
