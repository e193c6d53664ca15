// The saved queue and the history: files as other processes and releases
// leave them, a writer killed halfway, several writers at once, and the
// folder batch's plan on a real tree.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>

#include "TestKit.h"
#include "encode/Unit_EncoderArgs.h"
#include "queue/Unit_FolderBatch.h"
#include "queue/Unit_History.h"
#include "queue/Unit_QueueStore.h"
#include "queue/Unit_QueueRunner.h"
#include "support/Unit_Text.h"

namespace {

using namespace qm_test;

// Builds a waiting job whose settings differ from the defaults (two-pass rate control, a value of
// 1500, fixed params), so the saved files have real settings to carry. Name "one" gives source
// /videos/one.avi and output /out/one.mkv, which the killed-writer test checks later.
TQueueJob SampleJob(const std::string& Name) {
    TJobSettings Settings;
    Settings.RCMode = rcTwoPass;
    Settings.RCValue = 1500;
    Settings.Params = "--keyint 48";
    return NewQueueJob({"/videos/" + Name + ".avi", "/out/" + Name + ".mkv", Settings});
}

// The store keeps one file per job under "jobs". For example, id "a1" gives <dir>/jobs/a1.json;
// tests read these files to see what was actually written.
std::string JobFile(const TTempDir& Dir, const std::string& Id) {
    return Dir / ("jobs/" + Id + ".json");
}

// The first name in Folder that starts with Prefix; "" for none.
std::string NameStarting(const fs::path& Folder, const std::string& Prefix) {
    // Returns the full path of the first match in the order FolderContents gives. The callers
    // expect at most one file with the prefix at that point.
    for (const std::string& Name : FolderContents(Folder))
        if (Name.rfind(Prefix, 0) == 0)
            return (Folder / Name).string();
    return {};
}

// Keeps queue order, so comparing the result with a vector checks both order and membership.
std::vector<std::string> IdsOf(const TQueue& Queue) {
    std::vector<std::string> Ids;
    for (const TQueueJob& Job : Queue.Jobs)
        Ids.push_back(Job.Id);
    return Ids;
}

// An earlier build's queue.json: every job with its state and the keys
// this build does not know, in its order; the file stays beside under
// another name, and one that such a build writes later joins the queue.
TEST(QueueStore, AnEarlierQueueFileIsTakenOverWhole) {
    TTempDir Dir;
    const std::string Old = Dir / "queue.json";
    const std::string Text = R"({"version": 1, "owner": {"name": "x"}, "jobs": [
        {"id": "a1", "source": "/s.avi", "output": "/o.mkv", "color": "red",
         "settings": {"rc_mode": 0, "rc_value": 21.5, "preset": "Slow", "tune": "Film",
                      "profile": "Main", "params": "", "x64": true, "pipe_buffer": 8,
                      "future": [1, 2]},
         "state": "waiting", "first_pass_done": false, "added": "2026-12-13T16:30:00Z"},
        {"id": "b2", "source": "/t.avi", "output": "/p.mkv", "settings": {}, "state": "failed",
         "finished": "2026-12-13T16:40:00Z"},
        {"id": "c3", "source": "/u.avi", "output": "/q.mkv", "settings": {},
         "state": "completed", "finished": "2026-12-13T16:50:00Z"}]})";
    ASSERT_TRUE(WriteFile(Old, Text));
    TQueueStore Store(Dir.Path());
    const TQueue Queue = Store.Load();
    // ASSERT rather than EXPECT, because the lines below index Jobs[0] to Jobs[2].
    ASSERT_EQ(IdsOf(Queue), (std::vector<std::string>{"a1", "b2", "c3"}));
    EXPECT_EQ(Queue.Jobs[0].State, TJobState::Waiting);
    EXPECT_EQ(Queue.Jobs[1].State, TJobState::Failed);
    EXPECT_EQ(Queue.Jobs[1].Finished, "2026-12-13T16:40:00Z");
    EXPECT_EQ(Queue.Jobs[2].State, TJobState::Completed);
    EXPECT_EQ(Queue.Jobs[0].Settings.RCValue, 21.5);
    EXPECT_EQ(Queue.Jobs[0].Settings.Preset, "Slow");
    EXPECT_TRUE(Queue.Jobs[0].Settings.PipeRoute);
    // Written before the audio choice existed: the audio is kept.
    EXPECT_EQ(Queue.Jobs[0].Settings.Audio, amKeep);
    EXPECT_FALSE(fs::exists(Old));
    EXPECT_EQ(ReadFile(NameStarting(Dir.Path(), "queue.json.taken-over-")), Text);
    // Taking over an earlier file is not reported as a problem: no message is queued.
    EXPECT_TRUE(Store.TakeMessages().empty());

    // The callback returns true, and the saved file for a1 is then searched for the unknown job
    // key and the unknown settings key alongside the new state.
    ASSERT_TRUE(Store.UpdateJob("a1", [](TQueueJob& Job) {
        Job.State = TJobState::Completed;
        Job.Finished = "2026-12-13T17:00:00Z";
        return true;
    }));
    const std::string Saved = ReadFile(JobFile(Dir, "a1"));
    for (const char* Kept : {R"("color": "red")", R"("future": [)", R"("state": "completed")",
                             R"("finished": "2026-12-13T17:00:00Z")"})
        EXPECT_NE(Saved.find(Kept), std::string::npos) << Kept << "\n" << Saved;

    // A queue.json that appears after the takeover is merged too. Its job d4 is appended after a1,
    // b2 and c3, and the file is moved away again.
    ASSERT_TRUE(WriteFile(Old, R"({"version": 1, "jobs": [{"id": "d4", "source": "/v.avi",
        "output": "/r.mkv", "settings": {}, "state": "waiting"}]})"));
    EXPECT_EQ(IdsOf(Store.Load()), (std::vector<std::string>{"a1", "b2", "c3", "d4"}));
    EXPECT_FALSE(fs::exists(Old));
}

