// The command run when the queue is done: which texts are refused, the
// words with the values put in, and the real start of a detached command.

#include "queue/Unit_WhenDone.h"
#include "support/Unit_CommandText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestKit.h"

namespace {

using namespace qm_test;
using namespace std::string_literals;
using TWords = std::vector<std::string>;

const std::string Empty = "Please enter the command to run when the queue is done!";
const std::string OpenQuote = "Please close the quote that the command leaves open!";
const std::string ZeroByte = "Please don't enter a command that contains a zero byte!";
const std::string NoProgram = "Please enter the program that the command runs!";
const std::string Inside = "Please use %o and %q only as words of their own! Inside a longer "
                           "word, such as a shell command, use \"$QUELLMARK_OUTPUT\" and "
                           "\"$QUELLMARK_QUEUE\" instead.";

TEST(WhenDoneCommand, BadTextsAreRefusedBeforeTheQueueStarts) {
    const struct {
        std::string Command;
        std::string Error;
    } Cases[] = {
        {"", Empty},
        {" \t\n", Empty},
        {"notify-send 'Queue done %o", OpenQuote},
        {"notify-send \"Queue done\\\" %o", OpenQuote},
        {"notify-send a\0b"s, ZeroByte},
        {"'' %o", NoProgram},
        {"notify-send \"Queue done\" %o", ""},
        {"shutdown.sh", ""},
        // A shell would read a name put into its script as code.
        {"sh -c 'echo done: %o >> log'", Inside},
        {"cp %q '%o'.bak", Inside},
        {"x264 --file=%q", Inside},
        {"run %o%q", Inside},
        {"run %%%o", Inside},
        {"echo 100%% %%o %%q%%", ""},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Command);
        EXPECT_EQ(WhenDoneCommandError(Case.Command), Case.Error);
        EXPECT_EQ(WhenDoneCommandWords(Case.Command, "/v/a.mkv", "/q").empty(),
                  !Case.Error.empty());
    }
}

// A value is put into its word as it is: never split, never read again.
TEST(WhenDoneCommand, ValuesFillTheirWordsAfterSplitting) {
    const std::string Hostile = "a b $(touch X) ; `touch Y` 'q\" %q \\";
    const struct {
        std::string Command;
        std::string LastOutput;
        TWords Words;
    } Cases[] = {
        {"notify-send \"Queue done\" %o",
         "/v/a b.mkv",
         {"notify-send", "Queue done", "/v/a b.mkv"}},
        {"cp %q '%o'", "/v/x.mkv", {"cp", "/home/u/queue.txt", "/v/x.mkv"}},
        {"run %o", Hostile, {"run", Hostile}},
        {"printf '%s %d' 100%% %%o %x % %o",
         "O",
         {"printf", "%s %d", "100%", "%o", "%x", "%", "O"}},
        {"run %%", "O", {"run", "%"}},
        {"run %o", "", {"run", ""}},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Command);
        EXPECT_EQ(WhenDoneCommandWords(Case.Command, Case.LastOutput, "/home/u/queue.txt"),
                  Case.Words);
    }
}

TEST(WhenDoneCommand, TheListTexts) {
    TWords Texts;
    for (TWhenDone Choice : WhenDoneChoices)
        Texts.push_back(WhenDoneText(Choice));
    EXPECT_EQ(Texts,
              (TWords{"Nothing", "Quit Quellmark", "Suspend", "Power off", "Run a command"}));
}

// The file the command writes, once it has finished writing it.
std::string WaitForFile(const std::string& Path) {
    WaitFor([&] { return access(Path.c_str(), F_OK) == 0; });
    return ReadFile(Path);
}

