// Runs the text decoders over arbitrary bytes: UTF-8 to UTF-16 into buffers
// of every small size, stepping through UTF-8 both ways, UTF-16 to UTF-8,
// and base64 decoding. Nothing may read or write outside its text or
// buffer, and encoded bytes must decode to themselves.
#include "ZUB/core/crUtf8.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::string text(reinterpret_cast<const char*>(pData), nSize);
    const char* sz = text.c_str();
    const size_t nLength = std::strlen(sz);

    // UTF-8 to UTF-16: whole, and into exactly sized buffers.
    ZUB::Utf8ToWide(sz);
    for (size_t nUnits : {size_t(0), size_t(1), size_t(3), nLength, nLength + 1}) {
        std::vector<char16_t> wide(nUnits + 1);
        ZUB::Utf8ToWide(sz, wide.data(), wide.data() + nUnits, -1);
        ZUB::Utf8ToWide(sz, wide.data(), wide.data() + nUnits, int(nUnits / 2));
    }

    // Stepping: forward never passes the NUL, backward never passes the start.
    const int nChars = ZUB::Utf8Length(sz);
    const char* pEnd = ZUB::Utf8Advance(sz, nChars + 2);
    if (pEnd < sz || pEnd > sz + nLength)
        std::abort();
    const char* pBack = ZUB::Utf8Advance(pEnd, -(nChars + 2), sz);
    if (pBack < sz || pBack > pEnd)
        std::abort();
    ZUB::AnsiToUtf8(sz);

    // UTF-16 to UTF-8: the bytes taken as 16-bit units.
    std::u16string units(nSize / 2, u'\0');
    std::memcpy(units.data(), pData, units.size() * 2);
    const std::u16string wideText = units.c_str();
    const std::string utf8 = ZUB::WideToUtf8String(wideText.c_str());
    for (size_t nBuffer : {size_t(1), size_t(2), utf8.size(), utf8.size() + 1}) {
        std::vector<char> buffer(nBuffer);
        ZUB::WideToUtf8(buffer.data() + nBuffer, wideText.c_str(), buffer.data());
    }

    // Base64: decoding into short buffers, and encoding round trips.
    const int nDecoded = ZUB::Base64Decode(sz, nullptr, 0);
    for (int nBuffer : {0, 1, nDecoded / 2, nDecoded + 3}) {
        std::vector<uint8_t> buffer(size_t(nBuffer) + 1);
        if (ZUB::Base64Decode(sz, buffer.data(), nBuffer) != nDecoded)
            std::abort();
    }
    const std::string encoded = ZUB::Base64Encode(pData, nSize);
    std::vector<uint8_t> back(nSize + 3);
    if (ZUB::Base64Decode(encoded.c_str(), back.data(), int(back.size())) != int(nSize) ||
        std::memcmp(back.data(), pData, nSize) != 0)
        std::abort();
    return 0;
}
