#pragma once
// The table of script functions. Each overload has an Avisynth parameter
// string: c clip, i int, f float (an int is accepted), b bool, s string,
// a audio (of FFAudioSource), . any value, the undefined one included; a
// leading [name] makes a parameter optional and nameable; a trailing + or *
// lets the last parameter take every further argument (at least one, or
// any number). Arguments fill the parameters in order, then named ones by
// name; an undefined value leaves an optional parameter unset.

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

// AnyClip is a user function's clip parameter, which takes audio too.
enum class ParamType { Clip, Int, Float, Bool, String, Any, Audio, AnyClip };

// The type of a signature's code letter.
ParamType ParamTypeOf(char Code);

struct Param {
    std::string Name; // empty for a required parameter
    ParamType Type = ParamType::Any;
    bool Repeats = false;   // the last parameter, taking every further argument
    bool MayBeNone = false; // a repeating one that may take none at all
};

// Arguments bound to an overload's parameters, by parameter index; a
// repeating last parameter takes that index and all after it.
class Args {
  public:
    explicit Args(std::size_t Count) : FValues(Count) {}

    std::size_t Count() const { return FValues.size(); }
    bool Has(std::size_t I) const { return I < FValues.size() && FValues[I].has_value(); }
    void Set(std::size_t I, Value V) { FValues[I] = std::move(V); }
    // One more slot, unset, for a repeating parameter; its index.
    std::size_t AddSlot() {
        FValues.emplace_back();
        return FValues.size() - 1;
    }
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
    std::string File;      // the script and line of the call; "" from outside
    int Line;
};

using FunctionBody = std::function<Value(CallContext&, const Args&)>;

class FunctionTable {
  public:
    void Add(std::string_view Name, std::string_view Signature, FunctionBody Body);
    // A user function comes before the built-in ones of its name and takes
    // the place of an earlier one with the same parameters.
    void AddUser(std::string_view Name, std::vector<Param> Params, FunctionBody Body);
    bool Exists(std::string_view Name) const;
    // Runs the first overload that accepts the arguments; nothing when none
    // does. Throws EvalError for an unknown function.
    std::optional<Value> TryCall(CallContext& Context, std::string_view Name,
                                 const std::vector<Value>& Values,
                                 const std::vector<std::string>& Names) const;
    // Why no overload of Name takes these arguments, to follow "invalid
    // arguments to function": ": " and the argument at fault, by position
    // and parameter name. "" when Name is unknown.
    std::string WhyNot(std::string_view Name, const std::vector<Value>& Values,
                       const std::vector<std::string>& Names) const;

  private:
    struct Overload {
        std::vector<Param> Params;
        FunctionBody Body;
        bool User = false;
    };
    std::unordered_map<std::string, std::vector<Overload>> FFunctions;

    static std::vector<Param> ParseSignature(std::string_view Signature);
    // Fault, when given, learns how far the arguments got and why they stop.
    struct Fault {
        std::size_t Bound = 0;
        std::string Reason;
    };
    static std::optional<Args> Bind(const Overload& O, const std::vector<Value>& Values,
                                    const std::vector<std::string>& Names, Fault* Why = nullptr);
};

// The name of a value's type in messages: "clip", "int", ...
std::string TypeName(const Value& V);

// The reason given for a call of a function the table does not hold:
// functions that plugins provide are named as such.
std::string NoSuchFunction(std::string_view Name);
bool IsPluginFunction(std::string_view Name);

} // namespace qavs
