#include "Unit_WhenDone.h"

#include "Unit_CustomParams.h"

namespace {

std::string Substituted(const std::string& Word, const std::string& LastOutput,
                        const std::string& QueueFile) {
    std::string Result;
    for (std::size_t I = 0; I < Word.size(); ++I) {
        const char Next = I + 1 < Word.size() ? Word[I + 1] : '\0';
        if (Word[I] != '%' || (Next != 'o' && Next != 'q' && Next != '%')) {
            Result += Word[I];
            continue;
        }
        Result += Next == 'o' ? LastOutput : Next == 'q' ? QueueFile : "%";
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
    return {};
}

std::string WhenDoneCommandError(const std::string& Command) {
    const TShellWords Split = SplitShellWords(Command);
    if (Split.Words.empty())
        return "Please enter the command to run when the queue is done!";
    if (Split.Unterminated)
        return "Please close the quote that the command leaves open!";
    if (Split.ZeroByte)
        return "Please don't enter a command that contains a zero byte!";
    if (Split.Words.front().empty())
        return "Please enter the program that the command runs!";
    return {};
}

std::vector<std::string> WhenDoneCommandWords(const std::string& Command,
                                              const std::string& LastOutput,
                                              const std::string& QueueFile) {
    if (!WhenDoneCommandError(Command).empty())
        return {};
    std::vector<std::string> Words = SplitShellWords(Command).Words;
    for (std::string& Word : Words)
        Word = Substituted(Word, LastOutput, QueueFile);
    return Words;
}