TEST(QueueStore, SetsAsideWhatItCannotRead) {
    // Each case fails a different check: text that is not JSON, a version other than 1, "jobs" as
    // an object, an unknown state, a top-level array, and nesting 100000 levels deep.
    const std::string Cases[] = {
        "{not json",
        R"({"version": 2, "jobs": []})",
        R"({"version": 1, "jobs": {}})",
        R"({"version": 1, "jobs": [{"id": "a", "source": "s", "output": "o",
            "settings": {}, "state": "sleeping"}]})",
        R"([1, 2])",
        // Deeper than any real file: the reader's recursion would overflow.
        R"({"version": 1, "jobs": [], "x": )" + std::string(100000, '[') +
            std::string(100000, ']') + "}",
    };
    // Each case gets a fresh folder, so an aside copy left by one case cannot be found by the
    // next.
    for (const std::string& Bad : Cases) {
        SCOPED_TRACE(Bad);
        TTempDir Dir;
        const std::string Path = Dir / "queue.json";
        ASSERT_TRUE(WriteFile(Path, Bad));
        TQueueStore Store(Dir.Path());
        // An unreadable file yields an empty queue rather than a failed load.
        EXPECT_TRUE(Store.Load().Jobs.empty());
        const std::vector<std::string> Messages = Store.TakeMessages();
        ASSERT_EQ(Messages.size(), 1u);
        // rfind with position 0 is a starts-with test; the text after ".unreadable-" varies from
        // run to run, so only the prefix is compared.
        EXPECT_EQ(Messages[0].rfind("The queue file could not be read and was moved to " + Path +
                                        ".unreadable-",
                                    0),
                  0u)
            << Messages[0];
        // Finds the aside copy and checks it holds the bad text unchanged; the original path must
        // then be gone, so the next load starts empty.
        std::string Aside;
        for (const std::string& Name : FolderContents(Dir.Path()))
            if (Name.rfind("queue.json.unreadable-", 0) == 0)
                Aside = Dir / Name;
        EXPECT_EQ(ReadFile(Aside), Bad);
        EXPECT_FALSE(fs::exists(Path));
    }
}

// A job file that cannot be read goes aside; the other jobs still count.
TEST(QueueStore, SetsAsideAJobFileItCannotRead) {
    // The second case has a valid state but no "order" key, and the third has "order" but the
    // unknown state "sleeping". Both are expected to be set aside like the text that is not JSON.
    const std::string Cases[] = {
        "{not json",
        R"({"id": "x", "source": "s", "output": "o", "settings": {}, "state": "waiting"})",
        R"({"id": "x", "source": "s", "output": "o", "settings": {}, "state": "sleeping",
            "order": 1})",
    };
    for (const std::string& Bad : Cases) {
        SCOPED_TRACE(Bad);
        TTempDir Dir;
        TQueueStore Store(Dir.Path());
        ASSERT_TRUE(Store.Update([](TQueue& Queue) { Queue.Jobs.push_back(SampleJob("good")); }));
        const std::string Path = JobFile(Dir, "x");
        ASSERT_TRUE(WriteFile(Path, Bad));
        // A count of 1 means the bad file added no job and did not stop the good one from loading.
        EXPECT_EQ(Store.Load().Jobs.size(), 1u);
        const std::vector<std::string> Messages = Store.TakeMessages();
        ASSERT_EQ(Messages.size(), 1u);
        EXPECT_EQ(Messages[0].rfind("The job file could not be read and was moved to " + Path +
                                        ".unreadable-",
                                    0),
                  0u)
            << Messages[0];
        // The aside copy stays in the jobs folder as x.json.unreadable-<suffix>, with the bad text
        // unchanged.
        EXPECT_EQ(ReadFile(NameStarting(Dir / "jobs", "x.json.unreadable-")), Bad);
    }
}

