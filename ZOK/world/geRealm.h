// The realm as the game loop sees it: the folder it was created from, the
// diplomacy between its players and the flag it raises while it is being
// torn down. The realm's world (its terrain, map and objects) joins this
// record when the world arrives.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "ZOK/objects/geDiplomacy.h"

namespace ZOK {

class Realm {
public:
    explicit Realm(const char* szFolder) : m_Folder(szFolder ? szFolder : ""), m_pDiplomacy(CreateDiplomacy()) {}
    virtual ~Realm() = default;
    Realm(const Realm&) = delete;
    Realm& operator=(const Realm&) = delete;

    // The folder path, ending in "/".
    const std::string& GetFolder() const { return m_Folder; }
    // The base name of the realm's data files.
    const char* GetFilesName() const { return "realm"; }
    // Set while the realm is being destroyed; scripts ask through
    // IsShuttingDown.
    bool IsTearingDown() const { return m_bTearingDown.load(std::memory_order_relaxed); }
    void SetTearingDown(bool bOn) { m_bTearingDown.store(bOn, std::memory_order_relaxed); }
    // The relations between the players; owned.
    IDiplomacy* GetDiplomacy() const { return m_pDiplomacy.get(); }

private:
    std::string m_Folder;
    std::atomic<bool> m_bTearingDown{false};
    std::unique_ptr<Diplomacy> m_pDiplomacy;
};

} // namespace ZOK
