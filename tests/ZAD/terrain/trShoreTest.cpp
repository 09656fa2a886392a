// Shore waves: the traced shoreline (also on realms that are not square),
// simplifying and smoothing, the wave size from the markers, the strip's
// vertices, the animation frames, the once-a-second rebuild and the band
// drawn on OpenGL against computed pixels.
#include "ZAD/terrain/trShore.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reRenderState.h"
#include "ZAD/scene/reRenderView.h"
#include "ZAD/shaders/reShader.h"
#include "ZAD/textures/reTexture.h"
#include "ZOK/world/geTerrain.h"
#include "tests/Platform/Gfx/gfxTestUtil.h"
#include "tests/ZAD/device/reTestDevice.h"
#include "tests/ZAD/terrain/trTerrainTestUtil.h"
#include "tests/ZUB/fs/fsTestUtil.h"

namespace {

using HeightFn = std::function<int(int x, int y)>;

// w x h samples of ground(x, y) units under water at a constant height.
void MakeRealm(ZOK::Terrain& t, int w, int h, const HeightFn& ground, uint16_t nWater)
{
    terraintest::MakeFlat(t, w, h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            t.GetVisibleHeights()[x + y * w] = t.GetBaseHeights()[x + y * w] = (uint16_t)ground(x, y);
    std::fill_n(t.GetWaterHeights(), (size_t)t.GetWaterWidth() * t.GetWaterHeight(), nWater);
}

// A round dip of radius r samples around (cx, cy), 600 units deep, in
// ground at 1000 units.
HeightFn Dip(float cx, float cy, float r)
{
    return [=](int x, int y) {
        const float dx = x - cx, dy = y - cy, r2 = (dx * dx + dy * dy) / (r * r);
        return int(r2 < 1.0f ? 1000.0f - 600.0f * (1.0f - r2) : 1000.0f);
    };
}

// Ground falling 50 units a sample along x from 1600: under water at 900
// from sample 15 on; the shoreline is the straight line x = 2800 units.
int Slope(int x, int) { return std::max(0, 1600 - 50 * x); }

int Polylines(const std::vector<ZAD::ShorePoint>& points)
{
    int n = 0;
    for (const ZAD::ShorePoint& p : points)
        n += p.m_bEnd;
    return n;
}

// ---- The shoreline ----

// The straight shore: one polyline from the far end (high y) back to the
// start, every point on x = 2800 at the water's height, one point a cell
// row; simplified to its two ends.
TEST(ShoreTrace, AStraightShoreIsOnePolylineTracedBackFromItsFarEnd)
{
    ZOK::Terrain t;
    MakeRealm(t, 33, 33, Slope, 900);
    std::vector<ZAD::ShorePoint> points;
    ZAD::TraceShoreContours(t, points);
    ASSERT_EQ(points.size(), 33u);
    EXPECT_EQ(Polylines(points), 1);
    EXPECT_TRUE(points.back().m_bEnd);
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(points[i].x, 2800) << i;
        EXPECT_EQ(points[i].y, 6400 - 200 * (int)i) << i;
        EXPECT_EQ(points[i].z, 900) << i;
    }
    ZAD::SimplifyShoreline(points);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].y, 6400);
    EXPECT_EQ(points[1].y, 0);
    EXPECT_TRUE(points[1].m_bEnd);
    EXPECT_FALSE(points[0].m_bEnd);
}

// A lake over a round dip is one closed line around it: every point lies
// near the circle where the dip's ground meets the water.
TEST(ShoreTrace, ALakeIsOneLineAroundTheDip)
{
    ZOK::Terrain t;
    // The ground is below the water (900) where 1000 - 600 (1 - r2) < 900,
    // r2 < 5/6.
    MakeRealm(t, 33, 33, Dip(16, 16, 8), 900);
    std::vector<ZAD::ShorePoint> points;
    ZAD::ExtractShoreline(t, points);
    ASSERT_GT(points.size(), 8u);
    EXPECT_EQ(Polylines(points), 1);
    const float r = 8.0f * std::sqrt(5.0f / 6.0f) * 200.0f;
    for (const ZAD::ShorePoint& p : points)
        EXPECT_NEAR(std::hypot(p.x - 3200.0f, p.y - 3200.0f), r, 120.0f) << p.x << "," << p.y;
}

