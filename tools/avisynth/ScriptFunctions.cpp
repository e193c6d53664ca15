// The script functions on values rather than clips: conversions, numbers,
// strings and control, with Avisynth's meanings (1-based string positions,
// Round halving away from zero, Int cutting towards zero).

#include "Evaluator.h"
#include "Names.h"
#include "Registry.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <locale.h>
#include <numeric>
#include <vector>

namespace qavs {

namespace {

constexpr double Pi = 3.14159265358979323846;

// printf in the "C" locale, whatever the host program set: a script gives
// the same text in avs2yuv and inside x264.
class CNumbers {
  public:
    CNumbers() : FOld(uselocale(Locale())) {}
    ~CNumbers() { uselocale(FOld); }
    CNumbers(const CNumbers&) = delete;
    CNumbers& operator=(const CNumbers&) = delete;

  private:
    locale_t FOld;

    static locale_t Locale() {
        static const locale_t C = newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr));
        return C ? C : LC_GLOBAL_LOCALE;
    }
};

// Spec is a checked conversion for one double.
std::string Printed(const std::string& Spec, double X) {
    const CNumbers Locale;
    const int Size = std::snprintf(nullptr, 0, Spec.c_str(), X);
    if (Size < 0)
        throw EvalError("String: cannot format the number");
    std::string Text(static_cast<std::size_t>(Size) + 1, '\0');
    std::snprintf(Text.data(), Text.size(), Spec.c_str(), X);
    Text.resize(static_cast<std::size_t>(Size));
    return Text;
}

std::string NumberText(double X) {
    return Printed("%.10g", X);
}

// Digits of a width or precision, at most MaxField.
std::size_t Field(const std::string& Format, std::size_t I, std::string& Spec) {
    constexpr int MaxField = 1000;
    int N = 0;
    for (; I < Format.size() && Format[I] >= '0' && Format[I] <= '9'; ++I) {
        N = N * 10 + (Format[I] - '0');
        if (N > MaxField)
            throw EvalError("String: widths and precisions above " + std::to_string(MaxField) +
                            " are not supported");
        Spec += Format[I];
    }
    return I;
}

// One %[flags][width][.precision][l]conversion from Format[I]; the index
// after it.
std::size_t Conversion(const std::string& Format, std::size_t I, std::string& Spec) {
    Spec += '%';
    for (++I;
         I < Format.size() && std::string_view("-+ 0#").find(Format[I]) != std::string_view::npos;
         ++I)
        Spec += Format[I];
    I = Field(Format, I, Spec);
    if (I < Format.size() && Format[I] == '.') {
        Spec += '.';
        I = Field(Format, I + 1, Spec);
    }
    if (I < Format.size() && Format[I] == 'l')
        ++I;
    if (I >= Format.size() || std::string_view("fFeEgG").find(Format[I]) == std::string_view::npos)
        throw EvalError("String: \"" + Format +
                        "\" is no number format; use %f, %e or %g with flags, width and "
                        "precision, as in \"%.3f\"");
    Spec += Format[I];
    return I + 1;
}

// Avisynth's String(number, format): printf's rules for one float, with
// text around it.
std::string Formatted(const std::string& Format, double X) {
    std::string Spec;
    int Conversions = 0;
    for (std::size_t I = 0; I < Format.size();) {
        if (Format[I] != '%') {
            Spec += Format[I++];
        } else if (I + 1 < Format.size() && Format[I + 1] == '%') {
            Spec += "%%";
            I += 2;
        } else {
            if (++Conversions > 1)
                throw EvalError("String: the format \"" + Format + "\" holds more than one number");
            I = Conversion(Format, I, Spec);
        }
    }
    if (Spec.find('\0') != std::string::npos)
        throw EvalError("String: the format holds a zero byte");
    return Printed(Spec, X);
}

Value AsText(const Args& A) {
    const Value& V = A.Get(0);
    if (const std::string* S = std::get_if<std::string>(&V))
        return *S;
    if (const bool* B = std::get_if<bool>(&V))
        return std::string(*B ? "true" : "false");
    const int* N = std::get_if<int>(&V);
    const double* D = std::get_if<double>(&V);
    if (!N && !D)
        return std::string(); // clips and the undefined value
    const double X = N ? *N : *D;
    if (A.Has(1))
        return Formatted(A.AsString(1), X);
    return N ? std::to_string(*N) : Printed("%f", X);
}

