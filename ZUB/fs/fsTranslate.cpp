/*
 * Presents part of a base file system under shorter paths by rewriting strings at its border.
 * Calls that take a path send it through T, which puts the stored prefix in front, and return the
 * base's error category unchanged. Enumerators go the other way: the base's enumerator is wrapped
 * in one that drops as many characters as the prefix has.
 */
#include "ZUB/fs/fsTranslate.h"

#include "ZUB/fs/fsForwardInternal.h"

#include <cstring>

namespace ZUB {

namespace {

class CTransEnum : public CForwardEnum {
public:
    CTransEnum(size_t nPrefixLength, RCPtr<FS::IEnum> pInner)
        : CForwardEnum(std::move(pInner)), m_nPrefixLength(nPrefixLength)
    {
    }

    // The result points into the inner enumerator's string and lasts no longer than that. Only the
    // length counts, the text is not compared: with the 13-character prefix "write/home/u/",
    // "write/home/u/a.txt" becomes "a.txt".
    const char* GetPath() override
    {
        const char* szPath = m_pInner->GetPath();
        if (!szPath)
            return nullptr;
        // Stepping over a path shorter than the prefix would pass its terminator, so it gives an
        // empty string.
        return std::strlen(szPath) >= m_nPrefixLength ? szPath + m_nPrefixLength : "";
    }

private:
    size_t m_nPrefixLength;
};

class CTransFS : public ITransFS, public CFSRefCounted {
public:
    CTransFS(const char* szPrefix, RCPtr<IFileSystem> pBase) : m_Prefix(szPrefix ? szPrefix : ""), m_pBase(std::move(pBase)) {}

    ErrorCategory Open(RCPtr<IBlock>& pOut, const char* szPath, uint32_t nFlags) override
    {
        return m_pBase->Open(pOut, T(szPath).c_str(), nFlags);
    }

    ErrorCategory CreateEnum(RCPtr<FS::IEnum>& pOut, const char* szFolder) override
    {
        RCPtr<FS::IEnum> pInner;
        if (ErrorCategory e = m_pBase->CreateEnum(pInner, T(szFolder).c_str()))
            return e;
        pOut = new CTransEnum(m_Prefix.size(), std::move(pInner));
        return nullptr;
    }

    bool Exists(const char* szPath) override { return m_pBase->Exists(T(szPath).c_str()); }
    uint32_t GetSize(const char* szPath) override { return m_pBase->GetSize(T(szPath).c_str()); }
    ErrorCategory Delete(const char* szPath) override { return m_pBase->Delete(T(szPath).c_str()); }

    ErrorCategory Rename(const char* szOldPath, const char* szNewPath) override
    {
        return m_pBase->Rename(T(szOldPath).c_str(), T(szNewPath).c_str());
    }

    ErrorCategory GetAttributes(uint32_t& nOut, const char* szPath) override
    {
        return m_pBase->GetAttributes(nOut, T(szPath).c_str());
    }

    ErrorCategory SetAttributes(const char* szPath, uint32_t nSet, uint32_t nClear) override
    {
        return m_pBase->SetAttributes(T(szPath).c_str(), nSet, nClear);
    }

    ErrorCategory CreateFolder(const char* szPath) override { return m_pBase->CreateFolder(T(szPath).c_str()); }

    ErrorCategory GetMetadataValue(const char* szPath, int32_t nA, int32_t nB) override
    {
        return m_pBase->GetMetadataValue(T(szPath).c_str(), nA, nB);
    }

    ErrorCategory GetMetadata(const char* szPath, const InternedStr& key, RCPtr<IBlock>& pValue) override
    {
        return m_pBase->GetMetadata(T(szPath).c_str(), key, pValue);
    }

    ErrorCategory SetMetadataValue(const char* szPath, int32_t nA, int32_t nB) override
    {
        return m_pBase->SetMetadataValue(T(szPath).c_str(), nA, nB);
    }

    ErrorCategory SetMetadata(const char* szPath, const InternedStr& key, RCPtr<IBlock> pValue) override
    {
        return m_pBase->SetMetadata(T(szPath).c_str(), key, std::move(pValue));
    }

    ErrorCategory Flush() override { return m_pBase->Flush(); }
    RCPtr<IFileSystem> GetBaseFS() override { return m_pBase; }

private:
    // A null path gives the prefix alone. The callers use the returned temporary within one call
    // expression, so its c_str() stays valid until the forwarded call returns.
    std::string T(const char* szPath) const { return m_Prefix + (szPath ? szPath : ""); }

    std::string m_Prefix;
    RCPtr<IFileSystem> m_pBase;
};

} // namespace

// pBase must not be null, since the methods use it unchecked. A null prefix counts as empty and
// leaves paths unchanged.
ErrorCategory CreateTransFS(RCPtr<ITransFS>& pOut, const char* szPrefix, RCPtr<IFileSystem> pBase)
{
    pOut = new CTransFS(szPrefix, std::move(pBase));
    return nullptr;
}

} // namespace ZUB