// A writer killed between writing the new files and renaming them leaves
// every job as it was; its stray new files are no jobs.
TEST(QueueStore, AWriterKilledBeforeTheRenameLeavesTheJobsAsTheyWere) {
    TTempDir Dir;
    TQueueStore Store(Dir.Path());
    ASSERT_TRUE(Store.Update([](TQueue& Queue) { Queue.Jobs.push_back(SampleJob("one")); }));
    const std::string One = Store.Load().Jobs.at(0).Id;
    const std::string Before = ReadFile(JobFile(Dir, One));
    const pid_t Child = ::fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        TQueueStore Writer(Dir.Path());
        // The hook runs after the new files are written and before they are renamed into place.
        // SIGKILL there ends the process with no cleanup, so the _exit below is never reached.
        Writer.BeforeRename = [] { ::raise(SIGKILL); };
        Writer.Update([](TQueue& Queue) {
            Queue.Jobs[0].State = TJobState::Completed;
            Queue.Jobs.push_back(SampleJob("two"));
        });
        ::_exit(0);
    }
    int Status = 0;
    ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
    // WIFSIGNALED confirms the child died at the hook rather than finishing its update.
    ASSERT_TRUE(WIFSIGNALED(Status));
    EXPECT_EQ(ReadFile(JobFile(Dir, One)), Before);
    const TQueue After = Store.Load();
    // One job: the new file for job "two" was never renamed, so it is not read as a job, and job
    // one keeps its old state.
    ASSERT_EQ(After.Jobs.size(), 1u);
    EXPECT_EQ(After.Jobs[0].OutputFile, "/out/one.mkv");
    EXPECT_EQ(After.Jobs[0].State, TJobState::Waiting);
    // The lock died with the writer: the next change goes through.
    EXPECT_TRUE(Store.Update([](TQueue& Queue) { Queue.Jobs.push_back(SampleJob("three")); }));
    // Two jobs, "one" and "three": the change after the kill was saved in full.
    EXPECT_EQ(Store.Load().Jobs.size(), 2u);
}

TEST(QueueStore, WritersInSeveralProcessesLoseNothing) {
    TTempDir Dir;
    const std::string Path = Dir.Path();
    constexpr int Writers = 4;
    constexpr int JobsEach = 10;
    std::vector<pid_t> Children;
    for (int W = 0; W < Writers; ++W) {
        const pid_t Child = ::fork();
        ASSERT_GE(Child, 0);
        if (Child == 0) {
            TQueueStore Store(Path);
            bool Ok = true;
            // Update is on the left of &&, so it still runs after an earlier failure, and Ok stays
            // false once any call has failed.
            for (int J = 0; J < JobsEach; ++J)
                Ok = Store.Update([&](TQueue& Queue) {
                    Queue.Jobs.push_back(SampleJob(std::to_string(W) + "-" + std::to_string(J)));
                }) && Ok;
            ::_exit(Ok ? 0 : 1);
        }
        Children.push_back(Child);
    }
    // Every child must exit 0, meaning each of its Update calls returned true; a child that is
    // killed or fails any Update fails the test.
    for (const pid_t Child : Children) {
        int Status = 0;
        ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
        EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
    }
    TQueueStore Store(Path);
    const TQueue Queue = Store.Load();
    EXPECT_EQ(Queue.Jobs.size(), size_t(Writers * JobsEach));
    std::set<std::string> Ids;
    for (const TQueueJob& Job : Queue.Jobs)
        Ids.insert(Job.Id);
    EXPECT_EQ(Ids.size(), Queue.Jobs.size());
}

TEST(QueueRunLock, OneHolderAtATime) {
    TTempDir Dir;
    const std::string Path = Dir.Path();
    auto First = std::make_unique<TQueueRunLock>(Path);
    ASSERT_TRUE(First->TryAcquire());
    TQueueRunLock Second(Path);
    // A second lock on the same folder fails while the first is held, even within one process.
    EXPECT_FALSE(Second.TryAcquire());
    First.reset();
    EXPECT_TRUE(Second.TryAcquire());
}

TEST(History, AppendsWholeLinesAndSkipsBadOnes) {
    TTempDir Dir;
    const std::string Path = Dir / "history.jsonl";
    THistoryEntry Entry;
    Entry.Time = "2026-12-13T16:30:00Z";
    // A non-ASCII name checks that the history line keeps the bytes of the path.
    Entry.SourceFile = "/v/clip é.avi";
    Entry.OutputFile = "/v/clip é.mkv";
    Entry.Settings.RCMode = rcCRF;
    Entry.Settings.RCValue = 21.5;
    Entry.X264Revision = "3095";
    Entry.Frames = 30;
    Entry.Fps = 250.5;
    Entry.Kbps = 312.25;
    Entry.Size = 4096;
    Entry.Result = "completed";
    Entry.Seconds = 1.5;
    ASSERT_TRUE(AppendHistory(Entry, Path));
    { std::ofstream(Path, std::ios::app) << "{\"torn\": \nnot json at all\n"; }
    Entry.Result = "failed";
    ASSERT_TRUE(AppendHistory(Entry, Path));
    // Two entries: both bad lines are skipped, and the good lines on either side are still read.
    const std::vector<THistoryEntry> Read = ReadHistory(Path);
    ASSERT_EQ(Read.size(), 2u);
    EXPECT_EQ(Read[0].Result, "completed");
    EXPECT_EQ(Read[1].Result, "failed");
    EXPECT_EQ(Read[0].SourceFile, Entry.SourceFile);
    EXPECT_EQ(Read[0].Settings.RCValue, 21.5);
    EXPECT_EQ(Read[0].Frames, 30);
    EXPECT_EQ(Read[0].Kbps, 312.25);
    EXPECT_EQ(Read[0].X264Revision, "3095");
    // A history file that does not exist reads as empty.
    EXPECT_TRUE(ReadHistory(Dir / "none.jsonl").empty());
}

