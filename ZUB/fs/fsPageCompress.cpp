// Page-compressed blocks and the zlib codec (see fsPageCompress.h).
//
// Everything read from the stored header is checked before it is used: the
// page size (0 would divide by zero, a huge one would allocate a huge page
// buffer), the page table against the base block's size, and the order of
// the positions. A damaged block gives "Invalid Format" with a detail.
#include "ZUB/fs/fsPageCompress.h"

#include "ZUB/fs/fsBytesInternal.h"
#include "ZUB/fs/fsDecompress.h"
#include "ZUB/fs/fsLzis.h"
#include "ZUB/fs/fsLzss.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace ZUB {

namespace {

// Presents a base block of separately compressed pages as one uncompressed, randomly accessible
// block, and supplies the zlib codec for it. Read and Write work on a single page buffer; moving
// to another page goes through LoadPage, which first stores the dirty page and shifts the data
// behind it if its stored length changed. The base block holds the header, the codec's header, the
// table of page positions, then page data up to its end. Resizing and shifting leave header and
// table out of date until Save or Flush writes them.
constexpr uint64_t kMaxU32 = 0xFFFFFFFFu;

// Shared by Read and Write: neither extends the block, so a range past the logical size is refused
// before any byte is copied.
ErrorCategory BoundaryError() { return SetError(g_szBlockError, "boundary check error"); }

} // namespace

// The codec classes save in their own destructors, while the codec is
// still there to compress the last page.
CPageCompressBlock::~CPageCompressBlock() = default;

// Uncompressed bytes of a page that lie inside the logical size. With 32768-byte pages and a size
// of 40000, page 0 gives 32768, page 1 gives 7232 and page 2 gives 0. The result follows m_nSize,
// so a stored page must be loaded before the size changes.
uint32_t CPageCompressBlock::ExpectedLength(uint32_t nPage) const
{
    // Multiplied in 64 bits, since the start of a page past the end may not fit in 32.
    uint64_t nStart = uint64_t(nPage) * m_nPageSize;
    if (nStart >= m_nSize)
        return 0;
    return uint32_t(std::min<uint64_t>(m_nPageSize, m_nSize - nStart));
}

// Writes an empty block, logical size 0 and no page table, then lets Open read it back, so that
// the members are set up in one place only.
ErrorCategory CPageCompressBlock::Create(RCPtr<IBlock> pBase, uint32_t nPageSize)
{
    if (nPageSize == 0 || nPageSize > kMaxPageSize)
        return SetError(g_szBlockError, "page size %u is out of range", nPageSize);
    uint8_t header[kHeaderSize];
    PutLE32(header, GetSignature());
    PutLE32(header + 4, 0);
    PutLE32(header + 8, nPageSize);
    if (ErrorCategory err = pBase->SetSize(TableStart()))
        return err;
    if (ErrorCategory err = pBase->Write(0, header, kHeaderSize))
        return err;
    if (ErrorCategory err = WriteCodecHeader(pBase.Get(), kHeaderSize))
        return err;
    return Open(pBase);
}

