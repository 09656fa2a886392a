/*
 * Tests page-compressed blocks, which cut data into pages, code each page by itself and keep them
 * in a base block behind a header and a page table. One table of codecs drives ZLIB, LZSS and LZIS
 * through the same checks. The stored bytes are inspected for their layout, opened again for round
 * trips, and built by hand with Stored for damaged input. TailCodec and FlushCounter take the
 * place of a real codec and base block where the rules of the shared class are tested alone.
 */
#include "ZUB/fs/fsPageCompress.h"

#include "ZUB/fs/fsBlockStream.h"
#include "ZUB/fs/fsBytesInternal.h"
#include "ZUB/fs/fsLzis.h"
#include "ZUB/fs/fsLzss.h"
#include "tests/ZUB/fs/fsCodecTestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

using ZUB::IBlock;
using ZUB::RCPtr;

using ZUBTest::Bytes;
using ZUBTest::LastError;
using ZUBTest::MemOf;
using ZUBTest::NewMem;

struct Codec {
    const char* szName;
    // Bytes the codec adds after the common 12-byte header; the page table begins behind them.
    uint32_t nHeaderSize;
    // Gives a block that is not yet attached to a base, so that a test can call Create with its
    // own page size. The create function below uses 32768.
    std::function<ZUB::CPageCompressBlock*()> make;
    ZUB::ErrorCategory (*open)(RCPtr<IBlock>&, RCPtr<IBlock>);
    ZUB::ErrorCategory (*create)(RCPtr<IBlock>&, RCPtr<IBlock>);
};

const Codec kCodecs[] = {
    {"ZLIB", 0, [] { return new ZUB::CZlibBlock(); }, ZUB::OpenZlibBlock, ZUB::CreateZlibBlock},
    {"LZSS", 2, [] { return new ZUB::CLZSSBlock(0xC4); }, ZUB::OpenLZSSBlock, ZUB::CreateLZSSBlock},
    {"LZIS", 2, [] { return new ZUB::CLZISBlock(2); }, ZUB::OpenLZISBlock, ZUB::CreateLZISBlock},
};

TEST(PageCompress, NewBlockIsItsHeaderOnly)
{
    for (const Codec& c : kCodecs) {
        RCPtr<IBlock> base = NewMem();
        RCPtr<IBlock> block;
        ASSERT_EQ(c.create(block, base), nullptr) << c.szName;
        ASSERT_EQ(block->Flush(), nullptr);
        std::vector<uint8_t> v = Bytes(base.Get());
        ASSERT_EQ(v.size(), 12u + c.nHeaderSize) << c.szName;
        EXPECT_EQ(std::string(v.begin(), v.begin() + 4), c.szName);
        // Offset 4 holds the decoded size and offset 8 the page size. With size 0 there is no page
        // table, so the header is the whole block: 12 bytes for ZLIB, 14 for the other two.
        EXPECT_EQ(ZUB::GetLE32(&v[4]), 0u);
        EXPECT_EQ(ZUB::GetLE32(&v[8]), 32768u);
        block.Reset();
        EXPECT_EQ(Bytes(base.Get()).size(), 12u + c.nHeaderSize);
        ASSERT_EQ(c.open(block, base), nullptr);
        EXPECT_EQ(block->GetSize(), 0u);
    }
    // The codec block is let go when the lambda returns. The returned pointer lives until the end
    // of the full expression, so the base is still there while Bytes copies it.
    std::vector<uint8_t> v = Bytes([] {
        RCPtr<IBlock> base = NewMem(), b;
        ZUB::CreateLZSSBlock(b, base);
        return base;
    }().Get());
    EXPECT_EQ(v[12], 0xC4);
    EXPECT_EQ(v[13], 0);
}

