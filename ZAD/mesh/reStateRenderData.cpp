/*
 * Builds and keeps the meshes, materials and animation that draw an entity state, and puts error
 * data in place when a build fails. GetStateRenderData returns what the state's records hold or
 * fills them through precache quants; the mesh and animation loaders pick a module by file
 * extension. For an inherited state the rows come from the render record and the animation from
 * the source record. Messages name the entity and state given to SetStateLoadContext, so that call
 * comes before the loaders. Class properties, gathered once, and an optional mesh report are kept
 * beside this.
 */
#include "ZAD/mesh/reStateRenderData.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "ZAD/mesh/reGrannyCore.h"
#include "ZAD/mesh/rePrecache.h"
#include "ZAD/mesh/reSkinMeshObj.h"
#include "ZAD/mesh/reStaticMesh.h"
#include "ZAD/mesh/reVertexMesh.h"
#include "ZAD/shaders/reMaterial.h"
#include "ZOK/lua/luaClasses.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZUB/core/crSystem.h"

namespace ZAD {

const char* const kErrorStaticMesh = "Common/ui/system/ErrorStaticMesh/mesh.m.gr2";
const char* const kErrorStaticMaterial = "Common/ui/system/ErrorStaticMesh/mesh.mtl.xml";
const char* const kErrorAnimatedMesh = "Common/ui/system/erroranimatedmesh/mesh.m.gr2";
const char* const kErrorAnimatedMaterial = "Common/ui/system/erroranimatedmesh/mesh.mtl.xml";
const char* const kErrorAnimatedAnim = "Common/ui/system/erroranimatedmesh/anim.a.gr2";

namespace {

ZUB::DebugCategory g_dcEntityPrecache(5, "EntityPrecacheDbg");

// The build under way, for the loaders' messages.
std::string g_ContextEntity, g_ContextState;

// Takes the text after the last dot of the whole path: "a.b/mesh.GR2" gives "GR2", a trailing dot
// gives an empty string, and a null name or one without a dot gives null. Letter case is left to
// the callers' comparisons.
const char* Extension(const char* szName)
{
    const char* p = szName ? std::strrchr(szName, '.') : nullptr;
    return p ? p + 1 : nullptr;
}

// The range is tested first, so IsValidState is not asked about a negative or too large index.
bool Defines(const ZOK::Entity& e, int s) { return s >= 0 && s < ZOK::GetStateCount() && e.IsValidState(s); }

// A missing cache or an empty file name gives null, which callers must expect.
ZUB::RCPtr<Material> LoadMaterial(const std::string& file)
{
    MaterialCache* pCache = GetMaterialCache();
    return pCache && !file.empty() ? pCache->GetMaterial(file.c_str()) : nullptr;
}

// Levels of detail from the render record, then the animation named by the
// source record, as precache quants: every material, then every mesh, then
// the shaders of every material, then the animation. A quant that is
// queued counts as done; the first failure fails the build.
bool BuildStateLods(StateRenderData& d, const QuantTarget& t, const ZOK::Entity::State* pRender,
                    const ZOK::Entity::State* pSource, bool bIdle)
{
    // A null render record gives no rows, which is how the source data of an inherited state gets
    // its animation alone.
    const size_t nRows = pRender ? std::min(d.m_Lods.size(), pRender->m_Components.size()) : 0;
    for (size_t k = 0; k < nRows; ++k) {
        const ZOK::Entity::Component& c = pRender->m_Components[k];
        // The entries go in with null materials before the row's quants are made, so the slot that
        // k and j name exists when a quant runs.
        for (const ZOK::Entity::Material& m : c.m_Materials)
            d.m_Lods[k].m_Materials.push_back({m.m_Id, nullptr});
        for (size_t j = 0; j < c.m_Materials.size(); ++j)
            if (!RunOrQueuePrecacheQuant(MakeMaterialQuant(t, c.m_Materials[j].m_File.c_str(), int(k), int(j))))
                return false;
    }
    for (size_t k = 0; k < nRows; ++k) {
        const ZOK::Entity::Component& c = pRender->m_Components[k];
        if (!c.m_MeshFile.empty() && !RunOrQueuePrecacheQuant(MakeMeshQuant(t, c.m_MeshFile.c_str(), int(k), bIdle)))
            return false;
    }
    for (size_t k = 0; k < nRows; ++k)
        for (size_t j = 0; j < d.m_Lods[k].m_Materials.size(); ++j)
            if (!RunOrQueuePrecacheQuant(MakeShaderQuant(t, int(k), int(j))))
                return false;
    // An empty animation name is no failure; the build then succeeds without an animation.
    if (pSource && !pSource->m_AnimFile.empty())
        return RunOrQueuePrecacheQuant(MakeAnimQuant(t, pSource->m_AnimFile.c_str()));
    return true;
}

// Makes one row per component, with its LOD index and distance but no mesh or materials yet.
// BuildStateLods relies on row k matching component k.
StateRenderData* NewWithRows(const ZOK::Entity::State* pRender)
{
    auto* p = new StateRenderData();
    if (pRender) {
        for (const ZOK::Entity::Component& c : pRender->m_Components) {
            StateRenderData::LodRow row;
            row.m_nCap = c.m_nLodIndex;
            row.m_nStartDistance = c.m_nDistance;
            p->m_Lods.push_back(row);
        }
    }
    p->m_nLodCount = int32_t(p->m_Lods.size());
    return p;
}

} // namespace

StateRenderData::~StateRenderData() = default;

// Counts the first row's mesh, and gives 0 when there are no rows or that mesh is not loaded.
int StateRenderData::GetTriangleCount() const
{
    return !m_Lods.empty() && m_Lods[0].m_pMesh ? m_Lods[0].m_pMesh->GetTriangleCount() : 0;
}

int StateRenderData::GetVertexCount() const
{
    return !m_Lods.empty() && m_Lods[0].m_pMesh ? m_Lods[0].m_pMesh->GetVertexCount() : 0;
}

// The names are copied, so later messages do not depend on the entity's own strings. An empty
// sub-name becomes "default", which matters because GetStateRenderData tests the first character
// of g_ContextState.
void SetStateLoadContext(const ZOK::Entity& e, int nState)
{
    g_ContextEntity = e.GetName().c_str();
    const char* szSub = e.GetStateSubName(nState);
    g_ContextState = szSub && *szSub ? szSub : "default";
}

void ReportStateFileMissing(const char* szWhat, const char* szFile)
{
    ZUB_LOG_ERROR(g_dcEntityPrecache, "Entity '%s': %s file '%s' for state '%s' could not be loaded",
                  g_ContextEntity.c_str(), szWhat, szFile ? szFile : "", g_ContextState.c_str());
}

// The extension, in any letter case, picks the module that loads the file. When a known type
// yields no mesh the failure is logged here, so callers need not log it again.
bool LoadStateMesh(const char* szName, ZUB::RCPtr<IMesh>& out, int32_t nCopies, bool bAllowCopies)
{
    const char* szExt = Extension(szName);
    if (!szExt) {
        ZUB_LOG_ERROR(g_dcEntityPrecache, "Entity '%s': mesh file '%s' for state '%s' has no extension!",
                      g_ContextEntity.c_str(), szName ? szName : "", g_ContextState.c_str());
        return false;
    }
    bool bKnown = true;
    // Static meshes get nCopies only with bAllowCopies: a request for 8 without it loads 1, while
    // a .gr2 mesh still gets 8.
    if (strcasecmp(szExt, "smsh") == 0)
        out = StaticMeshFactory::GetMeshInstanced(bAllowCopies ? nCopies : 1, szName);
    // ".gr2" meshes take the copies whatever the state.
    else if (strcasecmp(szExt, "gr2") == 0)
        out = Granny::LoadMesh(szName, nCopies);
    else if (strcasecmp(szExt, "skmsh") == 0 || strcasecmp(szExt, "vmsh") == 0)
        out = strcasecmp(szExt, "vmsh") == 0 ? VertexMeshFactory::GetMesh(szName) : SkinMeshFactory::GetMesh(szName);
    else
        bKnown = false;
    if (bKnown) {
        if (!out)
            ReportStateFileMissing("mesh", szName);
        return bool(out);
    }
    ZUB_LOG_ERROR(g_dcEntityPrecache, "Entity '%s': mesh file '%s' for state '%s' has unknown extension!",
                  g_ContextEntity.c_str(), szName, g_ContextState.c_str());
    return bool(out);
}

// The output is cleared first, so an early return cannot leave the previous animation in it.
// Vertex animations are looked up with the mesh as well as the name, so the mesh should be loaded
// before this call.
bool LoadStateAnim(IMesh* pMesh, ZUB::RCPtr<IRenderAnim>& out, const char* szName)
{
    out = nullptr;
    const char* szExt = Extension(szName);
    if (!szExt) {
        ZUB_LOG_ERROR(g_dcEntityPrecache, "Entity '%s': animation name '%s' for state '%s' has no extention!",
                      g_ContextEntity.c_str(), szName ? szName : "", g_ContextState.c_str());
        return false;
    }
    if (strcasecmp(szExt, "skanm") == 0) {
        out = SkinMeshFactory::GetAnim(szName);
    } else if (strcasecmp(szExt, "vanm") == 0) {
        out = VertexMeshFactory::GetAnim(pMesh, szName);
    } else if (strcasecmp(szExt, "gr2") == 0) {
        out = Granny::GetAnim(szName);
    } else {
        ZUB_LOG_ERROR(g_dcEntityPrecache, "Entity '%s': animation file '%s' for state '%s' has unknown extension!",
                      g_ContextEntity.c_str(), szName, g_ContextState.c_str());
        return false;
    }
    if (!out)
        ReportStateFileMissing("animation", szName);
    // Without a mesh there is nothing to match against and the animation is accepted as it is.
    if (out && pMesh && !out->IsCompatible(pMesh)) {
        ZUB_LOG_ERROR(g_dcEntityPrecache, "Entity '%s': animation '%s' don't match its mesh!", g_ContextEntity.c_str(),
                      szName);
        return false;
    }
    return bool(out);
}

// Makes one row with a mesh and a material, plus an animation when bAnimated is set. The loaders'
// results are not tested: if the error files fail too, the pointers stay null and m_bError still
// marks the data. The caller has to store the new object on a state record.
StateRenderData* MakeErrorRenderData(bool bAnimated)
{
    auto* p = new StateRenderData();
    p->m_Lods.resize(1);
    p->m_nLodCount = 1;
    p->m_bError = 1;
    LoadStateMesh(bAnimated ? kErrorAnimatedMesh : kErrorStaticMesh, p->m_Lods[0].m_pMesh, 1, false);
    StateRenderData::MaterialEntry entry{ZUB::InternedStr(""),
                                         LoadMaterial(bAnimated ? kErrorAnimatedMaterial : kErrorStaticMaterial)};
    if (entry.m_pMaterial)
        entry.m_pMaterial->SetPriorityScale(1.0f);
    p->m_Lods[0].m_Materials.push_back(entry);
    if (bAnimated)
        LoadStateAnim(p->m_Lods[0].m_pMesh.Get(), p->m_pAnim, kErrorAnimatedAnim);
    return p;
}

// Returns null only for a state the entity does not define; otherwise existing, new or error data,
// which stays on a state record and is not the caller's to delete. bMessages controls the two
// messages about meshes and animations that do not fit together, not those of the loaders.
StateRenderData* GetStateRenderData(ZOK::Entity& e, int s, bool bMessages)
{
    if (!Defines(e, s))
        return nullptr;
    ZOK::Entity::State* pRenderState = e.GetState(s, true);
    ZOK::Entity::State* pSourceState = e.GetState(s, false);
    auto* r = pRenderState ? static_cast<StateRenderData*>(pRenderState->m_pRenderData.get()) : nullptr;
    auto* src = pSourceState ? static_cast<StateRenderData*>(pSourceState->m_pRenderData.get()) : nullptr;
    // With both records filled nothing is built. The same object in both is returned as it is;
    // otherwise the render data takes over the source's animation first, so that the caller gets
    // the one belonging to the state it asked for.
    if (r && src) {
        if (r == src)
            return r;
        if (src->m_bInheritedError)
            return src;
        r->m_pAnim = src->m_pAnim;
        return r;
    }
    // Reached when something has to be built; a call answered above leaves the load context
    // unchanged.
    CollectEntityClassProperties();
    SetStateLoadContext(e, s);
    const bool bInherited = e.IsStateInherited(s);
    bool bOk = true;
    if (!r) {
        r = NewWithRows(pRenderState);
        // Stored first: queued quants find their data on the record.
        e.SetStateRenderData(s, r, true);
        // For an inherited state the animation is left out here and built into the source record's
        // own data below.
        if (!BuildStateLods(*r, QuantTarget{&e, s, true, r}, pRenderState, bInherited ? nullptr : pSourceState,
                            s == ZOK::GetIdleState())) {
            // The record gives up the failed data, so r is cleared with it and must not be used
            // again.
            e.SetStateRenderData(s, nullptr, true);
            r = nullptr;
            bOk = false;
        }
    }
    if (bInherited && !src) {
        // This data has no rows; it carries the state's own animation beside the meshes of the
        // render record. If the render build failed it is dropped without being built.
        src = new StateRenderData();
        e.SetStateRenderData(s, src, false);
        if (!bOk || !BuildStateLods(*src, QuantTarget{&e, s, false, src}, nullptr, pSourceState, false)) {
            e.SetStateRenderData(s, nullptr, false);
            src = nullptr;
            bOk = false;
        }
    }
    // An inherited state needs both halves: the animation is copied to the render data that is
    // returned, and a missing half fails the build.
    if (bInherited) {
        if (r && src)
            r->m_pAnim = src->m_pAnim;
        else
            bOk = false;
    }
    // Remembered for the failure path, where it helps choose between the animated and the static
    // error mesh.
    const bool bNamesAnim = pSourceState && !pSourceState->m_AnimFile.empty();
    bool bAnimMissing = false;
    // A first mesh that is not rigid needs an animation, looked for in the source data when the
    // state is inherited. States whose name starts with an underscore are exempt. This ends in
    // error data even when the files themselves loaded.
    if (r && !r->m_Lods.empty() && r->m_Lods[0].m_pMesh && !r->m_Lods[0].m_pMesh->IsRigid() &&
        !(bInherited ? (src && src->m_pAnim) : bool(r->m_pAnim)) && g_ContextState[0] != '_') {
        bAnimMissing = true;
        if (bMessages)
            ZUB_LOG_ERROR(ZUB::g_dcDebug, "State '%s'/'%s' has no animation and use animated mesh - %sINHERITED!",
                          g_ContextEntity.c_str(), g_ContextState.c_str(), bInherited ? "" : "NOT ");
    }
    // r can be used here without a null test, because the branch that clears it also clears bOk.
    if (!bAnimMissing && bOk) {
        if (!r->m_Lods.empty() && (!r->m_Lods[0].m_pMesh || r->m_Lods[0].m_pMesh->IsRigid()) &&
            (r->m_pAnim || (src && src->m_pAnim))) {
            if (bMessages)
                ZUB_LOG_INFO(g_dcEntityPrecache, "State '%s'/'%s' has static mesh AND animation!!!\n",
                             g_ContextEntity.c_str(), g_ContextState.c_str());
            // Removed from both objects: an animation left in the source data would be copied back
            // into the render data by the next call.
            r->m_pAnim = nullptr;
            if (src)
                src->m_pAnim = nullptr;
        }
        return r;
    }
    StateRenderData* pError = MakeErrorRenderData(bNamesAnim || bAnimMissing);
    if (bInherited) {
        // When a later call finds this flag on the source record's data it returns that data
        // unchanged, instead of copying its animation into the render data. The error data itself
        // goes to the render record of the state's owner, or to this state's source record when
        // there is no owner.
        pError->m_bInheritedError = 1;
        if (auto* pOwner = const_cast<ZOK::Entity*>(e.GetStateOwner(s)))
            pOwner->SetStateRenderData(s, pError, true);
        else
            e.SetStateRenderData(s, pError, false);
    } else {
        e.SetStateRenderData(s, pError, true);
    }
    return pError;
}

// Looks at both slots without building anything. Error data counts as loaded.
bool IsStateRenderDataLoaded(ZOK::Entity& e, int s)
{
    if (!Defines(e, s))
        return false;
    return e.GetStateRenderData(s, true) && e.GetStateRenderData(s, false);
}

// More than a query: a state without data is built by this call, with the mismatch messages off.
// An undefined state gives false.
bool IsErrorState(ZOK::Entity& e, int s)
{
    StateRenderData* p = GetStateRenderData(e, s, false);
    return p && p->m_bError;
}

// Works on the source record's slot. Static and Granny meshes are offered for release, a Granny
// mesh together with the state's animation, and materials are offered to their cache. The releases
// go through pointers inside the data, so the slot is cleared last.
void StateRenderData::Invalidate(ZOK::Entity& e, int s, bool bReleaseMeshes, bool bReleaseMaterials)
{
    if (!Defines(e, s))
        return;
    auto* p = static_cast<StateRenderData*>(e.GetStateRenderData(s, false));
    if (!p)
        return;
    for (LodRow& row : p->m_Lods) {
        if (bReleaseMeshes && row.m_pMesh && row.m_pMesh->GetType() == kMeshStatic)
            StaticMeshFactory::ReleaseIfUnused(row.m_pMesh);
        else if (bReleaseMeshes && row.m_pMesh && row.m_pMesh->GetType() == kMeshGranny)
            Granny::ReleaseIfUnused(row.m_pMesh, p->m_pAnim);
        if (bReleaseMaterials)
            if (MaterialCache* pCache = GetMaterialCache())
                for (MaterialEntry& m : row.m_Materials)
                    pCache->ReleaseIfOnlyCached(m.m_pMaterial);
    }
    e.SetStateRenderData(s, nullptr, false);
}

// GetNextState(-1) gives the first state and a negative result ends the walk. A state that fails
// gets error data, so the remaining states are still loaded.
void PrecacheAllEntities()
{
    for (int i = 0; i < ZOK::GetEntityCount(); ++i) {
        ZOK::Entity* e = ZOK::FindEntity(ZOK::GetEntityNameAt(i));
        if (!e)
            continue;
        // Decal states are built from the terrain; they have no meshes.
        for (int s = e->GetNextState(-1); s >= 0; s = e->GetNextState(s))
            if (!e->IsStateTerrainDecal(s))
                GetStateRenderData(*e, s, true);
    }
}

// The class properties go too, so the next build enumerates the classes again. Both slots of a
// state are cleared because an inherited state keeps separate data in them.
void ReleaseAllStateRenderData()
{
    ResetEntityClassProperties();
    for (int i = 0; i < ZOK::GetEntityCount(); ++i) {
        ZOK::Entity* e = ZOK::FindEntity(ZOK::GetEntityNameAt(i));
        if (!e)
            continue;
        e->SetStateRenderData(-1, nullptr, true);
        for (int s = e->GetNextState(-1); s >= 0; s = e->GetNextState(s)) {
            e->SetStateRenderData(s, nullptr, false);
            e->SetStateRenderData(s, nullptr, true);
        }
    }
}

// ----------------------------------------------------------------------------------------
// Class properties

namespace {

// The flag is separate from the map because a collection that finds no class with an entity leaves
// the map empty and still counts as done.
struct ClassProperties {
    bool m_bCollected = false;
    std::unordered_map<const ZOK::Entity*, EntityClassProperties> m_Entities;
};

ClassProperties& Properties()
{
    static ClassProperties s_Properties;
    return s_Properties;
}

// Several classes may name the same entity and then share one entry: m_bCDTObject stays true once
// a class sets it, while m_nPriority is that of the class enumerated last. A modifier of -1
// becomes 1000; 250 stays 250.
class CEntityPropertyCollector final : public ZOK::IClassEnum {
public:
    void OnClass(const ZUB::InternedStr* pClass) override
    {
        const ZOK::ObjectClass* pRecord = pClass ? ZOK::FindClass(*pClass) : nullptr;
        if (!pRecord || !pRecord->m_pEntity)
            return;
        static const ZUB::InternedStr s_CDTObject("CDTObject");
        EntityClassProperties& e = Properties().m_Entities[pRecord->m_pEntity];
        if (ZOK::StaticInheritsFrom(*pClass, s_CDTObject))
            e.m_bCDTObject = true;
        e.m_nPriority = pRecord->m_nDtmPriorityModifier == -1 ? 1000 : pRecord->m_nDtmPriorityModifier;
    }
};

} // namespace

// Runs the enumeration once; further calls return at once until ResetEntityClassProperties clears
// the flag.
void CollectEntityClassProperties()
{
    ClassProperties& p = Properties();
    if (p.m_bCollected)
        return;
    p.m_bCollected = true;
    CEntityPropertyCollector collector;
    ZOK::StaticEnumClasses(&collector);
}

// Does not collect by itself: before a collection, or for an entity that no class names, the
// result is the default properties. Using find keeps such lookups from adding entries.
EntityClassProperties GetEntityClassProperties(const ZOK::Entity* pEntity)
{
    const ClassProperties& p = Properties();
    const auto it = p.m_Entities.find(pEntity);
    return it == p.m_Entities.end() ? EntityClassProperties() : it->second;
}

// The map is keyed by entity address, so it has to be cleared before entities are replaced; a new
// entity at an old address would otherwise get the old values.
void ResetEntityClassProperties()
{
    Properties().m_bCollected = false;
    Properties().m_Entities.clear();
}

// ----------------------------------------------------------------------------------------
// Mesh statistics report

namespace {

struct MeshReportRow {
    std::string m_Name;
    int32_t m_nSubMeshes, m_nVertices, m_nIndices;
    float m_fVolume;
};

struct MeshReport {
    bool m_bOn = false;
    std::string m_Path;
    std::vector<MeshReportRow> m_Rows;
    float m_fVolume = 0.0f;
    int32_t m_nRows = 0, m_nIndices = 0, m_nVertices = 0;
};

MeshReport& Report()
{
    static MeshReport s_Report;
    return s_Report;
}

} // namespace

// Starts an empty report, discarding rows not yet written. A null or empty path switches the
// report off.
void EnableMeshReport(const char* szPath)
{
    MeshReport& r = Report();
    r.m_bOn = szPath && *szPath;
    r.m_Path = r.m_bOn ? szPath : "";
    r.m_fVolume = 0.0f;
    r.m_nRows = r.m_nIndices = r.m_nVertices = 0;
    // The rows go with the totals they were counted in.
    r.m_Rows.clear();
}

bool IsMeshReportOn() { return Report().m_bOn; }

// The totals grow with the rows, so WriteMeshReport can add its last line without another pass.
// Rows offered while the report is off are ignored.
void AddMeshReportRow(int32_t nVertices, int32_t nIndices, const char* szName, int32_t nSubMeshes, float fVolume)
{
    MeshReport& r = Report();
    if (!r.m_bOn)
        return;
    r.m_Rows.push_back({szName ? szName : "", nSubMeshes, nVertices, nIndices, fVolume});
    r.m_nVertices += nVertices;
    r.m_nIndices += nIndices;
    ++r.m_nRows;
    r.m_fVolume += fVolume;
}

// An empty result means there is no file to write, because the report is off, the path was refused
// or the user folder is unknown.
std::string GetMeshReportFile()
{
    const MeshReport& r = Report();
    if (!r.m_bOn)
        return "";
    // The configured path stays below the per-user folder: '\\' is read as
    // '/', and an absolute path or a ".." component is refused.
    std::string path = r.m_Path;
    // Done before the tests so that "..\x" is examined as "../x". A colon anywhere is refused,
    // which covers drive letters.
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.empty() || path[0] == '/' || path.find(':') != std::string::npos)
        return "";
    // Whole components are compared: "a/../b" is refused at its second part, while "a/..b" passes.
    // For the last part find returns npos, so min ends it at the path's length and the next start
    // lies past the loop's limit.
    for (size_t nStart = 0; nStart <= path.size();) {
        const size_t nEnd = std::min(path.find('/', nStart), path.size());
        if (path.compare(nStart, nEnd - nStart, "..") == 0)
            return "";
        nStart = nEnd + 1;
    }
    const std::string folder = ZUB::GetAppDataFolder();
    return folder.empty() ? "" : folder + "/" + path;
}

