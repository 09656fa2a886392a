// Sound definitions from outside: reading one must never crash, whatever
// the parser makes of the text, and what was read must draw only samples
// it holds.
#include "ZUB/fs/fsBlockStream.h"
#include "ZUB/snd/sndSystem.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static bool s_bQuiet = (ZUB::Debug::SetCategoryEnabled("snd", false), true);
    (void)s_bQuiet;
    std::string input(reinterpret_cast<const char*>(pData), nSize);
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    ZUB::CreateStaticMemBlock(pBlock, input.data(), static_cast<uint32_t>(nSize));
    ZUB::RCPtr<ZUB::CSound> pSound(new ZUB::CSound());
    ZUB::CSoundXmlReader reader(pSound.Get(), "fuzz.xml");
    ZUB::RCPtr<ZUB::IXmlParser> pParser;
    ZUB::CreateXmlParser(pParser);
    pParser->Parse(pBlock, &reader);
    uint64_t nSum = 0;
    for (int nWeight : pSound->m_Weights) {
        if (nWeight < 1)
            std::abort();
        nSum += static_cast<uint32_t>(nWeight);
    }
    if (pSound->m_Files.size() != pSound->m_Weights.size() || nSum > pSound->m_nTotalWeight)
        std::abort();
    for (int i = 0; i < 8; ++i) {
        const char* szPick = pSound->PickSample();
        if (szPick && (pSound->m_nLastPick < 0 || pSound->m_Files[pSound->m_nLastPick] != szPick))
            std::abort();
    }
    return 0;
}
