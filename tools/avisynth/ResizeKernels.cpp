#include "ResizeKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// AVX2 is chosen at run time, so that the program still runs without it.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QAVS_RESIZE_AVX2 1
#include <immintrin.h>
#endif

namespace qavs {

namespace {

double Sinc(double X) {
    if (X == 0.0)
        return 1.0;
    X *= std::numbers::pi;
    return std::sin(X) / X;
}

// Avisynth's splines: one cubic per unit interval, given by its three
// non-constant coefficients (the first interval also adds 1).
double Spline(const double (*Pieces)[3], int Count, double X) {
    const int Piece = static_cast<int>(X);
    if (Piece >= Count)
        return 0.0;
    const double T = X - Piece;
    const double* P = Pieces[Piece];
    return ((P[0] * T + P[1]) * T + P[2]) * T + (Piece == 0 ? 1.0 : 0.0);
}

constexpr double Spline16Pieces[][3] = {
    {1.0, -9.0 / 5.0, -1.0 / 5.0},
    {-1.0 / 3.0, 4.0 / 5.0, -7.0 / 15.0},
};
constexpr double Spline36Pieces[][3] = {
    {13.0 / 11.0, -453.0 / 209.0, -3.0 / 209.0},
    {-6.0 / 11.0, 270.0 / 209.0, -156.0 / 209.0},
    {1.0 / 11.0, -45.0 / 209.0, 26.0 / 209.0},
};
constexpr double Spline64Pieces[][3] = {
    {49.0 / 41.0, -6387.0 / 2911.0, -3.0 / 2911.0},
    {-24.0 / 41.0, 4032.0 / 2911.0, -2328.0 / 2911.0},
    {6.0 / 41.0, -1008.0 / 2911.0, 582.0 / 2911.0},
    {-1.0 / 41.0, 168.0 / 2911.0, -97.0 / 2911.0},
};

} // namespace

ResizeKernel ResizeKernel::Bicubic(double B, double C) {
    ResizeKernel K(KernelShape::Bicubic, 0);
    // Near part p0 + p2 x^2 + p3 x^3, far part q0 + q1 x + q2 x^2 + q3 x^3.
    K.FCubic[0] = (6 - 2 * B) / 6;
    K.FCubic[1] = (-18 + 12 * B + 6 * C) / 6;
    K.FCubic[2] = (12 - 9 * B - 6 * C) / 6;
    K.FCubic[3] = (8 * B + 24 * C) / 6;
    K.FCubic[4] = (-12 * B - 48 * C) / 6;
    K.FCubic[5] = (6 * B + 30 * C) / 6;
    K.FCubic[6] = (-B - 6 * C) / 6;
    return K;
}

ResizeKernel ResizeKernel::Lanczos(int Taps) {
    return {KernelShape::Lanczos, static_cast<double>(std::clamp(Taps, 1, 100))};
}

ResizeKernel ResizeKernel::Blackman(int Taps) {
    return {KernelShape::Blackman, static_cast<double>(std::clamp(Taps, 1, 100))};
}

ResizeKernel ResizeKernel::Gauss(double P) {
    return {KernelShape::Gauss, std::clamp(P, 0.1, 100.0)};
}

ResizeKernel ResizeKernel::TruncatedSinc(int Taps) {
    return {KernelShape::Sinc, static_cast<double>(std::clamp(Taps, 1, 150))};
}

double ResizeKernel::Support() const {
    switch (FShape) {
    case KernelShape::Point:
        return 0.0001;
    case KernelShape::Triangle:
        return 1.0;
    case KernelShape::Bicubic:
    case KernelShape::Spline16:
        return 2.0;
    case KernelShape::Spline36:
        return 3.0;
    case KernelShape::Spline64:
    case KernelShape::Gauss:
        return 4.0;
    case KernelShape::Lanczos:
    case KernelShape::Blackman:
    case KernelShape::Sinc:
        return FParam;
    }
    return 0.0;
}

double ResizeKernel::CubicWeight(double X) const {
    const double* P = FCubic;
    if (X < 1)
        return P[0] + X * X * (P[1] + X * P[2]);
    if (X < 2)
        return P[3] + X * (P[4] + X * (P[5] + X * P[6]));
    return 0.0;
}

double ResizeKernel::Weight(double X) const {
    X = std::fabs(X);
    switch (FShape) {
    case KernelShape::Point:
        return 1.0;
    case KernelShape::Triangle:
        return X < 1.0 ? 1.0 - X : 0.0;
    case KernelShape::Bicubic:
        return CubicWeight(X);
    case KernelShape::Lanczos:
        return X < FParam ? Sinc(X) * Sinc(X / FParam) : 0.0;
    case KernelShape::Blackman: {
        if (X >= FParam)
            return 0.0;
        const double Angle = X * std::numbers::pi / FParam;
        return Sinc(X) * (0.42 + 0.5 * std::cos(Angle) + 0.08 * std::cos(2 * Angle));
    }
    case KernelShape::Spline16:
        return Spline(Spline16Pieces, 2, X);
    case KernelShape::Spline36:
        return Spline(Spline36Pieces, 3, X);
    case KernelShape::Spline64:
        return Spline(Spline64Pieces, 4, X);
    case KernelShape::Gauss:
        return std::pow(2.0, -FParam * 0.1 * X * X);
    case KernelShape::Sinc:
        return X < FParam ? Sinc(X) : 0.0;
    }
    return 0.0;
}

namespace {

// A downscale widens the kernel by the ratio, so that it also filters.
double FilterStep(double CropSize, int TargetSize) {
    return std::min(TargetSize / CropSize, 1.0);
}

// Weights of one output at Centre, rounded so that their running sums
// land on the fixed-point grid: they add up to exactly ResizeUnit.
void FillWeights(const ResizeKernel& Kernel, double Step, int First, double Centre, int Count,
                 int16_t* Out) {
    double Total = 0.0;
    for (int J = 0; J < Count; ++J)
        Total += Kernel.Weight((First + J - Centre) * Step);
    if (Total == 0.0)
        Total = 1.0;
    double Sum = 0.0;
    int Rounded = 0;
    for (int J = 0; J < Count; ++J) {
        Sum += Kernel.Weight((First + J - Centre) * Step) / Total;
        // Bounded, so that wild bicubic b and c give wild pictures, not overflows.
        const int Next = static_cast<int>(std::clamp(Sum * ResizeUnit + 0.5, -1e9, 1e9));
        Out[J] = static_cast<int16_t>(std::clamp(Next - Rounded, -32768, 32767));
        Rounded = Next;
    }
}

} // namespace

int ResizeReach(const ResizeKernel& Kernel, double CropSize, int TargetSize) {
    return static_cast<int>(std::ceil(Kernel.Support() / FilterStep(CropSize, TargetSize)));
}

bool MakeResizeProgram(const ResizeKernel& Kernel, int SourceSize, double CropStart,
                       double CropSize, int TargetSize, ResizeProgram& Program) {
    const double Step = FilterStep(CropSize, TargetSize);
    const double Reach = Kernel.Support() / Step;
    if (SourceSize <= Reach)
        return false;
    // Avisynth reads past the line when it is shorter than the taps; here
    // the taps end at the line's end.
    const int Taps = std::min(static_cast<int>(std::ceil(Reach * 2)), SourceSize);
    const double PosStep = CropSize / TargetSize;
    // Output sample centres sit evenly over the window; a single-tap kernel
    // (Point) takes the sample at or left of each position instead.
    double Pos = Taps == 1 ? CropStart : CropStart + (CropSize - TargetSize) / (TargetSize * 2.0);
    Program.TapCount = Taps;
    Program.Start.assign(static_cast<std::size_t>(TargetSize), 0);
    Program.Coefficients.assign(
        static_cast<std::size_t>(TargetSize) * static_cast<std::size_t>(Taps), 0);
    for (int I = 0; I < TargetSize; ++I, Pos += PosStep) {
        // The taps stay within the line, slid inwards at its ends.
        const double Last = std::clamp(Pos + Reach, 0.0, SourceSize - 1.0);
        const int First = std::max(static_cast<int>(Last) - Taps + 1, 0);
        const double Centre = std::clamp(Pos, 0.0, SourceSize - 1.0);
        Program.Start[static_cast<std::size_t>(I)] = First;
        FillWeights(
            Kernel, Step, First, Centre, Taps,
            &Program.Coefficients[static_cast<std::size_t>(I) * static_cast<std::size_t>(Taps)]);
    }
    return true;
}

namespace {

// Sums wrap as unsigned numbers: exact for every sane kernel, and defined
// behaviour for extreme ones.
uint8_t Settle(uint32_t Wrapped) {
    const auto Sum = static_cast<int32_t>(Wrapped);
    return static_cast<uint8_t>(std::clamp((Sum + ResizeUnit / 2) >> ResizeUnitBits, 0, 255));
}

// Rows are taken a band at a time, turned so that the band's samples of
// one column lie side by side: each weight then meets a whole vector.
constexpr int Band = 16;

void TurnColumns(const PlaneRef& From, int Top, int Rows, int Left, uint8_t* Turned) {
    for (int R = 0; R < Rows; ++R) {
        const uint8_t* Row = From.Data + static_cast<std::ptrdiff_t>(Top + R) * From.Stride;
        for (int X = Left; X < From.Width; ++X)
            Turned[static_cast<std::ptrdiff_t>(X) * Band + R] = Row[X];
    }
}

#if defined(__SSE2__)
// A 16x16 block of bytes in four rounds of interleaving; the rounds leave
// column c in vector c with its four bits reversed.
void TurnBlock(const uint8_t* Source, std::ptrdiff_t Stride, uint8_t* Turned) {
    __m128i A[Band], B[Band];
    for (int R = 0; R < Band; ++R)
        A[R] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Source + R * Stride));
    const auto Round = [&](auto Low, auto High) {
        for (int I = 0; I < Band / 2; ++I) {
            B[I] = Low(A[2 * I], A[2 * I + 1]);
            B[I + Band / 2] = High(A[2 * I], A[2 * I + 1]);
        }
        std::copy(B, B + Band, A);
    };
    Round([](__m128i X, __m128i Y) { return _mm_unpacklo_epi8(X, Y); },
          [](__m128i X, __m128i Y) { return _mm_unpackhi_epi8(X, Y); });
    Round([](__m128i X, __m128i Y) { return _mm_unpacklo_epi16(X, Y); },
          [](__m128i X, __m128i Y) { return _mm_unpackhi_epi16(X, Y); });
    Round([](__m128i X, __m128i Y) { return _mm_unpacklo_epi32(X, Y); },
          [](__m128i X, __m128i Y) { return _mm_unpackhi_epi32(X, Y); });
    Round([](__m128i X, __m128i Y) { return _mm_unpacklo_epi64(X, Y); },
          [](__m128i X, __m128i Y) { return _mm_unpackhi_epi64(X, Y); });
    static constexpr int Reversed[Band] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    for (int K = 0; K < Band; ++K)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Turned + Reversed[K] * Band), A[K]);
}
#endif

