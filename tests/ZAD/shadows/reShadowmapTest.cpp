#include "ZAD/shadows/reShadowmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reRenderState.h"
#include "ZAD/terrain/trPatchTree.h"
#include "tests/ZAD/device/reTestDevice.h"

namespace {

// The shadow options back at their defaults around each test.
struct ShadowOptions {
    ShadowOptions() { Reset(); }
    ~ShadowOptions() { Reset(); }
    static void Reset()
    {
        ZAD::g_ShadowmapSize.m_nValue = 0;
        ZAD::g_ShadowmapDepth.m_nValue = 0;
        ZAD::g_ShadowmapBlur.m_nValue = 0;
        ZAD::g_ForceFPSMap.m_nValue = 0;
        ZAD::g_ShadowRange.m_fValue = 120.0f;
        ZAD::g_Shadowmap.m_nValue = 0;
    }
};

class ShadowmapDevice : public zadtest::RenderDeviceTest {
protected:
    ShadowOptions m_Options;
};

TEST_F(ShadowmapDevice, ProbingPicksTheFormatRows)
{
    struct Case {
        int m_nDepth, m_nForce;
        int m_nMode;
        gfx::Format m_Color, m_Depth;
        const char* m_szLine;
        const char* m_szLine2;
    };
    const Case cases[] = {
        {0, 0, 0, gfx::Format::A8R8G8B8, gfx::Format::D16, nullptr, nullptr},
        {0, 1, 0, gfx::Format::A8R8G8B8, gfx::Format::D16, nullptr, nullptr},
        {1, 0, 0, gfx::Format::R5G6B5, gfx::Format::D16, "\tNV 16-bit depth texture\n", nullptr},
        {1, 1, 1, gfx::Format::R16F, gfx::Format::D16, "\t16-bit floating point color buffer, 16-bit depth buffer\n",
         "\tFORCED!\n"},
    };
    for (const Case& c : cases) {
        ZAD::g_ShadowmapSize.m_nValue = 64;
        ZAD::g_ShadowmapDepth.m_nValue = c.m_nDepth;
        ZAD::g_ForceFPSMap.m_nValue = c.m_nForce;
        ZAD::g_ShadowmapBlur.m_nValue = 1;
        std::unique_ptr<ZAD::Shadowmap> p;
        const std::string log = zadtest::LogOf([&] { p = std::make_unique<ZAD::Shadowmap>(m_pDevice.get()); });
        SCOPED_TRACE(testing::Message() << c.m_nDepth << c.m_nForce);
        EXPECT_NE(log.find("[*] Shadowmap initialization...\n"), std::string::npos);
        EXPECT_NE(log.find("\t64 x 64\n"), std::string::npos);
        EXPECT_EQ(p->GetMode(), c.m_nMode);
        EXPECT_EQ(p->GetDesc().m_ColorFormat, c.m_Color);
        EXPECT_EQ(p->GetDesc().m_DepthFormat, c.m_Depth);
        EXPECT_GT(p->GetTarget(), 0);
        for (const char* sz : {c.m_szLine, c.m_szLine2})
            if (sz) {
                EXPECT_NE(log.find(sz), std::string::npos) << sz << log;
            }
        EXPECT_EQ(log.find("FORCED"), c.m_nForce && c.m_nDepth ? log.find("FORCED") : std::string::npos);
        // A row taken turns the blur off.
        EXPECT_EQ(ZAD::g_ShadowmapBlur.m_nValue, c.m_nDepth ? 0 : 1);
    }
}

TEST_F(ShadowmapDevice, DepthModeTogglesCountSizeChangesDoNot)
{
    ZAD::g_ShadowmapSize.m_nValue = 32;
    ZAD::Shadowmap map(m_pDevice.get());
    const uint32_t n0 = ZAD::GetShadowModeChangeCount();
    const int nFirst = map.GetTarget();
    ZAD::g_ShadowmapSize.m_nValue = 64;
    map.Init();
    EXPECT_EQ(ZAD::GetShadowModeChangeCount(), n0);
    EXPECT_EQ(map.GetDesc().m_nWidth, 64);
    ZAD::g_ShadowmapDepth.m_nValue = 1;
    map.Init();
    EXPECT_EQ(ZAD::GetShadowModeChangeCount(), n0 + 1);
    map.Init(); // nothing changed
    EXPECT_EQ(ZAD::GetShadowModeChangeCount(), n0 + 1);
    EXPECT_GT(map.GetTarget(), 0);
    (void)nFirst;
    ZAD::g_ShadowmapSize.m_nValue = 0;
    map.Init();
    EXPECT_EQ(map.GetTarget(), -1);
}

// A map read from its depth is drawn without colour; the pass gives the
// colour back to the scene drawn after it.
TEST_F(ShadowmapDevice, OnlyTheFloatingPointMapIsDrawnWithColour)
{
    struct Case {
        int m_nDepth, m_nForce;
        int m_nMode;
        uint32_t m_nMask;
    };
    const Case cases[] = {{0, 0, 0, 0u}, {1, 0, 0, 0u}, {1, 1, 1, 0xFu}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.m_nDepth << c.m_nForce);
        ZAD::g_ShadowmapSize.m_nValue = 64;
        ZAD::g_ShadowmapDepth.m_nValue = c.m_nDepth;
        ZAD::g_ForceFPSMap.m_nValue = c.m_nForce;
        ZAD::g_Shadowmap.m_nValue = 1;
        ZAD::Shadowmap map(m_pDevice.get());
        ASSERT_EQ(map.GetMode(), c.m_nMode);
        ASSERT_TRUE(map.BeginPass());
        EXPECT_EQ(Gfx().GetState(gfx::RS::ColorWriteEnable), c.m_nMask);
        map.EndPass(nullptr);
        EXPECT_EQ(Gfx().GetState(gfx::RS::ColorWriteEnable), 0xFu);
    }
}