// Realms that are not square: the cells cover width - 1 columns and
// height - 1 rows. A wide realm's shoreline stays inside its grid (reading
// rows past it is a heap overflow under ASan); a tall realm's lake in its
// upper half is found.
TEST(ShoreTrace, RealmsThatAreNotSquareStayInsideTheirGrid)
{
    struct Case {
        int w, h;
        float cx, cy;
    };
    for (const Case& c : {Case{33, 17, 24, 8}, Case{17, 33, 8, 24}}) {
        ZOK::Terrain t;
        MakeRealm(t, c.w, c.h, Dip(c.cx, c.cy, 6), 900);
        std::vector<ZAD::ShorePoint> points;
        ZAD::ExtractShoreline(t, points);
        EXPECT_EQ(Polylines(points), 1) << c.w << "x" << c.h;
        for (const ZAD::ShorePoint& p : points) {
            EXPECT_GE(p.x, 0);
            EXPECT_LE(p.x, (c.w - 1) * 200);
            EXPECT_GE(p.y, 0);
            EXPECT_LE(p.y, (c.h - 1) * 200);
        }
        EXPECT_NEAR(points.front().x, c.cx * 200, 6 * 200) << c.w << "x" << c.h;
        EXPECT_NEAR(points.front().y, c.cy * 200, 6 * 200) << c.w << "x" << c.h;
    }
}

// No water anywhere, or water everywhere: no shoreline.
TEST(ShoreTrace, NoCrossingNoShoreline)
{
    for (uint16_t nWater : {uint16_t(0), uint16_t(2000)}) {
        ZOK::Terrain t;
        MakeRealm(t, 17, 17, Dip(8, 8, 4), nWater);
        std::vector<ZAD::ShorePoint> points{{1, 2, 3, 1}};
        ZAD::ExtractShoreline(t, points);
        EXPECT_TRUE(points.empty()) << nWater;
    }
}

// Smoothing moves an interior corner toward its neighbours by the
// distance weights; the ends stay.
TEST(ShoreSmooth, ACornerMovesTowardItsNeighbours)
{
    std::vector<ZAD::ShorePoint> points{{0, 0, 900, 0}, {400, 0, 900, 0}, {400, 400, 900, 1}};
    ZAD::SmoothShoreline(points);
    // l = m = 400 / 800 = 0.5: ((400, 400) 0.5 + (0, 0) 0.5 + (400, 0)) / 2.
    EXPECT_EQ(points[1].x, 300);
    EXPECT_EQ(points[1].y, 100);
    EXPECT_EQ(points[0].x, 0);
    EXPECT_EQ(points[2].y, 400);
}

// ---- Wave size ----

TEST(ShoreWaveSize, MarkersByDistanceAndRadius)
{
    using M = ZAD::ShoreMarker;
    struct Case {
        const char* szName;
        std::vector<M> markers;
        int32_t nExpected;
    };
    const Case cases[] = {
        {"none", {}, 0},
        {"inside 0.8 of the squared radius: full weight", {M{100, 0, 0, 300, 1000}}, 300},
        {"outside the radius", {M{1000, 0, 0, 300, 1000}}, 0},
        {"10000 or more away in x", {M{10000, 0, 0, 300, 20000}}, 0},
        {"10000 or more away in y", {M{0, -10000, 0, 300, 20000}}, 0},
        // d2 = 9000 = 0.9 r2: w = (r2 - d2) x 5 / r2 = 0.5, S = 150.
        {"fading", {M{90, 30, 0, 300, 100}}, 300},
        {"same distance: only the first counts", {M{100, 0, 0, 300, 1000}, M{-100, 0, 0, 900, 1000}}, 300},
        {"nearer later markers count too", {M{500, 0, 0, 300, 1000}, M{100, 0, 0, 900, 1000}}, 600},
        {"a radius too large to square counts with full weight", {M{100, 0, 0, 300, INT_MAX}}, 300},
        {"a farther later marker does not", {M{100, 0, 0, 300, 1000}, M{500, 0, 0, 900, 1000}}, 300},
        // Half the weight of 300 (150) with a full 900: (150 + 900) / 1.5.
        {"a fading one then a full one", {M{90, 30, 0, 300, 100}, M{10, 0, 0, 900, 100}}, 700},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZAD::ShoreWaveSizeAt(c.markers, 0, 0, 0), c.nExpected) << c.szName;
}

// ---- The strip ----

