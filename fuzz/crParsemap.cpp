// Reads arbitrary bytes as a linker map file and looks addresses up in what
// it gave: any file must parse or be refused, and every look-up stays within
// the records.
#include "ZUB/core/crParsemap.h"

#include "fuzz/fuzzTempRoot.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzTest::WriteFile("program.map", pData, nSize);
    if (ZUB::ParseMapFile(FuzzTest::NativePath("program.map").c_str())) {
        // Addresses taken from the input itself, and the extremes.
        uint64_t aAddresses[4] = {0, ~uint64_t(0), 0x401000, 0};
        std::memcpy(&aAddresses[3], pData, nSize < 8 ? nSize : 8);
        for (uint64_t nAddress : aAddresses) {
            const ZUB::TAddress* pRecord = ZUB::FindSymbol(nAddress);
            char szText[512];
            ZUB::FormatSymbol(pRecord, nAddress + 1, szText, sizeof szText);
            if (pRecord)
                ZUB::GetReadableName(pRecord->m_szName, szText, sizeof szText);
        }
    }
    ZUB::FreeMapSymbols();
    return 0;
}
