// Arbitrary bytes decoded as each page-compressed signature ("ZLIB",
// "LZSS", "LZIS"): the header and page table are checked, every page is
// read, one byte is written back and the block flushed. The raw LZSS and
// LZIS page decoders get the same bytes too. Bytes that open as a block pool
// have every pooled block opened as a page-compressed file as it is stored
// (pooled blocks are what saved games and packs hold), so a damaged pool
// cannot hand the decoders a block larger than its file.
#include "ZUB/fs/fsBlockStream.h"
#include "ZUB/fs/fsLzis.h"
#include "ZUB/fs/fsLzss.h"
#include "ZUB/fs/fsPageCompress.h"
#include "ZUB/fs/fsPool.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using ZUB::IBlock;
using ZUB::RCPtr;
using Factory = ZUB::ErrorCategory (*)(RCPtr<IBlock>&, RCPtr<IBlock>);

// Reads the decoded block (a huge size only in part), writes one byte back
// and flushes.
void Use(IBlock* pBlock)
{
    // Never-written pages read as zeros.
    uint32_t nRead = pBlock->GetSize() < (1u << 20) ? pBlock->GetSize() : (1u << 20);
    std::vector<uint8_t> out(nRead);
    for (uint32_t nAt = 0; nAt < nRead; nAt += 4096) {
        uint32_t n = nRead - nAt < 4096 ? nRead - nAt : 4096;
        if (pBlock->Read(nAt, out.data() + nAt, n))
            break;
    }
    if (pBlock->GetSize() > 0) {
        uint8_t b = 0x5A;
        if (!pBlock->Write(0, &b, 1))
            pBlock->Flush();
    }
}

void Exercise(const uint8_t* pData, size_t nSize, uint32_t nSignature, Factory open)
{
    RCPtr<IBlock> pMem;
    ZUB::CreateMemBlock(pMem, 256);
    pMem->SetSize(uint32_t(nSize));
    pMem->Write(0, pData, uint32_t(nSize));
    if (nSize >= 4) {
        uint8_t sig[4] = {uint8_t(nSignature), uint8_t(nSignature >> 8), uint8_t(nSignature >> 16),
                          uint8_t(nSignature >> 24)};
        pMem->Write(0, sig, 4);
    }
    RCPtr<IBlock> pBlock;
    if (!open(pBlock, pMem))
        Use(pBlock.Get());
}

void ExercisePool(const uint8_t* pData, size_t nSize)
{
    RCPtr<IBlock> pMem;
    ZUB::CreateMemBlock(pMem, 256);
    pMem->SetSize(uint32_t(nSize));
    pMem->Write(0, pData, uint32_t(nSize));
    RCPtr<ZUB::IPool> pPool;
    if (ZUB::OpenBlockPool(pPool, pMem))
        return;
    const Factory factories[] = {ZUB::OpenZlibBlock, ZUB::OpenLZSSBlock, ZUB::OpenLZISBlock};
    uint32_t nHandles = static_cast<ZUB::CBlockPool*>(pPool.Get())->GetHandleCount();
    for (uint32_t h = 1; h <= nHandles && h <= 64; ++h) {
        RCPtr<IBlock> pStored;
        if (pPool->OpenBlock(pStored, h))
            continue;
        for (Factory open : factories) {
            RCPtr<IBlock> pBlock;
            if (!open(pBlock, pStored))
                Use(pBlock.Get());
        }
    }
    pPool->Flush();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize > (1u << 20))
        return 0;
    Exercise(pData, nSize, ZUB::CZlibBlock::kSignature, ZUB::OpenZlibBlock);
    Exercise(pData, nSize, ZUB::CLZSSBlock::kSignature, ZUB::OpenLZSSBlock);
    Exercise(pData, nSize, ZUB::CLZISBlock::kSignature, ZUB::OpenLZISBlock);
    ExercisePool(pData, nSize);

    if (nSize > 1) {
        std::vector<uint8_t> out(65536);
        uint32_t n = uint32_t(out.size());
        ZUB::LZSS::Decode(pData + 1, uint32_t(nSize - 1), out.data(), n, pData[0]);
        n = uint32_t(out.size());
        ZUB::LZIS::Decode(pData, uint32_t(nSize), out.data(), n);
    }
    return 0;
}
