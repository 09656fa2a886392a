/*
 * Turns the grass words of a terrain cell into quantised triangles in a fixed pool of slots and
 * draws them as render objects. BuildCell thins and decodes the words, sorts instances by material
 * batch, appends them to shared staging arrays, makes one object per batch and slot, uploads, and
 * files the objects in the patch tree. Slots are recycled by age, and released cells are built
 * again when BuildCell next asks for them. GrassWorld owns the renderer and drives it from the
 * frame passes. The game lock is taken before the terrain lock, and both are taken again by nested
 * calls.
 */
#include "ZAD/terrain/trGrass.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/ptSync.h"
#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/crLog.h"
#include "ZAD/device/reRenderState.h"
#include "ZAD/mesh/reGrannyCore.h"
#include "ZAD/mesh/reStateRenderData.h"
#include "ZAD/scene/reDeferredLists.h"
#include "ZAD/scene/reEngineServices.h"
#include "ZAD/scene/reFramePasses.h"
#include "ZAD/scene/reLights.h"
#include "ZAD/scene/reRenderQueue.h"
#include "ZAD/scene/reRenderView.h"
#include "ZAD/shaders/reMaterial.h"
#include "ZAD/terrain/trPatchTree.h"
#include "ZAD/terrain/trTerrain.h"
#include "ZAD/textures/reTexture.h"
#include "ZAD/textures/txDynamicTextures.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/world/geSession.h"

namespace ZAD {

namespace {

constexpr const char* kGrassLogFile = "ZAD/trTerrainGrass";
constexpr const char* kGrassShader = "shaders/ZAD/Grass.fx";
// A cell is 3200 units a side, 32 metres at 0.01 metres a unit. BuildCell places cells with a
// literal 32.0f, so the two have to change together.
constexpr int32_t kCellUnits = 3200;
constexpr float kPi = 3.14159265358979f;

// Rounds, then saturates: a value past the 16-bit range sticks at the edge, where a plain cast
// could wrap a vertex to the opposite side of the cell.
int16_t ClampShort(float f)
{
    return int16_t(std::clamp(std::lround(f), -32768L, 32767L));
}

// Maps -1..1 onto 0..255 with rounding: -1 gives 0, 0 gives 128 (127.5 rounds away from zero) and
// 1 gives 255. Values outside the range are clamped.
uint8_t PackByte(float c) { return uint8_t(std::clamp(std::lround((c + 1.0f) * 127.5f), 0L, 255L)); }

// The 512-entry wind table: sin and cos of 2 pi i / 512.
struct WindTable {
    float s[512], c[512];
    WindTable()
    {
        for (int i = 0; i < 512; ++i) {
            s[i] = std::sin(2.0f * kPi * float(i) / 512.0f);
            c[i] = std::cos(2.0f * kPi * float(i) / 512.0f);
        }
    }
};
// The table is built on the first call and then shared; initialisation of a function static is
// thread-safe, so cells may be built on another thread.
const WindTable& Wind()
{
    static const WindTable t;
    return t;
}

// Rotation about a unit-less axis (4096 = 1) by degrees, as rows.
struct Rotation {
    float m[3][3];
    // The axis is normalised, so its integer rounding does not scale the mesh, and a near-zero
    // axis falls back to vertical instead of dividing by zero. The matrix multiplies column
    // vectors: 90 degrees about (0, 0, 4096) takes (1, 0, 0) to (0, 1, 0).
    Rotation(int32_t ax, int32_t ay, int32_t az, int32_t nDegrees)
    {
        float x = float(ax) / 4096.0f, y = float(ay) / 4096.0f, z = float(az) / 4096.0f;
        const float l = std::sqrt(x * x + y * y + z * z);
        if (l < 1e-6f) {
            x = 0.0f, y = 0.0f, z = 1.0f;
        } else {
            x /= l, y /= l, z /= l;
        }
        const float a = float(nDegrees) * kPi / 180.0f, c = std::cos(a), s = std::sin(a), t = 1.0f - c;
        m[0][0] = t * x * x + c, m[0][1] = t * x * y - s * z, m[0][2] = t * x * z + s * y;
        m[1][0] = t * x * y + s * z, m[1][1] = t * y * y + c, m[1][2] = t * y * z - s * x;
        m[2][0] = t * x * z - s * y, m[2][1] = t * y * z + s * x, m[2][2] = t * z * z + c;
    }
    void Apply(const float* v, float* out) const
    {
        for (int r = 0; r < 3; ++r)
            out[r] = m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2];
    }
};

// Marks the vertices whose normal points straight up within 0.001. WriteGrassInstance then rotates
// an exact (0, 0, 1) for them in place of the stored normal. Each mesh vertex is 15 floats, the
// normal at 3 to 5.
void FlatNormals(GrassClass& cls)
{
    const GrassMeshData& m = cls.m_Mesh;
    cls.m_FlatNormals.assign(size_t(m.m_nVertexCount), 0);
    for (int32_t i = 0; i < m.m_nVertexCount; ++i) {
        const float* v = &m.m_Vertices[size_t(i) * 15];
        cls.m_FlatNormals[size_t(i)] = std::fabs(v[3]) < 0.001f && std::fabs(v[4]) < 0.001f && v[5] > 0.999f;
    }
}

// Grows a box by a sphere (or sets it from the sphere).
void GrowBox(GrassSlot& slot, const float c[3], float r)
{
    for (int k = 0; k < 3; ++k) {
        const float lo = c[k] - r, hi = c[k] + r;
        // While the bounds are not valid the old box values mean nothing, so the first sphere sets
        // the box and later ones widen it.
        slot.m_BoxMin[k] = slot.m_bBoundsValid ? std::min(slot.m_BoxMin[k], lo) : lo;
        slot.m_BoxMax[k] = slot.m_bBoundsValid ? std::max(slot.m_BoxMax[k], hi) : hi;
    }
    slot.m_bBoundsValid = true;
    // The bounding sphere is derived from the box, with half its diagonal as radius, so it is
    // looser than the sphere put in: a single sphere of radius 1 yields a radius of about 1.73.
    float d2 = 0.0f;
    for (int k = 0; k < 3; ++k) {
        slot.m_Centre[k] = (slot.m_BoxMin[k] + slot.m_BoxMax[k]) * 0.5f;
        const float d = slot.m_BoxMax[k] - slot.m_Centre[k];
        d2 += d * d;
    }
    slot.m_fRadius = std::sqrt(d2);
}

void CopyBounds(GrassSlot& to, const GrassSlot& from)
{
    to.m_bBoundsValid = from.m_bBoundsValid;
    std::copy(from.m_BoxMin, from.m_BoxMin + 3, to.m_BoxMin);
    std::copy(from.m_BoxMax, from.m_BoxMax + 3, to.m_BoxMax);
    std::copy(from.m_Centre, from.m_Centre + 3, to.m_Centre);
    to.m_fRadius = from.m_fRadius;
}

// Empties the object list without deleting the objects, so the caller must have taken the pointers
// first, as ReleaseCell does. Buffers, capacities, cell coordinates and the last-used time stay as
// they were.
void ResetSlot(GrassSlot& slot)
{
    slot.m_bFree = true;
    slot.m_bHidden = false;
    slot.m_nVertexCount = slot.m_nIndexCount = 0;
    slot.m_bBoundsValid = false;
    slot.m_Objects.clear();
}

} // namespace

