// Every row of the field table, through each place it drives: a value set
// on the command line is the value the queue file and the history give
// back. A new row with a mismatched flag, key or accessor fails here.

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>

#include "TestKit.h"
#include "Unit_CliOptions.h"
#include "encode/Unit_EncoderArgs.h"
#include "encode/Unit_JobFields.h"
#include "queue/Unit_History.h"
#include "queue/Unit_Queue.h"

namespace {

using namespace qm_test;

// A value that is not the field's default, as its flag takes it; none for
// a field without a flag.
std::string FlagValue(const TJobField& Field) {
    switch (Field.Kind) {
    case TFieldKind::Choice:
        return std::string(Field.Choices.back());
    case TFieldKind::Number:
        return "33.25";
    case TFieldKind::Whole:
        return std::to_string(int32_t(Field.Range.Maximum) - 1);
    case TFieldKind::Text:
        // The track lists take language codes only.
        return Field.Refusal ? "fre,ger" : "--keyint 77";
    case TFieldKind::Name:
        return "/out/\xff name.mkv";
    case TFieldKind::Switch:
        break;
    }
    return {};
}

// A job with every stored field away from its default, bytes that are not
// UTF-8 in the names.
TEncodeJob UnusualJob() {
    TEncodeJob Job;
    for (const TJobField& Field : JobFields()) {
        if (!Field.JsonKey || !Field.Set)
            continue;
        TFieldValue Value;
        Value.Number = Field.Kind == TFieldKind::Choice   ? double(Field.Choices.size() - 1)
                       : Field.Kind == TFieldKind::Switch ? 1
                                                          : 77;
        Value.Text = Field.Kind == TFieldKind::Choice ? std::string(Field.Choices.back())
                                                      : "/in/\xfe " + std::string(Field.JsonKey);
        Field.Set(Job, Value);
    }
    return Job;
}

// queue.json's text for the job alone, its id and time fixed.
std::string QueueText(const TEncodeJob& Job) {
    TQueue Queue;
    Queue.Jobs.push_back(NewQueueJob(Job));
    Queue.Jobs[0].Id = "0123456789abcdef";
    Queue.Jobs[0].Added = "2026-12-14T00:00:00Z";
    return QueueToJson(Queue);
}

void ExpectSameFields(const TEncodeJob& Expected, const TEncodeJob& Read) {
    for (const TJobField& Field : JobFields()) {
        if (!Field.JsonKey || !Field.Get)
            continue;
        SCOPED_TRACE(Field.JsonKey);
        EXPECT_EQ(Field.Get(Read).Number, Field.Get(Expected).Number);
        EXPECT_EQ(Field.Get(Read).Text, Field.Get(Expected).Text);
    }
}

TEST(JobFields, EveryStoredFieldComesBackFromTheQueueAndTheHistory) {
    const TEncodeJob Job = UnusualJob();
    ASSERT_NE(Job.Settings.Preset, TJobSettings().Preset);

    TQueue Queue;
    Queue.Jobs.push_back(NewQueueJob(Job));
    TQueue Read;
    std::string Error;
    ASSERT_TRUE(QueueFromJson(QueueToJson(Queue), Read, Error)) << Error;
    ExpectSameFields(Job, Read.Jobs.at(0));

    TTempDir Dir;
    const std::string History = Dir / "history.jsonl";
    ASSERT_TRUE(AppendHistory(HistoryEntryOf(Job, {}, 1), History));
    const std::vector<THistoryEntry> Entries = ReadHistory(History);
    ASSERT_EQ(Entries.size(), 1u);
    ExpectSameFields(Job, Entries[0]);
}

TEST(JobFields, EveryFlagSetsWhatTheQueueThenHolds) {
    for (const TJobField& Field : JobFields()) {
        if (!Field.Flag)
            continue;
        SCOPED_TRACE(Field.Flag);
        std::vector<std::string> Args = {"in.mkv", Field.Flag};
        if (Field.Kind != TFieldKind::Switch)
            Args.push_back(FlagValue(Field));
        if (Field.Id != TField::Output)
            Args.insert(Args.end(), {"-o", "out.mkv"});
        const TCliParse Parse = ParseCliArguments(Args);
        ASSERT_TRUE(Parse.Options) << Parse.Error;
        const TEncodeJob& Job = Parse.Options->Job;
        const TCliParse Plain = ParseCliArguments({"in.mkv", "-o", "out.mkv"});
        ASSERT_TRUE(Plain.Options);
        EXPECT_NE(QueueText(Job), QueueText(Plain.Options->Job))
            << "the flag changed nothing the queue keeps";
        TQueue Read;
        std::string Error;
        ASSERT_TRUE(QueueFromJson(QueueText(Job), Read, Error)) << Error;
        ExpectSameFields(Job, Read.Jobs.at(0));
    }
}

// A hand-edited file's numbers past any real ones: the job reads and runs
// with the nearest it can hold, not with an overflow.
TEST(JobFields, NumbersPastAnyRealOneAreKeptAtTheNearest) {
    const std::string Text = R"({"version": 1, "jobs": [{"id": "a", "source": "/s.avi",
        "output": "/o.mkv", "state": "waiting", "settings": {"rc_mode": 0,
        "rc_value": 1e300, "pipe_buffer": -1e300}}]})";
    TQueue Queue;
    std::string Error;
    ASSERT_TRUE(QueueFromJson(Text, Queue, Error)) << Error;
    EXPECT_EQ(Queue.Jobs.at(0).Settings.PipeBuffer, INT32_MIN);
    TCommandline Arguments;
    AddEncoderArgs(Arguments, Queue.Jobs[0], {});
    EXPECT_EQ(Arguments.Text(), "--crf 21474836.47 --output /o.mkv");
}

