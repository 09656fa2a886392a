/*
 * Tests the class records built from the scripts' class table and the queries over lists of class
 * names. The fixture loads two entities, runs a script that defines a small hierarchy and reloads
 * the table, which fills the records and binds them to the entities. The queries then combine two
 * sources: the records give flags and entities, and the static class manager answers questions of
 * inheritance.
 */
#include "ZOK/objects/geObjectClass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "geEntityTestUtil.h"
#include "tests/ZOK/objects/geClassTableScript.h"

namespace {

using ZOK::ClassList;
using ZUB::InternedStr;

// Object <- Unit <- Soldier, Object <- Building <- Barracks, and Lonely;
// built the way the scripts' class system builds its tables.
const std::string kClasses = std::string(ZOKTest::kClassTableScript) + R"(
define("Object", {}, {})
define("Unit", {"Object"}, {Object = true}, {__enumflags = 0x208})
define("Soldier", {"Unit"}, {Unit = true, Object = true},
  {entity = "Knight", __enumflags = 0x208, radius = 70, ShadowBias = "tall", ParSystem = "dust.par.xml", scale_dev = true})
define("Building", {"Object"}, {Object = true}, {entity = "Hut", __enumflags = 0x100, radius = "big"})
define("Barracks", {"Building"}, {Building = true, Object = true}, {entity = "Hut"})
define("Lonely", {}, {}, {entity = "Nobody", __enumflags = 0})
)";

class ObjectClasses : public ZOKTest::EntityTest {
protected:
    // The entities must be loaded before the class table, because a record looks its entity up by
    // name and gets null when there is none. The script has to run before the manager and the
    // records are built from its tables.
    void SetUp() override
    {
        EntityTest::SetUp();
        WriteEntity("Knight", "<entity><state id=\"idle\"/></entity>");
        WriteEntity("Hut", "<entity><state id=\"idle\"/></entity>");
        LoadFolders();
        RunScript(kClasses.c_str());
        ZOK::SetStaticClassManager(ZOK::CreateStaticClassManager());
        ZOK::ReloadClassTable();
    }
    void TearDown() override
    {
        // The classes go before the base class tears down the entities that their records point
        // to. One test has already called ClearClasses itself, so a second call must do no harm.
        ZOK::ClearClasses();
        EntityTest::TearDown();
    }

