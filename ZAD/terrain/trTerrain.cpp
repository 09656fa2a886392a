/*
 * Derives the renderer's terrain tables from the engine terrain's heights and water and keeps them
 * current as those are edited. Construction computes the water levels, normal map, water vertices
 * and detail records, taking the last two from a cache when it fits. After that, Update clears the
 * engine's dirty boxes, recomputes the tables around changed heights and merges the boxes into
 * mutex-guarded ones, which the Take calls hand over and empty. For a main view the visible
 * patches are collected first, because the reflection water level is searched among them. The
 * water animation's frame names are static and shared by all instances.
 */
#include "ZAD/terrain/trTerrain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reScreenshot.h"
#include "ZAD/config/reConfigVars.h"
#include "ZAD/scene/reRenderView.h"
#include "ZAD/scene/reSceneParams.h"
#include "ZAD/terrain/trHorizon.h"
#include "ZAD/terrain/trPatchTree.h"
#include "ZAD/terrain/trShore.h"
#include "ZAD/terrain/trTerrainPack.h"
#include "ZAD/terrain/trTerrainRenderer.h"
#include "ZAD/terrain/trTerrainVb.h"
#include "ZUB/core/crAngle.h"
#include "ZUB/core/crStats.h"
#include "ZOK/world/geTerrain.h"

