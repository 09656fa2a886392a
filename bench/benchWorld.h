// The setting of the object and map benchmarks: object classes that never
// fade, and a game session over an empty realm whose map covers a square
// world.
#pragma once

#include "ZOK/objects/geObjectClass.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"

namespace bench {

// A registered class of that name without fade distances.
inline ZOK::ObjectClass* DefineClass(const char* szName)
{
    ZOK::ObjectClass* pClass = ZOK::GetOrCreateClass(ZUB::InternedStr(szName));
    pClass->m_nFadeDistanceMin = pClass->m_nFadeDistanceMax = pClass->m_nFadeDistanceRange = -1;
    ZOK::g_ObjectClasses[pClass->m_Name] = pClass;
    return pClass;
}

// A session over an empty realm with a map of nWorld x nWorld, made the
// current one.
inline ZOK::GameSession* StartSession(int32_t nWorld)
{
    ZOK::GameSession* pSession = new ZOK::GameSession();
    g_pGameSession = pSession;
    ZOK::Realm* pRealm = new ZOK::Realm("");
    pRealm->SetMap(ZOK::CreateMap(ZUB::Point(nWorld, nWorld)));
    pSession->Init(pRealm);
    return pSession;
}

// Ends a session made by StartSession and forgets every class.
inline void EndSession(ZOK::GameSession* pSession)
{
    g_pGameSession = pSession;
    pSession->Done();
    delete pSession;
    g_pGameSession = nullptr;
    ZOK::ClearClasses();
}

} // namespace bench
