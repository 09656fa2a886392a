// The decompressing file system, the root of the virtual file system.
//
// It wraps another file system (in the running program the mount table).
// Whenever a file is opened for reading it looks at the file's first four
// bytes; when they are the signature of a registered decoder, the caller
// gets a block that decodes on the fly instead of the stored bytes, so
// compressed and plain files are read alike from folders and packs. Files
// opened for writing and raw opens (FS::ofRaw) always get the stored bytes.
// A decoder's failure fails the open: a damaged compressed file is not
// offered as plain bytes.
//
// Codecs plug in through RegisterDecoder during start-up, before the layer
// becomes the root; registration takes no lock.
#pragma once

#include "ZUB/fs/fsFileSystem.h"

namespace ZUB {

// Builds a decoding block over the stored bytes of a file.
using BlockDecoder = ErrorCategory (*)(RCPtr<IBlock>& pDecoded, RCPtr<IBlock> pStored);

// A file's signature: its first four bytes as a little-endian u32, so the
// four characters of the name stand in the file in reading order.
constexpr uint32_t MakeSignature(const char (&szName)[5])
{
    return uint32_t(uint8_t(szName[0])) | uint32_t(uint8_t(szName[1])) << 8 | uint32_t(uint8_t(szName[2])) << 16 |
           uint32_t(uint8_t(szName[3])) << 24;
}

class IBlockDecompressFS : public IFileSystem {
public:
    // Replaces the decoder of a known signature, else appends one.
    virtual void RegisterDecoder(uint32_t nSignature, BlockDecoder decoder) = 0;
};

ErrorCategory CreateBlockDecompressFS(RCPtr<IBlockDecompressFS>& pOut, RCPtr<IFileSystem> pBase);

} // namespace ZUB
