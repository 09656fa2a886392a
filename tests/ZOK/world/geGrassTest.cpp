/*
 * Checks how the terrain keeps grass as 32-bit words, one per plant, in place of full objects. The
 * fixture registers grass and object classes, hands a flat terrain to a session and plants objects
 * in its map; PackGrass then turns suitable objects into words of their chunk, and UnpackGrass
 * turns words back into objects. The class tables and g_bEditorActive are global, so the fixtures
 * reset them in TearDown. The last test derives the grass classes from a script's class table
 * instead of adding them by hand.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../objects/geEntityTestUtil.h"
#include "../objects/geObjectTestUtil.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geTerrain.h"
#include "geTestRealm.h"

namespace {

using ZOK::GameObject;
using ZOK::GrassInstance;
using ZUB::InternedStr;
using ZUB::Point;

// A realm with a flat 6400 x 6400 terrain (2 x 2 chunks) and its map, and
// the grass classes "Fern" and "Grass".
class GrassTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The list is global, so it is emptied first. Adding Grass before Fern makes the sort
        // matter: Fern gets index 0 and Grass index 1, which the word tests rely on.
        ZOK::ClearGrassClasses();
        ASSERT_TRUE(ZOK::AddGrassClass(InternedStr("Grass")));
        ASSERT_TRUE(ZOK::AddGrassClass(InternedStr("Fern")));
        ZOK::SortGrassClasses();
        ZOKTest::DefineClass("Grass", ZOK::cfBakeInGrass);
        ZOKTest::DefineClass("Fern", ZOK::cfBakeInGrass);
        ZOKTest::DefineClass("Tree");
        m_pTerrain = new ZOK::Terrain();
        ASSERT_TRUE(m_pTerrain->Allocate(33, 33));
        // The session is handed the terrain and the fixture does not delete it, so neither
        // m_pTerrain nor m_pMap may be used once the session is reset.
        m_pSession = std::make_unique<ZOKTest::RealmSession>(Point(6400, 6400), m_pTerrain);
        m_pMap = m_pSession->GetMap();
    }
    void TearDown() override
    {
        // The session goes first, while the classes its objects were created from are still
        // defined.
        m_pSession.reset();
        ZOK::ClearClasses();
        ZOK::ClearGrassClasses();
        ZOK::g_bEditorActive = false;
    }
    GameObject* Plant(const char* szClass, const Point& p, int nScale = 100)
    {
        GameObject* pObject = GameObject::Create(InternedStr(szClass), p);
        pObject->SetScale(nScale);
        m_pMap->SetObjectMask(pObject, ZOK::efVisible);
        return pObject;
    }
    std::vector<uint32_t> Words(int cx, int cy)
    {
        std::vector<uint32_t> words;
        m_pTerrain->GetChunkGrass(cx, cy, words);
        return words;
    }

    std::unique_ptr<ZOKTest::RealmSession> m_pSession;
    ZOK::Terrain* m_pTerrain = nullptr;
    ZOK::CMap* m_pMap = nullptr;
};

TEST_F(GrassTest, WordLayout)
{
    EXPECT_EQ(ZOK::GetGrassClassIndex(InternedStr("Fern")), 0);
    EXPECT_EQ(ZOK::GetGrassClassIndex(InternedStr("Moss")), 255);
    GrassInstance grass;
    // A chunk is 3200 wide and a place has 8 bits per axis, so a step is 12.5 units. Local x 3199
    // is 255.92 steps and must stay at 255, since 256 would not fit.
    grass.m_Pos = Point(3200 + 3199, 3200 + 12, 0);
    grass.m_ClassName = InternedStr("Grass");
    grass.m_nAngle = 90;
    int cx = 0, cy = 0;
    const uint32_t nWord = m_pTerrain->EncodeGrassInstance(grass, cx, cy);
    EXPECT_EQ(cx, 1);
    EXPECT_EQ(cy, 1);
    EXPECT_EQ(nWord >> 24, 255u);        // never 0 of the next chunk
    EXPECT_EQ((nWord >> 16) & 0xFF, 1u); // 12 units: 0.96 of a step
    EXPECT_EQ((nWord >> 11) & 31, 1u);
    EXPECT_EQ((nWord >> 6) & 31, 15u); // 100 %
    EXPECT_EQ((nWord >> 5) & 1, 1u);   // upright on flat ground
    EXPECT_EQ(nWord & 31, 8u);         // a quarter turn
    // Decoding gives a place relative to the chunk: 255 * 12.5 = 3187.5 becomes 3187, so the round
    // trip moves this plant by 12 units in x.
    const GrassInstance back = m_pTerrain->DecodeGrassInstance(nWord, cx, cy);
    EXPECT_EQ(back.m_Pos, Point(3187, 12, 0));
    EXPECT_EQ(back.m_ClassName, InternedStr("Grass"));
    EXPECT_EQ(back.m_nScale, 100);
    EXPECT_EQ(back.m_nAngle, 90);
    EXPECT_EQ(back.m_Axis, Point(0, 0, 4096));

    // Scale has 5 bits, so 300 is held at the top step 31, which decodes to 200.
    grass.m_nScale = 300;
    EXPECT_EQ((m_pTerrain->EncodeGrassInstance(grass, cx, cy) >> 6) & 31, 31u);
    EXPECT_EQ(m_pTerrain->DecodeGrassInstance(31u << 6, 0, 0).m_nScale, 200);
    grass.m_ClassName = InternedStr("Moss");
    EXPECT_EQ(m_pTerrain->EncodeGrassInstance(grass, cx, cy), 0u);

    // The table maps old indices to new ones: 0 becomes 5, 1 maps to 255 and is dropped, and 3
    // lies past the table's end and is dropped too.
    std::vector<uint32_t> words = {1u << 11, 0u << 11, 3u << 11};
    ZOK::TranslateGrassClasses(words, {5, 255});
    EXPECT_EQ(words, std::vector<uint32_t>{5u << 11});
}

TEST_F(GrassTest, TheClassListHoldsThirtyTwoNames)
{
    // SetUp added two names, so these thirty fill the 32 values that a word's 5 class bits can
    // tell apart.
    for (int i = 2; i < 32; ++i)
        EXPECT_TRUE(ZOK::AddGrassClass(InternedStr(("Weed" + std::to_string(i)).c_str())));
    EXPECT_FALSE(ZOK::AddGrassClass(InternedStr("Thistle")));
    ZOKTest::DefineClass("Thistle", ZOK::cfBakeInGrass);
    // The class has the bake flag but no index to put in a word, so packing must leave the object
    // alone instead of losing it.
    GameObject* pThistle = Plant("Thistle", Point(100, 100));
    m_pTerrain->PackGrass(m_pTerrain->GetBounds());
    EXPECT_FALSE(pThistle->GetFlags() & ZOK::gofWaitingGC);
    EXPECT_TRUE(Words(0, 0).empty());
}

TEST_F(GrassTest, PackAndUnpack)
{
    GameObject* pGrass = Plant("Grass", Point(1000, 2000));
    GameObject* pFern = Plant("Fern", Point(5000, 100), 150);
    GameObject* pTree = Plant("Tree", Point(1100, 2000));
    GameObject* pHigh = Plant("Grass", Point(1200, 2000, 500)); // far above its word
    // Emptied so that the count below holds only cells marked by packing.
    m_pTerrain->ClearDirtyCells();
    m_pTerrain->PackGrass(m_pTerrain->GetBounds());
    for (GameObject* p : {pGrass, pFern})
        EXPECT_TRUE(p->GetFlags() & ZOK::gofWaitingGC);
    for (GameObject* p : {pTree, pHigh})
        EXPECT_FALSE(p->GetFlags() & ZOK::gofWaitingGC);
    ASSERT_EQ(Words(0, 0).size(), 1u);
    ASSERT_EQ(Words(1, 0).size(), 1u);
    std::vector<std::pair<int, int>> cells;
    m_pTerrain->CopyDirtyCells(cells);
    EXPECT_EQ(cells.size(), 4u);

    // The box reaches only into chunk (0, 0), so the fern's word in chunk (1, 0) stays packed.
    m_pTerrain->UnpackGrass(ZUB::Box(Point(0, 0), Point(3000, 3000)));
    EXPECT_TRUE(Words(0, 0).empty());
    EXPECT_EQ(Words(1, 0).size(), 1u);
    ZOK::CMap::ObjectVector found;
    // A radius of 20 leaves out the tree 100 units away and the high grass 200 away, so only the
    // unpacked plant can match.
    m_pMap->CollectCircle(Point(1000, 2000), 20, found, 0, 0xFFFFFFFFu);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0], pGrass);
    EXPECT_EQ(found[0]->GetClassName(), InternedStr("Grass"));
    EXPECT_TRUE(found[0]->GetFlags() & ZOK::gofPermanent);
}

TEST_F(GrassTest, PackingTwiceWhileEditingKeepsOneWordPerPlace)
{
    ZOK::g_bEditorActive = true;
    Plant("Grass", Point(1000, 2000));
    m_pTerrain->PackGrass(m_pTerrain->GetBounds());
    // 1001 and 1002 are 80.08 and 80.16 steps, 2001 and 2002 are 160.08 and 160.16, so all three
    // plants round to the place (80, 160).
    Plant("Grass", Point(1001, 2001));
    Plant("Fern", Point(1002, 2002));
    m_pTerrain->PackGrass(m_pTerrain->GetBounds());
    EXPECT_EQ(Words(0, 0).size(), 1u);
}

// The grass classes come from the object classes with cfBakeInGrass and an
// entity, sorted by name.
class GrassClasses : public ZOKTest::EntityTest {
protected:
    void TearDown() override
    {
        ZOK::ClearClasses();
        ZOK::ClearGrassClasses();
        EntityTest::TearDown();
    }
};

TEST_F(GrassClasses, RebuiltFromTheObjectClasses)
{
    WriteEntity("Tuft", "<entity><state id=\"idle\"/></entity>");
    LoadFolders();
    // Grass and Fern share flag bit 2, Fern with another bit beside it. Moss has the bit but no
    // entity, Tree an entity but no bit, so both must be left out.
    RunScript(R"(
        game = {g_Classes = {}}
        local Class = {}
        function Class:GetChildren() return {} end
        function Class:GetDescendents() return {} end
        local function define(name, members)
          members.class, members.__parents, members.__ancestors = name, {}, {}
          game.g_Classes[name] = setmetatable(members, {__index = Class})
        end
        define("Grass", {entity = "Tuft", __classflags = 2})
        define("Fern", {entity = "Tuft", __classflags = 3})
        define("Moss", {__classflags = 2})
        define("Tree", {entity = "Tuft", __classflags = 0})
    )");
    // The class table is read from the script's g_Classes first, as the grass list is built from
    // that table.
    ZOK::SetStaticClassManager(ZOK::CreateStaticClassManager());
    ZOK::ReloadClassTable();
    ZOK::RebuildGrassClasses();
    EXPECT_EQ(ZOK::GetGrassClasses(), (std::vector<InternedStr>{InternedStr("Fern"), InternedStr("Grass")}));
}

} // namespace
