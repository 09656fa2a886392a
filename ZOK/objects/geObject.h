// Game objects: the record of every thing in the world.
//
// A building, a unit, a tree, a particle effect, an editor marker: each is a
// GameObject, a small record taken from a fixed-size pool. Most objects
// never animate on several channels, interpolate, carry sounds or get
// attached; everything needed for that lives in a second, larger record,
// GameObjectEx, which an object takes from a second pool the first time it
// needs one (MakeExtension). Until then the object points at one shared,
// read-only default extension, so every reader reads extension members
// without a test; nothing ever writes the default.
//
// Three flag words describe an object: its own flags (gof*, with internal
// bits such as the four "changed" bits the renderer reads and clears), the
// map mask (ef*, kept by the realm's map so queries can filter by it; the
// object reads and writes it through the map) and its class's flags (cf*).
//
// Motion. Position, axis, angle, scale and mirror can each change with an
// interpolation time: the object keeps where the change started and when,
// and every query made for a time t returns the in-between value from
// integer formulas, so nothing is stepped per frame and a resting object
// costs nothing. The products of those formulas are formed in 64 bits.
// Setters follow one pattern: lift the object's surfaces, change the field,
// set the matching changed bit, update the map, move the attached objects,
// stamp the surfaces again.
//
// Attachment. A child attached to a spot of its parent's entity follows the
// parent: its position is recomputed whenever the parent moves, turns or is
// mirrored; its world orientation is parent x spot x own rotation, cached
// per time. A parent never becomes its own descendant.
//
// Animation. Channel 0 plays the object's state; seven more channels blend
// other states. A channel keeps a base phase, a start time and linear speed
// and weight ramps, and answers its phase for any time.
//
// Clocks. An object's time is the session's visual time when it has
// gofRealTimeAnim, else the session's game time (0 without a session).
//
// Pools. The run sequence reserves the memory of both pools from the
// "Engine" section ("MaxGameObjectCount", "MaxGameObjectExCount") and hands
// it to CreateAllocators. An exhausted object pool makes Create fail (null,
// logged once); an exhausted extension pool is fatal, since an object that
// needs its own extension cannot go on without one. Without pools (tools
// and tests that never start the engine) records come from the general
// allocator.
//
// Threads. Objects have no lock: every write happens on the game thread
// under the game lock. The renderer reads objects only under the same lock,
// while it prepares a view, and copies what it needs into a snapshot
// (MakeRenderSnapshot, which also takes the changed bits); the threads that
// draw and animate read only snapshots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ZOK/objects/geHandle.h"
#include "ZUB/core/crBox.h"
#include "ZUB/core/crPersist.h"
#include "ZUB/core/crPoint.h"
#include "ZUB/core/crRefCounted.h"
#include "ZUB/core/crString.h"

namespace ZUB {
class FixedSizeAllocator;
}

