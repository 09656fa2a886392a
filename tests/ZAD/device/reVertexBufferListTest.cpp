// Chunked vertex storage.
#include <gtest/gtest.h>

#include <memory>

#include "ZAD/device/reVertexBufferList.h"
#include "tests/ZAD/device/reTestDevice.h"

namespace {

using namespace ZAD;
using zadtest::RenderDeviceTest;

TEST_F(RenderDeviceTest, ChunksFillFrontToBackPaddedTo32Bytes)
{
    std::unique_ptr<VertexBufferChunkedList> list(CreateVertexBufferChunkedList(1 << 20));
    VertexBuffer a, b;
    ASSERT_TRUE(list->AllocateBuffer(&a, 100, 20, 2));
    ASSERT_TRUE(list->AllocateBuffer(&b, 10, 12));
    EXPECT_EQ(a.GetStart(), 0);
    // 100 vertices of 20 bytes take 2000 bytes, and the next range starts at the next multiple of
    // 32: 63 * 32 = 2016.
    EXPECT_EQ(b.GetStart(), 2016);
    EXPECT_EQ(a.GetBuffer(), b.GetBuffer());
    EXPECT_EQ(a.GetManager(), nullptr);
    // Exactly the room left goes to the next chunk.
    VertexBuffer c;
    // A range that would fill a used chunk to its last byte does not go into it; the request has
    // to be smaller than the room left. A fresh chunk may be filled whole, as the 4096-byte
    // requests in the next test show.
    const uint32_t nLeft = (1 << 20) - list->GetChunkUsed(0);
    ASSERT_TRUE(list->AllocateBuffer(&c, nLeft, 1));
    EXPECT_EQ(list->GetChunkCount(), 2u);
    EXPECT_EQ(c.GetStart(), 0);
    EXPECT_NE(c.GetBuffer(), a.GetBuffer());
}

TEST_F(RenderDeviceTest, SixtyFullChunksAreTheLimitAndOversizedRequestsAreRefused)
{
    std::unique_ptr<VertexBufferChunkedList> list(CreateVertexBufferChunkedList(4096));
    VertexBuffer r;
    // Larger than a chunk: refused with a log line, no chunk made.
    const std::string log = zadtest::LogOf([&] { EXPECT_FALSE(list->AllocateBuffer(&r, 4097, 1)); });
    EXPECT_NE(log.find("4097 bytes do not fit a chunk of 4096 bytes"), std::string::npos) << log;
    EXPECT_EQ(list->GetChunkCount(), 0u);
    // Each request takes a whole chunk, so every round makes a new one.
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(list->AllocateBuffer(&r, 4096, 1)) << i;
    // Reaching the limit fails without a log line from the list, unlike a request too large for a
    // chunk.
    const std::string quiet = zadtest::LogOf([&] { EXPECT_FALSE(list->AllocateBuffer(&r, 1, 1)); });
    EXPECT_EQ(quiet.find("VertexBufferChunkedList"), std::string::npos) << quiet;
    r.Release();
    // Nothing is wasted because all 60 chunks are full.
    const std::string stats = zadtest::LogOf([&] { list->ReleaseAll(); });
    EXPECT_NE(stats.find("VertexBufferChunkedList stats: 60 buffers, 0 wasted Kb"), std::string::npos) << stats;
}

TEST_F(RenderDeviceTest, AChunkThatCannotBeMadeFailsTheAllocationLoudly)
{
    std::unique_ptr<VertexBufferChunkedList> list(CreateVertexBufferChunkedList(2048));
    // The 40 bytes asked for below would fit, so the failure comes from creating the chunk's
    // vertex buffer. It is logged twice, by the creation and by the list, and is also kept as a
    // resource failure.
    Gfx().faults().FailCreate(gfx::ResourceKind::VertexBuf, 1);
    VertexBuffer r;
    const std::string log = zadtest::LogOf([&] { EXPECT_FALSE(list->AllocateBuffer(&r, 10, 4)); });
    EXPECT_TRUE(RenderDevice::HasResourceFailure());
    EXPECT_NE(log.find("reVertexBufferList("), std::string::npos) << log;
    EXPECT_NE(log.find("Failed to allocate MANAGED  vertex buffer (2 Kb) 'D3DERR_OUTOFVIDEOMEMORY'"),
              std::string::npos);
    EXPECT_NE(log.find("VertexBufferChunkedList: unable to allocate vertex buffer no.1 of size 2048!"),
              std::string::npos);
}

} // namespace
