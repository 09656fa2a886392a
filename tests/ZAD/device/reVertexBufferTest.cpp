// Vertex and index ranges: lock offsets and flags, releasing, activation
// and deferred uploads.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "ZAD/device/crLog.h"
#include "ZAD/device/reVertexBuffer.h"
#include "tests/ZAD/device/reTestDevice.h"

namespace {

using namespace ZAD;
using zadtest::RenderDeviceTest;

TEST_F(RenderDeviceTest, ARangeLocksItsVerticesAtItsOffset)
{
    gfx::Ref<gfx::VertexBuf> buf;
    ASSERT_EQ(Gfx().CreateVertexBuf(8192, 0, 0, gfx::Pool::Managed, buf), gfx::Result::Ok);
    void* pBase = nullptr;
    // Locking the whole buffer once gives its base address, against which the range's pointer is
    // measured below.
    ASSERT_EQ(buf->Lock(0, 0, &pBase, 0), gfx::Result::Ok);
    buf->Unlock();
    VertexBuffer range("test");
    // 100 vertices of 32 bytes from byte 4096: the range ends at 7296, short of the buffer's 8192.
    range.Init(buf.Get(), 4096, 100, 32);
    EXPECT_FALSE(range.IsDynamic());
    // 10 vertices from vertex 3: 320 bytes at 4096 + 96.
    uint8_t* p = static_cast<uint8_t*>(range.Lock(3, 10, 1));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p - static_cast<uint8_t*>(pBase), 4192);
    range.Unlock();
    // Mode 1 on a static buffer passes no discard (strict mode would fail
    // the test); on a dynamic one it discards, mode 0 does not overwrite.
    EXPECT_EQ(RangeLockFlags(false, 1), 0u);
    EXPECT_EQ(RangeLockFlags(true, 1), gfx::Lock::Discard);
    EXPECT_EQ(RangeLockFlags(true, 0), gfx::Lock::NoOverwrite);
    EXPECT_EQ(RangeLockFlags(true, 2), 0u);
    // Past the end: logged, null.
    Gfx().SetMisuseHandler(nullptr);
    // Vertices 90 to 129 would end at 4096 + 130 * 32 = 8256, past the buffer's 8192 bytes. The
    // fixture's handler turns device misuse into a test failure, so it is taken off before this
    // deliberate error.
    EXPECT_EQ(range.Lock(90, 40, 0), nullptr);
    EXPECT_NE(GetLastRendererMessage().find("VertexBuffer lock failed 'D3DERR_INVALIDCALL'"), std::string::npos);
}

TEST_F(RenderDeviceTest, ReleasingDiffersBetweenVertexAndIndexRanges)
{
    // Counts what each kind of range gives back. It is declared before the ranges because their
    // destructors may still call it.
    struct Manager : IVBManager, IIBManager {
        void FreeBuffer(VertexBuffer*) override { ++m_nVertexFrees; }
        void FreeBuffer(IndexBuffer*) override { ++m_nIndexFrees; }
        bool AllocateBuffer(VertexBuffer*, uint32_t, uint32_t, int) override { return false; }
        bool AllocateBuffer(IndexBuffer*, uint32_t, int) override { return false; }
        int m_nVertexFrees = 0, m_nIndexFrees = 0;
    } manager;
    gfx::Ref<gfx::VertexBuf> vb;
    gfx::Ref<gfx::IndexBuf> ib;
    ASSERT_EQ(Gfx().CreateVertexBuf(64, 0, 0, gfx::Pool::Managed, vb), gfx::Result::Ok);
    ASSERT_EQ(Gfx().CreateIndexBuf(64, 0, gfx::Pool::Managed, ib), gfx::Result::Ok);
    {
        VertexBuffer v;
        v.Release(); // an empty range: nothing happens
        v.Init(vb.Get(), 0, 4, 16);
        v.SetManager(&manager);
        // The range holds its own reference beside the one in vb.
        EXPECT_EQ(vb->RefCount(), 2);
        v.Release();
        EXPECT_EQ(vb->RefCount(), 1);
        // Releasing a vertex range drops the buffer but tells the manager nothing and keeps the
        // link to it; the manager hears of it only when the range is destroyed.
        EXPECT_EQ(manager.m_nVertexFrees, 0);
        EXPECT_EQ(v.GetManager(), &manager);
    } // the destructor gives it back
    EXPECT_EQ(manager.m_nVertexFrees, 1);
    IndexBuffer i;
    i.Init(ib.Get(), 0, 8);
    i.Release(); // without a manager: only the buffer goes
    EXPECT_EQ(ib->RefCount(), 1);
    // A start of -1 marks an index range without a buffer.
    EXPECT_EQ(i.GetStart(), -1);
    i.Init(ib.Get(), 0, 8);
    i.SetManager(&manager);
    i.Release();
    // An index range goes back to its manager at once on release and forgets it, so its destructor
    // has no manager left to call a second time.
    EXPECT_EQ(manager.m_nIndexFrees, 1);
    EXPECT_EQ(i.GetManager(), nullptr);
}

