// Message digests: the IHash interface and its MD5 implementation (RFC 1321).
//
// A hash object is owned by whoever created it and deleted through the
// interface. The cycle is Init, any number of Update calls, Final; then the
// digest and its lower-case hexadecimal text are available until the next
// Init. A new object from CreateMD5Hash is already initialised.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ZUB {

class IHash {
public:
    virtual ~IHash() = default;
    // Starts a new digest, forgetting everything fed before.
    virtual void Init() = 0;
    // Adds nLength bytes at pData (may be null when nLength is 0).
    virtual void Update(const void* pData, size_t nLength) = 0;
    // Finishes the digest and prepares its hexadecimal text.
    virtual void Final() = 0;
    // The digest bytes (GetDigestSize of them), valid after Final.
    virtual const uint8_t* GetDigest() const = 0;
    virtual uint32_t GetDigestSize() const = 0;
    // The digest as lower-case hexadecimal text with a NUL, valid after Final.
    virtual const char* GetHexDigest() const = 0;
};

// The built-in MD5 of the published reference algorithm.
class MD5Hash : public IHash {
public:
    MD5Hash() { Init(); }

    void Init() override;
    void Update(const void* pData, size_t nLength) override;
    void Final() override;
    const uint8_t* GetDigest() const override { return m_aDigest; }
    uint32_t GetDigestSize() const override { return 16; }
    const char* GetHexDigest() const override { return m_szHexDigest; }

private:
    void Transform(const uint8_t* pBlock);

    uint8_t m_aDigest[16];
    char m_szHexDigest[33];
    uint32_t m_aCount[2];   // bit count, low word first
    uint32_t m_aState[4];
    uint8_t m_aBuffer[64];
};

// The hexadecimal digit ('0'-'9', 'a'-'f') of a value 0..15.
char HexDigit(unsigned nValue);

// A new, initialised MD5 hash; the caller deletes it.
IHash* CreateMD5Hash();

} // namespace ZUB
