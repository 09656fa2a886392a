/*
 * Keeps the drawn form of a game object in step with the object itself. GameRenderObj wraps an
 * inner render object (a mesh's, a particle system's, a trail's or a terrain decal's) which does
 * the drawing, and lends it transform, colours, fog values and material. UpdateBounds compares the
 * game object with what was last passed on, rebuilds or places the inner object where they differ,
 * and ends in FinishUpdate for opacity, fog, lights and pose; OnPreDraw then sets device and
 * shader state. Viewer position, fog, sun and frame counter are shared globals to be set before
 * the updates that read them. Render units are 100 world units.
 */
#include "ZAD/objects/reGameRenderObj.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/crLog.h"
#include "ZAD/mesh/reStateRenderData.h"
#include "ZAD/mesh/reVertexMesh.h"
#include "ZAD/scene/reDeferredLists.h"
#include "ZAD/scene/reEngineServices.h"
#include "ZAD/scene/reLights.h"
#include "ZAD/scene/reRenderObjGC.h"
#include "ZAD/shaders/reMaterial.h"
#include "ZAD/shaders/reShader.h"
#include "ZAD/shadows/reShadowBias.h"
#include "ZAD/terrain/trDecals.h"
#include "ZAD/terrain/trWater.h"
#include "ZAD/textures/reTexture.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZUB/core/crAlloc.h"

