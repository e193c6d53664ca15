// Animate and ApplyRange: filters that call another script function by
// name. Animate calls it anew while frames are fetched, in a copy of the
// engine's state (functions, globals, the caller's variables) taken at the
// call that made it, so that a clip outliving its environment (as x264
// may free them) can still build new instances.

#include "Evaluator.h"
#include "FilterKit.h"
#include "Lexer.h"
#include "Registry.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qavs {

namespace {

using Wide = __int128;

// Where the call that set a filter up stood in the script, for relative
// paths and messages, and the copy of the state that frame-time calls run in.
struct CallSite {
    std::shared_ptr<EngineState> State;
    std::string ScriptDir, File;
    int Line = 0;
    std::string Filter; // the function to call
};

CallSite SiteOf(const CallContext& C, const std::string& Filter) {
    auto State = std::make_shared<EngineState>(C.State);
    State->Scopes = std::vector<Variables>(1, C.State.Scopes.back());
    State->ImportDepth = State->EvalDepth = State->CallDepth = 0;
    return CallSite{std::move(State), C.ScriptDir, C.File, C.Line, Filter};
}

// The filter Name with these arguments; nothing when no form of it takes them.
std::optional<ClipPtr> TryFilter(CallContext& C, const std::string& Name,
                                 const std::string& Function, const std::vector<Value>& Arguments) {
    const std::optional<Value> Result =
        C.State.Functions.TryCall(C, Name, Arguments, std::vector<std::string>(Arguments.size()));
    if (!Result)
        return std::nullopt;
    const ClipPtr* Made = std::get_if<ClipPtr>(&*Result);
    if (!Made || !*Made)
        throw EvalError(Function + ": \"" + Name + "\" gives " + TypeName(*Result) +
                        ", not a clip");
    return *Made;
}

ClipPtr Filter(CallContext& C, const std::string& Name, const std::string& Function,
               const std::vector<Value>& Arguments) {
    if (std::optional<ClipPtr> Made = TryFilter(C, Name, Function, Arguments))
        return *Made;
    throw EvalError(
        Function + ": invalid arguments to function \"" + Name + "\"" +
        C.State.Functions.WhyNot(Name, Arguments, std::vector<std::string>(Arguments.size())));
}

// A call while frames are fetched, in the site's state with a whole budget
// of steps.
ClipPtr FilterLater(const CallSite& Site, const std::vector<Value>& Arguments) {
    EngineState& State = *Site.State;
    State.Steps = 0;
    State.Started = std::chrono::steady_clock::now();
    CallContext Context{State, Site.ScriptDir, Site.File, Site.Line};
    return Filter(Context, Site.Filter, "Animate", Arguments);
}

bool SameShape(const VideoInfo& A, const VideoInfo& B) {
    return A.Width == B.Width && A.Height == B.Height && A.Type == B.Type;
}

std::string Shape(const VideoInfo& I) {
    return std::to_string(I.Width) + "x" + std::to_string(I.Height) + " " + PixelTypeName(I.Type);
}

bool IsNumber(const Value& V) {
    return std::holds_alternative<int>(V) || std::holds_alternative<double>(V);
}

double Number(const Value& V) {
    const int* I = std::get_if<int>(&V);
    return I ? *I : std::get<double>(V);
}

// One argument at Stage of Span: numbers move in a straight line (two ints
// stay an int, cut towards zero as Avisynth's 64-bit sums are), anything
// else keeps its start value.
Value Between(const Value& From, const Value& To, int64_t Stage, int64_t Span) {
    const int* A = std::get_if<int>(&From);
    const int* B = std::get_if<int>(&To);
    if (A && B)
        return static_cast<int>((Wide{*A} * (Span - Stage) + Wide{*B} * Stage) / Span);
    if (IsNumber(From) && IsNumber(To))
        return (Number(From) * static_cast<double>(Span - Stage) +
                Number(To) * static_cast<double>(Stage)) /
               static_cast<double>(Span);
    return From;
}

// Strings and clips cannot move, so both lists must hold the same ones;
// a number cannot become anything else.
void CheckPairs(const std::vector<Value>& Start, const std::vector<Value>& End) {
    for (std::size_t I = 0; I < Start.size(); ++I) {
        const Value &A = Start[I], &B = End[I];
        const std::string Which = "Animate: argument " + std::to_string(I + 1);
        if (IsNumber(A) && IsNumber(B))
            continue;
        if (A.index() != B.index())
            throw EvalError(Which + " is " + TypeName(A) + " at the start and " + TypeName(B) +
                            " at the end");
        if (const std::string* S = std::get_if<std::string>(&A);
            S && *S != std::get<std::string>(B))
            throw EvalError(Which + ": strings must be the same at the start and the end");
        if (const ClipPtr* C = std::get_if<ClipPtr>(&A); C && *C != std::get<ClipPtr>(B))
            throw EvalError(Which + ": clips must be the same at the start and the end");
    }
}

// A failure while frames are fetched, placed at the call that set it up.
[[noreturn]] void FailAt(const CallSite& Site, int N, const std::string& Reason) {
    const std::string Text = Reason + " (at frame " + std::to_string(N) + ")";
    throw ScriptError(Site.File.empty() ? Text : Located(Site.File, Site.Line, Text));
}

// The filter with the arguments of each stage (the frame number from First
// to Last, clamped); as in Avisynth, three instances are kept, and the one
// whose stage lies furthest from a new stage makes way for it.
class AnimateClip : public Clip {
  public:
    AnimateClip(CallContext& C, const std::string& Name, int First, int Last,
                std::vector<Value> Start, std::vector<Value> End)
        : FSite(SiteOf(C, Name)), FFirst(First), FLast(Last), FStart(std::move(Start)),
          FEnd(std::move(End)) {
        FCache[0] = {0, Filter(C, Name, "Animate", FStart)};
        FCache[1] = {Span(), Filter(C, Name, "Animate", FEnd)};
        FInfo = FCache[0].Instance->Info();
        if (!SameShape(FInfo, FCache[1].Instance->Info()))
            throw EvalError("Animate: the start and end frames differ in size or format (" +
                            Shape(FInfo) + " and " + Shape(FCache[1].Instance->Info()) + ")");
        FDepth = FilterDepth({FCache[0].Instance.get(), FCache[1].Instance.get()});
    }
    VideoInfo Info() const override { return FInfo; }
    int Depth() const override { return FDepth; }
    std::shared_ptr<const Frame> GetFrame(int N) override {
        N = ClampFrame(FInfo, N);
        return InstanceFor(N)->GetFrame(N);
    }

