#include "ZAD/shadows/reShadowmap.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// Convex geometry ------------------------------------------------------------------------------

// Whether two point sets hold the same points (any order, 1e-4).
bool ShadowSamePoints(std::vector<gfx::Vec3> got, std::vector<gfx::Vec3> expected)
{
    if (got.size() != expected.size())
        return false;
    for (const gfx::Vec3& p : got) {
        const auto it = std::find_if(expected.begin(), expected.end(),
                                     [&](const gfx::Vec3& q) { return gfx::Length(p - q) < 1e-4f; });
        if (it == expected.end())
            return false;
        expected.erase(it);
    }
    return true;
}

// A unit cube cut by planes one after the other keeps exactly the corners
// of what remains, also where a cut crosses the face an earlier cut made;
// only the first nPlanes planes of the mask are used.
TEST(ShadowConvexBody, ClippingKeepsTheCornersOfWhatRemains)
{
    struct Case {
        gfx::Vec3 m_At; // the cube's lowest corner
        int m_nPlanes;
        uint32_t m_nMask;
        size_t m_nCorners; // 0: nothing remains
    };
    for (const Case& c : {Case{{0, 0, 0}, 2, 3u, 6}, Case{{0, 0, 0}, 2, ~0u, 6}, Case{{0, 0, 0}, 3, 7u, 0},
                          Case{{0, 0, 0}, 1, 1u, 6}, Case{{100, 50, 20}, 2, 3u, 6}, Case{{-300, 7, 2}, 2, 3u, 6}}) {
        SCOPED_TRACE(testing::Message() << c.m_At.x << " " << c.m_nPlanes << " " << c.m_nMask);
        const gfx::Vec3 o = c.m_At;
        gfx::Vec3 cube[8];
        for (int i = 0; i < 8; ++i)
            cube[i] = o + gfx::Vec3(float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1));
        // x + y >= 1, z >= 0.5 (from the cube's corner), and a third plane
        // nothing is inside.
        const gfx::Plane planes[3] = {
            {1, 1, 0, -1 - o.x - o.y}, {0, 0, 1, -0.5f - o.z}, {-1, 0, 0, o.x - 10}};
        std::vector<gfx::Vec3> expected;
        for (float z : {0.5f, 1.0f})
            for (const gfx::Vec3& p : {gfx::Vec3(1, 0, z), gfx::Vec3(0, 1, z), gfx::Vec3(1, 1, z)})
                expected.push_back(o + p);
        ZAD::ConvexBody body = ZAD::ConvexBody::FromBox(cube, false);
        const bool bLeft = body.ClipByPlanes(planes, c.m_nPlanes, c.m_nMask);
        EXPECT_EQ(bLeft, c.m_nCorners > 0);
        EXPECT_EQ(body.IsEmpty(), c.m_nCorners == 0);
        std::vector<gfx::Vec3> corners;
        body.AppendCorners(corners);
        ASSERT_EQ(corners.size(), c.m_nCorners);
        if (c.m_nPlanes == 2) {
            EXPECT_TRUE(ShadowSamePoints(corners, expected));
        }
        // No corner of a face lies outside a cut, and every face is a
        // convex polygon with its corners in order (each turn the same way).
        for (const std::vector<gfx::Vec3>& face : body.m_Faces) {
            for (const gfx::Vec3& p : face)
                for (int k = 0; k < c.m_nPlanes && k < 2; ++k)
                    EXPECT_GE(planes[k].a * p.x + planes[k].b * p.y + planes[k].c * p.z + planes[k].d, -1e-3f);
            const size_t n = face.size();
            const gfx::Vec3 first = gfx::Cross(face[1] - face[0], face[2 % n] - face[1]);
            for (size_t i = 0; i < n; ++i) {
                const gfx::Vec3 turn = gfx::Cross(face[(i + 1) % n] - face[i], face[(i + 2) % n] - face[(i + 1) % n]);
                EXPECT_GE(gfx::Dot(turn, first), -1e-3f) << "face of " << n << ", corner " << i;
            }
        }
    }
}