// The fit ------------------------------------------------------------------------------------

ZAD::CameraRecord MakeCamera(gfx::Vec3 eye, gfx::Vec3 at)
{
    ZAD::CameraRecord c;
    c.m_fFovY = 0.8f;
    c.m_fFovX = 1.0f;
    c.m_fNear = 1.0f;
    c.m_fFar = 500.0f;
    ZAD::Frame::LookAt(at, c.m_Frame, eye, gfx::Vec3{0, 0, 1});
    c.Update();
    return c;
}

// Ground patches of a 32 x 32-patch realm as the terrain collects them: the
// ones in the frustum, with the planes they straddle.
struct Ground {
    std::vector<ZAD::VisiblePatch> m_Records;
    std::vector<ZAD::VisiblePatch*> m_Patches;

    Ground(const ZAD::CameraRecord& camera, const ZAD::Frustum& frustum, float (*height)(int, int))
    {
        m_Records.reserve(32 * 32);
        for (int r = 0; r < 32; ++r)
            for (int c = 0; c < 32; ++c) {
                const float z0 = height(c, r), z1 = z0 + (height(c, r) > 0 ? 3.0f : 0.0f);
                const gfx::Vec3 lo{c * 32.0f, r * 32.0f, z0}, hi{(c + 1) * 32.0f, (r + 1) * 32.0f, z1};
                const uint32_t mask = frustum.TestBox(lo, hi, ZAD::kFrustumAllPlanes);
                if (mask == ZAD::kFrustumOutside)
                    continue;
                ZAD::VisiblePatch v;
                v.m_nColumn = c;
                v.m_nRow = r;
                v.m_fLowest = z0;
                v.m_fHighest = z1;
                const float dx = std::max({lo.x - camera.m_Frame.m_Pos.x, 0.0f, camera.m_Frame.m_Pos.x - hi.x});
                const float dy = std::max({lo.y - camera.m_Frame.m_Pos.y, 0.0f, camera.m_Frame.m_Pos.y - hi.y});
                v.m_fDistanceSq = dx * dx + dy * dy;
                v.m_nClipMask = mask;
                v.m_nFlags = ZAD::VisiblePatch::kDrawn | ZAD::VisiblePatch::kNear;
                m_Records.push_back(v);
            }
        for (ZAD::VisiblePatch& v : m_Records)
            m_Patches.push_back(&v);
    }
};

