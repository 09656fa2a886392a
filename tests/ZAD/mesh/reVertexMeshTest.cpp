/*
 * Checks meshes animated by blending stored vertex frames, from choosing a place in the animation
 * to the drawn picture. A clock is turned into a segment, the stretch between two neighbouring
 * frames, and a tween within it; each segment's vertices hold both frames, so drawing needs just a
 * vertex offset and the tween. The tests cover that arithmetic, the built bytes, loading and
 * sharing through the factory, refusal of damaged files and queueing. The last one draws on OpenGL
 * and measures how far the square moved. An animation is loaded for a mesh, so the mesh has to
 * come first.
 */
#include "ZAD/mesh/reVertexMesh.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "ZAD/device/reIndexBufferList.h"
#include "ZAD/device/reRenderState.h"
#include "ZAD/device/reVertexBufferList.h"
#include "ZAD/objects/reGameRenderObj.h"
#include "ZAD/scene/reRenderQueue.h"
#include "tests/Platform/Gfx/gfxTestUtil.h"
#include "tests/ZAD/mesh/reAnimMeshTestUtil.h"
#include "tests/ZAD/mesh/reMeshTestUtil.h"
#include "tests/ZAD/scene/reQueueTestUtil.h"

namespace {

using meshtest::Bytes;
using namespace meshtest;



TEST(VertexSegments, ClockSelectsSegmentAndTween)
{
    // F frames have F - 1 segments, each duration / (F - 1) ms long in whole numbers. For 5 frames
    // in 1000 ms, clock 625 is 2.5 segments of 250: segment 2, tween 0.5. In the last row 11 / 3
    // gives 3 ms, so clock 10 would fall in segment 3, which does not exist; it is held to segment
    // 2, where (10 - 6) / 3 is cut to 1.
    const struct {
        int32_t nClock, nDuration, nFrames;
        int32_t nWrapped, nSegment;
        float fTween;
    } cases[] = {
        {625, 1000, 5, 625, 2, 0.5f},  // s = 250
        {-100, 1000, 5, 900, 3, 0.6f}, // taken as 900
        {2625, 1000, 5, 625, 2, 0.5f},
        {0, 1000, 2, 0, 0, 0.0f},
        {10, 11, 4, 10, 2, 1.0f}, // s = 3: the last segment runs 5 ms, the tween stops at 1
    };
    for (const auto& c : cases) {
        // The call writes the wrapped clock back through its argument, so it gets a copy and the
        // table keeps the input for the messages.
        int32_t nClock = c.nClock;
        const ZAD::VertexSegmentChoice choice = ZAD::SelectVertexSegment(nClock, c.nDuration, c.nFrames);
        EXPECT_EQ(nClock, c.nWrapped) << c.nClock;
        EXPECT_EQ(choice.m_nSegment, c.nSegment) << c.nClock;
        EXPECT_FLOAT_EQ(choice.m_fTween, c.fTween) << c.nClock;
    }
}

TEST(VertexSegments, TheLastSegmentOfALoopBlendsIntoTheFirstFrame)
{
    // Three stored frames of one vertex at x = 0, 1, 2 (F = 4, last is first).
    const std::vector<float> frames = {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 1};
    std::vector<uint8_t> out;
    // A frame holds six floats a vertex, position then normal. Four frames with three stored give
    // three segments of one 32-byte vertex, and the texture coordinates are passed apart from the
    // frames.
    ZAD::BuildVertexSegments(frames, 3, 4, 1, {0.5f, 0.25f}, out);
    ASSERT_EQ(out.size(), 3u * 32u);
    // Reads one 16-bit word of a segment. Offset 0 is x in the segment's own frame, 8 is x in the
    // frame it blends into, and 24 and 26 are the texture coordinates.
    auto x = [&](size_t nSegment, size_t nOffset) {
        int16_t v;
        std::memcpy(&v, &out[nSegment * 32 + nOffset], 2);
        return v;
    };
    EXPECT_EQ(x(0, 0), 0);
    // Segment 0 goes from x = 0 to x = 1, stored as 0 and 300 at the position scale of 300.
    EXPECT_EQ(x(0, 8), 300);
    EXPECT_EQ(x(2, 0), 600);
    EXPECT_EQ(x(2, 8), 0) << "frame 2 blends into frame 0";
    EXPECT_EQ(x(1, 24), 2500) << "u x 5000";
    EXPECT_EQ(x(1, 26), 1250);
}

class VertexMeshTest : public testing::Test {
protected:
    void SetUp() override
    {
        zadtest::ResetOptions();
        ZAD::SetGfxSettings(zadtest::NullSettings());
        m_pDevice = std::make_unique<ZAD::RenderDevice>();
        ASSERT_TRUE(m_pDevice->Init(64, 64, 0, 0));
        zadtest::MountRoot(m_Tmp.Path() + "/");
        m_pVertices = std::make_unique<ZAD::VertexBufferChunkedList>(1u << 16);
        m_pIndices = std::make_unique<ZAD::IndexBufferChunkedList>(1u << 14);
        // The factory is handed bare pointers to the device and both buffer lists, which therefore
        // have to exist first and outlive it.
        ZAD::VertexMeshFactory::Init(ZAD::RenderDevice::GetGfxDevice(), m_pVertices.get(), m_pIndices.get());
        m_Tmp.Write("sq.vmsh", SquareMesh());
        m_Tmp.Write("sq2.vmsh", SquareMesh(4, 1.0f));
        // Five frames in 1000 ms make four segments of 250 ms, the numbers the clock checks below
        // rest on.
        m_Tmp.Write("slide.vanm", SlideAnim(5, 1000, false, 0.1f));
    }
    void TearDown() override
    {
        // Done comes before the lists and the device are destroyed, since the factory was given
        // pointers to them.
        ZAD::VertexMeshFactory::Done();
        m_pVertices.reset();
        m_pIndices.reset();
        ZUB::FS::Shutdown();
        m_pDevice.reset();
        ZAD::SetGfxSettings(ZAD::GfxSettings());
    }

