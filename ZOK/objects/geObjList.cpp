/*
 * Ties the handle queue to the handle table and the saved-game stream. Walking resolves one entry
 * at a time through ResolveHandle, so the walk itself clears stale entries in the queue. Persist
 * runs the same field order in both directions (reserved word, count, entries), and the static
 * registration lets the persistence factory make an empty list from the class tag.
 */
#include "ZOK/objects/geObjList.h"

namespace ZOK {

namespace {

struct ObjListRegistration {
    ObjListRegistration() { ZUB::CPersistFactory::Get()->Register(ObjList::kClassTag, &ObjList::CreateForPersist); }
} s_ObjListRegistration;

} // namespace

void ObjList::iterator::SkipDead()
{
    std::deque<Handle>& handles = m_pList->m_Handles;
    for (; m_nIndex < handles.size(); ++m_nIndex) {
        // ResolveHandle clears stale entries and leaves 0..255 alone.
        if ((m_pObject = ResolveHandle(handles[m_nIndex])) != nullptr)
            return;
    }
    // Stepping past the last entry never enters the loop, so without this line the previous
    // entry's object would remain in m_pObject.
    m_pObject = nullptr;
}

ZUB::IPersistent* ObjList::CreateForPersist() { return new ObjList(); }

// The temporary takes over the old storage and frees it, which clear() would not promise.
void ObjList::Tidy() { std::deque<Handle>().swap(m_Handles); }

ZUB::ErrorCategory ObjList::Persist(ZUB::IPersistStream* pStream)
{
    if (pStream->IsWriting()) {
        uint32_t nCount = static_cast<uint32_t>(m_Handles.size());
        if (ZUB::ErrorCategory err = pStream->PersistUInt32(m_nReserved))
            return err;
        if (ZUB::ErrorCategory err = pStream->PersistUInt32(nCount))
            return err;
        for (Handle& handle : m_Handles)
            if (ZUB::ErrorCategory err = PersistHandle(handle, pStream))
                return err;
        return nullptr;
    }
    // Read into a new queue: a list whose record fails half-way keeps its
    // entries.
    uint32_t nReserved = 0, nCount = 0;
    if (ZUB::ErrorCategory err = pStream->PersistUInt32(nReserved))
        return err;
    if (ZUB::ErrorCategory err = pStream->PersistUInt32(nCount))
        return err;
    if (ZUB::ErrorCategory err = ZUB::CheckPersistCount(pStream, nCount, 4, "object list"))
        return err;
    std::deque<Handle> handles;
    for (uint32_t i = 0; i < nCount; ++i) {
        Handle handle;
        if (ZUB::ErrorCategory err = PersistHandle(handle, pStream))
            return err;
        handles.push_back(handle);
    }
    // Nothing can fail from here on, so the reserved word and the entries change together.
    m_nReserved = nReserved;
    m_Handles.swap(handles);
    return nullptr;
}

} // namespace ZOK