// Helpers ---------------------------------------------------------------------------------

uint32_t GrassDensityHash(uint32_t w)
{
    // The hash depends on the word alone, so an instance gets the same verdict at each rebuild.
    // For the word 4096: 32 x 512 = 16384, xor 64 = 16448, shifted right by 5 = 514, xor 4096 =
    // 4610, and the low 12 bits leave 514.
    return (((((w >> 7) * (w >> 3)) ^ (w >> 6)) >> 5) ^ w) & 0xfffu;
}

bool GrassKeepsInstance(uint32_t nWord, int nDensity)
{
    // The threshold grows with density, so raising it adds instances without swapping those
    // already shown. At 50 the threshold is 2047 and a hash of 514 stays; at 10 it is 409 and the
    // same instance goes. Zero or less keeps nothing.
    return int64_t(GrassDensityHash(nWord)) < int64_t(nDensity) * 4095 / 100;
}

// Finds the cube that maps a cell's instances to 16-bit coordinates. Its edge is the widest axis
// plus the reach on both sides, and at least 1000 units, which also keeps the scale finite for a
// single instance. One scale serves all three axes, so shapes are not distorted.
GrassQuantisation ComputeGrassQuantisation(const int32_t boxMin[3], const int32_t boxMax[3], int32_t nReach)
{
    GrassQuantisation q;
    const int64_t r = std::max<int32_t>(nReach, 0);
    int64_t e = 1000;
    for (int k = 0; k < 3; ++k)
        e = std::max<int64_t>(e, int64_t(boxMax[k]) - boxMin[k] + 2 * r);
    q.m_nExtent = int32_t(std::min<int64_t>(e, INT32_MAX));
    // The cube starts at the low corner of each axis and is not centred on the box. With x from 0
    // to 3200, z from 0 to 200 and a reach of 50, the edge is 3300 and both centres are 16 metres,
    // though the middle of z is at 1 metre.
    for (int k = 0; k < 3; ++k)
        q.m_Centre[k] = float(double(boxMin[k] - r) + double(e) / 2.0) * 0.01f;
    // The edge becomes 119.9 scaled units. WriteGrassInstance multiplies by a further 300, so half
    // an edge lands at 17985, well inside the 16-bit range.
    q.m_fScale = 119.9f / (float(e) * 0.01f);
    return q;
}

int16_t GrassLightFactor(const gfx::Vec3& n, const gfx::Vec3& l)
{
    // A sun at or below the horizon gives no light, and the test also keeps the division by l.z
    // from hitting zero. Written as a negation, it rejects NaN too.
    if (!(l.z > 0.0f))
        return 0;
    const float d = std::max(n.x * l.x + n.y * l.y + n.z * l.z, 0.0f);
    // Dividing by l.z makes level ground come out at 300 whatever the sun's height; slopes differ
    // from that. With normal and light both (0.6, 0, 0.8) the result is 300 / 0.8 = 375. A very
    // low sun makes the quotient huge, hence the limit before rounding.
    const float f = 300.0f * d / l.z;
    return int16_t(std::min(std::lround(std::min(f, 40000.0f)), 32767L));
}

// Puts w in the top byte, then x, y and z downwards. A w below -0.5 is stored as exactly 0, so a
// slightly inexact -1 still packs to the same byte.
uint32_t PackGrassNormal(float x, float y, float z, float w)
{
    const uint32_t a = w < -0.5f ? 0u : uint32_t(PackByte(w));
    return (a << 24) | (uint32_t(PackByte(x)) << 16) | (uint32_t(PackByte(y)) << 8) | uint32_t(PackByte(z));
}

// Writes one instance's vertices and indices. Mesh vertices are in metres, instance positions in
// units relative to the cell, scale in percent. It does no bounds checks: pOut and pIndices must
// have room for the whole mesh, which Append makes sure of, and q must be the quantisation of the
// cell being built.
void WriteGrassInstance(const GrassInstanceRecord& inst, const GrassClass& cls, const GrassQuantisation& q,
                        int16_t nLight, uint32_t nBase, GrassVertex* pOut, uint16_t* pIndices)
{
    const GrassMeshData& m = cls.m_Mesh;
    const Rotation R(inst.ax, inst.ay, inst.az, inst.nAngle);
    const float f = float(inst.nScale) * 0.01f;
    const float p[3] = {float(inst.x) * 0.01f, float(inst.y) * 0.01f, float(inst.z) * 0.01f};
    const float k = 300.0f * q.m_fScale;
    const WindTable& wind = Wind();
    const bool bTangent = m.m_nVertexKind == 1;
    static const float kUp[3] = {0.0f, 0.0f, 1.0f};
    for (int32_t i = 0; i < m.m_nVertexCount; ++i) {
        const float* v = &m.m_Vertices[size_t(i) * 15];
        float r[3];
        R.Apply(v, r);
        GrassVertex& o = pOut[i];
        o.x = ClampShort(k * (p[0] + r[0] * f - q.m_Centre[0]));
        o.y = ClampShort(k * (p[1] + r[1] * f - q.m_Centre[1]));
        o.z = ClampShort(k * (p[2] + r[2] * f - q.m_Centre[2]));
        o.w = nLight;
        // 512 table steps cover about 12.57 metres of x + y, so neighbouring blades sway slightly
        // out of step: a sum of 3.14 metres gives index 128, where sine is 1. The mask also wraps
        // negative phases, -1 becoming 511. The mesh part of the sum is neither rotated nor
        // scaled.
        const int nPhase = int(std::lround((p[0] + p[1] + v[0] + v[1]) * 40.743664f)) & 511;
        // The sway grows with the vertex's height in the mesh, so a root at z = 0 stays put. At
        // 2048 per metre the short saturates near 16 metres.
        o.nWindSin = ClampShort(wind.s[nPhase] * v[2] * 2048.0f);
        o.nWindCos = ClampShort(wind.c[nPhase] * v[2] * 2048.0f);
        float n[3];
        // Meshes of kind 1 supply floats 6 to 9 and 10 to 12 for the two packed vectors; other
        // kinds supply just the normal at 3 to 5 and leave the second vector 0.
        if (bTangent) {
            R.Apply(v + 6, n);
            o.nNormal = PackGrassNormal(n[0], n[1], n[2], v[9]);
            float b[3];
            R.Apply(v + 10, b);
            o.nBinormal = PackGrassNormal(b[0], b[1], b[2]);
        } else {
            const bool bFlat = size_t(i) < cls.m_FlatNormals.size() && cls.m_FlatNormals[size_t(i)];
            R.Apply(bFlat ? kUp : v + 3, n);
            o.nNormal = PackGrassNormal(n[0], n[1], n[2]);
            o.nBinormal = 0;
        }
        // At 5000 steps per texture repeat, coordinates beyond about 6.55 either way are clamped.
        o.u = ClampShort(v[13] * 5000.0f);
        o.v = ClampShort(v[14] * 5000.0f);
    }
    // Mesh indices count from the instance's first vertex, so nBase moves them to its place in the
    // slot. The cast loses nothing because CreateSlots caps a slot at 65536 vertices.
    for (int32_t j = 0; j < m.m_nIndexCount; ++j)
        pIndices[j] = uint16_t(m.m_Indices[size_t(j)] + nBase);
}

