// Entities: how a kind of game object looks and what its body offers.
//
// An entity is the loaded form of one ".ent.xml" file (geEntityFile.h): a
// list of states (idle, walk, attack ...), each with its meshes and levels
// of detail, animation, moments, spots (attachment points), surfaces
// (triangles stamped into the terrain and used for collision, walking,
// building and selection) and bounding volumes, plus a default state built
// from the declarations outside any state.
//
// Global state indexes. Every state name used by any entity has one
// program-wide index: "idle" is 0, "walk" 1, further names follow in the
// order the loader meets them (the hidden "_mesh" names included). An
// entity maps global indexes to its states through its state table: a
// positive entry v is its own state v - 1, a negative entry -L a state
// inherited through inheritance level L (1..3), 0 a state it does not
// have. An entity with a single state and no parent that has more keeps no
// table: its one state serves as the idle state.
//
// Inheritance. An entity may inherit every state it does not declare from
// up to three parent entities ("inherit" elements, levels 1..3). An
// inherited state takes timing, moments, spots, step data, bounding volumes,
// sound and flags from the parent's state, and its meshes, materials,
// surfaces and collision volumes from the entity's own hidden "_mesh" state
// of that level: GetState(index, true) answers the hidden state ("wants
// local geometry"), GetState(index, false) follows the parent. Operations
// marked "own" below look the state up with local geometry.
//
// Spot indexes. The spots of an entity's own states (the default and hidden
// states included) are numbered 0 .. spot count - 1; an entity keeps at
// most kMaxOwnSpots of them. A spot of a state inherited through level L is
// numbered L x 2000 + i, where i indexes the level-L parent's spot array.
// Spot type ids are 0x100000 + n for the n-th distinct spot name. Invalid
// indexes (other than -1) are reported once per entity on "ZOK_Entity" and
// answered with the defaults given below.
//
// Loading (EntityManager). At start-up the folders the scripts' table
// "entities" names are scanned for entity files; the loading screen loads
// one file per step in the byte-wise order of the entity names (so state
// indexes and spot type numbers are the same on every run); Finish loads
// the fallback entity, resolves inheritance (Link), publishes the state and
// spot type names to the scripts as constants (esIdle, spOrigin ...) and
// freezes the name registries. Files that cannot be read or parsed get the
// fallback file's content under their own name.
//
// Threads. Entities and registries are built on the main thread during the
// loading screen and read afterwards without locks by every thread. The only
// later writes are the speed modifier and the moment reload (scripts, under
// the game lock) and the render data (the renderer, when it first prepares
// a state).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ZOK/objects/geEntityFile.h"
#include "ZUB/core/crBox.h"
#include "ZUB/core/crPoint.h"
#include "ZUB/core/crProgressiveLoad.h"
#include "ZUB/core/crString.h"

namespace ZOK {

constexpr int32_t kSpotTypeBase = 0x100000;
// Spot indexes of inherited states are level x kSpotLevelStride + index.
constexpr int32_t kSpotLevelStride = 2000;
constexpr int32_t kMaxOwnSpots = kSpotLevelStride;
constexpr int kMaxInheritLevels = 3;
// State flag: the state casts no shadow.
constexpr uint32_t kStateNoShadow = 0x1;

// The interned empty name, made once: defaults copy it instead of interning
// "" again.
const ZUB::InternedStr& EmptyName();

struct InternedStrHash {
    size_t operator()(const ZUB::InternedStr& s) const { return std::hash<const void*>()(s.c_str()); }
};

class Entity {
public:
    struct Material {
        ZUB::InternedStr m_Id = EmptyName();
        std::string m_File; // resolved path
    };
    // The main mesh (component 0) or one level of detail.
    struct Component {
        std::string m_MeshFile; // resolved path
        std::vector<Material> m_Materials;
        int32_t m_nDistance = 0;
        int32_t m_nLodIndex = 0;
    };
    struct Spot {
        ZUB::InternedStr m_Name = EmptyName(); // "Head": first letter capital, the rest small
        ZUB::InternedStr m_Bone = EmptyName(); // lower case; empty when not on a bone
        // Position, angle (degrees) and rotation (arc minutes 0..21599) are
        // filled only for spots without a bone.
        ZUB::Point m_Pos{0, 0, 0};
        int32_t m_nAngle = 0;
        int32_t m_nRotation = 0;
        int32_t m_nScale = 100; // percent
        // Row vectors, render units (world units x 0.01).
        float m_Matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    };
    // A triangle in entity space. The value is the terrain type index of a
    // "terrain" surface and the name's number (low 8 bits) of a
    // "blockpass" surface.
    struct Surface {
        uint8_t m_nValue = 0;
        ZUB::Point m_Points[3];
    };
    struct Moment {
        ZUB::InternedStr m_Type = EmptyName();
        int32_t m_nTime = 0; // milliseconds from the start of the animation
        ZUB::InternedStr m_Sound = EmptyName();
    };
    struct CollisionSphere {
        int32_t m_nX = 0, m_nY = 0, m_nZ = 0, m_nRadius = 0;
    };
    // Centre, then the three edge vectors.
    struct CollisionBox {
        ZUB::Point m_Points[4];
    };
    // What the renderer builds for a state; owned by the state.
    class StateRenderData {
    public:
        virtual ~StateRenderData() = default;
        // The renderer built the state from the error mesh (its own files
        // could not be used).
        virtual bool IsErrorState() const { return false; }
        // Counts of the state's first mesh; 0 without one.
        virtual int GetTriangleCount() const { return 0; }
        virtual int GetVertexCount() const { return 0; }
    };
    // The spots of one type within a multi-spot state: [first, end).
    struct SpotTypeRange {
        int32_t m_nType; // n of 0x100000 + n
        uint16_t m_nFirst;
        uint16_t m_nEnd;
    };

