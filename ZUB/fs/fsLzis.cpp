// LZIS page codec.
//
// Encoder: LZ77 over hash buckets of the last 2^c positions with the same
// folded 3-byte hash, a one-step lazy evaluation for short matches, then
// Huffman code lengths from the page's own symbol frequencies (two least
// frequent entries merged until one is left) and canonical codes. The
// buckets and the token buffer belong to the thread and serve every page
// it encodes: nothing is allocated or cleared per page (see EncodeScratch).
// Its output is fixed byte for byte: pages stored before must compare
// equal, and the tests pin it by digest.
//
// Decoder: canonical codes are looked up kTableBits bits at a time; longer
// codes fall back to the per-length first-code walk. The stream is refused
// as soon as anything in it is inconsistent (see fsLzis.h); nothing is read
// beyond its nSrc bytes and nothing written beyond the capacity. Away from
// both ends (a whole word left to load, room for the longest match) the
// symbols go through DecodeShortCodes, whose table entries carry the
// literal, or the length or distance base with its extra-bit count, and
// which leaves out the checks that cannot fail there; near the ends every
// symbol is checked one by one. Both give the same answer for any stream.
#include "ZUB/fs/fsLzis.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace ZUB::LZIS {

namespace {

constexpr uint32_t kLitSymbols = 286;
constexpr uint32_t kDistSymbols = 60;
constexpr uint32_t kEndSymbol = 285;
constexpr uint32_t kMaxCodeLength = 31;
constexpr uint32_t kMinMatch = 3;
constexpr uint32_t kMaxMatch = 258;
constexpr uint32_t kWindow = 32768;
constexpr uint32_t kHashBuckets = 4096;

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Extra bits sent after a distance symbol of Deflate code j: the lowest one
// travels in the symbol.
constexpr uint32_t DistSentExtra(uint32_t j) { return kDistExtra[j] ? kDistExtra[j] - 1u : 0u; }

// ---------------------------------------------------------------- decoding

constexpr uint32_t kTableBits = 10;

class BitReader {
public:
    BitReader(const uint8_t* pSrc, uint32_t nSrc) : m_pStart(pSrc), m_p(pSrc), m_pEnd(pSrc + nSrc) {}

    // Leaves at least 56 valid bits; bytes beyond the end read as zero and
    // are counted so that Consumed() can tell an overrun. While 8 bytes or
    // more are left a whole word is loaded; from the first refill with
    // fewer on, the reader is in its tail (and stays there).
    void Refill()
    {
        if (CanLoadWord()) {
            LoadWord();
            return;
        }
        m_bTail = true;
        while (m_nBits <= 56) {
            uint64_t b = 0;
            if (m_p < m_pEnd)
                b = *m_p++;
            else
                ++m_nOverrun;
            m_nBuf |= b << (56 - m_nBits);
            m_nBits += 8;
        }
    }

    // Whether a whole word can still be loaded: 8 bytes or more left and
    // the tail not yet reached.
    bool CanLoadWord() const { return !m_bTail && m_pEnd - m_p >= 8; }
    // Refill when CanLoadWord(): at least 56 valid bits.
    void LoadWord()
    {
        uint64_t v;
        memcpy(&v, m_p, 8);
        v = __builtin_bswap64(v);
        m_nBuf |= v >> m_nBits;
        uint32_t nAdvance = (63 - m_nBits) >> 3;
        m_p += nAdvance;
        m_nBits += nAdvance * 8;
    }

    // The word-loading state, for a decoding loop that keeps it in
    // registers while whole words can be loaded (see DecodeShortCodes).
    struct Words {
        uint64_t nBuf;
        uint32_t nBits;
        const uint8_t* p;
    };
    Words GetWords() const { return {m_nBuf, m_nBits, m_p}; }
    void SetWords(const Words& w)
    {
        m_nBuf = w.nBuf;
        m_nBits = w.nBits;
        m_p = w.p;
    }
    // The last position a whole word loads from; only while CanLoadWord().
    const uint8_t* LastWordStart() const { return m_pEnd - 8; }

