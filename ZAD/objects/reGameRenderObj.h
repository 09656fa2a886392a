// ZAD/objects: the game render object, which wraps what the other drawing
// folders make for a game object - its state's meshes, a terrain decal, a
// code renderable, particle systems and trails (through the makers those
// install) - and takes its entity's shadow-bias set and the water's clock.
// It uses ZAD/scene, the resources and the drawing folders ZAD/mesh,
// ZAD/terrain, ZAD/ui and ZAD/shadows. This header is the folder.
//
// The game render object: the render object of one game object. It draws
// nothing itself; it wraps an inner render object (the mesh render object
// of the entity state's level of detail) and follows the game object every
// frame: position, rotation, scale and mirroring, class colour and colour
// modifier, lights. As the pre-draw callback of its inner object's
// operations it sets the cull mode and depth writes per draw and hands the
// collected point lights to the shader. Its shadow-bias set is its
// entity's (see reShadowBias.h): drawn into the shadow map (the caster
// variant) it takes the set's faces and depth offset for one-sided or
// two-sided faces; drawn with the scene it gives the effect's "ShadowBias"
// the set's receiver bias.
//
// Named parameters the inner object's operations bind (kind 1, float4):
//   "Color"               class colour bytes / 255, alpha 1
//   "ColorModifier"       modifier bytes x 0.01 (percent), then the inner
//                         object's draw opacity
//   "MiscInstancedParams" height-fog coefficients (2), modulation x 0.01,
//                         terrain light ratio
//
// Mirroring negates the second rotation row once per change; a mirrored
// object's faces turn round, so it is drawn with cull mode 2 instead of 3.
//
// Threads: updated on the thread that prepares views; OnPreDraw runs on the
// device thread while the queue draws.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ZAD/scene/reLights.h"
#include "ZAD/mesh/reMesh.h"
#include "ZAD/mesh/reStateRenderData.h"
#include "ZAD/scene/reRenderObj.h"
#include "ZAD/ui/uiCodeRenderables.h"

namespace ZOK {
class GameObject;
class Entity;
} // namespace ZOK

namespace ZUB {
class FixedSizeAllocator;
}

