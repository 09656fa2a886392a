// Object fixtures shared by the object-core and world tests.
#pragma once

#include "ZOK/objects/geHandle.h"
#include "ZOK/objects/geObjectClass.h"

namespace ZOKTest {

// A distinct, never dereferenced object pointer for tables that only store
// pointers.
inline ZOK::GameObject* FakeObject(int n)
{
    static char s_Storage[256];
    return reinterpret_cast<ZOK::GameObject*>(s_Storage + n);
}

// Files a class record the way the script classes do (map mask 1, no fade
// distances); ZOK::ClearClasses frees it.
inline ZOK::ObjectClass* DefineClass(const char* szName, uint32_t nClassFlags = 0, ZOK::Entity* pEntity = nullptr)
{
    const ZUB::InternedStr name(szName);
    ZOK::ObjectClass* pClass = ZOK::GetOrCreateClass(name);
    pClass->m_nDefaultEnumFlags = 0x1;
    pClass->m_nClassFlags = nClassFlags;
    pClass->m_nFadeDistanceMin = pClass->m_nFadeDistanceMax = pClass->m_nFadeDistanceRange = -1;
    pClass->m_pEntity = pEntity;
    ZOK::g_ObjectClasses[name] = pClass;
    return pClass;
}

} // namespace ZOKTest

#include <memory>

#include "../world/geTestRealm.h"
#include "ZOK/editor/edEditor.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/world/geSurfaceCache.h"
#include "geEntityTestUtil.h"

namespace ZOKTest {

// Objects in a running realm: the script host (for entity files), a handle
// table, a session whose realm holds a 16000 x 16000 map over a terrain of
// 81 x 81 samples (flat at 0 until a test shapes it). Objects left over go
// with the realm's map.
class ObjectTest : public EntityTest {
protected:
    void SetUp() override
    {
        EntityTest::SetUp();
        ASSERT_EQ(ZOK::HandleManager::Create(256, 512), nullptr);
        m_pTerrain = new ZOK::Terrain();
        ASSERT_TRUE(m_pTerrain->Allocate(81, 81));
        m_pSession = std::make_unique<RealmSession>(ZUB::Point(16000, 16000), m_pTerrain);
        m_pMap = m_pSession->GetMap();
        // The surface cache outlives tests: another test's frames would let
        // it serve surfaces gathered before this test moved anything.
        ZOK::ClearSurfaceCache();
        ZOK::SetSurfaceCacheFrame(0);
        // The game's editor, which keeps the object groups.
        m_pEditor = new EDIT::Editor();
        m_pEditor->Enter();
    }
    void TearDown() override
    {
        m_pSession.reset();
        m_pEditor->Leave();
        delete m_pEditor;
        m_pEditor = nullptr;
        ZOK::ClearClasses();
        ZOK::HandleManager::Destroy();
        EntityTest::TearDown();
    }

    ZOK::GameObject* Make(const char* szClass, const ZUB::Point& p = ZOK::g_InvalidPos)
    {
        ZOK::GameObject* pObject = ZOK::GameObject::Create(ZUB::InternedStr(szClass), p);
        EXPECT_NE(pObject, nullptr) << szClass;
        return pObject;
    }
    static void SetTime(int nTime) { g_pGameSession->SetGameTime(nTime); }
    // Every visible height sample at x = 200 i is i x nPerSample: the ground
    // at (x, y) is x x nPerSample / 200.
    void SetSlope(int nPerSample)
    {
        uint16_t* pHeights = m_pTerrain->GetVisibleHeights();
        for (int y = 0; y < m_pTerrain->GetHeight(); ++y)
            for (int x = 0; x < m_pTerrain->GetWidth(); ++x)
                pHeights[x + y * m_pTerrain->GetWidth()] = static_cast<uint16_t>(x * nPerSample);
    }

    std::unique_ptr<RealmSession> m_pSession;
    ZOK::Terrain* m_pTerrain = nullptr;
    ZOK::CMap* m_pMap = nullptr;
    EDIT::Editor* m_pEditor = nullptr;
};

} // namespace ZOKTest
