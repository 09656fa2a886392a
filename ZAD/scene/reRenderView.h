// ZAD/scene: the vocabulary every drawing folder shares, below all of
// them - render objects and their operations (reRenderObj.h), the render
// queue, the collector of released render objects (reRenderObjGC.h),
// deferred lists, render views and frames (this header), visible terrain
// patches, frame passes and render hooks (reFramePasses.h, reFrameHooks.h),
// dynamic lights, scene parameters, and what the drawing folders need of
// the engine (reEngineServices.h), so that none of them includes the
// engine. It uses the resources: ZAD/shaders, ZAD/textures, ZAD/device and
// ZAD/config. Start here, then reRenderObj.h and reFramePasses.h.
//
// Render views: what one pass of a frame draws - a camera, its frustum, a
// render-state block, the visible terrain patches and three render queues
// (main, depth pre-pass, shadow casters). A render frame groups the three
// views of a frame (main, reflection, shadow); the engine keeps two frames
// and alternates them.
//
// Cameras are left-handed with row vectors: the view matrix is the inverse
// of the camera frame (orientation rows right, up, forward; position in
// metres, x NaN while no camera is placed), the projection a left-handed
// perspective of the vertical field of view shifted by the projection
// offset. The distance factor 1.1 / (h + 0.1), h the horizontal length of
// the forward row, grows as the camera looks down; view distances and fades
// scale with it.
//
// Frustum planes point inwards; a sphere within 0.001 of a plane counts as
// intersecting it, not outside.
//
// Threads: the views of the frame being built are written by the building
// thread only, those of the frame being drawn by the device thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ZAD/device/reMath.h"
#include "ZAD/device/reRenderState.h"
#include "ZAD/scene/reRenderQueue.h"

namespace ZAD {

class IRenderObj;
struct VisiblePatch;

struct CameraRecord {
    // The far distance (metres) of a camera whose realm sets none.
    static constexpr float kDefaultFar = 2047.0f;

    float m_fFovY = 1.287f;
    float m_fFovX = 1.5707964f;
    float m_fAspect = 1.0f;
    float m_fNear = 1.0f;
    float m_fFar = kDefaultFar;
    float m_fDistanceFactor = 1.0f;
    float m_fOffsetX = 0.0f;
    float m_fOffsetY = 0.0f;
    Frame m_Frame; // orientation, position (metres), scale
    gfx::Mat4 m_View;
    gfx::Mat4 m_Orientation; // orientation transposed, no translation
    gfx::Mat4 m_Projection;

    // The defaults, then Update.
    void Init();
    void Update();
    void UpdateDistanceFactor();
    bool IsPlaced() const { return m_Frame.IsValid(); }
};

constexpr int kMaxFrustumPlanes = 28;
constexpr uint32_t kFrustumOutside = 0x40000000u;
constexpr uint32_t kFrustumAllPlanes = 0x0FFFFFFFu;

struct Frustum {
    gfx::Plane m_Planes[kMaxFrustumPlanes];
    int32_t m_nPlanes = 0;
    bool m_bValid = false;

    // The planes of the mask (bit i = plane i) the sphere (centre, radius)
    // still intersects, or kFrustumOutside.
    uint32_t TestSphere(const float sphere[4], uint32_t nMask) const;
    uint32_t TestBox(const gfx::Vec3& boxMin, const gfx::Vec3& boxMax, uint32_t nMask) const;
};

// Six world-space planes of the camera: near, far, two sides, top, bottom.
void ComputeFrustum(const CameraRecord& camera, Frustum& out);

// The camera of a reflection view: the engine camera mirrored in the plane
// z = water level + 0.5; lens values keep the record's defaults.
void MirrorCamera(const CameraRecord& engine, float fWaterLevel, CameraRecord& out);

// Opacity of an object at a distance (Engine::ComputeDistanceFade): fOpacity
// is the object's opacity (percent x 0.01), fFar and fFadeStart its
// visibility distances (far < 1: no fade); pos is in metres.
float ComputeDistanceFade(const CameraRecord& camera, const gfx::Vec3& pos, float fOpacity, float fFar,
                          float fFadeStart, bool bBillboard);

enum RenderViewFlag : int {
    kRvReflection,
    kRvShadowPass,
    kRvActive,
    kRvPrepared,
    kRvBuilding,
    kRvReady,
    kRvRendering,
    kRvDone,
    kRvHasWater,
    kRvReflectionVisible,
    kRvFlagCount
};

// Pass flags of a view.
constexpr int32_t kPassDrawObjects = 2;
constexpr int32_t kPassShadowCasters = 4;
// Pass flag of an object that is never culled.
constexpr int32_t kPassNoCulling = 0x20;

class RenderView {
public:
    RenderView();
    ~RenderView();
    RenderView(const RenderView&) = delete;
    RenderView& operator=(const RenderView&) = delete;

    // The main queue, the pre-pass queue (pass 3) and the shadow-caster
    // queue (pass 2).
    bool CreateQueues();
    // Empties the patches and the queues and clears every flag.
    void Clear();
    bool IsPlainPass() const { return !m_Flags[kRvReflection] && !m_Flags[kRvShadowPass]; }

    CameraRecord m_Camera;
    Frustum m_Frustum;
    gfx::Vec3 m_RealEye;
    gfx::Vec3 m_Eye;
    int32_t m_nPassIndex = 0; // 0 main, 1 reflection, 2 shadow
    int32_t m_nPassFlags = 0;
    RenderState m_State;
    std::vector<VisiblePatch*> m_Patches;
    float m_ClipPlane[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t m_nFrameStamp = 0;
    std::unique_ptr<IRenderQueue> m_pMainQueue;
    std::unique_ptr<IRenderQueue> m_pZPassQueue;
    std::unique_ptr<IRenderQueue> m_pShadowQueue;
    bool m_Flags[kRvFlagCount] = {};
};

struct RenderFrame {
    RenderView* m_pMain = nullptr;
    RenderView* m_pReflection = nullptr;
    RenderView* m_pShadow = nullptr;

    bool Create();
    void Clear();
    void Destroy();
};

// What adding a render object to a view needs of the engine: the view being
// collected, its collection stamp and clip mask, shadows, and the hooks of
// shadow-map registration, hidden particle systems and debug drawing.
struct ViewCollection {
    RenderView* m_pView = nullptr;
    uint32_t m_nStamp = 2;
    uint32_t m_nClipMask = kFrustumAllPlanes;
    bool m_bShadows = false;
    float m_fSquaredShadowRange = 14400.0f;
    gfx::Vec3 m_SunDir{0.0f, 0.0f, -1.0f};
    void (*m_pfnRegisterShadowReceiver)(IRenderObj* pObject) = nullptr;
    // True: a particle system with nothing to draw stays out of the main queue.
    bool (*m_pfnIsHiddenParticles)(IRenderObj* pObject) = nullptr;
    // Kind 0 selection collision, 1 world sphere, 2 oriented box.
    void (*m_pfnDrawDebug)(IRenderObj* pObject, int nKind) = nullptr;
};

// Engine::AddRenderObjectToView: culls, picks the shader flags and files the
// object in the view's queues; true when a queue took it.
bool AddRenderObjectToView(ViewCollection& c, IRenderObj* pObject, uint32_t nObjectFlags, int32_t nPassFlags);

// The collection stamp after a collected view: +1, skipping 1.
uint32_t NextCollectionStamp(uint32_t nStamp);

} // namespace ZAD