namespace ZAD {

constexpr int kMaxObjectLights = 3;

// Wind vectors of one frame for the three wind kinds a material names
// (1 grass, 2 trees, 3 water): with t the session's visual time (game time
// with zad.WindGameTime), phase = t x period x 0.001 and the kind's
// amplitudes X, Y (x 0.001): (X s, X c, Y c, -Y s) with s = sin(phase) /
// 4096 and c = cos(phase) / 4096.
gfx::Vec4 ComputeWindPhase(double fTime, int nPeriod, int nCoefX, int nCoefY);
// Once per built frame, at the session's time (ms).
void UpdateWindPhases(int32_t nTime);
// The vector of a wind kind (1-3) from the last update; zero for others.
gfx::Vec4 GetWindPhase(int nKind);

// The viewer the levels of detail are chosen for (metres): the eye of the
// view being collected, set by the engine before each collection.
void SetObjectViewerPosition(const gfx::Vec3& eye);
const gfx::Vec3& GetObjectViewerPosition();

// Height-fog coefficients for water level w and the scene's two fog
// heights (metres): -0.125 / (f0 - f1) and 0.625 - f1 x 0.125 / (f1 - f0)
// with f0 = w - first, f1 = w - second. Equal heights take the second as
// the first + 1, so nothing is divided by zero.
void ComputeHeightFogCoefficients(float fWater, float fFirst, float fSecond, float out[2]);
// max(0, n.l) / max(0, l.z) for the terrain normal n and the reverse sun
// direction l (both normalised here). A sun at or below the horizon gives
// 1: flat ground is then unlit too, and the ratio of the two is taken as
// even.
float ComputeTerrainLightRatio(const gfx::Vec3& normal, const gfx::Vec3& reverseSun);

// The water bump frame that objects with water materials show at time t
// (ms), out of nLoaded loaded frames (-1 without any): with animation type
// 0, (t mod nDuration) x nFrames / nDuration (frame 0 for a duration of 0
// or less); other types count the frames with the clock itself. Both wrap
// into the loaded frames.
int ComputeObjectWaterBumpFrame(int32_t t, int nType, int nDuration, int nFrames, int nLoaded);

// What the per-frame update reads of the world for height fog and the
// terrain light ratio; the running realm's view code sets it (unset: no
// fog, ratio 1).
struct ObjectTerrainAccess {
    // The terrain normal at a point (world units).
    std::function<gfx::Vec3(int32_t x, int32_t y)> m_Normal;
    // The water level (world units, 0 none) of the 3200-unit patch holding
    // a point; -1 outside the terrain.
    std::function<int32_t(int32_t x, int32_t y)> m_PatchWater;
};
void SetObjectTerrainAccess(const ObjectTerrainAccess& access);
// Once per built frame: the scene's two height-fog heights (metres), the
// reverse sun direction, and whether every object recomputes its fog (the
// fog heights or the water levels changed).
void SetObjectFrameScene(float fFogFirst, float fFogSecond, const gfx::Vec3& reverseSun, bool bRefreshFog);
// Once per built frame, before its views collect objects: a new frame for
// the objects' updates.
void BeginObjectFrame();
// While the frame's shadow view is collected: an object already updated in
// this frame skips its update (the main view's update stands).
void SetObjectShadowCollection(bool bCollecting);

// The game object's position at its clock's time (world units).
ZUB::Point GetObjectRenderPos(ZOK::GameObject& o);
// The object's world matrix for overlays and decals: hanging on a bone the
// parent's render object knows, spot x bone x the parent's world matrix;
// otherwise its rotation (whole degrees about its axis) followed by its
// clock-time position (metres).
void GetObjectWorldMatrix(ZOK::GameObject& o, gfx::Mat4& out);

class GameRenderObj : public IRenderObj, public IRenderObjCallback {
public:
    // pObject may be null (a bare mesh drawn on its own).
    GameRenderObj(ZOK::GameObject* pObject, int32_t nTime);
    ~GameRenderObj() override;

    // Records come from the "GameRenderObj" pool while one exists (null
    // once it is used up, logged once), else from the general allocator.
    static void* operator new(size_t nSize) noexcept;
    static void operator delete(void* p);

    // ZOK::IRenderObj
    int GetCurrentLOD() override { return m_pInner ? m_nLod : -1; }
    // The inner object's box; false without one.
    bool GetBoundingBox(ZUB::Point& min, ZUB::Point& max) override
    {
        return m_pInner && m_pInner->GetBoundingBox(min, max);
    }
    int GetVertexCount() override;
    int GetTriangleCount() override;
    // A spot's world position as drawn, units: on a bone the inner object
    // knows, spot x bone x the inner object's world matrix; else the game
    // object's spot position; -1 or no entity: the inner object's position.
    void GetSpotTransform(int nSpot, ZUB::Point& out, int nTime) override;
    // A spot's orientation as drawn: (0, 0, 4096) and 0 without an entity;
    // the game object's spot rotation; on a bone the inner object knows,
    // the rotation of spot x bone x the inner object's world matrix, its
    // axis x 100. The angle is in whole degrees either way (the unit the
    // object core reads).
    void GetSpotAxisAngle(int nSpot, ZUB::Point& axis, int& nAngle, int nTime) override;

