// The device's front end on the recording backend: threads, loss and
// reset, frames, draws and their validation, instancing, snapshots.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "Platform/Gfx/gfxBackendInternal.h"
#include "tests/Platform/Gfx/gfxTestUtil.h"

namespace {

using namespace gfx;

// Drives the device through threads, loss, reset, frames and draws, and checks both what each call
// returns and what reaches the recorder. A refused call returns InvalidCall and adds a misuse
// entry, while an accepted draw inside a frame becomes a recorded draw. Tests that expect
// InvalidCall either pass false as the third argument of MakeNullDevice or clear the misuse
// handler first. This vertex is three floats, 12 bytes, matching Fvf::XYZ and the stride given to
// DrawFromMemory.
struct XyzVertex {
    float x, y, z;
};

TEST(gfxDevice, OnlyTheDeviceThreadSetsStateWhileAnyThreadMakesManagedResources)
{
    auto d = gfxtest::MakeNullDevice(64, 64, false);
    // Each result starts as the opposite of what is expected, so an assignment the thread never
    // made would fail the checks.
    Result state = Result::Ok, managed = Result::InvalidCall, lock = Result::InvalidCall, deflt = Result::Ok;
    Ref<Texture> tex;
    std::thread t([&] {
        state = d->SetState(RS::ZEnable, 1);
        managed = d->CreateTexture(8, 8, 1, 0, Format::A8R8G8B8, Pool::Managed, tex);
        LockedRect lr;
        lock = tex->Lock(0, lr, nullptr, 0);
        std::memset(lr.m_pBits, 0x7F, 4);
        tex->Unlock(0);
        Ref<VertexBuf> vb;
        deflt = d->CreateVertexBuf(64, 0, 0, Pool::Default, vb);
    });
    // The lambda writes these locals by reference, so they may be read only after the join.
    t.join();
    EXPECT_EQ(state, Result::InvalidCall);
    EXPECT_EQ(managed, Result::Ok);
    EXPECT_EQ(lock, Result::Ok);
    EXPECT_EQ(deflt, Result::InvalidCall);
    EXPECT_EQ(d->GetState(RS::ZEnable), 0u);
    // The refused SetState and the refused default pool buffer; the managed texture's creation and
    // lock add nothing.
    EXPECT_EQ(d->recorder().Misuses().size(), 2u);
    // The backend copy follows at the next frame.
    d->recorder().SetEnabled(true);
    // The texture is bound to no sampler and nothing is drawn, so the single upload comes from the
    // frame itself picking up the data written on the other thread.
    d->BeginFrame();
    d->EndFrame();
    EXPECT_EQ(d->recorder().Count(Cmd::Upload), 1u);
}

TEST(gfxDevice, ScriptedLossMakesPresentFailUntilAReset)
{
    auto d = gfxtest::MakeNullDevice();
    // Each CheckStatus call takes the next entry, and the last one then stays in force. Present,
    // Reset and the draw below take none: after them CheckStatus still returns the second Lost.
    d->faults().ScriptStatus({Status::Lost, Status::Lost, Status::NeedsReset});
    EXPECT_EQ(d->CheckStatus(), Status::Lost);
    EXPECT_EQ(d->Present(), Result::DeviceLost);
    // While the status is Lost a reset cannot succeed; it has to wait until CheckStatus reports
    // NeedsReset.
    EXPECT_EQ(d->Reset(gfxtest::Params()), Result::DeviceLost);
    // Draws while lost do nothing and succeed.
    d->SetFvf(Fvf::XYZ);
    const XyzVertex tri[3] = {};
    d->BeginFrame();
    EXPECT_EQ(d->DrawFromMemory(Primitive::TriangleList, 1, tri, 12), Result::Ok);
    d->EndFrame();
    EXPECT_EQ(d->recorder().m_nDraws, 0u);
    EXPECT_EQ(d->CheckStatus(), Status::Lost);
    EXPECT_EQ(d->CheckStatus(), Status::NeedsReset);
    EXPECT_EQ(d->CheckStatus(), Status::NeedsReset);
    // Fails just the next reset. The device then stays in NeedsReset, so the caller can simply try
    // again, and the second attempt brings it back to Ok.
    d->faults().FailResets(1);
    EXPECT_EQ(d->Reset(gfxtest::Params()), Result::DeviceLost);
    EXPECT_EQ(d->CheckStatus(), Status::NeedsReset);
    EXPECT_EQ(d->Reset(gfxtest::Params()), Result::Ok);
    EXPECT_EQ(d->CheckStatus(), Status::Ok);
    EXPECT_EQ(d->Present(), Result::Ok);
    // Only the successful Present counts; the one that returned DeviceLost does not.
    EXPECT_EQ(d->PresentCount(), 1u);
}

TEST(gfxDevice, ResetFailsWhileDefaultResourcesOrSnapshotsLive)
{
    auto d = gfxtest::MakeNullDevice(64, 64, false);
    {
        // Each block holds one kind of reference that prevents a reset and releases it at its
        // closing brace. If one were still alive, the reset to 32 x 16 further down would fail
        // too.
        Ref<Surface> depth;
        ASSERT_EQ(d->CreateDepthSurface(64, 64, Format::D24S8, 0, 0, false, depth), Result::Ok);
        EXPECT_EQ(d->Reset(gfxtest::Params()), Result::InvalidCall);
    }
    {
        Ref<StateSnapshot> snap;
        ASSERT_EQ(d->CaptureState(snap), Result::Ok);
        EXPECT_EQ(d->Reset(gfxtest::Params()), Result::InvalidCall);
    }
    {
        Ref<Surface> bb;
        // Even a reference to the device's own back buffer blocks the reset, so callers must let
        // go of it first.
        d->GetBackBuffer(bb);
        EXPECT_EQ(d->Reset(gfxtest::Params()), Result::InvalidCall);
    }
    // Managed resources survive a reset.
    Ref<Texture> managed;
    ASSERT_EQ(d->CreateTexture(8, 8, 0, 0, Format::DXT1, Pool::Managed, managed), Result::Ok);
    EXPECT_EQ(d->Reset(gfxtest::Params(32, 16)), Result::Ok);
    Ref<Surface> bb;
    d->GetBackBuffer(bb);
    EXPECT_EQ(bb->Width(), 32u);
    // The reset creates a back buffer in the new size and binds it as colour target, so no
    // SetColorTarget call is needed afterwards.
    EXPECT_EQ(d->GetColorTarget(), bb.Get());
    EXPECT_EQ(d->recorder().Misuses().size(), 3u);
}

TEST(gfxDevice, DrawsAreValidatedAndRecorded)
{
    auto d = gfxtest::MakeNullDevice(64, 64, false);
    d->recorder().SetEnabled(true);
    Ref<VertexBuf> vb;
    // Room for 12 vertices of 12 bytes; the index buffer below holds 30 indices of 2 bytes. The
    // limits in the draws that follow come from these two numbers.
    ASSERT_EQ(d->CreateVertexBuf(12 * 12, Usage::WriteOnly, 0, Pool::Default, vb), Result::Ok);
    Ref<IndexBuf> ib;
    ASSERT_EQ(d->CreateIndexBuf(2 * 30, 0, Pool::Managed, ib), Result::Ok);
    d->SetFvf(Fvf::XYZ);
    d->SetStream(0, vb.Get(), 0, 12);
    d->SetIndices(ib.Get());
    EXPECT_EQ(d->Draw(Primitive::TriangleStrip, 0, 10), Result::InvalidCall); // outside a frame
    d->BeginFrame();
    // A strip of n triangles reads n + 2 vertices, so 10 triangles from vertex 0 use 0 to 11
    // exactly.
    EXPECT_EQ(d->Draw(Primitive::TriangleStrip, 0, 10), Result::Ok);            // 12 vertices
    EXPECT_EQ(d->Draw(Primitive::TriangleStrip, 1, 10), Result::InvalidCall);   // vertex 12 is past the end
    EXPECT_EQ(d->DrawIndexed(Primitive::TriangleList, 0, 0, 12, 0, 10), Result::Ok);
    // A list of 10 triangles reads 30 indices. Starting at index 1 it would need 1 to 30, and the
    // last valid index is 29.
    EXPECT_EQ(d->DrawIndexed(Primitive::TriangleList, 0, 0, 12, 1, 10), Result::InvalidCall); // index 30
    // The base of 1 shifts the declared range of 12 vertices to 1 to 12, one past the end,
    // although only one triangle is drawn.
    EXPECT_EQ(d->DrawIndexed(Primitive::TriangleList, 1, 0, 12, 0, 1), Result::InvalidCall);  // vertex 12
    d->SetStreamFrequency(0, StreamSource::IndexedData | 5);
    EXPECT_EQ(d->Draw(Primitive::TriangleList, 0, 1), Result::InvalidCall); // instancing needs indices
    EXPECT_EQ(d->DrawIndexed(Primitive::TriangleList, 0, 0, 3, 0, 1), Result::Ok);
    // Puts the stream back to plain, non-instanced reading; the frequency would otherwise remain
    // set on the device.
    d->SetStreamFrequency(0, 1);
    d->EndFrame();
    const auto draws = d->recorder().Draws();
    // Refused draws leave no record, so the three entries are the strip, the indexed list and the
    // instanced triangle, in call order.
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0]->m_nVertices, 12u);
    EXPECT_EQ(draws[0]->m_nPrimitives, 10u);
    EXPECT_TRUE(draws[1]->m_bIndexed);
    // For an indexed draw this is the number of indices read, 10 x 3, not the 12 vertices of the
    // declared range.
    EXPECT_EQ(draws[1]->m_nVertices, 30u);
    EXPECT_EQ(draws[2]->m_nInstances, 5u);
    EXPECT_EQ(draws[0]->m_Streams[0], vb->Id());
    // The draw outside the frame, the three range errors and the instanced draw without indices.
    EXPECT_EQ(d->recorder().Misuses().size(), 5u);
}