// strtod's reading in the "C" locale: blanks, then the longest number;
// 0 when there is none.
double ValueOf(const std::string& Text) {
    std::size_t I = Text.find_first_not_of(" \t\n\v\f\r");
    if (I == std::string::npos)
        return 0;
    if (Text[I] == '+' && I + 1 < Text.size() && Text[I + 1] != '-')
        ++I;
    double X = 0;
    const auto [End, Failure] = std::from_chars(Text.data() + I, Text.data() + Text.size(), X);
    if (Failure == std::errc::result_out_of_range)
        throw EvalError("Value: \"" + Text + "\" is out of range");
    return Failure == std::errc() ? X : 0;
}

int IntOf(const char* Function, double X) {
    if (!(X >= INT_MIN && X <= INT_MAX))
        throw EvalError(std::string(Function) + ": " + NumberText(X) + " does not fit an int");
    return static_cast<int>(X);
}

double RoundedAway(double X) {
    return X < 0 ? -std::floor(-X + 0.5) : std::floor(X + 0.5);
}

void AddConversions(FunctionTable& T) {
    T.Add("String", ".[format]s", [](CallContext&, const Args& A) { return AsText(A); });
    T.Add("Value", "s", [](CallContext&, const Args& A) { return Value(ValueOf(A.AsString(0))); });
    T.Add("Float", "f", [](CallContext&, const Args& A) { return Value(A.AsFloat(0)); });
    T.Add("Int", "f", [](CallContext&, const Args& A) {
        return Value(IntOf("Int", std::trunc(A.AsFloat(0))));
    });
    T.Add("Round", "f", [](CallContext&, const Args& A) {
        return Value(IntOf("Round", RoundedAway(A.AsFloat(0))));
    });
    T.Add("Floor", "f", [](CallContext&, const Args& A) {
        return Value(IntOf("Floor", std::floor(A.AsFloat(0))));
    });
    T.Add("Ceil", "f", [](CallContext&, const Args& A) {
        return Value(IntOf("Ceil", std::ceil(A.AsFloat(0))));
    });
}

// Min and Max: an int when every argument is one, else a float.
Value Extreme(const Args& A, bool Largest) {
    bool Ints = true;
    for (std::size_t I = 0; I < A.Count(); ++I)
        Ints = Ints && std::holds_alternative<int>(A.Get(I));
    double Best = A.AsFloat(0);
    for (std::size_t I = 1; I < A.Count(); ++I)
        Best = Largest ? std::max(Best, A.AsFloat(I)) : std::min(Best, A.AsFloat(I));
    return Ints ? Value(static_cast<int>(Best)) : Value(Best);
}

void AddNumbers(FunctionTable& T) {
    T.Add("Abs", "i", [](CallContext&, const Args& A) {
        // -(-2147483648) wraps around, as every int does.
        return Value(static_cast<int>(static_cast<uint32_t>(
            A.AsInt(0) < 0 ? -static_cast<int64_t>(A.AsInt(0)) : A.AsInt(0))));
    });
    T.Add("Abs", "f", [](CallContext&, const Args& A) { return Value(std::fabs(A.AsFloat(0))); });
    T.Add("Min", "ff+", [](CallContext&, const Args& A) { return Extreme(A, false); });
    T.Add("Max", "ff+", [](CallContext&, const Args& A) { return Extreme(A, true); });
    T.Add("Sqrt", "f", [](CallContext&, const Args& A) { return Value(std::sqrt(A.AsFloat(0))); });
    T.Add("Pow", "ff",
          [](CallContext&, const Args& A) { return Value(std::pow(A.AsFloat(0), A.AsFloat(1))); });
    T.Add("Pi", "", [](CallContext&, const Args&) { return Value(Pi); });
    T.Add("Sign", "f", [](CallContext&, const Args& A) {
        const double X = A.AsFloat(0);
        return Value(X == 0 ? 0 : X > 0 ? 1 : -1);
    });
    T.Add("Frac", "f", [](CallContext&, const Args& A) {
        return Value(A.AsFloat(0) - std::trunc(A.AsFloat(0)));
    });
}

