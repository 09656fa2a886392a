// View preparation on a 513 x 513 realm with rolling hills and 10,000
// objects: Terrain::CollectVisiblePatches plus Terrain::PrepareView (patch
// walk, map collection, distances, sorted horizon occlusion).
//
// The comparison of the same work is PrepareViewNoOcclusion against
// GridCulling: with the horizon occlusion off, the view's set is the
// objects on the terrain patches the frustum sees and on their neighbours
// (within their view distances, which these objects do not limit). The
// grid-culling reference tests the 32 m cells' boxes against the frustum
// (from the lowest terrain height to the highest or the water at the
// cell's centre, raised by zad.MaxVisHeight, as the terrain's culling
// builds them), takes the cells seen and their eight neighbours, and
// collects their objects from lists made once per cell. Before the timing
// the two sets are compared: "same_set" is 1 when they hold the same
// objects ("set_difference" counts the objects in one set only;
// "grid_cells" and "patch_cells" are the cells seen and the cells the
// view's patch list holds). PrepareView with occlusion does more than
// either (it sorts the candidates and tests them against the horizon,
// which hides some); the brute-force test of every patch box and object
// sphere against the frustum answers another question (objects whose
// sphere the frustum cuts) and is kept only as a floor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <random>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/scene/reRenderObj.h"
#include "ZAD/scene/reRenderView.h"
#include "ZAD/scene/reVisiblePatch.h"
#include "ZAD/terrain/trPatchTree.h"
#include "ZAD/terrain/trTerrain.h"
#include "ZOK/objects/geHandle.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/world/geTerrain.h"
#include "benchWorld.h"
#include "tests/ZAD/terrain/trBoundsObj.h"

namespace {

constexpr int kSamples = 513;
constexpr int kObjects = 10000;

struct World {
    World()
    {
        ZOK::HandleManager::Create(16384, 32768);
        bench::DefineClass("Thing");
        terrain.Allocate(kSamples, kSamples);
        uint16_t* h = terrain.GetVisibleHeights();
        for (int y = 0; y < kSamples; ++y)
            for (int x = 0; x < kSamples; ++x)
                h[x + y * kSamples] = (uint16_t)(3000 + 2500 * std::sin(x * 0.03) * std::cos(y * 0.025));
        pSession = new ZOK::GameSession();
        g_pGameSession = pSession;
        ZOK::Realm* pRealm = new ZOK::Realm("");
        pRealm->SetTerrain(&terrain);
        pRealm->SetMap(ZOK::CreateMap(ZUB::Point(102400, 102400)));
        pSession->Init(pRealm);
        pMap = pRealm->GetMap();
        std::mt19937 rng(99);
        std::uniform_int_distribution<int32_t> coord(0, 102399);
        for (int i = 0; i < kObjects; ++i) {
            const int32_t x = coord(rng), y = coord(rng);
            const int32_t z = terrain.GetHeightAt(ZUB::Point(x, y)) + 200;
            ZOK::GameObject* p = ZOK::GameObject::Create(ZUB::InternedStr("Thing"), ZUB::Point(x, y, z));
            pMap->SetObjectMask(p, ZOK::efVisible | ZOK::efVisibleAfterFCR);
            p->SetAxis(200, 0, 4096, p->GetTime(), 0);
            auto* r = new terraintest::BoundsObj;
            // No box: the objects are tested against the horizon by their spheres.
            std::fill_n(r->m_LocalBox, 6, 0.0f);
            r->m_Sphere[0] = x * 0.01f;
            r->m_Sphere[1] = y * 0.01f;
            r->m_Sphere[2] = z * 0.01f;
            r->m_Sphere[3] = 2.0f;
            p->SetRenderObj(r);
            objects.push_back(p);
        }
        pTerrain = std::make_unique<ZAD::Terrain>(terrain, pMap);
        pTerrain->GetServices().m_AddObject = [this](ZOK::GameObject* p) {
            ++nDrawn;
            if (bRecord)
                added.push_back(p);
        };
        for (ZOK::GameObject* p : objects) {
            const ZUB::Point pos = p->GetPos();
            cells[std::min(31, pos.x / 3200) + 32 * std::min(31, pos.y / 3200)].push_back(p);
        }
        view.m_Camera.Init();
        view.m_Camera.m_fFar = 1000.0f;
        const gfx::Vec3 eye(256.0f, 60.0f, 70.0f);
        ZAD::Frame::LookAt(gfx::Vec3(256.0f, 400.0f, 20.0f), view.m_Camera.m_Frame, eye, gfx::Vec3(0, 0, 1));
        view.m_Camera.Update();
        view.m_Camera.UpdateDistanceFactor();
        ZAD::ComputeFrustum(view.m_Camera, view.m_Frustum);
        view.m_Eye = view.m_RealEye = eye;
        view.m_State.SetMatrix(ZAD::kMatView, view.m_Camera.m_View);
        view.m_State.SetMatrix(ZAD::kMatProjection, view.m_Camera.m_Projection);
        for (int r = 0; r < 32; ++r)
            for (int c = 0; c < 32; ++c) {
                uint16_t lo = 65535, hi = 0;
                for (int y = r * 16; y <= r * 16 + 16; ++y)
                    for (int x = c * 16; x <= c * 16 + 16; ++x) {
                        lo = std::min(lo, h[x + y * kSamples]);
                        hi = std::max(hi, h[x + y * kSamples]);
                    }
                patchLow[c + r * 32] = lo * 0.01f;
                patchHigh[c + r * 32] = hi * 0.01f;
                // The cell's box as the terrain culls it reaches the water
                // at its centre too (water is drawn over low ground).
                const int nWater = terrain.GetWaterHeightAt(ZUB::Point((c * 16 + 8) * 200, (r * 16 + 8) * 200));
                patchHighWater[c + r * 32] = std::max<int>(hi, nWater) * 0.01f;
            }
    }