    uint32_t Peek(uint32_t n) const { return uint32_t(m_nBuf >> (64 - n)); }
    void Skip(uint32_t n)
    {
        m_nBuf <<= n;
        m_nBits -= n;
    }
    // n from 0 to 31.
    uint32_t Get(uint32_t n)
    {
        uint32_t v = uint32_t((m_nBuf >> 1) >> (63 - n));
        Skip(n);
        return v;
    }
    uint64_t Consumed() const { return uint64_t(m_p - m_pStart + m_nOverrun) * 8 - m_nBits; }
    // Outside the tail every bit taken so far lies before the last loaded
    // byte, so nothing has been read past the end: Consumed() < nSrc * 8.
    bool InTail() const { return m_bTail; }

private:
    const uint8_t* m_pStart;
    const uint8_t* m_p;
    const uint8_t* m_pEnd;
    uint64_t m_nBuf = 0;
    uint32_t m_nBits = 0;
    uint32_t m_nOverrun = 0;
    bool m_bTail = false;
};

// What a short code decodes to, ready for the main loop: (value << 16) |
// (extra bits << 12) | (code length << 8) | kind | code length plus extra
// bits. A literal's value is its byte; a copy's is the length base (extra
// bits follow the symbol) or the distance base with the symbol's low bit
// added (the extra bits that follow count twice). With the bits of code and
// extra bits together in the entry, the next lookup need not wait for the
// extra bits to be taken. Entries of kind 0 (the end symbol, prefixes of
// long codes, patterns no code starts with) are left to the
// symbol-by-symbol decoder. kEntryValues holds them without the code.
constexpr uint32_t kLiteralEntry = 0x40;
constexpr uint32_t kCopyEntry = 0x20;
// Code length and extra bits of an entry; all of its bits.
inline uint32_t EntryCodeBits(uint32_t e) { return (e >> 8) & 15; }
inline uint32_t EntryExtraBits(uint32_t e) { return (e >> 12) & 15; }
inline uint32_t EntryBits(uint32_t e) { return e & 31; }

struct EntryValues {
    uint32_t m_Lit[kLitSymbols];
    uint32_t m_Dist[kDistSymbols];
    constexpr EntryValues() : m_Lit(), m_Dist()
    {
        for (uint32_t s = 0; s < 256; ++s)
            m_Lit[s] = (s << 16) | kLiteralEntry;
        for (uint32_t k = 0; k < 29; ++k)
            m_Lit[256 + k] = (uint32_t(kLengthBase[k]) << 16) | (uint32_t(kLengthExtra[k]) << 12) | kCopyEntry |
                             kLengthExtra[k];
        m_Lit[kEndSymbol] = 0;
        for (uint32_t d = 0; d < kDistSymbols; ++d)
            m_Dist[d] = ((uint32_t(kDistBase[d >> 1]) + (d & 1)) << 16) | (DistSentExtra(d >> 1) << 12) |
                        kCopyEntry | DistSentExtra(d >> 1);
    }
};
constexpr EntryValues kEntryValues;

// Canonical decoding table of one alphabet.
struct DecodeTable {
    static constexpr uint16_t kInvalid = 0;
    static constexpr uint16_t kLong = 0xFFFF;
    // Short codes: (symbol << 5) | length; kLong for prefixes of longer
    // codes; kInvalid for bit patterns no code starts with.
    uint16_t m_Fast[1u << kTableBits];
    // The same patterns as entries (kEntryValues' form).
    uint32_t m_Entry[1u << kTableBits];
    uint32_t m_nMaxLength;
    uint32_t m_First[kMaxCodeLength + 1];
    uint32_t m_Count[kMaxCodeLength + 1];
    uint32_t m_Offset[kMaxCodeLength + 1];
    uint16_t m_Sorted[kLitSymbols];

    // False when the lengths do not form a usable prefix code: the final
    // code counter must be 0 (no symbol) or a power of two no larger than
    // 2^longest (an over-full table is refused).
    bool Build(const uint8_t* pLengths, uint32_t nSymbols, const uint32_t* pValues)
    {
        memset(m_Count, 0, sizeof(m_Count));
        m_nMaxLength = 0;
        for (uint32_t s = 0; s < nSymbols; ++s) {
            ++m_Count[pLengths[s]];
            if (pLengths[s] > m_nMaxLength)
                m_nMaxLength = pLengths[s];
        }
        uint64_t nCode = 0;
        uint32_t nOffset = 0;
        for (uint32_t l = 1; l <= m_nMaxLength; ++l) {
            nCode <<= 1;
            m_First[l] = uint32_t(nCode);
            m_Offset[l] = nOffset;
            nCode += m_Count[l];
            nOffset += m_Count[l];
        }
        if (nCode != 0 && ((nCode & (nCode - 1)) != 0 || nCode > (uint64_t(1) << m_nMaxLength)))
            return false;

        memset(m_Fast, 0, sizeof(m_Fast));
        memset(m_Entry, 0, sizeof(m_Entry));
        uint32_t nNext[kMaxCodeLength + 1];
        memcpy(nNext, m_First, sizeof(nNext));
        uint32_t nFill[kMaxCodeLength + 1];
        memcpy(nFill, m_Offset, sizeof(nFill));
        for (uint32_t s = 0; s < nSymbols; ++s) {
            uint32_t l = pLengths[s];
            if (l == 0)
                continue;
            uint32_t nCodeOf = nNext[l]++;
            m_Sorted[nFill[l]++] = uint16_t(s);
            if (l <= kTableBits) {
                uint32_t nFirst = nCodeOf << (kTableBits - l);
                uint32_t nSpan = 1u << (kTableBits - l);
                uint16_t e = uint16_t((s << 5) | l);
                uint32_t nEntry = pValues[s] ? pValues[s] + (l << 8) + l : 0;
                for (uint32_t i = 0; i < nSpan; ++i) {
                    m_Fast[nFirst + i] = e;
                    m_Entry[nFirst + i] = nEntry;
                }
            } else {
                m_Fast[nCodeOf >> (l - kTableBits)] = kLong;
            }
        }
        return true;
    }

