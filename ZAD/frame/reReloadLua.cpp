#include "ZAD/frame/reReloadLua.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "ZAD/mesh/reStateRenderData.h"
#include "ZAD/scene/reRenderObjGC.h"
#include "ZAD/textures/reTexture.h"
#include "ZAD/ui/zadUIL.h"
#include "ZOK/app/appBackend.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/objects/geEntity.h"

namespace ZAD {

namespace {

constexpr char kAppData[] = "appdata/";
constexpr size_t kAppDataLength = sizeof(kAppData) - 1;
// ".ent.xml" and ".reload".
constexpr size_t kMarkerSuffix = 15;

RenderObjGC* g_pCollector = nullptr;

// The engine path of a changed file as the data names it: the change
// notifications report "AppData/..." for the per-user folder, the game
// folder's files relative to it ("Data\...") and subfolders joined by '\';
// the data's own names use '/'. The per-user folder shadows the game's data,
// so its prefix (any case) is dropped. Empty without a path.
std::string DataPath(const char* szPath)
{
    if (!szPath)
        return {};
    std::string path(szPath);
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.size() >= kAppDataLength && strncasecmp(path.c_str(), kAppData, kAppDataLength) == 0)
        path.erase(0, kAppDataLength);
    return path;
}

bool SameFile(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const char ca = a[i] == '\\' ? '/' : a[i];
        const char cb = b[i] == '\\' ? '/' : b[i];
        if (std::tolower(static_cast<unsigned char>(ca)) != std::tolower(static_cast<unsigned char>(cb)))
            return false;
    }
    return true;
}

void Collect()
{
    if (g_pCollector)
        g_pCollector->Collect();
}

// No frame in flight may still draw what a reload drops: wait for the view
// being built and drop the queued frames first (the threaded renderer's
// frames hold the render objects the collector is about to delete).
void DropFramesInFlight()
{
    if (ZOK::IGameBackend* pBackend = ZOK::GetGameBackend()) {
        pBackend->WaitForRenderView();
        pBackend->DropQueuedFrames();
    }
}

template <class F>
void ForEachState(F f)
{
    for (int i = 0; i < ZOK::GetEntityCount(); ++i) {
        ZOK::Entity* e = ZOK::FindEntity(ZOK::GetEntityNameAt(i));
        if (!e)
            continue;
        for (int s = e->GetNextState(-1); s >= 0; s = e->GetNextState(s))
            f(*e, s);
    }
}

} // namespace

void SetReloadCollector(RenderObjGC* pCollector) { g_pCollector = pCollector; }

int ReloadEntityFiles(const char* szPath)
{
    const std::string rest = DataPath(szPath);
    const char* szRest = rest.c_str();
    const char* szDot = std::strrchr(szRest, '.');
    if (!szDot || std::strcmp(szDot + 1, "reload") != 0)
        return 0;
    DropFramesInFlight();
    const char* szName = szRest;
    for (const char* p = szRest; *p; ++p)
        if (*p == '/')
            szName = p + 1;
    const size_t nName = std::strlen(szName);
    if (nName < kMarkerSuffix)
        return 0;
    const size_t nStem = nName - kMarkerSuffix;
    int n = 0;
    ForEachState([&](ZOK::Entity& e, int s) {
        if (strncasecmp(e.GetName().c_str(), szName, nStem) != 0)
            return;
        Collect();
        StateRenderData::Invalidate(e, s, true, true);
        ++n;
    });
    return n;
}

int ReloadEntityComponentFiles(const char* szPath)
{
    const std::string rest = DataPath(szPath);
    if (rest.empty())
        return 0;
    int n = 0;
    // The frames are dropped once, before the first state that uses the
    // file; a file no state uses leaves the frames alone.
    bool bFramesDropped = false;
    auto CollectForReload = [&] {
        if (!bFramesDropped) {
            DropFramesInFlight();
            bFramesDropped = true;
        }
        Collect();
    };
    ForEachState([&](ZOK::Entity& e, int s) {
        const ZOK::Entity::State* pState = e.GetState(s, true);
        if (!pState)
            return;
        bool bDropped = false;
        if (SameFile(pState->m_AnimFile, rest)) {
            CollectForReload();
            StateRenderData::Invalidate(e, s, true, true);
            bDropped = true;
        }
        for (const ZOK::Entity::Component& c : pState->m_Components) {
            const bool bMesh = SameFile(c.m_MeshFile, rest);
            bool bMaterial = false;
            for (const ZOK::Entity::Material& m : c.m_Materials)
                if ((bMaterial = SameFile(m.m_File, rest)))
                    break;
            if (bMesh || bMaterial) {
                CollectForReload();
                StateRenderData::Invalidate(e, s, bMesh, bMaterial);
                bDropped = true;
            }
        }
        n += bDropped;
    });
    return n;
}

bool ReloadTextureFile(const char* szPath)
{
    if (!szPath || !*szPath)
        return false;
    // The interface draws the texture too: its commands are made anew.
    if (UIL::HasImage(szPath))
        UIL::Invalidate();
    const int32_t nHandle = TextureManager::FindTexture(szPath);
    if (nHandle < 0)
        return false;
    TextureManager::ReleaseTexture(nHandle);
    return true;
}

namespace {

template <int (*F)(const char*)>
int l_Reload(lua_State* L)
{
    const char* szPath = nullptr;
    const char* szKind = nullptr;
    if (const ZOK::LuaArgs a = ZOK::GetArgs(L, szPath, szKind); a.error) {
        ZOK::LuaReportError(L, a.error);
        return 0;
    }
    F(szPath);
    return 0;
}

int ReloadTextureInt(const char* szPath) { return ReloadTextureFile(szPath) ? 1 : 0; }

int l_EntityIsErrorState(lua_State* L)
{
    const char* szEntity = nullptr;
    int nState = 0;
    if (const ZOK::LuaArgs a = ZOK::GetArgs(L, szEntity, nState); a.error) {
        ZOK::LuaReportError(L, a.error);
        return 0;
    }
    ZOK::Entity* e = ZOK::FindEntity(szEntity);
    return ZOK::PushBool(L, e && IsErrorState(*e, nState));
}

const luaL_Reg s_aReloadLuaGlobals[] = {
    {"ReloadEntity", l_Reload<ReloadEntityFiles>},
    {"ReloadEntityComponent", l_Reload<ReloadEntityComponentFiles>},
    {"ReloadTexture", l_Reload<ReloadTextureInt>},
    {"EntityIsErrorState", l_EntityIsErrorState},
    {nullptr, nullptr},
};

} // namespace

void RegisterMeshReloadLua(lua_State* L) { ZOK::RegisterLuaFunctions(L, nullptr, s_aReloadLuaGlobals); }

} // namespace ZAD
