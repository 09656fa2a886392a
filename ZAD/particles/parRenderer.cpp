/*
 * Turns the particles of queued systems into quads and hands them to the render queues. AddToQueue
 * places a system and lists it for the frame; Prepare then thins and builds the listed systems
 * into a shared vertex copy, submits their operations and uploads the copy; EndFrame commits what
 * was built, and drawing reads only the committed state. Two vertex stacks take turns, so a build
 * does not overwrite the vertices still being drawn. Each draw group has two operations: pass 0
 * for particles whose corners travel as size codes, pass 1 for quads whose corners are worked out
 * here.
 */
#include "ZAD/particles/parRenderer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Platform/Gfx/gfxMath.h"
#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reRenderState.h"
#include "ZAD/particles/parManager.h"
#include "ZAD/scene/reDeferredLists.h"
#include "ZAD/shaders/reShaderCache.h"
#include "ZAD/shaders/reShaderKey.h"
#include "ZAD/textures/reTexture.h"
#include "ZUB/core/crDebug.h"
#include "ZUB/fs/fsEnginePath.h"

namespace ZAD {

namespace {

using Particles::Mat4;
using Particles::Vec3;

// Set by the constructor and cleared by the destructor. Objects and operations may exist without a
// renderer, hence the null checks on Get.
ParRenderer* s_pRenderer = nullptr;
// 16-bit indices reach 65,536 vertices: four per particle.
constexpr int32_t kMaxCapacity = 16384;
// Smallest half extent and particle size used as a divisor, so a flat box or particles of size
// zero cause no division by zero.
constexpr float kMinExtent = 1e-4f;

gfx::Mat4 ToGfx(const Mat4& m)
{
    gfx::Mat4 r;
    std::memcpy(r.m, m.m, sizeof r.m);
    return r;
}

Mat4 FromGfx(const gfx::Mat4& m)
{
    Mat4 r;
    std::memcpy(r.m, m.m, sizeof r.m);
    return r;
}

// A matrix without an inverse gives a default-constructed Mat4 instead of undefined numbers.
Mat4 InverseOf(const Mat4& m)
{
    gfx::Mat4 inv;
    if (!gfx::Inverse(ToGfx(m), inv))
        return Mat4{};
    return FromGfx(inv);
}

gfx::Mat4 RenderStateView()
{
    RenderState* rs = GetCurrentRenderState();
    return rs ? rs->GetMatrix(kMatView) : gfx::Mat4::Identity();
}

// The camera of the build: the renderer's when set.
gfx::Mat4 ViewMatrix() { return ParRenderer::Get() ? ParRenderer::Get()->GetView() : RenderStateView(); }

gfx::Mat4 ProjectionMatrix()
{
    RenderState* rs = GetCurrentRenderState();
    return rs ? rs->GetMatrix(kMatProjection) : gfx::Mat4::Identity();
}

// Maps -1 to 0, 0 to 127 and 1 to 255; values outside that range are clamped.
uint8_t PackUnit(float v) { return static_cast<uint8_t>(std::clamp((v + 1.0f) * 127.5f, 0.0f, 255.0f)); }

// 128 -/+ 126 x size / maxSize, with codeScale = 126 / maxSize.
uint8_t CornerCode(float size, float codeScale, int sign)
{
    // With a largest size of 4 codeScale is 31.5, so a particle of size 2 gets the codes 65 and
    // 191, and one of size 4 gets 2 and 254.
    return static_cast<uint8_t>(std::clamp(128.0f + static_cast<float>(sign) * size * codeScale, 0.0f, 255.0f));
}

// Texture coordinate of frame k of a sheet whose frames are d = 5000 / n
// apart (n frames, at least 1).
uint8_t SheetCoord(int32_t k, int32_t d) { return static_cast<uint8_t>(std::min(255, (k * d) * 255 / 5000)); }

// A texture a particle system names; a name outside the game's folders is
// refused (logged) and the system draws without it.
int32_t LoadTextureHandle(const std::string& name)
{
    // The result -1 stands for no texture; the binding code tests for handles of 0 and above.
    if (name.empty() || !TextureManager::Exists() || ZUB::CheckEnginePath(std::string_view(name)))
        return -1;
    return TextureManager::LoadTexture(0, name.c_str());
}

// Source and destination factors by blend mode. Modes 0 and 2 weigh the destination by the source
// alpha, so their result depends on the drawing order; CreateOps turns on sorting for these two.
const uint32_t kBlends[4][2] = {{gfx::kBlendSrcAlpha, gfx::kBlendInvSrcAlpha},
                                {gfx::kBlendSrcAlpha, gfx::kBlendOne},
                                {gfx::kBlendOne, gfx::kBlendInvSrcAlpha},
                                {gfx::kBlendInvDestColor, gfx::kBlendDestColor}};
const bool kFogBlack[4] = {false, true, false, true};

} // namespace

// Maps the box centre to 0 and its faces to -32767 and 32767, the range of a signed 16-bit
// coordinate; DrawMatrix undoes it. A point halfway between the centre and a face lands near
// 16383.
ParticleQuantiser::ParticleQuantiser(const float* pCentre, const float* pHalf)
{
    for (int i = 0; i < 3; ++i) {
        centre[i] = pCentre[i];
        scale[i] = 32767.0f / std::max(pHalf[i], kMinExtent);
    }
}

int16_t QuantiseParticleCoord(float c, float centre, float half)
{
    const float h[3] = {half, half, half}, m[3] = {centre, centre, centre};
    return ParticleQuantiser(m, h)(0, c);
}

// Finds the rotation that turns the axis into the screen plane by the shortest way. An axis
// pointing straight at the camera has no direction on the screen, and one already in the plane
// needs no turn; both give the identity.
gfx::Mat4 FixedAxisRotation(const Vec3& axisInView)
{
    const Vec3 a = Particles::Normalize(axisInView);
    Vec3 p{a.x, a.y, 0.0f};
    if (Particles::Dot(p, p) < 1e-8f)
        return gfx::Mat4::Identity();
    p = Particles::Normalize(p);
    // For the axis (0, 0.6, 0.8), p is (0, 1, 0), the sine is 0.8, the cosine 0.6 and u is (-1, 0,
    // 0); the matrix below then carries the axis to (0, 1, 0).
    const Vec3 k = Particles::Cross(a, p);
    const float s = std::sqrt(Particles::Dot(k, k));
    if (s < 1e-6f)
        return gfx::Mat4::Identity();
    const Vec3 u = k * (1.0f / s);
    const float c = Particles::Dot(a, p), t = 1.0f - c;
    // Row-vector rotation by the angle between a and p about u: a R = p.
    gfx::Mat4 r = gfx::Mat4::Identity();
    r.m[0][0] = t * u.x * u.x + c;
    r.m[0][1] = t * u.x * u.y + s * u.z;
    r.m[0][2] = t * u.x * u.z - s * u.y;
    r.m[1][0] = t * u.x * u.y - s * u.z;
    r.m[1][1] = t * u.y * u.y + c;
    r.m[1][2] = t * u.y * u.z + s * u.x;
    r.m[2][0] = t * u.x * u.z + s * u.y;
    r.m[2][1] = t * u.y * u.z - s * u.x;
    r.m[2][2] = t * u.z * u.z + c;
    return r;
}

// ---- Operations ----

namespace {
// Only positions go into the box; the largest size is kept apart, and Build widens the box by it.
void AddToBounds(ParRenderOp::Bounds& b, const Particles::Particle& p)
{
    b.lo[0] = std::min(b.lo[0], p.pos.x);
    b.lo[1] = std::min(b.lo[1], p.pos.y);
    b.lo[2] = std::min(b.lo[2], p.pos.z);
    b.hi[0] = std::max(b.hi[0], p.pos.x);
    b.hi[1] = std::max(b.hi[1], p.pos.y);
    b.hi[2] = std::max(b.hi[2], p.pos.z);
    b.maxSize = std::max(b.maxSize, std::max(p.width, p.height));
    ++b.count;
}
} // namespace

// Gathers the settings of the emitters in this draw group. It runs again on the same operation
// after a reload that kept the structure, so it resets what it accumulates.
void ParRenderOp::Init(ParRenderObj* pOwner, Particles::IRenderObj* pInst, int32_t nGroup, int32_t nPass)
{
    m_pOwner = pOwner;
    m_nGroup = nGroup;
    m_nPass = nPass;
    // One slot per behaviour, so the behaviour index works as the key; behaviours outside this
    // group keep -1.
    m_Textures.assign(pInst->GetBehaviorCount(), -1);
    m_nFirstTexture = m_nNormalMap = -1;
    for (int32_t e = 0; e < pInst->GetBehaviorCount(); ++e) {
        Particles::Behavior* b = pInst->GetBehavior(e);
        const Particles::EmitterRenderSettings* s = b->GetRenderSettings();
        if (!s || pInst->GetBehaviorDrawGroup(e) != nGroup)
            continue;
        m_Textures[e] = LoadTextureHandle(s->texture);
        // The first texture that loads is the one the draw binds, and the normal map comes from
        // the same emitter. If a texture fails to load, the next emitter of the group gets its
        // turn.
        if (m_nFirstTexture == -1) {
            m_nFirstTexture = m_Textures[e];
            m_nNormalMap = LoadTextureHandle(s->normalMap);
        }
        // These values are overwritten by each emitter of the group, so the last one stands;
        // emitters share a group only if CanShareDraw found their render states alike.
        m_bWorldSpace = s->global;
        m_fDepthBias = static_cast<float>(s->drawOrder) * 0.25f;
        m_nDepthWrite = s->depthWrite ? 1 : 0;
        m_nAlphaRef = static_cast<uint32_t>(std::clamp(s->alphaTest, 0, 255));
        // The factor falls as the setting grows: 1 gives 100 and 50 gives 2. Settings below 1 give
        // 0, which switches soft particles off in WantsSoft.
        m_fSoftness = s->softness >= 1 ? 100.0f / static_cast<float>(s->softness) : 0.0f;
        m_Settings = *s;
    }
    // Must come after m_fSoftness is set, which WantsSoft reads, and before SelectShader, which
    // reads m_bSoft.
    m_bSoft = WantsSoft();
    // The parameters are registered by the address of members, so once is enough, and the
    // operation must stay at its address; ParRenderObj holds it by pointer for its whole life.
    if (m_nParams == 0) {
        AddParam("WorldView", 2, &m_WorldView);
        AddParam("Projection", 2, &m_Projection);
        AddParam("WorldViewProjection", 2, &m_Wvp);
        AddParam("MaxParticleSize", 0, &m_fMaxSize);
        AddParam("DiffuseRemap", 1, &m_DiffuseRemap);
        AddParam("FogColor", 1, &m_FogColor);
        AddParam("FogCoef", 1, &m_FogCoef);
        AddParam("Softness", 0, &m_fSoftness);
        AddParam("SceneDepthParams", 1, &m_SceneDepth);
        AddParam("NormalRemap", 1, &m_NormalRemap);
    }
    SelectShader();
    const int blend = std::clamp(m_Settings.blendMode, 0, 3);
    m_nSrcBlend = kBlends[blend][0];
    m_nDestBlend = kBlends[blend][1];
    m_bFogBlack = kFogBlack[blend];
    // Only pass 0 can turn its quads about a fixed axis while drawing; Build has already given the
    // quads of pass 1 their direction.
    if (nPass == 0) {
        m_bFixedAxis = m_Settings.fixedFacing;
        m_FixedAxis = m_Settings.fixedFacingDir;
    }
}

bool ParRenderOp::WantsSoft() const
{
    const ParRenderer* r = ParRenderer::Get();
    return r && r->IsSceneDepthAvailable() && g_SoftParticles.m_nValue != 0 && g_EnablePostprocess.m_nValue != 0 &&
           m_fSoftness > 0.0f;
}

void ParRenderOp::SelectShader()
{
    const int blend = std::clamp(m_Settings.blendMode, 0, 3);
    // The bits match those CreateShaders uses to compile the variants, so both must change
    // together. A soft additive operation of pass 1 with a normal map is 1 + 2 + 8 + 16 = 27.
    m_nVariant = m_nPass | (m_nNormalMap >= 0 ? 2 : 0) | (m_Settings.viewDependentOpacity ? 4 : 0) |
                 (m_bSoft ? 8 : 0) | (blend == 1 ? 16 : 0);
    Shader* pShader = ParRenderer::Get() ? ParRenderer::Get()->GetVariant(m_nVariant) : nullptr;
    for (int p = 0; p < kRenderPasses; ++p)
        m_pShaders[p] = pShader;
    // Parameters are resolved after the shaders are assigned, so that they belong to the variant
    // just chosen.
    for (int p = 0; p < kRenderPasses; ++p)
        ResolvePassParams(p);
}

// A count of zero makes Submit pass over the operation until it is built again.
void ParRenderOp::ReleaseRange()
{
    if (m_Range.GetManager())
        m_Range.Free();
    m_nCount = 0;
}

// Writes four vertices for each particle of this group and pass, and returns false when there is
// nothing to draw or no room. pOrder, if given, must hold one index per particle. pBounds, if
// given, must have been gathered with the same group and pass test; its count sets the size of the
// allocation.
bool ParRenderOp::Build(Particles::IRenderObj* pInst, const Mat4& m, const std::vector<int32_t>* pOrder,
                        const Bounds* pBounds)
{
    std::fill(m_BoxMin, m_BoxMin + 3, 0.0f);
    std::fill(m_BoxMax, m_BoxMax + 3, 0.0f);
    m_nCount = 0;
    ParRenderer* r = ParRenderer::Get();
    std::vector<Particles::Particle>& parts = pInst->GetParticles();
    if (parts.empty() || !r || r->GetCapacity() == 0)
        return false;
    // The test has to agree with the bounds index in ParRenderObj::Build: any of the two low step
    // flags puts a particle in pass 1. With a different split the vertices written would not match
    // the range allocated.
    auto mine = [&](const Particles::Particle& p) {
        return p.drawGroup == m_nGroup && ((p.stepFlags & 3) != 0) == (m_nPass == 1);
    };
    Bounds own;
    if (!pBounds) {
        for (const Particles::Particle& p : parts)
            if (mine(p))
                AddToBounds(own, p);
        pBounds = &own;
    }
    const float* lo = pBounds->lo;
    const float* hi = pBounds->hi;
    float maxSize = pBounds->maxSize;
    const uint32_t count = pBounds->count;
    if (count == 0)
        return false;
    maxSize = std::max(maxSize, kMinExtent);
    m_Next.maxSize = maxSize;
    // Half the diagonal of a square is about 0.71 of its side, so 0.75 of the largest size holds a
    // square quad at any rotation.
    const float pad = 0.75f * maxSize;
    for (int i = 0; i < 3; ++i) {
        m_BoxMin[i] = lo[i] - pad;
        m_BoxMax[i] = hi[i] + pad;
        m_Next.centre[i] = (m_BoxMin[i] + m_BoxMax[i]) * 0.5f;
        m_Next.half[i] = std::max(m_BoxMax[i] - m_Next.centre[i], kMinExtent);
    }
    // The particles of such a system lie in world space. m_Next's centre and half extent were
    // taken above and stay in world space, since the vertices are coded with them; only the box
    // turns local.
    if (m_bWorldSpace) {
        // The object's local box stays local: the corners through M^-1.
        const Mat4 inv = InverseOf(m);
        float bl[3] = {1e30f, 1e30f, 1e30f}, bh[3] = {-1e30f, -1e30f, -1e30f};
        for (int k = 0; k < 8; ++k) {
            const Vec3 c = inv.TransformPoint(
                {(k & 1) ? m_BoxMax[0] : m_BoxMin[0], (k & 2) ? m_BoxMax[1] : m_BoxMin[1], (k & 4) ? m_BoxMax[2] : m_BoxMin[2]});
            const float* pc = &c.x;
            for (int i = 0; i < 3; ++i) {
                bl[i] = std::min(bl[i], pc[i]);
                bh[i] = std::max(bh[i], pc[i]);
            }
        }
        std::copy(bl, bl + 3, m_BoxMin);
        std::copy(bh, bh + 3, m_BoxMax);
    }
    // Four vertices per particle from the stack of the current parity. On failure m_nCount is
    // still 0, so Submit skips the operation.
    if (!r->ActiveStack() || !r->ActiveStack()->AllocateBuffer(&m_Range, count * 4, sizeof(ParVertex)))
        return false;
    m_nCount = count;
    ComputeSortKey(&m_Range, r->GetIndices(), 0, 0);
    // The range's byte offset also gives the place in the CPU copy, so Upload can send the copy
    // across as it is, without moving vertices.
    ParVertex* pOut = r->ActiveCopy() + m_Range.GetStart() / sizeof(ParVertex);

    // Frame spacing per emitter (5000 / frames, fewer than one frame
    // counting as one).
    const int32_t nBehaviors = pInst->GetBehaviorCount();
    std::vector<std::pair<int32_t, int32_t>> sheets(nBehaviors, {5000, 5000});
    for (int32_t e = 0; e < nBehaviors; ++e)
        if (const Particles::EmitterRenderSettings* s = pInst->GetBehavior(e)->GetRenderSettings())
            sheets[e] = {5000 / std::max(s->framesAcross, 1), 5000 / std::max(s->framesDown, 1)};

    const gfx::Mat4 view = ViewMatrix();
    // The columns of the view rotation are the camera's axes in world space: F is its viewing axis
    // and U its up axis.
    Vec3 F{view.m[0][2], view.m[1][2], view.m[2][2]};
    Vec3 U{view.m[0][1], view.m[1][1], view.m[2][1]};
    // Particles of a local system are stored in object space, so the camera axes are brought there
    // too, and normalized because the object may be scaled.
    if (!m_bWorldSpace) {
        const Mat4 inv = InverseOf(m);
        F = Particles::Normalize(inv.Rotate(F));
        U = Particles::Normalize(inv.Rotate(U));
    }
    const ParticleQuantiser quantise(m_Next.centre, m_Next.half);
    auto quant = [&](Vec3 v, ParVertex& out) {
        out.x = quantise(0, v.x);
        out.y = quantise(1, v.y);
        out.z = quantise(2, v.z);
    };
    const float codeScale = 126.0f / maxSize;
    auto tiny = [](Vec3 v) {
        // A vector with almost no length becomes zero, so a particle at rest does not cause a
        // division by zero.
        const float l = std::sqrt(Particles::Dot(v, v));
        return l < 0.00001f ? Vec3{} : v * (1.0f / l);
    };
    // The sheet coordinates of the last particle's emitter and frame: the
    // particles of a system mostly share them, and the next one reuses them.
    struct SheetCoords {
        // No particle can carry this emitter index, so the first one fills the cache.
        int32_t nEmitter = INT32_MIN, nColumn = 0, nRow = 0;
        uint8_t u0 = 0, u1 = 0, v0 = 0, v1 = 0;
    } last;
    const size_t n = parts.size();
    for (size_t k = 0; k < n; ++k) {
        const Particles::Particle& p = parts[pOrder ? static_cast<size_t>((*pOrder)[k]) : k];
        if (!mine(p))
            continue;
        if (p.emitterIndex != last.nEmitter || p.frameColumn != last.nColumn || p.frameRow != last.nRow) {
            // A particle without a valid emitter is treated as if its sheet had a single frame.
            // With four frames across, the spacing is 1250, and column 1 runs from 63 to 127.
            const bool bEmitter = p.emitterIndex >= 0 && p.emitterIndex < nBehaviors;
            const auto sheet = bEmitter ? sheets[p.emitterIndex] : std::pair<int32_t, int32_t>{5000, 5000};
            last = {p.emitterIndex,
                    p.frameColumn,
                    p.frameRow,
                    SheetCoord(p.frameColumn, sheet.first),
                    SheetCoord(p.frameColumn + 1, sheet.first),
                    SheetCoord(p.frameRow, sheet.second),
                    SheetCoord(p.frameRow + 1, sheet.second)};
        }
        const uint8_t u0 = last.u0, u1 = last.u1, v0 = last.v0, v1 = last.v1;
        ParVertex* q = pOut;
        pOut += 4;
        if (m_nPass == 1) {
            Vec3 a, b;
            // Flag 2 lays the quad along the velocity. Its other side is square to the particle's
            // facing if flag 1 is set too, and otherwise square to the viewing axis, so that the
            // quad shows its width. When the velocity runs nearly along the viewing axis that
            // cross product vanishes, and the camera's up axis takes its place.
            if (p.stepFlags & 2) {
                b = tiny(p.vel);
                if (p.stepFlags & 1)
                    a = tiny(Particles::Cross(b, p.facing));
                else
                    a = 1.0f - std::fabs(Particles::Dot(b, F)) > 0.001f ? Particles::Normalize(Particles::Cross(b, F)) : U;
            } else {
                const Vec3 f = p.facing;
                // T and S span the plane square to the facing. (-y, x, 0) vanishes when the facing
                // is near the z axis, so the x axis is used there: facing (0, 0, 1) gives T = (1,
                // 0, 0) and S = (0, 1, 0).
                Vec3 T = std::fabs(std::fabs(f.z) - 1.0f) <= 0.01f ? Vec3{1, 0, 0} : Particles::Normalize({-f.y, f.x, 0});
                Vec3 S = Particles::Cross(f, T);
                // The angle is in degrees. At 90 degrees a becomes S and b becomes -T, a quarter
                // turn within the plane.
                const float ang = p.angle * 0.0174532925f, c = std::cos(ang), s = std::sin(ang);
                a = T * c + S * s;
                b = S * c - T * s;
            }
            // Both sides take the width; the height plays no part in this pass.
            a = a * p.width;
            b = b * p.width;
            // Moving back by half of both sides puts the particle's position in the middle of the
            // quad.
            const Vec3 p0 = p.pos - (a + b) * 0.5f;
            const Vec3 corners[4] = {p0, p0 + a, p0 + a + b, p0 + b};
            const uint8_t uv[4][2] = {{u1, v1}, {u0, v1}, {u0, v0}, {u1, v0}};
            for (int i = 0; i < 4; ++i) {
                quant(corners[i], q[i]);
                // The facing is spread over w (z), b (x) and c (y). In pass 0 the same bytes carry
                // the corner codes and the rotation instead, so the two passes need different
                // shaders.
                q[i].w = PackUnit(p.facing.z);
                q[i].color = p.color;
                q[i].u = uv[i][0];
                q[i].v = uv[i][1];
                q[i].b = PackUnit(p.facing.x);
                q[i].c = PackUnit(p.facing.y);
            }
        } else {
            // In this pass all four vertices sit at the particle's centre, and the codes tell the
            // corners apart. They are relative to the largest size of this operation, which is
            // passed on as MaxParticleSize.
            const uint8_t xm = CornerCode(p.width, codeScale, -1), xp = CornerCode(p.width, codeScale, 1);
            const uint8_t ym = CornerCode(p.height, codeScale, -1), yp = CornerCode(p.height, codeScale, 1);
            // Whole degrees become a byte: 90 gives 63. A negative angle wraps round in the byte,
            // so -90 gives -63, stored as 193.
            const uint8_t rot = static_cast<uint8_t>((static_cast<int32_t>(p.angle) % 360) * 255 / 360);
            const uint8_t uv[4][4] = {{u0, v1, xm, ym}, {u1, v1, xp, ym}, {u1, v0, xp, yp}, {u0, v0, xm, yp}};
            ParVertex centre;
            quant(p.pos, centre);
            for (int i = 0; i < 4; ++i)
                q[i] = ParVertex{centre.x, centre.y, centre.z, uv[i][2], p.color, uv[i][0], uv[i][1], rot, uv[i][3]};
        }
    }
    return true;
}

// Called for each submission. The matrix goes into m_Next only, so draws in progress keep theirs
// until Commit.
void ParRenderOp::Update(float fDepth, const Mat4& m)
{
    m_fSortDepth[GetThreadParityIndex()] = m_fDepthBias + fDepth;
    SetViewerDistance(m_fDepthBias + fDepth);
    m_Next.object = m;
    // The conditions for soft particles can change between builds, so the shader is chosen again
    // when the answer differs.
    const bool bSoft = WantsSoft();
    if (bSoft != m_bSoft) {
        m_bSoft = bSoft;
        SelectShader();
    }
}

void ParRenderOp::Commit()
{
    // DrawMatrix and BindShaderConstants read m_Current only. Vertices are coded against the
    // centre and half extent of their own build, so that state and the draw range have to change
    // together here.
    m_Current = m_Next;
    // The range the draws use stays as built while the next build takes
    // its own from the other stack.
    m_nDrawCount = m_nCount;
    if (m_nCount && m_Range.GetBuffer())
        m_DrawRange.Init(m_Range.GetBuffer(), m_Range.GetStart(), m_Range.GetCount(), m_Range.GetStride());
    else
        m_DrawRange.Release();
}

// Undoes the quantising: 32767 * half / 32767 + centre is the box face again. The translation sits
// in row 3, as row vectors are used. Local systems then go through the object matrix, while
// world-space ones are already in place.
gfx::Mat4 ParRenderOp::DrawMatrix() const
{
    Mat4 d;
    for (int i = 0; i < 3; ++i) {
        d.m[i][i] = m_Current.half[i] / 32767.0f;
        d.m[3][i] = m_Current.centre[i];
    }
    if (!m_bWorldSpace)
        d = d * m_Current.object;
    return ToGfx(d);
}

// Fills the constants from the committed state and binds the textures, then sets the blend, depth
// write and alpha reference states for this draw.
void ParRenderOp::BindShaderConstants(Shader* pShader, int nPass)
{
    if (!pShader)
        return;
    const gfx::Mat4 d = DrawMatrix();
    // The view being drawn, not the one being built.
    const gfx::Mat4 view = RenderStateView(), proj = ProjectionMatrix();
    m_fMaxSize = m_Current.maxSize;
    if (m_nFirstTexture >= 0) {
        if (const float* rc = TextureManager::GetUVRect(m_nFirstTexture))
            m_DiffuseRemap = gfx::Vec4{rc[0], rc[1], rc[2], rc[3]};
        pShader->SetTexture(TextureManager::GetD3DTexture(m_nFirstTexture), pShader->GetTextureParam("DiffuseMap"));
    }
    // The sun and sky colours and the sun's direction come with the scene
    // parameters of the render state ("SunDirWorld", "SunColor",
    // "SkyColor"); the normal map is the op's own.
    if (m_nNormalMap >= 0) {
        if (const float* rc = TextureManager::GetUVRect(m_nNormalMap))
            m_NormalRemap = gfx::Vec4{rc[0], rc[1], rc[2], rc[3]};
        pShader->SetTexture(TextureManager::GetD3DTexture(m_nNormalMap), pShader->GetTextureParam("NormalMap"));
    }
    // Additive and overlay particles fade to black in fog: adding fog
    // colour would brighten the fog.
    RenderState* rs = GetCurrentRenderState();
    m_FogColor = m_bFogBlack || !rs ? gfx::Vec4{0, 0, 0, 0} : rs->GetVector(kVecFogColor);
    m_FogCoef = rs ? rs->GetVector(kVecFogCoef) : gfx::Vec4{0, 0, 0, 0};
    // The scene depth d = m22 + m32 / z of the projection the scene was
    // drawn with, sampled at the fragment's pixel.
    int nWidth = 0, nHeight = 0;
    RenderDevice::GetRenderTargetSize(RenderDevice::GetCurrentRenderTarget(), nWidth, nHeight);
    m_SceneDepth = gfx::Vec4{proj.m[2][2], proj.m[3][2], nWidth > 0 ? 1.0f / float(nWidth) : 0.0f,
                             nHeight > 0 ? 1.0f / float(nHeight) : 0.0f};
    gfx::Mat4 v = view, pr = proj;
    if (m_nPass == 0 && m_bFixedAxis) {
        // Rain ignores the emitter's axis and leans with the rain offset: an offset of 0 gives the
        // vertical (0, 0, 1).
        Vec3 axis = m_pOwner && m_pOwner->GetInstance()->IsRain()
                        ? Particles::Normalize(Vec3{Particles::g_RainOffset, 0.0f, 1.0f})
                        : m_FixedAxis;
        // The axis of a local system is given in object space and has to turn with the object.
        if (!m_bWorldSpace)
            axis = m_Current.object.Rotate(axis);
        // Only the rotation part of the view applies, because the axis is a direction and not a
        // point.
        const Vec3 inView{axis.x * view.m[0][0] + axis.y * view.m[1][0] + axis.z * view.m[2][0],
                          axis.x * view.m[0][1] + axis.y * view.m[1][1] + axis.z * view.m[2][1],
                          axis.x * view.m[0][2] + axis.y * view.m[1][2] + axis.z * view.m[2][2]};
        const gfx::Mat4 r = FixedAxisRotation(inView);
        // The rotation goes into the view and its inverse into the projection. Their product is
        // unchanged, so particle centres stay where they are on the screen; only the view space
        // between the two matrices is turned.
        v = gfx::Multiply(view, r);
        pr = gfx::Multiply(gfx::Transpose(r), proj); // the inverse of a rotation
    }
    m_WorldView = gfx::Multiply(d, v);
    m_Projection = pr;
    m_Wvp = gfx::Multiply(m_WorldView, pr);
    // Comes after all the assignments above, since Init registered these members by address.
    BindObjectParams(pShader, nPass, d);
    RenderDevice::SetRenderState(gfx::RS::AlphaBlendEnable, 1);
    RenderDevice::SetRenderState(gfx::RS::SrcBlend, m_nSrcBlend);
    RenderDevice::SetRenderState(gfx::RS::DestBlend, m_nDestBlend);
    RenderDevice::SetRenderState(gfx::RS::ZWriteEnable, m_nDepthWrite);
    RenderDevice::SetRenderState(gfx::RS::AlphaRef, m_nAlphaRef);
}

void ParRenderOp::GetDrawParams(uint32_t& nVertices, IndexBuffer*& pIndices, uint32_t& nStartIndex,
                                uint32_t& nIndexCount, gfx::Primitive& kind)
{
    // Four vertices and six indices per particle. The index buffer repeats one quad pattern from
    // its start, so each draw begins at index 0 and the vertex range picks the particles.
    nVertices = m_nDrawCount * 4;
    pIndices = ParRenderer::Get() ? ParRenderer::Get()->GetIndices() : nullptr;
    nStartIndex = 0;
    nIndexCount = m_nDrawCount * 6;
    kind = gfx::Primitive::TriangleList;
}

void ParRenderOp::GetBuffers(VertexBuffer*& pVertices, uint32_t& nFrame)
{
    pVertices = &m_DrawRange;
    nFrame = 0;
}

gfx::Layout* ParRenderOp::GetVertexDeclaration(int, int)
{
    return ParRenderer::Get() ? ParRenderer::Get()->GetLayout() : nullptr;
}

void ParRenderOp::AddQueueRef() { ++m_pOwner->m_nQueued; }
void ParRenderOp::ReleaseQueueRef() { --m_pOwner->m_nQueued; }

// ---- Objects ----

ParRenderObj::ParRenderObj(Particles::IRenderObj* pInstance) : m_pInstance(pInstance)
{
    // The operations are made before AddObject puts the object on the renderer's list.
    CreateOps();
    if (ParRenderer* r = ParRenderer::Get())
        r->AddObject(this);
}

ParRenderObj::~ParRenderObj()
{
    // Leaving the renderer comes first: it also drops the object's entries for the current frame,
    // which would otherwise point to a deleted object.
    if (ParRenderer* r = ParRenderer::Get())
        r->RemoveObject(this);
    m_Ops.clear();
    DetachInstance();
}

// Gives the instance back to the manager, or deletes it when the manager has gone. The pointer is
// cleared, so the second call, from the destructor after the renderer's own, does nothing.
void ParRenderObj::DetachInstance()
{
    if (!m_pInstance)
        return;
    if (Particles::g_pManager)
        m_pInstance->Release();
    else
        delete m_pInstance;
    m_pInstance = nullptr;
}

void ParRenderObj::CreateOps()
{
    // The queues of a frame still being drawn (threaded frames) may hold
    // the old operations: they are kept, without vertices, until two more
    // frames were committed.
    ParRenderer* r = ParRenderer::Get();
    for (auto& op : m_Ops) {
        op->ReleaseRange();
        m_Retired.push_back(std::move(op));
    }
    m_Ops.clear();
    m_nRetiredAt = r ? r->GetCommitCount() : 0;
    m_nStamp = m_pInstance->GetStepTime();
    m_nPrevStamp = m_pInstance->GetPrevStepTime();
    const int32_t groups = m_pInstance->GetDrawGroupCount();
    // Even entries are pass 0 and odd ones pass 1: three groups make six operations, and entry 5
    // is group 2, pass 1. Build and AddToQueue rely on this numbering.
    for (int32_t k = 0; k < 2 * groups; ++k) {
        m_Ops.push_back(std::make_unique<ParRenderOp>());
        m_Ops.back()->Init(this, m_pInstance, k / 2, k % 2);
    }
    // One emitter with an order-dependent blend is enough to have the whole system sorted.
    m_bNeedsSorting = false;
    for (int32_t e = 0; e < m_pInstance->GetBehaviorCount(); ++e) {
        Particles::Behavior* b = m_pInstance->GetBehavior(e);
        const Particles::EmitterRenderSettings* s = b->GetRenderSettings();
        if (b->GetStage() == 0 && s && (s->blendMode == 0 || s->blendMode == 2))
            m_bNeedsSorting = true;
    }
    m_bBuilt = false;
}

Mat4 ParRenderObj::ObjectMatrix() const
{
    // A frame not yet placed has no position (NaN): the origin then.
    Frame f = m_Transform;
    if (!f.IsValid())
        f.SetPosition(gfx::Vec3{0.0f, 0.0f, 0.0f});
    gfx::Mat4 m;
    f.ToMatrix(m);
    return FromGfx(m);
}

bool ParRenderObj::NeedsRebuild() const
{
    const int32_t t = m_pInstance->GetStepTime();
    // A step time slightly behind the stamp does not trigger a build, but a fall of more than 5000
    // does, as after a clock reset. With a stamp of 20000, a step time of 16000 keeps the vertices
    // and 14000 rebuilds them.
    return t > m_nStamp || t + 5000 < m_nStamp || !m_bBuilt;
}

bool ParRenderObj::GetBoundingBox(ZUB::Point& min, ZUB::Point& max)
{
    const float fScale = g_ParticleBoundsModifier.m_fValue;
    // Converts to integers at 100 to the unit: 2.5 becomes 250 at a modifier of 1. The added 0.1
    // keeps a positive product just below a whole number from being cut to the one before.
    const auto u = [fScale](float f) { return int32_t(f * fScale * 100.0f + 0.1f); };
    min = ZUB::Point(u(m_Box[0]), u(m_Box[1]), u(m_Box[2]));
    max = ZUB::Point(u(m_Box[3]), u(m_Box[4]), u(m_Box[5]));
    return true;
}

bool ParRenderObj::AddToQueue(IRenderQueue* pQueue)
{
    if (!m_pInstance)
        return false;
    if (!m_Retired.empty() && (!ParRenderer::Get() || ParRenderer::Get()->GetCommitCount() >= m_nRetiredAt + 2))
        m_Retired.clear();
    // Nothing is queued while particle drawing is off or once the system
    // has neither particles nor emission left.
    if (!g_RenderParticles.m_nValue || m_pInstance->GetLiveness() == 0)
        return false;
    // A rebuilt system may have other groups, so its operations are made anew; a reloaded one kept
    // its structure, and its operations only read the settings again. The state is cleared
    // afterwards so that this happens once per reload.
    if (m_pInstance->GetChangeState() == Particles::RenderObj::kRebuilt) {
        CreateOps();
        m_pInstance->ClearChangeState();
    } else if (m_pInstance->GetChangeState() == Particles::RenderObj::kReloaded) {
        for (size_t k = 0; k < m_Ops.size(); ++k)
            m_Ops[k]->Init(this, m_pInstance, static_cast<int32_t>(k / 2), static_cast<int32_t>(k % 2));
        m_pInstance->ClearChangeState();
    }
    if (ParRenderer* r = ParRenderer::Get()) {
        // The system emits where its object stands, facing the camera of
        // the view that queues it.
        const Mat4 view = FromGfx(ViewMatrix());
        // Step reads the transform and runs under the same lock, so the matrix cannot change in
        // the middle of a step. Queue relies on this lock as well, as it takes none itself.
        std::lock_guard<std::mutex> lock(Particles::FrameLock());
        m_pInstance->SetTransform(ObjectMatrix(), view);
        r->Queue(this, pQueue);
    }
    return true;
}

void ParRenderObj::ReleaseBuffers()
{
    for (auto& op : m_Ops)
        op->ReleaseRange();
    m_bBuilt = false;
}

// Builds all operations and derives the local box and sphere from theirs. The particles are only
// read, so sorting works on a list of indices.
void ParRenderObj::Build()
{
    const Mat4 m = ObjectMatrix();
    std::vector<int32_t> order;
    std::vector<Particles::Particle>& parts = m_pInstance->GetParticles();
    if (m_bNeedsSorting && ParRenderer::Get()) {
        const gfx::Mat4 view = ViewMatrix();
        std::vector<std::pair<float, int32_t>>& sort = ParRenderer::Get()->SortBuffer();
        sort.clear();
        for (size_t i = 0; i < parts.size(); ++i) {
            const Vec3& p = parts[i].pos;
            // The depth of the particle in view space: its position against the view matrix's
            // third column.
            sort.push_back({p.x * view.m[0][2] + p.y * view.m[1][2] + p.z * view.m[2][2] + view.m[3][2],
                            static_cast<int32_t>(i)});
        }
        // The greatest depth comes first, so that far particles are blended before near ones. The
        // stable sort keeps particles of equal depth in the same order from one build to the next.
        std::stable_sort(sort.begin(), sort.end(), [](auto& a, auto& b) { return a.first > b.first; });
        order.reserve(sort.size());
        for (auto& s : sort)
            order.push_back(s.second);
    }
    // The bounds of every operation in one pass over the particles.
    std::vector<ParRenderOp::Bounds> bounds(m_Ops.size());
    for (const Particles::Particle& q : parts) {
        // Group times two plus pass is the position CreateOps gave the operation. Particles with a
        // negative group or one past the list are left out.
        const size_t k = size_t(q.drawGroup) * 2 + ((q.stepFlags & 3) ? 1 : 0);
        if (q.drawGroup >= 0 && k < bounds.size())
            AddToBounds(bounds[k], q);
    }
    bool bAny = false;
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (size_t k = 0; k < m_Ops.size(); ++k) {
        auto& op = m_Ops[k];
        if (bounds[k].count == 0) {
            // A range from an earlier build must go, or Submit would draw particles that no longer
            // exist.
            op->ReleaseRange();
            continue;
        }
        if (!op->Build(m_pInstance, m, m_bNeedsSorting ? &order : nullptr, &bounds[k]))
            continue;
        for (int i = 0; i < 3; ++i) {
            lo[i] = bAny ? std::min(lo[i], op->m_BoxMin[i]) : op->m_BoxMin[i];
            hi[i] = bAny ? std::max(hi[i], op->m_BoxMax[i]) : op->m_BoxMax[i];
        }
        bAny = true;
    }
    float r2 = 0.0f;
    for (int i = 0; i < 3; ++i) {
        m_Box[i] = lo[i];
        m_Box[i + 3] = hi[i];
        // The sphere is centred in the box and reaches its corners: a box from -1 to 1 on each
        // axis gives a radius of about 1.73.
        m_Sphere[i] = (lo[i] + hi[i]) * 0.5f;
        r2 += (hi[i] - m_Sphere[i]) * (hi[i] - m_Sphere[i]);
    }
    m_Sphere[3] = std::sqrt(r2);
    m_nStamp = m_pInstance->GetStepTime();
    m_nPrevStamp = m_pInstance->GetPrevStepTime();
    m_bBuilt = true;
}

void ParRenderObj::Submit(IRenderQueue* pQueue)
{
    const Mat4 m = ObjectMatrix();
    const Vec3 c = m.TransformPoint({m_Sphere[0], m_Sphere[1], m_Sphere[2]});
    // The length of the first row serves as the object's scale, which presumes the same scale on
    // all axes.
    const float scale = std::sqrt(m.m[0][0] * m.m[0][0] + m.m[0][1] * m.m[0][1] + m.m[0][2] * m.m[0][2]);
    const float radius = m_Sphere[3] * scale;
    for (auto& op : m_Ops)
        op->m_fSquaredRadius = radius * radius;
    // A stamp of 0 means the instance had no step time when it was built, and nothing is queued
    // then.
    if (!m_Ops.empty() && m_nStamp != 0) {
        const gfx::Mat4 view = ViewMatrix();
        // The view depth of the sphere's near side: a centre at depth 30 with radius 5 sorts at
        // 25.
        const float depth = c.x * view.m[0][2] + c.y * view.m[1][2] + c.z * view.m[2][2] + view.m[3][2] - radius;
        for (auto& op : m_Ops) {
            if (op->m_nCount == 0 || !op->GetShader(0))
                continue;
            op->Update(depth, m);
            pQueue->Add(op.get(), false);
        }
    }
    // Counted for each submission, so a system queued for two views adds its particles twice.
    if (ParRenderer* r = ParRenderer::Get())
        r->CountVisible(m_pInstance->GetParticleCount());
}

// ---- The renderer ----

ParRenderer::ParRenderer(gfx::Device* pDevice) : ZUB::StatsSender(kStatsOrderKey), m_pDevice(pDevice)
{
    s_pRenderer = this;
    // Describes the 16 bytes of a ParVertex: four shorts for the position and w, the colour at 8,
    // and the four bytes u, v, b, c at 12. The two must change together.
    const gfx::VertexElement layout[] = {{0, 0, gfx::kDeclShort4, 0, gfx::kUsagePosition, 0},
                                         {0, 8, gfx::kDeclColor, 0, gfx::kUsageColor, 0},
                                         {0, 12, gfx::kDeclUByte4, 0, gfx::kUsageTexCoord, 0},
                                         gfx::kDeclEnd};
    if (m_pDevice)
        m_pDevice->CreateLayout(layout, m_pLayout);
    CreateBuffers();
    CreateShaders();
    // From here on AssignDrawGroups can merge emitters; while the hook is null each emitter is
    // drawn by itself.
    Particles::g_CanShareDrawGroup = &ParRenderer::CanShareDraw;
    m_Frame.reserve(3000);
}

ParRenderer::~ParRenderer()
{
    Particles::g_CanShareDrawGroup = nullptr;
    // An upload still queued writes into a stack: it runs before the
    // stacks go.
    if (m_bUploadQueued && RenderDevice::IsDeviceThread())
        FlushDeferred(true);
    // Objects that outlive the renderer (their game objects end later)
    // show nothing from now on; their instances go back to the manager now,
    // which may end before them.
    for (ParRenderObj* p : m_Objects) {
        p->ReleaseBuffers();
        p->DetachInstance();
        p->m_nListIndex = -1;
    }
    for (auto& s : m_Shaders)
        s = nullptr;
    m_pStacks[0].reset();
    m_pStacks[1].reset();
    // A renderer made in the meantime keeps its place.
    if (s_pRenderer == this)
        s_pRenderer = nullptr;
}

ParRenderer* ParRenderer::Get() { return s_pRenderer; }

void ParRenderer::SetView(const gfx::Mat4& view)
{
    m_View = view;
    m_bHasView = true;
}

// Until SetView has been called, the render state's view is used.
gfx::Mat4 ParRenderer::GetView() const { return m_bHasView ? m_View : RenderStateView(); }

void ParRenderer::CreateBuffers()
{
    // A limit of 0 turns particle drawing off: no stacks, indices or shaders are made, and Prepare
    // returns early.
    m_N = std::clamp<int32_t>(g_MaxParticles.m_nValue, 0, kMaxCapacity);
    if (m_N == 0 || !m_pDevice)
        return;
    // One stack and one CPU copy for each parity, each with room for four vertices per particle.
    for (int i = 0; i < 2; ++i) {
        m_pStacks[i].reset(CreateDynVBStack(static_cast<uint32_t>(m_N) * 4));
        m_Copies[i].assign(static_cast<size_t>(m_N) * 4, ParVertex{});
    }
    m_Sort.reserve(static_cast<size_t>(m_N));
    const uint32_t nIndices = static_cast<uint32_t>(m_N) * 6;
    if (m_pDevice->CreateIndexBuf(nIndices * 2, gfx::Usage::WriteOnly, gfx::Pool::Managed, m_pIndexBuf) !=
        gfx::Result::Ok) {
        ZUB_LOG_ERROR(ZUB::g_dcDebug, "%s(%d): Failed to allocate %s %s index buffer (%u Kb)", "..\\ZAD\\reParRenderer.cpp",
                      __LINE__, "MANAGED", "WRITEONLY", static_cast<unsigned>(nIndices * 2 / 1024));
        RenderDevice::SetResourceFailure();
        return;
    }
    m_Indices.Init(m_pIndexBuf.Get(), 0, nIndices);
    auto* p = static_cast<uint16_t*>(m_Indices.Lock(0, nIndices, 0));
    if (!p) {
        ZUB_LOG_ERROR(ZUB::g_dcDebug, "IndexBuffer lock failed");
        return;
    }
    // Two triangles per quad: quad 1 gets 4, 5, 6 and 4, 6, 7. At full capacity the last vertex is
    // 4 * 16383 + 3 = 65535, the largest 16-bit index.
    for (uint32_t q = 0; q < static_cast<uint32_t>(m_N); ++q) {
        const uint16_t b = static_cast<uint16_t>(4 * q);
        const uint16_t quad[6] = {b, uint16_t(b + 1), uint16_t(b + 2), b, uint16_t(b + 2), uint16_t(b + 3)};
        std::memcpy(p + 6 * q, quad, sizeof quad);
    }
    m_Indices.Unlock();
}

void ParRenderer::CreateShaders()
{
    if (m_N == 0)
        return;
    for (int i = 0; i < kVariants; ++i) {
        // The lowest bit is the pass and picks the file, while the other bits add defines. Variant
        // 9 is the pass 1 shader with SOFT.
        const char* szPath = (i & 1) ? "shaders/ZAD/ParticleFN.fx" : "shaders/ZAD/ParticleFC.fx";
        std::string key = szPath;
        if (i & 2)
            key += "|NORMALMAP";
        if (i & 4)
            key += "|VIEWDEPENDENTOPACITY";
        if (i & 8)
            key += "|SOFT";
        if (i & 16)
            key += "|ADDITIVE";
        ShaderDefines defines;
        ParseShaderKey(key.c_str(), defines);
        if (IShaderCache* pCache = GetShaderCache()) {
            pCache->GetShader(m_Shaders[i], szPath, defines, true);
        } else {
            ZUB::RCPtr<Shader> p(new Shader());
            if (p->CompileFromSource(szPath, 0x400 + i, defines))
                m_Shaders[i] = p;
        }
    }
}

// Two emitters share a draw if their render state and texture agree and they have either no normal
// map or the same one. A group binds just one texture and one normal map, so any difference would
// show.
bool ParRenderer::CanShareDraw(Particles::Behavior* a, Particles::Behavior* b)
{
    if (a->GetStage() != 0 || b->GetStage() != 0)
        return false;
    const Particles::EmitterRenderSettings* sa = a->GetRenderSettings();
    const Particles::EmitterRenderSettings* sb = b->GetRenderSettings();
    if (!sa || !sb || !sa->SameRenderState(*sb))
        return false;
    if (LoadTextureHandle(sa->texture) != LoadTextureHandle(sb->texture) || sa->texture != sb->texture)
        return false;
    if (sa->normalMap.empty() != sb->normalMap.empty())
        return false;
    return sa->normalMap.empty() || LoadTextureHandle(sa->normalMap) == LoadTextureHandle(sb->normalMap);
}

void ParRenderer::AddObject(ParRenderObj* pObj)
{
    std::lock_guard<std::mutex> lock(Particles::FrameLock());
    // The object remembers its position, so RemoveObject needs no search.
    pObj->m_nListIndex = static_cast<int32_t>(m_Objects.size());
    m_Objects.push_back(pObj);
}

void ParRenderer::RemoveObject(ParRenderObj* pObj)
{
    std::lock_guard<std::mutex> lock(Particles::FrameLock());
    const int32_t i = pObj->m_nListIndex;
    // The pointer is compared as well as the index, so an object that was already taken off the
    // list is left alone.
    if (i >= 0 && static_cast<size_t>(i) < m_Objects.size() && m_Objects[i] == pObj) {
        m_Objects[i] = m_Objects.back();
        // The former last object now sits at i and must know it. If pObj was itself the last, its
        // index is set to -1 below.
        m_Objects[i]->m_nListIndex = i;
        m_Objects.pop_back();
    }
    pObj->m_nListIndex = -1;
    m_Frame.erase(std::remove_if(m_Frame.begin(), m_Frame.end(), [&](auto& e) { return e.first == pObj; }),
                  m_Frame.end());
}

// An object can be listed several times in a frame, once for each queue; Prepare builds it once
// and submits it for every entry.
void ParRenderer::Queue(ParRenderObj* pObj, IRenderQueue* pQueue) { m_Frame.push_back({pObj, pQueue}); }

void ParRenderer::Update(int32_t nNow)
{
    // Several calls at the same clock value tick once. The value is kept even when simulation is
    // off.
    if (nNow == m_nLastClock)
        return;
    m_nLastClock = nNow;
    if (g_SimulateParticles.m_nValue)
        Particles::Tick(nNow);
}

// Builds if any queued system is out of date, then submits all entries and uploads. It takes no
// lock itself, although it thins and reads the particles, so the caller has to keep steps away.
void ParRenderer::Prepare()
{
    m_nBuilds = m_nSubmits = 0;
    if (m_N == 0)
        return;
    std::vector<ParRenderObj*> unique;
    bool bRebuild = false;
    for (auto& [pObj, pQueue] : m_Frame) {
        unique.push_back(pObj);
        bRebuild = bRebuild || pObj->NeedsRebuild();
    }
    std::sort(unique.begin(), unique.end());
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
    // One outdated system makes all queued ones build again: the other stack becomes active, and
    // ranges from earlier builds do not belong to it. Objects not queued now give up their ranges
    // too and are built when they are next queued.
    if (bRebuild) {
        for (ParRenderObj* p : m_Objects)
            p->ReleaseBuffers();
        m_nParity ^= 1;
        int64_t total = 0;
        for (ParRenderObj* p : unique)
            total += p->GetInstance()->GetParticleCount();
        // Below the capacity the budget equals m_N and ThinParticles returns at once. With 20000
        // particles and room for 16384, every system keeps 16384 out of 20000, so the loss is
        // shared in proportion.
        const int64_t budget = std::max<int64_t>(total, m_N);
        for (ParRenderObj* p : unique) {
            p->GetInstance()->ThinParticles(m_N, static_cast<int32_t>(budget));
            p->Build();
            ++m_nBuilds;
        }
    }
    for (auto& [pObj, pQueue] : m_Frame) {
        if (!pObj->IsBuilt()) {
            pObj->Build();
            ++m_nBuilds;
        }
        pObj->Submit(pQueue);
        ++m_nSubmits;
    }
    if (m_nBuilds > 0)
        Upload();
}

void ParRenderer::Upload()
{
    IDynVbStack* pStack = ActiveStack();
    if (!pStack)
        return;
    VertexBuffer* pWhole = pStack->GetBuffer();
    if (!pWhole || pWhole->GetCount() == 0)
        return;
    // The upload reads from the copy, so it never asks for more vertices than the copy holds.
    const uint32_t n = std::min<uint32_t>(pWhole->GetCount(), static_cast<uint32_t>(m_Copies[m_nParity].size()));
    // On the device thread at once; built elsewhere, a copy of the vertices
    // waits in the deferred upload list, which the device thread carries
    // out at the next frame's begin, before that frame is drawn (the next
    // build writes the other stack and its own copy).
    const bool bNow = RenderDevice::IsDeviceThread();
    QueueVertexUpload(pWhole, 0, n, m_Copies[m_nParity].data(), 2, 1, bNow);
    // Stays set until EndFrame, so that the destructor knows an upload may still want to write
    // into a stack.
    m_bUploadQueued = m_bUploadQueued || !bNow;
    ++m_nUploads;
}

// Publishes the frame: the operations of each queued object take over what was built for them,
// under the frame lock, and the list is emptied for the next frame. An object listed twice commits
// the same state twice, which changes nothing.
void ParRenderer::EndFrame()
{
    std::lock_guard<std::mutex> lock(Particles::FrameLock());
    // The frame's begin drained the uploads of what is committed now.
    m_bUploadQueued = false;
    ++m_nCommits;
    for (auto& [pObj, pQueue] : m_Frame)
        for (auto& op : pObj->m_Ops)
            op->Commit();
    m_Frame.clear();
    if (m_Frame.capacity() < 3000)
        m_Frame.reserve(3000);
}

int ParRenderer::GetStats(int nFrames, char* szBuffer, size_t nSize)
{
    // Also guards the averages below against a division by zero.
    if (nFrames == 0 || !szBuffer || nSize == 0)
        return 0;
    const int nSim = g_SimulateParticles.m_nValue ? static_cast<int>(Particles::GetLiveCount()) : 0;
    const int n = std::snprintf(szBuffer, nSize, "ParSys( sim: %d, vis: %d )  Particles( sim: %d, vis: %d )\n", nSim,
                                static_cast<int>(m_nVisibleSystems / nFrames), -1,
                                static_cast<int>(m_nVisibleParticles / nFrames));
    // The totals start again after each report, so the averages cover only the frames since the
    // last one.
    m_nVisibleSystems = m_nVisibleParticles = 0;
    // snprintf returns the length the full text would have had, so a cut text reports the buffer
    // size, and an error reports 0.
    return n < 0 ? 0 : (static_cast<size_t>(n) >= nSize ? static_cast<int>(nSize) : n);
}

} // namespace ZAD
