// Entity description files (".ent.xml") and the declarations read from them.
//
// One file describes one entity: its states (idle, walk, attack ...) with
// meshes, materials, levels of detail, animation, moments, spots, surfaces
// and bounding volumes, the mesh descriptions the states may refer to, and
// the entities it inherits states from. EntityPersist reads a file into
// plain declaration records; the entity loader (geEntity.h) turns them into
// the runtime entity.
//
// The reader is flat: it does not check nesting. Three flags (in state, in
// mesh description, in level of detail) are set when such an element opens
// and cleared when an element of the same name closes. A declaration goes,
// in this order of precedence, to the current level of detail of the
// current mesh description (only mesh and material), the current mesh
// description, the current state, or else the entity level, whose
// declaration becomes the entity's default state. Unknown elements and
// attributes are skipped, missing numbers keep their defaults.
//
// Damaged input never makes the reader read or write out of range:
// - A state or mesh description without an "id" declares nothing, and
//   everything inside it is skipped. A bsphere, collision_sphere or
//   collision_box without a "value" declares nothing.
// - At most three inherit elements count; further ones are skipped (logged
//   on "ZOK_Entity").
// - Number lists ("1,2,3") are read like scanf's "%d,%d,%d": reading stops
//   at the first component that is not a number, components not read keep
//   their previous value, values beyond 32 bits saturate.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ZUB/core/crPoint.h"
#include "ZUB/core/crString.h"
#include "ZUB/core/crXml.h"

namespace ZOK {

// Surface types: the index is also the bit of the scripts' as* masks.
enum SurfaceType : int {
    kSurfTerrain = 0,
    kSurfCollision = 1,
    kSurfBuild = 2,
    kSurfClearRoad = 3,
    kSurfHeight = 4,
    kSurfGate = 5,
    kSurfService = 6,
    kSurfOccluder = 7,
    kSurfSelection = 8,
    kSurfBlockPass = 10,
    kSurfWalk = 11,
    kSurfSail = 12,
    kSurfRoad = 13,
    kSurfaceTypeCount = 23,
};

// The interned name of a type 0..22 ("terrain", "build" ...; the empty name
// for unnamed types and out of range).
ZUB::InternedStr GetSurfaceTypeName(int nType);
// The first of the 23 entries whose name equals szName regardless of case;
// false when none does (the empty name finds the first unnamed entry, 9).
bool FindSurfaceType(const char* szName, int& nOut);

// Override bits of a state declaration: what the state sets itself instead
// of taking it from its mesh description.
enum : uint32_t {
    kOverrideMesh = 0x01,
    kOverrideMaterial = 0x02,
    kOverrideNoShadow = 0x04,
    kOverrideBSphere = 0x08,
    kOverrideBox = 0x10,
    kOverrideAttach = 0x20,
    kOverrideSurface = 0x40,
    kOverrideSurfaceHash = 0x80,
};

struct EntityMaterialDecl {
    std::string m_Id;
    std::string m_File;
};

struct EntityLodDecl {
    int32_t m_nIndex = 0;
    std::string m_Mesh;
    std::vector<EntityMaterialDecl> m_Materials;
    int32_t m_nDistance = 0;
};

// A spot ("attach" element). The name is normalised ("HEAD" -> "Head").
struct EntityAttachInfo {
    std::string m_Name;
    std::string m_Bone;
    int32_t m_nX = 0, m_nY = 0, m_nZ = 0;
    int32_t m_nAngle = 0;
    float m_fAxisX = 1.0f, m_fAxisY = 0.0f, m_fAxisZ = 0.0f;
    float m_fRotation = 0.0f; // degrees
    int32_t m_nScale = 100;   // percent
};

struct EntitySurfaceDecl {
    std::vector<ZUB::Point> m_Points;
    int32_t m_nType = 0;
    std::string m_Name;
};

struct EntityMomentDecl {
    std::string m_Id;
    int32_t m_nTime = 0;
};

struct EntityInheritDecl {
    std::string m_Entity;
    std::string m_MeshRef;
};

struct EntityCollisionSphere {
    int32_t m_nX = 0, m_nY = 0, m_nZ = ZUB::kNoZ, m_nRadius = 0;
};

// Centre, then the three edge vectors.
struct EntityCollisionBox {
    ZUB::Point m_Points[4];
};

// What a state declaration and a mesh description both carry.
struct EntityGeometryDecl {
    std::string m_Mesh;
    std::vector<EntityMaterialDecl> m_Materials;
    bool m_bNoShadow = false;
    int32_t m_BSphere[4] = {0, 0, 0, 0}; // x, y, z, radius
    int32_t m_BoxMin[3] = {0, 0, 0};
    int32_t m_BoxMax[3] = {0, 0, 0};
    std::vector<EntityLodDecl> m_Lods;
    std::vector<EntityAttachInfo> m_Spots;
    std::vector<EntitySurfaceDecl> m_Surfaces;
    int32_t m_SurfaceHashes[kSurfaceTypeCount] = {};
};

struct EntityMeshDesc : EntityGeometryDecl {
    std::string m_Id;
    std::vector<EntityCollisionSphere> m_CollisionSpheres;
    std::vector<EntityCollisionBox> m_CollisionBoxes;
};

struct EntityStateDecl : EntityGeometryDecl {
    std::string m_Name;
    std::string m_MeshRef;
    std::string m_Anim;
    bool m_bTerrainDecal = false;
    bool m_bLooping = false;
    int32_t m_nStepLength = 0;
    int32_t m_StepVector[3] = {0, 0, 0};
    int32_t m_nAnimDuration = 0;
    int32_t m_nActionMoment = -1;
    int32_t m_nWidth = 0, m_nHeight = 0;
    int32_t m_nSortKey = 0;
    std::vector<EntityMomentDecl> m_Moments;
    uint32_t m_nOverrides = 0;
};

// The reader of one file. After a parse the declarations are complete; the
// hidden "_mesh" states of the inherit declarations are appended by the
// loader, not here.
class EntityPersist : public ZUB::IXmlReader {
public:
    static constexpr int kMaxInherits = 3;

