#pragma once
// The parsed form of a script: statements of expressions.

#include "Engine.h"

#include <memory>
#include <string>
#include <vector>

namespace qavs {

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Argument {
    std::string Name; // empty for a positional argument
    ExprPtr Value;
};

struct Expr {
    enum class Kind {
        Literal,     // Constant
        Name,        // Text: a variable, or a function called without arguments
        Call,        // Text(Args)
        Method,      // Left.Text(Args), or Left.Text without parentheses
        Unary,       // Text Left
        Binary,      // Left Text Right
        Conditional, // Left ? Right : Third
    };
    Kind K = Kind::Literal;
    int Line = 0;
    int Depth = 1; // levels of this tree, this node included
    Value Constant;
    std::string Text;
    std::vector<Argument> Args;
    ExprPtr Left, Right, Third;
};

struct Statement {
    enum class Kind { Expression, Assignment, Return };
    Kind K = Kind::Expression;
    int Line = 0;
    std::string Target; // the assigned variable
    ExprPtr Value;
};

using Script = std::vector<Statement>;

} // namespace qavs
