// Game objects in a realm whose entity "Box" shows a 3-vertex mesh when
// idle, a 6-vertex one when walking and a missing file when broken; the
// class "BoxObject" uses it.
#pragma once

#include <vector>

#include "ZAD/mesh/reStateRenderData.h"
#include "ZOK/objects/geEntity.h"
#include "tests/ZAD/mesh/reEntityMeshTestUtil.h"
#include "tests/ZOK/objects/geObjectTestUtil.h"

namespace meshtest {

class BoxObjectTest : public ZOKTest::ObjectTest {
protected:
    void SetUp() override
    {
        ZOKTest::ObjectTest::SetUp();
        m_Module.Start();
        WriteFile("M/a.mtl.xml", R"(<Material><Shader Name="shaders/ZAD/MeshShader.fx"/></Material>)");
        WriteFile("M/idle.smsh", NativeMesh(1, Triangle1(), {0, 1, 2}));
        WriteFile("M/walk.smsh", NativeMesh(1, std::vector<float>(48, 0.0f), {0, 1, 2, 3, 4, 5}));
        WriteEntity("Box", R"(<entity path="M">
            <state id="idle"><mesh file="idle.smsh"/><material id="a" file="a.mtl.xml"/></state>
            <state id="walk"><mesh file="walk.smsh"/><material id="a" file="a.mtl.xml"/></state>
            <state id="broken"><mesh file="gone.smsh"/><material id="a" file="a.mtl.xml"/></state></entity>)");
        LoadFolders();
        ZOKTest::DefineClass("BoxObject", 0, &Get("Box"));
    }
    // Loads the entity folder again with the entities a test wrote after the
    // set-up: the earlier load's entities are released first (loading over
    // them would leak them) and "BoxObject" is defined anew.
    void ReloadEntities()
    {
        ZAD::ReleaseAllStateRenderData();
        ZOK::EntityManager::Done();
        LoadFolders();
        ZOKTest::DefineClass("BoxObject", 0, &Get("Box"));
    }
    void TearDown() override
    {
        ZAD::ReleaseAllStateRenderData();
        m_Module.StopMeshes();
        ZOKTest::ObjectTest::TearDown();
        m_Module.StopDevice();
    }

    MeshModule m_Module;
};

} // namespace meshtest