// The C library's functions of floats, as Avisynth calls them: a value
// outside the domain gives what the library gives (NaN, infinity).
void AddMathFunctions(FunctionTable& T) {
    const std::pair<const char*, double (*)(double)> Unary[] = {
        {"Sin", [](double X) { return std::sin(X); }},
        {"Cos", [](double X) { return std::cos(X); }},
        {"Tan", [](double X) { return std::tan(X); }},
        {"Asin", [](double X) { return std::asin(X); }},
        {"Acos", [](double X) { return std::acos(X); }},
        {"Atan", [](double X) { return std::atan(X); }},
        {"Sinh", [](double X) { return std::sinh(X); }},
        {"Cosh", [](double X) { return std::cosh(X); }},
        {"Tanh", [](double X) { return std::tanh(X); }},
        {"Exp", [](double X) { return std::exp(X); }},
        {"Log", [](double X) { return std::log(X); }},
        {"Log10", [](double X) { return std::log10(X); }},
    };
    for (const auto& [Name, F] : Unary)
        T.Add(Name, "f", [F = F](CallContext&, const Args& A) { return Value(F(A.AsFloat(0))); });
    T.Add("Atan2", "ff", [](CallContext&, const Args& A) {
        return Value(std::atan2(A.AsFloat(0), A.AsFloat(1)));
    });
    T.Add("Fmod", "ff",
          [](CallContext&, const Args& A) { return Value(std::fmod(A.AsFloat(0), A.AsFloat(1))); });
}

// Windows' MulDiv, which Avisynth calls: the product in 64 bits, divided
// with halves rounded away from zero; -1 for a zero divisor or a result
// beyond the int range.
int MulDiv(int M, int N, int D) {
    if (D == 0)
        return -1;
    const int64_t Product = static_cast<int64_t>(M) * N;
    const bool Negative = (Product < 0) != (D < 0);
    const uint64_t Magnitude = Product < 0 ? 0 - static_cast<uint64_t>(Product) : Product;
    const uint64_t Divisor = D < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(D)) : D;
    const uint64_t Quotient = (Magnitude + Divisor / 2) / Divisor;
    if (Quotient > (Negative ? uint64_t(INT32_MAX) + 1 : uint64_t(INT32_MAX)))
        return -1;
    return static_cast<int>(Negative ? 0 - Quotient : Quotient);
}

using BitOp = uint32_t (*)(uint32_t, uint32_t);

// Shift counts and bit numbers are taken modulo 32, as the x86 shift
// instructions under Avisynth's C operators take them.
constexpr uint32_t Bit(uint32_t N) {
    return uint32_t(1) << (N & 31);
}

uint32_t RotatedLeft(uint32_t X, uint32_t N) {
    N &= 31;
    return N == 0 ? X : (X << N) | (X >> (32 - N));
}

void AddBitOp(FunctionTable& T, std::initializer_list<const char*> Names, BitOp Op) {
    for (const char* Name : Names)
        T.Add(Name, "ii", [Op](CallContext&, const Args& A) {
            return Value(static_cast<int>(
                Op(static_cast<uint32_t>(A.AsInt(0)), static_cast<uint32_t>(A.AsInt(1)))));
        });
}