std::vector<ZAD::ShorePoint> StraightShore()
{
    // From the far end back, as traced: x = 2800 from y = 6400 down to 0.
    return {{2800, 6400, 900, 0}, {2800, 0, 900, 1}};
}

// Without markers the band has no width: every outer vertex lies on its
// shore vertex; edge coordinates 32 and 0; heights lifted by 0.1 m on the
// shoreline.
TEST(ShoreStrip, NoMarkersGiveZeroBandWidth)
{
    std::vector<ZAD::ShoreVertex> v;
    ZAD::BuildShoreStrip(StraightShore(), {}, v);
    ASSERT_EQ(v.size(), 4u);
    for (size_t i = 0; i < v.size(); i += 2) {
        EXPECT_EQ(v[i].x, v[i + 1].x) << i;
        EXPECT_EQ(v[i].y, v[i + 1].y) << i;
        EXPECT_EQ(v[i].m_nEdge, 32);
        EXPECT_EQ(v[i + 1].m_nEdge, 0);
        EXPECT_EQ(v[i].m_nHeight, int16_t((9.0 + 0.1) * 128));
        EXPECT_EQ(v[i + 1].m_nHeight, 9 * 128);
        EXPECT_EQ(v[i].m_nZero, 0);
    }
    EXPECT_FLOAT_EQ(v[0].x, 28.0f);
    EXPECT_FLOAT_EQ(v[0].y, 64.0f);
}

// A marker widens the band seawards (to the left of the traced direction,
// toward +x here); the distance coordinate runs d x N / L x 32 with N =
// floor((6400 + 500) / 1000) = 6: 0 then 192.
TEST(ShoreStrip, AMarkerWidensTheBandSeawards)
{
    std::vector<ZAD::ShoreVertex> v;
    ZAD::BuildShoreStrip(StraightShore(), {{2800, 3200, 0, 1000, 100000}}, v);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_FLOAT_EQ(v[1].x, 38.0f);
    EXPECT_FLOAT_EQ(v[1].y, 64.0f);
    EXPECT_FLOAT_EQ(v[3].x, 38.0f);
    EXPECT_FLOAT_EQ(v[3].y, 0.0f);
    EXPECT_EQ(v[0].m_nDistance, 0);
    EXPECT_EQ(v[2].m_nDistance, 192);
    EXPECT_EQ(v[3].m_nDistance, 192);
}

// Two polylines are one strip: the first's last outer vertex and the
// second's first shore vertex are repeated; a polyline shorter than 500
// units has N = 0 and a constant coordinate 0; a polyline of one point
// repeated (no length) gives 0, not a division by zero.
TEST(ShoreStrip, PolylinesAreJoinedByRepeatedVertices)
{
    const std::vector<ZAD::ShorePoint> points{{0, 400, 900, 0}, {0, 0, 900, 1}, {1000, 0, 900, 0}, {1000, 0, 900, 1}};
    std::vector<ZAD::ShoreVertex> v;
    ZAD::BuildShoreStrip(points, {}, v);
    ASSERT_EQ(v.size(), 10u);
    auto same = [](const ZAD::ShoreVertex& a, const ZAD::ShoreVertex& b) { return std::memcmp(&a, &b, 16) == 0; };
    EXPECT_TRUE(same(v[3], v[4]));
    EXPECT_TRUE(same(v[5], v[6]));
    EXPECT_FLOAT_EQ(v[5].x, 10.0f);
    for (const ZAD::ShoreVertex& x : v)
        EXPECT_EQ(x.m_nDistance, 0);
    EXPECT_EQ(ZAD::ShoreDistanceCoordinate(0.0f, 0, 0.0f), 0);
    EXPECT_EQ(ZAD::ShoreDistanceCoordinate(100.0f, 3, 0.0f), 0);
    EXPECT_EQ(ZAD::ShoreDistanceCoordinate(1000.0f, 6, 6000.0f), 32);
}

