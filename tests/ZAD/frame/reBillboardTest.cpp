/*
 * Checks the billboard code in three stages: the arithmetic of atlas cells and quads, the script
 * call that requests generation, and a small realm where classes, entities and objects work
 * together. There a class gets an atlas slot, state and slot are packed into one number kept under
 * the class name in billboards.ini, the entity carries that number, and each object with it adds a
 * quad to the patch it stands in. The realm tests change global config variables, which the
 * fixture saves and restores. The variables and the index file must be set before StartObjects,
 * and the objects made before UpdateBillboardObjects.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/frame/reBillboardGen.h"
#include "ZAD/frame/reBillboardObj.h"
#include "ZAD/frame/reScriptTable.h"
#include "ZAD/mesh/reStateRenderData.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geTerrain.h"
#include "ZUB/fs/fsFileSystem.h"
#include "tests/ZAD/mesh/reEntityMeshTestUtil.h"
#include "tests/ZOK/objects/geObjectTestUtil.h"

namespace {

// ---- Atlas layout and quads ----

TEST(BillboardLayout, SlotFiveIsRowOneCellsEightToFifteen)
{
    // A row of the atlas holds four slots of eight 64-pixel views, so x = (slot mod 4) * 512 +
    // view * 64 and y = (slot / 4) * 64. Slot 127, view 7 gives 3 * 512 + 448 = 1984 and 31 * 64 =
    // 1984, the last cell of the 2048-pixel atlas.
    struct Case {
        int nSlot, nView, nX, nY;
    } cases[] = {{0, 0, 0, 0}, {5, 0, 512, 64}, {5, 7, 960, 64}, {3, 7, 1984, 0}, {127, 7, 1984, 1984}};
    for (const Case& c : cases) {
        // Starting from -1, which is no cell coordinate, shows that both outputs are written even
        // where the expected value is 0.
        int x = -1, y = -1;
        ZAD::GetBillboardCell(c.nSlot, c.nView, x, y);
        EXPECT_EQ(x, c.nX) << c.nSlot << "/" << c.nView;
        EXPECT_EQ(y, c.nY) << c.nSlot << "/" << c.nView;
    }
    EXPECT_EQ(ZAD::kBillboardSlots, 128);
    // The state goes in the upper 16 bits and the slot in the lower: 3 * 65536 + 10 = 196618.
    EXPECT_EQ(ZAD::MakeBillboardIndex(3, 10), 196618);
}

// The sample the quad tests start from and then change. The scale is in percent, so a radius of
// 300 at 200 becomes 600. The visibility word holds the fade distance above its low six bits and
// half the fade range in them: 100 << 6 | 20 = 6420, whose near edge is 100 - 20 = 80.
ZAD::BillboardSource SlotFive()
{
    ZAD::BillboardSource src;
    src.m_Pos = ZUB::Point(13000, 14000, 500);
    src.m_nBillboardIndex = ZAD::MakeBillboardIndex(2, 5);
    src.m_nVisibility = uint16_t(100 << 6 | 20);
    src.m_nRadius = 300;
    src.m_nScale = 200;
    return src;
}

TEST(BillboardQuad, SlotFiveCornersAndTheFadeDistance)
{
    ZAD::BillboardVertex v[4];
    ASSERT_TRUE(ZAD::WriteBillboardQuad(SlotFive(), ZUB::Point(12800, 12800, 0), v));
    // Texture coordinates are scaled by 8192 over the 2048-pixel atlas, 4 units to a pixel. Slot 5
    // starts at pixel (512, 64): u runs from 2048 to 2304, a full cell, while t runs from 512 at
    // the bottom to 260, pixel 65, leaving out the cell's top row.
    const int u[4] = {2048, 2304, 2048, 2304}, t[4] = {512, 512, 260, 260};
    // The quad is shortened to match the row left out: 600 * 31 / 32 = 581.25, cut to 581, so 63
    // of the cell's 64 rows cover the height from -600 to 581 and the picture is not stretched.
    const int r[4] = {600, -600, -600, 600}, z[4] = {-600, -600, 581, 581};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i].m_Tex[0], u[i]) << i;
        EXPECT_EQ(v[i].m_Tex[1], t[i]) << i;
        // Positions are relative to the patch origin passed in, 13000 - 12800 = 200 here, which
        // keeps them small enough for the 16-bit vertex.
        EXPECT_EQ(v[i].m_Pos[0], 200) << i;
        EXPECT_EQ(v[i].m_Pos[1], 1200) << i;
        EXPECT_EQ(v[i].m_Pos[2], 500) << i;
        EXPECT_EQ(v[i].m_Pos[3], 64) << "80 squared x 0.01";
        EXPECT_EQ(v[i].m_Offset[2], z[i]) << "radius x scale, the top at 31/32";
        EXPECT_EQ(v[i].m_Offset[3], r[i]) << i;
        // 0.3927 is 22.5 degrees in radians, half the 45-degree step between two views.
        EXPECT_EQ(v[i].m_Tex[2], int16_t(std::cos(0.3927f) * 8192.0f));
    }
}

TEST(BillboardQuad, ObjectsWithoutIndexOrVisibilityLimitGetNone)
{
    // A negative index is refused whether it is a plain -1 or has only its slot bits at zero, as
    // -65536 has. The last pair has a valid slot 5 and is refused for its zero visibility word
    // alone, 6420 being the value that passes elsewhere.
    for (const auto& [nIndex, nVisibility] : {std::pair<int, uint16_t>{-1, 6420}, {-65536, 6420}, {5, 0}}) {
        ZAD::BillboardSource src = SlotFive();
        src.m_nBillboardIndex = nIndex;
        src.m_nVisibility = nVisibility;
        ZAD::BillboardVertex v[4];
        EXPECT_FALSE(ZAD::WriteBillboardQuad(src, ZUB::Point(0, 0, 0), v)) << nIndex << " " << nVisibility;
    }
}

// An object without a height of its own stands on the ground; its
// position's "no height" never reaches the 16-bit vertex.
TEST(BillboardQuad, NoHeightTakesTheGroundHeight)
{
    // The sphere centre is scaled like the radius: 300 at 200 percent adds 600 to the ground
    // height of 1234, giving 1834.
    ZAD::BillboardSource src = SlotFive();
    src.m_Pos.z = ZUB::kNoZ;
    src.m_nGroundZ = 1234;
    src.m_SphereCentre = ZUB::Point(0, 0, 300);
    ZAD::BillboardVertex v[4];
    ASSERT_TRUE(ZAD::WriteBillboardQuad(src, ZUB::Point(12800, 12800, 0), v));
    for (const ZAD::BillboardVertex& x : v)
        EXPECT_EQ(x.m_Pos[2], 1234 + 600) << "ground + the sphere centre x scale";
}

TEST(BillboardQuad, DistanceModifierFollowsTheViewsSlope)
{
    // The result is on the same scale as the vertex's fade value, distance squared x 0.01: a level
    // view at 100 gives 100, and at 50 gives 25 even though that direction has length 3. Looking
    // straight down multiplies it by 121, as if the distance were eleven times as long.
    EXPECT_NEAR(ZAD::ComputeBillboardDistanceModifier(100.0f, 1.0f, 0.0f, 0.0f), 100.0f, 0.01f);
    EXPECT_NEAR(ZAD::ComputeBillboardDistanceModifier(100.0f, 0.0f, 0.0f, -1.0f), 12100.0f, 0.5f);
    EXPECT_NEAR(ZAD::ComputeBillboardDistanceModifier(50.0f, 0.0f, 3.0f, 0.0f), 25.0f, 0.01f);
}

// The application's script state has "GenerateBillboards" in the "game"
// table, and calling it raises the request.
TEST(BillboardScript, GenerateBillboardsIsAGameFunction)
{
    // The renderer's functions are installed before the Lua state is made and the engine's
    // functions are registered in it. Keep that order, as the test relies on both having put their
    // part in place before the script runs.
    ZAD::InstallRendererScripts();
    ASSERT_NE(ZOK::CreateLuaStateWithHeap(32), nullptr);
    ZOK::RegisterEngineLua();
    {
        Platform::CSLock lock(ZOK::g_LuaLock);
        lua_State* L = ZOK::g_L;
        // The type test comes first so that a missing table yields false instead of a Lua error.
        // lua_tostring then returns null and the comparison below fails cleanly.
        ASSERT_EQ(luaL_dostring(L, "return type(game) == 'table' and type(game.GenerateBillboards)"), 0);
        EXPECT_STREQ(lua_tostring(L, -1), "function");
        lua_settop(L, 0);
        ASSERT_EQ(luaL_dostring(L, "game.GenerateBillboards()"), 0);
    }
    EXPECT_TRUE(ZAD::IsBillboardGenerationRequested());
    ZOK::CloseLuaState();
    // A request is served once: this call clears it. The flag does not live in the Lua state,
    // which is already closed here.
    ZAD::GenerateBillboardsIfRequested();
    EXPECT_FALSE(ZAD::IsBillboardGenerationRequested());
}

// ---- Generation, the index and the objects in a realm ----

std::string ReadText(const std::filesystem::path& p)
{
    // A file that cannot be opened gives an empty string and no error, so a wrong path shows up
    // only in the checks that use the text. Binary mode keeps the bytes free of line-end
    // conversion.
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A realm with two entities, "Tree" and "Rock", that share one mesh and material. They are
// separate so that a test can give one an index and leave the other without, since the index is
// kept per entity and not per class.
class BillboardRealm : public ZOKTest::ObjectTest {
protected:
    // The base fixture comes first because it provides the folder the files are written to, and
    // LoadFolders comes last so that it finds the entities. The config variables are saved before
    // a test can change them.
    void SetUp() override
    {
        ZOKTest::ObjectTest::SetUp();
        m_Module.Start();
        m_nSavedP = ZAD::g_TerrainPatchesPerBbPatch.m_nValue;
        m_nSavedOn = ZAD::g_ObjectBillboards.m_nValue;
        WriteFile("shaders/ZAD/genbb.fx", ReadText(std::string(VELLORA_DATA_DIR) + "/../Src/GameData/shaders/ZAD/genbb.fx"));
        WriteFile("M/a.mtl.xml", R"(<Material><Shader Name="shaders/ZAD/MeshShader.fx"/></Material>)");
        WriteFile("M/tree.smsh", meshtest::NativeMesh(1, meshtest::Triangle1(), {0, 1, 2}));
        WriteEntity("Tree", R"(<entity path="M"><state id="idle"><mesh file="tree.smsh"/>)"
                            R"(<material id="a" file="a.mtl.xml"/></state></entity>)");
        WriteEntity("Rock", R"(<entity path="M"><state id="idle"><mesh file="tree.smsh"/>)"
                            R"(<material id="a" file="a.mtl.xml"/></state></entity>)");
        LoadFolders();
    }
    // Takes things down in reverse of their use: the billboard objects go while the world still
    // exists, then render data and meshes, then the realm. The device is stopped last so that it
    // outlives whatever was made on it.
    void TearDown() override
    {
        ZAD::StopBillboardObjects();
        ZAD::g_TerrainPatchesPerBbPatch.m_nValue = m_nSavedP;
        ZAD::g_ObjectBillboards.m_nValue = m_nSavedOn;
        ZAD::ReleaseAllStateRenderData();
        m_Module.StopMeshes();
        ZOKTest::ObjectTest::TearDown();
        m_Module.StopDevice();
    }
    // A billboarded class whose objects fade out between 80 and 120 m.
    ZOK::ObjectClass* DefineTreeClass(const char* szName, const char* szEntity = "Tree")
    {
        ZOK::ObjectClass* p = ZOKTest::DefineClass(szName, ZOK::cfHasBillboard, &Get(szEntity));
        p->m_nDefaultEnumFlags |= ZOK::efVisible;
        // Equal minimum and maximum leave one fade distance of 100, and the range of 40 is split
        // evenly around it, which gives the 80 and 120.
        p->m_nFadeDistanceMin = p->m_nFadeDistanceMax = 100;
        p->m_nFadeDistanceRange = 40;
        return p;
    }
    // Gives the module its world, then initialises it, which needs an index file in place and
    // takes the patch size from the config variable at that moment. "Tree" ends up with slot 5
    // whatever the file says; "Rock" is left without an index.
    void StartObjects()
    {
        ZAD::SetBillboardWorld(m_pTerrain, m_pMap, m_pTerrain->GetBounds().max.x - m_pTerrain->GetBounds().min.x);
        ZAD::InitBillboardObjects();
        // The index pass enumerates the scripts' class snapshot, which this
        // realm has not got: the entity takes the index of its class here.
        Get("Tree").SetBillboardIndex(5);
    }

    meshtest::MeshModule m_Module;
    int m_nSavedP = 4;
    int m_nSavedOn = 0;
};

TEST_F(BillboardRealm, The129thClassFindsNoRoomAndTheIndexNamesEachSlot)
{
    // One class more than the 128 slots. They all show the same entity, so slots are handed out
    // per class and not per entity.
    for (int i = 0; i < 129; ++i)
        DefineTreeClass(("Tree" + std::to_string(i)).c_str());
    ZOKTest::DefineClass("Plain", 0, &Get("Tree"));
    const int nState = Get("Tree").GetNextState(-1);
    {
        // The inner block ends the generator's life before the files are looked at, so whatever it
        // writes on destruction is there to be found.
        ZAD::CBillboardGenerator gen("AppData/textures/billboards.tga", "AppData/textures/billboards.ini", false);
        ZUB::InternedStr plain("Plain");
        gen.OnClass(&plain);
        EXPECT_EQ(gen.GetNextSlot(), 0) << "classes without the flag are skipped";
        for (int i = 0; i < 129; ++i) {
            ZUB::InternedStr name(("Tree" + std::to_string(i)).c_str());
            gen.OnClass(&name);
        }
        EXPECT_EQ(gen.GetNextSlot(), 128);
        ASSERT_NE(gen.GetIndex(), nullptr);
        EXPECT_EQ(gen.GetIndex()->GetInt("BillboardMap", "Tree5"), ZAD::MakeBillboardIndex(nState, 5));
        EXPECT_EQ(gen.GetIndex()->GetInt("BillboardMap", "Tree10"), nState * 65536 + 10);
        EXPECT_FALSE(gen.GetIndex()->HasKey("BillboardMap", "Tree128"));
    }
    EXPECT_EQ(LogCount("Class Tree128 not billboarded: no more room left in the billboard atlas"), 1);
    // Counted again by the short text to show that no class other than Tree128 was refused.
    EXPECT_EQ(LogCount("no more room"), 1);
    EXPECT_TRUE(std::filesystem::exists(m_folder / "AppData/textures/billboards.tga"));
    const std::string ini = ReadText(m_folder / "AppData/textures/billboards.ini");
    EXPECT_NE(ini.find("[BillboardMap]"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Tree127"), std::string::npos);
}

TEST_F(BillboardRealm, TheNormalPassWritesNoIndex)
{
    DefineTreeClass("Oak");
    {
        ZAD::CBillboardGenerator gen("AppData/textures/billboards.norm.tga", "", true);
        EXPECT_EQ(gen.GetIndex(), nullptr);
        ZUB::InternedStr name("Oak");
        gen.OnClass(&name);
        // The normal pass still counts slots although it keeps no index. Given the classes in the
        // same order as the colour pass it assigns the same slots, so the one index serves both
        // atlases.
        EXPECT_EQ(gen.GetNextSlot(), 1);
    }
    EXPECT_TRUE(std::filesystem::exists(m_folder / "AppData/textures/billboards.norm.tga"));
    EXPECT_FALSE(std::filesystem::exists(m_folder / "AppData/textures/billboards.ini"));
}

TEST_F(BillboardRealm, TheWrittenIndexWinsOverTheShippedOne)
{
    DefineTreeClass("Oak");
    DefineTreeClass("Elm", "Rock");
    // 196618 is state 3, slot 10. "Elm" is left out on purpose to show what happens to a class
    // without a key.
    WriteFile("textures/billboards.ini", "[BillboardMap]\nOak=196618\n");
    {
        ZAD::CIndexIniter initer;
        ASSERT_NE(initer.GetIndex(), nullptr);
        EXPECT_EQ(initer.GetFolder(), "textures");
        for (const char* sz : {"Oak", "Elm"}) {
            ZUB::InternedStr name(sz);
            initer.OnClass(&name);
        }
    }
    EXPECT_EQ(Get("Tree").GetBillboardIndex(), 196618);
    EXPECT_EQ(Get("Rock").GetBillboardIndex(), -1) << "classes without a key keep their index";
    WriteFile("AppData/textures/billboards.ini", "[BillboardMap]\nOak=3\n");
    // A new initer is needed: the folder is already chosen when construction ends, before the
    // first class is handed over.
    ZAD::CIndexIniter initer;
    EXPECT_EQ(initer.GetFolder(), "AppData/textures");
    ZUB::InternedStr name("Oak");
    initer.OnClass(&name);
    EXPECT_EQ(Get("Tree").GetBillboardIndex(), 3);
}

TEST_F(BillboardRealm, PatchesCollectTheirObjectsAndSkipThoseWithoutIndex)
{
    DefineTreeClass("Oak");
    DefineTreeClass("Stone", "Rock");
    WriteFile("textures/billboards.ini", "[BillboardMap]\nOak=5\n");
    ZAD::g_TerrainPatchesPerBbPatch.m_nValue = 4;
    ZAD::g_ObjectBillboards.m_nValue = 1;
    StartObjects();
    ASSERT_TRUE(ZAD::IsBillboardModuleInitialised());
    int nColumns = 0, nRows = 0;
    EXPECT_EQ(ZAD::GetBillboardGridSize(nColumns, nRows), 4) << "81 samples: 5 patches, 2 billboard patches a side";
    // With four terrain patches of 3200 a billboard patch is 12800 wide, and 13000, 13500 and
    // 14000 divided by it all give 1, so the three objects share patch (1, 1). "Stone" stands
    // between the others in x to show that an object without an index leaves no gap in the quads.
    Make("Oak", ZUB::Point(13000, 14000, 0));
    Make("Stone", ZUB::Point(13500, 14000, 0));
    Make("Oak", ZUB::Point(14000, 14000, 0));
    ZAD::UpdateBillboardObjects();
    const ZAD::BillboardPatchRecord r = ZAD::GetBillboardPatch(1, 1);
    EXPECT_EQ(r.m_nQuads, 2);
    EXPECT_EQ(ZAD::GetBillboardLargestPatch(), 3) << "the range holds all 3 objects";
    uint32_t nCapacity = 0;
    const ZAD::BillboardVertex* v = ZAD::GetBillboardVertices(nCapacity);
    ASSERT_GE(nCapacity, 10240u);
    EXPECT_EQ(v[r.m_nFirst].m_Pos[3], 64) << "80 m: the near edge of the 80-120 band";
    EXPECT_EQ(v[r.m_nFirst].m_Pos[0], 13000 - 12800);
    // m_nFirst counts vertices, not quads: the next entry is the second corner of the same quad,
    // at the right edge of slot 5's first cell.
    EXPECT_EQ(v[r.m_nFirst + 1].m_Tex[0], 2304);
    EXPECT_EQ(ZAD::GetBillboardDirtyRangeCount(), 1);
    ZAD::UpdateBillboardBuffers();
    EXPECT_EQ(ZAD::GetBillboardDirtyRangeCount(), 0);
}

TEST_F(BillboardRealm, NothingIsBuiltWhileSwitchedOff)
{
    DefineTreeClass("Oak");
    WriteFile("textures/billboards.ini", "[BillboardMap]\nOak=5\n");
    ZAD::g_ObjectBillboards.m_nValue = 0;
    StartObjects();
    // The same place and class as in the test above, where it yields a quad, so the switch alone
    // accounts for the empty patch.
    Make("Oak", ZUB::Point(13000, 14000, 0));
    ZAD::UpdateBillboardObjects();
    EXPECT_EQ(ZAD::GetBillboardPatch(1, 1).m_nQuads, 0);
    ZAD::UpdateBillboardBuffers();
    EXPECT_EQ(ZAD::GetBillboardDirtyRangeCount(), 0);
}

// The grid keeps the patch size it was made with: a later change of the
// variable waits for the next world.
TEST_F(BillboardRealm, ThePatchSizeOfTheInitialisationStays)
{
    DefineTreeClass("Oak");
    WriteFile("textures/billboards.ini", "[BillboardMap]\nOak=5\n");
    ZAD::g_TerrainPatchesPerBbPatch.m_nValue = 4;
    ZAD::g_ObjectBillboards.m_nValue = 1;
    StartObjects();
    ZAD::g_TerrainPatchesPerBbPatch.m_nValue = 1;
    // 15000 / 12800 = 1 with the size of 4 in force at initialisation. Had the later value of 1
    // been used, 15000 / 3200 = 4 would put the object in another patch and leave (1, 1) empty.
    Make("Oak", ZUB::Point(15000, 15000, 0));
    ZAD::UpdateBillboardObjects();
    EXPECT_EQ(ZAD::GetBillboardPatchesPerSide(), 4);
    EXPECT_EQ(ZAD::GetBillboardPatch(1, 1).m_nQuads, 1);
}

TEST_F(BillboardRealm, PatchSizesThatDoNotFitSixteenBitsAreBroughtIntoRange)
{
    DefineTreeClass("Oak");
    WriteFile("textures/billboards.ini", "[BillboardMap]\nOak=5\n");
    // Vertex positions count from the patch origin in 16 signed bits: ten terrain patches span
    // 32000, which fits below 32767, and eleven would span 35200. Values below 1 are raised to 1.
    for (const auto& [nSet, nUsed] : {std::pair<int, int>{0, 1}, {-3, 1}, {10, 10}, {40, 10}}) {
        ZAD::g_TerrainPatchesPerBbPatch.m_nValue = nSet;
        StartObjects();
        EXPECT_EQ(ZAD::GetBillboardPatchesPerSide(), nUsed) << nSet;
    }
}

// A world without an index never draws the previous world's patches.
TEST_F(BillboardRealm, AWorldWithoutIndexReleasesThePreviousOne)
{
    DefineTreeClass("Oak");
    WriteFile("textures/billboards.ini", "[BillboardMap]\nOak=5\n");
    ZAD::g_ObjectBillboards.m_nValue = 1;
    StartObjects();
    Make("Oak", ZUB::Point(13000, 14000, 0));
    ZAD::UpdateBillboardObjects();
    // Makes sure there is something to release, without which the zeros below would prove nothing.
    ASSERT_EQ(ZAD::GetBillboardPatch(1, 1).m_nQuads, 1);
    // This was the only index, as no generated one was written, so the next initialisation finds
    // none in either folder.
    std::filesystem::remove(m_folder / "textures/billboards.ini");
    ZAD::InitBillboardObjects();
    EXPECT_FALSE(ZAD::IsBillboardModuleInitialised());
    int nColumns = -1, nRows = -1;
    EXPECT_EQ(ZAD::GetBillboardGridSize(nColumns, nRows), 0);
    EXPECT_EQ(ZAD::GetBillboardLargestPatch(), 0);
}

// A patch built again gives its range back first: rebuilding it, with its
// objects or with none of them billboarded, takes no more of the list, and
// an empty patch built again gives back nothing of its neighbour's.
TEST_F(BillboardRealm, APatchBuiltAgainReusesItsRangeAndLeavesOthersAlone)
{
    DefineTreeClass("Oak");
    WriteFile("textures/billboards.ini", "[BillboardMap]\nOak=5\n");
    ZAD::g_TerrainPatchesPerBbPatch.m_nValue = 4;
    ZAD::g_ObjectBillboards.m_nValue = 1;
    StartObjects();
    ASSERT_TRUE(ZAD::IsBillboardModuleInitialised());
    Make("Oak", ZUB::Point(13000, 14000, 0));
    Make("Oak", ZUB::Point(14000, 14000, 0));
    Make("Oak", ZUB::Point(1000, 1000, 0));
    ZAD::UpdateBillboardObjects();
    const int32_t S = 12800; // four terrain patches of 3200
    const ZAD::BillboardPatchRecord a = ZAD::GetBillboardPatch(1, 1), b = ZAD::GetBillboardPatch(0, 0);
    ASSERT_EQ(a.m_nQuads, 2);
    ASSERT_EQ(b.m_nQuads, 1);
    // Two distinct ranges are needed here; if both patches began at the same vertex, the checks
    // below could not tell them apart.
    ASSERT_NE(a.m_nFirst, b.m_nFirst);
    for (int i = 0; i < 3; ++i) {
        // The two rebuilds alternate so that a range wrongly given back by the empty patch could
        // be handed out in the next round, where it would show as a changed m_nFirst.
        ZAD::RebuildBillboardPatch(S, m_pMap, 1, 1);
        EXPECT_EQ(ZAD::GetBillboardPatch(1, 1).m_nFirst, a.m_nFirst) << "rebuild " << i;
        EXPECT_EQ(ZAD::GetBillboardPatch(1, 1).m_nQuads, 2);
        // The empty patch beside it.
        ZAD::RebuildBillboardPatch(S, m_pMap, 0, 1);
        EXPECT_EQ(ZAD::GetBillboardPatch(0, 1).m_nQuads, 0);
    }
    // Rebuilding the single-object patch last checks the other direction: it gets its own range
    // back and does not move the larger patch.
    ZAD::RebuildBillboardPatch(S, m_pMap, 0, 0);
    EXPECT_EQ(ZAD::GetBillboardPatch(0, 0).m_nFirst, b.m_nFirst);
    EXPECT_EQ(ZAD::GetBillboardPatch(1, 1).m_nFirst, a.m_nFirst);
}

} // namespace