    struct State {
        int32_t m_nOccluderCount = 0;
        ZUB::InternedStr m_Name = EmptyName(); // empty for the default state
        int32_t m_nIndex = -1;   // global state index; -1 for the default state
        ZUB::InternedStr m_MeshDescId = EmptyName();
        std::vector<Component> m_Components; // main mesh, then levels by distance
        std::string m_AnimFile;
        std::unique_ptr<StateRenderData> m_pRenderData;
        uint32_t m_nFlags = 0;
        int32_t m_nStepLength = -1;
        ZUB::Point m_StepVector{0, 0, 0};
        // Multi-spot states: the ranges of the spot types present, sorted by
        // type. Single-spot states use m_nSingleSpotType/Index instead.
        std::vector<SpotTypeRange> m_SpotTypes;
        uint16_t m_nFirstSpot = 0;
        uint16_t m_nEndSpot = 0;
        int32_t m_nSingleSpotType = -1;
        int32_t m_nSingleSpotIndex = -1;
        std::vector<Surface> m_Surfaces[kSurfaceTypeCount];
        int32_t m_SurfaceHashes[kSurfaceTypeCount] = {};
        // Encloses the surfaces and collision volumes; (0, 0, none) twice
        // when there are none.
        ZUB::Box m_SurfacesBox{ZUB::Point(0, 0), ZUB::Point(0, 0)};
        int32_t m_nSurfacesRadius = 0;
        int32_t m_nAnimDuration = 0;
        // -1 when the state has moments but none named "a"; 0 without moments.
        int32_t m_nActionMoment = -1;
        int32_t m_nAnimSpeedModifier = 100; // percent, above 0
        ZUB::InternedStr m_Sound = EmptyName();
        ZUB::Point m_BSphereCenter{0, 0, 0};
        int32_t m_nBSphereRadius = 0;
        ZUB::Point m_BoxMin{0, 0, 0};
        ZUB::Point m_BoxMax{0, 0, 0};
        int32_t m_nWidth = 0, m_nHeight = 0;
        int32_t m_nSortKey = 0;
        std::vector<CollisionSphere> m_CollisionSpheres;
        std::vector<CollisionBox> m_CollisionBoxes;
        std::vector<Moment> m_Moments;
        uint8_t m_bTerrainDecal = 0;
        uint8_t m_bLooping = 0;

        uint16_t GetSpotCount() const { return static_cast<uint16_t>(m_nEndSpot - m_nFirstSpot); }
    };

    Entity();
    ~Entity();
    Entity(const Entity&) = delete;
    Entity& operator=(const Entity&) = delete;

    // Reads the file (or the fallback file's content when it cannot be
    // read) and builds the states; false when neither file could be read
    // (the entity then has only an empty default state).
    bool Load(const char* szPath);
    // Resolves inheritance once all entities are loaded; later calls return
    // at once.
    void Link();
    // Reads the moments of the own state of that name from the scripts'
    // AnimMoments.<entity>.<state>; false when there is no such own state.
    bool ReloadStateMoments(ZUB::InternedStr stateName);

