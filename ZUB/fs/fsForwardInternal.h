// A wrapping file system, block and enumerator that hand every operation to
// what they wrap unchanged; the wrapping layers derive from them and
// override what they change.
#pragma once

#include "ZUB/fs/fsFileSystem.h"

namespace ZUB {

// Passes file system, block and enumerator calls to a wrapped object held through a counted
// pointer, so a derived layer overrides just the calls it changes. A forwarded call returns the
// wrapped object's result, errors included, as it came. Nothing is wrapped on the way out: a block
// from Open or an enumerator from CreateEnum is the one the base supplied, so a layer that alters
// contents or listings must override those and return its own wrapper. The wrapped pointers are
// used without a null check and must be set before the first forwarded call.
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
    // Asks the base directly, not through Open, so a layer whose blocks differ in size from the
    // base's must override this too.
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
        // The parameter is this call's own reference, so it is handed on instead of being copied.
        return m_pBase->SetMetadata(szPath, key, std::move(pValue));
    }
    ErrorCategory Flush() override { return m_pBase->Flush(); }
    // Answers with the next layer down, not the innermost one: with A over B over C, A gives B.
    RCPtr<IFileSystem> GetBaseFS() override { return m_pBase; }

protected:
    RCPtr<IFileSystem> m_pBase;
};

// The wrapped block is m_pBlock.
class CForwardBlock : public IBlock, public CFSRefCounted {
public:
    explicit CForwardBlock(RCPtr<IBlock> pBlock) : m_pBlock(std::move(pBlock)) {}

    ErrorCategory Read(uint32_t nOffset, void* pBuffer, uint32_t nLength) override
    {
        return m_pBlock->Read(nOffset, pBuffer, nLength);
    }
    ErrorCategory Write(uint32_t nOffset, const void* pBuffer, uint32_t nLength) override
    {
        return m_pBlock->Write(nOffset, pBuffer, nLength);
    }
    uint32_t GetSize() override { return m_pBlock->GetSize(); }
    ErrorCategory SetSize(uint32_t nSize) override { return m_pBlock->SetSize(nSize); }
    ErrorCategory Flush() override { return m_pBlock->Flush(); }
    ErrorCategory Move(uint32_t nDest, uint32_t nSrc, uint32_t nLength) override
    {
        return m_pBlock->Move(nDest, nSrc, nLength);
    }
    // A layer that transforms data in Read or Write must override this as well, or callers using
    // the pointer would bypass the transformation.
    void* GetMemory() override { return m_pBlock->GetMemory(); }

    RCPtr<IBlock> m_pBlock;
};

// The wrapped enumerator is m_pInner.
class CForwardEnum : public FS::IEnum, public CFSRefCounted {
public:
    explicit CForwardEnum(RCPtr<FS::IEnum> pInner) : m_pInner(std::move(pInner)) {}

    bool IsValid() override { return m_pInner->IsValid(); }
    ErrorCategory Next() override { return m_pInner->Next(); }
    const char* GetName() override { return m_pInner->GetName(); }
    const char* GetPath() override { return m_pInner->GetPath(); }
    uint32_t GetAttributes() override { return m_pInner->GetAttributes(); }

protected:
    RCPtr<FS::IEnum> m_pInner;
};

} // namespace ZUB