void TurnBand(const PlaneRef& From, int Top, int Rows, uint8_t* Turned) {
    int Left = 0;
#if defined(__SSE2__)
    if (Rows == Band)
        for (; Left + Band <= From.Width; Left += Band)
            TurnBlock(From.Data + static_cast<std::ptrdiff_t>(Top) * From.Stride + Left,
                      From.Stride, Turned + static_cast<std::ptrdiff_t>(Left) * Band);
#endif
    TurnColumns(From, Top, Rows, Left, Turned);
}

// Two taps meet two samples in one 16-bit multiply-add (pmaddwd): the
// samples of tap pairs lie side by side, and the weights repeat in pairs.
#if defined(__SSE2__)
__m128i WeightPair(int16_t First, int16_t Second) {
    return _mm_set1_epi32(
        static_cast<int>(static_cast<uint16_t>(First)) |
        static_cast<int>(static_cast<uint32_t>(static_cast<uint16_t>(Second)) << 16));
}

// Sums[0..3] += the 16 samples of One and Two, weighted as Pair.
void AddPair(__m128i One, __m128i Two, __m128i Pair, __m128i* Sums) {
    const __m128i Zero = _mm_setzero_si128();
    const __m128i Low = _mm_unpacklo_epi8(One, Two), High = _mm_unpackhi_epi8(One, Two);
    Sums[0] = _mm_add_epi32(Sums[0], _mm_madd_epi16(_mm_unpacklo_epi8(Low, Zero), Pair));
    Sums[1] = _mm_add_epi32(Sums[1], _mm_madd_epi16(_mm_unpackhi_epi8(Low, Zero), Pair));
    Sums[2] = _mm_add_epi32(Sums[2], _mm_madd_epi16(_mm_unpacklo_epi8(High, Zero), Pair));
    Sums[3] = _mm_add_epi32(Sums[3], _mm_madd_epi16(_mm_unpackhi_epi8(High, Zero), Pair));
}

