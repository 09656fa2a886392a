// The object record: pools, life, flags, the extension and the visibility
// word. Motion, animation, attachment and groups have files of their own.
#include "ZOK/objects/geObject.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>

#include "ZOK/lua/luaVars.h"
#include "ZOK/objects/geEntityFile.h"
#include "ZOK/objects/luaGameObject.h"
#include "ZOK/world/geTerrain.h"
#include "ZOK/editor/edGroups.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/objects/geObjectInternal.h"
#include "ZOK/objects/geRenderObj.h"
#include "ZOK/pathfinding/pfPath.h"
#include "ZOK/sound/sndObjectSounds.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geObjectSurfaces.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geSurfaceCache.h"
#include "ZUB/core/crAlloc.h"

namespace ZOK {

IObjectRenderer* g_pObjectRenderer = nullptr;

ZUB::DebugCategory g_dcGO(0, "GO");
ZUB::DebugCategory g_dcSetStateDbg(0, "SetStateDbg");

namespace {

// The renderer's fade-and-cull radius (world units / 100): objects whose far
// visibility lies beyond it are marked efVisibleAfterFCR.
LuaInt s_FadeCullRadius("const.FadeCullRadius", 90);

ZUB::FixedSizeAllocator* s_pGameObjectAllocator = nullptr;
ZUB::FixedSizeAllocator* s_pGameObjectExAllocator = nullptr;
// Limits the "out of game objects" message to one per pool; CreateAllocators re-arms it.
bool s_bReportedObjectPool = false;

// Built on first use. Membership follows gofAlwaysRenderable: SetFlags appends, while ClearFlags
// and the destructor remove by moving the last element into the gap, so the order is not stable
// and must not be relied on.
std::vector<GameObject*>& AlwaysRenderable()
{
    static std::vector<GameObject*> s_List;
    return s_List;
}

// Records made outside the object pool (tools and tests without pools, or
// larger derived records): the object-argument check looks them up here.
std::unordered_set<const void*>& UnpooledRecords()
{
    static std::unordered_set<const void*> s_Records;
    return s_Records;
}

bool IsPoolRecord(const void* p)
{
    return s_pGameObjectAllocator && s_pGameObjectAllocator->IsValidBlock(const_cast<void*>(p));
}

// Pool records need no entry because the pool recognises its own blocks by address. Each
// constructor calls this, so that IsLiveRecord knows the address whichever allocator supplied it.
void NoteRecord(const GameObject* p)
{
    if (!IsPoolRecord(p))
        UnpooledRecords().insert(p);
}

// Erasing an address that was never entered does nothing, so the destructor calls this for pool
// records as well.
void ForgetRecord(const GameObject* p) { UnpooledRecords().erase(p); }

// The shared default extension and the copy that checks the comparison.
GameObjectEx& DefaultEx()
{
    static GameObjectEx s_Default(0, 0, 0);
    return s_Default;
}
GameObjectEx& DefaultExCheck()
{
    static GameObjectEx s_Check(0, 0, 0);
    return s_Check;
}

// Pool memory or the general allocator; the pool when the block is its.
void ReleaseItem(ZUB::FixedSizeAllocator* pPool, void* p)
{
    if (pPool && pPool->IsValidBlock(p))
        pPool->Free(p);
    else
        ::operator delete(p);
}

} // namespace

// ---------------------------------------------------------------------------
// Pools

void GameObject::CreateAllocators(int nObjectCount, int nExCount, void* pObjectMemory, void* pExMemory)
{
    // Both pools are replaced, so records from the earlier pools must be gone before this call.
    DestroyAllocators();
    s_pGameObjectAllocator =
        new ZUB::FixedSizeAllocator("s_pGameObjectAllocator", pObjectMemory, sizeof(GameObject), nObjectCount);
    s_pGameObjectExAllocator =
        new ZUB::FixedSizeAllocator("s_pGameObjectExAllocator", pExMemory, sizeof(GameObjectEx), nExCount);
    s_bReportedObjectPool = false;
}

// Pool records must be destroyed first: once the pointers are null, ReleaseItem hands every block
// to the general operator delete.
void GameObject::DestroyAllocators()
{
    delete s_pGameObjectAllocator;
    delete s_pGameObjectExAllocator;
    s_pGameObjectAllocator = nullptr;
    s_pGameObjectExAllocator = nullptr;
}

ZUB::FixedSizeAllocator* GameObject::GetObjectAllocator() { return s_pGameObjectAllocator; }

ZUB::FixedSizeAllocator* GameObject::GetExtensionAllocator() { return s_pGameObjectExAllocator; }

// Being noexcept, this may return null, and the new expression then skips the constructor and
// yields null. Create can therefore return null for a known class too, which CreateHandle turns
// into handle 0.
void* GameObject::operator new(size_t nSize) noexcept
{
    ZUB::FixedSizeAllocator* pPool = s_pGameObjectAllocator;
    // A saved game read only to check it leaves the pool to the running
    // world: a world more than half the pool's size must still be saved.
    if (!pPool || nSize != sizeof(GameObject) || IsCheckingSavedGame())
        return ::operator new(nSize, std::nothrow);
    void* p = pPool->Alloc(nSize);
    if (!p && !s_bReportedObjectPool) {
        s_bReportedObjectPool = true;
        ZUB_LOG_ERROR(g_dcGO, "Out of game objects: all %d records of [Engine] MaxGameObjectCount are in use",
                      pPool->GetItemCount());
    }
    return p;
}

void GameObject::operator delete(void* p) { ReleaseItem(s_pGameObjectAllocator, p); }

// Unlike the object's operator new, this one does not return null: the general allocator throws on
// failure and an exhausted pool ends the program. MakeExtension can therefore use the result
// without a test.
void* GameObjectEx::operator new(size_t nSize)
{
    ZUB::FixedSizeAllocator* pPool = s_pGameObjectExAllocator;
    if (!pPool || IsCheckingSavedGame())
        return ::operator new(nSize);
    if (void* p = pPool->Alloc(nSize))
        return p;
    ZUB::Debug::SetSourcePos(__FILE__, __LINE__);
    ZUB::DebugPrint("Out of object extensions: all %d records of [Engine] MaxGameObjectExCount are in use\n",
                    pPool->GetItemCount());
    // The fatal-error handler does not return; an object that needs its own
    // extension cannot go on without one.
    std::abort();
}

void GameObjectEx::operator delete(void* p) { ReleaseItem(s_pGameObjectExAllocator, p); }

// ---------------------------------------------------------------------------
// The extension

GameObjectEx::GameObjectEx(int32_t tBorn, int32_t tBornAnim, int16_t nState)
    : m_ptPrevPos(g_InvalidPos), m_tBorn(tBorn), m_tBornAnim(tBornAnim)
{
    // The base channel starts in the object's current state, so gaining an extension does not
    // change what the object plays.
    m_BaseChannel.m_nState = nState;
}

// Frees what the extension owns: the extra channels, the moment sounds, the sound state and the
// path. The parent, the attached children and the shapeshifter entity are merely referred to and
// stay alive.
GameObjectEx::~GameObjectEx()
{
    delete[] m_pChannels;
    delete[] m_pMomentSounds;
    delete m_pSoundState;
    delete m_pPath;
}

// Returns position, angle and axis interpolation to the state of having no previous value. The
// times of colour and opacity changes are left alone, so a running fade goes on.
void GameObjectEx::ResetInterpolation()
{
    m_ptPrevPos = g_InvalidPos;
    m_PrevOrientation = ZUB::Orientation{0, 0, 4096, 0};
    m_timePos = m_timeAngle = m_timeAxis = 0;
    m_timePosDelta = m_timeAngleDelta = m_timeAxisDelta = 0;
}

namespace {

bool SameOrientation(const ZUB::Orientation& a, const ZUB::Orientation& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.angle == b.angle;
}

// Collects and logs every differing member instead of stopping at the first, so one run shows the
// whole list.
class ExComparison {
public:
    template <class T>
    void Member(const char* szName, const T& a, const T& b)
    {
        if (!(a == b))
            Differs(szName);
    }
    void Differs(const char* szName)
    {
        m_bDiffers = true;
        ZUB_LOG_INFO(ZUB::g_dcDebug, "\t%s member is different", szName);
    }
    void Channel(const std::string& prefix, const AnimChannel& a, const AnimChannel& b)
    {
        Member((prefix + ".state").c_str(), a.m_nState, b.m_nState);
        Member((prefix + ".flags").c_str(), a.m_nFlags, b.m_nFlags);
        Member((prefix + ".start").c_str(), a.m_nStart, b.m_nStart);
        Member((prefix + ".speed[0]").c_str(), a.m_nSpeed[0], b.m_nSpeed[0]);
        Member((prefix + ".speed[1]").c_str(), a.m_nSpeed[1], b.m_nSpeed[1]);
        Member((prefix + ".tSpeed[0]").c_str(), a.m_tSpeed[0], b.m_tSpeed[0]);
        Member((prefix + ".tSpeed[1]").c_str(), a.m_tSpeed[1], b.m_tSpeed[1]);
        Member((prefix + ".weight[0]").c_str(), a.m_nWeight[0], b.m_nWeight[0]);
        Member((prefix + ".weight[1]").c_str(), a.m_nWeight[1], b.m_nWeight[1]);
        Member((prefix + ".tWeight[0]").c_str(), a.m_tWeight[0], b.m_tWeight[0]);
        Member((prefix + ".tWeight[1]").c_str(), a.m_tWeight[1], b.m_tWeight[1]);
    }

