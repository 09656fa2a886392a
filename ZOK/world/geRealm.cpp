#include "ZOK/world/geRealm.h"

#include <algorithm>
#include <map>
#include <vector>

#include "ZOK/app/appConfig.h"
#include "ZOK/editor/edEditor.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/pathfinding/pfAStar.h"
#include "ZOK/pathfinding/pfConfig.h"
#include "ZOK/pathfinding/pfDestlock.h"
#include "ZOK/pathfinding/pfPath.h"
#include "ZOK/pathfinding/pfStraightLine.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geSaveGame.h"
#include "ZOK/world/geSceneParams.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geTerrain.h"
#include "ZOK/world/geWalkable.h"
#include "ZUB/fs/fsFileSystem.h"

namespace ZOK {

namespace {

ZUB::DebugCategory g_dcRealm(5, "Realm");

const char* const g_szRealmError = "Realm Error";

// Surface kinds: gate, blockpass, walk, sail and road stamp passability.
constexpr uint32_t kAllPassKinds = 0x3c20;
constexpr uint32_t kWalkKind = 0x800;

const struct RealmRegistration {
    RealmRegistration() { ZUB::CPersistFactory::Get()->Register(Realm::kClassTag, &Realm::Create); }
} s_RealmRegistration;

bool NoPassability() { return IsSwitchOn(GetConfigString("System", "NoPassability")); }

// The file of the listing whose name, from its first dot on, is the
// extension; the first in listing order.
std::string FindByExtension(const std::vector<std::string>& names, const char* szExtension)
{
    for (const std::string& name : names) {
        const size_t nDot = name.find('.');
        if (nDot != std::string::npos && name.compare(nDot, std::string::npos, szExtension) == 0)
            return name;
    }
    return std::string();
}

// The names of the files (not folders) of a realm folder, in listing
// order; a folder that cannot be listed is logged and gives none, as does
// an empty folder path (a damaged save's).
std::vector<std::string> ListFolderFiles(const std::string& folder)
{
    std::vector<std::string> names;
    if (folder.empty())
        return names;
    const std::string path = folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
    ZUB::RCPtr<ZUB::FS::IEnum> pEnum;
    if (ZUB::ErrorCategory err = ZUB::FS::CreateEnum(pEnum, path.c_str()))
        ZUB_LOG_INFO(g_dcRealm, "cannot list the realm folder %s: %s", folder.c_str(), err);
    for (; pEnum && pEnum->IsValid(); pEnum->Next())
        if (!(pEnum->GetAttributes() & ZUB::FS::faDirectory))
            names.emplace_back(pEnum->GetName());
    return names;
}

// The base name of a realm's data files: its ".terrain" file's name up to
// the first dot.
std::string FilesNameOf(const std::string& terrainName) { return terrainName.substr(0, terrainName.find('.')); }

// Collects the objects of a box whose surfaces need re-stamping, grouped
// by their class's stamp value.
class ReapplySurfacesEnum : public IMapEnum {
public:
    ReapplySurfacesEnum(int32_t nMinStamp, const ZUB::Box& box) : m_nMinStamp(nMinStamp), m_Box(box) {}

    int OnObject(GameObject* pObject) override
    {
        const uint32_t nMask = pObject->GetEnumFlags();
        if ((nMask & efNoSurfaces) && (nMask & efNoGeometricSurf))
            return 1;
        const ObjectClass* pClass = pObject->GetClass();
        const int32_t nStamp = pClass ? pClass->m_nApplySurfacesOrder : 0;
        if (nStamp < m_nMinStamp)
            return 1;
        // The box of the state's surfaces radius around the object must meet
        // the area.
        int32_t nRadius = 0;
        if (const Entity* pEntity = pObject->GetEntity())
            if (const Entity::State* pState = pEntity->GetState(pObject->GetState(), false))
                nRadius = pState->m_nSurfacesRadius;
        const ZUB::Point& p = pObject->GetPos();
        ZUB::Box reach(ZUB::Point(p.x - nRadius, p.y - nRadius), ZUB::Point(p.x + nRadius + 1, p.y + nRadius + 1));
        if (ZUB::Box::Classify(reach, m_Box) == 0)
            return 1;
        m_Groups[nStamp].push_back(pObject);
        return 1;
    }

