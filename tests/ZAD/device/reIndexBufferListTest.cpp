// Chunked index storage.
#include <gtest/gtest.h>

#include <memory>

#include "ZAD/device/reIndexBufferList.h"
#include "tests/ZAD/device/reTestDevice.h"

namespace {

using namespace ZAD;
using zadtest::RenderDeviceTest;

TEST_F(RenderDeviceTest, IndexChunksPackRangesWithoutPadding)
{
    std::unique_ptr<IndexBufferChunkedList> list(CreateIndexBufferChunkedList(1001));
    IndexBuffer a, b, c;
    ASSERT_TRUE(list->AllocateBuffer(&a, 3));
    ASSERT_TRUE(list->AllocateBuffer(&b, 5));
    // Three indices of 2 bytes each end at byte 6, where the next range starts directly.
    EXPECT_EQ(b.GetStart(), 6);
    EXPECT_EQ(b.GetBuffer()->Size(), 1000u); // rounded down to whole indices
    // A chunk holds 500 indices, so 501 can fit in none. Exactly 500 needs an empty chunk, which
    // adds the second.
    EXPECT_FALSE(list->AllocateBuffer(&c, 501));
    ASSERT_TRUE(list->AllocateBuffer(&c, 500));
    EXPECT_EQ(list->GetChunkCount(), 2u);
}

} // namespace
