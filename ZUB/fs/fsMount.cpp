/*
 * Routes path-based calls to the mounted file systems. A path call first runs Find, which gives a
 * counted pointer to the chosen file system and the remainder of the path, then passes that
 * remainder on, or answers here when no mount matches or the path is the mount point itself.
 * Enumeration also needs the reverse step: a wrapper puts the mount's name back in front of the
 * paths the inner enumerator reports. The mount list and the flush flag are the only state kept
 * between calls.
 */
#include "ZUB/fs/fsMount.h"

#include "ZUB/fs/fsForwardInternal.h"

#include <cstring>
#include <vector>

namespace ZUB {

namespace {

// Entries of a mounted file system's enumerator, named in the table's terms.
class CDispatchEnum : public CForwardEnum {
public:
    CDispatchEnum(std::string prefix, RCPtr<FS::IEnum> pInner)
        : CForwardEnum(std::move(pInner)), m_Prefix(std::move(prefix))
    {
        // An empty prefix gets no '/', so entries of the mount that matches everything keep their
        // paths without a leading slash.
        if (!m_Prefix.empty())
            m_Prefix += '/';
        m_nPrefixLength = m_Prefix.size();
    }

    // The result points into m_Prefix, which the next call rewrites, so a caller that needs the
    // path longer must copy it.
    const char* GetPath() override
    {
        const char* szInner = m_pInner->GetPath();
        if (!szInner)
            return nullptr;
        // Cuts off the previous entry's path; without this, names would pile up behind the prefix
        // over repeated calls.
        m_Prefix.resize(m_nPrefixLength);
        m_Prefix += szInner;
        return m_Prefix.c_str();
    }

private:
    std::string m_Prefix;
    // Length of the prefix with its '/': 6 for "write/".
    size_t m_nPrefixLength;
};

class CDispatchFS : public IDispatchFS, public CFSRefCounted {
public:
    void Mount(RCPtr<IFileSystem> pFS, const char* szPrefix) override
    {
        FS::CFSLock lock;
        // A null prefix is stored as the empty one, and Unmount converts it the same way, so
        // either form removes the other.
        m_Mounts.push_back({szPrefix ? szPrefix : "", std::move(pFS)});
    }

    ErrorCategory Unmount(const char* szPrefix) override
    {
        FS::CFSLock lock;
        const std::string prefix = szPrefix ? szPrefix : "";
        for (auto it = m_Mounts.begin(); it != m_Mounts.end(); ++it) {
            // The sizes are compared first because StrNICmp looks at prefix.size() characters
            // only: unmounting "write" would otherwise also hit a mount named "writer".
            if (it->m_Prefix.size() == prefix.size() && StrNICmp(it->m_Prefix.c_str(), prefix.c_str(), prefix.size()) == 0) {
                m_Mounts.erase(it);
                return nullptr;
            }
        }
        return SetError(g_szPathNotFound, "can't unregister FS: %s", prefix.c_str());
    }

    ErrorCategory Open(RCPtr<IBlock>& pOut, const char* szPath, uint32_t nFlags) override
    {
        Found f = Find(szPath);
        if (!f.m_pFS)
            return SetError(g_szPathNotFound, "%s", szPath);
        // The mount point exists as a folder, so opening it reports a missing file, not a missing
        // path.
        if (!f.m_szRest)
            return SetError(g_szFileNotFound, "%s", szPath);
        return f.m_pFS->Open(pOut, f.m_szRest, nFlags);
    }

    ErrorCategory CreateEnum(RCPtr<FS::IEnum>& pOut, const char* szFolder) override
    {
        Found f = Find(szFolder);
        if (!f.m_pFS)
            return SetError(g_szPathNotFound, "%s", szFolder);
        // For the mount point itself the mount is asked to list its root, named by the empty
        // string.
        const char* szRest = f.m_szRest ? f.m_szRest : "";
        RCPtr<FS::IEnum> pInner;
        if (ErrorCategory e = f.m_pFS->CreateEnum(pInner, szRest))
            return e;
        // The folder's own spelling of the part that names the mount.
        size_t nPrefix = f.m_szRest ? f.m_nPrefixLength : std::strlen(szFolder);
        // With "write" mounted, the folder "Write/sub" gives the prefix "Write" and the rest
        // "sub"; an inner path "sub/a" then comes out as "Write/sub/a", in the caller's case.
        pOut = new CDispatchEnum(std::string(szFolder, nPrefix), std::move(pInner));
        return nullptr;
    }