// Avisynth 2.6's names and Avisynth+'s further aliases.
void AddBitFunctions(FunctionTable& T) {
    AddBitOp(T, {"BitAnd"}, [](uint32_t X, uint32_t Y) { return X & Y; });
    AddBitOp(T, {"BitOr"}, [](uint32_t X, uint32_t Y) { return X | Y; });
    AddBitOp(T, {"BitXor"}, [](uint32_t X, uint32_t Y) { return X ^ Y; });
    T.Add("BitNot", "i", [](CallContext&, const Args& A) { return Value(~A.AsInt(0)); });
    AddBitOp(
        T,
        {"BitLShift", "BitShl", "BitSal", "BitLShiftL", "BitLShiftA", "BitLShiftU", "BitLShiftS"},
        [](uint32_t X, uint32_t N) { return X << (N & 31); });
    AddBitOp(T, {"BitRShiftL", "BitRShiftU", "BitShr"},
             [](uint32_t X, uint32_t N) { return X >> (N & 31); });
    AddBitOp(T, {"BitRShiftA", "BitRShiftS", "BitSar"}, [](uint32_t X, uint32_t N) {
        return static_cast<uint32_t>(static_cast<int32_t>(X) >> (N & 31));
    });
    AddBitOp(T, {"BitLRotate", "BitRol"}, RotatedLeft);
    AddBitOp(T, {"BitRRotate", "BitRor"},
             [](uint32_t X, uint32_t N) { return RotatedLeft(X, 32 - (N & 31)); });
    AddBitOp(T, {"BitChange", "BitChg"}, [](uint32_t X, uint32_t N) { return X ^ Bit(N); });
    AddBitOp(T, {"BitClear", "BitClr"}, [](uint32_t X, uint32_t N) { return X & ~Bit(N); });
    AddBitOp(T, {"BitSet"}, [](uint32_t X, uint32_t N) { return X | Bit(N); });
    for (const char* Name : {"BitTest", "BitTst"})
        T.Add(Name, "ii", [](CallContext&, const Args& A) {
            return Value((static_cast<uint32_t>(A.AsInt(0)) & Bit(A.AsInt(1))) != 0);
        });
    T.Add("BitSetCount", "i+", [](CallContext&, const Args& A) {
        int Count = 0;
        for (std::size_t I = 0; I < A.Count(); ++I)
            Count += std::popcount(static_cast<uint32_t>(A.AsInt(I)));
        return Value(Count);
    });
    T.Add("MulDiv", "iii", [](CallContext&, const Args& A) {
        return Value(MulDiv(A.AsInt(0), A.AsInt(1), A.AsInt(2)));
    });
}

// Microsoft's rand(), which Avisynth's Rand draws from: numbers from 0 to
// 32767, the same series from the same start, one series per thread.
constexpr int RandMax = 32767;
thread_local uint32_t RandState = 1;

int NextRandom() {
    RandState = RandState * 214013u + 2531011u;
    return static_cast<int>((RandState >> 16) & RandMax);
}

// Rand(max, scale, seed): scaled to max, or the remainder of a division
// by it; a negative max gives numbers down to max + 1.
Value Random(const Args& A) {
    const int Limit = A.AsInt(0, RandMax);
    const bool Scaled = A.AsBool(1, std::abs(static_cast<int64_t>(Limit)) > RandMax);
    if (A.AsBool(2, false))
        RandState = static_cast<uint32_t>(std::time(nullptr));
    if (Scaled)
        return Value(static_cast<int>(1.0 / (RandMax + 1.0) * NextRandom() * Limit));
    if (Limit == 0)
        return Value(0);
    return Value((Limit < 0 ? -NextRandom() : NextRandom()) % Limit);
}

// Avisynth's Spline: a natural cubic spline (or the polygon) through the
// points, worked out in single precision as Avisynth does.
double SplineAt(float X, const std::vector<float>& Xs, const std::vector<float>& Ys, bool Cubic) {
    const std::size_t N = Xs.size();
    for (std::size_t I = 1; I < N; ++I)
        if (!(Xs[I - 1] < Xs[I]))
            throw EvalError("Spline: all x values have to be different and in ascending order");
    std::vector<float> Second(N, 0.0f), U(N, 0.0f);
    for (std::size_t I = 1; I + 1 < N; ++I) {
        const float Sig = (Xs[I] - Xs[I - 1]) / (Xs[I + 1] - Xs[I - 1]);
        const float P = Sig * Second[I - 1] + 2.0f;
        Second[I] = (Sig - 1.0f) / P;
        U[I] =
            (Ys[I + 1] - Ys[I]) / (Xs[I + 1] - Xs[I]) - (Ys[I] - Ys[I - 1]) / (Xs[I] - Xs[I - 1]);
        U[I] = (6.0f * U[I] / (Xs[I + 1] - Xs[I - 1]) - Sig * U[I - 1]) / P;
    }
    Second[N - 1] = 0.0f;
    for (std::size_t K = N - 1; K-- > 0;)
        Second[K] = Second[K] * Second[K + 1] + U[K];
    // The segment that holds X; the end segments reach on outwards.
    std::size_t Low = 0, High = N - 1;
    while (High - Low > 1) {
        const std::size_t Mid = (High + Low) / 2;
        (Xs[Mid] > X ? High : Low) = Mid;
    }
    const float H = Xs[High] - Xs[Low];
    const float A = (Xs[High] - X) / H, B = (X - Xs[Low]) / H;
    float Y = A * Ys[Low] + B * Ys[High];
    if (Cubic)
        Y += ((A * A * A - A) * Second[Low] + (B * B * B - B) * Second[High]) * (H * H) / 6.0f;
    return Y;
}