// Members are assigned only once the header has passed its checks. The page table is checked after
// that, so those failures have to drop m_pBase again.
ErrorCategory CPageCompressBlock::Open(RCPtr<IBlock> pBase)
{
    uint32_t nBaseSize = pBase->GetSize();
    if (nBaseSize < kHeaderSize + GetCodecHeaderSize())
        return SetError(g_szInvalidFormat, "the block is too small to be a valid PageCompressBlock");
    uint8_t header[kHeaderSize];
    if (ErrorCategory err = pBase->Read(0, header, kHeaderSize))
        return err;
    if (GetLE32(header) != GetSignature())
        return SetError(g_szInvalidFormat, "not matching signature");
    uint32_t nSize = GetLE32(header + 4);
    uint32_t nPageSize = GetLE32(header + 8);
    if (nPageSize == 0 || nPageSize > kMaxPageSize)
        return SetError(g_szInvalidFormat, "page size %u is out of range", nPageSize);
    if (ErrorCategory err = ReadCodecHeader(pBase.Get(), kHeaderSize))
        return err;

    uint32_t nTableStart = TableStart();
    uint32_t nCount = 1;
    if (nSize > 0) {
        // Rounds up in 64 bits: 40000 bytes in pages of 32768 give (40000 + 32767) / 32768 = 2
        // pages.
        nCount = uint32_t((uint64_t(nSize) + nPageSize - 1) / nPageSize);
        if (nTableStart + uint64_t(nCount) * 4 > nBaseSize)
            return SetError(g_szInvalidFormat, "page table of %u pages does not fit in %u bytes", nCount,
                            nBaseSize);
    }
    // From here on Save would write to the base block. The error paths below reset m_pBase, which
    // turns Save into a no-op and leaves a damaged block as it was found.
    m_pBase = pBase;
    m_nSize = nSize;
    m_nPageSize = nPageSize;
    m_Page.assign(GetPageBufferSize(nPageSize), 0);
    m_nPageCount = 0;
    m_Positions.clear();
    // An empty block still counts one page, so m_Positions[m_nPageCount] and the last page exist
    // for Resize. A table that may be stored is not read.
    if (nSize == 0) {
        m_nPageCount = 1;
        m_Positions.assign(2, nTableStart);
    } else {
        // The count is bounded by the base block (checked above); the table
        // is read in pieces so that it is held only once.
        SetPageCount(nCount);
        uint8_t piece[4096];
        for (uint32_t i = 0; i < nCount;) {
            uint32_t n = std::min<uint32_t>(nCount - i, sizeof(piece) / 4);
            if (ErrorCategory err = pBase->Read(nTableStart + 4 * i, piece, 4 * n)) {
                m_pBase.Reset();
                return err;
            }
            for (uint32_t k = 0; k < n; ++k)
                m_Positions[i + k] = GetLE32(piece + 4 * k);
            i += n;
        }
        // Page data must begin right behind the table and the positions may not decrease. LoadPage
        // relies on this when it subtracts neighbouring positions to get a stored length.
        ErrorCategory err = nullptr;
        if (m_Positions[0] != nTableStart + nCount * 4)
            err = SetError(g_szInvalidFormat, "<>");
        for (uint32_t i = 1; i < nCount && !err; ++i) {
            if (m_Positions[i] > nBaseSize)
                err = SetError(g_szInvalidFormat, "page offeset exseeds block size");
            else if (m_Positions[i] < m_Positions[i - 1])
                err = SetError(g_szInvalidFormat, "pages must be ordered subsequently");
        }
        if (err) {
            m_pBase.Reset();
            return err;
        }
    }
    // The extra last entry is the end of the stored data. It is not in the stored table but taken
    // from the base block's size, so the base block must always end where the last page ends.
    m_Positions[m_nPageCount] = nBaseSize;
    m_nCurrentPage = kNoPage;
    m_bPageDirty = false;
    m_bHeaderDirty = false;
    return nullptr;
}

// Changes only the table in memory; the stored data is moved to make room for the new table in
// Save. A count of 0 occurs while Open builds the table from nothing.
void CPageCompressBlock::SetPageCount(uint32_t nCount)
{
    if (nCount == m_nPageCount)
        return;
    if (m_nPageCount == 0)
        m_Positions.assign(1, TableStart());
    uint32_t nEnd = m_Positions[m_nPageCount];
    // Capacity goes up in steps of 16 entries, and the extra end entry always fits: 15 pages need
    // 16 entries and reserve 16, 16 pages need 17 and reserve 32.
    m_Positions.reserve((size_t(nCount) / 16 + 1) * 16);
    // New pages start where the stored data ends: their stored length is 0.
    m_Positions.resize(size_t(nCount) + 1, nEnd);
    m_nPageCount = nCount;
}

// Moves the stored bytes from nFrom to the end by nDelta and adjusts the positions from nFirstPage
// on, the end entry included. If page 0 lies at 20 and grows from 100 to 130 bytes, the data at
// 120 moves to 150 and entries 1 and up gain 30.
ErrorCategory CPageCompressBlock::ShiftStored(uint32_t nFrom, int64_t nDelta, uint32_t nFirstPage)
{
    uint32_t nEnd = m_Positions[m_nPageCount];
    int64_t nNewEnd = int64_t(nEnd) + nDelta;
    if (nNewEnd > int64_t(kMaxU32))
        return SetError(g_szBlockError, "block size is restricted to uint32!");
    // Growing has to come before the move so that the target range exists; shrinking has to come
    // after it, or the tail would be cut off before it was moved.
    if (nDelta > 0)
        if (ErrorCategory err = m_pBase->SetSize(uint32_t(nNewEnd)))
            return err;
    // Source and target overlap when the tail is longer than the shift, so Move has to cope with
    // overlapping ranges.
    if (ErrorCategory err = m_pBase->Move(uint32_t(int64_t(nFrom) + nDelta), nFrom, nEnd - nFrom))
        return err;
    if (nDelta < 0)
        if (ErrorCategory err = m_pBase->SetSize(uint32_t(nNewEnd)))
            return err;
    for (uint32_t i = nFirstPage; i <= m_nPageCount; ++i)
        m_Positions[i] = uint32_t(int64_t(m_Positions[i]) + nDelta);
    m_bHeaderDirty = true;
    return nullptr;
}