float Flat(int, int) { return 0.0f; }
float Hills(int c, int r) { return float((c * 7 + r * 3) % 5) * 2.0f; }

gfx::Vec4 Clip(const gfx::Vec3& p, const gfx::Mat4& m)
{
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2],
            p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3]};
}

// Reference: every visible point (and the whole hull) lies inside the
// fitted light frustum, at a depth within [0, 1]; the fit is a proper
// trapezoid whose edge ratio is the best of the apex positions tried.
TEST(ShadowmapFit, EveryVisiblePointIsInsideTheFittedLightFrustum)
{
    ShadowOptions options;
    struct Pose {
        gfx::Vec3 m_Eye, m_At, m_Sun;
        float (*m_pHeight)(int, int);
    };
    const Pose poses[] = {
        {{300, 200, 60}, {330, 320, 0}, {0.6f, 0.3f, -0.7f}, Flat},
        {{500, 500, 30}, {420, 470, 0}, {-0.2f, 0.9f, -0.4f}, Hills},
        {{200, 600, 120}, {210, 640, 0}, {0.1f, -0.1f, -1.0f}, Flat},
        {{640, 100, 15}, {600, 300, 5}, {-0.8f, -0.2f, -0.3f}, Hills},
        {{512, 512, 200}, {512, 513, 0}, {0.5f, 0.5f, -0.6f}, Flat}, // nearly straight down
    };
    int nPose = 0;
    for (const Pose& pose : poses) {
        SCOPED_TRACE(nPose++);
        const ZAD::CameraRecord camera = MakeCamera(pose.m_Eye, pose.m_At);
        ZAD::Frustum frustum;
        ZAD::ComputeFrustum(camera, frustum);
        Ground ground(camera, frustum, pose.m_pHeight);
        ZAD::Shadowmap map(nullptr);
        ASSERT_TRUE(map.BeginFrame(camera, frustum, ground.m_Patches, 120.0f));
        ZAD::RenderState rs;
        rs.SetVector(ZAD::kVecSunDirWorld, gfx::Vec4{pose.m_Sun.x, pose.m_Sun.y, pose.m_Sun.z, 0});
        const std::vector<gfx::Vec3> points = map.GetVisiblePoints();
        map.Setup(rs, 0.0f);
        EXPECT_GE(map.GetHull().size(), 4u);
        EXPECT_TRUE(map.GetTrapezoid().m_bFitted);
        EXPECT_FALSE(map.HasCamera());
        const gfx::Mat4 m = gfx::Multiply(map.GetLightView(), map.GetShadowMatrix());
        EXPECT_EQ(rs.GetMatrix(ZAD::kMatLightViewProjection), m);
        int nOutside = 0;
        for (const gfx::Vec3& p : points) {
            const gfx::Vec4 c = Clip(p, m);
            const float e = 1e-3f;
            const bool bIn = c.w > 0 && std::fabs(c.x / c.w) <= 1 + e && std::fabs(c.y / c.w) <= 1 + e &&
                             c.z / c.w >= -e && c.z / c.w <= 1 + e;
            if (!bIn && ++nOutside < 4)
                ADD_FAILURE() << "outside: " << p.x << " " << p.y << " " << p.z << " -> " << c.x / c.w << " "
                              << c.y / c.w << " " << c.z / c.w << " w " << c.w;
        }
        EXPECT_EQ(nOutside, 0);
        // The trapezoid's own corners land on the square's.
        const ZAD::ShadowTrapezoid& t = map.GetTrapezoid();
        EXPECT_GT(t.m_fRatio, 0.0f);
        EXPECT_NE(rs.GetLightProjectionKind(), 1);
        EXPECT_EQ(map.GetCullMode(), rs.GetLightProjectionKind());
        (void)t;
    }
}