    ZUB::ErrorCategory OnElementStart(ZUB::IXmlElement* pElement) override;
    ZUB::ErrorCategory OnElementEnd(ZUB::IXmlElement* pElement) override;

    // The "path" of the last "entity" element: the resource folder.
    std::string m_ResourcePath;
    // Declarations outside any state.
    EntityStateDecl m_EntityLevel;
    std::vector<EntityStateDecl> m_States;
    std::vector<EntityMeshDesc> m_MeshDescs;
    std::vector<EntityInheritDecl> m_Inherits;

private:
    // The target of declarations that go to a state (or the entity level).
    EntityStateDecl& StateTarget();
    // The current mesh description while inside one, else null.
    EntityMeshDesc* MeshTarget();
    // The geometry target: the mesh description, else the state, with the
    // override bit set on a state.
    EntityGeometryDecl& GeometryTarget(uint32_t nOverride);
    void ReadAttach(ZUB::IXmlElement* pElement);
    void ReadSurfaceStart(ZUB::IXmlElement* pElement);

    bool m_bInState = false;
    bool m_bInMeshDesc = false;
    bool m_bInLod = false;
    // Depth of elements skipped inside a state or mesh description that
    // lacks its "id".
    int m_nSkipDepth = 0;
    // The surface being read; a surf element without a type keeps the type
    // and points of the previous one.
    EntitySurfaceDecl m_Surface;
};

// Opens the file through the file system and parses it into the reader;
// false when it is missing, cannot be read or does not parse (the reason is
// logged on "ZOK_Entity").
bool LoadEntityFile(const char* szPath, EntityPersist& reader);

// The list readers of the format, exposed for the tests: up to nCount
// comma-separated integers into pOut (components not read keep their
// value); the number read.
int ReadIntList(const char* szText, int32_t* pOut, int nCount);
int ReadFloatList(const char* szText, float* pOut, int nCount);
// "x,y[,z];x,y[,z];..." into points; z is kNoZ unless the entry has a
// third component. Empty entries are skipped.
void ReadPointList(const char* szText, std::vector<ZUB::Point>& out);

} // namespace ZOK