namespace ZAD {

// Gives the slope and offset of a line over height below the water surface: it reads 0.5 at fWater
// - fFirst and 0.625 at fWater - fSecond. With water 10, first 2 and second 6 the two points are 8
// and 4, the slope is -0.03125 and the offset 0.75; 8 x -0.03125 + 0.75 = 0.5.
void ComputeHeightFogCoefficients(float fWater, float fFirst, float fSecond, float out[2])
{
    // Equal distances would divide by zero below, so the second is moved one unit on.
    if (fSecond == fFirst)
        fSecond = fFirst + 1.0f;
    const float f0 = fWater - fFirst, f1 = fWater - fSecond;
    out[0] = -0.125f / (f0 - f1);
    out[1] = 0.625f - f1 * 0.125f / (f1 - f0);
}

// Sunlight on the slope relative to flat ground, which gives exactly 1. A slope turned straight to
// a sun 45 degrees high gives 1 / 0.707 = 1.41, one turned away from it gives 0.
float ComputeTerrainLightRatio(const gfx::Vec3& normal, const gfx::Vec3& reverseSun)
{
    const gfx::Vec3 n = gfx::Normalize(normal), l = gfx::Normalize(reverseSun);
    // With the sun at or under the horizon the division by l.z would blow up or change sign, so
    // the ground counts as flat. The negated test also catches a NaN.
    if (!(l.z > 1e-4f))
        return 1.0f;
    return std::max(0.0f, gfx::Dot(n, l)) / l.z;
}

// Picks an index into the loaded bump textures, or -1 when none are loaded. With type 0 the time
// runs through nFrames in nDuration; with another type t itself counts frames.
int ComputeObjectWaterBumpFrame(int32_t t, int nType, int nDuration, int nFrames, int nLoaded)
{
    if (nLoaded <= 0)
        return -1;
    int64_t n = t;
    if (nType == 0) {
        if (nDuration <= 0)
            return 0;
        const int64_t d = nDuration;
        // The double modulo brings negative times into range too: t = -250 with duration 1000 and
        // 20 frames wraps to 750 and gives frame 15. The 64-bit type keeps the product from
        // overflowing.
        n = ((int64_t(t) % d) + d) % d * nFrames / d;
    }
    // Fewer textures may be loaded than the animation has frames, so the frame wraps again: frame
    // 15 with 8 loaded shows number 7.
    return int(((n % nLoaded) + nLoaded) % nLoaded);
}

namespace {

gfx::Vec4 g_WindPhases[3];
gfx::Vec3 g_ViewerPosition{0.0f, 0.0f, 0.0f};
// The terrain callbacks may be unset; the code that uses them tests the one it needs first.
ObjectTerrainAccess g_TerrainAccess;
float g_fFogFirst = 0.0f, g_fFogSecond = 0.0f;
gfx::Vec3 g_ReverseSun{0.0f, 0.0f, 1.0f};
bool g_bRefreshFog = false;
// The objects' frame counter and the shadow-collection flag, both written
// and read on the thread that builds frames.
uint32_t g_nObjectFrame = 1;
bool g_bShadowCollection = false;
// Bit of m_nStatus that ReadStateBounds sets from the entity state and GetOptionalFlag reads.
constexpr uint32_t kStatusNoShadow = 0x1;

constexpr float kPi = 3.14159265f;

// The rotation of a row-vector matrix (its rows' scale removed) as a unit
// axis and an angle in radians (0 to pi).
void RotationToAxisAngle(const gfx::Mat4& m, gfx::Vec3& axis, float& fAngle)
{
    // Normalising the rows takes the scale out, which would otherwise distort both the trace and
    // the differences below. A zero row stays zero instead of dividing by its length.
    float r[3][3];
    for (int i = 0; i < 3; ++i) {
        const gfx::Vec3 row{m.m[i][0], m.m[i][1], m.m[i][2]};
        const float l = std::sqrt(gfx::Dot(row, row));
        for (int k = 0; k < 3; ++k)
            r[i][k] = l > 0.0f ? m.m[i][k] / l : 0.0f;
    }
    // The differences across the diagonal are the axis times twice the sine, and the trace gives
    // the cosine. Taking atan2 of both stays accurate near 0 and 180 degrees, where an arc cosine
    // alone would not.
    const gfx::Vec3 v{r[1][2] - r[2][1], r[2][0] - r[0][2], r[0][1] - r[1][0]};
    const float s2 = std::sqrt(gfx::Dot(v, v)), c = (r[0][0] + r[1][1] + r[2][2] - 1.0f) * 0.5f;
    fAngle = std::atan2(s2 * 0.5f, std::clamp(c, -1.0f, 1.0f));
    if (s2 > 1e-4f) {
        axis = v * (1.0f / s2);
        return;
    }
    if (c > 0.0f) {
        // No turn: any axis; the upright one.
        axis = gfx::Vec3{0.0f, 0.0f, 1.0f};
        fAngle = 0.0f;
        return;
    }
    // A half turn: the axis from the diagonal, signed by the largest term.
    gfx::Vec3 a{std::sqrt(std::max(0.0f, (r[0][0] + 1.0f) * 0.5f)), std::sqrt(std::max(0.0f, (r[1][1] + 1.0f) * 0.5f)),
                std::sqrt(std::max(0.0f, (r[2][2] + 1.0f) * 0.5f))};
    // At a half turn the matrix is 2aa^T - 1, so the diagonal gives only the sizes of the axis
    // terms. The largest is taken as positive and the others get their signs from their products
    // with it; the opposite axis would describe the same half turn.
    if (a.x >= a.y && a.x >= a.z) {
        a.y = std::copysign(a.y, r[0][1]);
        a.z = std::copysign(a.z, r[0][2]);
    } else if (a.y >= a.z) {
        a.x = std::copysign(a.x, r[0][1]);
        a.z = std::copysign(a.z, r[1][2]);
    } else {
        a.x = std::copysign(a.x, r[0][2]);
        a.y = std::copysign(a.y, r[1][2]);
    }
    axis = gfx::Normalize(a);
}

} // namespace

void SetObjectTerrainAccess(const ObjectTerrainAccess& access) { g_TerrainAccess = access; }

// Stores the scene values that UpdateHeightFog and UpdateTerrainLightRatio read later. The fog
// distances are in render units, like the water height they are set against. bRefreshFog makes
// objects that did not move recompute their fog too, which is needed when these values change.
void SetObjectFrameScene(float fFogFirst, float fFogSecond, const gfx::Vec3& reverseSun, bool bRefreshFog)
{
    g_fFogFirst = fFogFirst;
    g_fFogSecond = fFogSecond;
    g_ReverseSun = reverseSun;
    g_bRefreshFog = bRefreshFog;
}

ZUB::Point GetObjectRenderPos(ZOK::GameObject& o) { return o.GetVisualPos(o.GetTime()); }

// Builds the matrix straight from the game object, without using its own render object. An object
// attached to a bone takes spot, bone and parent world, provided the parent has a render object
// and the bone is found; otherwise its own axis, angle and position are used. Scale is not
// included in that second case.
void GetObjectWorldMatrix(ZOK::GameObject& o, gfx::Mat4& out)
{
    ZOK::GameObject* pParent = o.GetParent();
    if (pParent && o.IsBoneAttached()) {
        auto* pParentObj = static_cast<IRenderObj*>(pParent->GetRenderObj());
        const ZOK::Entity* pEntity = pParent->GetEntity();
        const ZOK::Entity::Spot* pSpot = pEntity ? pEntity->GetSpot(o.GetAttachSpot()) : nullptr;
        const int32_t nBone =
            pParentObj && pSpot && *pSpot->m_Bone.c_str() ? pParentObj->FindBone(pSpot->m_Bone.c_str()) : -1;
        if (nBone >= 0) {
            gfx::Mat4 spot, bone;
            std::memcpy(spot.m, pSpot->m_Matrix, sizeof spot.m);
            pParentObj->GetBoneMatrix(nBone, bone);
            out = gfx::Multiply(gfx::Multiply(spot, bone), pParentObj->m_World);
            return;
        }
    }
    const ZUB::Point a = o.GetAxis();
    const gfx::Vec3 axis{float(a.x) / 4096.0f, float(a.y) / 4096.0f, float(a.z) / 4096.0f};
    const float fAngle = float(o.GetAngle() / 60) * kPi / 180.0f;
    // A zero axis has no direction to turn about, so it yields no rotation.
    out = gfx::Dot(axis, axis) > 0.0f ? gfx::RotationAxis(axis, fAngle) : gfx::Mat4::Identity();
    const ZUB::Point p = GetObjectRenderPos(o);
    // World units become render units here: 250 gives 2.5. With row vectors the translation lies
    // in the fourth row.
    out.m[3][0] = float(p.x) * 0.01f;
    out.m[3][1] = float(p.y) * 0.01f;
    out.m[3][2] = p.HasZ() ? float(p.z) * 0.01f : 0.0f;
}

// One vector holding sine and cosine of the phase, scaled by the two coefficients, which are given
// in thousandths. Time 1000 with period value 2 gives a phase of 2 radians; a coefficient of 500
// counts as 0.5 before the division by 4096.
gfx::Vec4 ComputeWindPhase(double fTime, int nPeriod, int nCoefX, int nCoefY)
{
    // Computed in double: the product of a long running time and the period would lose its
    // fraction in a float and make the wind jump.
    const double fPhase = fTime * double(nPeriod) * 0.001;
    const float s = float(std::sin(fPhase)) / 4096.0f, c = float(std::cos(fPhase)) / 4096.0f;
    const float x = float(nCoefX) * 0.001f, y = float(nCoefY) * 0.001f;
    return gfx::Vec4{x * s, x * c, y * c, -y * s};
}

// The order of the slots is fixed by the material's wind kind: 1 grass, 2 trees, 3 water, read
// back by GetWindPhase as kind - 1.
void UpdateWindPhases(int32_t nTime)
{
    g_WindPhases[0] = ComputeWindPhase(nTime, g_GrassWindPeriod.m_nValue, g_GrassWindCoefX.m_nValue,
                                       g_GrassWindCoefY.m_nValue);
    g_WindPhases[1] = ComputeWindPhase(nTime, g_TreeWindPeriod.m_nValue, g_TreeWindCoefX.m_nValue,
                                       g_TreeWindCoefY.m_nValue);
    g_WindPhases[2] = ComputeWindPhase(nTime, g_WaterWindPeriod.m_nValue, g_WaterWindCoefX.m_nValue,
                                       g_WaterWindCoefY.m_nValue);
}

gfx::Vec4 GetWindPhase(int nKind) { return nKind >= 1 && nKind <= 3 ? g_WindPhases[nKind - 1] : gfx::Vec4(); }

void SetObjectViewerPosition(const gfx::Vec3& eye) { g_ViewerPosition = eye; }
// Must run once for a new frame, before its objects update. UpdateBounds and UpdatePose compare
// their stored frame with this counter to tell work already done from work still due.
void BeginObjectFrame() { ++g_nObjectFrame; }
void SetObjectShadowCollection(bool bCollecting) { g_bShadowCollection = bCollecting; }
const gfx::Vec3& GetObjectViewerPosition() { return g_ViewerPosition; }

namespace {

// The material define word's RT_SHADOWMAP bit: the caster variant the
// shadow queue draws with.
constexpr uint32_t kShadowMapDefine = 0x10000000u;

ParticleRenderObjMaker s_pfnParticleMaker = nullptr;
// Held as a plain pointer and not owned here. Objects constructed while it is null are not
// registered with it.
RenderObjGC* s_pCollector = nullptr;

// What a detached inner object draws with in place of its former owner's
// values.
const gfx::Vec4 kNeutralColor{1.0f, 1.0f, 1.0f, 1.0f};
const gfx::Vec4 kNeutralModifier{1.0f, 1.0f, 1.0f, 1.0f};
const gfx::Vec4 kNeutralMisc{0.0f, 0.0f, 1.0f, 1.0f};
ParticleRenderObjMaker s_pfnTrailMaker = nullptr;

// Red sits in bits 16 to 23, green in 8 to 15, blue in 0 to 7; the top byte is ignored and w is 1.
// 0xFF8000 gives (1, 0.502, 0, 1).
gfx::Vec4 ColorOf(uint32_t c)
{
    return {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f, 1.0f};
}

} // namespace

GameRenderObj::GameRenderObj(ZOK::GameObject* pObject, int32_t nTime) : m_pObject(pObject), m_nTime(nTime)
{
    if (pObject) {
        m_nClassColor = pObject->GetColor();
        m_nColorModifier = pObject->GetVisualColorModifier(pObject->GetTime()) & 0xFFFFFFu;
    }
    m_Color = ColorOf(m_nClassColor);
    m_ColorModifier = ColorOf(m_nColorModifier);
    // The modifier's bytes are percentages, unlike the class colour's: 100 must become 1.0, and
    // 100 / 255 x 255 / 100 does that. SetColorModifier applies the same factor as 2.55.
    m_ColorModifier.x *= 255.0f / 100.0f;
    m_ColorModifier.y *= 255.0f / 100.0f;
    m_ColorModifier.z *= 255.0f / 100.0f;
    m_ColorModifier.w = 1.0f;
    m_Transform.SetPosition(gfx::Vec3{0.0f, 0.0f, 0.0f});
    RebuildWorldMatrix();
    // The visual class decides what is drawn: 0 an entity's state, 1 particles, 2 a trail, 3 a
    // code renderable. Only class 0 sets m_pEntity, so the state, material and level-of-detail
    // work, which tests that pointer, passes the others by.
    if (pObject && pObject->GetVisualClass() == 0) {
        m_pEntity = pObject->GetEntity();
        ChangeState(pObject->GetState());
    } else if (pObject && pObject->GetVisualClass() == 1 && s_pfnParticleMaker) {
        // Particles draw with their own states and parameters: the inner
        // object is only placed.
        m_pInner = s_pfnParticleMaker(pObject);
        PlaceInner();
    } else if (pObject && pObject->GetVisualClass() == 2 && s_pfnTrailMaker) {
        // A trail's vertices are in world space; its time drives its
        // sampling.
        m_pInner = s_pfnTrailMaker(pObject);
    }
    if (pObject && pObject->GetVisualClass() == 3)
        m_pCodeRenderable.reset(ICodeRenderable::CreateForObject(pObject));
    if (g_HeightFog.m_nValue && m_pObject)
        UpdateHeightFog();
    // Counted as taken by the frame before this one, so the collector's
    // idle count starts now.
    m_nLastViewFrame = int32_t(GetFrameNumber()) - 1;
    // The collector deletes it once no view took it for a while.
    if (pObject && s_pCollector && !(pObject->GetFlags() & ZOK::gofAlwaysRenderable))
        s_pCollector->Register(pObject, this);
}

// Translates the object's user data words 0 to 7 into a light. The order of the words is the
// storage format, so it must match whatever fills them. The position stays in world units, with
// height 0 when the object has none.
void ReadObjectLight(ZOK::GameObject& o, LightSource& out)
{
    const auto word = [&o](int i) { return uint32_t(o.GetUserDataEx(i)); };
    out.m_nColor1 = word(0);
    out.m_nColor2 = word(1);
    out.m_nInnerRadius = word(2);
    out.m_nOuterRadius = word(3);
    out.m_nIntensity = word(4);
    out.m_nMode = word(5);
    out.m_nStartFrame = int32_t(word(6));
    out.m_nEndFrame = int32_t(word(7));
    const uint32_t nEnum = o.GetEnumFlags();
    // Templates are excluded even when flagged visible, so they shed no light.
    out.m_bVisible = (nEnum & ZOK::efVisible) && !(nEnum & ZOK::efTemplate);
    out.m_bUsesGameTime = !(o.GetFlags() & ZOK::gofRealTimeAnim);
    const ZUB::Point p = o.GetVisualPos(o.GetTime());
    out.m_Pos[0] = p.x;
    out.m_Pos[1] = p.y;
    out.m_Pos[2] = p.HasZ() ? p.z : 0;
}

// The owner pointer comes back as const void* and is cast straight to GameRenderObj, so a light
// drawn from this source must have been allocated with exactly that type as owner. Returning false
// tells the lights that there is no object to read.
void InstallObjectLightSource()
{
    Lights::SetSourceFunction([](const void* pOwner, LightSource& out) {
        ZOK::GameObject* o = pOwner ? static_cast<const GameRenderObj*>(pOwner)->GetGameObject() : nullptr;
        if (!o)
            return false;
        ReadObjectLight(*o, out);
        return true;
    });
}

void SetGameRenderObjCollector(RenderObjGC* pCollector) { s_pCollector = pCollector; }
RenderObjGC* GetGameRenderObjCollector() { return s_pCollector; }

void SetParticleRenderObjMaker(ParticleRenderObjMaker pfn) { s_pfnParticleMaker = pfn; }
void SetTrailRenderObjMaker(ParticleRenderObjMaker pfn) { s_pfnTrailMaker = pfn; }

// Needs m_pEntity. Converts the state's bounds to render units and notes whether they are usable:
// a sphere needs a positive radius, a box two different corners. GetBoundingSphere and GetLocalBox
// fall back to the inner object when the flag is false.
void GameRenderObj::ReadStateBounds(int nState)
{
    ZUB::Point centre, boxMin, boxMax;
    int nRadius = 0;
    const ZOK::Entity::State* pState = m_pEntity->GetStateBSphere(nState, centre, nRadius);
    m_pEntity->GetStateBoundingBox(nState, boxMin, boxMax);
    m_bStateSphere = pState && nRadius > 0;
    m_bStateBox = pState && !(boxMin == boxMax);
    const float aSphere[4] = {centre.x * 0.01f, centre.y * 0.01f, centre.z * 0.01f, nRadius * 0.01f};
    const float aBox[6] = {boxMin.x * 0.01f, boxMin.y * 0.01f, boxMin.z * 0.01f,
                           boxMax.x * 0.01f, boxMax.y * 0.01f, boxMax.z * 0.01f};
    std::copy(aSphere, aSphere + 4, m_StateSphere);
    std::copy(aBox, aBox + 6, m_StateBox);
    m_nStatus = pState && (pState->m_nFlags & ZOK::kStateNoShadow) ? (m_nStatus | kStatusNoShadow)
                                                                     : (m_nStatus & ~kStatusNoShadow);
}

// Switches to the drawing of state n: a terrain decal, a mesh, or nothing when there is no render
// data or no level of detail. An old state of -1 marks a new object, which picks its level by
// distance and starts its channels afresh.
void GameRenderObj::ChangeState(int n)
{
    const int nOld = m_nState;
    m_nState = n;
    if (!m_pEntity)
        return;
    ReadStateBounds(n);
    // A decal state is drawn by a terrain decal, built from the terrain
    // when the object is next placed.
    if (m_pEntity->IsStateTerrainDecal(n)) {
        DropInner();
        // With m_pMesh cleared, a later mesh state compares as different and builds a new inner
        // object; otherwise it would take the decal for the mesh's own.
        m_pMesh = nullptr;
        m_pInner = CreateTerrainDecal(m_pObject, *m_pEntity, n);
        SetUpInner();
        // Makes the next UpdateBounds build the decal even if the object has not moved.
        m_bDecalBuilt = false;
        return;
    }
    StateRenderData* p = GetStateRenderData(*m_pEntity, n, true);
    if (!p) {
        ZUB_LOG_ERROR(g_dcZAD, "Failed GetStateRenderData for entity %s, state %s (%d)", m_pEntity->GetName().c_str(),
                      ZOK::GetStateName(n), n);
        DropInner();
        m_pMesh = nullptr;
        return;
    }
    if (p->m_Lods.empty()) {
        DropInner();
        m_pMesh = nullptr;
        return;
    }
    if (nOld == -1 && g_UseObjectLOD.m_nValue && p->m_Lods.size() > 1 && m_pObject)
        m_nLod = ChooseInitialLod(*p, LodDistance(*m_pObject));
    // The level carries over from the old state, and the new state may have fewer rows: level 3
    // becomes 1 when only two exist.
    m_nLod = std::clamp(m_nLod, 0, int(p->m_Lods.size()) - 1);
    const ZUB::RCPtr<IMesh>& pMesh = p->m_Lods[size_t(m_nLod)].m_pMesh;
    // States that share a mesh keep the inner object, which saves building it and passing its
    // parameters again.
    if (nOld == -1 || pMesh != m_pMesh) {
        SetMesh(pMesh);
        ApplyMaterial();
    }
    m_bAnimEnabled = p->m_pAnim != nullptr;
    // A new object starts every channel it plays; later changes pass what
    // the object's masks say changed.
    UpdateAnimChannels(nOld == -1);
    // A vertex-animated mesh plays it from the channel's start.
    if (m_pInner && m_pInner->GetTypeId() == kRoVertexMesh && p->m_pAnim) {
        const ZOK::AnimChannel* pChannel = m_pObject ? m_pObject->GetChannel(0) : nullptr;
        static_cast<VertexMeshRenderObj*>(m_pInner)->StartAnim(p->m_pAnim.Get(), m_nTime,
                                                               pChannel ? pChannel->m_nStart : m_nTime);
    }
}

// Hands the object's animation channels to the inner object. Forced, it starts the channels that
// play; otherwise it follows the two bit masks. With restarted 0001 and changed 0100, channels 0
// and 2 are passed on and only channel 0 restarts.
void GameRenderObj::UpdateAnimChannels(bool bForce)
{
    if (!m_pInner || !m_bAnimEnabled || !m_pObject || !m_pEntity)
        return;
    ZOK::GameObject& o = *m_pObject;
    // Both speeds are percentages: 50 for the object and 200 for the state give 100. The pose is
    // marked stale only when the product changes.
    const int32_t nSpeed = o.GetAnimSpeedModifier() * m_pEntity->GetStateAnimSpeedModifier(m_nState) / 100;
    m_pInner->SetAnimSpeed(nSpeed);
    if (nSpeed != m_nPassedAnimSpeed) {
        m_nPassedAnimSpeed = nSpeed;
        m_bPosed = false;
    }
    // The inner object's clock must be current before the channels are passed, since they are set
    // relative to m_nTime.
    m_pInner->SetTime(m_nTime);
    uint8_t nRestarted = 0, nChanged = 0;
    o.TakeChannelMasks(nRestarted, nChanged);
    const int32_t nCrossfade = std::max<int32_t>(0, g_ObjAnimDefaultCrossfadeTime.m_nValue);
    for (int k = 0; k < ZOK::kAnimChannels; ++k) {
        const ZOK::AnimChannel* c = o.GetChannel(k);
        const bool bPlaying = c && c->m_nState != -1;
        const bool bUpdate = bForce ? bPlaying : ((nRestarted | nChanged) >> k & 1) != 0;
        const bool bRestart = bForce ? bPlaying : (nRestarted >> k & 1) != 0;
        if (!bUpdate)
            continue;
        // A channel that stopped is passed with a null animation, so the inner object learns that
        // it ended.
        IRenderAnim* pAnim = nullptr;
        if (bPlaying)
            if (StateRenderData* p = GetStateRenderData(*m_pEntity, c->m_nState, true))
                pAnim = p->m_pAnim.Get();
        m_pInner->SetSkeletalAnim(k, c, pAnim, m_nTime, nCrossfade, bRestart);
        m_bPosed = false;
    }
}

// Chooses the material by the object's material name, from the list of the current level of
// detail, and adds the texture override if there is one. It returns early, leaving the current
// material, when there is no inner object or no list.
void GameRenderObj::ApplyMaterial()
{
    // Noted before the early returns, so UpdateBounds does not see a difference and call again at
    // the next update when nothing could be applied.
    m_MaterialId = m_pObject ? m_pObject->GetMaterialID() : ZUB::InternedStr("");
    if (!m_pEntity || !m_pInner)
        return;
    StateRenderData* p = GetStateRenderData(*m_pEntity, m_nState, true);
    if (!p || p->m_Lods.empty())
        return;
    const auto& materials = p->m_Lods[size_t(std::clamp(m_nLod, 0, int(p->m_Lods.size()) - 1))].m_Materials;
    if (materials.empty())
        return;
    // The first entry is the fallback for a name that no entry carries.
    const StateRenderData::MaterialEntry* pEntry = &materials[0];
    for (const auto& m : materials)
        if (m.m_Name == m_MaterialId) {
            pEntry = &m;
            break;
        }
    Material* pMaterial = pEntry->m_pMaterial.Get();
    const uint32_t nFrame = GetFrameNumber();
    // A replaced private copy is kept while fewer than two frames have passed: one retired in
    // frame 10 goes at the first call from frame 12 on. The unsigned difference stays right when
    // the frame counter wraps.
    std::erase_if(m_RetiredMaterials, [nFrame](const auto& r) { return nFrame - r.second >= 2; });
    if (m_pPrivateMaterial)
        m_RetiredMaterials.emplace_back(m_pPrivateMaterial, nFrame);
    // The operations switch before the old private copy goes.
    if (m_nOverrideTexture == -1 || !pMaterial) {
        // Without a material to switch to the operations keep theirs.
        if (pMaterial) {
            SetMaterial(pMaterial);
            m_pPrivateMaterial = nullptr;
        }
        m_TcDiff = gfx::Vec4{0.0f, 0.0f, 0.0f, 0.0f};
    } else {
        // A copy of its own wearing the override (the copy borrows the
        // texture handles: it releases none of them).
        ZUB::RCPtr<Material> pCopy(new Material(*pMaterial));
        pCopy->SetDiffuseTexture(m_nOverrideTexture);
        SetMaterial(pCopy.Get());
        m_pPrivateMaterial = pCopy;
        // Offsets and scale arrive in thousandths: x 250 and scale 1500 become 0.25 and 1.5.
        m_TcDiff = gfx::Vec4{float(m_nOverrideX) * 0.001f, float(m_nOverrideY) * 0.001f, m_TcDiff.z,
                             float(m_nOverrideScale) * 0.001f};
    }
    // The operations keep the address of m_TcDiff, not its value, so later changes to the member
    // reach them without another call. Parameters are resolved again because the material has
    // changed.
    m_pInner->AddOpsParam("tcDiff", 1, &m_TcDiff);
    m_pInner->ResolveAllPassParams();
}

// Only records the override; the dirty flag makes the next UpdateBounds apply it. A texture of -1
// takes the override off.
void GameRenderObj::SetTextureOverride(int32_t nTexture, int32_t nX, int32_t nY, int32_t nScale)
{
    m_nOverrideTexture = nTexture;
    m_nOverrideX = nX;
    m_nOverrideY = nY;
    m_nOverrideScale = nScale;
    m_bOverrideDirty = true;
}

// The last row that starts at or before the distance wins: with rows at 0, 20 and 60 a distance of
// 35 gives row 1. Row 0 also serves a distance below the first start, so the result is a valid
// index for a list that is not empty.
int GameRenderObj::ChooseInitialLod(const StateRenderData& data, float fDistance)
{
    int n = 0;
    for (size_t i = 0; i < data.m_Lods.size(); ++i)
        if (float(data.m_Lods[i].m_nStartDistance) <= fDistance)
            n = int(i);
    return n;
}

// Tells whether the neighbouring row should take over. Going to the next row needs the distance to
// pass its start by the tolerance, going back only to fall under the current start. With a start
// of 20 and tolerance 5, the change comes above 25 and is undone below 20, so an object moving
// about in between does not flip.
bool GameRenderObj::IsLodChangeDue(const StateRenderData& data, int nLod, float fDistance)
{
    const int nRows = int(data.m_Lods.size());
    if (nLod < 0 || nLod >= nRows)
        return false;
    const StateRenderData::LodRow& row = data.m_Lods[size_t(nLod)];
    if (nLod + 1 < nRows) {
        // The caps overrule distance: a row below the minimum cap is left for the next at once,
        // and the second test does not return to such a row. A next row above the maximum cap is
        // not entered.
        const StateRenderData::LodRow& next = data.m_Lods[size_t(nLod + 1)];
        if (next.m_nCap <= g_ObjectLODCapMax.m_nValue &&
            (fDistance > float(next.m_nStartDistance + g_LODToleranceObjects.m_nValue) ||
             row.m_nCap < g_ObjectLODCapMin.m_nValue))
            return true;
    }
    if (nLod > 0) {
        const StateRenderData::LodRow& previous = data.m_Lods[size_t(nLod - 1)];
        if (previous.m_nCap >= g_ObjectLODCapMin.m_nValue && fDistance < float(row.m_nStartDistance))
            return true;
    }
    return false;
}

// Distance to the viewer in render units, divided by the modifier and the object's scale, so
// larger objects keep their detailed mesh farther out. Modifier 100 and scale 200 give a divisor
// of 2: 50 units count as 25.
float GameRenderObj::LodDistance(const ZOK::GameObject& o) const
{
    ZOK::GameObject& object = const_cast<ZOK::GameObject&>(o);
    const ZUB::Vec3F p = object.GetVisualPosPrecise(object.GetTime());
    const gfx::Vec3 d = gfx::Vec3{p.x, p.y, p.z} - g_ViewerPosition;
    const float fDivisor = g_LODDistanceModifier.m_fValue * float(o.GetWorldScale()) * 0.0001f;
    const float fLength = std::sqrt(gfx::Dot(d, d));
    // A modifier or scale of zero would divide by zero, so the plain distance is used.
    return fDivisor > 0.0f ? fLength / fDivisor : fLength;
}

// A change only marks the object: the views make its render object anew,
// which then starts at the row due. A terrain decal has no levels: its
// state names a material, not meshes, and has no mesh data to build.
void GameRenderObj::CheckLod(ZOK::GameObject& o)
{
    if (m_pInner->GetTypeId() == kRoTerrainDecal)
        return;
    StateRenderData* p = GetStateRenderData(*m_pEntity, m_nState, true);
    if (p && p->m_Lods.size() > 1 && IsLodChangeDue(*p, m_nLod, LodDistance(o)))
        o.SetFlags(ZOK::kGofWantsRenderObj);
}

// Finds the parent's bone for the object's spot, or returns -1. If the parent is waiting to be
// recreated, the failure may pass and is tried again at the next update; otherwise the object's
// bone attachment is cleared, which also keeps the error from being logged at each update.
int32_t GameRenderObj::FindAttachBone(ZOK::GameObject& o, ZOK::GameObject& parent)
{
    IRenderObj* pParentObj = static_cast<IRenderObj*>(parent.GetRenderObj());
    const ZOK::Entity* pEntity = parent.GetEntity();
    if (!pParentObj || !pEntity)
        return -1;
    const ZOK::Entity::Spot* pSpot = pEntity->GetSpot(o.GetAttachSpot());
    const char* szBone = pSpot ? pSpot->m_Bone.c_str() : "";
    const int32_t nBone = *szBone ? pParentObj->FindBone(szBone) : -1;
    if (nBone < 0 && !IsQueuedForRecreation(&parent)) {
        o.SetBoneAttached(false);
        ZUB_LOG_ERROR(g_dcZAD, "Spot '%s' for '%s'(state: '%s') can't find bone '%s' in the mesh '%s'!",
                      pSpot ? pSpot->m_Name.c_str() : "", pEntity->GetName().c_str(),
                      ZOK::GetStateName(parent.GetState()), szBone, pEntity->GetName().c_str());
    }
    return nBone;
}

// Places the object relative to its parent. False means there is no usable parent render object or
// bone yet, and the transform stays as it was. Matrices apply from left to right, so own scale and
// rotation are multiplied in front of the spot matrix.
bool GameRenderObj::PlaceAttached(ZOK::GameObject& o, ZOK::GameObject& parent, int32_t t)
{
    IRenderObj* pParentObj = static_cast<IRenderObj*>(parent.GetRenderObj());
    if (!pParentObj)
        return false;
    const int nSpot = o.GetAttachSpot();
    // The bone index is cached, since finding it means a lookup by name. It belongs to one spot,
    // so another spot discards it.
    if (nSpot != m_nLastAttachSpot) {
        m_nLastAttachSpot = nSpot;
        m_nAttachBone = -1;
    }
    const ZOK::Entity* pEntity = parent.GetEntity();
    const ZOK::Entity::Spot* pSpot = pEntity ? pEntity->GetSpot(nSpot) : nullptr;
    gfx::Mat4 m = gfx::Mat4::Identity();
    if (pSpot)
        std::memcpy(m.m, pSpot->m_Matrix, sizeof m.m);
    // Row vectors: the spot, then the bone, then the parent's world.
    if (o.IsBoneAttached()) {
        if (m_nAttachBone < 0)
            m_nAttachBone = FindAttachBone(o, parent);
        if (m_nAttachBone < 0)
            return false;
        gfx::Mat4 bone;
        pParentObj->GetBoneMatrix(m_nAttachBone, bone);
        m = gfx::Multiply(gfx::Multiply(m, bone), pParentObj->m_World);
    } else {
        m = gfx::Multiply(m, pParentObj->m_World);
        // The object's own height (it may stand on the ground).
        if (!parent.IsBoneAttached())
            m.m[3][2] = o.GetVisualPosPrecise(t).z;
    }
    // Angles are in minutes of arc: 5400 is 90 degrees, and times this factor 1.5708 radians.
    constexpr float kArcMinutes = 3.14159265f / (60.0f * 180.0f);
    // With a locked orientation the parent's turn is already in its world matrix, so only the
    // difference between the two angles is added; the sum is the object's own heading.
    if (o.GetFlags() & ZOK::gofLockedOrientation) {
        const float fAngle = float(o.GetVisualAngle(t) - parent.GetVisualAngle(t)) * kArcMinutes;
        m = gfx::Multiply(gfx::RotationZ(fAngle), m);
    } else if (const int32_t nAngle = o.GetInterpolatedAngle(t)) {
        const ZUB::Point a = o.GetInterpolatedAxis(t);
        const gfx::Vec3 axis{float(a.x), float(a.y), float(a.z)};
        // A zero axis cannot be normalised, so the turn is skipped.
        if (gfx::Dot(axis, axis) > 0.0f)
            m = gfx::Multiply(gfx::RotationAxis(gfx::Normalize(axis), float(nAngle) * kArcMinutes), m);
    }
    const int32_t nScale = o.GetWorldScale();
    if (nScale != 100) {
        const float f = float(nScale) * 0.01f;
        m = gfx::Multiply(gfx::Scaling(f, f, f), m);
    }
    m_Transform.FromMatrix(m);
    PlaceInner();
    return true;
}

GameRenderObj::~GameRenderObj()
{
    // The light source function reads this object through its owner pointer, so the light must be
    // released before the object is gone.
    if (m_nOwnLight != -1)
        Lights::Release(m_nOwnLight);
    if (s_pCollector)
        s_pCollector->Unlink(this);
    // An inner object filed in the terrain's patch tree lives on there; the
    // collector then owns it.
    if (m_pInner && m_pInner->GetLodIndex() != -1) {
        IRenderObj* pInner = DetachInner();
        if (s_pCollector)
            s_pCollector->RegisterRenderObj(pInner);
    }
    DropInner();
}

// Gives up the inner object so that it can outlive this one. Its operations hold addresses of this
// object's members, so the colour, modifier and misc parameters are pointed at constants that
// last, and the link back to this object is cut. The caller becomes the owner of the result, which
// may be null.
IRenderObj* GameRenderObj::DetachInner()
{
    IRenderObj* pInner = m_pInner;
    if (!pInner)
        return nullptr;
    pInner->SetOpsShaderData(nullptr);
    static const ZUB::InternedStr s_Color("Color"), s_Modifier("ColorModifier"), s_Misc("MiscInstancedParams");
    for (uint32_t i = 0; i < pInner->GetRenderOpCount(); ++i) {
        IRenderOp* pOp = pInner->GetRenderOp(i);
        for (uint32_t k = 0; pOp && k < pOp->m_nParams; ++k) {
            OpShaderParam& param = pOp->m_Params[k];
            if (param.m_Name == s_Color)
                param.m_pValue = &kNeutralColor;
            else if (param.m_Name == s_Modifier)
                param.m_pValue = &kNeutralModifier;
            else if (param.m_Name == s_Misc)
                param.m_pValue = &kNeutralMisc;
        }
    }
    m_pInner = nullptr;
    m_pMesh = nullptr;
    return pInner;
}

// Ends this object's ownership of the inner one, either at once or through the deferred release.
// m_pMesh is left alone, so callers that end without a mesh clear it themselves.
void GameRenderObj::DropInner()
{
    // Whatever comes next is posed anew.
    m_bPosed = false;
    if (!m_pInner)
        return;
    // A queue may still hold the inner object's operations, and with a
    // threaded renderer the deferred lists may still hold its material,
    // shader-flag or world-matrix entries (a fresh object off the device
    // thread defers its material): the device thread's drain releases it
    // after those entries.
    if (m_pInner->m_nQueued.load() > 0 || g_RenderMT.m_nValue)
        DeferRelease(m_pInner);
    else
        delete m_pInner;
    m_pInner = nullptr;
}

// Connects a fresh inner object. The parameters are passed as addresses of members, so later
// colour and fog changes need no new call, but the inner object must be dropped or detached before
// this one dies. They are added before being resolved, since resolving works on the list as it
// stands.
void GameRenderObj::SetUpInner()
{
    if (!m_pInner)
        return;
    m_pInner->AddOpsParam("ColorModifier", 1, &m_ColorModifier);
    m_pInner->AddOpsParam("Color", 1, &m_Color);
    m_pInner->AddOpsParam("MiscInstancedParams", 1, &m_Misc);
    m_pInner->ResolveAllPassParams();
    CopyGameFlags();
    m_pInner->SetOpsShaderData(this);
    PlaceInner();
}

// Copies the transform to the inner object and derives both world matrices, then the bounds, then
// the squared radius from them. The order matters, because the later steps read what the earlier
// ones wrote.
void GameRenderObj::PlaceInner()
{
    UpdateWorldMatrix();
    if (!m_pInner)
        return;
    m_pInner->m_Transform = m_Transform;
    m_pInner->UpdateWorldMatrix();
    // The base class version is named on purpose: the override in this class is the whole
    // per-frame update, which calls PlaceInner again and, without a game object, would recurse
    // without end.
    IRenderObj::UpdateBounds();
    const float r = m_Sphere[3];
    m_pInner->SetOpsSquaredRadius(r * r);
}

// The old inner object goes even when the new mesh is null or yields no render object. m_pInner
// may therefore be null afterwards, and the other methods test for it.
void GameRenderObj::SetMesh(const ZUB::RCPtr<IMesh>& pMesh)
{
    DropInner();
    m_pMesh = pMesh;
    if (!pMesh)
        return;
    m_pInner = pMesh->CreateRenderObj();
    if (!m_pInner)
        return;
    m_pInner->SetMesh(pMesh);
    SetUpInner();
}

// The game object's flag word, here and in the inner object (which keeps
// it when it is filed in the patch tree on its own).
void GameRenderObj::CopyGameFlags()
{
    if (m_pObject)
        m_nGameFlags = m_pObject->GetFlags();
    if (m_pInner)
        m_pInner->m_nGameFlags = m_nGameFlags;
}

// Flags and channels go first: the pose taken at the end depends on the channels and on the inner
// object's clock.
void GameRenderObj::SetTime(int32_t nTimeMs)
{
    CopyGameFlags();
    m_nTime = nTimeMs;
    UpdateAnimChannels(false);
    if (m_pInner) {
        m_pInner->SetTime(nTimeMs);
        // The pose of the frame being built (skinned meshes; nothing for
        // the others): the frame's other views find it taken.
        UpdatePose();
    }
}

// Null leaves the current material in place. The flags kept here add the water bit when any
// submaterial has it, so an object counts as water even if only a part of it is.
void GameRenderObj::SetMaterial(Material* pMaterial)
{
    if (!pMaterial)
        return;
    if (m_pInner)
        m_pInner->SetMaterial(pMaterial);
    m_nMaterialFlags = pMaterial->GetFlags();
    for (int i = 0; i < pMaterial->GetSubMaterialCount(); ++i)
        if (pMaterial->GetSubMaterial(i).GetFlags() & kMfWater)
            m_nMaterialFlags |= kMfWater;
    if (m_pInner)
        m_pInner->ResolveAllPassParams();
}

bool GameRenderObj::AddToQueue(IRenderQueue* pQueue) { return m_pInner && m_pInner->AddToQueue(pQueue); }

// Compares the game object with the values last passed on and applies the differences: state
// first, since it may replace the inner object, then colours and material, then the placement.
// Without a game object it only places what it has.
void GameRenderObj::UpdateBounds()
{
    if (!m_pObject) {
        PlaceInner();
        RefreshDrawOpacity();
        return;
    }
    // The shadow view collects objects the main view of this frame has
    // updated already: their update stands.
    if (m_nUpdateFrame == g_nObjectFrame && g_bShadowCollection)
        return;
    m_nUpdateFrame = g_nObjectFrame;
    ZOK::GameObject& o = *m_pObject;
    const int32_t t = o.GetTime();
    bool bChanged = false;
    // A light-carrying object takes its light at its first update; the
    // lights' own update follows it from then on.
    if (m_nOwnLight == -1 && (o.GetClassFlags() & ZOK::cfPointLight)) {
        // The source function must be in place before a light is allocated that depends on it.
        // Setting it again for the next light-carrying object installs the same function.
        InstallObjectLightSource();
        m_nOwnLight = Lights::Allocate(this);
    }
    if (m_pEntity && o.GetState() != m_nState) {
        ChangeState(o.GetState());
        bChanged = true;
    }
    // The modifier at the object's time: a fade set over a duration shows
    // its way there, not its end at once.
    const uint32_t nModifier = o.GetVisualColorModifier(t) & 0xFFFFFFu;
    if (nModifier != m_nColorModifier)
        SetColorModifier(nModifier);
    if (o.GetColor() != m_nClassColor)
        SetClassColor(o.GetColor());
    if (m_pEntity && (o.GetMaterialID() != m_MaterialId || m_bOverrideDirty)) {
        m_bOverrideDirty = false;
        ApplyMaterial();
    }
    if (m_pInner && m_pEntity && g_UseObjectLOD.m_nValue)
        CheckLod(o);
    ZOK::GameObject* pParent = o.GetParent();
    if (m_pInner && pParent && m_pInner->GetTypeId() != kRoTerrainDecal) {
        // If the parent is not ready, the rest of the update is left out and the object keeps its
        // last placement until a later one succeeds.
        if (!PlaceAttached(o, *pParent, t))
            return;
        // An attached object moves with its parent without any change of its own, so it is treated
        // as changed and moved.
        FinishUpdate(true, true);
        return;
    }
    // Already in render units (100 world units).
    const ZUB::Vec3F p = o.GetVisualPosPrecise(t);
    const gfx::Vec3 pos{p.x, p.y, p.z};
    const bool bMoved = !(pos == m_Transform.m_Pos);
    if (bMoved) {
        m_Transform.SetPosition(pos);
        bChanged = true;
        // Terrain-shaded materials darken with the ground's slope to the sun.
        if (m_nMaterialFlags & kMfTerrainShaded)
            UpdateTerrainLightRatio();
    }
    // The mirror is part of the rotation built here, so a change of it
    // shows as a changed rotation.
    m_bMirrored = o.IsMirrored();
    const ZUB::Point axis = o.GetAxis();
    const float fAngle = float(o.GetVisualAngle(t)) / 60.0f * 3.14159265f / 180.0f;
    gfx::Mat4 rot = gfx::RotationAxis(gfx::Vec3{axis.x * 0.01f, axis.y * 0.01f, axis.z * 0.01f}, fAngle);
    // Negating the second row mirrors the mesh, which also reverses the winding of its triangles;
    // CullModeFor and the shadow branch of OnPreDraw make up for that.
    if (m_bMirrored)
        for (int k = 0; k < 3; ++k)
            rot.m[1][k] = -rot.m[1][k];
    // The rows of the current transform hold the rotation without the scale, which is kept apart,
    // so they can be compared with the new rotation directly.
    gfx::Mat4 current = gfx::Mat4::Identity();
    for (int r = 0; r < 3; ++r) {
        current.m[r][0] = m_Transform.m_Rows[r].x;
        current.m[r][1] = m_Transform.m_Rows[r].y;
        current.m[r][2] = m_Transform.m_Rows[r].z;
    }
    if (!(rot == current)) {
        m_Transform.SetRotation(rot);
        bChanged = true;
    }
    const float fScale = float(o.GetScale()) * 0.01f;
    if (fScale != m_Transform.m_fScale) {
        m_Transform.SetScale(fScale);
        bChanged = true;
    }
    if (bChanged)
        PlaceInner();
    // Runs after PlaceInner, so the decal has its new transform when it is built over the terrain.
    // An unmoved decal is not built again.
    if (m_pInner && m_pInner->GetTypeId() == kRoTerrainDecal && (bChanged || !m_bDecalBuilt)) {
        BuildTerrainDecal(*static_cast<TerrainDecalRenderObj*>(m_pInner), o, *m_pEntity, m_nState, t);
        m_bDecalBuilt = true;
    }
    // A trail's sphere is in world space already.
    if (m_pInner && m_pInner->GetTypeId() == kRoTrail)
        std::copy(m_pInner->GetBoundingSphere(), m_pInner->GetBoundingSphere() + 4, m_Sphere);
    FinishUpdate(bChanged, bMoved);
}

// The part of the update shared by placed and attached objects. It reads m_Sphere, so the
// placement must be finished. bChanged forces a new collection of lights, bMoved a new fog
// calculation.
void GameRenderObj::FinishUpdate(bool bChanged, bool bMoved)
{
    RefreshDrawOpacity();
    if (m_pInner) {
        const gfx::Vec3 c{m_Sphere[0], m_Sphere[1], m_Sphere[2]};
        const gfx::Vec3 d = c - g_ViewerPosition;
        // Distance to the surface of the sphere, not to its centre: a centre 10 away with radius 3
        // gives 7. The value is negative while the viewer is inside.
        m_pInner->SetOpsViewerDistance(std::sqrt(gfx::Dot(d, d)) - m_Sphere[3]);
        if (g_HeightFog.m_nValue && (bMoved || g_bRefreshFog))
            UpdateHeightFog();
    }
    if (g_UpdateLights.m_nValue)
        UpdateLights(bChanged);
    // The time's pose was taken before this update; a state, mesh or level
    // of detail it changed gave a new inner object or new channels, which
    // this frame draws: they are posed now, not a frame late.
    UpdatePose();
}

// Writes the fourth misc parameter, which the inner object's operations read by address. The
// terrain is asked in world units. Without terrain access the last value stays.
void GameRenderObj::UpdateTerrainLightRatio()
{
    if (!m_pObject || !g_TerrainAccess.m_Normal)
        return;
    const ZUB::Point p = m_pObject->GetVisualPos(m_pObject->GetTime());
    m_Misc.w = ComputeTerrainLightRatio(g_TerrainAccess.m_Normal(p.x, p.y), g_ReverseSun);
}

// Decides whether the object reaches below a water surface and sets its fog coefficients. Without
// an object, terrain access or a radius, or with a negative water value under the centre, the fog
// stays as it was.
void GameRenderObj::UpdateHeightFog()
{
    const float fRadius = m_Sphere[3] * 100.0f;
    const int32_t cx = int32_t(std::lround(m_Sphere[0] * 100.0f)), cy = int32_t(std::lround(m_Sphere[1] * 100.0f));
    if (!m_pObject || !g_TerrainAccess.m_PatchWater || fRadius <= 0.0f || g_TerrainAccess.m_PatchWater(cx, cy) < 0)
        return;
    ZOK::GameObject& o = *m_pObject;
    float fBottom = m_Sphere[2] * 100.0f - fRadius;
    const ZUB::Point axis = o.GetAxis();
    // For an upright object the box gives a closer bottom than the sphere. With the sphere centred
    // at 5 and radius 3 the bottom is 200 world units; position 4 and a box starting at -0.5 give
    // 350.
    if (axis.x == 0 && axis.y == 0 && axis.z > 0) {
        const ZUB::Vec3F p = o.GetVisualPosPrecise(o.GetTime());
        fBottom = (p.z + GetLocalBox()[2] * m_Transform.m_fScale) * 100.0f;
    }
    constexpr int32_t kPatch = 3200;
    // The water height at a point when the object's bottom lies under it, else 0. Since 0 means no
    // water, a water height of 0 counts as dry.
    const auto below = [&](int32_t x, int32_t y) {
        const int32_t w = g_TerrainAccess.m_PatchWater(x, y);
        return w > 0 && fBottom < float(w) ? w : 0;
    };
    int32_t nWater = 0;
    if (m_Sphere[3] < float(g_HeightFogThreshold.m_nValue)) {
        nWater = below(cx, cy);
    } else {
        // Every patch the sphere covers, the first under water.
        const int32_t r = int32_t(std::ceil(fRadius));
        // Floor, unlike integer division, also rounds down for negative coordinates. With centre
        // 5000 and radius 2000 the patches run from 0 to 2, as 2 x 3200 = 6400 is still within
        // 7000.
        const auto first = [&](int32_t v) { return int32_t(std::floor(float(v - r) / float(kPatch))); };
        for (int32_t py = first(cy); !nWater && py * kPatch <= cy + r; ++py)
            for (int32_t px = first(cx); !nWater && px * kPatch <= cx + r; ++px)
                nWater = below(std::clamp(cx, px * kPatch, px * kPatch + kPatch - 1),
                               std::clamp(cy, py * kPatch, py * kPatch + kPatch - 1));
    }
    float coef[2] = {0.0f, 0.0f};
    if (nWater)
        ComputeHeightFogCoefficients(float(nWater) * 0.01f, g_fFogFirst, g_fFogSecond, coef);
    SetHeightFog(coef, nWater != 0);
}

// The opacity travels in w of the colour modifier, which is why SetColorModifier leaves w alone.
void GameRenderObj::RefreshDrawOpacity() { m_ColorModifier.w = m_pInner ? m_pInner->GetDrawOpacity() : 1.0f; }

// Poses the inner object once for a frame and time, however many views ask. Clearing m_bPosed
// forces another pass, which DropInner and the channel updates do when the old pose no longer
// fits.
void GameRenderObj::UpdatePose()
{
    if (!m_pInner || (m_bPosed && m_nPoseFrame == g_nObjectFrame && m_nPoseTime == m_nTime))
        return;
    m_bPosed = true;
    m_nPoseFrame = g_nObjectFrame;
    m_nPoseTime = m_nTime;
    m_pInner->UpdatePose();
}

void GameRenderObj::CheckShaderReload()
{
    if (m_pInner)
        m_pInner->CheckShaderReload();
}

// True: the object casts no shadow (the shadow view does not queue it).
bool GameRenderObj::GetOptionalFlag()
{
    return !m_pInner || m_pInner->HasOptionFlagA() == 0 || (m_nStatus & kStatusNoShadow) ||
           (m_pObject && (m_pObject->GetFlags() & ZOK::gofNoShadowCast));
}

// The entity state's bounds, which the entity keeps for every state: the
// mesh of one level of detail may be smaller or still loading. A decal's
// sphere is its own (built over the terrain).
const float* GameRenderObj::GetBoundingSphere()
{
    const bool bDecal = m_pInner && m_pInner->GetTypeId() == kRoTerrainDecal;
    if (m_pEntity && m_bStateSphere && !bDecal)
        return m_StateSphere;
    return m_pInner ? m_pInner->GetBoundingSphere() : m_Empty;
}

const float* GameRenderObj::GetLocalBox()
{
    if (m_pEntity && m_bStateBox)
        return m_StateBox;
    return m_pInner ? m_pInner->GetLocalBox() : m_Empty;
}

// Bits 8 and 9 belong to the light count and are overwritten whatever the caller passes: two
// lights give 0x200. The inner object gets the same word as is stored here.
void GameRenderObj::SetShaderFlags(uint32_t nFlags)
{
    nFlags = (nFlags & ~0x300u) | (uint32_t(m_nLightCount) << 8 & 0x300u);
    if (m_pInner)
        m_pInner->SetShaderFlags(nFlags);
    m_nShaderFlags = nFlags;
}

void GameRenderObj::GetBoneMatrix(int32_t nBone, gfx::Mat4& out)
{
    if (m_pInner)
        m_pInner->GetBoneMatrix(nBone, out);
    else
        out = gfx::Mat4::Identity();
}

// Gives the spot's position in world units, rounded to the nearest. The output is set to the
// object's own position first, so a spot of -1 or an unknown one still yields a usable point.
// Spots on a bone follow the skeleton; the others come from the game object.
void GameRenderObj::GetSpotTransform(int nSpot, ZUB::Point& out, int)
{
    const gfx::Vec3 base = m_pInner ? m_pInner->m_Transform.m_Pos : m_Transform.m_Pos;
    out = ZUB::Point(int32_t(std::lround(base.x * 100.0f)), int32_t(std::lround(base.y * 100.0f)),
                     int32_t(std::lround(base.z * 100.0f)));
    if (!m_pEntity || !m_pObject || nSpot == -1)
        return;
    const ZOK::Entity::Spot* pSpot = m_pEntity->GetSpot(nSpot);
    if (!pSpot) {
        m_pEntity->ReportInvalidSpot();
        return;
    }
    gfx::Mat4 m;
    if (!SpotOnBone(nSpot, m)) {
        out = m_pObject->GetSpotPos(nSpot);
        return;
    }
    out = ZUB::Point(int32_t(std::lround(m.m[3][0] * 100.0f)), int32_t(std::lround(m.m[3][1] * 100.0f)),
                     int32_t(std::lround(m.m[3][2] * 100.0f)));
}

// Computes the spot's matrix from the current bone matrix. False, with out untouched, means the
// spot does not exist, names no bone, or names one the inner object does not have.
bool GameRenderObj::SpotOnBone(int nSpot, gfx::Mat4& out)
{
    const ZOK::Entity::Spot* pSpot = m_pEntity && m_pInner ? m_pEntity->GetSpot(nSpot) : nullptr;
    const int32_t nBone = pSpot && *pSpot->m_Bone.c_str() ? m_pInner->FindBone(pSpot->m_Bone.c_str()) : -1;
    if (nBone < 0)
        return false;
    // Row vectors: the spot, then the bone, then the inner object's world.
    gfx::Mat4 spot, bone;
    std::memcpy(spot.m, pSpot->m_Matrix, sizeof spot.m);
    m_pInner->GetBoneMatrix(nBone, bone);
    out = gfx::Multiply(gfx::Multiply(spot, bone), m_pInner->m_World);
    return true;
}

// The angle is in degrees. The game object's own spot rotation is the answer unless the spot sits
// on a bone, where the rotation is taken out of the spot's matrix instead. Without an entity or
// object it is no turn about the upright axis.
void GameRenderObj::GetSpotAxisAngle(int nSpot, ZUB::Point& axis, int& nAngle, int)
{
    axis = ZUB::Point(0, 0, 4096);
    nAngle = 0;
    if (!m_pEntity || !m_pObject)
        return;
    int32_t nDegrees = 0;
    m_pObject->GetSpotRotation(nSpot, nDegrees, axis);
    nAngle = nDegrees;
    gfx::Mat4 m;
    if (nSpot == -1 || !SpotOnBone(nSpot, m))
        return;
    gfx::Vec3 a;
    float fAngle = 0.0f;
    RotationToAxisAngle(m, a, fAngle);
    axis = ZUB::Point(int32_t(std::lround(a.x * 100.0f)), int32_t(std::lround(a.y * 100.0f)),
                      int32_t(std::lround(a.z * 100.0f)));
    nAngle = int(std::lround(fAngle * 180.0f / kPi));
}

void GameRenderObj::SetOpacity(float f)
{
    if (m_pInner)
        m_pInner->SetOpacity(f);
}

void GameRenderObj::SetLodIndex(int32_t n)
{
    if (m_pInner)
        m_pInner->SetLodIndex(n);
}

int GameRenderObj::GetVertexCount() { return m_pMesh ? m_pMesh->GetVertexCount() : 0; }

int GameRenderObj::GetTriangleCount() { return m_pMesh ? m_pMesh->GetTriangleCount() : 0; }

// Mirroring reverses the winding, so the other face is culled; a two-sided material culls nothing
// either way.
uint32_t GameRenderObj::CullModeFor(uint32_t nMaterialFlags) const
{
    if (nMaterialFlags & kMfTwoSided)
        return gfx::kCullNone;
    return m_bMirrored ? gfx::kCullCW : gfx::kCullCCW;
}

int GameRenderObj::GetShadowBiasSet() const { return m_pEntity ? m_pEntity->GetShadowBias() : m_nShadowBiasSet; }

// Sets the device state and shader values for one draw. It tells the shadow map pass from a normal
// draw by the shader's define word, since the two need different culling and bias. Device and
// shader may each be null, and only the part that needs them is left out.
void GameRenderObj::OnPreDraw(Shader* pShader, Material* pMaterial)
{
    gfx::Device* d = Shader::GetModuleDevice();
    const uint32_t f = pMaterial ? pMaterial->GetFlags() : m_nMaterialFlags;
    const bool bTwoSided = (f & kMfTwoSided) != 0;
    // The bias set of the entity (the built-in default set's values while
    // no sets are loaded).
    ShadowBiasValues bias;
    bias.m_nCullMode = gfx::kCullCCW;
    if (const IShadowBias* pBias = GetShadowBias())
        bias = pBias->GetValues(GetShadowBiasSet(), bTwoSided);
    const bool bShadowMap = pShader && (pShader->GetDefines().m_nA & kShadowMapDefine) != 0;
    if (d) {
        if (bShadowMap) {
            // Into the map: the set's faces and depth offset.
            const uint32_t nCull =
                bTwoSided ? gfx::kCullNone : m_bMirrored ? gfx::kCullCW : uint32_t(bias.m_nCullMode);
            uint32_t nSlope = 0, nDepth = 0;
            // The device takes states as 32-bit words, so the float's bits are copied. A
            // conversion would turn a bias of 0.5 into 0.
            std::memcpy(&nSlope, &bias.m_fSlope, 4);
            std::memcpy(&nDepth, &bias.m_fDepth, 4);
            d->SetState(gfx::RS::CullMode, nCull);
            d->SetState(gfx::RS::SlopeScaleDepthBias, nSlope);
            d->SetState(gfx::RS::DepthBias, nDepth);
        } else {
            d->SetState(gfx::RS::CullMode, CullModeFor(f));
        }
        d->SetState(gfx::RS::ZWriteEnable, (f & kMfDepthWrite) ? 1 : 0);
    }
    if (!pShader)
        return;
    if (!bShadowMap) {
        // The receiver's own bias, in place of the frame-wide (terrain) one.
        static const ZUB::InternedStr s_ShadowBias("ShadowBias");
        // The handle is null when the shader has no such parameter, and then nothing is set.
        if (const ParamHandle h = pShader->GetParamHandle(s_ShadowBias.c_str(), 0))
            if (gfx::fx::Effect* pFX = pShader->GetEffect())
                pFX->SetFloat(h, bias.m_fReceiver);
        // Water materials show the water's bump frame of the moment.
        if (f & kMfWater) {
            const std::vector<int32_t>& bumps = WaterRenderer::GetLoadedBumpTextures();
            const int n = ComputeObjectWaterBumpFrame(WaterRenderer::WaterTime(), g_WaterAnimType.m_nValue,
                                                      g_WaterAnimDuration.m_nValue, g_WaterAnimFrames.m_nValue,
                                                      int(bumps.size()));
            if (n >= 0)
                if (const ParamHandle h = pShader->GetTextureParam("WaterBump"))
                    pShader->SetTexture(TextureManager::GetD3DTexture(bumps[size_t(n)]), h);
        }
    }
    // The material's wind kind moves its vertices by the frame's vector.
    const int nWind = pMaterial ? pMaterial->GetWind() : 0;
    // Both the material's kind and the setting for that kind must be on; otherwise the vector is
    // not sent.
    if ((nWind == 1 && g_GrassWind.m_nValue) || (nWind == 2 && g_TreeWind.m_nValue) ||
        (nWind == 3 && g_WaterWind.m_nValue)) {
        static const ZUB::InternedStr s_WindPhase("WindPhase");
        if (const ParamHandle h = pShader->GetParamHandle(s_WindPhase.c_str(), 1))
            if (gfx::fx::Effect* pFX = pShader->GetEffect())
                pFX->SetVector(h, GetWindPhase(nWind));
    }
    // Every draw sets all slots, so an object without lights never shows
    // the lights of the object drawn before it.
    pShader->SetPointLights(m_LightPos, m_LightColor, kMaxObjectLights);
}

// The rotation is given without the mirror, which is added here, so callers must not negate the
// row themselves.
void GameRenderObj::SetPlacement(const gfx::Vec3& position, const gfx::Mat4& rotation, float fScale)
{
    gfx::Mat4 rot = rotation;
    if (m_bMirrored)
        for (int k = 0; k < 3; ++k)
            rot.m[1][k] = -rot.m[1][k];
    m_Transform.SetPosition(position);
    m_Transform.SetRotation(rot);
    m_Transform.SetScale(fScale);
    PlaceInner();
}

// Flips the row in place, so it relies on the transform already matching m_bMirrored. The early
// return keeps a repeated call from undoing the mirror.
void GameRenderObj::SetMirrored(bool bMirrored)
{
    if (bMirrored == m_bMirrored)
        return;
    m_bMirrored = bMirrored;
    m_Transform.m_Rows[1] = m_Transform.m_Rows[1] * -1.0f;
    PlaceInner();
}

void GameRenderObj::SetClassColor(uint32_t nColor)
{
    m_nClassColor = nColor;
    m_Color = ColorOf(nColor);
}

void GameRenderObj::SetColorModifier(uint32_t nModifier)
{
    m_nColorModifier = nModifier;
    const gfx::Vec4 c = ColorOf(nModifier);
    m_ColorModifier = {c.x * 2.55f, c.y * 2.55f, c.z * 2.55f, m_ColorModifier.w};
}

// Fills the unused slots with empty vectors, because OnPreDraw sends the full arrays. The inputs
// are read only up to the clamped count and may be null when it is 0.
void GameRenderObj::SetLights(const gfx::Vec4* pPositions, const gfx::Vec4* pColors, int nCount)
{
    m_nLightCount = std::clamp(nCount, 0, kMaxObjectLights);
    for (int i = 0; i < kMaxObjectLights; ++i) {
        m_LightPos[i] = i < m_nLightCount ? pPositions[i] : gfx::Vec4();
        m_LightColor[i] = i < m_nLightCount ? pColors[i] : gfx::Vec4();
    }
}

// Bit 0x40 of the shader flags tells whether the object is in fog. The flags are passed on only
// when that bit changes, while the coefficients are read by address and need no call.
void GameRenderObj::SetHeightFog(const float coef[2], bool bInFog)
{
    m_Misc.x = bInFog ? coef[0] : 0.0f;
    m_Misc.y = bInFog ? coef[1] : 0.0f;
    const uint32_t nFlags = bInFog ? (m_nShaderFlags | 0x40u) : (m_nShaderFlags & ~0x40u);
    if (nFlags != m_nShaderFlags)
        SetShaderFlags(nFlags);
}

// Collecting the nearby lights is the costly part and runs only when forced or due; the values of
// the listed lights are refreshed at each call.
void GameRenderObj::UpdateLights(bool bForce)
{
    const int32_t nTick = Lights::GetTick();
    const bool bCollect = bForce || nTick >= m_nNextLightTick;
    if (bCollect) {
        const float centre[3] = {m_Sphere[0], m_Sphere[1], m_Sphere[2]};
        // The local arrays below have room for kMaxObjectLights, so the configured maximum is
        // clamped before it limits the list.
        const int nMax = std::clamp(int(g_MaxObjectLights.m_nValue), 0, kMaxObjectLights);
        const int nMoved = Lights::CollectNearPoint(centre, nMax, m_LightList, m_Sphere[3]);
        // If any light moved, the next tick collects again; otherwise it waits 10 to 13 ticks. The
        // extra 0 to 3 come from the object's address, so objects made together do not all collect
        // on the same tick: at tick 100 with address bits 2 the next is 112.
        m_nNextLightTick = nMoved ? nTick + 1 : nTick + 10 + int32_t((reinterpret_cast<uintptr_t>(this) >> 4) & 3);
    }
    // The listed lights' values are taken every update, so ramps and
    // flicker animate on objects between collections as on the ground.
    gfx::Vec4 pos[kMaxObjectLights], colour[kMaxObjectLights];
    const int n = int(m_LightList.size());
    for (int i = 0; i < n; ++i)
        Lights::GetShaderParams(m_LightList[size_t(i)], pos[i], colour[i]);
    SetLights(pos, colour, n);
    // The light mask depends only on which lights are listed, so it stays valid until the next
    // collection.
    if (!bCollect)
        return;
    if (IRenderOp* pOp = GetRenderOpCount() ? GetRenderOp(0) : nullptr)
        pOp->SetLightMask(m_LightList.data(), n);
}

// May return null: the class's operator new is noexcept, so when it has no memory to give, the new
// expression skips the constructor and yields null.
GameRenderObj* CreateGameRenderObj(ZOK::GameObject* pObject, int32_t nTime) { return new GameRenderObj(pObject, nTime); }

// ---- The record pool ----

namespace {

constexpr std::align_val_t kPoolAlignment{128};
ZUB::FixedSizeAllocator* s_pPool = nullptr;
void* s_pPoolMemory = nullptr;
bool s_bReportedPool = false;
// Destroyed while records were still out: the pool goes with the last one.
bool s_bPoolClosing = false;

// The allocator goes before the memory it manages. The memory was allocated with an explicit
// alignment and must be released with the same one.
void FreePool()
{
    delete s_pPool;
    s_pPool = nullptr;
    if (s_pPoolMemory)
        ::operator delete(s_pPoolMemory, kPoolAlignment);
    s_pPoolMemory = nullptr;
    s_bPoolClosing = false;
}

} // namespace

// Replaces the pool with one for nCount records. If records of the old pool are still out, it
// cannot be freed yet, so no new one is made and objects come from the heap; the same holds for a
// count below 1 or a failed allocation.
void CreateGameRenderObjPool(int nCount)
{
    DestroyGameRenderObjPool();
    if (s_pPool || nCount < 1)
        return;
    s_pPoolMemory = ::operator new(sizeof(GameRenderObj) * size_t(nCount), kPoolAlignment, std::nothrow);
    if (!s_pPoolMemory) {
        ZUB_LOG_ERROR(g_dcZAD, "no memory for %d game render objects ([Engine] MaxGameRenderObjCount)", nCount);
        return;
    }
    s_pPool = new ZUB::FixedSizeAllocator("GameRenderObj", s_pPoolMemory, int(sizeof(GameRenderObj)), nCount);
    s_bReportedPool = false;
}

// With records still in use the pool is only marked as closing. It then hands out nothing more,
// and operator delete frees it when the last record returns.
void DestroyGameRenderObjPool()
{
    if (s_pPool && s_pPool->GetFreeCount() < s_pPool->GetItemCount())
        s_bPoolClosing = true;
    else
        FreePool();
}

ZUB::FixedSizeAllocator* GetGameRenderObjPool() { return s_bPoolClosing ? nullptr : s_pPool; }

// Uses the heap while there is no open pool, and for a derived class of another size, whose
// objects would not fit a record. A full pool returns null rather than turning to the heap, so the
// configured count is a real limit; the error is logged once for a pool.
void* GameRenderObj::operator new(size_t nSize) noexcept
{
    if (!s_pPool || s_bPoolClosing || nSize != sizeof(GameRenderObj))
        return ::operator new(nSize, std::nothrow);
    void* p = s_pPool->Alloc(nSize);
    if (!p && !s_bReportedPool) {
        s_bReportedPool = true;
        ZUB_LOG_ERROR(g_dcZAD, "Out of game render objects: all %d records of [Engine] MaxGameRenderObjCount are in use",
                      s_pPool->GetItemCount());
    }
    return p;
}

void GameRenderObj::operator delete(void* p)
{
    if (!p)
        return;
    // The address decides where the memory came from, not whether a pool exists now: an object
    // made on the heap before the pool was created must go back to the heap.
    if (!s_pPool || !s_pPool->IsValidBlock(p)) {
        ::operator delete(p);
        return;
    }
    s_pPool->Free(p);
    // Checked after the record has been returned, so the last one out brings the free count up to
    // the total and releases the closing pool.
    if (s_bPoolClosing && s_pPool->GetFreeCount() == s_pPool->GetItemCount())
        FreePool();
}

} // namespace ZAD