// Past 7000 units of walked length the distance wraps: the pair is emitted
// again with the coordinate 7000 units lower.
TEST(ShoreStrip, TheDistanceWrapsEvery7000Units)
{
    std::vector<ZAD::ShorePoint> points;
    for (int i = 0; i <= 10; ++i)
        points.push_back({0, 20000 - 2000 * i, 900, uint8_t(i == 10)});
    std::vector<ZAD::ShoreVertex> v;
    ZAD::BuildShoreStrip(points, {}, v);
    // 11 pairs, two of them again (at 8000 and, after the wrap, 8000 more).
    ASSERT_EQ(v.size(), 2u * 13u);
    // N = 20: 32 x 20 / 20000 = 0.032 a unit. Pairs at d 0, 2000, 4000,
    // 6000, 8000, then 1000 again at the same place, ...
    const int16_t expected[13] = {0, 64, 128, 192, 256, 32, 96, 160, 224, 288, 64, 128, 192};
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(v[size_t(2 * i)].m_nDistance, expected[i]) << i;
    EXPECT_EQ(v[8].y, v[10].y);
}

// ---- Frames ----

TEST(ShoreFrames, TimeFrameRateAndOverride)
{
    struct Case {
        int64_t t;
        int fps, nOverride, f, g;
    };
    for (const Case& c : {Case{0, 12, 0, 0, 22}, Case{1000, 12, 0, 12, 34}, Case{3500, 12, 0, 1, 23},
                          Case{123456, 12, 5, 5, 27}, Case{0, 12, 5, 5, 27}, Case{999, 1, 0, 0, 22},
                          Case{1000, 1, 0, 1, 23}, Case{0, 12, 46, 5, 27}}) {
        int f = -1, g = -1;
        ZAD::SelectShoreFrames(c.t, c.fps, c.nOverride, f, g);
        EXPECT_EQ(f, c.f) << c.t << " " << c.fps << " " << c.nOverride;
        EXPECT_EQ(g, c.g) << c.t << " " << c.fps << " " << c.nOverride;
    }
}

// ---- The module's rebuild ----

// A water change rebuilds at once the first time, then at most once per
// 1000 ms of real time; nothing happens without a change.
TEST(ShoreModule, RebuildsAtMostOncePerSecond)
{
    ZOK::Terrain t;
    MakeRealm(t, 33, 33, Slope, 900);
    ZAD::ResetShore();
    ZAD::UpdateShoreAt(t, nullptr, 5000);
    ASSERT_EQ(ZAD::GetShorePoints().size(), 2u);
    EXPECT_EQ(ZAD::GetShorePoints()[0].x, 2800);
    // Water down to 850: the shoreline moves to x = 3000.
    std::fill_n(t.GetWaterHeights(), (size_t)t.GetWaterWidth() * t.GetWaterHeight(), uint16_t(850));
    ZAD::UpdateShoreAt(t, nullptr, 5500);
    EXPECT_EQ(ZAD::GetShorePoints()[0].x, 2800) << "not dirty";
    ZAD::MarkShoreDirty();
    ZAD::UpdateShoreAt(t, nullptr, 5999);
    EXPECT_EQ(ZAD::GetShorePoints()[0].x, 2800) << "999 ms after the last rebuild";
    ZAD::UpdateShoreAt(t, nullptr, 6000);
    EXPECT_EQ(ZAD::GetShorePoints()[0].x, 3000);
    ZAD::ResetShore();
    EXPECT_TRUE(ZAD::GetShorePoints().empty());
}

// ---- Pixels ----

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}


class ShoreGl : public testing::Test {
protected:
    static constexpr int kSize = 128;
    static constexpr uint32_t kGround = 0xFF6A5438u;

