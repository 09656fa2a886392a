// The pack file system: a tree of folders and files kept in a block pool,
// every folder and every file one pooled block. It is the format of pack
// archives (".hpk"), saved games, the shader cache and the terrain pack.
//
// A folder's block is a run of entries without padding:
//   u32 handle of the entry's block, u32 attribute bits (1 folder,
//   2 read-only, 4 hidden; others kept), u16 name length n (1-65535),
//   n name bytes.
// New entries go to the end. The root folder's handle is the pool's user
// value; a pool without one gets a root on first use. Names compare without
// regard to ASCII case and keep the spelling they were created with. A
// file's size is its block's size; no times are stored.
//
// Folders are read whole into memory, cached (512 by default, most recently
// used first), edited there and written back when the file system is
// flushed or a folder leaves the cache. A path is resolved from the longest
// cached folder prefix, so a lookup reads no more than the folders on its
// path. Open files of one handle share one pooled block; open files are
// listed for share checks and flushing.
//
// Damaged packs: a folder whose entries run past its end, name block 0 or
// lead back into one of their own parent folders gives "Invalid Format";
// moving a folder into its own subtree is refused ("Access Denied").
//
// No lock of its own: callers serialise calls under the global file-system
// lock (the facade does).
#pragma once

#include "ZUB/fs/fsFileSystem.h"
#include "ZUB/fs/fsPool.h"

#include <string>
#include <vector>

namespace ZUB {

class CPackFS : public IFileSystem, public CFSRefCounted {
public:
    static constexpr int32_t kDefaultCacheSize = 512;

    class CDir;
    class CBlock;
    class CEnum;

    explicit CPackFS(RCPtr<IPool> pPool);
    // Writes back the cached folders; the pool flushes itself when its last
    // reference goes.
    ~CPackFS() override;

    ErrorCategory Open(RCPtr<IBlock>& pOut, const char* szPath, uint32_t nFlags) override;
    ErrorCategory CreateEnum(RCPtr<FS::IEnum>& pOut, const char* szFolder) override;
    bool Exists(const char* szPath) override;
    // Always 0: sizes are read from opened blocks.
    uint32_t GetSize(const char* szPath) override;
    ErrorCategory Delete(const char* szPath) override;
    ErrorCategory Rename(const char* szOldPath, const char* szNewPath) override;
    ErrorCategory GetAttributes(uint32_t& nOut, const char* szPath) override;
    ErrorCategory SetAttributes(const char* szPath, uint32_t nSet, uint32_t nClear) override;
    // Creates missing parent folders too.
    ErrorCategory CreateFolder(const char* szPath) override;
    ErrorCategory GetMetadataValue(const char* szPath, int32_t nA, int32_t nB) override;
    // Only "MemoryAddress" has a value.
    ErrorCategory GetMetadata(const char* szPath, const InternedStr& key, RCPtr<IBlock>& pValue) override;
    ErrorCategory SetMetadataValue(const char* szPath, int32_t nA, int32_t nB) override;
    ErrorCategory SetMetadata(const char* szPath, const InternedStr& key, RCPtr<IBlock> pValue) override;
    // Writes back every cached folder, flushes every open file, then the
    // pool.
    ErrorCategory Flush() override;
    RCPtr<IFileSystem> GetBaseFS() override { return RCPtr<IFileSystem>(); }

    // Keeps at most n folders cached (0: none kept once this call returns,
    // then no limit).
    virtual void SetDirCacheSize(int32_t n);

    IPool* GetPool() const { return m_pPool.Get(); }

private:
    friend class CBlock;
    friend class CEnum;

    struct Entry {
        uint32_t nOffset;
        uint32_t nHandle;
        uint32_t nAttributes;
        uint16_t nNameLength;
        const char* pName;
    };

    ErrorCategory LookupFolder(RCPtr<CDir>& pOut, const char* szPath, size_t nLength, bool bCreate);
    ErrorCategory MakeDir(RCPtr<CDir>& pOut, uint32_t nHandle, const std::string& path, const CDir* pParent);
    void CacheInsert(const RCPtr<CDir>& pDir);
    ErrorCategory AddEntry(CDir* pDir, const char* pName, size_t nLength, uint32_t nAttributes, uint32_t& nHandle);
    ErrorCategory RemoveEntry(CDir* pDir, const Entry& e, bool bDeleteBlock);
    // Folder lookup of the folder part of szPath ("Path Not Found" when it
    // is missing) and the entry named by its last part, whose handle is 0
    // when missing; the name is given back when asked for.
    ErrorCategory Resolve(const char* szPath, RCPtr<CDir>& pDir, Entry& e, bool bCreateFolders = false,
                          const char** ppName = nullptr, size_t* pnName = nullptr);
    // Resolve, with "File Not Found" when the entry is missing.
    ErrorCategory ResolveExisting(const char* szPath, RCPtr<CDir>& pDir, Entry& e);

    RCPtr<IPool> m_pPool;
    CBlock* m_pOpenFiles = nullptr;
    // Most recently used first.
    std::vector<RCPtr<CDir>> m_Cache;
    int32_t m_nCacheLimit = kDefaultCacheSize;
    CEnum* m_pEnums = nullptr;
};

// A pack file system over pPool (cache of 512 folders). Cannot fail.
ErrorCategory CreatePackFS(RCPtr<IFileSystem>& pOut, RCPtr<IPool> pPool);

} // namespace ZUB
