/*
 * Writes entity, mesh and material files through the fixture, loads them, and checks the render
 * data that is built for an entity's state on request. The order in each test is fixed: files are
 * written first, LoadFolders reads the entities, and only then can Get and GetStateRenderData find
 * them. The tests follow that data through its life: built once and reused, replaced by error data
 * when a file is missing or damaged, and dropped by Invalidate. The mesh cache is shared state
 * that outlives a state's data, so whether a changed file is seen depends on who still holds the
 * old mesh.
 */
#include "ZAD/mesh/reStateRenderData.h"

#include <gtest/gtest.h>

#include <memory>

#include "ZAD/mesh/reStaticMesh.h"
#include "ZAD/shaders/reMaterial.h"
#include "tests/ZAD/device/reTestDevice.h"
#include "tests/ZAD/mesh/reMeshTestUtil.h"
#include "tests/ZAD/mesh/reEntityMeshTestUtil.h"

namespace {

using meshtest::NativeMesh;
using meshtest::Triangle1;

using StateRenderDataTest = meshtest::EntityMeshTest;

// The upper-case extension must still select the static mesh loader. The test also separates two
// kinds of failure: a state the entity does not define gives null, not error data.
TEST_F(StateRenderDataTest, StaticMeshNamedInCapitalsLoads)
{
    WriteMeshEntity("Box", "box.SMSH");
    LoadFolders();
    ZOK::Entity& e = Get("Box");
    ZAD::StateRenderData* p = ZAD::GetStateRenderData(e, ZOK::GetIdleState(), true);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->IsErrorState());
    ASSERT_EQ(p->m_nLodCount, 1);
    ASSERT_TRUE(p->m_Lods[0].m_pMesh);
    EXPECT_EQ(p->GetVertexCount(), 3);
    ASSERT_EQ(p->m_Lods[0].m_Materials.size(), 1u);
    EXPECT_EQ(p->m_Lods[0].m_Materials[0].m_Name, ZUB::InternedStr("a"));
    EXPECT_TRUE(p->m_Lods[0].m_Materials[0].m_pMaterial);
    EXPECT_EQ(ZAD::GetStateRenderData(e, ZOK::GetIdleState(), true), p) << "built once";
    EXPECT_TRUE(ZAD::IsStateRenderDataLoaded(e, ZOK::GetIdleState()));
    EXPECT_FALSE(ZAD::IsErrorState(e, ZOK::GetIdleState()));
    EXPECT_EQ(ZAD::GetStateRenderData(e, 1, true), nullptr) << "walk is not defined";
}

TEST_F(StateRenderDataTest, BrokenStatesGetTheErrorData)
{
    WriteFile("M/bad.smsh", "not a mesh");
    // Each entry breaks one thing: the material file is absent, the mesh content is not a mesh, or
    // the mesh name lacks the extension that tells its type. In the last case the animation
    // element decides which error mesh stands in.
    const struct {
        const char* name;
        const char* mesh;
        const char* material;
        const char* extra;
        bool animated;
    } cases[] = {
        {"NoMaterial", "box.SMSH", "gone.mtl.xml", "", false},
        {"Damaged", "bad.smsh", "a.mtl.xml", "", false},
        {"NoExtension", "box", "a.mtl.xml", "", false},
        {"NoExtensionAnimated", "box", "a.mtl.xml", R"(<anim file="walk.anm" duration="10"/>)", true},
    };
    for (const auto& c : cases)
        WriteMeshEntity(c.name, c.mesh, c.material, c.extra);
    LoadFolders();
    for (const auto& c : cases) {
        // A fresh mesh cache reports the missing error mesh again.
        ZAD::Granny::Done();
        ZAD::Granny::Init(m_Module.m_pVertices.get(), m_Module.m_pIndices.get(), 0);
        const std::string log = zadtest::LogOf([&] {
            ZAD::StateRenderData* p = ZAD::GetStateRenderData(Get(c.name), ZOK::GetIdleState(), true);
            // A failed ASSERT leaves only this lambda, so the checks after it still run.
            ASSERT_NE(p, nullptr) << c.name;
            EXPECT_TRUE(p->IsErrorState()) << c.name;
            EXPECT_EQ(p->m_nLodCount, 1);
        });
        EXPECT_TRUE(ZAD::IsErrorState(Get(c.name), ZOK::GetIdleState())) << c.name;
        // The log shows which error mesh was asked for, because that mesh is itself missing in
        // this setup and gets reported by name.
        const std::string variant = c.animated ? ZAD::kErrorAnimatedMesh : ZAD::kErrorStaticMesh;
        EXPECT_NE(log.find(variant), std::string::npos) << c.name << ": " << log;
    }
}

