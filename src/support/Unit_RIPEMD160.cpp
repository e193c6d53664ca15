#include "Unit_RIPEMD160.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace {

constexpr uint32_t InitialChain[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

// Added constants of the five rounds, left and right line.
constexpr uint32_t LeftConstant[5] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xA953FD4E};
constexpr uint32_t RightConstant[5] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x7A6D76E9, 0x00000000};

// Order in which each step takes the block's 16 words.
constexpr uint8_t LeftWord[80] = {0, 1,  2,  3,  4,  5,  6,  7,  8,  9, 10, 11, 12, 13, 14, 15, //
                                  7, 4,  13, 1,  10, 6,  15, 3,  12, 0, 9,  5,  2,  14, 11, 8,  //
                                  3, 10, 14, 4,  9,  15, 8,  1,  2,  7, 0,  6,  13, 11, 5,  12, //
                                  1, 9,  11, 10, 0,  8,  12, 4,  13, 3, 7,  15, 14, 5,  6,  2,  //
                                  4, 0,  5,  9,  7,  12, 2,  10, 14, 1, 3,  8,  11, 6,  15, 13};
constexpr uint8_t RightWord[80] = {5,  14, 7,  0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12, //
                                   6,  11, 3,  7, 0, 13, 5,  10, 14, 15, 8,  12, 4,  9,  1,  2,  //
                                   15, 5,  1,  3, 7, 14, 6,  9,  11, 8,  12, 2,  10, 0,  4,  13, //
                                   8,  6,  4,  1, 3, 11, 15, 0,  5,  12, 2,  13, 9,  7,  10, 14, //
                                   12, 15, 10, 4, 1, 5,  8,  7,  6,  2,  13, 14, 0,  3,  9,  11};

// Left-rotation amount of each step.
constexpr uint8_t LeftShift[80] = {
    11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,  //
    7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15, 9,  11, 7,  13, 12, //
    11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,  5,  12, 7,  5,  //
    11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,  8,  6,  5,  12, //
    9,  15, 5,  11, 6,  8,  13, 12, 5,  12, 13, 14, 11, 8,  5,  6};
constexpr uint8_t RightShift[80] = {
    8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,  //
    9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12, 7,  6,  15, 13, 11, //
    9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14, 13, 13, 7,  5,  //
    15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,  12, 5,  15, 8,  //
    8,  5,  12, 9,  12, 5,  14, 6,  8,  13, 6,  5,  15, 13, 11, 11};

constexpr uint32_t Rol(uint32_t X, unsigned N) {
    return (X << N) | (X >> (32 - N));
}

// The five bitwise functions; the left line uses them in order, the right
// line in reverse order.
template <int Kind> constexpr uint32_t Mix(uint32_t X, uint32_t Y, uint32_t Z) {
    if constexpr (Kind == 0)
        return X ^ Y ^ Z;
    else if constexpr (Kind == 1)
        return (X & Y) | (~X & Z);
    else if constexpr (Kind == 2)
        return (X | ~Y) ^ Z;
    else if constexpr (Kind == 3)
        return (X & Z) | (Y & ~Z);
    else
        return X ^ (Y | ~Z);
}

struct TLine {
    uint32_t A, B, C, D, E;
};

// One step of one line. Everything but the data is known when compiling,
// so the whole compression unrolls with the rotations as immediates.
template <bool IsLeft, int Round, int Step> inline void RunStep(TLine& L, const uint32_t (&X)[16]) {
    constexpr int J = 16 * Round + Step;
    constexpr int Kind = IsLeft ? Round : 4 - Round;
    constexpr uint32_t K = IsLeft ? LeftConstant[Round] : RightConstant[Round];
    constexpr unsigned Word = IsLeft ? LeftWord[J] : RightWord[J];
    constexpr unsigned Shift = IsLeft ? LeftShift[J] : RightShift[J];
    const uint32_t T = Rol(L.A + Mix<Kind>(L.B, L.C, L.D) + X[Word] + K, Shift) + L.E;
    L.A = L.E;
    L.E = L.D;
    L.D = Rol(L.C, 10);
    L.C = L.B;
    L.B = T;
}

template <int Round, size_t... Steps>
inline void RunRound(TLine& Left, TLine& Right, const uint32_t (&X)[16],
                     std::index_sequence<Steps...>) {
    (RunStep<true, Round, Steps>(Left, X), ...);
    (RunStep<false, Round, Steps>(Right, X), ...);
}

template <int Round> inline void RunBothLines(TLine& Left, TLine& Right, const uint32_t (&X)[16]) {
    RunRound<Round>(Left, Right, X, std::make_index_sequence<16>());
}

uint32_t LoadLittleEndian(const uint8_t* P) {
    return uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16) | (uint32_t(P[3]) << 24);
}

