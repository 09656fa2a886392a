/*
 * Exercises the numbered rings in which EditorGroups keeps grouped objects: m_Groups gives an
 * object's number, m_Links the next member of its ring and m_Heads the member at which a number's
 * ring starts. Joining and leaving a group must change all three maps together, while
 * GenerateGroupIDs works the numbers out again from the links. The tests read and fill the maps
 * directly, and the objects are fake pointers used here just as keys.
 */
#include "ZOK/editor/edGroups.h"

#include <gtest/gtest.h>

#include "../objects/geObjectTestUtil.h"

namespace {

using EDIT::EditorGroups;
using ZOK::GameObject;
using ZOKTest::FakeObject;

GameObject* const A = FakeObject(1);
GameObject* const B = FakeObject(2);
GameObject* const C = FakeObject(3);
GameObject* const D = FakeObject(4);

TEST(EditorGroups, SetGroupIdStartsAndJoinsRings)
{
    EditorGroups g;
    g.SetGroupId(A, 5);
    EXPECT_EQ(g.m_Heads[5], A);
    EXPECT_EQ(g.m_Links[A], A);
    g.SetGroupId(B, 5);
    EXPECT_EQ(g.m_Links[B], A);
    EXPECT_EQ(g.m_Links[A], B);
    EXPECT_EQ(g.GetGroupId(B), 5);
    g.SetGroupId(C, -1);
    EXPECT_EQ(g.GetGroupId(C), -1);
    // Looked up with count, because reading m_Links[C] would itself insert an entry for C.
    EXPECT_FALSE(g.m_Links.count(C));
    // Into another group: out of the first one.
    g.SetGroupId(B, 6);
    EXPECT_EQ(g.m_Links[A], A);
    EXPECT_EQ(g.m_Heads[6], B);
    EXPECT_EQ(g.GetGroupId(B), 6);
}

TEST(EditorGroups, RemoveFromGroupClosesTheRingAndMovesTheHead)
{
    EditorGroups g;
    for (GameObject* p : {A, B, C})
        g.SetGroupId(p, 2);
    // Ring A -> C -> B -> A (each joins after the head).
    ASSERT_EQ(g.m_Heads[2], A);
    // Taking the head out has two effects: B, which pointed at A, now points at A's successor C,
    // and C becomes the head of group 2.
    g.RemoveFromGroup(A);
    EXPECT_EQ(g.m_Heads[2], C);
    EXPECT_EQ(g.m_Links[B], C);
    EXPECT_EQ(g.m_Links[C], B);
    EXPECT_EQ(g.GetGroupId(A), -1);
    g.RemoveFromGroup(B);
    g.RemoveFromGroup(C);
    EXPECT_TRUE(g.m_Heads.empty());
    EXPECT_TRUE(g.m_Links.empty());
    EXPECT_TRUE(g.m_Groups.empty());
    g.RemoveFromGroup(D); // no group: nothing
}

TEST(EditorGroups, RemoveFromABrokenRingStops)
{
    EditorGroups g;
    // The walk from A goes to B and C and finds no way on. A's own entry is dropped, and B keeps
    // its link to C because no predecessor of A was found.
    g.m_Links = {{A, B}, {B, C}}; // C has no entry: the ring is broken
    g.RemoveFromGroup(A);
    EXPECT_EQ(g.m_Links.size(), 1u);
    EXPECT_EQ(g.m_Links[B], C);
}

TEST(EditorGroups, GenerateGroupIDsKeepsTheFirstNumberOfEachRing)
{
    struct Case {
        const char* szWhat;
        EDIT::GroupLinks links;
        EDIT::ObjectGroups before;
        EDIT::ObjectGroups after;
    };
    const Case cases[] = {
        {"two rings carry 3: the second takes its other member's number",
         {{A, B}, {B, A}, {C, D}, {D, C}},
         {{A, 3}, {B, 3}, {C, 3}, {D, 8}},
         {{A, 3}, {B, 3}, {C, 8}, {D, 8}}},
        {"a ring without numbers gets max + 1",
         {{A, B}, {B, A}, {C, D}, {D, C}},
         {{A, 4}, {B, 4}},
         {{A, 4}, {B, 4}, {C, 5}, {D, 5}}},
        {"mixed numbers in one ring: all take the first member's",
         {{A, B}, {B, C}, {C, A}},
         {{A, 2}, {B, 7}, {C, 9}},
         {{A, 2}, {B, 2}, {C, 2}}},
        {"rings of one are left alone", {{A, A}, {B, nullptr}}, {{A, 6}}, {{A, 6}}},
    };
    for (const Case& c : cases) {
        EditorGroups g;
        g.m_Links = c.links;
        g.m_Groups = c.before;
        g.GenerateGroupIDs();
        EXPECT_EQ(g.m_Groups, c.after) << c.szWhat;
    }
}

} // namespace
