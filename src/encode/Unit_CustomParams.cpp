#include "Unit_CustomParams.h"

#include <algorithm>

#include "Unit_EncoderArgs.h"
#include "Unit_X264Options.h"
#include "process/Unit_RunProcess.h"
#include "support/Unit_Text.h"

namespace {

bool IsBlank(char C) {
    return C == ' ' || C == '\t' || C == '\n';
}

class TWordReader {
  public:
    TWordReader(const std::string& Text, TShellWords& Out) : Text(Text), Out(Out) {}

    // Pos is on a byte that is not a blank; leaves Pos after the word.
    void ReadWord(std::size_t& Pos) {
        std::string Word;
        bool Quoted = false;
        while (Pos < Text.size() && !IsBlank(Text[Pos])) {
            const char C = Text[Pos];
            Quoted = Quoted || C == '\'' || C == '"';
            if (C == '\'')
                ReadSingle(Pos, Word);
            else if (C == '"')
                ReadDouble(Pos, Word);
            else if (C == '\\')
                ReadEscape(Pos, Word);
            else
                Word += Text[Pos++];
        }
        // A word made of line continuations only is no word.
        if (Quoted || !Word.empty())
            Out.Words.push_back(std::move(Word));
    }

  private:
    void ReadSingle(std::size_t& Pos, std::string& Word) {
        const std::size_t Close = Text.find('\'', Pos + 1);
        const std::size_t End = Close == std::string::npos ? Text.size() : Close;
        Word.append(Text, Pos + 1, End - Pos - 1);
        Out.Unterminated = Out.Unterminated || Close == std::string::npos;
        Pos = Close == std::string::npos ? End : End + 1;
    }

    void ReadDouble(std::size_t& Pos, std::string& Word) {
        for (++Pos; Pos < Text.size() && Text[Pos] != '"'; ++Pos) {
            const bool Escape =
                Text[Pos] == '\\' && Pos + 1 < Text.size() &&
                std::string_view("$`\"\\\n").find(Text[Pos + 1]) != std::string_view::npos;
            if (Escape && Text[++Pos] == '\n')
                continue;
            Word += Text[Pos];
        }
        Out.Unterminated = Out.Unterminated || Pos == Text.size();
        Pos = std::min(Pos + 1, Text.size());
    }

    // A backslash at the very end stays, as a shell leaves it.
    void ReadEscape(std::size_t& Pos, std::string& Word) {
        if (Pos + 1 == Text.size()) {
            Word += Text[Pos++];
            return;
        }
        if (Text[Pos + 1] != '\n')
            Word += Text[Pos + 1];
        Pos += 2;
    }

    const std::string& Text;
    TShellWords& Out;
};

template <std::size_t Size>
bool Contains(const std::array<std::string_view, Size>& Table, const std::string& Name) {
    return std::find(Table.begin(), Table.end(), Name) != Table.end();
}

// The names the tables know as long options too: "--o" is "-o" as before.
std::vector<std::string> KnownNames(const std::vector<std::string>& LongNames) {
    std::vector<std::string> Known = LongNames;
    Known.insert(Known.end(), ObsoleteOptions.begin(), ObsoleteOptions.end());
    Known.insert(Known.end(), ReservedOptions.begin(), ReservedOptions.end());
    return Known;
}

std::string ParamError(const std::string& Name, const std::string& Reason) {
    // Shown in the form the encoder knows, whichever form was typed.
    const std::string Option = (Name.size() < 2 ? "-" : "--") + Name;
    return "Please don't specify the \"" + Option + "\" parameter. " + Reason;
}

std::string JudgeName(const std::string& Name) {
    if (Name.empty())
        return "Please don't specify an empty parameter!";
    if (Contains(ObsoleteOptions, Name))
        return ParamError(Name, "That parameter is obsolete!");
    if (Contains(ReservedOptions, Name))
        return ParamError(Name, "I will do this for you, if required!");
    return {};
}

// The option name x264 reads in Word; false for a word that is no option.
// "--name=value" is "--name"; a short option is its letter alone ("-ofile"
// is "-o"): every short option x264 knows without a value is in the
// tables, so the letters after the first are a value. "-" gives the empty
// name, which is refused; an empty word is a value (--zones "") and passes.
bool OptionNameOf(const std::string& Word, const std::vector<std::string>& Known,
                  std::string& Name) {
    if (Word == "-") {
        Name.clear();
        return true;
    }
    if (Word.size() < 2 || Word[0] != '-')
        return false;
    if (Word[1] != '-') {
        Name = Word.substr(1, 1);
        return true;
    }
    const std::string Long = LowerCase(Word.substr(2, Word.find('=') - 2));
    Name = ResolveLongName(Long, Known);
    return true;
}

std::string FirstLine(const std::vector<std::string>& Lines) {
    for (const std::string& Line : Lines)
        if (!TrimText(Line).empty())
            return Line;
    return {};
}

} // namespace

TShellWords SplitShellWords(const std::string& Text) {
    TShellWords Out;
    Out.ZeroByte = Text.find('\0') != std::string::npos;
    TWordReader Reader(Text, Out);
    std::size_t Pos = 0;
    while (Pos < Text.size()) {
        if (IsBlank(Text[Pos])) {
            ++Pos;
            continue;
        }
        const std::size_t Start = Pos;
        const std::size_t Count = Out.Words.size();
        Reader.ReadWord(Pos);
        if (Out.Words.size() > Count)
            Out.Spans.push_back({Start, Pos});
    }
    return Out;
}

std::string JudgeCustomWords(const std::vector<std::string>& Words,
                             const std::vector<std::string>& LongNames) {
    const std::vector<std::string> Known = KnownNames(LongNames);
    for (const std::string& Word : Words) {
        std::string Name;
        if (!OptionNameOf(Word, Known, Name))
            continue;
        const std::string Message = JudgeName(Name);
        if (!Message.empty())
            return Message;
    }
    return {};
}

std::string ProbeCustomWords(const std::string& Encoder, const std::vector<std::string>& Words) {
    std::vector<std::string> Args = {FileArgument(Encoder)};
    Args.insert(Args.end(), Words.begin(), Words.end());
    Args.push_back("--version");
    TRunProcess Runner;
    if (Runner.Run(Args) != runNonZeroExit)
        return {};
    std::vector<std::string> Lines;
    Runner.GetLines(Lines);
    const std::string Line = FirstLine(Lines);
    return Line.empty() ? "x264 refused the custom parameters." : Line;
}

std::string CheckCustomParams(const std::string& Text, const std::string& Encoder,
                              const std::vector<std::string>& LongNames,
                              std::vector<std::string>& Words) {
    TShellWords Split = SplitShellWords(Text);
    Words = std::move(Split.Words);
    // execve would cut the word at the byte, so x264 could never see it.
    if (Split.ZeroByte)
        return ZeroByteMessage;
    if (Split.Unterminated)
        return OpenQuoteMessage;
    std::string Message = JudgeCustomWords(Words, LongNames);
    if (!Message.empty() || Words.empty())
        return Message;
    const std::string Verdict = ProbeCustomWords(Encoder, Words);
    return Verdict.empty() ? Verdict : EncoderRefusalMessage + Verdict;
}
