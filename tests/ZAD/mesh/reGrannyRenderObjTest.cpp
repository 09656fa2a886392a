/*
 * Tests how a skinned mesh object is posed, from binding a mesh to drawing it. A two-bone bar and
 * a one-second bend are built in memory and loaded; a channel record starts the bend as a control
 * on the object. SetTime and UpdatePose then turn that control's clock, speed and weight into bone
 * matrices, kept in two copies for the device thread and the others. The first fixture checks
 * object state and matrices on the CPU, the second draws the bar and checks pixels. Both need
 * Granny::Init before meshes are loaded, and drop meshes and animations before Granny::Done.
 */
#include "ZAD/mesh/reGrannyRenderObj.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reRenderState.h"
#include "ZAD/mesh/reGrannyAnim.h"
#include "ZAD/mesh/reGrannyCore.h"
#include "ZAD/mesh/reGrannyMesh.h"
#include "ZAD/mesh/reGrannyRuntime.h"
#include "ZAD/objects/reGameRenderObj.h"
#include "ZAD/scene/reDeferredLists.h"
#include "ZAD/scene/reRenderQueue.h"
#include "ZAD/shaders/reMaterial.h"
#include "tests/Platform/Gfx/gfxTestUtil.h"
#include "tests/ZAD/mesh/reGrannyTestUtil.h"
#include "tests/ZAD/mesh/reMeshTestUtil.h"
#include "tests/ZAD/scene/reQueueTestUtil.h"

namespace {

using File = std::unique_ptr<ZAD::GrannyFileInfo>;

using grannytest::kPi;
using grannytest::kSKINNUVS;
using grannytest::TurnZ;

// A bar two units long along x, 0.2 wide, facing +z: the half from x 0 to
// 1 on bone "root", the half from 1 to 2 on bone "arm" (whose joint is at
// x 1), in the SKINNUVS float layout, under the model "model". With
// bArmFirst the mesh binds its bones in the other order than the skeleton
// holds them (vertex bone 0 is "arm").
File BarFile(size_t nExtraBones = 0, bool bArmFirst = false)
{
    ZAD::GrannyMesh16 m;
    m.m_Name = "bar";
    m.m_VertexType = ZAD::GrannyVF::GetFloatLayout(kSKINNUVS);
    // x 1 appears twice so that the halves share no vertices: vertices 0 to 3 belong to the root
    // half and 4 to 7 to the arm half. A bend therefore turns the arm rigidly instead of
    // stretching triangles across the joint.
    const float xs[4] = {0.0f, 1.0f, 1.0f, 2.0f};
    for (int i = 0; i < 4; ++i)
        for (float y : {-0.1f, 0.1f}) {
            grannytest::VertexBytes v;
            // The index counts in the mesh's binding list, not in the skeleton. In skeleton order
            // the root half (i below 2) gets 0 and the arm half 1; with bArmFirst the comparison
            // flips, so the root half gets 1, which is "root" in {"arm", "root"}.
            const uint8_t bone = (i < 2) == bArmFirst ? 1 : 0;
            // The fields must follow the order of the float layout chosen above, since the bytes
            // are appended raw. Each vertex has one bone with the full 255, so no blending between
            // bones blurs the expected positions.
            v.F({xs[i], y, 0.0f}).U8({255, 0, 0, 0}).U8({bone, 0, 0, 0}).F({0, 0, 1}).F({0, 0});
            m.m_Vertices.insert(m.m_Vertices.end(), v.b.begin(), v.b.end());
        }
    m.m_nVertexCount = 8;
    m.m_Indices = {0, 2, 1, 1, 2, 3, 4, 6, 5, 5, 6, 7};
    m.m_MaterialBindings = {0};
    m.m_BoneBindings = bArmFirst ? std::vector<std::string>{"arm", "root"} : std::vector<std::string>{"root", "arm"};
    std::vector<std::string> bones = {"root", "arm"};
    for (size_t i = 0; i < nExtraBones; ++i)
        bones.push_back("extra" + std::to_string(i));
    File f = grannytest::FileOf({m}, bones);
    f->m_Materials = {grannytest::MaterialOf(0, 0, 1)};
    // The joint sits one unit out from the root, and the inverse world matrix moves it back by the
    // same unit (element 12 is the x translation). At rest the two cancel and the vertices stay
    // where they were written.
    ZAD::GrannyBone& arm = f->m_Skeletons[0].m_Bones[1];
    arm.m_nParent = 0;
    arm.m_Local.m_Position[0] = 1.0f;
    arm.m_InverseWorld[12] = -1.0f;
    return f;
}

// One second: the arm turns from 0 to 90 degrees about z.
File BendFile(const char* szGroup = "model")
{
    File f = std::make_unique<ZAD::GrannyFileInfo>();
    ZAD::GrannyAnimation a;
    a.m_Name = "bend";
    a.m_Duration = 1.0f;
    ZAD::GrannyTrackGroup g;
    // The group has to carry the model's name for a control to be made, so another name here gives
    // an animation that loads but does not fit the bar.
    g.m_Name = szGroup;
    ZAD::GrannyTransformTrack arm;
    arm.m_Name = "arm";
    arm.m_Orientation.m_Times = {0.0f, 1.0f};
    // Each key is a quaternion of four floats, flattened one after another, so the two times go
    // with eight values. The root gets no track and stays at rest.
    for (float r : {0.0f, kPi / 2})
        for (float q : TurnZ(r))
            arm.m_Orientation.m_Values.push_back(q);
    g.m_Tracks = {arm};
    a.m_TrackGroups = {g};
    f->m_Animations = {a};
    return f;
}

// A mesh of another class, for the wrong-class message.
class OtherMesh : public ZAD::IMesh {
public:
    OtherMesh() { m_FileName = "other.msh"; }
    int32_t GetType() override { return ZAD::kMeshStatic; }
    ZAD::IRenderObj* CreateRenderObj() override { return nullptr; }
    int32_t GetVertexCount() override { return 0; }
    int32_t GetTriangleCount() override { return 0; }
    bool IsRigid() override { return true; }
};

// A channel record of the state, started at t0.
ZOK::AnimChannel Channel(int16_t nState, uint16_t nFlags = 0, int32_t t0 = 0)
{
    ZOK::AnimChannel c;
    c.m_nState = nState;
    c.m_nFlags = nFlags;
    c.m_nStart = t0;
    // The first speed time is set to the start as well, so that a ramp to m_tSpeed[1] is measured
    // from the start of the channel and not from time 0.
    c.m_tSpeed[0] = t0;
    return c;
}

} // namespace