    ZUB::InternedStr GetName() const { return m_Name; }
    // The renderer's shadow-bias set of the entity (0, the default set,
    // until a class names another).
    int32_t GetShadowBias() const { return m_nShadowBias; }
    void SetShadowBias(int32_t n) { m_nShadowBias = n; }
    // The entity's name when "Data/Sounds/Entities/<name>.xml" exists.
    ZUB::InternedStr GetSoundName() const { return m_SoundName; }

    // The state of a global state index (-1: the default state); null when
    // the entity does not have it.
    const State* GetState(int nState, bool bLocalGeometry) const;
    State* GetState(int nState, bool bLocalGeometry);
    const State* GetDefaultState() const { return m_pDefaultState.get(); }

    bool IsValidState(int nState) const;
    bool IsStateInherited(int nState) const;
    // The next state index above nAfter (-1: the first) that the entity
    // has; -1 when none.
    int GetNextState(int nAfter) const;
    void GetValidStates(std::vector<int>& out) const;
    bool HasOnlyIdle() const;

    // Each of these answers the value after the semicolon in the comments
    // when the state does not exist.
    // The state's name, "default" for the default state; null.
    const char* GetStateSubName(int nState) const;
    // Null.
    const char* GetStateAnimFile(int nState) const;
    // Duration x 100 / speed modifier; 0.
    int GetStateAnimDuration(int nState) const;
    // Action moment x 100 / speed modifier; 0.
    int GetStateActionMoment(int nState) const;
    // The percent; 100.
    int GetStateAnimSpeedModifier(int nState) const;
    // Values below 1 are refused (false), as is a missing state.
    bool SetStateAnimSpeedModifier(int nState, int nPercent);
    bool IsStateLooping(int nState) const;
    bool IsStateTerrainDecal(int nState) const;
    int GetStateSortKey(int nState) const;
    // (0, 0).
    void GetStateSize(int nState, int& nWidth, int& nHeight) const;
    // -1.
    int GetStepLength(int nState) const;
    // (-1, -1, -1).
    ZUB::Point GetStepVector(int nState) const;
    // Zeros; the state is returned.
    const State* GetStateBoundingBox(int nState, ZUB::Point& min, ZUB::Point& max) const;
    const State* GetStateBSphere(int nState, ZUB::Point& center, int& nRadius) const;
    // The inherited-state sound for an inherited state that has one, else
    // the sound of the state found without local geometry; empty.
    ZUB::InternedStr GetStateSound(int nState) const;
    // Own; 0.
    uint32_t GetStateFlags(int nState) const;
    StateRenderData* GetStateRenderData(int nState, bool bOwn) const;
    // Replaces (deleting) the render data of the state GetState(nState,
    // bOwn) gives; nothing without one.
    void SetStateRenderData(int nState, StateRenderData* pData, bool bOwn);
    // The parent entity of an inherited state's level, else null.
    const Entity* GetStateOwner(int nState) const;

    // Components (own). Out of range: null names, 0 numbers.
    int GetComponentCount(int nState) const;
    const char* GetComponentName(int nState, int nComponent) const;
    int GetComponentLodDistance(int nState, int nComponent) const;
    int GetComponentLodIndex(int nState, int nComponent) const;
    int GetComponentFileCount(int nState, int nComponent) const;
    ZUB::InternedStr GetComponentMaterialId(int nState, int nComponent, int nMaterial) const;
    const char* GetComponentMaterialFile(int nState, int nComponent, int nMaterial) const;

    // Surfaces (own). A missing state, a type outside 0..22 or an index
    // outside the list gives no surfaces (GetSurface: a zero surface with
    // three points without height).
    int GetSurfaceCount(int nState, int nType) const;
    Surface GetSurface(int nState, int nType, int nIndex) const;
    const Surface* GetSurfaces(int nState, int nType) const;
    int GetSurfaceHash(int nState, int nType) const;
    // Unchanged when the state does not exist.
    void GetStateSurfacesBox(int nState, ZUB::Box& out) const;
    int GetStateSurfacesRadius(int nState) const;
    int GetOccluderCount(int nState) const;
    const std::vector<CollisionBox>* GetStateCollision(int nState) const;
    const std::vector<CollisionSphere>* GetStateCollisionSpheres(int nState) const;
    // Some state declared a surface of a type in the mask.
    bool HasSurfaceTypes(uint32_t nMask) const { return (m_nSurfaceTypeMask & nMask) != 0; }
    bool HasSurfaces() const { return !m_SurfacesBox.IsEmpty(); }
    // The 2-D rectangle around the points of that type's surfaces grown by
    // the margin, as (min x, min y), (min x, max y), (max x, max y),
    // (max x, min y) with z 0; empty when there are none.
    void GetSurfacesConvexBounds(int nType, int nState, int nMargin, std::vector<ZUB::Point>& out) const;
    // The union of the own states' surfaces boxes.
    const ZUB::Box& GetSurfacesBox() const { return m_SurfacesBox; }
    // The largest bounding-sphere reach (centre length + radius) of the own
    // states.
    int GetMaxReach() const { return m_nMaxReach; }

