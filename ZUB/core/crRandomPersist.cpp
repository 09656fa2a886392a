// Persistence of the random generators: saved games hold the session's
// generator in this form, so that a loaded game continues the sequence.
#include "ZUB/core/crPersist.h"
#include "ZUB/core/crRandom.h"

namespace ZUB {

namespace {

ErrorCategory PersistWords(IPersistStream* pStream, uint32_t* pWords, int nCount)
{
    for (int i = 0; i < nCount; ++i)
        if (ErrorCategory err = pStream->PersistUInt32(pWords[i]))
            return err;
    return nullptr;
}

// A read position must be a word offset inside the table (nMax is the
// largest one allowed).
ErrorCategory CheckPosition(const char* szClass, int32_t nPos, int32_t nMax)
{
    if (nPos < 0 || nPos > nMax || (nPos & 3))
        return SetError(g_szPersistError, "%s: read position %d outside 0..%d", szClass, nPos, nMax);
    return nullptr;
}

} // namespace

ErrorCategory RandomGenMercenneTwister::Persist(IPersistStream* pStream)
{
    static const char szClass[] = "RandomGenMercenneTwister";
    if (ErrorCategory err = pStream->Label(szClass))
        return err;
    if (pStream->IsWriting()) {
        if (ErrorCategory err = pStream->PersistInt32(m_nReadPos))
            return err;
        return PersistWords(pStream, m_Words, kWords);
    }
    // Read into a copy: a state that fails half-way or is damaged must not
    // replace the running one.
    int32_t nPos;
    uint32_t words[kWords];
    if (ErrorCategory err = pStream->PersistInt32(nPos))
        return err;
    if (ErrorCategory err = CheckPosition(szClass, nPos, kWords * 4))
        return err;
    if (ErrorCategory err = PersistWords(pStream, words, kWords))
        return err;
    SetState(nPos, words);
    return nullptr;
}

ErrorCategory RandomGen250::Persist(IPersistStream* pStream)
{
    static const char szClass[] = "RandomGen250";
    if (ErrorCategory err = pStream->Label(szClass))
        return err;
    if (pStream->IsWriting()) {
        if (ErrorCategory err = pStream->PersistInt32(m_nPosA))
            return err;
        if (ErrorCategory err = pStream->PersistInt32(m_nPosB))
            return err;
        if (ErrorCategory err = PersistWords(pStream, m_WordsA, kWordsA))
            return err;
        return PersistWords(pStream, m_WordsB, kWordsB);
    }
    int32_t nPosA, nPosB;
    uint32_t wordsA[kWordsA], wordsB[kWordsB];
    if (ErrorCategory err = pStream->PersistInt32(nPosA))
        return err;
    if (ErrorCategory err = pStream->PersistInt32(nPosB))
        return err;
    if (ErrorCategory err = CheckPosition(szClass, nPosA, (kWordsA - 1) * 4))
        return err;
    if (ErrorCategory err = CheckPosition(szClass, nPosB, (kWordsB - 1) * 4))
        return err;
    if (ErrorCategory err = PersistWords(pStream, wordsA, kWordsA))
        return err;
    if (ErrorCategory err = PersistWords(pStream, wordsB, kWordsB))
        return err;
    m_nPosA = nPosA;
    m_nPosB = nPosB;
    for (int i = 0; i < kWordsA; ++i)
        m_WordsA[i] = wordsA[i];
    for (int i = 0; i < kWordsB; ++i)
        m_WordsB[i] = wordsB[i];
    return nullptr;
}

} // namespace ZUB