TEST(PageCompress, HundredThousandBytesMakeFourPages)
{
    std::vector<uint8_t> data = ZUBTest::TextBytes(100000, 3);
    for (const Codec& c : kCodecs) {
        RCPtr<IBlock> base = NewMem();
        {
            RCPtr<IBlock> block;
            ASSERT_EQ(c.create(block, base), nullptr);
            ASSERT_EQ(block->SetSize(100000), nullptr);
            ASSERT_EQ(block->Write(0, data.data(), 100000), nullptr);
            ASSERT_EQ(block->Flush(), nullptr);
            auto* pc = dynamic_cast<ZUB::CPageCompressBlock*>(block.Get());
            ASSERT_EQ(pc->GetPageCount(), 4u);
            // Four table entries of 4 bytes lie between header and first page, so LZSS data begins
            // at 14 + 16 = 30. Position 4, one past the last page, is the end of the stored data.
            EXPECT_EQ(pc->GetPagePosition(0), 12u + c.nHeaderSize + 16u) << c.szName;
            EXPECT_EQ(pc->GetPagePosition(4), base->GetSize());
        }
        std::vector<uint8_t> v = Bytes(base.Get());
        EXPECT_EQ(ZUB::GetLE32(&v[4]), 100000u);
        uint32_t nTable = 12 + c.nHeaderSize;
        EXPECT_EQ(ZUB::GetLE32(&v[nTable]), nTable + 16);
        // Text compresses: every page is shorter than stored raw.
        EXPECT_LT(v.size(), 50000u) << c.szName;
        RCPtr<IBlock> block;
        ASSERT_EQ(c.open(block, base), nullptr) << c.szName << LastError();
        EXPECT_EQ(Bytes(block.Get()), data) << c.szName;
        // The last page holds 100000 - 3 * 32768 = 1696 bytes.
        uint8_t tail[1696];
        ASSERT_EQ(block->Read(3 * 32768, tail, 1696), nullptr);
        EXPECT_EQ(memcmp(tail, data.data() + 3 * 32768, 1696), 0);
    }
}

TEST(PageCompress, IncompressiblePagesAreStoredRaw)
{
    std::vector<uint8_t> noise = ZUBTest::RandomBytes(40000, 9);
    for (const Codec& c : kCodecs) {
        RCPtr<IBlock> base = NewMem();
        RCPtr<IBlock> block;
        ASSERT_EQ(c.create(block, base), nullptr);
        ASSERT_EQ(block->SetSize(40000), nullptr);
        ASSERT_EQ(block->Write(0, noise.data(), 40000), nullptr);
        ASSERT_EQ(block->Flush(), nullptr);
        // Borrowed from block, so the positions are read before the Reset below.
        auto* pc = dynamic_cast<ZUB::CPageCompressBlock*>(block.Get());
        // Coded bytes are kept only when they are shorter than the page. Noise therefore takes its
        // full 32768 bytes, and the last page its 40000 - 32768 = 7232.
        EXPECT_EQ(pc->GetPagePosition(1) - pc->GetPagePosition(0), 32768u) << c.szName;
        EXPECT_EQ(pc->GetPagePosition(2) - pc->GetPagePosition(1), 40000u - 32768u) << c.szName;
        std::vector<uint8_t> v = Bytes(base.Get());
        EXPECT_EQ(memcmp(&v[pc->GetPagePosition(0)], noise.data(), 32768), 0);
        block.Reset();
        ASSERT_EQ(c.open(block, base), nullptr);
        EXPECT_EQ(Bytes(block.Get()), noise);
    }
}