// The renderer ----------------------------------------------------------------------------

GrassRenderer::GrassRenderer(ZOK::Terrain& terrain, TerrainPatchTree* pTree, bool bLoadClasses)
    : ZUB::StatsSender(550), DeviceLostRestorer(2), m_Terrain(terrain), m_pTree(pTree)
{
    if (gfx::Device* pDevice = RenderDevice::GetGfxDevice()) {
        // The elements add up to 24 bytes, the figure CreateSlots divides by. A change to the
        // vertex has to be made here, there and in WriteGrassInstance together.
        const gfx::VertexElement layout[] = {{0, 0, gfx::kDeclShort4, 0, gfx::kUsagePosition, 0},
                                             {0, 8, gfx::kDeclColor, 0, gfx::kUsageColor, 0},
                                             {0, 12, gfx::kDeclColor, 0, gfx::kUsageColor, 1},
                                             {0, 16, gfx::kDeclShort2, 0, gfx::kUsageTexCoord, 0},
                                             {0, 20, gfx::kDeclShort2, 0, gfx::kUsageTexCoord, 1},
                                             gfx::kDeclEnd};
        if (gfx::Failed(pDevice->CreateLayout(layout, m_pLayout)))
            ZUB_LOG_ERROR(g_dcZAD, "Grass Renderer vertex declaration failed");
    }
    CreateSlots();
    if (!bLoadClasses)
        return;
    const std::vector<ZUB::InternedStr>& classes = ZOK::GetGrassClasses();
    // SetClass is called for a class without a usable mesh as well, so that position i keeps
    // matching the class index in decoded instances. Such a class stays empty and BuildCell skips
    // its instances. Geometry and material come from the first level of detail of the idle state.
    for (size_t i = 0; i < classes.size(); ++i) {
        const ZOK::ObjectClass* pClass = ZOK::FindClass(classes[i]);
        ZOK::Entity* pEntity = pClass ? pClass->m_pEntity : nullptr;
        StateRenderData* pData = pEntity ? GetStateRenderData(*pEntity, ZOK::GetIdleState(), false) : nullptr;
        GrassMeshData mesh;
        Material* pMaterial = nullptr;
        if (pData && !pData->m_Lods.empty() && pData->m_Lods[0].m_pMesh) {
            const StateRenderData::LodRow& row = pData->m_Lods[0];
            if (!row.m_Materials.empty())
                pMaterial = row.m_Materials[0].m_pMaterial.Get();
            const char* szFile = row.m_pMesh->GetFileName().c_str();
            if (row.m_pMesh->GetType() == kMeshStatic && !StaticMeshFactory::LoadGeometryCopy(szFile, mesh))
                mesh = GrassMeshData();
            else if (row.m_pMesh->GetType() == kMeshGranny && !Granny::LoadGeometryCopy(szFile, mesh))
                mesh = GrassMeshData();
        }
        SetClass(int(i), mesh, pMaterial);
    }
}

// Deletes the objects at once, not through the release list, so no frame may still hold them;
// Attach clears the frames first. ReleaseCell frees each slot of a cell, so the loop passes over
// those already freed.
GrassRenderer::~GrassRenderer()
{
    for (auto& p : m_Slots)
        if (!p->m_bFree)
            ReleaseCell(p->m_nCellX, p->m_nCellY, false);
    m_Slots.clear();
}

// Slot ages and light refreshes count in this clock: frames, unless m_Clock is set.
int32_t GrassRenderer::Now() const { return m_Clock ? m_Clock() : int32_t(GetFrameNumber()); }

void GrassRenderer::SetClass(int nIndex, const GrassMeshData& mesh, Material* pMaterial)
{
    if (nIndex < 0)
        return;
    // Growing the array leaves classes in any gap empty, so classes may be set in any order.
    if (size_t(nIndex) >= m_Classes.size())
        m_Classes.resize(size_t(nIndex) + 1);
    GrassClass& cls = m_Classes[size_t(nIndex)];
    cls = GrassClass();
    // A mesh whose counts do not match its arrays contributes nothing.
    if (mesh.m_nVertexCount <= 0 || mesh.m_nIndexCount <= 0 ||
        mesh.m_Vertices.size() < size_t(mesh.m_nVertexCount) * 15 || mesh.m_Indices.size() < size_t(mesh.m_nIndexCount))
        return;
    // An index past the mesh's own vertices would reach into another instance once nBase is added,
    // so the whole mesh is refused.
    for (int32_t j = 0; j < mesh.m_nIndexCount; ++j)
        if (mesh.m_Indices[size_t(j)] >= mesh.m_nVertexCount)
            return;
    cls.m_Mesh = mesh;
    FlatNormals(cls);
    // Batches: equal flag bits 0, 1, 3, 6 and 9, diffuse and normal maps
    // and blend mode; the first match wins.
    constexpr uint32_t kBatchFlags = 0x1 | 0x2 | 0x8 | 0x40 | 0x200;
    // A null material is replaced by a default one, so batches hold no null and BuildCell can read
    // their flags unchecked.
    ZUB::RCPtr<Material> pOwn(pMaterial ? pMaterial : new Material());
    for (size_t b = 0; b < m_Batches.size(); ++b) {
        const Material& o = *m_Batches[b];
        if ((o.GetFlags() & kBatchFlags) == (pOwn->GetFlags() & kBatchFlags) &&
            o.GetTexture(kMtDiffuse) == pOwn->GetTexture(kMtDiffuse) &&
            o.GetTexture(kMtNormal) == pOwn->GetTexture(kMtNormal) && o.GetBlendMode() == pOwn->GetBlendMode()) {
            cls.m_nBatch = int32_t(b);
            return;
        }
    }
    // The first material of a batch draws all the classes that join it; differences outside the
    // compared properties are lost for the later ones.
    cls.m_nBatch = int32_t(m_Batches.size());
    m_Batches.push_back(pOwn);
}