    bool Start(gfx::BackendKind kind = gfx::BackendKind::Gl)
    {
        zadtest::ResetOptions();
        m_pDevice = zadtest::MakeDevice(kind, kSize, kSize);
        if (!m_pDevice)
            return false;
        zadtest::MountRoot(m_Tmp.Path() + "/");
        m_Tmp.Write("shaders/ZAD/shore.fx",
                    ReadFile(std::string(VELLORA_DATA_DIR) + "/../Src/GameData/shaders/ZAD/shore.fx"));
        // Frame 5 red, frame 27 blue, every other frame clear.
        for (int i = 0; i < ZAD::kShoreFrames; ++i) {
            char sz[64];
            std::snprintf(sz, sizeof(sz), "Textures/Water/Shore/wave%04d.tga", i);
            m_Tmp.Write(sz, i == 5    ? zadtest::SolidTga(4, 4, 32, 0xFFFF0000u)
                            : i == 27 ? zadtest::SolidTga(4, 4, 32, 0xFF0000FFu)
                                      : zadtest::SolidTga(4, 4, 32, 0));
        }
        ZAD::Shader::InitModule(&Gfx());
        ZAD::g_bUseAsyncReader = false;
        ZAD::TextureManager::Create(false);
        ZAD::TextureManager::ScanFolders();
        ZAD::TextureManager::SetDevice(&Gfx());
        ZAD::SetCurrentRenderState(&m_View.m_State);
        ZAD::g_RenderShoreWaves.m_nValue = 1;
        ZAD::g_ShoreFramesPerSec.m_nValue = 12;
        ZAD::g_ShoreOverrideFrame.m_nValue = 5;
        ZAD::OverrideShoreTime(true, 0);
        // The straight shore at x = 28 m, a 10 m band out to x = 38 m.
        MakeRealm(m_Terrain, 33, 33, Slope, 900);
        ZAD::ResetShore();
        ZAD::UpdateShoreAt(m_Terrain, nullptr, 0);
        ZAD::SetShoreMarkers({{2800, 3200, 0, 1000, 100000}});
        // From 1000 m above the realm's centre, looking down, 70 m across.
        const gfx::Vec3 eye{32.0f, 32.0f, 1000.0f};
        m_ViewProj = gfx::Multiply(gfx::LookAtLH(eye, gfx::Vec3{32.0f, 32.0f, 0.0f}, gfx::Vec3{0.0f, 1.0f, 0.0f}),
                                   gfx::PerspectiveFovLH(2.0f * std::atan(35.0f / 991.0f), 1.0f, 900.0f, 1100.0f));
        m_View.m_State.SetMatrix(ZAD::kMatView,
                                 gfx::LookAtLH(eye, gfx::Vec3{32.0f, 32.0f, 0.0f}, gfx::Vec3{0.0f, 1.0f, 0.0f}));
        m_View.m_State.SetMatrix(ZAD::kMatProjection,
                                 gfx::PerspectiveFovLH(2.0f * std::atan(35.0f / 991.0f), 1.0f, 900.0f, 1100.0f));
        return true;
    }
    void TearDown() override
    {
        ZAD::ReleaseShoreResources();
        ZAD::ResetShore();
        ZAD::OverrideShoreTime(false, 0);
        ZAD::g_ShoreOverrideFrame.m_nValue = 0;
        ZAD::g_RenderShoreWaves.m_nValue = 1;
        ZAD::SetCurrentRenderState(nullptr);
        ZAD::TextureManager::Destroy();
        ZAD::g_bUseAsyncReader = true;
        ZAD::Shader::InitModule(nullptr);
        ZUB::FS::Shutdown();
        m_pDevice.reset();
        zadtest::ResetOptions();
        ZAD::SetGfxSettings(ZAD::GfxSettings());
    }
    static gfx::Device& Gfx() { return *ZAD::RenderDevice::GetGfxDevice(); }

    std::vector<uint32_t> Draw()
    {
        ZAD::RenderDevice::SetClearColor(kGround);
        ZAD::RenderDevice::BeginScene();
        ZAD::RenderDevice::SetRenderTarget(0);
        ZAD::RenderDevice::Clear(1 | 2);
        ZAD::RenderShoreWaves(m_View);
        ZAD::RenderDevice::EndScene();
        return gfxtest::ReadPixels(Gfx());
    }
    // The world x (metres, at 9 m) under the centre of a pixel column.
    float WorldX(int i) const
    {
        const float a = gfx::TransformCoord(gfx::Vec3{20.0f, 32.0f, 9.0f}, m_ViewProj).x;
        const float b = gfx::TransformCoord(gfx::Vec3{44.0f, 32.0f, 9.0f}, m_ViewProj).x;
        const float ndc = (i + 0.5f) / kSize * 2.0f - 1.0f;
        return 20.0f + (ndc - a) / (b - a) * 24.0f;
    }

    ZUBTest::TempFolder m_Tmp;
    std::unique_ptr<ZAD::RenderDevice> m_pDevice;
    ZOK::Terrain m_Terrain;
    ZAD::RenderView m_View;
    gfx::Mat4 m_ViewProj;
};

#define SHORE_START_GL()                                                                      \
    if (!Start()) {                                                                           \
        if (gfxtest::GlRequired())                                                            \
            FAIL() << "OpenGL is required (ZAD_REQUIRE_GL=1) but the device cannot be made"; \
        GTEST_SKIP() << "no OpenGL through EGL here";                                         \
    }