// The user's command is a shell of its own here, which is theirs to run;
// what matters is that each value reaches it as one argument.
TEST(WhenDoneCommand, StartsDetachedWithEachValueAsOneArgument) {
    TTempDir Dir("qm when done ");
    const std::string Record = Dir / "record";
    const std::string Hostile =
        "a b $(touch " + Dir / "X" + ") ; `touch " + Dir / "Y" + "` 'q\" && touch " + Dir / "Z";
    const std::string Command =
        "sh -c 'exec >\"$0.tmp\"; readlink /proc/self/fd/0; echo \"$PPID\"; "
        "echo $(ls /proc/self/fd); "
        "printf \"[%s]\\n\" \"$@\" \"$QUELLMARK_OUTPUT\" \"$QUELLMARK_QUEUE\"; "
        "mv \"$0.tmp\" \"$0\"' " +
        QuoteShellWord(Record) + " %o %q";
    ASSERT_EQ(WhenDoneCommandError(Command), "");
    int Inheritable[2];
    ASSERT_EQ(pipe(Inheritable), 0);
    const TFd Read(Inheritable[0]), Write(Inheritable[1]);
    std::string Error = "before";
    ASSERT_TRUE(StartWhenDoneCommand(WhenDoneCommandWords(Command, Hostile, "/q f"), Error,
                                     WhenDoneExports(Hostile, "/q f")));
    EXPECT_EQ(Error, "");
    // Nothing of ours is left to reap: the command was handed to the system.
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    const std::string Text = WaitForFile(Record);
    const std::size_t Line = Text.find('\n');
    const std::size_t Line2 = Text.find('\n', Line + 1);
    const std::size_t Line3 = Text.find('\n', Line2 + 1);
    ASSERT_NE(Line3, std::string::npos) << Text;
    EXPECT_EQ(Text.substr(0, Line), "/dev/null") << "standard input";
    EXPECT_NE(Text.substr(Line + 1, Line2 - Line - 1), std::to_string(getpid())) << "parent";
    // ls sees its own listing's descriptor, and none of ours.
    EXPECT_EQ(Text.substr(Line2 + 1, Line3 - Line2 - 1), "0 1 2 3") << "open descriptors";
    // Once as arguments, once from the environment: data both times.
    EXPECT_EQ(Text.substr(Line3 + 1), "[" + Hostile + "]\n[/q f]\n[" + Hostile + "]\n[/q f]\n");
    EXPECT_EQ(FolderContents(Dir.Path()), TWords{"record"});
}

TEST(WhenDoneCommand, ACommandThatCannotStartSaysWhy) {
    TTempDir Dir("qm when done ");
    const std::string Plain = Dir / "plain.txt";
    WriteFile(Plain, "not a program\n");
    const struct {
        TWords Words;
        std::string Error;
    } Cases[] = {
        {{"qm-no-such-command", "x"}, "The command \"qm-no-such-command\" was not found."},
        {{Dir / "missing"}, "The command \"" + Dir / "missing" + "\" was not found."},
        {{Plain}, "The command \"" + Plain + "\" could not be started: Permission denied."},
        {{Dir.Path().string()},
         "The command \"" + Dir.Path().string() + "\" could not be started: Permission denied."},
        {{""}, "The command \"\" was not found."},
        {{}, "There is no command to run."},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Error);
        std::string Error;
        EXPECT_FALSE(StartWhenDoneCommand(Case.Words, Error));
        EXPECT_EQ(Error, Case.Error);
    }
}

// As execvp and the shell do: an executable text without "#!" runs in sh.
TEST(WhenDoneCommand, AScriptWithoutInterpreterLineRunsInTheShell) {
    TTempDir Dir("qm when done ");
    const std::string Script = Dir / "done.sh";
    WriteFile(Script, "printf '%s|' \"$@\" > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"\n");
    chmod(Script.c_str(), 0755);
    std::string Error;
    ASSERT_TRUE(StartWhenDoneCommand({Script, Dir / "out", "two words"}, Error)) << Error;
    EXPECT_EQ(WaitForFile(Dir / "out"), Dir / "out" + "|two words|");
}

} // namespace
