// SHA-256 (FIPS 180-4) of byte strings: the fingerprint of an image as the
// production journal keeps it. Incremental, no allocation.
//
//   Sha256 h; h.Update(data, n); h.Update(more, m);
//   std::string hex = h.HexDigest();   // 64 lower-case hex digits
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace korv {

class Sha256 {
public:
    static constexpr size_t kDigestBytes = 32;

    Sha256() { Reset(); }
    void Reset();
    void Update(const void* data, size_t size);
    // Ends the message and gives its digest; the object then starts over.
    void Final(uint8_t digest[kDigestBytes]);
    std::string HexDigest();

private:
    void Block(const uint8_t* p);

    uint32_t state_[8];
    uint64_t length_; // bytes hashed so far
    uint8_t buffer_[64];
    size_t used_;
};

// The digest of one byte string, as 64 lower-case hex digits.
std::string Sha256Hex(const void* data, size_t size);

} // namespace korv