    std::map<int32_t, std::vector<GameObject*>> m_Groups;

private:
    int32_t m_nMinStamp;
    ZUB::Box m_Box;
};

} // namespace

Realm::Realm(const char* szFolder, Mode nMode) : m_Folder(szFolder ? szFolder : ""), m_pDiplomacy(CreateDiplomacy())
{
    m_bPassEditsSuspended = NoPassability();
    if (nMode == kLoad)
        Load(szFolder);
}

ZUB::IPersistent* Realm::Create() { return new Realm(nullptr, kEmpty); }

// The map stays reachable through the realm while it deletes its objects:
// their destructors take themselves out of the current realm's map.
Realm::~Realm()
{
    if (WalkableSurfaces::GetBoundRealm() == this)
        WalkableSurfaces::Shutdown();
    SetTearingDown(true);
    delete m_pSceneParams;
    m_pSceneParams = nullptr;
    DeletePathfinders();
    delete m_pMap;
    m_pMap = nullptr;
    delete m_pPathfindConfig;
    m_pPathfindConfig = nullptr;
    delete m_pTerrain;
    m_pTerrain = nullptr;
}

ZUB::ErrorCategory Realm::Load(const char* szFolder)
{
    m_Folder = szFolder ? szFolder : "";
    if (m_Folder.empty() || m_Folder.back() != '/')
        m_Folder += '/';
    const auto fail = [this](const char* szMessage) {
        ZUB_LOG_INFO(g_dcRealm, "(%d) : %s", 0, szMessage);
        m_LoadError = szMessage;
        return ZUB::SetError(g_szRealmError, "%s", szMessage);
    };

    const std::vector<std::string> names = ListFolderFiles(m_Folder);
    const auto path = [this](const std::string& name) { return name.empty() ? name : m_Folder + name; };
    TerrainFiles files;
    const std::string terrainName = FindByExtension(names, ".terrain");
    if (terrainName.empty())
        return fail("Missing realm-heightmap file.");
    m_FilesName = FilesNameOf(terrainName);
    files.m_Terrain = path(terrainName);
    files.m_Visible = path(FindByExtension(names, ".visible.terrain"));
    if (files.m_Visible.empty()) {
        ZUB_LOG_INFO(g_dcRealm, "Missing realm-visible-heightmap file.");
        files.m_Visible = files.m_Terrain;
    }
    files.m_Type = path(FindByExtension(names, ".type"));
    if (files.m_Type.empty())
        return fail("Missing realm-typemap files.");
    files.m_GridLand = path(FindByExtension(names, ".grid.land"));
    files.m_GridWatr = path(FindByExtension(names, ".grid.watr"));
    files.m_GridGate = path(FindByExtension(names, ".grid.gate"));
    files.m_GridRoad = path(FindByExtension(names, ".grid.road"));
    if (files.m_GridLand.empty() || files.m_GridWatr.empty() || files.m_GridGate.empty() || files.m_GridRoad.empty())
        ZUB_LOG_ERROR(g_dcRealm, "Missing one of the realm grid files.");
    files.m_Water = path(FindByExtension(names, ".water"));

    auto* pTerrain = new Terrain();
    pTerrain->Load(files);
    SetTerrain(pTerrain);
    // The land and deep-water grids follow from the loaded heights and
    // water; the water grid is the one of ".grid.watr".
    // The rebuild copies the sailable grid into the water grid, so the
    // sailable grid comes first: from ".deepwatr", else the water grid of
    // ".grid.watr".
    if (!(g_FastStartupFlags & kFastStartupNoPassability)) {
        if (pTerrain->LoadSailableGrid((m_Folder + m_FilesName).c_str()))
            pTerrain->CopyPassGrid(2, 3);
        pTerrain->RebuildPassability(pTerrain->GetBounds(), false);
    }
    SetMap(CreateMap(ZUB::Point(pTerrain->GetWorldWidth(), pTerrain->GetWorldHeight())));
    SetSceneParams(new SceneParams());
    WalkableSurfaces::Init(this);
    MakePathfindConfig();
    AStarPathfinder* pAStar = CreateAStarPathfinder(this);
    SetPathfinders(CreateStraightLinePF(this), pAStar, CreateDestlockPF(pAStar));
    return nullptr;
}

void Realm::MakePathfindConfig()
{
    auto* pConfig = new PathfindConfig();
    // Without a script state (tools, tests) the settings keep their
    // defaults.
    if (g_L)
        LoadPathfindConfig(*pConfig);
    pConfig->terrain = m_pTerrain;
    SetPathfindConfig(pConfig);
}

ZUB::Box Realm::GetTerrainBounds() const
{
    return m_pTerrain ? m_pTerrain->GetBounds() : ZUB::Box();
}

ZUB::Box Realm::GetInnerTerrainBounds() const
{
    ZUB::Box box = GetTerrainBounds();
    box.Inflate(-1000, -1000);
    return box;
}

void Realm::SuspendPassEdits()
{
    m_bPassEditsSuspended = true;
    m_PendingPassBox = ZUB::Box();
}

void Realm::AddToPendingPassBox(const ZUB::Box& box) { m_PendingPassBox.Add(box); }

void Realm::ResumePassEdits(const ZUB::Box& box)
{
    if (NoPassability())
        return;
    m_bPassEditsSuspended = false;
    ZUB::Box area = box.IsEmpty() ? m_PendingPassBox : box;
    m_PendingPassBox = ZUB::Box();
    if (area.IsEmpty())
        return;
    const int m = EntityManager::GetMaxSurfaceReach();
    area.Inflate(m, m);
    ReapplySurfaces(area, 0xFFFFFFFFu, INT32_MIN);
}

void Realm::ReapplySurfaces(const ZUB::Box& box, uint32_t nFlags, int32_t nMinStamp)
{
    if (box.min == box.max || !m_pTerrain)
        return;
    if (nFlags & kAllPassKinds)
        m_pTerrain->RebuildPassability(box, false);
    const int m = EntityManager::GetMaxSurfaceReach();
    ZUB::Box grown(ZUB::Point(box.min.x, box.min.y), ZUB::Point(box.max.x, box.max.y));
    grown.Inflate(m, m);
    if (m_pMap && (nFlags & kWalkKind)) {
        ReapplySurfacesEnum walk(nMinStamp, grown);
        m_pMap->EnumBox(grown, &walk);
        for (auto& [nStamp, objects] : walk.m_Groups)
            for (GameObject* pObject : objects)
                pObject->ApplySurfaces(kWalkKind, true);
        WalkableSurfaces::RebuildDirty();
    }
    const uint32_t nOther = nFlags & ~kWalkKind;
    ZUB::Box area = grown;
    int32_t nStamp = nMinStamp;
    while (m_pMap && nOther) {
        ReapplySurfacesEnum pass(nStamp, area);
        m_pMap->EnumBox(area, &pass);
        if (pass.m_Groups.empty())
            break;
        const auto first = pass.m_Groups.begin();
        for (GameObject* pObject : first->second)
            pObject->ApplySurfaces(nOther, (nOther & kAllPassKinds) != 0);
        if (pass.m_Groups.size() == 1)
            break;
        // The layers above the lowest are re-stamped over their own area.
        ZUB::Box next;
        for (auto it = std::next(first); it != pass.m_Groups.end(); ++it)
            for (GameObject* pObject : it->second)
                next.AddPoint(ZUB::Point(pObject->GetPos().x, pObject->GetPos().y));
        next.Inflate(m, m);
        area = next;
        nStamp = first->first + 1;
    }
    if (nFlags & kAllPassKinds) {
        m_pTerrain->UnionPassDirty(grown);
        if (m_pAStarPF)
            m_pAStarPF->InvalidateBox(box);
        if (m_pStraightLinePF)
            m_pStraightLinePF->InvalidateBox(box);
    }
}

ZUB::ErrorCategory Realm::Persist(ZUB::IPersistStream* pStream)
{
    using ZUB::ErrorCategory;
    if (ErrorCategory err = pStream->Label("Realm"))
        return err;
    const bool bReading = !pStream->IsWriting();
    if (bReading) {
        if (m_pTerrain)
            return ZUB::SetError(ZUB::g_szPersistError, "realm: read into a realm that holds a world");
        SetTerrain(new Terrain());
        MakePathfindConfig();
    }
    if (!m_pTerrain)
        return ZUB::SetError(ZUB::g_szPersistError, "realm: a realm without terrain is not saved");
    if (ErrorCategory err = m_pTerrain->Persist(pStream))
        return err;

    ZUB::IPersistent* pMap = m_pMap;
    if (ErrorCategory err = pStream->PersistPointer(pMap))
        return err;
    uint32_t nLength = static_cast<uint32_t>(m_Folder.size());
    if (ErrorCategory err = pStream->PersistUInt32(nLength))
        return err;
    if (ErrorCategory err = ZUB::CheckPersistCount(pStream, nLength, 1, "realm folder"))
        return err;
    std::string folder = m_Folder;
    folder.resize(nLength);
    if (nLength)
        if (ErrorCategory err = pStream->PersistBytes(folder.data(), nLength))
            return err;
    bool bSuspended = m_bPassEditsSuspended;
    if (ErrorCategory err = pStream->PersistBool(bSuspended))
        return err;
    // The map is taken before the pathfinders are read: a path's marker
    // object and the pathfinders find the realm's map through it.
    auto* pMapRead = dynamic_cast<CMap*>(pMap);
    if (bReading) {
        if (!pMapRead || IsClaimedOnLoad(pMapRead))
            return ZUB::SetError(ZUB::g_szPersistError, "realm: no object map of its own");
        ClaimOnLoad(pMapRead);
        SetMap(pMapRead);
        m_Folder = folder;
        // The section keeps the folder only: the files' base name comes
        // from the folder's ".terrain" file, as when the realm was loaded.
        m_FilesName = FilesNameOf(FindByExtension(ListFolderFiles(m_Folder), ".terrain"));
        m_bPassEditsSuspended = bSuspended || NoPassability();
    }

    ZUB::IPersistent* objects[5] = {m_pStraightLinePF, m_pAStarPF, m_pDestlockPF, m_pSceneParams, m_pDiplomacy.get()};
    for (ZUB::IPersistent*& p : objects)
        if (ErrorCategory err = pStream->PersistPointer(p))
            return err;
    if (bReading) {
        auto* pStraight = dynamic_cast<IPathfinder*>(objects[0]);
        auto* pAStar = dynamic_cast<IPathfinder*>(objects[1]);
        auto* pDestlock = dynamic_cast<IPathfinder*>(objects[2]);
        auto* pScene = dynamic_cast<SceneParams*>(objects[3]);
        auto* pDiplomacy = dynamic_cast<Diplomacy*>(objects[4]);
        // Everything is checked before the realm takes anything: an object
        // taken by a field that then fails would be deleted twice.
        IPathfinder* pOwned = pDestlock ? pDestlock : pAStar;
        if (!pStraight || !pAStar || pStraight == pAStar || pStraight == pDestlock || pAStar == pDestlock ||
            pStraight->IsClaimed() || pOwned->IsClaimed() || (pDestlock && pDestlock->GetWrapped() != pAStar))
            return ZUB::SetError(ZUB::g_szPersistError, "realm: the pathfinders are not the realm's own three");
        if (!pScene || IsClaimedOnLoad(pScene) || !pDiplomacy || IsClaimedOnLoad(pDiplomacy))
            return ZUB::SetError(ZUB::g_szPersistError, "realm: no scene parameters or diplomacy of its own");
        pStraight->ClaimOnLoad();
        pOwned->ClaimOnLoad();
        SetPathfinders(pStraight, pAStar, pDestlock);
        ClaimOnLoad(pScene);
        SetSceneParams(pScene);
        ClaimOnLoad(pDiplomacy);
        if (pDiplomacy != m_pDiplomacy.get())
            m_pDiplomacy.reset(pDiplomacy);
        m_pTerrain->UnionHeightDirty(m_pTerrain->GetBounds());
        // The walking ground (the heights the cameras follow and picking
        // samples) is one for the process: a realm read only to check a
        // saved game must leave it with the running realm, else the check
        // that ends every save takes the ground away from the game.
        if (!IsCheckingSavedGame())
            WalkableSurfaces::Init(this);
    }

    // The editor's object groups, by handle: object groups (handle, number),
    // group links (handle, handle), group heads (number, handle). Objects
    // keep their handles through a save, so the maps are rebuilt from them
    // on loading; an entry whose handle names no live object is dropped.
    if (ErrorCategory err = PersistEditorGroups(pStream))
        return err;
    return nullptr;
}

ZUB::ErrorCategory Realm::PersistEditorGroups(ZUB::IPersistStream* pStream)
{
    using ZUB::ErrorCategory;
    EDIT::Editor* pEditor = EDIT::Editor::s_pEditor;
    const bool bReading = !pStream->IsWriting();
    EDIT::ObjectGroups groups;
    EDIT::GroupLinks links;
    EDIT::GroupHeads heads;
    if (!bReading && pEditor) {
        groups = pEditor->GetObjectGroups();
        links = pEditor->GetGroupLinks();
        heads = pEditor->GetGroupHeads();
    }
    const auto handleOf = [](GameObject* p) { return p ? static_cast<uint32_t>(p->GetHandle().m_nValue) : 0u; };
    const auto objectOf = [](uint32_t n) { return Handle(static_cast<int32_t>(n)).GetObject(); };
    for (int nMap = 0; nMap < 3; ++nMap) {
        uint32_t nCount = nMap == 0 ? static_cast<uint32_t>(groups.size())
                          : nMap == 1 ? static_cast<uint32_t>(links.size())
                                      : static_cast<uint32_t>(heads.size());
        if (ErrorCategory err = pStream->PersistUInt32(nCount))
            return err;
        if (ErrorCategory err = ZUB::CheckPersistCount(pStream, nCount, 8, "editor group entries"))
            return err;
        if (!bReading) {
            const auto put = [pStream](uint32_t a, uint32_t b) -> ErrorCategory {
                if (ErrorCategory err = pStream->PersistUInt32(a))
                    return err;
                return pStream->PersistUInt32(b);
            };
            ErrorCategory err = nullptr;
            if (nMap == 0)
                for (const auto& [p, n] : groups)
                    if (!err)
                        err = put(handleOf(p), static_cast<uint32_t>(n));
            if (nMap == 1)
                for (const auto& [p, q] : links)
                    if (!err)
                        err = put(handleOf(p), handleOf(q));
            if (nMap == 2)
                for (const auto& [n, p] : heads)
                    if (!err)
                        err = put(static_cast<uint32_t>(n), handleOf(p));
            if (err)
                return err;
            continue;
        }
        for (uint32_t i = 0; i < nCount; ++i) {
            uint32_t a = 0, b = 0;
            if (ErrorCategory err = pStream->PersistUInt32(a))
                return err;
            if (ErrorCategory err = pStream->PersistUInt32(b))
                return err;
            if (nMap == 0) {
                if (GameObject* p = objectOf(a))
                    groups[p] = static_cast<int32_t>(b);
            } else if (nMap == 1) {
                // A link to an object that is gone breaks the ring there;
                // walks stop at a null link.
                if (GameObject* p = objectOf(a))
                    links[p] = objectOf(b);
            } else if (GameObject* p = objectOf(b)) {
                heads[static_cast<int32_t>(a)] = p;
            }
        }
    }
    if (bReading && pEditor) {
        pEditor->SetObjectGroups(std::move(groups));
        pEditor->SetGroupLinks(std::move(links));
        pEditor->SetGroupHeads(std::move(heads));
    }
    return nullptr;
}

void Realm::SetTerrain(Terrain* pTerrain)
{
    if (pTerrain != m_pTerrain)
        delete m_pTerrain;
    m_pTerrain = pTerrain;
}

void Realm::SetMap(CMap* pMap)
{
    if (pMap != m_pMap)
        delete m_pMap;
    m_pMap = pMap;
}

void Realm::SetPathfindConfig(PathfindConfig* pConfig)
{
    if (pConfig != m_pPathfindConfig)
        delete m_pPathfindConfig;
    m_pPathfindConfig = pConfig;
}

void Realm::DeletePathfinders()
{
    delete m_pStraightLinePF;
    delete m_pDestlockPF;
    if (!m_pDestlockPF)
        delete m_pAStarPF;
    m_pStraightLinePF = m_pAStarPF = m_pDestlockPF = nullptr;
}

void Realm::SetPathfinders(IPathfinder* pStraightLine, IPathfinder* pAStar, IPathfinder* pDestlock)
{
    if (pStraightLine == m_pStraightLinePF && pAStar == m_pAStarPF && pDestlock == m_pDestlockPF)
        return;
    DeletePathfinders();
    m_pStraightLinePF = pStraightLine;
    m_pAStarPF = pAStar;
    m_pDestlockPF = pDestlock;
}

void Realm::SetSceneParams(SceneParams* pSceneParams)
{
    if (pSceneParams != m_pSceneParams)
        delete m_pSceneParams;
    m_pSceneParams = pSceneParams;
}

} // namespace ZOK
