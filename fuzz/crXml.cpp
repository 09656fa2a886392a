// XML from outside: parsing must never crash, whatever the reader sees, and
// every failure has a text for the error report.
#include "ZUB/core/crXml.h"
#include "ZUB/fs/fsBlockStream.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Reader : ZUB::IXmlReader {
    size_t nSeen = 0;
    ZUB::ErrorCategory OnElementStart(ZUB::IXmlElement* p) override
    {
        for (int i = -1; i <= p->GetAttributeCount(); ++i) {
            p->GetAttributeFloat(p->GetAttributeNameID(i));
            p->GetAttributeInt(p->GetAttributeNameID(i));
        }
        nSeen += p->GetParent() ? 1 : 0;
        return nullptr;
    }
    ZUB::ErrorCategory OnElementEnd(ZUB::IXmlElement* p) override
    {
        nSeen += p->GetTextLength();
        return nullptr;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    std::string input(reinterpret_cast<const char*>(pData), nSize);
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    ZUB::CreateStaticMemBlock(pBlock, input.data(), static_cast<uint32_t>(nSize));
    ZUB::RCPtr<ZUB::IXmlParser> pParser;
    ZUB::CreateXmlParser(pParser);
    Reader reader;
    if (pParser->Parse(pBlock, &reader)) {
        // The reader never stops the parse, so expat found the error and
        // has a text for it, whatever its code.
        if (!pParser->GetErrorString())
            std::abort();
        char szReport[512];
        std::snprintf(szReport, sizeof szReport, "Error parsing xml file: %s (%d : %d) - %s", "fuzz",
                      pParser->GetErrorLine(), pParser->GetErrorColumn(), pParser->GetErrorString());
    }
    return 0;
}