__m128i Load16(const uint8_t* P) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
}

// 16 weighted sums of Taps runs of 16 samples, Step bytes apart, as bytes.
__m128i WeighSixteen(const uint8_t* First, std::ptrdiff_t Step, const int16_t* Weights, int Taps) {
    __m128i Sums[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(),
                       _mm_setzero_si128()};
    int J = 0;
    for (; J + 1 < Taps; J += 2, First += 2 * Step)
        AddPair(Load16(First), Load16(First + Step), WeightPair(Weights[J], Weights[J + 1]), Sums);
    if (J < Taps)
        AddPair(Load16(First), _mm_setzero_si128(), WeightPair(Weights[J], 0), Sums);
    const __m128i Half = _mm_set1_epi32(ResizeUnit / 2);
    for (__m128i& S : Sums)
        S = _mm_srai_epi32(_mm_add_epi32(S, Half), ResizeUnitBits);
    return _mm_packus_epi16(_mm_packs_epi32(Sums[0], Sums[1]), _mm_packs_epi32(Sums[2], Sums[3]));
}
#endif

// The same for one run, in plain code.
uint8_t WeighOne(const uint8_t* First, std::ptrdiff_t Step, const int16_t* Weights, int Taps) {
    uint32_t Sum = 0;
    for (int J = 0; J < Taps; ++J)
        Sum += static_cast<uint32_t>(First[J * Step] * Weights[J]);
    return Settle(Sum);
}

