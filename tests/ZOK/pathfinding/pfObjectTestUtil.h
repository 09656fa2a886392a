// Pathfinding with objects: the test realm with its destination-lock
// pathfinder, a handle table and the classes "Destlock" (the marker,
// efDestlock), "Walker" (radius 30, class 0), "Rock" (radius 40, resting)
// and "Post" (radius 40, neither resting nor a marker).
#pragma once

#include <memory>

#include "../objects/geObjectTestUtil.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/pathfinding/pfDestlock.h"
#include "pfTestRealm.h"

namespace ZOKTest {

class PFObjectTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ZOK::HandleManager::Create(256, 512), nullptr);
        DefineClass("Destlock")->m_nDefaultEnumFlags = 0x1 | ZOK::efDestlock;
        ZOK::ObjectClass* pWalker = DefineClass("Walker");
        pWalker->m_nRadius = 30;
        pWalker->m_nDefaultEnumFlags = 0x1 | ZOK::efUnit;
        ZOK::ObjectClass* pRock = DefineClass("Rock");
        pRock->m_nRadius = 40;
        pRock->m_nDefaultEnumFlags = 0x1 | ZOK::efResting;
        DefineClass("Post")->m_nRadius = 40;
        m_pWorld = std::make_unique<PFRealm>(64, true);
        m_pDestlock = m_pWorld->m_pDestlock;
    }
    void TearDown() override
    {
        m_pWorld.reset();
        ZOK::ClearClasses();
        ZOK::HandleManager::Destroy();
    }

    ZOK::GameObject* Make(const char* szClass, const ZUB::Point& p)
    {
        ZOK::GameObject* pObject = ZOK::GameObject::Create(ZUB::InternedStr(szClass), p);
        EXPECT_NE(pObject, nullptr) << szClass;
        return pObject;
    }
    // A destination-lock path of a walker of radius 30 and class 0.
    ZOK::DestlockPath* Find(const ZUB::Point& from, const ZUB::Point& to)
    {
        return static_cast<ZOK::DestlockPath*>(m_pDestlock->FindPathToPoint(from, to, Query(100, 1000)));
    }

    std::unique_ptr<PFRealm> m_pWorld;
    ZOK::DestlockPF* m_pDestlock = nullptr;
};

// The same realm and classes held by a test with a fixture of its own,
// which calls SetUp and TearDown itself.
struct PFObjects : PFObjectTest {
    void TestBody() override {}
    using PFObjectTest::Make;
    using PFObjectTest::SetUp;
    using PFObjectTest::TearDown;
    using PFObjectTest::m_pWorld;
};

} // namespace ZOKTest