// Files of earlier builds hold none of the track keys: their jobs keep what
// they kept, and "audio": 1 is still the video alone, whatever the keys
// beside it say of the rest.
TEST(JobFields, TrackKeysFollowTheAudioWhereAFileHasNone) {
    const struct {
        const char* Settings;
        TMuxChoice Expected;
    } Cases[] = {
        {R"({"rc_mode": 0})", {"keep", "keep", "keep", "copy"}},
        {R"({"rc_mode": 0, "audio": 1})", {"none", "none", "none", "copy"}},
        {R"({"audio": 1, "subtitle_tracks": "eng", "chapters": "Keep"})",
         {"none", "eng", "keep", "copy"}},
        {R"({"audio_tracks": "first", "audio_codec": 1, "chapters": "None"})",
         {"first", "keep", "none", "aac"}},
        {R"({"audio_tracks": "ger,eng", "subtitle_tracks": "none"})",
         {"ger,eng", "none", "keep", "copy"}},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Settings);
        const std::string Text = std::string(R"({"version": 1, "jobs": [{"id": "a",
            "source": "/s.mkv", "output": "/o.mkv", "state": "waiting", "settings": )") +
                                 Case.Settings + "}]}";
        TQueue Queue;
        std::string Error;
        ASSERT_TRUE(QueueFromJson(Text, Queue, Error)) << Error;
        const TMuxChoice Choice = MuxChoiceOf(Queue.Jobs.at(0).Settings);
        EXPECT_EQ(Choice.Audio, Case.Expected.Audio);
        EXPECT_EQ(Choice.Subtitles, Case.Expected.Subtitles);
        EXPECT_EQ(Choice.Chapters, Case.Expected.Chapters);
        EXPECT_EQ(Choice.AudioCodec, Case.Expected.AudioCodec);
    }
}

// "none" is kept where older builds read it, in "audio"; the window's
// "None" beside a language list is still the video alone.
TEST(JobFields, AudioNoneIsTheStoredAudioMode) {
    const struct {
        std::vector<std::string> Args;
        TAudioMode Audio;
        const char* Tracks;
    } Cases[] = {
        {{"--audio", "none"}, amNone, ""},
        {{"--audio=KEEP"}, amKeep, ""},
        {{"--audio", "GER, eng"}, amKeep, "ger,eng"},
        {{"--audio", "First"}, amKeep, "first"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Args.back());
        std::vector<std::string> Args = {"in.mkv", "-o", "out.mkv"};
        Args.insert(Args.end(), Case.Args.begin(), Case.Args.end());
        const TCliParse Parse = ParseCliArguments(Args);
        ASSERT_TRUE(Parse.Options) << Parse.Error;
        EXPECT_EQ(Parse.Options->Job.Settings.Audio, Case.Audio);
        EXPECT_EQ(Parse.Options->Job.Settings.AudioTracks, Case.Tracks);
    }
    for (const char* Bad : {"german", "ger,", "ger,,eng", "", "first,ger", "g3r"}) {
        SCOPED_TRACE(Bad);
        const TCliParse Parse = ParseCliArguments({"in.mkv", "-o", "out.mkv", "--audio", Bad});
        EXPECT_FALSE(Parse.Options);
        EXPECT_EQ(Parse.Error.rfind("--audio: \"", 0), 0u) << Parse.Error;
    }
    const TCliParse First = ParseCliArguments({"in.mkv", "-o", "o.mkv", "--subtitles", "first"});
    EXPECT_FALSE(First.Options);
}

} // namespace