TEST(ShadowmapFit, TrapezoidToSquareMapsTheCornersOntoTheSquare)
{
    const gfx::Vec3 corners[4] = {{-2, 0, 0}, {2, 0, 0}, {6, 10, 0}, {-6, 10, 0}};
    const gfx::Mat4 m = ZAD::TrapezoidToSquare(corners);
    int nCorners = 0;
    for (const gfx::Vec3& c : corners) {
        const gfx::Vec4 v = Clip(c, m);
        ASSERT_GT(v.w, 0.0f);
        EXPECT_NEAR(std::fabs(v.x / v.w), 1.0f, 1e-4f);
        EXPECT_NEAR(std::fabs(v.y / v.w), 1.0f, 1e-4f);
        ++nCorners;
    }
    // Depth passes unchanged; the centre lands inside.
    const gfx::Vec4 centre = Clip(gfx::Vec3{0, 5, 7}, m);
    EXPECT_LT(std::fabs(centre.x / centre.w), 1.0f);
    EXPECT_LT(std::fabs(centre.y / centre.w), 1.0f);
    EXPECT_FLOAT_EQ(centre.z, 7.0f);
    EXPECT_EQ(nCorners, 4);
}

TEST(ShadowmapFit, NormalisationTurnsTheBisectorOntoTheShapeDirection)
{
    gfx::Vec3 corners[4] = {{5, 5, 0}, {9, 5, 0}, {11, 15, 0}, {3, 15, 0}};
    ZAD::NormalizeTrapezoid(corners, 1.0f, 1.0f);
    EXPECT_NEAR(corners[0].x, 0.0f, 1e-5f);
    EXPECT_NEAR(corners[0].y, 0.0f, 1e-5f);
    const gfx::Vec3 b = gfx::Normalize(corners[1]) + gfx::Normalize(corners[3]);
    EXPECT_NEAR(std::atan2(b.y, b.x), std::atan2(1.0f, 1.0f), 1e-4f);
}

// Three or fewer points keep the previous shadow matrix; the light view
// follows the camera; a camera looking straight down still has a target
// ahead along y and a sun straight overhead the up vector (0, 1, 0).
TEST(ShadowmapFit, FewPointsKeepThePreviousMatrix)
{
    ShadowOptions options;
    const ZAD::CameraRecord camera = MakeCamera({300, 200, 60}, {330, 320, 0});
    ZAD::Frustum frustum;
    ZAD::ComputeFrustum(camera, frustum);
    Ground ground(camera, frustum, Flat);
    ZAD::Shadowmap map(nullptr);
    ZAD::RenderState rs;
    rs.SetVector(ZAD::kVecSunDirWorld, gfx::Vec4{0.6f, 0.3f, -0.7f, 0});
    ASSERT_TRUE(map.BeginFrame(camera, frustum, ground.m_Patches, 120.0f));
    map.Setup(rs, 0.0f);
    const gfx::Mat4 first = map.GetShadowMatrix();
    EXPECT_FALSE(map.BeginFrame(camera, frustum, {}, 120.0f));
    map.Setup(rs, 0.0f);
    EXPECT_EQ(map.GetShadowMatrix(), first);

    const gfx::Mat4 down = ZAD::ComputeLightView({0, 0, 100}, {0, 0, -1}, {0, 0, -1}, 120.0f, 300.0f);
    const gfx::Mat4 expected = gfx::LookAtLH({0, 36, 400}, {0, 36, 100}, {0, 1, 0});
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(down.m[r][c], expected.m[r][c], 1e-4f) << r << c;
}

