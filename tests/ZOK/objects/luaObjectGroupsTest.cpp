// The group functions of "game" and g_CObjectFuncs from Lua.
#include <gtest/gtest.h>

#include "ZOK/objects/geObject.h"
#include "luaObjectCallTestUtil.h"

namespace {

using ZUB::Point;

class ObjectGroups : public ZOKTest::ObjectCallTest {
protected:
    void SetUp() override
    {
        ObjectCallTest::SetUp();
        RunScript("o = g_CObjectFuncs");
        int x = 1000;
        ZOK::GameObject** ppObject = m_Objects;
        for (const char* szName : {"a", "b", "c", "d"}) {
            *ppObject++ = Bind(szName, "Unit", Point(x, 1000));
            x += 500;
        }
    }
    ZOK::GameObject* m_Objects[4] = {};
};

TEST_F(ObjectGroups, ListsBecomeRings)
{
    CheckCalls({
        {"names(o.GetObjectsInGroup(a))", "{''}", "" /* an empty list */},
        {"o.GetObjectsInGroup(a).userdatatype__", "{'objlist'}", ""},
        {"o.IsGrouped(a)", "{false}", ""},
        {"o.GetGroupID(a)", "{-1}", ""},
        {"game.Group(objlist(a, b, c))", "{}", ""},
        {"names(o.GetObjectsInGroup(b))", "{'b c a'}", "" /* from the object round its ring */},
        {"o.IsGrouped(a), o.IsGrouped(b), o.IsGrouped(c), o.IsGrouped(d)", "{true, true, true, false}", ""},
        {"o.GetGroupID(a)", "{-1}", "" /* a ring from a list has no number */},
        // Members of other groups leave them first.
        {"game.Group(objlist(d, b))", "{}", ""},
        {"names(o.GetObjectsInGroup(a))", "{'a c'}", ""},
        {"names(o.GetObjectsInGroup(b))", "{'b d'}", ""},
        {"game.Ungroup(objlist(b))", "{}", ""},
        {"o.IsGrouped(b), names(o.GetObjectsInGroup(d))", "{false, 'd'}", "" /* a ring of one */},
    });
}

TEST_F(ObjectGroups, NumberedGroups)
{
    CheckCalls({
        {"o.SetGroupID(a, 3)", "{}", ""},
        {"o.SetGroupID(b, 3)", "{}", ""},
        {"o.SetGroupID(c, 7)", "{}", ""},
        {"o.SetGroupID(d, -1)", "{}", "" /* no group: nothing */},
        {"o.GetGroupID(a), o.GetGroupID(b), o.GetGroupID(c), o.GetGroupID(d)", "{3, 3, 7, -1}", ""},
        {"names(o.GetObjectsInGroup(a))", "{'a b'}", ""},
        {"o.IsGrouped(d)", "{false}", ""},
        {"game.CleanupGroupIDs(1, 2)", "{}", "" /* arguments are ignored */},
        {"o.GetGroupID(a), o.GetGroupID(c)", "{3, 7}", "" /* the ids per object stay */},
        {"names(o.GetObjectsInGroup(b))", "{'b a'}", ""},
    });
    EXPECT_TRUE(m_pEditor->GetGroupHeads().empty());
    // Renumbering: a numbered ring keeps its first number; rings of one are
    // left alone; the heads stay as they were (emptied above).
    CheckCalls({
        {"game.Group(objlist(d))", "{}", ""},
        {"game.GenerateGroupIDs('ignored')", "{}", ""},
        {"o.GetGroupID(a), o.GetGroupID(b), o.GetGroupID(c), o.GetGroupID(d)", "{3, 3, 7, -1}", ""},
        {"o.SetGroupID(d, 9)", "{}", "" /* a new number: d heads it */},
        {"o.SetGroupID(c, 9)", "{}", "" /* c leaves 7 and joins after the head */},
        {"names(o.GetObjectsInGroup(d)), o.GetGroupID(c)", "{'d c', 9}", ""},
    });
    // A released member leaves its group and its number.
    delete m_Objects[0];
    EXPECT_EQ(m_pEditor->GetObjectGroups().size(), 3u);
    CheckCalls({{"names(o.GetObjectsInGroup(b))", "{'b'}", ""}});
}

TEST_F(ObjectGroups, BadCallsGiveTheFixedResults)
{
    CheckCalls({
        {"game.Group({a, b})", "{}", "arg 1 - 'objlist' expected, got 'table'"},
        {"game.Ungroup()", "{}", "Invalid number of arguments - 1 expected, got 0"},
        {"o.SetGroupID(a)", "{}", "Invalid number of arguments - 2 expected, got 1"},
        {"o.GetGroupID(5)", "{false}", "arg 1 - 'luaGameObject' expected, got 'number'"},
        {"o.IsGrouped(a, 1)", "{false}", "Invalid number of arguments - 1 expected, got 2"},
        {"o.GetObjectsInGroup()", "{}", "Invalid number of arguments - 1 expected, got 0"},
    });
    CheckCalls({{"o.IsGrouped(a), o.IsGrouped(b)", "{false, false}", ""}});
}

} // namespace
