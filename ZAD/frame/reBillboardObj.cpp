/*
 * Keeps one quad per billboarded map object in a CPU vertex array, mirrors that array into a
 * vertex buffer and draws the billboard patches under the visible terrain. Control enters through
 * one frame pass object: its collect slot rebuilds changed patches, its begin slot uploads them
 * and its opaque slot draws them. The steps share a single module record; vertices and dirty
 * ranges pass from the rebuild to the upload under its mutex, and the patch records tell the
 * drawing where each range starts. SetBillboardWorld has to run before InitBillboardObjects, which
 * needs the terrain to size the grid; until that succeeds, updating and drawing return at once.
 */
#include "ZAD/frame/reBillboardObj.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/crBWList.h"
#include "ZAD/device/crLog.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reVertexBuffer.h"
#include "ZAD/frame/reBillboardGen.h"
#include "ZAD/frame/reEngine.h"
#include "ZAD/mesh/reMesh.h"
#include "ZAD/scene/reFramePasses.h"
#include "ZAD/scene/reRenderView.h"
#include "ZAD/shaders/reShaderCache.h"
#include "ZAD/shaders/reShaderKey.h"
#include "ZAD/terrain/trPatchTree.h"
#include "ZAD/textures/reTexture.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaClasses.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crAngle.h"
#include "ZUB/core/crBox.h"

namespace ZAD {

namespace {

const char* const kSource = "ZAD/frame/reBillboardObj.cpp";
const char* const kObjectEffect = "shaders/ZAD/bbobject.fx";
constexpr uint32_t kVertexBytes = sizeof(BillboardVertex);
// Counted in vertices, so the list grows by room for at least 2560 quads at a time and small
// patches do not each force a new vertex buffer.
constexpr uint32_t kMinGrowth = 10240;
// Positions are 16-bit: a billboard patch spans P x 3200 units and must
// stay below 32768.
constexpr int kMaxPatchesPerBbPatch = 10;

// Indices into the module's parameter handles; kHandles is their count and must stay last.
enum Handle { kDiffuseMap, kNormalMap, kDistanceModifier, kPatchOffset, kHandles };

// The state shared by building, uploading and drawing. The terrain and map pointers are borrowed,
// so they must outlive their use here or be cleared through SetBillboardWorld.
struct BillboardModule {
    // World.
    const ZOK::Terrain* m_pTerrain = nullptr;
    ZOK::IMap* m_pMap = nullptr;
    int32_t m_nWidthUnits = 0;

