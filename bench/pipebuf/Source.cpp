// Writes the given number of MiB of a fixed pattern to standard output.
#include <unistd.h>

#include <cstdlib>
#include <vector>

int main(int Argc, char** Argv) {
    if (Argc != 2)
        return 2;
    const long Mib = std::atol(Argv[1]);
    std::vector<char> Chunk(1 << 20);
    for (size_t I = 0; I < Chunk.size(); ++I)
        Chunk[I] = static_cast<char>(I * 131);
    for (long M = 0; M < Mib; ++M)
        for (size_t Done = 0; Done < Chunk.size();) {
            const ssize_t N = ::write(STDOUT_FILENO, Chunk.data() + Done, Chunk.size() - Done);
            if (N <= 0)
                return 1;
            Done += static_cast<size_t>(N);
        }
    return 0;
}
