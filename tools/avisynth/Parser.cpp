#include "Parser.h"

#include "Names.h"

#include <algorithm>

namespace qavs {

namespace {

class Parser {
  public:
    Parser(const std::vector<Token>& Tokens, const std::string& File)
        : FTokens(Tokens), FFile(File) {}

    Script Run() {
        Script Result;
        SkipNewlines();
        while (Peek().Kind != TokenKind::End) {
            Result.push_back(ParseStatement());
            if (Peek().Kind != TokenKind::End)
                Expect(TokenKind::Newline, "end of line");
            SkipNewlines();
        }
        return Result;
    }

  private:
    const std::vector<Token>& FTokens;
    const std::string& FFile;
    std::size_t FPos = 0;
    int FDepth = 0;

    // Nesting and the depth of the tree are bounded, so that parsing,
    // evaluating and freeing it cannot exhaust the stack. Long chains
    // (a + b + ..., c.Trim().Trim()...) make a tree deep, too.
    static constexpr int MaxDepth = 200;
    static constexpr int MaxTreeDepth = 1000;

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
    void Expect(TokenKind Kind, const std::string& Wanted) {
        if (Peek().Kind != Kind)
            Unexpected(Wanted);
        Next();
    }
    void ExpectSymbol(const char* Symbol) {
        if (!Accept(Symbol))
            Unexpected(std::string("'") + Symbol + "'");
    }

    void SkipNewlines() {
        while (Peek().Kind == TokenKind::Newline)
            Next();
    }

    Statement ParseStatement() {
        Statement S;
        S.Line = Peek().Line;
        if (IsName("function") || IsName("try"))
            Fail(Peek(), "'" + Peek().Text + "' blocks are not supported");
        if (IsName("return")) {
            Next();
            S.K = Statement::Kind::Return;
        } else {
            // One variable scope here, so "global x = ..." is a plain assignment.
            if (IsName("global") && Peek(1).Kind == TokenKind::Name && IsSymbol("=", 2))
                Next();
            if (Peek().Kind == TokenKind::Name && IsSymbol("=", 1)) {
                S.K = Statement::Kind::Assignment;
                S.Target = Next().Text;
                Next();
            }
        }
        S.Value = ParseExpression();
        return S;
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
