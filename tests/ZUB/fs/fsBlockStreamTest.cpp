/*
 * Exercises memory blocks and the streams layered on them: capacity growth, content kept across
 * resizing, bounds checks, caller-owned memory, streams that enlarge a block ahead of the data,
 * and whole-block copying. Calls report success as nullptr and failure as an error category, with
 * the text then read through GetLastErrorText. A write stream cuts the block back to the used
 * length when it is released, so the tests that look at the final size put the stream in an inner
 * scope.
 */
#include "ZUB/fs/fsBlockStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace ZUB;

TEST(FsMemBlock, GrowsByGranularityAndFrees)
{
    // The raw pointer is kept because GetCapacity is called on the concrete class; pBlock holds
    // the reference, so pMem must not be used after it is gone.
    CMemBlock* pMem = new CMemBlock(65536);
    RCPtr<IBlock> pBlock(pMem);
    ASSERT_EQ(pBlock->SetSize(1), nullptr);
    EXPECT_EQ(pMem->GetCapacity(), 65536u);
    // One byte over the first step takes a second whole step: 65537 rounds up to 2 * 65536 =
    // 131072. Shrinking to 10 afterwards keeps that capacity, while size 0 gives the memory back.
    ASSERT_EQ(pBlock->SetSize(65537), nullptr);
    EXPECT_EQ(pMem->GetCapacity(), 131072u);
    ASSERT_EQ(pBlock->SetSize(10), nullptr);
    EXPECT_EQ(pMem->GetCapacity(), 131072u);
    EXPECT_EQ(pBlock->GetSize(), 10u);
    ASSERT_EQ(pBlock->SetSize(0), nullptr);
    EXPECT_EQ(pMem->GetCapacity(), 0u);
    EXPECT_EQ(pBlock->GetMemory(), nullptr);
}

TEST(FsMemBlock, KeepsContentAcrossGrowthAndChecksBounds)
{
    RCPtr<IBlock> pBlock;
    CreateMemBlock(pBlock, 4);
    char aBuf[10] = {};
    // A new block has size 0 and Write does not enlarge it, so room has to be made with SetSize
    // first.
    EXPECT_EQ(pBlock->Write(0, "0123456789", 10), g_szBlockError);
    EXPECT_STREQ(GetLastErrorText(), "Block Error -> block size is exceeded");
    ASSERT_EQ(pBlock->SetSize(5), nullptr);
    ASSERT_EQ(pBlock->Write(0, "abcde", 5), nullptr);
    ASSERT_EQ(pBlock->SetSize(1000), nullptr);
    ASSERT_EQ(pBlock->Read(0, aBuf, 5), nullptr);
    EXPECT_EQ(std::memcmp(aBuf, "abcde", 5), 0);
    // 999 + 2 = 1001 passes the size of 1000. The offset is checked even for a read of no bytes:
    // 1000, the very end, is allowed and 1001 is not.
    EXPECT_EQ(pBlock->Read(999, aBuf, 2), g_szBlockError);
    EXPECT_STREQ(GetLastErrorText(), "Block Error -> boundary check error");
    EXPECT_EQ(pBlock->Read(1001, aBuf, 0), g_szBlockError);
    EXPECT_EQ(pBlock->Read(1000, aBuf, 0), nullptr);
    // Blocks of megabytes are allocated differently: the bytes move along
    // into them and between them.
    for (uint32_t nSize : {3u << 20, 5u << 20}) {
        // The first pass moves a 1000-byte block into a large one, the second a large one into a
        // larger. Each pass marks its last three bytes, so the reads below prove that both "abcde"
        // and the mark at 3 MB - 3 were carried along.
        ASSERT_EQ(pBlock->SetSize(nSize), nullptr);
        ASSERT_EQ(pBlock->Write(nSize - 3, "xyz", 3), nullptr);
    }
    ASSERT_EQ(pBlock->Read(0, aBuf, 5), nullptr);
    EXPECT_EQ(std::memcmp(aBuf, "abcde", 5), 0);
    ASSERT_EQ(pBlock->Read((3u << 20) - 3, aBuf, 3), nullptr);
    EXPECT_EQ(std::memcmp(aBuf, "xyz", 3), 0);
    ASSERT_EQ(pBlock->SetSize(0), nullptr);
    EXPECT_EQ(pBlock->GetMemory(), nullptr);
}

TEST(FsMemBlock, StaticBlockIsNotSizableAndLeavesMemory)
{
    // The vector owns the bytes and must outlive the block; it is read again after the block is
    // released to show that its memory was left alone.
    std::vector<char> memory = {'x', 'y', 'z'};
    {
        RCPtr<IBlock> pBlock;
        CreateStaticMemBlock(pBlock, memory.data(), 3);
        EXPECT_EQ(pBlock->GetMemory(), memory.data());
        // Size 3 is the current size and is refused like the others, so even an unchanged size
        // counts as an attempt to resize.
        for (uint32_t n : {0u, 3u, 4u}) {
            EXPECT_EQ(pBlock->SetSize(n), g_szMemBlockNotSizable);
            EXPECT_STREQ(GetLastErrorText(),
                         "Memory block is not sizable -> trying to change size of static memory block");
        }
        ASSERT_EQ(pBlock->Write(1, "Y", 1), nullptr);
    }
    EXPECT_EQ(memory[1], 'Y');
}

