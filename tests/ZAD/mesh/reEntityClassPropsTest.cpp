// What an entity's classes say about its rendering: the CDTObject mark and
// the priority value its materials take in thousandths.
#include <gtest/gtest.h>

#include <string>

#include "ZAD/mesh/reStateRenderData.h"
#include "ZAD/shaders/reMaterial.h"
#include "ZOK/objects/geObjectClass.h"
#include "tests/ZAD/mesh/reEntityMeshTestUtil.h"
#include "tests/ZOK/objects/geClassTableScript.h"

namespace {

// Object <- CDTObject <- Crate (entity Box, priority 500) and Object <-
// Rock (entity Other, priority unset: -1), built the scripts' way.
const std::string kClasses = std::string(ZOKTest::kClassTableScript) + R"(
define("Object", {}, {})
define("CDTObject", {"Object"}, {Object = true})
define("Crate", {"CDTObject"}, {CDTObject = true, Object = true}, {entity = "Box", dtm_priority_modifier = 500})
define("Rock", {"Object"}, {Object = true}, {entity = "Other", dtm_priority_modifier = -1})
)";

// Ties the classes of kClasses to two entities on disk. Box is reached through Crate, whose parent
// is CDTObject, while Other is reached through Rock, which descends from Object alone.
class EntityClassProps : public meshtest::EntityMeshTest {
protected:
    void SetUp() override
    {
        meshtest::EntityMeshTest::SetUp();
        WriteMeshEntity("Box", "box.SMSH");
        WriteFile("M/b.mtl.xml", R"(<Material><Shader Name="shaders/ZAD/MeshShader.fx"/></Material>)");
        // Gives Other a material file of its own. The two classes ask for different priorities, so
        // the entities must not name the same material.
        WriteMeshEntity("Other", "box.SMSH", "b.mtl.xml");
        LoadFolders();
        // The entities are loaded before the class table that names them, and the manager is
        // installed before ReloadClassTable fills it from the script.
        RunScript(kClasses.c_str());
        ZOK::SetStaticClassManager(ZOK::CreateStaticClassManager());
        ZOK::ReloadClassTable();
    }
    void TearDown() override
    {
        // Releases the render data while the classes and entities behind it still exist.
        ZAD::ReleaseAllStateRenderData();
        ZOK::ClearClasses();
        meshtest::EntityMeshTest::TearDown();
    }
};

TEST_F(EntityClassProps, ClassesMarkTheirEntitiesAndScaleTheirMaterials)
{
    ZAD::StateRenderData* pBox = ZAD::GetStateRenderData(Get("Box"), ZOK::GetIdleState(), true);
    ZAD::StateRenderData* pOther = ZAD::GetStateRenderData(Get("Other"), ZOK::GetIdleState(), true);
    ASSERT_TRUE(pBox && pOther);
    const ZAD::EntityClassProperties box = ZAD::GetEntityClassProperties(&Get("Box"));
    const ZAD::EntityClassProperties other = ZAD::GetEntityClassProperties(&Get("Other"));
    EXPECT_TRUE(box.m_bCDTObject);
    EXPECT_EQ(box.m_nPriority, 500);
    EXPECT_FALSE(other.m_bCDTObject);
    EXPECT_EQ(other.m_nPriority, 1000) << "-1 reads as 1000";
    // These checks stop the test before it indexes an empty list or follows a null material.
    ASSERT_FALSE(pBox->m_Lods.empty());
    ASSERT_FALSE(pBox->m_Lods[0].m_Materials.empty());
    ASSERT_TRUE(pBox->m_Lods[0].m_Materials[0].m_pMaterial);
    // Crate's dtm_priority_modifier of 500, in thousandths, gives 500 / 1000 = 0.5.
    EXPECT_FLOAT_EQ(pBox->m_Lods[0].m_Materials[0].m_pMaterial->GetPriorityScale(), 0.5f);
}

} // namespace