    ZOK::Terrain terrain;
    ZOK::GameSession* pSession = nullptr;
    ZOK::CMap* pMap = nullptr;
    std::vector<ZOK::GameObject*> objects;
    std::unique_ptr<ZAD::Terrain> pTerrain;
    ZAD::RenderView view;
    float patchLow[1024], patchHigh[1024], patchHighWater[1024];
    size_t nDrawn = 0;
    bool bRecord = false;
    std::vector<ZOK::GameObject*> added;
    // The objects of each 32 m cell, for the grid-culling reference.
    std::vector<std::vector<ZOK::GameObject*>> cells = std::vector<std::vector<ZOK::GameObject*>>(1024);
};

World& GetWorld()
{
    static World* s_p = new World;
    return *s_p;
}

void BM_PrepareView(benchmark::State& state)
{
    World& w = GetWorld();
    size_t nDrawn = 0;
    for (auto _ : state) {
        w.nDrawn = 0;
        w.pTerrain->CollectVisiblePatches(w.view);
        w.pTerrain->PrepareView(w.view);
        nDrawn = w.nDrawn;
    }
    state.counters["drawn"] = (double)nDrawn;
    state.counters["patches"] = (double)w.view.m_Patches.size();
}
BENCHMARK(BM_PrepareView)->Unit(benchmark::kMicrosecond);

void BM_BruteForceFrustum(benchmark::State& state)
{
    World& w = GetWorld();
    size_t nDrawn = 0;
    for (auto _ : state) {
        size_t nPatches = 0, nObjects = 0;
        for (int i = 0; i < 1024; ++i) {
            const float x = (i % 32) * 32.0f, y = (i / 32) * 32.0f;
            nPatches += w.view.m_Frustum.TestBox(gfx::Vec3(x, y, w.patchLow[i]), gfx::Vec3(x + 32, y + 32, w.patchHigh[i]),
                                                 ZAD::kFrustumAllPlanes) != ZAD::kFrustumOutside;
        }
        for (ZOK::GameObject* p : w.objects) {
            const auto* r = static_cast<const ZAD::IRenderObj*>(static_cast<const ZAD::IRenderObj*>(
                dynamic_cast<ZAD::IRenderObj*>(p->GetRenderObj())));
            nObjects += w.view.m_Frustum.TestSphere(r->m_Sphere, ZAD::kFrustumAllPlanes) != ZAD::kFrustumOutside;
        }
        benchmark::DoNotOptimize(nPatches);
        nDrawn = nObjects;
    }
    state.counters["drawn"] = (double)nDrawn;
}
BENCHMARK(BM_BruteForceFrustum)->Unit(benchmark::kMicrosecond);

// Whether the frustum sees cell i: its box from the lowest terrain height
// to the highest (or the water at its centre when higher) plus the height
// objects may rise above the ground (zad.MaxVisHeight), as the terrain's
// own culling counts it.
bool CellSeen(const World& w, int i)
{
    const float x = (i % 32) * 32.0f, y = (i / 32) * 32.0f;
    const float fTop = w.patchHighWater[i] + float(ZAD::g_MaxVisHeight.m_nValue);
    return w.view.m_Frustum.TestBox(gfx::Vec3(x, y, w.patchLow[i]), gfx::Vec3(x + 32, y + 32, fTop),
                                    ZAD::kFrustumAllPlanes) != ZAD::kFrustumOutside;
}

// The grid-culling reference: the cells the frustum sees and their eight
// neighbours (the terrain keeps the neighbours of each patch it draws, and
// the view takes their objects too, which may reach into the patch), and
// the objects of those cells.
void GridCull(World& w, std::vector<ZOK::GameObject*>& out)
{
    bool aSeen[1024], aTaken[1024] = {};
    for (int i = 0; i < 1024; ++i)
        aSeen[i] = CellSeen(w, i);
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c)
            if (aSeen[c + 32 * r])
                for (int j = std::max(0, r - 1); j <= std::min(31, r + 1); ++j)
                    for (int i = std::max(0, c - 1); i <= std::min(31, c + 1); ++i)
                        aTaken[i + 32 * j] = true;
    out.clear();
    for (int i = 0; i < 1024; ++i)
        if (aTaken[i])
            out.insert(out.end(), w.cells[i].begin(), w.cells[i].end());
}