    // The next symbol, or -1 for a bit pattern that is no code. The reader
    // must hold at least kMaxCodeLength valid bits.
    int Decode(BitReader& in) const
    {
        uint16_t e = m_Fast[in.Peek(kTableBits)];
        // Short codes have lengths 1 to kTableBits; kInvalid has 0 and
        // kLong 31.
        if ((e & 31u) - 1u < kTableBits) {
            in.Skip(e & 31);
            return e >> 5;
        }
        if (e == kInvalid)
            return -1;
        for (uint32_t l = kTableBits + 1; l <= m_nMaxLength; ++l) {
            uint32_t v = in.Peek(l) - m_First[l];
            if (v < m_Count[l]) {
                in.Skip(l);
                return m_Sorted[m_Offset[l] + v];
            }
        }
        return -1;
    }
};

// Copies nLen bytes from nDist back to pDst + nOut; the caller has checked
// that both fit.
inline void CopyMatch(uint8_t* pDst, uint32_t nOut, uint32_t nCapacity, uint32_t nDist, uint32_t nLen)
{
    uint8_t* d = pDst + nOut;
    const uint8_t* s = d - nDist;
    if (nDist >= 8 && nCapacity - nOut >= nLen + 8) {
        // Chunks of 8 never read bytes this copy has yet to write.
        for (uint32_t i = 0; i < nLen; i += 8) {
            uint64_t v;
            memcpy(&v, s + i, 8);
            memcpy(d + i, &v, 8);
        }
    } else if (nDist == 1) {
        memset(d, *s, nLen);
    } else {
        for (uint32_t i = 0; i < nLen; ++i)
            d[i] = s[i];
    }
}

// While a whole word can still be loaded and the longest match fits with
// room for the copy's 8-byte chunks, symbols are decoded without the
// end-of-stream and capacity checks, which cannot fail there: with a word
// left to load every bit taken lies inside the stream. One load serves a
// literal and the next one, or a length with its distance (at most
// 10 + 5 + 10 + 12 bits; a long length code loads again). The entry of the
// next symbol is looked up before a copy's bytes are moved (at least 10
// bits are left then), so that the two overlap. The end symbol and a
// pattern that is no code are left to the careful symbol-by-symbol
// decoding, which gives the same answer. False for a damaged stream. The
// reader works on a copy of its own so that its state stays in registers.
__attribute__((noinline)) bool DecodeShortCodes(BitReader& in, const DecodeTable& lit, const DecodeTable& dist,
                                                uint8_t* pDst, uint32_t& nOut, uint32_t nCapacity)
{
    if (!in.CanLoadWord() || nCapacity - nOut < kMaxMatch + 8)
        return true;
    // The reader's state as locals: BitReader's Refill (without its tail),
    // Peek, Skip and Get on them.
    BitReader::Words w = in.GetWords();
    const uint8_t* const pLastWord = in.LastWordStart();
    auto load = [&w]() {
        uint64_t v;
        memcpy(&v, w.p, 8);
        w.nBuf |= __builtin_bswap64(v) >> w.nBits;
        const uint32_t nAdvance = (63 - w.nBits) >> 3;
        w.p += nAdvance;
        w.nBits += nAdvance * 8;
    };
    auto peek = [&w]() { return uint32_t(w.nBuf >> (64 - kTableBits)); };
    auto skip = [&w](uint32_t n) {
        w.nBuf <<= n;
        w.nBits -= n;
    };
    // The n bits (0 to 15) that follow the first nAt bits.
    auto extra = [&w](uint32_t nAt, uint32_t n) { return uint32_t(((w.nBuf << nAt) >> 1) >> (63 - n)); };
    uint8_t* pOut = pDst + nOut;
    uint8_t* const pLastCopy = pDst + nCapacity - (kMaxMatch + 8);
    const uint32_t* const pLit = lit.m_Entry;
    const uint32_t* const pDist = dist.m_Entry;
    bool bOk = true;
    load();
    // The entry at the reader's position; loading more bits leaves it as
    // it is.
    uint32_t e = pLit[peek()];
    while (w.p <= pLastWord && pOut <= pLastCopy) {
        load();
        if (e & kLiteralEntry) {
            skip(EntryBits(e));
            *pOut++ = uint8_t(e >> 16);
            e = pLit[peek()];
            if (e & kLiteralEntry) {
                skip(EntryBits(e));
                *pOut++ = uint8_t(e >> 16);
                e = pLit[peek()];
                continue;
            }
            // A copy right after one literal goes on with this load when
            // enough bits are left for it and the next lookup (37 + 10);
            // the room for its chunks is there (one byte less, 265, holds
            // the 264 the longest copy writes).
            if (!(e & kCopyEntry) || w.nBits < 37 + kTableBits)
                continue;
        } else if (!(e & kCopyEntry)) {
            // A long code is decoded here too (on a copy of the reader, so
            // that the end symbol is left unread).
            if (lit.m_Fast[peek()] != DecodeTable::kLong)
                break;
            in.SetWords(w);
            BitReader next = in;
            const int nSym = lit.Decode(next);
            if (nSym < 0) {
                bOk = false;
                break;
            }
            if (nSym == int(kEndSymbol))
                break;
            // Up to 31 bits are gone: room for the rest of a copy. Should
            // this load reach the tail, the loop ends after this symbol.
            next.Refill();
            in = next;
            w = in.GetWords();
            // Its code is taken: the entry's code length is 0.
            e = kEntryValues.m_Lit[nSym];
            if (e & kLiteralEntry) {
                *pOut++ = uint8_t(e >> 16);
                e = pLit[peek()];
                continue;
            }
        }
        // The extra bits are read past the code while the distance entry
        // is looked up past both.
        const uint32_t nLen = (e >> 16) + extra(EntryCodeBits(e), EntryExtraBits(e));
        skip(EntryBits(e));
        const uint32_t d = pDist[peek()];
        uint32_t nDist;
        if (d & kCopyEntry) {
            nDist = (d >> 16) + 2 * extra(EntryCodeBits(d), EntryExtraBits(d));
            skip(EntryBits(d));
        } else {
            in.SetWords(w);
            in.Refill();
            const int nDistSym = dist.Decode(in);
            if (nDistSym < 0) {
                bOk = false;
                break;
            }
            const uint32_t j = uint32_t(nDistSym) >> 1;
            nDist = kDistBase[j] + 2 * in.Get(DistSentExtra(j)) + (uint32_t(nDistSym) & 1);
            w = in.GetWords();
        }
        if (nDist > uint32_t(pOut - pDst)) {
            bOk = false;
            break;
        }
        e = pLit[peek()];
        const uint8_t* pFrom = pOut - nDist;
        if (nDist >= 8) {
            // Most copies are short: the first 16 bytes go in two chunks
            // without a loop (the room checked above covers the bytes
            // written past the copy's end). Chunks of 8 never read bytes
            // this copy has yet to write.
            uint64_t v;
            memcpy(&v, pFrom, 8);
            memcpy(pOut, &v, 8);
            memcpy(&v, pFrom + 8, 8);
            memcpy(pOut + 8, &v, 8);
            for (uint32_t i = 16; i < nLen; i += 8) {
                memcpy(&v, pFrom + i, 8);
                memcpy(pOut + i, &v, 8);
            }
        } else {
            CopyMatch(pDst, uint32_t(pOut - pDst), nCapacity, nDist, nLen);
        }
        pOut += nLen;
    }
    in.SetWords(w);
    nOut = uint32_t(pOut - pDst);
    return bOk;
}

bool ReadLengths(BitReader& in, uint8_t* pLengths, uint32_t nSymbols)
{
    in.Refill();
    uint32_t nWidth = in.Get(2) + 2;
    for (uint32_t s = 0; s < nSymbols; ++s) {
        if ((s & 7) == 0)
            in.Refill();
        pLengths[s] = uint8_t(in.Get(nWidth));
    }
    return true;
}

// ---------------------------------------------------------------- encoding

// Writes whole 32-bit words when there is room for them; the stream is the
// same as when written byte by byte.
class BitWriter {
public:
    BitWriter(uint8_t* pDst, uint32_t nCapacity) : m_pDst(pDst), m_nCapacity(nCapacity) {}

