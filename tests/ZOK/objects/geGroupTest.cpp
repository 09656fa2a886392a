/*
 * Checks that grouped objects form rings: a walk that starts at a member gives that member first
 * and then the others in ring order. The fixture makes four objects, Group passes their handles to
 * GroupObjects, and Walk reads a ring back through the enumerator. The links live in a table held
 * by the editor, which the last test edits directly to break a ring in mid-walk.
 */
#include "ZOK/objects/geGroup.h"

#include <gtest/gtest.h>

#include <vector>

#include "ZOK/objects/geObjList.h"
#include "geObjectTestUtil.h"

namespace {

using ZOK::GameObject;
using ZUB::Point;

class Groups : public ZOKTest::ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        ZOKTest::DefineClass("Rock");
        for (GameObject*& p : m_Objects)
            p = Make("Rock", Point(100, 100));
    }
    void Group(std::initializer_list<GameObject*> objects)
    {
        ZOK::ObjList list;
        for (GameObject* p : objects)
            list.push_back(p->GetHandle());
        ZOK::GroupObjects(list);
    }
    // The first Next steps onto pFrom itself, so an object alone in its ring gives one entry and
    // an ungrouped object gives none. The extra Next checks that a finished walk stays finished.
    static std::vector<GameObject*> Walk(GameObject* pFrom)
    {
        ZUB::RCPtr<GameObject::IGroupEnum> pEnum;
        pFrom->GetGroupEnum(pEnum);
        std::vector<GameObject*> seen;
        while (pEnum->Next())
            seen.push_back(pEnum->GetCurrent());
        EXPECT_FALSE(pEnum->Next());
        return seen;
    }

    // The references below name array slots, not objects, so they see the pointers that SetUp
    // stores later.
    GameObject* m_Objects[4];
    GameObject*& A = m_Objects[0];
    GameObject*& B = m_Objects[1];
    GameObject*& C = m_Objects[2];
    GameObject*& D = m_Objects[3];
};

TEST_F(Groups, ListsBecomeRings)
{
    struct Case {
        std::vector<GameObject*> list;
        std::vector<GameObject*> fromFirst;
    };
    const Case cases[] = {
        {{A, B, C}, {A, B, C}},
        {{A, A, B}, {A, B}},
        {{A, B, A}, {A, B}},
        {{A}, {A}},
    };
    // The cases share objects and nothing is ungrouped in between, so GroupObjects must also take
    // its objects out of the ring left by the case before.
    for (const Case& c : cases) {
        ZOK::ObjList list;
        for (GameObject* p : c.list)
            list.push_back(p->GetHandle());
        ZOK::GroupObjects(list);
        EXPECT_EQ(Walk(c.list[0]), c.fromFirst) << c.list.size();
    }
    Group({A, B, C});
    EXPECT_EQ(Walk(B), (std::vector<GameObject*>{B, C, A}));

    // Entries 0..255 are skipped and left; a stale one is skipped and cleared.
    GameObject* pGone = Make("Rock", Point(100, 100));
    // The handle has to be read before the delete; afterwards it keeps its old value but no longer
    // resolves.
    const ZOK::Handle gone = pGone->GetHandle();
    delete pGone;
    ZOK::ObjList mixed;
    for (ZOK::Handle h : {ZOK::Handle(7), A->GetHandle(), gone, C->GetHandle()})
        mixed.push_back(h);
    ZOK::GroupObjects(mixed);
    EXPECT_EQ(Walk(C), (std::vector<GameObject*>{C, A}));
    EXPECT_EQ(Walk(B), (std::vector<GameObject*>{B})) << "A and C left B's ring";
    EXPECT_EQ(int32_t(mixed[0]), 7);
    EXPECT_EQ(int32_t(mixed[2]), 0);
    EXPECT_FALSE(D->IsGrouped());
    EXPECT_TRUE(Walk(D).empty());
}

TEST_F(Groups, UngroupingAndDestructionCloseTheRing)
{
    Group({A, B, C, D});
    ZOK::UngroupHandle(B->GetHandle());
    EXPECT_FALSE(B->IsGrouped());
    EXPECT_EQ(Walk(A), (std::vector<GameObject*>{A, C, D}));
    delete C;
    EXPECT_EQ(Walk(A), (std::vector<GameObject*>{A, D}));

    ZUB::RCPtr<GameObject::IGroupEnum> pEnum;
    A->GetGroupEnum(pEnum);
    EXPECT_TRUE(pEnum->Next());
    // A's link already leads to D, so the walk still reaches D; it is the step after D that needs
    // the erased link.
    m_pEditor->GetGroups().m_Links.erase(D); // the ring breaks under the walk
    EXPECT_TRUE(pEnum->Next());
    EXPECT_EQ(pEnum->GetCurrent(), D);
    EXPECT_FALSE(pEnum->Next()) << "a member without its link ends the walk";
    EXPECT_EQ(pEnum->GetCurrent(), nullptr);
    pEnum->Reset();
    EXPECT_TRUE(pEnum->Next());
    EXPECT_EQ(pEnum->GetCurrent(), A);
}

} // namespace
