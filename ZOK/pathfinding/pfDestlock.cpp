/*
 * Wraps another pathfinder's paths so that a walker reserves the spot it is heading for. FindPath
 * puts the inner path into a DestlockPath, which owns it and a marker object. The first
 * GetNextPoint on a path that has not started moves its end back to a free spot and sets the
 * marker there, with the walker's radius as its user data; the free-spot tests at the end of the
 * file then count that marker as an obstacle for others. When the inner path asks for
 * recomputation, GetNextPoint replaces it and the lock is worked out again. A path that found no
 * free spot reports kPFDestLocked where it would report kPFFinished.
 */
#include "ZOK/pathfinding/pfDestlock.h"

#include <algorithm>

#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/pathfinding/pfAStar.h"
#include "ZOK/pathfinding/pfConfig.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geTerrain.h"

namespace ZOK {

namespace {

// Registers both classes while statics are initialised, so that a loading stream can create them
// empty by class tag and let Persist fill them.
struct DestlockRegistration {
    DestlockRegistration()
    {
        ZUB::CPersistFactory::Get()->Register(DestlockPF::kClassTag,
                                              []() -> ZUB::IPersistent* { return new DestlockPF(); });
        ZUB::CPersistFactory::Get()->Register(DestlockPath::kClassTag,
                                              []() -> ZUB::IPersistent* { return new DestlockPath(); });
    }
} s_DestlockRegistration;

const ZUB::InternedStr& DestlockClassName()
{
    static const ZUB::InternedStr s_Name("Destlock");
    return s_Name;
}

const PathfindConfig* ConfigOf(Realm* pRealm)
{
    return pRealm ? pRealm->GetPathfindConfig() : nullptr;
}

// Gives 0 without settings or for a class out of range; the object search then reaches no further
// than the walker's own radius.
int32_t MaxRadiusOf(Realm* pRealm, int32_t nPFClass)
{
    const PathfindConfig* pConfig = ConfigOf(pRealm);
    return pConfig && IsValidPFClass(nPFClass) ? pConfig->classes[nPFClass].maxRadius : 0;
}

// Sums in 32 bits wrap as the radii do.
int32_t AddRadii(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The centre of a cell as the ring searches test it, without height.
ZUB::Point CellCentre(const PFCell& cell)
{
    return PFCellToPoint(cell);
}

} // namespace

// ---------------------------------------------------------------------------
// The pathfinder

DestlockPF::~DestlockPF()
{
    // Paths that outlive the pathfinder fail their next recomputation.
    for (DestlockPath* pPath : m_LivePaths)
        pPath->m_pOwner = nullptr;
}

DestlockPF* CreateDestlockPF(IPathfinder* pWrapped)
{
    return pWrapped ? new DestlockPF(pWrapped) : nullptr;
}

IPath* DestlockPF::FindPath(const ZUB::Point& start, const ZUB::Point* pBegin, const ZUB::Point* pEnd,
                            const PathQuery& query)
{
    IPath* pInner = m_pWrapped ? m_pWrapped->FindPath(start, pBegin, pEnd, query) : nullptr;
    // The new path takes ownership of the inner one. A null result means that the wrapped
    // pathfinder is absent or gave no path.
    return pInner ? new DestlockPath(this, pInner, query.m_nPFClass) : nullptr;
}

IPath* DestlockPF::FindPathToPoint(const ZUB::Point& start, const ZUB::Point& destination, const PathQuery& query)
{
    // Passes the single destination as a range of one point, from its address to one past it.
    return FindPath(start, &destination, &destination + 1, query);
}

ZUB::ErrorCategory DestlockPF::Persist(ZUB::IPersistStream* pStream)
{
    return PersistWrapped(pStream, "destination-lock pathfinder");
}

// ---------------------------------------------------------------------------
// The path

DestlockPath::DestlockPath(DestlockPF* pOwner, IPath* pInner, int32_t nPFClass)
    : m_pInner(pInner), m_nPFClass(nPFClass)
{
    SetOwner(pOwner);
    // The marker starts at the invalid position and reserves nothing until LockDestination places
    // it.
    m_pMarker = GameObject::Create(DestlockClassName(), g_InvalidPos);
}

DestlockPath::~DestlockPath()
{
    // Leaves the pathfinder's live list first, so that the list does not keep a pointer to a
    // deleted path.
    SetOwner(nullptr);
    delete m_pInner;
    m_pInner = nullptr;
    if (!m_pMarker)
        return;
    // While the realm goes, its map takes the marker with it.
    Realm* pRealm = GameObject::GetRealm();
    if (!pRealm || !pRealm->IsTearingDown())
        m_pMarker->Done();
}

void DestlockPath::SetOwner(DestlockPF* pOwner)
{
    // Keeps the owner pointer and the owner's live list in step. The pathfinder's destructor
    // clears m_pOwner directly instead of calling this, because the erase here would change the
    // set it is walking.
    if (m_pOwner)
        m_pOwner->m_LivePaths.erase(this);
    m_pOwner = pOwner;
    if (m_pOwner)
        m_pOwner->m_LivePaths.insert(this);
}

int DestlockPath::GetNextPoint(ZUB::Point& out, int32_t& nTime)
{
    // The order matters: a recomputation may leave no inner path, hence the null test after it,
    // and a fresh path that has not started gets its destination locked in this same call, before
    // its first point is handed out.
    if (NeedsRecompute())
        Recompute();
    if (!m_pInner)
        return kPFFailed;
    if (m_pInner->GetStatus() == kPFNotStarted)
        LockDestination();
    const int nStatus = m_pInner->GetNextPoint(out, nTime);
    return nStatus == kPFFinished && m_bLocked ? kPFDestLocked : nStatus;
}

int DestlockPath::GetStatus() const
{
    if (!m_pInner)
        return kPFFailed;
    // Translates the status as GetNextPoint does, so that polling and stepping agree.
    const int nStatus = m_pInner->GetStatus();
    return nStatus == kPFFinished && m_bLocked ? kPFDestLocked : nStatus;
}

// The inner path is null after a recomputation that found nothing. These getters then answer with
// the invalid position, zero or false, and since NeedsRecompute is false too, GetNextPoint keeps
// returning kPFFailed without searching again.
ZUB::Point DestlockPath::GetPosition() const { return m_pInner ? m_pInner->GetPosition() : g_InvalidPos; }
ZUB::Point DestlockPath::GetTarget() const { return m_pInner ? m_pInner->GetTarget() : g_InvalidPos; }
bool DestlockPath::IsPartial() const { return m_pInner && m_pInner->IsPartial(); }
ZUB::Point DestlockPath::GetEndPoint() const { return m_pInner ? m_pInner->GetEndPoint() : g_InvalidPos; }

void DestlockPath::GetDestinations(const ZUB::Point*& pBegin, const ZUB::Point*& pEnd) const
{
    pBegin = pEnd = nullptr;
    if (m_pInner)
        m_pInner->GetDestinations(pBegin, pEnd);
}

void DestlockPath::GetQueryParams(int32_t& nStepLength, int32_t& nStepTime, int32_t& nRadius,
                                  int32_t& nPFClass) const
{
    // Without an inner path the caller's variables keep their values, so they should be
    // initialised beforehand.
    if (m_pInner)
        m_pInner->GetQueryParams(nStepLength, nStepTime, nRadius, nPFClass);
}

int32_t DestlockPath::GetOuterRadius() const { return m_pInner ? m_pInner->GetOuterRadius() : 0; }
int32_t DestlockPath::GetInnerRadius() const { return m_pInner ? m_pInner->GetInnerRadius() : 0; }
bool DestlockPath::CrossesBox(const ZUB::Box& box) { return m_pInner && m_pInner->CrossesBox(box); }
bool DestlockPath::NeedsRecompute() const { return m_pInner && m_pInner->NeedsRecompute(); }
ZUB::Point DestlockPath::GetPoint(int nIndex) const { return m_pInner ? m_pInner->GetPoint(nIndex) : g_InvalidPos; }
int DestlockPath::GetPointCount() const { return m_pInner ? m_pInner->GetPointCount() : 0; }

void DestlockPath::Invalidate()
{
    if (m_pInner)
        m_pInner->Invalidate();
}

// Walks from the end point back towards the start until it finds a spot that is passable and free,
// and cuts the path there. When there is none, only the start point is kept and m_bLocked is set.
// The marker then goes to whichever end resulted.
void DestlockPath::LockDestination()
{
    Realm* pRealm = m_pOwner ? m_pOwner->GetData() : nullptr;
    Terrain* pTerrain = pRealm ? pRealm->GetTerrain() : nullptr;
    CMap* pMap = pRealm ? pRealm->GetMap() : nullptr;
    const PathfindConfig* pConfig = ConfigOf(pRealm);
    const int nPassMode = pConfig ? pConfig->GetPassMode(m_nPFClass) : 0;

    // V[0] is the end point, the last element the start.
    std::vector<ZUB::Point> V;
    bool bPartial = false;
    m_pInner->GetPoints(V, bPartial);
    int32_t nStepLength = 0, nStepTime = 0, nRadius = 0, nClass = 0;
    m_pInner->GetQueryParams(nStepLength, nStepTime, nRadius, nClass);
    if (V.empty())
        return;

    ZUB::Point P = V[0];
    // A path of a single point has nothing to back up along, so it counts as unlocked even if its
    // spot is taken.
    if (V.size() <= 1 || IsDestinationFree(P, m_nPFClass, nRadius, pMap)) {
        m_bLocked = false;
    } else {
        m_bLocked = true;
        for (size_t i = 0; i + 1 < V.size() && m_bLocked; ++i) {
            ZUB::Point d = V[i + 1] - V[i];
            d.z = ZUB::kNoZ;
            // One test per whole cell length, and at least one for short segments. With 50-unit
            // cells a segment 230 long gives 4 tests, at 0, 50, 100 and 150 from V[i]; the next
            // corner is the first test of the following segment. The start point itself is not
            // tested.
            const int32_t nSteps = std::max(d.Len2D() / kPFCellSize, 1);
            ZUB::Point s = d;
            s.SetLen(kPFCellSize);
            P = V[i];
            for (int32_t k = 0; k < nSteps; ++k) {
                if (pTerrain && pTerrain->IsPassable(nPassMode, P) &&
                    IsDestinationFree(P, m_nPFClass, nRadius, pMap)) {
                    m_bLocked = false;
                    V[i] = P;
                    // Drops the corners beyond the new end, so that V[0] is the end point again.
                    V.erase(V.begin(), V.begin() + static_cast<std::ptrdiff_t>(i));
                    break;
                }
                P += s;
            }
        }
        if (m_bLocked) {
            // Keeps just the start, which becomes both the whole path and the marker's place.
            V.erase(V.begin(), V.end() - 1);
            P = V[0];
        }
        m_pInner->SetPoints(V, !m_bLocked);
    }
    if (m_pMarker) {
        m_pMarker->SetPos(P, m_pMarker->GetTime(), 0);
        // DLEnumer reads this back as the marker's radius.
        m_pMarker->SetUserData(nRadius);
    }
}

// Shortens a path to nLength, measured from the start, which is the last element. With two
// segments of 100 and a length of 130, the first uses up 100 and the second is cut 30 past the
// corner. A path that is already short enough keeps its points. It acts only before the path
// starts, so LockDestination later tests the shortened end.
void DestlockPath::LimitLength(int32_t nLength)
{
    if (!m_pInner || m_pInner->GetStatus() != kPFNotStarted)
        return;
    std::vector<ZUB::Point> V;
    bool bPartial = false;
    m_pInner->GetPoints(V, bPartial);
    if (V.size() > 1) {
        for (size_t i = V.size() - 1; i > 0; --i) {
            ZUB::Point d = V[i - 1] - V[i];
            const int32_t nLen = d.Len();
            if (nLength > nLen) {
                nLength -= nLen;
                continue;
            }
            d.SetLen(nLength);
            V[i - 1] = V[i] + d;
            V.erase(V.begin(), V.begin() + static_cast<std::ptrdiff_t>(i - 1));
            break;
        }
    }
    m_pInner->SetPoints(V, false);
}

void DestlockPath::Recompute()
{
    // The old marker must leave the map first: LockDestination tests spots with IsDestinationFree,
    // which has no marker to skip, so the path would find its own former end taken.
    if (m_pMarker)
        m_pMarker->DetachFromMap();
    if (!m_pInner)
        return;
    const ZUB::Point position = m_pInner->GetPosition();
    PathQuery query;
    m_pInner->GetQueryParams(query.m_nStepLength, query.m_nStepTime, query.m_nRadius, query.m_nPFClass);
    const ZUB::Point* pBegin = nullptr;
    const ZUB::Point* pEnd = nullptr;
    m_pInner->GetDestinations(pBegin, pEnd);
    // Copied because the range comes from the inner path, which is deleted before the new search
    // uses it.
    const std::vector<ZUB::Point> destinations(pBegin, pEnd);
    query.m_nOuterRadius = m_pInner->GetOuterRadius();
    query.m_nInnerRadius = 0;
    delete m_pInner;
    m_pInner = nullptr;

    // Without its pathfinder the path cannot be recomputed.
    IPath* pResult = m_pOwner ? m_pOwner->FindPath(position, destinations.data(),
                                                   destinations.data() + destinations.size(), query)
                              : nullptr;
    if (auto* pPath = dynamic_cast<DestlockPath*>(pResult)) {
        // FindPath returns a complete wrapper with its own marker. Only its inner path is wanted,
        // so it is moved over and cleared there; otherwise deleting the wrapper below would
        // destroy it. The wrapper's destructor also removes its marker and its entry in the live
        // list.
        m_pInner = pPath->m_pInner;
        pPath->m_pInner = nullptr;
    }
    delete pResult;
}

// Saves and loads through the same sequence of calls: owner, inner path, marker, locked flag,
// class. Changing the order or the types breaks existing saves.
ZUB::ErrorCategory DestlockPath::Persist(ZUB::IPersistStream* pStream)
{
    const bool bWriting = pStream->IsWriting();
    ZUB::IPersistent* pOwner = m_pOwner;
    if (auto err = pStream->PersistPointer(pOwner))
        return err;
    if (!bWriting) {
        auto* pDestlockPF = dynamic_cast<DestlockPF*>(pOwner);
        // A null owner is accepted, since a path can outlive its pathfinder; an owner of another
        // type is an error.
        if (pOwner && !pDestlockPF)
            return ZUB::SetError(ZUB::g_szPersistError, "destination-lock path: its owner is no destination-lock pathfinder");
        // Goes through SetOwner so that the loaded path joins the owner's live list.
        SetOwner(pDestlockPF);
    }
    ZUB::IPersistent* pInner = m_pInner;
    if (auto err = pStream->PersistPointer(pInner))
        return err;
    if (!bWriting && pInner) {
        auto* pPath = dynamic_cast<IPath*>(pInner);
        // A wrapped destination-lock path could wrap its wrapper.
        if (!pPath || dynamic_cast<DestlockPath*>(pPath))
            return ZUB::SetError(ZUB::g_szPersistError, "destination-lock path: it wraps no grid or straight path");
        // Claimed before it is stored: were two wrappers to hold the same inner path, both
        // destructors would delete it.
        if (!pPath->ClaimOnLoad())
            return ZUB::SetError(ZUB::g_szPersistError, "destination-lock path: its path is owned twice");
        m_pInner = pPath;
    }
    ZUB::IPersistent* pMarker = m_pMarker;
    if (auto err = pStream->PersistPointer(pMarker))
        return err;
    if (!bWriting) {
        auto* pObject = dynamic_cast<GameObject*>(pMarker);
        if (pMarker && !pObject)
            return ZUB::SetError(ZUB::g_szPersistError, "destination-lock path: its marker is no object");
        m_pMarker = pObject;
    }
    if (auto err = pStream->PersistBool(m_bLocked))
        return err;
    if (auto err = pStream->PersistInt32(m_nPFClass))
        return err;
    return CheckLoadedPFClass(pStream, m_nPFClass, "destination-lock path");
}

// ---------------------------------------------------------------------------
// Free-spot tests

uint32_t DLEnumer::GetAnyMask()
{
    return efResting | efDestlock;
}

int DLEnumer::OnObject(GameObject* pObject)
{
    // Objects waiting for collection, the walker itself and its own marker do not block the spot.
    if ((pObject->GetFlags() & gofWaitingGC) || pObject == m_pWalker || pObject == m_pOwnMarker)
        return 1;
    // A marker blocks with the radius stored in its user data, other objects with their own.
    const int32_t r = (pObject->GetEnumFlags() & efDestlock) ? pObject->GetUserData() : pObject->GetRadius();
    const int64_t nReach = static_cast<int64_t>(r) + m_nRadius;
    // The sum is taken in 64 bits so that it cannot overflow. Radii of 30 and 40 block up to a
    // distance of 70 inclusive (4900 squared). The sign test is needed because a negative reach
    // would turn positive when squared.
    if (pObject->GetPos().Dist2DSq(m_Point) <= nReach * nReach && nReach >= 0) {
        m_bFree = false;
        return 2;
    }
    return 1;
}

// Excludes no object, unlike CanDestlock, so a caller's own marker on the map counts as an
// obstacle. Without a map every spot is free.
bool IsDestinationFree(const ZUB::Point& point, int32_t nPFClass, int32_t nRadius, CMap* pMap)
{
    if (!pMap)
        return true;
    DLEnumer enumer(nullptr, point, nullptr, nRadius);
    Realm* pRealm = GameObject::GetRealm();
    // The circle is widened by the class's maxRadius to take in neighbours whose own radius
    // reaches the point; OnObject then decides by each one's actual radius.
    pMap->EnumCircle(point, AddRadii(nRadius, MaxRadiusOf(pRealm, nPFClass)), &enumer);
    return enumer.m_bFree;
}

// Tests a spot on behalf of a given object, which may already stand there or have it reserved:
// both the object and its path's marker are skipped. Unlike IsDestinationFree, it answers false
// when there is no map.
bool CanDestlock(const ZUB::Point& point, GameObject* pObject)
{
    Realm* pRealm = GameObject::GetRealm();
    if (!pObject || !pRealm || !pRealm->GetMap())
        return false;
    const int32_t nRadius = pObject->GetRadius();
    IPath* pPath = pObject->GetPath();
    DLEnumer enumer(pObject, point, pPath ? pPath->GetDestlockObject() : nullptr, nRadius);
    const ObjectClass* pClass = pObject->GetClass();
    const int32_t nPFClass = pClass ? pClass->m_nPfClass : 0;
    pRealm->GetMap()->EnumCircle(point, AddRadii(MaxRadiusOf(pRealm, nPFClass), nRadius), &enumer);
    return enumer.m_bFree;
}

// Tests the cell itself and then widening rings around it, up to the larger grid side. It uses
// class 0 for both the radius allowance and the passability mode.
PFCell FindFreeCellNearby(bool bCheckPassable, Realm* pRealm, const PFCell& cell, int32_t nRadius)
{
    Terrain* pTerrain = pRealm ? pRealm->GetTerrain() : nullptr;
    if (!pTerrain)
        return kInvalidPFCell;
    const PathfindConfig* pConfig = ConfigOf(pRealm);
    const int nPassMode = pConfig ? pConfig->GetPassMode(0) : 0;
    return FindCellOnRings(cell, -1, *pTerrain, [&](const PFCell& c) {
        return IsDestinationFree(CellCentre(c), 0, nRadius, pRealm->GetMap()) &&
               (!bCheckPassable || pTerrain->IsPassableCell(nPassMode, c.x, c.y));
    });
}

// nPFClass chooses only the passability mode here; the radius allowance comes from the object's
// own class, inside CanDestlock. A null object can destlock nowhere, so the result is then the
// invalid cell.
PFCell FindDestlockableCellNearby(bool bCheckPassable, GameObject* pObject, const PFCell& cell, int32_t nPFClass)
{
    Realm* pRealm = GameObject::GetRealm();
    Terrain* pTerrain = pRealm ? pRealm->GetTerrain() : nullptr;
    if (!pTerrain)
        return kInvalidPFCell;
    const PathfindConfig* pConfig = ConfigOf(pRealm);
    const int nPassMode = pConfig ? pConfig->GetPassMode(nPFClass) : 0;
    return FindCellOnRings(cell, -1, *pTerrain, [&](const PFCell& c) {
        return CanDestlock(CellCentre(c), pObject) &&
               (!bCheckPassable || pTerrain->IsPassableCell(nPassMode, c.x, c.y));
    });
}

} // namespace ZOK
