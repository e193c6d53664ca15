// The saved queue and the history: files as other processes and releases
// leave them, a writer killed halfway, several writers at once, and the
// folder batch's plan on a real tree.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "TestKit.h"
#include "encode/Unit_FolderBatch.h"
#include "encode/Unit_History.h"
#include "encode/Unit_Queue.h"

namespace {

using namespace qm_test;

TQueueJob SampleJob(const std::string& Name) {
    TJobSettings Settings;
    Settings.RCMode = ModeTwoPass;
    Settings.RCValue = 1500;
    Settings.Params = "--keyint 48";
    return NewQueueJob("/videos/" + Name + ".avi", "/out/" + Name + ".mkv", Settings);
}

TEST(QueueStore, KeepsWhatItDoesNotKnowAtEveryLevel) {
    TTempDir Dir;
    const std::string Path = Dir / "queue.json";
    ASSERT_TRUE(WriteFile(Path, R"({"version": 1, "owner": {"name": "x"}, "jobs": [
        {"id": "a1", "source": "/s.avi", "output": "/o.mkv", "color": "red",
         "settings": {"rc_mode": 0, "rc_value": 21.5, "preset": "Slow", "tune": "Film",
                      "profile": "Main", "params": "", "x64": true, "pipe_buffer": 8,
                      "future": [1, 2]},
         "state": "waiting", "first_pass_done": false, "added": "2026-12-13T16:30:00Z"}]})"));
    TQueueStore Store(Path);
    ASSERT_TRUE(Store.Update([](TQueue& Queue) {
        ASSERT_EQ(Queue.Jobs.size(), 1u);
        EXPECT_EQ(Queue.Jobs[0].Settings.RCValue, 21.5);
        EXPECT_EQ(Queue.Jobs[0].Settings.Preset, "Slow");
        EXPECT_TRUE(Queue.Jobs[0].Settings.X64);
        // Written before the audio choice existed: the audio is kept.
        EXPECT_EQ(Queue.Jobs[0].Settings.Audio, amKeep);
        Queue.Jobs[0].State = TJobState::Completed;
        Queue.Jobs[0].Finished = "2026-12-13T17:00:00Z";
    }));
    const std::string Text = ReadFile(Path);
    for (const char* Kept : {R"("owner": {)", R"("color": "red")", R"("future": [)",
                             R"("state": "completed")", R"("finished": "2026-12-13T17:00:00Z")"})
        EXPECT_NE(Text.find(Kept), std::string::npos) << Kept << "\n" << Text;
    EXPECT_TRUE(Store.TakeMessages().empty());
    // Key order: a rewrite keeps the known keys in the file's order.
    EXPECT_LT(Text.find("\"version\""), Text.find("\"jobs\""));
}

TEST(QueueStore, SetsAsideWhatItCannotRead) {
    const std::string Cases[] = {
        "{not json",
        R"({"version": 2, "jobs": []})",
        R"({"version": 1, "jobs": {}})",
        R"({"version": 1, "jobs": [{"id": "a", "source": "s", "output": "o",
            "settings": {}, "state": "sleeping"}]})",
        R"([1, 2])",
    };
    for (const std::string& Bad : Cases) {
        SCOPED_TRACE(Bad);
        TTempDir Dir;
        const std::string Path = Dir / "queue.json";
        ASSERT_TRUE(WriteFile(Path, Bad));
        TQueueStore Store(Path);
        EXPECT_TRUE(Store.Load().Jobs.empty());
        const std::vector<std::string> Messages = Store.TakeMessages();
        ASSERT_EQ(Messages.size(), 1u);
        EXPECT_EQ(Messages[0].rfind("The queue file could not be read and was moved to " + Path +
                                        ".unreadable-",
                                    0),
                  0u)
            << Messages[0];
        std::string Aside;
        for (const std::string& Name : FolderContents(Dir.Path()))
            if (Name.rfind("queue.json.unreadable-", 0) == 0)
                Aside = Dir / Name;
        EXPECT_EQ(ReadFile(Aside), Bad);
        EXPECT_FALSE(fs::exists(Path));
    }
}

// A writer killed between writing the new file and renaming it leaves the
// old file whole; its stray new file is no queue.
TEST(QueueStore, AWriterKilledBeforeTheRenameLeavesTheOldFile) {
    TTempDir Dir;
    const std::string Path = Dir / "queue.json";
    TQueueStore Store(Path);
    ASSERT_TRUE(Store.Update([](TQueue& Queue) { Queue.Jobs.push_back(SampleJob("one")); }));
    const std::string Before = ReadFile(Path);
    const pid_t Child = ::fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        TQueueStore Writer(Path);
        Writer.BeforeRename = [] { ::raise(SIGKILL); };
        Writer.Update([](TQueue& Queue) { Queue.Jobs.push_back(SampleJob("two")); });
        ::_exit(0);
    }
    int Status = 0;
    ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
    ASSERT_TRUE(WIFSIGNALED(Status));
    EXPECT_EQ(ReadFile(Path), Before);
    const TQueue After = Store.Load();
    ASSERT_EQ(After.Jobs.size(), 1u);
    EXPECT_EQ(After.Jobs[0].Output, "/out/one.mkv");
    // The lock died with the writer: the next change goes through.
    EXPECT_TRUE(Store.Update([](TQueue& Queue) { Queue.Jobs.push_back(SampleJob("three")); }));
    EXPECT_EQ(Store.Load().Jobs.size(), 2u);
}

