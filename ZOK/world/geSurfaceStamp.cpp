// Stamping an object's surfaces into its realm's terrain and lifting them
// again.
//
// ApplySurfaces gathers the world surfaces of the object and everything
// attached to it (GameObject::GetWorldSurfaces) and writes them into the
// terrain inside an edit region around their box: walk surfaces into the
// walkable store and the raised-surface grid (followed by a passability
// rebuild with surfaces), blockpass, sail, road and gate surfaces into the
// passability grids, terrain surfaces into the type map (objects of a
// higher stamp order are then stamped again on top) and height surfaces
// into the visible height layer. While the realm's pass edits are
// suspended, pass stamps are not written: the box joins the realm's pending
// box, and resuming re-stamps everything there.
//
// RemoveSurfaces lifts what ApplySurfaces stamped: types and heights are
// restored from the loaded layers, blockpass cells are freed, and every
// other object over the box is stamped again for the kinds lifted (this one
// is passed over, its map mask carrying efNoSurfaces and efNoGeometricSurf
// for the time).
//
// What an object stamped is kept per object until it is lifted (the stamp
// record), beside the surface cache: the cache is pruned by age, and an
// object that moved in time since (a position set with a duration is stamped
// where the motion starts) would compute other surfaces than it stamped. A
// lift therefore removes the recorded triangles, and the surfaces gathered
// only for objects stamped before the record existed (read from a saved
// game with their stamps in the grids). A type stamped twice without a lift
// between keeps both sets of triangles: lifting more than is stamped does no
// harm, as the grids over the lifted box are rebuilt and the other objects
// stamped again, while lifting less would leave stamps behind for good
// (blocked cells survive passability rebuilds).
//
// Threads: the game thread under the game lock.
#include <climits>
#include <unordered_map>

#include "ZOK/lua/luaVars.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/world/geObjectSurfaces.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSurfaceCache.h"
#include "ZOK/world/geTerrain.h"
#include "ZOK/world/geWalkable.h"

