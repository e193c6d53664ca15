#include "Evaluator.h"

#include "FileSearch.h"
#include "Lexer.h"
#include "Names.h"
#include "Operators.h"
#include "Parser.h"
#include "ScriptFile.h"

#include <climits>
#include <filesystem>
#include <new>
#include <utility>

namespace qavs {

const Value* EngineState::FindVariable(std::string_view Name) const {
    const std::string Key = Lower(Name);
    if (const auto Local = Scopes.back().find(Key); Local != Scopes.back().end())
        return &Local->second;
    const auto Global = Globals.find(Key);
    return Global == Globals.end() ? nullptr : &Global->second;
}

void EngineState::SetVariable(std::string_view Name, Value V) {
    Scopes.back()[Lower(Name)] = std::move(V);
}

void EngineState::SetGlobal(std::string_view Name, Value V) {
    Globals[Lower(Name)] = std::move(V);
}

std::string ResolvePath(const std::string& Dir, const std::string& Path) {
    if (Dir.empty() || Path.empty() || Path.front() == '/')
        return Path;
    return Dir.back() == '/' ? Dir + Path : Dir + "/" + Path;
}

std::string FolderOf(const std::string& Path) {
    const std::size_t Slash = Path.find_last_of('/');
    if (Slash == std::string::npos)
        return {};
    return Slash == 0 ? "/" : Path.substr(0, Slash);
}

void CheckFileName(const std::string& Function, const std::string& Path) {
    if (Path.find('\0') != std::string::npos)
        throw EvalError(Function + ": the file name holds a zero byte");
}

namespace {

constexpr int MaxImportDepth = 64;
// Each script's tree is bounded by the parser; this bounds them together,
// for a deep expression in each of many nested imports, blocks and calls.
// A level takes up to 2 KB of stack in a sanitizer build, a few hundred
// bytes otherwise.
constexpr int MaxEvalDepth = 1000;
// A call of a user function costs some levels more than its expression.
constexpr int MaxCallDepth = 250;
// Far beyond what real scripts evaluate; ends endless loops in seconds.
constexpr long MaxSteps = 10'000'000;

// The fuzz target also stops scripts by time: there, under the sanitizers,
// a few thousand steps can take minutes (large pictures, sources).
bool OutOfTime([[maybe_unused]] const EngineState& State) {
#ifdef QAVS_FUZZ_SECONDS
    return State.Steps % 16 == 0 && std::chrono::steady_clock::now() - State.Started >
                                        std::chrono::seconds(QAVS_FUZZ_SECONDS);
#else
    return false;
#endif
}

// One level of nesting, counted for as long as it lasts.
class Nesting {
  public:
    explicit Nesting(int& Depth) : FDepth(Depth) { ++FDepth; }
    ~Nesting() { --FDepth; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

  private:
    int& FDepth;
};

// The variables of one call of a user function, for as long as it runs.
class Scope {
  public:
    Scope(EngineState& State, Variables Locals) : FState(State) {
        FState.Scopes.push_back(std::move(Locals));
    }
    ~Scope() { FState.Scopes.pop_back(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

  private:
    EngineState& FState;
};

// A fault inside a user function or an imported script, with the places
// that called it, innermost first.
class CalledError : public ScriptError {
  public:
    CalledError(std::string Inner, std::vector<std::string> Callers)
        : ScriptError(Compose(Inner, Callers)), FInner(std::move(Inner)),
          FCallers(std::move(Callers)) {}

    static CalledError Adding(const ScriptError& Error, const CallContext& Caller) {
        std::string Place = Caller.File + ", line " + std::to_string(Caller.Line);
        if (const auto* Called = dynamic_cast<const CalledError*>(&Error)) {
            std::vector<std::string> Callers = Called->FCallers;
            Callers.push_back(std::move(Place));
            return CalledError(Called->FInner, std::move(Callers));
        }
        return CalledError(Error.what(), {std::move(Place)});
    }

  private:
    std::string FInner;
    std::vector<std::string> FCallers;

    // A long chain keeps its two innermost callers and the outermost one.
    static std::string Compose(const std::string& Inner, const std::vector<std::string>& Callers) {
        std::string Text = Inner + " (called from ";
        for (std::size_t I = 0; I < Callers.size(); ++I) {
            if (Callers.size() > 4 && I >= 2 && I + 1 < Callers.size()) {
                if (I == 2)
                    Text += "...; ";
                continue;
            }
            Text += Callers[I] + (I + 1 < Callers.size() ? "; " : ")");
        }
        return Text;
    }
};

// Called inside the handler of Error; a call from outside any script adds
// no place.
[[noreturn]] void RethrowCalled(const ScriptError& Error, const CallContext& Caller) {
    if (Caller.File.empty())
        throw;
    throw CalledError::Adding(Error, Caller);
}

enum class Flow { Next, Return, Break };

class Evaluator {
  public:
    Evaluator(EngineState& State, const std::string& File, const std::string& Dir)
        : FState(State), FFile(File), FContext{State, Dir, File, 0} {}

    // A script, an Eval text or a function body: its value.
    Value Run(const Block& Body) {
        Value Result;
        RunBlock(Body, Result);
        return Result;
    }

  private:
    EngineState& FState;
    const std::string& FFile;
    CallContext FContext;

    [[noreturn]] void Fail(int Line, const std::string& Reason) const {
        throw ScriptError(Located(FFile, Line, Reason));
    }

    Value LastOrNothing() const {
        const Value* Last = FState.FindVariable("last");
        return Last ? *Last : Value();
    }

    static bool IsClip(const Value& V) {
        return std::holds_alternative<ClipPtr>(V) || std::holds_alternative<AudioPtr>(V);
    }

    // A clip that a statement yields becomes "last".
    Value Settled(Value V) {
        if (IsClip(V))
            FState.SetVariable("last", V);
        return V;
    }

    void Tick(int Line) {
        if (++FState.Steps > MaxSteps || OutOfTime(FState))
            Fail(Line, "the script runs too long (more than " + std::to_string(MaxSteps) +
                           " steps; an endless loop?)");
    }

    // Result becomes the value of the last statement run: an assignment
    // yields "last", as in Avisynth.
    Flow RunBlock(const Block& Statements, Value& Result) {
        for (const Statement& S : Statements) {
            const Flow F = Execute(S, Result);
            if (F != Flow::Next)
                return F;
        }
        return Flow::Next;
    }

    Flow Execute(const Statement& S, Value& Result) {
        switch (S.K) {
        case Statement::Kind::Expression:
            Result = Settled(Eval(*S.Value));
            return Flow::Next;
        case Statement::Kind::Assignment:
            FState.SetVariable(S.Target, Eval(*S.Value));
            Result = LastOrNothing();
            return Flow::Next;
        case Statement::Kind::Global:
            FState.SetGlobal(S.Target, Eval(*S.Value));
            Result = LastOrNothing();
            return Flow::Next;
        case Statement::Kind::Return:
            Result = Eval(*S.Value);
            return Flow::Return;
        case Statement::Kind::Break:
            return Flow::Break;
        default:
            return ExecuteBlock(S, Result);
        }
    }

    // A block statement counts as a level of nesting. Its value is that of
    // the block it ran, else "last"; a clip becomes "last".
    [[gnu::noinline]] Flow ExecuteBlock(const Statement& S, Value& Result) {
        if (FState.EvalDepth >= MaxEvalDepth)
            Fail(S.Line, "blocks nested too deeply across imported scripts and function calls");
        const Nesting Level(FState.EvalDepth);
        Value V = LastOrNothing();
        Flow F = Flow::Next;
        if (S.K == Statement::Kind::If)
            F = RunIf(S, V);
        else if (S.K == Statement::Kind::While)
            F = RunWhile(S, V);
        else if (S.K == Statement::Kind::For)
            F = RunFor(S, V);
        else
            F = RunTry(S, V);
        Result = F == Flow::Return ? std::move(V) : Settled(std::move(V));
        return F;
    }

    [[gnu::noinline]] Flow RunIf(const Statement& S, Value& V) {
        for (const Branch& B : S.Branches)
            if (Condition(*B.Condition, "'if'"))
                return RunBlock(B.Body, V);
        return RunBlock(S.Body, V);
    }

    [[gnu::noinline]] Flow RunWhile(const Statement& S, Value& V) {
        while (Condition(*S.Value, "'while'")) {
            const Flow F = RunBlock(S.Body, V);
            if (F != Flow::Next)
                return F == Flow::Break ? Flow::Next : F;
        }
        return Flow::Next;
    }

    int LoopNumber(const Expr& E, const char* What) {
        const Value V = Eval(E);
        if (const int* N = std::get_if<int>(&V))
            return *N;
        Fail(E.Line, std::string("'for' needs an int as its ") + What + ", not " + TypeName(V));
    }

    // As in Avisynth: the limit and the step are taken once, and the body
    // may change the loop variable.
    [[gnu::noinline]] Flow RunFor(const Statement& S, Value& V) {
        const int First = LoopNumber(*S.Value, "first value");
        const int Limit = LoopNumber(*S.Limit, "final value");
        const int Step = S.Step ? LoopNumber(*S.Step, "step") : 1;
        if (Step == 0)
            Fail(S.Line, "'for' needs a step other than 0");
        FState.SetVariable(S.Target, First);
        for (int64_t I = First; Step > 0 ? I <= Limit : I >= Limit;) {
            Tick(S.Line);
            const Flow F = RunBlock(S.Body, V);
            if (F != Flow::Next)
                return F == Flow::Break ? Flow::Next : F;
            const Value* Now = FState.FindVariable(S.Target);
            const int* N = Now ? std::get_if<int>(Now) : nullptr;
            if (!N)
                Fail(S.Line, "the loop variable " + S.Target + " no longer holds an int");
            I = static_cast<int64_t>(*N) + Step;
            if (I < INT_MIN || I > INT_MAX)
                break;
            FState.SetVariable(S.Target, static_cast<int>(I));
        }
        return Flow::Next;
    }

    // The catch block gets the whole message, place included.
    [[gnu::noinline]] Flow RunTry(const Statement& S, Value& V) {
        std::string Message;
        try {
            return RunBlock(S.Body, V);
        } catch (const ScriptError& Error) {
            Message = Error.what();
        }
        FState.SetVariable(S.Target, std::move(Message));
        return RunBlock(S.Handler, V);
    }

    // Every kind of node is evaluated out of line, so that each level of a
    // deep tree takes only the stack its own kind needs.
    Value Eval(const Expr& E) {
        if (FState.EvalDepth >= MaxEvalDepth)
            Fail(E.Line,
                 "expressions nested too deeply across imported scripts and function calls");
        Tick(E.Line);
        const Nesting Level(FState.EvalDepth);
        switch (E.K) {
        case Expr::Kind::Literal:
            return E.Constant;
        case Expr::Kind::Name:
            return EvalName(E);
        case Expr::Kind::Call:
        case Expr::Kind::Method:
            return EvalCall(E);
        case Expr::Kind::Unary:
            return EvalUnary(E);
        case Expr::Kind::Binary:
            return EvalBinary(E);
        case Expr::Kind::Conditional:
            return EvalConditional(E);
        }
        Fail(E.Line, "unknown expression");
    }

    // Runs Step, placing its unplaced failures at Line.
    template <typename Fn> Value Guarded(int Line, Fn Step) {
        try {
            return Step();
        } catch (const EvalError& Error) {
            Fail(Line, Error.what());
        } catch (const std::bad_alloc&) {
            Fail(Line, "out of memory");
        }
    }

    // A variable, else a function called without arguments.
    [[gnu::noinline]] Value EvalName(const Expr& E) {
        if (const Value* V = FState.FindVariable(E.Text))
            return *V;
        if (!FState.Functions.Exists(E.Text))
            Fail(E.Line, IsPluginFunction(E.Text) ? NoSuchFunction(E.Text)
                                                  : "I don't know what \"" + E.Text + "\" means");
        return Call(E.Line, E.Text, {}, {}, true);
    }

    [[gnu::noinline]] Value EvalUnary(const Expr& E) {
        const Value Operand = Eval(*E.Left);
        return Guarded(E.Line, [&] { return ApplyUnary(E.Text, Operand); });
    }

    [[gnu::noinline]] Value EvalCall(const Expr& E) {
        std::vector<Value> Values;
        std::vector<std::string> Names;
        if (E.K == Expr::Kind::Method) {
            Values.push_back(Eval(*E.Left));
            Names.emplace_back();
        }
        for (const Argument& A : E.Args) {
            Values.push_back(Eval(*A.Value));
            Names.push_back(A.Name);
        }
        return Call(E.Line, E.Text, std::move(Values), std::move(Names), E.K == Expr::Kind::Call);
    }

    std::string InvalidArguments(const std::string& Name, const std::vector<Value>& Values,
                                 const std::vector<std::string>& Names) const {
        std::string Reason = "invalid arguments to function \"" + Name + "\"";
        for (const Value& V : Values)
            if (std::holds_alternative<AudioPtr>(V))
                return Reason + ": it cannot take audio, and this engine renders video only";
        return Reason + FState.Functions.WhyNot(Name, Values, Names);
    }

    // A call that no overload accepts is tried once more with "last" in
    // front, so that "Trim(0, 9)" works on the clip of the line before.
    [[gnu::noinline]] Value Call(int Line, const std::string& Name, std::vector<Value> Values,
                                 std::vector<std::string> Names, bool ImplicitLast) {
        return Guarded(Line, [&] {
            FContext.Line = Line;
            if (std::optional<Value> R = FState.Functions.TryCall(FContext, Name, Values, Names))
                return *R;
            const Value* Last = ImplicitLast ? FState.FindVariable("last") : nullptr;
            if (Last && IsClip(*Last)) {
                Values.insert(Values.begin(), *Last);
                Names.insert(Names.begin(), std::string());
                if (std::optional<Value> R =
                        FState.Functions.TryCall(FContext, Name, Values, Names))
                    return *R;
            }
            throw EvalError(InvalidArguments(Name, Values, Names));
        });
    }

    [[gnu::noinline]] bool Condition(const Expr& E, const char* What) {
        const Value V = Eval(E);
        if (const bool* B = std::get_if<bool>(&V))
            return *B;
        Fail(E.Line, std::string(What) + " needs a bool, not " + TypeName(V));
    }

    [[gnu::noinline]] Value EvalBinary(const Expr& E) {
        if (E.Text == "&&")
            return Condition(*E.Left, "'&&'") && Condition(*E.Right, "'&&'");
        if (E.Text == "||")
            return Condition(*E.Left, "'||'") || Condition(*E.Right, "'||'");
        Value L = Eval(*E.Left);
        Value R = Eval(*E.Right);
        return Combine(E, std::move(L), std::move(R));
    }

    [[gnu::noinline]] Value Combine(const Expr& E, Value L, Value R) {
        if ((E.Text == "+" || E.Text == "++") && std::holds_alternative<ClipPtr>(L) &&
            std::holds_alternative<ClipPtr>(R))
            return Call(E.Line, E.Text == "+" ? "UnalignedSplice" : "AlignedSplice",
                        {std::move(L), std::move(R)}, {"", ""}, false);
        return Guarded(E.Line, [&] { return ApplyBinary(E.Text, L, R); });
    }

    [[gnu::noinline]] Value EvalConditional(const Expr& E) {
        return Condition(*E.Left, "'?:'") ? Eval(*E.Right) : Eval(*E.Third);
    }
};

ParamType TypeOfParam(char Code) {
    // A user's clip parameter may hold audio; an untyped one anything.
    if (Code == 'c')
        return ParamType::AnyClip;
    return std::string_view("ifbs").find(Code) != std::string_view::npos ? ParamTypeOf(Code)
                                                                         : ParamType::Any;
}

Value CallUserFunction(CallContext& Caller, const FunctionDef& Def, const Args& A) {
    EngineState& State = Caller.State;
    if (State.CallDepth >= MaxCallDepth)
        throw EvalError(Def.Name + ": user functions nested more than " +
                        std::to_string(MaxCallDepth) +
                        " calls deep (does it call itself "
                        "without end?)");
    const Nesting Calls(State.CallDepth);
    Variables Locals;
    for (std::size_t I = 0; I < Def.Params.size(); ++I) {
        Value V = A.Has(I) ? A.Get(I) : Value();
        if (const int* N = std::get_if<int>(&V); N && Def.Params[I].Type == 'f')
            V = static_cast<double>(*N);
        Locals[Lower(Def.Params[I].Name)] = std::move(V);
    }
    const Scope Own(State, std::move(Locals));
    try {
        return Evaluator(State, Def.File, FolderOf(Def.File)).Run(Def.Body);
    } catch (const ScriptError& Error) {
        RethrowCalled(Error, Caller);
    }
}

// The script's functions, before any of its statements runs.
void Define(EngineState& State, const Script& Parsed) {
    for (const std::shared_ptr<const FunctionDef>& Def : Parsed.Functions) {
        std::vector<Param> Params;
        for (const ParamDef& P : Def->Params) {
            Param Spec;
            Spec.Name = P.Optional ? P.Name : std::string();
            Spec.Type = TypeOfParam(P.Type);
            Params.push_back(std::move(Spec));
        }
        State.Functions.AddUser(Def->Name, std::move(Params), [Def](CallContext& C, const Args& A) {
            return CallUserFunction(C, *Def, A);
        });
    }
}

// Sets a value for one scope and puts the old one back.
template <typename T> class Restore {
  public:
    Restore(T& Place, T Value) : FPlace(Place), FOld(std::exchange(Place, std::move(Value))) {}
    ~Restore() { FPlace = std::move(FOld); }
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;

  private:
    T& FPlace;
    T FOld;
};

} // namespace

Value ImportScript(EngineState& State, const std::string& ScriptDir, const std::string& Path) {
    CheckFileName("Import", Path);
    const FoundFile Found = FindFile(ScriptDir, Path);
    if (!Found.Exists)
        throw EvalError("Import: couldn't open \"" + Found.Path + "\"" + Found.Tried);
    const std::string& File = Found.Path;
    if (State.ImportDepth >= MaxImportDepth)
        throw EvalError("Import: scripts nested too deeply (does a script import itself?)");
    const Nesting Level(State.ImportDepth);
    const std::string Source = ReadScriptFile("Import", File);
    const Script Parsed = Parse(Tokenize(Source, File), File);
    const Restore<std::string> Name(State.ScriptName, File);
    Define(State, Parsed);
    return Evaluator(State, File, FolderOf(File)).Run(Parsed.Body);
}

namespace {

// ffms2's script of functions (FFMS2.avsi), wherever it lies: they are
// built in here.
bool IsFfms2Script(const std::string& Path) {
    const std::size_t Slash = Path.find_last_of("/\\");
    return SameName(Path.substr(Slash == std::string::npos ? 0 : Slash + 1), "ffms2.avsi");
}

} // namespace

Value ImportFrom(CallContext& Caller, const std::string& Path) {
    if (IsFfms2Script(Path))
        return Value();
    try {
        return ImportScript(Caller.State, Caller.ScriptDir, Path);
    } catch (const ScriptError& Error) {
        RethrowCalled(Error, Caller);
    }
}

Value EvaluateText(CallContext& Caller, const std::string& Text, const std::string& Name) {
    EngineState& State = Caller.State;
    if (State.CallDepth >= MaxCallDepth)
        throw EvalError("Eval: texts and user functions nested more than " +
                        std::to_string(MaxCallDepth) + " deep");
    const Nesting Calls(State.CallDepth);
    const bool Placed = Name.empty() && !Caller.File.empty();
    const std::string File = Placed ? Caller.File : Name.empty() ? "Eval" : Name;
    const Script Parsed = Parse(Tokenize(Text, File, Placed ? Caller.Line : 1), File);
    Define(State, Parsed);
    return Evaluator(State, File, Caller.ScriptDir).Run(Parsed.Body);
}

} // namespace qavs
