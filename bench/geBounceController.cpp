// One bounce-controller step with blockpass surfaces near its path, against
// the same step with the surface collection skipped (terrain only), in the
// same run.
//
// Two "Fence" objects stand beside the path, each with ten blockpass
// triangles (20 in all) inside the step's search area; the controller flies
// level past them without touching them, so both forms do the same terrain
// work and the difference is the map walk, the surfaces-box tests and the
// triangle tests. Each iteration starts from the same controller.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "ZOK/app/appConsole.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/objects/geBounceController.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geHandle.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crAlloc.h"
#include "ZUB/fs/fsFileSystem.h"
#include "ZUB/fs/fsNative.h"
#include "benchWorld.h"

namespace {

constexpr int32_t kWorld = 16000;

// Ten upright triangles along x, 100 wide, 300 high.
std::string FenceXml()
{
    std::string xml = "<entity><state id=\"idle\">";
    for (int i = 0; i < 5; ++i) {
        const std::string x0 = std::to_string(i * 100 - 250), x1 = std::to_string(i * 100 - 150);
        xml += "<surf type=\"blockpass\" points=\"" + x0 + ",0,0;" + x1 + ",0,0;" + x1 + ",0,300\"/>";
        xml += "<surf type=\"blockpass\" points=\"" + x0 + ",0,0;" + x1 + ",0,300;" + x0 + ",0,300\"/>";
    }
    return xml + "</state></entity>";
}

struct World {
    World()
    {
        ZUB::EnsureAllocator();
        std::string pattern = (std::filesystem::temp_directory_path() / "bounce-bench-XXXXXX").string();
        m_Root = mkdtemp(pattern.data());
        std::filesystem::create_directories(m_Root + "/Ents");
        std::ofstream(m_Root + "/Ents/Fence.ent.xml") << FenceXml();
        bench::MountFolder(m_Root, false);
        bench::LoadAllEntities();

        ZOK::HandleManager::Create(1024, 2048);
        bench::DefineClass("Fence")->m_pEntity = ZOK::FindEntity("Fence");
        m_pTerrain = new ZOK::Terrain();
        m_pTerrain->Allocate(kWorld / 200 + 1, kWorld / 200 + 1);
        bench::StartSession(kWorld)->GetRealm()->SetTerrain(m_pTerrain);
        ZOK::GameObject::Create(ZUB::InternedStr("Fence"), ZUB::Point(5000, 4800));
        ZOK::GameObject::Create(ZUB::InternedStr("Fence"), ZUB::Point(5000, 5200));
        m_Start.m_Pos = ZUB::Vec3F{4800.0f, 5000.0f, 100.0f};
        m_Start.m_Vel = ZUB::Vec3F{4000.0f, 0.0f, 0.0f};
        m_Start.m_fTimeStep = 0.1f;
    }
    ~World()
    {
        bench::EndSession(g_pGameSession);
        ZOK::HandleManager::Destroy();
        ZOK::EntityManager::Done();
        ZOK::CloseLuaState();
        ZUB::FS::Shutdown();
        std::filesystem::remove_all(m_Root);
    }

    std::string m_Root;
    ZOK::Terrain* m_pTerrain = nullptr;
    ZOK::BounceController m_Start;
};

World& GetWorld()
{
    static std::unique_ptr<World> s_pWorld;
    if (!s_pWorld)
        s_pWorld = std::make_unique<World>();
    return *s_pWorld;
}

void BM_BounceStep_WithSurfaces(benchmark::State& state)
{
    World& w = GetWorld();
    ZOK::IMap* pMap = ZOK::GameObject::GetMap();
    std::vector<ZOK::BounceTriangle> triangles;
    ZOK::CollectBounceSurfaces(pMap, ZUB::Point(4800, 5000), ZUB::Point(5200, 5000), triangles);
    for (auto _ : state) {
        ZOK::BounceController c = w.m_Start;
        benchmark::DoNotOptimize(ZOK::SimulateBounceStep(c, w.m_pTerrain, pMap));
    }
    state.counters["triangles"] = static_cast<double>(triangles.size());
}

void BM_BounceStep_SurfacesSkipped(benchmark::State& state)
{
    World& w = GetWorld();
    for (auto _ : state) {
        ZOK::BounceController c = w.m_Start;
        benchmark::DoNotOptimize(ZOK::SimulateBounceStep(c, w.m_pTerrain, nullptr));
    }
}

BENCHMARK(BM_BounceStep_WithSurfaces)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BounceStep_SurfacesSkipped)->Unit(benchmark::kMicrosecond);

} // namespace
