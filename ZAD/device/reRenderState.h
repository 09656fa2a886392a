// The render-state block: the values effects read, named exactly as the
// effect parameters they feed. 16 matrices, 13 scalars and 22 vectors,
// indexed by kind; the shadow-map, linear-depth and environment textures;
// the camera record.
//
// Callers set the base values (World, View, Projection, LightView,
// LightProjection, the plain scalars and vectors, the camera). Every value
// that follows from others (products, orthogonal inverses, fog
// coefficients, the sun direction in camera and object space, the eye in
// object space) has a dirty mark raised when one of its inputs changes and
// is computed the first time it is read afterwards: a World change per
// drawn object costs nothing until a World-dependent value is bound.
//
// Two inputs the formulas leave undefined get defined answers: equal fog
// distances take the end as start - 1 (as the height fog does), and a sun
// along the z axis gives SpecEnvmapTransform = World (pointing down) or
// World times a half turn about x (pointing up).
//
// Threads: the device thread only.
#pragma once

#include <cstdint>

#include "Platform/Gfx/gfxMath.h"
#include "Platform/Gfx/gfxResources.h"

namespace ZAD {

enum MatrixKind : int {
    kMatWorld,
    kMatWorldIT,
    kMatView,
    kMatViewIT,
    kMatProjection,
    kMatWorldView,
    kMatViewProjection,
    kMatWorldViewProjection,
    kMatLightView,
    kMatLightProjection,
    kMatLightWorldView,
    kMatLightViewProjection,
    kMatLightWorldViewProjection,
    kMatLightWorldViewProjectionPersp,
    kMatLightViewProjectionPersp,
    kMatSpecEnvmapTransform,
    kMatrixKinds
};

enum ScalarKind : int {
    kScNearZ,
    kScFarZ,
    kScFogStart,
    kScFogEnd,
    kScShadowmapRange,
    kScShadowmapInvRes,
    kScShadowDarkness,
    kScTime,
    kScShadowBias,
    kScHeightFogStart,
    kScHeightFogEnd,
    kScHeightFogDensity,
    kScShadowmapBlur, // 1 while the shadow map is blurred (its receivers soften the edge), else 0
    kScalarKinds
};

enum VectorKind : int {
    kVecSunDirWorld,
    kVecSunDirCamera,
    kVecSunColor,
    kVecSunBackColor,
    kVecSkyColor,
    kVecSkyColorUnits,
    kVecSunRealColor,
    kVecSunRealBackColor,
    kVecFogColor,
    kVecFogCoef,
    kVecEyePosWorld,
    kVecHeightFogColor,
    kVecHeightFogCoef,
    kVecPostProcBloom,
    kVecPostProcBloomScene,
    kVecPostProcBloomColor,
    kVecPostProcSSAOParams,
    kVecDiffuseDesat,
    kVecSunDirModel,
    kVecEyePosModel,
    kVecEyeAt,
    kVecDebugConst,
    kVectorKinds
};

constexpr int kCameraRecordFloats = 13;

// What the block takes of a camera: its distances, its 13-float record
// (floats 6-8 the point looked at, 9-11 the eye) and its matrices.
struct RenderCamera {
    float m_fNear = 1.0f;
    float m_fFar = 1000.0f;
    float m_Record[kCameraRecordFloats] = {};
    gfx::Mat4 m_View = gfx::Mat4::Identity();
    gfx::Mat4 m_Projection = gfx::Mat4::Identity();
};

class RenderState {
public:
    RenderState() { Init(); }

    void Init();
    static void Copy(const RenderState& from, RenderState& to) { to = from; }

    // Base kinds only (World, View, Projection, LightView, LightProjection);
    // others are ignored.
    void SetMatrix(int nKind, const gfx::Mat4& m);
    const gfx::Mat4& GetMatrix(int nKind);
    // Stores a derived matrix computed by the caller and clears its mark.
    void StoreComputed(int nKind, const gfx::Mat4& m);
    void SetScalar(int nKind, float f);
    float GetScalar(int nKind) const;
    void SetVector(int nKind, const gfx::Vec4& v);
    void SetVector3(int nKind, const gfx::Vec3& v);
    // 0xAARRGGBB as (r, g, b, a) / 255.
    void SetColor(int nKind, uint32_t nColor);
    const gfx::Vec4& GetVector(int nKind);
    gfx::Vec3 GetSunDir() const;
    void SetCamera(const RenderCamera& camera);
    const float* GetCameraRecord() const { return m_Camera; }

    void SetShadowMap(gfx::Texture* pTexture, int nResolution);
    gfx::Texture* GetShadowMap() const { return m_pShadowMap; }
    int GetShadowMapResolution() const { return m_nShadowMapRes; }
    void SetLinearDepthMap(gfx::Texture* pTexture) { m_pLinearDepth = pTexture; }
    gfx::Texture* GetLinearDepthMap() const { return m_pLinearDepth; }
    // Releases the old environment texture and loads the named one (kind 0).
    // The colour (0xAARRGGBB) the frame clears its targets to: the scene's
    // fog colour with the bloom's alpha.
    void SetClearColor(uint32_t nColor) { m_nClearColor = nColor; }
    uint32_t GetClearColor() const { return m_nClearColor; }

    void SetEnvMap(const char* szName);
    gfx::Texture* GetEnvMapTexture() const;
    int GetEnvMapHandle() const { return m_nEnvMap; }
    const gfx::Mat4& GetTextureBias() const { return m_TexBias; }
    // 1 until a light projection is set, then 3 for a nearly flat one
    // (upper-left 2 x 2 determinant below 0.00001), else 2.
    int GetLightProjectionKind() const { return m_nLightProjectionKind; }

    static const char* GetMatrixName(int nKind);
    static const char* GetScalarName(int nKind);
    static const char* GetVectorName(int nKind);

    uint32_t MatrixDirtyBits() const { return m_nMatrixDirty; }

private:
    void MarkVector(int nKind) { m_VectorDirty[nKind] = 1; }
    void ComputeMatrix(int nKind);

    gfx::Mat4 m_Matrices[kMatrixKinds];
    uint32_t m_nMatrixDirty = 0;
    float m_Scalars[kScalarKinds] = {};
    gfx::Vec4 m_Vectors[kVectorKinds];
    uint8_t m_VectorDirty[kVectorKinds] = {};
    gfx::Texture* m_pShadowMap = nullptr;
    int m_nShadowMapRes = 0;
    gfx::Texture* m_pLinearDepth = nullptr;
    int m_nEnvMap = -1;
    gfx::Mat4 m_TexBias;
    int m_nLightProjectionKind = 1;
    float m_Camera[kCameraRecordFloats] = {};
    uint32_t m_nClearColor = 0;
};

} // namespace ZAD
