// LZSS page codec.
//
// The encoder is greedy: at each token it takes the longest match the
// dictionary offers. The dictionary is a binary search tree of the last
// W - 1 source positions, keyed by the bytes that start there (compared up
// to the longest match length). Its nodes live in a ring of W - 1 slots that
// the positions take in turn, so inserting position p evicts p - (W - 1):
// the search at p runs before that eviction and still sees the farthest
// position the offset field can reach. Every source position is inserted;
// a position equal over the whole match length to a node replaces it, so
// the tree keeps the nearest copy of each string.
#include "ZUB/fs/fsLzss.h"

#include <cstring>
#include <vector>

namespace ZUB::LZSS {

namespace {

constexpr int32_t kNone = -1;

struct MethodInfo {
    uint32_t nOffsetBits;
    uint32_t nLengthBits;
    uint32_t nWindow;
    uint32_t nMaxLength;
};

MethodInfo GetMethodInfo(uint8_t nMethod)
{
    MethodInfo info;
    info.nOffsetBits = nMethod >> 4;
    info.nLengthBits = nMethod & 15;
    info.nWindow = 1u << info.nOffsetBits;
    info.nMaxLength = (1u << info.nLengthBits) + 1;
    return info;
}

// Writes values most significant bit first into a buffer of fixed capacity.
class BitWriter {
public:
    BitWriter(uint8_t* pDst, uint32_t nCapacity) : m_pDst(pDst), m_nCapacity(nCapacity) {}

    bool Put(uint32_t nValue, uint32_t nBits)
    {
        uint64_t nEnd = m_nBitPos + nBits;
        if ((nEnd + 7) / 8 > m_nCapacity)
            return false;
        for (uint32_t i = nBits; i-- > 0;) {
            if ((nValue >> i) & 1)
                m_pDst[m_nBitPos >> 3] |= uint8_t(0x80u >> (m_nBitPos & 7));
            ++m_nBitPos;
        }
        return true;
    }

    uint32_t GetByteLength() const { return uint32_t((m_nBitPos + 7) / 8); }

private:
    uint8_t* m_pDst;
    uint32_t m_nCapacity;
    uint64_t m_nBitPos = 0;
};

// The encoder's dictionary: a binary search tree over ring slots.
class Dictionary {
public:
    Dictionary(const uint8_t* pSrc, uint32_t nSlots)
        : m_pSrc(pSrc), m_nSlots(nSlots), m_Left(nSlots, kNone), m_Right(nSlots, kNone),
          m_Parent(nSlots, kNone), m_Pos(nSlots, 0), m_InTree(nSlots, 0)
    {
    }

    struct Walk {
        int32_t nMatch = kNone;   // node equal over the whole maximum length
        int32_t nEnd = kNone;     // node where the walk stopped
        bool bEndRight = false;   // side of nEnd where the walk would go on
        int32_t nLeftCand = kNone, nRightCand = kNone;
        uint32_t nLeftLen = 0, nRightLen = 0;
        uint32_t nMatchLen = 0;
        // Positions of the nodes above, taken before the insertion may
        // evict one of them from its slot.
        uint32_t nMatchPos = 0, nLeftPos = 0, nRightPos = 0;
    };

    // Searches position p and inserts it. Returns what the walk found.
    Walk SearchAndInsert(uint32_t p, uint32_t nMaxLen)
    {
        Walk w;
        if (m_nRoot != kNone)
            WalkFrom(m_nRoot, p, nMaxLen, w);

        int32_t nSlot = int32_t(m_nNextSlot);
        m_nNextSlot = (m_nNextSlot + 1 == m_nSlots) ? 0 : m_nNextSlot + 1;
        int32_t nStop = (w.nMatch != kNone) ? w.nMatch : w.nEnd;

        if (m_InTree[nSlot] && nSlot == nStop) {
            // The evicted position is the node the walk stopped at: the new
            // position takes its place, which keeps the tree ordered.
            m_Pos[nSlot] = p;
            return w;
        }
        if (m_InTree[nSlot])
            Remove(nSlot);
        m_Pos[nSlot] = p;

        if (w.nMatch != kNone) {
            Replace(w.nMatch, nSlot);
        } else if (m_nRoot == kNone) {
            m_nRoot = nSlot;
            m_Parent[nSlot] = m_Left[nSlot] = m_Right[nSlot] = kNone;
            m_InTree[nSlot] = 1;
        } else {
            Attach(w.nEnd, w.bEndRight, nSlot, p, nMaxLen);
        }
        return w;
    }

private:
    uint32_t CommonLength(uint32_t q, uint32_t p, uint32_t nMaxLen) const
    {
        uint32_t n = 0;
        while (n < nMaxLen && m_pSrc[q + n] == m_pSrc[p + n])
            ++n;
        return n;
    }

