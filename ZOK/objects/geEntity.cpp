// Lookups of the entity model and the registries; see geEntity.h. Loading
// and linking are in geEntityManager.cpp.
#include "ZOK/objects/geEntity.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "ZOK/objects/geEntityInternal.h"
#include "ZUB/core/crAngle.h"

namespace ZOK {

// Answers questions about loaded entities: which state a global index leads to, what that state
// holds, where its spots and surfaces are, and which moment comes next. Nearly every query first
// resolves the state through GetState, whose second argument decides whether an inherited state is
// read from the parent or from the entity's own hidden mesh state. Missing states and bad indexes
// yield fixed defaults, so callers can chain lookups without checking. The name and type lookups
// at the end read the one registry returned by GetEntityRegistry, so their answers depend on
// loading having filled it. Writes are limited to the speed modifier, the render data and the
// record of reported entities.
ZUB::DebugCategory g_dcEntity(5, "ZOK_Entity");

namespace {

// Inheritance forms no cycles (Link refuses them); the bound only keeps a
// lookup finite whatever the data.
constexpr int kMaxStateHops = 64;
// A moment search over data that makes it walk longer gives no result.
constexpr int kMaxMomentPasses = 4096;

// A null state is accepted, so the component getters can pass GetState's result straight in and
// test only the final pointer.
const Entity::Component* ComponentAt(const Entity::State* pState, int nComponent)
{
    if (!pState || nComponent < 0 || nComponent >= static_cast<int>(pState->m_Components.size()))
        return nullptr;
    return &pState->m_Components[static_cast<size_t>(nComponent)];
}

// Null means a missing state or a type out of range. A state that merely lacks surfaces of the
// type gives an empty list, so callers that need at least one surface must test for both.
const std::vector<Entity::Surface>* SurfacesOf(const Entity::State* pState, int nType)
{
    if (!pState || nType < 0 || nType >= kSurfaceTypeCount)
        return nullptr;
    return &pState->m_Surfaces[nType];
}

} // namespace

const ZUB::InternedStr& EmptyName()
{
    // Built on the first call, so it is ready for the member defaults that copy it, even when
    // those run during static initialisation.
    static const ZUB::InternedStr s_Empty;
    return s_Empty;
}

EntityRegistry& GetEntityRegistry()
{
    // One instance for the whole program, constructed on first use and destroyed at exit.
    static EntityRegistry s_Registry;
    return s_Registry;
}

bool InternedStrByteLess::operator()(const ZUB::InternedStr& a, const ZUB::InternedStr& b) const
{
    // Compares the spelling, not the address of the interned text, so a map ordered by it iterates
    // the same way on every run whatever order the names were interned in.
    return std::strcmp(a.c_str(), b.c_str()) < 0;
}

// The default state exists from construction on, so a lookup of -1 has something to answer even
// before a file is loaded.
Entity::Entity() : m_pDefaultState(new State) {}

Entity::~Entity() = default;

const Entity::State* Entity::GetState(int nState, bool bLocalGeometry) const
{
    if (nState == -1)
        return m_pDefaultState.get();
    // The idle index is fetched once and holds for every hop, because state indexes are global and
    // mean the same in each entity of the chain.
    const int nIdle = GetIdleState();
    const Entity* pEntity = this;
    for (int nHop = 0; nHop < kMaxStateHops && pEntity; ++nHop) {
        // An entity without a table answers only for the idle index, with its first own state. A
        // parent reached through a hop may be such an entity too.
        if (pEntity->m_StateTable.empty())
            return nState == nIdle && pEntity->m_nOwnStates > 0 ? &pEntity->m_States[0] : nullptr;
        if (nState < 0 || nState >= static_cast<int>(pEntity->m_StateTable.size()))
            return nullptr;
        // The sign of the entry selects the route. An entry of 3 is m_States[2] of this entity, -2
        // goes through m_Levels[1], and 0 means the state is absent.
        const int32_t v = pEntity->m_StateTable[static_cast<size_t>(nState)];
        if (v > 0)
            return &pEntity->m_States[static_cast<size_t>(v - 1)];
        if (v == 0)
            return nullptr;
        const InheritLevel& level = pEntity->m_Levels[-v - 1];
        // Local geometry stops at the first inheriting entity: its hidden state for the level is
        // the answer, and the parent is not consulted.
        if (bLocalGeometry)
            return level.m_pMeshState;
        // The index is kept and looked up again in the parent's own table, so a parent that itself
        // inherits the state passes the search on to its own parent.
        pEntity = level.m_pParent;
    }
    return nullptr;
}

Entity::State* Entity::GetState(int nState, bool bLocalGeometry)
{
    // With bLocalGeometry false the result may belong to a parent, so a write through it is seen
    // by every entity that inherits that state.
    return const_cast<State*>(static_cast<const Entity*>(this)->GetState(nState, bLocalGeometry));
}

// Consults only this entity's table. An inherited entry counts as valid without following the
// parent, and the default state's -1 is not a valid index once there is a table.
bool Entity::IsValidState(int nState) const
{
    if (m_StateTable.empty())
        return nState == GetIdleState();
    return nState >= 0 && nState < static_cast<int>(m_StateTable.size()) && m_StateTable[static_cast<size_t>(nState)] != 0;
}

// An entity without a table inherits nothing, since the bounds test then fails for every index.
bool Entity::IsStateInherited(int nState) const
{
    return nState >= 0 && nState < static_cast<int>(m_StateTable.size()) && m_StateTable[static_cast<size_t>(nState)] < 0;
}

int Entity::GetNextState(int nAfter) const
{
    if (m_StateTable.empty())
        return nAfter < GetIdleState() ? GetIdleState() : -1;
    // Starting at nAfter + 1 makes repeated calls walk upward without repeats; the lower bound of
    // 0 guards against values below -1. With the table {1, 0, -1}, the calls with -1, 0 and 2 give
    // 0, 2 and -1.
    for (int i = std::max(nAfter + 1, 0); i < static_cast<int>(m_StateTable.size()); ++i)
        if (m_StateTable[static_cast<size_t>(i)] != 0)
            return i;
    return -1;
}

// Indexes come out in ascending order, inherited states included, and earlier contents of the
// vector are dropped.
void Entity::GetValidStates(std::vector<int>& out) const
{
    out.clear();
    for (int i = GetNextState(-1); i >= 0; i = GetNextState(i))
        out.push_back(i);
}

bool Entity::HasOnlyIdle() const { return m_nTotalStates == 1 && IsValidState(GetIdleState()); }

const char* Entity::GetStateSubName(int nState) const
{
    const State* pState = GetState(nState, false);
    if (!pState)
        return nullptr;
    // An empty name marks the default state. The pointer is into the state's own string, so it
    // should not outlive the state.
    return pState->m_Name.c_str()[0] ? pState->m_Name.c_str() : "default";
}

const char* Entity::GetStateAnimFile(int nState) const
{
    const State* pState = GetState(nState, false);
    return pState ? pState->m_AnimFile.c_str() : nullptr;
}

int Entity::GetStateAnimDuration(int nState) const
{
    const State* pState = GetState(nState, false);
    // The product is formed in 64 bits, so a long duration cannot overflow before the division. A
    // duration of 1000 at 200 percent gives 500, and at 50 percent gives 2000.
    return pState ? ZUB::ClampToInt32(int64_t{pState->m_nAnimDuration} * 100 / pState->m_nAnimSpeedModifier) : 0;
}

int Entity::GetStateActionMoment(int nState) const
{
    const State* pState = GetState(nState, false);
    return pState ? ZUB::ClampToInt32(int64_t{pState->m_nActionMoment} * 100 / pState->m_nAnimSpeedModifier) : 0;
}

int Entity::GetStateAnimSpeedModifier(int nState) const
{
    const State* pState = GetState(nState, false);
    return pState ? pState->m_nAnimSpeedModifier : 100;
}

// For an inherited state this changes the parent's state, and so the speed of every entity sharing
// it. Refusing values below 1 keeps the divisor in the duration and action moment getters above
// zero.
bool Entity::SetStateAnimSpeedModifier(int nState, int nPercent)
{
    State* pState = GetState(nState, false);
    if (!pState || nPercent < 1)
        return false;
    pState->m_nAnimSpeedModifier = nPercent;
    return true;
}

bool Entity::IsStateLooping(int nState) const
{
    const State* pState = GetState(nState, false);
    return pState && pState->m_bLooping;
}

bool Entity::IsStateTerrainDecal(int nState) const
{
    const State* pState = GetState(nState, false);
    return pState && pState->m_bTerrainDecal;
}

int Entity::GetStateSortKey(int nState) const
{
    const State* pState = GetState(nState, false);
    return pState ? pState->m_nSortKey : 0;
}

void Entity::GetStateSize(int nState, int& nWidth, int& nHeight) const
{
    const State* pState = GetState(nState, false);
    nWidth = pState ? pState->m_nWidth : 0;
    nHeight = pState ? pState->m_nHeight : 0;
}

int Entity::GetStepLength(int nState) const
{
    const State* pState = GetState(nState, false);
    return pState ? pState->m_nStepLength : -1;
}

ZUB::Point Entity::GetStepVector(int nState) const
{
    const State* pState = GetState(nState, false);
    return pState ? pState->m_StepVector : ZUB::Point(-1, -1, -1);
}

// The returned state lets the caller tell a missing state from one whose box really is zero.
const Entity::State* Entity::GetStateBoundingBox(int nState, ZUB::Point& min, ZUB::Point& max) const
{
    const State* pState = GetState(nState, false);
    min = pState ? pState->m_BoxMin : ZUB::Point(0, 0, 0);
    max = pState ? pState->m_BoxMax : ZUB::Point(0, 0, 0);
    return pState;
}

const Entity::State* Entity::GetStateBSphere(int nState, ZUB::Point& center, int& nRadius) const
{
    const State* pState = GetState(nState, false);
    center = pState ? pState->m_BSphereCenter : ZUB::Point(0, 0, 0);
    nRadius = pState ? pState->m_nBSphereRadius : 0;
    return pState;
}

ZUB::InternedStr Entity::GetStateSound(int nState) const
{
    // The entity may override the sound of a state it inherits; that entry wins over the parent's
    // sound. Without one, the normal lookup follows the parent.
    if (IsStateInherited(nState)) {
        const auto it = m_InheritedStateSounds.find(nState);
        if (it != m_InheritedStateSounds.end())
            return it->second;
    }
    const State* pState = GetState(nState, false);
    return pState ? pState->m_Sound : EmptyName();
}

uint32_t Entity::GetStateFlags(int nState) const
{
    const State* pState = GetState(nState, true);
    return pState ? pState->m_nFlags : 0;
}

// For an inherited state, bOwn chooses between the hidden state's data and the data of the
// parent's state. The state keeps ownership of the returned pointer.
Entity::StateRenderData* Entity::GetStateRenderData(int nState, bool bOwn) const
{
    const State* pState = GetState(nState, bOwn);
    return pState ? pState->m_pRenderData.get() : nullptr;
}

void Entity::SetStateRenderData(int nState, StateRenderData* pData, bool bOwn)
{
    // The state takes ownership and deletes the data it held before. When no state is found the
    // pointer is not taken, so it still belongs to the caller.
    if (State* pState = GetState(nState, bOwn))
        pState->m_pRenderData.reset(pData);
}

// Gives the direct parent of the level, even when that parent inherits the state from an entity
// further up.
const Entity* Entity::GetStateOwner(int nState) const
{
    if (!IsStateInherited(nState))
        return nullptr;
    return m_Levels[-m_StateTable[static_cast<size_t>(nState)] - 1].m_pParent;
}

int Entity::GetComponentCount(int nState) const
{
    const State* pState = GetState(nState, true);
    return pState ? static_cast<int>(pState->m_Components.size()) : 0;
}

const char* Entity::GetComponentName(int nState, int nComponent) const
{
    const Component* pComponent = ComponentAt(GetState(nState, true), nComponent);
    return pComponent ? pComponent->m_MeshFile.c_str() : nullptr;
}

int Entity::GetComponentLodDistance(int nState, int nComponent) const
{
    const Component* pComponent = ComponentAt(GetState(nState, true), nComponent);
    return pComponent ? pComponent->m_nDistance : 0;
}

int Entity::GetComponentLodIndex(int nState, int nComponent) const
{
    const Component* pComponent = ComponentAt(GetState(nState, true), nComponent);
    return pComponent ? pComponent->m_nLodIndex : 0;
}

// The number of files is the number of materials; the mesh file itself is not counted.
int Entity::GetComponentFileCount(int nState, int nComponent) const
{
    const Component* pComponent = ComponentAt(GetState(nState, true), nComponent);
    return pComponent ? static_cast<int>(pComponent->m_Materials.size()) : 0;
}

ZUB::InternedStr Entity::GetComponentMaterialId(int nState, int nComponent, int nMaterial) const
{
    const Component* pComponent = ComponentAt(GetState(nState, true), nComponent);
    if (!pComponent || nMaterial < 0 || nMaterial >= static_cast<int>(pComponent->m_Materials.size()))
        return EmptyName();
    return pComponent->m_Materials[static_cast<size_t>(nMaterial)].m_Id;
}

const char* Entity::GetComponentMaterialFile(int nState, int nComponent, int nMaterial) const
{
    const Component* pComponent = ComponentAt(GetState(nState, true), nComponent);
    if (!pComponent || nMaterial < 0 || nMaterial >= static_cast<int>(pComponent->m_Materials.size()))
        return nullptr;
    return pComponent->m_Materials[static_cast<size_t>(nMaterial)].m_File.c_str();
}

int Entity::GetSurfaceCount(int nState, int nType) const
{
    const std::vector<Surface>* pList = SurfacesOf(GetState(nState, true), nType);
    return pList ? static_cast<int>(pList->size()) : 0;
}

// Returns a copy, which lets an out-of-range index be answered with a default surface. Use
// GetSurfaces to walk a list without copying.
Entity::Surface Entity::GetSurface(int nState, int nType, int nIndex) const
{
    const std::vector<Surface>* pList = SurfacesOf(GetState(nState, true), nType);
    if (!pList || nIndex < 0 || nIndex >= static_cast<int>(pList->size()))
        return Surface();
    return (*pList)[static_cast<size_t>(nIndex)];
}

// An empty list gives null rather than a pointer to no elements, so a non-null result has at least
// one surface. Take the length from GetSurfaceCount.
const Entity::Surface* Entity::GetSurfaces(int nState, int nType) const
{
    const std::vector<Surface>* pList = SurfacesOf(GetState(nState, true), nType);
    return pList && !pList->empty() ? pList->data() : nullptr;
}

int Entity::GetSurfaceHash(int nState, int nType) const
{
    const State* pState = GetState(nState, true);
    return pState && nType >= 0 && nType < kSurfaceTypeCount ? pState->m_SurfaceHashes[nType] : 0;
}

void Entity::GetStateSurfacesBox(int nState, ZUB::Box& out) const
{
    if (const State* pState = GetState(nState, true))
        out = pState->m_SurfacesBox;
}

int Entity::GetStateSurfacesRadius(int nState) const
{
    const State* pState = GetState(nState, true);
    return pState ? pState->m_nSurfacesRadius : 0;
}

int Entity::GetOccluderCount(int nState) const
{
    const State* pState = GetState(nState, true);
    return pState ? pState->m_nOccluderCount : 0;
}

// Null means the state does not exist; a state without collision boxes gives an empty list
// instead.
const std::vector<Entity::CollisionBox>* Entity::GetStateCollision(int nState) const
{
    const State* pState = GetState(nState, true);
    return pState ? &pState->m_CollisionBoxes : nullptr;
}

const std::vector<Entity::CollisionSphere>* Entity::GetStateCollisionSpheres(int nState) const
{
    const State* pState = GetState(nState, true);
    return pState ? &pState->m_CollisionSpheres : nullptr;
}

void Entity::GetSurfacesConvexBounds(int nType, int nState, int nMargin, std::vector<ZUB::Point>& out) const
{
    out.clear();
    const std::vector<Surface>* pList = SurfacesOf(GetState(nState, true), nType);
    if (!pList || pList->empty())
        return;
    // The extremes start inverted, so the first point sets all four. The early return above
    // guarantees at least one triangle, hence they are real values by the time the margin is
    // applied.
    int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
    for (const Surface& surface : *pList)
        for (const ZUB::Point& p : surface.m_Points) {
            minX = std::min<int64_t>(minX, p.x);
            minY = std::min<int64_t>(minY, p.y);
            maxX = std::max<int64_t>(maxX, p.x);
            maxY = std::max<int64_t>(maxY, p.y);
        }
    // The margin is applied in 64 bits and then clamped, so a box near the coordinate limits does
    // not wrap. Points spanning x 10 to 50 and y 0 to 20 with a margin of 5 give the corners (5,
    // -5), (5, 25), (55, 25) and (55, -5).
    const int32_t x0 = ZUB::ClampToInt32(minX - nMargin), y0 = ZUB::ClampToInt32(minY - nMargin);
    const int32_t x1 = ZUB::ClampToInt32(maxX + nMargin), y1 = ZUB::ClampToInt32(maxY + nMargin);
    out = {ZUB::Point(x0, y0, 0), ZUB::Point(x0, y1, 0), ZUB::Point(x1, y1, 0), ZUB::Point(x1, y0, 0)};
}

const Entity::Spot* Entity::GetSpot(int nSpot) const
{
    // Own spots are tried first. This is unambiguous because an entity keeps at most kMaxOwnSpots
    // of them, so an own index stays below the stride where level 1 begins.
    if (nSpot >= 0 && nSpot < static_cast<int>(m_Spots.size()))
        return &m_Spots[static_cast<size_t>(nSpot)];
    if (nSpot >= kSpotLevelStride) {
        // Splits an inherited index: 4005 is level 2, spot 5 of that level's parent. Indexes from
        // 8000 up would need a fourth level and fall through to the report.
        const int nLevel = nSpot / kSpotLevelStride;
        const int nIndex = nSpot % kSpotLevelStride;
        if (nLevel <= kMaxInheritLevels) {
            const Entity* pParent = m_Levels[nLevel - 1].m_pParent;
            if (pParent && nIndex < static_cast<int>(pParent->m_Spots.size()))
                return &pParent->m_Spots[static_cast<size_t>(nIndex)];
        }
    }
    // -1 is the ordinary way to say "no spot", so it gives null without a report.
    if (nSpot != -1)
        ReportInvalidSpot();
    return nullptr;
}

ZUB::InternedStr Entity::GetSpotName(int nSpot) const
{
    const Spot* pSpot = GetSpot(nSpot);
    return pSpot ? pSpot->m_Name : EmptyName();
}

ZUB::InternedStr Entity::GetSpotBone(int nSpot) const
{
    const Spot* pSpot = GetSpot(nSpot);
    return pSpot ? pSpot->m_Bone : EmptyName();
}

ZUB::Point Entity::GetSpotPos(int nSpot) const
{
    const Spot* pSpot = GetSpot(nSpot);
    return pSpot ? pSpot->m_Pos : ZUB::Point(0, 0, 0);
}

int Entity::GetSpotAngle(int nSpot) const
{
    const Spot* pSpot = GetSpot(nSpot);
    return pSpot ? pSpot->m_nAngle : 0;
}

int Entity::GetSpotRotation(int nSpot) const
{
    const Spot* pSpot = GetSpot(nSpot);
    return pSpot ? pSpot->m_nRotation : 0;
}

int Entity::GetSpotScale(int nSpot) const
{
    const Spot* pSpot = GetSpot(nSpot);
    return pSpot ? pSpot->m_nScale : 100;
}

// The index is not looked at, so a missing spot gets the same axis and causes no report.
ZUB::Point Entity::GetSpotAxis(int) const { return ZUB::Point(0, 0, 4096); }

void Entity::GetSpotMatrix(int nSpot, float (&out)[16]) const
{
    const Spot* pSpot = GetSpot(nSpot);
    // A missing spot copies the identity matrix of a default Spot; that temporary lives until the
    // end of the statement, so the copy reads valid memory. The reference to an array makes sizeof
    // cover all 16 floats.
    std::memcpy(out, pSpot ? pSpot->m_Matrix : Spot().m_Matrix, sizeof out);
}

int Entity::GetSpotTypeOf(int nSpot) const
{
    const Spot* pSpot = GetSpot(nSpot);
    return pSpot ? GetSpotType(pSpot->m_Name) : -1;
}

// Shared first step of the range queries. It presets the range that a caller hands back unchanged
// when no state is returned, so callers must not overwrite it in that case.
const Entity::State* Entity::SpotState(int nState, int& nLevel, int& nBegin, int& nEnd) const
{
    nBegin = nEnd = 0;
    nLevel = 0;
    const State* pState = GetState(nState, false);
    if (!pState || !IsStateInherited(nState))
        return pState;
    nLevel = -m_StateTable[static_cast<size_t>(nState)];
    // The parent cannot be null here: the lookup above found the inherited state, and it could
    // only do so by going through this parent.
    const Entity* pParent = m_Levels[nLevel - 1].m_pParent;
    // Inherited indexes address the parent's own spots only.
    if (pParent->IsStateInherited(nState)) {
        // The number L x 2000 + i has room for one level only, so a spot two parents away has no
        // index. The range becomes (-1, -1) and the entity is reported.
        ReportInvalidSpot();
        nBegin = nEnd = -1;
        return nullptr;
    }
    return pState;
}

void Entity::GetSpotRange(int nState, int nSpotType, int& nBegin, int& nEnd) const
{
    int nLevel = 0;
    const State* pState = SpotState(nState, nLevel, nBegin, nEnd);
    if (!pState)
        return;
    // The state's records store the bare number n, while callers pass kSpotTypeBase + n.
    const int n = nSpotType - kSpotTypeBase;
    if (pState->m_nSingleSpotIndex >= 0) {
        if (n == pState->m_nSingleSpotType) {
            nBegin = pState->m_nSingleSpotIndex;
            nEnd = nBegin + 1;
        } else {
            nBegin = nEnd = -1;
        }
    } else if (pState->GetSpotCount() > 1) {
        // The binary search relies on m_SpotTypes being sorted by type. When the type is absent,
        // the preset (0, 0) remains and the result is an empty range.
        const auto it = std::lower_bound(pState->m_SpotTypes.begin(), pState->m_SpotTypes.end(), n,
                                         [](const SpotTypeRange& r, int nType) { return r.m_nType < nType; });
        if (it != pState->m_SpotTypes.end() && it->m_nType == n) {
            nBegin = it->m_nFirst;
            nEnd = it->m_nEnd;
        }
    } else {
        nBegin = nEnd = -1;
    }
    // Moves the parent's indexes into the numbering that GetSpot splits again. For level 2, the
    // range 3 to 5 becomes 4003 to 4005; an own state has level 0 and is unchanged.
    nBegin += nLevel * kSpotLevelStride;
    nEnd += nLevel * kSpotLevelStride;
}

void Entity::GetAllSpotsRange(int nState, int& nBegin, int& nEnd) const
{
    int nLevel = 0;
    if (const State* pState = SpotState(nState, nLevel, nBegin, nEnd)) {
        nBegin = pState->m_nFirstSpot + nLevel * kSpotLevelStride;
        nEnd = pState->m_nEndSpot + nLevel * kSpotLevelStride;
    }
}

// Covers the spots of all own states together, the default and hidden ones included, but none
// reached through a parent.
void Entity::GetEntitySpotRange(int& nBegin, int& nEnd) const
{
    nBegin = 0;
    nEnd = static_cast<int>(m_Spots.size());
}

void Entity::ReportInvalidSpot() const
{
    EntityRegistry& registry = GetEntityRegistry();
    {
        // Spot queries may run on several threads, so the set of reported names needs the lock.
        // The insertion fails for a name already there, which limits the message to one per
        // entity; the lock is released before logging.
        std::lock_guard<std::mutex> lock(registry.m_ReportLock);
        if (!registry.m_Reported.insert(m_Name).second)
            return;
    }
    ZUB_LOG_INFO(g_dcEntity, "Invalid spot accessed for entity %s", m_Name.c_str());
}

// The count is written in every case, and it is 0 whenever the pointer is null, so callers can
// loop on the count alone.
const Entity::Moment* Entity::GetMoments(int nState, int& nCount) const
{
    const State* pState = GetState(nState, false);
    nCount = pState ? static_cast<int>(pState->m_Moments.size()) : 0;
    return pState && !pState->m_Moments.empty() ? pState->m_Moments.data() : nullptr;
}

int Entity::GetMomentCount(int nState) const
{
    int nCount = 0;
    GetMoments(nState, nCount);
    return nCount;
}

bool Entity::GetMoment(int nState, int nIndex, ZUB::InternedStr& type, int& nTime) const
{
    int nCount = 0;
    const Moment* pMoments = GetMoments(nState, nCount);
    // Also covers the null pointer, since the count is then 0 and no index passes.
    if (nIndex < 0 || nIndex >= nCount)
        return false;
    type = pMoments[nIndex].m_Type;
    nTime = pMoments[nIndex].m_nTime;
    return true;
}

int Entity::CountMomentsOfType(int nState, ZUB::InternedStr type) const
{
    int nCount = 0;
    const Moment* pMoments = GetMoments(nState, nCount);
    return static_cast<int>(std::count_if(pMoments, pMoments + nCount, [&](const Moment& m) { return m.m_Type == type; }));
}

// The walk goes over the moments pass by pass (forward from the first,
// backward from the last); a pass adds the duration to the offset o, and a
// moment whose value v (its time, or duration - time backward) gives
// o + v >= 0 is counted. Passes that count nothing and passes that count
// every moment are skipped arithmetically, so a large time or skip count
// costs no more than a small one.
Entity::Moment Entity::FindMoment(int nTime, int nState, bool bBackward, int nSkip, ZUB::InternedStr filter,
                                  int* pIndex) const
{
    // Every unsuccessful exit returns this record with time -1, and the index is preset to match.
    Moment result;
    result.m_nTime = -1;
    if (pIndex)
        *pIndex = -1;
    const State* pState = GetState(nState, false);
    if (!pState || pState->m_Moments.empty() || nSkip < 0)
        return result;
    const std::vector<Moment>& moments = pState->m_Moments;
    const int nCount = static_cast<int>(moments.size());
    const int64_t nDuration = pState->m_nAnimDuration;
    // A looping state without duration would wrap on the spot.
    const bool bLoop = pState->m_bLooping && nDuration > 0;
    const ZUB::InternedStr& empty = EmptyName();
    const auto qualifies = [&](const Moment& m) { return filter == empty || filter == m.m_Type; };
    // Backward searches visit the moments from last to first, so in a list ordered by time the
    // nearest earlier moment comes first.
    const auto indexAt = [&](int k) { return bBackward ? nCount - 1 - k : k; };
    const auto valueOf = [&](const Moment& m) { return bBackward ? nDuration - m.m_nTime : int64_t{m.m_nTime}; };

    // Only moments that pass the filter enter the count and the extremes, because the pass
    // skipping below must agree with what the walk counts.
    int64_t nQualifying = 0, nMinValue = INT64_MAX, nMaxValue = INT64_MIN;
    for (const Moment& m : moments)
        if (qualifies(m)) {
            ++nQualifying;
            nMinValue = std::min(nMinValue, valueOf(m));
            nMaxValue = std::max(nMaxValue, valueOf(m));
        }
    if (nQualifying == 0)
        return result;

    // With this start, o + v is the distance from nTime to the moment. For moments at 200 and 700,
    // a duration of 1000 and nTime 500, forward gives o = -500 and finds 700 at distance 200;
    // backward also gives o = -500 and finds 200 at distance 300.
    int64_t o = bBackward ? int64_t{nTime} - nDuration : -int64_t{nTime};
    int64_t n = nSkip;
    const int64_t n0 = n;
    for (int nPass = 0; nPass < kMaxMomentPasses; ++nPass) {
        if (bLoop) {
            if (n == n0 && o + nMaxValue < 0) {
                // Rounds up to the first pass in which some moment can count. With a duration of
                // 1000, a largest value of 700 and nTime 5800, o + 700 is -5100, so k is 6 and o
                // becomes 200; five passes would leave it at -100.
                const int64_t k = (-(o + nMaxValue) + nDuration - 1) / nDuration;
                // The search would end before any moment is counted.
                if (o + k * nDuration > nDuration)
                    return result;
                o += k * nDuration;
            }
            if (o + nMinValue >= 0 && n >= nQualifying) {
                // From here each pass counts every qualifying moment, so whole passes can be taken
                // off the skip count. With 2 qualifying moments and 7 left to skip, k is 3,
                // leaving 1 to skip three durations later.
                const int64_t k = n / nQualifying;
                n -= k * nQualifying;
                o += k * nDuration;
            }
        }
        for (int k = 0; k < nCount; ++k) {
            const Moment& m = moments[static_cast<size_t>(indexAt(k))];
            if (!qualifies(m) || o + valueOf(m) < 0)
                continue;
            // The skip count is used up, so this is the moment sought. Its stored time is replaced
            // by the distance from nTime, wrapped passes included, while pIndex receives its
            // position in the state's list.
            if (n == 0) {
                result = m;
                result.m_nTime = ZUB::ClampToInt32(o + valueOf(m));
                if (pIndex)
                    *pIndex = indexAt(k);
                return result;
            }
            --n;
        }
        // A state that does not loop gets a single pass, so skipping past its last moment finds
        // nothing.
        if (!bLoop)
            return result;
        o += nDuration;
        // Gives up when a full duration beyond the start has passed without counting a moment; the
        // check before the pass skip applies the same limit.
        if (n == n0 && o > nDuration)
            return result;
    }
    return result;
}

Entity::Moment Entity::FindNthMoment(int nTime, int nState, bool bBackward, int nSkip) const
{
    return FindMoment(nTime, nState, bBackward, nSkip, EmptyName());
}

ZUB::InternedStr Entity::FindMomentType(int nTime, int nState, bool bBackward, int nSkip) const
{
    return FindMoment(nTime, nState, bBackward, nSkip, EmptyName()).m_Type;
}

int Entity::FindMomentTime(int nTime, int nState, bool bBackward, int nSkip, ZUB::InternedStr filter) const
{
    return FindMoment(nTime, nState, bBackward, nSkip, filter).m_nTime;
}

const Entity* Entity::GetInheritParent(int nLevel) const
{
    // Levels are numbered from 1, as in the state table's negative entries, so level 1 is
    // m_Levels[0]. An unused level gives null.
    return nLevel >= 1 && nLevel <= kMaxInheritLevels ? m_Levels[nLevel - 1].m_pParent : nullptr;
}

const Entity::State* Entity::GetInheritMeshState(int nLevel) const
{
    return nLevel >= 1 && nLevel <= kMaxInheritLevels ? m_Levels[nLevel - 1].m_pMeshState : nullptr;
}

// ---------------------------------------------------------------------------
// Registries

Entity* FindEntity(ZUB::InternedStr name)
{
    if (!name.c_str()[0])
        return nullptr;
    const EntityRegistry& registry = GetEntityRegistry();
    const auto it = registry.m_Loaded.find(name);
    return it == registry.m_Loaded.end() ? nullptr : it->second;
}

Entity* FindEntity(const char* szName) { return szName && *szName ? FindEntity(ZUB::InternedStr(szName)) : nullptr; }

Entity* GetFallbackEntity() { return GetEntityRegistry().m_pFallback; }

int GetEntityCount() { return static_cast<int>(GetEntityRegistry().m_LoadedNames.size()); }

// Names are in load order, so an index stays meaningful only while the registry is not rebuilt.
ZUB::InternedStr GetEntityNameAt(int nIndex)
{
    const EntityRegistry& registry = GetEntityRegistry();
    return nIndex >= 0 && nIndex < static_cast<int>(registry.m_LoadedNames.size())
               ? registry.m_LoadedNames[static_cast<size_t>(nIndex)]
               : EmptyName();
}

const char* GetStateName(int nState)
{
    const EntityRegistry& registry = GetEntityRegistry();
    // Out-of-range indexes get a printable text rather than null, so the result can go straight
    // into a message.
    return nState >= 0 && nState < static_cast<int>(registry.m_StateNames.size())
               ? registry.m_StateNames[static_cast<size_t>(nState)].c_str()
               : "--invalid state--";
}

int GetStateIndex(const char* szName)
{
    // Null is treated as the empty name. The search is linear over all state names, so keep the
    // index when it is needed repeatedly.
    const ZUB::InternedStr name(szName ? szName : "");
    const std::vector<ZUB::InternedStr>& names = GetEntityRegistry().m_StateNames;
    const auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

int GetIdleState() { return GetEntityRegistry().m_nIdleState; }

int GetStateCount() { return static_cast<int>(GetEntityRegistry().m_StateNames.size()); }

int GetSpotType(ZUB::InternedStr name)
{
    const EntityRegistry& registry = GetEntityRegistry();
    const auto it = registry.m_SpotTypes.find(name);
    // The base keeps type ids apart from small plain numbers: the name stored with number 5 has
    // the id 0x100005, and -1 stands for an unknown name.
    return it == registry.m_SpotTypes.end() ? -1 : kSpotTypeBase + it->second;
}

ZUB::InternedStr GetSpotTypeName(int nSpotType)
{
    const std::vector<ZUB::InternedStr>& names = GetEntityRegistry().m_SpotTypeNames;
    const int n = nSpotType - kSpotTypeBase;
    // Testing against the base first keeps n from being negative before it is used as an index.
    return nSpotType >= kSpotTypeBase && n < static_cast<int>(names.size()) ? names[static_cast<size_t>(n)]
                                                                              : EmptyName();
}

int GetSpotTypeCount() { return static_cast<int>(GetEntityRegistry().m_SpotTypeNames.size()); }

int GetOriginSpotType() { return GetEntityRegistry().m_nOriginSpotType; }

// This and the next two getters return totals kept in the registry instead of walking the
// entities, so they cost the same however many are loaded.
int EntityManager::GetMaxReach() { return GetEntityRegistry().m_nMaxReach; }

int EntityManager::GetMaxSurfaceReach() { return GetEntityRegistry().m_nMaxSurfaceReach; }

const ZUB::Box& EntityManager::GetSurfacesBoxUnion() { return GetEntityRegistry().m_SurfacesBoxUnion; }

} // namespace ZOK