// Allocates the pool and staging arrays of exactly one slot's size. It drops the old slots without
// releasing their objects, so cells must be released beforehand, as Update does through
// OnDeviceLost. The sizes are remembered so that Update can notice a change.
void GrassRenderer::CreateSlots()
{
    m_nVertexKB = std::max(g_GrassVertexBufferSize.m_nValue, 0);
    m_nIndexKB = std::max(g_GrassIndexBufferSize.m_nValue, 0);
    // Indices are 16 bits: vertices past 65,536 could not be reached (the
    // indices would wrap onto the slot's first vertices).
    const int32_t V = int32_t(std::min<int64_t>(int64_t(m_nVertexKB) * 1024 / 24, 65536));
    const int32_t I = m_nIndexKB * 512;
    m_StageVertices.assign(size_t(V), GrassVertex{});
    m_StageIndices.assign(size_t(I), 0);
    m_Slots.clear();
    for (int32_t i = 0; i < std::max(g_MaxGrassSlots.m_nValue, 0); ++i) {
        auto p = std::make_unique<GrassSlot>();
        p->m_nVertexCapacity = V;
        p->m_nIndexCapacity = I;
        p->m_nLastUsed = Now();
        CreateBuffers(*p);
        m_Slots.push_back(std::move(p));
    }
}

void GrassRenderer::CreateBuffers(GrassSlot& slot)
{
    if (slot.m_bBuffers || !RenderDevice::GetGfxDevice() || slot.m_nVertexCapacity <= 0 || slot.m_nIndexCapacity <= 0)
        return;
    if (CreateVertexBuffer(gfx::Pool::Managed, slot.m_Vertices, uint32_t(slot.m_nVertexCapacity), sizeof(GrassVertex),
                           gfx::Usage::WriteOnly, kGrassLogFile, __LINE__))
        (void)CreateIndexBuffer(gfx::Pool::Managed, slot.m_Indices, uint32_t(slot.m_nIndexCapacity),
                                gfx::Usage::WriteOnly, kGrassLogFile, __LINE__);
    // Means that creation was tried, not that it worked: it stops repeated attempts until the next
    // device loss. Upload therefore checks the buffers' counts as well.
    slot.m_bBuffers = true;
}

void GrassRenderer::OnDeviceLost()
{
    // The views being built and drawn may hold the cells' objects (a reset
    // comes in the middle of frames): with an engine they go through the
    // release list. The game lock keeps the view preparation's builds out.
    Platform::CSLock game(ZOK::g_LuaLock);
    // Cells go before the buffers, because their objects draw from them. Afterwards all slots are
    // free and the grass returns as BuildCell is called for each cell.
    for (auto& p : m_Slots)
        if (!p->m_bFree)
            ReleaseCell(p->m_nCellX, p->m_nCellY, GetEngineServices() != nullptr);
    for (auto& p : m_Slots)
        if (p->m_bBuffers) {
            p->m_Vertices.Free();
            p->m_Indices.Release();
            p->m_bBuffers = false;
        }
}

// Recreates empty buffers only; the contents come back when the cells are built again.
bool GrassRenderer::OnDeviceReset(uint32_t)
{
    for (auto& p : m_Slots)
        CreateBuffers(*p);
    return true;
}

// Returns a free slot, or evicts the cell unused for longest. The slot comes back empty but still
// marked free, so the caller must Claim it before asking for another, or it would get the same one
// again.
GrassSlot* GrassRenderer::AcquireSlot()
{
    for (auto& p : m_Slots)
        if (p->m_bFree)
            return p.get();
    const int32_t nNow = Now();
    GrassSlot* pOldest = nullptr;
    // Starting from age 0 with a strict comparison spares slots used in the current frame,
    // including those a cell under construction has just claimed. At frame 100, with slots last
    // used at 100, 97 and 90, the last is taken; if all were used at 100 the result is null.
    int32_t nAge = 0;
    for (auto& p : m_Slots)
        if (nNow - p->m_nLastUsed > nAge) {
            nAge = nNow - p->m_nLastUsed;
            pOldest = p.get();
        }
    if (!pOldest)
        return nullptr;
    // Eviction takes the whole cell, so its other slots become free too and no cell is left half
    // drawn. Off the device thread the objects go through the release list.
    ReleaseCell(pOldest->m_nCellX, pOldest->m_nCellY, !RenderDevice::IsDeviceThread());
    return pOldest;
}

void GrassRenderer::Claim(GrassSlot& slot, int x, int y)
{
    slot.m_bFree = false;
    slot.m_bHidden = false;
    slot.m_nCellX = x;
    slot.m_nCellY = y;
    slot.m_nLastUsed = Now();
}

// Lights an instance by the terrain normal under it, not by its own mesh. The result is baked into
// the vertices, so a later change of sun direction reaches them only when the cell is built again.
int16_t GrassRenderer::LightFor(const GrassInstanceRecord& inst, int x, int y) const
{
    const ZUB::Vec3F n = m_Terrain.GetNormalAt(ZUB::Point(x * kCellUnits + inst.x, y * kCellUnits + inst.y));
    gfx::Vec3 l{0.0f, 0.0f, 1.0f};
    IEngineServices* pEngine = GetEngineServices();
    if (pEngine && pEngine->GetRenderState()) {
        const gfx::Vec4 d = pEngine->GetRenderState()->GetVector(kVecSunDirWorld);
        // The stored vector is negated to point towards the sun. Without an engine the light stays
        // straight overhead.
        l = gfx::Vec3{-d.x, -d.y, -d.z};
    }
    const float ll = std::sqrt(l.x * l.x + l.y * l.y + l.z * l.z);
    if (ll > 0.0f)
        l = l * (1.0f / ll);
    const float nl = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    const gfx::Vec3 nn = nl > 0.0f ? gfx::Vec3{n.x / nl, n.y / nl, n.z / nl} : gfx::Vec3{0.0f, 0.0f, 1.0f};
    return GrassLightFactor(nn, l);
}

// Adds one instance to the staging arrays, or returns false and changes nothing when it does not
// fit. m_LastQ must already hold the current cell's quantisation, and the staging arrays must
// belong to this slot.
bool GrassRenderer::Append(GrassSlot& slot, const GrassInstanceRecord& inst, int16_t nLight)
{
    const GrassClass& cls = m_Classes[size_t(inst.nClass)];
    const int32_t nv = cls.m_Mesh.m_nVertexCount, ni = cls.m_Mesh.m_nIndexCount;
    // The comparison leaves at least one vertex and one index unused: with 21800 of 21845 vertices
    // taken, a mesh of 44 fits and one of 45 does not.
    if (slot.m_nVertexCount + nv >= slot.m_nVertexCapacity || slot.m_nIndexCount + ni >= slot.m_nIndexCapacity ||
        size_t(slot.m_nVertexCount + nv) > m_StageVertices.size() ||
        size_t(slot.m_nIndexCount + ni) > m_StageIndices.size())
        return false;
    WriteGrassInstance(inst, cls, m_LastQ, nLight, uint32_t(slot.m_nVertexCount),
                       &m_StageVertices[size_t(slot.m_nVertexCount)], &m_StageIndices[size_t(slot.m_nIndexCount)]);
    slot.m_nVertexCount += nv;
    slot.m_nIndexCount += ni;
    // Bounds are kept in the cell's scaled space, without the extra factor of 300 in the vertices;
    // SetBounds turns them into world units through m_CellWorld.
    const float s = m_LastQ.m_fScale, f = float(inst.nScale) * 0.01f;
    const float c[3] = {(float(inst.x) * 0.01f - m_LastQ.m_Centre[0]) * s + cls.m_Mesh.m_Centre[0],
                        (float(inst.y) * 0.01f - m_LastQ.m_Centre[1]) * s + cls.m_Mesh.m_Centre[1],
                        (float(inst.z) * 0.01f - m_LastQ.m_Centre[2]) * s + cls.m_Mesh.m_Centre[2]};
    GrowBox(slot, c, s * f * cls.m_Mesh.m_fRadius);
    return true;
}

