// Terrain picking against a cell-walking reference, in the same run. A
// 513 x 513-sample realm (102,400 units square) of rolling hills is seen
// from a strategy-camera view (60 m up, looking down at 45 degrees); 64
// screen pixels spread over the view are turned into ground points.
//
// ScreenToTerrain marches the cursor ray over the height function. The
// reference that does the same work is a cell-walking ray march: it walks
// the cells the ray's ground track crosses, nearest first (a 2-D grid
// traversal from where the ray enters the grid), intersects the ray with
// the two triangles of each and stops at the first cell hit. The check
// before the timing compares it with ScreenToTerrain (every point within
// one sample, 200 units) and with the exhaustive test of both triangles of
// every cell (the same hits), which is timed too as the upper bound.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ZAD/camera/reFrameController.h"
#include "ZAD/camera/rePick.h"
#include "ZAD/device/reMath.h"
#include "ZAD/scene/reRenderView.h"
#include "ZOK/app/appGame.h"
#include "ZOK/world/geTerrain.h"

namespace {

constexpr int kSamples = 513;
constexpr int kSpacing = 200;
constexpr int kWorld = (kSamples - 1) * kSpacing;

class GridGround : public ZAD::CameraGround {
public:
    GridGround() : m_Heights(static_cast<size_t>(kSamples) * kSamples)
    {
        for (int y = 0; y < kSamples; ++y)
            for (int x = 0; x < kSamples; ++x)
                m_Heights[static_cast<size_t>(y) * kSamples + x] = static_cast<uint16_t>(
                    2000 + 1500 * std::sin(x * 0.05) * std::cos(y * 0.07) + 600 * std::sin((x + y) * 0.21));
    }
    bool HasTerrain() override { return true; }
    int GetWorldWidth() override { return kWorld; }
    int GetWorldHeight() override { return kWorld; }
    int GetTerrainHeightAt(const ZUB::Point& p) override
    {
        return ZOK::SampleHeightGrid(p, kSpacing, m_Heights.data(), kSamples, kSamples);
    }
    int GetGroundAt(const ZUB::Point& p) override { return GetTerrainHeightAt(p); }
    int Sample(int x, int y) const { return m_Heights[static_cast<size_t>(y) * kSamples + x]; }

private:
    std::vector<uint16_t> m_Heights;
};

// An 800 x 600 view.
class ViewInput : public ZAD::CameraInput {
public:
    void GetViewSize(int& nWidth, int& nHeight) override
    {
        nWidth = 800;
        nHeight = 600;
    }
};

struct Scene {
    ViewInput input;
    GridGround ground;
    ZOK::CameraFrame frame;
    ZAD::CameraRecord record;
    std::vector<std::pair<int, int>> pixels;

