#include "Parser.h"

#include "Names.h"

#include <algorithm>
#include <utility>

namespace qavs {

namespace {

class Parser {
  public:
    Parser(const std::vector<Token>& Tokens, const std::string& File)
        : FTokens(Tokens), FFile(File) {}

    Script Run() {
        Script Result;
        Result.Body = ParseStatements(nullptr);
        Result.Functions = std::move(FFunctions);
        return Result;
    }

  private:
    const std::vector<Token>& FTokens;
    const std::string& FFile;
    std::size_t FPos = 0;
    int FDepth = 0;
    int FLoops = 0; // loops around the statement, within its function
    std::vector<std::shared_ptr<const FunctionDef>> FFunctions;

    // Nesting and the depth of the tree are bounded, so that parsing,
    // evaluating and freeing it cannot exhaust the stack. Long chains
    // (a + b + ..., c.Trim().Trim()...) make a tree deep, too. Blocks count
    // as levels of nesting.
    static constexpr int MaxDepth = 200;
    static constexpr int MaxTreeDepth = 1000;
    static constexpr std::size_t MaxParams = 100;

    class Nest {
      public:
        explicit Nest(Parser& P) : FP(P) {
            if (++FP.FDepth > MaxDepth)
                FP.Fail(FP.Peek(), "syntax error: expression nested too deeply");
        }
        ~Nest() { --FP.FDepth; }
        Nest(const Nest&) = delete;
        Nest& operator=(const Nest&) = delete;

      private:
        Parser& FP;
    };

    // E with its depth worked out from its children, which must be in place.
    ExprPtr Deepened(ExprPtr E) const {
        int Below = 0;
        for (const ExprPtr* Child : {&E->Left, &E->Right, &E->Third})
            if (*Child)
                Below = std::max(Below, (*Child)->Depth);
        for (const Argument& A : E->Args)
            Below = std::max(Below, A.Value->Depth);
        E->Depth = Below + 1;
        if (E->Depth > MaxTreeDepth)
            Fail(Peek(), "syntax error: expression too long");
        return E;
    }

    const Token& Peek(std::size_t Ahead = 0) const {
        const std::size_t I = FPos + Ahead;
        return I < FTokens.size() ? FTokens[I] : FTokens.back();
    }
    const Token& Next() {
        const Token& T = Peek();
        if (FPos < FTokens.size() - 1)
            ++FPos;
        return T;
    }
    bool IsSymbol(const char* Text, std::size_t Ahead = 0) const {
        return Peek(Ahead).Kind == TokenKind::Symbol && Peek(Ahead).Text == Text;
    }
    bool IsName(const char* Text, std::size_t Ahead = 0) const {
        return Peek(Ahead).Kind == TokenKind::Name && SameName(Peek(Ahead).Text, Text);
    }
    bool Accept(const char* Symbol) {
        if (!IsSymbol(Symbol))
            return false;
        Next();
        return true;
    }

    static std::string Describe(const Token& T) {
        switch (T.Kind) {
        case TokenKind::Newline:
            return "end of line";
        case TokenKind::End:
            return "end of script";
        case TokenKind::String:
            return "string \"" + T.Text + "\"";
        default:
            return "'" + T.Text + "'";
        }
    }

    [[noreturn]] void Fail(const Token& At, const std::string& Reason) const {
        throw ScriptError(Located(FFile, At.Line, Reason));
    }
    [[noreturn]] void Unexpected(const std::string& Wanted) const {
        Fail(Peek(), "syntax error: expected " + Wanted + ", found " + Describe(Peek()));
    }
    const Token& Expect(TokenKind Kind, const std::string& Wanted) {
        if (Peek().Kind != Kind)
            Unexpected(Wanted);
        return Next();
    }
    void ExpectSymbol(const char* Symbol) {
        if (!Accept(Symbol))
            Unexpected(std::string("'") + Symbol + "'");
    }

    void SkipNewlines() {
        while (Peek().Kind == TokenKind::Newline)
            Next();
    }

    // The number of tokens from here to the next one that is not a line end.
    std::size_t AfterNewlines() const {
        std::size_t Ahead = 0;
        while (Peek(Ahead).Kind == TokenKind::Newline)
            ++Ahead;
        return Ahead;
    }

