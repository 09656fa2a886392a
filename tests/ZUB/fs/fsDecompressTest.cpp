/*
 * Checks a file system layer that compares the first four bytes of a file with registered
 * signatures and, on a match, returns the decoded block instead of the stored one. It sits on a
 * path-translating layer for the temporary folder, which in turn sits on the native file system.
 * The decoders here only put a tag before the stored bytes, so the content read back tells whether
 * a decoder ran and which one.
 */
#include "ZUB/fs/fsDecompress.h"

#include "ZUB/fs/fsBlockStream.h"
#include "ZUB/fs/fsNative.h"
#include "ZUB/fs/fsTranslate.h"
#include "tests/ZUB/fs/fsTestUtil.h"

using namespace ZUB;

namespace {

// Stand-in codecs: "decoding" prefixes the stored bytes with a tag; a
// stored byte 'X' after the signature marks a damaged header.
ErrorCategory Decode(RCPtr<IBlock>& pOut, RCPtr<IBlock> pStored, const std::string& tag)
{
    std::string stored = ZUBTest::ReadAll(pStored.Get());
    // Index 4 is the first byte after the signature; the length test comes first so that a bare
    // signature is not read past its end.
    if (stored.size() > 4 && stored[4] == 'X')
        return SetError(g_szInvalidFormat, "damaged header");
    std::string decoded = tag + stored;
    CreateMemBlock(pOut, 16);
    pOut->SetSize(static_cast<uint32_t>(decoded.size()));
    return pOut->Write(0, decoded.data(), static_cast<uint32_t>(decoded.size()));
}
ErrorCategory DecodeOne(RCPtr<IBlock>& pOut, RCPtr<IBlock> pStored) { return Decode(pOut, pStored, "1:"); }
ErrorCategory DecodeTwo(RCPtr<IBlock>& pOut, RCPtr<IBlock> pStored) { return Decode(pOut, pStored, "2:"); }

} // namespace

TEST(FsDecompress, DispatchesOnTheSignature)
{
    // The first character lands in the lowest byte: 'Z' is 0x5A and 'B' is 0x42.
    static_assert(MakeSignature("ZLIB") == 0x42494C5Au);
    ZUBTest::TempFolder tmp;
    tmp.Write("short", "ZLI");
    tmp.Write("packed", "LZISdata");
    tmp.Write("damaged", "ZLIBX");
    tmp.Write("plain", "hello");
    RCPtr<IFileSystem> pNative;
    CreateNativeFS(pNative);
    RCPtr<ITransFS> pTrans;
    CreateTransFS(pTrans, (tmp.Path() + "/").c_str(), pNative);
    RCPtr<IBlockDecompressFS> pRoot;
    CreateBlockDecompressFS(pRoot, pTrans);
    EXPECT_EQ(pRoot->GetBaseFS().Get(), static_cast<IFileSystem*>(pTrans.Get()));
    // No decoder is registered yet, so this is the stored length of "LZISdata".
    EXPECT_EQ(pRoot->GetSize("packed"), 8u);

    pRoot->RegisterDecoder(MakeSignature("LZIS"), DecodeOne);
    pRoot->RegisterDecoder(MakeSignature("ZLIB"), DecodeOne);
    // A second registration for a signature replaces the first, hence the "2:" expected below.
    pRoot->RegisterDecoder(MakeSignature("LZIS"), DecodeTwo);

    struct Case {
        const char* szPath;
        uint32_t nFlags;
        ErrorCategory expected;
        const char* szContent;
    };
    // Flags 17 decode, while 65 and 3 give the stored bytes, so "damaged" opens without error
    // under 65. "short" has fewer bytes than a signature and comes back unchanged.
    const Case aCases[] = {
        {"short", 17, nullptr, "ZLI"},
        {"plain", 17, nullptr, "hello"},
        {"packed", 17, nullptr, "2:LZISdata"},
        {"packed", 65, nullptr, "LZISdata"},
        {"packed", 3, nullptr, "LZISdata"},
        {"damaged", 17, g_szInvalidFormat, ""},
        {"damaged", 65, nullptr, "ZLIBX"},
        {"missing", 17, g_szFileNotFound, ""},
    };
    for (const Case& c : aCases) {
        RCPtr<IBlock> pBlock;
        EXPECT_EQ(pRoot->Open(pBlock, c.szPath, c.nFlags), c.expected) << c.szPath << " " << c.nFlags;
        if (!c.expected) {
            EXPECT_EQ(ZUBTest::ReadAll(pBlock.Get()), c.szContent);
        }
    }
    // The size now follows the decoded content: 8 stored bytes plus the two of "2:". A missing
    // file gives 0.
    EXPECT_EQ(pRoot->GetSize("packed"), 10u);
    EXPECT_EQ(pRoot->GetSize("plain"), 5u);
    EXPECT_EQ(pRoot->GetSize("missing"), 0u);
    EXPECT_TRUE(pRoot->Exists("plain"));
}