// Sends the staging arrays from the start up to the slot's counts, so it must run before another
// slot begins to fill them. The upload counter rises even when there are no buffers.
void GrassRenderer::Upload(GrassSlot& slot)
{
    ++m_nUploads;
    if (!slot.m_bBuffers || slot.m_Vertices.GetCount() == 0)
        return;
    const bool bNow = RenderDevice::IsDeviceThread();
    if (slot.m_nVertexCount > 0)
        QueueVertexUpload(&slot.m_Vertices, 0, uint32_t(slot.m_nVertexCount), m_StageVertices.data(), 2, 0, bNow);
    if (slot.m_nIndexCount > 0 && slot.m_Indices.GetCount() > 0)
        QueueIndexUpload(&slot.m_Indices, 0, uint32_t(slot.m_nIndexCount), m_StageIndices.data(), 2, 0, bNow);
}

// Covers everything appended since nFirstVertex and nFirstIndex, so it must be called before the
// next batch adds to the slot. The object's bounds are not set yet; BuildCell does that at the
// end.
void GrassRenderer::MakeObject(GrassSlot& slot, Material* pMaterial, int32_t nFirstVertex, int32_t nFirstIndex,
                               float fDistance)
{
    auto* o = new GrassRenderObj(pMaterial, slot, nFirstVertex, slot.m_nVertexCount, nFirstIndex,
                                 slot.m_nIndexCount, m_CellWorld, m_pLayout.Get());
    slot.m_Objects.push_back(o);
    RefreshLights(*o, fDistance);
}

void GrassRenderer::RefreshLights(GrassRenderObj& o, float fDistance)
{
    if (RenderDevice::IsDeviceThread())
        o.RaiseTexturePriority(fDistance);
    o.SetViewerDistance(fDistance);
    o.RefreshLights(Now());
}

// Shows a cell that is already held, or builds it from the terrain's grass words. A slot may carry
// several batches and a batch may run over several slots; each combination gets its own object. If
// slots run out, the parts already written are kept and drawn.
void GrassRenderer::BuildCell(int x, int y, float fDistance)
{
    bool bHeld = false;
    // A cell may occupy several slots, so the search goes through all of them. Touching
    // m_nLastUsed protects them from eviction during this frame.
    for (auto& p : m_Slots)
        if (!p->m_bFree && p->m_nCellX == x && p->m_nCellY == y) {
            bHeld = true;
            p->m_nLastUsed = Now();
            for (GrassRenderObj* o : p->m_Objects) {
                o->SetVisible(true);
                RefreshLights(*o, fDistance);
            }
            p->m_bHidden = false;
        }
    if (bHeld || m_Slots.empty())
        return;
    if (!m_Terrain.GetChunkGrass(x, y, m_Words) || m_Words.empty())
        return;

    // Thin, decode and sort into the batches' buckets.
    m_Buckets.resize(m_Batches.size());
    for (auto& b : m_Buckets)
        b.clear();
    const int nDensity = g_GrassDensity.m_nValue;
    int32_t boxMin[3] = {INT32_MAX, INT32_MAX, INT32_MAX}, boxMax[3] = {INT32_MIN, INT32_MIN, INT32_MIN};
    float fRadius = 0.0f;
    int32_t nMaxScale = 0;
    size_t nKept = 0;
    for (uint32_t w : m_Words) {
        if (!GrassKeepsInstance(w, nDensity))
            continue;
        const ZOK::GrassInstance g = m_Terrain.DecodeGrassInstance(w, x, y);
        if (g.m_nClassIndex < 0 || size_t(g.m_nClassIndex) >= m_Classes.size() ||
            m_Classes[size_t(g.m_nClassIndex)].m_nBatch < 0)
            continue;
        const GrassClass& cls = m_Classes[size_t(g.m_nClassIndex)];
        GrassInstanceRecord r;
        r.x = g.m_Pos.x, r.y = g.m_Pos.y, r.z = g.m_Pos.z;
        r.nClass = g.m_nClassIndex;
        r.nScale = g.m_nScale;
        r.ax = g.m_Axis.x, r.ay = g.m_Axis.y, r.az = g.m_Axis.z;
        r.nAngle = g.m_nAngle;
        m_Buckets[size_t(cls.m_nBatch)].push_back(r);
        const int32_t p[3] = {r.x, r.y, r.z};
        for (int k = 0; k < 3; ++k) {
            boxMin[k] = std::min(boxMin[k], p[k]);
            boxMax[k] = std::max(boxMax[k], p[k]);
        }
        // Largest radius and largest scale are tracked separately and may come from different
        // instances, so the reach can be too generous but not too small.
        fRadius = std::max(fRadius, cls.m_Mesh.m_fRadius);
        nMaxScale = std::max(nMaxScale, r.nScale);
        ++nKept;
    }
    if (nKept == 0 || !(fRadius > 0.0f))
        return;
    // The cube takes in the reach of the largest mesh at the largest scale.
    const int32_t nReach = int32_t(std::ceil(double(fRadius) * 100.0 * double(nMaxScale) * 0.01));
    m_LastQ = ComputeGrassQuantisation(boxMin, boxMax, nReach);
    // The world matrix undoes m_fScale and moves the cell to its place: with a centre of 16
    // metres, cell 2 lands at 16 + 64 = 80 metres.
    const float fInv = 1.0f / m_LastQ.m_fScale;
    m_CellWorld = gfx::Mat4::Identity();
    m_CellWorld.m[0][0] = m_CellWorld.m[1][1] = m_CellWorld.m[2][2] = fInv;
    m_CellWorld.m[3][0] = m_LastQ.m_Centre[0] + float(x) * 32.0f;
    m_CellWorld.m[3][1] = m_LastQ.m_Centre[1] + float(y) * 32.0f;
    m_CellWorld.m[3][2] = m_LastQ.m_Centre[2];

    std::vector<GrassSlot*> used;
    GrassSlot* pSlot = nullptr;
    bool bStop = false;
    for (size_t b = 0; b < m_Buckets.size() && !bStop; ++b) {
        Material* pMaterial = m_Batches[b].Get();
        // A batch that continues in a partly filled slot starts where the previous batch ended. If
        // there is no slot yet, the starts are read again after the claim.
        int32_t nFirstV = pSlot ? pSlot->m_nVertexCount : 0, nFirstI = pSlot ? pSlot->m_nIndexCount : 0;
        for (const GrassInstanceRecord& inst : m_Buckets[b]) {
            if (!pSlot) {
                pSlot = AcquireSlot();
                if (!pSlot) {
                    bStop = true;
                    break;
                }
                Claim(*pSlot, x, y);
                used.push_back(pSlot);
                nFirstV = pSlot->m_nVertexCount, nFirstI = pSlot->m_nIndexCount;
            }
            // Batches without the terrain-shaded flag get the constant 1 and skip the normal
            // lookup.
            const int16_t nLight = (m_Batches[b]->GetFlags() & kMfTerrainShaded) ? LightFor(inst, x, y) : int16_t(1);
            if (Append(*pSlot, inst, nLight))
                continue;
            // Full: close the range, upload, go on in another slot.
            if (pSlot->m_nVertexCount > nFirstV || pSlot->m_nIndexCount > nFirstI)
                MakeObject(*pSlot, pMaterial, nFirstV, nFirstI, fDistance);
            Upload(*pSlot);
            GrassSlot* pFull = pSlot;
            pSlot = AcquireSlot();
            if (!pSlot) {
                bStop = true;
                break;
            }
            // The box is carried into the next slot so that it goes on growing over the whole
            // cell; the last slot used then holds the complete bounds.
            CopyBounds(*pSlot, *pFull);
            Claim(*pSlot, x, y);
            used.push_back(pSlot);
            nFirstV = nFirstI = 0;
            // An instance too large for an empty slot is dropped.
            (void)Append(*pSlot, inst, nLight);
        }
        if (pSlot && (pSlot->m_nVertexCount > nFirstV || pSlot->m_nIndexCount > nFirstI))
            MakeObject(*pSlot, pMaterial, nFirstV, nFirstI, fDistance);
    }
    if (pSlot)
        Upload(*pSlot);
    if (used.empty())
        return;
    const GrassSlot& last = *used.back();
    const float fX = float(x * kCellUnits + kCellUnits / 2) * 0.01f, fY = float(y * kCellUnits + kCellUnits / 2) * 0.01f;
    // The cell's bounds are complete only after the last append, so the objects receive them here,
    // and all slots share the last one's. The tree files them by the cell's middle: cell 2 gives
    // (6400 + 1600) x 0.01 = 80 metres.
    for (GrassSlot* s : used) {
        if (s != &last)
            CopyBounds(*s, last);
        for (GrassRenderObj* o : s->m_Objects) {
            o->SetBounds(*s);
            if (m_pTree)
                m_pTree->UpdateObject(o, fX, fY);
        }
    }
}