    // Statements up to the end of the text or, after the "{" at Open, up to
    // its "}".
    Block ParseStatements(const Token* Open) {
        Block Result;
        for (;;) {
            SkipNewlines();
            if (Peek().Kind == TokenKind::End) {
                if (Open)
                    Fail(*Open, "syntax error: this '{' has no matching '}'");
                return Result;
            }
            if (IsSymbol("}")) {
                if (!Open)
                    Fail(Peek(), "syntax error: '}' without a '{' before it");
                Next();
                return Result;
            }
            ParseStatementInto(Result);
            if (!AtStatementEnd(0) && !StatementFollows())
                Unexpected("end of line");
        }
    }

    // As in Avisynth, a statement may follow another on the same line
    // (w = 640  h = 360); a symbol that cannot start one is an error.
    bool StatementFollows() const {
        if (Peek().Kind != TokenKind::Symbol)
            return true;
        return IsSymbol("(") || IsSymbol("-") || IsSymbol("+") || IsSymbol("!");
    }

    Block ParseBlock() {
        SkipNewlines();
        const Token& Open = Peek();
        ExpectSymbol("{");
        return ParseStatements(&Open);
    }

    // A function definition adds no statement.
    void ParseStatementInto(Block& Into) {
        if (IsName("function") && Peek(1).Kind == TokenKind::Name) {
            ParseFunction();
            return;
        }
        Into.push_back(ParseStatement());
    }

    bool AtStatementEnd(std::size_t Ahead) const {
        const TokenKind K = Peek(Ahead).Kind;
        return K == TokenKind::Newline || K == TokenKind::End || IsSymbol("}", Ahead);
    }

    Statement ParseStatement() {
        const Nest Guard(*this);
        Statement S;
        S.Line = Peek().Line;
        if (IsName("try") && !IsSymbol("=", 1))
            return ParseTry(std::move(S));
        if ((IsName("if") || IsName("while") || IsName("for")) && IsSymbol("(", 1))
            return ParseBlockStatement(std::move(S));
        if ((IsName("else") || IsName("catch")) && !IsSymbol("=", 1))
            Fail(Peek(), "syntax error: '" + Peek().Text + "' without its '" +
                             (IsName("else") ? "if" : "try") + "' block");
        if (IsName("break") && AtStatementEnd(1)) {
            if (FLoops == 0)
                Fail(Peek(), "syntax error: 'break' outside a loop");
            Next();
            S.K = Statement::Kind::Break;
            return S;
        }
        if (IsName("return")) {
            Next();
            S.K = Statement::Kind::Return;
        } else if (IsName("global") && !IsSymbol("=", 1)) {
            if (Peek(1).Kind != TokenKind::Name || !IsSymbol("=", 2))
                Fail(Peek(), "syntax error: 'global' must be followed by a variable name and '='");
            Next();
            S.K = Statement::Kind::Global;
            S.Target = Next().Text;
            Next();
        } else if (Peek().Kind == TokenKind::Name && IsSymbol("=", 1)) {
            S.K = Statement::Kind::Assignment;
            S.Target = Next().Text;
            Next();
        }
        S.Value = ParseExpression();
        return S;
    }

    Statement ParseBlockStatement(Statement S) {
        if (IsName("if"))
            return ParseIf(std::move(S));
        const bool IsWhile = IsName("while");
        Next();
        ExpectSymbol("(");
        if (IsWhile) {
            S.K = Statement::Kind::While;
            S.Value = ParseExpression();
        } else {
            S.K = Statement::Kind::For;
            S.Target = Expect(TokenKind::Name, "the loop variable").Text;
            ExpectSymbol("=");
            S.Value = ParseExpression();
            ExpectSymbol(",");
            S.Limit = ParseExpression();
            if (Accept(","))
                S.Step = ParseExpression();
        }
        ExpectSymbol(")");
        ++FLoops;
        S.Body = ParseBlock();
        --FLoops;
        return S;
    }