    void WalkFrom(int32_t nNode, uint32_t p, uint32_t nMaxLen, Walk& w) const
    {
        for (;;) {
            uint32_t q = m_Pos[nNode];
            uint32_t n = CommonLength(q, p, nMaxLen);
            if (n == nMaxLen) {
                w.nMatch = nNode;
                w.nMatchLen = n;
                w.nMatchPos = q;
                return;
            }
            if (m_pSrc[q + n] > m_pSrc[p + n]) {
                w.nLeftCand = nNode;
                w.nLeftLen = n;
                w.nLeftPos = q;
                if (m_Left[nNode] == kNone) {
                    w.nEnd = nNode;
                    w.bEndRight = false;
                    return;
                }
                nNode = m_Left[nNode];
            } else {
                w.nRightCand = nNode;
                w.nRightLen = n;
                w.nRightPos = q;
                if (m_Right[nNode] == kNone) {
                    w.nEnd = nNode;
                    w.bEndRight = true;
                    return;
                }
                nNode = m_Right[nNode];
            }
        }
    }

    void SetChild(int32_t nParent, int32_t nOld, int32_t nNew)
    {
        if (nParent == kNone)
            m_nRoot = nNew;
        else if (m_Left[nParent] == nOld)
            m_Left[nParent] = nNew;
        else
            m_Right[nParent] = nNew;
        if (nNew != kNone)
            m_Parent[nNew] = nParent;
    }

    // nNew takes nOld's place in the tree; nOld leaves it.
    void Replace(int32_t nOld, int32_t nNew)
    {
        m_Left[nNew] = m_Left[nOld];
        m_Right[nNew] = m_Right[nOld];
        SetChild(m_Parent[nOld], nOld, nNew);
        if (m_Left[nNew] != kNone)
            m_Parent[m_Left[nNew]] = nNew;
        if (m_Right[nNew] != kNone)
            m_Parent[m_Right[nNew]] = nNew;
        m_InTree[nNew] = 1;
        m_InTree[nOld] = 0;
    }

    // Standard deletion; a node with two children is replaced by the
    // greatest node of its left subtree.
    void Remove(int32_t d)
    {
        int32_t l = m_Left[d], r = m_Right[d];
        if (l == kNone || r == kNone) {
            SetChild(m_Parent[d], d, l != kNone ? l : r);
        } else {
            int32_t m = l;
            while (m_Right[m] != kNone)
                m = m_Right[m];
            if (m != l) {
                SetChild(m_Parent[m], m, m_Left[m]);
                m_Left[m] = l;
                m_Parent[l] = m;
            }
            m_Right[m] = r;
            m_Parent[r] = m;
            SetChild(m_Parent[d], d, m);
        }
        m_InTree[d] = 0;
    }

    // Hangs nSlot below nNode on the given side, walking further down when
    // that side is taken.
    void Attach(int32_t nNode, bool bRight, int32_t nSlot, uint32_t p, uint32_t nMaxLen)
    {
        for (;;) {
            int32_t& child = bRight ? m_Right[nNode] : m_Left[nNode];
            if (child == kNone) {
                child = nSlot;
                m_Parent[nSlot] = nNode;
                m_Left[nSlot] = m_Right[nSlot] = kNone;
                m_InTree[nSlot] = 1;
                return;
            }
            nNode = child;
            uint32_t q = m_Pos[nNode];
            uint32_t n = CommonLength(q, p, nMaxLen);
            if (n == nMaxLen) {
                Replace(nNode, nSlot);
                return;
            }
            bRight = !(m_pSrc[q + n] > m_pSrc[p + n]);
        }
    }