// Hides the held cells in the n by n square from (x0, y0) but keeps their geometry, so BuildCell
// can show them again without rebuilding. Hidden objects are not queued, so their slots age and
// become candidates for eviction.
void GrassRenderer::HideCells(int x0, int y0, int n)
{
    for (auto& p : m_Slots)
        if (!p->m_bFree && !p->m_bHidden && p->m_nCellX >= x0 && p->m_nCellX < x0 + n && p->m_nCellY >= y0 &&
            p->m_nCellY < y0 + n) {
            for (GrassRenderObj* o : p->m_Objects)
                o->SetVisible(false);
            p->m_bHidden = true;
        }
}

// Slots are emptied and the object pointers collected under the terrain lock; the objects are then
// taken out of the tree and destroyed. Pass bDeferred when a frame may still hold them, since the
// direct delete would leave its queue with dead pointers.
void GrassRenderer::ReleaseCell(int x, int y, bool bDeferred)
{
    std::vector<GrassRenderObj*> taken;
    {
        Platform::CSLock lock(ZOK::g_TerrainLock);
        for (auto& p : m_Slots)
            if (!p->m_bFree && p->m_nCellX == x && p->m_nCellY == y) {
                taken.insert(taken.end(), p->m_Objects.begin(), p->m_Objects.end());
                ResetSlot(*p);
            }
    }
    for (GrassRenderObj* o : taken) {
        if (m_pTree)
            m_pTree->RemoveObject(o);
        if (bDeferred)
            DeferRelease(o);
        else
            delete static_cast<IRenderObj*>(o);
    }
}

// One lock spans the copy, the releases and the clear, so a cell marked by another holder of the
// lock cannot be cleared without having been released. Released cells are rebuilt from the new
// terrain by the next BuildCell.
void GrassRenderer::UpdateDirtyCells()
{
    std::vector<std::pair<int, int>> cells;
    Platform::CSLock lock(ZOK::g_TerrainLock);
    m_Terrain.CopyDirtyCells(cells);
    for (const auto& c : cells)
        ReleaseCell(c.first, c.second, true);
    m_Terrain.ClearDirtyCells();
}

void GrassRenderer::Update()
{
    // The device thread's frame begin: the building thread's BuildCell and
    // HideCells run under the game lock.
    Platform::CSLock game(ZOK::g_LuaLock);
    {
        Platform::CSLock lock(ZOK::g_TerrainLock);
        // Cells can be drawn without a fresh BuildCell call, so the frame in which an object was
        // last queued counts as use too.
        for (auto& p : m_Slots)
            if (!p->m_bFree)
                for (GrassRenderObj* o : p->m_Objects)
                    p->m_nLastUsed = std::max(p->m_nLastUsed, o->m_nLastUpdateFrame);
    }
    // Only the two buffer sizes are watched: a new slot count takes effect when one of them
    // changes or the renderer is created again.
    if (g_GrassVertexBufferSize.m_nValue == m_nVertexKB && g_GrassIndexBufferSize.m_nValue == m_nIndexKB)
        return;
    // Frames are cleared first because they may refer to objects and buffers about to be released.
    if (IEngineServices* pEngine = GetEngineServices(); pEngine && RenderDevice::IsDeviceThread())
        pEngine->ClearFrames();
    OnDeviceLost();
    CreateSlots();
}

// The render object -------------------------------------------------------------------------

GrassRenderObj::GrassRenderObj(Material* pMaterial, GrassSlot& slot, int32_t nFirstVertex, int32_t nVertexEnd,
                               int32_t nFirstIndex, int32_t nIndexEnd, const gfx::Mat4& world, gfx::Layout* pLayout)
    : m_nFirstVertex(nFirstVertex), m_nVertexEnd(nVertexEnd), m_nFirstIndex(nFirstIndex), m_nIndexEnd(nIndexEnd),
      m_Slot(slot), m_pLayout(pLayout)
{
    m_Transform.m_Pos = gfx::Vec3{world.m[3][0], world.m[3][1], world.m[3][2]};
    m_Transform.m_fScale = world.m[0][0];
    m_World = world;
    m_UnpackCoef = gfx::Vec4{0.0f, 0.0f, 0.0f, world.m[0][0]};
    // Each object works on its own copy, since the shader, defines and instancing set below would
    // otherwise alter the batch's material.
    m_pOwn = pMaterial ? new Material(*pMaterial) : new Material();
    ShaderDefines defines = m_pOwn->GetDefines();
    if (g_SinglePassGrass.m_nValue || m_pOwn->GetBlendMode() == 0)
        defines.m_nA |= kSinglePassKey;
    m_pOwn->SetShader(kGrassShader, defines);
    m_pOwn->DisableInstancing();
    // Parameters are registered by address, so the members must live as long as the object;
    // BindShaderConstants renews their values before binding.
    AddParam("UnpackCoef", 1, &m_UnpackCoef);
    AddParam("ColorModifier", 1, &m_ColorModifier);
    AddParam("GrassCoef", 1, &m_GrassCoef);
    AddParam("ShadowRangeSq", 0, &m_fShadowRangeSq);
    m_pCallback = this;
    if (m_pOwn->GetFlags() & kMfTwoSided)
        m_nStatus0 = 1;
    IRenderOp::SetMaterial(m_pOwn.Get(), this, m_pOwn.Get());
    ComputeSortKey(&slot.m_Vertices, &slot.m_Indices, 0, uint32_t(nFirstIndex));
}

