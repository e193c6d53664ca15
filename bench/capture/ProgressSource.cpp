// Writes N MiB of x264-style progress lines, each ended by CR, to standard
// output: the flood the runner has to cut and collapse during an encode.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// One cycle of 1000 frames, built once so that writing costs next to nothing.
std::string ProgressCycle() {
    std::string Cycle;
    char Line[128];
    for (int Frame = 1; Frame <= 1000; ++Frame) {
        int Eta = (1000 - Frame) / 10;
        int N = std::snprintf(Line, sizeof Line,
                              "[%.1f%%] %d/1000 frames, %.2f fps, %.2f kb/s, eta 0:%02d:%02d\r",
                              Frame / 10.0, Frame, 10.0 + Frame % 300 / 100.0,
                              1000.0 + Frame * 1.37, Eta / 60, Eta % 60);
        Cycle.append(Line, static_cast<std::size_t>(N));
    }
    return Cycle;
}

bool WriteAll(const char* Data, std::size_t Size) {
    while (Size > 0) {
        ssize_t N = ::write(STDOUT_FILENO, Data, Size);
        if (N < 0 && errno == EINTR)
            continue;
        if (N <= 0)
            return false;
        Data += N;
        Size -= static_cast<std::size_t>(N);
    }
    return true;
}

} // namespace

int main(int Argc, char** Argv) {
    const long long Total = (Argc > 1 ? std::atoll(Argv[1]) : 1024) << 20;
    const std::string Cycle = ProgressCycle();
    long long Written = 0;
    std::size_t Offset = 0;
    while (Written < Total) {
        std::size_t Piece = Cycle.size() - Offset;
        if (static_cast<long long>(Piece) > Total - Written)
            Piece = static_cast<std::size_t>(Total - Written);
        if (!WriteAll(Cycle.data() + Offset, Piece))
            return 1;
        Written += static_cast<long long>(Piece);
        Offset = (Offset + Piece) % Cycle.size();
    }
    return 0;
}
