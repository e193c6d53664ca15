// Folders a batch cannot read: named with the system's reason, and the
// source folder itself told apart from an empty one. Root reads any folder,
// so the planning runs in a child as an unprivileged user when the tests
// run as root.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "TestKit.h"
#include "queue/Unit_FolderBatch.h"

namespace {

using namespace qm_test;

constexpr uid_t Nobody = 65534;

struct TPlanned {
    std::vector<std::pair<std::string, std::string>> Jobs;
    std::vector<std::pair<std::string, std::string>> Unreadable;
    bool SourceUnreadable = false;
    // Why the child did not plan; empty when it did.
    std::string Fault;
};

// The child's answer, a line for each entry; the names hold no tab.
std::string BatchLines(const TFolderBatch& Batch) {
    std::string Lines = Batch.SourceUnreadable ? "T\n" : "F\n";
    for (const auto& [Source, Output] : Batch.Jobs)
        Lines += "J\t" + Source + "\t" + Output + "\n";
    for (const TUnreadableFolder& Folder : Batch.Unreadable)
        Lines += "U\t" + Folder.Folder + "\t" + Folder.Reason + "\n";
    return Lines;
}

TPlanned PlannedOf(const std::string& Lines) {
    TPlanned Planned;
    std::istringstream Stream(Lines);
    std::string Line;
    std::getline(Stream, Line);
    Planned.SourceUnreadable = Line == "T";
    while (std::getline(Stream, Line)) {
        const size_t First = Line.find('\t', 2);
        std::pair<std::string, std::string> Entry{Line.substr(2, First - 2),
                                                  Line.substr(First + 1)};
        (Line[0] == 'J' ? Planned.Jobs : Planned.Unreadable).push_back(Entry);
    }
    return Planned;
}

TPlanned FaultOf(const std::string& Fault) {
    TPlanned Planned;
    Planned.Fault = Fault;
    return Planned;
}

bool BecomeNobody() {
    return ::geteuid() != 0 ||
           (::setgroups(0, nullptr) == 0 && ::setgid(Nobody) == 0 && ::setuid(Nobody) == 0);
}

// PlanFolderBatch as a user that the folders' modes hold back.
TPlanned PlanUnprivileged(const fs::path& Source, const fs::path& Output, bool Recursive) {
    int Ends[2];
    if (::pipe2(Ends, O_CLOEXEC) != 0)
        return FaultOf("no pipe");
    TFd Reader(Ends[0]);
    TFd Writer(Ends[1]);
    const pid_t Child = ::fork();
    if (Child == 0) {
        if (!BecomeNobody())
            ::_exit(3);
        if (::access(Source.parent_path().c_str(), R_OK | X_OK) != 0)
            ::_exit(4);
        const std::string Lines =
            BatchLines(PlanFolderBatch(Source.string(), Output.string(), Recursive, "mkv", {}));
        ::_exit(::write(Writer.Get(), Lines.data(), Lines.size()) == ssize_t(Lines.size()) ? 0 : 5);
    }
    Writer.Reset();
    std::string Lines;
    char Buffer[4096];
    for (ssize_t Got; (Got = ::read(Reader.Get(), Buffer, sizeof Buffer)) > 0;)
        Lines.append(Buffer, size_t(Got));
    int Status = 0;
    if (Child < 0 || ::waitpid(Child, &Status, 0) != Child || !WIFEXITED(Status))
        return FaultOf("the child did not end");
    switch (WEXITSTATUS(Status)) {
    case 0:
        return PlannedOf(Lines);
    case 3:
        return FaultOf("could not become user 65534");
    case 4:
        return FaultOf("user 65534 cannot enter " + Source.parent_path().string());
    default:
        return FaultOf("the child could not answer");
    }
}

class UnreadableFolders : public testing::Test {
  protected:
    void SetUp() override {
        for (const char* Name : {"in/a.mkv", "in/locked/c.mkv", "in/sub/b.avs", "in/sub/shut/d.avi",
                                 "in/unsearchable/f.mkv", "in/encoded/earlier.mkv", "closed/e.mkv"})
            ASSERT_TRUE(WriteFile(Dir / Name, "x"));
        ASSERT_EQ(::chmod(Dir.Path().c_str(), 0755), 0);
        for (const auto& [Folder, Mode] : Locked)
            ASSERT_EQ(::chmod(Folder.c_str(), Mode), 0);
    }
    // Else a user other than root could not remove them.
    void TearDown() override {
        for (const auto& [Folder, Mode] : Locked)
            ::chmod(Folder.c_str(), 0755);
    }

    TTempDir Dir{"qm folder batch "};
    const fs::path In = Dir.Path() / "in";
    // Its names can be listed, but not looked up.
    const std::vector<std::pair<fs::path, mode_t>> Locked = {{In / "locked", 0},
                                                             {In / "sub/shut", 0},
                                                             {In / "unsearchable", 0444},
                                                             {Dir.Path() / "closed", 0}};
};

TEST_F(UnreadableFolders, AreNamedWithTheReasonAndTheRestIsPlanned) {
    using TPairs = std::vector<std::pair<std::string, std::string>>;
    const std::string Denied = "Permission denied";
    struct TCase {
        fs::path Source;
        fs::path Output;
        bool Recursive;
        TPairs Jobs;
        TPairs Unreadable;
        bool SourceUnreadable;
    };
    const fs::path Encoded = In / "encoded";
    const TCase Cases[] = {
        // The output folder inside the source folder is no source.
        {In,
         Encoded,
         true,
         {{In / "a.mkv", Encoded / "a.mkv"}, {In / "sub/b.avs", Encoded / "sub/b.mkv"}},
         {{In / "locked", Denied}, {In / "sub/shut", Denied}, {In / "unsearchable", Denied}},
         false},
        // Subfolders that are not walked are not read.
        {In, Dir.Path() / "out", false, {{In / "a.mkv", Dir.Path() / "out/a.mkv"}}, {}, false},
        {Dir.Path() / "closed",
         Dir.Path() / "out",
         true,
         {},
         {{Dir.Path() / "closed", Denied}},
         true},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Source.string() + (Case.Recursive ? ", recursive" : ""));
        const TPlanned Planned = PlanUnprivileged(Case.Source, Case.Output, Case.Recursive);
        ASSERT_EQ(Planned.Fault, "");
        EXPECT_EQ(Planned.Jobs, Case.Jobs);
        EXPECT_EQ(Planned.Unreadable, Case.Unreadable);
        EXPECT_EQ(Planned.SourceUnreadable, Case.SourceUnreadable);
    }
}

} // namespace
