// Reads standard input to its end and discards it, as a fast consumer would.
#include <unistd.h>

#include <vector>

int main() {
    std::vector<char> Chunk(1 << 20);
    while (::read(STDIN_FILENO, Chunk.data(), Chunk.size()) > 0) {
    }
    return 0;
}
