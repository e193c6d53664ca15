// Digest throughput on a large buffer: one call for the whole buffer and
// 4 KiB pieces, best of several runs. With --write FILE the buffer is also
// written to FILE, so that another tool can hash the same bytes.

#include "support/Unit_RIPEMD160.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

struct TOptions {
    size_t MiB = 256;
    int Runs = 5;
    std::string WriteTo;
};

// Each flag needs a value after it; an unknown flag or one missing its value fails the parse, as
// does a size or run count of zero, which is also what strtoul and atoi give for a non-number.
bool ParseOptions(int Argc, char** Argv, TOptions& Options) {
    for (int I = 1; I < Argc; ++I) {
        const std::string Arg = Argv[I];
        if (Arg == "--mib" && I + 1 < Argc)
            Options.MiB = std::strtoul(Argv[++I], nullptr, 10);
        else if (Arg == "--runs" && I + 1 < Argc)
            Options.Runs = std::atoi(Argv[++I]);
        else if (Arg == "--write" && I + 1 < Argc)
            Options.WriteTo = Argv[++I];
        else
            return false;
    }
    return Options.MiB > 0 && Options.Runs > 0;
}

// The fixed seed gives the same bytes on every run, so digests can be compared across runs and
// with the --write file; only whole 8-byte words are filled, and Size is MiB << 20, always a
// multiple of 8.
std::vector<uint8_t> MakeData(size_t Size) {
    std::vector<uint8_t> Data(Size);
    std::mt19937_64 Random(42);
    for (size_t I = 0; I + 8 <= Size; I += 8) {
        const uint64_t Word = Random();
        std::memcpy(&Data[I], &Word, 8);
    }
    return Data;
}

// Hashes Data in pieces of PieceSize; returns the digest and the seconds.
std::string HashOnce(const std::vector<uint8_t>& Data, size_t PieceSize, double& Seconds) {
    // The time includes Init and FinalHex, not only the Update calls.
    const auto Start = TClock::now();
    TRipemd160 Hash;
    Hash.Init();
    for (size_t At = 0; At < Data.size(); At += PieceSize) {
        const size_t Piece = std::min(PieceSize, Data.size() - At);
        // Update takes a 32-bit length, which is why main caps the piece size at UINT32_MAX.
        Hash.Update(Data.data() + At, static_cast<uint32_t>(Piece));
    }
    std::string Hex = Hash.FinalHex();
    Seconds = std::chrono::duration<double>(TClock::now() - Start).count();
    return Hex;
}

// Best is the fastest of Runs runs; Hex is that of the last run, the same every time for the same
// data. Throughput uses decimal MB (1e6 bytes), unlike the MiB in the header.
void Measure(const char* Label, const std::vector<uint8_t>& Data, size_t PieceSize, int Runs) {
    double Best = 1e30;
    std::string Hex;
    for (int R = 0; R < Runs; ++R) {
        double Seconds = 0;
        Hex = HashOnce(Data, PieceSize, Seconds);
        Best = std::min(Best, Seconds);
    }
    const double MB = static_cast<double>(Data.size()) / 1e6;
    std::printf("%-14s %8.1f MB/s  (best of %d, %.3f s)  %s\n", Label, MB / Best, Runs, Best,
                Hex.c_str());
}

} // namespace

int main(int Argc, char** Argv) {
    TOptions Options;
    if (!ParseOptions(Argc, Argv, Options)) {
        std::fprintf(stderr, "usage: bench_digest [--mib N] [--runs N] [--write FILE]\n");
        return 2;
    }
    const std::vector<uint8_t> Data = MakeData(Options.MiB << 20);
    if (!Options.WriteTo.empty()) {
        std::ofstream Out(Options.WriteTo, std::ios::binary);
        Out.write(reinterpret_cast<const char*>(Data.data()),
                  static_cast<std::streamsize>(Data.size()));
        if (!Out) {
            std::fprintf(stderr, "could not write %s\n", Options.WriteTo.c_str());
            return 1;
        }
    }
    std::printf("%zu MiB of pseudo-random bytes\n", Options.MiB);
    // One Update only while the buffer fits in 32 bits; a larger buffer is hashed in
    // UINT32_MAX-byte pieces.
    Measure("one call", Data, Data.size() > UINT32_MAX ? UINT32_MAX : Data.size(), Options.Runs);
    Measure("4 KiB pieces", Data, 4096, Options.Runs);
    return 0;
}