namespace ZOK {

class CMap;
class Entity;
class GameObject;
class IPath;
class IRenderObj;
class ObjList;
class Realm;
struct ObjectClass;
struct ObjectWorldSurfaces;

// The position of an object that is not in the map: INT_MIN in x, y and z.
extern const ZUB::Point g_InvalidPos;

// gof*: the object's own flags.
enum GameObjectFlags : uint32_t {
    gofEditorSelection = 0x1,
    gofEditorCursorObj = 0x2,
    gofPermanent = 0x4,
    gofAlwaysRenderable = 0x8,
    gofRealTimeAnim = 0x20,
    gofReceiveShadow = 0x40,
    gofRedColored = 0x80,
    gofAudible = 0x100,
    gofNoShadowCast = 0x200,
    gofSyncState = 0x400,
    gofOnGround = 0x800,
    gofOnWater = 0x1000,
    gofWaitingGC = 0x2000,
    gofKeepRender = 0x4000,
    gofKeepRenderAnimated = 0x8000,
    gofPauseAnim = 0x20000,
    gofUserRadius = 0x40000,
    gofLockedOrientation = 0x200000,
    gofStippleDraw = 0x400000,
    gofCDTChanged = 0x1000000,
};

// Internal bits of the same word.
constexpr uint32_t kGofEntityBit = 0x10;          // the entity asks for it
constexpr uint32_t kGofDoneMarked = 0x10000;      // Done with the mark flag
constexpr uint32_t kGofSoundSet = 0x100000;       // the sound was set explicitly
constexpr uint32_t kGofMirrored = 0x800000;       // entity-space y negated
constexpr uint32_t kGofWantsRenderObj = 0x2000000; // only while one exists
constexpr uint32_t kGofBoneAttached = 0x4000000;  // attached to a spot on a bone
constexpr uint32_t kGofPosChanged = 0x8000000;
constexpr uint32_t kGofRotationChanged = 0x10000000;
constexpr uint32_t kGofScaleChanged = 0x20000000;
constexpr uint32_t kGofMirrorChanged = 0x40000000;
constexpr uint32_t kGofRebuildRenderObj = 0x80000000;
constexpr uint32_t kGofChangedBits = 0x78000000;
// Setting or clearing these changes the transform (gofOnGround, gofOnWater,
// gofLockedOrientation, mirrored).
constexpr uint32_t kGofTransformFlags = 0xA01800;

// ef*: the map mask.
enum EnumFlags : uint32_t {
    efVisibleAfterFCR = 0x2,
    efNoGeometricSurf = 0x4,
    efVisible = 0x8,
    efNoSurfaces = 0x10,
    efEditorSnappable = 0x20,
    efVisibleOnMinimap = 0x40,
    efResting = 0x80,
    efBuilding = 0x100,
    efUnit = 0x200,
    efESO = 0x400,
    efDestlock = 0x800,
    efVisibleInRefl = 0x1000,
    efMapArea = 0x2000,
    efWalkable = 0x4000,
    efHasBillboard = 0x8000,
    efDontMakeTransparent = 0x10000,
    efDontSelectByChildren = 0x20000,
    efSelectable = 0x40000,
    efTemplate = 0x80000,
    efCollision = 0x100000,
    efUnderConstructionForbid = 0x400000,
    efUnderConstructionRemove = 0x800000,
    efPlayerFlag0 = 0x1000000,
    efPlayerFlags = 0xFF000000,
};
// The player flag of player p: 1 << (24 + p).
constexpr uint32_t PlayerFlag(int nPlayer) { return 1u << ((static_cast<uint32_t>(nPlayer) + 24) % 32); }

// e*: flags of SetAnim.
enum AnimFlags : uint32_t {
    eReverse = 0x1,
    eDontCrossfade = 0x2,
    eIgnoreMask = 0x4,
    eIgnoreSyncState = 0x8,
    eKeepPhase = 0x10,
    eKeepSpeed = 0x20,
    eKeepWeight = 0x40,
};
// Channel flag: the state does not loop.
constexpr uint16_t kChannelNoLoop = 0x400;
constexpr int kAnimChannels = 8;
constexpr int kMaxMomentSounds = 12;
// Surface kinds as a mask; all of them.
constexpr uint32_t kAllSurfaceKinds = 0xFFFFFFFFu;
// Milliseconds meaning "never" in the timing queries.
constexpr int32_t kNeverMs = 999999999;

// One animation channel: which state plays since when, at which base
// phase, and the speed and weight ramps. Phases are in phase units (the
// state's duration x 100 / its speed modifier).
struct AnimChannel {
    int16_t m_nState = -1; // global state index; -1 = free
    uint16_t m_nFlags = 0; // e* (low byte) and kChannelNoLoop
    int32_t m_nPhase = 0;  // phase at the last re-basing
    int32_t m_nStart = 0;  // time of the last (re)start
    int16_t m_nWeight[2] = {100, 0};
    int32_t m_tWeight[2] = {0, 0};
    int16_t m_nSpeed[2] = {100, 0};
    int32_t m_tSpeed[2] = {0, 0}; // also the time the phase advances from

    // Speed (weight) at t: the start value before or without a ramp, then
    // rising linearly over the ramp and holding at its end.
    static int GetSpeed(int t, const AnimChannel& c);
    static int GetWeight(int t, const AnimChannel& c);
    // The phase at t in an animation D long, with the object's speed
    // modifier m; a channel that does not loop stops at D - 1.
    static int GetPhase(int t, const AnimChannel& c, int D, int m);
    // GetPhase, mirrored for eReverse.
    static int GetDirectedPhase(int D, const AnimChannel& c, int t, int m);
};

// An object's sound, or one sound of an animation moment.
struct ObjectSoundState {
    ZUB::InternedStr m_Name;  // "silence" when empty
    ZUB::InternedStr m_Type;  // the second name: the type it plays on
    int32_t m_nStart = 0;
    int32_t m_nLoopStart = 0; // a moment sound: the moment's index
    int32_t m_nLoopEnd = -1;
};

// The larger record: everything most objects never need.
class GameObjectEx {
public:
    // The defaults, with the two birth times and channel 0 on the state.
    GameObjectEx(int32_t tBorn, int32_t tBornAnim, int16_t nState);
    // Frees the channel array, the moment sounds, the sound state and the
    // path.
    ~GameObjectEx();
    GameObjectEx(const GameObjectEx&) = delete;
    GameObjectEx& operator=(const GameObjectEx&) = delete;