    // "else if" chains are kept flat, so that a long one nests nothing.
    Statement ParseIf(Statement S) {
        S.K = Statement::Kind::If;
        for (;;) {
            Next();
            Branch B;
            ExpectSymbol("(");
            B.Condition = ParseExpression();
            ExpectSymbol(")");
            B.Body = ParseBlock();
            S.Branches.push_back(std::move(B));
            const std::size_t Else = AfterNewlines();
            if (!IsName("else", Else))
                return S;
            FPos += Else;
            Next();
            if (!(IsName("if") && IsSymbol("(", 1))) {
                S.Body = ParseBlock();
                return S;
            }
        }
    }

    Statement ParseTry(Statement S) {
        S.K = Statement::Kind::Try;
        Next();
        S.Body = ParseBlock();
        SkipNewlines();
        if (!IsName("catch"))
            Unexpected("'catch' after the 'try' block");
        Next();
        ExpectSymbol("(");
        S.Target = Expect(TokenKind::Name, "a variable name for the error").Text;
        ExpectSymbol(")");
        S.Handler = ParseBlock();
        return S;
    }

    // function Name(params) { ... }; the parameter list may be left out.
    void ParseFunction() {
        const Nest Guard(*this);
        auto Def = std::make_shared<FunctionDef>();
        Def->File = FFile;
        Def->Line = Next().Line;
        Def->Name = Next().Text;
        if (Accept("(") && !Accept(")")) {
            do
                Def->Params.push_back(ParseParam(Def->Params));
            while (Accept(","));
            ExpectSymbol(")");
        }
        const int Loops = std::exchange(FLoops, 0);
        Def->Body = ParseBlock();
        FLoops = Loops;
        FFunctions.push_back(std::move(Def));
    }

    static char TypeCode(const std::string& Type) {
        for (const auto& [Name, Code] : {std::pair{"val", '.'},
                                         {"clip", 'c'},
                                         {"int", 'i'},
                                         {"float", 'f'},
                                         {"string", 's'},
                                         {"bool", 'b'}})
            if (SameName(Type, Name))
                return Code;
        return 0;
    }

    static bool IsIdentifier(const std::string& Text) {
        const auto Letter = [](char C) {
            return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_';
        };
        if (Text.empty() || !Letter(Text.front()))
            return false;
        return std::all_of(Text.begin(), Text.end(),
                           [&](char C) { return Letter(C) || (C >= '0' && C <= '9'); });
    }

    // [type] name, or [type] "name" for an optional parameter.
    ParamDef ParseParam(const std::vector<ParamDef>& Before) {
        ParamDef P;
        if (Peek().Kind == TokenKind::Name &&
            (Peek(1).Kind == TokenKind::Name || Peek(1).Kind == TokenKind::String)) {
            P.Type = TypeCode(Peek().Text);
            if (!P.Type)
                Fail(Peek(), "syntax error: '" + Peek().Text +
                                 "' is not a parameter type (val, "
                                 "clip, int, float, string or bool)");
            Next();
        }
        const Token& N = Peek();
        if (N.Kind != TokenKind::Name && N.Kind != TokenKind::String)
            Unexpected("a parameter name");
        P.Optional = N.Kind == TokenKind::String;
        P.Name = Next().Text;
        if (P.Optional && !IsIdentifier(P.Name))
            Fail(N, "syntax error: \"" + P.Name + "\" is not a parameter name");
        if (!P.Optional && !Before.empty() && Before.back().Optional)
            Fail(N, "syntax error: parameter " + P.Name +
                        " must be optional (quoted) after an optional one");
        for (const ParamDef& Other : Before)
            if (SameName(Other.Name, P.Name))
                Fail(N, "syntax error: parameter " + P.Name + " appears twice");
        if (Before.size() >= MaxParams)
            Fail(N, "syntax error: more than " + std::to_string(MaxParams) + " parameters");
        return P;
    }

    ExprPtr Make(Expr::Kind K, const Token& At) {
        auto E = std::make_unique<Expr>();
        E->K = K;
        E->Line = At.Line;
        return E;
    }

    ExprPtr MakeBinary(const Token& Op, ExprPtr Left, ExprPtr Right) {
        ExprPtr E = Make(Expr::Kind::Binary, Op);
        E->Text = Op.Text;
        E->Left = std::move(Left);
        E->Right = std::move(Right);
        return Deepened(std::move(E));
    }