    // nBits at most 31.
    void Put(uint32_t nValue, uint32_t nBits)
    {
        m_nAcc = (m_nAcc << nBits) | nValue;
        m_nBits += nBits;
        if (m_nBits >= 32) {
            m_nBits -= 32;
            uint32_t v = uint32_t(m_nAcc >> m_nBits);
            if (m_nCapacity - m_nOut >= 4) {
                v = __builtin_bswap32(v);
                memcpy(m_pDst + m_nOut, &v, 4);
                m_nOut += 4;
            } else {
                for (int i = 3; i >= 0; --i)
                    PutByte(uint8_t(v >> (8 * i)));
            }
        }
    }

    // Pads the last byte with zeros; false when the stream did not fit.
    bool Finish(uint32_t& nLength)
    {
        while (m_nBits >= 8) {
            m_nBits -= 8;
            PutByte(uint8_t(m_nAcc >> m_nBits));
        }
        if (m_nBits > 0)
            PutByte(uint8_t(m_nAcc << (8 - m_nBits)));
        nLength = m_nOut;
        return !m_bOverflow;
    }

private:
    void PutByte(uint8_t b)
    {
        if (m_nOut >= m_nCapacity)
            m_bOverflow = true;
        else
            m_pDst[m_nOut++] = b;
    }

