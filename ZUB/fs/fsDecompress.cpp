/*
 * Wraps a base file system and replaces the stored block of an opened file with a decoding block
 * when its first four bytes match a registered signature. Open does the matching, and GetSize goes
 * through Open so that both agree on what a file contains. Both depend on the decoder table that
 * RegisterDecoder fills, so a signature registered later does not affect blocks already handed
 * out.
 */
#include "ZUB/fs/fsDecompress.h"

#include "ZUB/fs/fsBytesInternal.h"
#include "ZUB/fs/fsForwardInternal.h"

#include <vector>

namespace ZUB {

namespace {

class CBlockDecompressFS : public TForwardFS<IBlockDecompressFS> {
public:
    using TForwardFS::TForwardFS;

    void RegisterDecoder(uint32_t nSignature, BlockDecoder decoder) override
    {
        for (Entry& entry : m_Decoders) {
            if (entry.m_nSignature == nSignature) {
                entry.m_Decoder = decoder;
                return;
            }
        }
        if (m_Decoders.empty())
            m_Decoders.reserve(8);
        m_Decoders.push_back({nSignature, decoder});
    }

    ErrorCategory Open(RCPtr<IBlock>& pOut, const char* szPath, uint32_t nFlags) override
    {
        RCPtr<IBlock> pStored;
        if (ErrorCategory e = m_pBase->Open(pStored, szPath, nFlags))
            return e;
        // A block of three bytes or fewer cannot hold a signature, and reading four bytes from it
        // would leave its range.
        if ((nFlags & (FS::ofRaw | FS::ofWrite)) || pStored->GetSize() <= 3) {
            pOut = std::move(pStored);
            return nullptr;
        }
        uint8_t aHead[4];
        if (ErrorCategory e = pStored->Read(0, aHead, 4))
            return e;
        const uint32_t nSignature = GetLE32(aHead);
        for (const Entry& entry : m_Decoders) {
            if (entry.m_nSignature == nSignature) {
                RCPtr<IBlock> pDecoded;
                // The decoder takes over the stored block; on failure pOut is left as the caller
                // passed it.
                if (ErrorCategory e = entry.m_Decoder(pDecoded, std::move(pStored)))
                    return e;
                pOut = std::move(pDecoded);
                return nullptr;
            }
        }
        pOut = std::move(pStored);
        return nullptr;
    }

    // A compressed file reports its decoded size, at the cost of opening it.
    uint32_t GetSize(const char* szPath) override
    {
        if (m_Decoders.empty())
            return m_pBase->GetSize(szPath);
        // A failed open, including a decoder's failure, is reported as size 0.
        RCPtr<IBlock> pBlock;
        if (Open(pBlock, szPath, FS::ofRead | FS::ofShareRead))
            return 0;
        return pBlock->GetSize();
    }

private:
    struct Entry {
        uint32_t m_nSignature;
        BlockDecoder m_Decoder;
    };

    std::vector<Entry> m_Decoders;
};

} // namespace

ErrorCategory CreateBlockDecompressFS(RCPtr<IBlockDecompressFS>& pOut, RCPtr<IFileSystem> pBase)
{
    pOut = new CBlockDecompressFS(std::move(pBase));
    return nullptr;
}

} // namespace ZUB
