// INI text from outside: loading must never crash, and what is saved must
// load back to the same text, whatever the length of its lines.
#include "ZUB/core/crIni.h"
#include "ZUB/fs/fsBlockStream.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Writes the ini into a fresh memory block and returns exactly the bytes the block then holds, so
// two saves can be compared as strings. A failed save or read aborts, which the fuzzer reports as
// a crash.
std::string SaveText(ZUB::IIni& ini)
{
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    ZUB::CreateMemBlock(pBlock, 4096);
    if (!ini.Save(pBlock.Get()))
        std::abort();
    std::string text(pBlock->GetSize(), '\0');
    // Read signals failure with a non-zero result, the reverse of Save and Load. Empty text skips
    // the read.
    if (!text.empty() && pBlock->Read(0, text.data(), pBlock->GetSize()))
        std::abort();
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    std::string input(reinterpret_cast<const char*>(pData), nSize);
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    ZUB::CreateStaticMemBlock(pBlock, input.data(), static_cast<uint32_t>(nSize));
    ZUB::RCPtr<ZUB::IIni> pIni;
    ZUB::CreateIni(pIni);
    // No input may be refused, not even an empty one.
    if (!pIni->Load(pBlock.Get()))
        std::abort();
    ZUB::RCPtr<ZUB::IIni::IEnum> pSections = pIni->EnumSections();
    while (pSections->Next()) {
        const char* szSection = pSections->GetName();
        ZUB::RCPtr<ZUB::IIni::IEnum> pKeys = pIni->EnumKeys(szSection);
        while (pKeys->Next()) {
            // The results are dropped; only the conversions of arbitrary values are exercised.
            pIni->GetInt(szSection, pKeys->GetName());
            pIni->GetColor(szSection, pKeys->GetName());
            float f[4];
            pIni->GetFloats(szSection, pKeys->GetName(), f, 4);
        }
    }
    std::string saved = SaveText(*pIni);
    ZUB::RCPtr<ZUB::IBlock> pSaved;
    ZUB::CreateStaticMemBlock(pSaved, saved.data(), static_cast<uint32_t>(saved.size()));
    ZUB::RCPtr<ZUB::IIni> pAgain;
    ZUB::CreateIni(pAgain);
    // Compared with the first saved text, not the input, so the first load may normalise but the
    // second must change nothing.
    if (!pAgain->Load(pSaved.Get()) || SaveText(*pAgain) != saved)
        std::abort();
    return 0;
}