TEST(FsBlockStream, WriteStreamGrowsThenTrims)
{
    RCPtr<IBlock> pBlock;
    CreateMemBlock(pBlock, 1);
    {
        RCPtr<IWriteStream> pStream;
        CreateWriteBlockStream(pStream, pBlock);
        ASSERT_EQ(pStream->Write("0123456789", 10), nullptr);
        // While the stream lives the block is larger than its content: ten bytes give a size of
        // 8192, and the release brings it down to 10.
        EXPECT_EQ(pBlock->GetSize(), 8192u);
    }
    EXPECT_EQ(pBlock->GetSize(), 10u);

    // Above 8 KB the block doubles, or grows to the write's end when larger.
    ASSERT_EQ(pBlock->SetSize(100000), nullptr);
    {
        RCPtr<IWriteStream> pStream;
        CreateAppendBlockStream(pStream, pBlock);
        ASSERT_EQ(pStream->Write("a", 1), nullptr);
        // The write ends at 100001, which doubling the old 100000 covers.
        EXPECT_EQ(pBlock->GetSize(), 200000u);
        std::vector<char> big(300000, 'b');
        ASSERT_EQ(pStream->Write(big.data(), static_cast<uint32_t>(big.size())), nullptr);
        // The write ends at 100001 + 300000 = 400001, one more than twice 200000, so the block
        // takes the exact end instead of the doubled size.
        EXPECT_EQ(pBlock->GetSize(), 400001u);
        // Skipped bytes count as used: the position goes to 400010, past the block's end, and the
        // trim keeps them.
        ASSERT_EQ(pStream->Skip(9), nullptr);
    }
    EXPECT_EQ(pBlock->GetSize(), 400010u);

    // A stream that stays inside the block leaves its size alone.
    {
        RCPtr<IWriteStream> pStream;
        CreateWriteBlockStream(pStream, pBlock);
        ASSERT_EQ(pStream->Write("Z", 1), nullptr);
    }
    // The stream stopped at position 1. Trimming to that position would have cut off the rest of
    // the block.
    EXPECT_EQ(pBlock->GetSize(), 400010u);
    char c;
    pBlock->Read(0, &c, 1);
    EXPECT_EQ(c, 'Z');
}

namespace {

// A block that only reports a size, to reach the 32-bit limit cheaply.
class SizeOnlyBlock : public IBlock, public CRefCounted {
public:
    ErrorCategory Read(uint32_t, void*, uint32_t) override { return nullptr; }
    ErrorCategory Write(uint32_t, const void*, uint32_t) override { return nullptr; }
    uint32_t GetSize() override { return m_nSize; }
    ErrorCategory SetSize(uint32_t nSize) override
    {
        m_nSize = nSize;
        return nullptr;
    }
    ErrorCategory Flush() override { return nullptr; }
    // Sixteen below 2^32, so an appending stream has room for 15 more bytes before the size no
    // longer fits.
    uint32_t m_nSize = 0xFFFFFFF0u;
};

} // namespace

TEST(FsBlockStream, WriteStreamStopsAt32Bits)
{
    SizeOnlyBlock* pFake = new SizeOnlyBlock;
    RCPtr<IBlock> pBlock(pFake);
    RCPtr<IWriteStream> pStream;
    CreateAppendBlockStream(pStream, pBlock);
    char aBuf[32] = {};
    // The end would be 0xFFFFFFF0 + 32, which wraps to 0x10 in 32 bits. The refused write must
    // leave the position alone, or the 15-byte write below would not end at 0xFFFFFFFF.
    EXPECT_EQ(pStream->Write(aBuf, 32), g_szBlockError);
    EXPECT_STREQ(GetLastErrorText(), "Block Error -> block size is restricted to uint32!");
    // Doubling would overflow: the block grows to the end of the write.
    ASSERT_EQ(pStream->Write(aBuf, 15), nullptr);
    EXPECT_EQ(pFake->m_nSize, 0xFFFFFFFFu);
}

TEST(FsBlockStream, ReadStreamStopsAtTheEnd)
{
    RCPtr<IBlock> pBlock;
    CreateMemBlock(pBlock, 1);
    pBlock->SetSize(4);
    pBlock->Write(0, "abcd", 4);
    RCPtr<IReadStream> pStream;
    CreateReadBlockStream(pStream, pBlock);
    char aBuf[4];
    ASSERT_EQ(pStream->Read(aBuf, 3), nullptr);
    // One byte is left at position 3, and the failed read consumes nothing: the Skip(1) that
    // follows still reaches the end exactly.
    EXPECT_EQ(pStream->Read(aBuf, 2), g_szBlockError);
    EXPECT_STREQ(GetLastErrorText(), "Block Error -> boundary check error");
    ASSERT_EQ(pStream->Skip(1), nullptr);
    EXPECT_EQ(pStream->Read(aBuf, 0), nullptr);
    EXPECT_EQ(pStream->Read(aBuf, 1), g_szBlockError);
    EXPECT_EQ(pStream->Skip(1), g_szBlockError);
}

TEST(FsBlockStream, CopyBlockCopiesAcrossChunks)
{
    RCPtr<IBlock> pSource, pDest;
    CreateMemBlock(pSource, 1);
    CreateMemBlock(pDest, 1);
    // The odd 17 bytes make the last piece of the copy a short one.
    std::vector<uint8_t> data(3 * 1048576 + 17);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 31);
    pSource->SetSize(static_cast<uint32_t>(data.size()));
    pSource->Write(0, data.data(), static_cast<uint32_t>(data.size()));
    // The destination starts with a wrong size, so the copy has to set the size itself.
    pDest->SetSize(5);
    ASSERT_EQ(CopyBlock(pSource.Get(), pDest.Get()), nullptr);
    ASSERT_EQ(pDest->GetSize(), data.size());
    EXPECT_EQ(std::memcmp(pDest->GetMemory(), data.data(), data.size()), 0);
}
