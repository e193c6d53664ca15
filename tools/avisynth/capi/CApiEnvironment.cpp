// Script environments and function calls of the C interface.

#include "CApiInternal.h"

#include <exception>
#include <type_traits>
#include <variant>
#include <vector>

using qavs::capi::ClipOf;
using qavs::capi::ClipValue;
using qavs::capi::VoidValue;

const char* AVS_ScriptEnvironment::Keep(std::string Text) {
    return Texts.emplace_back(std::move(Text)).c_str();
}

namespace {

struct CallArgs {
    std::vector<qavs::Value> Values;
    std::vector<std::string> Names;
};

// The text is copied into the environment, so that it lives as long as the
// caller may read it.
AVS_Value ErrorValue(AVS_ScriptEnvironment* Env, const char* Text) {
    AVS_Value V = VoidValue();
    V.type = 'e';
    try {
        V.d.string = Env ? Env->Keep(Text) : "no script environment";
    } catch (const std::exception&) {
        V.d.string = "out of memory";
    }
    return V;
}

bool ToEngineValue(const AVS_Value& In, qavs::Value& Out) {
    switch (In.type) {
    case 'v':
        Out = std::monostate{};
        return true;
    case 'c':
        if (const qavs::ClipPtr* Clip = ClipOf(In)) {
            Out = *Clip;
            return true;
        }
        return false;
    case 'b':
        Out = In.d.boolean != 0;
        return true;
    case 'i':
        Out = In.d.integer;
        return true;
    case 'f':
        Out = static_cast<double>(In.d.floating_pt);
        return true;
    case 's':
        Out = std::string(In.d.string ? In.d.string : "");
        return true;
    default:
        return false;
    }
}

// Args is one argument or an array of them; a lone void means none.
bool CollectArgs(const AVS_Value& Args, const char** Names, CallArgs& Out) {
    if (Args.type == 'v')
        return true;
    const AVS_Value* Items = &Args;
    int Count = 1;
    if (Args.type == 'a') {
        Items = Args.d.array;
        Count = Args.array_size;
        if (Count < 0 || (Count > 0 && !Items))
            return false;
    }
    Out.Values.resize(Count);
    for (int I = 0; I < Count; ++I) {
        if (!ToEngineValue(Items[I], Out.Values[I]))
            return false;
        Out.Names.emplace_back(Names && Names[I] ? Names[I] : "");
    }
    return true;
}

AVS_Value ToAvsValue(AVS_ScriptEnvironment& Env, const qavs::Value& In) {
    AVS_Value V = VoidValue();
    std::visit(
        [&](const auto& X) {
            using T = std::decay_t<decltype(X)>;
            if constexpr (std::is_same_v<T, qavs::ClipPtr>) {
                if (X)
                    V = ClipValue(X);
            } else if constexpr (std::is_same_v<T, bool>) {
                V.type = 'b';
                V.d.boolean = X ? 1 : 0;
            } else if constexpr (std::is_same_v<T, int>) {
                V.type = 'i';
                V.d.integer = X;
            } else if constexpr (std::is_same_v<T, double>) {
                V.type = 'f';
                V.d.floating_pt = static_cast<float>(X);
            } else if constexpr (std::is_same_v<T, std::string>) {
                V.type = 's';
                V.d.string = Env.Keep(X);
            }
        },
        In);
    return V;
}

qavs::Value Call(qavs::Environment& Engine, const std::string& Name, const CallArgs& Args) {
    if (Engine.FunctionExists(Name))
        return Engine.Invoke(Name, Args.Values, Args.Names);
    throw qavs::ScriptError("there is no function named \"" + Name + "\"");
}

} // namespace

AVS_ScriptEnvironment* avs_create_script_environment(int Version) {
    try {
        auto Env = std::make_unique<AVS_ScriptEnvironment>();
        if (Version > AvsInterfaceVersion) {
            Env->Error = "requested interface version " + std::to_string(Version) +
                         " is newer than the supported " + std::to_string(AvsInterfaceVersion);
            return Env.release();
        }
        try {
            Env->Engine = std::make_unique<qavs::Environment>();
        } catch (const std::exception& E) {
            Env->Error = E.what();
        }
        return Env.release(); // owned by the caller until avs_delete_script_environment
    } catch (const std::exception&) {
        return nullptr;
    }
}

void avs_delete_script_environment(AVS_ScriptEnvironment* Env) {
    std::unique_ptr<AVS_ScriptEnvironment> Owned(Env);
}

const char* avs_get_error(AVS_ScriptEnvironment* Env) {
    if (!Env)
        return "no script environment";
    return Env->Error.empty() ? nullptr : Env->Error.c_str();
}

int avs_function_exists(AVS_ScriptEnvironment* Env, const char* Name) {
    if (!Env || !Env->Engine || !Name)
        return 0;
    try {
        return Env->Engine->FunctionExists(Name);
    } catch (const std::exception&) {
        return 0;
    }
}

AVS_Value avs_invoke(AVS_ScriptEnvironment* Env, const char* Name, AVS_Value Args,
                     const char** ArgNames) {
    if (!Env || !Name)
        return ErrorValue(Env, "no function name");
    if (!Env->Engine)
        return ErrorValue(Env, Env->Error.c_str());
    try {
        CallArgs Arguments;
        if (!CollectArgs(Args, ArgNames, Arguments))
            return ErrorValue(Env, (std::string(Name) + ": unsupported argument").c_str());
        return ToAvsValue(*Env, Call(*Env->Engine, Name, Arguments));
    } catch (const std::exception& E) {
        return ErrorValue(Env, E.what());
    }
}

void* CreateScriptEnvironment(int) {
    return nullptr;
}
