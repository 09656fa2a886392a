// Entity fixtures of the mesh tests: entities over a temporary folder
// (with the script host), a recording device, the static-mesh module and a
// material cache; "M/a.mtl.xml" and the triangle "M/box.SMSH" are written.
#pragma once

#include <memory>
#include <string>

#include "ZAD/device/reIndexBufferList.h"
#include "ZAD/device/reVertexBufferList.h"
#include "ZAD/mesh/reGrannyCore.h"
#include "ZAD/mesh/reStateRenderData.h"
#include "ZAD/mesh/reStaticMesh.h"
#include "ZAD/shaders/reMaterial.h"
#include "tests/ZAD/device/reTestDevice.h"
#include "tests/ZAD/mesh/reMeshTestUtil.h"
#include "tests/ZOK/objects/geEntityTestUtil.h"

namespace meshtest {

// A recording device, the static-mesh and ".gr2" modules over shared
// chunked buffers and a material cache. The meshes stop before the device, which tests
// holding game objects stop only after their objects are gone.
struct MeshModule {
    void Start()
    {
        zadtest::ResetOptions();
        ZAD::SetGfxSettings(zadtest::NullSettings());
        m_pDevice = std::make_unique<ZAD::RenderDevice>();
        ASSERT_TRUE(m_pDevice->Init(256, 256, 0, 0));
        m_pVertices = std::make_unique<ZAD::VertexBufferChunkedList>(1u << 18);
        m_pIndices = std::make_unique<ZAD::IndexBufferChunkedList>(1u << 16);
        ZAD::StaticMeshFactory::Init(ZAD::RenderDevice::GetGfxDevice(), m_pVertices.get(), m_pIndices.get());
        ZAD::Granny::Init(m_pVertices.get(), m_pIndices.get(), 0);
        m_pMaterials = std::make_unique<ZAD::MaterialCache>();
        ZAD::SetMaterialCache(m_pMaterials.get());
    }
    void StopMeshes()
    {
        ZAD::SetMaterialCache(nullptr);
        m_pMaterials.reset();
        ZAD::Granny::Done();
        ZAD::StaticMeshFactory::Done();
        m_pVertices.reset();
        m_pIndices.reset();
    }
    void StopDevice()
    {
        m_pDevice.reset();
        ZAD::SetGfxSettings(ZAD::GfxSettings());
    }

    std::unique_ptr<ZAD::RenderDevice> m_pDevice;
    std::unique_ptr<ZAD::VertexBufferChunkedList> m_pVertices;
    std::unique_ptr<ZAD::IndexBufferChunkedList> m_pIndices;
    std::unique_ptr<ZAD::MaterialCache> m_pMaterials;
};

// Entities over a temporary folder, a recording device, the static-mesh
// module and a material cache.
class EntityMeshTest : public ZOKTest::EntityTest {
protected:
    void SetUp() override
    {
        ZOKTest::EntityTest::SetUp();
        m_Module.Start();
        WriteFile("M/a.mtl.xml", R"(<Material><Shader Name="shaders/ZAD/MeshShader.fx"/></Material>)");
        WriteFile("M/box.SMSH", meshtest::NativeMesh(1, meshtest::Triangle1(), {0, 1, 2}));
    }
    void TearDown() override
    {
        ZAD::ReleaseAllStateRenderData();
        ZOK::EntityManager::Done();
        m_Module.StopMeshes();
        m_Module.StopDevice();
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

    MeshModule m_Module;
};

} // namespace meshtest