// Stores the current page if it is dirty, then makes nPage current. With bLoad false the buffer
// keeps its old bytes, which suits a caller about to overwrite the whole page, and Save, which
// passes the current page again.
ErrorCategory CPageCompressBlock::LoadPage(uint32_t nPage, bool bLoad)
{
    uint32_t nCur = m_nCurrentPage;
    if (nCur != kNoPage && m_bPageDirty) {
        uint32_t nExpected = ExpectedLength(nCur);
        uint32_t nBufferSize = uint32_t(m_Page.size());
        m_Work.resize(nBufferSize);
        // Goes in as the room in m_Work and comes back as the compressed length.
        uint32_t nCompressed = nBufferSize;
        if (ErrorCategory err = CompressPage(m_Page.data(), nExpected, m_Work.data(), nCompressed))
            return err;
        const uint8_t* pStored = m_Work.data();
        uint32_t nStored = nCompressed;
        // The stored length alone tells the two forms apart: shorter than the expected length
        // means compressed, equal means raw. A page that compresses to exactly its own length must
        // therefore be stored raw, or loading would misread it.
        if (nCompressed >= nExpected) {
            pStored = m_Page.data();
            nStored = nExpected;
        }
        uint32_t nPos = m_Positions[nCur];
        uint32_t nNext = m_Positions[nCur + 1];
        // A page whose stored length is unchanged is rewritten in place, and the table stays
        // valid. Otherwise the pages behind it are shifted first, so that the write neither
        // overlaps them nor leaves a gap.
        if (uint64_t(nPos) + nStored != nNext)
            if (ErrorCategory err = ShiftStored(nNext, int64_t(nPos) + nStored - nNext, nCur + 1))
                return err;
        if (nStored)
            if (ErrorCategory err = m_pBase->Write(nPos, pStored, nStored))
                return err;
        m_bPageDirty = false;
    }

    if (bLoad && nPage != kNoPage) {
        uint32_t nStored = m_Positions[nPage + 1] - m_Positions[nPage];
        uint32_t nExpected = ExpectedLength(nPage);
        if (nStored > m_nPageSize)
            return SetError(g_szInvalidFormat, "does not supports encoded data larger than m_uPageSize bytes");
        if (nStored == 0) {
            // Never written: its bytes read as zeros.
            memset(m_Page.data(), 0, m_nPageSize);
        } else if (nStored < nExpected) {
            m_Work.resize(m_Page.size());
            if (ErrorCategory err = m_pBase->Read(m_Positions[nPage], m_Work.data(), nStored))
                return err;
            // Offers the codec a full page of room, not just the expected length; whatever it does
            // not fill is zeroed below.
            uint32_t nProduced = m_nPageSize;
            if (ErrorCategory err = DecompressPage(m_Work.data(), nStored, m_Page.data(), nProduced))
                return err;
            if (nProduced < m_nPageSize)
                memset(m_Page.data() + nProduced, 0, m_nPageSize - nProduced);
        } else {
            // Raw page: only the expected bytes are read, so on a short last page the rest of the
            // buffer is undefined until Resize clears it.
            if (ErrorCategory err = m_pBase->Read(m_Positions[nPage], m_Page.data(), nExpected))
                return err;
        }
    }
    m_nCurrentPage = nPage;
    return nullptr;
}

// Copies page by page. With 32768-byte pages, 20 bytes at offset 32760 take 8 from page 0 and 12
// from page 1.
ErrorCategory CPageCompressBlock::Read(uint32_t nOffset, void* pBuffer, uint32_t nLength)
{
    // Comparing with the space left, after the offset is known to be inside, avoids an overflow in
    // nOffset + nLength. A length of 0 at the very end is allowed.
    if (nOffset > m_nSize || nLength > m_nSize - nOffset)
        return BoundaryError();
    uint8_t* pOut = static_cast<uint8_t*>(pBuffer);
    while (nLength > 0) {
        uint32_t nPage = nOffset / m_nPageSize;
        uint32_t nIn = nOffset % m_nPageSize;
        uint32_t nChunk = std::min(nLength, m_nPageSize - nIn);
        if (nPage != m_nCurrentPage)
            if (ErrorCategory err = LoadPage(nPage, true))
                return err;
        memcpy(pOut, m_Page.data() + nIn, nChunk);
        pOut += nChunk;
        nOffset += nChunk;
        nLength -= nChunk;
    }
    return nullptr;
}

