/*
 * Reads a world's realm list from an XML file and answers lookups in it. LoadFile hands the parser
 * a reader that appends accepted realm elements straight to the caller's list and remembers the
 * default's name. That name becomes an index only after the whole file has parsed, so the default
 * element may stand before the realm it names. The lookups return pointers into the catalogue's
 * own vector, which hold only until Load or Clear changes it.
 */
#include "ZOK/world/geRealms.h"

#include <strings.h>

#include "ZUB/core/crDebug.h"
#include "ZUB/core/crXml.h"
#include "ZUB/fs/fsEnginePath.h"
#include "ZUB/fs/fsFileSystem.h"
#include "ZUB/fs/fsUtil.h"

namespace ZOK {

namespace {

ZUB::DebugCategory g_dcRealms(5, "RealmsBrowser");

// Collects the realm records and the default name while the parser walks
// the file.
class CBReader : public ZUB::IXmlReader {
public:
    CBReader(const std::string& folder, std::vector<RealmInfo>& list) : m_Folder(folder), m_List(list) {}

    // Returns null on each path, so a bad record costs only itself and the parser goes on.
    ZUB::ErrorCategory OnElementStart(ZUB::IXmlElement* pElement) override
    {
        static const ZUB::InternedStr s_Realm("realm"), s_Default("default"), s_Name("name"), s_Dir("dir"),
            s_Desc("desc");
        const ZUB::InternedStr name = pElement->GetNameID();
        if (name == s_Default) {
            // A later default element overwrites an earlier one, so the last in the file counts.
            m_DefaultName = pElement->GetAttributeString(s_Realm);
            return nullptr;
        }
        if (name != s_Realm)
            return nullptr;
        const std::string realmName = pElement->GetAttributeString(s_Name);
        const std::string dir = pElement->GetAttributeString(s_Dir);
        const std::string desc = pElement->GetAttributeString(s_Desc);
        if (realmName.empty()) {
            ZUB_LOG_INFO(g_dcRealms, "Realm name not set");
            return nullptr;
        }
        if (dir.empty()) {
            ZUB_LOG_INFO(g_dcRealms, "Realm directory not set");
            return nullptr;
        }
        // The folder is named by the world's data: it must stay inside the
        // game's folders like every path a data file gives.
        if (ZUB::CheckEnginePath(dir.c_str())) {
            ZUB_LOG_INFO(g_dcRealms, "Realm directory refused: %s", dir.c_str());
            return nullptr;
        }
        // With m_Folder "missions/green" and dir "valley" this ends as "missions/green/valley/"; a
        // dir already ending in a slash gets no second one.
        std::string folder = m_Folder + "/" + dir;
        if (folder.back() != '/')
            folder += '/';
        if (!ZUB::FS::Exists(folder.c_str())) {
            ZUB_LOG_INFO(g_dcRealms, "Realm directory does not exist: %s", folder.c_str());
            return nullptr;
        }
        if (desc.empty()) {
            ZUB_LOG_INFO(g_dcRealms, "Realm description not set");
            return nullptr;
        }
        // Names are not checked for duplicates: a second realm of the same name is listed, but a
        // lookup by name returns the first.
        m_List.push_back(RealmInfo{ZUB::InternedStr(realmName.c_str()), folder, desc});
        return nullptr;
    }
    ZUB::ErrorCategory OnElementEnd(ZUB::IXmlElement*) override { return nullptr; }

    const std::string& DefaultName() const { return m_DefaultName; }

private:
    std::string m_Folder;
    std::vector<RealmInfo>& m_List;
    std::string m_DefaultName;
};

} // namespace

RealmsBrowser g_RealmsBrowser;

bool RealmsBrowser::LoadFile(const char* szPath, std::vector<RealmInfo>& list, uint32_t& nDefault)
{
    if (!ZUB::FS::Exists(szPath)) {
        ZUB_LOG_INFO(g_dcRealms, "Realms xml file does not exist: %s\n", szPath);
        return false;
    }
    std::string folder, fileName;
    ZUB::FS::SplitPath(szPath, folder, fileName);
    ZUB::RCPtr<ZUB::IBlock> pFile;
    if (ZUB::ErrorCategory err = ZUB::FS::Open(pFile, szPath, ZUB::FS::ofRead | ZUB::FS::ofShareRead)) {
        ZUB_LOG_INFO(g_dcRealms, "Error opening realms xml file: %s\n%s", szPath, err);
        return false;
    }
    ZUB::RCPtr<ZUB::IXmlParser> pParser;
    ZUB::CreateXmlParser(pParser);
    CBReader reader(folder, list);
    if (ZUB::ErrorCategory err = pParser->Parse(pFile, &reader)) {
        ZUB_LOG_INFO(g_dcRealms, "%s", err);
        const char* szMessage = pParser->GetErrorString();
        ZUB_LOG_INFO(g_dcRealms, "Error parsing %s: (%d : %d) : %s\n", szPath, pParser->GetErrorLine(),
                     pParser->GetErrorColumn(), szMessage ? szMessage : "");
        return false;
    }
    // The position counts in the whole list, records appended earlier too.
    nDefault = 0;
    // With two records already in the list and a file adding A and B with B as default, the index
    // is 3, unless an earlier record is also called B. The failure returns above leave nDefault as
    // it was.
    const ZUB::InternedStr defaultName(reader.DefaultName().c_str());
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].m_Name == defaultName) {
            nDefault = static_cast<uint32_t>(i);
            break;
        }
    return true;
}

bool RealmsBrowser::ReadDefaultRealm(const char* szPath, RealmInfo& out)
{
    std::vector<RealmInfo> list;
    uint32_t nDefault = 0;
    // The index is 0 when no name matched, so the bound fails only for an empty list; out is then
    // left untouched.
    if (!LoadFile(szPath, list, nDefault) || nDefault >= list.size())
        return false;
    out = list[nDefault];
    return true;
}

void RealmsBrowser::Clear()
{
    // Load appends, so without this call the realms of the previous world stay listed.
    m_Realms.clear();
    m_nDefault = 0;
}

const RealmInfo* RealmsBrowser::GetDefaultRealm() const
{
    return m_nDefault < m_Realms.size() ? &m_Realms[m_nDefault] : nullptr;
}

const RealmInfo* RealmsBrowser::FindRealm(ZUB::InternedStr name) const
{
    for (const RealmInfo& info : m_Realms)
        if (info.m_Name == name)
            return &info;
    return nullptr;
}

const RealmInfo* RealmsBrowser::FindRealmCaseInsensitive(const char* szName) const
{
    // A null szName is compared as an empty string, since strcasecmp must not be given null.
    for (const RealmInfo& info : m_Realms)
        if (strcasecmp(info.m_Name.c_str(), szName ? szName : "") == 0)
            return &info;
    return nullptr;
}

} // namespace ZOK
