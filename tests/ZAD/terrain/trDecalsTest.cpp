// Terrain decals: the geometry over the height samples, the shared buffers
// and their growth, the device reset, and the rebuild after height edits.
#include "ZAD/terrain/trDecals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <thread>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/objects/reGameRenderObj.h"
#include "ZAD/scene/reDeferredLists.h"
#include "ZAD/terrain/trTerrain.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "tests/ZAD/device/reTestDevice.h"
#include "tests/ZAD/mesh/reEntityMeshTestUtil.h"
#include "tests/ZAD/terrain/trTerrainTestUtil.h"
#include "tests/ZOK/objects/geObjectTestUtil.h"

namespace {

using ZAD::DecalVertex;
using ZAD::TerrainDecalRenderObj;

int HeightOf(const DecalVertex& v) { return int(v.m_nColor0 >> 16 & 0xFF) | int(v.m_nColor0 >> 8 & 0xFF) << 8; }

void ResetDecalOptions()
{
    ZAD::g_RenderDecals.m_nValue = 1;
    ZAD::g_DecalVBStartSize.m_nValue = 50000;
    ZAD::g_DecalVBGrowStep.m_nValue = 10000;
    ZAD::g_DecalIBStartSize.m_nValue = 100000;
    ZAD::g_DecalIBGrowStep.m_nValue = 20000;
}

// A recording device with the decal module, over a 65 x 65 terrain.
class DecalTest : public testing::Test {
protected:
    void SetUp() override
    {
        ResetDecalOptions();
        m_pDevice = zadtest::MakeDevice(gfx::BackendKind::Null, 64, 64);
        ASSERT_NE(m_pDevice, nullptr);
        ZAD::InitTerrainDecals();
        terraintest::MakeFlat(m_Terrain, 65, 65, 1000);
        ZAD::SetDecalTerrain(&m_Terrain);
    }
    void TearDown() override
    {
        ZAD::SetDecalTerrain(nullptr);
        ZAD::DoneTerrainDecals();
        m_pDevice.reset();
        ZAD::SetGfxSettings(ZAD::GfxSettings());
        ResetDecalOptions();
    }
    // Heights rising by nStep per column (and nRowStep per row).
    void MakeRamp(int nStep, int nRowStep = 0)
    {
        uint16_t* h = m_Terrain.GetVisibleHeights();
        for (int y = 0; y < 65; ++y)
            for (int x = 0; x < 65; ++x)
                h[x + y * 65] = uint16_t(1000 + x * nStep + y * nRowStep);
    }