    // Spots. Missing spots answer: null record, empty names, (0, 0, 0),
    // angle and rotation 0, scale 100, the identity matrix, type -1.
    const Spot* GetSpot(int nSpot) const;
    ZUB::InternedStr GetSpotName(int nSpot) const;
    ZUB::InternedStr GetSpotBone(int nSpot) const;
    ZUB::Point GetSpotPos(int nSpot) const;
    int GetSpotAngle(int nSpot) const;
    int GetSpotRotation(int nSpot) const;
    int GetSpotScale(int nSpot) const;
    // Always (0, 0, 4096).
    ZUB::Point GetSpotAxis(int nSpot) const;
    void GetSpotMatrix(int nSpot, float (&out)[16]) const;
    int GetSpotTypeOf(int nSpot) const;
    // The spots of a type in a state as [begin, end): (0, 0) without the
    // state, (-1, -1) for a state without spots, an empty range for a type
    // the state lacks; inherited states add level x 2000. A state the
    // level's parent inherits itself cannot be addressed: (-1, -1),
    // reported.
    void GetSpotRange(int nState, int nSpotType, int& nBegin, int& nEnd) const;
    void GetAllSpotsRange(int nState, int& nBegin, int& nEnd) const;
    void GetEntitySpotRange(int& nBegin, int& nEnd) const;
    int GetSpotCount() const { return static_cast<int>(m_Spots.size()); }
    // Logs "Invalid spot accessed for entity %s" the first time per entity.
    void ReportInvalidSpot() const;

    // Moments (state found without local geometry).
    const Moment* GetMoments(int nState, int& nCount) const;
    int GetMomentCount(int nState) const;
    // False for a missing state or index.
    bool GetMoment(int nState, int nIndex, ZUB::InternedStr& type, int& nTime) const;
    int CountMomentsOfType(int nState, ZUB::InternedStr type) const;
    // The skip-th moment (of the filter's type; any with an empty filter)
    // from time t onward (or backward), wrapping in looping states. The
    // result's time is the time until (since) it; {empty, -1, empty} and
    // index -1 when there is none.
    Moment FindMoment(int nTime, int nState, bool bBackward, int nSkip, ZUB::InternedStr filter,
                      int* pIndex = nullptr) const;
    Moment FindNthMoment(int nTime, int nState, bool bBackward, int nSkip) const;
    ZUB::InternedStr FindMomentType(int nTime, int nState, bool bBackward, int nSkip) const;
    int FindMomentTime(int nTime, int nState, bool bBackward, int nSkip, ZUB::InternedStr filter) const;

    // The record as loaded.
    int GetOwnStateCount() const { return m_nOwnStates; }
    int GetTotalStateCount() const { return m_nTotalStates; }
    int GetHiddenStateCount() const { return m_nHiddenStates; }
    bool HasStateTable() const { return !m_StateTable.empty(); }
    const std::vector<int32_t>& GetStateTable() const { return m_StateTable; }
    // Level 1..3: the parent and the hidden state that draws its states;
    // null when the level is unused.
    const Entity* GetInheritParent(int nLevel) const;
    const State* GetInheritMeshState(int nLevel) const;
    bool IsLinked() const { return m_bLinked; }
    bool HasOccluders() const { return m_bHasOccluders; }
    uint32_t GetSurfaceTypeMask() const { return m_nSurfaceTypeMask; }

    // Values the renderer keeps per entity: the billboard index (-1 none),
    // the texture-streaming object flag and priority, and the last state
    // found with loaded render data (-1 none).
    int GetBillboardIndex() const { return m_nBillboardIndex; }
    void SetBillboardIndex(int n) { m_nBillboardIndex = n; }
    uint8_t GetDTObjectFlag() const { return m_bDTObject; }
    void SetDTObjectFlag(uint8_t b) { m_bDTObject = b; }
    int GetDTPriority() const { return m_nDTPriority; }
    void SetDTPriority(int n) { m_nDTPriority = n; }
    int GetLastRenderDataState() const { return m_nLastRenderDataState; }
    void SetLastRenderDataState(int n) { m_nLastRenderDataState = n; }

private:
    friend class EntityBuilder;

