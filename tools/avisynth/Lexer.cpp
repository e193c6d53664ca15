#include "Lexer.h"

#include "Engine.h"
#include "Names.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>

namespace qavs {

std::string Located(const std::string& File, int Line, const std::string& Reason) {
    return File + ", line " + std::to_string(Line) + ": " + Reason;
}

namespace {

bool IsBlank(char C) {
    return C == ' ' || C == '\t' || C == '\r';
}
bool IsDigit(char C) {
    return C >= '0' && C <= '9';
}
bool IsNameStart(char C) {
    return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_';
}
bool IsNameChar(char C) {
    return IsNameStart(C) || IsDigit(C);
}

int HexDigit(char C) {
    if (IsDigit(C))
        return C - '0';
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    return -1;
}

// Longest first, so that "==" is not read as two "=".
constexpr std::array<std::string_view, 27> Symbols = {
    "==", "!=", "<>", "<=", ">=", "&&", "||", "++", "(", ")", "[", "]", "{", "}",
    ",",  ".",  "=",  "<",  ">",  "+",  "-",  "*",  "/", "%", "!", "?", ":"};

class Lexer {
  public:
    Lexer(const std::string& Source, const std::string& File, int FirstLine)
        : FSrc(Source), FFile(File), FLine(FirstLine) {}

    std::vector<Token> Run() {
        if (FSrc.substr(0, 3) == "\xEF\xBB\xBF")
            FPos = 3;
        while (FPos < FSrc.size())
            Step();
        AddNewline();
        Token End;
        End.Line = FLine;
        FTokens.push_back(End);
        return std::move(FTokens);
    }

  private:
    std::string_view FSrc;
    const std::string& FFile;
    std::size_t FPos = 0;
    int FLine;
    bool FLineStart = true;
    std::vector<Token> FTokens;

    [[noreturn]] void Fail(const std::string& Reason) const {
        throw ScriptError(Located(FFile, FLine, Reason));
    }

    char Peek(std::size_t Ahead = 0) const {
        return FPos + Ahead < FSrc.size() ? FSrc[FPos + Ahead] : '\0';
    }
    bool At(std::string_view Text) const { return FSrc.substr(FPos, Text.size()) == Text; }

    void Push(Token T) {
        T.Line = FLine;
        FTokens.push_back(std::move(T));
        FLineStart = false;
    }
    void AddNewline() {
        if (!FTokens.empty() && FTokens.back().Kind != TokenKind::Newline) {
            Token T;
            T.Kind = TokenKind::Newline;
            T.Line = FLine;
            FTokens.push_back(T);
        }
    }

    void Step() {
        const char C = Peek();
        if (IsBlank(C)) {
            ++FPos;
        } else if (C == '\n') {
            AddNewline();
            ++FPos;
            ++FLine;
            FLineStart = true;
        } else if (C == '#') {
            SkipToLineEnd();
        } else if (At("/*")) {
            SkipBlockComment();
        } else if (At("[*")) {
            SkipNestedComment();
        } else if (C == '\\') {
            Continuation();
        } else if (C == '"') {
            ReadString();
        } else if (IsDigit(C) || (C == '.' && IsDigit(Peek(1)))) {
            ReadNumber();
        } else if (C == '$') {
            ReadHex();
        } else if (IsNameStart(C)) {
            ReadName();
        } else {
            ReadSymbol();
        }
    }

    void SkipToLineEnd() {
        while (FPos < FSrc.size() && FSrc[FPos] != '\n')
            ++FPos;
    }

    // Line breaks inside a comment still end the statement before it.
    void CountBreak() {
        if (FSrc[FPos] == '\n') {
            AddNewline();
            ++FLine;
            FLineStart = true;
        }
    }

    void SkipBlockComment() {
        const int Start = FLine;
        FPos += 2;
        while (!At("*/")) {
            if (FPos >= FSrc.size())
                throw ScriptError(Located(FFile, Start, "unterminated /* comment"));
            CountBreak();
            ++FPos;
        }
        FPos += 2;
    }

    void SkipNestedComment() {
        const int Start = FLine;
        int Depth = 0;
        do {
            if (FPos >= FSrc.size())
                throw ScriptError(Located(FFile, Start, "unterminated [* comment"));
            if (At("[*")) {
                ++Depth;
                FPos += 2;
            } else if (At("*]")) {
                --Depth;
                FPos += 2;
            } else {
                CountBreak();
                ++FPos;
            }
        } while (Depth > 0);
    }