namespace ZOK {

namespace {

using ZUB::Box;
using ZUB::Point;

LuaInt s_WalkableMaxRadius("const.WalkableMaxRadius", 3000);

constexpr uint32_t Kind(int nType) { return 1u << nType; }

// Keep and set masks of the passability stamps (Terrain::StampPassTriangles).
constexpr uint8_t kKeepWalk = 254, kSetWalk = 4;
constexpr uint8_t kKeepBlockPass = 253, kSetBlockPass = 1;
constexpr uint8_t kKeepSail = 255, kSetSail = 2;
constexpr uint8_t kKeepRoad = 255, kSetRoad = 4;
constexpr uint8_t kKeepGate = 254, kSetGate = 8;
// Frees the blocked cells of lifted blockpass triangles.
constexpr uint8_t kKeepLiftBlockPass = 254, kSetLiftBlockPass = 0;
// Lifting re-stamps every object over the box, whatever its order.
constexpr int32_t kEveryStampOrder = INT32_MIN;
// A walk triangle's passability reaches this far beyond its box.
constexpr int32_t kWalkRebuildMargin = 150;

std::unordered_map<const GameObject*, ObjectWorldSurfaces> s_Stamped;

const Point (*Triangles(const ObjectWorldSurfaces& ws, int nType))[3]
{
    return reinterpret_cast<const Point(*)[3]>(ws.m_Points[nType].data());
}

bool SameTriangle(const Point* a, const Point* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// Adds the types of the mask that hold triangles to the object's record,
// each triangle once.
void Record(const GameObject* pObject, const ObjectWorldSurfaces& ws, uint32_t nKinds)
{
    ObjectWorldSurfaces* pRecord = nullptr;
    for (int nType = 0; nType < kSurfaceTypeCount; ++nType) {
        if (!(nKinds & Kind(nType)) || ws.m_nCounts[nType] == 0)
            continue;
        if (!pRecord)
            pRecord = &s_Stamped[pObject];
        std::vector<Point>& points = pRecord->m_Points[nType];
        const size_t nOld = points.size();
        for (int t = 0; t < ws.m_nCounts[nType]; ++t) {
            const Point* pTri = &ws.m_Points[nType][3 * static_cast<size_t>(t)];
            bool bKnown = false;
            for (size_t k = 0; k < nOld && !bKnown; k += 3)
                bKnown = SameTriangle(&points[k], pTri);
            if (bKnown)
                continue;
            points.insert(points.end(), pTri, pTri + 3);
            pRecord->m_Values[nType].push_back(ws.m_Values[nType][t]);
            ++pRecord->m_nCounts[nType];
        }
    }
    if (pRecord)
        pRecord->m_Box.Add(ws.m_Box);
}

// Moves the recorded types of the mask out of the object's record into out;
// false when the object has no record (nothing of it was stamped through
// ApplySurfaces).
bool TakeRecord(const GameObject* pObject, uint32_t nKinds, ObjectWorldSurfaces& out)
{
    auto it = s_Stamped.find(pObject);
    if (it == s_Stamped.end())
        return false;
    ObjectWorldSurfaces& record = it->second;
    bool bLeft = false;
    for (int nType = 0; nType < kSurfaceTypeCount; ++nType) {
        if (!(nKinds & Kind(nType))) {
            bLeft = bLeft || record.m_nCounts[nType] != 0;
            continue;
        }
        out.m_Points[nType] = std::move(record.m_Points[nType]);
        out.m_Values[nType] = std::move(record.m_Values[nType]);
        out.m_nCounts[nType] = record.m_nCounts[nType];
        record.m_Points[nType].clear();
        record.m_Values[nType].clear();
        record.m_nCounts[nType] = 0;
    }
    out.m_Box = record.m_Box;
    if (!bLeft)
        s_Stamped.erase(it);
    return true;
}

// The realm and terrain stamping works on, or null when there is none or
// the realm is being torn down (its map deletes its objects then).
Terrain* StampTerrain(Realm* pRealm)
{
    if (!pRealm || pRealm->IsTearingDown())
        return nullptr;
    return pRealm->GetTerrain();
}

Box Grown(const Box& box, int32_t d)
{
    Box grown = box;
    grown.Inflate(d, d);
    return grown;
}

void SetHeights(Terrain* pTerrain, const ObjectWorldSurfaces& ws, int nLayerMask)
{
    const auto* pTris = Triangles(ws, kSurfHeight);
    for (int t = 0; t < ws.m_nCounts[kSurfHeight]; ++t)
        // A triangle of an object without height has no plane to write.
        if (pTris[t][0].HasZ() && pTris[t][1].HasZ() && pTris[t][2].HasZ())
            pTerrain->SetHeightsInTriangle(pTris[t], nLayerMask);
}

// Begins the terrain's edit region over the box unless one is active, and
// ends it again when it began it.
class EditRegion {
public:
    EditRegion(Terrain* pTerrain, const Box& box) : m_pTerrain(pTerrain), m_bBegan(!pTerrain->IsRegionSet())
    {
        if (m_bBegan)
            m_pTerrain->BeginEditRegion(box);
    }
    ~EditRegion()
    {
        if (m_bBegan)
            m_pTerrain->EndEditRegion();
    }
    EditRegion(const EditRegion&) = delete;
    EditRegion& operator=(const EditRegion&) = delete;

private:
    Terrain* m_pTerrain;
    bool m_bBegan;
};

} // namespace

void GameObject::ApplySurfaces(uint32_t nKinds, bool bReapplying)
{
    if (GetParent() || !nKinds)
        return;
    Realm* pRealm = GetRealm();
    Terrain* pTerrain = StampTerrain(pRealm);
    if (!pTerrain || !GetEntity() || GetPos() == g_InvalidPos || (GetEnumFlags() & efNoSurfaces))
        return;
    if (m_pClass && (m_pClass->m_nClassFlags & cfNoHeightSurfs))
        nKinds &= ~Kind(kSurfHeight);

    ObjectWorldSurfaces ws;
    int nAttachCounter = 0;
    GetWorldSurfaces(ws, kAllSurfaceKinds, nAttachCounter);
    const bool bSuspended = pRealm->IsPassEditsSuspended();
    if ((nKinds & Kind(kSurfWalk)) && ws.m_nCounts[kSurfWalk]) {
        WalkableSurfaces::MarkDirty(ws.m_Box);
        if (!bSuspended) {
            // Blockpass triangles are kept by the walkable height under
            // them, which must include this object's own walk surfaces
            // where they are now (a wall standing on a bridge just moved).
            WalkableSurfaces::RebuildDirty();
            ws = ObjectWorldSurfaces();
            nAttachCounter = 0;
            GetWorldSurfaces(ws, kAllSurfaceKinds, nAttachCounter);
        }
    }
    const Box& box = ws.m_Box;
    const int* pCounts = ws.m_nCounts;
    EditRegion region(pTerrain, box);

    if (bSuspended) {
        pRealm->AddToPendingPassBox(box);
    } else {
        // The blockpass height test and the rebuild after walk stamps read
        // the walkable store, which must hold this object's walk surfaces.
        const bool bWalk = pCounts[kSurfWalk] && ((nKinds & Kind(kSurfWalk)) || bReapplying);
        if ((nKinds & Kind(kSurfBlockPass)) || bWalk)
            WalkableSurfaces::RebuildDirty();
        if (bWalk) {
            pTerrain->UnionPassDirty(Grown(box, s_WalkableMaxRadius.m_nValue));
            pTerrain->StampPassTriangles(Triangles(ws, kSurfWalk), pCounts[kSurfWalk], kKeepWalk, kSetWalk);
            pTerrain->RebuildPassability(Grown(box, kWalkRebuildMargin), true);
        }
        const struct {
            int nType;
            uint8_t nKeep, nSet;
        } stamps[] = {{kSurfBlockPass, kKeepBlockPass, kSetBlockPass},
                      {kSurfSail, kKeepSail, kSetSail},
                      {kSurfRoad, kKeepRoad, kSetRoad},
                      {kSurfGate, kKeepGate, kSetGate}};
        for (const auto& s : stamps)
            if ((nKinds & Kind(s.nType)) && pCounts[s.nType])
                pTerrain->StampPassTriangles(Triangles(ws, s.nType), pCounts[s.nType], s.nKeep, s.nSet);
    }
    if ((nKinds & Kind(kSurfTerrain)) && pCounts[kSurfTerrain]) {
        pTerrain->SetTypeInTriangles(Triangles(ws, kSurfTerrain), pCounts[kSurfTerrain],
                                     ws.m_Values[kSurfTerrain].data(), false);
        // Objects of a higher order lie on top of this one's types.
        if (!bReapplying) {
            const int32_t nOrder = m_pClass ? m_pClass->m_nApplySurfacesOrder : 0;
            pRealm->ReapplySurfaces(box, Kind(kSurfTerrain), nOrder == INT32_MAX ? nOrder : nOrder + 1);
        }
    }
    if ((nKinds & Kind(kSurfHeight)) && pCounts[kSurfHeight])
        SetHeights(pTerrain, ws, 2);
    Record(this, ws, nKinds);
}

void GameObject::RemoveSurfaces(uint32_t nKinds)
{
    if (GetPos() == g_InvalidPos)
        return;
    if (GetParent()) {
        ForgetObjectSurfaces(this);
        return;
    }
    Realm* pRealm = GetRealm();
    Terrain* pTerrain = StampTerrain(pRealm);
    if (!nKinds || !GetEntity() || !pTerrain || (GetEnumFlags() & efNoSurfaces))
        return;
    if (m_pClass && (m_pClass->m_nClassFlags & cfNoHeightSurfs))
        nKinds &= ~Kind(kSurfHeight);

    ObjectWorldSurfaces ws;
    if (!TakeRecord(this, nKinds, ws)) {
        int nAttachCounter = 0;
        GetWorldSurfaces(ws, nKinds, nAttachCounter);
    }
    ForgetObjectSurfaces(this);
    const int* pCounts = ws.m_nCounts;
    bool bAny = false;
    for (int nType = 0; nType < kSurfaceTypeCount; ++nType)
        bAny = bAny || pCounts[nType] != 0;
    if (!bAny)
        return;
    const Box& box = ws.m_Box;
    EditRegion region(pTerrain, box);

    // Re-stamping the others below passes over this object.
    constexpr uint32_t kHidden = efNoSurfaces | efNoGeometricSurf;
    const uint32_t nHidden = GetEnumFlags() & kHidden;
    SetEnumFlags(kHidden);

    if ((nKinds & Kind(kSurfWalk)) && pCounts[kSurfWalk])
        WalkableSurfaces::MarkDirty(box);
    if (pCounts[kSurfTerrain]) {
        pTerrain->SetTypeInTriangles(Triangles(ws, kSurfTerrain), pCounts[kSurfTerrain],
                                     ws.m_Values[kSurfTerrain].data(), true);
        pRealm->ReapplySurfaces(box, Kind(kSurfTerrain), kEveryStampOrder);
    }
    if (pRealm->IsPassEditsSuspended()) {
        // Blocked cells outlive passability rebuilds, so resuming could not
        // free them: they are freed now, the rest waits for the resume.
        if (pCounts[kSurfBlockPass])
            pTerrain->StampPassTriangles(Triangles(ws, kSurfBlockPass), pCounts[kSurfBlockPass], kKeepLiftBlockPass,
                                         kSetLiftBlockPass);
        pRealm->AddToPendingPassBox(box);
    } else {
        // The store must have dropped this object's walk surfaces before
        // the rebuild reads it.
        const bool bWalk = pCounts[kSurfWalk] && (nKinds & Kind(kSurfWalk));
        if ((nKinds & Kind(kSurfBlockPass)) || bWalk)
            WalkableSurfaces::RebuildDirty();
        if (bWalk) {
            pTerrain->UnionPassDirty(box);
            pTerrain->RebuildPassability(Grown(box, kWalkRebuildMargin), true);
            pTerrain->StampPassTriangles(Triangles(ws, kSurfWalk), pCounts[kSurfWalk], kKeepWalk, kSetWalk);
        }
        if (pCounts[kSurfBlockPass])
            pTerrain->StampPassTriangles(Triangles(ws, kSurfBlockPass), pCounts[kSurfBlockPass], kKeepLiftBlockPass,
                                         kSetLiftBlockPass);
        uint32_t nRestamp = 0;
        for (int nType : {kSurfBlockPass, kSurfWalk, kSurfGate, kSurfRoad, kSurfSail})
            if (pCounts[nType])
                nRestamp |= Kind(nType);
        if (nRestamp & Kind(kSurfBlockPass))
            nRestamp |= Kind(kSurfGate);
        if (nRestamp)
            pRealm->ReapplySurfaces(box, nRestamp, kEveryStampOrder);
    }
    if (pCounts[kSurfHeight]) {
        SetHeights(pTerrain, ws, 0);
        pRealm->ReapplySurfaces(box, Kind(kSurfHeight), kEveryStampOrder);
    }
    ClearEnumFlags(kHidden);
    if (nHidden)
        SetEnumFlags(nHidden);
}

void ForgetStampedSurfaces(const GameObject* pObject) { s_Stamped.erase(pObject); }

bool HasStampedSurfaces(const GameObject* pObject) { return s_Stamped.count(pObject) != 0; }

} // namespace ZOK
