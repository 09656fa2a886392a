// Resources of the device on the recording backend: pools and lock rules,
// the video memory budget, planned failures, eviction and copies.
#include <gtest/gtest.h>

#include "tests/Platform/Gfx/gfxTestUtil.h"

namespace {

using namespace gfx;

// Creates buffers, textures and surfaces on a null device, calls them with valid and invalid
// arguments, and compares the returned Result with the expected one. Each test builds its own
// device, so budgets, planned faults and misuse counts do not carry over. Where the Result alone
// says too little, the test also looks at the recorder's misuse list and upload count, the
// remaining video memory, or a pixel read back. Tests that provoke InvalidCall pass false as the
// third argument of MakeNullDevice.
TEST(gfxDeviceResources, BufferLocksStayInsideTheBufferAndOneAtATime)
{
    auto d = gfxtest::MakeNullDevice(64, 64, false);
    Ref<VertexBuf> vb;
    ASSERT_EQ(d->CreateVertexBuf(100, 0, 0, Pool::Managed, vb), Result::Ok);
    void* p = nullptr;
    // Offset and size against 100 bytes: 90 + 10 ends exactly at the end, 90 + 11 needs byte 101.
    // Size 0 is accepted up to and including offset 100, while offset 101 is already outside.
    struct Case {
        uint32_t m_nOffset, m_nBytes;
        Result m_Expected;
    } cases[] = {{0, 0, Result::Ok}, {90, 10, Result::Ok}, {90, 11, Result::InvalidCall}, {101, 0, Result::InvalidCall},
                 {100, 0, Result::Ok}};
    for (const Case& c : cases) {
        EXPECT_EQ(vb->Lock(c.m_nOffset, c.m_nBytes, &p, 0), c.m_Expected) << c.m_nOffset << "+" << c.m_nBytes;
        if (c.m_Expected == Result::Ok)
            vb->Unlock();
    }
    ASSERT_EQ(vb->Lock(4, 8, &p, 0), Result::Ok);
    void* q = nullptr;
    // A second lock is refused while the first is open, even though the caller is the same. The
    // Unlock below therefore closes the lock at offset 4, and the one after it has nothing left to
    // close.
    EXPECT_EQ(vb->Lock(0, 0, &q, 0), Result::InvalidCall);
    vb->Unlock();
    EXPECT_EQ(vb->Unlock(), Result::InvalidCall);
    // Two refused cases from the table, the nested lock and the surplus unlock.
    EXPECT_EQ(d->recorder().Misuses().size(), 4u);
}

TEST(gfxDeviceResources, DiscardOnAStaticBufferIsMisuseAndIgnored)
{
    gfx::SystemConfig config;
    // Makes a discard visible: without the garbage fill, an honoured discard could look the same
    // as an ignored one.
    config.m_Null.m_bGarbageOnDiscard = true;
    auto d = gfxtest::MakeNullDevice(64, 64, false, config);
    Ref<VertexBuf> stat, dyn;
    ASSERT_EQ(d->CreateVertexBuf(16, 0, 0, Pool::Default, stat), Result::Ok);
    ASSERT_EQ(d->CreateVertexBuf(16, Usage::Dynamic | Usage::WriteOnly, 0, Pool::Default, dyn), Result::Ok);
    for (VertexBuf* b : {stat.Get(), dyn.Get()}) {
        uint8_t* p = nullptr;
        ASSERT_EQ(b->Lock(0, 0, reinterpret_cast<void**>(&p), 0), Result::Ok);
        std::memset(p, 0x11, 16);
        b->Unlock();
        // The lock starts at byte 8, so p[-8] is byte 0 of the buffer. It lies outside the locked
        // 4 bytes, which shows that a discard affects the whole buffer and not just the range.
        ASSERT_EQ(b->Lock(8, 4, reinterpret_cast<void**>(&p), Lock::Discard), Result::Ok);
        // After a discard the contents are undefined (0xCD here); a static
        // buffer keeps them because the flag is dropped.
        EXPECT_EQ(p[-8], b == stat.Get() ? 0x11 : 0xCD);
        b->Unlock();
    }
    // Only the static buffer's discard is reported. Its lock still returned Ok, so the misuse
    // entry is the sole sign that the flag was dropped.
    ASSERT_EQ(d->recorder().Misuses().size(), 1u);
    EXPECT_NE(d->recorder().Misuses()[0].find("Dynamic"), std::string::npos);
}

TEST(gfxDeviceResources, TextureLocksFollowPoolsAndTheBlockGrid)
{
    gfx::SystemConfig config;
    config.m_Null.m_bPadPitch = true;
    auto d = gfxtest::MakeNullDevice(64, 64, false, config);
    Ref<Texture> rt, dxt, dyn;
    ASSERT_EQ(d->CreateTexture(16, 16, 1, Usage::RenderTarget, Format::A8R8G8B8, Pool::Default, rt), Result::Ok);
    ASSERT_EQ(d->CreateTexture(16, 16, 0, 0, Format::DXT5, Pool::Managed, dxt), Result::Ok);
    ASSERT_EQ(d->CreateTexture(16, 16, 1, Usage::Dynamic, Format::R5G6B5, Pool::Default, dyn), Result::Ok);
    // Level count 0 asks for the full chain: 16, 8, 4, 2 and 1 make five levels.
    EXPECT_EQ(dxt->LevelCount(), 5u);
    LockedRect lr;
    EXPECT_EQ(rt->Lock(0, lr, nullptr, 0), Result::InvalidCall);
    // Block rectangles start on the grid and end on it or at the edge; the
    // pitch is one row of blocks (padded by 64 bytes in this set-up).
    const Rect good{4, 8, 16, 16}, bad{2, 0, 8, 8};
    ASSERT_EQ(dxt->Lock(0, lr, &good, 0), Result::Ok);
    // 16 texels are 4 blocks of 16 bytes each, so 64 + 64 = 128. The pitch belongs to the whole
    // level, not to the 12 texel wide rectangle.
    EXPECT_EQ(lr.m_nPitch, 4 * 16 + 64);
    dxt->Unlock(0);
    // The left edge 2 is not a multiple of 4, so the rectangle would begin inside a block.
    EXPECT_EQ(dxt->Lock(0, lr, &bad, 0), Result::InvalidCall);
    const Rect edge{0, 0, 2, 2};
    EXPECT_EQ(dxt->Lock(3, lr, &edge, 0), Result::Ok); // the 2 x 2 level: a part of a block
    dxt->Unlock(3);
    // Unlike the static buffer above, which drops the flag and locks anyway, a texture without
    // Usage::Dynamic refuses the lock.
    EXPECT_EQ(dxt->Lock(0, lr, nullptr, Lock::Discard), Result::InvalidCall);
    EXPECT_EQ(dyn->Lock(0, lr, nullptr, Lock::Discard), Result::Ok);
    EXPECT_EQ(lr.m_nPitch, 16 * 2 + 64);
    dyn->Unlock(0);
}

TEST(gfxDeviceResources, TheBudgetRefusesDefaultResourcesAndCountsResidentManagedOnes)
{
    auto d = gfxtest::MakeNullDevice();
    // The budget is set relative to what the device already uses, so exactly 4 MB remain whatever
    // that amount is.
    d->SetVideoMemoryBudget(d->UsedVideoMemory() + (4u << 20));
    Ref<Texture> big, managed;
    // 2048 x 1024 x 4 bytes are 8 MB, over the 4 MB left. The 1024 x 512 target that follows takes
    // 2 MB and leaves 2.
    EXPECT_EQ(d->CreateTexture(2048, 1024, 1, Usage::RenderTarget, Format::A8R8G8B8, Pool::Default, big),
              Result::OutOfVideoMemory);
    ASSERT_EQ(d->CreateTexture(1024, 512, 1, Usage::RenderTarget, Format::A8R8G8B8, Pool::Default, big), Result::Ok);
    EXPECT_EQ(d->AvailableTextureMemMB(), 2u);
    ASSERT_EQ(d->CreateTexture(512, 512, 1, 0, Format::A8R8G8B8, Pool::Managed, managed), Result::Ok);
    EXPECT_EQ(d->AvailableTextureMemMB(), 2u); // not on the device yet
    // The managed texture is 512 x 512 x 4 bytes, or 1 MB. It counts against the budget only once
    // it has been bound, synced and used by a draw; the all-zero triangle is enough for that.
    d->SetTexture(0, managed.Get());
    d->SyncUploads();
    d->SetFvf(Fvf::XYZ);
    const float tri[9] = {};
    d->BeginFrame();
    d->DrawFromMemory(Primitive::TriangleList, 1, tri, 12);
    d->EndFrame();
    EXPECT_EQ(d->AvailableTextureMemMB(), 1u);
    EXPECT_EQ(d->EvictManaged(), Result::Ok);
    // Eviction gives back the managed 1 MB but leaves the default target's 2 MB in place; those
    // return only when the last reference is dropped below.
    EXPECT_EQ(d->AvailableTextureMemMB(), 2u);
    big.Reset();
    EXPECT_EQ(d->AvailableTextureMemMB(), 4u);
}

TEST(gfxDeviceResources, PlannedFailuresHitTheNthCreationAndLockOfAKind)
{
    auto d = gfxtest::MakeNullDevice();
    d->faults().FailCreate(ResourceKind::RenderSurface, 2);
    d->faults().FailLock(ResourceKind::VertexBuf, 1);
    Ref<Surface> a, b, c;
    EXPECT_EQ(d->CreateRenderSurface(8, 8, Format::A8R8G8B8, 0, 0, false, a), Result::Ok);
    // Only the second creation fails: the third succeeds without clearing the plan, and the output
    // reference stays empty after the failure.
    EXPECT_EQ(d->CreateRenderSurface(8, 8, Format::A8R8G8B8, 0, 0, false, b), Result::OutOfVideoMemory);
    EXPECT_FALSE(b);
    EXPECT_EQ(d->CreateRenderSurface(8, 8, Format::A8R8G8B8, 0, 0, false, c), Result::Ok);
    Ref<VertexBuf> vb;
    ASSERT_EQ(d->CreateVertexBuf(16, 0, 0, Pool::Managed, vb), Result::Ok);
    void* p;
    EXPECT_EQ(vb->Lock(0, 0, &p, 0), Result::WasStillDrawing);
    // A failed lock must not leave the buffer marked as locked, otherwise this retry would be
    // refused as a nested lock.
    EXPECT_EQ(vb->Lock(0, 0, &p, 0), Result::Ok);
    vb->Unlock();
}

TEST(gfxDeviceResources, ManagedDataReachesTheBackendAgainAfterEviction)
{
    auto d = gfxtest::MakeNullDevice();
    d->recorder().SetEnabled(true);
    Ref<VertexBuf> vb;
    ASSERT_EQ(d->CreateVertexBuf(36, 0, 0, Pool::Managed, vb), Result::Ok);
    float* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, reinterpret_cast<void**>(&p), 0), Result::Ok);
    const float tri[9] = {-1, -1, 0, 1, -1, 0, -1, 1, 0};
    std::memcpy(p, tri, sizeof(tri));
    vb->Unlock();
    d->SetFvf(Fvf::XYZ);
    d->SetStream(0, vb.Get(), 0, 12);
    // With culling off, the winding of the triangle cannot decide whether the pixel check below
    // passes.
    d->SetState(RS::CullMode, kCullNone);
    EXPECT_EQ(d->recorder().Count(Cmd::Upload), 0u); // not before it is used
    d->BeginFrame();
    d->Draw(Primitive::TriangleList, 0, 1);
    d->EndFrame();
    EXPECT_EQ(d->recorder().Count(Cmd::Upload), 1u);
    // Wipes the first frame's triangle to black, so a white pixel at the end can only come from
    // the draws made after the eviction.
    d->Clear(Clear::Target, 0xFF000000, 1.0f, 0);
    d->EvictManaged();
    d->BeginFrame();
    d->Draw(Primitive::TriangleList, 0, 1);
    d->Draw(Primitive::TriangleList, 0, 1);
    d->EndFrame();
    EXPECT_EQ(d->recorder().Count(Cmd::Upload), 2u); // once more after the eviction
    // Row 63, column 1 is close to the lower left corner, which the triangle (-1,-1), (1,-1),
    // (-1,1) covers.
    EXPECT_EQ(gfxtest::ReadPixels(*d)[63 * 64 + 1], 0xFFFFFFFFu);
}