    ZUBTest::TempFolder m_Tmp;
    std::unique_ptr<ZAD::RenderDevice> m_pDevice;
    std::unique_ptr<ZAD::VertexBufferChunkedList> m_pVertices;
    std::unique_ptr<ZAD::IndexBufferChunkedList> m_pIndices;
};

TEST_F(VertexMeshTest, AnimationsAreBuiltForTheirMeshAndShared)
{
    ZUB::RCPtr<ZAD::IMesh> pMesh = ZAD::VertexMeshFactory::GetMesh("sq.vmsh");
    ASSERT_TRUE(pMesh);
    EXPECT_EQ(pMesh->GetType(), ZAD::kMeshVertexAnimated);
    EXPECT_EQ(pMesh->GetTriangleCount(), 2);
    // Without a mesh there are no texture coordinates or vertex count to build the segments from,
    // so nothing is returned.
    EXPECT_FALSE(ZAD::VertexMeshFactory::GetAnim(nullptr, "slide.vanm"));
    ZUB::RCPtr<ZAD::IRenderAnim> pAnim = ZAD::VertexMeshFactory::GetAnim(pMesh.Get(), "slide.vanm");
    ASSERT_TRUE(pAnim);
    EXPECT_EQ(pAnim->m_nDuration, 1000);
    EXPECT_TRUE(pAnim->IsCompatible(pMesh.Get()));
    auto* p = static_cast<ZAD::VertexMeshAnim*>(pAnim.Get());
    EXPECT_EQ(p->m_VertexBuffer.GetCount(), 16u); // (F - 1) x V
    // A second mesh gets the same segments, built with the first mesh's
    // texture coordinates.
    ZUB::RCPtr<ZAD::IMesh> pOther = ZAD::VertexMeshFactory::GetMesh("sq2.vmsh");
    // The animation is found by its name, so asking with another mesh returns the same object and
    // builds nothing new.
    EXPECT_EQ(ZAD::VertexMeshFactory::GetAnim(pOther.Get(), "slide.vanm").Get(), pAnim.Get());

    ZAD::VertexMeshRenderObj obj;
    obj.SetMesh(pMesh);
    // The clock is the time less the second number: 1000 - 375 = 625, halfway through segment 2.
    obj.StartAnim(pAnim.Get(), 1000, 375); // clock 625
    obj.ChooseSegment();
    EXPECT_EQ(obj.GetSegmentOffset(), 8); // segment 2 x 4 vertices
    EXPECT_FLOAT_EQ(obj.GetTween(), 0.5f);
    // The speed is in percent: at 50, the 500 ms from 1000 to 1500 move the clock by 250, from 625
    // to 875. That is 3.5 segments, so the offset becomes 3 x 4 = 12.
    obj.SetAnimSpeed(50);
    obj.SetTime(1500); // +250
    // Chosen again after the time has changed and before the offset is read.
    obj.ChooseSegment();
    EXPECT_EQ(obj.GetClock(), 875);
    EXPECT_EQ(obj.GetSegmentOffset(), 12);
    EXPECT_FLOAT_EQ(obj.GetBoundingSphere()[3], 2.0f);
    EXPECT_FLOAT_EQ(obj.GetLocalBox()[3], 2.0f);
    EXPECT_EQ(obj.GetTypeId(), 0x1111);
}

TEST_F(VertexMeshTest, FilesTheRuntimeCannotPlayAreRefused)
{
    ZUB::RCPtr<ZAD::IMesh> pMesh = ZAD::VertexMeshFactory::GetMesh("sq.vmsh");
    ASSERT_TRUE(pMesh);
    std::string cut = SlideAnim(5, 1000, false, 0.1f);
    // Removes one float from the last frame, so the header stays valid and the size check has to
    // notice.
    cut.resize(cut.size() - 4);
    std::string badMagic = SlideAnim(2, 1000, false, 0.1f);
    badMagic[0] = 'x';
    // One frame has no second one to blend into. Five frames in 3 ms would give 3 / 4 = 0 ms a
    // segment in whole numbers, a length the clock cannot be divided by. The row with five
    // vertices is sound in itself but does not fit the four of the mesh.
    const struct {
        std::string bytes;
        const char* message;
    } cases[] = {
        {SlideAnim(1, 1000, false, 0.1f), "1 frames in 1000 ms"},
        {SlideAnim(5, 0, false, 0.1f), "5 frames in 0 ms"},
        {SlideAnim(5, 3, false, 0.1f), "5 frames in 3 ms"},
        {SlideAnim(3, 1000, false, 0.1f, 5), "5 vertices for the 4 of mesh 'sq.vmsh'"},
        {cut, "its frames pass the end of the file"},
        {badMagic, "has bad header!"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each row gets its own file name, so no result cached under an earlier name can answer
        // for it.
        const std::string name = "bad" + std::to_string(n++) + ".vanm";
        m_Tmp.Write(name, c.bytes);
        const std::string log = zadtest::LogOf(
            [&] { EXPECT_FALSE(ZAD::VertexMeshFactory::GetAnim(pMesh.Get(), name.c_str())) << name; });
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
    }
    std::string past = SquareMesh();
    // Indices are 16 bits, low byte first, so the byte two from the end is the low byte of the
    // last index.
    past[past.size() - 2] = 9; // the last index
    m_Tmp.Write("past.vmsh", past);
    const std::string log = zadtest::LogOf([] { EXPECT_FALSE(ZAD::VertexMeshFactory::GetMesh("past.vmsh")); });
    EXPECT_NE(log.find("index 9 past the 4 vertices"), std::string::npos) << log;
    // With lastIsFirst four frames need three stored.
    m_Tmp.Write("loop.vanm", SlideAnim(4, 900, true, 0.1f));
    EXPECT_TRUE(ZAD::VertexMeshFactory::GetAnim(pMesh.Get(), "loop.vanm"));
}

// The module is started once: a second Init while its declaration exists is
// reported and keeps the declaration and the cached meshes; a first Init
// after Done is quiet.
TEST_F(VertexMeshTest, ASecondInitIsReportedAndKeepsTheModule)
{
    ZUB::RCPtr<ZAD::IMesh> pMesh = ZAD::VertexMeshFactory::GetMesh("sq.vmsh");
    gfx::Layout* pLayout = ZAD::VertexMeshFactory::GetDeclaration();
    ASSERT_TRUE(pMesh && pLayout);
    const auto init = [&] {
        ZAD::VertexMeshFactory::Init(ZAD::RenderDevice::GetGfxDevice(), m_pVertices.get(), m_pIndices.get());
    };
    std::string log = zadtest::LogOf(init);
    EXPECT_NE(log.find("[Load error] VertexMeshFactory is singleton"), std::string::npos) << log;
    EXPECT_EQ(ZAD::VertexMeshFactory::GetDeclaration(), pLayout);
    EXPECT_EQ(ZAD::VertexMeshFactory::GetMesh("sq.vmsh").Get(), pMesh.Get());
    // The test's own reference is dropped before Done, so the mesh does not outlive the module
    // that made it.
    pMesh = nullptr;
    ZAD::VertexMeshFactory::Done();
    log = zadtest::LogOf(init);
    EXPECT_EQ(log.find("singleton"), std::string::npos) << log;
    EXPECT_NE(ZAD::VertexMeshFactory::GetDeclaration(), nullptr);
}

// Drawing needs the animation's segments: an object without its mesh or its
// animation is not queued and answers false, so the view does not count it
// as drawn (nor keeps it from the collector).
TEST_F(VertexMeshTest, OnlyAnObjectWithMeshAndAnimationIsQueued)
{
    ZUB::RCPtr<ZAD::IMesh> pMesh = ZAD::VertexMeshFactory::GetMesh("sq.vmsh");
    ZUB::RCPtr<ZAD::IRenderAnim> pAnim = ZAD::VertexMeshFactory::GetAnim(pMesh.Get(), "slide.vanm");
    ASSERT_TRUE(pMesh && pAnim);
    const struct {
        // The rows take away the animation first and then the mesh too; each uses a new object, so
        // nothing set for one row remains for the next.
        bool mesh, anim, queued;
    } cases[] = {{true, true, true}, {true, false, false}, {false, false, false}};
    for (const auto& c : cases) {
        ZAD::VertexMeshRenderObj obj;
        if (c.mesh)
            obj.SetMesh(pMesh);
        if (c.anim)
            obj.StartAnim(pAnim.Get(), 1000, 375);
        ZAD::RenderQueue q(1);
        q.SetPassIndex(0);
        EXPECT_EQ(obj.AddToQueue(&q), c.queued) << c.mesh << c.anim;
        // Emptied while the object is still alive, since the queue may hold entries for it.
        q.Clear();
    }
}

// An animation of no vertices matches a mesh object that never loaded (it
// has none) but would run its frame loop over the frame count alone, up to
// 2^31 times: it is refused before its frames are read.
TEST_F(VertexMeshTest, AnAnimationWithoutVerticesIsRefused)
{
    // With no vertices on either side the two counts agree, so comparing them with the mesh cannot
    // catch this file and a check of its own is needed.
    ZUB::RCPtr<ZAD::VertexMesh> pEmpty(new ZAD::VertexMesh);
    for (int32_t nFrames : {3, 1 << 20}) {
        // The longest duration keeps the check of frames against time from refusing the file
        // first: with 1 << 20 frames a segment still lasts 2048 ms.
        std::string bytes = SlideAnim(nFrames, 0x7FFFFFFF, false, 0.1f, 0);
        ZUB::RCPtr<ZUB::IBlock> pBlock;
        ZUB::RCPtr<ZUB::IReadStream> pStream;
        // These two calls return an error value, so false means success. The bytes are declared
        // before the block and the stream and so outlive both.
        ASSERT_FALSE(ZUB::CreateStaticMemBlock(pBlock, bytes.data(), uint32_t(bytes.size())));
        ASSERT_FALSE(ZUB::CreateReadBlockStream(pStream, pBlock));
        ZUB::RCPtr<ZAD::VertexMeshAnim> pAnim(new ZAD::VertexMeshAnim);
        const std::string log = zadtest::LogOf(
            [&] { EXPECT_FALSE(pAnim->Load(pStream.Get(), "none.vanm", pEmpty.Get())) << nFrames; });
        EXPECT_NE(log.find("'none.vanm' is damaged: no vertices"), std::string::npos) << log;
    }
}

// The square drawn half way between two frames: frame 0 on the left of the
// target, frame 1 moved right by 1; at tween 0.5 it sits in the middle.
class VertexMeshGl : public queuetest::QueueFixture {
protected:
    static constexpr int kSize = 64;

    // Returns false when no OpenGL device can be made, and the test then decides between skipping
    // and failing. The rest of the scene is set up only after the device exists.
    bool StartScene()
    {
        if (!Start(gfx::BackendKind::Gl, kSize, kSize))
            return false;
        // The shader is the one from the game's data, copied into the test folder so that it can
        // be compiled by its usual name.
        std::ifstream in(std::string(VELLORA_DATA_DIR) + "/../Src/GameData/shaders/ZAD/VertexMeshShader.fx",
                         std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        m_Tmp.Write("shaders/ZAD/VertexMeshShader.fx", ss.str());
        m_Tmp.Write("sq.vmsh", SquareMesh());
        // Two frames make a single segment of 1000 ms, so the clock in ms / 1000 is the tween.
        m_Tmp.Write("slide.vanm", SlideAnim(2, 1000, false, 1.0f));
        m_pTweenShader = new ZAD::Shader();
        EXPECT_TRUE(m_pTweenShader->CompileFromSource("shaders/ZAD/VertexMeshShader.fx", 2, ZAD::ShaderDefines()));
        m_pVertices = std::make_unique<ZAD::VertexBufferChunkedList>(1u << 16);
        m_pIndices = std::make_unique<ZAD::IndexBufferChunkedList>(1u << 14);
        ZAD::VertexMeshFactory::Init(&Gfx(), m_pVertices.get(), m_pIndices.get());
        ZAD::SetCurrentRenderState(&m_State);
        // The camera looks at x = 0.5, midway between the two ends of the slide, so both positions
        // drawn stay in view.
        m_State.SetMatrix(ZAD::kMatView, gfx::LookAtLH(gfx::Vec3{0.5f, 0, 3}, gfx::Vec3{0.5f, 0, 0}, gfx::Vec3{0, 1, 0}));
        m_State.SetMatrix(ZAD::kMatProjection, gfx::PerspectiveFovLH(0.8f, 1.0f, 0.1f, 50.0f));
        m_State.SetVector(ZAD::kVecSunDirWorld, gfx::Vec4{0, 0, -1, 0});
        m_State.SetVector(ZAD::kVecSunColor, gfx::Vec4{0.8f, 0.8f, 0.8f, 1});
        m_State.SetVector(ZAD::kVecSkyColor, gfx::Vec4{0.2f, 0.2f, 0.2f, 1});
        return true;
    }
    // Also runs after a skipped test, when little has been set up. The shader, the factory and the
    // buffer lists are let go before the base class takes down what they were made on.
    void TearDown() override
    {
        ZAD::SetCurrentRenderState(nullptr);
        m_pTweenShader = nullptr;
        ZAD::VertexMeshFactory::Done();
        m_pVertices.reset();
        m_pIndices.reset();
        queuetest::QueueFixture::TearDown();
    }
    std::vector<uint32_t> Draw(int32_t nClock)
    {
        ZUB::RCPtr<ZAD::IMesh> pMesh = ZAD::VertexMeshFactory::GetMesh("sq.vmsh");
        ZUB::RCPtr<ZAD::IRenderAnim> pAnim = ZAD::VertexMeshFactory::GetAnim(pMesh.Get(), "slide.vanm");
        EXPECT_TRUE(pMesh && pAnim);
        if (!pMesh || !pAnim)
            return {};
        ZAD::GameRenderObj g(nullptr, 0);
        g.SetMesh(pMesh);
        g.SetClassColor(0xFFFFFFu);
        // The cast relies on the inner object being made for the mesh's type, here a
        // vertex-animated one.
        auto* pObj = static_cast<ZAD::VertexMeshRenderObj*>(g.GetInner());
        pObj->StartAnim(pAnim.Get(), nClock, 0);
        return queuetest::DrawOnce(g, *pObj, *pObj, m_pTweenShader.Get());
    }
    // Lit columns of the middle row: the first and the last.
    static std::pair<int, int> LitSpan(const std::vector<uint32_t>& px)
    {
        int first = -1, last = -1;
        for (int x = 0; x < kSize; ++x)
            if (px[size_t(kSize / 2) * kSize + size_t(x)] & 0xFFFFFFu) {
                first = first < 0 ? x : first;
                last = x;
            }
        return {first, last};
    }

    ZAD::RenderState m_State;
    ZUB::RCPtr<ZAD::Shader> m_pTweenShader;
    std::unique_ptr<ZAD::VertexBufferChunkedList> m_pVertices;
    std::unique_ptr<ZAD::IndexBufferChunkedList> m_pIndices;
};

TEST_F(VertexMeshGl, TweenPlacesTheSquareBetweenItsFrames)
{
    if (!StartScene()) {
        // A machine without OpenGL skips the test, unless the run demands it, so a missing driver
        // cannot pass unnoticed there.
        if (gfxtest::GlRequired())
            FAIL() << "OpenGL is required (ZAD_REQUIRE_GL=1) but the device cannot be made";
        GTEST_SKIP() << "no OpenGL through EGL here";
    }
    const auto start = LitSpan(Draw(0)), half = LitSpan(Draw(500));
    // A row without lit pixels gives -1; stopping here keeps the comparisons below from working on
    // a square that was never drawn.
    ASSERT_GE(start.first, 0);
    ASSERT_GE(half.first, 0);
    // The square keeps its width and moves by half the slide.
    EXPECT_NEAR(half.second - half.first, start.second - start.first, 1);
    // Its sign depends on the side the camera looks from, so the distance is compared without it.
    // The last column less the first is one short of the width, hence the + 1 there.
    const int nShift = half.first - start.first;
    EXPECT_NE(nShift, 0);
    // Frame 1 is 1 unit away, the square 0.5 wide: half the slide is the
    // square's own width.
    EXPECT_NEAR(std::abs(nShift), start.second - start.first + 1, 2);
}

} // namespace