namespace ZAD {

namespace {

// Callers get a reference to this list, so a reload must not overlap with reading it.
std::vector<std::string> s_WaterFrames;

const char* const kVertexCacheError = "Terrain Cache Error";

// The terrain's statistics sender: listed with its key, it has no text.
class TerrainStats final : public ZUB::StatsSender {
public:
    TerrainStats() : ZUB::StatsSender(501) {}
    int GetStats(float, void*, int, char*, int) override { return 0; }
};

// An empty folder stays empty, since a lone slash would name the file system's root.
std::string WithSeparator(const std::string& folder)
{
    return folder.empty() || folder.back() == '/' || folder.back() == '\\' ? folder : folder + "/";
}

} // namespace

Terrain::Terrain(ZOK::Terrain& terrain, ZOK::IMap* pMap, const std::string& realmFolder)
    : m_Terrain(terrain), m_pMap(pMap), m_pTree(std::make_unique<TerrainPatchTree>(terrain)),
      m_pHorizon(CreateHorizonView()), m_RealmFolder(realmFolder)
{
    // Samples left over after the last whole patch belong to no patch, because the division rounds
    // down.
    m_nPatchColumns = terrain.GetWidth() / kPatchSamples;
    m_nPatchRows = terrain.GetHeight() / kPatchSamples;
    m_WaterLevels.assign((size_t)m_nPatchColumns * m_nPatchRows, 0);
    UpdateWaterLevels(terrain.GetBounds());
    m_NormalMap.assign((size_t)(terrain.GetWidth() - 1) * (terrain.GetHeight() - 1), 0);
    UpdateNormalMap(terrain.GetBounds());
    // Sized before the cache is tried, as LoadCache derives the expected byte count from this
    // vector.
    m_WaterWords.assign(TerrainVb::WaterWordCount(terrain), 0);
    const bool bLod = g_BuildTerrainLOD.m_nValue != 0;
    if (bLod && !terrain.IsResampled() && !realmFolder.empty() &&
        TerrainPackExists(WithSeparator(realmFolder).c_str()))
        m_bCacheLoaded = LoadCache(realmFolder, (size_t)TerrainVb::LodTableCount(m_nPatchColumns, m_nPatchRows) *
                                                    TerrainVb::kLodPatchBytes) == nullptr;
    // The cache supplies both tables or neither. With the setting off the records stay empty,
    // which later makes TakeChangedBoxes skip their rebuild.
    if (!m_bCacheLoaded) {
        for (int py = 0; py < m_nPatchRows; ++py)
            for (int px = 0; px < m_nPatchColumns; ++px)
                TerrainVb::BuildWaterVertices(px, py, terrain, m_WaterWords.data());
        if (bLod)
            TerrainVb::BuildLodTable(terrain, g_LODSkirts.m_nValue, m_LodRecords);
    }
    // The shore module holds one terrain's state, so a new terrain drops the shoreline of the one
    // before.
    ResetShore();
    m_pStats = std::make_unique<TerrainStats>();
}

Terrain::~Terrain()
{
    m_pStats.reset();
    // The renderer was given this object, so it goes while every member still exists. Left to
    // member destruction, it would outlive the box lock and boxes, which are declared after it and
    // destroyed earlier.
    m_pRenderer.reset();
    DestroyHorizonView(m_pHorizon);
}

// Reads into local buffers and replaces the members only after every check has passed, so a
// failure leaves the old data intact. A null category means success.
ZUB::ErrorCategory Terrain::LoadCache(const std::string& folder, size_t nLodBytes)
{
    std::vector<uint8_t> lod, water;
    if (ZUB::ErrorCategory e = TerrainVb::Load(WithSeparator(folder).c_str(), nLodBytes,
                                               m_WaterWords.size() * 4, lod, water))
        return e;
    if (!TerrainVb::CacheMatchesTerrain(m_Terrain, g_LODSkirts.m_nValue, lod, water))
        return ZUB::SetError(kVertexCacheError, "the vertex cache of %s does not match its terrain", folder.c_str());
    m_LodRecords.swap(lod);
    ++m_nLodGeneration;
    // Words are stored low byte first: bytes 78 56 34 12 (hex) become 0x12345678. The top byte is
    // widened to unsigned before its shift, so that it never lands in the sign bit of an int.
    for (size_t i = 0; i < m_WaterWords.size(); ++i)
        m_WaterWords[i] = water[i * 4] | water[i * 4 + 1] << 8 | water[i * 4 + 2] << 16 |
                          (uint32_t)water[i * 4 + 3] << 24;
    return nullptr;
}

ZUB::ErrorCategory Terrain::LoadVertexCache(const std::string& folder)
{
    // The present table sets the expected size, so while no records have been built zero record
    // bytes are asked for.
    return LoadCache(folder, m_LodRecords.size());
}

ZUB::ErrorCategory Terrain::SaveVertexCache(const std::string& folder) const
{
    std::vector<uint8_t> water(m_WaterWords.size() * 4);
    for (size_t i = 0; i < m_WaterWords.size(); ++i)
        for (int b = 0; b < 4; ++b)
            water[i * 4 + b] = (uint8_t)(m_WaterWords[i] >> (8 * b));
    return TerrainVb::Save(WithSeparator(folder).c_str(), m_LodRecords, water);
}

void Terrain::RecreateLod()
{
    // Once filled here, the table also follows later height edits, since TakeChangedBoxes tests
    // the table and not this setting.
    if (g_BuildTerrainLOD.m_nValue) {
        TerrainVb::BuildLodTable(m_Terrain, g_LODSkirts.m_nValue, m_LodRecords);
        ++m_nLodGeneration;
    }
}

TerrainRenderer* Terrain::EnsureRenderer()
{
    // Only creation is tied to the device thread; once made, the renderer is returned to callers
    // on other threads too.
    if (!m_pRenderer && RenderDevice::GetGfxDevice() && RenderDevice::IsDeviceThread())
        m_pRenderer = std::make_unique<TerrainRenderer>(m_Terrain, this);
    return m_pRenderer.get();
}

ZUB::Box Terrain::TakePassBox()
{
    // Copying and emptying happen under one lock, so an edit merged by Update in between cannot be
    // lost.
    std::lock_guard<std::mutex> lock(m_RendererBoxLock);
    const ZUB::Box box = m_RendererPass;
    m_RendererPass = ZUB::Box();
    return box;
}

ZUB::Box Terrain::TakeWaterBox()
{
    std::lock_guard<std::mutex> lock(m_RendererBoxLock);
    const ZUB::Box box = m_RendererWater;
    m_RendererWater = ZUB::Box();
    return box;
}

void Terrain::TakeRendererBoxes(ZUB::Box& heights, ZUB::Box& types)
{
    std::lock_guard<std::mutex> lock(m_RendererBoxLock);
    heights = m_RendererHeights;
    types = m_RendererTypes;
    m_RendererHeights = m_RendererTypes = ZUB::Box();
}

void Terrain::CollectVisiblePatches(RenderView& view)
{
    // While a main view is collected this is still the level of the previous one, because
    // CollectMainView searches for the new level afterwards.
    m_pTree->SetReflectionWaterLevel(m_fReflectionWaterLevel);
    m_pTree->CollectVisible(view);
}

ZUB::Box Terrain::Update()
{
    const ZUB::Box box = TakeChangedBoxes();
    // Runs even when no height changed, since a shoreline marked dirty earlier may still be
    // waiting for its rebuild interval to pass.
    UpdateShore(m_Terrain, m_pMap);
    return box;
}

ZUB::Box Terrain::TakeChangedBoxes()
{
    const ZUB::Box types = m_Terrain.GetTypeDirty();
    if (!types.IsEmpty()) {
        m_Terrain.ClearTypeDirty();
        std::lock_guard<std::mutex> lock(m_RendererBoxLock);
        if (m_RendererTypes.IsEmpty())
            m_RendererTypes = types;
        else
            m_RendererTypes.Add(types);
    }
    const ZUB::Box pass = ZUB::Box::Intersect(m_Terrain.GetPassDirty(), m_Terrain.GetBounds());
    // Tests the unclipped box, so an edit wholly outside the terrain is cleared as well, though it
    // is not passed on.
    if (!m_Terrain.GetPassDirty().IsEmpty()) {
        m_Terrain.ClearPassDirty();
        std::lock_guard<std::mutex> lock(m_RendererBoxLock);
        if (pass.max.x > pass.min.x && pass.max.y > pass.min.y) {
            if (m_RendererPass.IsEmpty())
                m_RendererPass = pass;
            else
                m_RendererPass.Add(pass);
        }
    }
    const ZUB::Box box = m_Terrain.GetHeightDirty();
    if (box.IsEmpty())
        return ZUB::Box();
    m_Terrain.ClearHeightDirty();
    const ZUB::Box clipped = ZUB::Box::Intersect(box, m_Terrain.GetBounds());
    if (clipped.max.x <= clipped.min.x || clipped.max.y <= clipped.min.y)
        return ZUB::Box();
    m_pTree->UpdateNodeBounds(clipped);
    m_pTree->UpdateWaterGrid(clipped);
    UpdateWaterLevels(clipped);
    // The water vertices of every patch the box touches, widened by one
    // water step at its low edges.
    const int px0 = std::max(0, (clipped.min.x - 800) / kPatchUnits);
    const int py0 = std::max(0, (clipped.min.y - 800) / kPatchUnits);
    // The box's maximum is exclusive: an edit ending at x = 3200 gives 3199 / 3200 = 0 and leaves
    // patch 1 alone.
    const int px1 = std::min(m_nPatchColumns - 1, (clipped.max.x - 1) / kPatchUnits);
    const int py1 = std::min(m_nPatchRows - 1, (clipped.max.y - 1) / kPatchUnits);
    for (int py = py0; py <= py1; ++py)
        for (int px = px0; px <= px1; ++px)
            TerrainVb::BuildWaterVertices(px, py, m_Terrain, m_WaterWords.data());
    // The generation is not raised for a partial rebuild; the renderer learns of it through the
    // height box below.
    if (!m_LodRecords.empty())
        TerrainVb::RebuildLodInBox(m_Terrain, clipped, g_LODSkirts.m_nValue, m_LodRecords);
    UpdateNormalMap(clipped);
    MarkShoreDirty();
    // The boxes are published last, so whoever takes one finds the tables already rebuilt. Heights
    // and water have separate boxes because each is emptied by its own Take call.
    std::lock_guard<std::mutex> lock(m_RendererBoxLock);
    for (ZUB::Box* p : {&m_RendererHeights, &m_RendererWater}) {
        if (p->IsEmpty())
            *p = clipped;
        else
            p->Add(clipped);
    }
    return clipped;
}

void Terrain::UpdateWaterLevels(const ZUB::Box& box)
{
    // Objects standing in the water refresh their height fog.
    g_bForceHeightFogChanged = true;
    const ZOK::Terrain& t = m_Terrain;
    // A water node on a patch's low edge is also the far edge of the patch
    // before it: the box is widened by one water step at its low edges, as
    // for the water vertices.
    const int px0 = std::max(0, (box.min.x - 800) / kPatchUnits), py0 = std::max(0, (box.min.y - 800) / kPatchUnits);
    const int px1 = std::min(m_nPatchColumns - 1, (box.max.x - 1) / kPatchUnits);
    const int py1 = std::min(m_nPatchRows - 1, (box.max.y - 1) / kPatchUnits);
    const uint16_t* pWater = const_cast<ZOK::Terrain&>(t).GetWaterHeights();
    const int ww = t.GetWaterWidth(), wh = t.GetWaterHeight();
    for (int py = py0; py <= py1; ++py)
        for (int px = px0; px <= px1; ++px) {
            // A majority vote in one pass without a table of counts. Wet nodes 500, 500, 700 make
            // 500 the candidate with count 0, raise the count to 1 and lower it to 0, so 500
            // stays. A level held by more than half of the wet nodes wins in any order; without
            // such a majority the scan order decides.
            int nCandidate = 0, nCount = 0;
            for (int j = 0; j <= 4; ++j)
                for (int i = 0; i <= 4; ++i) {
                    // Nodes past the end of the water grid repeat its last column or row.
                    const int wx = std::min(px * 4 + i, ww - 1), wy = std::min(py * 4 + j, wh - 1);
                    const int w = pWater[wx + (size_t)wy * ww];
                    // Only nodes with the ground strictly below the water vote; if there are none,
                    // the patch's level is 0.
                    if (t.GetHeightAt(ZUB::Point(wx * 800, wy * 800)) >= w)
                        continue;
                    if (w == nCandidate)
                        ++nCount;
                    else if (nCount <= 0)
                        nCandidate = w;
                    else
                        --nCount;
                }
            m_WaterLevels[px + py * m_nPatchColumns] = (uint16_t)nCandidate;
        }
}

float Terrain::GetMeanWaterLevel(int nRow, int nColumn, int l) const
{
    if (l == 0)
        return GetWaterLevel(nColumn, nRow) * 0.01f;
    const int n = 1 << l;
    int64_t nSum = 0;
    for (int j = nRow; j < nRow + n && j < m_nPatchRows; ++j)
        for (int i = nColumn; i < nColumn + n && i < m_nPatchColumns; ++i)
            nSum += GetWaterLevel(i, j);
    // The divisor is the full square, so dry patches and those beyond the edge count as 0: levels
    // 500, 500, 0, 0 give 1000 x 0.01 / 4 = 2.5 metres.
    return (float)(nSum * 0.01 / (double)(n * n));
}

float Terrain::CollectMainView(RenderView& view)
{
    CollectVisiblePatches(view);
    FindReflectionWaterLevel(view);
    return m_fReflectionWaterLevel;
}

void Terrain::FindReflectionWaterLevel(const RenderView& view)
{
    float fBest = 1e14f, fLevel = 0.0f;
    const float fCameraZ = view.m_Eye.z;
    for (const VisiblePatch* P : view.m_Patches) {
        // The best distance shrinks only when a patch has usable water, so a nearer dry patch does
        // not hide a farther wet one.
        if (!(P->m_nFlags & VisiblePatch::kDrawn) || P->m_fDistanceSq >= fBest)
            continue;
        for (int j = P->m_nRow; j < P->m_nRow + P->m_nSize && j < m_nPatchRows; ++j)
            for (int i = P->m_nColumn; i < P->m_nColumn + P->m_nSize && i < m_nPatchColumns; ++i) {
                const uint16_t w = GetWaterLevel(i, j);
                // Levels are compared in metres. If a tree patch covers several levels below the
                // camera, the last one scanned is kept.
                if (w != 0 && w * 0.01f <= fCameraZ) {
                    fBest = P->m_fDistanceSq;
                    fLevel = w * 0.01f;
                }
            }
    }
    m_fReflectionWaterLevel = fLevel;
}

void Terrain::UpdateNormalMap(const ZUB::Box& box)
{
    const ZOK::Terrain& t = m_Terrain;
    ++m_nNormalMapSerial;
    // There is one cell fewer than samples each way, which keeps the x + 1 and y + 1 reads below
    // inside the height grid.
    const int nw = t.GetWidth() - 1, nh = t.GetHeight() - 1;
    const int x0 = std::max(0, box.min.x / 200), y0 = std::max(0, box.min.y / 200);
    const int x1 = std::min(nw, (box.max.x + 199) / 200), y1 = std::min(nh, (box.max.y + 199) / 200);
    const uint16_t* h = t.GetVisibleHeights();
    const int w = t.GetWidth();
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const int h00 = h[x + y * w], h10 = h[x + 1 + y * w], h01 = h[x + (y + 1) * w],
                      h11 = h[x + 1 + (y + 1) * w];
            const float sx = ((h10 + h11) - (h00 + h01)) * 0.005f, sy = ((h01 + h11) - (h00 + h10)) * 0.005f;
            const float r = ZUB::FastInvSqrt(sx * sx + sy * sy + 1.0f);
            // The range -1 to 1 is packed around 128. A flat cell with r = 1 gives blue 255 and
            // red and green 128; ground rising towards +x pushes red below 128.
            const uint32_t blue = (uint32_t)(int)(127.0f * r + 128.0f) & 0xFF;
            const uint32_t green = (uint32_t)(int)(128.0f - 127.0f * r * sy) & 0xFF;
            const uint32_t red = (uint32_t)(int)(128.0f - 127.0f * r * sx) & 0xFF;
            // The cell's low corner alone decides the alpha, and ground exactly at water height
            // counts as under water.
            const uint32_t alpha = h00 > t.GetWaterHeightAt(ZUB::Point(x * 200, y * 200)) ? 255u : 0u;
            m_NormalMap[x + (size_t)y * nw] = alpha << 24 | red << 16 | green << 8 | blue;
        }
}