    const uint8_t* m_pSrc;
    uint32_t m_nSlots;
    uint32_t m_nNextSlot = 0;
    int32_t m_nRoot = kNone;
    std::vector<int32_t> m_Left, m_Right, m_Parent;
    std::vector<uint32_t> m_Pos;
    std::vector<uint8_t> m_InTree;
};

} // namespace

bool IsValidMethod(uint8_t nMethod)
{
    uint8_t nOffset = nMethod >> 4, nLength = nMethod & 15;
    return nOffset >= 10 && nOffset <= 12 && nLength >= 1 && nLength <= 5;
}

bool Encode(const uint8_t* pSrc, uint32_t nSrc, uint8_t* pDst, uint32_t& nDstLen, uint8_t nMethod)
{
    if (!IsValidMethod(nMethod))
        return false;
    uint32_t nCapacity = nDstLen;
    if (nSrc == 0) {
        nDstLen = 0;
        return true;
    }
    memset(pDst, 0, nCapacity);
    MethodInfo info = GetMethodInfo(nMethod);
    BitWriter out(pDst, nCapacity);
    Dictionary dict(pSrc, info.nWindow - 1);

    // Position 0 goes in without a search: the tree is empty.
    dict.SearchAndInsert(0, 1);
    if (!out.Put(0x100u | pSrc[0], 9))
        return false;

    uint32_t p = 1;
    while (p < nSrc) {
        uint32_t nMaxLen = nSrc - p < info.nMaxLength ? nSrc - p : info.nMaxLength;
        Dictionary::Walk w = dict.SearchAndInsert(p, nMaxLen);
        uint32_t nLen = 0, nFrom = 0;
        if (w.nMatch != kNone) {
            nLen = w.nMatchLen;
            nFrom = w.nMatchPos;
        } else if (w.nRightCand != kNone && w.nRightLen >= w.nLeftLen) {
            nLen = w.nRightLen;
            nFrom = w.nRightPos;
        } else if (w.nLeftCand != kNone) {
            nLen = w.nLeftLen;
            nFrom = w.nLeftPos;
        }
        if (nLen >= 2) {
            uint32_t nDist = p - nFrom;
            uint32_t nToken = ((info.nWindow - nDist) << info.nLengthBits) | (nLen - 2);
            if (!out.Put(nToken, 1 + info.nOffsetBits + info.nLengthBits))
                return false;
        } else {
            nLen = 1;
            if (!out.Put(0x100u | pSrc[p], 9))
                return false;
        }
        for (uint32_t i = 1; i < nLen; ++i) {
            uint32_t q = p + i;
            uint32_t nMax = nSrc - q < info.nMaxLength ? nSrc - q : info.nMaxLength;
            dict.SearchAndInsert(q, nMax);
        }
        p += nLen;
    }
    nDstLen = out.GetByteLength();
    return true;
}

bool Decode(const uint8_t* pSrc, uint32_t nSrc, uint8_t* pDst, uint32_t& nDstLen, uint8_t nMethod)
{
    uint32_t nCapacity = nDstLen;
    if (nSrc == 0) {
        nDstLen = 0;
        return true;
    }
    if (!IsValidMethod(nMethod))
        return false;
    MethodInfo info = GetMethodInfo(nMethod);
    const uint32_t nMatchBits = 1 + info.nOffsetBits + info.nLengthBits;
    const uint32_t nLengthMask = (1u << info.nLengthBits) - 1;

    // Bits not yet consumed sit at the top of nAcc.
    uint64_t nAcc = 0;
    uint32_t nHave = 0;
    uint32_t nIn = 0;
    uint32_t nOut = 0;
    const uint64_t nLastByteBit = uint64_t(nSrc - 1) * 8;

    do {
        while (nHave <= 56 && nIn < nSrc) {
            nAcc |= uint64_t(pSrc[nIn++]) << (56 - nHave);
            nHave += 8;
        }
        if (nHave < 9)
            return false;
        if (nAcc >> 63) {
            if (nOut >= nCapacity)
                return false;
            pDst[nOut++] = uint8_t(nAcc >> 55);
            nAcc <<= 9;
            nHave -= 9;
        } else {
            if (nHave < nMatchBits)
                return false;
            uint32_t nToken = uint32_t(nAcc >> (64 - nMatchBits));
            nAcc <<= nMatchBits;
            nHave -= nMatchBits;
            uint32_t nLen = (nToken & nLengthMask) + 2;
            uint32_t nOffset = nToken >> info.nLengthBits;
            if (nLen > nCapacity - nOut)
                return false;
            if (nOffset != 0) {
                uint32_t nDist = info.nWindow - nOffset;
                if (nDist > nOut)
                    return false;
                uint8_t* d = pDst + nOut;
                const uint8_t* s = d - nDist;
                if (nDist >= nLen) {
                    memcpy(d, s, nLen);
                } else {
                    for (uint32_t i = 0; i < nLen; ++i)
                        d[i] = s[i];
                }
            }
            nOut += nLen;
        }
    } while (uint64_t(nIn) * 8 - nHave < nLastByteBit);

    nDstLen = nOut;
    return true;
}

} // namespace ZUB::LZSS

namespace ZUB {

ErrorCategory CLZSSBlock::ReadCodecHeader(IBlock* pBase, uint32_t nPos) { return pBase->Read(nPos, &m_nMethod, 1); }

ErrorCategory CLZSSBlock::WriteCodecHeader(IBlock* pBase, uint32_t nPos)
{
    uint8_t header[2] = {m_nMethod, 0};
    return pBase->Write(nPos, header, 2);
}

uint32_t CLZSSBlock::GetPageBufferSize(uint32_t nPageSize) const { return uint32_t(uint64_t(nPageSize) * 9 / 8 + 2); }

ErrorCategory CLZSSBlock::CompressPage(const uint8_t* pSrc, uint32_t nSrc, uint8_t* pDst, uint32_t& nDstLen)
{
    if (!LZSS::Encode(pSrc, nSrc, pDst, nDstLen, m_nMethod))
        return SetError(g_szInvalidFormat, "%s", "");
    return nullptr;
}

ErrorCategory CLZSSBlock::DecompressPage(const uint8_t* pSrc, uint32_t nSrc, uint8_t* pDst, uint32_t& nDstLen)
{
    if (!LZSS::Decode(pSrc, nSrc, pDst, nDstLen, m_nMethod))
        return SetError(g_szInvalidFormat, "%s", "");
    return nullptr;
}

ErrorCategory OpenLZSSBlock(RCPtr<IBlock>& pOut, RCPtr<IBlock> pBase)
{
    return OpenPageBlock(pOut, std::move(pBase), new CLZSSBlock());
}

ErrorCategory CreateLZSSBlock(RCPtr<IBlock>& pOut, RCPtr<IBlock> pBase)
{
    return CreatePageBlock(pOut, std::move(pBase), new CLZSSBlock(0xC4), 32768);
}

} // namespace ZUB