    std::unique_ptr<ZAD::RenderDevice> m_pDevice;
    ZOK::Terrain m_Terrain;
};

// Flat ground: the enlarged rectangle's corners (top, right, left, bottom),
// at the common height + 3, with the level frame (Bx and Az 127), texture
// coordinates 0.5 -/+ sqrt(2) / 2 at the corners of an unrotated decal.
TEST_F(DecalTest, AFlatDecalIsAFourVertexQuad)
{
    const struct {
        float fAngle;
        int32_t nScale;
    } cases[] = {{0.0f, 100}, {30.0f, 100}, {90.0f, 150}, {-45.0f, 50}};
    for (const auto& c : cases) {
        TerrainDecalRenderObj d;
        d.Build(1000, 600, 6000, 6000, 1000, c.fAngle, c.nScale);
        ASSERT_EQ(d.GetVertices().size(), 4u) << c.fAngle;
        EXPECT_EQ(d.GetIndices(), (std::vector<uint16_t>{0, 1, 2, 3})) << c.fAngle;
        EXPECT_TRUE(d.IsFlatQuad());
        for (const DecalVertex& v : d.GetVertices()) {
            EXPECT_EQ(HeightOf(v), 1003) << c.fAngle;
            EXPECT_EQ(v.m_nColor0 >> 24, 127u) << "Bx";
            EXPECT_EQ(v.m_nColor0 & 0xFF, 127u) << "Az";
        }
        // Strip order: top (smallest y), the side corner with the larger x,
        // the other side corner, bottom.
        const auto& q = d.GetVertices();
        EXPECT_LE(q[0].y, std::min(q[1].y, q[2].y));
        EXPECT_GE(q[3].y, std::max(q[1].y, q[2].y));
        EXPECT_GE(q[1].x, q[2].x);
    }
    TerrainDecalRenderObj d;
    d.Build(1000, 600, 6000, 6000, 1000, 0.0f, 100);
    // Half sizes 2.5 and 1.5 samples, enlarged by 1.4142: the top corner is
    // (30 - 3.5355, 30 - 2.1213), so the origin sample is (26, 27).
    EXPECT_EQ(d.GetOriginColumn(), 26);
    EXPECT_EQ(d.GetOriginRow(), 27);
    const DecalVertex& top = d.GetVertices()[0];
    EXPECT_EQ(top.x, 92); // (26.4645 - 26) x 200
    EXPECT_EQ(top.y, 175); // (27.8787 - 27) x 200
    EXPECT_EQ(top.u, -212); // (0.5 - 0.7071) x 1024
    EXPECT_EQ(top.v, -212);
    EXPECT_EQ(d.GetVertices()[3].u, 1236);
    // Bounds: half sizes in whole metres, the box 0.1 m round the ground.
    const float* box = d.GetLocalBox();
    EXPECT_FLOAT_EQ(box[0], -5.0f);
    EXPECT_FLOAT_EQ(box[4], 3.0f);
    EXPECT_NEAR(box[2], -0.1f, 1e-5f);
    EXPECT_NEAR(box[5], 0.1f, 1e-5f);
}

// A decal with no sample under it (off the map, or no size) has nothing to
// draw and is kept out of the queues.
TEST_F(DecalTest, ADecalOverNoSampleHasNoGeometry)
{
    const struct {
        int32_t x, y, w, h;
    } cases[] = {{-100000, 6000, 1000, 600}, {6000, 90000, 1000, 600}, {6000, 6000, 0, 600}, {6100, 6100, 50, 50}};
    for (const auto& c : cases) {
        TerrainDecalRenderObj d;
        d.Build(c.w, c.h, c.x, c.y, 0, 0.0f, 100);
        EXPECT_TRUE(d.GetVertices().empty()) << c.x << " " << c.y << " " << c.w;
        EXPECT_TRUE(d.GetIndices().empty());
        EXPECT_EQ(d.GetVertexBlock(), -1);
        EXPECT_FALSE(d.AddToQueue(nullptr));
    }
}

// On a ramp every covered sample is a vertex, row by row; the strip joins
// neighbouring rows and holds exactly the indices it emits: per row pair of
// overlap L, 2L + 2, less one for the first strip's missing join.
TEST_F(DecalTest, ASlopeGivesOneVertexPerSampleAndOneStrip)
{
    MakeRamp(10);
    TerrainDecalRenderObj d;
    // 2000 x 2000 units centred on a sample: enlarged half size 7.07
    // samples, so rows and columns 23..37 of the sample grid (15 x 15).
    d.Build(2000, 2000, 6000, 6000, 0, 0.0f, 100);
    ASSERT_EQ(d.GetVertices().size(), 15u * 15u);
    EXPECT_FALSE(d.IsFlatQuad());
    EXPECT_EQ(d.GetIndices().size(), 14u * (2u + 2u * 15u) - 1u);
    for (uint16_t i : d.GetIndices())
        ASSERT_LT(i, d.GetVertices().size());
    // The strip ends by repeating the last vertex of its last upper row.
    EXPECT_EQ(d.GetIndices().back(), 13 * 15 + 14);
    const DecalVertex& v = d.GetVertices()[7 * 15 + 7]; // sample (30, 30)
    EXPECT_EQ(v.x, (30 - d.GetOriginColumn()) * 200);
    EXPECT_EQ(v.y, (30 - d.GetOriginRow()) * 200);
    EXPECT_EQ(v.u, 512);
    EXPECT_EQ(v.v, 512);
    EXPECT_EQ(HeightOf(v), 1000 + 300 + 3);
    // dX = -20: m = -0.1, g = 1 / sqrt(4.01); A = (0.99504, 0, 0.09950),
    // B = (0, 1, 0).
    EXPECT_EQ(v.m_nColor1 >> 16 & 0xFF, 254u) << "Ax";
    EXPECT_EQ(v.m_nColor1 >> 8 & 0xFF, 127u) << "Ay";
    EXPECT_EQ(v.m_nColor0 & 0xFF, 140u) << "Az";
    EXPECT_EQ(v.m_nColor0 >> 24, 127u) << "Bx";
    EXPECT_EQ(v.m_nColor1 >> 24, 255u) << "By";
    EXPECT_EQ(v.m_nColor1 & 0xFF, 127u) << "Bz";
    // At the grid's edge the one-sided difference is doubled: same slope.
    TerrainDecalRenderObj edge;
    edge.Build(2000, 2000, 200, 6000, 0, 0.0f, 100);
    ASSERT_FALSE(edge.GetVertices().empty());
    EXPECT_EQ(edge.GetVertices()[0].m_nColor1 >> 16 & 0xFF, 254u);
}

// A rotated decal over uneven rows: the strip's length is what it emits,
// and every index stays inside the decal's vertices.
TEST_F(DecalTest, ARotatedDecalsStripStaysInsideItsVertices)
{
    MakeRamp(7, 13);
    for (float fAngle : {10.0f, 33.0f, 45.0f, 71.0f, 135.0f}) {
        TerrainDecalRenderObj d;
        d.Build(3000, 1200, 6100, 5900, 0, fAngle, 100);
        ASSERT_GT(d.GetVertices().size(), 4u);
        ASSERT_GT(d.GetIndices().size(), 4u);
        for (uint16_t i : d.GetIndices())
            ASSERT_LT(i, d.GetVertices().size()) << fAngle;
    }
}

TEST_F(DecalTest, TheFirstRebuildUsesTheStartSizesAndLaterOnesGrowToTheTotal)
{
    MakeRamp(10);
    ZAD::g_DecalVBStartSize.m_nValue = 100;
    ZAD::g_DecalIBStartSize.m_nValue = 1000;
    TerrainDecalRenderObj small, large;
    small.Build(1000, 1000, 3000, 3000, 0, 0.0f, 100); // 7 x 7 samples
    large.Build(2000, 2000, 6000, 6000, 0, 0.0f, 100); // 15 x 15
    ASSERT_EQ(small.GetVertices().size(), 49u);
    EXPECT_TRUE(ZAD::AreDecalBuffersDirty());
    std::string log = zadtest::LogOf([] { ZAD::RebuildDecalBuffers(); });
    EXPECT_NE(log.find("Resizing decal vertex buffer: 100 (+100)"), std::string::npos) << log;
    EXPECT_NE(log.find("Resizing decal index buffer: 1000 (+1000)"), std::string::npos) << log;
    EXPECT_EQ(ZAD::GetDecalVertexCapacity(), 100u);
    // Newest first: the large decal does not fit, the small one does.
    EXPECT_EQ(large.GetVertexBlock(), -1);
    EXPECT_EQ(small.GetVertexBlock(), 0);
    EXPECT_FALSE(ZAD::AreDecalBuffersDirty());
    // A later build finds no room and marks the buffers; the rebuild grows
    // to the total (49 + 225) plus the step.
    large.Build(2000, 2000, 6000, 6000, 0, 0.0f, 100);
    EXPECT_TRUE(ZAD::AreDecalBuffersDirty());
    log = zadtest::LogOf([] { ZAD::RebuildDecalBuffers(); });
    EXPECT_NE(log.find("Resizing decal vertex buffer: 10274 (+10174)"), std::string::npos) << log;
    EXPECT_EQ(ZAD::GetDecalVertexCapacity(), 10274u);
    EXPECT_GE(large.GetVertexBlock(), 0);
    EXPECT_GE(small.GetVertexBlock(), 0);
    EXPECT_NE(large.GetVertexBlock(), small.GetVertexBlock());
    // The draw parameters point at the decal's blocks.
    uint32_t nVertices = 0, nStart = 0, nCount = 0, nFrame = 0;
    ZAD::IndexBuffer* pIndices = nullptr;
    ZAD::VertexBuffer* pVertices = nullptr;
    gfx::Primitive kind{};
    large.GetDrawParams(nVertices, pIndices, nStart, nCount, kind);
    large.GetBuffers(pVertices, nFrame);
    EXPECT_EQ(nVertices, 225u);
    EXPECT_EQ(nCount, large.GetIndices().size());
    EXPECT_EQ(nStart, uint32_t(large.GetIndexBlock()));
    EXPECT_EQ(nFrame, uint32_t(large.GetVertexBlock()));
    EXPECT_EQ(kind, gfx::Primitive::TriangleStrip);
    ASSERT_NE(pVertices, nullptr);
    EXPECT_EQ(pVertices->GetStride(), 16u);
}

// A device reset drops the buffers and every placement; the next draw puts
// every decal back.
TEST_F(DecalTest, AfterADeviceResetTheNextDrawPlacesEveryDecalAgain)
{
    TerrainDecalRenderObj a, b;
    a.Build(1000, 600, 3000, 3000, 0, 0.0f, 100);
    b.Build(1000, 600, 6000, 6000, 0, 20.0f, 100);
    ZAD::RebuildDecalBuffers();
    ASSERT_GE(a.GetVertexBlock(), 0);
    ASSERT_GE(b.GetVertexBlock(), 0);
    ASSERT_TRUE(ZAD::OnDecalDeviceReset());
    EXPECT_EQ(a.GetVertexBlock(), -1);
    EXPECT_EQ(b.GetIndexBlock(), -1);
    EXPECT_EQ(ZAD::GetDecalVertexCapacity(), 0u);
    EXPECT_TRUE(ZAD::AreDecalBuffersDirty());
    uint32_t nFrame = 0;
    ZAD::VertexBuffer* pVertices = nullptr;
    b.GetBuffers(pVertices, nFrame);
    EXPECT_EQ(ZAD::GetDecalVertexCapacity(), 50000u);
    EXPECT_GE(a.GetVertexBlock(), 0);
    EXPECT_GE(b.GetIndexBlock(), 0);
}

// A build on another thread (the build thread of threaded frames) only
// places the decal; the device thread writes its blocks when it next asks
// for the decal's draw, so no write can land after a rebuild moved them.
TEST_F(DecalTest, ABuildOffTheDeviceThreadIsWrittenByTheDeviceThreadBeforeTheDraw)
{
    TerrainDecalRenderObj d;
    d.Build(1000, 600, 3000, 3000, 0, 0.0f, 100);
    ZAD::RebuildDecalBuffers();
    ASSERT_GE(d.GetVertexBlock(), 0);
    std::thread([&d] { d.Build(1000, 600, 3000, 3000, 0, 45.0f, 100); }).join();
    EXPECT_EQ(ZAD::GetUploadCount(), 0) << "nothing is queued off the device thread";
    EXPECT_GE(d.GetVertexBlock(), 0);
    EXPECT_GE(d.GetIndexBlock(), 0);
    uint32_t nVertices = 0, nStart = 0, nCount = 0;
    ZAD::IndexBuffer* pIndices = nullptr;
    gfx::Primitive kind{};
    d.GetDrawParams(nVertices, pIndices, nStart, nCount, kind);
    EXPECT_EQ(nVertices, 4u);
    EXPECT_EQ(nCount, 4u);
    EXPECT_EQ(ZAD::GetUploadCount(), 0);
}

TEST_F(DecalTest, TheSortKeyIsTheDecalKeyThenAConstant)
{
    TerrainDecalRenderObj d;
    d.SetDecalKey(0x00050123);
    uint64_t nKey = 0;
    d.GetSortKey(nKey);
    EXPECT_EQ(nKey, 0x0005012331415925ull);
    EXPECT_EQ(d.GetTypeId(), 0x2BB);
    EXPECT_TRUE(d.GetOptionalFlag());
    EXPECT_FALSE(d.NeedsBlending());
}

// Decal objects in a realm: a height edit near a decal marks its object
// for a new render object, which is built from the new heights; one far
// from the edit keeps its own.
class DecalObjects : public ZOKTest::ObjectTest {
protected:
    void SetUp() override
    {
        ResetDecalOptions();
        ZOKTest::ObjectTest::SetUp();
        m_Module.Start();
        ZAD::InitTerrainDecals();
        WriteFile("M/road.mtl.xml", R"(<Material><Shader Name="shaders/ZAD/decal.fx"/></Material>)");
        WriteEntity("Road", R"(<entity path="M"><state id="idle"><mesh file="road.mtl.xml"/>)"
                            R"(<flags terraindecal="1"/><size width="1000" height="600"/></state></entity>)");
        LoadFolders();
        ZOKTest::DefineClass("Road", 0, &Get("Road"))->m_nDefaultEnumFlags = ZOK::efVisible;
        ZAD::SetDecalTerrain(m_pTerrain);
        m_pRenderTerrain = std::make_unique<ZAD::Terrain>(*m_pTerrain, m_pMap);
    }
    void TearDown() override
    {
        m_pRenderTerrain.reset();
        ZAD::SetDecalTerrain(nullptr);
        ZAD::ReleaseAllStateRenderData();
        ZOKTest::ObjectTest::TearDown();
        ZAD::DoneTerrainDecals();
        m_Module.StopMeshes();
        m_Module.StopDevice();
    }
    // The object's render object as the views make it: a game render
    // object placed at the object.
    TerrainDecalRenderObj* Show(ZOK::GameObject* o)
    {
        auto* g = new ZAD::GameRenderObj(o, 0);
        o->SetRenderObj(g);
        g->UpdateBounds();
        return g->GetInner() && g->GetInner()->GetTypeId() == ZAD::kRoTerrainDecal
                   ? static_cast<TerrainDecalRenderObj*>(g->GetInner())
                   : nullptr;
    }