// Spline(x, x1, y1, x2, y2, ...[, cubic]): one form per number of points,
// so that cubic can be given by position or by name.
void AddSpline(FunctionTable& T) {
    constexpr int MaxPoints = 64;
    std::string Signature = "fffff";
    for (int Points = 2; Points <= MaxPoints; ++Points, Signature += "ff")
        T.Add("Spline", Signature + "[cubic]b", [Points](CallContext&, const Args& A) {
            std::vector<float> Xs, Ys;
            for (std::size_t I = 0; I < static_cast<std::size_t>(Points); ++I) {
                Xs.push_back(static_cast<float>(A.AsFloat(1 + 2 * I)));
                Ys.push_back(static_cast<float>(A.AsFloat(2 + 2 * I)));
            }
            const std::size_t Cubic = 1 + 2 * static_cast<std::size_t>(Points);
            return Value(SplineAt(static_cast<float>(A.AsFloat(0)), Xs, Ys, A.AsBool(Cubic, true)));
        });
}

// A single-precision float as the exact fraction of its bits (the sign
// dropped), as Avisynth's float_to_frac makes it; false when it does not
// fit 32-bit parts.
bool ExactFraction(float Input, uint32_t& Num, uint32_t& Den) {
    const uint32_t Bits = std::bit_cast<uint32_t>(Input);
    uint32_t Mantissa = (Bits & 0x7FFFFF) + 0x800000;
    int Exponent = static_cast<int>((Bits & 0x7F800000) >> 23) - 127 - 23;
    while (!(Mantissa & 1)) {
        Mantissa >>= 1;
        Exponent += 1;
    }
    if (Exponent < -31) {
        const float Reciprocal = static_cast<float>(1.0 / Input);
        return std::isfinite(Reciprocal) && std::fabs(Reciprocal) > 1 &&
               ExactFraction(Reciprocal, Den, Num);
    }
    while (Exponent > 0 && !(Mantissa & 0x80000000)) {
        Mantissa <<= 1;
        Exponent -= 1;
    }
    if (Exponent > 0)
        return false;
    Num = Mantissa;
    Den = uint32_t(1) << -Exponent;
    return true;
}

// The convergents of Num/Den's continued fraction, one term at a time, in
// Avisynth's 32-bit arithmetic: N2/D2 is the newest, N1/D1 and N0/D0 the
// two before it.
struct Convergents {
    uint32_t N0 = 0, N1 = 1, N2 = 0, Nx;
    uint32_t D0 = 1, D1 = 0, D2 = 0, Dx;
    uint32_t A2 = 0, F1 = 0, F2 = 0;

    Convergents(uint32_t Num, uint32_t Den) : Nx(Num), Dx(Den) {}

    // The next convergent; true when it is the fraction itself.
    bool Next() {
        A2 = Nx / Dx;
        F2 = Nx % Dx;
        N2 = N0 + N1 * A2;
        D2 = D0 + D1 * A2;
        return F2 == 0;
    }
    void Advance() {
        N0 = N1;
        N1 = N2;
        D0 = D1;
        D1 = D2;
        Nx = Dx;
        Dx = F1 = F2;
    }
    // The smallest multiplier whose semiconvergent beats N1/D1.
    uint32_t SmallestMultiplier() const {
        return (A2 % 2 == 0 && D0 * F1 > F2 * D1) ? A2 / 2 : A2 / 2 + 1;
    }
};

// The best fraction with a denominator up to Limit (at least 1), by
// continued fractions, as Avisynth's reduce_frac finds it, in its 32-bit
// arithmetic.
void ReduceFraction(uint32_t& Num, uint32_t& Den, uint32_t Limit) {
    Convergents C(Num, Den);
    for (int Step = 0; !C.Next() && !(Step > 0 && C.D2 >= Limit); ++Step)
        C.Advance();
    if (C.D2 <= Limit) {
        Num = C.N2;
        Den = C.D2;
        return;
    }
    const uint32_t Ax = (Limit - C.D0) / C.D1;
    if (Ax < C.SmallestMultiplier()) {
        Num = C.N1;
        Den = C.D1;
    } else {
        Num = C.N0 + C.N1 * Ax;
        Den = C.D0 + C.D1 * Ax;
    }
}