    Scene()
    {
        ZAD::SetCameraGround(&ground);
        ZAD::SetCameraInput(&input);
        ZAD::SetFrameLookAt(frame, {520.0f, 560.0f, 20.0f}, {520.0f, 500.0f, 80.0f}, {0.0f, 0.0f, 1.0f});
        record.Init();
        for (int j = 0; j < 8; ++j)
            for (int i = 0; i < 8; ++i)
                pixels.emplace_back(50 + i * 100, 40 + j * 75);
    }
};

Scene& GetScene()
{
    static Scene s_Scene;
    return s_Scene;
}

// The ray of the pixel as ScreenToTerrain builds it (game units).
void PixelRay(const Scene& s, int nX, int nY, gfx::Vec3& origin, gfx::Vec3& dir)
{
    const gfx::Vec3 O = ZAD::FramePosition(s.frame);
    const gfx::Vec3 F = gfx::Normalize(ZAD::FrameForward(s.frame)), R = ZAD::FrameRight(s.frame),
                    U = ZAD::FrameUp(s.frame);
    const float tx = std::tan(s.record.m_fFovX * 0.5f), ty = std::tan(s.record.m_fFovY * 0.5f);
    const float nx = (nX - 400) / 400.0f, ny = (nY - 300) / 300.0f;
    dir = (F + R * (tx * nx) - U * (ty * ny)) * (s.record.m_fNear * 100.0f);
    origin = O * 100.0f;
}

// The two triangles of cell (x, y); the nearer hit along the ray, if any.
bool HitCell(const Scene& s, int x, int y, const gfx::Vec3& origin, const gfx::Vec3& dir, float& fBest,
             gfx::Vec3& best)
{
    const float x0 = static_cast<float>(x * kSpacing), y0 = static_cast<float>(y * kSpacing);
    const gfx::Vec3 a(x0, y0, static_cast<float>(s.ground.Sample(x, y)));
    const gfx::Vec3 b(x0 + kSpacing, y0, static_cast<float>(s.ground.Sample(x + 1, y)));
    const gfx::Vec3 c(x0, y0 + kSpacing, static_cast<float>(s.ground.Sample(x, y + 1)));
    const gfx::Vec3 d(x0 + kSpacing, y0 + kSpacing, static_cast<float>(s.ground.Sample(x + 1, y + 1)));
    const gfx::Vec3 tris[2][3] = {{a, b, d}, {a, d, c}};
    bool bHit = false;
    for (const auto& t : tris) {
        gfx::Vec3 hit;
        if (!ZAD::IntersectRayTriangle(t[0], t[1], t[2], &hit, origin, dir))
            continue;
        const float fDist = gfx::Length(hit - origin);
        if (fBest < 0.0f || fDist < fBest) {
            fBest = fDist;
            best = hit;
            bHit = true;
        }
    }
    return bHit;
}

// Every cell's two triangles; the nearest hit along the ray.
bool BruteForce(const Scene& s, int nX, int nY, ZUB::Point& out)
{
    gfx::Vec3 origin, dir;
    PixelRay(s, nX, nY, origin, dir);
    float fBest = -1.0f;
    gfx::Vec3 best;
    for (int y = 0; y + 1 < kSamples; ++y)
        for (int x = 0; x + 1 < kSamples; ++x)
            HitCell(s, x, y, origin, dir, fBest, best);
    if (fBest < 0.0f)
        return false;
    out = ZUB::Point(static_cast<int>(best.x), static_cast<int>(best.y), static_cast<int>(best.z));
    return true;
}

// The cells under the ray's ground track in the order the ray crosses them,
// from where it enters the grid; the first cell with a hit holds the
// nearest one.
bool CellWalk(const Scene& s, int nX, int nY, ZUB::Point& out)
{
    gfx::Vec3 origin, dir;
    PixelRay(s, nX, nY, origin, dir);
    // Where the ground track enters the grid's square (parameter t along dir).
    float t0 = 0.0f, t1 = 1e30f;
    const float o[2] = {origin.x, origin.y}, v[2] = {dir.x, dir.y};
    for (int k = 0; k < 2; ++k) {
        if (std::fabs(v[k]) < 1e-12f) {
            if (o[k] < 0.0f || o[k] > float(kWorld))
                return false;
            continue;
        }
        float a = (0.0f - o[k]) / v[k], b = (float(kWorld) - o[k]) / v[k];
        if (a > b)
            std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
    }
    if (t0 > t1)
        return false;
    const float ex = origin.x + dir.x * t0, ey = origin.y + dir.y * t0;
    int cx = std::clamp(int(ex / kSpacing), 0, kSamples - 2), cy = std::clamp(int(ey / kSpacing), 0, kSamples - 2);
    const int sx = dir.x > 0 ? 1 : -1, sy = dir.y > 0 ? 1 : -1;
    const float dtx = std::fabs(dir.x) > 1e-12f ? kSpacing / std::fabs(dir.x) : 1e30f;
    const float dty = std::fabs(dir.y) > 1e-12f ? kSpacing / std::fabs(dir.y) : 1e30f;
    float tx = std::fabs(dir.x) > 1e-12f ? ((cx + (sx > 0)) * float(kSpacing) - origin.x) / dir.x : 1e30f;
    float ty = std::fabs(dir.y) > 1e-12f ? ((cy + (sy > 0)) * float(kSpacing) - origin.y) / dir.y : 1e30f;
    float fBest = -1.0f;
    gfx::Vec3 best;
    while (cx >= 0 && cy >= 0 && cx < kSamples - 1 && cy < kSamples - 1) {
        if (HitCell(s, cx, cy, origin, dir, fBest, best))
            break;
        if (tx < ty) {
            cx += sx;
            tx += dtx;
        } else {
            cy += sy;
            ty += dty;
        }
    }
    if (fBest < 0.0f)
        return false;
    out = ZUB::Point(static_cast<int>(best.x), static_cast<int>(best.y), static_cast<int>(best.z));
    return true;
}

bool CheckAgreement()
{
    Scene& s = GetScene();
    ZAD::PickContext context;
    int nCompared = 0;
    for (const auto& [x, y] : s.pixels) {
        ZUB::Point ref;
        if (!BruteForce(s, x, y, ref))
            continue;
        const ZUB::Point p = ZAD::ScreenToTerrain(s.frame, context, x, y, s.record);
        if (std::abs(p.x - ref.x) > kSpacing || std::abs(p.y - ref.y) > kSpacing) {
            std::fprintf(stderr, "pixel %d,%d: %d,%d against %d,%d\n", x, y, p.x, p.y, ref.x, ref.y);
            return false;
        }
        ZUB::Point walked;
        if (!CellWalk(s, x, y, walked) || walked.x != ref.x || walked.y != ref.y || walked.z != ref.z) {
            std::fprintf(stderr, "pixel %d,%d: the cell walk finds %d,%d, every cell %d,%d\n", x, y, walked.x,
                         walked.y, ref.x, ref.y);
            return false;
        }
        ++nCompared;
    }
    std::fprintf(stderr, "%d of %zu pixels hit the ground in both, all within one sample\n", nCompared,
                 s.pixels.size());
    return nCompared > 0;
}

void BM_ScreenToTerrain(benchmark::State& state)
{
    Scene& s = GetScene();
    if (!CheckAgreement()) {
        state.SkipWithError("ScreenToTerrain and the reference disagree");
        return;
    }
    ZAD::PickContext context;
    for (auto _ : state)
        for (const auto& [x, y] : s.pixels)
            benchmark::DoNotOptimize(ZAD::ScreenToTerrain(s.frame, context, x, y, s.record));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.pixels.size()));
}
BENCHMARK(BM_ScreenToTerrain)->Unit(benchmark::kMicrosecond);

void BM_BruteForceReference(benchmark::State& state)
{
    Scene& s = GetScene();
    for (auto _ : state)
        for (const auto& [x, y] : s.pixels) {
            ZUB::Point p;
            benchmark::DoNotOptimize(BruteForce(s, x, y, p));
        }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.pixels.size()));
}
BENCHMARK(BM_BruteForceReference)->Unit(benchmark::kMillisecond);

void BM_CellWalkReference(benchmark::State& state)
{
    Scene& s = GetScene();
    if (!CheckAgreement()) {
        state.SkipWithError("the cell walk and the other two disagree");
        return;
    }
    for (auto _ : state)
        for (const auto& [x, y] : s.pixels) {
            ZUB::Point p;
            benchmark::DoNotOptimize(CellWalk(s, x, y, p));
        }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.pixels.size()));
}
BENCHMARK(BM_CellWalkReference)->Unit(benchmark::kMicrosecond);

} // namespace