TEST(gfxDevice, InstanceStreamsStepOncePerInstance)
{
    // Stream 0 holds one triangle, stream 1 one offset per instance (a
    // second position set read by nothing here, but checked for range).
    auto d = gfxtest::MakeNullDevice();
    const VertexElement decl[] = {{0, 0, kDeclFloat3, 0, kUsagePosition, 0},
                                  {1, 0, kDeclFloat4, 0, kUsageTexCoord, 1},
                                  kDeclEnd};
    Ref<Layout> layout;
    ASSERT_EQ(d->CreateLayout(decl, layout), Result::Ok);
    // Strides follow from the elements of each stream: three floats make 12 bytes, four floats
    // make 16.
    EXPECT_EQ(layout->StreamStride(0), 12u);
    EXPECT_EQ(layout->StreamStride(1), 16u);
    Ref<VertexBuf> geometry, instances;
    ASSERT_EQ(d->CreateVertexBuf(36, 0, 0, Pool::Managed, geometry), Result::Ok);
    // Room for exactly four instances at 16 bytes each, which sets the limit tested below.
    ASSERT_EQ(d->CreateVertexBuf(16 * 4, 0, 0, Pool::Managed, instances), Result::Ok);
    Ref<IndexBuf> ib;
    ASSERT_EQ(d->CreateIndexBuf(6, 0, Pool::Managed, ib), Result::Ok);
    d->SetLayout(layout.Get());
    d->SetStream(0, geometry.Get(), 0, 12);
    d->SetStream(1, instances.Get(), 0, 16);
    d->SetIndices(ib.Get());
    // Stream 1 advances by one element per instance, while the count on stream 0 says how many
    // instances are drawn. The range check needs both: 4 x 16 = 64 bytes just fit.
    d->SetStreamFrequency(1, StreamSource::InstanceData | 1);
    d->BeginFrame();
    d->SetStreamFrequency(0, StreamSource::IndexedData | 4);
    EXPECT_EQ(d->DrawIndexed(Primitive::TriangleList, 0, 0, 3, 0, 1), Result::Ok);
    // The next draw is refused on purpose, so the handler is removed before it.
    d->SetMisuseHandler(nullptr);
    d->SetStreamFrequency(0, StreamSource::IndexedData | 5); // 5 instances need 80 bytes
    EXPECT_EQ(d->DrawIndexed(Primitive::TriangleList, 0, 0, 3, 0, 1), Result::InvalidCall);
    d->EndFrame();
}