// The revision comes from the runs' outcomes, whose logs need not name it;
// the last run that knew it wins.
TEST(History, TheRevisionIsTheRunsOwnEvenWhenTheLogNamesNone) {
    // -1 leaves the revision unknown and yields "". A later -1 does not erase an earlier 3095, and
    // of 1647 then 3095 the later one wins.
    const struct {
        std::vector<int32_t> Revisions;
        std::string Expected;
    } Cases[] = {
        {{3095}, "3095"},
        {{-1}, ""},
        {{3095, -1}, "3095"},
        {{1647, 3095}, "3095"},
    };
    for (const auto& Case : Cases) {
        TWorkflowResult Result;
        for (const int32_t Revision : Case.Revisions) {
            TRunOutcome Run;
            Run.Result = encCompleted;
            // The log lines name no revision, so the entry's revision can only come from each
            // run's X264Revision field.
            Run.Log = {"Source: /s", "encoded 5 frames"};
            Run.X264Revision = Revision;
            Result.Runs.push_back(Run);
        }
        EXPECT_EQ(HistoryEntryOf({"/s", "/o", {}}, Result, 1).X264Revision, Case.Expected)
            << Case.Expected;
    }
}

TEST(FolderBatch, MirrorsTheTreeAndSkipsTakenOutputs) {
    TTempDir Dir;
    const fs::path In = Dir.Path() / "in";
    const fs::path Out = Dir.Path() / "out";
    // Beside plain videos there are a text file, two sources with the same stem ("twice"), one
    // whose output already exists ("old"), and one whose output is already queued ("queued").
    for (const char* Name : {"b.avi", "A.MP4", "sub/Ünï côde.mkv", "sub/deep/s.avs", "notes.txt",
                             "twice.avi", "twice.mov", "old.avi", "queued.wmv"})
        ASSERT_TRUE(WriteFile((In / Name).string(), "x"));
    ASSERT_TRUE(WriteFile((Out / "old.mkv").string(), "made before"));
    // A folder link back up must not make the walk loop.
    fs::create_directory_symlink(In, In / "sub" / "loop");
    // With the third argument true, subfolders are mirrored under Out. The last argument lists
    // outputs already taken by the queue, so queued.wmv is skipped.
    const TFolderBatch Batch =
        PlanFolderBatch(In.string(), Out.string(), true, "mkv", {(Out / "queued.mkv").string()});
    std::vector<std::pair<std::string, std::string>> Expected;
    // The expected order is byte order. "A.MP4" comes before "b.avi" because capitals sort first,
    // and "sub/deep" comes before "sub/Ünï" because 'd' sorts before the first byte of 'Ü'.
    // twice.avi wins over twice.mov because 'a' sorts before 'm'. The .mkv source keeps its name.
    // The loop link is not walked into.
    for (const auto& [Source, Output] :
         std::vector<std::pair<const char*, const char*>>{{"A.MP4", "A.mkv"},
                                                          {"b.avi", "b.mkv"},
                                                          {"sub/deep/s.avs", "sub/deep/s.mkv"},
                                                          {"sub/Ünï côde.mkv", "sub/Ünï côde.mkv"},
                                                          {"twice.avi", "twice.mkv"}})
        Expected.emplace_back((In / Source).string(), (Out / Output).string());
    EXPECT_EQ(Batch.Jobs, Expected);
    // Skipped lists the output paths that blocked a source, in the same sorted order: one already
    // on disk, one already queued, and one planned twice.
    EXPECT_EQ(Batch.Skipped,
              (std::vector<std::string>{(Out / "old.mkv").string(), (Out / "queued.mkv").string(),
                                        (Out / "twice.mkv").string()}));
    // Planning makes no folder.
    EXPECT_FALSE(fs::exists(Out / "sub"));

    // With false, only the top folder is planned: A, b, old, queued and twice.avi, five jobs. Only
    // twice.264 is skipped, because no old.264 exists and the taken list is empty.
    const TFolderBatch Flat = PlanFolderBatch(In.string(), Out.string(), false, "264", {});
    ASSERT_EQ(Flat.Jobs.size(), 5u);
    EXPECT_EQ(Flat.Jobs[0].second, (Out / "A.264").string());
    EXPECT_EQ(Flat.Skipped, std::vector<std::string>{(Out / "twice.264").string()});
}

