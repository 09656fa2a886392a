// The render-state block (see reRenderState.h).
#include "ZAD/device/reRenderState.h"

#include <cmath>
#include <cstring>

#include "ZAD/device/reMath.h"
#include "ZAD/device/reTextureSource.h"

namespace ZAD {

namespace {

// Keeps matrices, scalars and vectors by kind and works out the dependent ones on demand. A setter
// stores a base value and only raises marks, one bit per matrix in m_nMatrixDirty and one byte per
// vector in m_VectorDirty; GetMatrix and GetVector clear the mark and run the formula when it is
// set. Formulas may read base matrices straight from the table, since those are current once
// stored, but need the getters for inputs that are themselves derived. The name tables share the
// kinds as indices, so their order has to follow the enums.
const char* const kMatrixNames[kMatrixKinds] = {"World",
                                                "WorldIT",
                                                "View",
                                                "ViewIT",
                                                "Projection",
                                                "WorldView",
                                                "ViewProjection",
                                                "WorldViewProjection",
                                                "LightView",
                                                "LightProjection",
                                                "LightWorldView",
                                                "LightViewProjection",
                                                "LightWorldViewProjection",
                                                "LightWorldViewProjectionPersp",
                                                "LightViewProjectionPersp",
                                                "SpecEnvmapTransform"};
const char* const kScalarNames[kScalarKinds] = {"NearZ",          "FarZ",          "FogStart",      "FogEnd",
                                                "ShadowmapRange", "ShadowmapInvRes", "ShadowDarkness", "Time",
                                                "ShadowBias",     "HeightFogStart", "HeightFogEnd",  "HeightFogDensity",
                                                "ShadowmapBlur"};
const char* const kVectorNames[kVectorKinds] = {
    "SunDirWorld",    "SunDirCamera",        "SunColor",      "SunBackColor",       "SkyColor",
    "SkyColorUnits",  "SunRealColor",        "SunRealBackColor", "FogColor",        "FogCoef",
    "EyePosWorld",    "HeightFogColor",      "HeightFogCoef", "PostProcBloom",      "PostProcBloomScene",
    "PostProcBloomColor", "PostProcSSAOParams", "DiffuseDesat", "SunDirModel",      "EyePosModel",
    "EyeAt",          "DebugConst"};

// Matrix bits each base matrix invalidates.
constexpr uint32_t kWorldDependants = 0xB4A2;
// Bit n stands for matrix kind n: 0xE8 is bits 3, 5, 6 and 7, which are ViewIT, WorldView,
// ViewProjection and WorldViewProjection. A kind inserted into MatrixKind shifts the bits, so
// these masks must then be worked out again.
constexpr uint32_t kViewDependants = 0xE8;
constexpr uint32_t kProjectionDependants = 0xC0;
constexpr uint32_t kLightViewDependants = 0x7C00;
constexpr uint32_t kLightProjectionDependants = 0x7800;

// One Newton step from the bit-pattern guess.
float FastInvSqrt(float d)
{
    uint32_t n;
    std::memcpy(&n, &d, 4);
    // For d = 4 the guess is about 0.483 and the step below brings it to about 0.499, against an
    // exact 0.5. d has to be positive, which the caller tests.
    n = 0x5F375A86u - (n >> 1);
    float y;
    std::memcpy(&y, &n, 4);
    return y * (1.5f - 0.5f * d * y * y);
}

// (1/(s-e), e/(e-s)) with an end of s - 1 when both are equal.
void FogCoefficients(float s, float e, float& x, float& y)
{
    // Distances 10 and 50 give x = -0.025 and y = 1.25, so x * distance + y is 1 at the start and
    // 0 at the end. Equal distances would divide by zero; 10 and 10 become 10 and 9, giving x = 1
    // and y = -9.
    if (s == e)
        e = s - 1.0f;
    x = 1.0f / (s - e);
    y = e / (e - s);
}

} // namespace

void RenderState::Init()
{
    for (gfx::Mat4& m : m_Matrices)
        m = gfx::Mat4::Identity();
    // Base kinds are marked too; reading one finds no formula in ComputeMatrix and simply keeps
    // the identity.
    m_nMatrixDirty = 0xFFFFu;
    std::memset(m_Scalars, 0, sizeof m_Scalars);
    for (gfx::Vec4& v : m_Vectors)
        v = gfx::Vec4();
    std::memset(m_VectorDirty, 1, sizeof m_VectorDirty);
    m_pShadowMap = nullptr;
    m_nShadowMapRes = 0;
    m_pLinearDepth = nullptr;
    m_nEnvMap = -1;
    // Takes clip-space x and y to texture coordinates for row vectors: x' = 0.5x + 0.5w and y' =
    // -0.5y + 0.5w. With w = 1, (-1, 1) lands on (0, 0) and (1, -1) on (1, 1).
    m_TexBias = gfx::Mat4();
    m_TexBias.m[0][0] = 0.5f;
    m_TexBias.m[1][1] = -0.5f;
    m_TexBias.m[2][2] = 1.0f;
    m_TexBias.m[3][0] = 0.5f;
    m_TexBias.m[3][1] = 0.5f;
    m_TexBias.m[3][3] = 1.0f;
    m_nLightProjectionKind = 1;
    const float kInitial[kCameraRecordFloats] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(m_Camera, kInitial, sizeof m_Camera);
    // Float 9 is the eye's x. Until SetCamera replaces the record it is a NaN, which EyePosWorld
    // picks up when it is computed from the record.
    const uint32_t nQuietNan = 0x7FC00000u;
    std::memcpy(&m_Camera[9], &nQuietNan, 4);
}

void RenderState::SetMatrix(int nKind, const gfx::Mat4& m)
{
    uint32_t nMark;
    switch (nKind) {
    case kMatWorld:
        nMark = kWorldDependants;
        MarkVector(kVecSunDirModel);
        MarkVector(kVecEyePosModel);
        break;
    // The eye in object space is marked here because SetCamera, which moves the eye, passes its
    // view through this method.
    case kMatView:
        nMark = kViewDependants;
        MarkVector(kVecEyePosModel);
        MarkVector(kVecSunDirCamera);
        break;
    case kMatProjection: nMark = kProjectionDependants; break;
    case kMatLightView: nMark = kLightViewDependants; break;
    case kMatLightProjection: {
        nMark = kLightProjectionDependants;
        // Scales of 0.002 on both axes give 0.000004 and so kind 3; 0.01 on both gives 0.0001 and
        // kind 2. A negative determinant, as from a mirrored projection, also ends up as 3.
        const float fDet = m.m[0][0] * m.m[1][1] - m.m[1][0] * m.m[0][1];
        m_nLightProjectionKind = fDet < 0.00001f ? 3 : 2;
        break;
    }
    // Leaves before the store, so a derived matrix cannot be overwritten here; StoreComputed takes
    // those.
    default: return;
    }
    m_Matrices[nKind] = m;
    m_nMatrixDirty = (m_nMatrixDirty | nMark) & ~(1u << nKind);
}

void RenderState::ComputeMatrix(int nKind)
{
    using gfx::Multiply;
    const gfx::Mat4* M = m_Matrices;
    gfx::Mat4& out = m_Matrices[nKind];
    switch (nKind) {
    case kMatWorldIT: InvertScaledRotation(M[kMatWorld], out); break;
    case kMatViewIT: InvertScaledRotation(M[kMatView], out); break;
    case kMatWorldView: {
        const gfx::Mat4 world = GetMatrix(kMatWorld);
        out = Multiply(world, GetMatrix(kMatView));
        break;
    }
    case kMatViewProjection: out = Multiply(M[kMatView], M[kMatProjection]); break;
    case kMatWorldViewProjection: out = Multiply(Multiply(M[kMatWorld], M[kMatView]), M[kMatProjection]); break;
    case kMatLightWorldView: out = Multiply(M[kMatWorld], M[kMatLightView]); break;
    case kMatLightViewProjection: out = Multiply(M[kMatLightView], M[kMatLightProjection]); break;
    case kMatLightWorldViewProjection:
        out = Multiply(Multiply(M[kMatWorld], M[kMatLightView]), M[kMatLightProjection]);
        break;
    case kMatLightWorldViewProjectionPersp:
        out = Multiply(Multiply(Multiply(M[kMatWorld], M[kMatLightView]), M[kMatLightProjection]), m_TexBias);
        break;
    // LightViewProjection is itself derived and may be stale, hence GetMatrix; reading the table
    // directly could use an old product.
    case kMatLightViewProjectionPersp: out = Multiply(GetMatrix(kMatLightViewProjection), m_TexBias); break;
    case kMatSpecEnvmapTransform: {
        // The rotation taking the downward axis onto the sun direction.
        const gfx::Vec4& s = m_Vectors[kVecSunDirWorld];
        // The axis is at right angles to both the sun direction and z, and the angle is
        // acos(-s.z): a sun of (1, 0, 0) gives axis (0, 1, 0) and 90 degrees. The clamp keeps acos
        // from returning NaN when rounding pushes s.z slightly past 1 in size.
        const gfx::Vec3 axis(-s.y, s.x, 0.0f);
        gfx::Mat4 r;
        if (axis.x == 0.0f && axis.y == 0.0f)
            r = s.z <= 0.0f ? gfx::Mat4::Identity() : gfx::RotationX(float(M_PI));
        else
            r = gfx::RotationAxis(axis, std::acos(std::fmax(-1.0f, std::fmin(1.0f, -s.z))));
        out = Multiply(M[kMatWorld], r);
        break;
    }
    default: break; // base kinds
    }
}

// The result is a reference into the table, so its contents change when the same kind is set or
// recomputed later; copy it to keep a value. An out-of-range kind reads as World.
const gfx::Mat4& RenderState::GetMatrix(int nKind)
{
    if (nKind < 0 || nKind >= kMatrixKinds)
        nKind = kMatWorld;
    if (m_nMatrixDirty & (1u << nKind)) {
        m_nMatrixDirty &= ~(1u << nKind);
        ComputeMatrix(nKind);
    }
    return m_Matrices[nKind];
}

// The stored matrix holds until one of its inputs changes and raises the mark again. Use it for
// derived kinds: storing a base kind here would leave the matrices built from it unmarked.
void RenderState::StoreComputed(int nKind, const gfx::Mat4& m)
{
    if (nKind < 0 || nKind >= kMatrixKinds)
        return;
    m_Matrices[nKind] = m;
    m_nMatrixDirty &= ~(1u << nKind);
}

void RenderState::SetScalar(int nKind, float f)
{
    if (nKind < 0 || nKind >= kScalarKinds)
        return;
    m_Scalars[nKind] = f;
    if (nKind == kScFogStart || nKind == kScFogEnd)
        MarkVector(kVecFogCoef);
    if (nKind == kScHeightFogStart || nKind == kScHeightFogEnd || nKind == kScHeightFogDensity)
        MarkVector(kVecHeightFogCoef);
}

float RenderState::GetScalar(int nKind) const
{
    return nKind >= 0 && nKind < kScalarKinds ? m_Scalars[nKind] : 0.0f;
}

void RenderState::SetVector(int nKind, const gfx::Vec4& v)
{
    if (nKind < 0 || nKind >= kVectorKinds)
        return;
    m_Vectors[nKind] = v;
    // A derived vector set by hand counts as current too, until one of its inputs marks it again.
    m_VectorDirty[nKind] = 0;
    if (nKind == kVecSunDirWorld) {
        m_nMatrixDirty |= 1u << kMatSpecEnvmapTransform;
        MarkVector(kVecSunDirModel);
        // The camera-space direction follows the world one too.
        MarkVector(kVecSunDirCamera);
    }
}

void RenderState::SetVector3(int nKind, const gfx::Vec3& v) { SetVector(nKind, gfx::Vec4(v.x, v.y, v.z, 1.0f)); }

void RenderState::SetColor(int nKind, uint32_t n)
{
    // 0xFF804020 becomes about (0.502, 0.251, 0.125, 1).
    const float k = 1.0f / 255.0f;
    SetVector(nKind, gfx::Vec4(float((n >> 16) & 0xFF) * k, float((n >> 8) & 0xFF) * k, float(n & 0xFF) * k,
                               float(n >> 24) * k));
}

const gfx::Vec4& RenderState::GetVector(int nKind)
{
    if (nKind < 0 || nKind >= kVectorKinds)
        nKind = kVecDebugConst;
    if (!m_VectorDirty[nKind])
        return m_Vectors[nKind];
    gfx::Vec4& out = m_Vectors[nKind];
    const gfx::Vec4& s = m_Vectors[kVecSunDirWorld];
    switch (nKind) {
    case kVecSunDirCamera: {
        // Only the upper 3 x 3 of View is used and w is 0, because a direction must not pick up
        // the translation.
        const gfx::Mat4& v = m_Matrices[kMatView];
        out = gfx::Vec4(s.x * v.m[0][0] + s.y * v.m[1][0] + s.z * v.m[2][0],
                        s.x * v.m[0][1] + s.y * v.m[1][1] + s.z * v.m[2][1],
                        s.x * v.m[0][2] + s.y * v.m[1][2] + s.z * v.m[2][2], 0.0f);
        break;
    }
    case kVecFogCoef:
        FogCoefficients(m_Scalars[kScFogStart], m_Scalars[kScFogEnd], out.x, out.y);
        break;
    case kVecHeightFogCoef:
        FogCoefficients(m_Scalars[kScHeightFogStart], m_Scalars[kScHeightFogEnd], out.x, out.y);
        out.z = m_Scalars[kScHeightFogDensity];
        break;
    case kVecEyePosWorld: out = gfx::Vec4(m_Camera[9], m_Camera[10], m_Camera[11], 1.0f); break;
    case kVecSunDirModel: {
        // Multiplies by the transpose of World's upper 3 x 3, which is the inverse for a pure
        // rotation. A uniform scale only changes the length: with scale 2 and a unit sun, d is 4
        // and f of about 0.5 brings the result back to roughly unit length. A zero vector gets f =
        // 0 and stays zero.
        const gfx::Mat4& w = m_Matrices[kMatWorld];
        float x = w.m[0][0] * s.x + w.m[0][1] * s.y + w.m[0][2] * s.z;
        float y = w.m[1][0] * s.x + w.m[1][1] * s.y + w.m[1][2] * s.z;
        float z = w.m[2][0] * s.x + w.m[2][1] * s.y + w.m[2][2] * s.z;
        const float d = x * x + y * y + z * z;
        const float f = d > 0.0f ? FastInvSqrt(d) : 0.0f;
        out = gfx::Vec4(x * f, y * f, z * f, 1.0f);
        break;
    }
    case kVecEyePosModel: {
        // Read through the getter because EyePosWorld may still be waiting to be filled from the
        // camera record. The eye is a point, so the transform below also adds the translation in
        // row 3.
        const gfx::Vec4 p = GetVector(kVecEyePosWorld);
        const gfx::Mat4& m = GetMatrix(kMatWorldIT);
        out = gfx::Vec4(p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                        p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                        p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2], 1.0f);
        break;
    }
    default: break; // plain kinds keep what they hold
    }
    m_VectorDirty[nKind] = 0;
    return out;
}