TEST(gfxDeviceResources, CopiesCheckTheirSurfaces)
{
    auto d = gfxtest::MakeNullDevice(64, 64, false);
    Ref<Surface> rt, cpu, wrongSize, ms, lockable;
    ASSERT_EQ(d->CreateRenderSurface(16, 16, Format::A8R8G8B8, 0, 0, false, rt), Result::Ok);
    ASSERT_EQ(d->CreateCpuSurface(16, 16, Format::A8R8G8B8, cpu), Result::Ok);
    ASSERT_EQ(d->CreateCpuSurface(8, 8, Format::A8R8G8B8, wrongSize), Result::Ok);
    ASSERT_EQ(d->CreateRenderSurface(16, 16, Format::A8R8G8B8, 4, 0, false, ms), Result::Ok);
    ASSERT_EQ(d->CreateRenderSurface(1, 1, Format::A8R8G8B8, 0, 0, true, lockable), Result::Ok);
    // ReadTarget goes from a render surface to a CPU surface of the same size; a smaller
    // destination or swapped roles are refused.
    EXPECT_EQ(d->ReadTarget(rt.Get(), cpu.Get()), Result::Ok);
    EXPECT_EQ(d->ReadTarget(rt.Get(), wrongSize.Get()), Result::InvalidCall);
    EXPECT_EQ(d->ReadTarget(cpu.Get(), rt.Get()), Result::InvalidCall);
    // A multisampled target resolves into a plain one, and a 1 x 1 lockable
    // target reads one pixel.
    d->SetColorTarget(0, ms.Get());
    // Clear writes to the bound colour target, so ms has to be bound first. The colour then
    // travels from ms to rt to lockable, and the final read checks both copies at once.
    d->Clear(Clear::Target, 0xFF336699, 1.0f, 0);
    EXPECT_EQ(d->Blit(ms.Get(), nullptr, rt.Get(), nullptr, Filter::None), Result::Ok);
    const Rect one{5, 5, 6, 6};
    EXPECT_EQ(d->Blit(rt.Get(), &one, lockable.Get(), nullptr, Filter::None), Result::Ok);
    LockedRect lr;
    ASSERT_EQ(lockable->Lock(lr, nullptr, Lock::ReadOnly), Result::Ok);
    EXPECT_EQ(*static_cast<uint32_t*>(lr.m_pBits), 0xFF336699u);
    lockable->Unlock();
    EXPECT_EQ(ms->Lock(lr, nullptr, 0), Result::InvalidCall);
    // The right and bottom edges at 20 exceed the 16 x 16 source; the rectangle is refused rather
    // than clipped.
    const Rect outside{10, 10, 20, 20};
    EXPECT_EQ(d->Blit(rt.Get(), &outside, lockable.Get(), nullptr, Filter::None), Result::InvalidCall);
}

} // namespace