// Our view preparation with the horizon occlusion off.
void PrepareWithoutOcclusion(World& w)
{
    w.nDrawn = 0;
    w.pTerrain->CollectVisiblePatches(w.view);
    w.pTerrain->PrepareView(w.view);
}

// The objects in one set but not in the other.
size_t SetDifference(std::vector<ZOK::GameObject*> a, std::vector<ZOK::GameObject*> b)
{
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    std::vector<ZOK::GameObject*> d;
    std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(d));
    return d.size();
}

void CompareSets(benchmark::State& state, World& w)
{
    const int nOcclusion = ZAD::g_EnableOC.m_nValue;
    ZAD::g_EnableOC.m_nValue = 0;
    w.added.clear();
    w.bRecord = true;
    PrepareWithoutOcclusion(w);
    w.bRecord = false;
    ZAD::g_EnableOC.m_nValue = nOcclusion;
    std::vector<ZOK::GameObject*> grid;
    GridCull(w, grid);
    const size_t nDifference = SetDifference(w.added, grid);
    state.counters["same_set"] = nDifference == 0 ? 1 : 0;
    state.counters["set_difference"] = double(nDifference);
    // The 32 m cells each side draws from.
    std::vector<uint8_t> covered(1024, 0);
    for (const ZAD::VisiblePatch* p : w.view.m_Patches)
        for (int r = p->m_nRow; r < p->m_nRow + p->m_nSize && r < 32; ++r)
            for (int c = p->m_nColumn; c < p->m_nColumn + p->m_nSize && c < 32; ++c)
                covered[c + 32 * r] = 1;
    size_t nGridCells = 0;
    for (int i = 0; i < 1024; ++i)
        nGridCells += CellSeen(w, i);
    state.counters["patch_cells"] = double(std::count(covered.begin(), covered.end(), 1));
    state.counters["grid_cells"] = double(nGridCells);
}

void BM_PrepareViewNoOcclusion(benchmark::State& state)
{
    World& w = GetWorld();
    CompareSets(state, w);
    const int nOcclusion = ZAD::g_EnableOC.m_nValue;
    ZAD::g_EnableOC.m_nValue = 0;
    for (auto _ : state)
        PrepareWithoutOcclusion(w);
    ZAD::g_EnableOC.m_nValue = nOcclusion;
    state.counters["drawn"] = (double)w.nDrawn;
}
BENCHMARK(BM_PrepareViewNoOcclusion)->Unit(benchmark::kMicrosecond);

void BM_GridCulling(benchmark::State& state)
{
    World& w = GetWorld();
    CompareSets(state, w);
    std::vector<ZOK::GameObject*> out;
    for (auto _ : state) {
        GridCull(w, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["drawn"] = (double)out.size();
}
BENCHMARK(BM_GridCulling)->Unit(benchmark::kMicrosecond);

} // namespace
