#pragma once
// Cuts a script into tokens. Comments are dropped and continuation lines
// joined here, so a Newline token always ends a statement; the text after
// the name __END__ is not read.

#include <string>
#include <vector>

namespace qavs {

enum class TokenKind { Name, Int, Float, String, Symbol, Newline, End };

struct Token {
    TokenKind Kind = TokenKind::End;
    std::string Text; // a name, a string's contents or a symbol
    int Line = 0;
    int IntValue = 0;
    double FloatValue = 0;
};

// Throws ScriptError naming File and the line. Lines count from FirstLine,
// so that a text run by Eval is placed at the line that runs it.
std::vector<Token> Tokenize(const std::string& Source, const std::string& File, int FirstLine = 1);

// "FILE, line N: REASON", the form of every located script error.
std::string Located(const std::string& File, int Line, const std::string& Reason);

} // namespace qavs