// A codec for the block's own rules: coding drops a page's trailing zero
// bytes and flips the rest, so the stored bytes tell a raw page from a coded
// one, and decoding gives fewer bytes than the page when it had a zero tail.
class TailCodec : public ZUB::CPageCompressBlock {
public:
    uint32_t GetSignature() const override { return 0x4C494154; }
    uint32_t GetCodecHeaderSize() const override { return 0; }
    ZUB::ErrorCategory ReadCodecHeader(IBlock*, uint32_t) override { return nullptr; }
    ZUB::ErrorCategory WriteCodecHeader(IBlock*, uint32_t) override { return nullptr; }
    // One page is enough room, because this coding does not make a page longer.
    uint32_t GetPageBufferSize(uint32_t nPageSize) const override { return nPageSize; }
    ZUB::ErrorCategory CompressPage(const uint8_t* pSrc, uint32_t nSrc, uint8_t* pDst, uint32_t& nDstLen) override
    {
        // A page of zeros brings nSrc down to 0 and is coded as 0 bytes.
        while (nSrc > 0 && pSrc[nSrc - 1] == 0)
            --nSrc;
        // XOR with the same value undoes itself, so one routine serves both ways: 'a' is 0x61,
        // becomes 0x34 and turns back into 0x61.
        return DecompressPage(pSrc, nSrc, pDst, nDstLen);
    }
    ZUB::ErrorCategory DecompressPage(const uint8_t* pSrc, uint32_t nSrc, uint8_t* pDst, uint32_t& nDstLen) override
    {
        for (uint32_t i = 0; i < nSrc; ++i)
            pDst[i] = uint8_t(pSrc[i] ^ 0x55);
        nDstLen = nSrc;
        return nullptr;
    }
};

// A memory block that counts its flushes.
class FlushCounter : public IBlock, public ZUB::CRefCounted {
public:
    ZUB::ErrorCategory Read(uint32_t n, void* p, uint32_t c) override { return m_pMem->Read(n, p, c); }
    ZUB::ErrorCategory Write(uint32_t n, const void* p, uint32_t c) override { return m_pMem->Write(n, p, c); }
    uint32_t GetSize() override { return m_pMem->GetSize(); }
    ZUB::ErrorCategory SetSize(uint32_t n) override { return m_pMem->SetSize(n); }
    ZUB::ErrorCategory Flush() override
    {
        ++m_nFlushes;
        return nullptr;
    }
    RCPtr<IBlock> m_pMem = NewMem();
    int m_nFlushes = 0;
};

TEST(PageCompress, RawPagesZeroTailsAndFlush)
{
    // Page size 0 and pages beyond the limit are refused when creating.
    for (uint32_t nPageSize : {0u, 0x80000000u}) {
        RCPtr<TailCodec> block(new TailCodec);
        EXPECT_EQ(block->Create(NewMem(), nPageSize), ZUB::g_szBlockError) << nPageSize;
    }
    FlushCounter* pBase = new FlushCounter;
    // Owns the counter; pBase is kept beside it to read the count and is valid only as long as a
    // reference is held.
    RCPtr<IBlock> base(pBase);
    RCPtr<TailCodec> block(new TailCodec);
    // 8 bytes in pages of 4 make 2 pages. The header of 12 and a table of 8 put page 0 at 20, page
    // 1 at 24 and the end at 26.
    ASSERT_EQ(block->Create(base, 4), nullptr);
    ASSERT_EQ(block->SetSize(8), nullptr);
    // Page 0 does not shrink (4 bytes coded are 4 bytes): stored raw.
    // Page 1 has a zero tail: stored coded, 2 bytes.
    ASSERT_EQ(block->Write(0, "wxyzab\0\0", 8), nullptr);
    // Taken after the setup, so that flushes made by the earlier calls do not count.
    const int nFlushes = pBase->m_nFlushes;
    ASSERT_EQ(block->Flush(), nullptr);
    EXPECT_EQ(pBase->m_nFlushes, nFlushes + 1) << "Flush reaches the base block";
    ASSERT_EQ(block->GetPagePosition(1) - block->GetPagePosition(0), 4u);
    ASSERT_EQ(block->GetPagePosition(2) - block->GetPagePosition(1), 2u);
    std::vector<uint8_t> stored = Bytes(base.Get());
    EXPECT_EQ(std::string(stored.begin() + block->GetPagePosition(0), stored.end()),
              std::string("wxyz") + char('a' ^ 0x55) + char('b' ^ 0x55));
    // Reading page 0 and then page 1: the short decode of page 1 leaves
    // zeros after it, not page 0's bytes.
    char aRead[8];
    ASSERT_EQ(block->Read(0, aRead, 4), nullptr);
    ASSERT_EQ(block->Read(4, aRead + 4, 4), nullptr);
    EXPECT_EQ(std::string(aRead, 8), std::string("wxyzab\0\0", 8));
}