ErrorCategory CPageCompressBlock::Write(uint32_t nOffset, const void* pBuffer, uint32_t nLength)
{
    if (nOffset > m_nSize || nLength > m_nSize - nOffset)
        return BoundaryError();
    const uint8_t* pIn = static_cast<const uint8_t*>(pBuffer);
    while (nLength > 0) {
        uint32_t nPage = nOffset / m_nPageSize;
        uint32_t nIn = nOffset % m_nPageSize;
        uint32_t nChunk = std::min(nLength, m_nPageSize - nIn);
        if (nPage != m_nCurrentPage) {
            // A page about to be replaced completely need not be read and decompressed. A short
            // last page does not qualify, even when all its bytes are written.
            bool bWhole = nIn == 0 && nChunk == m_nPageSize;
            if (ErrorCategory err = LoadPage(nPage, !bWhole))
                return err;
        }
        memcpy(m_Page.data() + nIn, pIn, nChunk);
        m_bPageDirty = true;
        pIn += nChunk;
        nOffset += nChunk;
        nLength -= nChunk;
    }
    return nullptr;
}

ErrorCategory CPageCompressBlock::SetSize(uint32_t nSize) { return Resize(nSize); }

// Makes the last page common to the old and new size current and marks it dirty. Its expected
// length may change, and with it the meaning of its stored length, so it has to be stored again
// under the new size.
ErrorCategory CPageCompressBlock::Resize(uint32_t nSize)
{
    if (nSize == m_nSize)
        return nullptr;
    uint32_t nCount = nSize == 0 ? 1 : uint32_t((uint64_t(nSize) + m_nPageSize - 1) / m_nPageSize);
    // Both branches load the page while m_nSize still holds the old size, because LoadPage derives
    // the expected lengths from it.
    if (nSize > m_nSize) {
        uint32_t nLast = m_nPageCount - 1;
        if (m_nCurrentPage != nLast)
            if (ErrorCategory err = LoadPage(nLast, true))
                return err;
        // The bytes added to the old last page read as zeros until written.
        uint32_t nOldEnd = ExpectedLength(nLast);
        // Going from 40000 to 100000 bytes with 32768-byte pages clears bytes 7232 to 32767 of
        // page 1, then adds pages 2 and 3 with nothing stored. This also wipes what an earlier
        // shrink left behind.
        memset(m_Page.data() + nOldEnd, 0, m_nPageSize - nOldEnd);
        SetPageCount(nCount);
    } else {
        uint32_t nLast = nCount - 1;
        if (m_nCurrentPage != nLast)
            if (ErrorCategory err = LoadPage(nLast, true))
                return err;
        // Read after LoadPage, since storing a dirty page there may shift the positions. Cutting
        // the base block here keeps its end equal to the end entry.
        uint32_t nCut = m_Positions[nCount];
        SetPageCount(nCount);
        m_Positions[nCount] = nCut;
        if (ErrorCategory err = m_pBase->SetSize(nCut))
            return err;
    }
    m_bPageDirty = true;
    m_nSize = nSize;
    m_bHeaderDirty = true;
    return nullptr;
}

// Does nothing when Open failed or was not called. The page stays loaded, so reading and writing
// can go on afterwards.
ErrorCategory CPageCompressBlock::Save()
{
    if (!m_pBase)
        return nullptr;
    // Has to come first: storing the page may shift others, which changes the table and sets
    // m_bHeaderDirty.
    if (ErrorCategory err = LoadPage(m_nCurrentPage, false))
        return err;
    if (!m_bHeaderDirty)
        return nullptr;
    uint32_t nDataStart = TableStart() + m_nPageCount * 4;
    // The table takes 4 bytes per page, so a changed page count moves the start of the data. From
    // 2 to 4 pages everything shifts up by 8 bytes before the longer table is written, which would
    // otherwise overwrite page 0.
    if (m_Positions[0] != nDataStart)
        if (ErrorCategory err = ShiftStored(m_Positions[0], int64_t(nDataStart) - m_Positions[0], 0))
            return err;
    uint8_t header[kHeaderSize];
    PutLE32(header, GetSignature());
    PutLE32(header + 4, m_nSize);
    PutLE32(header + 8, m_nPageSize);
    if (ErrorCategory err = m_pBase->Write(0, header, kHeaderSize))
        return err;
    if (ErrorCategory err = WriteCodecHeader(m_pBase.Get(), kHeaderSize))
        return err;
    std::vector<uint8_t> table(size_t(m_nPageCount) * 4);
    for (uint32_t i = 0; i < m_nPageCount; ++i)
        PutLE32(&table[size_t(i) * 4], m_Positions[i]);
    if (ErrorCategory err = m_pBase->Write(TableStart(), table.data(), uint32_t(table.size())))
        return err;
    // Cleared only after every write has succeeded, so a failed Save is tried again by the next
    // one.
    m_bHeaderDirty = false;
    return nullptr;
}

