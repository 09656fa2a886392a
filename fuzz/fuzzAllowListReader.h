/*
 * Wraps an inner stream so that bytes of unknown origin can create only chosen records. Plain
 * fields pass straight through, while PersistPointer reads a tag and yields null, an earlier
 * record or a new one. A new record reads itself through this same wrapper, so pointers inside it
 * meet the same filter and depth limit, and they share one record list and one nesting counter. A
 * null ErrorCategory means success throughout.
 */
#pragma once
// A persistent stream reader for fuzz targets: it makes only plain records
// whose tag its allow-list names, nested at most a given depth, and refuses
// counted objects; every other field is read from the inner stream. The
// records it made are kept in reading order for references and for the
// target to delete.
#include <cstdint>
#include <vector>

#include "ZUB/core/crPersistStream.h"

namespace fuzz {

class AllowListReader : public ZUB::IPersistStream {
public:
    using TagFilter = bool (*)(uint32_t nTag);

    AllowListReader(ZUB::IPersistStream* pInner, TagFilter pfnAllowed, int nMaxNesting)
        : m_pInner(pInner), m_pfnAllowed(pfnAllowed), m_nMaxNesting(nMaxNesting)
    {
    }
    // Counting is inert: no release ever destroys the reader, so its creator owns it and must keep
    // it alive while records read through it.
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }
    int32_t GetRefCount() const override { return 1; }

    ZUB::ErrorCategory PersistObject(ZUB::RCPtr<ZUB::IPersistentRC>&) override
    {
        return ZUB::SetError(ZUB::g_szPersistError, "no counted objects here");
    }
    ZUB::ErrorCategory PersistPointer(ZUB::IPersistent*& pObject) override
    {
        // Cleared first, so a null tag, a bad reference or a refused record leaves no stale
        // pointer behind.
        pObject = nullptr;
        uint32_t nTag = 0;
        if (auto err = m_pInner->PersistUInt32(nTag))
            return err;
        if (nTag == ZUB::kPersistTagNull)
            return nullptr;
        if (nTag == ZUB::kPersistTagRefPlain) {
            uint32_t nIndex = 0;
            if (auto err = m_pInner->PersistUInt32(nIndex))
                return err;
            // Indexes count from 0 in order of creation: after three records 0 to 2 are valid and
            // 3 is refused.
            if (nIndex >= m_Objects.size())
                return ZUB::SetError(ZUB::g_szPersistError, "reference past the objects read");
            pObject = m_Objects[nIndex];
            return nullptr;
        }
        // With a limit of 2, a record and one nested in it are made, and a third level is refused.
        if (!m_pfnAllowed(nTag) || m_nNesting >= m_nMaxNesting)
            return ZUB::SetError(ZUB::g_szPersistError, "refused record");
        pObject = ZUB::CPersistFactory::Get()->Create(nTag);
        if (!pObject)
            return ZUB::SetError(ZUB::g_szPersistError, "unknown tag");
        // Listed before its fields are read: it takes its index ahead of the records nested in it,
        // may be referenced from inside itself, and can still be deleted by the target if Persist
        // fails.
        m_Objects.push_back(pObject);
        ++m_nNesting;
        auto err = pObject->Persist(this);
        --m_nNesting;
        return err;
    }
    ZUB::ErrorCategory PersistFloat(float& v) override { return m_pInner->PersistFloat(v); }
    ZUB::ErrorCategory PersistInt32(int32_t& v) override { return m_pInner->PersistInt32(v); }
    ZUB::ErrorCategory PersistInt16(int16_t& v) override { return m_pInner->PersistInt16(v); }
    ZUB::ErrorCategory PersistInt8(int8_t& v) override { return m_pInner->PersistInt8(v); }
    ZUB::ErrorCategory PersistUInt32(uint32_t& v) override { return m_pInner->PersistUInt32(v); }
    ZUB::ErrorCategory PersistUInt16(uint16_t& v) override { return m_pInner->PersistUInt16(v); }
    ZUB::ErrorCategory PersistUInt8(uint8_t& v) override { return m_pInner->PersistUInt8(v); }
    ZUB::ErrorCategory PersistBool(bool& v) override { return m_pInner->PersistBool(v); }
    ZUB::ErrorCategory PersistBytes(void* p, uint32_t n) override { return m_pInner->PersistBytes(p, n); }
    ZUB::ErrorCategory Label(const char*) override { return nullptr; }
    bool IsWriting() override { return false; }
    uint64_t GetBytesLeft() override { return m_pInner->GetBytesLeft(); }

    const std::vector<ZUB::IPersistent*>& GetObjects() const { return m_Objects; }

private:
    ZUB::IPersistStream* m_pInner;
    TagFilter m_pfnAllowed;
    int m_nMaxNesting;
    std::vector<ZUB::IPersistent*> m_Objects;
    int m_nNesting = 0;
};

} // namespace fuzz
