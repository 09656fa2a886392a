// Entity states that show animated meshes: skinned (".skmsh" with
// ".skanm") and vertex-animated (".vmsh" with ".vanm"), loaded by the state
// render data whatever the extension's letter case.
#include <gtest/gtest.h>

#include "ZAD/mesh/reSkinMeshObj.h"
#include "ZAD/mesh/reStateRenderData.h"
#include "ZAD/mesh/reVertexMesh.h"
#include "tests/ZAD/device/reTestDevice.h"
#include "tests/ZAD/mesh/reAnimMeshTestUtil.h"
#include "tests/ZAD/mesh/reEntityMeshTestUtil.h"

namespace {

// Each test names a mesh and an animation in an entity, loads the folders and asks for the render
// data of the entity's idle state. The fixture holds what the tests share: both mesh factories,
// running on the module's vertex and index buffers, and the mesh and animation files under M/.
// Matching pairs must arrive with the right type and duration; a mismatched skeleton must give
// error data and a log line.
class AnimStateTest : public meshtest::EntityMeshTest {
protected:
    void SetUp() override
    {
        meshtest::EntityMeshTest::SetUp();
        gfx::Device* pDevice = ZAD::RenderDevice::GetGfxDevice();
        ZAD::SkinMeshFactory::Init(pDevice, m_Module.m_pVertices.get(), m_Module.m_pIndices.get());
        ZAD::VertexMeshFactory::Init(pDevice, m_Module.m_pVertices.get(), m_Module.m_pIndices.get());
        WriteFile("M/bar.skmsh", meshtest::BarMesh());
        WriteFile("M/bend.SKANM", meshtest::BendAnim());
        WriteFile("M/sq.vmsh", meshtest::SquareMesh());
        WriteFile("M/slide.vanm", meshtest::SlideAnim(3, 900, false, 0.1f));
    }
    void TearDown() override
    {
        // The render data holds meshes and animations, so it goes before the factories, and the
        // base with the module's buffers goes last.
        ZAD::ReleaseAllStateRenderData();
        ZAD::VertexMeshFactory::Done();
        ZAD::SkinMeshFactory::Done();
        meshtest::EntityMeshTest::TearDown();
    }
};

TEST_F(AnimStateTest, StatesLoadTheirAnimatedMeshesAndAnimations)
{
    // "bar.SKMSH" and "slide.VANM" differ in case from the files on disk, so the file lookup must
    // ignore case too.
    const struct {
        const char* name;
        const char* mesh;
        const char* anim;
        int32_t type;
        int32_t duration;
    } cases[] = {
        {"Unit", "bar.SKMSH", "bend.SKANM", ZAD::kMeshSkinned, 1000},
        {"Flag", "sq.vmsh", "slide.VANM", ZAD::kMeshVertexAnimated, 900},
    };
    for (const auto& c : cases)
        WriteMeshEntity(c.name, c.mesh, "a.mtl.xml",
                        std::string(R"(<anim file=")") + c.anim + R"(" duration="10" looping="1"/>)");
    LoadFolders();
    for (const auto& c : cases) {
        ZAD::StateRenderData* p = ZAD::GetStateRenderData(Get(c.name), ZOK::GetIdleState(), true);
        ASSERT_NE(p, nullptr) << c.name;
        EXPECT_FALSE(p->IsErrorState()) << c.name;
        ASSERT_TRUE(p->m_Lods[0].m_pMesh) << c.name;
        EXPECT_EQ(p->m_Lods[0].m_pMesh->GetType(), c.type);
        ASSERT_TRUE(p->m_pAnim) << c.name;
        EXPECT_EQ(p->m_pAnim->GetType(), c.type);
        // The duration is the one stored in the animation file, 1000 or 900, not the 10 in the
        // entity's XML.
        EXPECT_EQ(p->m_pAnim->m_nDuration, c.duration);
    }
}

TEST_F(AnimStateTest, AnAnimationThatMissesTheMeshsBonesGivesTheErrorData)
{
    meshtest::Bytes b;
    // One frame of one track, "hand", which matches neither "Root" nor "Tip" of the bar.
    b.U32(ZAD::kSkinMeshAnimMagic).U32(3).U32(0).U32(1).U32(1).U32(1000).Fs({0, 0, 0, 1});
    meshtest::BoneRecord(b, "hand", -1, meshtest::TurnAndMove(0, 0, 0, 0));
    b.Fs(std::vector<float>(12, 0.0f));
    WriteFile("M/hand.skanm", b.s);
    WriteMeshEntity("Odd", "bar.skmsh", "a.mtl.xml", R"(<anim file="hand.skanm" duration="10"/>)");
    LoadFolders();
    const std::string log = zadtest::LogOf([&] {
        ZAD::StateRenderData* p = ZAD::GetStateRenderData(Get("Odd"), ZOK::GetIdleState(), true);
        // A failed ASSERT leaves only the lambda, so the log is still checked below.
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(p->IsErrorState());
    });
    EXPECT_NE(log.find("animation 'M/hand.skanm' don't match its mesh!"), std::string::npos) << log;
}

} // namespace