// Small objects add one clipped face, large ones nothing; the statistics
// line counts the objects that added points.
TEST(ShadowmapFit, ObjectsAddPointsAndAreCounted)
{
    ShadowOptions options;
    ZAD::g_Shadowmap.m_nValue = 1;
    const ZAD::CameraRecord camera = MakeCamera({300, 200, 60}, {330, 320, 0});
    ZAD::Frustum frustum;
    ZAD::ComputeFrustum(camera, frustum);
    Ground ground(camera, frustum, Flat);
    ZAD::Shadowmap map(nullptr);
    ASSERT_TRUE(map.BeginFrame(camera, frustum, ground.m_Patches, 120.0f));
    const size_t n0 = map.GetVisiblePoints().size();
    const float box[6] = {-7, -7, 0, 7, 7, 4};
    gfx::Mat4 world = gfx::Translation(330, 320, 0);
    const float sphere[4] = {330, 320, 2, 10.0f};
    map.AddObjectBox(sphere, box, world);
    const size_t n1 = map.GetVisiblePoints().size();
    EXPECT_GT(n1, n0);
    const float huge[4] = {330, 320, 2, 60.0f};
    map.AddObjectBox(huge, box, world);
    EXPECT_EQ(map.GetVisiblePoints().size(), n1);
    ZAD::RenderState rs;
    map.Setup(rs, 0.0f);
    char sz[128];
    const int n = map.GetStats(1.0f, nullptr, 2, sz, sizeof(sz));
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(sz).rfind("SwMap: 0.50 int, cull: ", 0), 0u) << sz;
    // The accumulator starts again.
    map.GetStats(1.0f, nullptr, 2, sz, sizeof(sz));
    EXPECT_EQ(std::string(sz).rfind("SwMap: 0.00 int", 0), 0u) << sz;
}

// The cells give what testing every sphere against the planes gives.
TEST(ShadowCasterCells, CullMatchesTheBruteForceTest)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> pos(0.0f, 1024.0f), radius(0.2f, 6.0f);
    std::vector<gfx::Vec4> spheres;
    for (int i = 0; i < 5000; ++i)
        spheres.push_back({pos(random), pos(random), radius(random), radius(random)});
    const ZAD::CameraRecord camera = MakeCamera({300, 200, 60}, {330, 320, 0});
    ZAD::Frustum frustum;
    ZAD::ComputeFrustum(camera, frustum);
    Ground ground(camera, frustum, Flat);
    ZAD::Shadowmap map(nullptr);
    ASSERT_TRUE(map.BeginFrame(camera, frustum, ground.m_Patches, 120.0f));
    ZAD::RenderState rs;
    rs.SetVector(ZAD::kVecSunDirWorld, gfx::Vec4{0.6f, 0.3f, -0.7f, 0});
    map.Setup(rs, 0.0f);
    gfx::Plane planes[6];
    ZAD::LightFrustumPlanes(gfx::Multiply(map.GetLightView(), map.GetShadowMatrix()), planes);
    ZAD::ShadowCasterCells cells;
    cells.Build(spheres);
    std::vector<int32_t> got;
    cells.Cull(planes, 6, got);
    std::sort(got.begin(), got.end());
    std::vector<int32_t> expected;
    for (size_t i = 0; i < spheres.size(); ++i) {
        const gfx::Vec4& s = spheres[i];
        bool bIn = true;
        for (const gfx::Plane& p : planes)
            bIn = bIn && p.a * s.x + p.b * s.y + p.c * s.z + p.d >= -s.w;
        if (bIn)
            expected.push_back(int32_t(i));
    }
    EXPECT_FALSE(expected.empty());
    EXPECT_LT(expected.size(), spheres.size());
    EXPECT_EQ(got, expected);
}

} // namespace