class GrannyRenderObjTest : public meshtest::MeshFixture {
protected:
    void SetUp() override
    {
        meshtest::MeshFixture::SetUp();
        // Granny gets the buffer lists before the first load, because LoadMesh asks for buffers to
        // be built. The lists come from the base fixture and must already exist.
        ZAD::Granny::Init(m_pVertices.get(), m_pIndices.get(), 0);
        m_pBar = LoadMesh(BarFile());
        ASSERT_TRUE(m_pBar);
        m_pBend = new ZAD::GrannyAnim();
        ASSERT_TRUE(m_pBend->LoadFromInfo(BendFile(), "bend.gr2"));
    }
    void TearDown() override
    {
        // The switch is a global that one of the tests turns on, so it is put back for the tests
        // that follow. Mesh and animation are released while Granny is still up, and the base
        // fixture is torn down last.
        ZAD::g_GrannyUseLOD.m_nValue = 0;
        m_pBar = nullptr;
        m_pBend = nullptr;
        ZAD::Granny::Done();
        meshtest::MeshFixture::TearDown();
    }
    static ZUB::RCPtr<ZAD::GrannyMesh> LoadMesh(File f)
    {
        // A failed load gives null and the half-made mesh is freed with p. The name is the same
        // for whatever file is passed, which is why the refusal messages below quote 'bar.gr2'.
        ZUB::RCPtr<ZAD::GrannyMesh> p(new ZAD::GrannyMesh());
        return p->LoadFromInfo(std::move(f), "bar.gr2", ZAD::kGrannyBuildBuffers, 1) ? p : nullptr;
    }
    // Plays the bend on channel 0 of obj.
    void Play(ZAD::GrannyRenderObj& obj, const ZOK::AnimChannel& c, int32_t t, int32_t d = 0, bool bRestart = true)
    {
        // t is the time of the start and d the length of the cross-fade, both in milliseconds;
        // with d 0 the new control takes over at once.
        obj.SetSkeletalAnim(0, c, m_pBend.Get(), t, d, bRestart);
    }

