// XML from outside: parsing must never crash, whatever the reader sees.
#include "ZUB/core/crXml.h"
#include "ZUB/fs/fsBlockStream.h"

#include <cstdint>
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
        pParser->GetErrorString();
        pParser->GetErrorLine();
    }
    return 0;
}
