/*
 * Drives the two ways of loading render data in small steps. In the first, StartCollecting makes
 * requests for state data queue their loads, Step runs one queued load, and Done ends the run
 * after the queue has drained. In the second, a precache file is parsed into lists that are then
 * worked off step by step. The cache is shared by the process, so the fixture drains and closes it
 * before the base fixture tears down what the loads use.
 */
#include "ZAD/mesh/rePrecache.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/ZAD/mesh/reEntityMeshTestUtil.h"

namespace {

using meshtest::NativeMesh;
using meshtest::Triangle1;

class PrecacheTest : public meshtest::EntityMeshTest {
protected:
    void TearDown() override
    {
        ZAD::PrecacheCache& c = ZAD::GetPrecacheCache();
        // A failed ASSERT can leave a test early with loads still queued, so they are run here
        // before Done.
        while (!c.IsDone())
            c.Step();
        c.Done();
        meshtest::EntityMeshTest::TearDown();
    }
    ZAD::StateRenderData* Data(const char* szEntity)
    {
        return ZAD::GetStateRenderData(Get(szEntity), ZOK::GetIdleState(), true);
    }
};

// Per state: the materials of every row, then the meshes, then the
// shaders; nothing is loaded until the steps run them.
TEST_F(PrecacheTest, QueuedQuantsRunInOrderOnePerStep)
{
    // Kind 1 takes 8 floats a vertex, so 48 floats make 6 vertices. The box has 3, which lets the
    // vertex count below tell the two meshes apart.
    WriteFile("M/far.smsh", NativeMesh(1, std::vector<float>(48, 0.0f), {0, 1, 2, 3, 4, 5}));
    WriteEntity("Two", R"(<entity path="M"><mesh_description id="m"><mesh file="box.SMSH"/>
        <material id="a" file="a.mtl.xml"/><material id="b" file="a.mtl.xml"/>
        <lod idx="1" distance="900"><mesh file="far.smsh"/></lod></mesh_description>
        <state id="idle"><mesh_ref ref="m"/></state></entity>)");
    LoadFolders();
    ZAD::PrecacheCache& c = ZAD::GetPrecacheCache();
    // A cache that has not begun collecting counts as done, so the drain loop in TearDown does not
    // step it.
    EXPECT_TRUE(c.IsDone()) << "before Init";
    c.StartCollecting();
    ZAD::StateRenderData* p = Data("Two");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->m_nLodCount, 2);
    ASSERT_EQ(p->m_Lods[0].m_Materials.size(), 2u);
    // Both materials name the same file, yet each row gets its own entry in the queue.
    EXPECT_EQ(c.GetQueueLength(), 2u + 2u + 2u) << "two materials, two meshes, two shader quants";
    EXPECT_FALSE(p->m_Lods[0].m_Materials[0].m_pMaterial);
    c.Step();
    c.Step();
    EXPECT_TRUE(p->m_Lods[0].m_Materials[1].m_pMaterial) << "materials first";
    EXPECT_FALSE(p->m_Lods[0].m_pMesh);
    // The third step reaches the meshes and loads that of the first level only; the far mesh and
    // both shader entries are still waiting.
    c.Step();
    EXPECT_TRUE(p->m_Lods[0].m_pMesh);
    EXPECT_FALSE(p->m_Lods[1].m_pMesh);
    while (!c.IsDone())
        c.Step();
    c.Done();
    EXPECT_EQ(p->m_Lods[1].m_pMesh->GetVertexCount(), 6);
    // The queue filled in the data that was handed out at the start, so asking again returns the
    // same pointer.
    EXPECT_EQ(Data("Two"), p);
    EXPECT_FALSE(p->IsErrorState());
}

TEST_F(PrecacheTest, FailuresFoundByQueuedQuantsGiveErrorDataOnceTheQueueDrains)
{
    WriteMeshEntity("Gone", "gone.smsh");
    WriteMeshEntity("Box", "box.SMSH");
    LoadFolders();
    ZAD::PrecacheCache& c = ZAD::GetPrecacheCache();
    c.StartCollecting();
    ZAD::StateRenderData* p = Data("Gone");
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->IsErrorState()) << "queued: nothing is known yet";
    // Called only to queue a good entity behind the failing one, to show that the failure stays
    // with its own state.
    Data("Box");
    while (!c.IsDone())
        c.Step();
    c.Done();
    // Asks by entity and state instead of through p, so the answer is about the data the state has
    // after the drain.
    EXPECT_TRUE(ZAD::IsErrorState(Get("Gone"), ZOK::GetIdleState()));
    EXPECT_FALSE(ZAD::IsErrorState(Get("Box"), ZOK::GetIdleState()));
    EXPECT_EQ(Data("Box")->GetVertexCount(), 3);
}