#if defined(QAVS_RESIZE_AVX2)
#define QAVS_AVX2 __attribute__((target("avx2")))

// Two runs of 16 at once, one in each half of the register, each with its
// own weights: every AVX2 step works within a half, as SSE2 works.
QAVS_AVX2 __m256i Load2(const uint8_t* Low, const uint8_t* High) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(Load16(Low)), Load16(High), 1);
}

QAVS_AVX2 void AddPair2(__m256i One, __m256i Two, __m256i Pair, __m256i* Sums) {
    const __m256i Zero = _mm256_setzero_si256();
    const __m256i Low = _mm256_unpacklo_epi8(One, Two), High = _mm256_unpackhi_epi8(One, Two);
    Sums[0] = _mm256_add_epi32(Sums[0], _mm256_madd_epi16(_mm256_unpacklo_epi8(Low, Zero), Pair));
    Sums[1] = _mm256_add_epi32(Sums[1], _mm256_madd_epi16(_mm256_unpackhi_epi8(Low, Zero), Pair));
    Sums[2] = _mm256_add_epi32(Sums[2], _mm256_madd_epi16(_mm256_unpacklo_epi8(High, Zero), Pair));
    Sums[3] = _mm256_add_epi32(Sums[3], _mm256_madd_epi16(_mm256_unpackhi_epi8(High, Zero), Pair));
}