    ZUB::RCPtr<ZAD::GrannyMesh> m_pBar;
    ZUB::RCPtr<ZAD::GrannyAnim> m_pBend;
};

TEST_F(GrannyRenderObjTest, TheSameMeshKeepsItsOperationsAndOtherClassesAreRefused)
{
    ZAD::GrannyRenderObj obj;
    obj.SetMesh(m_pBar);
    ASSERT_EQ(obj.GetRenderOpCount(), 1u);
    // The address is remembered because a rebuilt list would also have one operation; an equal
    // pointer shows that setting the same mesh again left the list alone.
    ZAD::IRenderOp* pOp = obj.GetRenderOp(0);
    obj.SetMesh(m_pBar);
    EXPECT_EQ(obj.GetRenderOp(0), pOp);

    ZUB::RCPtr<ZAD::IMesh> pOther(new OtherMesh());
    const std::string log = zadtest::LogOf([&] { obj.SetMesh(pOther); });
    EXPECT_NE(log.find("GrannyRenderObj::SetMesh(): wrong class of mesh('other.msh') specified, must be GrannyMesh!"),
              std::string::npos)
        << log;
    // A refused mesh does not leave the previous one in place: the object ends up with no mesh and
    // no operations.
    EXPECT_EQ(obj.GetRenderOpCount(), 0u);
    EXPECT_EQ(obj.GetMesh(), nullptr);
}

// The palette holds 128 bones and the poses 512: larger meshes are not
// taken, with a line saying why.
TEST_F(GrannyRenderObjTest, SkeletonsBeyondThePaletteOrThePosesAreRefused)
{
    // The bar brings two bones of its own, so 510 extra ones make exactly 512 and are taken, while
    // 511 make 513 and are refused. The binding counts 128 and 129 test the palette limit in the
    // same way.
    struct Case {
        size_t nExtraBones;
        int32_t nBindings; // 0: as loaded
        const char* szMessage;
    } cases[] = {{0, 0, nullptr},
                 {510, 0, nullptr},
                 {511, 0, "mesh 'bar.gr2' has 513 bones, at most 512 are supported!"},
                 {0, 128, nullptr},
                 {0, 129, "mesh 'bar.gr2' binds 129 bones in a sub-mesh, at most 128 are supported!"}};
    for (const Case& c : cases) {
        ZUB::RCPtr<ZAD::GrannyMesh> pMesh = LoadMesh(BarFile(c.nExtraBones));
        ASSERT_TRUE(pMesh);
        // The count is overwritten after loading, which reaches the palette limit without a file
        // that binds so many bones. It has to happen before SetMesh, where the limits are checked.
        if (c.nBindings)
            pMesh->GetSubMesh(0).m_nBoneBindingCount = c.nBindings;
        ZAD::GrannyRenderObj obj;
        const std::string log = zadtest::LogOf([&] { obj.SetMesh(pMesh); });
        SCOPED_TRACE(std::to_string(c.nExtraBones) + " " + std::to_string(c.nBindings));
        if (c.szMessage) {
            EXPECT_NE(log.find(c.szMessage), std::string::npos) << log;
            EXPECT_EQ(obj.GetMesh(), nullptr);
            EXPECT_EQ(obj.GetRenderOpCount(), 0u);
            // A caller that asks for the first operation anyway (the lights
            // of its game object) gets none.
            EXPECT_EQ(obj.GetRenderOp(0), nullptr);
        } else {
            EXPECT_EQ(obj.GetMesh(), pMesh.Get());
            ASSERT_TRUE(obj.GetAnimState());
            // The pose state covers the whole skeleton, not just the two bones the mesh binds: 2 +
            // 510 gives 512.
            EXPECT_EQ(obj.GetAnimState()->m_nBones, int32_t(2 + c.nExtraBones));
        }
    }
}