// The fraction with the smallest denominator that equals Value as a
// single-precision float, as Avisynth's reduce_float finds it.
bool FloatFraction(float Value, uint32_t& Num, uint32_t& Den) {
    if (!ExactFraction(Value, Num, Den))
        return false;
    Convergents C(Num, Den);
    while (!C.Next() && static_cast<float>(static_cast<double>(C.N2) / C.D2) != Value)
        C.Advance();
    if (C.D2 == 1) {
        Num = C.N2;
        Den = C.D2;
        return true;
    }
    const uint32_t N0 = C.N0, N1 = C.N1, D0 = C.D0, D1 = C.D1;
    const uint32_t AMin = C.SmallestMultiplier();
    // The semiconvergent nearest to halfway between Value and the float
    // next to it on the side of the error.
    uint32_t Next = std::bit_cast<uint32_t>(Value);
    Next += uint64_t(N1) * Den > uint64_t(Num) * D1 ? uint32_t(-1) : 1;
    const double R2 = (static_cast<double>(std::bit_cast<float>(Next)) + Value) / 2;
    const double Yn = N0 - R2 * D0, Yd = R2 * D1 - N1;
    const double Ceiling = (Yn + Yd) / Yd;
    const uint32_t Ax =
        Ceiling > AMin && Ceiling < 4294967296.0 ? static_cast<uint32_t>(Ceiling) : AMin;
    Num = N0 + N1 * Ax;
    Den = D0 + D1 * Ax;
    return true;
}

// ContinuedNumerator and ContinuedDenominator: (x[, limit]) or
// (numerator, denominator[, limit]), the fraction's part the name says.
Value ContinuedPart(const std::string& Name, const Args& A, bool Pair) {
    const std::size_t LimitAt = Pair ? 2 : 1;
    if (A.Has(LimitAt) && A.AsInt(LimitAt) < 1)
        throw EvalError(Name + ": limit must be 1 or more");
    uint32_t Num = 0, Den = 1;
    if (Pair) {
        const double Whole = A.AsFloat(0);
        if (Whole != std::floor(Whole) || Whole < 0 || Whole > UINT32_MAX)
            throw EvalError(Name + ": the numerator must be a whole number from 0 to 4294967295");
        if (A.AsInt(1) < 1)
            throw EvalError(Name + ": the denominator must be 1 or more");
        Num = static_cast<uint32_t>(Whole);
        Den = static_cast<uint32_t>(A.AsInt(1));
        if (!A.Has(LimitAt)) {
            const uint32_t Divisor = std::gcd(Num, Den);
            Num /= Divisor;
            Den /= Divisor;
        }
    } else {
        const float X = static_cast<float>(std::fabs(A.AsFloat(0)));
        const bool Fits = A.Has(LimitAt) ? ExactFraction(X, Num, Den) : FloatFraction(X, Num, Den);
        if (!Fits)
            throw EvalError(Name + ": " + NumberText(A.AsFloat(0)) +
                            " is out of range for a fraction");
    }
    if (A.Has(LimitAt))
        ReduceFraction(Num, Den, static_cast<uint32_t>(A.AsInt(LimitAt)));
    const bool Numerator = Name == "ContinuedNumerator";
    return Value(static_cast<int>(Numerator ? Num : Den));
}

// strtoul's reading in base 16 with Windows' 32-bit unsigned long: blanks,
// a sign, "0x", digits; all ones when it overflows.
int HexValueOf(const std::string& Text) {
    std::size_t I = Text.find_first_not_of(" \t\n\v\f\r");
    if (I == std::string::npos)
        return 0;
    const bool Negative = Text[I] == '-';
    if (Text[I] == '-' || Text[I] == '+')
        ++I;
    if (Text.compare(I, 2, "0x") == 0 || Text.compare(I, 2, "0X") == 0)
        I += 2;
    uint64_t Sum = 0;
    for (; I < Text.size() && std::isxdigit(static_cast<unsigned char>(Text[I])); ++I) {
        const char C = LowerChar(Text[I]);
        Sum =
            std::min<uint64_t>(Sum * 16 + static_cast<uint64_t>(C <= '9' ? C - '0' : C - 'a' + 10),
                               uint64_t(UINT32_MAX) + 1);
    }
    if (Sum > UINT32_MAX)
        return -1;
    const uint32_t Value32 = static_cast<uint32_t>(Sum);
    return static_cast<int>(Negative ? 0 - Value32 : Value32);
}