QAVS_AVX2 __m256i WeighTwice(const uint8_t* Low, const uint8_t* High, std::ptrdiff_t Step,
                             const int16_t* LowWeights, const int16_t* HighWeights, int Taps) {
    __m256i Sums[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
                       _mm256_setzero_si256()};
    int J = 0;
    for (; J + 1 < Taps; J += 2, Low += 2 * Step, High += 2 * Step)
        AddPair2(Load2(Low, High), Load2(Low + Step, High + Step),
                 _mm256_set_m128i(WeightPair(HighWeights[J], HighWeights[J + 1]),
                                  WeightPair(LowWeights[J], LowWeights[J + 1])),
                 Sums);
    if (J < Taps)
        AddPair2(Load2(Low, High), _mm256_setzero_si256(),
                 _mm256_set_m128i(WeightPair(HighWeights[J], 0), WeightPair(LowWeights[J], 0)),
                 Sums);
    const __m256i Half = _mm256_set1_epi32(ResizeUnit / 2);
    for (__m256i& S : Sums)
        S = _mm256_srai_epi32(_mm256_add_epi32(S, Half), ResizeUnitBits);
    return _mm256_packus_epi16(_mm256_packs_epi32(Sums[0], Sums[1]),
                               _mm256_packs_epi32(Sums[2], Sums[3]));
}

// Outputs of a turned band two at a time; the first output left over.
// Outputs I and I + 1 of a turned band: the 16 rows of each, one after the other.
QAVS_AVX2 void WeighTwoOutputs(const uint8_t* Turned, const ResizeProgram& Program, int I,
                               uint8_t* Samples) {
    const int Taps = Program.TapCount;
    const auto Column = [&](int At) {
        return Turned +
               static_cast<std::ptrdiff_t>(Program.Start[static_cast<std::size_t>(At)]) * Band;
    };
    const int16_t* Weights = Program.Coefficients.data() + static_cast<std::ptrdiff_t>(I) * Taps;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Samples),
                        WeighTwice(Column(I), Column(I + 1), Band, Weights, Weights + Taps, Taps));
}

QAVS_AVX2 int WeighBandWide(const uint8_t* Turned, const ResizeProgram& Program, int Width,
                            int Rows, uint8_t* Out, std::ptrdiff_t OutStride) {
    int X = 0;
    // Whole bands 16 outputs at a time: their columns are turned back into
    // rows, so that each row takes one store instead of sixteen.
    if (Rows == Band)
        for (; X + Band <= Width; X += Band) {
            alignas(32) uint8_t Columns[Band * Band], Turn[Band * Band];
            for (int I = 0; I < Band; I += 2)
                WeighTwoOutputs(Turned, Program, X + I, Columns + I * Band);
            TurnBlock(Columns, Band, Turn);
            for (int R = 0; R < Band; ++R)
                std::memcpy(Out + R * OutStride + X, Turn + R * Band, Band);
        }
    for (; X + 2 <= Width; X += 2) {
        alignas(32) uint8_t Samples[2 * Band];
        WeighTwoOutputs(Turned, Program, X, Samples);
        for (int R = 0; R < Rows; ++R) {
            Out[R * OutStride + X] = Samples[R];
            Out[R * OutStride + X + 1] = Samples[Band + R];
        }
    }
    return X;
}

QAVS_AVX2 __m256i Load32(const uint8_t* At) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(At));
}

