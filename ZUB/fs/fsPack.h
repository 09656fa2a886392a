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
// Folders are read whole into memory, cached (512 by default, the least
// recently used dropped first), edited there and written back when the file
// system is flushed or a folder leaves the cache. The cache is a hash map
// by path ignoring case; a path is resolved from its longest cached folder
// prefix, found with one hash per '/' of the path, so a lookup costs time
// linear in the path's length and reads no more than the folders on it.
// Each cached folder indexes its entries by name ignoring case, so finding
// an entry does not depend on the size of the folder.
// Open files of one handle share one pooled block; open files are listed
// for share checks and flushing.
//
// Damaged packs: a folder whose entries run past its end or name block 0
// gives "Invalid Format", and so does a folder block reached through a
// second entry (a folder listed twice, or an entry leading back into one of
// its parents: every folder handle has one parent and one name) and a tree
// nested deeper than kMaxFolderDepth levels. Moving a folder into its own
// subtree is refused ("Access Denied").
//
// No lock of its own: callers serialise calls under the global file-system
// lock (the facade does).
#pragma once

#include "ZUB/fs/fsFileSystem.h"
#include "ZUB/fs/fsPool.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace ZUB {

class CPackFS : public IFileSystem, public CFSRefCounted {
public:
    static constexpr int32_t kDefaultCacheSize = 512;
    // Deeper folders are refused; paths of the data stay far below.
    static constexpr int kMaxFolderDepth = 256;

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

    // Where a folder was reached from: its parent's handle and its name in
    // lower case.
    struct FolderHome {
        uint32_t nParent;
        std::string name;
    };

    ErrorCategory LookupFolder(RCPtr<CDir>& pOut, const char* szPath, size_t nLength, bool bCreate);
    // The folder of nHandle, reached through the entry pName of pParent
    // (null for the root).
    ErrorCategory MakeDir(RCPtr<CDir>& pOut, uint32_t nHandle, const char* szPath, size_t nPath, const CDir* pParent,
                          const char* pName, size_t nName);
    // Cache of folders by path: newest first in a list through the folders,
    // found by the hash of the path ignoring case.
    CDir* CacheFind(const char* szPath, size_t nLength, uint64_t nHash) const;
    void CacheInsert(const RCPtr<CDir>& pDir);
    void CacheTouch(CDir* pDir);
    void CacheRemove(CDir* pDir);
    bool IsInside(uint32_t nFolder, uint32_t nAncestor) const;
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
    // Each cached folder is held once by the map; the list runs through the
    // folders, most recently used first.
    std::unordered_multimap<uint64_t, RCPtr<CDir>> m_Cache;
    CDir* m_pNewest = nullptr;
    CDir* m_pOldest = nullptr;
    int32_t m_nCacheCount = 0;
    int32_t m_nCacheLimit = kDefaultCacheSize;
    CEnum* m_pEnums = nullptr;
    // Every folder handle reached so far, by handle.
    std::unordered_map<uint32_t, FolderHome> m_Folders;
};

// A pack file system over pPool (cache of 512 folders). Cannot fail.
ErrorCategory CreatePackFS(RCPtr<IFileSystem>& pOut, RCPtr<IPool> pPool);

} // namespace ZUB