// The camera's and the web's files join the batch in any case, and MP4 is
// one of its containers.
TEST(FolderBatch, TakesCameraAndWebFilesIntoMp4) {
    TTempDir Dir;
    const fs::path In = Dir.Path() / "in";
    const fs::path Out = Dir.Path() / "out";
    // Extensions match in any case (MTS, WebM, webm); notes.mts.txt ends in .txt and is left out.
    for (const char* Name : {"00001.MTS", "clip.webm", "Other.WebM", "notes.mts.txt"})
        ASSERT_TRUE(WriteFile((In / Name).string(), "x"));
    const TFolderBatch Batch = PlanFolderBatch(In.string(), Out.string(), false, "mp4", {});
    std::vector<std::pair<std::string, std::string>> Expected;
    for (const auto& [Source, Output] : std::vector<std::pair<const char*, const char*>>{
             {"00001.MTS", "00001.mp4"}, {"Other.WebM", "Other.mp4"}, {"clip.webm", "clip.mp4"}})
        Expected.emplace_back((In / Source).string(), (Out / Output).string());
    // Byte order again: a digit sorts before a capital, and a capital before a small letter.
    EXPECT_EQ(Batch.Jobs, Expected);
}

// Linux names are bytes: every one comes back as it went in, and the file
// stays strict UTF-8 JSON of version 1 that a reader of "source" alone can
// still show.
TEST(QueueNames, AnyBytesRoundTripThroughQueueAndHistory) {
    const std::string Names[] = {
        "/v/caf\xe9.mkv", "/v/tab\there.avi", "/v/new\nline.avi",     "/v/Ünï côde.mkv",
        "/v/\xff\xfe",    "/v/cut \xc3",      "/v/overlong \xc0\xaf", "/v/surrogate \xed\xa0\x80"};
    for (const std::string& Name : Names) {
        SCOPED_TRACE(Name);
        TTempDir Dir;
        TJobSettings Settings;
        // The name also goes into the params, so byte-exact settings are checked as well as paths.
        Settings.Params = "--title " + Name;
        const TQueueJob Job = NewQueueJob({Name, Name + ".out", Settings});
        TQueueStore Store(Dir.Path());
        ASSERT_TRUE(Store.Update([&](TQueue& Queue) { Queue.Jobs.push_back(Job); }));
        const TQueue Read = Store.Load();
        ASSERT_EQ(Read.Jobs.size(), 1u);
        EXPECT_EQ(Read.Jobs[0].SourceFile, Name);
        EXPECT_EQ(Read.Jobs[0].OutputFile, Name + ".out");
        EXPECT_EQ(Read.Jobs[0].Settings.Params, Settings.Params);
        // The extra byte keys are read as known keys; none are carried through as unknown ones.
        EXPECT_TRUE(Read.Jobs[0].UnknownKeys.empty()) << Read.Jobs[0].UnknownKeys;

        const nlohmann::json Saved = nlohmann::json::parse(ReadFile(JobFile(Dir, Job.Id)));
        // "source" holds the readable form of the name. "source_bytes" and settings "params_bytes"
        // are expected only when the name is not valid UTF-8, and the load restores the exact
        // bytes from them.
        EXPECT_EQ(Saved["source"], ReadableUtf8(Name));
        EXPECT_EQ(Saved.contains("source_bytes"), !IsValidUtf8(Name));
        EXPECT_EQ(Saved["settings"].contains("params_bytes"), !IsValidUtf8(Name));

        // Builds the history entry from an empty result, so the check is on the byte round trip
        // through the history file alone.
        THistoryEntry Entry = HistoryEntryOf({Name, Name + ".out", Settings}, {}, 1);
        ASSERT_TRUE(AppendHistory(Entry, Dir / "history.jsonl"));
        const std::vector<THistoryEntry> Lines = ReadHistory(Dir / "history.jsonl");
        ASSERT_EQ(Lines.size(), 1u);
        EXPECT_EQ(Lines[0].SourceFile, Name);
        EXPECT_EQ(Lines[0].OutputFile, Name + ".out");
        EXPECT_EQ(Lines[0].Settings.Params, Settings.Params);
    }
}

// The bytes count only while they still read as the name beside them: a
// name edited by hand wins over stale bytes.
TEST(QueueNames, BytesThatNoLongerMatchTheNameGiveWay) {
    const struct {
        const char* Bytes;
        std::string Expected;
    } Cases[] = {
        {"L3YvY2Fm6S5ta3Y=", "/v/caf\xe9.mkv"},     // matches "/v/caf\uFFFD.mkv"
        {"L3Yvb3RoZXI=", "/v/caf\xef\xbf\xbd.mkv"}, // "/v/other": stale
        {"not base64!", "/v/caf\xef\xbf\xbd.mkv"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Bytes);
        const std::string Text = std::string(R"({"version": 1, "jobs": [{"id": "a",
            "source": "/v/caf\ufffd.mkv", "source_bytes": ")") +
                                 Case.Bytes + R"(",
            "output": "/o.mkv", "settings": {}, "state": "waiting"}]})";
        TQueue Queue;
        std::string Error;
        // Parses the text straight into a queue, with no store or files; on failure, Error
        // explains why.
        ASSERT_TRUE(QueueFromJson(Text, Queue, Error)) << Error;
        EXPECT_EQ(Queue.Jobs[0].SourceFile, Case.Expected);
    }
}

