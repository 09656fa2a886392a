/*
 * Maps class tags to creator functions and supplies small helpers for Persist functions. Plain and
 * counted classes live in separate maps, so one tag may have a creator in each, and the reading
 * stream picks the map by the kind of pointer it fills. The helpers bound counts read from a
 * stream and store points and orientations field by field, stopping at the first error.
 */
#include "ZUB/core/crPersist.h"

#include "ZUB/core/crPoint.h"

namespace ZUB {

const char* const g_szPersistError = "Persist Error";

CPersistFactory::CPersistFactory()
{
    // The markers have entries without a creator, so they never make objects.
    m_Plain[kPersistTagRefPlain] = nullptr;
    m_Plain[kPersistTagNull] = nullptr;
    m_Counted[kPersistTagRefPlain] = nullptr;
    m_Counted[kPersistTagNull] = nullptr;
}

CPersistFactory* CPersistFactory::Get()
{
    // Built on the first call, so static initialisers in other files can register whatever order
    // they run in.
    static CPersistFactory s_Factory;
    return &s_Factory;
}

void CPersistFactory::RegisterRC(uint32_t nTag, PersistCreatorRC creator)
{
    m_Counted[nTag] = creator;
}

void CPersistFactory::Register(uint32_t nTag, PersistCreator creator)
{
    m_Plain[nTag] = creator;
}

IPersistent* CPersistFactory::Create(uint32_t nTag)
{
    auto it = m_Plain.find(nTag);
    // An entry with a null creator counts as unknown.
    return it != m_Plain.end() && it->second ? it->second() : nullptr;
}

RCPtr<IPersistentRC> CPersistFactory::CreateRC(uint32_t nTag)
{
    auto it = m_Counted.find(nTag);
    return RCPtr<IPersistentRC>(it != m_Counted.end() && it->second ? it->second() : nullptr);
}

void FormatPersistTag(uint32_t nTag, char (&szOut)[5])
{
    for (int i = 0; i < 4; ++i) {
        // Takes the most significant byte first, so 0x696E7661 reads "inva".
        char c = (char)(nTag >> (24 - 8 * i));
        szOut[i] = c >= 0x20 && c < 0x7F ? c : '?';
    }
    szOut[4] = 0;
}

ErrorCategory CheckPersistCount(IPersistStream* pStream, uint64_t nCount, uint32_t nItemBytes, const char* szWhat)
{
    if (pStream->IsWriting())
        return nullptr;
    const uint64_t nLeft = pStream->GetBytesLeft();
    // Dividing avoids the overflow that nCount * nItemBytes could have. With 100 bytes left and
    // 12-byte items, 8 pass and 9 fail. An item size of 0 passes unchecked.
    if (nItemBytes == 0 || nCount <= nLeft / nItemBytes)
        return nullptr;
    return SetError(g_szPersistError, "%s: %llu items do not fit in the %llu bytes left", szWhat,
                    (unsigned long long)nCount, (unsigned long long)nLeft);
}

ErrorCategory PersistPoint(IPersistStream* pStream, Point& p)
{
    if (ErrorCategory err = pStream->PersistInt32(p.x))
        return err;
    if (ErrorCategory err = pStream->PersistInt32(p.y))
        return err;
    return pStream->PersistInt32(p.z);
}

// The order and 16-bit widths are the stored form; changing either makes existing data unreadable.
ErrorCategory PersistOrientation(IPersistStream* pStream, Orientation& o)
{
    if (ErrorCategory err = pStream->PersistInt16(o.x))
        return err;
    if (ErrorCategory err = pStream->PersistInt16(o.y))
        return err;
    if (ErrorCategory err = pStream->PersistInt16(o.z))
        return err;
    return pStream->PersistInt16(o.angle);
}

} // namespace ZUB