    // IRenderObj
    void SetMesh(const ZUB::RCPtr<IMesh>& pMesh) override;
    // Passes the time and the object's channel changes to the inner object
    // and poses it (UpdatePose).
    void SetTime(int32_t nTimeMs) override;
    void SetMaterial(Material* pMaterial) override;
    bool AddToQueue(IRenderQueue* pQueue) override;
    void UpdateBounds() override;
    void RefreshDrawOpacity() override;
    // Poses the inner object at the current time once per objects' frame:
    // every view of a frame collects the object at the same time, and the
    // pose of the first one stands for the others. It is taken again at
    // another time, and after anything it depends on changed since (a new
    // or dropped inner object, a channel or animation speed passed to it).
    void UpdatePose() override;
    void CheckShaderReload() override;
    bool GetOptionalFlag() override;
    int HasOptionFlagA() override { return m_pInner ? m_pInner->HasOptionFlagA() : 0; }
    int HasOptionFlagB() override { return m_pInner ? m_pInner->HasOptionFlagB() : 0; }
    const float* GetBoundingSphere() override;
    const float* GetLocalBox() override;
    void SetShaderFlags(uint32_t nFlags) override;
    int32_t FindBone(const char* szName) override { return m_pInner ? m_pInner->FindBone(szName) : -1; }
    void GetBoneMatrix(int32_t nBone, gfx::Mat4& out) override;
    uint32_t GetRenderOpCount() override { return m_pInner ? m_pInner->GetRenderOpCount() : 0; }
    IRenderOp* GetRenderOp(uint32_t n) override { return m_pInner ? m_pInner->GetRenderOp(n) : nullptr; }
    void SetOpacity(float f) override;
    float GetOpacity() override { return m_pInner ? m_pInner->GetOpacity() : 0.0f; }
    float GetDrawOpacity() override { return m_pInner ? m_pInner->GetDrawOpacity() : 0.0f; }
    bool IsAlphaBlended() override { return m_pInner && m_pInner->IsAlphaBlended(); }
    void SetLodIndex(int32_t n) override;
    int32_t GetTypeId() override { return kRoGameRenderObj; }

    // IRenderObjCallback
    void OnPreDraw(Shader* pShader, Material* pMaterial) override;

    // Placement without a game object (or before the first update): the
    // transform, then the world matrices of this and the inner object.
    void SetPlacement(const gfx::Vec3& position, const gfx::Mat4& rotation, float fScale);
    // Negates the second rotation row when the state changes.
    void SetMirrored(bool bMirrored);
    bool IsMirrored() const { return m_bMirrored; }
    // The cull mode OnPreDraw sets for a material's flags: 1 two-sided, 2
    // mirrored, else 3.
    uint32_t CullModeFor(uint32_t nMaterialFlags) const;
    void SetClassColor(uint32_t nColor);
    void SetColorModifier(uint32_t nModifier);
    // Up to kMaxObjectLights point lights (position with w = outer radius x
    // falloff, colour with w = -falloff); the rest are cleared.
    void SetLights(const gfx::Vec4* pPositions, const gfx::Vec4* pColors, int nCount);
    // The shadow-bias set: the entity's; a bare mesh's is set here (0).
    int GetShadowBiasSet() const;
    void SetShadowBiasSet(int n) { m_nShadowBiasSet = n; }
    void SetHeightFog(const float coef[2], bool bInFog);
    // Collects the lights reaching the world sphere when forced or when
    // the light tick has reached the next update: again at the next tick
    // when a collected light moved, else after 10 to 13 ticks. The listed
    // lights' current values are taken at every call.
    void UpdateLights(bool bForce);
    int32_t GetNextLightTick() const { return m_nNextLightTick; }
    // The colour handed to the shader for listed light i (w = -falloff).
    const gfx::Vec4& GetLightColor(int i) const { return m_LightColor[i]; }

    // Shows the entity state n: its render data's level of detail (the one
    // chosen for the viewer's distance with zad.UseObjectLOD) and the
    // material matching the object's material id (the first one when none
    // matches).
    void ChangeState(int n);
    // Passes the game object's animation channels to the inner object (an
    // animated state only): the speed (the object's modifier x the state's
    // / 100) and time, then each channel in the object's change masks
    // (forced: every channel playing a state, all restarted) with its
    // state's animation, the cross-fade zad.ObjAnimDefaultCrossfadeTime
    // (0 at least) and whether it restarts. The masks are cleared.
    void UpdateAnimChannels(bool bForce);
    // The game object's texture override (texture handle, -1 none; x and y
    // offsets and scale in thousandths), applied at the next update: the
    // material becomes a private copy wearing that texture and "tcDiff"
    // (kind 1) carries (x, y, -, scale) x 0.001 to the effect.
    void SetTextureOverride(int32_t nTexture, int32_t nX, int32_t nY, int32_t nScale);
    const gfx::Vec4& GetTexCoordParam() const { return m_TcDiff; }
    Material* GetPrivateMaterial() const { return m_pPrivateMaterial.Get(); }
    // The level of detail due at the viewer's distance d (metres, divided
    // by zad.LODDistanceModifier x scale x 0.0001): the initial choice is
    // the last row whose start distance is not above d; the per-frame check
    // moves one row on past the next row's start + zad.LODToleranceObjects
    // (or below zad.ObjectLODCapMin), back below the current row's start,
    // within the cap values zad.ObjectLODCapMin / zad.ObjectLODCapMax.
    static int ChooseInitialLod(const StateRenderData& data, float fDistance);
    static bool IsLodChangeDue(const StateRenderData& data, int nLod, float fDistance);
    int GetAttachBone() const { return m_nAttachBone; }
    // The light slot of a cfPointLight object (taken at its first update,
    // released with it); -1 otherwise.
    int GetOwnLightSlot() const { return m_nOwnLight; }
    ZOK::GameObject* GetGameObject() const { return m_pObject; }
    int GetStateIndex() const { return m_nState; }

