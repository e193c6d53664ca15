#include "Functions.h"

#include "Names.h"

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

namespace {

ParamType TypeOf(char Code) {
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
    case '.':
        return ParamType::Any;
    default:
        throw std::logic_error(std::string("bad parameter type code ") + Code);
    }
}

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
    case ParamType::Any:
        return !std::holds_alternative<std::monostate>(V);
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
        P.Type = TypeOf(Signature[I++]);
        Params.push_back(std::move(P));
    }
    return Params;
}

void FunctionTable::Add(std::string_view Name, std::string_view Signature, FunctionBody Body) {
    FFunctions[Lower(Name)].push_back(Overload{ParseSignature(Signature), std::move(Body)});
}

bool FunctionTable::Exists(std::string_view Name) const {
    return FFunctions.count(Lower(Name)) != 0;
}

std::optional<Args> FunctionTable::Bind(const Overload& O, const std::vector<Value>& Values,
                                        const std::vector<std::string>& Names) {
    Args Bound(O.Params.size());
    std::size_t Positional = 0;
    for (std::size_t I = 0; I < Values.size(); ++I) {
        const std::string Name = I < Names.size() ? Names[I] : std::string();
        std::size_t Slot = O.Params.size();
        if (Name.empty()) {
            Slot = Positional++;
        } else {
            for (std::size_t P = 0; P < O.Params.size(); ++P)
                if (!O.Params[P].Name.empty() && SameName(O.Params[P].Name, Name))
                    Slot = P;
        }
        if (Slot >= O.Params.size() || Bound.Has(Slot) || !Accepts(O.Params[Slot].Type, Values[I]))
            return std::nullopt;
        Bound.Set(Slot, Values[I]);
    }
    for (std::size_t P = 0; P < O.Params.size(); ++P)
        if (O.Params[P].Name.empty() && !Bound.Has(P))
            return std::nullopt;
    return Bound;
}

std::optional<Value> FunctionTable::TryCall(CallContext& Context, std::string_view Name,
                                            const std::vector<Value>& Values,
                                            const std::vector<std::string>& Names) const {
    const auto Found = FFunctions.find(Lower(Name));
    if (Found == FFunctions.end())
        throw EvalError("there is no function named \"" + std::string(Name) + "\"");
    for (const Overload& O : Found->second) {
        if (std::optional<Args> Bound = Bind(O, Values, Names))
            return O.Body(Context, *Bound);
    }
    return std::nullopt;
}

} // namespace qavs
