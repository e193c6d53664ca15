#pragma once
// What the machine does once the whole queue has ended: nothing, quit, ask
// logind to suspend or power off, or start the user's command. The command
// is split into words as the shell would (no expansion), and "%o" (the
// last output file), "%q" (the queue file) and "%%" (a "%") are replaced
// inside each word afterwards, so a value never splits, joins or runs
// anything; any other "%" stays as it is. No shell ever reads it.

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

// Why Command cannot be run (empty, an open quote, a zero byte); empty when
// it can. Meant for before the queue starts.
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
bool StartWhenDoneCommand(const std::vector<std::string>& Words, std::string& Error);