TEST(gfxDevice, SnapshotsCaptureAndApplyEverythingButTheTargets)
{
    auto d = gfxtest::MakeNullDevice();
    d->SetState(RS::AlphaBlendEnable, 1);
    d->SetSampler(2, SS::MaxAnisotropy, 8);
    Ref<StateSnapshot> snap;
    ASSERT_EQ(d->CaptureState(snap), Result::Ok);
    // Both values are changed after the capture, so reading the old ones back proves that Apply
    // wrote them.
    d->SetState(RS::AlphaBlendEnable, 0);
    d->SetSampler(2, SS::MaxAnisotropy, 1);
    Ref<Texture> rt;
    ASSERT_EQ(d->CreateTexture(16, 16, 1, Usage::RenderTarget, Format::A8R8G8B8, Pool::Default, rt), Result::Ok);
    Ref<Surface> level = rt->Level(0);
    // Bound after the capture: if the snapshot included the targets, Apply would replace this one.
    d->SetColorTarget(0, level.Get());
    EXPECT_EQ(snap->Apply(), Result::Ok);
    EXPECT_EQ(d->GetState(RS::AlphaBlendEnable), 1u);
    EXPECT_EQ(d->GetSampler(2, SS::MaxAnisotropy), 8u);
    EXPECT_EQ(d->GetColorTarget(), level.Get());
}

