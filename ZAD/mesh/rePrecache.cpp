/*
 * Creates the small load jobs that fill an entity state's render data, and runs or queues them.
 * Each maker binds a job to a QuantTarget and notes that target in a file-level variable;
 * RunOrQueuePrecacheQuant then runs the job, or wraps it so that a failure is recorded against the
 * noted target. Jobs of a state build on each other, since the mesh job reads a loaded material
 * and the shader job needs both, so the order of handing them over matters. The two loaders at the
 * end drain the job queue and work through lists of names from an ini file.
 */
#include "ZAD/mesh/rePrecache.h"

#include <algorithm>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/mesh/reStateRenderData.h"
#include "ZAD/shaders/reMaterial.h"
#include "ZAD/shaders/reShader.h"
#include "ZAD/shaders/reShaderCache.h"
#include "ZAD/shaders/reShaderKey.h"
#include "ZAD/textures/reTexture.h"
#include "ZOK/app/appConfig.h"
#include "ZUB/core/crIni.h"

namespace ZAD {

// Compares addresses without reading through m_pData. A null entity or null data counts as not
// current, so a job may use both pointers once this has returned true.
bool QuantTarget::IsCurrent() const
{
    return m_pEntity && m_pData && m_pEntity->GetStateRenderData(m_nState, m_bOwn) == m_pData;
}

namespace {

class MaterialQuant : public IPrecacheQuant {
public:
    MaterialQuant(const QuantTarget& t, const char* szFile, int nRow, int nEntry)
        : m_Target(t), m_szFile(szFile), m_nRow(nRow), m_nEntry(nEntry)
    {
    }
    bool Run() override
    {
        // Stale data counts as success: returning false would mark a state as failed although
        // nothing was tried.
        if (!m_Target.IsCurrent())
            return true;
        MaterialCache* pCache = GetMaterialCache();
        // The row and the entry must already exist, as both are indexed without a check. This is a
        // reference into the render data, so a failed load also clears the material that was
        // there.
        ZUB::RCPtr<Material>& target = m_Target.m_pData->m_Lods[size_t(m_nRow)].m_Materials[size_t(m_nEntry)].m_pMaterial;
        target = pCache && m_szFile && *m_szFile ? pCache->GetMaterial(m_szFile) : nullptr;
        if (!target) {
            if (m_Target.m_pEntity)
                SetStateLoadContext(*m_Target.m_pEntity, m_Target.m_nState);
            ReportStateFileMissing("material", m_szFile);
            return false;
        }
        // The entity's priority value, in thousandths.
        const float fScale =
            m_Target.m_pEntity ? float(GetEntityClassProperties(m_Target.m_pEntity).m_nPriority) * 0.001f : 1.0f;
        // A priority of 1500 gives a scale of 1.5.
        target->SetPriorityScale(fScale);
        return true;
    }

private:
    QuantTarget m_Target;
    // Only the pointer is kept, so the text must outlive the job, which may wait in the queue for
    // many steps.
    const char* m_szFile;
    int m_nRow, m_nEntry;
};

// Loads the mesh of one row. The material job for entry 0 has to run first, because the number of
// copies comes from that material; without it a single copy is requested.
class MeshQuant : public IPrecacheQuant {
public:
    MeshQuant(const QuantTarget& t, const char* szFile, int nRow, bool bIdle)
        : m_Target(t), m_szFile(szFile), m_nRow(nRow), m_bIdle(bIdle)
    {
    }
    bool Run() override
    {
        if (!m_Target.IsCurrent())
            return true;
        StateRenderData::LodRow& row = m_Target.m_pData->m_Lods[size_t(m_nRow)];
        int nCopies = 1;
        if (g_InstancingMethod.m_nValue == 0 && !row.m_Materials.empty() && row.m_Materials[0].m_pMaterial)
            nCopies = row.m_Materials[0].m_pMaterial->GetInstanceCount();
        // Bounds whatever the material reports: 0 becomes 1, and a count above kMaxShaderInstances
        // is cut to that limit.
        nCopies = std::clamp(nCopies, 1, kMaxShaderInstances);
        if (m_Target.m_pEntity)
            SetStateLoadContext(*m_Target.m_pEntity, m_Target.m_nState);
        return LoadStateMesh(m_szFile, row.m_pMesh, nCopies, m_bIdle);
    }

private:
    QuantTarget m_Target;
    const char* m_szFile;
    int m_nRow;
    bool m_bIdle;
};

// Hands one loaded material to the row's mesh. If either is absent this still succeeds, because
// the material and mesh jobs return their own failures.
class ShaderQuant : public IPrecacheQuant {
public:
    ShaderQuant(const QuantTarget& t, int nRow, int nEntry) : m_Target(t), m_nRow(nRow), m_nEntry(nEntry) {}
    bool Run() override
    {
        if (!m_Target.IsCurrent())
            return true;
        StateRenderData::LodRow& row = m_Target.m_pData->m_Lods[size_t(m_nRow)];
        Material* pMaterial = row.m_Materials[size_t(m_nEntry)].m_pMaterial.Get();
        if (row.m_pMesh && pMaterial)
            row.m_pMesh->ApplyMaterials(pMaterial);
        return true;
    }

private:
    QuantTarget m_Target;
    int m_nRow, m_nEntry;
};

class AnimQuant : public IPrecacheQuant {
public:
    AnimQuant(const QuantTarget& t, const char* szFile) : m_Target(t), m_szFile(szFile)
    {
        if (t.m_pData && !t.m_pData->m_Lods.empty())
            m_pMesh = t.m_pData->m_Lods[0].m_pMesh;
    }
    bool Run() override
    {
        if (!m_Target.IsCurrent())
            return true;
        // A rigid mesh plays no animation: the state keeps its file for the
        // game's timing, the renderer has nothing to load.
        const auto& lods = m_Target.m_pData->m_Lods;
        IMesh* pMesh = m_pMesh ? m_pMesh.Get() : lods.empty() ? nullptr : lods[0].m_pMesh.Get();
        if (pMesh && pMesh->IsRigid())
            return true;
        if (m_Target.m_pEntity)
            SetStateLoadContext(*m_Target.m_pEntity, m_Target.m_nState);
        return LoadStateAnim(m_pMesh.Get(), m_Target.m_pData->m_pAnim, m_szFile);
    }

private:
    QuantTarget m_Target;
    const char* m_szFile;
    ZUB::RCPtr<IMesh> m_pMesh;
};

// A queued quant: its failure marks the state.
class QueuedQuant : public IPrecacheQuant {
public:
    QueuedQuant(std::unique_ptr<IPrecacheQuant> p, const QuantTarget& t) : m_pQuant(std::move(p)), m_Target(t) {}
    bool Run() override
    {
        // A job run through the interface cannot tell which state it belongs to, so the wrapper
        // carries the target. Jobs that run at once are not wrapped; their result goes straight
        // back to the caller.
        const bool bOk = m_pQuant->Run();
        if (!bOk)
            GetPrecacheCache().MarkFailed(m_Target);
        return bOk;
    }

private:
    std::unique_ptr<IPrecacheQuant> m_pQuant;
    QuantTarget m_Target;
};

// The target of the quant being handed over (set by the makers).
QuantTarget g_LastTarget;

template <class Q, class... A>
std::unique_ptr<IPrecacheQuant> Make(const QuantTarget& t, A... args)
{
    // Only the latest target is remembered. A job must therefore be handed to
    // RunOrQueuePrecacheQuant before the next one is made, or its failure would be marked on the
    // wrong state.
    g_LastTarget = t;
    return std::make_unique<Q>(t, args...);
}

} // namespace

std::unique_ptr<IPrecacheQuant> MakeMaterialQuant(const QuantTarget& t, const char* szFile, int nRow, int nEntry)
{
    return Make<MaterialQuant>(t, szFile, nRow, nEntry);
}

std::unique_ptr<IPrecacheQuant> MakeMeshQuant(const QuantTarget& t, const char* szFile, int nRow, bool bIdle)
{
    return Make<MeshQuant>(t, szFile, nRow, bIdle);
}

std::unique_ptr<IPrecacheQuant> MakeShaderQuant(const QuantTarget& t, int nRow, int nEntry)
{
    return Make<ShaderQuant>(t, nRow, nEntry);
}

std::unique_ptr<IPrecacheQuant> MakeAnimQuant(const QuantTarget& t, const char* szFile)
{
    return Make<AnimQuant>(t, szFile);
}

// While the cache collects, true means only that the job was accepted; its real result appears
// later through MarkFailed. A null job gives false in both modes.
bool RunOrQueuePrecacheQuant(std::unique_ptr<IPrecacheQuant> pQuant)
{
    if (!pQuant)
        return false;
    PrecacheCache& cache = GetPrecacheCache();
    if (cache.IsCollecting()) {
        cache.Queue(std::make_unique<QueuedQuant>(std::move(pQuant), g_LastTarget));
        return true;
    }
    return pQuant->Run();
}

PrecacheCache& GetPrecacheCache()
{
    static PrecacheCache s_Cache;
    return s_Cache;
}

void PrecacheCache::Init()
{
    // Has to be set before the walk, or the jobs created by the walk would run at once instead of
    // being queued.
    m_bCollecting = true;
    PrecacheAllEntities();
    EnableMeshReport(ZOK::GetConfigString("System", "DumpAssetReport"));
}

bool PrecacheCache::Step()
{
    if (!m_Queue.empty()) {
        // The job leaves the queue before it runs, so work it queues itself simply lands behind
        // the remaining jobs.
        std::unique_ptr<IPrecacheQuant> p = std::move(m_Queue.front());
        m_Queue.pop_front();
        p->Run();
    }
    // Tested after the run, so the step that empties the queue also replaces the failed states.
    if (m_Queue.empty())
        ReplaceFailedStates();
    return true;
}

void PrecacheCache::Done()
{
    ReplaceFailedStates();
    m_bCollecting = false;
    WriteMeshReport();
}

void PrecacheCache::ReplaceFailedStates()
{
    std::vector<QuantTarget> failed;
    // Swapping empties m_Failed before any state changes, so a mark added during the loop waits
    // for the next call and cannot disturb the vector being walked.
    failed.swap(m_Failed);
    for (const QuantTarget& t : failed) {
        // A state with several failed jobs is listed several times; after the first replacement
        // its old data is no longer current and the later entries drop out here.
        if (!t.IsCurrent())
            continue;
        const char* szAnim = t.m_pEntity->GetStateAnimFile(t.m_nState);
        StateRenderData* pError = MakeErrorRenderData(szAnim && *szAnim);
        t.m_pEntity->SetStateRenderData(t.m_nState, pError, t.m_bOwn);
    }
}

bool ProgressivePrecache::Step()
{
    // Entities wait until the shader list is empty, and textures until both are. An item is
    // removed before it is tried, so a name that cannot be found costs one step and does not hold
    // up the list.
    if (!m_Shaders.empty()) {
        const std::string key = m_Shaders.front();
        m_Shaders.pop_front();
        ShaderDefines defines;
        ParseShaderKey(key.c_str(), defines);
        // "water|FOG" gives "water"; without a bar, find returns npos and the whole key is the
        // effect name.
        const std::string effect = key.substr(0, key.find('|'));
        if (IShaderCache* pCache = GetShaderCache()) {
            ZUB::RCPtr<Shader> pShader;
            pCache->GetShader(pShader, ZUB::InternedStr(effect.c_str()).c_str(), defines, true);
        }
    } else if (!m_Entities.empty()) {
        const std::string name = m_Entities.front();
        m_Entities.pop_front();
        if (ZOK::Entity* e = ZOK::FindEntity(name.c_str())) {
            ZUB_LOG_INFO(ZUB::g_dcDebug, "Precaching entity %s...", name.c_str());
            // Starting from -1 asks for the first state, and a negative result ends the walk.
            for (int s = e->GetNextState(-1); s >= 0; s = e->GetNextState(s))
                GetStateRenderData(*e, s, true);
        } else {
            ZUB_LOG_INFO(ZUB::g_dcDebug, "Unable to precache entity %s!", name.c_str());
        }
    } else if (!m_Textures.empty()) {
        const std::string name = m_Textures.front();
        m_Textures.pop_front();
        TextureManager::LoadTexture(1, name.c_str());
    }
    return true;
}

ProgressivePrecache* CreateProgressivePrecache(const char* szPath)
{
    // The caller owns the returned object. It is created before the file is read, so the result is
    // not null even on failure, and IsDone is then true at once.
    auto* p = new ProgressivePrecache();
    ZUB::RCPtr<ZUB::IIni> pIni;
    ZUB::LoadIni(pIni, szPath);
    if (!pIni)
        return p;
    for (auto [szSection, pList] : {std::pair{"Shaders", &p->m_Shaders}, {"Entity", &p->m_Entities},
                                    {"Textures", &p->m_Textures}}) {
        ZUB::RCPtr<ZUB::IIni::IEnum> pKeys = pIni->EnumKeys(szSection);
        while (pKeys && pKeys->Next()) {
            // The value is the item to load; the key name only serves to look it up.
            if (const char* szValue = pIni->GetString(szSection, pKeys->GetName()))
                pList->push_back(szValue);
        }
    }
    return p;
}

} // namespace ZAD
