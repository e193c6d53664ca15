#pragma once
// Operators on script values. Throws EvalError for operands of the wrong
// type. "&&", "||" and the splicing of clips by "+" and "++" are left to
// the evaluator.

#include "Engine.h"

#include <string>

namespace qavs {

Value ApplyUnary(const std::string& Op, const Value& Operand);
Value ApplyBinary(const std::string& Op, const Value& Left, const Value& Right);

} // namespace qavs