    // From the extension pool (the general allocator without one). An
    // exhausted pool is fatal, naming "[Engine] MaxGameObjectExCount".
    static void* operator new(size_t nSize);
    static void operator delete(void* p);

    // No interpolation state: start position invalid, start orientation
    // (0, 0, 4096) and 0, the three position and orientation times 0.
    void ResetInterpolation();
    bool HasInterpolation() const { return m_ptPrevPos != g_InvalidPos; }
    // The extension's record in saved games (geObjectPersist.h); the owner
    // takes the entity and attach spot read.
    ZUB::ErrorCategory Persist(ZUB::IPersistStream* pStream, GameObject& owner);

    // Member-by-member comparison with the shared default; each difference
    // is logged as "\t%s member is different" on "Debug".
    static bool DiffersFromDefault(const GameObjectEx& ex);
    // Compares the second static copy, which must not differ.
    static bool CheckDefaultComparison();

    std::vector<GameObject*> m_attaches;
    ZUB::Point m_ptPrevPos;
    ZUB::Orientation m_PrevOrientation{0, 0, 4096, 0};
    ZUB::Orientation m_cachedAttachOrient{0, 0, 4096, 0};
    uint32_t m_StartColor = 0; // red, green, blue, opacity in bytes 0..3
    ObjectSoundState* m_pSoundState = nullptr;
    IPath* m_pPath = nullptr;
    GameObject* m_pParent = nullptr;
    Entity* m_pShapeshifterEntity = nullptr;
    int32_t m_tBorn;
    int32_t m_tBornAnim;
    int32_t m_timePos = 0, m_timeAngle = 0, m_timeAxis = 0, m_timeColorModifier = 0, m_timeOpacity = 0;
    int32_t m_timePosDelta = 0, m_timeAngleDelta = 0, m_timeAxisDelta = 0, m_timeColorModifierDelta = 0,
            m_timeOpacityDelta = 0;
    int32_t m_cacheOrientationTime = -1;
    ZUB::InternedStr m_idParFile;
    ZUB::InternedStr m_idMaterial;
    uint32_t m_color = 0xFFFFFFFF;
    int16_t m_idxAttachSpot = -1;
    uint8_t m_siModulation = 100;
    uint8_t m_animSpeedModifier = 100;
    int8_t m_VisualClass = 0;
    int8_t m_nPlayer = 0;
    uint8_t m_ChannelMajorMask = 0;
    uint8_t m_ChannelMinorMask = 0;
    AnimChannel m_BaseChannel;
    AnimChannel* m_pChannels = nullptr; // channels 1..7
    int32_t m_UserDataEx[8] = {};
    ObjectSoundState* m_pMomentSounds = nullptr; // kMaxMomentSounds
    uint8_t m_nMomentSounds = 0;
};

// The object's sound as it reports it (GetPlayingSound).
struct PlayingObjectSound {
    ZUB::InternedStr m_Name, m_Type;
    int32_t m_nStart = 0;
    ZUB::InternedStr m_MomentName, m_MomentType;
    int32_t m_nMomentTime = 0;
    int32_t m_nMomentIndex = -1;
};

// What the renderer copies out of an object under the game lock.
struct ObjectRenderSnapshot {
    ZUB::Point m_Pos;
    ZUB::Point m_Axis;
    int32_t m_nAngle = 0; // arc minutes
    int32_t m_nScale = 100;
    uint32_t m_nFlags = 0; // with the changed bits as they were
    uint32_t m_nColorModifier = 0;
    uint16_t m_nVisibility = 0;
    uint8_t m_ChannelMajorMask = 0;
    uint8_t m_ChannelMinorMask = 0;
    int16_t m_nState = -1;
    AnimChannel m_Channels[kAnimChannels];
};

class GameObject : public ZUB::IPersistent {
public:
    static constexpr uint32_t kClassTag = ZUB::MakePersistTag("gobj");

    // ----- Pools -----------------------------------------------------------

