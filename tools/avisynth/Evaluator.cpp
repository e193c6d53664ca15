#include "Evaluator.h"

#include "Lexer.h"
#include "Names.h"
#include "Operators.h"
#include "Parser.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>

namespace qavs {

const Value* EngineState::FindVariable(std::string_view Name) const {
    const auto Found = Variables.find(Lower(Name));
    return Found == Variables.end() ? nullptr : &Found->second;
}

void EngineState::SetVariable(std::string_view Name, Value V) {
    Variables[Lower(Name)] = std::move(V);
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

namespace {

constexpr int MaxImportDepth = 64;
// Each script's tree is bounded by the parser; this bounds them together,
// for a deep expression in each of many nested imports. A level takes up
// to 2 KB of stack in a sanitizer build, a few hundred bytes otherwise.
constexpr int MaxEvalDepth = 1000;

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

class Evaluator {
  public:
    Evaluator(EngineState& State, const std::string& File)
        : FState(State), FFile(File), FContext{State, FolderOf(File)} {}

    Value Run(const Script& S) {
        Value Result;
        for (std::size_t I = 0; I < S.size(); ++I) {
            const Statement& St = S[I];
            const bool Final = I + 1 == S.size();
            Value V = Eval(*St.Value);
            switch (St.K) {
            case Statement::Kind::Return:
                return V;
            case Statement::Kind::Assignment:
                FState.SetVariable(St.Target, std::move(V));
                // A script that ends in an assignment still yields "last".
                if (Final)
                    Result = LastOrNothing();
                break;
            case Statement::Kind::Expression:
                if (std::holds_alternative<ClipPtr>(V))
                    FState.SetVariable("last", V);
                if (Final)
                    Result = std::move(V);
                break;
            }
        }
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

    // Every kind of node is evaluated out of line, so that each level of a
    // deep tree takes only the stack its own kind needs.
    Value Eval(const Expr& E) {
        if (FState.EvalDepth >= MaxEvalDepth)
            Fail(E.Line, "expressions nested too deeply across imported scripts");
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
            Fail(E.Line, "I don't know what \"" + E.Text + "\" means");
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

    // A call that no overload accepts is tried once more with "last" in
    // front, so that "Trim(0, 9)" works on the clip of the line before.
    [[gnu::noinline]] Value Call(int Line, const std::string& Name, std::vector<Value> Values,
                                 std::vector<std::string> Names, bool ImplicitLast) {
        return Guarded(Line, [&] {
            if (std::optional<Value> R = FState.Functions.TryCall(FContext, Name, Values, Names))
                return *R;
            const Value* Last = FState.FindVariable("last");
            if (ImplicitLast && Last && std::holds_alternative<ClipPtr>(*Last)) {
                Values.insert(Values.begin(), *Last);
                Names.insert(Names.begin(), std::string());
                if (std::optional<Value> R =
                        FState.Functions.TryCall(FContext, Name, Values, Names))
                    return *R;
            }
            throw EvalError("invalid arguments to function \"" + Name + "\"");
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

std::string ReadScript(const std::string& Path) {
    std::error_code Ignored;
    std::ifstream In;
    if (!std::filesystem::is_directory(Path, Ignored))
        In.open(Path, std::ios::binary);
    if (!In.is_open() || !In)
        throw EvalError("Import: couldn't open \"" + Path + "\"");
    std::string Text((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    if (In.bad())
        throw EvalError("Import: couldn't read \"" + Path + "\"");
    return Text;
}

} // namespace

Value ImportScript(EngineState& State, const std::string& ScriptDir, const std::string& Path) {
    const std::string File = ResolvePath(ScriptDir, Path);
    if (State.ImportDepth >= MaxImportDepth)
        throw EvalError("Import: scripts nested too deeply (does a script import itself?)");
    const Nesting Level(State.ImportDepth);
    const std::string Source = ReadScript(File);
    const Script Parsed = Parse(Tokenize(Source, File), File);
    return Evaluator(State, File).Run(Parsed);
}

} // namespace qavs