    IRenderObj* GetInner() const { return m_pInner; }
    // Hands the inner object over to a new owner: it keeps its mesh,
    // material and transform, loses this object as its pre-draw callback,
    // and its named parameters take fixed neutral values (white, no
    // modifier, opaque, no fog) so that nothing it draws with points into
    // this object. Null without one.
    IRenderObj* DetachInner();
    const gfx::Vec4& GetColorParam() const { return m_Color; }
    const gfx::Vec4& GetColorModifierParam() const { return m_ColorModifier; }
    const gfx::Vec4& GetMiscParam() const { return m_Misc; }
    int GetLightCount() const { return m_nLightCount; }

private:
    // The placement of an object hanging on a parent's spot or bone; false
    // when it cannot be placed this frame (no parent render object, a bone
    // still unknown).
    bool PlaceAttached(ZOK::GameObject& o, ZOK::GameObject& parent, int32_t t);
    // The bone of the attach spot in the parent's render object, -1 when
    // missing (the object then stops hanging on a bone, with a log line).
    int32_t FindAttachBone(ZOK::GameObject& o, ZOK::GameObject& parent);
    float LodDistance(const ZOK::GameObject& o) const;
    void CheckLod(ZOK::GameObject& o);
    // Draw opacity, viewer distance and lights after a placement.
    void FinishUpdate(bool bChanged, bool bMoved);
    // Fourth "MiscInstancedParams" value from the terrain under the object.
    void UpdateTerrainLightRatio();
    // Shader flag 0x40 and the two coefficients when the object's bottom
    // lies below the water of a patch its sphere covers (the centre's
    // patch alone below zad.HeightFogThreshold metres of radius).
    void UpdateHeightFog();
    // Spot x bone x the inner object's world matrix; false when the spot
    // names no bone the inner object knows.
    bool SpotOnBone(int nSpot, gfx::Mat4& out);
    void SetUpInner();
    void CopyGameFlags();
    void DropInner();
    void PlaceInner();
    void ApplyMaterial();
    // The state's bounds and no-shadow status from the entity.
    void ReadStateBounds(int nState);