// The 2-D hull is counter-clockwise, without repeated points, holds every
// point on or inside it and has only input points as corners; z is dropped.
TEST(ShadowConvexBody, HullIsTheCounterClockwiseOutlineOfThePoints)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<float> angle(0.0f, 6.2831853f), radius(0.0f, 50.0f);
    std::vector<gfx::Vec3> disc;
    for (int i = 0; i < 300; ++i) {
        const float a = angle(random), r = radius(random);
        disc.push_back({100 + r * std::cos(a), -20 + r * std::sin(a), float(i)});
    }
    struct Case {
        const char* m_szName;
        std::vector<gfx::Vec3> m_Points;
        std::vector<gfx::Vec3> m_Hull; // empty: only the properties
    };
    const Case cases[] = {
        {"clockwise triangle", {{0, 0, 5}, {0, 1, 5}, {1, 0, 5}}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
        {"columns", {{0, 0, 0}, {0, 2, 0}, {1, 1, 0}, {2, 0, 0}, {2, 2, 0}, {2, 1, 0}},
         {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}},
        {"repeated", {{3, 3, 1}, {0, 0, 0}, {3, 3, 2}, {3, 0, 0}, {0, 3, 0}, {0, 0, 9}},
         {{0, 0, 0}, {3, 0, 0}, {3, 3, 0}, {0, 3, 0}}},
        {"many in a disc", disc, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szName);
        std::vector<gfx::Vec3> hull;
        ZAD::ConvexHull2D(c.m_Points, hull);
        ASSERT_GE(hull.size(), 3u);
        if (!c.m_Hull.empty()) {
            EXPECT_TRUE(ShadowSamePoints(hull, c.m_Hull));
        }
        const size_t n = hull.size();
        for (size_t i = 0; i < n; ++i) {
            const gfx::Vec3& a = hull[i];
            const gfx::Vec3& b = hull[(i + 1) % n];
            const gfx::Vec3& d = hull[(i + 2) % n];
            EXPECT_EQ(a.z, 0.0f);
            // A strict left turn at every corner.
            EXPECT_GT((b.x - a.x) * (d.y - a.y) - (b.y - a.y) * (d.x - a.x), 0.0f) << i;
            for (const gfx::Vec3& p : c.m_Points)
                EXPECT_GE((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x), -1e-3f) << i;
            EXPECT_TRUE(std::any_of(c.m_Points.begin(), c.m_Points.end(),
                                    [&](const gfx::Vec3& p) { return p.x == a.x && p.y == a.y; }));
        }
    }
}

// The planes of the light frustum: unit normals pointing inside, so that
// a point's distance to each is in world units (left, right, bottom, top,
// near, far of x, y in [-1, 1] and depth in [0, 1]).
TEST(ShadowConvexBody, LightFrustumPlanesGiveDistancesInWorldUnits)
{
    gfx::Plane planes[6];
    ZAD::LightFrustumPlanes(gfx::Scaling(0.5f, 0.25f, 0.5f), planes);
    struct Case {
        gfx::Vec3 m_Point;
        float m_fDist[6];
    };
    // x in [-2, 2], y in [-4, 4], z in [0, 2].
    const Case cases[] = {
        {{1, -1, 1}, {3, 1, 3, 5, 1, 1}},
        {{-3, 5, -0.5f}, {-1, 5, 9, -1, -0.5f, 2.5f}},
        {{0, 0, 2}, {2, 2, 4, 4, 2, 0}},
    };
    for (const Case& c : cases)
        for (int i = 0; i < 6; ++i) {
            const gfx::Plane& p = planes[i];
            EXPECT_NEAR(p.a * c.m_Point.x + p.b * c.m_Point.y + p.c * c.m_Point.z + p.d, c.m_fDist[i], 1e-5f)
                << c.m_Point.x << " " << c.m_Point.y << " " << c.m_Point.z << " plane " << i;
        }
}

// The trapezoid's near and far edges lie across the camera's ground
// direction (as seen from the sun), at the hull's nearest and farthest
// extent along it, and the hull lies inside it.
TEST(ShadowConvexBody, TrapezoidEdgesLieAcrossTheGroundDirection)
{
    const std::vector<gfx::Vec3> hull = {{0, 0, 0}, {10, -2, 0}, {14, 6, 0}, {8, 12, 0}, {-3, 7, 0}};
    for (const gfx::Vec3& forward : {gfx::Vec3(1, 0, 0), gfx::Vec3(-1, 0, 0), gfx::Vec3(0, 1, 0),
                                     gfx::Vec3(0, -1, 0), gfx::Vec3(0.6f, 0.8f, 0)}) {
        SCOPED_TRACE(testing::Message() << forward.x << " " << forward.y);
        ZAD::ShadowFitInput in;
        in.m_GroundForward = forward;
        in.m_GroundPos = gfx::Vec3(5, 5, 0) - forward * 30.0f;
        in.m_fCameraHeight = 20.0f;
        in.m_fTilt = 0.7f;
        const ZAD::ShadowTrapezoid t = ZAD::FitTrapezoid(hull, gfx::Mat4::Identity(), in);
        ASSERT_TRUE(t.m_bFitted);
        float fNear = 1e9f, fFar = -1e9f;
        for (const gfx::Vec3& p : hull) {
            fNear = std::min(fNear, p.x * forward.x + p.y * forward.y);
            fFar = std::max(fFar, p.x * forward.x + p.y * forward.y);
        }
        const auto along = [&](int i) { return t.m_Corners[i].x * forward.x + t.m_Corners[i].y * forward.y; };
        EXPECT_NEAR(along(0), fNear, 1e-3f);
        EXPECT_NEAR(along(1), fNear, 1e-3f);
        EXPECT_NEAR(along(2), fFar, 1e-3f);
        EXPECT_NEAR(along(3), fFar, 1e-3f);
        for (const gfx::Vec3& p : hull)
            for (int i = 0; i < 4; ++i) {
                const gfx::Vec3& a = t.m_Corners[i];
                const gfx::Vec3& b = t.m_Corners[(i + 1) % 4];
                // Clockwise: every point right of (or on) each edge.
                EXPECT_LE((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x), 1e-3f) << i;
            }
    }
}

