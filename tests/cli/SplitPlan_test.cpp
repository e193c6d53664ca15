// Where a split cuts the source: key frames near the even places, the even
// places elsewhere, and never an empty range.

#include <gtest/gtest.h>

#include "encode/Unit_SplitPlan.h"

namespace {

// Collects each range's first frame in order, so that a case's expected cuts can be compared as
// one vector.
std::vector<int64_t> FirstFrames(const std::vector<TFrameRange>& Ranges) {
    std::vector<int64_t> Firsts;
    for (const TFrameRange& Range : Ranges)
        Firsts.push_back(Range.First);
    return Firsts;
}

TEST(SplitPlan, CutsAtNearKeyFramesElseAtEvenPlaces) {
    struct TCase {
        const char* Name;
        int64_t Frames;
        std::vector<int64_t> KeyFrames;
        int32_t Parts;
        std::vector<int64_t> Firsts;
    };
    // Firsts lists where each range begins. The cases expect the even places at Frames times part
    // over Parts, rounded down: for 175 frames in 4 parts, 87.5 gives 87, and the key frames 50
    // and 125 replace 43.75 and 131.25.
    const TCase Cases[] = {
        {"key frames on the even places", 200, {0, 50, 100, 150}, 4, {0, 50, 100, 150}},
        {"near key frames win", 175, {0, 25, 50, 75, 100, 125, 150}, 4, {0, 50, 87, 125}},
        {"no key frames but the first", 100, {0}, 3, {0, 33, 66}},
        {"all key frames", 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 5, {0, 2, 4, 6, 8}},
        {"a key frame before the even place", 100, {0, 48}, 2, {0, 48}},
        {"the nearest of two", 100, {0, 40, 53}, 2, {0, 53}},
        {"two frames a range", 4, {0}, 2, {0, 2}},
        {"odd frames", 7, {0}, 3, {0, 2, 4}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TSourceFrames Frames;
        Frames.Frames = Case.Frames;
        Frames.KeyFrames = Case.KeyFrames;
        const std::vector<TFrameRange> Ranges = PlanSplit(Frames, Case.Parts);
        EXPECT_EQ(FirstFrames(Ranges), Case.Firsts);
        // The ranges must tile the source: each starts where the previous one ended, none is
        // empty, and the last ends at Frames, so no frame is dropped or encoded twice.
        int64_t End = 0;
        for (const TFrameRange& Range : Ranges) {
            EXPECT_EQ(Range.First, End);
            EXPECT_GT(Range.Count, 0);
            End = Range.First + Range.Count;
        }
        EXPECT_EQ(End, Case.Frames);
    }
}

} // namespace