  private:
    struct Cached {
        int64_t Stage = -1;
        ClipPtr Instance;
    };

    int64_t Span() const { return int64_t{FLast} - FFirst; }
    ClipPtr InstanceFor(int N);
    ClipPtr Build(int64_t Stage, int N);

    CallSite FSite;
    int FFirst, FLast;
    std::vector<Value> FStart, FEnd;
    std::array<Cached, 3> FCache;
    std::mutex FLock;
    VideoInfo FInfo;
    int FDepth = 1;
};

ClipPtr AnimateClip::InstanceFor(int N) {
    const int64_t Stage = std::clamp<int64_t>(N, FFirst, FLast) - FFirst;
    const std::lock_guard<std::mutex> Hold(FLock);
    std::size_t Furthest = 0;
    for (std::size_t I = 0; I < FCache.size(); ++I) {
        if (FCache[I].Instance && FCache[I].Stage == Stage)
            return FCache[I].Instance;
        const auto Distance = [&](std::size_t J) {
            return FCache[J].Instance ? std::abs(FCache[J].Stage - Stage) : INT64_MAX;
        };
        if (Distance(I) > Distance(Furthest))
            Furthest = I;
    }
    FCache[Furthest] = {Stage, Build(Stage, N)};
    return FCache[Furthest].Instance;
}

ClipPtr AnimateClip::Build(int64_t Stage, int N) {
    std::vector<Value> Now(FStart.size());
    for (std::size_t I = 0; I < Now.size(); ++I)
        Now[I] = Between(FStart[I], FEnd[I], Stage, Span());
    ClipPtr Made;
    try {
        Made = FilterLater(FSite, Now);
        FilterDepth({Made.get()});
    } catch (const EvalError& Error) {
        FailAt(FSite, N, Error.what());
    }
    if (!SameShape(FInfo, Made->Info()))
        FailAt(FSite, N,
               "Animate: the frames change size or format (" + Shape(Made->Info()) +
                   " where the start gives " + Shape(FInfo) + ")");
    return Made;
}

// Frames First to Last through the filter, the others as they are.
class ApplyRangeClip : public ChildClip {
  public:
    ApplyRangeClip(ClipPtr Child, ClipPtr Filtered, int First, int Last)
        : ChildClip(std::move(Child)), FFiltered(std::move(Filtered)), FFirst(First), FLast(Last) {
        if (!SameShape(FInfo, FFiltered->Info()))
            throw EvalError("ApplyRange: the filter changes the frame size or format (" +
                            Shape(FInfo) + " to " + Shape(FFiltered->Info()) + ")");
        FDepth = FilterDepth({FChild.get(), FFiltered.get()});
    }
    std::shared_ptr<const Frame> GetFrame(int N) override {
        N = ClampFrame(FInfo, N);
        return N >= FFirst && N <= FLast ? FFiltered->GetFrame(N) : FChild->GetFrame(N);
    }