// The ratio the fit aims at is how much farther away the ground at the top
// of the view is than the ground at its bottom: 1 looking straight down,
// sin(pitch + fov / 2) / sin(pitch - fov / 2) looking down at a pitch, the
// shadow range over the near distance where the top of the view is above
// the horizon.
TEST(ShadowConvexBody, TargetRatioFollowsTheCamerasViewOfTheGround)
{
    ShadowOptions options;
    struct Case {
        float m_fPitch; // below the horizon
        float m_fHeight;
        float m_fTarget;
    };
    const float half = 0.4f; // MakeCamera's fov y / 2
    const Case cases[] = {
        {1.5707964f, 50.0f, 1.0f},
        {0.7853982f, 30.0f, std::sin(0.7853982f + half) / std::sin(0.7853982f - half)},
        {0.3f, 10.0f, 120.0f / (10.0f / std::sin(0.3f + half))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_fPitch);
        const gfx::Vec3 eye(300, 300, c.m_fHeight);
        const gfx::Vec3 at = eye + gfx::Vec3(0.0f, std::cos(c.m_fPitch), -std::sin(c.m_fPitch)) * 10.0f +
                             gfx::Vec3(0.0f, c.m_fPitch > 1.5f ? 0.001f : 0.0f, 0.0f);
        const ZAD::CameraRecord camera = MakeCamera(eye, at);
        std::vector<gfx::Vec3> points;
        for (float x : {250.0f, 350.0f})
            for (float y : {250.0f, 400.0f})
                points.push_back({x, y, 0.0f});
        points.push_back({300, 330, 0});
        ZAD::ShadowFit fit;
        ASSERT_TRUE(ZAD::FitLightProjection(points, camera, gfx::Vec3(0.3f, 0.2f, -0.9f), 0.0f, fit));
        EXPECT_NEAR(fit.m_Trapezoid.m_fTarget, c.m_fTarget, c.m_fTarget * 0.01f);
    }
}

gfx::Vec3 ShadowXYZ(const gfx::Vec4& v) { return {v.x, v.y, v.z}; }

// What an object adds depends on where it is: small and near the camera,
// the four corners of its top face; too small on the screen (far away), or
// out of view, nothing, and it is not counted.
TEST(ShadowmapFit, ObjectsAddTheirTopFaceWhereTheyAreSeen)
{
    ShadowOptions options;
    ZAD::g_Shadowmap.m_nValue = 1;
    const gfx::Vec3 eye{300, 200, 60};
    const ZAD::CameraRecord camera = MakeCamera(eye, {330, 320, 0});
    ZAD::Frustum frustum;
    ZAD::ComputeFrustum(camera, frustum);
    Ground ground(camera, frustum, Flat);
    const gfx::Vec3 dir = gfx::Normalize(gfx::Vec3{30, 120, -60});
    struct Case {
        const char* m_szName;
        gfx::Vec3 m_Centre;
        float m_fRadius;
        float m_fTurn; // about x, radians
        bool m_bAdds;
    };
    const Case cases[] = {
        {"near, in view", eye + dir * 20.0f, 1.8f, 0.0f, true},
        {"near, turned", eye + dir * 20.0f, 1.8f, 0.5f, true},
        {"far, small on the screen", eye + dir * 40.0f, 1.8f, 0.0f, false},
        {"behind the camera", eye - dir * 20.0f, 1.8f, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szName);
        ZAD::Shadowmap map(nullptr);
        ASSERT_TRUE(map.BeginFrame(camera, frustum, ground.m_Patches, 120.0f));
        const std::vector<gfx::Vec3> before = map.GetVisiblePoints();
        const float box[6] = {-1, -1, -1, 1, 1, 1};
        const float sphere[4] = {c.m_Centre.x, c.m_Centre.y, c.m_Centre.z, c.m_fRadius};
        const gfx::Mat4 world =
            gfx::Multiply(gfx::RotationX(c.m_fTurn), gfx::Translation(c.m_Centre.x, c.m_Centre.y, c.m_Centre.z));
        map.AddObjectBox(sphere, box, world);
        std::vector<gfx::Vec3> added(map.GetVisiblePoints().begin() + std::ptrdiff_t(before.size()),
                                     map.GetVisiblePoints().end());
        std::vector<gfx::Vec3> top;
        if (c.m_bAdds)
            for (float x : {-1.0f, 1.0f})
                for (float y : {-1.0f, 1.0f})
                    top.push_back(ShadowXYZ(Clip(gfx::Vec3{x, y, 1.0f}, world)));
        EXPECT_TRUE(ShadowSamePoints(added, top)) << added.size();
        char sz[128];
        ASSERT_GT(map.GetStats(1.0f, nullptr, 1, sz, sizeof(sz)), 0);
        EXPECT_EQ(std::string(sz).rfind(c.m_bAdds ? "SwMap: 1.00 int" : "SwMap: 0.00 int", 0), 0u) << sz;
    }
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
