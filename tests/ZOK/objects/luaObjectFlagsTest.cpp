// The flag and player methods, called from scripts on objects in a realm.
#include <gtest/gtest.h>

#include <string>

#include "ZOK/lua/luaPoint.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/luaGameObject.h"
#include "ZOK/objects/luaObjectFlags.h"
#include "geObjectTestUtil.h"

namespace {

using ZOK::GameObject;

// Changes flags, enum flags and the player of objects through Lua methods, then reads them back in
// Lua and in places directly in C++. Bind wraps a C++ object in a hand-made table and stores it as
// a global; Run executes a chunk on it and returns the console lines, so "" means that nothing was
// reported. SetUp prepares the "Pole" class, the Lua methods and the obj helper, which have to
// exist before the first Bind. Bad calls are expected to leave a report and change nothing.
class LuaObjectFlags : public ZOKTest::ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        WriteEntity("Pole", R"(<entity><state id="idle"><attach name="top" spot_pos="0,0,100"/></state></entity>)");
        LoadFolders();
        // The one spot of the entity is what lets poles be attached to each other at index 0.
        ZOKTest::DefineClass("Pole", 0, ZOK::FindEntity("Pole"));
        // obj looks up g_CObjectFuncs each time it is called, so the methods must be registered
        // before the first Bind or the twins would have none.
        ZOK::RegisterLuaGameObject(L);
        // Twins made by hand: { __cobject = object } with the methods.
        RunScript("function obj(p) return setmetatable({ __cobject = p }, { __index = g_CObjectFuncs }) end");
    }
    // Leaves the Lua stack as it was: lua_call replaces function and argument by one result, and
    // lua_setglobal pops it. The twin holds a bare pointer and does not keep the object alive.
    void Bind(const char* szName, GameObject* pObject)
    {
        lua_getglobal(L, "obj");
        lua_pushlightuserdata(L, pObject);
        lua_call(L, 1, 1);
        lua_setglobal(L, szName);
    }
    // Clears the console first, so that the returned text belongs to this chunk alone.
    std::string Run(const char* szChunk)
    {
        ZOKTest::Console().clear();
        RunScript(szChunk);
        std::string text;
        for (const std::string& line : ZOKTest::Console())
            text += line + "\n";
        return text;
    }
};

// A getter returns the whole word, or just the bits it shares with a mask given as second
// argument. The word is passed to Lua as a signed number, so bit 31 makes it negative, while the
// mask 0x78000000 leaves that bit out and the result stays positive. Asking for efUnit +
// efBuilding with one of them set returns that one.
TEST_F(LuaObjectFlags, FlagWordsThroughTheMethods)
{
    GameObject* pObject = Make("Pole", ZUB::Point(1000, 1000));
    Bind("o", pObject);
    pObject->SetFlags(0x80000000u);
    EXPECT_EQ(Run("assert(o:GetFlags() < 0, 'bit 31 makes the number negative')\n"
                  "assert(o:GetFlags(0x78000000) == 0x78000000, 'internal bits are seen')\n"
                  "o:SetFlags(const.gofPermanent) assert(o:GetFlags(const.gofPermanent) == const.gofPermanent)\n"
                  "o:ClearFlags(const.gofPermanent) assert(o:GetFlags(const.gofPermanent) == 0)\n"
                  "o:SetEnumFlags(const.efUnit) assert(o:GetEnumFlags(const.efUnit + const.efBuilding) == const.efUnit)\n"
                  "o:ClearEnumFlags(const.efUnit) assert(o:GetEnumFlags(const.efUnit) == 0)"),
              "");

    // Bad calls: reported, nothing changed, 0 from the getters.
    struct BadCase {
        const char* m_szCall;
        const char* m_szReport;
    };
    // The colon passes the object as argument 1, so the mask is argument 2, o:GetFlags(1, 2)
    // counts as 3 and o:SetFlags() as 1. The string '5' is refused although Lua itself could
    // convert it to a number.
    const BadCase aCases[] = {
        {"assert(o:GetFlags(1, 2) == 0)", "Invalid number of arguments - 1 expected, got 3"},
        {"assert(o:GetFlags('5') == 0)", "arg 2 - 'number' expected, got 'string'"},
        {"assert(o:GetEnumFlags(1, 2) == 0)", "Invalid number of arguments - 1 expected, got 3"},
        {"assert(o:GetPlayer(1) == 0)", "Invalid number of arguments - 1 expected, got 2"},
        {"o:SetFlags()", "Invalid number of arguments - 2 expected, got 1"},
        {"assert(g_CObjectFuncs.GetFlags({}) == 0)", "arg 1 - 'luaGameObject' expected, got 'table'"},
    };
    // Looks for the text inside the output, since a report prints more than this message.
    for (const BadCase& c : aCases)
        EXPECT_NE(Run(c.m_szCall).find(c.m_szReport), std::string::npos) << c.m_szCall;
}