    uint8_t* m_pDst;
    uint32_t m_nCapacity;
    uint32_t m_nOut = 0;
    uint64_t m_nAcc = 0;
    uint32_t m_nBits = 0;
    bool m_bOverflow = false;
};

// Code lengths from frequencies: entries sorted by frequency (most frequent
// first, equal ones in symbol order); the last two are merged until one is
// left, each merge adding a bit to every symbol below it; a merged entry
// goes before the entries of smaller frequency. Returns the longest length.
uint32_t BuildLengths(const uint32_t* pFreq, uint32_t nSymbols, uint8_t* pLengths)
{
    struct Entry {
        uint64_t nFreq;
        uint32_t nNode;
    };
    Entry list[kLitSymbols + 1];
    size_t nList = 0;
    for (uint32_t s = 0; s < nSymbols; ++s)
        if (pFreq[s])
            list[nList++] = {pFreq[s], s};
    // Stable: equal frequencies keep symbol order.
    for (size_t i = 1; i < nList; ++i) {
        Entry e = list[i];
        size_t j = i;
        while (j > 0 && list[j - 1].nFreq < e.nFreq) {
            list[j] = list[j - 1];
            --j;
        }
        list[j] = e;
    }
    memset(pLengths, 0, nSymbols);
    if (nList == 0)
        return 0;
    if (nList == 1) {
        // The next symbol of the order (the first unused one) gets a
        // frequency of 1 so that the code has two members.
        uint32_t s = 0;
        while (pFreq[s])
            ++s;
        list[nList++] = {1, s};
    }

    int32_t parent[2 * kLitSymbols];
    for (uint32_t i = 0; i < 2 * nSymbols; ++i)
        parent[i] = -1;
    uint32_t nNextNode = nSymbols;
    while (nList > 1) {
        Entry a = list[--nList];
        Entry b = list[--nList];
        uint32_t nNode = nNextNode++;
        parent[a.nNode] = int32_t(nNode);
        parent[b.nNode] = int32_t(nNode);
        Entry merged{a.nFreq + b.nFreq, nNode};
        size_t i = 0;
        while (i < nList && list[i].nFreq >= merged.nFreq)
            ++i;
        memmove(&list[i + 1], &list[i], (nList - i) * sizeof(Entry));
        list[i] = merged;
        ++nList;
    }
    // Internal nodes are numbered after their children, so depths follow
    // from the root downwards in falling node order.
    uint32_t depth[2 * kLitSymbols] = {};
    uint32_t nMax = 0;
    for (uint32_t n = nNextNode - 1; n-- > 0;) {
        if (parent[n] < 0)
            continue;
        depth[n] = depth[uint32_t(parent[n])] + 1;
        if (n < nSymbols) {
            uint32_t d = depth[n] > 255 ? 255 : depth[n];
            pLengths[n] = uint8_t(d);
            if (d > nMax)
                nMax = d;
        }
    }
    return nMax;
}

void BuildCodes(const uint8_t* pLengths, uint32_t nSymbols, uint32_t* pCodes)
{
    uint32_t nCount[256] = {};
    uint32_t nMax = 0;
    for (uint32_t s = 0; s < nSymbols; ++s) {
        ++nCount[pLengths[s]];
        if (pLengths[s] > nMax)
            nMax = pLengths[s];
    }
    uint32_t nNext[256] = {};
    uint32_t nCode = 0;
    for (uint32_t l = 1; l <= nMax; ++l) {
        nCode <<= 1;
        nNext[l] = nCode;
        nCode += nCount[l];
    }
    for (uint32_t s = 0; s < nSymbols; ++s)
        pCodes[s] = pLengths[s] ? nNext[pLengths[s]]++ : 0;
}

uint32_t WidthFor(uint32_t nMaxLength)
{
    if (nMaxLength < 4)
        return 2;
    if (nMaxLength < 8)
        return 3;
    if (nMaxLength < 16)
        return 4;
    return 5;
}

inline uint32_t Fold(uint8_t b) { return (b & 15u) ^ (b >> 4); }

// The length symbol (0 to 28) of each match length and the Deflate distance
// code of each distance, looked up instead of searched for.
struct SymbolTables {
    uint8_t m_Length[kMaxMatch + 1];
    // Distances 1 to 256 by distance - 1, longer ones by 256 + (distance - 1) / 128.
    uint8_t m_Dist[512];

    SymbolTables()
    {
        for (uint32_t nLen = kMinMatch; nLen <= kMaxMatch; ++nLen) {
            uint32_t k = 28;
            while (kLengthBase[k] > nLen)
                --k;
            m_Length[nLen] = uint8_t(k);
        }
        for (uint32_t nDist = 1; nDist <= kWindow; ++nDist) {
            uint32_t j = 29;
            while (kDistBase[j] > nDist)
                --j;
            // Codes from 16 on start at a multiple of 128 past 1, so one
            // entry covers each run of 128.
            m_Dist[nDist <= 256 ? nDist - 1 : 256 + ((nDist - 1) >> 7)] = uint8_t(j);
        }
    }
    uint32_t LengthSymbol(uint32_t nLen) const { return m_Length[nLen]; }
    uint32_t DistCode(uint32_t nDist) const { return m_Dist[nDist <= 256 ? nDist - 1 : 256 + ((nDist - 1) >> 7)]; }
};
const SymbolTables s_Symbols;

// The encoder's working memory, kept by each thread from one page to the
// next so that a page neither allocates nor clears its hash buckets.
//
// A bucket slot holds nBase + the position it was inserted at. Each encode
// moves nBase past the previous source and a whole window further, so every
// slot left by an earlier encode (or never written: 0) lies more than a
// window behind any position of this one and ends a bucket walk just as an
// empty slot would. Only when nBase would run out of 32 bits are the slots
// cleared.
struct EncodeScratch {
    std::vector<uint32_t> m_Slots;
    uint8_t m_Heads[kHashBuckets];
    uint32_t m_nBase = 0;
    std::vector<uint32_t> m_Tokens;