// 32 samples of a row at a time, as WeighTwice weighs them but with one
// load per row and the weight pairs made once; the first sample left over.
QAVS_AVX2 int WeighRowWide(const uint8_t* Top, std::ptrdiff_t Stride, const int16_t* Weights,
                           int Taps, uint8_t* Out, int Width) {
    constexpr int MostPairs = 64;
    const int Pairs = (Taps + 1) / 2;
    if (Pairs > MostPairs)
        return 0;
    __m256i Pair[MostPairs];
    for (int P = 0; P < Pairs; ++P)
        Pair[P] = _mm256_broadcastsi128_si256(
            WeightPair(Weights[2 * P], 2 * P + 1 < Taps ? Weights[2 * P + 1] : int16_t{0}));
    const __m256i Half = _mm256_set1_epi32(ResizeUnit / 2);
    int X = 0;
    for (; X + 2 * Band <= Width; X += 2 * Band) {
        __m256i Sums[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
                           _mm256_setzero_si256()};
        const uint8_t* Row = Top + X;
        for (int P = 0; P < Pairs; ++P, Row += 2 * Stride)
            AddPair2(Load32(Row), 2 * P + 1 < Taps ? Load32(Row + Stride) : _mm256_setzero_si256(),
                     Pair[P], Sums);
        for (__m256i& S : Sums)
            S = _mm256_srai_epi32(_mm256_add_epi32(S, Half), ResizeUnitBits);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out + X),
                            _mm256_packus_epi16(_mm256_packs_epi32(Sums[0], Sums[1]),
                                                _mm256_packs_epi32(Sums[2], Sums[3])));
    }
    return X;
}

// Rows one at a time, for kernels of 16 taps at most: the taps of an output
// are neighbouring samples, so one 16-byte load, widened, meets the
// output's weights (zero past its taps) in one multiply-add, and the sums
// of eight outputs are folded together. Outputs whose load would pass the
// row's end are left to the caller.
constexpr int DirectTaps = 16;

QAVS_AVX2 __m256i FoldEight(const __m256i (&S)[8]) {
    const __m256i Q0 =
        _mm256_hadd_epi32(_mm256_hadd_epi32(S[0], S[1]), _mm256_hadd_epi32(S[2], S[3]));
    const __m256i Q1 =
        _mm256_hadd_epi32(_mm256_hadd_epi32(S[4], S[5]), _mm256_hadd_epi32(S[6], S[7]));
    return _mm256_add_epi32(_mm256_permute2x128_si256(Q0, Q1, 0x20),
                            _mm256_permute2x128_si256(Q0, Q1, 0x31));
}

QAVS_AVX2 int WeighRowDirect(const uint8_t* Row, const ResizeProgram& Program,
                             const int16_t* Padded, int Safe, uint8_t* Out) {
    const __m256i Half = _mm256_set1_epi32(ResizeUnit / 2);
    int X = 0;
    for (; X + 8 <= Safe; X += 8) {
        __m256i S[8];
#pragma GCC unroll 8
        for (int K = 0; K < 8; ++K) {
            const __m128i Bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                Row + Program.Start[static_cast<std::size_t>(X + K)]));
            const __m256i Weights = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(
                Padded + static_cast<std::ptrdiff_t>(X + K) * DirectTaps));
            S[K] = _mm256_madd_epi16(_mm256_cvtepu8_epi16(Bytes), Weights);
        }
        const __m256i Sum = _mm256_srai_epi32(_mm256_add_epi32(FoldEight(S), Half), ResizeUnitBits);
        const __m128i Words =
            _mm_packs_epi32(_mm256_castsi256_si128(Sum), _mm256_extracti128_si256(Sum, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(Out + X), _mm_packus_epi16(Words, Words));
    }
    return X;
}

void ResampleRowsDirect(const PlaneRef& From, const PlaneOut& To, const ResizeProgram& Program) {
    const int Taps = Program.TapCount;
    std::vector<int16_t> Padded(static_cast<std::size_t>(To.Width) * DirectTaps, 0);
    int Safe = 0;
    for (int X = 0; X < To.Width; ++X) {
        std::copy_n(Program.Coefficients.data() + static_cast<std::ptrdiff_t>(X) * Taps, Taps,
                    Padded.data() + static_cast<std::ptrdiff_t>(X) * DirectTaps);
        if (Program.Start[static_cast<std::size_t>(X)] + DirectTaps <= From.Width)
            Safe = X + 1;
    }
    for (int Y = 0; Y < To.Height; ++Y) {
        const uint8_t* Row = From.Data + static_cast<std::ptrdiff_t>(Y) * From.Stride;
        uint8_t* Out = To.Data + static_cast<std::ptrdiff_t>(Y) * To.Stride;
        for (int X = WeighRowDirect(Row, Program, Padded.data(), Safe, Out); X < To.Width; ++X)
            Out[X] =
                WeighOne(Row + Program.Start[static_cast<std::size_t>(X)], 1,
                         Program.Coefficients.data() + static_cast<std::ptrdiff_t>(X) * Taps, Taps);
    }
}