TEST(gfxDevice, FvfLayoutsAreSharedAndCarryTheirElements)
{
    auto d = gfxtest::MakeNullDevice();
    Ref<Layout> a, b;
    ASSERT_EQ(d->LayoutFromFvf(Fvf::XYZRHW | Fvf::Tex1, a), Result::Ok);
    // 260 is 0x104, the same bits as XYZRHW | Tex1. Equal codes yield the same Layout object, not
    // merely an equal one.
    ASSERT_EQ(d->LayoutFromFvf(260, b), Result::Ok);
    EXPECT_EQ(a.Get(), b.Get());
    ASSERT_EQ(a->Elements().size(), 2u);
    EXPECT_EQ(a->Elements()[0].m_nUsage, kUsagePositionT);
    // The transformed position takes four floats, 16 bytes, so the texture coordinate starts
    // there; its two floats bring the stride to 24.
    EXPECT_EQ(a->Elements()[1].m_nOffset, 16u);
    EXPECT_EQ(a->StreamStride(0), 24u);
    d->SetMisuseHandler(nullptr);
    EXPECT_EQ(d->LayoutFromFvf(0x00E, a), Result::InvalidCall); // a blended position
}

TEST(gfxDevice, ClearNeedsADepthTargetWithStencilForStencil)
{
    auto d = gfxtest::MakeNullDevice(64, 64, false);
    // No depth target is bound yet, so there is nothing for the depth clear to write to.
    EXPECT_EQ(d->Clear(Clear::ZBuffer, 0, 1.0f, 0), Result::InvalidCall);
    Ref<Surface> d16, d24;
    ASSERT_EQ(d->CreateDepthSurface(64, 64, Format::D16, 0, 0, false, d16), Result::Ok);
    ASSERT_EQ(d->CreateDepthSurface(64, 64, Format::D24S8, 0, 0, false, d24), Result::Ok);
    d->SetDepthTarget(d16.Get());
    // D16 has no stencil bits. The combined clear is refused as a whole, while depth alone works
    // on the same surface.
    EXPECT_EQ(d->Clear(Clear::ZBuffer | Clear::Stencil, 0, 1.0f, 0), Result::InvalidCall);
    EXPECT_EQ(d->Clear(Clear::ZBuffer, 0, 1.0f, 0), Result::Ok);
    d->SetDepthTarget(d24.Get());
    EXPECT_EQ(d->Clear(Clear::ZBuffer | Clear::Stencil, 0, 1.0f, 0), Result::Ok);
    Ref<Surface> small;
    ASSERT_EQ(d->CreateDepthSurface(32, 32, Format::D24S8, 0, 0, false, small), Result::Ok);
    d->SetDepthTarget(small.Get());
    EXPECT_EQ(d->Clear(Clear::ZBuffer, 0, 1.0f, 0), Result::InvalidCall); // smaller than the target
}

