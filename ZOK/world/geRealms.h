// The realm catalogue of a world. A world is a folder under "missions/"
// whose "realms.xml" lists its realms (name, folder relative to the file,
// description) and names the default one:
//
//   <realms>
//     <realm name="Valley" dir="valley" desc="The green valley"/>
//     <default realm="Valley"/>
//   </realms>
//
// Other elements, attributes and text are ignored and nesting does not
// matter. A realm element missing its name, folder or description, or whose
// folder does not exist, is skipped with a log line; the others load. The
// default index is that of the first record named by the "default" element,
// 0 when there is none or it names no loaded realm.
//
// RealmsBrowser is the engine's one catalogue of the current world; it is
// used by the main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ZUB/core/crString.h"

namespace ZOK {

struct RealmInfo {
    ZUB::InternedStr m_Name;
    std::string m_Folder; // ends in "/"
    std::string m_Description;
};

class RealmsBrowser {
public:
    // Appends the file's records to list (not emptied first) and sets
    // nDefault; false, with the reason logged, when the file is missing,
    // cannot be opened or does not parse (records read before a parse error
    // stay appended).
    static bool LoadFile(const char* szPath, std::vector<RealmInfo>& list, uint32_t& nDefault);
    // Reads a realms file into a scratch list and copies its default record.
    static bool ReadDefaultRealm(const char* szPath, RealmInfo& out);

    // LoadFile into the catalogue's own list and index.
    bool Load(const char* szPath) { return LoadFile(szPath, m_Realms, m_nDefault); }
    void Clear();

    // The record at the default index; null when the index is outside the list.
    const RealmInfo* GetDefaultRealm() const;
    // The first record with that interned name, or null.
    const RealmInfo* FindRealm(ZUB::InternedStr name) const;
    // The first record whose name equals szName regardless of case, or null.
    const RealmInfo* FindRealmCaseInsensitive(const char* szName) const;

    const std::vector<RealmInfo>& GetRealms() const { return m_Realms; }
    uint32_t GetDefaultIndex() const { return m_nDefault; }

private:
    std::vector<RealmInfo> m_Realms;
    uint32_t m_nDefault = 0;
};

extern RealmsBrowser g_RealmsBrowser;

} // namespace ZOK