// The band from the shoreline at 28 m out to 38 m: frames 5 (red) and 27
// (blue) mixed half and half, blended over the ground with an alpha that
// falls from 1 on the shoreline to 0 at the outer edge; the ground
// untouched outside the band. Every row alike.
TEST_F(ShoreGl, TheBandShowsFrames5And27FadingSeawards)
{
    SHORE_START_GL();
    const std::vector<uint32_t> px = Draw();
    ASSERT_EQ(px.size(), size_t(kSize * kSize));
    EXPECT_EQ(ZAD::GetShoreVertexCount(), 4u);
    int f = -1, g = -1;
    ZAD::GetLastShoreFrames(f, g);
    EXPECT_EQ(f, 5);
    EXPECT_EQ(g, 27);
    auto channel = [](uint32_t c, int n) { return int((c >> (8 * n)) & 0xFF); };
    int nBand = 0;
    for (int j = 8; j < kSize - 8; j += 5)
        for (int i = 0; i < kSize; ++i) {
            const uint32_t c = px[size_t(j) * kSize + i];
            const float x = WorldX(i);
            if (x < 27.7f || x > 38.3f) {
                EXPECT_EQ(c & 0xFFFFFFu, kGround & 0xFFFFFFu) << i << "," << j << " x " << x;
                continue;
            }
            if (x < 28.3f || x > 37.7f)
                continue;
            // alpha = (38 - x) / 10 over (127.5, 0, 127.5).
            const float a = (38.0f - x) / 10.0f;
            for (int n = 0; n < 3; ++n) {
                const float purple = n == 1 ? 0.0f : 127.5f;
                const float expected = purple * a + float(channel(kGround, n)) * (1.0f - a);
                EXPECT_NEAR(channel(c, n), expected, 4.0f) << i << "," << j << " channel " << n << " x " << x;
            }
            ++nBand;
        }
    EXPECT_GT(nBand, 300);
}

// Another frame (both clear) shows nothing; zad.RenderShoreWaves 0 draws
// nothing.
TEST_F(ShoreGl, ClearFramesOrTheSwitchOffShowTheGroundOnly)
{
    SHORE_START_GL();
    ZAD::g_ShoreOverrideFrame.m_nValue = 6;
    for (uint32_t c : Draw())
        ASSERT_EQ(c & 0xFFFFFFu, kGround & 0xFFFFFFu);
    ZAD::g_ShoreOverrideFrame.m_nValue = 5;
    ZAD::g_RenderShoreWaves.m_nValue = 0;
    for (uint32_t c : Draw())
        ASSERT_EQ(c & 0xFFFFFFu, kGround & 0xFFFFFFu);
    ZAD::g_RenderShoreWaves.m_nValue = 1;
    int nPurple = 0;
    for (uint32_t c : Draw())
        nPurple += (c & 0xFFFFFFu) != (kGround & 0xFFFFFFu);
    EXPECT_GT(nPurple, 1000);
}

// On the recording device: the band is one triangle strip of its vertex
// count - 2 triangles with 16-byte vertices; a realm without shoreline
// (the water lowered below all ground, rebuilt a second later) draws
// nothing.
TEST_F(ShoreGl, TheBandIsOneStripDrawAndNoShorelineDrawsNothing)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null));
    auto draws = [this] {
        Gfx().recorder().SetEnabled(true);
        Gfx().recorder().Clear();
        ZAD::RenderDevice::BeginScene();
        ZAD::RenderShoreWaves(m_View);
        ZAD::RenderDevice::EndScene();
        return Gfx().recorder().Draws();
    };
    auto d = draws();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0]->m_Primitive, gfx::Primitive::TriangleStrip);
    EXPECT_EQ(d[0]->m_nPrimitives, 2u);
    EXPECT_EQ(d[0]->m_StreamStrides[0], 16u);
    std::fill_n(m_Terrain.GetWaterHeights(), (size_t)m_Terrain.GetWaterWidth() * m_Terrain.GetWaterHeight(),
                uint16_t(0));
    ZAD::MarkShoreDirty();
    ZAD::UpdateShoreAt(m_Terrain, nullptr, 1000);
    EXPECT_TRUE(draws().empty());
    EXPECT_EQ(ZAD::GetShoreVertexCount(), 0u);
}

} // namespace