    // Slots for rings of 2^nBucketBits, and nBase for a source of nSrc bytes.
    void Prepare(uint32_t nBucketBits, uint32_t nSrc)
    {
        size_t nSlots = size_t(kHashBuckets) << nBucketBits;
        constexpr uint64_t kFirstBase = uint64_t(kWindow) + 1;
        if (m_Slots.size() < nSlots || m_nBase == 0 || uint64_t(m_nBase) + nSrc + kWindow + 1 > 0xFFFFFFFFu) {
            if (m_Slots.size() < nSlots)
                m_Slots.resize(nSlots);
            std::fill(m_Slots.begin(), m_Slots.end(), 0u);
            m_nBase = uint32_t(kFirstBase);
        }
        memset(m_Heads, 0, sizeof(m_Heads));
        if (m_Tokens.size() < size_t(nSrc) + 1)
            m_Tokens.resize(size_t(nSrc) + 1);
    }
    // After an encode of nSrc bytes.
    void Done(uint32_t nSrc) { m_nBase += nSrc + kWindow + 1; }
};

class Matcher {
public:
    Matcher(const uint8_t* pSrc, uint32_t nSrc, const Params& params, EncodeScratch& scratch)
        : m_pSrc(pSrc), m_nSrc(nSrc), m_nRing(1u << params.nBucketBits), m_nGood(params.nGoodLength),
          m_nBase(scratch.m_nBase), m_pSlots(scratch.m_Slots.data()), m_pHeads(scratch.m_Heads)
    {
    }

    // Bytes past the end count as zero in the hash.
    uint32_t Hash(uint32_t q) const
    {
        if (q + 2 < m_nSrc)
            return Fold(m_pSrc[q + 1]) * 256 + Fold(m_pSrc[q + 2]) * 16 + Fold(m_pSrc[q]);
        uint8_t b0 = m_pSrc[q];
        uint8_t b1 = q + 1 < m_nSrc ? m_pSrc[q + 1] : 0;
        uint8_t b2 = q + 2 < m_nSrc ? m_pSrc[q + 2] : 0;
        return Fold(b1) * 256 + Fold(b2) * 16 + Fold(b0);
    }

    void Insert(uint32_t q)
    {
        uint32_t h = Hash(q);
        uint32_t nHead = m_pHeads[h];
        m_pSlots[size_t(h) * m_nRing + nHead] = m_nBase + q;
        m_pHeads[h] = uint8_t((nHead + 1) & (m_nRing - 1));
    }

    // Longest match at q among the bucket's positions, nearest first; ties
    // keep the nearer one.
    uint32_t Search(uint32_t q, uint32_t& nFrom) const
    {
        nFrom = 0;
        if (q >= m_nSrc)
            return 0;
        uint32_t nMaxLen = m_nSrc - q < kMaxMatch ? m_nSrc - q : kMaxMatch;
        uint32_t h = Hash(q);
        const uint32_t* pRing = &m_pSlots[size_t(h) * m_nRing];
        uint32_t nIdx = m_pHeads[h];
        uint32_t nBest = 0;
        const uint32_t nHere = m_nBase + q;
        const uint8_t* b = m_pSrc + q;
        for (uint32_t k = 0; k < m_nRing; ++k) {
            nIdx = (nIdx - 1) & (m_nRing - 1);
            uint32_t nDist = nHere - pRing[nIdx];
            if (nDist > kWindow)
                break;
            const uint8_t* a = b - nDist;
            // Only a match that agrees at nBest can be longer.
            if (a[nBest] == b[nBest]) {
                uint32_t n = MatchLength(a, b, nMaxLen);
                if (n > nBest) {
                    nBest = n;
                    nFrom = q - nDist;
                }
            }
            if (nBest == nMaxLen || (k > 0 && nBest >= m_nGood))
                break;
        }
        return nBest;
    }

private:
    // Bytes of a and b that agree, up to nMax; a lies before b.
    static uint32_t MatchLength(const uint8_t* a, const uint8_t* b, uint32_t nMax)
    {
        uint32_t n = 0;
        while (n + 8 <= nMax) {
            uint64_t x, y;
            memcpy(&x, a + n, 8);
            memcpy(&y, b + n, 8);
            if (uint64_t d = x ^ y)
                return n + uint32_t(__builtin_ctzll(d) >> 3);
            n += 8;
        }
        while (n < nMax && a[n] == b[n])
            ++n;
        return n;
    }

    const uint8_t* m_pSrc;
    uint32_t m_nSrc;
    uint32_t m_nRing;
    uint32_t m_nGood;
    uint32_t m_nBase;
    uint32_t* m_pSlots;
    uint8_t* m_pHeads;
};

} // namespace

bool GetMethodParams(uint32_t nMethod, Params& params)
{
    switch (nMethod) {
    case 1: params = {1, 0, 0}; return true;
    case 2: params = {5, 50, 4}; return true;
    case 3: params = {8, 255, 255}; return true;
    default: return false;
    }
}

