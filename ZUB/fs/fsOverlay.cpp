/*
 * Presents an ordered list of file systems as one tree, with the end of the list taking
 * precedence. Path operations go through FindOwner, which searches from the back and hands out a
 * counted reference, and then forward to that member; when nobody has the path, NoOwner builds the
 * error. Folder listings go another way: CreateEnum gives CMultiEnum its own copy of the list, and
 * Start must run once before the enumerator is used, since it opens the first listing. Registering
 * and unregistering take the file-system lock themselves, while the other methods expect their
 * caller to hold it.
 */
#include "ZUB/fs/fsOverlay.h"

#include <map>
#include <vector>

namespace ZUB {

namespace {

using MemberList = std::vector<RCPtr<IFileSystem>>;

// Merged enumeration over a copy of the member list, newest member first;
// each name is reported once, from the newest member that has it.
class CMultiEnum : public FS::IEnum, public CFSRefCounted {
public:
    // m_nIndex starts one past the newest member, and NextMember decrements before it reads, so
    // each member is visited at most once. The list is a copy, so registering or unregistering
    // later does not shift the index.
    CMultiEnum(const MemberList& members, const char* szFolder)
        : m_Members(members), m_nIndex(members.size()), m_Folder(szFolder ? szFolder : "")
    {
    }

    ErrorCategory Start()
    {
        bool bFound = false;
        if (ErrorCategory e = NextMember(true, bFound))
            return e;
        // The first name must be counted here too, or Next would report it a second time from an
        // older member.
        if (bFound)
            ++m_Seen[m_pEnum->GetName()];
        return nullptr;
    }

    bool IsValid() override { return m_pEnum && m_pEnum->IsValid(); }

    ErrorCategory Next() override
    {
        if (!m_pEnum)
            return SetError(g_szFileSystemError, "enum is not valid");
        // A member's failure to move on ends that member's share only.
        m_pEnum->Next();
        for (;;) {
            if (!m_pEnum->IsValid()) {
                bool bFound = false;
                NextMember(false, bFound);
                if (!bFound) {
                    // Dropping the spent enumerator makes IsValid false and turns a further Next
                    // into an error; reaching the end itself is a success.
                    m_pEnum.Reset();
                    return nullptr;
                }
            }
            // Counting before testing makes older duplicates fall through: with a, b in the newest
            // member and b, c in the next, b reaches 2 and is skipped, so the caller sees a, b, c.
            if (++m_Seen[m_pEnum->GetName()] == 1)
                return nullptr;
            m_pEnum->Next();
        }
    }

    const char* GetName() override { return m_pEnum ? m_pEnum->GetName() : ""; }
    const char* GetPath() override { return m_pEnum ? m_pEnum->GetPath() : nullptr; }
    uint32_t GetAttributes() override { return m_pEnum ? m_pEnum->GetAttributes() : 0; }

private:
    // Moves to the next older member that has the folder and entries in
    // it. While the enumeration is being created (bStrict) a member's
    // failure other than "Path Not Found" ends it; later it is passed over.
    ErrorCategory NextMember(bool bStrict, bool& bFound)
    {
        bFound = false;
        while (m_nIndex > 0) {
            IFileSystem* pMember = m_Members[--m_nIndex].Get();
            if (!pMember->Exists(m_Folder.c_str()))
                continue;
            RCPtr<FS::IEnum> pEnum;
            ErrorCategory e = pMember->CreateEnum(pEnum, m_Folder.c_str());
            if (e && bStrict && e != g_szPathNotFound)
                return e;
            // An empty or unusable listing is passed over, so the caller can read GetName straight
            // after bFound comes back true.
            if (e || !pEnum || !pEnum->IsValid())
                continue;
            m_pEnum = pEnum;
            bFound = true;
            return nullptr;
        }
        return nullptr;
    }

    MemberList m_Members;
    size_t m_nIndex;
    RCPtr<FS::IEnum> m_pEnum;
    std::string m_Folder;
    std::map<std::string, int> m_Seen;
};

class CMultiFS : public IMultiFS, public CFSRefCounted {
public:
    void Register(RCPtr<IFileSystem> pMember) override
    {
        FS::CFSLock lock;
        m_Members.push_back(std::move(pMember));
    }

    ErrorCategory Unregister(IFileSystem* pMember) override
    {
        FS::CFSLock lock;
        // The search runs from the front, so a member registered twice loses its oldest
        // registration; erase keeps the order of the rest, which is their precedence.
        for (auto it = m_Members.begin(); it != m_Members.end(); ++it) {
            if (it->Get() == pMember) {
                m_Members.erase(it);
                return nullptr;
            }
        }
        return SetError(g_szPathNotFound, "can't unregister FS");
    }

