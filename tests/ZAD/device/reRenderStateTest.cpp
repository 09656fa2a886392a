// The render-state block: derived values, their dirty marks, the fog and
// sun edge cases, and the environment map through the texture source.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ZAD/device/reRenderState.h"
#include "ZAD/device/reTextureSource.h"

namespace {

using namespace ZAD;
using gfx::Mat4;
using gfx::Vec3;
using gfx::Vec4;

// Each test writes inputs into a local RenderState and reads derived values back, comparing them
// with numbers worked out by hand or built from the gfx matrix helpers. A set marks the values
// that depend on it as dirty and the next read recomputes them, so several tests read a value
// first, change one input, then read again. The matrices here are compared element by element
// within a tolerance. Only the environment map test reaches outside its state: it puts its own
// recorder in as the global texture source and takes it out again.
void ExpectNear(const Mat4& a, const Mat4& b, float eps = 1e-5f)
{
    // The index runs row by row, so "element 13" in a failure is row 3, column 1.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a.m[i / 4][i % 4], b.m[i / 4][i % 4], eps) << "element " << i;
}

TEST(reRenderState, DerivedMatricesFollowTheirInputs)
{
    RenderState rs;
    // A fresh state has all sixteen low bits set, so no first read can return a matrix that was
    // never computed.
    EXPECT_EQ(rs.MatrixDirtyBits(), 0xFFFFu);
    ExpectNear(rs.GetMatrix(kMatWorldViewProjection), Mat4::Identity());
    const Mat4 view = gfx::Translation(0, 0, 5), proj = gfx::Scaling(2, 2, 1);
    rs.SetMatrix(kMatView, view);
    rs.SetMatrix(kMatProjection, proj);
    // The result is dropped on purpose: this read clears WorldView's dirty bit. Without it the bit
    // would still be set from construction, and the check after the two World sets would prove
    // nothing.
    rs.GetMatrix(kMatWorldView);
    // World set twice: WorldView waits for the next read and takes the last.
    rs.SetMatrix(kMatWorld, gfx::Translation(1, 0, 0));
    rs.SetMatrix(kMatWorld, gfx::Translation(3, 0, 0));
    EXPECT_TRUE(rs.MatrixDirtyBits() & (1u << kMatWorldView));
    ExpectNear(rs.GetMatrix(kMatWorldView), gfx::Translation(3, 0, 5));
    EXPECT_FALSE(rs.MatrixDirtyBits() & (1u << kMatWorldView));
    ExpectNear(rs.GetMatrix(kMatWorldViewProjection), gfx::Multiply(gfx::Translation(3, 0, 5), proj));
    // The expected matrix is the plain inverse of World, so a move by 3 becomes a move by -3 and
    // stays in the translation place; it is not transposed.
    ExpectNear(rs.GetMatrix(kMatWorldIT), gfx::Translation(-3, 0, 0));
    // Only the dependants of the matrix set are marked.
    rs.GetMatrix(kMatLightViewProjection);
    rs.SetMatrix(kMatProjection, Mat4::Identity());
    // The read just before cleared this bit, so finding it set here would mean that the camera's
    // projection also marks the light's matrices.
    EXPECT_FALSE(rs.MatrixDirtyBits() & (1u << kMatLightViewProjection));
    EXPECT_TRUE(rs.MatrixDirtyBits() & (1u << kMatViewProjection));
    // Derived kinds cannot be set.
    rs.SetMatrix(kMatWorldView, gfx::Scaling(9, 9, 9));
    // The set with scale 9 is ignored, and the value still comes from World (3, 0, 0) and View (0,
    // 0, 5).
    ExpectNear(rs.GetMatrix(kMatWorldView), gfx::Translation(3, 0, 5));
    Mat4 bias;
    // Maps clip space to texture space: x from -1..1 to 0..1, and y flipped, so y = 1 gives -0.5 +
    // 0.5 = 0 and y = -1 gives 1. The light's matrices are untouched, so the bias is all that
    // remains; World, still moved by 3, does not enter.
    bias.m[0][0] = 0.5f, bias.m[1][1] = -0.5f, bias.m[2][2] = 1, bias.m[3][0] = 0.5f, bias.m[3][1] = 0.5f,
    bias.m[3][3] = 1;
    ExpectNear(rs.GetMatrix(kMatLightViewProjectionPersp), bias);
}

TEST(reRenderState, LightProjectionKind)
{
    RenderState rs;
    // Kind 1 is the answer before a light projection is set. It is not what an identity matrix
    // gives: the case with diagonal 1 sets exactly that and gets 2.
    EXPECT_EQ(rs.GetLightProjectionKind(), 1);
    struct Case {
        float m_fDiagonal;
        int m_nKind;
    } cases[] = {{0.002f, 3}, {1.0f, 2}, {0.0f, 3}};
    // One state serves all the cases, so the kind has to go from 3 to 2 and back to 3 with the
    // matrix.
    for (const Case& c : cases) {
        rs.SetMatrix(kMatLightProjection, gfx::Scaling(c.m_fDiagonal, c.m_fDiagonal, 1));
        EXPECT_EQ(rs.GetLightProjectionKind(), c.m_nKind) << c.m_fDiagonal;
    }
}

TEST(reRenderState, FogCoefficientsAlsoForEqualDistances)
{
    // The coefficients make x * d + y equal 1 at the start and 0 at the end: x = -1 / (end -
    // start) and y = 1 - x * start. For 20 and 10 that is x = 0.1 and y = 1 - 2 = -1. Equal
    // distances would divide by zero, so x is 1 there, and y = 1 - 10 = -9.
    struct Case {
        float m_fStart, m_fEnd, m_fX, m_fY;
    } cases[] = {{10, 10, 1, -9}, {0, 100, -0.01f, 1}, {20, 10, 0.1f, -1}};
    for (const Case& c : cases) {
        RenderState rs;
        rs.SetScalar(kScHeightFogStart, c.m_fStart);
        rs.SetScalar(kScHeightFogEnd, c.m_fEnd);
        rs.SetScalar(kScHeightFogDensity, 0.25f);
        rs.SetScalar(kScFogStart, c.m_fStart);
        rs.SetScalar(kScFogEnd, c.m_fEnd);
        // Both kinds of fog were given the same distances, so one pair of expected numbers serves
        // both.
        for (int nKind : {kVecHeightFogCoef, kVecFogCoef}) {
            const Vec4 v = rs.GetVector(nKind);
            EXPECT_FLOAT_EQ(v.x, c.m_fX) << c.m_fStart << " " << c.m_fEnd;
            EXPECT_FLOAT_EQ(v.y, c.m_fY) << c.m_fStart << " " << c.m_fEnd;
        }
        EXPECT_FLOAT_EQ(rs.GetVector(kVecHeightFogCoef).z, 0.25f);
    }
}

// Each of the fog distances and the height fog's density, changed alone
// after the coefficients were read, is seen at the next read.
TEST(reRenderState, EachFogScalarAloneRefreshesItsCoefficients)
{
    // Every case starts from distances 0 and 100 and density 0.5. Start 50 gives x = -1 / 50 =
    // -0.02 and y = 1 + 0.02 * 50 = 2; end 200 gives x = -0.005 and leaves y at 1; a new density
    // changes z alone.
    struct Case {
        int m_nScalar, m_nVector;
        float m_fValue;
        Vec4 m_Want; // x, y and (height fog) z
    } cases[] = {{kScFogStart, kVecFogCoef, 50, Vec4(-0.02f, 2, 0, 0)},
                 {kScFogEnd, kVecFogCoef, 200, Vec4(-0.005f, 1, 0, 0)},
                 {kScHeightFogStart, kVecHeightFogCoef, 50, Vec4(-0.02f, 2, 0.5f, 0)},
                 {kScHeightFogEnd, kVecHeightFogCoef, 200, Vec4(-0.005f, 1, 0.5f, 0)},
                 {kScHeightFogDensity, kVecHeightFogCoef, 0.75f, Vec4(-0.01f, 1, 0.75f, 0)}};
    for (const Case& c : cases) {
        // A new state for each case keeps the dirty marks of one scalar from hiding a missing mark
        // of another.
        RenderState rs;
        for (int nKind : {kScFogStart, kScHeightFogStart})
            rs.SetScalar(nKind, 0);
        for (int nKind : {kScFogEnd, kScHeightFogEnd})
            rs.SetScalar(nKind, 100);
        rs.SetScalar(kScHeightFogDensity, 0.5f);
        // These two reads leave both vectors up to date, so only the single set that follows can
        // cause a refresh.
        rs.GetVector(kVecFogCoef);
        rs.GetVector(kVecHeightFogCoef);
        rs.SetScalar(c.m_nScalar, c.m_fValue);
        const Vec4 v = rs.GetVector(c.m_nVector);
        EXPECT_FLOAT_EQ(v.x, c.m_Want.x) << rs.GetScalarName(c.m_nScalar);
        EXPECT_FLOAT_EQ(v.y, c.m_Want.y) << rs.GetScalarName(c.m_nScalar);
        // The plain fog's z is not compared; the 0 in its table rows is only filler.
        if (c.m_nVector == kVecHeightFogCoef) {
            EXPECT_FLOAT_EQ(v.z, c.m_Want.z) << rs.GetScalarName(c.m_nScalar);
        }
    }
}

TEST(reRenderState, SunDirectionsInEverySpace)
{
    RenderState rs;
    // The sun set as a colour still marks what depends on it.
    rs.GetMatrix(kMatSpecEnvmapTransform);
    rs.GetVector(kVecSunDirModel);
    // The colour is read as ARGB with 255 as 1.0: red 0, green 1, blue 0 and alpha 1 become (0, 1,
    // 0, 1).
    rs.SetColor(kVecSunDirWorld, 0xFF00FF00u);
    EXPECT_EQ(rs.GetVector(kVecSunDirWorld), Vec4(0, 1, 0, 1));
    EXPECT_TRUE(rs.MatrixDirtyBits() & (1u << kMatSpecEnvmapTransform));
    EXPECT_NEAR(rs.GetVector(kVecSunDirModel).y, 1.0f, 2e-3f);

    // SpecEnvmapTransform: World times the turn about (-s.y, s.x, 0) by
    // the angle between the sun and the downward axis; along z (no axis) it
    // is World itself (sun pointing down) or World turned half about x (up).
    const Mat4 world = gfx::Translation(1, 2, 3);
    rs.SetMatrix(kMatWorld, world);
    struct Case {
        Vec3 m_Sun;
        Mat4 m_Want;
    } cases[] = {
        {Vec3(0, 0, -1), world},
        {Vec3(0, 0, 1), gfx::Multiply(world, gfx::RotationX(float(M_PI)))},
        {Vec3(0.6f, 0, -0.8f), gfx::Multiply(world, gfx::RotationAxis(Vec3(0, 0.6f, 0), std::acos(0.8f)))},
        {Vec3(0, 0.6f, 0.8f), gfx::Multiply(world, gfx::RotationAxis(Vec3(-0.6f, 0, 0), std::acos(-0.8f)))},
    };
    for (const Case& c : cases) {
        rs.SetVector3(kVecSunDirWorld, c.m_Sun);
        ExpectNear(rs.GetMatrix(kMatSpecEnvmapTransform), c.m_Want);
        // Checks the turn without relying on the expected matrix: the downward axis must end with
        // the sun's z, -0.8 for the third case. World only moves here, and a normal ignores
        // translation.
        const Vec3 down = gfx::TransformNormal(Vec3(0, 0, -1), rs.GetMatrix(kMatSpecEnvmapTransform));
        EXPECT_NEAR(down.z, c.m_Sun.z, 1e-5f);
    }

    // Object space: normalised through a scaled world; the camera-space
    // direction follows the view.
    rs.SetMatrix(kMatWorld, gfx::Scaling(2, 2, 2));
    rs.SetVector3(kVecSunDirWorld, Vec3(0.6f, 0, -0.8f));
    const Vec4 model = rs.GetVector(kVecSunDirModel);
    // The inverse of a scale by 2 would leave a direction of length 0.5, so a length of 1 shows
    // that the result is normalised.
    EXPECT_NEAR(std::sqrt(model.x * model.x + model.y * model.y + model.z * model.z), 1.0f, 2e-3f);
    EXPECT_EQ(model.w, 1.0f);
    rs.SetMatrix(kMatView, gfx::Scaling(1, 1, -1));
    // The view negates z, so -0.8 becomes 0.8. The w is 0 here, whereas the object-space direction
    // carries 1.
    EXPECT_EQ(rs.GetVector(kVecSunDirCamera), Vec4(0.6f, 0, 0.8f, 0));
    // A new sun under the same view is seen in camera space too.
    rs.SetVector3(kVecSunDirWorld, Vec3(0, 0.6f, -0.8f));
    EXPECT_EQ(rs.GetVector(kVecSunDirCamera), Vec4(0, 0.6f, 0.8f, 0));
}

TEST(reRenderState, CameraSetsTheEyeInWorldAndObjectSpace)
{
    RenderState rs;
    // Float 9 is the eye's x, and it is NaN until a camera is set. NaN equals nothing, itself
    // included, hence isnan.
    EXPECT_TRUE(std::isnan(rs.GetCameraRecord()[9]));
    RenderCamera cam;
    cam.m_fNear = 2;
    cam.m_fFar = 500;
    const float record[kCameraRecordFloats] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 15, 0, 4, 1};
    std::copy(record, record + kCameraRecordFloats, cam.m_Record);
    // Floats 6 to 8 come back as EyeAt and 9 to 11 as the eye position; the 7 makes EyeAt differ
    // from a plain axis.
    cam.m_Record[6] = 7;
    rs.SetCamera(cam);
    EXPECT_EQ(rs.GetVector(kVecEyePosWorld), Vec4(15, 0, 4, 1));
    EXPECT_EQ(rs.GetVector(kVecEyeAt), Vec4(7, 0, 1, 1));
    EXPECT_EQ(rs.GetScalar(kScNearZ), 2.0f);
    EXPECT_EQ(rs.GetScalar(kScFarZ), 500.0f);
    rs.SetMatrix(kMatWorld, gfx::Translation(10, 0, 0));
    // World changes after the camera was set, and the object-space eye still follows: 15 - 10 = 5.
    EXPECT_EQ(rs.GetVector(kVecEyePosModel), Vec4(5, 0, 4, 1));
    rs.SetShadowMap(nullptr, 0);
    // A resolution of 0 gives 0 instead of a division by zero.
    EXPECT_EQ(rs.GetScalar(kScShadowmapInvRes), 0.0f);
    rs.SetShadowMap(nullptr, 1024);
    EXPECT_EQ(rs.GetScalar(kScShadowmapInvRes), 1.0f / 1024);
    EXPECT_STREQ(RenderState::GetMatrixName(kMatLightWorldViewProjectionPersp), "LightWorldViewProjectionPersp");
    EXPECT_STREQ(RenderState::GetScalarName(kScHeightFogDensity), "HeightFogDensity");
    EXPECT_STREQ(RenderState::GetVectorName(kVecDebugConst), "DebugConst");
    EXPECT_EQ(RenderState::GetVectorName(kVectorKinds), nullptr);
}

