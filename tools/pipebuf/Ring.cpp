#include "Ring.h"

#include <sys/mman.h>

#include <algorithm>

namespace pipebuf {

TRing::TRing(size_t Capacity) : Capacity(Capacity) {
    void* Map = ::mmap(nullptr, Capacity, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (Map != MAP_FAILED)
        Base = static_cast<char*>(Map);
}

TRing::~TRing() {
    if (Base != nullptr)
        ::munmap(Base, Capacity);
}

std::span<char> TRing::Room() const {
    const size_t Start = Filled % Capacity;
    const size_t Free = Capacity - (Filled - Sent);
    return {Base + Start, std::min(Capacity - Start, Free)};
}

std::span<const char> TRing::Data() const {
    const size_t Start = Sent % Capacity;
    const size_t Pending = Filled - Sent;
    return {Base + Start, std::min(Capacity - Start, Pending)};
}

void TRing::MarkSent(size_t Bytes) {
    Sent += Bytes;
    // Start at the front whenever it runs empty, so that a buffer that is
    // rarely needed keeps its few touched pages warm.
    if (Sent == Filled)
        Sent = Filled = 0;
}

} // namespace pipebuf