    RCPtr<IFileSystem> FindOwner(const char* szPath) override
    {
        // The test comes before the decrement, so the unsigned index runs from size - 1 down to 0
        // and an empty list never enters the body.
        for (size_t i = m_Members.size(); i-- > 0;)
            if (m_Members[i]->Exists(szPath))
                return m_Members[i];
        return RCPtr<IFileSystem>();
    }

    ErrorCategory Open(RCPtr<IBlock>& pOut, const char* szPath, uint32_t nFlags) override
    {
        // Creation is refused before the lookup, so ofCreate fails even for a file that exists.
        if (nFlags & FS::ofCreate)
            return SetError(g_szAccessDenied, "file creation is not allowed in multiFS");
        RCPtr<IFileSystem> pOwner = FindOwner(szPath);
        return pOwner ? pOwner->Open(pOut, szPath, nFlags) : NoOwner(szPath);
    }

    ErrorCategory CreateEnum(RCPtr<FS::IEnum>& pOut, const char* szFolder) override
    {
        CMultiEnum* pEnum = new CMultiEnum(m_Members, szFolder);
        // The holder owns the enumerator before Start runs, so a failing Start frees it and pOut
        // is left untouched.
        RCPtr<FS::IEnum> pHold(pEnum);
        if (ErrorCategory e = pEnum->Start())
            return e;
        pOut = pHold;
        return nullptr;
    }

    bool Exists(const char* szPath) override { return static_cast<bool>(FindOwner(szPath)); }

    uint32_t GetSize(const char* szPath) override
    {
        RCPtr<IFileSystem> pOwner = FindOwner(szPath);
        return pOwner ? pOwner->GetSize(szPath) : 0;
    }

    ErrorCategory Delete(const char*) override
    {
        return SetError(g_szAccessDenied, "deleting files is not allowed in MultiFS");
    }

    ErrorCategory Rename(const char*, const char*) override
    {
        return SetError(g_szAccessDenied, "renaming files is not allowed in MultiFS");
    }

    ErrorCategory CreateFolder(const char*) override
    {
        return SetError(g_szAccessDenied, "path creation is not allowed in MultiFS");
    }

    ErrorCategory GetAttributes(uint32_t& nOut, const char* szPath) override
    {
        RCPtr<IFileSystem> pOwner = FindOwner(szPath);
        return pOwner ? pOwner->GetAttributes(nOut, szPath) : NoOwner(szPath);
    }

    ErrorCategory SetAttributes(const char* szPath, uint32_t nSet, uint32_t nClear) override
    {
        RCPtr<IFileSystem> pOwner = FindOwner(szPath);
        return pOwner ? pOwner->SetAttributes(szPath, nSet, nClear) : NoOwner(szPath);
    }

    ErrorCategory GetMetadataValue(const char* szPath, int32_t nA, int32_t nB) override
    {
        RCPtr<IFileSystem> pOwner = FindOwner(szPath);
        return pOwner ? pOwner->GetMetadataValue(szPath, nA, nB) : NoOwner(szPath);
    }

    ErrorCategory GetMetadata(const char* szPath, const InternedStr& key, RCPtr<IBlock>& pValue) override
    {
        RCPtr<IFileSystem> pOwner = FindOwner(szPath);
        return pOwner ? pOwner->GetMetadata(szPath, key, pValue) : NoOwner(szPath);
    }

    ErrorCategory SetMetadataValue(const char* szPath, int32_t nA, int32_t nB) override
    {
        RCPtr<IFileSystem> pOwner = FindOwner(szPath);
        return pOwner ? pOwner->SetMetadataValue(szPath, nA, nB) : NoOwner(szPath);
    }

    ErrorCategory SetMetadata(const char* szPath, const InternedStr& key, RCPtr<IBlock> pValue) override
    {
        RCPtr<IFileSystem> pOwner = FindOwner(szPath);
        return pOwner ? pOwner->SetMetadata(szPath, key, std::move(pValue)) : NoOwner(szPath);
    }

    ErrorCategory Flush() override
    {
        for (size_t i = m_Members.size(); i-- > 0;)
            if (ErrorCategory e = m_Members[i]->Flush())
                return e;
        return nullptr;
    }

    RCPtr<IFileSystem> GetBaseFS() override { return RCPtr<IFileSystem>(); }

private:
    // The path goes in as an argument, not as the format, so a '%' in a name is printed as it is.
    static ErrorCategory NoOwner(const char* szPath) { return SetError(g_szPathNotFound, "%s", szPath); }

    MemberList m_Members;
};

} // namespace

ErrorCategory CreateMultiFS(RCPtr<IMultiFS>& pOut)
{
    pOut = new CMultiFS;
    return nullptr;
}

} // namespace ZUB
