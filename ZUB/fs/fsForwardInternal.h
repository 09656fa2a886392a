// A wrapping file system that hands every operation to its base unchanged;
// the wrapping layers derive from it and override what they change.
#pragma once

#include "ZUB/fs/fsFileSystem.h"

namespace ZUB {

template <class TInterface>
class TForwardFS : public TInterface, public CFSRefCounted {
public:
    explicit TForwardFS(RCPtr<IFileSystem> pBase) : m_pBase(std::move(pBase)) {}

    ErrorCategory Open(RCPtr<IBlock>& pOut, const char* szPath, uint32_t nFlags) override
    {
        return m_pBase->Open(pOut, szPath, nFlags);
    }
    ErrorCategory CreateEnum(RCPtr<FS::IEnum>& pOut, const char* szFolder) override
    {
        return m_pBase->CreateEnum(pOut, szFolder);
    }
    bool Exists(const char* szPath) override { return m_pBase->Exists(szPath); }
    uint32_t GetSize(const char* szPath) override { return m_pBase->GetSize(szPath); }
    ErrorCategory Delete(const char* szPath) override { return m_pBase->Delete(szPath); }
    ErrorCategory Rename(const char* szOld, const char* szNew) override { return m_pBase->Rename(szOld, szNew); }
    ErrorCategory GetAttributes(uint32_t& nOut, const char* szPath) override
    {
        return m_pBase->GetAttributes(nOut, szPath);
    }
    ErrorCategory SetAttributes(const char* szPath, uint32_t nSet, uint32_t nClear) override
    {
        return m_pBase->SetAttributes(szPath, nSet, nClear);
    }
    ErrorCategory CreateFolder(const char* szPath) override { return m_pBase->CreateFolder(szPath); }
    ErrorCategory GetMetadataValue(const char* szPath, int32_t nA, int32_t nB) override
    {
        return m_pBase->GetMetadataValue(szPath, nA, nB);
    }
    ErrorCategory GetMetadata(const char* szPath, const InternedStr& key, RCPtr<IBlock>& pValue) override
    {
        return m_pBase->GetMetadata(szPath, key, pValue);
    }
    ErrorCategory SetMetadataValue(const char* szPath, int32_t nA, int32_t nB) override
    {
        return m_pBase->SetMetadataValue(szPath, nA, nB);
    }
    ErrorCategory SetMetadata(const char* szPath, const InternedStr& key, RCPtr<IBlock> pValue) override
    {
        return m_pBase->SetMetadata(szPath, key, std::move(pValue));
    }
    ErrorCategory Flush() override { return m_pBase->Flush(); }
    RCPtr<IFileSystem> GetBaseFS() override { return m_pBase; }

protected:
    RCPtr<IFileSystem> m_pBase;
};

} // namespace ZUB