// The coordinates are not checked: x must stay below width - 1 and y below height - 1.
uint32_t Terrain::GetNormalTexel(int x, int y) const
{
    return m_NormalMap[x + (size_t)y * (m_Terrain.GetWidth() - 1)];
}

ZUB::ErrorCategory Terrain::SaveNormalMap() const
{
    const int nw = m_Terrain.GetWidth() - 1, nh = m_Terrain.GetHeight() - 1;
    std::vector<uint8_t> pixels((size_t)nw * nh * 3);
    for (size_t i = 0; i < m_NormalMap.size(); ++i) {
        pixels[i * 3] = (uint8_t)m_NormalMap[i];
        pixels[i * 3 + 1] = (uint8_t)(m_NormalMap[i] >> 8);
        pixels[i * 3 + 2] = (uint8_t)(m_NormalMap[i] >> 16);
    }
    return SaveTGAFile(pixels.data(), kTerrainNormalFile, (uint32_t)nw, (uint32_t)nh);
}

void Terrain::LoadWaterAnimationFrames()
{
    s_WaterFrames.clear();
    char szName[512];
    auto add = [&](int n) {
        // The number has at least two digits, so frame 7 ends in "07.dds". A name too long for the
        // buffer is cut short.
        std::snprintf(szName, sizeof(szName), "%s%02i.dds", g_WaterFilename.m_sValue.c_str(), n);
        s_WaterFrames.emplace_back(szName);
    };
    if (g_WaterAnimType.m_nValue == 1) {
        for (int n : {0, 17, 34})
            add(n);
    } else {
        for (int n = 0; n < g_WaterAnimFrames.m_nValue; ++n)
            add(n);
    }
}

