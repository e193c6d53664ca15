#pragma once
// The table of script functions. Each overload has an Avisynth parameter
// string: c clip, i int, f float (an int is accepted), b bool, s string,
// . any value; a leading [name] makes a parameter optional and nameable.
// Arguments fill the parameters in order, then named ones by name.

#include "Engine.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qavs {

// A failure without a place; the evaluator adds the script file and line.
class EvalError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class ParamType { Clip, Int, Float, Bool, String, Any };

struct Param {
    std::string Name; // empty for a required parameter
    ParamType Type = ParamType::Any;
};

// Arguments bound to an overload's parameters, by parameter index.
class Args {
  public:
    explicit Args(std::size_t Count) : FValues(Count) {}

    bool Has(std::size_t I) const { return FValues[I].has_value(); }
    void Set(std::size_t I, Value V) { FValues[I] = std::move(V); }
    const Value& Get(std::size_t I) const { return *FValues[I]; }

    ClipPtr AsClip(std::size_t I) const;
    int AsInt(std::size_t I, int Default = 0) const;
    double AsFloat(std::size_t I, double Default = 0) const;
    bool AsBool(std::size_t I, bool Default = false) const;
    std::string AsString(std::size_t I, const std::string& Default = {}) const;

  private:
    std::vector<std::optional<Value>> FValues;
};

struct EngineState;

// What a function body may use besides its arguments.
struct CallContext {
    EngineState& State;
    std::string ScriptDir; // relative file names are taken from here
};

using FunctionBody = std::function<Value(CallContext&, const Args&)>;

class FunctionTable {
  public:
    void Add(std::string_view Name, std::string_view Signature, FunctionBody Body);
    bool Exists(std::string_view Name) const;
    // Runs the first overload that accepts the arguments; nothing when none
    // does. Throws EvalError for an unknown function.
    std::optional<Value> TryCall(CallContext& Context, std::string_view Name,
                                 const std::vector<Value>& Values,
                                 const std::vector<std::string>& Names) const;

  private:
    struct Overload {
        std::vector<Param> Params;
        FunctionBody Body;
    };
    std::unordered_map<std::string, std::vector<Overload>> FFunctions;

    static std::vector<Param> ParseSignature(std::string_view Signature);
    static std::optional<Args> Bind(const Overload& O, const std::vector<Value>& Values,
                                    const std::vector<std::string>& Names);
};

// The name of a value's type in messages: "clip", "int", ...
std::string TypeName(const Value& V);

} // namespace qavs
