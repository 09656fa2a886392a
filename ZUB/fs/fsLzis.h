// The LZIS page codec over plain byte buffers: LZ77 matching (window 32768
// bytes, lengths 3 to 258) followed by canonical Huffman coding with the code
// tables stored in front of each page.
//
// Stream, bits most significant first, the last byte padded with zeros:
//   2 bits wL - 2, then 286 code lengths of wL bits (literal/length table);
//   2 bits wD - 2, then 60 code lengths of wD bits (distance table);
//   symbols until the end symbol 285.
// Symbols 0-255 are literals; 256 + k a match whose length is the Deflate
// length base of code 257 + k plus its extra bits; a distance symbol d
// carries the lowest extra bit of Deflate distance code d / 2 in d % 2 and
// sends the remaining extra bits after it.
//
// CLZISBlock is the page codec "LZIS" of page-compressed blocks; its codec
// header is two bytes: the method (1, 2 or 3) and a zero. Saved games and
// terrain files use method 2.
#pragma once

#include "ZUB/fs/fsPageCompress.h"

#include <cstdint>

namespace ZUB::LZIS {

// How hard the encoder searches: hash-bucket ring of 2^nBucketBits slots,
// the good length that ends a search early and the longest first match for
// which the next position is tried too.
struct Params {
    uint32_t nBucketBits;
    uint32_t nGoodLength;
    uint32_t nLazyLimit;
};

// The parameters of methods 1 to 3; false for any other method.
bool GetMethodParams(uint32_t nMethod, Params& params);

// Encodes nSrc bytes. nDstLen is the capacity on entry and the stream length
// on return. False for bad parameters, a capacity of 5 bytes or less, or a
// stream that does not fit.
bool Encode(const uint8_t* pSrc, uint32_t nSrc, uint8_t* pDst, uint32_t& nDstLen, const Params& params);

// Decodes nSrc bytes. nDstLen is the capacity on entry and the bytes
// produced on return. False for a damaged stream of any kind: bad code
// tables, a code not in the table, a match reaching before the output's
// start or past its capacity, a stream cut short or with bytes left over
// after the end symbol. pDst may not overlap pSrc.
bool Decode(const uint8_t* pSrc, uint32_t nSrc, uint8_t* pDst, uint32_t& nDstLen);

} // namespace ZUB::LZIS

namespace ZUB {

class CLZISBlock final : public CPageCompressBlock {
public:
    static constexpr uint32_t kSignature = 0x53495A4C; // "LZIS"

    explicit CLZISBlock(uint32_t nMethod = 2) : m_nMethod(nMethod) {}
    ~CLZISBlock() override { Save(); }

    uint32_t GetSignature() const override { return kSignature; }
    uint32_t GetCodecHeaderSize() const override { return 2; }
    // "Invalid Format", "invalid LZIS compression method" for a method
    // other than 1 to 3.
    ErrorCategory ReadCodecHeader(IBlock* pBase, uint32_t nPos) override;
    ErrorCategory WriteCodecHeader(IBlock* pBase, uint32_t nPos) override;
    uint32_t GetPageBufferSize(uint32_t nPageSize) const override;
    ErrorCategory CompressPage(const uint8_t* pSrc, uint32_t nSrc, uint8_t* pDst, uint32_t& nDstLen) override;
    ErrorCategory DecompressPage(const uint8_t* pSrc, uint32_t nSrc, uint8_t* pDst, uint32_t& nDstLen) override;

    uint32_t GetMethod() const { return m_nMethod; }

private:
    uint32_t m_nMethod;
};

// Makes pBase an empty "LZIS" block with method 2 and 32 KB pages.
ErrorCategory CreateLZISBlock(RCPtr<IBlock>& pOut, RCPtr<IBlock> pBase);
// Opens a stored "LZIS" block over pBase; the decoder registered for "LZIS".
ErrorCategory OpenLZISBlock(RCPtr<IBlock>& pOut, RCPtr<IBlock> pBase);

} // namespace ZUB