// The device reuses one packet for its draws: cleared, a packet that carried
// a draw is a new packet again, in the entries the draw filled too.
TEST(gfxDevice, AClearedDrawPacketIsANewOne)
{
    auto pk = std::make_unique<DrawPacket>();
    BkObject object;
    // The counts and the highest entries are set together, stream 2 of 3 and texture 1 of 2, the
    // way a draw would leave them. Resetting the counts alone would leave the object pointers
    // behind in the arrays.
    pk->m_nStreams = 3;
    pk->m_Streams[2] = DrawStream{&object, 16, 12, StreamSource::InstanceData | 1};
    pk->m_nTextures = 2;
    pk->m_Textures[1] = DrawTexture{&object, TextureType::Cube, Format::A8R8G8B8, 4, 4, 3, nullptr};
    pk->m_pLayout = &object;
    pk->m_bIndexed = true;
    pk->m_nInstances = 5;
    pk->m_nDirty = 0;
    pk->Clear();
    const auto fresh = std::make_unique<DrawPacket>();
    // Runs over the full array, because m_nStreams is 0 after Clear and would hide stale entries.
    for (uint32_t i = 0; i < kMaxStreams; ++i) {
        const DrawStream &a = pk->m_Streams[i], &b = fresh->m_Streams[i];
        EXPECT_TRUE(a.m_pBuffer == b.m_pBuffer && a.m_nOffset == b.m_nOffset && a.m_nStride == b.m_nStride &&
                    a.m_nFrequency == b.m_nFrequency)
            << "stream " << i;
    }
    for (uint32_t i = 0; i < kMaxSamplers; ++i) {
        const DrawTexture &a = pk->m_Textures[i], &b = fresh->m_Textures[i];
        EXPECT_TRUE(a.m_pImage == b.m_pImage && a.m_Type == b.m_Type && a.m_Format == b.m_Format &&
                    a.m_nWidth == b.m_nWidth && a.m_nHeight == b.m_nHeight && a.m_nLevels == b.m_nLevels &&
                    a.m_pTexture == b.m_pTexture)
            << "texture " << i;
    }
    EXPECT_EQ(pk->m_nStreams, 0u);
    EXPECT_EQ(pk->m_nTextures, 0u);
    EXPECT_EQ(pk->m_pLayout, nullptr);
    EXPECT_FALSE(pk->m_bIndexed);
    // A new packet draws one instance, not zero, and below it has every dirty bit set, so nothing
    // counts as unchanged from the previous draw.
    EXPECT_EQ(pk->m_nInstances, 1u);
    EXPECT_EQ(pk->m_nDirty, ~0u);
}

} // namespace
