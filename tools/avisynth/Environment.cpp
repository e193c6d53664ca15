#include "Engine.h"
#include "Evaluator.h"
#include "Names.h"
#include "PluginFolder.h"
#include "Registry.h"

#include <new>

namespace qavs {

struct Environment::Impl {
    EngineState State;
    bool Autoloaded = false;
};

Environment::Environment() : P(std::make_unique<Impl>()) {
    RegisterCoreFunctions(P->State.Functions);
    RegisterFilters(P->State.Functions);
    RegisterFFmpegSource(P->State.Functions);
    RegisterResizers(P->State.Functions);
    RegisterTimeFilters(P->State.Functions);
    RegisterFieldFilters(P->State.Functions);
    RegisterGeometryFilters(P->State.Functions);
    RegisterAdjustFilters(P->State.Functions);
    RegisterTextFilters(P->State.Functions);
    RegisterConversions(P->State.Functions);
    RegisterAnimateFilters(P->State.Functions);
    RegisterLayerFilters(P->State.Functions);
    RegisterChannelFilters(P->State.Functions);
    RegisterImageSources(P->State.Functions);
    RegisterInfoFilters(P->State.Functions);
    RegisterBitDepth(P->State.Functions);
    RegisterWriteFile(P->State.Functions);
    RegisterScriptFunctions(P->State.Functions);
    RegisterAudioCalls(P->State.Functions);
    RegisterPluginCalls(P->State.Functions);
}

Environment::~Environment() = default;

namespace {

// Failures without a place in a script keep their bare reason.
template <typename Fn> Value Unplaced(Fn Step) {
    try {
        return Step();
    } catch (const EvalError& Error) {
        throw ScriptError(Error.what());
    } catch (const std::bad_alloc&) {
        throw ScriptError("out of memory");
    }
}

// Each evaluation gets the whole budget of steps.
void Restart(EngineState& State) {
    State.Steps = 0;
    State.Started = std::chrono::steady_clock::now();
}

// The plugin folder's scripts, once, before the first script and the first
// call that might use their functions: both avs2yuv and x264 (through the C
// interface) come this way. The version that x264 asks for before it opens
// its script is no such call, so that a fault in a plugin script shows as
// the script's.
void Autoload(EngineState& State, bool& Done, std::string_view Called) {
    if (Done || SameName(Called, "VersionNumber") || SameName(Called, "VersionString"))
        return;
    Done = true;
    const std::string Folder = PluginFolder();
    if (Folder.empty())
        return;
    CallContext Outside{State, std::string(), std::string(), 0};
    for (const std::string& Script : PluginScripts(Folder)) {
        Restart(State);
        ImportFrom(Outside, Script);
    }
}

} // namespace

Value Environment::EvaluateFile(const std::string& Path) {
    return Unplaced([&] {
        Autoload(P->State, P->Autoloaded, "Import");
        Restart(P->State);
        return ImportScript(P->State, std::string(), Path);
    });
}

Value Environment::Invoke(const std::string& Name, const std::vector<Value>& Args,
                          const std::vector<std::string>& Names) {
    return Unplaced([&] {
        Autoload(P->State, P->Autoloaded, Name);
        Restart(P->State);
        CallContext Context{P->State, std::string(), std::string(), 0};
        if (std::optional<Value> R = P->State.Functions.TryCall(Context, Name, Args, Names))
            return *R;
        throw EvalError("invalid arguments to function \"" + Name + "\"" +
                        P->State.Functions.WhyNot(Name, Args, Names));
    });
}

bool Environment::FunctionExists(const std::string& Name) const {
    return P->State.Functions.Exists(Name);
}

} // namespace qavs
