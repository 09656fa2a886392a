#include "ZAD/shadows/reShadowBias.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ZAD/device/reRenderState.h"
#include "ZOK/objects/geObjectClass.h"
#include "tests/ZOK/objects/geEntityTestUtil.h"

namespace {

// Classes with entities (Knight for Soldier and Archer, Hut for Hut) and one
// without (Ghost), built
// the way the scripts' class system builds its tables; each names a bias
// set through its "ShadowBias" property.
const char* const kClasses = R"(
game = {g_Classes = {}}
local classes = game.g_Classes
local Class = {}
function Class:GetChildren() return {} end
function Class:GetDescendents() return {} end
local function define(name, members)
  members.class, members.__parents, members.__ancestors = name, {}, {}
  classes[name] = setmetatable(members, {__index = Class})
end
define("Soldier", {entity = "Knight", ShadowBias = "Tall"})
define("Archer", {entity = "Knight", ShadowBias = "odd key!"})
define("Hut", {entity = "Hut", ShadowBias = "nowhere"})
define("Ghost", {ShadowBias = "Tall"})
)";

class ShadowBiasTest : public ZOKTest::EntityTest {
protected:
    void SetUp() override
    {
        EntityTest::SetUp();
        WriteEntity("Knight", "<entity><state id=\"idle\"/></entity>");
        WriteEntity("Hut", "<entity><state id=\"idle\"/></entity>");
        LoadFolders();
        RunScript(kClasses);
        ZOK::SetStaticClassManager(ZOK::CreateStaticClassManager());
        ZOK::ReloadClassTable();
    }
    void TearDown() override
    {
        ZOK::ClearClasses();
        EntityTest::TearDown();
    }
    // Loads the sets of the script table given.
    std::unique_ptr<ZAD::ShadowBias> LoadTable(const char* szTable)
    {
        RunScript(szTable);
        auto p = std::make_unique<ZAD::ShadowBias>();
        p->Load();
        p->LoadClassSets();
        return p;
    }
    int EntityBias(const char* szEntity)
    {
        ZOK::Entity* p = ZOK::GetClassEntity(ZUB::InternedStr(szEntity == std::string("Hut") ? "Hut" : "Soldier"));
        return p ? p->GetShadowBias() : -1;
    }
};

void ExpectBuiltIn(const ZAD::ShadowBias& b)
{
    ASSERT_EQ(b.GetSetCount(), 2);
    EXPECT_EQ(b.GetSet(0).m_Name, "Default");
    EXPECT_EQ(b.GetSet(0).m_nCullMode, 3);
    EXPECT_EQ(b.GetSet(1).m_Name, "Terrain");
    EXPECT_FLOAT_EQ(b.GetSet(1).m_fSSSB, 0.75f);
    EXPECT_FLOAT_EQ(b.GetSet(1).m_fSSRB, 0.01f);
    EXPECT_EQ(b.GetSet(1).m_nCullMode, 2);
}

TEST_F(ShadowBiasTest, MissingTableGivesTheBuiltInSetsWithItsLine)
{
    auto p = LoadTable("ShadowBias = nil");
    ExpectBuiltIn(*p);
    EXPECT_EQ(LogCount("ShadowBias::Init() failed to initialize - using default settings! See reShadowBias.h for "
                       "more info!"),
              1);
}

TEST_F(ShadowBiasTest, TerrainWithoutDefaultGivesTheBuiltInSetsAndClassesAreNotSpecified)
{
    auto p = LoadTable(R"(ShadowBias = {terrain = {sssb = 2}, Tall = {ssdb = 0.5}})");
    ExpectBuiltIn(*p);
    EXPECT_EQ(LogCount("ShadowBias::Init() - class 'Soldier' refered to not specified shadow bias 'Tall'!"), 1);
    EXPECT_EQ(LogCount("ShadowBias::Init() - class 'Hut' refered to not specified shadow bias 'nowhere'!"), 1);
    EXPECT_EQ(EntityBias("Knight"), 0);
    EXPECT_EQ(LogCount("failed to initialize"), 0);
}