TEST(PageCompress, RangesMustLieInsideTheBlock)
{
    RCPtr<IBlock> block;
    ASSERT_EQ(ZUB::CreateZlibBlock(block, NewMem()), nullptr);
    ASSERT_EQ(block->SetSize(10), nullptr);
    uint8_t b[2] = {};
    EXPECT_EQ(block->Read(10, b, 1), ZUB::g_szBlockError);
    EXPECT_NE(LastError().find("boundary check error"), std::string::npos);
    // An empty range at the very end is allowed, while one byte from there is refused.
    EXPECT_EQ(block->Read(10, b, 0), nullptr);
    // Bytes 9 and 10 would pass the size of 10. A write does not grow the block; that takes
    // SetSize.
    EXPECT_EQ(block->Write(9, b, 2), ZUB::g_szBlockError);
    EXPECT_EQ(block->Write(9, b, 1), nullptr);
}

// Random writes, reads and resizes over small pages, against a plain copy;
// the stored form must open again with the same bytes.
TEST(PageCompress, RandomAccessMatchesAPlainCopy)
{
    for (const Codec& c : kCodecs) {
        RCPtr<IBlock> base = NewMem();
        std::vector<uint8_t> model;
        std::mt19937 rng(5);
        {
            RCPtr<ZUB::CPageCompressBlock> block = c.make();
            // Small pages let a range of up to 2999 bytes cross several of them, so partly covered
            // pages at both ends are tested.
            ASSERT_EQ(block->Create(base, 1000), nullptr);
            std::vector<uint8_t> text = ZUBTest::TextBytes(20000, 6);
            for (int i = 0; i < 300; ++i) {
                // 0 resizes, 1 flushes, 2 to 4 write and 5 to 7 read. While the model is empty
                // only a resize has an effect.
                uint32_t nOp = rng() % 8;
                if (nOp == 0) {
                    uint32_t n = rng() % 12000;
                    ASSERT_EQ(block->SetSize(n), nullptr) << c.szName;
                    // Growing must give zeros, also where a former shrink cut off other data.
                    model.resize(n, 0);
                } else if (nOp == 1 && !model.empty()) {
                    ASSERT_EQ(block->Flush(), nullptr);
                } else if (!model.empty()) {
                    uint32_t nAt = rng() % uint32_t(model.size());
                    // The + 1 lets a range end exactly at the end of the block, and a length of 0
                    // can occur. As nAt lies below the size, the divisor is at least 2.
                    uint32_t nLen = rng() % std::min<uint32_t>(3000, uint32_t(model.size()) - nAt + 1);
                    std::vector<uint8_t> got(nLen);
                    if (nOp < 5) {
                        std::vector<uint8_t> src = ZUBTest::RandomBytes(nLen, rng());
                        if (rng() % 2) {
                            // The start is below 15000 and the length below 3000, so the slice
                            // stays inside the 20000 bytes of text. Mixing text and noise gives
                            // both coded and raw pages.
                            uint32_t nFrom = rng() % 15000;
                            src.assign(text.begin() + nFrom, text.begin() + nFrom + nLen);
                        }
                        ASSERT_EQ(block->Write(nAt, src.data(), nLen), nullptr) << c.szName << LastError();
                        std::copy(src.begin(), src.end(), model.begin() + nAt);
                    } else {
                        ASSERT_EQ(block->Read(nAt, got.data(), nLen), nullptr) << c.szName << LastError();
                        ASSERT_TRUE(std::equal(got.begin(), got.end(), model.begin() + nAt)) << c.szName << " op " << i;
                    }
                }
            }
            ASSERT_EQ(block->GetSize(), model.size());
        }
        RCPtr<IBlock> block;
        // Letting the first block go has stored what was still pending, without a last Flush. The
        // page size of 1000 now has to come from the stored header.
        ASSERT_EQ(c.open(block, base), nullptr) << c.szName << LastError();
        EXPECT_EQ(Bytes(block.Get()), model) << c.szName;
    }
}

