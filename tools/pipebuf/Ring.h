// The in-memory buffer between the two commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace pipebuf {

class TRing {
  public:
    // Pages are committed only as data first reaches them.
    explicit TRing(size_t Capacity);
    ~TRing();
    TRing(const TRing&) = delete;
    TRing& operator=(const TRing&) = delete;

    bool Valid() const { return Base != nullptr; }
    bool Empty() const { return Filled == Sent; }
    bool Full() const { return Filled - Sent == Capacity; }

    // The next contiguous free room, and the next contiguous bytes to send.
    std::span<char> Room() const;
    std::span<const char> Data() const;
    void MarkFilled(size_t Bytes) { Filled += Bytes; }
    void MarkSent(size_t Bytes);

  private:
    char* Base = nullptr;
    size_t Capacity = 0;
    uint64_t Filled = 0;
    uint64_t Sent = 0;
};

} // namespace pipebuf
