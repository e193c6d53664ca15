#pragma once
// Runs parsed scripts. One variable scope per environment: an imported
// script sees and sets the importer's variables, "last" included.

#include "Ast.h"
#include "Functions.h"

#include <string>
#include <string_view>
#include <unordered_map>

namespace qavs {

struct EngineState {
    FunctionTable Functions;
    std::unordered_map<std::string, Value> Variables; // names in lower case
    int ImportDepth = 0;
    int EvalDepth = 0; // expressions being evaluated, across imports

    const Value* FindVariable(std::string_view Name) const;
    void SetVariable(std::string_view Name, Value V);
};

// Reads, parses and runs the script at Path (relative to ScriptDir unless
// absolute); its value. Throws ScriptError for a fault inside the script,
// EvalError when the file cannot be read.
Value ImportScript(EngineState& State, const std::string& ScriptDir, const std::string& Path);

// Path taken relative to Dir unless it is absolute or Dir is empty.
std::string ResolvePath(const std::string& Dir, const std::string& Path);
// The folder part of Path: "" for a bare name, "/" for a file in the root.
std::string FolderOf(const std::string& Path);

} // namespace qavs