    meshtest::MeshModule m_Module;
    std::unique_ptr<ZAD::Terrain> m_pRenderTerrain;
};

TEST_F(DecalObjects, AHeightEditRebuildsTheDecalsNearIt)
{
    ZOK::GameObject* near = Make("Road", ZUB::Point(4000, 4000));
    ZOK::GameObject* far = Make("Road", ZUB::Point(12000, 12000));
    ASSERT_NE(near, nullptr);
    ASSERT_NE(far, nullptr);
    TerrainDecalRenderObj* pDecal = Show(near);
    ASSERT_NE(pDecal, nullptr);
    EXPECT_TRUE(pDecal->IsFlatQuad());
    EXPECT_NE(pDecal->m_pMaterial, nullptr) << "the state's first component names the material";
    ASSERT_NE(Show(far), nullptr);
    m_pTerrain->BrushHeightCircle(ZUB::Point(4400, 4000), 400, 800, 3000);
    ASSERT_FALSE(m_pTerrain->GetHeightDirty().IsEmpty());
    // The frame's terrain step.
    ZAD::UpdateTerrainWithDecals(*m_pRenderTerrain);
    EXPECT_TRUE(m_pTerrain->GetHeightDirty().IsEmpty());
    EXPECT_TRUE(near->GetFlags() & ZOK::kGofRebuildRenderObj) << "the decal over the edit is rebuilt";
    EXPECT_FALSE(far->GetFlags() & ZOK::kGofRebuildRenderObj);
    // Made anew, the decal follows the raised ground.
    pDecal = Show(near);
    ASSERT_NE(pDecal, nullptr);
    EXPECT_FALSE(pDecal->IsFlatQuad());
    int nHighest = 0;
    for (const DecalVertex& v : pDecal->GetVertices())
        nHighest = std::max(nHighest, HeightOf(v));
    EXPECT_GT(nHighest, 1000);
}

// With object levels of detail on, a decal object is not checked for a
// level: its state's mesh data (a material where a mesh would be) is never
// built, so no error about the file is logged.
TEST_F(DecalObjects, ObjectLevelsOfDetailLeaveADecalsStateWithoutMeshData)
{
    struct ObjectLod {
        ObjectLod() { ZAD::g_UseObjectLOD.m_nValue = 1; }
        ~ObjectLod() { ZAD::g_UseObjectLOD.m_nValue = 0; }
    } lod;
    ZOK::GameObject* o = Make("Road", ZUB::Point(4000, 4000));
    ASSERT_NE(o, nullptr);
    ASSERT_NE(Show(o), nullptr);
    static_cast<ZAD::GameRenderObj*>(o->GetRenderObj())->UpdateBounds();
    EXPECT_FALSE(ZAD::IsStateRenderDataLoaded(Get("Road"), o->GetState()));
}

} // namespace