// A copied entry must not make two jobs share one state.
TEST(QueueStore, JobsWithACopiedIdGetIdsOfTheirOwn) {
    TTempDir Dir;
    const std::string Path = Dir / "queue.json";
    const auto JobText = [](const char* Id, const char* Name) {
        return std::string(R"({"id": ")") + Id + R"(", "source": "/)" + Name +
               R"(.avi", "output": "/)" + Name + R"(.mkv", "settings": {}, "state": "waiting"})";
    };
    // Four jobs with ids a, a, a-2, a. The first keeps "a". The second would take "a-2", but a
    // later entry already holds it, so it gets "a-3". The fourth gets "a-4".
    ASSERT_TRUE(WriteFile(Path, R"({"version": 1, "jobs": [)" + JobText("a", "1") + "," +
                                    JobText("a", "2") + "," + JobText("a-2", "3") + "," +
                                    JobText("a", "4") + "]}"));
    TQueueStore Store(Dir.Path());
    std::vector<std::string> Ids;
    for (const TQueueJob& Job : Store.Load().Jobs)
        Ids.push_back(Job.Id);
    EXPECT_EQ(Ids, (std::vector<std::string>{"a", "a-3", "a-2", "a-4"}));
    EXPECT_EQ(Store.TakeMessages(),
              std::vector<std::string>{"Jobs in the queue file had the id of an earlier job and "
                                       "were given new ids: a -> a-3, a -> a-4."});
    // The next save writes them; reading again renames nothing.
    ASSERT_TRUE(Store.Update([](TQueue&) {}));
    Store.TakeMessages();
    // The second job keeps "a-3", and no new rename message follows: the saved files no longer
    // repeat an id.
    EXPECT_EQ(Store.Load().Jobs[1].Id, "a-3");
    EXPECT_TRUE(Store.TakeMessages().empty());
}