// Logs loads and releases in one list, so a test can check their order as well as their arguments.
class RecordingTextures : public ITextureSource {
public:
    std::vector<std::string> m_Calls;
    int LoadTexture(int nKind, const char* szName) override
    {
        m_Calls.push_back("load " + std::to_string(nKind) + " " + szName);
        // The handle is the length of the list after this call. Releases count too, so load,
        // release, load hands out 1 and then 3.
        return int(m_Calls.size());
    }
    void ReleaseTexture(int nHandle) override { m_Calls.push_back("release " + std::to_string(nHandle)); }
    gfx::Texture* GetD3DTexture(int) override { return nullptr; }
    void GetUVRect(int, float rect[4]) override { rect[0] = rect[1] = rect[2] = rect[3] = 0.0f; }
};

TEST(reRenderState, TheEnvironmentMapReleasesTheOldTexture)
{
    RecordingTextures textures;
    SetTextureSource(&textures);
    RenderState rs;
    EXPECT_EQ(rs.GetEnvMapHandle(), -1);
    rs.SetEnvMap("sky/a.dds");
    rs.SetEnvMap("sky/b.dds");
    rs.SetEnvMap(nullptr);
    // The old texture is released before the new one is loaded, and a null name releases without
    // loading.
    EXPECT_EQ(textures.m_Calls, (std::vector<std::string>{"load 0 sky/a.dds", "release 1", "load 0 sky/b.dds", "release 3"}));
    EXPECT_EQ(rs.GetEnvMapHandle(), -1);
    SetTextureSource(nullptr);
    // The stand-in shares one handle per name.
    ITextureSource& standIn = GetTextureSource();
    const int a = standIn.LoadTexture(0, "x.dds");
    EXPECT_EQ(standIn.LoadTexture(0, "x.dds"), a);
    EXPECT_NE(standIn.LoadTexture(1, "x.dds"), a);
    EXPECT_EQ(standIn.LoadTexture(0, ""), -1);
}

} // namespace