// Default and terrain move to 0 and 1 (case ignored); values, faces and
// keys that are not identifiers come through the table itself; the two
// classes of one entity naming different sets collide once, the later
// class wins.
TEST_F(ShadowBiasTest, SetsAreReadFromTheTableAndAssignedToEntities)
{
    auto p = LoadTable(R"(ShadowBias = {
        ["odd key!"] = {ssdb = "0.25", faces = "FRONT"},
        TERRAIN = {sssb = "0.5", tsrb = "0.125"},
        Tall = {ssdb = "0.5", sssb = 1, ssrb = 2, tsdb = 3, tssb = 4, tsrb = 5, faces = "back"},
        Default = {faces = "sideways"},
    })");
    ASSERT_EQ(p->GetSetCount(), 4);
    EXPECT_EQ(p->GetSet(0).m_Name, "Default");
    EXPECT_EQ(p->GetSet(0).m_nCullMode, 1);
    EXPECT_EQ(p->GetSet(1).m_Name, "TERRAIN");
    EXPECT_FLOAT_EQ(p->GetSet(1).m_fSSSB, 0.5f);
    EXPECT_FLOAT_EQ(p->GetSet(1).m_fTSRB, 0.125f);
    int nTall = -1, nOdd = -1;
    for (int i = 2; i < 4; ++i)
        (p->GetSet(i).m_Name == "Tall" ? nTall : nOdd) = i;
    ASSERT_GE(nTall, 2);
    ASSERT_GE(nOdd, 2);
    const ZAD::ShadowBiasSet& t = p->GetSet(nTall);
    EXPECT_FLOAT_EQ(t.m_fSSDB, 0.5f);
    EXPECT_FLOAT_EQ(t.m_fSSSB, 1.0f);
    EXPECT_FLOAT_EQ(t.m_fSSRB, 2.0f);
    EXPECT_FLOAT_EQ(t.m_fTSDB, 3.0f);
    EXPECT_FLOAT_EQ(t.m_fTSSB, 4.0f);
    EXPECT_FLOAT_EQ(t.m_fTSRB, 5.0f);
    EXPECT_EQ(t.m_nCullMode, 2);
    EXPECT_FLOAT_EQ(p->GetSet(nOdd).m_fSSDB, 0.25f);
    EXPECT_EQ(p->GetSet(nOdd).m_nCullMode, 3);
    // Soldier and Archer share Knight: one collision, one of their sets.
    EXPECT_EQ(LogCount("ShadowBias collision - "), 1);
    const int nKnight = EntityBias("Knight");
    EXPECT_TRUE(nKnight == nTall || nKnight == nOdd) << nKnight;
    EXPECT_EQ(LogCount("refered to not specified shadow bias 'nowhere'"), 1);
    EXPECT_EQ(EntityBias("Hut"), 0);
}

// A set name is never run as script text.
TEST_F(ShadowBiasTest, SetNamesAreNotEvaluated)
{
    auto p = LoadTable(R"(hacked = false
        ShadowBias = {default = {}, terrain = {}, ["x; hacked = true; return 1 --"] = {ssdb = 7}})");
    ASSERT_EQ(p->GetSetCount(), 3);
    EXPECT_FLOAT_EQ(p->GetSet(2).m_fSSDB, 7.0f);
    lua_getglobal(L, "hacked");
    EXPECT_FALSE(lua_toboolean(L, -1));
    lua_pop(L, 1);
}

// A class without an entity that names a set has nothing to assign it to.
TEST_F(ShadowBiasTest, ClassWithoutAnEntityIsPassedOver)
{
    auto p = LoadTable(R"(ShadowBias = {default = {}, terrain = {}, Tall = {ssdb = 1}})");
    ASSERT_EQ(p->GetSetCount(), 3);
    EXPECT_EQ(EntityBias("Knight"), 2);
    EXPECT_EQ(EntityBias("Hut"), 0);
}