    bool Exists(const char* szPath) override
    {
        Found f = Find(szPath);
        return f.m_pFS && f.m_szRest && f.m_pFS->Exists(f.m_szRest);
    }

    uint32_t GetSize(const char* szPath) override
    {
        Found f = Find(szPath);
        return (f.m_pFS && f.m_szRest) ? f.m_pFS->GetSize(f.m_szRest) : 0;
    }

    ErrorCategory Delete(const char* szPath) override
    {
        Found f = Find(szPath);
        if (!f.m_pFS)
            return SetError(g_szPathNotFound, "%s", szPath);
        if (!f.m_szRest)
            return SetError(g_szFileNotFound, "%s", szPath);
        return f.m_pFS->Delete(f.m_szRest);
    }

    ErrorCategory Rename(const char* szOldPath, const char* szNewPath) override
    {
        Found fOld = Find(szOldPath);
        if (!fOld.m_pFS)
            return SetError(g_szPathNotFound, "%s", szOldPath);
        Found fNew = Find(szNewPath);
        if (!fNew.m_pFS)
            return SetError(g_szPathNotFound, "%s", szNewPath);
        // File systems are compared, not table entries, and before the mount point test: a mount
        // point renamed into another file system gives the cross-system error.
        if (fOld.m_pFS.Get() != fNew.m_pFS.Get())
            return SetError(g_szRenameCrossFSs, "%s - %s", szOldPath, szNewPath);
        if (!fOld.m_szRest || !fNew.m_szRest)
            return SetError(g_szPathNotFound, "%s - %s", szOldPath, szNewPath);
        return fOld.m_pFS->Rename(fOld.m_szRest, fNew.m_szRest);
    }

    ErrorCategory GetAttributes(uint32_t& nOut, const char* szPath) override
    {
        Found f = Find(szPath);
        if (!f.m_pFS)
            return SetError(g_szPathNotFound, "%s", szPath);
        if (!f.m_szRest) {
            nOut = FS::faDirectory;
            return nullptr;
        }
        return f.m_pFS->GetAttributes(nOut, f.m_szRest);
    }

    ErrorCategory SetAttributes(const char* szPath, uint32_t nSet, uint32_t nClear) override
    {
        Found f = Find(szPath);
        if (!f.m_pFS)
            return SetError(g_szPathNotFound, "%s", szPath);
        if (!f.m_szRest) {
            // Succeeds only when the request leaves a plain folder as it is. Clearing read-only
            // passes, setting it is denied, and setting and clearing it in one call passes,
            // because the clear is applied last.
            if (((FS::faDirectory | nSet) & ~nClear) == FS::faDirectory)
                return nullptr;
            return SetError(g_szAccessDenied, "%s", szPath);
        }
        return f.m_pFS->SetAttributes(f.m_szRest, nSet, nClear);
    }

    ErrorCategory CreateFolder(const char* szPath) override
    {
        Found f = Find(szPath);
        // Past this check both the file system and the rest are non-null, which the forwarded call
        // relies on.
        if (ErrorCategory e = Refuse(f, szPath))
            return e;
        return f.m_pFS->CreateFolder(f.m_szRest);
    }

    ErrorCategory GetMetadataValue(const char* szPath, int32_t nA, int32_t nB) override
    {
        Found f = Find(szPath);
        if (ErrorCategory e = Refuse(f, szPath))
            return e;
        return f.m_pFS->GetMetadataValue(f.m_szRest, nA, nB);
    }

    ErrorCategory GetMetadata(const char* szPath, const InternedStr& key, RCPtr<IBlock>& pValue) override
    {
        Found f = Find(szPath);
        if (ErrorCategory e = Refuse(f, szPath))
            return e;
        return f.m_pFS->GetMetadata(f.m_szRest, key, pValue);
    }