    // A backslash ending a line joins the next one; a backslash starting a
    // line joins it to the previous one.
    void Continuation() {
        if (FLineStart) {
            if (!FTokens.empty() && FTokens.back().Kind == TokenKind::Newline)
                FTokens.pop_back();
            FLineStart = false;
            ++FPos;
            return;
        }
        std::size_t End = FPos + 1;
        while (End < FSrc.size() && IsBlank(FSrc[End]))
            ++End;
        if (End < FSrc.size() && FSrc[End] != '\n')
            Fail("syntax error: unexpected '\\'");
        FPos = End < FSrc.size() ? End + 1 : End;
        ++FLine;
    }

    // As in Avisynth, both kinds of string may hold line breaks, and a
    // """ string ends at the last of a run of quotes: """a"""" is a".
    void ReadString() {
        Token T;
        T.Kind = TokenKind::String;
        T.Line = FLine;
        const bool Triple = At("\"\"\"");
        const std::string_view Quote = Triple ? "\"\"\"" : "\"";
        const std::size_t Start = FPos + Quote.size();
        std::size_t Close = FSrc.find(Quote, Start);
        if (Close == std::string_view::npos)
            throw ScriptError(Located(FFile, T.Line, "unterminated string"));
        while (Triple && Close + Quote.size() < FSrc.size() && FSrc[Close + Quote.size()] == '"')
            ++Close;
        T.Text = std::string(FSrc.substr(Start, Close - Start));
        FLine += static_cast<int>(std::count(T.Text.begin(), T.Text.end(), '\n'));
        FPos = Close + Quote.size();
        FTokens.push_back(std::move(T));
        FLineStart = false;
    }

    void ReadNumber() {
        const std::size_t Start = FPos;
        while (IsDigit(Peek()))
            ++FPos;
        const bool IsFloat = Peek() == '.' && IsDigit(Peek(1));
        if (IsFloat) {
            ++FPos;
            while (IsDigit(Peek()))
                ++FPos;
        }
        Token T;
        T.Text = std::string(FSrc.substr(Start, FPos - Start));
        if (IsFloat) {
            T.Kind = TokenKind::Float;
            T.FloatValue = FloatOf(T.Text);
        } else {
            T.Kind = TokenKind::Int;
            int64_t Value = 0;
            for (const char D : T.Text) {
                Value = Value * 10 + (D - '0');
                if (Value > INT32_MAX)
                    Fail("integer " + T.Text + " is too large");
            }
            T.IntValue = static_cast<int>(Value);
        }
        Push(std::move(T));
    }

    // Digits with one point, read the same in every locale.
    double FloatOf(const std::string& Text) const {
        double Value = 0;
        const auto [End, Failure] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
        if (Failure == std::errc::result_out_of_range) {
            const bool Large = Text.find_first_of("123456789") < Text.find('.');
            Fail("float " + Text + (Large ? " is too large" : " is too small"));
        }
        if (Failure != std::errc() || End != Text.data() + Text.size())
            Fail("syntax error: bad number " + Text);
        return Value;
    }

    // $RRGGBB and other hexadecimal integers of up to 8 digits.
    void ReadHex() {
        ++FPos;
        uint32_t Value = 0;
        int Digits = 0;
        while (HexDigit(Peek()) >= 0) {
            Value = Value * 16 + static_cast<uint32_t>(HexDigit(Peek()));
            ++Digits;
            ++FPos;
        }
        if (Digits == 0 || Digits > 8)
            Fail("syntax error: bad hexadecimal number");
        Token T;
        T.Kind = TokenKind::Int;
        T.IntValue = static_cast<int>(Value);
        Push(std::move(T));
    }

    void ReadName() {
        const std::size_t Start = FPos;
        while (IsNameChar(Peek()))
            ++FPos;
        Token T;
        T.Kind = TokenKind::Name;
        T.Text = std::string(FSrc.substr(Start, FPos - Start));
        // Avisynth reads nothing after __END__: notes and old versions of
        // a script may follow it.
        if (SameName(T.Text, "__END__")) {
            FPos = FSrc.size();
            return;
        }
        Push(std::move(T));
    }

    void ReadSymbol() {
        for (const std::string_view S : Symbols) {
            if (At(S)) {
                Token T;
                T.Kind = TokenKind::Symbol;
                T.Text = std::string(S);
                FPos += S.size();
                Push(std::move(T));
                return;
            }
        }
        const unsigned char C = static_cast<unsigned char>(Peek());
        if (C < 32 || C >= 127)
            Fail("syntax error: unexpected character code " + std::to_string(C));
        Fail(std::string("syntax error: unexpected character '") + Peek() + "'");
    }
};

} // namespace

std::vector<Token> Tokenize(const std::string& Source, const std::string& File, int FirstLine) {
    return Lexer(Source, File, FirstLine).Run();
}

} // namespace qavs