// The calls go to the root and the checks to the grandchild, two levels down, so a method that
// stopped at direct attaches would fail here.
TEST_F(LuaObjectFlags, HierarchyFlagsReachAttachesOfAttaches)
{
    GameObject* pRoot = Make("Pole", ZUB::Point(1000, 1000));
    GameObject* pChild = Make("Pole");
    GameObject* pGrandchild = Make("Pole");
    pRoot->Attach(pChild, 0);
    pChild->Attach(pGrandchild, 0);
    Bind("root", pRoot);
    Bind("g", pGrandchild);
    EXPECT_EQ(Run("root:SetHierarchyFlags(const.gofPermanent) assert(g:GetFlags(const.gofPermanent) ~= 0)\n"
                  "root:ClearHierarchyFlags(const.gofPermanent) assert(g:GetFlags(const.gofPermanent) == 0)\n"
                  "root:SetHierarchyEnumFlags(const.efUnit) assert(g:GetEnumFlags(const.efUnit) ~= 0)\n"
                  "root:ClearHierarchyEnumFlags(const.efUnit) assert(g:GetEnumFlags(const.efUnit) == 0)"),
              "");
}

// Player n owns bit 24 + n of the enum flags: player 0 has 0x1000000 and player 2 has 0x4000000.
// Reading the whole top byte after the change shows that the old bit is gone as well as the new
// one set, and efUnit lies outside that byte and must survive.
TEST_F(LuaObjectFlags, SetPlayerMovesThePlayerBit)
{
    GameObject* pObject = Make("Pole", ZUB::Point(1000, 1000));
    Bind("o", pObject);
    EXPECT_EQ(Run("o:SetEnumFlags(const.efUnit) o:SetPlayer(0) assert(o:GetEnumFlags(0x1000000) ~= 0)\n"
                  "o:SetPlayer(2) assert(o:GetPlayer() == 2)\n"
                  "assert(o:GetEnumFlags(0xFF000000) == 0x4000000 and o:GetEnumFlags(const.efUnit) ~= 0)\n"
                  "o:SetPlayer(2) assert(o:GetEnumFlags(0xFF000000) == 0x4000000, 'the same player keeps its bit')"),
              "");
    // Outside 0..7: reported, nothing changes.
    for (const char* szCall : {"o:SetPlayer(8)", "o:SetPlayer(-1)", "o:SetPlayer(255)"}) {
        EXPECT_NE(Run(szCall).find("is outside 0..7"), std::string::npos) << szCall;
        // Reads number and bit back after every refused call, since a half-done change could alter
        // one without the other.
        EXPECT_EQ(Run("assert(o:GetPlayer() == 2 and o:GetEnumFlags(0xFF000000) == 0x4000000)"), "") << szCall;
    }
}

// Player 7 has bit 31, so comparing the getter's result with const.efPlayerFlag7 holds only when
// both reach Lua with the same sign.
TEST_F(LuaObjectFlags, PlayerConstantsNameThePlayerBits)
{
    // Adds the constants this test reads from const, so it comes before the first chunk that uses
    // them.
    ZOK::RegisterObjectFlagConstantsLua(L);
    GameObject* pObject = Make("Pole", ZUB::Point(1000, 1000));
    Bind("o", pObject);
    // The first and the last player, the top bit of the word among them.
    EXPECT_EQ(Run("o:SetPlayer(0) assert(o:GetEnumFlags(const.efPlayerFlags) == const.efPlayerFlag0)\n"
                  "o:SetPlayer(7) assert(o:GetEnumFlags(const.efPlayerFlags) == const.efPlayerFlag7)\n"
                  "assert(o:GetEnumFlags(const.efPlayerFlag0) == 0)\n"
                  "o:SetEnumFlags(const.efUnderConstructionForbid)\n"
                  "assert(o:GetEnumFlags(const.efUnderConstructionForbid + const.efUnderConstructionRemove)"
                  " == const.efUnderConstructionForbid)"),
              "");
    // Repeats the check with the C++ names: Lua constants that agreed with each other but not with
    // the engine would pass the script alone.
    EXPECT_EQ(pObject->GetEnumFlags() & ZOK::efPlayerFlags, ZOK::PlayerFlag(7));
    EXPECT_EQ(pObject->GetEnumFlags() & (ZOK::efUnderConstructionForbid | ZOK::efUnderConstructionRemove),
              uint32_t{ZOK::efUnderConstructionForbid});
}

// With no realm the enum flags read as 1, and a mask still applies to that value: 1 and 6 share no
// bit, which gives 0.
TEST_F(LuaObjectFlags, WithoutARealmEnumFlagsAreOneAndPlayersCannotBeSet)
{
    // Dropped before Make, so that the object is created with no realm around it.
    m_pSession.reset();
    GameObject* pObject = Make("Pole");
    Bind("o", pObject);
    EXPECT_EQ(Run("assert(o:GetEnumFlags() == 1 and o:GetEnumFlags(6) == 0)"), "");
    EXPECT_NE(Run("o:SetPlayer(1)").find("no realm is loaded"), std::string::npos);
    EXPECT_EQ(pObject->GetPlayer(), 0);
    // No session is left to release the object, so the test does it.
    delete pObject;
}

} // namespace