gfx::Vec3 RenderState::GetSunDir() const
{
    const gfx::Vec4& s = m_Vectors[kVecSunDirWorld];
    return gfx::Vec3(s.x, s.y, s.z);
}

void RenderState::SetCamera(const RenderCamera& camera)
{
    std::memcpy(m_Camera, camera.m_Record, sizeof m_Camera);
    SetMatrix(kMatView, camera.m_View);
    SetMatrix(kMatProjection, camera.m_Projection);
    // Written straight into the table, since setting the view above has already marked the
    // object-space eye that depends on it.
    m_Vectors[kVecEyePosWorld] = gfx::Vec4(m_Camera[9], m_Camera[10], m_Camera[11], 1.0f);
    m_VectorDirty[kVecEyePosWorld] = 0;
    m_Vectors[kVecEyeAt] = gfx::Vec4(m_Camera[6], m_Camera[7], m_Camera[8], 1.0f);
    m_VectorDirty[kVecEyeAt] = 0;
    m_Scalars[kScNearZ] = camera.m_fNear;
    m_Scalars[kScFarZ] = camera.m_fFar;
}

void RenderState::SetShadowMap(gfx::Texture* pTexture, int nResolution)
{
    // The texture is held as a plain pointer, so the caller has to keep it alive. A resolution of
    // 1024 stores an inverse of about 0.000977; zero or less stores 0 instead of dividing by zero.
    m_pShadowMap = pTexture;
    m_nShadowMapRes = nResolution;
    m_Scalars[kScShadowmapInvRes] = nResolution > 0 ? 1.0f / float(nResolution) : 0.0f;
}

void RenderState::SetEnvMap(const char* szName)
{
    ITextureSource& textures = GetTextureSource();
    // The old handle is given back before the load, even when the same name is asked for again. A
    // null or empty name leaves no environment map, shown by -1.
    if (m_nEnvMap != -1)
        textures.ReleaseTexture(m_nEnvMap);
    m_nEnvMap = szName && *szName ? textures.LoadTexture(0, szName) : -1;
}

gfx::Texture* RenderState::GetEnvMapTexture() const
{
    return m_nEnvMap == -1 ? nullptr : GetTextureSource().GetD3DTexture(m_nEnvMap);
}

const char* RenderState::GetMatrixName(int nKind)
{
    return nKind >= 0 && nKind < kMatrixKinds ? kMatrixNames[nKind] : nullptr;
}

const char* RenderState::GetScalarName(int nKind)
{
    return nKind >= 0 && nKind < kScalarKinds ? kScalarNames[nKind] : nullptr;
}

const char* RenderState::GetVectorName(int nKind)
{
    return nKind >= 0 && nKind < kVectorKinds ? kVectorNames[nKind] : nullptr;
}

} // namespace ZAD
