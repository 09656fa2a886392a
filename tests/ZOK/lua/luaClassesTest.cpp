/*
 * Checks two ways of asking the scripts' class tree who derives from whom: a live manager that
 * queries the Lua state, and a snapshot that keeps the answers it read when it was created. The
 * fixture loads kClassTree into a fresh state, then ExpectTreeAnswers puts the same questions to
 * both managers, with bLive marking the one answer that differs. Other tests cover failing
 * scripts, raw members and classes added later. The managers take no lua_State, so the fixture's
 * state must be open before the live one is asked or a snapshot is made.
 */
#include "ZOK/lua/luaClasses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ZOK/app/appConsole.h"
#include "ZOK/lua/luaBase.h"
#include "tests/ZOK/lua/luaScriptAsserts.h"

namespace {

using ZOK::ClassList;
using ZUB::InternedStr;

// A small class tree built the way the scripts' class system builds it:
// Object <- Unit <- Soldier, Object <- Building, Unit <- Worker; plus a
// class whose ancestors mark one entry false, one written with a parent
// set instead of a parent list, one whose methods fail and a spaced name.
const char* const kClassTree = R"(
game = {g_Classes = {}}
local classes = game.g_Classes
local Base = {}
function Base:GetChildren()
  local out = {}
  for name, class in pairs(classes) do
    for _, parent in ipairs(class.__parents or {}) do
      if parent == self.class then out[#out + 1] = name end
    end
  end
  return out
end
function Base:GetDescendents()
  local out = {}
  for name, class in pairs(classes) do
    if type(class.__ancestors) == "table" and class.__ancestors[self.class] then out[name] = true end
  end
  return out
end
local function define(name, parents, ancestors)
  classes[name] = setmetatable({class = name, __parents = parents, __ancestors = ancestors}, {__index = Base})
end
define("Object", {}, {})
define("Unit", {"Object"}, {Object = true})
define("Building", {"Object"}, {Object = true})
define("Soldier", {"Unit"}, {Unit = true, Object = true})
define("Worker", {"Unit"}, {Unit = true, Object = true})
define("Odd", {"Object"}, {Object = true, Unit = false})
define("SetParents", {Object = true}, {Object = true})
define("Failing", {}, {})
classes.Failing.GetDescendents = function() error("broken") end
classes.Failing.GetChildren = function() return 5 end
define("Spaced Name", {}, {})
classes.Object.radius = 150
classes.Object.flag = true
classes.Object.label = "thing"
classes.Object.act = print
)";

// Keeps the names in the order OnClass delivers them, because the snapshot test checks that order
// itself.
class ClassCollector : public ZOK::IClassEnum {
public:
    void OnClass(const InternedStr* pClass) override { m_Names.push_back(pClass->c_str()); }
    std::vector<std::string> m_Names;
};

// Neither Lua's pairs, which the tree's GetChildren uses, nor the snapshot's order by interned
// pointer is alphabetical, so lists are sorted before they are compared.
std::vector<std::string> Sorted(const ClassList& list)
{
    std::vector<std::string> names;
    for (const InternedStr& cls : list)
        names.push_back(cls.c_str());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> Sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

class LuaClasses : public testing::Test {
protected:
    void SetUp() override
    {
        // The sink goes in before the state exists, so that script asserts raised while the tree
        // loads are already watched. TearDown removes it only after the state is closed.
        ZOK::SetConsoleSink([](const char* sz, bool) { ZOKTest::WatchScriptAsserts(sz); });
        L = ZOK::CreateLuaStateWithHeap(8);
        ASSERT_NE(L, nullptr);
        ASSERT_TRUE(ZOK::RunLuaString(L, kClassTree));
    }
    void TearDown() override
    {
        ZOK::CloseLuaState();
        ZOK::SetConsoleSink(nullptr);
    }
    lua_State* L = nullptr;
};

// Both managers answer the relations alike.
void ExpectTreeAnswers(ZOK::IClassManager& m, bool bLive)
{
    const InternedStr object("Object"), unit("Unit"), soldier("Soldier"), building("Building"), odd("Odd"),
        unknown("Unknown"), setParents("SetParents");
    // IsKindOf counts the class itself, even one that is not registered, while InheritsFrom wants
    // a true ancestor: Soldier is a kind of Soldier but does not inherit from it.
    EXPECT_TRUE(m.IsKindOf(&soldier, &soldier) && m.IsKindOf(&unknown, &unknown));
    EXPECT_TRUE(m.IsKindOf(&soldier, &object) && !m.IsKindOf(&object, &soldier));
    EXPECT_TRUE(m.InheritsFrom(&soldier, &unit) && !m.InheritsFrom(&soldier, &soldier));
    EXPECT_FALSE(m.InheritsFrom(&building, &unit));
    // The live manager reads the value of the ancestor entry, the snapshot
    // only its key.
    EXPECT_EQ(m.InheritsFrom(&odd, &unit), !bLive);
    // With no candidate the answer is false; otherwise one match is enough, as Unit is here beside
    // Building.
    EXPECT_FALSE(m.IsKindOfAny(&soldier, {}));
    EXPECT_TRUE(m.IsKindOfAny(&soldier, {building, unit}) && m.IsKindOfAny(&soldier, {soldier}));
    EXPECT_FALSE(m.InheritsFromAny(&building, {unit, soldier}));

    // Starts with an entry in it, so that a query which appended to the list, or left it alone
    // when it found nothing, would show.
    ClassList out{object};
    m.GetParents(&soldier, out);
    EXPECT_EQ(Sorted(out), std::vector<std::string>{"Unit"});
    m.GetParents(&setParents, out);
    EXPECT_TRUE(out.empty()) << "a parent set is no parent list";
    m.GetAncestors(&odd, out);
    EXPECT_EQ(Sorted(out), (std::vector<std::string>{"Object", "Unit"})) << "keys regardless of value";
    m.GetChildren(&unit, out);
    EXPECT_EQ(Sorted(out), (std::vector<std::string>{"Soldier", "Worker"}));
    // Odd is absent although its ancestors name Unit: GetDescendents in the tree tests the value,
    // which is false. GetAncestors above lists Unit for Odd because it goes by the keys.
    m.GetDescendants(&unit, out);
    EXPECT_EQ(Sorted(out), (std::vector<std::string>{"Soldier", "Worker"}));
    m.GetDescendants(&unknown, out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(m.HasDescendants(&unit) && !m.HasDescendants(&soldier) && !m.HasDescendants(&unknown));
    EXPECT_TRUE(m.IsClass(&soldier) && !m.IsClass(&unknown));

    ClassCollector descendants;
    m.EnumDescendants(&object, &descendants);
    // SetParents appears here through its ancestors table, though its parent set yields no parent.
    EXPECT_EQ(Sorted(descendants.m_Names),
              (std::vector<std::string>{"Building", "Odd", "SetParents", "Soldier", "Unit", "Worker"}));
    ClassCollector none;
    m.EnumDescendants(&unknown, &none);
    EXPECT_TRUE(none.m_Names.empty());
}

TEST_F(LuaClasses, LiveManagerReadsTheScripts)
{
    ExpectTreeAnswers(ZOK::g_LuaClassManager, true);
    ClassCollector all;
    ZOK::g_LuaClassManager.EnumClasses(&all);
    EXPECT_EQ(all.m_Names.size(), 9u);
}

TEST_F(LuaClasses, FailingMethodsAndOddNamesGiveEmptyAnswers)
{
    ZOK::CLuaClassManager& m = ZOK::g_LuaClassManager;
    const InternedStr failing("Failing"), spaced("Spaced Name"), object("Object");
    ClassList out{object};
    // The script method raises here, and the one behind GetChildren returns 5. Either way the
    // Object that out held must be gone, so a caller never takes a stale list for an answer.
    m.GetDescendants(&failing, out);
    EXPECT_TRUE(out.empty());
    m.GetChildren(&failing, out);
    EXPECT_TRUE(out.empty()) << "a result that is no table";
    EXPECT_FALSE(m.HasDescendants(&failing));
    EXPECT_TRUE(m.IsClass(&spaced));
    m.GetChildren(&spaced, out);
    EXPECT_TRUE(out.empty()) << "names that are no identifiers are not asked";
    // A name that would be code if it were pasted into a chunk is only a key.
    const InternedStr hostile("Object:GetChildren() os = nil --");
    m.GetChildren(&hostile, out);
    EXPECT_TRUE(out.empty());
    ASSERT_TRUE(ZOK::RunLuaString(L, "assert(game.g_Classes.Object ~= nil)"));

    // From here on a normal lookup of an absent class name raises an error instead of giving nil;
    // names already in the table are found without the metamethod.
    ASSERT_TRUE(ZOK::RunLuaString(L, "setmetatable(game.g_Classes, {__index = function() error('no') end})"));
    const InternedStr missing("Missing");
    EXPECT_FALSE(m.IsClass(&missing)) << "a raising metamethod ends the query quietly";
    EXPECT_EQ(m.GetIntMember(&missing, &object), -1);
    // Now even reaching g_Classes fails, since a number cannot be indexed, and the enumeration has
    // to end without calling OnClass.
    ASSERT_TRUE(ZOK::RunLuaString(L, "game = 5"));
    ClassCollector all;
    m.EnumClasses(&all);
    EXPECT_TRUE(all.m_Names.empty());
}

TEST_F(LuaClasses, MembersAreRawFieldsOfTheClassTable)
{
    ZOK::CLuaClassManager& m = ZOK::g_LuaClassManager;
    const InternedStr object("Object"), unit("Unit"), unknown("Unknown");
    const InternedStr radius("radius"), flag("flag"), label("label"), act("act"), none("none");
    EXPECT_TRUE(m.IsNumberMember(&object, &radius) && !m.IsNumberMember(&unit, &radius)) << "no inheritance";
    EXPECT_TRUE(m.IsStringMember(&object, &label) && m.IsFunctionMember(&object, &act));
    EXPECT_EQ(m.GetIntMember(&object, &radius), 150);
    // The value true reads as 1. A string, an absent field and an absent class read as -1, so a
    // caller cannot tell a stored -1 from no number.
    EXPECT_EQ(m.GetIntMember(&object, &flag), 1);
    EXPECT_EQ(m.GetIntMember(&object, &label), -1);
    EXPECT_EQ(m.GetIntMember(&object, &none), -1);
    EXPECT_EQ(m.GetIntMember(&unknown, &radius), -1);
    EXPECT_STREQ(m.GetStringMember(&object, &label), "thing");
    // A number is not converted to text: radius holds 150, yet the answer is the empty string.
    EXPECT_STREQ(m.GetStringMember(&object, &radius), "");
}

TEST_F(LuaClasses, SnapshotAnswersFromMemory)
{
    // The caller owns the snapshot. It has to be taken after SetUp has loaded the tree, as it does
    // not pick up later changes.
    std::unique_ptr<ZOK::CLuaStaticClassManager> pSnapshot(ZOK::CreateStaticClassManager());
    ASSERT_NE(pSnapshot, nullptr);
    ExpectTreeAnswers(*pSnapshot, false);

    // Adds a second key for Unit's table. The live manager goes by the key in g_Classes, not by
    // the table's class field, which still says Unit.
    ASSERT_TRUE(ZOK::RunLuaString(L, "game.g_Classes.Late = game.g_Classes.Unit"));
    const InternedStr late("Late");
    EXPECT_FALSE(pSnapshot->IsClass(&late)) << "the snapshot never sees later classes";
    EXPECT_TRUE(ZOK::g_LuaClassManager.IsClass(&late));

    ClassCollector all;
    pSnapshot->EnumClasses(&all);
    ASSERT_EQ(all.m_Names.size(), 9u);
    // The strict comparison also rules out a class being listed twice.
    for (size_t i = 1; i < all.m_Names.size(); ++i)
        EXPECT_LT(InternedStr(all.m_Names[i - 1].c_str()), InternedStr(all.m_Names[i].c_str()))
            << "map order: by interned pointer";
}

} // namespace
