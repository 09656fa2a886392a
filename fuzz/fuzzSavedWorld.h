// For fuzz targets that read saved realms: a world with a handle table and
// the object classes of the save seeds (fuzz/corpus/geSavedGame), without
// entities, made once.
#pragma once

#include "ZOK/objects/geHandle.h"
#include "ZOK/objects/geObjectClass.h"

#include <cstdlib>

namespace FuzzTest {

inline void MakeSavedWorld()
{
    if (ZOK::g_pHandleManager)
        return;
    ZOK::HandleManager::Create(256, 1024);
    for (const char* szClass : {"Tree", "Tower", "Spirit", "Destlock"}) {
        ZOK::ObjectClass* pClass = ZOK::GetOrCreateClass(ZUB::InternedStr(szClass));
        pClass->m_nDefaultEnumFlags = 1;
        pClass->m_nFadeDistanceMin = pClass->m_nFadeDistanceMax = pClass->m_nFadeDistanceRange = -1;
        ZOK::g_ObjectClasses[pClass->m_Name] = pClass;
    }
    // The records go before the class table itself is destroyed at exit.
    std::atexit([] { ZOK::ClearClasses(); });
}

} // namespace FuzzTest
