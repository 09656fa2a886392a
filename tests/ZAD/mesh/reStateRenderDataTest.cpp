#include "ZAD/mesh/reStateRenderData.h"

#include <gtest/gtest.h>

#include <memory>

#include "ZAD/device/reIndexBufferList.h"
#include "ZAD/device/reVertexBufferList.h"
#include "ZAD/mesh/reStaticMesh.h"
#include "ZAD/shaders/reMaterial.h"
#include "tests/ZAD/device/reTestDevice.h"
#include "tests/ZAD/mesh/reMeshTestUtil.h"
#include "tests/ZOK/objects/geEntityTestUtil.h"

namespace {

using meshtest::NativeMesh;
using meshtest::Triangle1;

// Entities over a temporary folder, a recording device, the static-mesh
// module and a material cache.
class StateRenderDataTest : public ZOKTest::EntityTest {
protected:
    void SetUp() override
    {
        ZOKTest::EntityTest::SetUp();
        zadtest::ResetOptions();
        ZAD::SetGfxSettings(zadtest::NullSettings());
        m_pDevice = std::make_unique<ZAD::RenderDevice>();
        ASSERT_TRUE(m_pDevice->Init(256, 256, 0, 0));
        m_pVertices = std::make_unique<ZAD::VertexBufferChunkedList>(1u << 18);
        m_pIndices = std::make_unique<ZAD::IndexBufferChunkedList>(1u << 16);
        ZAD::StaticMeshFactory::Init(ZAD::RenderDevice::GetGfxDevice(), m_pVertices.get(), m_pIndices.get());
        m_pMaterials = std::make_unique<ZAD::MaterialCache>();
        ZAD::SetMaterialCache(m_pMaterials.get());
        WriteFile("M/a.mtl.xml", R"(<Material><Shader Name="shaders/ZAD/MeshShader.fx"/></Material>)");
        WriteFile("M/box.SMSH", NativeMesh(1, Triangle1(), {0, 1, 2}));
    }
    void TearDown() override
    {
        ZAD::ReleaseAllStateRenderData();
        ZOK::EntityManager::Done();
        ZAD::SetMaterialCache(nullptr);
        m_pMaterials.reset();
        ZAD::StaticMeshFactory::Done();
        m_pVertices.reset();
        m_pIndices.reset();
        m_pDevice.reset();
        ZAD::SetGfxSettings(ZAD::GfxSettings());
        ZOKTest::EntityTest::TearDown();
    }
    // An entity named n whose idle state shows the mesh with the material.
    void WriteMeshEntity(const std::string& n, const std::string& mesh, const std::string& material = "a.mtl.xml",
                         const std::string& extra = "")
    {
        WriteEntity(n, R"(<entity path="M"><mesh_description id="m"><mesh file=")" + mesh +
                           R"("/><material id="a" file=")" + material +
                           R"("/></mesh_description><state id="idle"><mesh_ref ref="m"/>)" + extra + "</state></entity>");
    }

    std::unique_ptr<ZAD::RenderDevice> m_pDevice;
    std::unique_ptr<ZAD::VertexBufferChunkedList> m_pVertices;
    std::unique_ptr<ZAD::IndexBufferChunkedList> m_pIndices;
    std::unique_ptr<ZAD::MaterialCache> m_pMaterials;
};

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
        const std::string log = zadtest::LogOf([&] {
            ZAD::StateRenderData* p = ZAD::GetStateRenderData(Get(c.name), ZOK::GetIdleState(), true);
            ASSERT_NE(p, nullptr) << c.name;
            EXPECT_TRUE(p->IsErrorState()) << c.name;
            EXPECT_EQ(p->m_nLodCount, 1);
        });
        EXPECT_TRUE(ZAD::IsErrorState(Get(c.name), ZOK::GetIdleState())) << c.name;
        const std::string variant = c.animated ? ZAD::kErrorAnimatedMesh : ZAD::kErrorStaticMesh;
        EXPECT_NE(log.find(variant), std::string::npos) << c.name << ": " << log;
    }
}

TEST_F(StateRenderDataTest, InvalidatedStatesLoadTheirFilesAgain)
{
    WriteMeshEntity("Box", "box.SMSH");
    LoadFolders();
    ZOK::Entity& e = Get("Box");
    ZUB::RCPtr<ZAD::IMesh> pOld = ZAD::GetStateRenderData(e, ZOK::GetIdleState(), true)->m_Lods[0].m_pMesh;
    WriteFile("M/box.SMSH", NativeMesh(1, std::vector<float>(8 * 6, 0.0f), {0, 1, 2, 3, 4, 5}));
    ZAD::StateRenderData::Invalidate(e, ZOK::GetIdleState(), true, true);
    EXPECT_FALSE(ZAD::IsStateRenderDataLoaded(e, ZOK::GetIdleState()));
    EXPECT_EQ(ZAD::StaticMeshFactory::GetCache()->Size(), 1u) << "the old mesh is still held here";
    ZAD::StateRenderData* p = ZAD::GetStateRenderData(e, ZOK::GetIdleState(), true);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetVertexCount(), 3) << "a mesh held elsewhere stays cached";
    pOld = nullptr;
    ZAD::StateRenderData::Invalidate(e, ZOK::GetIdleState(), true, true);
    EXPECT_EQ(ZAD::StaticMeshFactory::GetCache()->Size(), 0u);
    p = ZAD::GetStateRenderData(e, ZOK::GetIdleState(), true);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetVertexCount(), 6);
}

} // namespace