    ExprPtr ParseExpression() {
        const Nest Guard(*this);
        ExprPtr Condition = ParseOr();
        if (!IsSymbol("?"))
            return Condition;
        ExprPtr E = Make(Expr::Kind::Conditional, Next());
        E->Left = std::move(Condition);
        E->Right = ParseExpression();
        ExpectSymbol(":");
        E->Third = ParseExpression();
        return Deepened(std::move(E));
    }

    // One level of left-associative binary operators.
    template <typename Operand>
    ExprPtr ParseLevel(std::initializer_list<const char*> Operators, Operand Sub) {
        ExprPtr Left = (this->*Sub)();
        for (;;) {
            bool Found = false;
            for (const char* Op : Operators)
                Found = Found || IsSymbol(Op);
            if (!Found)
                return Left;
            const Token& Op = Next();
            Left = MakeBinary(Op, std::move(Left), (this->*Sub)());
        }
    }

    ExprPtr ParseOr() { return ParseLevel({"||"}, &Parser::ParseAnd); }
    ExprPtr ParseAnd() { return ParseLevel({"&&"}, &Parser::ParseComparison); }
    ExprPtr ParseComparison() {
        return ParseLevel({"==", "!=", "<>", "<", ">", "<=", ">="}, &Parser::ParseSum);
    }
    ExprPtr ParseSum() { return ParseLevel({"+", "++", "-"}, &Parser::ParseProduct); }
    ExprPtr ParseProduct() { return ParseLevel({"*", "/", "%"}, &Parser::ParseUnary); }

    ExprPtr ParseUnary() {
        if (IsSymbol("-") || IsSymbol("+") || IsSymbol("!")) {
            const Nest Guard(*this);
            ExprPtr E = Make(Expr::Kind::Unary, Peek());
            E->Text = Next().Text;
            E->Left = ParseUnary();
            return Deepened(std::move(E));
        }
        return ParsePostfix();
    }

    ExprPtr ParsePostfix() {
        ExprPtr E = ParsePrimary();
        while (Accept(".")) {
            if (Peek().Kind != TokenKind::Name)
                Unexpected("a function name after '.'");
            ExprPtr M = Make(Expr::Kind::Method, Peek());
            M->Text = Next().Text;
            M->Left = std::move(E);
            if (Accept("("))
                M->Args = ParseArguments();
            E = Deepened(std::move(M));
        }
        return E;
    }

    ExprPtr ParsePrimary() {
        const Token& T = Peek();
        switch (T.Kind) {
        case TokenKind::Int:
            return Literal(Next(), Value(T.IntValue));
        case TokenKind::Float:
            return Literal(Next(), Value(T.FloatValue));
        case TokenKind::String:
            return Literal(Next(), Value(T.Text));
        case TokenKind::Name:
            return ParseName();
        default:
            break;
        }
        if (Accept("(")) {
            ExprPtr E = ParseExpression();
            ExpectSymbol(")");
            return E;
        }
        Unexpected("an expression");
    }

    ExprPtr Literal(const Token& At, Value V) {
        ExprPtr E = Make(Expr::Kind::Literal, At);
        E->Constant = std::move(V);
        return E;
    }

    ExprPtr ParseName() {
        const Token& T = Next();
        if (SameName(T.Text, "true") || SameName(T.Text, "yes"))
            return Literal(T, Value(true));
        if (SameName(T.Text, "false") || SameName(T.Text, "no"))
            return Literal(T, Value(false));
        ExprPtr E = Make(Expr::Kind::Name, T);
        E->Text = T.Text;
        if (Accept("(")) {
            E->K = Expr::Kind::Call;
            E->Args = ParseArguments();
        }
        return Deepened(std::move(E));
    }

    // After "(": arguments up to and including ")".
    std::vector<Argument> ParseArguments() {
        std::vector<Argument> Args;
        if (Accept(")"))
            return Args;
        do {
            Argument A;
            if (Peek().Kind == TokenKind::Name && IsSymbol("=", 1)) {
                A.Name = Next().Text;
                Next();
            }
            A.Value = ParseExpression();
            Args.push_back(std::move(A));
        } while (Accept(","));
        ExpectSymbol(")");
        return Args;
    }
};

} // namespace

Script Parse(const std::vector<Token>& Tokens, const std::string& File) {
    return Parser(Tokens, File).Run();
}

} // namespace qavs
