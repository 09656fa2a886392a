// Entity state render data: for each state of an entity, on first request,
// the loaded meshes and materials per level of detail and the state's
// animation. Game render objects read it; a state whose description cannot
// be loaded gets the error render data (a fixed mesh that stands out)
// instead of staying empty.
//
// Two state records matter for a state s of entity e: the render record
// (e.GetState(s, true): e's own record, or its hidden record of the
// inheritance level for an inherited state) gives the levels of detail;
// the source record (e.GetState(s, false)) gives the animation. For an own
// state they are one record.
//
// Loaders go by the file's extension without regard to case: meshes
// "smsh", "skmsh", "vmsh" and "gr2" (other kinds are reported as unknown),
// animations "skanm", "vanm" and "gr2".
//
// Threads: none of its own; callers serialise as for the mesh caches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ZAD/mesh/reMesh.h"
#include "ZOK/objects/geEntity.h"
#include "ZUB/core/crString.h"

namespace ZAD {

class Material;

extern const char* const kErrorStaticMesh;
extern const char* const kErrorStaticMaterial;
extern const char* const kErrorAnimatedMesh;
extern const char* const kErrorAnimatedMaterial;
extern const char* const kErrorAnimatedAnim;

class StateRenderData : public ZOK::Entity::StateRenderData {
public:
    struct MaterialEntry {
        ZUB::InternedStr m_Name;
        ZUB::RCPtr<Material> m_pMaterial;
    };
    struct LodRow {
        int32_t m_nCap = 0;
        ZUB::RCPtr<IMesh> m_pMesh;
        std::vector<MaterialEntry> m_Materials;
        int32_t m_nStartDistance = 0;
    };

    ~StateRenderData() override;

    bool IsErrorState() const override { return m_bError != 0; }
    int GetTriangleCount() const override;
    int GetVertexCount() const override;

    // Drops the state's data (releasing meshes and materials the caches
    // alone still hold when asked); the next request builds it again.
    static void Invalidate(ZOK::Entity& e, int nState, bool bReleaseMeshes, bool bReleaseMaterials);

    std::vector<LodRow> m_Lods;
    int32_t m_nLodCount = 0;
    ZUB::RCPtr<IRenderAnim> m_pAnim;
    uint8_t m_bError = 0;
    uint8_t m_bInheritedError = 0;
};

// The state's render data, built on first use; null for a state the entity
// does not define. bMessages switches two diagnostics on.
StateRenderData* GetStateRenderData(ZOK::Entity& e, int nState, bool bMessages);
// Both records carry data; never builds.
bool IsStateRenderDataLoaded(ZOK::Entity& e, int nState);
bool IsErrorState(ZOK::Entity& e, int nState);
// Every state of every entity, in the registry's order.
void PrecacheAllEntities();
void ReleaseAllStateRenderData();
// Names the entity and state whose files load next, for the loaders'
// messages; a queued load names its own before it runs.
void SetStateLoadContext(const ZOK::Entity& e, int nState);
// Logs that a file of the current entity and state could not be loaded.
void ReportStateFileMissing(const char* szWhat, const char* szFile);
// By extension; false with out unchanged for an unknown one.
bool LoadStateMesh(const char* szName, ZUB::RCPtr<IMesh>& out, int32_t nCopies, bool bAllowCopies);
bool LoadStateAnim(IMesh* pMesh, ZUB::RCPtr<IRenderAnim>& out, const char* szName);
StateRenderData* MakeErrorRenderData(bool bAnimated);

// What an entity's classes say about its rendering, collected over every
// class once per run before the first render data is built: a class
// inheriting from "CDTObject" marks its entity (the mark is only ever set);
// the class's "dtm_priority_modifier" (1000 when -1) becomes the entity's
// priority value, which its materials take in thousandths as their
// priority scale. Entities no class names answer unmarked with 1000.
struct EntityClassProperties {
    bool m_bCDTObject = false;
    int32_t m_nPriority = 1000;
};
void CollectEntityClassProperties();
EntityClassProperties GetEntityClassProperties(const ZOK::Entity* pEntity);
// Forgets what was collected (engine shutdown, tests): the next build
// collects again.
void ResetEntityClassProperties();

// The mesh statistics report: a path (relative, below the per-user folder)
// switches it on, null or empty off; both drop the rows and zero the
// totals. Rows are added only while it is on. Writing it (while on) appends
// the "Total" row and writes one comma-separated line per row under a
// header, then empties the rows and switches the report off; a file that
// cannot be opened, or a path that is absolute or holds "..", writes
// nothing and keeps the report on with its rows.
void EnableMeshReport(const char* szPath);
void AddMeshReportRow(int32_t nVertices, int32_t nIndices, const char* szName, int32_t nSubMeshes, float fVolume);
void WriteMeshReport();
bool IsMeshReportOn();
// Where the report goes ("" while it is off or the path is refused).
std::string GetMeshReportFile();

} // namespace ZAD
