// The setting of the object and map benchmarks: a data folder mounted as
// the file system's root with its entities loaded, object classes that
// never fade, and a game session over an empty realm whose map covers a
// square world.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "ZOK/app/appConsole.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"
#include "ZUB/fs/fsFileSystem.h"
#include "ZUB/fs/fsNative.h"

namespace bench {

// Makes the folder the working folder and the file system's root, with a
// script state whose console says nothing. The file system reads a folder's
// listing again at every miss while it changed within the last two seconds:
// bSettle waits that out, so the benchmarks see data at rest.
inline void MountFolder(const std::string& folder, bool bSettle)
{
    std::filesystem::current_path(folder);
    ZUB::RCPtr<ZUB::IFileSystem> pNative;
    ZUB::CreateNativeFS(pNative);
    ZUB::FS::SetRoot(pNative);
    ZOK::SetConsoleSink([](const char*, bool) {});
    ZOK::CreateLuaStateWithHeap(16);
    if (bSettle)
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
}

// Loads every entity file below "Ents".
inline void LoadAllEntities()
{
    ZOK::EntityList list;
    ZOK::EntityManager::ScanFolder(list, "Ents");
    ZUB::IProgressiveLoad* pLoad = ZOK::EntityManager::Init(list);
    pLoad->Init();
    while (!pLoad->IsDone())
        pLoad->Step();
    pLoad->Done();
}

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