    // Builds both pools over the memory given (each block's start already
    // aligned); called once by the run sequence.
    static void CreateAllocators(int nObjectCount, int nExCount, void* pObjectMemory, void* pExMemory);
    static void DestroyAllocators();
    static ZUB::FixedSizeAllocator* GetObjectAllocator();
    static ZUB::FixedSizeAllocator* GetExtensionAllocator();
    // The memory the run sequence reserves: (count + 2) object records, and
    // count extension records plus 128 bytes; each pool starts at the first
    // multiple of 128 strictly above its block's start.
    static size_t GetObjectBlockSize(int nCount) { return (static_cast<size_t>(nCount) + 2) * sizeof(GameObject); }
    static size_t GetExtensionBlockSize(int nCount)
    {
        return static_cast<size_t>(nCount) * sizeof(GameObjectEx) + 128;
    }
    static void* GetPoolStart(void* pBlock)
    {
        return reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(pBlock) & ~uintptr_t{127}) + 128);
    }

    // From the object pool; null when it is exhausted (the general
    // allocator without a pool, or for a larger derived record).
    static void* operator new(size_t nSize) noexcept;
    static void operator delete(void* p);

    // ----- Life ------------------------------------------------------------

    // A new object of the class (its record in g_ObjectClasses) at the
    // position; null for a class without a record or when the pool is
    // exhausted (logged once, naming "[Engine] MaxGameObjectCount").
    // A class without a record is reported once per run of equal names.
    // The object gets its script twin now when its class has cfLuaObject.
    static GameObject* Create(ZUB::InternedStr className, const ZUB::Point& pos);
    // Create at the invalid position; the new object's handle, 0 on failure.
    static Handle CreateHandle(ZUB::InternedStr className);
    // An object of the class (may be null: a record to be filled later),
    // with its handle, default flags, entity, first valid state and, when
    // valid, filed at the position in the current realm's map (dropped to
    // the terrain when the position has no height and the state has height
    // surfaces). With bMakeTwin the scripts make its twin at once.
    explicit GameObject(ObjectClass* pClass = nullptr, const ZUB::Point& pos = g_InvalidPos, bool bMakeTwin = false);
    // Leaves the always-rendered list, the surface cache, its parent, the
    // map and its group; destroys its render object and its attached
    // objects; frees its handle, its sound records, its twin and its
    // extension.
    ~GameObject() override;
    // A new object like the source: of the named class (the source's when
    // empty; a particle object for a source that shows a particle file),
    // at its place, with its map mask, orientation, scale, flags, state and
    // running interpolation; the twin's script state is copied unless the
    // class changes. Null when the object cannot be made.
    static GameObject* Clone(GameObject* pSource, ZUB::InternedStr className);
    // Shows another entity (the class's own for its name or the empty
    // name); an unknown name shows the entity "error" (logged). With
    // bCheckSurfaces an entity without surfaces switches stamping off.
    // Attached objects keep their spots by name.
    void ChangeEntity(ZUB::InternedStr entityName, bool bCheckSurfaces);
    // True when the address is a live object record: a record of the pool
    // (or one made without it) that its own handle resolves to.
    static bool IsLiveRecord(const void* p);
    // The record the persistence factory fills: no handle, no class, no
    // twin, position (0, 0, on the ground).
    static ZUB::IPersistent* CreateForPersist();
    static void RegisterPersistClass();
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    // Ends the object's life: its attached objects end with it, its path
    // goes, the map retires it, gofWaitingGC is set (with mark, also
    // kGofDoneMarked). An object of a cfOwned class only gets gofWaitingGC.
    // Nothing for an object already waiting.
    void Done(bool bMark = false);

    ZUB::ErrorCategory Persist(ZUB::IPersistStream* pStream) override;
    uint32_t GetClassTag() override { return kClassTag; }

    Handle GetHandle() const { return m_Handle; }
    ObjectClass* GetClass() const { return m_pClass; }
    ZUB::InternedStr GetClassName() const;
    // The class record's cf*; 0 without a class.
    uint32_t GetClassFlags() const;
    // The shapeshifter entity when set, else the class's; null when neither.
    Entity* GetEntity() const;
    // The session's current realm and its map; null when absent.
    static Realm* GetRealm();
    static CMap* GetMap();
    // The object's clock (see the file comment).
    int32_t GetTime() const;

    // ----- Flags -----------------------------------------------------------

    uint32_t GetFlags() const { return m_nFlags; }
    void SetFlags(uint32_t nMask);
    void ClearFlags(uint32_t nMask);
    void SetHierarchyFlags(uint32_t nMask);
    void ClearHierarchyFlags(uint32_t nMask);
    // The map mask; 1 without a map.
    uint32_t GetEnumFlags() const;
    // Adds bits to the map mask (never clears one).
    void SetEnumFlags(uint32_t nMask);
    void ClearEnumFlags(uint32_t nMask);
    void SetHierarchyEnumFlags(uint32_t nMask);
    void ClearHierarchyEnumFlags(uint32_t nMask);
    void SetPlayer(int nPlayer);
    static std::vector<GameObject*>& GetAlwaysRenderableList();
    // The visibility word from the class's fade distances and the world
    // scale.
    void UpdateVisibilityDistance();
    uint16_t GetVisibilityWord() const { return m_nVisibility; }

    // ----- Extension and its members ---------------------------------------

    // Makes the object's own extension when it has none.
    void MakeExtension();
    bool HasExtension() const;
    const GameObjectEx& GetEx() const { return *m_pEx; }
    int GetVisualClass() const { return m_pEx->m_VisualClass; }
    int GetAnimSpeedModifier() const { return m_pEx->m_animSpeedModifier; }
    int GetPlayer() const { return m_pEx->m_nPlayer; }
    int GetAttachSpot() const { return m_pEx->m_idxAttachSpot; }
    int GetSIModulation() const { return m_pEx->m_siModulation; }
    uint32_t GetColor() const { return m_pEx->m_color; }
    IPath* GetPath() const { return m_pEx->m_pPath; }
    int32_t GetBornTime() const { return m_pEx->m_tBorn; }
    int32_t GetBornAnimTime() const { return m_pEx->m_tBornAnim; }
    ZUB::InternedStr GetParticles() const { return m_pEx->m_idParFile; }
    ZUB::InternedStr GetMaterialID() const { return m_pEx->m_idMaterial; }
    // 0 outside 0..7.
    int32_t GetUserDataEx(int i) const { return i >= 0 && i < 8 ? m_pEx->m_UserDataEx[i] : 0; }
    void GetUserDataEx16(int i, int& nUpper, int& nLower) const;
    void SetMaterialID(ZUB::InternedStr id);
    void SetSIModulation(uint8_t n);
    void SetColor(uint32_t n);
    // Takes ownership of the path; the old one is destroyed. An object with
    // gofWaitingGC keeps its path and destroys the one given.
    void SetPath(IPath* pPath);
    void SetUserDataEx(int i, int32_t nValue);
    void SetUserDataEx16(int i, int nUpper, int nLower);
    // Only for an object without any entity: it shows the particle file.
    void SetParticles(ZUB::InternedStr file);
    // The particle file the class names, or none.
    void SetParticlesFromClass();
    bool IsMirrored() const { return (m_nFlags & kGofMirrored) != 0; }
    bool IsBoneAttached() const { return (m_nFlags & kGofBoneAttached) != 0; }
    int32_t GetUserData() const { return m_nUserData; }
    void SetUserData(int32_t n) { m_nUserData = n; }
    uint32_t GetColorModifier() const { return m_nColorModifier; }
    int GetState() const { return m_nState; }
    int GetScale() const { return m_nScale; }

    // ----- Render object ---------------------------------------------------

    IRenderObj* GetRenderObj() const { return m_pRenderObj; }
    // Installs a render object (owned; the old one is destroyed) and clears
    // kGofRebuildRenderObj.
    void SetRenderObj(IRenderObj* pRenderObj);
    int GetCurrentLOD() const;
    // Copies the transform at t, the flags, channels, colour and visibility
    // word, then clears the changed bits and the channel change masks.
    // Called by the renderer under the game lock.
    void MakeRenderSnapshot(int32_t t, ObjectRenderSnapshot& out);

    // ----- Placement in space ----------------------------------------------

    const ZUB::Point& GetPos() const { return m_Pos; }
    ZUB::Point GetVisualPos(int32_t t, bool bNoClamp = false);
    // In units of 100 world units.
    ZUB::Vec3F GetVisualPosPrecise(int32_t t);
    // The ground under a point for this object; 2147483647 without a realm.
    int32_t GetGroundHeight(const ZUB::Point& p) const;
    int32_t GetInterpolatedAngle(int32_t t) const;
    ZUB::Point GetInterpolatedAxis(int32_t t) const;
    int32_t GetVisualAngle(int32_t t);
    int32_t GetVisualAngleDeg(int32_t t) { return GetVisualAngle(t) / 60; }
    ZUB::Point GetVisualAxis(int32_t t);
    // Without interpolation: the cached attach orientation when attached.
    ZUB::Point GetAxis() const;
    int32_t GetAngle() const;
    int32_t GetAngleDeg() const { return GetAngle() / 60; }
    // The object's own angle, relative to its parent when attached.
    int32_t GetOwnAngle() const { return m_Orientation.angle; }
    int32_t TimeToPosInterpolationEnd() const;
    int32_t TimeToAngleInterpolationEnd() const;
    int32_t TimeToAxisInterpolationEnd() const;
    // The latest end (an absolute time) after now; 0 when none.
    int32_t TimeToInterpolationEnd() const;
    bool IsNowMovingOrRotating() const { return m_pEx->HasInterpolation(); }
    // Units per second.
    ZUB::Point GetVelocityVector() const;
    bool IsPosChanged() const;
    bool IsRotationChanged() const;
    bool IsMirrorTransformChanged() const;
    int GetVisualOpacity(int32_t t) const;
    uint32_t GetVisualColorModifier(int32_t t) const;
    int32_t GetRadius() const;
    int32_t GetHeight() const;
    void GetBSphere(ZUB::Point& center, int32_t& nRadius);
    void GetBBox(ZUB::Point& min, ZUB::Point& max);
    ZUB::Point LocalToWorld(const ZUB::Point& p);
    ZUB::Box LocalBoxToWorld(const ZUB::Box& box);
    ZUB::Point MirrorPoint(const ZUB::Point& p) const { return IsMirrored() ? ZUB::Point(p.x, -p.y, p.z) : p; }

    void SetPos(const ZUB::Point& p, int32_t t, int32_t d);
    void SetPosNow(const ZUB::Point& p) { SetPos(p, GetTime(), 0); }
    void SetAngle(int32_t nAngle, int32_t t, int32_t d);
    void SetAngleDeg(int32_t d, int32_t nDegrees, int32_t t) { SetAngle(nDegrees * 60, t, d); }
    // A zero vector becomes (0, 0, 4096).
    void SetAxis(int32_t x, int32_t y, int32_t z, int32_t t, int32_t d);
    void Rotate(int32_t nDegrees, const ZUB::Point& axis, int32_t t, int32_t d);
    void SetScale(int32_t nPercent);
    void SetMirrored(bool bMirrored);
    void SetColorModifier(uint32_t nRGB, int32_t t, int32_t d);
    void SetOpacity(int nPercent, int32_t t, int32_t d);
    void DetachFromMap();
    void DropUnplaced();
    void PrecacheRender(const ZUB::Point& p);

    // Stamping the surfaces of this object and those attached to it into
    // the realm's terrain grids, and lifting them (kinds as a mask of
    // surface types; geSurfaceStamp.cpp). bReapplying: the realm re-stamps
    // after a passability rebuild, so walk surfaces are stamped whatever
    // the kinds and higher stamp orders are not re-stamped on top.
    void ApplySurfaces(uint32_t nKinds = kAllSurfaceKinds, bool bReapplying = false);
    void RemoveSurfaces(uint32_t nKinds = kAllSurfaceKinds);
    // The world surfaces of the types in the mask of this object and the
    // objects attached to it (geObjectSurfaces.h).
    void GetWorldSurfaces(ObjectWorldSurfaces& out, uint32_t nMask, int& nAttachCounter);

    // ----- Animation, state and sounds --------------------------------------

    void SetAnim(int k, int nState, uint32_t nFlags = 0, int nSpeed = 100, int nWeight = 100,
                 const char* szSound = nullptr);
    void SetAnimSpeed(int k, int nSpeed, int nTime);
    void SetAnimWeight(int k, int nWeight, int nTime);
    void SetAnimPhase(int k, int nPhase);
    void ClearAnim(int k);
    void SetAnimSpeedModifier(int nValue);
    int GetAnimPhase(int k);
    int32_t GetAnimStartTime(int k);
    int GetChannelSpeed(int k);
    int GetChannelWeight(int k);
    int FindAnimChannel(int nState) const;
    bool HasAnim(int nState) const { return FindAnimChannel(nState) != -1; }
    int GetAnim(int k) const;
    int GetAnimFlags(int k) const;
    bool IsStaticAnim() const;
    bool IsAnimLooping(int k) const;
    int GetStateAnimDuration(int nState, bool bReal);
    int32_t TimeToAnimEnd(int k);
    int32_t TimeOfActionMoment(int nState);
    int32_t TimeToActionMoment(int nState);
    int GetAnimMomentsCount(int nState, ZUB::InternedStr name) const;
    int GetAnimMoment(int nState, ZUB::InternedStr name, int k) const;
    ZUB::InternedStr TypeOfMoment(int nChannel, int k);
    int32_t TimeToMoment(int nChannel, ZUB::InternedStr name, int k);
    void GetLastMoment(int32_t& nTime, ZUB::InternedStr& name, int& nIndex);
    void SetState(int nState, uint32_t nFlags = 0, int nSpeed = 100, const char* szSound = nullptr);
    void ReportInvalidState(int nState);
    void PlaySound(ZUB::InternedStr name, ZUB::InternedStr type, int32_t nStart);
    void PlaySoundNow(ZUB::InternedStr name, ZUB::InternedStr type = ZUB::InternedStr(), bool bExplicit = true);
    void StopSound();
    // Frees the sound state without asking the object sounds to stop it.
    void FreeSoundState();
    void SetSoundStartTime(int32_t nTime);
    void SetSoundLoopPoints(int32_t nStart, int32_t nEnd);
    void GetSoundLoopPoints(int32_t& nStart, int32_t& nEnd) const;
    void SetBaseAnimStartTime(int32_t nTime);
    void GetPlayingSound(PlayingObjectSound& out);
    // Channel k's record: channel 0 is the extension's (or the default's),
    // 1..7 null while the channel array does not exist.
    const AnimChannel* GetChannel(int k) const;
    // The channel change masks (bit k: channel k restarted or cleared;
    // its speed, weight or phase changed), cleared as they are taken.
    void TakeChannelMasks(uint8_t& nRestarted, uint8_t& nChanged);

    // ----- Attachment and spots ---------------------------------------------

    GameObject* GetParent() const { return m_pEx->m_pParent; }
    GameObject* GetTopmostAncestor();
    int GetNumAttaches() const { return static_cast<int>(m_pEx->m_attaches.size()); }
    GameObject* GetAttach(int i) const;
    // True when the object is this one or one of its descendants.
    bool IsSelfOrDescendant(const GameObject* pObject) const;
    // Attaches the child to a spot of this object's entity. Refused when
    // there is no entity or no child, or when the child is this object or
    // one of its ancestors.
    void Attach(GameObject* pChild, int nSpot);
    GameObject* DetachAt(int i);
    void Detach(GameObject* pChild);
    void DetachFromParent();
    void UpdateAttaches(int32_t t, const ZUB::Point& pos, int32_t nAngle, const ZUB::Point& axis);
    void UpdateAttachOrientation(int32_t t, bool bForce);
    void ReassignAttachSpots(int nState, const Entity* pNew, const Entity* pOld);
    void SetBoneAttached(bool b);
    int32_t GetWorldScale() const;
    int32_t GetSpotScale(int nSpot) const;
    int32_t GetSpotAngle(int nSpot) const;
    void GetSpotRotation(int nSpot, int32_t& nDegrees, ZUB::Point& axis) const;
    ZUB::Point GetSpotPos(int nSpot);
    void GetSpotVisualPos(int nSpot, ZUB::Point& out);
    void GetSpotVisualRotation(int nSpot, int32_t& nDegrees, ZUB::Point& axis);
    int GetNearestSpot(int nState, int nType, const ZUB::Point& p) const;
    int GetRandomSpot(int nState, int nType) const;
    int GetRandomSpotSync(int nState, int nType) const;
    bool HasSpot(int nState, int nType, int& nBegin, int& nEnd) const;
    void GetAllSpotsRange(int nState, int& nBegin, int& nEnd) const;
    ZUB::Point GetStepVector(int nState, int32_t nDegrees) const;

    // ----- Groups -----------------------------------------------------------

    class IGroupEnum : public virtual ZUB::IRefCounted {
    public:
        // Steps to the next member; false once the walk is back at the first.
        virtual bool Next() = 0;
        virtual GameObject* GetCurrent() = 0;
        // Starts the walk again from the first member.
        virtual void Reset() = 0;
    };
    bool IsGrouped() const;
    void GetGroupEnum(ZUB::RCPtr<IGroupEnum>& out);

    // ----- Lua members ------------------------------------------------------

    // Members of the object's script twin (made when missing). Each
    // restores the script stack; GetLuaMember pushes the member (nothing
    // when there is no twin) and returns the stack top to restore. A read
    // or write through the twin's metamethods runs protected under the
    // script watchdog (named "Class.member"); an error or a stop is logged,
    // a read then gives nil, so each reader below gives its default.
    int GetLuaMember(const char* szName);
    // A number as it stands, a boolean as 0 or 1, else 0x80000001.
    int32_t GetLuaMemberInt(const char* szName);
    bool GetLuaMemberBool(const char* szName);
    // The text, valid while the twin holds it; null when not a string.
    const char* GetLuaMemberString(const char* szName);
    // (INT_MIN, INT_MIN, no height) when not a point.
    ZUB::Point GetLuaMemberPoint(const char* szName);
    // Elements 1..length; one that is not a point raises a script error in
    // the calling script, or, read by the engine outside any script call,
    // is logged and leaves the list empty.
    void GetLuaMemberPointList(const char* szName, std::vector<ZUB::Point>& out);
    // Elements 1..length that are numbers (or numeric strings).
    void GetLuaMemberIntList(const char* szName, std::vector<int>& out);
    void SetLuaMemberFalse(const char* szName);
    void SetLuaCurrentClass(const char* szText);
    // A new list (the caller's) of the objects in the member's table, null
    // when it is no table; SetLuaMemberObjList stores a new script list of
    // the list's live objects.
    virtual ObjList* GetLuaMemberObjList(const char* szName);
    virtual void SetLuaMemberObjList(const char* szName, ObjList* pList);

    // Kept by the map: the index of the object's entry in its map slot.
    int16_t m_slotIndex = 0;

