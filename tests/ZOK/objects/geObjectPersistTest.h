// A saved object section as the tests and the fuzz seeds write it: the
// handle table, a count, that many object references ('gobj' records, or
// back references), then one object list ('objs').
#pragma once

#include <functional>
#include <set>
#include <vector>

#include "ZOK/objects/geHandle.h"
#include "ZOK/objects/geObjList.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectPersist.h"
#include "ZOK/pathfinding/pfPath.h"
#include "ZUB/core/crPersistStream.h"

namespace ZOKTest {

inline ZUB::ErrorCategory WriteObjectSection(ZUB::IPersistStream* pStream, std::vector<ZOK::GameObject*> objects,
                                             ZOK::ObjList* pList)
{
    if (ZUB::ErrorCategory err = ZOK::g_pHandleManager->Persist(pStream))
        return err;
    uint32_t nCount = static_cast<uint32_t>(objects.size());
    if (ZUB::ErrorCategory err = pStream->PersistUInt32(nCount))
        return err;
    for (ZOK::GameObject* pObject : objects)
        if (ZUB::ErrorCategory err = ZOK::PersistObjectPointer(pStream, pObject))
            return err;
    ZUB::IPersistent* p = pList;
    return pStream->PersistPointer(p);
}

// Deletes everything a reader made: game objects through their own
// clean-up (which deletes the paths they own), every other record (lists,
// paths no object took) directly, as nothing else owns them.
inline void DestroySection(const std::vector<ZUB::IPersistent*>& plain)
{
    std::set<const ZUB::IPersistent*> owned;
    for (ZUB::IPersistent* p : plain)
        if (auto* pObject = dynamic_cast<ZOK::GameObject*>(p))
            if (pObject->GetPath())
                owned.insert(pObject->GetPath());
    std::vector<ZUB::IPersistent*> others;
    for (ZUB::IPersistent* p : plain)
        if (!dynamic_cast<ZOK::GameObject*>(p) && !owned.count(p))
            others.push_back(p);
    ZOK::DestroyReadObjects(plain);
    for (ZUB::IPersistent* p : others)
        delete p;
}

// Reads a section written so; the objects read come back in out, the list
// (when one was read) in ppList, every record made in pPlain (for
// DestroySection). A failed read destroys what it made.
inline ZUB::ErrorCategory ReadObjectSection(ZUB::IPersistStream* pStream, std::vector<ZOK::GameObject*>& out,
                                            ZOK::ObjList** ppList, std::vector<ZUB::IPersistent*>* pPlain = nullptr)
{
    out.clear();
    *ppList = nullptr;
    auto* pReader = dynamic_cast<ZUB::CStreamPSRead*>(pStream);
    ZUB::ErrorCategory err = ZOK::g_pHandleManager->Persist(pStream);
    uint32_t nCount = 0;
    if (!err)
        err = pStream->PersistUInt32(nCount);
    if (!err)
        err = ZUB::CheckPersistCount(pStream, nCount, 4, "objects");
    for (uint32_t i = 0; !err && i < nCount; ++i) {
        ZOK::GameObject* pObject = nullptr;
        err = ZOK::PersistObjectPointer(pStream, pObject);
        if (!err && pObject)
            out.push_back(pObject);
    }
    ZUB::IPersistent* pList = nullptr;
    if (!err)
        err = pStream->PersistPointer(pList);
    if (!err && pList && !(*ppList = dynamic_cast<ZOK::ObjList*>(pList)))
        err = ZUB::SetError(ZUB::g_szPersistError, "the section's list is no object list");
    if (!err)
        err = ZOK::CheckReadObjects(pReader->GetPlainObjects());
    if (err) {
        DestroySection(pReader->GetPlainObjects());
        out.clear();
        *ppList = nullptr;
    } else if (pPlain) {
        *pPlain = pReader->GetPlainObjects();
    }
    return err;
}

} // namespace ZOKTest