// A state whose mesh failed in the queue gets the placeholder of its kind:
// the static one without an animation, the animated one with. The log names
// the placeholder the replacement loads (none is in the test data).
TEST_F(PrecacheTest, AFailedStateGetsThePlaceholderOfItsKind)
{
    WriteMeshEntity("Gone", "gone.smsh");
    WriteMeshEntity("GoneWalking", "gone.smsh", "a.mtl.xml", R"(<anim file="walk.anm" duration="10"/>)");
    LoadFolders();
    const struct {
        const char* szEntity;
        const char* szPlaceholder;
        const char* szOther;
    } cases[] = {
        {"Gone", ZAD::kErrorStaticMesh, ZAD::kErrorAnimatedMesh},
        {"GoneWalking", ZAD::kErrorAnimatedMesh, ZAD::kErrorStaticMesh},
    };
    for (const auto& t : cases) {
        // A fresh mesh cache reports the missing placeholder again.
        ZAD::Granny::Done();
        ZAD::Granny::Init(m_Module.m_pVertices.get(), m_Module.m_pIndices.get(), 0);
        ZAD::PrecacheCache& c = ZAD::GetPrecacheCache();
        // The capture spans everything from collecting to Done, so the placeholder's message is
        // caught at whichever of these steps it is logged.
        const std::string log = zadtest::LogOf([&] {
            c.StartCollecting();
            Data(t.szEntity);
            while (!c.IsDone())
                c.Step();
            c.Done();
        });
        EXPECT_TRUE(ZAD::IsErrorState(Get(t.szEntity), ZOK::GetIdleState())) << t.szEntity;
        EXPECT_NE(log.find(t.szPlaceholder), std::string::npos) << t.szEntity << ": " << log;
        EXPECT_EQ(log.find(t.szOther), std::string::npos) << t.szEntity << ": " << log;
    }
}

TEST_F(PrecacheTest, PrecacheFileListsShadersEntitiesAndTextures)
{
    WriteMeshEntity("Box", "box.SMSH");
    LoadFolders();
    std::string longKey(3000, 'x');
    WriteFile("data/precache.ini", "[Shaders]\nA=" + longKey + "|1\n[Entity]\nA=Box\nB=Nobody\n[Textures]\n");
    std::unique_ptr<ZAD::ProgressivePrecache> p(ZAD::CreateProgressivePrecache("data/precache.ini"));
    ASSERT_EQ(p->m_Shaders.size(), 1u);
    // The 3000 characters of the key plus the two of "|1".
    EXPECT_EQ(p->m_Shaders[0].size(), 3002u) << "kept whole";
    EXPECT_EQ(p->m_Entities, (std::deque<std::string>{"Box", "Nobody"}));
    // Creating the object only reads the lists; the entity is loaded by a later step.
    EXPECT_FALSE(ZAD::IsStateRenderDataLoaded(Get("Box"), ZOK::GetIdleState()));
    int nSteps = 0;
    // The bound of 10 keeps a queue that never finishes from hanging the test.
    while (!p->IsDone() && nSteps < 10) {
        p->Step();
        ++nSteps;
    }
    // One shader and two entities; the empty texture section adds no step. The unknown entity
    // still uses up its step and leaves one log line.
    EXPECT_EQ(nSteps, 3);
    EXPECT_TRUE(ZAD::IsStateRenderDataLoaded(Get("Box"), ZOK::GetIdleState()));
    EXPECT_EQ(LogCount("Unable to precache entity Nobody!"), 1);
    // A file that does not exist still yields an object, one with nothing to do, so the caller
    // needs no null check here.
    std::unique_ptr<ZAD::ProgressivePrecache> none(ZAD::CreateProgressivePrecache("data/none.ini"));
    EXPECT_TRUE(none->IsDone());
}

} // namespace