// What stands where queue.json should be: nothing may hang the reader or
// exhaust its memory, and it is moved aside as a malformed file is.
TEST(QueueStore, SetsAsideWhatIsNoRegularFileOrTooLarge) {
    const struct {
        const char* Name;
        std::function<void(const std::string&)> Make;
        std::string Reason;
    } Cases[] = {
        {"fifo", [](const std::string& Path) { ASSERT_EQ(::mkfifo(Path.c_str(), 0600), 0); },
         "(it is a FIFO, not a regular file)"},
        {"device", [](const std::string& Path) { fs::create_symlink("/dev/zero", Path); },
         "(it is a device, not a regular file)"},
        {"huge",
         [](const std::string& Path) {
             // Seeking to 300 << 20 and writing one byte makes a sparse file of 314,572,801 bytes
             // with almost no data on disk. The expected message shows it as 314.6 MB.
             std::ofstream(Path, std::ios::binary).seekp(300 << 20).put('}');
         },
         "(it is 314.6 MB, more than the 268.4 MB such a file can hold)"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TTempDir Dir;
        const std::string Path = Dir / "queue.json";
        Case.Make(Path);
        TQueueStore Store(Dir.Path());
        EXPECT_TRUE(Store.Load().Jobs.empty());
        const std::vector<std::string> Messages = Store.TakeMessages();
        ASSERT_EQ(Messages.size(), 1u);
        // find rather than a prefix match, because the reason follows the path inside the same
        // message.
        EXPECT_NE(Messages[0].find("was moved to " + Path + ".unreadable-"), std::string::npos)
            << Messages[0];
        EXPECT_NE(Messages[0].find(Case.Reason), std::string::npos) << Messages[0];
        // symlink_status tests the link itself, so the device link must have been moved, not
        // merely found to point elsewhere.
        EXPECT_FALSE(fs::exists(fs::symlink_status(Path)));
        // Once the entry is moved away, a change saves normally in the freed place.
        EXPECT_TRUE(Store.Update([](TQueue& Queue) { Queue.Jobs.push_back(SampleJob("new")); }));
    }
}

TEST(History, AFifoOrDeviceInItsPlaceNeitherHangsNorCounts) {
    TTempDir Dir;
    const std::string Fifo = Dir / "fifo.jsonl";
    ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
    const std::string Device = Dir / "device.jsonl";
    fs::create_symlink("/dev/zero", Device);
    // For a FIFO and a link to a device alike, reading yields nothing plus a problem that names
    // the file type, and appending returns false.
    for (const std::string& Path : {Fifo, Device}) {
        SCOPED_TRACE(Path);
        std::string Problem;
        EXPECT_TRUE(ReadHistory(Path, &Problem).empty());
        EXPECT_NE(Problem.find("not a regular file"), std::string::npos) << Problem;
        EXPECT_FALSE(AppendHistory(HistoryEntryOf({"/s", "/o", {}}, {}, 1), Path));
    }
}

// Plays back the given results, one per run; a run beyond them fails.
class TQueuePlaybackHost : public TRunHost {
  public:
    // Results are consumed front first, one per Run call.
    explicit TQueuePlaybackHost(std::deque<TEncodeResult> Results) : Results(std::move(Results)) {}
    TRunOutcome Run(const TRunRequest& Request) override {
        // Records each run's source in order, so tests can check which jobs ran and how often.
        Runs.push_back(Request.Job.SourceFile);
        TRunOutcome Outcome;
        // Once the results run out, every further run is played as encFailed.
        Outcome.Result = Results.empty() ? encFailed : Results.front();
        if (!Results.empty())
            Results.pop_front();
        Outcome.Log = {"run"};
        return Outcome;
    }
    // Pause returns at once, so the runner never really waits.
    void Pause(std::chrono::milliseconds) override {}
    std::vector<std::string> Runs;

  private:
    std::deque<TEncodeResult> Results;
};

// Forks a child that runs the queue with one completed result and kills itself at a chosen point
// of the job's end. It returns the signal that ended the child, or -1 if the child exited.
int RunQueueUntilKilled(const std::string& QueuePath, const std::string& HistoryPath,
                        bool AfterTheHistoryLine) {
    const pid_t Child = ::fork();
    if (Child == 0) {
        TQueueStore Store(QueuePath);
        TQueuePlaybackHost Host({encCompleted});
        TQueueRunEvents Events;
        // The run has ended; next come the history line and the state.
        Events.RunObserver = [&](const TRunRequest&, const TRunOutcome&) {
            // Killing here stops the child before the history line and before the state save.
            // Otherwise the kill waits for the next rename of a state file.
            if (!AfterTheHistoryLine)
                ::raise(SIGKILL);
            Store.BeforeRename = [] { ::raise(SIGKILL); };
        };
        RunQueue(Store, Host, Events, {HistoryPath});
        ::_exit(0);
    }
    int Status = 0;
    ::waitpid(Child, &Status, 0);
    return WIFSIGNALED(Status) ? WTERMSIG(Status) : -1;
}

// The queue and the history agree after a kill at any point of a job's end:
// a job whose line was written is not run again, one whose line was not is.
TEST(QueueRunner, StateAndHistoryAgreeAfterAKillAtTheJobsEnd) {
    const struct {
        bool AfterTheHistoryLine;
        std::vector<std::string> RunsAfter;
    } Cases[] = {{true, {}}, {false, {"/videos/one.avi"}}};
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.AfterTheHistoryLine);
        TTempDir Dir;
        const std::string QueuePath = Dir.Path();
        const std::string HistoryPath = Dir / "history.jsonl";
        TJobSettings Settings;
        TQueueStore Store(QueuePath);
        ASSERT_TRUE(Store.Update([&](TQueue& Queue) {
            Queue.Jobs.push_back(NewQueueJob({"/videos/one.avi", Dir / "one.mkv", Settings}));
        }));
        // SIGKILL shows the child died at the chosen point rather than finishing normally.
        ASSERT_EQ(RunQueueUntilKilled(QueuePath, HistoryPath, Case.AfterTheHistoryLine), SIGKILL);
        // The state save never finished, so the job is still Running with a dead holder.
        EXPECT_EQ(Store.Load().Jobs[0].State, TJobState::Running);

        TQueuePlaybackHost Host({encCompleted});
        // A new runner takes the Running job whose holder is gone. It either finishes it from the
        // line already written or runs it again.
        EXPECT_EQ(RunQueue(Store, Host, {}, {HistoryPath}), TQueueRunResult::Completed);
        EXPECT_EQ(Host.Runs, Case.RunsAfter);
        const TQueueJob Job = Store.Load().Jobs[0];
        EXPECT_EQ(Job.State, TJobState::Completed);
        const std::vector<THistoryEntry> Lines = ReadHistory(HistoryPath);
        // Exactly one history line in both cases: the kill after the line leads to no second line,
        // and the kill before it leads to the single line of the repeated run.
        ASSERT_EQ(Lines.size(), 1u);
        EXPECT_EQ(Lines[0].Result, "completed");
        // Job id, run id and finish time tie the one line to the state the job ended in.
        EXPECT_EQ(Lines[0].JobId, Job.Id);
        EXPECT_EQ(Lines[0].RunId, Job.RunId);
        EXPECT_EQ(Job.Finished, Lines[0].Time);
    }
}

// Runs Check in a child that cannot write Folder (as nobody when the tests
// run as root) and returns what it wrote to its pipe.
std::string AsUserWhoCannotWrite(const std::function<std::string()>& Check) {
    int Pipe[2];
    if (::pipe(Pipe) != 0)
        return "no pipe";
    const pid_t Child = ::fork();
    if (Child == 0) {
        ::close(Pipe[0]);
        // The group is changed before the user, because after setuid the process could no longer
        // change its group. If either call fails, the child exits without writing anything.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(1);
        const std::string Text = Check();
        const bool Written = ::write(Pipe[1], Text.data(), Text.size()) == ssize_t(Text.size());
        ::_exit(Written ? 0 : 1);
    }
    ::close(Pipe[1]);
    std::string Text;
    char Buffer[4096];
    // Reads until end of file, which comes when the child's end of the pipe closes as it exits.
    for (ssize_t N; (N = ::read(Pipe[0], Buffer, sizeof Buffer)) > 0;)
        Text.append(Buffer, size_t(N));
    ::close(Pipe[0]);
    ::waitpid(Child, nullptr, 0);
    return Text;
}