TEST_F(StateRenderDataTest, MessagesNameTheStateOrDefault)
{
    WriteMeshEntity("Box", "box.SMSH");
    LoadFolders();
    const struct {
        int state;
        const char* name;
    } cases[] = {
        {ZOK::GetIdleState(), "idle"},
        // The entity-level declaration's state has an empty name.
        {-1, "default"},
        // "walk" is registered but not a state of this entity: no record.
        {ZOK::GetStateIndex("walk"), "default"},
    };
    for (const auto& c : cases) {
        // The report below receives only the kind and name of the file. Entity and state come from
        // this context, which must be set beforehand and is replaced for each case.
        ZAD::SetStateLoadContext(Get("Box"), c.state);
        const std::string log = zadtest::LogOf([] { ZAD::ReportStateFileMissing("mesh", "gone.smsh"); });
        const std::string line =
            std::string("Entity 'Box': mesh file 'gone.smsh' for state '") + c.name + "' could not be loaded";
        EXPECT_NE(log.find(line), std::string::npos) << c.state << ": " << log;
    }
}

TEST_F(StateRenderDataTest, InvalidatedStatesLoadTheirFilesAgain)
{
    WriteMeshEntity("Box", "box.SMSH");
    LoadFolders();
    ZOK::Entity& e = Get("Box");
    // This extra reference keeps the first mesh alive through the first Invalidate, even though
    // that call asks for meshes to be released.
    ZUB::RCPtr<ZAD::IMesh> pOld = ZAD::GetStateRenderData(e, ZOK::GetIdleState(), true)->m_Lods[0].m_pMesh;
    // Eight floats per vertex and six vertices, so the vertex count tells the new file (6) from
    // the old mesh (3).
    WriteFile("M/box.SMSH", NativeMesh(1, std::vector<float>(8 * 6, 0.0f), {0, 1, 2, 3, 4, 5}));
    ZAD::StateRenderData::Invalidate(e, ZOK::GetIdleState(), true, true);
    EXPECT_FALSE(ZAD::IsStateRenderDataLoaded(e, ZOK::GetIdleState()));
    EXPECT_EQ(ZAD::StaticMeshFactory::GetCache()->Size(), 1u) << "the old mesh is still held here";
    // The data is fetched again after each Invalidate and the earlier pointer is not used any
    // more, since the state no longer counts as loaded.
    ZAD::StateRenderData* p = ZAD::GetStateRenderData(e, ZOK::GetIdleState(), true);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetVertexCount(), 3) << "a mesh held elsewhere stays cached";
    // With the last outside reference gone, the next Invalidate can empty the cache, and only then
    // is the changed file read.
    pOld = nullptr;
    ZAD::StateRenderData::Invalidate(e, ZOK::GetIdleState(), true, true);
    EXPECT_EQ(ZAD::StaticMeshFactory::GetCache()->Size(), 0u);
    p = ZAD::GetStateRenderData(e, ZOK::GetIdleState(), true);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetVertexCount(), 6);
}

// Invalidating without releasing meshes leaves them in their cache: the
// state is built again from the cached mesh, not from the changed file.
TEST_F(StateRenderDataTest, InvalidatingWithoutReleaseKeepsTheCachedMesh)
{
    WriteMeshEntity("Box", "box.SMSH");
    LoadFolders();
    ZOK::Entity& e = Get("Box");
    ASSERT_NE(ZAD::GetStateRenderData(e, ZOK::GetIdleState(), true), nullptr);
    WriteFile("M/box.SMSH", NativeMesh(1, std::vector<float>(8 * 6, 0.0f), {0, 1, 2, 3, 4, 5}));
    // Releasing materials must not touch the meshes, so both settings have to end the same. Each
    // round builds the state again, which gives the next Invalidate something to drop.
    for (const bool bReleaseMaterials : {false, true}) {
        ZAD::StateRenderData::Invalidate(e, ZOK::GetIdleState(), false, bReleaseMaterials);
        EXPECT_FALSE(ZAD::IsStateRenderDataLoaded(e, ZOK::GetIdleState()));
        EXPECT_EQ(ZAD::StaticMeshFactory::GetCache()->Size(), 1u) << bReleaseMaterials;
        ZAD::StateRenderData* p = ZAD::GetStateRenderData(e, ZOK::GetIdleState(), true);
        ASSERT_NE(p, nullptr);
        // Three vertices show that the cached mesh was used, as the file on disk now holds six.
        EXPECT_EQ(p->GetVertexCount(), 3) << bReleaseMaterials;
    }
}

} // namespace