    struct InheritLevel {
        Entity* m_pParent = nullptr;
        State* m_pMeshState = nullptr;
        std::string m_ParentName;
    };

    // The state for spot lookups and the level (0 for own) it was reached
    // through, with the range preset to (0, 0); null when missing, or with
    // the range (-1, -1) when the level's parent inherits it itself (then
    // reported).
    const State* SpotState(int nState, int& nLevel, int& nBegin, int& nEnd) const;

    ZUB::InternedStr m_Name = EmptyName();
    ZUB::InternedStr m_SoundName = EmptyName();
    std::string m_Path;
    std::unique_ptr<State> m_pDefaultState;
    std::vector<State> m_States; // own states, then the hidden states
    int m_nOwnStates = 0;
    int m_nTotalStates = 0;
    int m_nHiddenStates = 0;
    std::vector<int32_t> m_StateTable;
    std::vector<Spot> m_Spots;
    ZUB::Box m_SurfacesBox{ZUB::Point(0, 0), ZUB::Point(0, 0)};
    int32_t m_nMaxReach = 0;
    int32_t m_nBillboardIndex = -1;
    uint8_t m_bDTObject = 0;
    int32_t m_nDTPriority = 0;
    bool m_bLinked = false;
    bool m_bLinking = false;
    bool m_bHasOccluders = false;
    int32_t m_nLastRenderDataState = -1;
    uint32_t m_nSurfaceTypeMask = 0;
    int32_t m_nShadowBias = 0;
    std::unordered_map<int, ZUB::InternedStr> m_InheritedStateSounds;
    InheritLevel m_Levels[kMaxInheritLevels];
};

// Entity names to file paths, in byte-wise order of the names.
struct InternedStrByteLess {
    bool operator()(const ZUB::InternedStr& a, const ZUB::InternedStr& b) const;
};
using EntityList = std::map<ZUB::InternedStr, std::string, InternedStrByteLess>;

// The program's entities and the registries of state names and spot types.
class EntityManager {
public:
    static constexpr const char* kFallbackFile = "Common/ui/system/erroranimatedmesh/error.ent.xml";

    // Adds every "*.ent.xml" below the folder (names compared regardless of
    // case; folders beginning with '.' skipped) as name -> path; a later
    // file of the same name replaces an earlier one.
    static void ScanFolder(EntityList& list, const char* szFolder);
    // Forgets the loaded entities (without destroying them) and the state
    // names, registers "idle" = 0 and "walk" = 1, takes the list and returns
    // the loading task: one entity per Step, then Done (Finish) loads the
    // fallback entity, links every entity, sets the scripts' es* and sp*
    // constants and frees the list.
    static ZUB::IProgressiveLoad* Init(const EntityList& list);
    // Loads one file under a name unless the name is already loaded.
    static void LoadEntity(ZUB::InternedStr name, const char* szPath);
    // Destroys every entity and empties the registries.
    static void Done();

    // The largest reach and surfaces reach over all entities, and the union
    // of their surfaces boxes: the renderer's picking and the map's searches
    // widen their boxes by them.
    static int GetMaxReach();
    static int GetMaxSurfaceReach();
    static const ZUB::Box& GetSurfacesBoxUnion();
};

// Null for an empty or unknown name.
Entity* FindEntity(ZUB::InternedStr name);
Entity* FindEntity(const char* szName);
Entity* GetFallbackEntity();
// The loaded entity names in load order (the fallback entity not among
// them); empty out of range.
int GetEntityCount();
ZUB::InternedStr GetEntityNameAt(int nIndex);
// "--invalid state--" out of range.
const char* GetStateName(int nState);
// Exact comparison; -1 for an unknown name.
int GetStateIndex(const char* szName);
int GetIdleState();
int GetStateCount();
// 0x100000 + n, or -1.
int GetSpotType(ZUB::InternedStr name);
// Empty outside the registry.
ZUB::InternedStr GetSpotTypeName(int nSpotType);
int GetSpotTypeCount();
// The type of "origin" (any case); -1 before loading.
int GetOriginSpotType();
bool ReloadEntityStateMoments(ZUB::InternedStr entity, ZUB::InternedStr state);
// const[prefix .. name] = base + index for every name (first character
// upper-cased), in the scripts' table "const".
void RegisterNameConstants(const std::vector<ZUB::InternedStr>& names, const char* szPrefix, int nBase);

} // namespace ZOK
