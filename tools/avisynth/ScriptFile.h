#pragma once
// Reading a script file. Only a regular file is read, without blocking (a
// FIFO in its place must not hang the engine) and only up to a size no real
// script comes near (a link to /dev/zero must not exhaust memory).

#include <cstddef>
#include <string>

namespace qavs {

inline constexpr std::size_t MaxScriptBytes = std::size_t(16) << 20;

// The file's text; throws EvalError naming Caller ("Import") and Path when
// it cannot be opened, is no regular file or is larger than MaxScriptBytes.
std::string ReadScriptFile(const std::string& Caller, const std::string& Path);

} // namespace qavs
