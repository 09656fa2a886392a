// Navigation-mesh generation: the sample game's realm (65 x 65 samples, a
// pond) and a 513 x 513 realm with rolling hills, steep ridges and lakes,
// each with and without the subtraction of steep ground. Counters give the
// polygons and vertices of the result.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

#include "ZOK/pathfinding/navMesh.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geTerrain.h"
#include "benchWorld.h"

namespace {

ZOK::Realm& SampleRealm()
{
    static std::unique_ptr<ZOK::Realm> s_pRealm;
    if (!s_pRealm) {
        bench::MountFolder(VELLORA_DATA_DIR, false);
        s_pRealm = std::make_unique<ZOK::Realm>("missions/sample/meadow/", ZOK::Realm::kLoad);
    }
    return *s_pRealm;
}

// Hills of 600 units and, every 40 samples, a ridge rising 900 units over
// two samples (steep); water at level 700 over the low ground of a few
// basins.
ZOK::Realm& LargeRealm()
{
    static std::unique_ptr<ZOK::Realm> s_pRealm;
    if (s_pRealm)
        return *s_pRealm;
    s_pRealm = std::make_unique<ZOK::Realm>("");
    auto* pTerrain = new ZOK::Terrain();
    pTerrain->Allocate(513, 513);
    for (int y = 0; y < 513; ++y)
        for (int x = 0; x < 513; ++x) {
            const double h = 1000.0 + 600.0 * std::sin(x / 23.0) * std::cos(y / 31.0);
            const int nRidge = (x % 40 < 2 && y % 120 < 60) ? 900 : 0;
            const auto v = uint16_t(h + nRidge);
            pTerrain->GetBaseHeights()[x + y * 513] = v;
            pTerrain->GetVisibleHeights()[x + y * 513] = v;
        }
    const int nWaterW = pTerrain->GetWaterWidth();
    for (int j = 0; j < pTerrain->GetWaterHeight(); ++j)
        for (int i = 0; i < nWaterW; ++i)
            pTerrain->GetWaterHeights()[i + j * nWaterW] = 700;
    s_pRealm->SetTerrain(pTerrain);
    return *s_pRealm;
}

void Generate(benchmark::State& state, ZOK::Realm& realm)
{
    const bool bSlopes = state.range(0) != 0;
    ZOK::NavMesh& mesh = ZOK::GetNavMesh(0);
    for (auto _ : state)
        mesh.GenerateMeshes(realm, bSlopes);
    size_t nPolygons = 0;
    for (const ZOK::PolygonList& list : mesh.m_CurrentLists)
        nPolygons += list.size();
    state.counters["polygons"] = double(nPolygons);
    state.counters["vertices"] = double(ZOK::GetNavVertexStore().Size());
    state.counters["obstacles"] = double(mesh.m_ObstacleOutlines.size());
}

void BM_GenerateSampleRealm(benchmark::State& state) { Generate(state, SampleRealm()); }
void BM_Generate513Realm(benchmark::State& state) { Generate(state, LargeRealm()); }

BENCHMARK(BM_GenerateSampleRealm)->ArgName("slopes")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Generate513Realm)->ArgName("slopes")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