    ZOK::GameObject* m_pObject;
    ZOK::Entity* m_pEntity = nullptr;
    // Objects of a code-renderable class are drawn by it.
    std::unique_ptr<ICodeRenderable> m_pCodeRenderable;
    int m_nState = -1;
    IRenderObj* m_pInner = nullptr;
    ZUB::RCPtr<IMesh> m_pMesh;
    int32_t m_nLod = 0;
    int32_t m_nTime;
    // The objects' frame and time of the inner object's last pose; false
    // while no pose stands (none yet, or something it depends on changed).
    bool m_bPosed = false;
    uint32_t m_nPoseFrame = 0;
    int32_t m_nPoseTime = -1;
    // The animation speed last passed to the inner object.
    int32_t m_nPassedAnimSpeed = -1;
    uint32_t m_nMaterialFlags = 10;
    uint32_t m_nClassColor = 0xFFFFFFFFu;
    uint32_t m_nColorModifier = 0x646464u;
    bool m_bMirrored = false;
    // The state's render data has an animation.
    bool m_bAnimEnabled = false;
    // A decal inner object has its geometry for the current place.
    bool m_bDecalBuilt = false;
    gfx::Vec4 m_Color{1.0f, 1.0f, 1.0f, 1.0f};
    gfx::Vec4 m_ColorModifier{1.0f, 1.0f, 1.0f, 1.0f};
    gfx::Vec4 m_Misc{0.0f, 0.0f, 1.0f, 1.0f};
    int m_nLightCount = 0;
    int32_t m_nNextLightTick = -99999;
    std::vector<int> m_LightList;
    gfx::Vec4 m_LightPos[kMaxObjectLights];
    gfx::Vec4 m_LightColor[kMaxObjectLights];
    float m_Empty[6] = {};
    // The entity state's bounding sphere (centre, radius) and box (min,
    // max) in metres, each when the entity's state gives it (a radius above
    // 0, a box that is not a point).
    bool m_bStateSphere = false;
    bool m_bStateBox = false;
    float m_StateSphere[4] = {};
    float m_StateBox[6] = {};
    // Status bit 0: the state casts no shadow.
    uint32_t m_nStatus = 0;
    // The objects' frame of the last update.
    uint32_t m_nUpdateFrame = 0;
    int m_nShadowBiasSet = 0;
    int m_nOwnLight = -1;
    int32_t m_nAttachBone = -1;
    int32_t m_nLastAttachSpot = -1;
    ZUB::InternedStr m_MaterialId;
    int32_t m_nOverrideTexture = -1, m_nOverrideX = 0, m_nOverrideY = 0, m_nOverrideScale = 1000;
    bool m_bOverrideDirty = false;
    gfx::Vec4 m_TcDiff{0.0f, 0.0f, 0.0f, 0.0f};
    ZUB::RCPtr<Material> m_pPrivateMaterial;
    // Private copies replaced in a frame, kept until that frame and the next
    // are drawn: with threaded frames the device thread may still read them.
    std::vector<std::pair<ZUB::RCPtr<Material>, uint32_t>> m_RetiredMaterials;
};

// The light a cfPointLight object carries, read from its extension's eight
// user data words in this order: colour 1, colour 2 (0xXXRRGGBB), inner
// and outer radius (cm), intensities (two signed 16-bit percentages, colour
// 1 in the high half), mode word (mode in the high half, a non-zero low
// half makes a priority light), start and end frame (ms, -1 none). Visible
// with efVisible and without efTemplate; on game time unless the object has
// gofRealTimeAnim; placed at the object's position at its clock's time.
void ReadObjectLight(ZOK::GameObject& o, LightSource& out);
// Makes the dynamic lights read the light of a game render object's game
// object (null owners and objects without one give no light); the first
// light-carrying object installs it.
void InstallObjectLightSource();

// The collector that game render objects register their game objects
// with (and unlink from when destroyed); null: none. The engine sets its
// frames' collector.
class RenderObjGC;
void SetGameRenderObjCollector(RenderObjGC* pCollector);
RenderObjGC* GetGameRenderObjCollector();

// The render views' hook: the game render object of a game object (null
// when the pool is used up).
GameRenderObj* CreateGameRenderObj(ZOK::GameObject* pObject, int32_t nTime);

// The "GameRenderObj" pool of nCount records ([Engine]
// MaxGameRenderObjCount), made at the renderer's start and destroyed after
// the engine at its end; a count below 1 makes none.
void CreateGameRenderObjPool(int nCount);
void DestroyGameRenderObjPool();
ZUB::FixedSizeAllocator* GetGameRenderObjPool();

// What a game object that shows a particle file (visual class 1) gets as
// its inner object; the particle renderer sets it while it exists. Unset,
// such objects show nothing.
using ParticleRenderObjMaker = IRenderObj* (*)(ZOK::GameObject* pObject);
void SetParticleRenderObjMaker(ParticleRenderObjMaker pfn);
// Likewise for a trail object (visual class 2).
void SetTrailRenderObjMaker(ParticleRenderObjMaker pfn);

} // namespace ZAD