TEST(QueueStore, WritersInSeveralProcessesLoseNothing) {
    TTempDir Dir;
    const std::string Path = Dir / "queue.json";
    constexpr int Writers = 4;
    constexpr int JobsEach = 10;
    std::vector<pid_t> Children;
    for (int W = 0; W < Writers; ++W) {
        const pid_t Child = ::fork();
        ASSERT_GE(Child, 0);
        if (Child == 0) {
            TQueueStore Store(Path);
            bool Ok = true;
            for (int J = 0; J < JobsEach; ++J)
                Ok = Store.Update([&](TQueue& Queue) {
                    Queue.Jobs.push_back(SampleJob(std::to_string(W) + "-" + std::to_string(J)));
                }) && Ok;
            ::_exit(Ok ? 0 : 1);
        }
        Children.push_back(Child);
    }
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
    const std::string Path = Dir / "queue.json";
    auto First = std::make_unique<TQueueRunLock>(Path);
    ASSERT_TRUE(First->TryAcquire());
    TQueueRunLock Second(Path);
    EXPECT_FALSE(Second.TryAcquire());
    First.reset();
    EXPECT_TRUE(Second.TryAcquire());
}

TEST(History, AppendsWholeLinesAndSkipsBadOnes) {
    TTempDir Dir;
    const std::string Path = Dir / "history.jsonl";
    THistoryEntry Entry;
    Entry.Time = "2026-12-13T16:30:00Z";
    Entry.Source = "/v/clip é.avi";
    Entry.Output = "/v/clip é.mkv";
    Entry.Settings.RCMode = ModeCRF;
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
    const std::vector<THistoryEntry> Read = ReadHistory(Path);
    ASSERT_EQ(Read.size(), 2u);
    EXPECT_EQ(Read[0].Result, "completed");
    EXPECT_EQ(Read[1].Result, "failed");
    EXPECT_EQ(Read[0].Source, Entry.Source);
    EXPECT_EQ(Read[0].Settings.RCValue, 21.5);
    EXPECT_EQ(Read[0].Frames, 30);
    EXPECT_EQ(Read[0].Kbps, 312.25);
    EXPECT_EQ(Read[0].X264Revision, "3095");
    EXPECT_TRUE(ReadHistory(Dir / "none.jsonl").empty());
}

TEST(FolderBatch, MirrorsTheTreeAndSkipsTakenOutputs) {
    TTempDir Dir;
    const fs::path In = Dir.Path() / "in";
    const fs::path Out = Dir.Path() / "out";
    for (const char* Name : {"b.avi", "A.MP4", "sub/Ünï côde.mkv", "sub/deep/s.avs", "notes.txt",
                             "twice.avi", "twice.mov", "old.avi", "queued.wmv"})
        ASSERT_TRUE(WriteFile((In / Name).string(), "x"));
    ASSERT_TRUE(WriteFile((Out / "old.mkv").string(), "made before"));
    // A folder link back up must not make the walk loop.
    fs::create_directory_symlink(In, In / "sub" / "loop");
    const TFolderBatch Batch =
        PlanFolderBatch(In.string(), Out.string(), true, "mkv", {(Out / "queued.mkv").string()});
    std::vector<std::pair<std::string, std::string>> Expected;
    for (const auto& [Source, Output] :
         std::vector<std::pair<const char*, const char*>>{{"A.MP4", "A.mkv"},
                                                          {"b.avi", "b.mkv"},
                                                          {"sub/deep/s.avs", "sub/deep/s.mkv"},
                                                          {"sub/Ünï côde.mkv", "sub/Ünï côde.mkv"},
                                                          {"twice.avi", "twice.mkv"}})
        Expected.emplace_back((In / Source).string(), (Out / Output).string());
    EXPECT_EQ(Batch.Jobs, Expected);
    EXPECT_EQ(Batch.Skipped,
              (std::vector<std::string>{(Out / "old.mkv").string(), (Out / "queued.mkv").string(),
                                        (Out / "twice.mkv").string()}));
    // Planning makes no folder.
    EXPECT_FALSE(fs::exists(Out / "sub"));

    const TFolderBatch Flat = PlanFolderBatch(In.string(), Out.string(), false, "264", {});
    ASSERT_EQ(Flat.Jobs.size(), 5u);
    EXPECT_EQ(Flat.Jobs[0].second, (Out / "A.264").string());
    EXPECT_EQ(Flat.Skipped, std::vector<std::string>{(Out / "twice.264").string()});
}

TEST(QueueSettings, TheEncoderJobAndBack) {
    struct TCase {
        int Mode;
        double Value;
        uint8_t RCMode;
        int32_t RCValue;
        bool TwoPass;
    };
    const TCase Cases[] = {{ModeCRF, 21.5, rcCRF, 2150, false},
                           {ModeQP, 30, rcQP, 3000, false},
                           {ModeTwoPass, 1500, rcBitrate, 1500, true},
                           {ModeABR, 800, rcBitrate, 800, false}};
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Mode);
        TJobSettings Settings;
        Settings.RCMode = Case.Mode;
        Settings.RCValue = Case.Value;
        Settings.Audio = Case.TwoPass ? amNone : amKeep;
        const TEncodeJob Job = EncodeJobOf(Settings, "/s.avi", "/o.mkv");
        EXPECT_EQ(Job.RCMode, Case.RCMode);
        EXPECT_EQ(Job.RCValue, Case.RCValue);
        EXPECT_EQ(IsTwoPass(Settings), Case.TwoPass);
        const TJobSettings Back = JobSettingsOf(Job, Case.TwoPass);
        EXPECT_EQ(Back.RCMode, Case.Mode);
        EXPECT_EQ(Back.RCValue, Case.Value);
        EXPECT_EQ(Back.Audio, Settings.Audio);
    }
}

} // namespace