// A state folder nobody may write: the queue still lists, and a change or
// a run says that the folder cannot be written rather than that another
// process runs the queue.
TEST(QueueStore, AFolderThatCannotBeWrittenIsNamed) {
    // The first case has no lock file, which would have to be created in the read-only folder. The
    // second has a lock file the other user may read but not write.
    for (const bool LockFileExists : {false, true}) {
        SCOPED_TRACE(LockFileExists);
        TTempDir Dir;
        const std::string Folder = Dir / "state";
        const std::string Path = Folder;
        // The store is made before its folder exists; the folder is created next, and the first
        // Update succeeds.
        TQueueStore Writer(Path);
        fs::create_directory(Folder);
        ASSERT_TRUE(Writer.Update([](TQueue& Queue) { Queue.Jobs.push_back(SampleJob("one")); }));
        if (!LockFileExists)
            fs::remove(Folder + "/queue.lock");
        else
            ::chmod((Folder + "/queue.lock").c_str(), 0644);
        // Files readable by all, with the jobs folder, the state folder and its parent open for
        // reading and entering, so the other user can list the queue but write nowhere.
        for (const std::string& Name : FolderContents(Folder + "/jobs"))
            ::chmod((Folder + "/jobs/" + Name).c_str(), 0644);
        ::chmod((Folder + "/jobs").c_str(), 0555);
        ::chmod(Dir.Path().c_str(), 0755);
        ::chmod(Folder.c_str(), 0555);
        const std::string Seen = AsUserWhoCannotWrite([&] {
            TQueueStore Store(Path);
            std::string Text = "jobs " + std::to_string(Store.Load().Jobs.size()) + "\n";
            // std::to_string of a bool gives "0" or "1", so Seen reads as plain flags.
            Text += "update " + std::to_string(Store.Update([](TQueue&) {})) + "\n";
            TQueuePlaybackHost Host({});
            Text += "run " +
                    std::to_string(RunQueue(Store, Host, {}, {Folder + "/h.jsonl"}) ==
                                   TQueueRunResult::Unwritable) +
                    "\n";
            for (const std::string& Message : Store.TakeMessages())
                Text += Message + "\n";
            return Text;
        });
        ::chmod(Folder.c_str(), 0755);
        const std::string Message =
            "The folder " + Folder + " cannot be written: Permission denied\n";
        // Expected: one job listed, Update false, and RunQueue returning Unwritable. Then two
        // identical messages follow, one from the update and one from the run, both naming the
        // folder rather than another runner.
        EXPECT_EQ(Seen, "jobs 1\nupdate 0\nrun 1\n" + Message + Message);
    }
}

// A job read back from the file runs with the rate control it was queued
// with: the one job shape leaves no unit to convert on the way.
TEST(QueueSettings, AJobReadBackRunsWithItsRateControl) {
    struct TCase {
        TRCMode Mode;
        double Value;
        const char* Arguments;
    };
    // CRF is printed with two decimals (21.5 as "21.50"); QP prints its value; two-pass and ABR
    // both produce "--bitrate" with the value.
    const TCase Cases[] = {{rcCRF, 21.5, "--crf 21.50"},
                           {rcQP, 30, "--qp 30"},
                           {rcTwoPass, 1500, "--bitrate 1500"},
                           {rcABR, 800, "--bitrate 800"}};
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Arguments);
        TQueue Queue;
        Queue.Jobs.push_back(NewQueueJob({"/s.avi", "/o.mkv", {}}));
        Queue.Jobs[0].Settings.RCMode = Case.Mode;
        Queue.Jobs[0].Settings.RCValue = Case.Value;
        // Two-pass jobs get amNone and the others amKeep, so both audio values are round-tripped
        // across the cases.
        Queue.Jobs[0].Settings.Audio = IsTwoPass(Queue.Jobs[0].Settings) ? amNone : amKeep;
        TQueue Read;
        std::string Error;
        // Serializes to JSON text and parses it back in memory, with no store or files.
        ASSERT_TRUE(QueueFromJson(QueueToJson(Queue), Read, Error)) << Error;
        const TJobSettings& Back = Read.Jobs[0].Settings;
        EXPECT_EQ(Back.RCMode, Case.Mode);
        EXPECT_EQ(Back.RCValue, Case.Value);
        EXPECT_EQ(Back.Audio, Queue.Jobs[0].Settings.Audio);
        TCommandline Arguments;
        // The arguments are built from the job as read back, not from the one first made. The
        // expected text is exactly the rate-control flag followed by the output path.
        AddEncoderArgs(Arguments, Read.Jobs[0], {});
        EXPECT_EQ(Arguments.Text(), std::string(Case.Arguments) + " --output /o.mkv");
    }
}

} // namespace