ErrorCategory CPageCompressBlock::Flush()
{
    if (ErrorCategory err = Save())
        return err;
    return m_pBase ? m_pBase->Flush() : nullptr;
}

// ------------------------------------------------------------ zlib codec

uint32_t CZlibBlock::GetPageBufferSize(uint32_t nPageSize) const
{
    // Room for data that grows under compression, as compress2 fails when its output does not fit.
    // A page of 32768 gives 2 * (32768 + 8 + 2) + 22 = 65578 bytes.
    return 2 * (nPageSize + nPageSize / 4096 + nPageSize / 16384) + 22;
}

ErrorCategory CZlibBlock::CompressPage(const uint8_t* pSrc, uint32_t nSrc, uint8_t* pDst, uint32_t& nDstLen)
{
    // zlib takes a pointer to uLongf, which can be wider than uint32_t, so the length goes through
    // a local.
    uLongf nOut = nDstLen;
    if (compress2(pDst, &nOut, pSrc, nSrc, m_nLevel) != Z_OK)
        return SetError(g_szInvalidFormat, "<>");
    nDstLen = uint32_t(nOut);
    return nullptr;
}

ErrorCategory CZlibBlock::DecompressPage(const uint8_t* pSrc, uint32_t nSrc, uint8_t* pDst, uint32_t& nDstLen)
{
    uLongf nOut = nDstLen;
    // Also fails when the data would expand beyond nDstLen, so a damaged page cannot write past
    // the page buffer.
    if (uncompress(pDst, &nOut, pSrc, nSrc) != Z_OK)
        return SetError(g_szInvalidFormat, "<>");
    nDstLen = uint32_t(nOut);
    return nullptr;
}

// Holds pNew in a counted pointer from the start, so a failed Open releases it; pOut is then left
// empty.
ErrorCategory OpenPageBlock(RCPtr<IBlock>& pOut, RCPtr<IBlock> pBase, CPageCompressBlock* pNew)
{
    RCPtr<CPageCompressBlock> p = pNew;
    pOut.Reset();
    if (ErrorCategory err = p->Open(std::move(pBase)))
        return err;
    pOut = p;
    return nullptr;
}

ErrorCategory CreatePageBlock(RCPtr<IBlock>& pOut, RCPtr<IBlock> pBase, CPageCompressBlock* pNew, uint32_t nPageSize)
{
    RCPtr<CPageCompressBlock> p = pNew;
    pOut.Reset();
    if (ErrorCategory err = p->Create(std::move(pBase), nPageSize))
        return err;
    pOut = p;
    return nullptr;
}

ErrorCategory OpenZlibBlock(RCPtr<IBlock>& pOut, RCPtr<IBlock> pBase)
{
    return OpenPageBlock(pOut, std::move(pBase), new CZlibBlock());
}

ErrorCategory CreateZlibBlock(RCPtr<IBlock>& pOut, RCPtr<IBlock> pBase)
{
    // The page size is stored in the header and read back by Open, so changing it here affects
    // only new blocks.
    return CreatePageBlock(pOut, std::move(pBase), new CZlibBlock(), 32768);
}

// Ties each codec's signature to the function that opens its blocks; Open compares the signature
// again.
void RegisterPageDecoders(IBlockDecompressFS& fs)
{
    fs.RegisterDecoder(CLZSSBlock::kSignature, OpenLZSSBlock);
    fs.RegisterDecoder(CLZISBlock::kSignature, OpenLZISBlock);
    fs.RegisterDecoder(CZlibBlock::kSignature, OpenZlibBlock);
}

} // namespace ZUB