private:
    friend class GameObjectEx;
    friend struct ObjectPersist;

    // The record for the persistence factory.
    struct PersistTag {};
    explicit GameObject(PersistTag);

    void SetAnimOn(int k, int nState, uint32_t nFlags, int nSpeed, int nWeight, const char* szSound);
    // Channels 1..7 made when missing (only for an entity with states).
    AnimChannel* EnsureChannels(int k);
    AnimChannel* WritableChannel(int k);
    int StateLength(int nState) const;
    int32_t MsFromPhase(int64_t nPhase, int nSpeed) const;
    void SetMomentSounds(int nState, const Entity* pEntity);
    void UpdateCachedOrientation(int32_t t);
    ZUB::Orientation CurrentOrientation() const;
    void SpotRange(int nState, int nType, int& nBegin, int& nEnd) const;
    bool StaysOnGround() const;
    void DropToTerrain(const ZUB::Point& pos);

    ZUB::Point m_Pos;
    ZUB::Orientation m_Orientation{0, 0, 4096, 0};
    ObjectClass* m_pClass = nullptr;
    IRenderObj* m_pRenderObj = nullptr;
    GameObjectEx* m_pEx;
    uint32_t m_nColorModifier = 0x64646464;
    int32_t m_nGroundZ = ZUB::kNoZ;
    uint32_t m_nFlags = 0;
    int32_t m_nUserData = 0;
    int16_t m_nState = 0;
    uint16_t m_nScale = 100;
    uint16_t m_nVisibility = 0;
    Handle m_Handle;
};

// A new object of the class ("ParSystem" for null) that shows the particle
// file when its class has no entity, and plays the file's sound: a file
// "folder/name" whose "Data/Sounds/folder/name.xml" exists plays the sound
// "name" (the answer is cached per file). Null when it cannot be made.
GameObject* PlaceParticleObject(const char* szClass, ZUB::InternedStr parFile);
void ClearParticleSoundCache();

// The local point scaled, rotated by the angle (whole degrees) about the
// axis and moved to the origin; a z without height stays without.
ZUB::Point TransformLocalPoint(int32_t nScale, const ZUB::Point& p, const ZUB::Point& origin, int32_t nDegrees,
                               const ZUB::Point& axis);

// Ray tests: 0 hit (out set), -1 miss. IntersectRaySphere also answers 1
// (origin inside) and 2 (tangent).
int IntersectRayBox(const ZUB::Vec3F& origin, const ZUB::Vec3F& dir, ZUB::Vec3F& out, const ZUB::Vec3F& min,
                    const ZUB::Vec3F& max);
int IntersectRaySphere(const ZUB::Vec3F& origin, const ZUB::Vec3F& dir, ZUB::Vec3F& out, const ZUB::Vec3F& center,
                       float fRadius);

} // namespace ZOK