TEST_F(GrannyRenderObjTest, FindBoneLooksTheNameUp)
{
    ZAD::GrannyRenderObj obj;
    EXPECT_EQ(obj.FindBone("arm"), -1); // no mesh
    obj.SetMesh(m_pBar);
    // The lookup ignores case, so "ROOT" finds bone 0, and the result is a skeleton index. An
    // unknown name gives -1, the same as an object without a mesh.
    const struct {
        const char* szName;
        int32_t nBone;
    } cases[] = {{"arm", 1}, {"ROOT", 0}, {"leg", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(obj.FindBone(c.szName), c.nBone) << c.szName;
}

// A second start of the same state keeps its control with flag bit 1 and
// restarts it without. The first control carries a mark (a weight no start
// sets) so a new control is told apart from the kept one even when the
// allocator hands the freed control's address to the new one.
TEST_F(GrannyRenderObjTest, TheKeepFlagKeepsTheRunningControl)
{
    constexpr float kMark = 0.25f;
    for (uint16_t nFlags : {uint16_t(2), uint16_t(0)}) {
        ZAD::GrannyRenderObj obj;
        obj.SetMesh(m_pBar);
        Play(obj, Channel(3, nFlags), 0);
        ZAD::GrannyControl* pFirst = obj.GetAnimState()->m_Base.m_pControl;
        ASSERT_TRUE(pFirst);
        // The mark must be set after the first start and no pose update may run before it is read,
        // because UpdatePose writes the weight from the channel's own ramp and would wipe it out.
        ZAD::GrannySetControlWeight(pFirst, kMark);
        Play(obj, Channel(3, nFlags), 100);
        ZAD::GrannyControl* pSecond = obj.GetAnimState()->m_Base.m_pControl;
        ASSERT_TRUE(pSecond);
        if (nFlags == 2) {
            EXPECT_EQ(pSecond, pFirst);
            EXPECT_FLOAT_EQ(ZAD::GrannyGetControlWeight(pSecond), kMark);
        } else {
            EXPECT_FLOAT_EQ(ZAD::GrannyGetControlWeight(pSecond), 1.0f) << "the restart made a new control";
        }
        // With a fade length of 0 nothing is left fading out, whether the control was kept or
        // replaced.
        EXPECT_EQ(obj.GetAnimState()->m_Base.m_pFading, nullptr);
    }
}

TEST_F(GrannyRenderObjTest, ACrossFadeSharesTheWeightAndThenFreesTheOldControl)
{
    ZAD::GrannyRenderObj obj;
    obj.SetMesh(m_pBar);
    // The first start also asks for a fade, but there is no earlier control to fade from. It just
    // supplies the control that the second start pushes into m_pFading.
    Play(obj, Channel(1), 0, 300);
    ZAD::GrannyControl* pOld = obj.GetAnimState()->m_Base.m_pControl;
    Play(obj, Channel(2, 0, 1000), 1000, 300);
    // A reference to the live channel, so the checks after each UpdatePose see the new state and
    // not a copy taken here.
    const ZAD::GrannyRenderObj::Channel& c = obj.GetAnimState()->m_Base;
    ASSERT_EQ(c.m_pFading, pOld);
    ASSERT_TRUE(c.m_pControl && c.m_pControl != pOld);
    // The fade runs from 1000 to 1300. At 1150 it has done 150 of 300 ms, so the new control has
    // weight 0.5 and the old one the remaining 0.5.
    obj.SetTime(1150);
    obj.UpdatePose();
    EXPECT_FLOAT_EQ(ZAD::GrannyGetControlWeight(c.m_pControl), 0.5f);
    EXPECT_FLOAT_EQ(ZAD::GrannyGetControlWeight(c.m_pFading), 0.5f);
    // At exactly 1300 the fade counts as finished: the old control is gone, the duration is back
    // to 0 and the new control carries the full weight.
    obj.SetTime(1300);
    obj.UpdatePose();
    EXPECT_EQ(c.m_pFading, nullptr);
    EXPECT_EQ(c.m_nFadeDuration, 0);
    EXPECT_FLOAT_EQ(ZAD::GrannyGetControlWeight(c.m_pControl), 1.0f);
}

// Speed and weight ramp linearly; a channel playing backwards starts at
// duration - phase and runs at a negative speed.
TEST_F(GrannyRenderObjTest, RampsAndDirectionSetTheControl)
{
    struct Case {
        const char* szWhat;
        ZOK::AnimChannel c;
        int32_t t;
        // A negative fRawClock means the raw clock is not checked for that case; it cannot be
        // mistaken for an expected value, as those here are 0.25 and 0.75.
        float fSpeed, fWeight, fRawClock;
    };
    ZOK::AnimChannel speedRamp = Channel(1);
    // Speeds are percentages added to normal speed. The ramp goes from 0 to 100 over 1000 ms, so
    // at 500 it stands at 50 and the control runs at 1.5.
    speedRamp.m_nSpeed[1] = 100;
    speedRamp.m_tSpeed[1] = 1000;
    ZOK::AnimChannel weightRamp = Channel(1);
    // Weights work the same way: halfway to -60 is -30, which leaves a weight of 0.7.
    weightRamp.m_nWeight[1] = -60;
    weightRamp.m_tWeight[1] = 1000;
    ZOK::AnimChannel forwards = Channel(1);
    // A phase of 250 starts this one-second animation at 0.25. Reversed, the start is 1 - 0.25 =
    // 0.75 and the speed -1.
    forwards.m_nPhase = 250;
    ZOK::AnimChannel backwards = forwards;
    backwards.m_nFlags = ZOK::eReverse;
    const Case cases[] = {{"speed ramp", speedRamp, 500, 1.5f, 1.0f, -1.0f},
                          {"weight ramp", weightRamp, 500, 1.0f, 0.7f, -1.0f},
                          {"forwards", forwards, 0, 1.0f, 1.0f, 0.25f},
                          {"backwards", backwards, 0, -1.0f, 1.0f, 0.75f}};
    for (const Case& c : cases) {
        ZAD::GrannyRenderObj obj;
        obj.SetMesh(m_pBar);
        Play(obj, c.c, 0);
        ZAD::GrannyControl* p = obj.GetAnimState()->m_Base.m_pControl;
        ASSERT_TRUE(p) << c.szWhat;
        // The raw clock is read straight after the start, because later time updates move it on by
        // the speed.
        if (c.fRawClock >= 0.0f) {
            EXPECT_FLOAT_EQ(ZAD::GrannyGetControlRawLocalClock(p), c.fRawClock) << c.szWhat;
        }
        obj.SetTime(c.t);
        obj.UpdatePose();
        EXPECT_FLOAT_EQ(ZAD::GrannyGetControlSpeed(p), c.fSpeed) << c.szWhat;
        EXPECT_FLOAT_EQ(ZAD::GrannyGetControlWeight(p), c.fWeight) << c.szWhat;
    }
}

TEST_F(GrannyRenderObjTest, LevelOfDetailSamplingOnlyWhenSwitchedOn)
{
    ZAD::GrannyRenderObj obj;
    obj.SetMesh(m_pBar);
    Play(obj, Channel(1), 0);
    obj.SetOpsViewerDistance(1.0e6f);
    for (int nUse : {0, 1}) {
        ZAD::g_GrannyUseLOD.m_nValue = nUse;
        // The counter is static, shared by all objects, so each round looks at its growth: 0 with
        // the switch off, 1 with it on.
        const int64_t n = ZAD::GrannyRenderObj::GetLodSampleCount();
        // The time differs between the rounds (100, then 101), so the second update is not asked
        // for a moment already posed.
        obj.SetTime(100 + nUse);
        obj.UpdatePose();
        EXPECT_EQ(ZAD::GrannyRenderObj::GetLodSampleCount() - n, nUse);
    }
}

TEST_F(GrannyRenderObjTest, AnAnimationWithoutTheModelsTrackGroupMakesNoControl)
{
    ZUB::RCPtr<ZAD::GrannyAnim> pOther(new ZAD::GrannyAnim());
    ASSERT_TRUE(pOther->LoadFromInfo(BendFile("somebody"), "other.gr2"));
    ZAD::GrannyRenderObj obj;
    obj.SetMesh(m_pBar);
    const std::string log = zadtest::LogOf([&] { obj.SetSkeletalAnim(0, Channel(1), pOther.Get(), 0, 0, true); });
    EXPECT_NE(log.find("GrannyRenderObj::SetAnim: unable to find the corresponding track group for model 'model' "
                       "in animation 'other.gr2'!"),
              std::string::npos)
        << log;
    // Failing to find the group leaves the channel empty, with no control and state -1, as if
    // nothing had been started.
    EXPECT_EQ(obj.GetAnimState()->m_Base.m_pControl, nullptr);
    EXPECT_EQ(obj.GetAnimState()->m_Base.m_Params.m_nState, -1);
}

// The device thread writes and reads copy [parity], other threads copy
// [1 - parity]; the flip of the frame swaps them.
TEST_F(GrannyRenderObjTest, EachThreadUsesItsParityCopy)
{
    ASSERT_TRUE(ZAD::RenderDevice::IsDeviceThread());
    ZAD::GrannyRenderObj obj;
    obj.SetMesh(m_pBar);
    // Played once, the bend holds its last frame at 1000 ms. A looping channel would wrap to the
    // first frame there, and the two copies would look alike.
    Play(obj, Channel(1, ZOK::kChannelNoLoop), 0);
    const ZAD::GrannyRenderObj::AnimState& a = *obj.GetAnimState();
    // The parity is read before the two updates and not again, so the copies keep their meaning
    // below even after the flip.
    const int nParity = ZAD::Granny::GetParity();
    obj.SetTime(1000); // bent: the arm's x axis along y
    obj.UpdatePose();
    // This second update runs on a thread that is not the device thread and so lands in the other
    // copy. The join makes its writes complete before they are read here.
    std::thread([&] {
        obj.SetTime(0); // straight
        obj.UpdatePose();
    }).join();
    // Each bone takes 12 floats, three rows of four, so the arm starts at 12. Elements 12 and 16
    // are the x and y parts of its x axis: (0, 1) when bent by 90 degrees, (1, 0) when straight.
    const float* pDevice = a.m_Matrices[nParity].data();
    const float* pOther = a.m_Matrices[1 - nParity].data();
    EXPECT_NEAR(pDevice[12], 0.0f, 1e-4f);
    EXPECT_NEAR(pDevice[16], 1.0f, 1e-4f);
    EXPECT_NEAR(pOther[12], 1.0f, 1e-4f);
    EXPECT_NEAR(pOther[16], 0.0f, 1e-4f);
    EXPECT_EQ(obj.GetBoneMatrices(), pDevice);
    // This call flips the parity. The device thread then gets the copy that the other thread
    // filled, without any new pose being made.
    ZAD::GrannyRenderObj::UpdateLodError();
    EXPECT_EQ(obj.GetBoneMatrices(), pOther);
}

TEST_F(GrannyRenderObjTest, PendingBoneUpdatesRunOnceAndSkipDestroyedObjects)
{
    // Held by pointer so it can be destroyed while its update is still queued; the flush must pass
    // over that entry and still reach obj behind it.
    auto pGone = std::make_unique<ZAD::GrannyRenderObj>();
    pGone->SetMesh(m_pBar);
    ZAD::GrannyRenderObj obj;
    obj.SetMesh(m_pBar);
    Play(obj, Channel(1, ZOK::kChannelNoLoop), 0);
    // The time is set without calling UpdatePose, which leaves posing the bent arm to the queued
    // update.
    obj.SetTime(1000);
    ZAD::Granny::QueueBoneUpdate(pGone.get());
    ZAD::Granny::QueueBoneUpdate(&obj);
    pGone.reset();
    ZAD::Granny::FlushPendingBoneUpdates();
    EXPECT_EQ(ZAD::Granny::GetPendingBoneUpdateCount(), 0u);
    EXPECT_NEAR(obj.GetBoneMatrices()[16], 1.0f, 1e-4f);
}

// The GPU side: the bar drawn with the mesh effect, seen from above; the
// arm's pixels follow the bone.
class GrannyRenderObjGl : public queuetest::QueueFixture {
protected:
    static constexpr int kSize = 128;

    bool StartScene()
    {
        if (!Start(gfx::BackendKind::Gl, kSize, kSize))
            return false;
        // The shader is copied from the source tree into the fixture's temporary folder, under the
        // same relative name that CompileFromSource is given below.
        std::ifstream in(std::string(VELLORA_DATA_DIR) + "/../Src/GameData/shaders/ZAD/MeshShader.fx",
                         std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        m_Tmp.Write("shaders/ZAD/MeshShader.fx", ss.str());
        // This fixture does not derive from the mesh fixture, so it makes its own buffer lists.
        // They have to exist before Granny::Init and outlive the meshes built in them.
        m_pVertices = std::make_unique<ZAD::VertexBufferChunkedList>(1u << 16);
        m_pIndices = std::make_unique<ZAD::IndexBufferChunkedList>(1u << 14);
        ZAD::Granny::Init(m_pVertices.get(), m_pIndices.get(), 0);
        m_pBar = new ZAD::GrannyMesh();
        EXPECT_TRUE(m_pBar->LoadFromInfo(BarFile(), "bar.gr2", ZAD::kGrannyBuildBuffers, 1));
        m_pArmFirstBar = new ZAD::GrannyMesh();
        EXPECT_TRUE(m_pArmFirstBar->LoadFromInfo(BarFile(0, true), "armfirst.gr2", ZAD::kGrannyBuildBuffers, 1));
        m_pBend = new ZAD::GrannyAnim();
        EXPECT_TRUE(m_pBend->LoadFromInfo(BendFile(), "bend.gr2"));
        ZAD::ShaderDefines defines;
        // The vertex type plus one goes into the bits from 7 up, and bit 12 is set beside it. The
        // type has to be the one BarFile builds its vertices with.
        defines.m_nB = uint32_t(kSKINNUVS + 1) << 7 | 1u << 12;
        m_pShader = new ZAD::Shader();
        EXPECT_TRUE(m_pShader->CompileFromSource("shaders/ZAD/MeshShader.fx", 3, defines));
        // The current state is a global pointer to a member of this fixture, so TearDown clears it
        // before the member goes away.
        ZAD::SetCurrentRenderState(&m_State);
        // The camera looks at x 1, y 0.5 from five units away. With a view angle of 0.8 it sees
        // about 2.1 units to each side, enough for the straight bar and the raised arm.
        m_View = gfx::LookAtLH(gfx::Vec3{1.0f, 0.5f, 5.0f}, gfx::Vec3{1.0f, 0.5f, 0.0f}, gfx::Vec3{0, 1, 0});
        m_Proj = gfx::PerspectiveFovLH(0.8f, 1.0f, 0.1f, 50.0f);
        m_State.SetMatrix(ZAD::kMatView, m_View);
        m_State.SetMatrix(ZAD::kMatProjection, m_Proj);
        m_State.SetVector(ZAD::kVecSunDirWorld, gfx::Vec4{0.0f, 0.0f, -1.0f, 0.0f});
        m_State.SetVector(ZAD::kVecSunColor, gfx::Vec4{0.7f, 0.7f, 0.6f, 1.0f});
        m_State.SetVector(ZAD::kVecSkyColor, gfx::Vec4{0.15f, 0.15f, 0.2f, 1.0f});
        // DrawBar draws operation 0 and nothing else, so each bar must consist of a single
        // sub-mesh for the picture to show all of it.
        return m_pBar->GetSubMeshCount() == 1 && m_pArmFirstBar->GetSubMeshCount() == 1;
    }
    void TearDown() override
    {
        ZAD::SetCurrentRenderState(nullptr);
        // Shader, meshes and animation are released first, then Granny is shut down, and after
        // that the buffer lists it was given are freed.
        m_pShader = nullptr;
        m_pBar = nullptr;
        m_pArmFirstBar = nullptr;
        m_pBend = nullptr;
        ZAD::Granny::Done();
        m_pVertices.reset();
        m_pIndices.reset();
        queuetest::QueueFixture::TearDown();
    }
    // The bar posed at time t of the bend started at 0 (played once).
    std::vector<uint32_t> DrawBar(int32_t t, ZAD::GrannyMesh* pBar)
    {
        // A fresh game object for each picture, so no control or pose from an earlier time or the
        // other bar carries over.
        ZAD::GameRenderObj g(nullptr, 0);
        g.SetMesh(ZUB::RCPtr<ZAD::IMesh>(pBar));
        g.SetClassColor(0xC0E080u);
        auto* pObj = static_cast<ZAD::GrannyRenderObj*>(g.GetInner());
        // An EXPECT, since ASSERT cannot be used in a function that returns a value. The null
        // check then returns an empty picture, which the caller's size check catches.
        EXPECT_TRUE(pObj && pObj->GetTypeId() == ZAD::kRoGrannyRenderObj);
        if (!pObj)
            return {};
        pObj->SetSkeletalAnim(0, Channel(1, ZOK::kChannelNoLoop), m_pBend.Get(), 0, 0, true);
        // The time is set on the outer object while the animation was started on the inner one, so
        // the outer object has to hand the time on for the arm to move.
        g.SetTime(t);
        return queuetest::DrawOnce(g, *pObj, *pObj->GetRenderOp(0), m_pShader.Get());
    }
    // Whether the pixel under the world point (z = 0) is lit.
    bool Covered(const std::vector<uint32_t>& px, float x, float y) const
    {
        // Maps -1..1 to columns and, with y turned over, to rows: the point (1, 0.5) the camera
        // looks at lands at column 64, row 64. The point must project inside the picture, as the
        // index is used as it is.
        const gfx::Vec3 ndc = gfx::TransformCoord(gfx::Vec3{x, y, 0.0f}, gfx::Multiply(m_View, m_Proj));
        const int col = int((ndc.x * 0.5f + 0.5f) * kSize), row = int((0.5f - ndc.y * 0.5f) * kSize);
        // Alpha is masked off and any other colour than black counts as lit, so this depends on a
        // black background.
        return (px[size_t(row) * kSize + size_t(col)] & 0xFFFFFFu) != 0;
    }

    ZAD::RenderState m_State;
    gfx::Mat4 m_View, m_Proj;
    ZUB::RCPtr<ZAD::Shader> m_pShader;
    ZUB::RCPtr<ZAD::GrannyMesh> m_pBar;
    ZUB::RCPtr<ZAD::GrannyMesh> m_pArmFirstBar;
    ZUB::RCPtr<ZAD::GrannyAnim> m_pBend;
    std::unique_ptr<ZAD::VertexBufferChunkedList> m_pVertices;
    std::unique_ptr<ZAD::IndexBufferChunkedList> m_pIndices;
};

// Straight at 0; at the end (played once) the arm stands along +y from the
// joint at x 1; at half time it points at 45 degrees. The same whether the
// mesh binds its bones in the skeleton's order or in another.
TEST_F(GrannyRenderObjGl, TheArmFollowsItsRotatedBone)
{
    if (!StartScene()) {
        // Without OpenGL the test is skipped, unless the run demands it; then it fails, so the
        // missing check cannot go unnoticed.
        if (gfxtest::GlRequired())
            FAIL() << "OpenGL is required (ZAD_REQUIRE_GL=1) but the device cannot be made";
        GTEST_SKIP() << "no OpenGL through EGL here";
    }
    // The point 0.8 out along an arm at 45 degrees: about 0.57 in x and in y from the joint. The
    // other arm points are also 0.8 from the joint, far outside the arm's half width of 0.1 in the
    // wrong poses.
    const float d = 0.8f * std::sqrt(0.5f);
    const struct {
        int32_t t;
        std::vector<std::pair<float, float>> lit, dark;
    } cases[] = {{0, {{0.5f, 0.0f}, {1.8f, 0.0f}}, {{1.0f, 0.8f}}},
                 {1000, {{0.5f, 0.0f}, {1.0f, 0.8f}}, {{1.8f, 0.0f}, {1.0f + d, d}}},
                 {500, {{0.5f, 0.0f}, {1.0f + d, d}}, {{1.8f, 0.0f}, {1.0f, 0.8f}}}};
    for (ZAD::GrannyMesh* pBar : {m_pBar.Get(), m_pArmFirstBar.Get()})
        for (const auto& c : cases) {
            const char* szOrder = pBar == m_pBar.Get() ? "skeleton order" : "arm first";
            const std::vector<uint32_t> px = DrawBar(c.t, pBar);
            // Must stop the test on failure, because Covered indexes the picture without looking
            // at its size.
            ASSERT_EQ(px.size(), size_t(kSize * kSize));
            for (auto [x, y] : c.lit)
                EXPECT_TRUE(Covered(px, x, y)) << szOrder << ", " << c.t << " at " << x << ", " << y;
            for (auto [x, y] : c.dark)
                EXPECT_FALSE(Covered(px, x, y)) << szOrder << ", " << c.t << " at " << x << ", " << y;
        }
}