bool HasAvx2() {
    static const bool Has = __builtin_cpu_supports("avx2");
    return Has;
}
#endif

bool UseWide(ResizeVectors Vectors) {
#if defined(QAVS_RESIZE_AVX2)
    return Vectors == ResizeVectors::Wide && HasAvx2();
#else
    (void)Vectors;
    return false;
#endif
}

} // namespace

void ResampleRows(const PlaneRef& From, const PlaneOut& To, const ResizeProgram& Program,
                  ResizeVectors Vectors) {
    const int Taps = Program.TapCount;
    [[maybe_unused]] const bool Wide = UseWide(Vectors);
#if defined(QAVS_RESIZE_AVX2)
    if (Wide && Taps <= DirectTaps) {
        ResampleRowsDirect(From, To, Program);
        return;
    }
#endif
    std::vector<uint8_t> Turned(static_cast<std::size_t>(From.Width) * Band);
    for (int Top = 0; Top < To.Height; Top += Band) {
        const int Rows = std::min(Band, To.Height - Top);
        TurnBand(From, Top, Rows, Turned.data());
        uint8_t* Out = To.Data + static_cast<std::ptrdiff_t>(Top) * To.Stride;
        int X = 0;
#if defined(QAVS_RESIZE_AVX2)
        if (Wide)
            X = WeighBandWide(Turned.data(), Program, To.Width, Rows, Out, To.Stride);
#endif
        for (; X < To.Width; ++X) {
            const int16_t* Weights =
                Program.Coefficients.data() + static_cast<std::ptrdiff_t>(X) * Taps;
            const uint8_t* Column =
                Turned.data() +
                static_cast<std::ptrdiff_t>(Program.Start[static_cast<std::size_t>(X)]) * Band;
            uint8_t Samples[Band];
#if defined(__SSE2__)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(Samples),
                             WeighSixteen(Column, Band, Weights, Taps));
#else
            for (int R = 0; R < Rows; ++R)
                Samples[R] = WeighOne(Column + R, Band, Weights, Taps);
#endif
            for (int R = 0; R < Rows; ++R)
                Out[static_cast<std::ptrdiff_t>(R) * To.Stride + X] = Samples[R];
        }
    }
}

void ResampleColumns(const PlaneRef& From, const PlaneOut& To, const ResizeProgram& Program,
                     ResizeVectors Vectors) {
    const int Taps = Program.TapCount;
    [[maybe_unused]] const bool Wide = UseWide(Vectors);
    for (int Y = 0; Y < To.Height; ++Y) {
        const int16_t* Weights =
            &Program.Coefficients[static_cast<std::size_t>(Y) * static_cast<std::size_t>(Taps)];
        const uint8_t* Top =
            From.Data +
            static_cast<std::ptrdiff_t>(Program.Start[static_cast<std::size_t>(Y)]) * From.Stride;
        uint8_t* Out = To.Data + static_cast<std::ptrdiff_t>(Y) * To.Stride;
        int X = 0;
#if defined(QAVS_RESIZE_AVX2)
        if (Wide)
            X = WeighRowWide(Top, From.Stride, Weights, Taps, Out, To.Width);
#endif
#if defined(__SSE2__)
        for (; X + Band <= To.Width; X += Band)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + X),
                             WeighSixteen(Top + X, From.Stride, Weights, Taps));
#endif
        for (; X < To.Width; ++X)
            Out[X] = WeighOne(Top + X, From.Stride, Weights, Taps);
    }
}

} // namespace qavs
