// SHA-1 (FIPS 180-1), the hash of the SRP-6 logins peers speak.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ZUB {

class Sha1 {
public:
    static constexpr size_t kDigestSize = 20;

    Sha1() { Init(); }
    void Init();
    void Update(const void* pData, size_t nLength);
    // Writes the 20-byte digest; the object must be initialised again before
    // its next use.
    void Final(uint8_t* pDigest);

    // One-shot digest of a byte range.
    static void Digest(const void* pData, size_t nLength, uint8_t* pDigest);

private:
    void Transform(const uint8_t* pBlock);

    uint32_t m_aState[5];
    uint64_t m_nBytes;
    uint8_t m_aBuffer[64];
};

} // namespace ZUB