// A stored ZLIB block of size S with page size P whose page table is given.
std::vector<uint8_t> Stored(uint32_t nSig, uint32_t nSize, uint32_t nPage, std::vector<uint32_t> table, size_t nData)
{
    // The data is nData zero bytes. With an empty table they follow the 12-byte header directly,
    // where a codec header is read.
    std::vector<uint8_t> v(12 + 4 * table.size() + nData, 0);
    ZUB::PutLE32(&v[0], nSig);
    ZUB::PutLE32(&v[4], nSize);
    ZUB::PutLE32(&v[8], nPage);
    for (size_t i = 0; i < table.size(); ++i)
        ZUB::PutLE32(&v[12 + 4 * i], table[i]);
    return v;
}

TEST(PageCompress, DamagedHeadersAreRefused)
{
    const uint32_t Z = ZUB::CZlibBlock::kSignature;
    struct Case {
        const char* szName;
        std::vector<uint8_t> bytes;
        const char* szDetail;
    };
    std::vector<uint8_t> lzisBad = Stored(ZUB::CLZISBlock::kSignature, 0, 100, {}, 2);
    // Byte 12 is the first byte of the codec header, and 4 is a method that LZIS does not accept.
    lzisBad[12] = 4;
    // Two pages need a table of 8 bytes, so the first must start at 12 + 8 = 20 and 21 is refused.
    // Size 0xFFFFFFFF in pages of 1 byte needs a table of about 16 GB, more than 32 bits can
    // count. With three pages the data starts at 24, and 28 after 30 breaks the order.
    Case cases[] = {
        {"11 bytes", std::vector<uint8_t>(11, 0), "the block is too small to be a valid PageCompressBlock"},
        {"other codec", Stored(ZUB::CLZSSBlock::kSignature, 0, 100, {}, 0), "not matching signature"},
        {"page size 0", Stored(Z, 10, 0, {16}, 10), "page size 0"},
        {"page size huge", Stored(Z, 10, 0x80000000, {16}, 10), "page size"},
        {"table beyond the block", Stored(Z, 0xFFFFFFFF, 1, {16}, 10), "page table"},
        {"first page misplaced", Stored(Z, 20, 10, {21, 30}, 20), "<>"},
        {"page beyond the block", Stored(Z, 20, 10, {20, 99}, 20), "page offeset exseeds block size"},
        {"pages out of order", Stored(Z, 30, 10, {24, 30, 28}, 20), "pages must be ordered subsequently"},
    };
    for (const Case& c : cases) {
        RCPtr<IBlock> block;
        EXPECT_EQ(ZUB::OpenZlibBlock(block, MemOf(c.bytes)), ZUB::g_szInvalidFormat) << c.szName;
        // The cases share one error category, so the detail text is what shows that the intended
        // check refused the block.
        EXPECT_NE(LastError().find(c.szDetail), std::string::npos) << c.szName << ": " << LastError();
        EXPECT_FALSE(block);
    }
    RCPtr<IBlock> block;
    EXPECT_EQ(ZUB::OpenLZISBlock(block, MemOf(lzisBad)), ZUB::g_szInvalidFormat);
    EXPECT_NE(LastError().find("invalid LZIS compression method"), std::string::npos);

    // A page stored longer than the page size fails when it is read.
    ASSERT_EQ(ZUB::OpenZlibBlock(block, MemOf(Stored(Z, 16, 16, {16}, 20))), nullptr);
    uint8_t b;
    EXPECT_EQ(block->Read(0, &b, 1), ZUB::g_szInvalidFormat);
    EXPECT_NE(LastError().find("does not supports encoded data larger than m_uPageSize bytes"), std::string::npos);
    // A compressed page that does not decode fails the read.
    ASSERT_EQ(ZUB::OpenZlibBlock(block, MemOf(Stored(Z, 16, 16, {16}, 8))), nullptr);
    EXPECT_EQ(block->Read(0, &b, 1), ZUB::g_szInvalidFormat);
}

} // namespace
