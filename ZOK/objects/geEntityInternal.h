// The entity registries shared by the entity files (geEntity.cpp answers
// lookups, geEntityManager.cpp fills them while loading).
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ZOK/objects/geEntity.h"
#include "ZUB/core/crDebug.h"

namespace ZOK {

// "ZOK_Entity": the loader's verbose messages.
extern ZUB::DebugCategory g_dcEntity;

struct EntityRegistry {
    std::unordered_map<ZUB::InternedStr, Entity*, InternedStrHash> m_Loaded;
    std::vector<ZUB::InternedStr> m_LoadedNames;
    Entity* m_pFallback = nullptr;

    // State names by index, and name -> index while loading (emptied by
    // Finish; later lookups search the list).
    std::vector<ZUB::InternedStr> m_StateNames;
    std::unordered_map<ZUB::InternedStr, int, InternedStrHash> m_StateIndex;
    int m_nIdleState = 0;

    std::unordered_map<ZUB::InternedStr, int, InternedStrHash> m_SpotTypes;
    std::vector<ZUB::InternedStr> m_SpotTypeNames;
    int m_nOriginSpotType = -1;

    int32_t m_nMaxReach = 0;
    int32_t m_nMaxSurfaceReach = 0;
    ZUB::Box m_SurfacesBoxUnion{ZUB::Point(0, 0), ZUB::Point(0, 0)};

    // The file system's answers while loading (files do not change
    // meanwhile): per path, and the lower-cased names of listed folders;
    // both emptied when loading finishes.
    struct Listing {
        bool m_bListed = false;
        std::unordered_set<std::string> m_Names;
    };
    std::unordered_map<std::string, bool> m_FileExists;
    std::unordered_map<std::string, Listing> m_Folders;

    // Entities already reported for an invalid spot (any thread may report).
    std::mutex m_ReportLock;
    std::set<ZUB::InternedStr> m_Reported;
};

EntityRegistry& GetEntityRegistry();

} // namespace ZOK
