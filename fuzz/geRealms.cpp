// Reads arbitrary bytes as a world's "realms.xml": any file must give a
// realm list (possibly empty) or fail cleanly.
#include "ZOK/world/geRealms.h"

#include "fuzz/fuzzTempRoot.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzTest::WriteFile("w/realms.xml", pData, nSize);
    ZOK::RealmsBrowser browser;
    if (browser.Load("w/realms.xml")) {
        if (browser.GetDefaultIndex() > browser.GetRealms().size())
            std::abort();
        if (const ZOK::RealmInfo* pDefault = browser.GetDefaultRealm())
            browser.FindRealmCaseInsensitive(pDefault->m_Name.c_str());
    }
    ZOK::RealmInfo info;
    ZOK::RealmsBrowser::ReadDefaultRealm("w/realms.xml", info);
    return 0;
}