  private:
    ClipPtr FFiltered;
    int FFirst, FLast;
};

std::vector<Value> Rest(const Args& A, std::size_t From) {
    std::vector<Value> Values;
    for (std::size_t I = From; I < A.Count(); ++I)
        Values.push_back(A.Has(I) ? A.Get(I) : Value());
    return Values;
}

// Context, when given, is the clip in front of both argument lists.
Value Animate(CallContext& C, const ClipPtr& Context, int First, int Last, const std::string& Name,
              std::vector<Value> Values) {
    if (Last <= First)
        throw EvalError("Animate: the end frame (" + std::to_string(Last) +
                        ") must come after the start frame (" + std::to_string(First) + ")");
    if (Values.size() % 2 != 0)
        throw EvalError("Animate: the start and end arguments must be two lists of the same "
                        "length, not " +
                        std::to_string(Values.size()) + " arguments");
    if (!C.State.Functions.Exists(Name))
        throw EvalError("Animate: " + NoSuchFunction(Name));
    const auto Middle = Values.begin() + static_cast<std::ptrdiff_t>(Values.size() / 2);
    std::vector<Value> Start(Values.begin(), Middle), End(Middle, Values.end());
    CheckPairs(Start, End);
    if (Context) {
        Start.insert(Start.begin(), Context);
        End.insert(End.begin(), Context);
    }
    return ClipPtr(
        std::make_shared<AnimateClip>(C, Name, First, Last, std::move(Start), std::move(End)));
}

// When the filter refuses the start arguments and "last" is a clip, the
// call counts as one with "last" in front (Animate(100, 200, "Levels", 0,
// 1, ...) after a clip), as in Avisynth, where that refusal reaches the
// script's call and makes it try again with "last".
Value AnimateWithoutClip(CallContext& C, const Args& A) {
    const std::string Name = A.AsString(2);
    std::vector<Value> Values = Rest(A, 3);
    const Value* Last = C.State.FindVariable("last");
    const ClipPtr* LastClip = Last ? std::get_if<ClipPtr>(Last) : nullptr;
    if (LastClip && *LastClip && Values.size() % 2 == 0 && C.State.Functions.Exists(Name)) {
        const std::vector<Value> Start(
            Values.begin(), Values.begin() + static_cast<std::ptrdiff_t>(Values.size() / 2));
        if (!C.State.Functions.WhyNot(Name, Start, std::vector<std::string>(Start.size())).empty())
            return Animate(C, *LastClip, A.AsInt(0), A.AsInt(1), Name, std::move(Values));
    }
    return Animate(C, nullptr, A.AsInt(0), A.AsInt(1), Name, std::move(Values));
}

Value ApplyRange(CallContext& C, const Args& A) {
    const ClipPtr Child = A.AsClip(0);
    const int First = A.AsInt(1), Last = A.AsInt(2);
    const std::string Name = A.AsString(3);
    if (Last < First)
        throw EvalError("ApplyRange: the end frame (" + std::to_string(Last) +
                        ") must not come before the start frame (" + std::to_string(First) + ")");
    if (!C.State.Functions.Exists(Name))
        throw EvalError("ApplyRange: " + NoSuchFunction(Name));
    std::vector<Value> Values = Rest(A, 4);
    Values.insert(Values.begin(), Child);
    const ClipPtr Filtered = Filter(C, Name, "ApplyRange", Values);
    return ClipPtr(std::make_shared<ApplyRangeClip>(Child, Filtered, First, Last));
}

} // namespace

void RegisterAnimateFilters(FunctionTable& T) {
    T.Add("Animate", "ciis.*", [](CallContext& C, const Args& A) {
        return Animate(C, A.AsClip(0), A.AsInt(1), A.AsInt(2), A.AsString(3), Rest(A, 4));
    });
    T.Add("Animate", "iis.*", AnimateWithoutClip);
    T.Add("ApplyRange", "ciis.*", ApplyRange);
}

} // namespace qavs
