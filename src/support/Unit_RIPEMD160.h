#pragma once
// RIPEMD-160 digest (ISO/IEC 10118-3) of a byte sequence, as 20 bytes or as
// 40 upper-case hexadecimal digits.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

// Raised by every feeding or finishing call on a digest that has not been
// started with Init (or has been finished since).
class ERipemd160 : public std::runtime_error {
  public:
    ERipemd160() : std::runtime_error("Hash not initialized") {}
};

class TRipemd160 {
  public:
    TRipemd160() = default;
    ~TRipemd160();
    // One owner: a copy would spread the digest state.
    TRipemd160(const TRipemd160&) = delete;
    TRipemd160& operator=(const TRipemd160&) = delete;

    // Starts a new digest, dropping whatever was fed before.
    void Init();
    void Update(const void* Data, uint32_t Count);
    void UpdateText(const std::string& Text);
    // Writes the digest and wipes the state; a new digest needs Init again.
    void Final(uint8_t (&Digest)[20]);
    void Final(std::array<uint8_t, 20>& Digest);
    std::string FinalHex();
    // Wipes the state and leaves the object not initialised.
    void Burn();

  private:
    void Compress();
    void RequireInitialized() const;

    bool Initialized = false;
    uint32_t BitCountHi = 0;
    uint32_t BitCountLo = 0;
    uint32_t BufferFill = 0;
    uint32_t ChainState[5] = {};
    uint8_t Buffer[64] = {};
};
