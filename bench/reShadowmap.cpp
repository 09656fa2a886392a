// Shadow casters for one frame: 10,000 object spheres spread over a
// 1024 m x 1024 m realm, a camera 60 m above the ground looking across it,
// the sun low. The shadow map's way: fit the light projection around the
// frame's visible points (hull, trapezoid, matrices) and cull the casters
// by their cells, testing single spheres only in cells the light frustum
// cuts. The reference: the light frustum (from the same fit, made once)
// tested against every object's bounding sphere.
//
// The visible points themselves (camera body against patch boxes) are
// collected before either side runs: BM_VisiblePoints times that step on
// its own.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "ZAD/scene/reRenderView.h"
#include "ZAD/shadows/reShadowmap.h"
#include "ZAD/terrain/trPatchTree.h"

namespace {

constexpr int kObjects = 10000;

struct Scene {
    Scene()
    {
        camera.m_fFovX = 1.2f;
        camera.m_fFovY = 0.9f;
        camera.m_fNear = 1.0f;
        camera.m_fFar = 500.0f;
        ZAD::Frame::LookAt(gfx::Vec3{520, 420, 0}, camera.m_Frame, gfx::Vec3{500, 330, 60}, gfx::Vec3{0, 0, 1});
        camera.Update();
        ZAD::ComputeFrustum(camera, frustum);
        for (int r = 0; r < 32; ++r)
            for (int c = 0; c < 32; ++c) {
                const gfx::Vec3 lo{c * 32.0f, r * 32.0f, 0}, hi{c * 32.0f + 32, r * 32.0f + 32, 4};
                const uint32_t mask = frustum.TestBox(lo, hi, ZAD::kFrustumAllPlanes);
                if (mask == ZAD::kFrustumOutside)
                    continue;
                ZAD::VisiblePatch v;
                v.m_nColumn = c;
                v.m_nRow = r;
                v.m_fHighest = 4.0f;
                const float dx = std::max({lo.x - 500.0f, 0.0f, 500.0f - hi.x});
                const float dy = std::max({lo.y - 330.0f, 0.0f, 330.0f - hi.y});
                v.m_fDistanceSq = dx * dx + dy * dy;
                v.m_nClipMask = mask;
                v.m_nFlags = ZAD::VisiblePatch::kDrawn;
                records.push_back(v);
            }
        for (ZAD::VisiblePatch& v : records)
            patches.push_back(&v);
        std::mt19937 random(11);
        std::uniform_real_distribution<float> pos(0.0f, 1024.0f), radius(0.5f, 8.0f);
        for (int i = 0; i < kObjects; ++i) {
            const float r = radius(random);
            spheres.push_back({pos(random), pos(random), r, r});
        }
        map.BeginFrame(camera, frustum, patches, 120.0f);
        points = map.GetVisiblePoints();
        ZAD::FitLightProjection(points, camera, sun, 0.0f, fit);
        ZAD::LightFrustumPlanes(gfx::Multiply(fit.m_LightView, fit.m_ShadowMatrix), planes);
        cells.Build(spheres);
    }

    ZAD::CameraRecord camera;
    ZAD::Frustum frustum;
    std::vector<ZAD::VisiblePatch> records;
    std::vector<ZAD::VisiblePatch*> patches;
    std::vector<gfx::Vec4> spheres;
    ZAD::Shadowmap map{nullptr};
    std::vector<gfx::Vec3> points;
    gfx::Vec3 sun = gfx::Normalize(gfx::Vec3{0.7f, 0.4f, -0.5f});
    ZAD::ShadowFit fit;
    gfx::Plane planes[6];
    ZAD::ShadowCasterCells cells;
};

Scene& GetScene()
{
    static Scene s;
    return s;
}

void BM_FitAndCellCull(benchmark::State& state)
{
    Scene& s = GetScene();
    std::vector<int32_t> casters;
    casters.reserve(kObjects);
    for (auto _ : state) {
        ZAD::ShadowFit fit;
        ZAD::FitLightProjection(s.points, s.camera, s.sun, 0.0f, fit);
        gfx::Plane planes[6];
        ZAD::LightFrustumPlanes(gfx::Multiply(fit.m_LightView, fit.m_ShadowMatrix), planes);
        s.cells.Cull(planes, 6, casters);
        benchmark::DoNotOptimize(casters.data());
    }
    state.counters["casters"] = double(casters.size());
}
BENCHMARK(BM_FitAndCellCull);

void BM_BruteForceSpheres(benchmark::State& state)
{
    Scene& s = GetScene();
    std::vector<int32_t> casters;
    casters.reserve(kObjects);
    for (auto _ : state) {
        casters.clear();
        for (int32_t i = 0; i < int32_t(s.spheres.size()); ++i) {
            const gfx::Vec4& c = s.spheres[size_t(i)];
            bool bIn = true;
            for (const gfx::Plane& p : s.planes)
                bIn = bIn && p.a * c.x + p.b * c.y + p.c * c.z + p.d >= -c.w;
            if (bIn)
                casters.push_back(i);
        }
        benchmark::DoNotOptimize(casters.data());
    }
    state.counters["casters"] = double(casters.size());
}
BENCHMARK(BM_BruteForceSpheres);

void BM_VisiblePoints(benchmark::State& state)
{
    Scene& s = GetScene();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.map.BeginFrame(s.camera, s.frustum, s.patches, 120.0f));
    state.counters["points"] = double(s.map.GetVisiblePoints().size());
}
BENCHMARK(BM_VisiblePoints);

} // namespace
