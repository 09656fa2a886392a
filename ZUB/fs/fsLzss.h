// The LZSS page codec over plain byte buffers: a bit-packed LZ77 stream whose
// offset and length widths come from a method byte.
//
// Method byte: high nibble O = offset width (10, 11 or 12 bits), low nibble
// Y = length width (1 to 5 bits); the window is 2^O bytes and matches run
// from 2 to 2^Y + 1 bytes. Bits are packed most significant first:
//   literal  1, then the byte (9 bits)
//   match    0, then o (O bits), then l (Y bits): l + 2 bytes copied from
//            2^O - o bytes back (o = 0 skips l + 2 output bytes unwritten)
// The last byte is padded with zero bits; a token that begins in the last
// byte of the stream is not decoded.
//
// CLZSSBlock is the page codec "LZSS" of page-compressed blocks; its codec
// header is two bytes: the method byte and a zero.
#pragma once

#include "ZUB/fs/fsPageCompress.h"

#include <cstdint>

namespace ZUB::LZSS {

// True for the 15 methods 0xA1-0xA5, 0xB1-0xB5 and 0xC1-0xC5.
bool IsValidMethod(uint8_t nMethod);

// Encodes nSrc bytes. nDstLen is the destination's capacity on entry and the
// stream's length on return. False when the method is unknown or the stream
// does not fit.
bool Encode(const uint8_t* pSrc, uint32_t nSrc, uint8_t* pDst, uint32_t& nDstLen, uint8_t nMethod);

// Decodes nSrc bytes. nDstLen is the destination's capacity on entry and the
// number of bytes produced on return. False for an unknown method, a stream
// cut short, a match reaching before the start of the output, or output
// beyond the capacity. pDst may not overlap pSrc.
bool Decode(const uint8_t* pSrc, uint32_t nSrc, uint8_t* pDst, uint32_t& nDstLen, uint8_t nMethod);

} // namespace ZUB::LZSS

namespace ZUB {

class CLZSSBlock final : public CPageCompressBlock {
public:
    static constexpr uint32_t kSignature = 0x53535A4C; // "LZSS"

    explicit CLZSSBlock(uint8_t nMethod = 0) : m_nMethod(nMethod) {}
    ~CLZSSBlock() override { Save(); }

    uint32_t GetSignature() const override { return kSignature; }
    uint32_t GetCodecHeaderSize() const override { return 2; }
    ErrorCategory ReadCodecHeader(IBlock* pBase, uint32_t nPos) override;
    ErrorCategory WriteCodecHeader(IBlock* pBase, uint32_t nPos) override;
    uint32_t GetPageBufferSize(uint32_t nPageSize) const override;
    // Both give "Invalid Format" without a detail text when the codec fails.
    ErrorCategory CompressPage(const uint8_t* pSrc, uint32_t nSrc, uint8_t* pDst, uint32_t& nDstLen) override;
    ErrorCategory DecompressPage(const uint8_t* pSrc, uint32_t nSrc, uint8_t* pDst, uint32_t& nDstLen) override;

    uint8_t GetMethod() const { return m_nMethod; }

private:
    uint8_t m_nMethod;
};

// Opens a stored "LZSS" block over pBase; the decoder registered for "LZSS".
ErrorCategory OpenLZSSBlock(RCPtr<IBlock>& pOut, RCPtr<IBlock> pBase);
// Makes pBase an empty "LZSS" block with method 0xC4 and 32 KB pages.
ErrorCategory CreateLZSSBlock(RCPtr<IBlock>& pOut, RCPtr<IBlock> pBase);

} // namespace ZUB