    ErrorCategory SetMetadataValue(const char* szPath, int32_t nA, int32_t nB) override
    {
        Found f = Find(szPath);
        if (ErrorCategory e = Refuse(f, szPath))
            return e;
        return f.m_pFS->SetMetadataValue(f.m_szRest, nA, nB);
    }

    ErrorCategory SetMetadata(const char* szPath, const InternedStr& key, RCPtr<IBlock> pValue) override
    {
        Found f = Find(szPath);
        if (ErrorCategory e = Refuse(f, szPath))
            return e;
        return f.m_pFS->SetMetadata(f.m_szRest, key, std::move(pValue));
    }

    // Translating mounts have this table as their base, so their Flush comes
    // back here: the flag ends that loop.
    ErrorCategory Flush() override
    {
        if (m_bFlushing)
            return nullptr;
        m_bFlushing = true;
        ErrorCategory e = nullptr;
        // Stops at the first failure: later mounts are not flushed, and that error is returned.
        for (size_t i = 0; i < m_Mounts.size() && !e; ++i)
            e = m_Mounts[i].m_pFS->Flush();
        // Reset on failure too; if the flag stayed set, every later Flush would return success
        // without doing anything.
        m_bFlushing = false;
        return e;
    }

    RCPtr<IFileSystem> GetBaseFS() override { return RCPtr<IFileSystem>(); }

private:
    struct MountEntry {
        std::string m_Prefix;
        RCPtr<IFileSystem> m_pFS;
    };

    struct Found {
        // A counted reference, so the file system stays alive for the forwarded call even if its
        // table entry goes.
        RCPtr<IFileSystem> m_pFS;
        // The path inside the mount; null when the path is the mount point.
        const char* m_szRest = nullptr;
        size_t m_nPrefixLength = 0;
    };

    // Scans the whole table, keeping the longest match so far. With "AppData" and "AppData/Save"
    // mounted, "appdata/save/a.txt" matches both; the second wins with k = 12, and the rest starts
    // at 13: "a.txt". Without a match m_pFS stays null, which callers must test.
    Found Find(const char* szPath) const
    {
        Found f;
        if (!szPath)
            szPath = "";
        const size_t n = std::strlen(szPath);
        const MountEntry* pBest = nullptr;
        for (const MountEntry& mount : m_Mounts) {
            const size_t k = mount.m_Prefix.size();
            // Skipping equal lengths as well as shorter ones is what lets the first of two equal
            // prefixes win.
            if (pBest && k <= pBest->m_Prefix.size())
                continue;
            // The empty prefix needs its own case, since a path such as "a/b" has no '/' at index
            // 0. Testing k < n before szPath[k] keeps prefixes longer than the path from reading
            // past its end.
            if (k == 0 || ((n == k || (k < n && szPath[k] == '/')) && StrNICmp(szPath, mount.m_Prefix.c_str(), k) == 0))
                pBest = &mount;
        }
        if (!pBest)
            return f;
        const size_t k = pBest->m_Prefix.size();
        f.m_pFS = pBest->m_pFS;
        f.m_nPrefixLength = k;
        // An empty path under the empty prefix also lands here (0 == 0), so the root of the table
        // counts as a mount point.
        if (n == k)
            f.m_szRest = nullptr;
        else
            f.m_szRest = k == 0 ? szPath : szPath + k + 1;
        return f;
    }

    // The operations a mount point cannot have.
    static ErrorCategory Refuse(const Found& f, const char* szPath)
    {
        if (!f.m_pFS)
            return SetError(g_szPathNotFound, "%s", szPath);
        if (!f.m_szRest)
            return SetError(g_szAccessDenied, "%s", szPath);
        return nullptr;
    }

    // Kept in mounting order, which decides between equal prefixes in Find and Unmount and sets
    // the order of flushing.
    std::vector<MountEntry> m_Mounts;
    bool m_bFlushing = false;
};

} // namespace

ErrorCategory CreateDispatchFS(RCPtr<IDispatchFS>& pOut)
{
    pOut = new CDispatchFS;
    return nullptr;
}

} // namespace ZUB
