#include "Functions.h"

#include "Names.h"

#include <algorithm>

namespace qavs {

std::string TypeName(const Value& V) {
    switch (V.index()) {
    case 1:
        return "clip";
    case 2:
        return "bool";
    case 3:
        return "int";
    case 4:
        return "float";
    case 5:
        return "string";
    case 6:
        return "audio";
    default:
        return "nothing";
    }
}

ClipPtr Args::AsClip(std::size_t I) const {
    return Has(I) ? std::get<ClipPtr>(Get(I)) : nullptr;
}

int Args::AsInt(std::size_t I, int Default) const {
    return Has(I) ? std::get<int>(Get(I)) : Default;
}

double Args::AsFloat(std::size_t I, double Default) const {
    if (!Has(I))
        return Default;
    if (const int* N = std::get_if<int>(&Get(I)))
        return *N;
    return std::get<double>(Get(I));
}

bool Args::AsBool(std::size_t I, bool Default) const {
    return Has(I) ? std::get<bool>(Get(I)) : Default;
}

std::string Args::AsString(std::size_t I, const std::string& Default) const {
    return Has(I) ? std::get<std::string>(Get(I)) : Default;
}

ParamType ParamTypeOf(char Code) {
    switch (Code) {
    case 'c':
        return ParamType::Clip;
    case 'i':
        return ParamType::Int;
    case 'f':
        return ParamType::Float;
    case 'b':
        return ParamType::Bool;
    case 's':
        return ParamType::String;
    case 'a':
        return ParamType::Audio;
    case '.':
        return ParamType::Any;
    default:
        throw std::logic_error(std::string("bad parameter type code ") + Code);
    }
}

namespace {

bool Accepts(ParamType Type, const Value& V) {
    switch (Type) {
    case ParamType::Clip: {
        const ClipPtr* C = std::get_if<ClipPtr>(&V);
        return C && *C;
    }
    case ParamType::Int:
        return std::holds_alternative<int>(V);
    case ParamType::Float:
        return std::holds_alternative<int>(V) || std::holds_alternative<double>(V);
    case ParamType::Bool:
        return std::holds_alternative<bool>(V);
    case ParamType::String:
        return std::holds_alternative<std::string>(V);
    case ParamType::Audio: {
        const AudioPtr* A = std::get_if<AudioPtr>(&V);
        return A && *A;
    }
    case ParamType::AnyClip:
        return Accepts(ParamType::Clip, V) || Accepts(ParamType::Audio, V);
    case ParamType::Any:
        return true;
    }
    return false;
}

} // namespace

std::vector<Param> FunctionTable::ParseSignature(std::string_view Signature) {
    std::vector<Param> Params;
    std::size_t I = 0;
    while (I < Signature.size()) {
        Param P;
        if (Signature[I] == '[') {
            const std::size_t Close = Signature.find(']', I);
            if (Close == std::string_view::npos)
                throw std::logic_error("bad parameter string");
            P.Name = std::string(Signature.substr(I + 1, Close - I - 1));
            I = Close + 1;
        }
        if (I >= Signature.size())
            throw std::logic_error("bad parameter string");
        P.Type = ParamTypeOf(Signature[I++]);
        if (I < Signature.size() && (Signature[I] == '+' || Signature[I] == '*')) {
            if (I + 1 != Signature.size() || !P.Name.empty())
                throw std::logic_error("bad parameter string");
            P.Repeats = true;
            P.MayBeNone = Signature[I++] == '*';
        }
        Params.push_back(std::move(P));
    }
    return Params;
}

void FunctionTable::Add(std::string_view Name, std::string_view Signature, FunctionBody Body) {
    FFunctions[Lower(Name)].push_back(Overload{ParseSignature(Signature), std::move(Body), false});
}

namespace {

bool SameParams(const std::vector<Param>& A, const std::vector<Param>& B) {
    if (A.size() != B.size())
        return false;
    for (std::size_t I = 0; I < A.size(); ++I)
        if (!SameName(A[I].Name, B[I].Name) || A[I].Type != B[I].Type)
            return false;
    return true;
}

} // namespace

void FunctionTable::AddUser(std::string_view Name, std::vector<Param> Params, FunctionBody Body) {
    std::vector<Overload>& Overloads = FFunctions[Lower(Name)];
    std::erase_if(Overloads,
                  [&](const Overload& O) { return O.User && SameParams(O.Params, Params); });
    Overloads.insert(Overloads.begin(), Overload{std::move(Params), std::move(Body), true});
}

bool FunctionTable::Exists(std::string_view Name) const {
    return FFunctions.count(Lower(Name)) != 0;
}

namespace {

// The slot a positional argument goes to: the next parameter, or a new one
// of a repeating last parameter; Params.size() when there is none.
std::size_t PositionalSlot(const std::vector<Param>& Params, Args& Bound, std::size_t& Positional) {
    if (Positional < Params.size())
        return Positional++;
    if (!Params.empty() && Params.back().Repeats)
        return Bound.AddSlot();
    return Params.size();
}

std::size_t NamedSlot(const std::vector<Param>& Params, const std::string& Name) {
    for (std::size_t P = 0; P < Params.size(); ++P)
        if (!Params[P].Name.empty() && SameName(Params[P].Name, Name))
            return P;
    return Params.size();
}

} // namespace

namespace {

std::string Expected(ParamType Type) {
    switch (Type) {
    case ParamType::Clip:
    case ParamType::AnyClip:
        return "a clip";
    case ParamType::Int:
        return "an int";
    case ParamType::Float:
        return "a float";
    case ParamType::Bool:
        return "a bool";
    case ParamType::String:
        return "a string";
    case ParamType::Audio:
        return "audio";
    case ParamType::Any:
        break;
    }
    return "a value";
}

std::string Described(const Value& V) {
    const std::string Type = TypeName(V);
    if (Type == "audio" || Type == "nothing")
        return Type;
    return (Type == "int" ? "an " : "a ") + Type;
}

// "colorspace" when given by that name, else "argument 14 (colorspace)" or
// "argument 2"; arguments count from 1, a method's object first.
std::string Label(std::size_t Index, const std::string& GivenName, const Param& P) {
    if (!GivenName.empty())
        return P.Name;
    const std::string Position = "argument " + std::to_string(Index + 1);
    return P.Name.empty() ? Position : Position + " (" + P.Name + ")";
}

} // namespace

std::optional<Args> FunctionTable::Bind(const Overload& O, const std::vector<Value>& Values,
                                        const std::vector<std::string>& Names, Fault* Why) {
    const std::vector<Param>& Params = O.Params;
    const auto Stop = [Why](std::size_t At, std::string Reason) -> std::optional<Args> {
        if (Why)
            *Why = Fault{At, std::move(Reason)};
        return std::nullopt;
    };
    Args Bound(Params.size());
    std::size_t Positional = 0;
    for (std::size_t I = 0; I < Values.size(); ++I) {
        const std::string Name = I < Names.size() ? Names[I] : std::string();
        const std::size_t Slot =
            Name.empty() ? PositionalSlot(Params, Bound, Positional) : NamedSlot(Params, Name);
        if (!Name.empty() && Slot == Params.size())
            return Stop(I, "there is no parameter named \"" + Name + "\"");
        if (Slot >= Bound.Count())
            return Stop(I, "there is no parameter for argument " + std::to_string(I + 1));
        const Param& Spec = Params[std::min(Slot, Params.size() - 1)];
        if (Bound.Has(Slot))
            return Stop(I, Label(I, Name, Spec) + " is given twice");
        if (std::holds_alternative<std::monostate>(Values[I]) && !Spec.Name.empty())
            continue;
        if (!Accepts(Spec.Type, Values[I]))
            return Stop(I, Label(I, Name, Spec) + " must be " + Expected(Spec.Type) + ", not " +
                               Described(Values[I]));
        Bound.Set(Slot, Values[I]);
    }
    for (std::size_t P = 0; P < Params.size(); ++P)
        if (Params[P].Name.empty() && !Params[P].MayBeNone && !Bound.Has(P))
            return Stop(Values.size(), "argument " + std::to_string(P + 1) + " (" +
                                           Expected(Params[P].Type) + ") is missing");
    return Bound;
}

// The overload whose arguments got furthest tells.
std::string FunctionTable::WhyNot(std::string_view Name, const std::vector<Value>& Values,
                                  const std::vector<std::string>& Names) const {
    const auto Found = FFunctions.find(Lower(Name));
    if (Found == FFunctions.end())
        return {};
    std::optional<Fault> Best;
    for (const Overload& O : Found->second) {
        Fault Why;
        if (Bind(O, Values, Names, &Why))
            return {};
        if (!Best || Why.Bound > Best->Bound)
            Best = std::move(Why);
    }
    return Best ? ": " + Best->Reason : std::string();
}

std::optional<Value> FunctionTable::TryCall(CallContext& Context, std::string_view Name,
                                            const std::vector<Value>& Values,
                                            const std::vector<std::string>& Names) const {
    const auto Found = FFunctions.find(Lower(Name));
    if (Found == FFunctions.end())
        throw EvalError(NoSuchFunction(Name));
    for (const Overload& O : Found->second) {
        if (std::optional<Args> Bound = Bind(O, Values, Names)) {
            // A copy: the call may define the function anew (Import, Eval),
            // which replaces this overload while it runs.
            const FunctionBody Body = O.Body;
            return Body(Context, *Bound);
        }
    }
    return std::nullopt;
}

} // namespace qavs
