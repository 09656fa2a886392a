// Page-compressed blocks: a block whose bytes are stored, compressed page by
// page, in another block (the base: a file or a pooled block), with random
// access for reading and writing and resizing.
//
// Stored format (u32 little-endian):
//   0       signature of the codec ("ZLIB", "LZSS", "LZIS" as stored bytes)
//   4       uncompressed size S
//   8       page size P
//   12      codec header, H bytes
//   12 + H  page table: for each of the n = max(1, ceil(S / P)) pages the
//           absolute position of its stored data
//   then    the pages' stored data, page after page, to the end of the base.
// A page's stored length L is the distance to the next page (to the base's
// end for the last one): 0 means never written, below the page's expected
// length E it is compressed, from E up to P it is raw.
//
// One page is held uncompressed in memory. It is compressed and put back
// when another page is visited, on Flush and on destruction; when its stored
// length changes, the stored data behind it moves. A page whose compressed
// form is not shorter is stored raw.
//
// A codec class derives from CPageCompressBlock and supplies the signature,
// the codec header and the page compressor; its destructor calls Save (the
// base cannot: the codec is gone by then). Errors of that last save are not
// reported: Flush first to see them. CZlibBlock is the "ZLIB" codec.
// Not thread-safe: one page buffer serves all reads and writes.
#pragma once

#include "ZUB/fs/fsFileSystem.h"

#include <vector>

namespace ZUB {

class IBlockDecompressFS;

class CPageCompressBlock : public IBlock, public CFSRefCounted {
public:
    static constexpr uint32_t kHeaderSize = 12;
    // Larger page sizes are refused when a block is opened: a page buffer of
    // that size is allocated.
    static constexpr uint32_t kMaxPageSize = 1u << 20;
    static constexpr uint32_t kNoPage = 0xFFFFFFFF;

    ~CPageCompressBlock() override;

    // "Block Error", "boundary check error" when the range leaves the block;
    // a write never grows the block (SetSize first).
    ErrorCategory Read(uint32_t nOffset, void* pBuffer, uint32_t nLength) override;
    ErrorCategory Write(uint32_t nOffset, const void* pBuffer, uint32_t nLength) override;
    uint32_t GetSize() override { return m_nSize; }
    ErrorCategory SetSize(uint32_t nSize) override;
    // Stores the current page and the header, then flushes the base.
    ErrorCategory Flush() override;

    // Reads an existing stored block; "Invalid Format" for a damaged one.
    virtual ErrorCategory Open(RCPtr<IBlock> pBase);
    // Makes pBase an empty page-compressed block of this codec.
    virtual ErrorCategory Create(RCPtr<IBlock> pBase, uint32_t nPageSize);

    // Codec operations.
    virtual uint32_t GetSignature() const = 0;
    virtual uint32_t GetCodecHeaderSize() const = 0;
    virtual ErrorCategory ReadCodecHeader(IBlock* pBase, uint32_t nPos) = 0;
    virtual ErrorCategory WriteCodecHeader(IBlock* pBase, uint32_t nPos) = 0;
    // Size of the page buffer and of the compressor's output buffer.
    virtual uint32_t GetPageBufferSize(uint32_t nPageSize) const = 0;
    // nDstLen: capacity in, compressed length out.
    virtual ErrorCategory CompressPage(const uint8_t* pSrc, uint32_t nSrc, uint8_t* pDst, uint32_t& nDstLen) = 0;
    // nDstLen: capacity (the page size) in, produced length out. The source
    // and destination never overlap.
    virtual ErrorCategory DecompressPage(const uint8_t* pSrc, uint32_t nSrc, uint8_t* pDst, uint32_t& nDstLen) = 0;

    uint32_t GetPageSize() const { return m_nPageSize; }
    uint32_t GetPageCount() const { return m_nPageCount; }
    // Position of page i's stored data; i = GetPageCount() gives the end.
    uint32_t GetPagePosition(uint32_t i) const { return m_Positions[i]; }

protected:
    CPageCompressBlock() = default;

    virtual ErrorCategory Save();
    virtual void SetPageCount(uint32_t nCount);
    virtual ErrorCategory Resize(uint32_t nSize);
    // Stores the current page when it is dirty, then makes nPage current,
    // reading it when bLoad is set.
    virtual ErrorCategory LoadPage(uint32_t nPage, bool bLoad);

private:
    uint32_t TableStart() const { return kHeaderSize + GetCodecHeaderSize(); }
    uint32_t ExpectedLength(uint32_t nPage) const;
    // Moves the stored data from nFrom to the end by nDelta bytes and
    // shifts the positions of pages from nFirstPage on.
    ErrorCategory ShiftStored(uint32_t nFrom, int64_t nDelta, uint32_t nFirstPage);

    RCPtr<IBlock> m_pBase;
    bool m_bHeaderDirty = false;
    uint32_t m_nSize = 0;
    uint32_t m_nPageSize = 0;
    bool m_bPageDirty = false;
    uint32_t m_nCurrentPage = kNoPage;
    uint32_t m_nPageCount = 0;
    // n + 1 positions; the last is the end of the stored data.
    std::vector<uint32_t> m_Positions;
    std::vector<uint8_t> m_Page;
    // Compressed bytes on their way to or from the base.
    std::vector<uint8_t> m_Work;
};

class CZlibBlock final : public CPageCompressBlock {
public:
    static constexpr uint32_t kSignature = 0x42494C5A; // "ZLIB"

    ~CZlibBlock() override { Save(); }

    uint32_t GetSignature() const override { return kSignature; }
    uint32_t GetCodecHeaderSize() const override { return 0; }
    ErrorCategory ReadCodecHeader(IBlock*, uint32_t) override { return nullptr; }
    ErrorCategory WriteCodecHeader(IBlock*, uint32_t) override { return nullptr; }
    uint32_t GetPageBufferSize(uint32_t nPageSize) const override;
    ErrorCategory CompressPage(const uint8_t* pSrc, uint32_t nSrc, uint8_t* pDst, uint32_t& nDstLen) override;
    ErrorCategory DecompressPage(const uint8_t* pSrc, uint32_t nSrc, uint8_t* pDst, uint32_t& nDstLen) override;

private:
    int32_t m_nLevel = -1;
};

// Opens a stored "ZLIB" block over pBase; the decoder registered for "ZLIB".
ErrorCategory OpenZlibBlock(RCPtr<IBlock>& pOut, RCPtr<IBlock> pBase);
// Makes pBase an empty "ZLIB" block with 32 KB pages.
ErrorCategory CreateZlibBlock(RCPtr<IBlock>& pOut, RCPtr<IBlock> pBase);

// The codecs' factories: open or create pNew over pBase; pOut stays null on
// failure.
ErrorCategory OpenPageBlock(RCPtr<IBlock>& pOut, RCPtr<IBlock> pBase, CPageCompressBlock* pNew);
ErrorCategory CreatePageBlock(RCPtr<IBlock>& pOut, RCPtr<IBlock> pBase, CPageCompressBlock* pNew,
                              uint32_t nPageSize);

// Registers the opening factories of the page codecs with the decompressing
// layer, in the order "LZSS", "LZIS", "ZLIB", so that such files read
// decoded through it.
void RegisterPageDecoders(IBlockDecompressFS& fs);

} // namespace ZUB
