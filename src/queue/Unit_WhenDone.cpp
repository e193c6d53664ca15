/*
 * Checks and builds the user's when-done command. SplitShellWords splits it, and
 * WhenDoneCommandError turns each reason for refusal into a message for the user.
 * WhenDoneCommandWords checks the command again, then replaces whole-word placeholders and turns
 * "%%" into "%". WhenDoneExports gives the same two values as NAME=value entries.
 */
#include "Unit_WhenDone.h"

#include "encode/Unit_CustomParams.h"

namespace {

bool IsPlaceholder(char Letter) {
    return Letter == 'o' || Letter == 'q';
}

// Whether Word holds "%o" or "%q" (not the escape "%%" followed by a
// letter) beside other text.
bool HasPlaceholderInside(const std::string& Word) {
    // A placeholder that is a whole word is allowed, so it does not count as inside.
    if (Word == "%o" || Word == "%q")
        return false;
    for (std::size_t I = 0; I + 1 < Word.size(); ++I) {
        if (Word[I] != '%')
            continue;
        if (IsPlaceholder(Word[I + 1]))
            return true;
        if (Word[I + 1] == '%')
            ++I;
    }
    return false;
}

std::string Substituted(const std::string& Word, const std::string& LastOutput,
                        const std::string& QueueFile) {
    // The whole word becomes the value unchanged, so a value with spaces stays one argument.
    if (Word == "%o")
        return LastOutput;
    if (Word == "%q")
        return QueueFile;
    std::string Result;
    // Each "%%" is copied as one "%"; any other character, a lone '%' included, is copied as it
    // is. "100%%" gives "100%".
    for (std::size_t I = 0; I < Word.size(); ++I) {
        Result += Word[I];
        if (Word[I] == '%' && I + 1 < Word.size() && Word[I + 1] == '%')
            ++I;
    }
    return Result;
}

} // namespace

std::string WhenDoneText(TWhenDone Choice) {
    switch (Choice) {
    case TWhenDone::Nothing:
        return "Nothing";
    case TWhenDone::Quit:
        return "Quit Quellmark";
    case TWhenDone::Suspend:
        return "Suspend";
    case TWhenDone::PowerOff:
        return "Power off";
    case TWhenDone::RunCommand:
        return "Run a command";
    }
    // Reached only for a value outside the enum's named ones.
    return {};
}

std::string WhenDoneCommandError(const std::string& Command) {
    const TShellWords Split = SplitShellWords(Command);
    // An empty or blank command has no words, so this check runs before the others.
    if (Split.Words.empty())
        return "Please enter the command to run when the queue is done!";
    if (Split.Unterminated)
        return "Please close the quote that the command leaves open!";
    if (Split.ZeroByte)
        return "Please don't enter a command that contains a zero byte!";
    // For example, a program given as a quoted empty word, as in `"" x`.
    if (Split.Words.front().empty())
        return "Please enter the program that the command runs!";
    for (const std::string& Word : Split.Words)
        if (HasPlaceholderInside(Word))
            return std::string("Please use %o and %q only as words of their own! Inside a "
                               "longer word, such as a shell command, use \"$") +
                   OutputVariable + "\" and \"$" + QueueVariable + "\" instead.";
    return {};
}

std::vector<std::string> WhenDoneCommandWords(const std::string& Command,
                                              const std::string& LastOutput,
                                              const std::string& QueueFile) {
    // Checks again, so a caller that skipped WhenDoneCommandError gets no words instead of a
    // refused command.
    if (!WhenDoneCommandError(Command).empty())
        return {};
    std::vector<std::string> Words = SplitShellWords(Command).Words;
    for (std::string& Word : Words)
        Word = Substituted(Word, LastOutput, QueueFile);
    return Words;
}

std::vector<std::string> WhenDoneExports(const std::string& LastOutput,
                                         const std::string& QueueFile) {
    return {std::string(OutputVariable) + "=" + LastOutput,
            std::string(QueueVariable) + "=" + QueueFile};
}
