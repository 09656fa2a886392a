// Binding values to a shader's known parameters before a draw: the
// frame-wide values of the current render-state block, the object's world
// matrix and named parameters, its material's textures and UV transform,
// point lights, bones and the instance batch. Only parameters the effect
// declares are touched, through the handles resolved at load; derived
// values come through the render-state block's getters.
#include <algorithm>
#include <cstring>

#include "ZAD/device/reTextureSource.h"
#include "ZAD/shaders/reMaterial.h"
#include "ZAD/shaders/reShader.h"

namespace ZAD {

namespace {

// The bare pointer is kept without ownership, so the block has to stay alive until another pointer
// or null replaces it.
RenderState* g_pRenderState = nullptr;
// -1 stands for no texture: SetTexRemap binds null for it, so a diffuse variant used before
// SetGlobalTextures gets no texture.
int g_GlobalTextures[4] = {-1, -1, -1, -1}; // disabled, black, red, green

// The instance batch: one for the program (device thread).
struct InstanceRecord {
    // Values are indexed by instance. A record in the vector list fills m_Vectors and one in the
    // float list fills m_Floats; the handle comes from the first instance of the batch.
    ParamHandle m_h = 0;
    gfx::Vec4 m_Vectors[kMaxShaderInstances];
    float m_Floats[kMaxShaderInstances] = {};
};
// AddInstance fills the batch and FlushInstances sends and empties it. The first instance fixes
// the record counts and handles, so later instances must bring the same parameters in the same
// order.
struct InstanceBatch {
    int m_nCount = 0;
    gfx::Mat4 m_Worlds[kMaxShaderInstances];
    int m_nVectorRecords = 0;
    InstanceRecord m_Vectors[kMaxInstanceRecords];
    int m_nFloatRecords = 0;
    InstanceRecord m_Floats[kMaxInstanceRecords];
    // FlushInstances leaves this set, so the message is logged once per program run and not once
    // per batch.
    bool m_bOverflowLogged = false;
};
InstanceBatch g_Batch;

// Falls back to a default block while no render state is set, so the binding methods need no null
// check.
RenderState& State()
{
    static RenderState s_Default;
    return g_pRenderState ? *g_pRenderState : s_Default;
}

} // namespace

void SetCurrentRenderState(RenderState* pState) { g_pRenderState = pState; }
RenderState* GetCurrentRenderState() { return g_pRenderState; }

void Shader::SetGlobalTextures(int nDisabled, int nBlack, int nRed, int nGreen)
{
    g_GlobalTextures[0] = nDisabled;
    g_GlobalTextures[1] = nBlack;
    g_GlobalTextures[2] = nRed;
    g_GlobalTextures[3] = nGreen;
}

int Shader::GetDisabledTexture() { return g_GlobalTextures[0]; }

// Sends the values that do not depend on the object; SetObjectParams adds the rest for each draw.
// A handle of 0 means the effect has no such parameter, and the block's getter is then not called
// either.
gfx::Result Shader::SetSceneParams()
{
    if (!m_pFX)
        return gfx::Result::InvalidCall;
    gfx::Result r = gfx::Result::Ok;
    RenderState& rs = State();
    for (int k : {kMatView, kMatViewIT, kMatProjection, kMatViewProjection, kMatLightView, kMatLightProjection,
                  kMatLightViewProjection, kMatLightViewProjectionPersp, kMatSpecEnvmapTransform})
        if (m_hMatrices[k])
            r = m_pFX->SetMatrix(m_hMatrices[k], rs.GetMatrix(k));
    // This walks a range of the enum, so the order of the vector kinds matters: a kind inserted
    // between these two is sent here as well.
    for (int k = kVecSunDirWorld; k <= kVecDiffuseDesat; ++k)
        if (m_hVectors[k])
            r = m_pFX->SetVector(m_hVectors[k], rs.GetVector(k));
    if (m_hKnown[kShadowMap])
        r = m_pFX->SetTexture(m_hKnown[kShadowMap], rs.GetShadowMap());
    if (m_hKnown[kLinearDepthMap])
        r = m_pFX->SetTexture(m_hKnown[kLinearDepthMap], rs.GetLinearDepthMap());
    if (m_hKnown[kEnvMap])
        r = m_pFX->SetTexture(m_hKnown[kEnvMap], rs.GetEnvMapTexture());
    for (int k = 0; k < kScalarKinds; ++k)
        if (m_hScalars[k])
            r = m_pFX->SetFloat(m_hScalars[k], rs.GetScalar(k));
    return r;
}

// Needs the view and projection of the current block to be set already. Named parameters are
// looked up by pass index, while the known ones use a single handle for the whole effect.
gfx::Result Shader::SetObjectParams(const gfx::Mat4& world, const Material* pMaterial, const NamedShaderParam* pParams,
                                    int nParams, int nDiffuseVariant, int nPass)
{
    if (!m_pFX)
        return gfx::Result::InvalidCall;
    gfx::Result r = gfx::Result::Ok;
    RenderState& rs = State();
    // The world matrix goes into the block before anything else, because the world-dependent
    // matrices and the model-space vectors below are read back from that block. Setting it later
    // would send values of the previous object.
    rs.SetMatrix(kMatWorld, world);
    if (m_hMatrices[kMatWorldViewProjection]) {
        // Always recomputed: the per-object product is the common case.
        const gfx::Mat4 wvp =
            gfx::Multiply(gfx::Multiply(world, rs.GetMatrix(kMatView)), rs.GetMatrix(kMatProjection));
        // The product is also handed to the block, so the block and the effect agree on it for
        // this object.
        rs.StoreComputed(kMatWorldViewProjection, wvp);
        r = m_pFX->SetMatrix(m_hMatrices[kMatWorldViewProjection], wvp);
    }
    for (int k : {kMatLightWorldViewProjection, kMatLightWorldViewProjectionPersp, kMatWorld, kMatWorldIT, kMatWorldView,
                  kMatLightWorldView, kMatSpecEnvmapTransform})
        if (m_hMatrices[k])
            r = m_pFX->SetMatrix(m_hMatrices[k], rs.GetMatrix(k));
    if (m_hKnown[kUniformScale])
        r = m_pFX->SetFloat(m_hKnown[kUniformScale], 1.0f);
    // A null list is accepted whatever nParams says. Handle gives 0 for a pass outside the entry's
    // table, so a parameter that this pass lacks is passed over.
    for (int i = 0; i < nParams && pParams; ++i) {
        const NamedShaderParam& p = pParams[i];
        const ParamHandle h = p.Handle(nPass);
        if (!h || !p.m_pData)
            continue;
        // Negative counts become 0 before the cast; -1 would otherwise turn into 4294967295
        // elements.
        const uint32_t n = uint32_t(std::max(0, p.m_nCount));
        switch (p.m_nType) {
        case 0:
            r = n == 1 ? m_pFX->SetFloat(h, *static_cast<const float*>(p.m_pData))
                       : m_pFX->SetFloatArray(h, static_cast<const float*>(p.m_pData), n);
            break;
        case 1:
            r = n == 1 ? m_pFX->SetVector(h, *static_cast<const gfx::Vec4*>(p.m_pData))
                       : m_pFX->SetVectorArray(h, static_cast<const gfx::Vec4*>(p.m_pData), n);
            break;
        case 2:
            r = n == 1 ? m_pFX->SetMatrix(h, *static_cast<const gfx::Mat4*>(p.m_pData))
                       : m_pFX->SetMatrixArray(h, static_cast<const gfx::Mat4*>(p.m_pData), n);
            break;
        case 3:
            r = n <= 1 ? m_pFX->SetInt(h, *static_cast<const int32_t*>(p.m_pData))
                       : m_pFX->SetIntArray(h, static_cast<const int32_t*>(p.m_pData), n);
            break;
        default: break;
        }
    }
    // The material follows the named parameters, so where both write one handle, the material's
    // value is the one that stays.
    r = SetMaterialParams(nDiffuseVariant, pMaterial, 0);
    for (int k : {kVecSunDirModel, kVecEyePosModel, kVecEyeAt, kVecDebugConst})
        if (m_hVectors[k])
            r = m_pFX->SetVector(m_hVectors[k], rs.GetVector(k));
    return r;
}

// A null material leaves the texture parameters as they were, but the instance value is still
// written. The normal, gloss and other maps ignore the diffuse variant.
gfx::Result Shader::SetMaterialParams(int nDiffuseVariant, const Material* pMaterial, int nInstanceValue)
{
    if (!m_pFX)
        return gfx::Result::InvalidCall;
    if (pMaterial) {
        if (m_hKnown[kDiffuseMap]) {
            // Indexes into g_GlobalTextures by variant: 1 takes the disabled texture, 2 red and 3
            // green. Variant 0 uses the material's own texture, so its -1 is not used as an index.
            static const int s_Substitute[4] = {-1, 0, 2, 3};
            const int v = nDiffuseVariant & 3;
            const int nTexture = v == 0 ? pMaterial->GetTexture(kMtDiffuse) : g_GlobalTextures[s_Substitute[v]];
            SetTexRemap(pMaterial, nTexture, m_hKnown[kDiffuseMap], m_hKnown[kDiffuseRemap]);
        }
        const struct {
            int m_nMap, m_nRemap, m_nTexture;
        } pairs[] = {{kNormalMap, kNormalRemap, kMtNormal},
                     {kGlossMap, kGlossRemap, kMtGloss},
                     {kColorizationMap, kColorizationRemap, kMtColorization},
                     {kAOMap, kAORemap, kMtAO},
                     {kSIMap, kSIRemap, kMtSI}};
        for (const auto& p : pairs)
            if (m_hKnown[p.m_nMap])
                SetTexRemap(pMaterial, pMaterial->GetTexture(p.m_nTexture), m_hKnown[p.m_nMap], m_hKnown[p.m_nRemap]);
    }
    if (m_hKnown[kInstanceData])
        return m_pFX->SetVector(m_hKnown[kInstanceData], gfx::Vec4(float(nInstanceValue), 0, 0, 0));
    return gfx::Result::Ok;
}

// Needs a loaded effect, which SetMaterialParams checks beforehand. The remap vector folds two
// transforms into one: the texture's rectangle, given as offset and size, and the material's UV
// offset and scale.
void Shader::SetTexRemap(const Material* pMaterial, int nTexture, ParamHandle hTexture, ParamHandle hRemap)
{
    ITextureSource& textures = GetTextureSource();
    m_pFX->SetTexture(hTexture, nTexture == -1 ? nullptr : textures.GetD3DTexture(nTexture));
    if (!hRemap)
        return;
    float r[4] = {0, 0, 1, 1};
    if (nTexture != -1)
        textures.GetUVRect(nTexture, r);
    float u = 0, v = 0, us = 1, vs = 1;
    if (pMaterial)
        pMaterial->GetUVTransform(u, v, us, vs);
    // The material offset is scaled into the rectangle and then moved to its corner. With
    // rectangle offset 0.5 and width 0.5, a material offset of 0.25 and scale of 1 give 0.25 * 0.5
    // + 0.5 = 0.625 and a scale of 0.5.
    m_pFX->SetVector(hRemap, gfx::Vec4(u * r[2] + r[0], v * r[3] + r[1], us * r[2], vs * r[3]));
}

// Serves two layouts, and an effect may declare either or both: plain arrays with one vector per
// light, or packed arrays with one component of four lights in each vector. A layout is skipped
// unless its whole set of handles is present.
void Shader::SetPointLights(const gfx::Vec4* pPositions, const gfx::Vec4* pParams, int nCount)
{
    if (!m_pFX || !pPositions || !pParams)
        return;
    nCount = std::clamp(nCount, 0, kMaxPointLights);
    if (m_hKnown[kLightPos] && m_hKnown[kLightParams]) {
        m_pFX->SetVectorArray(m_hKnown[kLightPos], pPositions, uint32_t(nCount));
        m_pFX->SetVectorArray(m_hKnown[kLightParams], pParams, uint32_t(nCount));
    }
    if (m_hKnown[kLPos] && m_hKnown[kLColor] && m_hKnown[kLPar]) {
        float scratch[10][4] = {};
        // Structure of arrays: x, y, z of lights 0-3, then of lights 4-7.
        for (int i = 0; i < nCount; ++i) {
            // Light 5 falls in group 1, lane 1, so its x, y and z go to the second component of
            // vectors 3, 4 and 5. Lanes without a light stay zero.
            const int nGroup = i / 4, nLane = i % 4;
            scratch[nGroup * 3 + 0][nLane] = pPositions[i].x;
            scratch[nGroup * 3 + 1][nLane] = pPositions[i].y;
            scratch[nGroup * 3 + 2][nLane] = pPositions[i].z;
        }
        // Up to four lights need one group of three vectors; from the fifth on, both groups are
        // sent.
        m_pFX->SetVectorArray(m_hKnown[kLPos], reinterpret_cast<const gfx::Vec4*>(scratch), nCount <= 4 ? 3 : 6);
        m_pFX->SetVectorArray(m_hKnown[kLColor], pParams, uint32_t(nCount));
        float par[4][4] = {};
        for (int i = 0; i < nCount; ++i) {
            const int nGroup = i / 4, nLane = i % 4;
            // The w components travel separately, two vectors per group: for light 5 the parameter
            // w goes to vector 2 and the position w to vector 3.
            par[nGroup * 2 + 0][nLane] = pParams[i].w;
            par[nGroup * 2 + 1][nLane] = pPositions[i].w;
        }
        m_pFX->SetVectorArray(m_hKnown[kLPar], reinterpret_cast<const gfx::Vec4*>(par), nCount <= 4 ? 2 : 4);
    }
}

// One bone takes three vectors, so pBones must hold nBones * 3 of them. With a capacity of 40, a
// call with 50 bones sends 120 vectors.
void Shader::SetSkeleton(const gfx::Vec4* pBones, int nBones)
{
    if (!m_pFX || !m_hSkeleton || !pBones)
        return;
    nBones = std::clamp(nBones, 0, m_nSkeletonBones);
    m_pFX->SetVectorArray(m_hSkeleton, pBones, uint32_t(nBones * 3));
}

void Shader::SetUnpackCoef(const gfx::Vec4& v)
{
    if (m_pFX && m_hUnpackCoef)
        m_pFX->SetVector(m_hUnpackCoef, v);
}

// An instance added to a full batch is dropped, so the caller has to flush after at most
// kMaxShaderInstances additions. Only float and vector parameters are kept, and just the first
// element of each.
void Shader::AddInstance(const gfx::Mat4& world, const NamedShaderParam* pParams, int nParams, int nPass)
{
    InstanceBatch& b = g_Batch;
    if (b.m_nCount >= kMaxShaderInstances)
        return;
    const int n = b.m_nCount;
    if (m_hMatrices[kMatWorld])
        b.m_Worlds[n] = world;
    int nVectors = 0, nFloats = 0;
    for (int i = 0; i < nParams && pParams; ++i) {
        const NamedShaderParam& p = pParams[i];
        const ParamHandle h = p.Handle(nPass);
        if (!h || !p.m_pData || (p.m_nType != 0 && p.m_nType != 1))
            continue;
        // Vectors and floats are counted apart, and a parameter's position within its kind selects
        // its record. The second vector of any instance therefore lands in vector record 1.
        int& nUsed = p.m_nType == 1 ? nVectors : nFloats;
        InstanceRecord* pRecords = p.m_nType == 1 ? b.m_Vectors : b.m_Floats;
        if (nUsed >= kMaxInstanceRecords) {
            // The batch keeps four of each kind; the rest are not drawn.
            if (!b.m_bOverflowLogged) {
                ZUB_LOG_ERROR(g_dcZADShader, "Instance batch: more than %d per-instance parameters of one kind",
                              kMaxInstanceRecords);
                b.m_bOverflowLogged = true;
            }
            continue;
        }
        InstanceRecord& rec = pRecords[nUsed++];
        if (n == 0)
            rec.m_h = h;
        if (p.m_nType == 1)
            rec.m_Vectors[n] = *static_cast<const gfx::Vec4*>(p.m_pData);
        else
            rec.m_Floats[n] = *static_cast<const float*>(p.m_pData);
    }
    if (n == 0) {
        b.m_nVectorRecords = nVectors;
        b.m_nFloatRecords = nFloats;
    }
    b.m_nCount = n + 1;
}

// Must be called on the shader that filled the batch, since the stored handles belong to its
// effect. It sets the arrays but does not draw, and it empties the batch even when no effect is
// loaded.
void Shader::FlushInstances()
{
    InstanceBatch& b = g_Batch;
    if (m_pFX) {
        const uint32_t n = uint32_t(b.m_nCount);
        if (m_hMatrices[kMatWorld])
            m_pFX->SetMatrixArray(m_hMatrices[kMatWorld], b.m_Worlds, n);
        for (int i = 0; i < b.m_nVectorRecords; ++i)
            m_pFX->SetVectorArray(b.m_Vectors[i].m_h, b.m_Vectors[i].m_Vectors, n);
        for (int i = 0; i < b.m_nFloatRecords; ++i)
            m_pFX->SetFloatArray(b.m_Floats[i].m_h, b.m_Floats[i].m_Floats, n);
    }
    b.m_nCount = 0;
    b.m_nVectorRecords = 0;
    b.m_nFloatRecords = 0;
}

} // namespace ZAD