    bool m_bDiffers = false;
};

// Pointer members are compared by address, not by content. A member added to GameObjectEx needs a
// line here, or a difference in it passes unnoticed.
bool CompareEx(const GameObjectEx& a, const GameObjectEx& b)
{
    ExComparison c;
    c.Member("m_pSoundState", a.m_pSoundState, b.m_pSoundState);
    c.Member("m_pPath", a.m_pPath, b.m_pPath);
    c.Member("m_idParFile", a.m_idParFile, b.m_idParFile);
    c.Member("m_tBorn", a.m_tBorn, b.m_tBorn);
    c.Member("m_tBornAnim", a.m_tBornAnim, b.m_tBornAnim);
    c.Member("m_attaches", a.m_attaches, b.m_attaches);
    c.Member("m_pParent", a.m_pParent, b.m_pParent);
    c.Member("m_idxAttachSpot", a.m_idxAttachSpot, b.m_idxAttachSpot);
    c.Member("m_VisualClass", a.m_VisualClass, b.m_VisualClass);
    c.Member("m_ptPrevPos", a.m_ptPrevPos, b.m_ptPrevPos);
    if (!SameOrientation(a.m_PrevOrientation, b.m_PrevOrientation))
        c.Differs("m_PrevOrientation");
    c.Member("m_timePos", a.m_timePos, b.m_timePos);
    c.Member("m_timeAngle", a.m_timeAngle, b.m_timeAngle);
    c.Member("m_timeAxis", a.m_timeAxis, b.m_timeAxis);
    c.Member("m_timeColorModifier", a.m_timeColorModifier, b.m_timeColorModifier);
    c.Member("m_timeOpacity", a.m_timeOpacity, b.m_timeOpacity);
    c.Member("m_timePosDelta", a.m_timePosDelta, b.m_timePosDelta);
    c.Member("m_timeAngleDelta", a.m_timeAngleDelta, b.m_timeAngleDelta);
    c.Member("m_timeAxisDelta", a.m_timeAxisDelta, b.m_timeAxisDelta);
    c.Member("m_timeColorModifierDelta", a.m_timeColorModifierDelta, b.m_timeColorModifierDelta);
    c.Member("m_timeOpacityDelta", a.m_timeOpacityDelta, b.m_timeOpacityDelta);
    c.Member("m_color", a.m_color, b.m_color);
    c.Member("m_siModulation", a.m_siModulation, b.m_siModulation);
    c.Member("m_animSpeedModifier", a.m_animSpeedModifier, b.m_animSpeedModifier);
    c.Member("m_idMaterial", a.m_idMaterial, b.m_idMaterial);
    c.Member("m_nPlayer", a.m_nPlayer, b.m_nPlayer);
    c.Member("m_pShapeshifterEntity", a.m_pShapeshifterEntity, b.m_pShapeshifterEntity);
    c.Member("m_cacheOrientationTime", a.m_cacheOrientationTime, b.m_cacheOrientationTime);
    if (!SameOrientation(a.m_cachedAttachOrient, b.m_cachedAttachOrient))
        c.Differs("m_cachedAttachOrient");
    c.Channel("m_BaseChannel", a.m_BaseChannel, b.m_BaseChannel);
    c.Member("m_pChannels", a.m_pChannels, b.m_pChannels);
    // The contents are compared when both sides have extra channels; a one-sided array has already
    // been reported by the pointer comparison above. Index i of the array is animation channel i +
    // 1, as channel 0 is m_BaseChannel.
    if (a.m_pChannels && b.m_pChannels)
        for (int i = 0; i < kAnimChannels - 1; ++i)
            c.Channel("m_pChannels[" + std::to_string(i) + "]", a.m_pChannels[i], b.m_pChannels[i]);
    c.Member("m_ChannelMajorMask", a.m_ChannelMajorMask, b.m_ChannelMajorMask);
    c.Member("m_ChannelMinorMask", a.m_ChannelMinorMask, b.m_ChannelMinorMask);
    return c.m_bDiffers;
}

} // namespace

bool GameObjectEx::DiffersFromDefault(const GameObjectEx& ex) { return CompareEx(ex, DefaultEx()); }

// Both instances are built from the same arguments, so true means that something has written to
// the shared default extension or that the comparison reports a difference between equal records.
bool GameObjectEx::CheckDefaultComparison() { return CompareEx(DefaultExCheck(), DefaultEx()); }

// ---------------------------------------------------------------------------
// Life

GameObject* GameObject::Create(ZUB::InternedStr className, const ZUB::Point& pos)
{
    // Scripts that place many objects of a missing class would fill the log;
    // a run of equal names is reported once.
    static ZUB::InternedStr s_LastUnknown;
    ObjectClass* pClass = FindClass(className);
    if (!pClass) {
        if (className != s_LastUnknown) {
            s_LastUnknown = className;
            ZUB_LOG_ERROR(g_dcGO, "no class record named \"%s\": no object made", className.c_str());
        }
        return nullptr;
    }
    // A successful creation ends the run. With class A missing and B present, the calls A, A, B, A
    // log A twice: at the first call and again at the last.
    s_LastUnknown = ZUB::InternedStr();
    // The object gets a Lua twin only when its class carries cfLuaObject.
    return new GameObject(pClass, pos, (pClass->m_nClassFlags & cfLuaObject) != 0);
}

// The object is made without a place: the invalid position sends the constructor down its
// DetachFromMap branch.
Handle GameObject::CreateHandle(ZUB::InternedStr className)
{
    GameObject* pObject = Create(className, g_InvalidPos);
    return pObject ? pObject->GetHandle() : Handle();
}

// Makes a bare record to be filled from a saved game. It takes no slot from the handle table,
// because saved handles name their own slots, and it has no class, entity or map place yet.
GameObject::GameObject(PersistTag) : m_Pos(0, 0, ZUB::kNoZ), m_pEx(&DefaultEx()) { NoteRecord(this); }

ZUB::IPersistent* GameObject::CreateForPersist() { return new GameObject(PersistTag{}); }

// Sets the object up in an order that matters: handle, class flags, map place, entity, state,
// extension, enum flags, Lua twin and finally the visibility word. Each stage reads results of
// earlier ones. With no class it stops after the handle and the idle state.
GameObject::GameObject(ObjectClass* pClass, const ZUB::Point& pos, bool bMakeTwin)
    : m_Pos(g_InvalidPos), m_pClass(pClass), m_pEx(&DefaultEx())
{
    NoteRecord(this);
    if (HandleManager* pHandles = g_pHandleManager)
        m_Handle = pHandles->MakeHandle(pHandles->AllocAsync(this));
    // A provisional choice. Once the entity is known, the state is checked against it below.
    m_nState = static_cast<int16_t>(GetIdleState());
    if (!pClass)
        return;
    // Enum flags are gathered in this local through the steps below and added to the map's mask in
    // one call near the end.
    uint32_t nEnumFlags = pClass->m_nDefaultEnumFlags;
    if (pClass->m_nClassFlags & cfTrail) {
        MakeExtension();
        // A class with both cfTrail and cfCodeRenderable ends up with visual class 3, as that test
        // comes later and overwrites this value.
        m_pEx->m_VisualClass = 2;
    }
    SetFlags(pClass->m_nDefaultGameFlags);
    if (CMap* pMap = GetMap()) {
        // Depends on the SetFlags call above, which has just put the class's default flags into
        // m_nFlags.
        if (m_nFlags & gofAlwaysRenderable)
            pMap->AppendObjectList(this);
        if (pos != g_InvalidPos)
            SetPosNow(pos);
        else
            DetachFromMap();
    }
    m_nColorModifier = 0x64646464;
    // Besides raising the bits, SetFlags resets m_nGroundZ to kNoZ for this mask.
    SetFlags(kGofChangedBits);
    ChangeEntity(pClass->m_pEntity ? pClass->m_pEntity->GetName() : ZUB::InternedStr(), true);
    if (Entity* pEntity = GetEntity()) {
        // The idle state stays if the entity has it; otherwise the entity's first valid state is
        // taken. If idle is 5 and the entity's first state is 2, the object starts in 2. If there
        // is no valid state at all, an entity with a state table gives -1, and one without keeps
        // idle.
        if (m_nState < 0 || m_nState >= GetStateCount() || !pEntity->IsValidState(m_nState)) {
            const int nFirst = pEntity->GetNextState(-1);
            m_nState = static_cast<int16_t>(nFirst >= 0 ? nFirst : (pEntity->HasStateTable() ? -1 : GetIdleState()));
        }
        // Must follow the choice of state, since the surfaces counted here are those of the final
        // state.
        if (pos != g_InvalidPos && !pos.HasZ() && pEntity->GetSurfaceCount(m_nState, kSurfHeight) > 0)
            DropToTerrain(pos);
    }
    SetParticlesFromClass();
    if (pClass->m_nMinimapSize >= 1)
        nEnumFlags |= efVisibleOnMinimap;
    if (pClass->m_nClassFlags & cfHasBillboard)
        nEnumFlags |= efHasBillboard;
    if (pClass->m_nClassFlags & cfCodeRenderable) {
        MakeExtension();
        m_pEx->m_VisualClass = 3;
    }
    // With the default radius of 90, a maximum fade distance of 120 sets the flag and 90 does not;
    // -1 also sets it.
    if (pClass->m_nFadeDistanceMax > s_FadeCullRadius.m_nValue || pClass->m_nFadeDistanceMax == -1)
        nEnumFlags |= efVisibleAfterFCR;
    SetEnumFlags(nEnumFlags);
    if (bMakeTwin && g_L)
        CallPlaceObject(g_L, this, false, false);
    // Comes after the handle and the enum flags are set, because the calculation reads both.
    UpdateVisibilityDistance();
}

// The position has no height and the state stands on height surfaces: the
// object goes to the terrain height under it with stamping switched off
// for the move, then its map mask is restored as it was (replacing it, as
// adding bits could not take efNoSurfaces away) and the surfaces of the
// state now set are stamped at the new place.
void GameObject::DropToTerrain(const ZUB::Point& pos)
{
    Realm* pRealm = GetRealm();
    const Terrain* pTerrain = pRealm ? pRealm->GetTerrain() : nullptr;
    // Without a realm or a terrain the object is put at height 0.
    const int32_t z = pTerrain ? static_cast<uint16_t>(pTerrain->GetHeightAt(pos)) : 0;
    const uint32_t nMask = GetEnumFlags();
    SetEnumFlags(nMask | efNoSurfaces);
    SetPosNow(ZUB::Point(pos.x, pos.y, z));
    if (CMap* pMap = GetMap()) {
        pMap->ReplaceObjectMask(this, nMask);
        ApplySurfaces();
    }
}

// Takes the object out of everything that refers to it before its memory goes. The extension goes
// last, because the parent, the children and the entity are all reached through it. Deleting an
// object also deletes everything attached to it, recursively.
GameObject::~GameObject()
{
    if (m_nFlags & gofAlwaysRenderable) {
        std::vector<GameObject*>& list = AlwaysRenderable();
        auto it = std::find(list.begin(), list.end(), this);
        // The last element fills the gap, which avoids shifting the rest. The test covers an
        // object whose flag is set but which is not in the list.
        if (it != list.end()) {
            *it = list.back();
            list.pop_back();
        }
    }
    ForgetObjectSurfaces(this);
    if (GameObject* pParent = GetParent())
        pParent->Detach(this);
    if (HasExtension())
        m_pEx->ResetInterpolation();
    delete m_pRenderObj;
    // Cleared at once, so that the steps below cannot reach the deleted render object.
    m_pRenderObj = nullptr;
    // First to last; each child's destruction takes it out of m_attaches.
    const std::vector<GameObject*> children = m_pEx->m_attaches;
    // Walks a copy, because each child's destructor calls Detach on this object and so changes
    // m_attaches during the loop.
    for (GameObject* pChild : children)
        delete pChild;
    if (GetMap()) {
        DetachFromMap();
        DropUnplaced();
    }
    // A copy is needed because m_Handle is cleared below, while the sound system is still to be
    // told the old value.
    const Handle handle = m_Handle;
    if (!handle.IsNone()) {
        if (EDIT::EditorGroups* pGroups = EDIT::GetEditorGroups())
            pGroups->RemoveFromGroup(this);
        if (HandleManager* pHandles = g_pHandleManager) {
            // The arithmetic shift restores the signed slot, whose sign selects the range. Slot -3
            // with check byte 5 is the value -763, and -763 >> 8 is -3 again, so it goes to
            // FreeAsync. Slot 0 cannot occur here, since IsNone has excluded 0..255.
            const int32_t nSlot = handle >> 8;
            if (nSlot > 0)
                pHandles->FreeSync(nSlot);
            else
                pHandles->FreeAsync(nSlot);
        }
        m_Handle = 0;
    }
    if (g_pObjectRenderer)
        g_pObjectRenderer->ForgetObject(this);
    if (g_pObjectSounds && !handle.IsNone())
        g_pObjectSounds->ForgetObject(static_cast<SoundObject>(handle.m_nValue));
    if (g_L)
        DestroyLuaObject(this);
    ForgetRecord(this);
    ForgetStampedSurfaces(this);
    if (HasExtension()) {
        delete m_pEx;
        // Leaves m_pEx valid rather than dangling: from here the object counts as having no
        // extension.
        m_pEx = &DefaultEx();
    }
}

// Ends the object's life without destroying the record, which stays readable until it is deleted.
// Calling it again does nothing. A cfOwned object just gets gofWaitingGC and keeps its children,
// path and map place.
void GameObject::Done(bool bMark)
{
    if (m_nFlags & gofWaitingGC)
        return;
    if (GetClassFlags() & cfOwned) {
        SetFlags(gofWaitingGC);
        return;
    }
    const std::vector<GameObject*> children = m_pEx->m_attaches;
    // Children are ended with bMark false, so only the object on which Done was called can receive
    // kGofDoneMarked. The loop runs over a copy, so it does not depend on m_attaches staying
    // unchanged.
    for (GameObject* pChild : children)
        pChild->Done(false);
    if (HasExtension())
        SetPath(nullptr);
    if (CMap* pMap = GetMap())
        pMap->RetireObject(this);
    if (bMark)
        SetFlags(kGofDoneMarked);
    // Must come after SetPath(nullptr) above: on an object with gofWaitingGC, SetPath returns
    // early and the old path would be kept.
    SetFlags(gofWaitingGC);
}

// Tells whether an arbitrary address is a living object. It must first be a known record address,
// as nothing may be read through it before that; then the handle stored there must resolve back to
// the same address. A recycled block thus counts as its new object.
bool GameObject::IsLiveRecord(const void* p)
{
    if (!p || (!IsPoolRecord(p) && !UnpooledRecords().count(p)))
        return false;
    // The address is a record's start in memory that stays mapped, so its
    // handle field can be read, as raw bytes: a freed pool record is no
    // object any more. A freed record's handle no longer resolves to it (its
    // slot was freed and its check byte moved on).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    constexpr size_t kHandleOffset = offsetof(GameObject, m_Handle);
#pragma GCC diagnostic pop
    Handle handle;
    std::memcpy(&handle.m_nValue, static_cast<const char*>(p) + kHandleOffset, sizeof handle.m_nValue);
    // ResolveHandle clears a stale handle, but here it works on the local copy, so the tested
    // memory is not written. Without a handle table no record counts as live.
    return !handle.IsNone() && ResolveHandle(handle) == p;
}

ZUB::InternedStr GameObject::GetClassName() const { return m_pClass ? m_pClass->m_Name : ZUB::InternedStr(); }

uint32_t GameObject::GetClassFlags() const { return m_pClass ? m_pClass->m_nClassFlags : 0; }

Entity* GameObject::GetEntity() const
{
    // An entity set on the extension takes precedence over the class's, for every caller that asks
    // through this method.
    if (m_pEx->m_pShapeshifterEntity)
        return m_pEx->m_pShapeshifterEntity;
    return m_pClass ? m_pClass->m_pEntity : nullptr;
}

Realm* GameObject::GetRealm() { return g_pGameSession ? g_pGameSession->GetRealm() : nullptr; }

CMap* GameObject::GetMap()
{
    Realm* pRealm = GetRealm();
    return pRealm ? pRealm->GetMap() : nullptr;
}

// The clock follows gofRealTimeAnim: visual time with the flag, game time without it, and 0 when
// there is no session. Times taken before and after a change of the flag are therefore not
// comparable.
int32_t GameObject::GetTime() const
{
    const GameSession* pSession = g_pGameSession;
    if (!pSession)
        return 0;
    return (m_nFlags & gofRealTimeAnim) ? pSession->GetVisualTime() : pSession->GetGameTime();
}

// ---------------------------------------------------------------------------
// Flags

void GameObject::SetFlags(uint32_t nMask)
{
    // The old flag is tested before the new one is stored, which keeps the object from entering
    // the list twice.
    if ((nMask & gofAlwaysRenderable) && !(m_nFlags & gofAlwaysRenderable))
        AlwaysRenderable().push_back(this);
    // These bits have no effect without a render object, so they are dropped from the mask instead
    // of waiting for one to be set.
    if ((nMask & kGofWantsRenderObj) && !m_pRenderObj)
        nMask &= ~kGofWantsRenderObj;
    m_nFlags |= nMask;
    if (nMask & kGofTransformFlags)
        m_nFlags |= kGofChangedBits;
    if (nMask & kGofChangedBits)
        m_nGroundZ = ZUB::kNoZ;
    // Children take the same clock as their parent, since GetTime selects it by this flag. Each
    // child passes it on to its own children.
    if (nMask & gofRealTimeAnim)
        for (GameObject* pChild : m_pEx->m_attaches)
            pChild->SetFlags(gofRealTimeAnim);
}

void GameObject::ClearFlags(uint32_t nMask)
{
    if ((nMask & gofAlwaysRenderable) && (m_nFlags & gofAlwaysRenderable)) {
        std::vector<GameObject*>& list = AlwaysRenderable();
        auto it = std::find(list.begin(), list.end(), this);
        if (it != list.end()) {
            *it = list.back();
            list.pop_back();
        }
    }
    m_nFlags &= ~nMask;
    // Losing a transform flag counts as a change just as gaining one does, so the changed bits are
    // raised here too.
    if (nMask & kGofTransformFlags)
        m_nFlags |= kGofChangedBits;
    if (nMask & gofRealTimeAnim)
        for (GameObject* pChild : m_pEx->m_attaches)
            pChild->ClearFlags(gofRealTimeAnim);
}

void GameObject::SetHierarchyFlags(uint32_t nMask)
{
    SetFlags(nMask);
    for (GameObject* pChild : m_pEx->m_attaches)
        pChild->SetHierarchyFlags(nMask);
    // Each level of the recursion runs this test, so every object of the hierarchy is added to the
    // map's list, not just the root.
    if (nMask & gofAlwaysRenderable)
        if (CMap* pMap = GetMap())
            pMap->AppendObjectList(this);
}

void GameObject::ClearHierarchyFlags(uint32_t nMask)
{
    ClearFlags(nMask);
    for (GameObject* pChild : m_pEx->m_attaches)
        pChild->ClearHierarchyFlags(nMask);
}

uint32_t GameObject::GetEnumFlags() const
{
    const CMap* pMap = GetMap();
    return pMap ? pMap->GetObjectMask(this) : 1;
}

// Adds bits to the mask held by the map; bits missing from nMask keep their value. Without a map
// nothing is stored. To take bits away, use ClearEnumFlags, which replaces the mask.
void GameObject::SetEnumFlags(uint32_t nMask)
{
    if (CMap* pMap = GetMap())
        pMap->SetObjectMask(this, pMap->GetObjectMask(this) | nMask);
    if (nMask & (efNoSurfaces | efNoGeometricSurf))
        ForgetObjectSurfaces(this);
}

void GameObject::ClearEnumFlags(uint32_t nMask)
{
    if (CMap* pMap = GetMap())
        pMap->ReplaceObjectMask(this, pMap->GetObjectMask(this) & ~nMask);
    if (nMask & (efNoSurfaces | efNoGeometricSurf))
        ForgetObjectSurfaces(this);
}

void GameObject::SetHierarchyEnumFlags(uint32_t nMask)
{
    SetEnumFlags(nMask);
    for (GameObject* pChild : m_pEx->m_attaches)
        pChild->SetHierarchyEnumFlags(nMask);
}

void GameObject::ClearHierarchyEnumFlags(uint32_t nMask)
{
    ClearEnumFlags(nMask);
    for (GameObject* pChild : m_pEx->m_attaches)
        pChild->ClearHierarchyEnumFlags(nMask);
}

void GameObject::SetPlayer(int nPlayer)
{
    MakeExtension();
    // The old player's flag must go before m_nPlayer is overwritten, as that member is the sole
    // record here of which flag to clear.
    ClearEnumFlags(PlayerFlag(m_pEx->m_nPlayer));
    m_pEx->m_nPlayer = static_cast<int8_t>(nPlayer);
    SetEnumFlags(PlayerFlag(nPlayer));
}

std::vector<GameObject*>& GameObject::GetAlwaysRenderableList() { return AlwaysRenderable(); }

// Packs the fade into 16 bits: the far distance in the upper ten and the width of the fade zone in
// the lower six. With minimum and maximum both 80, range 20 and scale 100, the far end is 90 and
// the near end 70, giving (90 << 6) | 20 = 5780.
void GameObject::UpdateVisibilityDistance()
{
    const uint32_t nMask = GetEnumFlags();
    uint32_t nTarget = nMask | efVisibleAfterFCR;
    const int64_t n = m_pClass ? m_pClass->m_nFadeDistanceMin : -1;
    const int64_t f = m_pClass ? m_pClass->m_nFadeDistanceMax : -1;
    const int64_t w = m_pClass ? m_pClass->m_nFadeDistanceRange : -1;
    // No class, or -1 for either distance, means no fade: the word is 0 and the object is marked
    // as visible beyond the radius.
    if (n == -1 || f == -1) {
        m_nVisibility = 0;
        SetEnumFlags(nTarget);
        return;
    }
    // A spread fixed for the object's life, from its handle's slot.
    const uint32_t k = static_cast<uint32_t>(m_Handle.m_nValue >> 8) * 1534524522u;
    // Picks a distance from the minimum up to, but not including, the maximum. For slot -1 with 60
    // and 100, k >> 8 is 10782979, whose remainder by 40 is 19, so d is 79. Equal limits are
    // handled apart because the remainder by 0 is undefined.
    const int64_t d = n == f ? n : n + static_cast<int64_t>(k >> 8) % (f - n);
    const int64_t s = GetWorldScale();
    const int64_t nHalf = (w == -1 ? f - n : w) / 2;
    // 1023 is the largest value that fits the ten bits of the far distance.
    const int64_t nFar = std::clamp<int64_t>(s * (d + nHalf) / 100, 0, 1023);
    const int64_t nNear = s * (d - nHalf) / 100;
    int64_t nLow = nFar - 63;
    // The fade zone is at most 63 wide to fit six bits. Far 200 and near 50 give a low end of 137
    // and width 63. The minimum covers a far end clamped below the near end, where the width
    // becomes 0.
    if (nNear >= nLow)
        nLow = std::min(nFar, nNear);
    if (s_FadeCullRadius.m_nValue >= nFar)
        nTarget = nMask;
    if ((nMask & ~efVisibleAfterFCR) != nTarget)
        SetEnumFlags(nTarget);
    m_nVisibility = static_cast<uint16_t>((nFar << 6) | (nFar - nLow));
}

// ---------------------------------------------------------------------------
// The extension and its members

void GameObject::MakeExtension()
{
    if (HasExtension())
        return;
    const GameSession* pSession = g_pGameSession;
    m_pEx = new GameObjectEx(pSession ? pSession->GetGameTime() : 0, pSession ? pSession->GetVisualTime() : 0,
                             m_nState);
    // A fade that starts before any colour was set starts from the colour
    // the object shows.
    m_pEx->m_StartColor = m_nColorModifier;
}

bool GameObject::HasExtension() const { return m_pEx != &DefaultEx(); }

void GameObject::GetUserDataEx16(int i, int& nUpper, int& nLower) const
{
    // Both halves come back unsigned, in 0..65535: a stored 0x00030007 gives 3 and 7, and a half
    // written as -1 reads as 65535.
    const uint32_t n = static_cast<uint32_t>(GetUserDataEx(i));
    nUpper = static_cast<int>(n >> 16);
    nLower = static_cast<int>(n & 0xFFFF);
}

void GameObject::SetMaterialID(ZUB::InternedStr id)
{
    MakeExtension();
    m_pEx->m_idMaterial = id;
}

void GameObject::SetSIModulation(uint8_t n)
{
    MakeExtension();
    m_pEx->m_siModulation = n;
}

void GameObject::SetColor(uint32_t n)
{
    MakeExtension();
    m_pEx->m_color = n;
}

// Takes ownership of the path and deletes the one it replaces. Null removes the current path.
void GameObject::SetPath(IPath* pPath)
{
    // The object owns what it is given: a path refused by an ended object
    // is destroyed rather than lost.
    if (m_nFlags & gofWaitingGC) {
        // The path already held is spared here, because the extension still owns it and deletes it
        // later.
        if (pPath != m_pEx->m_pPath)
            delete pPath;
        return;
    }
    if (!pPath && !HasExtension())
        return;
    MakeExtension();
    // Setting the same path again must not delete it, or the member would be left pointing at
    // freed memory.
    if (m_pEx->m_pPath != pPath)
        delete m_pEx->m_pPath;
    m_pEx->m_pPath = pPath;
}

void GameObject::SetUserDataEx(int i, int32_t nValue)
{
    // An index outside 0..7 is ignored, and a zero is not worth an extension of its own.
    if (i < 0 || i >= 8 || (nValue == 0 && !HasExtension()))
        return;
    MakeExtension();
    m_pEx->m_UserDataEx[i] = nValue;
}

void GameObject::SetUserDataEx16(int i, int nUpper, int nLower)
{
    // The mask keeps a negative lower half from spilling into the upper one: 3 and -1 are stored
    // as 0x0003FFFF. Upper bits beyond sixteen are shifted out.
    SetUserDataEx(i, static_cast<int32_t>((static_cast<uint32_t>(nUpper) << 16) | (static_cast<uint32_t>(nLower) & 0xFFFF)));
}

// Applies to objects without an entity; any other object is left unchanged.
void GameObject::SetParticles(ZUB::InternedStr file)
{
    if (GetEntity())
        return;
    MakeExtension();
    m_pEx->m_VisualClass = 1;
    m_pEx->m_idParFile = file;
}

void GameObject::SetParticlesFromClass()
{
    if (m_pClass && !m_pClass->m_ParSystem.empty()) {
        MakeExtension();
        m_pEx->m_idParFile = ZUB::InternedStr(m_pClass->m_ParSystem.c_str());
    } else if (HasExtension()) {
        m_pEx->m_idParFile = ZUB::InternedStr();
    }
}

// ---------------------------------------------------------------------------
// Render object

void GameObject::SetRenderObj(IRenderObj* pRenderObj)
{
    if (m_pRenderObj != pRenderObj)
        delete m_pRenderObj;
    m_pRenderObj = pRenderObj;
    m_nFlags &= ~kGofRebuildRenderObj;
}

int GameObject::GetCurrentLOD() const { return m_pRenderObj ? m_pRenderObj->GetCurrentLOD() : -1; }

// Copies what the renderer needs at time t and uses up the change marks: the changed bits and both
// channel masks are cleared afterwards. A second snapshot without changes in between no longer
// reports them, so each one must reach its consumer.
void GameObject::MakeRenderSnapshot(int32_t t, ObjectRenderSnapshot& out)
{
    out.m_Pos = GetVisualPos(t);
    out.m_Axis = GetVisualAxis(t);
    out.m_nAngle = GetVisualAngle(t);
    out.m_nScale = GetWorldScale();
    out.m_nFlags = m_nFlags;
    // Opacity replaces the top byte of the colour: 0x64112233 with opacity 50 becomes 0x32112233.
    out.m_nColorModifier = (GetVisualColorModifier(t) & 0xFFFFFF) | (static_cast<uint32_t>(GetVisualOpacity(t)) << 24);
    out.m_nVisibility = m_nVisibility;
    out.m_nState = m_nState;
    out.m_Channels[0] = m_pEx->m_BaseChannel;
    // Extra channels are stored from index 0, one below their channel number. An object without
    // them gets default channels, so no old content remains in the snapshot.
    for (int k = 1; k < kAnimChannels; ++k)
        out.m_Channels[k] = m_pEx->m_pChannels ? m_pEx->m_pChannels[k - 1] : AnimChannel();
    out.m_ChannelMajorMask = m_pEx->m_ChannelMajorMask;
    out.m_ChannelMinorMask = m_pEx->m_ChannelMinorMask;
    // Must follow the copy of m_nFlags above, or the snapshot would lose the very bits that
    // announce a change.
    m_nFlags &= ~kGofChangedBits;
    if (HasExtension())
        m_pEx->m_ChannelMajorMask = m_pEx->m_ChannelMinorMask = 0;
}

} // namespace ZOK
