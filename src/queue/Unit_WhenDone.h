#pragma once
// What the machine does once the whole queue has ended: nothing, quit, ask
// logind to suspend or power off, or start the user's command. The command
// is split into words as the shell would (no expansion). A word that is
// "%o" alone becomes the last output file, "%q" alone the queue file, and
// "%%" in any word a "%"; a value never splits, joins or runs anything. A
// placeholder inside a longer word is refused: in `sh -c '... %o'` the
// shell would read the name as code. The values also reach the command's
// environment, where a shell reads them as data. No shell of ours ever
// reads the command.

#include <string>
#include <vector>

enum class TWhenDone { Nothing, Quit, Suspend, PowerOff, RunCommand };

// In the order the list shows them.
inline constexpr TWhenDone WhenDoneChoices[] = {TWhenDone::Nothing, TWhenDone::Quit,
                                                TWhenDone::Suspend, TWhenDone::PowerOff,
                                                TWhenDone::RunCommand};

// The list's text: "Nothing", "Quit Quellmark", "Suspend", "Power off",
// "Run a command".
std::string WhenDoneText(TWhenDone Choice);

// The environment names that carry the last output and the queue file.
inline constexpr const char* OutputVariable = "QUELLMARK_OUTPUT";
inline constexpr const char* QueueVariable = "QUELLMARK_QUEUE";

// Why Command cannot be run (empty, an open quote, a zero byte, a
// placeholder inside a longer word); empty when it can. Meant for before
// the queue starts.
std::string WhenDoneCommandError(const std::string& Command);

// Command's words with the values put in; empty when Command is refused.
std::vector<std::string> WhenDoneCommandWords(const std::string& Command,
                                              const std::string& LastOutput,
                                              const std::string& QueueFile);

// Starts Words (the program first, looked up on PATH as execvp would)
// detached from this program: in a session of its own, reaped by the
// system rather than by us, with standard input from /dev/null and none of
// our other descriptors. Returns once it has been executed; false with
// Error when it could not be (not found, not executable, ...).
bool StartWhenDoneCommand(const std::vector<std::string>& Words, std::string& Error,
                          const std::vector<std::string>& Exports = {});
// "NAME=value" for each variable above, for StartWhenDoneCommand's Exports:
// they replace any of the same name in our environment.
std::vector<std::string> WhenDoneExports(const std::string& LastOutput,
                                         const std::string& QueueFile);