bool Decode(const uint8_t* pSrc, uint32_t nSrc, uint8_t* pDst, uint32_t& nDstLen)
{
    uint32_t nCapacity = nDstLen;
    if (nSrc == 0) {
        nDstLen = 0;
        return true;
    }
    if (!pSrc || !pDst || nSrc < 6)
        return false;
    const uint64_t nSrcBits = uint64_t(nSrc) * 8;

    BitReader in(pSrc, nSrc);
    uint8_t litLengths[kLitSymbols];
    uint8_t distLengths[kDistSymbols];
    ReadLengths(in, litLengths, kLitSymbols);
    ReadLengths(in, distLengths, kDistSymbols);
    if (in.Consumed() > nSrcBits)
        return false;
    DecodeTable lit, dist;
    if (!lit.Build(litLengths, kLitSymbols, kEntryValues.m_Lit) ||
        !dist.Build(distLengths, kDistSymbols, kEntryValues.m_Dist))
        return false;

    uint32_t nOut = 0;
    in.Refill();
    int nSym = lit.Decode(in);
    // The encoder always sends at least one symbol before the end symbol.
    if (nSym < 0 || nSym == int(kEndSymbol))
        return false;
    for (;;) {
        if (in.InTail() && in.Consumed() >= nSrcBits)
            return false;
        if (nSym < 256) {
            if (nOut >= nCapacity)
                return false;
            pDst[nOut++] = uint8_t(nSym);
        } else {
            uint32_t k = uint32_t(nSym) - 256;
            uint32_t nLen = kLengthBase[k] + in.Get(kLengthExtra[k]);
            in.Refill();
            int nDistSym = dist.Decode(in);
            if (nDistSym < 0)
                return false;
            uint32_t j = uint32_t(nDistSym) >> 1;
            uint32_t nDist = kDistBase[j] + 2 * in.Get(DistSentExtra(j)) + (uint32_t(nDistSym) & 1);
            if (nLen > nCapacity - nOut || nDist > nOut)
                return false;
            CopyMatch(pDst, nOut, nCapacity, nDist, nLen);
            nOut += nLen;
        }
        if (!DecodeShortCodes(in, lit, dist, pDst, nOut, nCapacity))
            return false;
        in.Refill();
        nSym = lit.Decode(in);
        if (nSym < 0)
            return false;
        if (nSym == int(kEndSymbol))
            break;
    }
    // The end symbol must end in the last byte: no byte may follow it.
    uint64_t nUsed = in.Consumed();
    if (nUsed > nSrcBits || (nUsed + 7) / 8 != nSrc)
        return false;
    nDstLen = nOut;
    return true;
}