void WriteMeshReport()
{
    MeshReport& r = Report();
    if (!r.m_bOn)
        return;
    const std::string file = GetMeshReportFile();
    // If the path is refused or the file does not open, the report stays on with its rows and a
    // later call can try again.
    FILE* f = file.empty() ? nullptr : std::fopen(file.c_str(), "wt");
    if (!f)
        return;
    // Added once the file is open, so a failed attempt leaves no Total among the rows. It then
    // prints through the same loop as the meshes.
    r.m_Rows.push_back({"Total", 0, r.m_nVertices, r.m_nIndices, r.m_fVolume});
    std::fprintf(f, "Mesh, Sub-meshes, Vertices, Indices, Vertices/Indices, Vertex density, Volume\n");
    // A row with 300 vertices, 600 indices and a volume of 1.5 prints 0.50 for vertices per index
    // and 200.0000 for density.
    for (const MeshReportRow& row : r.m_Rows)
        std::fprintf(f, "%s, %d, %d, %d, %0.2f, %0.4f, %0.2f\n", row.m_Name.c_str(), row.m_nSubMeshes,
                     row.m_nVertices, row.m_nIndices, double(row.m_nVertices) / double(row.m_nIndices),
                     double(row.m_nVertices) / double(row.m_fVolume), double(row.m_fVolume));
    std::fclose(f);
    // Writing ends the report: new rows are ignored until EnableMeshReport is called again, which
    // also resets the totals.
    r.m_Rows.clear();
    r.m_bOn = false;
}

} // namespace ZAD