    // Sorting makes the comparison independent of the order in which the expansion lists the
    // classes.
    static std::vector<std::string> Names(ClassList list)
    {
        std::vector<std::string> names;
        for (const InternedStr& name : list)
            names.push_back(name.c_str());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(ObjectClasses, RecordsReadTheScriptMembers)
{
    const ZOK::ObjectClass* pObject = ZOK::FindClass(InternedStr("Object"));
    const ZOK::ObjectClass* pSoldier = ZOK::FindClass(InternedStr("Soldier"));
    const ZOK::ObjectClass* pBuilding = ZOK::FindClass(InternedStr("Building"));
    ASSERT_TRUE(pObject && pSoldier && pBuilding);
    EXPECT_EQ(pObject->m_nDefaultEnumFlags, 0xFFFFFFFFu) << "no __enumflags";
    EXPECT_EQ(pObject->m_nClassFlags, 0xFFFFFFFFu);
    EXPECT_EQ(pObject->m_pEntity, nullptr);
    // The script gives 0x208; bit 0 is added to flags that are given, and 0x208 + 1 is 0x209.
    EXPECT_EQ(pSoldier->m_nDefaultEnumFlags, 0x209u);
    EXPECT_EQ(pSoldier->m_nRadius, 70);
    EXPECT_EQ(pSoldier->m_nScaleDev, 1) << "a boolean reads as 1";
    EXPECT_EQ(pSoldier->m_nColorDev, -1);
    EXPECT_EQ(pSoldier->m_pEntity, ZOK::FindEntity("Knight"));
    EXPECT_EQ(pSoldier->m_ShadowBias, InternedStr("tall"));
    EXPECT_EQ(pSoldier->m_ParSystem, "dust.par.xml");
    EXPECT_EQ(pSoldier->m_Name, InternedStr("Soldier"));
    EXPECT_EQ(pBuilding->m_nRadius, 0) << "a radius that is no number";
    EXPECT_EQ(ZOK::GetClassEntity(InternedStr("Lonely")), nullptr) << "an entity that is not loaded";
    EXPECT_EQ(ZOK::GetClassEntity(InternedStr("Nothing")), nullptr);

    // A reload updates the records in place; a class gone from the scripts
    // keeps its record.
    RunScript("game.g_Classes.Soldier.radius = 80 game.g_Classes.Lonely = nil");
    ZOK::ReloadClassTable();
    // Other code may hold on to a record, so a reload must keep its address; pSoldier is read
    // again below without a new lookup.
    EXPECT_EQ(ZOK::FindClass(InternedStr("Soldier")), pSoldier);
    EXPECT_EQ(pSoldier->m_nRadius, 80);
    EXPECT_NE(ZOK::FindClass(InternedStr("Lonely")), nullptr);
}

TEST_F(ObjectClasses, ListsParseExpandAndMask)
{
    ClassList list;
    std::string error;
    // Spaces and commas both separate names, and empty items are passed over. Unknown names are
    // left out of the list and collected in error.
    ZOK::ParseClassList("Soldier, Bogus,,Building", list, error);
    EXPECT_EQ(list, (ClassList{InternedStr("Soldier"), InternedStr("Building")}));
    EXPECT_EQ(error, "Bogus");
    ZOK::ParseClassList("Bogus Soldier,Other", list, error);
    // The earlier "Bogus" is gone from the front, so error is replaced by a new call and not added
    // to.
    EXPECT_EQ(error, "Bogus, Other");
    EXPECT_EQ(ZOK::ParseClassSet(" , "), ClassList());

    // Object's descendants and Object itself, without the abstract ones
    // (descendants and no entity): Object and Unit, not Building.
    EXPECT_EQ(Names(ZOK::ExpandClassList({InternedStr("Object")})),
              (std::vector<std::string>{"Barracks", "Building", "Soldier"}));
    // Unit has a descendant and no entity, so it is abstract and gives just Soldier; Soldier then
    // gives itself a second time.
    const ClassList expanded = ZOK::ExpandClassList({InternedStr("Unit"), InternedStr("Soldier")});
    EXPECT_EQ(expanded, (ClassList{InternedStr("Soldier"), InternedStr("Soldier")})) << "duplicates stay";
    EXPECT_TRUE(ZOK::IsAbstractClass(InternedStr("Unit")));
    // Lonely names an entity that is not loaded, but it has no descendants and so does not count
    // as abstract.
    EXPECT_FALSE(ZOK::IsAbstractClass(InternedStr("Lonely")));
    EXPECT_FALSE(ZOK::IsAbstractClass(InternedStr("Nothing")));

    const InternedStr soldier("Soldier"), building("Building"), lonely("Lonely"), nothing("Nothing");
    EXPECT_EQ(ZOK::GetClassListFlagsUnion({}), 0u);
    EXPECT_EQ(ZOK::GetClassListFlagsUnion({lonely}), 0x1u) << "nothing under the mask gives 1";
    // Soldier has 0x209 and Building 0x101, together 0x309. The union keeps just the bits under
    // its mask, which leaves 0x300.
    EXPECT_EQ(ZOK::GetClassListFlagsUnion({soldier, building, nothing}), 0x300u);
    // 0x209 and 0x101 share just bit 0. The next line shows that the intersection is not masked:
    // 0x209 comes back whole.
    EXPECT_EQ(ZOK::GetClassListFlagsIntersection({soldier, building}), 0x1u);
    EXPECT_EQ(ZOK::GetClassListFlagsIntersection({soldier, nothing}), 0x209u) << "a class without record is skipped";
    EXPECT_EQ(ZOK::GetClassListFlagsIntersection({nothing}), 0u);

    EXPECT_TRUE(ZOK::StaticIsKindOf(soldier, InternedStr("Object")));
    EXPECT_TRUE(ZOK::StaticInheritsFrom(soldier, InternedStr("Unit")));
    EXPECT_TRUE(ZOK::StaticIsKindOfAny(soldier, {building, soldier}));
    // This drops the records and the manager together, and the lookups after it must answer false
    // or null without either.
    ZOK::ClearClasses();
    EXPECT_EQ(ZOK::g_pStaticClassManager, nullptr);
    EXPECT_FALSE(ZOK::StaticIsClass(soldier));
    EXPECT_EQ(ZOK::FindClass(soldier), nullptr);
}

} // namespace
