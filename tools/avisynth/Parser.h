#pragma once

#include "Ast.h"
#include "Lexer.h"

#include <string>
#include <vector>

namespace qavs {

// The whole script is parsed before anything runs, so a syntax error on
// the last line stops a script before its sources are opened. Throws
// ScriptError naming File and the line.
Script Parse(const std::vector<Token>& Tokens, const std::string& File);

} // namespace qavs