void StoreLittleEndian(uint8_t* P, uint32_t V) {
    P[0] = uint8_t(V);
    P[1] = uint8_t(V >> 8);
    P[2] = uint8_t(V >> 16);
    P[3] = uint8_t(V >> 24);
}

// A wipe the compiler may not drop as a dead store, even in a destructor.
void Wipe(void* Data, size_t Size) {
#if defined(__GNUC__) || defined(__clang__)
    std::memset(Data, 0, Size);
    // Claims to read the zeros, so they must really be written.
    __asm__ __volatile__("" : : "r"(Data) : "memory");
#else
    volatile uint8_t* P = static_cast<volatile uint8_t*>(Data);
    for (size_t I = 0; I < Size; ++I)
        P[I] = 0;
#endif
}

} // namespace

TRipemd160::~TRipemd160() {
    if (Initialized)
        Burn();
}

void TRipemd160::Burn() {
    BitCountHi = 0;
    BitCountLo = 0;
    BufferFill = 0;
    Wipe(Buffer, sizeof(Buffer));
    Wipe(ChainState, sizeof(ChainState));
    Initialized = false;
}

void TRipemd160::Init() {
    Burn();
    std::copy(std::begin(InitialChain), std::end(InitialChain), ChainState);
    Initialized = true;
}

void TRipemd160::RequireInitialized() const {
    if (!Initialized)
        throw ERipemd160();
}

void TRipemd160::Update(const void* Data, uint32_t Count) {
    RequireInitialized();
    const uint32_t AddedBits = Count << 3;
    BitCountHi += Count >> 29;
    BitCountLo += AddedBits;
    if (BitCountLo < AddedBits)
        ++BitCountHi;

    const auto* Bytes = static_cast<const uint8_t*>(Data);
    while (Count > 0) {
        const uint32_t Space = 64 - BufferFill;
        if (Space > Count) {
            std::memcpy(Buffer + BufferFill, Bytes, Count);
            BufferFill += Count;
            return;
        }
        std::memcpy(Buffer + BufferFill, Bytes, Space);
        Bytes += Space;
        Count -= Space;
        Compress();
    }
}

void TRipemd160::UpdateText(const std::string& Text) {
    // Texts beyond 4 GiB go in pieces; an empty one still checks the state.
    const char* Data = Text.data();
    size_t Left = Text.size();
    do {
        const auto Piece =
            static_cast<uint32_t>(std::min<size_t>(Left, std::numeric_limits<uint32_t>::max()));
        Update(Data, Piece);
        Data += Piece;
        Left -= Piece;
    } while (Left > 0);
}

void TRipemd160::Compress() {
    uint32_t X[16];
    for (int I = 0; I < 16; ++I)
        X[I] = LoadLittleEndian(Buffer + 4 * I);

    TLine Left{ChainState[0], ChainState[1], ChainState[2], ChainState[3], ChainState[4]};
    TLine Right = Left;
    RunBothLines<0>(Left, Right, X);
    RunBothLines<1>(Left, Right, X);
    RunBothLines<2>(Left, Right, X);
    RunBothLines<3>(Left, Right, X);
    RunBothLines<4>(Left, Right, X);

    const uint32_t T = ChainState[1] + Left.C + Right.D;
    ChainState[1] = ChainState[2] + Left.D + Right.E;
    ChainState[2] = ChainState[3] + Left.E + Right.A;
    ChainState[3] = ChainState[4] + Left.A + Right.B;
    ChainState[4] = ChainState[0] + Left.B + Right.C;
    ChainState[0] = T;

    Wipe(X, sizeof(X));
    Wipe(Buffer, sizeof(Buffer));
    BufferFill = 0;
}

void TRipemd160::Final(uint8_t (&Digest)[20]) {
    RequireInitialized();
    Buffer[BufferFill] = 0x80;
    // No room left for the bit count: it goes into one more block.
    if (BufferFill >= 56)
        Compress();
    StoreLittleEndian(Buffer + 56, BitCountLo);
    StoreLittleEndian(Buffer + 60, BitCountHi);
    Compress();
    for (int I = 0; I < 5; ++I)
        StoreLittleEndian(Digest + 4 * I, ChainState[I]);
    Burn();
}

void TRipemd160::Final(std::array<uint8_t, 20>& Digest) {
    uint8_t Block[20] = {};
    Final(Block);
    std::copy(std::begin(Block), std::end(Block), Digest.begin());
    Wipe(Block, sizeof(Block));
}

std::string TRipemd160::FinalHex() {
    static constexpr char Digits[] = "0123456789ABCDEF";
    RequireInitialized();
    uint8_t Digest[20] = {};
    Final(Digest);
    std::string Hex;
    Hex.reserve(40);
    for (uint8_t Byte : Digest) {
        Hex += Digits[Byte >> 4];
        Hex += Digits[Byte & 0x0F];
    }
    return Hex;
}