TEST_F(ShadowBiasTest, OutOfRangeIndicesGiveTheDefaultSet)
{
    auto p = LoadTable(R"(ShadowBias = {default = {ssdb = 1}, terrain = {ssdb = 2}})");
    for (int n : {-1, 2, 100})
        EXPECT_FLOAT_EQ(p->GetSet(n).m_fSSDB, 1.0f) << n;
    EXPECT_FLOAT_EQ(p->GetSet(1).m_fSSDB, 2.0f);
}

// Sets other than the terrain's that cull exchange back and front while
// the shadow matrix mirrors.
TEST_F(ShadowBiasTest, MirroredShadowMatrixExchangesTheCullModes)
{
    auto p = LoadTable(R"(ShadowBias = {default = {faces = "front"}, terrain = {faces = "back"},
                                         a = {faces = "all"}})");
    p->ApplyCullModeFor(3);
    EXPECT_EQ(p->GetSet(0).m_nCullMode, 2);
    EXPECT_EQ(p->GetSet(1).m_nCullMode, 2);
    EXPECT_EQ(p->GetSet(2).m_nCullMode, 1);
    ZAD::RenderState rs;
    rs.SetMatrix(ZAD::kMatLightProjection, gfx::Mat4::Identity());
    p->ApplyCullMode(rs);
    EXPECT_EQ(p->GetSet(0).m_nCullMode, 3);
}

// A draw takes the ss* values for one-sided faces and the ts* values for
// two-sided ones, with the set's cull mode; out of range gives set 0.
TEST_F(ShadowBiasTest, ValuesFollowTheFaceKind)
{
    auto p = LoadTable(R"(ShadowBias = {default = {ssrb = 9}, terrain = {},
        Tall = {sssb = 1, ssdb = 2, ssrb = 3, tssb = 4, tsdb = 5, tsrb = 6, faces = "back"}})");
    ASSERT_EQ(p->GetSetCount(), 3);
    struct Case {
        int m_nSet;
        bool m_bTwoSided;
        float m_fSlope, m_fDepth, m_fReceiver;
        int m_nCull;
    };
    for (const Case& c : {Case{2, false, 1, 2, 3, 2}, Case{2, true, 4, 5, 6, 2}, Case{7, false, 0, 0, 9, 1},
                          Case{-1, true, 0, 0, 0, 1}}) {
        const ZAD::ShadowBiasValues v = p->GetValues(c.m_nSet, c.m_bTwoSided);
        EXPECT_FLOAT_EQ(v.m_fSlope, c.m_fSlope) << c.m_nSet << c.m_bTwoSided;
        EXPECT_FLOAT_EQ(v.m_fDepth, c.m_fDepth) << c.m_nSet << c.m_bTwoSided;
        EXPECT_FLOAT_EQ(v.m_fReceiver, c.m_fReceiver) << c.m_nSet << c.m_bTwoSided;
        EXPECT_EQ(v.m_nCullMode, c.m_nCull) << c.m_nSet << c.m_bTwoSided;
    }
}

// game.ReloadShadowBias() reads the table again after start-up: new
// values, new sets and the classes' assignments.
TEST_F(ShadowBiasTest, ReloadFromTheScriptsTakesTheTableAsItIsNow)
{
    auto p = LoadTable(R"(ShadowBias = {default = {ssrb = 1}, terrain = {}})");
    EXPECT_EQ(EntityBias("Knight"), 0);
    ZAD::RegisterShadowBiasLua(L);
    ZAD::SetShadowBias(p.get());
    RunScript(R"(ShadowBias = {default = {ssrb = 2}, terrain = {ssrb = 3}, Tall = {ssdb = 4}}
                 game.ReloadShadowBias())");
    ZAD::SetShadowBias(nullptr);
    ASSERT_EQ(p->GetSetCount(), 3);
    EXPECT_FLOAT_EQ(p->GetValues(0, false).m_fReceiver, 2.0f);
    EXPECT_FLOAT_EQ(p->GetValues(1, false).m_fReceiver, 3.0f);
    EXPECT_FLOAT_EQ(p->GetValues(2, false).m_fDepth, 4.0f);
    EXPECT_EQ(EntityBias("Knight"), 2);
}

} // namespace