void AddFractionsAndHex(FunctionTable& T) {
    for (const std::string Name : {"ContinuedNumerator", "ContinuedDenominator"}) {
        // The pair first: a second number given by position is the
        // denominator, as in Avisynth.
        T.Add(Name, "fi[limit]i",
              [Name](CallContext&, const Args& A) { return ContinuedPart(Name, A, true); });
        T.Add(Name, "f[limit]i",
              [Name](CallContext&, const Args& A) { return ContinuedPart(Name, A, false); });
    }
    T.Add("Rand", "[max]i[scale]b[seed]b", [](CallContext&, const Args& A) { return Random(A); });
    AddSpline(T);
    // Avisynth+'s Hex: upper case, at least width digits (0 to 8).
    T.Add("Hex", "i[width]i", [](CallContext&, const Args& A) {
        char Text[16];
        std::snprintf(Text, sizeof Text, "%0*X", std::clamp(A.AsInt(1, 0), 0, 8),
                      static_cast<unsigned>(A.AsInt(0)));
        return Value(std::string(Text));
    });
    T.Add("HexValue", "s[pos]i", [](CallContext&, const Args& A) {
        const std::string S = A.AsString(0);
        const int Pos = A.AsInt(1, 1);
        if (Pos < 1 || static_cast<std::size_t>(Pos) > S.size())
            return Value(0);
        return Value(HexValueOf(S.substr(static_cast<std::size_t>(Pos) - 1)));
    });
}

std::string Cased(std::string S, bool Upper) {
    for (char& C : S)
        C = Upper ? (C >= 'a' && C <= 'z' ? static_cast<char>(C - 'a' + 'A') : C) : LowerChar(C);
    return S;
}

std::size_t Count(const char* Function, int N, const char* What = "count") {
    if (N < 0)
        throw EvalError(std::string(Function) + ": the " + What + " must not be negative");
    return static_cast<std::size_t>(N);
}

std::string Middle(const Args& A) {
    const std::string S = A.AsString(0);
    if (A.AsInt(1) < 1)
        throw EvalError("MidStr: the position counts from 1, not " + std::to_string(A.AsInt(1)));
    const std::size_t From = static_cast<std::size_t>(A.AsInt(1)) - 1;
    const std::size_t Length = A.Has(2) ? Count("MidStr", A.AsInt(2), "length") : S.size();
    return From >= S.size() ? std::string() : S.substr(From, Length);
}

int Ordered(int C) {
    return C < 0 ? -1 : C > 0 ? 1 : 0;
}

void AddStrings(FunctionTable& T) {
    T.Add("UCase", "s",
          [](CallContext&, const Args& A) { return Value(Cased(A.AsString(0), true)); });
    T.Add("LCase", "s",
          [](CallContext&, const Args& A) { return Value(Cased(A.AsString(0), false)); });
    T.Add("StrLen", "s", [](CallContext&, const Args& A) {
        return Value(static_cast<int>(A.AsString(0).size()));
    });
    T.Add("RevStr", "s", [](CallContext&, const Args& A) {
        const std::string S = A.AsString(0);
        return Value(std::string(S.rbegin(), S.rend()));
    });
    T.Add("LeftStr", "si", [](CallContext&, const Args& A) {
        return Value(A.AsString(0).substr(0, Count("LeftStr", A.AsInt(1))));
    });
    T.Add("RightStr", "si", [](CallContext&, const Args& A) {
        const std::string S = A.AsString(0);
        return Value(S.substr(S.size() - std::min(S.size(), Count("RightStr", A.AsInt(1)))));
    });
    T.Add("MidStr", "si[length]i", [](CallContext&, const Args& A) { return Value(Middle(A)); });
    T.Add("FindStr", "ss", [](CallContext&, const Args& A) {
        const std::size_t At = A.AsString(0).find(A.AsString(1));
        return Value(At == std::string::npos ? 0 : static_cast<int>(At) + 1);
    });
    T.Add("StrCmp", "ss", [](CallContext&, const Args& A) {
        return Value(Ordered(A.AsString(0).compare(A.AsString(1))));
    });
    T.Add("StrCmpi", "ss", [](CallContext&, const Args& A) {
        return Value(Ordered(Lower(A.AsString(0)).compare(Lower(A.AsString(1)))));
    });
}