GrassRenderObj::~GrassRenderObj() { m_pMaterial = nullptr; }

void GrassRenderObj::SetBounds(const GrassSlot& slot)
{
    for (int k = 0; k < 3; ++k) {
        m_LocalBox[k] = slot.m_BoxMin[k];
        m_LocalBox[k + 3] = slot.m_BoxMax[k];
        m_LocalSphere[k] = slot.m_Centre[k];
    }
    m_LocalSphere[3] = slot.m_fRadius;
    // The lights were collected before the box was known.
    m_nNextLightFrame = INT32_MIN;
    const float fScale = m_Transform.m_fScale;
    m_fSquaredRadius = fScale > 0.0f ? (slot.m_fRadius / fScale) * (slot.m_fRadius / fScale) : 0.0f;
    for (int k = 0; k < 3; ++k) {
        const float lo = m_LocalBox[k] * m_World.m[k][k] + m_World.m[3][k];
        const float hi = m_LocalBox[k + 3] * m_World.m[k][k] + m_World.m[3][k];
        // Converts metres to whole units. The cast truncates, so 0.1 is added to keep a product
        // such as 122.99999 from becoming 122 where 123 is meant.
        m_WorldBox[k] = int32_t(std::min(lo, hi) * 100.0f + 0.1f);
        m_WorldBox[k + 3] = int32_t(std::max(lo, hi) * 100.0f + 0.1f);
    }
    UpdateBounds();
}

// Collects the lights only when due: on the next frame while there are some, after 10 frames when
// there were none. An object found dark at frame 100 looks again at 110, so a new light may appear
// a few frames late.
void GrassRenderObj::RefreshLights(int32_t nFrame)
{
    if (nFrame >= m_nNextLightFrame) {
        std::vector<int> slots;
        const int nMax = std::clamp(g_MaxObjectLights.m_nValue, 0, 3);
        // The comma operator runs the collection first; the count is then limited to nMax, which
        // is at most 3.
        const int n = nMax > 0 ? (Lights::CollectForBox(m_WorldBox, nMax, slots), int(std::min<size_t>(slots.size(), size_t(nMax)))) : 0;
        m_Collected.m_nCount = n;
        for (int i = 0; i < n; ++i)
            Lights::GetShaderParams(slots[size_t(i)], m_Collected.m_Pos[i], m_Collected.m_Params[i]);
        m_nNextLightFrame = nFrame + (n > 0 ? 1 : 10);
    }
    // Copied on each call, even without a new collection, because each frame parity has its own
    // set and OnPreDraw reads the one for its thread.
    m_Lights[GetThreadParityIndex()] = m_Collected;
}

float GrassRenderObj::RaiseTexturePriority(float fDistance)
{
    const CDynamicTextureManager* pStreaming = GetDynamicTextureManager();
    if (!pStreaming || !TextureManager::Exists())
        return 0.0f;
    // Estimates the size on screen: a radius of half the distance gives the screen factor itself.
    // Distances under 1 count as 1, which avoids dividing by zero. Sizes at or below the boosted
    // minimum leave the priority alone and return 0.
    const float p = m_LocalSphere[3] / std::max(fDistance, 1.0f) * RenderQueue::GetScreenSizeFactor() * 2.0f;
    if (p <= float(pStreaming->GetBoostedMinSize()))
        return 0.0f;
    MaterialTextures t;
    t.m_fPriorityScale = m_pOwn->GetPriorityScale();
    for (int i = 0; i < kMaterialTextures; ++i)
        t.m_nTextures[i] = m_pOwn->GetTexture(i);
    TextureManager::SetMaterialPriority(&t, p);
    return p;
}

bool GrassRenderObj::AddToQueue(IRenderQueue* pQueue)
{
    if (!g_RenderGrass.m_nValue || !m_bVisible || !pQueue)
        return false;
    // Grass is left out of reflection views.
    if (IEngineServices* pEngine = GetEngineServices())
        if (RenderView* pView = pEngine->GetViewCollection().m_pView)
            if (pView->m_Flags[kRvReflection])
                return false;
    pQueue->Add(this, false);
    // Update reads this frame number to keep the slot from ageing.
    m_nLastUpdateFrame = int32_t(GetFrameNumber());
    return true;
}

bool GrassRenderObj::GetOptionalFlag() { return !(m_pOwn->GetFlags() & kMfCastsShadow); }
int GrassRenderObj::HasOptionFlagA() { return int(m_pOwn->GetFlags() & kMfCastsShadow); }
int GrassRenderObj::HasOptionFlagB() { return int(m_pOwn->GetFlags() & kMfReceivesShadow); }


float GrassRenderObj::GetDrawOpacity() { return GetOpacity() * float(m_pOwn->GetOpacity()) * 0.01f; }
bool GrassRenderObj::IsAlphaBlended() { return (m_pOwn->GetFlags() & kMfBlended) != 0; }
// The margin below 1 absorbs the rounding of the percentage product, so fully opaque grass is not
// sent to blending.
bool GrassRenderObj::NeedsBlending() { return GetDrawOpacity() < 0.999f || m_pOwn->GetBlendMode() != 0; }

// With a vertex's cosine c and sine s, x*c + y*s equals X sin(t + phase) and z*c + w*s equals Y
// cos(t + phase). The 1/4096 meets the 2048 in the vertices: a coefficient of 1000 moves a point 1
// metre up by at most 0.5.
gfx::Vec4 GrassRenderObj::WindPhase(double fClock)
{
    const float a = float(std::sin(fClock * 0.001)) / 4096.0f, b = float(std::cos(fClock * 0.001)) / 4096.0f;
    const float X = float(g_GrassWindCoefX.m_nValue) * 0.001f, Y = float(g_GrassWindCoefY.m_nValue) * 0.001f;
    return gfx::Vec4{X * a, X * b, Y * b, -Y * a};
}

