// game.__DumpObjPropsForSave: the lines of plain objects, their order, what
// is left out, and names that must survive a run of the text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "ZOK/objects/geObject.h"
#include "luaObjectScriptTestUtil.h"

namespace {

using ZOK::GameObject;
using ZUB::Point;

// Builds small sets of map objects and compares the whole text that game.__DumpObjPropsForSave
// returns with text written by hand or computed from the same data. Permanent creates objects that
// are candidates for the dump, then Dump runs the Lua function and brings its string back to C++.
// In that text a c= line sets the current class, and the l(...) lines after it describe one object
// of that class apiece. Dump also leaves the text in the Lua global "dump", which the last test
// runs as a chunk to see the names come back unchanged.
class ObjectDump : public ZOKTest::ObjectScriptTest {
protected:
    void SetUp() override
    {
        ObjectScriptTest::SetUp();
        // "idle" and "walk" get their global indexes, and an entity with a
        // state whose name needs escaping.
        WriteEntity("Odd", "<entity><state id=\"idle\"/><state id=\"wal&quot;k\\&#10;x\"/></entity>");
        // Has to follow WriteEntity: the last test looks up "Odd" and its second state by name, so
        // the entity must be loaded by then.
        LoadFolders();
    }
    // Sets gofPermanent, without which an object gets no line; tests that want an object left out
    // for that reason call Make directly.
    GameObject* Permanent(const char* szClass, const Point& p)
    {
        GameObject* pObject = Make(szClass, p);
        pObject->SetFlags(ZOK::gofPermanent);
        return pObject;
    }
    // Goes through a global so that a later chunk can use the same text. The length comes from
    // lua_tolstring, so the copy does not stop at a zero byte, and a nil result would read as "".
    std::string Dump()
    {
        lua_settop(L, 0);
        RunScript("dump = game.__DumpObjPropsForSave()");
        lua_getglobal(L, "dump");
        size_t n = 0;
        const char* p = lua_tolstring(L, -1, &n);
        std::string s(p ? p : "", n);
        // The bytes are already copied into s; Lua owns the string behind p, so the copy has to
        // come before the pop.
        lua_pop(L, 1);
        return s;
    }
};

// A line holds at least class, x, y and height (nil on the ground). Further values are written up
// to the last one off its default, with the defaults before it spelled out. The group row shows
// the full length: group 3 comes last, so heading 0, scale 100, colour 6579300, axis 0,0,4096 and
// state "idle" all appear before it.
TEST_F(ObjectDump, LinesCutAfterTheLastValueOffItsDefault)
{
    struct Row {
        const char* szWhat;
        Point pos;
        std::function<void(GameObject*)> change;
        const char* szLine;
    };
    // SetAngle takes sixtieths of a degree while the line holds whole degrees, cut and not
    // rounded: 90 * 60 + 59 is written as 90. The colour 0x102030 appears in decimal, 1056816.
    const Row rows[] = {
        {"defaults", Point(100, 200), [](GameObject*) {}, "l(c,100,200,nil)"},
        {"a height", Point(100, 200, -30), [](GameObject*) {}, "l(c,100,200,-30)"},
        {"heading", Point(100, 200), [](GameObject* p) { p->SetAngle(90 * 60 + 59, 0, 0); }, "l(c,100,200,nil,90)"},
        {"scale", Point(100, 200), [](GameObject* p) { p->SetScale(50); }, "l(c,100,200,nil,0,50)"},
        {"colour", Point(100, 200), [](GameObject* p) { p->SetColorModifier(0x102030, 0, 0); },
         "l(c,100,200,nil,0,100,1056816)"},
        {"axis", Point(100, 200), [](GameObject* p) { p->SetAxis(4096, 0, 0, 0, 0); },
         "l(c,100,200,nil,0,100,6579300,AXIS)"},
        {"group", Point(100, 200), [](GameObject* p) { EDIT::Editor::s_pEditor->SetGroupId(p, 3); },
         "l(c,100,200,nil,0,100,6579300,0,0,4096,\"idle\",3)"},
    };
    for (const Row& r : rows) {
        GameObject* pObject = Permanent("Tree", r.pos);
        r.change(pObject);
        // The axis as the object keeps it (normalised).
        std::string line = r.szLine;
        if (const size_t n = line.find("AXIS"); n != std::string::npos) {
            const Point a = pObject->GetAxis();
            // The default axis is 0,0,4096, so a non-zero x shows that SetAxis took effect before
            // its values are copied into the expected line.
            EXPECT_NE(a.x, 0);
            line.replace(n, 4, std::to_string(a.x) + "," + std::to_string(a.y) + "," + std::to_string(a.z));
        }
        EXPECT_EQ(Dump(), "c=\"Tree\"\n" + line + "\n") << r.szWhat;
        // Clears the group data and then the object, so that the next row's dump holds one object
        // and no leftover group.
        m_pEditor->GetGroups().Clear();
        delete pObject;
    }
}

// Objects are created out of order on purpose. Lines sort by class name, then x, y and height, so
// the trees made at x 300, 100 and 100 come out as 100, 100, 300. The four objects that must not
// appear each have their own reason, given beside them.
TEST_F(ObjectDump, ClassesInNameOrderEachNamedOnceBeforeItsFirstLine)
{
    ZOKTest::DefineClass("Bush");
    Permanent("Tree", Point(300, 100));
    Permanent("Tree", Point(100, 200));
    Permanent("Tree", Point(100, 200, 50)); // a height sorts before the ground
    Permanent("Bush", Point(900, 900));
    Permanent("Bush", Point(100, 900));
    Make("Bush", Point(50, 50));            // not permanent
    Permanent("Spirit", Point(10, 10));     // a script class
    Permanent("Tree", Point(20, 20))->Done(); // waiting for release
    Make("Building", Point(30, 30));        // a class with nothing to write
    EXPECT_EQ(Dump(), "c=\"Bush\"\n"
                      "l(c,100,900,nil)\n"
                      "l(c,900,900,nil)\n"
                      "c=\"Tree\"\n"
                      "l(c,100,200,50)\n"
                      "l(c,100,200,nil)\n"
                      "l(c,300,100,nil)\n");
}

// Computes the expected text independently: each object becomes a tuple of name, x, y, z and
// finished line, and sorting the tuples gives the order the dump must have.
TEST_F(ObjectDump, ManyObjectsInNameThenPositionOrder)
{
    // Few distinct coordinates, so that many objects share x, or x and y,
    // or their place; heights below and above the ground; some turned or
    // scaled.
    ZOKTest::DefineClass("Bush");
    ZOKTest::DefineClass("Rock");
    const char* const aClasses[] = {"Tree", "Bush", "Rock"};
    const int32_t aZ[] = {ZUB::kNoZ, -30, -1, 0, 7};
    // A fixed seed, so that a failure can be repeated.
    std::mt19937 rng(77);
    using Line = std::tuple<std::string, int32_t, int32_t, int32_t, std::string>;
    std::vector<Line> expected;
    for (int i = 0; i < 200; ++i) {
        const char* szClass = aClasses[rng() % 3];
        const Point p(100 + 1500 * static_cast<int32_t>(rng() % 9), 100 + 10 * static_cast<int32_t>(rng() % 4),
                      aZ[rng() % 5]);
        GameObject* pObject = Permanent(szClass, p);
        // Objects at one place look alike, so their order among themselves
        // does not show.
        const uint32_t nMix = static_cast<uint32_t>(p.x * 7 + p.y * 13) + static_cast<uint32_t>(p.z) * 3;
        // nMix depends on the position alone, and its unsigned arithmetic may wrap without harm,
        // whatever kNoZ is. The scale can come out as 100 by chance, for instance when nMix % 100
        // is 50, and then counts as the default below.
        const int nHeading = nMix % 3 == 0 ? static_cast<int>(nMix % 360) : 0;
        const int nScale = nMix % 5 < 2 ? 50 + static_cast<int>(nMix % 100) : 100;
        pObject->SetAngle(nHeading * 60, 0, 0);
        pObject->SetScale(nScale);
        char sz[96];
        int n = std::snprintf(sz, sizeof(sz), "l(c,%d,%d,", p.x, p.y);
        n += p.z == ZUB::kNoZ ? std::snprintf(sz + n, sizeof(sz) - n, "nil")
                              : std::snprintf(sz + n, sizeof(sz) - n, "%d", p.z);
        // A scale off 100 forces the heading out even when it is 0. At (100, 100, 0) nMix is 700 +
        // 1300 = 2000, so the heading is 0 and the scale 50, which gives "l(c,100,100,0,0,50)".
        if (nScale != 100)
            std::snprintf(sz + n, sizeof(sz) - n, ",%d,%d)\n", nHeading, nScale);
        else if (nHeading != 0)
            std::snprintf(sz + n, sizeof(sz) - n, ",%d)\n", nHeading);
        else
            std::snprintf(sz + n, sizeof(sz) - n, ")\n");
        expected.emplace_back(szClass, p.x, p.y, p.z, sz);
    }
    // Tuples compare field by field, so objects on the ground land after those with a height only
    // because kNoZ is the larger number.
    std::sort(expected.begin(), expected.end());
    std::string text;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (i == 0 || std::get<0>(expected[i]) != std::get<0>(expected[i - 1]))
            text += "c=\"" + std::get<0>(expected[i]) + "\"\n";
        text += std::get<4>(expected[i]);
    }
    EXPECT_EQ(Dump(), text);
}