Value Selected(const Args& A) {
    const int Items = static_cast<int>(A.Count()) - 1;
    const int I = A.AsInt(0);
    if (I < 0 || I >= Items)
        throw EvalError("Select: index " + std::to_string(I) + " is out of range (0 to " +
                        std::to_string(Items - 1) + ")");
    return A.Get(static_cast<std::size_t>(I) + 1);
}

// c.Eval(text): the text sees c as "last", and "last" is put back after.
Value EvalWithLast(CallContext& C, const Args& A) {
    Variables& Scope = C.State.Scopes.back();
    const auto Old = Scope.find("last");
    const std::optional<Value> Saved =
        Old == Scope.end() ? std::nullopt : std::optional<Value>(Old->second);
    const auto PutBack = [&] {
        if (Saved)
            C.State.SetVariable("last", *Saved);
        else
            C.State.Scopes.back().erase("last");
    };
    C.State.SetVariable("last", A.Get(0));
    try {
        Value Result = EvaluateText(C, A.AsString(1), A.AsString(2));
        PutBack();
        return Result;
    } catch (...) {
        PutBack();
        throw;
    }
}

bool Exists(const CallContext& C, const std::string& Path) {
    CheckFileName("Exist", Path);
    if (Path.find_first_of("*?") != std::string::npos)
        return false;
    std::error_code Ignored;
    return std::filesystem::exists(ResolvePath(C.ScriptDir, Path), Ignored);
}

void AddControl(FunctionTable& T) {
    T.Add("Defined", ".", [](CallContext&, const Args& A) {
        return Value(!std::holds_alternative<std::monostate>(A.Get(0)));
    });
    T.Add("Default", "..", [](CallContext&, const Args& A) {
        return std::holds_alternative<std::monostate>(A.Get(0)) ? A.Get(1) : A.Get(0);
    });
    T.Add("Select", "i.+", [](CallContext&, const Args& A) { return Selected(A); });
    T.Add("Eval", "s[name]s", [](CallContext& C, const Args& A) {
        return EvaluateText(C, A.AsString(0), A.AsString(1));
    });
    T.Add("Eval", "cs[name]s", [](CallContext& C, const Args& A) { return EvalWithLast(C, A); });
    T.Add("Assert", "b[message]s", [](CallContext&, const Args& A) {
        if (!A.AsBool(0))
            throw EvalError(A.AsString(1, "Assert: assertion failed"));
        return Value();
    });
    T.Add("Undefined", "", [](CallContext&, const Args&) { return Value(); });
    T.Add("NOP", "", [](CallContext&, const Args&) { return Value(0); });
    T.Add("Exist", "s",
          [](CallContext& C, const Args& A) { return Value(Exists(C, A.AsString(0))); });
}

void AddTypeTests(FunctionTable& T) {
    const auto Add = [&T](const char* Name, bool (*Test)(const Value&)) {
        T.Add(Name, ".", [Test](CallContext&, const Args& A) { return Value(Test(A.Get(0))); });
    };
    Add("IsBool", [](const Value& V) { return std::holds_alternative<bool>(V); });
    Add("IsInt", [](const Value& V) { return std::holds_alternative<int>(V); });
    // As in Avisynth, an int counts as a float.
    Add("IsFloat", [](const Value& V) {
        return std::holds_alternative<double>(V) || std::holds_alternative<int>(V);
    });
    Add("IsString", [](const Value& V) { return std::holds_alternative<std::string>(V); });
    Add("IsClip", [](const Value& V) {
        return std::holds_alternative<ClipPtr>(V) || std::holds_alternative<AudioPtr>(V);
    });
}

} // namespace

void RegisterScriptFunctions(FunctionTable& T) {
    AddConversions(T);
    AddNumbers(T);
    AddMathFunctions(T);
    AddBitFunctions(T);
    AddFractionsAndHex(T);
    AddStrings(T);
    AddControl(T);
    AddTypeTests(T);
}

} // namespace qavs