const std::vector<std::string>& Terrain::GetWaterAnimationFrames() { return s_WaterFrames; }

int Terrain::GetWaterAnimationFrame(int32_t t)
{
    if (s_WaterFrames.empty())
        return -1;
    const int64_t d = g_WaterAnimDuration.m_nValue;
    if (d <= 0)
        return 0;
    // Adding d before the second modulo keeps negative times in range. With d = 3000 and 30
    // frames, t = -100 becomes 2900 and gives frame 29. The 64-bit product cannot overflow.
    const int64_t n = (int64_t)(((t % d) + d) % d) * g_WaterAnimFrames.m_nValue / d;
    const int64_t nFrames = (int64_t)s_WaterFrames.size();
    // The setting may exceed the list's length, as with the three-name list, where frame 29
    // becomes 29 mod 3 = 2.
    return (int)(((n % nFrames) + nFrames) % nFrames);
}

void Terrain::ExpandRGB565(uint16_t b, uint8_t out[3])
{
    // Repeating the high bits lets full intensity reach 255 instead of 248: blue 31 gives 248 | 7
    // = 255, and blue 16 gives 128 | 4 = 132. The cast drops the green bits shifted above the
    // byte.
    out[0] = (uint8_t)((b << 3) | ((b >> 2) & 7));
    // Green has six bits, so only its top two are repeated: 32 gives 128 | 2 = 130.
    out[1] = (uint8_t)(((b >> 3) & 0xFC) | ((b >> 9) & 3));
    out[2] = (uint8_t)((b >> 13) | ((b >> 8) & 0xF8));
}

} // namespace ZAD
