// Reads arbitrary bytes as the text of "Version.txt": any text gives a
// version whose texts are well-formed.
#include "ZUB/core/crVersion.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::string text(reinterpret_cast<const char*>(pData), nSize);
    ZUB::RCPtr<ZUB::IVersion> pVersion;
    ZUB::LoadVersionFromText(pVersion, text.c_str());
    if (!pVersion)
        std::abort();
    for (const char* sz : {pVersion->GetShortText(), pVersion->GetLongText(), pVersion->GetBuildText()})
        if (std::strlen(sz) > 64)
            std::abort();
    return 0;
}