TEST_F(RenderDeviceTest, DeferredUploadsWaitForTheDeviceThreadAndIndicesNeverDiscard)
{
    gfx::Ref<gfx::VertexBuf> vb;
    gfx::Ref<gfx::IndexBuf> ib;
    ASSERT_EQ(Gfx().CreateVertexBuf(64, gfx::Usage::Dynamic, 0, gfx::Pool::Default, vb), gfx::Result::Ok);
    ASSERT_EQ(Gfx().CreateIndexBuf(16, gfx::Usage::Dynamic, gfx::Pool::Default, ib), gfx::Result::Ok);
    VertexBuffer v;
    v.Init(vb.Get(), 16, 3, 16);
    IndexBuffer i;
    // The start is in bytes: index 0 of the range is the buffer's index 2, and the six indices end
    // at byte 16.
    i.Init(ib.Get(), 4, 6);
    uint16_t* pIdx = nullptr;
    ASSERT_EQ(ib->Lock(0, 0, reinterpret_cast<void**>(&pIdx), 0), gfx::Result::Ok);
    // Strict test settings overwrite discarded memory with 0xCD, so 0x1111 surviving outside the
    // written indices shows that the upload did not discard.
    std::memset(pIdx, 0x11, 16);
    ib->Unlock();

    static const float s_Vertices[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    static const uint16_t s_Indices[2] = {7, 9};
    // The other thread only queues the uploads; the device is not touched until RunDeferredUploads
    // is called on this thread.
    std::thread producer([&] {
        DeferredUpload up;
        up.m_pVertices = &v;
        up.m_nLockMode = 1;
        // This source is only borrowed and must live until the upload has run, which the static
        // array does.
        up.m_pSource = s_Vertices;
        up.m_nFirst = 1;
        up.m_nCount = 2;
        SubmitDeferredUpload(up);
        DeferredUpload idx;
        idx.m_pIndices = &i;
        idx.m_nLockMode = 1; // not used for indices
        uint16_t* pOwned = new uint16_t[2]{s_Indices[0], s_Indices[1]};
        idx.m_pSource = pOwned;
        // Ownership of the new[] array passes to the upload, so the test does not delete it.
        idx.m_bOwnsSource = true;
        idx.m_nFirst = 1;
        idx.m_nCount = 2;
        SubmitDeferredUpload(idx);
    });
    // Joining first makes sure that both uploads are queued before they are run.
    producer.join();
    Gfx().recorder().Clear();
    RunDeferredUploads();
    EXPECT_EQ(Gfx().recorder().Count(gfx::Cmd::Upload), 2u);
    float* pV = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, reinterpret_cast<void**>(&pV), gfx::Lock::ReadOnly), gfx::Result::Ok);
    // The range starts at byte 16 and the upload at vertex 1, so 16 + 16 = 32 bytes, or float 8.
    // Two vertices fill floats 8 to 15.
    EXPECT_EQ(pV[8], 1.0f);  // vertex 1 of the range is byte 32
    EXPECT_EQ(pV[15], 8.0f);
    vb->Unlock();
    ASSERT_EQ(ib->Lock(0, 0, reinterpret_cast<void**>(&pIdx), gfx::Lock::ReadOnly), gfx::Result::Ok);
    EXPECT_EQ(pIdx[2], 0x1111); // index 0 of the range keeps its value
    // Index 1 of the range lies at 4 + 2 = 6 bytes, which is the buffer's index 3.
    EXPECT_EQ(pIdx[3], 7);
    EXPECT_EQ(pIdx[4], 9);
    ib->Unlock();
    RunDeferredUploads(); // nothing left
    // The count stays at 2 because an upload leaves the queue once it has run.
    EXPECT_EQ(Gfx().recorder().Count(gfx::Cmd::Upload), 2u);
}

TEST_F(RenderDeviceTest, ActivationBindsTheRangeAsAStreamAndTheIndices)
{
    gfx::Ref<gfx::VertexBuf> vb;
    gfx::Ref<gfx::IndexBuf> ib;
    ASSERT_EQ(Gfx().CreateVertexBuf(256, 0, 0, gfx::Pool::Managed, vb), gfx::Result::Ok);
    ASSERT_EQ(Gfx().CreateIndexBuf(16, 0, gfx::Pool::Managed, ib), gfx::Result::Ok);
    VertexBuffer v;
    v.Init(vb.Get(), 64, 4, 24);
    v.Activate(1, 2, true, 0);
    EXPECT_EQ(Gfx().GetStream(1).m_pBuffer, vb.Get());
    // With the flag true, the range's start and the first vertex go into the stream offset: 64 + 2
    // * 24 = 112. A stride argument of 0 keeps the range's own 24.
    EXPECT_EQ(Gfx().GetStream(1).m_nOffset, 112u);
    EXPECT_EQ(Gfx().GetStream(1).m_nStride, 24u);
    v.Activate(1, 2, false, 16);
    // With the flag false, neither the start nor the first vertex reaches the offset, so the draw
    // itself has to account for them. The 16 passed in replaces the range's stride.
    EXPECT_EQ(Gfx().GetStream(1).m_nOffset, 0u);
    EXPECT_EQ(Gfx().GetStream(1).m_nStride, 16u);
    IndexBuffer i;
    i.Init(ib.Get(), 0, 8);
    i.Activate();
    EXPECT_EQ(Gfx().GetIndices(), ib.Get());
}

} // namespace