// For a squared distance D, x + y*D runs from 0 at nMin to 1 at nMax. With 20 and 40, k is 1/1200
// and x is -1/3, so a distance of 30 gives 900/1200 - 1/3 = 0.417. Dividing the deviation by the
// world scale brings it into the vertices' scaled space.
gfx::Vec4 GrassRenderObj::GrassCoef(int nMin, int nMax, int nDeviation, float fWorld00)
{
    const float r0 = float(nMin), r1 = float(nMax);
    const float d = r1 * r1 - r0 * r0;
    // An empty fade range fades nothing (the division would give infinity).
    const float k = d > 0.0f ? 1.0f / d : 0.0f;
    return gfx::Vec4{-k * r0 * r0, k, fWorld00 != 0.0f ? float(nDeviation) / fWorld00 : 0.0f, 0.0f};
}

void GrassRenderObj::OnPreDraw(Shader* pShader, Material* pMaterial)
{
    // Two-sided materials show both faces of a blade.
    const uint32_t nFlags = pMaterial ? pMaterial->GetFlags() : m_pOwn->GetFlags();
    if (gfx::Device* d = RenderDevice::GetGfxDevice())
        d->SetState(gfx::RS::CullMode, (nFlags & kMfTwoSided) ? gfx::kCullNone : gfx::kCullCCW);
    if (!pShader || !pShader->GetEffect())
        return;
    // The phase is set only for materials whose wind value is 1. Without a game session the clock
    // stays at 0, and an effect lacking the parameter is skipped.
    if (g_GrassWind.m_nValue && pMaterial && pMaterial->GetWind() == 1) {
        double t = 0.0;
        if (::g_pGameSession)
            t = g_WindGameTime.m_nValue ? ::g_pGameSession->GetGameTime() : ::g_pGameSession->GetVisualTime();
        static const ZUB::InternedStr s_Name("WindPhase");
        if (const ParamHandle h = pShader->GetParamHandle(s_Name.c_str(), 1))
            pShader->GetEffect()->SetVector(h, WindPhase(t * double(g_GrassWindPeriod.m_nValue)));
    }
    const LightSet& l = m_Lights[GetThreadParityIndex()];
    pShader->SetPointLights(l.m_Pos, l.m_Params, l.m_nCount);
}

void GrassRenderObj::BindShaderConstants(Shader* pShader, int nPass)
{
    // Both values are stored before BindObjectParams, which hands the registered members to the
    // shader.
    m_GrassCoef = GrassCoef(g_GrassFadeRangeMin.m_nValue, g_GrassFadeRangeMax.m_nValue, g_GrassDeviation.m_nValue,
                            m_World.m[0][0]);
    m_fShadowRangeSq = g_ShadowRange.m_fValue * g_ShadowRange.m_fValue;
    BindObjectParams(pShader, nPass, m_World);
}

void GrassRenderObj::GetDrawParams(uint32_t& nVertices, IndexBuffer*& pIndices, uint32_t& nStartIndex,
                                   uint32_t& nIndexCount, gfx::Primitive& kind)
{
    kind = gfx::Primitive::TriangleList;
    // The count runs from the start of the slot, not of this range, because the indices were
    // written relative to the slot's first vertex.
    nVertices = uint32_t(m_nVertexEnd);
    pIndices = &m_Slot.m_Indices;
    nStartIndex = uint32_t(m_nFirstIndex);
    nIndexCount = uint32_t(m_nIndexEnd - m_nFirstIndex);
}

void GrassRenderObj::GetBuffers(VertexBuffer*& pVertices, uint32_t& nFrame)
{
    pVertices = &m_Slot.m_Vertices;
    nFrame = 0;
}

} // namespace ZAD

// The running realm's grass -----------------------------------------------------------------

namespace ZAD {

namespace {

// Keeps the renderer for the attached terrain and creates it at the first frame begin, so
// attaching needs no buffers yet.
class GrassWorld final : public IFramePass {
public:
    void Attach(Terrain* pTerrain)
    {
        IEngineServices* pEngine = GetEngineServices();
        // The renderer's destructor deletes its objects directly, so the frames must let go of
        // them before the reset.
        if (m_pGrass && pEngine && RenderDevice::IsDeviceThread())
            pEngine->ClearFrames();
        m_pGrass.reset();
        m_pTerrain = pTerrain;
        m_bLogged = false;
        if (!pTerrain) {
            RemoveFramePass(kFrameSlotBegin, this);
            RemoveFramePass(kFrameSlotCollect, this);
            return;
        }
        ViewServices& services = pTerrain->GetServices();
        // The callbacks outlast any one renderer and test m_pGrass at each call, as it is null
        // until the first frame begin.
        services.m_BuildGrass = [this](int x, int y, float d) {
            if (m_pGrass)
                m_pGrass->BuildCell(x, y, d);
        };
        services.m_HideGrass = [this](int x, int y, int n) {
            if (m_pGrass)
                m_pGrass->HideCells(x, y, n);
        };
        if (!services.m_AddRenderObject)
            // Objects filed on their own keep their game object's flags.
            services.m_AddRenderObject = [](IRenderObj* p) {
                if (IEngineServices* pEngine = GetEngineServices())
                    AddRenderObjectToView(pEngine->GetViewCollection(), p, p->m_nGameFlags, 0);
            };
        AddFramePass(kFrameSlotBegin, this);
        AddFramePass(kFrameSlotCollect, this);
    }
    void OnFramePass(int nSlot, RenderView& view) override
    {
        if (nSlot == kFrameSlotBegin) {
            // With no slots configured nothing is created, and the check repeats each frame, so
            // raising the setting later starts the grass. The game lock keeps BuildCell out
            // meanwhile.
            if (!m_pGrass && m_pTerrain && g_MaxGrassSlots.m_nValue > 0) {
                Platform::CSLock lock(ZOK::g_LuaLock);
                m_pGrass = std::make_unique<GrassRenderer>(m_pTerrain->GetEngineTerrain(), &m_pTerrain->GetPatchTree());
                if (!m_bLogged)
                    ZUB_LOG_INFO(g_dcZAD, "Grass: %d slots of %d KB vertices and %d KB indices, %d classes in %d batches",
                                 int(m_pGrass->GetSlots().size()), g_GrassVertexBufferSize.m_nValue,
                                 g_GrassIndexBufferSize.m_nValue, int(ZOK::GetGrassClasses().size()),
                                 m_pGrass->GetBatchCount());
                m_bLogged = true;
            }
            if (m_pGrass)
                m_pGrass->Update();
        } else if (nSlot == kFrameSlotCollect && view.IsPlainPass() && m_pGrass) {
            m_pGrass->UpdateDirtyCells();
        }
    }
    GrassRenderer* Get() const { return m_pGrass.get(); }

private:
    Terrain* m_pTerrain = nullptr;
    std::unique_ptr<GrassRenderer> m_pGrass;
    bool m_bLogged = false;
};

GrassWorld& World()
{
    static GrassWorld s;
    return s;
}

} // namespace

void AttachGrass(Terrain* pTerrain) { World().Attach(pTerrain); }
GrassRenderer* GetGrassRenderer() { return World().Get(); }

} // namespace ZAD