bool Encode(const uint8_t* pSrc, uint32_t nSrc, uint8_t* pDst, uint32_t& nDstLen, const Params& params)
{
    uint32_t nCapacity = nDstLen;
    if (nSrc == 0) {
        nDstLen = 0;
        return true;
    }
    if (params.nBucketBits < 1 || params.nBucketBits > 8 || params.nLazyLimit > params.nGoodLength ||
        nCapacity <= 5 || !pSrc || !pDst)
        return false;

    thread_local EncodeScratch t_Scratch;
    EncodeScratch& scratch = t_Scratch;
    scratch.Prepare(params.nBucketBits, nSrc);

    // Tokens: a literal is its byte; a match is bit 31, the length at bit 16
    // and the distance - 1 below. Every token covers at least one byte.
    uint32_t* pTokens = scratch.m_Tokens.data();
    uint32_t nTokens = 0;
    uint32_t litFreq[kLitSymbols] = {};
    uint32_t distFreq[kDistSymbols] = {};

    auto addLiteral = [&](uint32_t p) {
        pTokens[nTokens++] = pSrc[p];
        ++litFreq[pSrc[p]];
    };
    auto addMatch = [&](uint32_t nLen, uint32_t nDist) {
        pTokens[nTokens++] = 0x80000000u | (nLen << 16) | (nDist - 1);
        ++litFreq[256 + s_Symbols.LengthSymbol(nLen)];
        uint32_t j = s_Symbols.DistCode(nDist);
        ++distFreq[2 * j + ((nDist - kDistBase[j]) & 1)];
    };

    {
        Matcher matcher(pSrc, nSrc, params, scratch);
        uint32_t p = 0;
        while (p < nSrc) {
            uint32_t nFrom0;
            uint32_t nLen0 = matcher.Search(p, nFrom0);
            uint32_t nEnd;
            if (nLen0 < kMinMatch) {
                addLiteral(p);
                nEnd = p + 1;
            } else if (nLen0 > params.nLazyLimit) {
                addMatch(nLen0, p - nFrom0);
                nEnd = p + nLen0;
            } else {
                uint32_t nFrom1, nFrom2;
                uint32_t nLen1 = matcher.Search(p + nLen0, nFrom1);
                uint32_t nThreshold = nLen0 + 1;
                if (nLen0 + nLen1 >= 2 && nLen0 + nLen1 - 2 > nThreshold)
                    nThreshold = nLen0 + nLen1 - 2;
                uint32_t nLen2 = matcher.Search(p + 1, nFrom2);
                if (nLen2 >= nThreshold) {
                    addLiteral(p);
                    addMatch(nLen2, p + 1 - nFrom2);
                    nEnd = p + 1 + nLen2;
                } else {
                    addMatch(nLen0, p - nFrom0);
                    nEnd = p + nLen0;
                }
            }
            for (; p < nEnd; ++p)
                matcher.Insert(p);
        }
    }
    scratch.Done(nSrc);
    ++litFreq[kEndSymbol];

    uint8_t litLengths[kLitSymbols], distLengths[kDistSymbols];
    uint32_t nLitMax = BuildLengths(litFreq, kLitSymbols, litLengths);
    uint32_t nDistMax = BuildLengths(distFreq, kDistSymbols, distLengths);
    // Five bits cannot carry a longer code length.
    if (nLitMax > kMaxCodeLength || nDistMax > kMaxCodeLength)
        return false;
    uint32_t litCodes[kLitSymbols], distCodes[kDistSymbols];
    BuildCodes(litLengths, kLitSymbols, litCodes);
    BuildCodes(distLengths, kDistSymbols, distCodes);

    BitWriter out(pDst, nCapacity);
    uint32_t nLitWidth = WidthFor(nLitMax);
    out.Put(nLitWidth - 2, 2);
    for (uint32_t s = 0; s < kLitSymbols; ++s)
        out.Put(litLengths[s], nLitWidth);
    uint32_t nDistWidth = WidthFor(nDistMax);
    out.Put(nDistWidth - 2, 2);
    for (uint32_t s = 0; s < kDistSymbols; ++s)
        out.Put(distLengths[s], nDistWidth);

    for (uint32_t i = 0; i < nTokens; ++i) {
        uint32_t t = pTokens[i];
        if (!(t & 0x80000000u)) {
            out.Put(litCodes[t], litLengths[t]);
            continue;
        }
        uint32_t nLen = (t >> 16) & 0x1FF;
        uint32_t nDist = (t & 0xFFFF) + 1;
        uint32_t k = s_Symbols.LengthSymbol(nLen);
        out.Put(litCodes[256 + k], litLengths[256 + k]);
        out.Put(nLen - kLengthBase[k], kLengthExtra[k]);
        uint32_t j = s_Symbols.DistCode(nDist);
        uint32_t nRest = nDist - kDistBase[j];
        uint32_t d = 2 * j + (nRest & 1);
        out.Put(distCodes[d], distLengths[d]);
        out.Put(nRest >> 1, DistSentExtra(j));
    }
    out.Put(litCodes[kEndSymbol], litLengths[kEndSymbol]);
    return out.Finish(nDstLen);
}

} // namespace ZUB::LZIS

namespace ZUB {

ErrorCategory CLZISBlock::ReadCodecHeader(IBlock* pBase, uint32_t nPos)
{
    uint8_t nMethod;
    if (ErrorCategory err = pBase->Read(nPos, &nMethod, 1))
        return err;
    LZIS::Params params;
    if (!LZIS::GetMethodParams(nMethod, params))
        return SetError(g_szInvalidFormat, "invalid LZIS compression method");
    m_nMethod = nMethod;
    return nullptr;
}

ErrorCategory CLZISBlock::WriteCodecHeader(IBlock* pBase, uint32_t nPos)
{
    uint8_t header[2] = {uint8_t(m_nMethod), 0};
    return pBase->Write(nPos, header, 2);
}

uint32_t CLZISBlock::GetPageBufferSize(uint32_t nPageSize) const
{
    return uint32_t(uint64_t(nPageSize) * 4 / 3 + 218);
}

ErrorCategory CLZISBlock::CompressPage(const uint8_t* pSrc, uint32_t nSrc, uint8_t* pDst, uint32_t& nDstLen)
{
    LZIS::Params params;
    if (!LZIS::GetMethodParams(m_nMethod, params))
        return SetError(g_szInvalidFormat, "invalid LZIS compression method");
    if (!LZIS::Encode(pSrc, nSrc, pDst, nDstLen, params))
        return SetError(g_szInvalidFormat, "unable to compress");
    return nullptr;
}

ErrorCategory CLZISBlock::DecompressPage(const uint8_t* pSrc, uint32_t nSrc, uint8_t* pDst, uint32_t& nDstLen)
{
    if (!LZIS::Decode(pSrc, nSrc, pDst, nDstLen))
        return SetError(g_szInvalidFormat, "unable to decompress");
    return nullptr;
}

ErrorCategory OpenLZISBlock(RCPtr<IBlock>& pOut, RCPtr<IBlock> pBase)
{
    return OpenPageBlock(pOut, std::move(pBase), new CLZISBlock());
}

ErrorCategory CreateLZISBlock(RCPtr<IBlock>& pOut, RCPtr<IBlock> pBase)
{
    return CreatePageBlock(pOut, std::move(pBase), new CLZISBlock(2), 32768);
}

} // namespace ZUB