    bool m_bInitialised = false;
    gfx::Ref<gfx::Layout> m_pLayout;
    ZUB::RCPtr<Shader> m_pShader;
    ParamHandle m_h[kHandles] = {};
    int32_t m_nColorAtlas = -1;
    int32_t m_nNormalAtlas = -1;
    std::string m_AtlasFolder;
    // The terrain's width in terrain patches, at least 1 once initialised because patch sizes are
    // computed by dividing by it; 0 means there is no grid.
    int m_nTerrainPatches = 0;
    int m_nColumns = 0;
    int m_nRows = 0;
    int m_nP = 4;
    // Row by row: the patch at (column, row) is entry column + row x m_nColumns. m_Drawn uses the
    // same numbering.
    std::vector<BillboardPatchRecord> m_Patches;
    std::vector<uint8_t> m_Drawn;
    std::vector<int> m_DrawOrder;
    // Hands out ranges counted in vertices. Its total size equals the size of m_Vertices after
    // each growth, so a range's start is directly an index into that array.
    std::unique_ptr<BWList> m_pList;
    // The CPU array and the dirty ranges are shared by the build half
    // (writes) and the device thread (copies).
    std::mutex m_Lock;
    std::vector<BillboardVertex> m_Vertices;
    // Pairs of first vertex and number of quads; the two are in different units, so the upload
    // multiplies the second by four.
    std::vector<std::pair<int32_t, int32_t>> m_Dirty;
    // The largest object count of a patch so far. It only rises until the release and sets how
    // many quads the shared index buffer must cover.
    int m_nLargest = 0;
    VertexBuffer m_VertexBuffer{"billboards"};
    IndexBuffer m_IndexBuffer;
    // Stays 0 until the index buffer has been filled, which is what keeps the drawing from using
    // an unfilled one.
    uint32_t m_nIndexCount = 0;
};

BillboardModule& M()
{
    static BillboardModule s_Module;
    return s_Module;
}

// Takes the effect from the shader cache when there is one, else compiles it from source. The
// result is cleared first, so a failed compile leaves it null and the caller can test for that.
void LoadObjectEffect(ZUB::RCPtr<Shader>& out)
{
    ShaderDefines record;
    ParseShaderKey(kObjectEffect, record);
    out = nullptr;
    if (IShaderCache* pCache = GetShaderCache()) {
        pCache->GetShader(out, kObjectEffect, record, true);
        return;
    }
    ZUB::RCPtr<Shader> p(new Shader());
    if (p->CompileFromSource(kObjectEffect, 0x602, record))
        out = p;
}

// Keeps the low 16 bits and reads them as signed, so larger values wrap instead of saturating: -5
// stays -5, but 40000 becomes -25536. Callers have to keep positions in range.
int16_t Low16(int64_t n) { return int16_t(uint16_t(uint64_t(n) & 0xFFFFu)); }

void ReleaseBuffers(BillboardModule& m)
{
    m.m_VertexBuffer.Release();
    m.m_IndexBuffer.Release();
    m.m_nIndexCount = 0;
}

// One object serves three frame slots and tells them apart by the slot number. Collecting and
// drawing are limited to plain passes, while the begin slot does its work whatever the view.
class BillboardPass final : public IFramePass {
public:
    void OnFramePass(int nSlot, RenderView& view) override
    {
        if (nSlot == kFrameSlotCollect) {
            if (view.IsPlainPass())
                UpdateBillboardObjects();
        } else if (nSlot == kFrameSlotBegin) {
            GenerateBillboardsIfRequested();
            UpdateBillboardBuffers();
        } else if (nSlot == kFrameSlotOpaque && view.IsPlainPass())
            RenderBillboardObjects(view);
    }
};

BillboardPass g_Pass;

} // namespace

bool WriteBillboardQuad(const BillboardSource& src, const ZUB::Point& origin, BillboardVertex out[4])
{
    if (src.m_nBillboardIndex < 0 || src.m_nVisibility == 0)
        return false;
    // The index packs state x 65536 + slot, so the remainder is the atlas slot: 131078 gives slot
    // 6, and the state 2 is taken out by the caller for the bounding sphere.
    const int32_t nSlot = src.m_nBillboardIndex % 65536;
    // The near edge is the far distance minus the fade band. A word of 6420 is 100 x 64 + 20, so d
    // = 80 and the stored w is 80 x 80 x 0.01 = 64.
    const int32_t d = int32_t(src.m_nVisibility >> 6) - int32_t(src.m_nVisibility & 63);
    // Arc minutes become whole degrees; the sine of a + 90 serves as the cosine of a.
    const int32_t a = src.m_nAngle / 60;
    const float s = ZUB::SinDegF(a), c = ZUB::SinDegF(a + 90);
    const auto rotate = [&](const ZUB::Point& p) { return ZUB::RotateAroundAxis(p, src.m_Axis, s, c); };
    ZUB::Point centre = src.m_SphereCentre;
    if (centre.z == ZUB::kNoZ)
        centre.z = 0;
    const ZUB::Point rc = rotate(centre);
    // An object without a height of its own stands on the ground: its
    // anchor takes the terrain height (a height of "none" does not fit 16
    // bits).
    const int32_t nZ = src.m_Pos.z == ZUB::kNoZ ? src.m_nGroundZ : src.m_Pos.z;
    // The turned sphere centre is scaled by percent and added to the patch-relative position: an
    // offset of 40 at scale 150 moves the anchor by 60. The 64-bit arithmetic keeps the product
    // from overflowing before the result is cut to 16 bits.
    const int64_t ax = int64_t(src.m_Pos.x) - origin.x + int64_t(rc.x) * src.m_nScale / 100;
    const int64_t ay = int64_t(src.m_Pos.y) - origin.y + int64_t(rc.y) * src.m_nScale / 100;
    const int64_t az = int64_t(nZ) + int64_t(rc.z) * src.m_nScale / 100;
    const int32_t r = int32_t(int64_t(src.m_nScale) * src.m_nRadius / 100);
    // e1 and e2 run from the sphere centre to the lower and upper edge of the quad, turned with
    // the object. The upper one is shortened by 1/32: a 64-pixel cell spans 2r, so r/32 is one
    // pixel, matching the one pixel left out at the top of the texture range.
    const ZUB::Point e1 = rotate(ZUB::Point(0, 0, -r));
    const ZUB::Point e2 = rotate(ZUB::Point(0, 0, 31 * r / 32));
    // Degrees to radians plus 0.3927, which is 22.5 degrees or half the 45-degree step between two
    // atlas views.
    const float theta = float(a) * 0.017453292f + 0.3927f;
    const int16_t w = Low16(int64_t(float(d) * float(d) * 0.01f));
    const int16_t nCos = Low16(int64_t(std::cos(theta) * 8192.0f));
    const int16_t nSin = Low16(int64_t(std::sin(theta) * 8192.0f));
    // Texture units are 8192 per 2048 pixels, so 4 per pixel, 256 per cell and 2048 per slot. Slot
    // 6 is the third slot of the second row: cu = 4096, cv = 256. The corners span only the slot's
    // first cell; the turn goes along as cosine and sine.
    const int32_t cu = (nSlot % kBillboardSlotsPerRow) * 2048, cv = (nSlot / kBillboardSlotsPerRow) * 256;
    // Lower left, lower right, upper left, upper right. The sign of the half width swaps between
    // the lower and the upper pair, as e1 and e2 point opposite ways. The index order in
    // UpdateBillboardBuffers relies on this corner order.
    const struct {
        int32_t u, v;
        const ZUB::Point* e;
        int32_t r;
    } corners[4] = {{cu, cv + 256, &e1, r}, {cu + 256, cv + 256, &e1, -r}, {cu, cv + 4, &e2, -r},
                    {cu + 256, cv + 4, &e2, r}};
    for (int i = 0; i < 4; ++i) {
        BillboardVertex& v = out[i];
        v.m_Pos[0] = Low16(ax), v.m_Pos[1] = Low16(ay), v.m_Pos[2] = Low16(az), v.m_Pos[3] = w;
        v.m_Tex[0] = Low16(corners[i].u), v.m_Tex[1] = Low16(corners[i].v), v.m_Tex[2] = nCos, v.m_Tex[3] = nSin;
        v.m_nColor = src.m_nColorModifier;
        v.m_nNormal = src.m_nGroundNormal;
        v.m_Offset[0] = Low16(corners[i].e->x), v.m_Offset[1] = Low16(corners[i].e->y);
        v.m_Offset[2] = Low16(corners[i].e->z), v.m_Offset[3] = Low16(corners[i].r);
    }
    return true;
}

// Looking level, h is 1 and a modifier of 100 gives (100 x 0.011 / 1.1)^2 x 100 = 100; looking
// straight down, h is 0 and the result is 12100. The 0.1 keeps the divisor above zero, and a zero
// direction counts as level.
float ComputeBillboardDistanceModifier(float fModifier, float fx, float fy, float fz)
{
    const float fLength = fx * fx + fy * fy + fz * fz;
    const float h = fLength > 0.0f ? std::sqrt(std::max(0.0f, 1.0f - fz * fz / fLength)) : 1.0f;
    const float f = fModifier * 0.011f / (h + 0.1f);
    return f * f * 100.0f;
}

// Only stores the values. The grid and patches of an earlier world stay until InitBillboardObjects
// or ReleaseBillboardObjects runs.
void SetBillboardWorld(const ZOK::Terrain* pTerrain, ZOK::IMap* pMap, int32_t nWidthUnits)
{
    BillboardModule& m = M();
    m.m_pTerrain = pTerrain;
    m.m_pMap = pMap;
    m.m_nWidthUnits = nWidthUnits;
}

// Builds an empty grid for the current world. Without an index or a terrain it returns with the
// module uninitialised; a missing device or a failed layout only leaves the layout null.
void InitBillboardObjects()
{
    BillboardModule& m = M();
    // The previous world's patches never serve the new terrain, also when
    // the new world has no index.
    if (m.m_bInitialised || !m.m_Patches.empty())
        ReleaseBillboardObjects();
    CIndexIniter initer;
    if (!initer.GetIndex() || !m.m_pTerrain)
        return;
    // Gives the entities their billboard indices, which RebuildBillboardPatch reads; it therefore
    // has to precede the first rebuild.
    ZOK::StaticEnumClasses(&initer);
    m.m_AtlasFolder = initer.GetFolder();

    if (gfx::Device* pDevice = RenderDevice::GetGfxDevice()) {
        // The offsets 0, 8, 16, 20 and 24 mirror the members of BillboardVertex and must change
        // together with them.
        const gfx::VertexElement layout[] = {{0, 0, gfx::kDeclShort4, 0, gfx::kUsagePosition, 0},
                                             {0, 8, gfx::kDeclShort4, 0, gfx::kUsageTexCoord, 0},
                                             {0, 16, gfx::kDeclColor, 0, gfx::kUsageColor, 0},
                                             {0, 20, gfx::kDeclColor, 0, gfx::kUsageColor, 1},
                                             {0, 24, gfx::kDeclShort4, 0, gfx::kUsageTexCoord, 1},
                                             gfx::kDeclEnd};
        if (pDevice->CreateLayout(layout, m.m_pLayout) != gfx::Result::Ok)
            m.m_pLayout = nullptr;
    }
    m.m_nColorAtlas = TextureManager::LoadTexture(0, (m.m_AtlasFolder + "/" + kBillboardAtlasName).c_str());
    m.m_nNormalAtlas = TextureManager::LoadTexture(0, (m.m_AtlasFolder + "/" + kBillboardNormalAtlasName).c_str());

    // The grid keeps the P of this initialisation until the next one;
    // values that would overflow the 16-bit positions (or divide by zero)
    // are brought into range.
    m.m_nP = std::clamp(g_TerrainPatchesPerBbPatch.m_nValue, 1, kMaxPatchesPerBbPatch);
    const int nWidth = m.m_pTerrain->GetWidth(), nHeight = m.m_pTerrain->GetHeight();
    m.m_nTerrainPatches = std::max(nWidth / kPatchSamples, 1);
    // Rounds up so that a partial patch at the edge gets a cell: 10 terrain patches with P = 4
    // give (10 + 3) / 4 = 3 columns.
    m.m_nColumns = (nWidth / kPatchSamples + m.m_nP - 1) / m.m_nP;
    m.m_nRows = (nHeight / kPatchSamples + m.m_nP - 1) / m.m_nP;
    // The records start without quads, so nothing is drawn until the map reports changes and the
    // patches are rebuilt.
    m.m_Patches.assign(size_t(m.m_nColumns) * size_t(m.m_nRows), BillboardPatchRecord());
    m.m_Drawn.assign(m.m_Patches.size(), 0);
    m.m_pList = std::make_unique<BWList>();
    {
        std::lock_guard<std::mutex> lock(m.m_Lock);
        m.m_Vertices.clear();
        m.m_Dirty.clear();
    }
    ReleaseBuffers(m);
    m.m_bInitialised = true;
}

// Can be called repeatedly: atlas indices return to -1 and so are not released twice, and
// containers are simply emptied. The world pointers are kept, because InitBillboardObjects calls
// this and then still needs the terrain.
void ReleaseBillboardObjects()
{
    BillboardModule& m = M();
    m.m_bInitialised = false;
    m.m_pLayout = nullptr;
    m.m_pShader = nullptr;
    for (int32_t* p : {&m.m_nColorAtlas, &m.m_nNormalAtlas}) {
        if (*p >= 0)
            TextureManager::ReleaseTexture(*p);
        *p = -1;
    }
    m.m_Patches.clear();
    m.m_Drawn.clear();
    m.m_DrawOrder.clear();
    m.m_nColumns = m.m_nRows = m.m_nTerrainPatches = 0;
    if (m.m_pList) {
        m.m_pList->Clear();
        m.m_pList.reset();
    }
    {
        std::lock_guard<std::mutex> lock(m.m_Lock);
        m.m_Vertices.clear();
        m.m_Vertices.shrink_to_fit();
        m.m_Dirty.clear();
    }
    // Back to 0 so that the next world sizes its index buffer by its own patches.
    m.m_nLargest = 0;
    ReleaseBuffers(m);
}

// Rebuilds the patches touched by the map's dirty box, holding the game lock throughout because
// the rebuild reads live objects.
void UpdateBillboardObjects()
{
    BillboardModule& m = M();
    if (!g_ObjectBillboards.m_nValue || !m.m_bInitialised || !m.m_pMap || m.m_nTerrainPatches <= 0)
        return;
    ZUB::Box box;
    if (!m.m_pMap->TakeMarkedDirtyBox(box))
        return;
    Platform::CSLock lock(ZOK::g_LuaLock);
    // The side of a billboard patch in units: a terrain 32000 units and 10 patches wide has
    // patches of 3200, so P = 4 gives 12800. Zero, as with no world width, must stop here because
    // the cell lookup divides by it.
    const int32_t S = m.m_nP * (m.m_nWidthUnits / m.m_nTerrainPatches);
    if (S <= 0)
        return;
    const auto cell = [S](int32_t n, int nCount) { return std::clamp(n / S, 0, nCount - 1); };
    // The upper edge of the box is exclusive, hence the - 1: a box from 0 to 12800 with S = 12800
    // touches column 0 only. Changes outside the grid are clamped to its border cells.
    for (int j = cell(box.min.y, m.m_nRows); j <= cell(box.max.y - 1, m.m_nRows); ++j)
        for (int i = cell(box.min.x, m.m_nColumns); i <= cell(box.max.x - 1, m.m_nColumns); ++i)
            RebuildBillboardPatch(S, m.m_pMap, i, j);
}

// Replaces the whole range of one patch instead of editing single quads, so objects that moved
// away or vanished drop out by no longer being collected.
void RebuildBillboardPatch(int32_t S, ZOK::IMap* pMap, int i, int j)
{
    BillboardModule& m = M();
    if (!pMap || !m.m_pList || i < 0 || j < 0 || i >= m.m_nColumns || j >= m.m_nRows)
        return;
    ZOK::IMap::ObjectVector objects;
    const ZUB::Box box(ZUB::Point(i * S, j * S), ZUB::Point((i + 1) * S, (j + 1) * S));
    pMap->CollectBox(box, objects, ZOK::efVisible | ZOK::efHasBillboard, 0);
    BillboardPatchRecord& record = m.m_Patches[size_t(i) + size_t(j) * size_t(m.m_nColumns)];
    // The old range is returned before the new one is requested, so its room can be reused.
    // Clearing the count then leaves a valid empty record if the function returns early.
    if (record.m_nQuads > 0)
        m.m_pList->Release(uint32_t(record.m_nFirst));
    record.m_nQuads = 0;
    const uint32_t nCount = uint32_t(objects.size());
    if (!nCount)
        return;
    int nFirst = -1;
    // Held to the end, so the upload cannot copy the array while it is resized or half written.
    std::lock_guard<std::mutex> lock(m.m_Lock);
    // On failure the list grows and the array follows its new total size; 3 objects need 12
    // vertices but request 10240 more. The resize may move the array, so no vertex pointer may be
    // held across it. The changed size also makes UpdateBillboardBuffers create a new vertex
    // buffer.
    if (!m.m_pList->Allocate(4 * nCount, nFirst)) {
        m.m_pList->Grow(std::max(4 * nCount, kMinGrowth));
        m.m_Vertices.resize(m.m_pList->GetTotalSize());
        if (!m.m_pList->Allocate(4 * nCount, nFirst))
            return;
    }
    // Counts the collected objects, not the quads written, so it is an upper bound for the patch.
    m.m_nLargest = std::max(m.m_nLargest, int(nCount));
    const ZUB::Point origin(i * S, j * S, 0);
    int nQuads = 0;
    for (ZOK::GameObject* pObject : objects) {
        ZOK::Entity* pEntity = pObject->GetEntity();
        if (!pEntity)
            continue;
        const int32_t t = pObject->GetTime();
        BillboardSource src;
        src.m_nBillboardIndex = pEntity->GetBillboardIndex();
        src.m_nVisibility = pObject->GetVisibilityWord();
        // WriteBillboardQuad makes the same test; doing it here spares the sphere and terrain
        // queries for objects that give no quad.
        if (src.m_nBillboardIndex < 0 || src.m_nVisibility == 0)
            continue;
        pEntity->GetStateBSphere(src.m_nBillboardIndex / 65536, src.m_SphereCentre, src.m_nRadius);
        src.m_Pos = pObject->GetVisualPos(t);
        src.m_nAngle = pObject->GetVisualAngle(t);
        src.m_Axis = pObject->GetVisualAxis(t);
        src.m_nScale = pObject->GetWorldScale();
        src.m_nColorModifier = pObject->GetVisualColorModifier(t);
        if (m.m_pTerrain) {
            const ZUB::Vec3F n = m.m_pTerrain->GetSurfaceNormalAt(src.m_Pos);
            src.m_nGroundNormal = PackNormal(n.x, n.y, n.z);
            src.m_nGroundZ = m.m_pTerrain->GetHeightAt(src.m_Pos);
        }
        // The counter advances only for a written quad, so quads lie without gaps from the start
        // of the range and skipped objects leave unused room at its end.
        if (WriteBillboardQuad(src, origin, &m.m_Vertices[size_t(nFirst) + 4 * size_t(nQuads)]))
            ++nQuads;
    }
    // A record with no quads owns no range. The next rebuild relies on this to avoid releasing the
    // same range twice.
    record.m_nFirst = nFirst;
    record.m_nQuads = nQuads;
    if (nQuads == 0) {
        // Nothing to draw: the range goes back at once.
        m.m_pList->Release(uint32_t(nFirst));
        return;
    }
    m.m_Dirty.emplace_back(nFirst, nQuads);
}

// Brings the index and vertex buffers up to the size of the CPU data, then copies what changed.
// Runs under the mutex and ends with an empty dirty list.
void UpdateBillboardBuffers()
{
    BillboardModule& m = M();
    std::lock_guard<std::mutex> lock(m.m_Lock);
    const uint32_t nCapacity = m.m_pList ? m.m_pList->GetTotalSize() : 0;
    if (!nCapacity) {
        m.m_Dirty.clear();
        return;
    }
    const uint32_t nIndices = uint32_t(m.m_nLargest) * 6;
    if (m.m_nIndexCount < nIndices) {
        m.m_IndexBuffer.Release();
        // Reset before creating the new buffer: if creation or locking fails, the count stays 0,
        // nothing is drawn and the next call tries again.
        m.m_nIndexCount = 0;
        if (CreateIndexBuffer(gfx::Pool::Managed, m.m_IndexBuffer, nIndices, gfx::Usage::WriteOnly, kSource,
                              __LINE__)) {
            if (auto* p = static_cast<uint16_t*>(m.m_IndexBuffer.Lock(0, nIndices, 0))) {
                for (uint32_t q = 0; q < uint32_t(m.m_nLargest); ++q) {
                    // Two triangles sharing the edge k + 1 to k + 2; quad 1 gets 4, 5, 6, 5, 7, 6.
                    // Indices count from the start of a patch's range, so one buffer serves all
                    // patches.
                    const uint16_t k = uint16_t(4 * q);
                    const uint16_t quad[6] = {k, uint16_t(k + 1), uint16_t(k + 2), uint16_t(k + 1), uint16_t(k + 3),
                                              uint16_t(k + 2)};
                    std::memcpy(p + 6 * q, quad, sizeof(quad));
                }
                m.m_IndexBuffer.Unlock();
                m.m_nIndexCount = nIndices;
            } else
                ZUB_LOG_ERROR(g_dcZAD, "IndexBuffer lock failed");
        }
    }
    // The list has changed size, so the buffer is made anew and filled with the whole array.
    // Single dirty ranges are then already included and can be dropped.
    if (m.m_VertexBuffer.GetCount() != nCapacity) {
        m.m_VertexBuffer.Release();
        if (CreateVertexBuffer(gfx::Pool::Managed, m.m_VertexBuffer, nCapacity, kVertexBytes, gfx::Usage::WriteOnly,
                               kSource, __LINE__) &&
            !m.m_Vertices.empty()) {
            if (void* p = m.m_VertexBuffer.Lock(0, nCapacity, 0)) {
                std::memcpy(p, m.m_Vertices.data(), size_t(nCapacity) * kVertexBytes);
                m.m_VertexBuffer.Unlock();
            } else
                ZUB_LOG_ERROR(g_dcZAD, "VertexBuffer lock failed");
            m.m_Dirty.clear();
        }
    }
    if (!m.m_Dirty.empty() && m.m_VertexBuffer.GetBuffer()) {
        if (auto* p = static_cast<uint8_t*>(m.m_VertexBuffer.Lock(0, nCapacity, 0))) {
            // Ranges are copied from the array as it is now, so an entry left from an earlier
            // rebuild of the same room copies current data.
            for (const auto& [nFirst, nQuads] : m.m_Dirty)
                std::memcpy(p + size_t(nFirst) * kVertexBytes, &m.m_Vertices[size_t(nFirst)],
                            size_t(nQuads) * 4 * kVertexBytes);
            m.m_VertexBuffer.Unlock();
        } else
            ZUB_LOG_ERROR(g_dcZAD, "VertexBuffer lock failed");
    }
    m.m_Dirty.clear();
}

// Draws each billboard patch that has quads and touches a drawn terrain patch, with one effect
// pass held open around all the draw calls.
void RenderBillboardObjects(RenderView& view)
{
    BillboardModule& m = M();
    // Cleared before the early returns, so the diagnostic list is empty when nothing is drawn.
    m.m_DrawOrder.clear();
    if (!g_ObjectBillboards.m_nValue || !m.m_nIndexCount || !m.m_bInitialised || m.m_nTerrainPatches <= 0)
        return;
    // Loaded at the first draw and again after a release, together with its parameter handles; a
    // failed load is retried at the next draw.
    if (!m.m_pShader) {
        LoadObjectEffect(m.m_pShader);
        if (!m.m_pShader)
            return;
        m.m_h[kDiffuseMap] = m.m_pShader->GetTextureParam("DiffuseMap");
        m.m_h[kNormalMap] = m.m_pShader->GetTextureParam("NormalMap");
        m.m_h[kDistanceModifier] = m.m_pShader->GetFloatParam("DistanceModifier");
        m.m_h[kPatchOffset] = m.m_pShader->GetVectorParam("PatchOffset");
    }
    gfx::Device* pDevice = RenderDevice::GetGfxDevice();
    gfx::fx::Effect* pFX = m.m_pShader->GetEffect();
    if (!pDevice || !pFX)
        return;
    const float fPatchSize = float(m.m_nWidthUnits) * float(m.m_nP) / float(m.m_nTerrainPatches);
    m.m_IndexBuffer.Activate();
    pDevice->SetLayout(m.m_pLayout.Get());
    if (m.m_pShader->BeginShader() != gfx::Result::Ok)
        return;
    const bool bPass = m.m_pShader->GetPassCount() > 0;
    if (bPass)
        m.m_pShader->BeginPass(0);
    m.m_pShader->SetTexture(TextureManager::GetD3DTexture(m.m_nColorAtlas), m.m_h[kDiffuseMap]);
    m.m_pShader->SetTexture(TextureManager::GetD3DTexture(m.m_nNormalAtlas), m.m_h[kNormalMap]);
    m.m_pShader->SetSceneParams();
    m.m_pShader->SetObjectParams(gfx::Mat4::Identity(), nullptr, nullptr, 0, 0, 0);
    const gfx::Vec3& forward = view.m_Camera.m_Frame.m_Rows[2];
    if (m.m_h[kDistanceModifier])
        pFX->SetFloat(m.m_h[kDistanceModifier],
                      ComputeBillboardDistanceModifier(g_BillboardDistanceModifier.m_fValue, forward.x, forward.y,
                                                       forward.z));
    // Several terrain patches fall into one billboard patch; with P = 4, terrain columns 4 to 7
    // all map to column 1. The flags make sure it is drawn once per call.
    std::fill(m.m_Drawn.begin(), m.m_Drawn.end(), 0);
    for (const VisiblePatch* p : view.m_Patches) {
        if (!p || !(p->m_nFlags & VisiblePatch::kDrawn))
            continue;
        // A visible patch may cover m_nSize x m_nSize terrain patches and so reach into several
        // billboard patches.
        for (int dy = 0; dy < p->m_nSize; ++dy)
            for (int dx = 0; dx < p->m_nSize; ++dx) {
                const int nColumn = (p->m_nColumn + dx) / m.m_nP, nRow = (p->m_nRow + dy) / m.m_nP;
                if (nColumn < 0 || nRow < 0 || nColumn >= m.m_nColumns || nRow >= m.m_nRows)
                    continue;
                const size_t k = size_t(nColumn) + size_t(nRow) * size_t(m.m_nColumns);
                if (m.m_Drawn[k])
                    continue;
                m.m_Drawn[k] = 1;
                const BillboardPatchRecord& record = m.m_Patches[k];
                if (record.m_nQuads <= 0)
                    continue;
                m.m_DrawOrder.push_back(int(k));
                // Binds the stream at the patch's first vertex, which is why the shared indices
                // can start at 0.
                m.m_VertexBuffer.Activate(0, uint32_t(record.m_nFirst), true, kVertexBytes);
                // Supplies the low corner that the vertex positions are relative to: column 2 with
                // a patch size of 12800 gives x = 25600.
                if (m.m_h[kPatchOffset])
                    pFX->SetVector(m.m_h[kPatchOffset],
                                   gfx::Vec4{float(nColumn) * fPatchSize, float(nRow) * fPatchSize, 0.0f, 0.0f});
                // The offset changes inside an open pass, so it has to be committed before the
                // draw call.
                if (gfx::Failed(m.m_pShader->CommitChanges()))
                    ZUB_LOG_ERROR(g_dcZAD, "Shader::CommitChanges() failed");
                // Two triangles and four vertices per quad: 5 quads draw 10 triangles from 20
                // vertices.
                RenderDevice::DrawIndexedPrimitive(2 * uint32_t(record.m_nQuads), 4 * uint32_t(record.m_nQuads),
                                                   gfx::Primitive::TriangleList, 0);
            }
    }
    if (bPass)
        m.m_pShader->EndPass();
    m.m_pShader->EndShader();
}

void StartBillboardObjects()
{
    AddFramePass(kFrameSlotCollect, &g_Pass);
    AddFramePass(kFrameSlotBegin, &g_Pass);
    AddFramePass(kFrameSlotOpaque, &g_Pass);
}

// The passes are removed first, so no frame slot calls into the module while it is released; the
// borrowed world pointers are cleared last.
void StopBillboardObjects()
{
    RemoveFramePass(kFrameSlotCollect, &g_Pass);
    RemoveFramePass(kFrameSlotBegin, &g_Pass);
    RemoveFramePass(kFrameSlotOpaque, &g_Pass);
    ReleaseBillboardObjects();
    SetBillboardWorld(nullptr, nullptr, 0);
}

bool IsBillboardModuleInitialised() { return M().m_bInitialised; }

int GetBillboardGridSize(int& nColumns, int& nRows)
{
    nColumns = M().m_nColumns;
    nRows = M().m_nRows;
    return nColumns * nRows;
}

int GetBillboardPatchesPerSide() { return M().m_nP; }

// A position outside the grid, or any position before initialisation, gives an empty record.
BillboardPatchRecord GetBillboardPatch(int nColumn, int nRow)
{
    const BillboardModule& m = M();
    if (nColumn < 0 || nRow < 0 || nColumn >= m.m_nColumns || nRow >= m.m_nRows)
        return BillboardPatchRecord();
    return m.m_Patches[size_t(nColumn) + size_t(nRow) * size_t(m.m_nColumns)];
}

// Takes no lock, and the pointer is valid only until the array next grows or is released.
const BillboardVertex* GetBillboardVertices(uint32_t& nCapacity)
{
    nCapacity = uint32_t(M().m_Vertices.size());
    return M().m_Vertices.data();
}

int GetBillboardLargestPatch() { return M().m_nLargest; }

int GetBillboardDirtyRangeCount() { return int(M().m_Dirty.size()); }

const char* GetBillboardAtlasFolder() { return M().m_AtlasFolder.c_str(); }

// Points at the module's own list, which the next draw overwrites. Entries are column + row x
// columns and include only patches with quads.
const std::vector<int>* GetBillboardDrawnPatches() { return &M().m_DrawOrder; }

} // namespace ZAD