TEST_F(ObjectDump, NothingToWriteGivesTheEmptyString)
{
    Make("Tree", Point(100, 100));
    EXPECT_EQ(Dump(), "");
    m_pSession.reset(); // no realm, no map
    EXPECT_EQ(Dump(), "");
}

// The class name ends in a line break and x=1: if the break were written bare, the text after it
// could run as an assignment, which the script rules out by checking that x is nil. A break inside
// a name is written as a backslash followed by the break itself.
TEST_F(ObjectDump, NamesWithQuotesBackslashesAndLineBreaksReadBackUnchanged)
{
    const char* szClass = "Odd\"Cl\\ass\nx=1";
    ZOKTest::DefineClass(szClass, 0, ZOK::FindEntity("Odd"));
    GameObject* pObject = Permanent(szClass, Point(100, 200));
    const int nState = ZOK::GetStateIndex("wal\"k\\\nx");
    ASSERT_GT(nState, 1);
    pObject->SetState(nState);
    ASSERT_EQ(pObject->GetState(), nState);
    const std::string text = Dump();
    EXPECT_EQ(text, "c=\"Odd\\\"Cl\\\\ass\\\nx=1\"\nl(c,100,200,nil,0,100,6579300,0,0,4096,\"wal\\\"k\\\\\\\nx\")\n");
    // The names go in as raw strings, so the script compares against the real bytes and not
    // against a second escaped copy.
    lua_pushstring(L, szClass);
    lua_setglobal(L, "className");
    lua_pushstring(L, ZOK::GetStateName(nState));
    lua_setglobal(L, "stateName");
    RunScript(R"(
        local seen = {}
        function l(...) seen[#seen + 1] = {...} end
        assert(loadstring(dump))()
        assert(c == className and x == nil, "the class line sets c alone")
        assert(#seen == 1 and seen[1][1] == className and seen[1][11] == stateName)
        l, c = nil, nil
    )");
}

} // namespace
