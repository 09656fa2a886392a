// ZAD/shadows: the sun's shadow map and the shadow-bias sets that objects
// and the terrain draw into it and read it with. It uses ZAD/scene and the
// resources, and no other drawing folder. Start here, then
// reShadowBias.h.
//
// The sun's shadow map: one square render target filled each frame with
// the depth of the shadow casters (and, with zad.ShadowFromTerrain, the
// terrain) as seen from the sun, which the scene effects then sample.
//
// Choosing the light projection (a trapezoidal shadow map):
//   1. BeginFrame collects the visible points: the corners of the camera's
//      body (its frustum cut at 1.5 x zad.ShadowRange) clipped against the
//      visible terrain patches' boxes and of those boxes clipped against
//      the camera; AddObject adds the same for each object that will be
//      drawn (or one clipped box face for small ones).
//   2. Setup looks from the sun (SetLightView), takes the 2-D convex hull of
//      the points in light space and fits a trapezoid around it whose
//      far/near edge ratio follows the camera's view of the ground; the
//      trapezoid is rotated to a normal position and mapped onto the whole
//      map by a projective trapezoid-to-square matrix.
//   3. The shadow matrix (depth range, normalisation and trapezoid-to-square)
//      follows the light view; both go into the views' render states
//      (LightView, LightProjection) with the shadow cull mode: 3 when the
//      matrix mirrors (the 2 x 2 determinant of its upper-left block below
//      0.00001), else 2.
// The trapezoid-to-square matrix keeps light-space depth as it is; the
// depth range is scaled so that depth / w stays within [0, 1] over the whole
// trapezoid (w is smallest at one of its corners). Along a ray from the sun
// w is constant, so the order of depths, which the map compares, holds.
//
// Formats (Init, with zad.ShadowmapDepth): zad.ForceFPSMap and R16F as a
// render target take the floating-point map at once; else a D16 depth
// texture, a D24S8 one, DF24/DF16 (with zad.Shadow_AllowATI), R16F. Without
// zad.ShadowmapDepth the default map (A8R8G8B8 colour with a D16 depth
// texture) is kept. Mode 0: the depth texture is sampled; 1: the colour
// texture (R16F holding depth); 2: the vendor depth texture.
//
// The pass (device thread, in the engine's shadow pass between render hooks
// 3 and 4): hook 3 makes the map current and clears it, and puts the light
// matrices in place of the view and projection of the state drawn with
// (so casters and terrain draw their WorldViewProjection from the sun);
// the shadow-map frame pass draws the shadow queue; hook 4 restores them,
// resolves the map, makes the main target current and binds the map
// (BindTexture) to the main view's state.
//
// Threads: BeginFrame, AddObject and Setup run where the frame is built,
// under the shadow lock; Init, Render and BindTexture on the device thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "Platform/Gfx/gfxMath.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/scene/reRenderView.h"
#include "ZOK/lua/luaVars.h"
#include "ZUB/core/crStats.h"

namespace ZAD {

class IEngineServices;
class IRenderObj;
class RenderState;

extern ZUB::DebugCategory g_dcShadowmap;

// Convex geometry --------------------------------------------------------------------------

// A convex body as its faces (convex polygons); planes keep the side where
// a x + b y + c z + d >= 0.
class ConvexBody {
public:
    // A box from its 8 corners (index bits: 1 x max, 2 y max, 4 z max);
    // with bFlat only its bottom face.
    static ConvexBody FromBox(const gfx::Vec3 corners[8], bool bFlat);
    // The 6 inward planes of a box given by its 8 corners (a flat box is
    // given with its top raised, 0.5 by the callers).
    static void BoxPlanes(const gfx::Vec3 corners[8], gfx::Plane out[6]);

    // False when nothing remains.
    bool Clip(const gfx::Plane& plane);
    // The planes whose bit is set in nMask, one by one.
    bool ClipByPlanes(const gfx::Plane* pPlanes, int nPlanes, uint32_t nMask);
    bool IsEmpty() const { return m_Faces.empty(); }
    // The distinct corners.
    void AppendCorners(std::vector<gfx::Vec3>& out) const;

    std::vector<std::vector<gfx::Vec3>> m_Faces;
};

// The 2-D convex hull (counter-clockwise, no repeated end point).
void ConvexHull2D(std::vector<gfx::Vec3> points, std::vector<gfx::Vec3>& hull);

// The trapezoid: corners near-left, near-right, far-right, far-left (x, y).
struct ShadowTrapezoid {
    gfx::Vec3 m_Corners[4];
    float m_fRatio = 0.0f;  // far edge / near edge of the chosen fit
    float m_fTarget = 0.0f; // the ratio the fit aimed at
    bool m_bFitted = false; // false: the default square
};

// What the fit reads of the camera and its ground.
struct ShadowFitInput {
    gfx::Vec3 m_GroundForward{0.0f, 1.0f, 0.0f}; // world, horizontal
    gfx::Vec3 m_GroundPos;                       // world
    float m_fCameraHeight = 0.0f;                // above the ground
    float m_fFovY = 1.0f;
    float m_fTilt = 0.0f; // pi/2 - acos(horizontal length of the view direction), in [0, pi/2]
    float m_fRange = 120.0f;
    int m_nSteps = 40;
};

// The trapezoid fitted around a light-space hull (at least 4 points).
ShadowTrapezoid FitTrapezoid(const std::vector<gfx::Vec3>& hull, const gfx::Mat4& lightView,
                             const ShadowFitInput& input);
// The rotation about z (after moving corner 0 to the origin) that turns
// the bisector at corner 0 onto (nx, ny); the corners are moved along.
gfx::Mat4 NormalizeTrapezoid(gfx::Vec3 corners[4], float fNx, float fNy);
// The projective matrix mapping the four corners onto [-1, 1]^2 with w > 0
// inside; z passes unchanged (its row and column those of the identity).
gfx::Mat4 TrapezoidToSquare(const gfx::Vec3 corners[4]);
// The light view of a camera position and view direction for a sun
// direction (the direction the light travels).
gfx::Mat4 ComputeLightView(const gfx::Vec3& cameraPos, const gfx::Vec3& viewDir, const gfx::Vec3& sunDir,
                           float fRange, float fNearCapOffset);
// The six planes of the light frustum of (light view x shadow matrix):
// left, right, bottom, top, near, far.
void LightFrustumPlanes(const gfx::Mat4& lightViewShadow, gfx::Plane out[6]);

// The light projection fitted around visible points (world): the light
// view always; the hull, trapezoid, near cap and shadow matrix when there
// are more than 3 points (the return value).
struct ShadowFit {
    gfx::Mat4 m_LightView = gfx::Mat4::Identity();
    gfx::Mat4 m_ShadowMatrix = gfx::Mat4::Identity();
    std::vector<gfx::Vec3> m_Hull;
    ShadowTrapezoid m_Trapezoid;
    gfx::Plane m_NearCap;
};
bool FitLightProjection(const std::vector<gfx::Vec3>& points, const CameraRecord& camera, const gfx::Vec3& sunDir,
                        float fGroundHeight, ShadowFit& out);

// Shadow casters in cells: spheres filed by the square cell of their
// centre, cells grouped in blocks of 4 x 4; Cull tests each block's box
// (its spheres' bounds) against the planes, the cells of a block that
// straddles them against those planes, and single spheres only in cells
// that straddle one.
class ShadowCasterCells {
public:
    // Cell edge in metres.
    explicit ShadowCasterCells(float fCell = 32.0f) : m_fCell(fCell) {}
    void Build(const std::vector<gfx::Vec4>& spheres);
    // Indices of the spheres not wholly outside any plane, in cell order.
    void Cull(const gfx::Plane* pPlanes, int nPlanes, std::vector<int32_t>& out) const;

private:
    // A cell (its spheres) or a block (its cells).
    struct Cell {
        gfx::Vec3 m_Min, m_Max; // bounds of the spheres
        int32_t m_nFirst = 0, m_nCount = 0;
        int32_t m_nKey = 0;
    };
    float m_fCell;
    std::vector<Cell> m_Cells;
    std::vector<Cell> m_Blocks;
    std::vector<gfx::Vec4> m_Spheres; // in cell order
    std::vector<int32_t> m_Index;     // original index of each
};

// The shadow map --------------------------------------------------------------------------

class Shadowmap final : public ZUB::StatsSender {
public:
    explicit Shadowmap(RenderDevice* pDevice);
    ~Shadowmap() override;
    Shadowmap(const Shadowmap&) = delete;
    Shadowmap& operator=(const Shadowmap&) = delete;

    // (Re)creates the map when the size, the depth-mode flag or the device
    // reset counter changed since the last call.
    void Init();
    // The visible points of the camera: its body and the visible patches
    // of the view; true when there are any.
    bool BeginFrame(const CameraRecord& camera, const Frustum& frustum, const std::vector<VisiblePatch*>& patches,
                    float fShadowRange);
    // The points of one object that will be drawn.
    void AddObject(IRenderObj* pObject);
    // The same from its world sphere, local box (min, max) and world matrix.
    void AddObjectBox(const float sphere[4], const float localBox[6], const gfx::Mat4& world);
    // Fits the light projection for the camera of BeginFrame and stores the
    // matrices in rs (and in the map); fGroundHeight is the terrain surface
    // under the camera.
    void Setup(RenderState& rs, float fGroundHeight);
    // Copies the light view and shadow matrix into another state.
    void SetShadowMatrices(RenderState& rs) const;
    // Binds the map texture, its size and 1 / size to rs.
    void BindTexture(RenderState& rs) const;

    // The device side of the pass: hook 3 (target, clear) and hook 4
    // (resolve, main target back, bind to rs).
    bool BeginPass();
    void EndPass(RenderState* pBindTo);

    int GetStats(float fElapsedSeconds, void* pUnused, int nFrameCount, char* szBuffer, int nBufferSize) override;

    // Inspection (tests, the frame code).
    int GetMode() const { return m_nMode; }
    int GetTarget() const { return m_nTarget; }
    const RenderTargetDesc& GetDesc() const { return m_Desc; }
    const std::vector<gfx::Vec3>& GetVisiblePoints() const { return m_Points; }
    const std::vector<gfx::Vec3>& GetHull() const { return m_Hull; }
    const ShadowTrapezoid& GetTrapezoid() const { return m_Trapezoid; }
    const gfx::Mat4& GetLightView() const { return m_LightView; }
    const gfx::Mat4& GetShadowMatrix() const { return m_ShadowMatrix; }
    const gfx::Plane& GetNearCap() const { return m_NearCap; }
    int GetCullMode() const { return m_nCullMode; }
    bool HasCamera() const { return m_bCamera; }
    std::mutex& Lock() { return m_Lock; }

private:
    void AppendBox(const gfx::Vec3 corners[8], bool bFlat, const gfx::Plane* pPlanes, int nPlanes, uint32_t nMask);

    RenderDevice* m_pDevice;
    std::mutex m_Lock;
    bool m_bFirst = true;
    uint8_t m_bBlur = 0;
    uint8_t m_bDepthMode = 0;
    int m_nSize = -1;
    uint32_t m_nResetCount = 0;
    int m_nMode = 0;
    int m_nTarget = -1;
    int m_nSecondTarget = -1;
    RenderTargetDesc m_Desc;

    // The frame's camera (BeginFrame to Setup).
    bool m_bCamera = false;
    CameraRecord m_Camera;
    Frustum m_Frustum;
    ConvexBody m_CameraBody;
    std::vector<gfx::Vec3> m_Points;
    std::vector<gfx::Vec3> m_Hull;
    ShadowTrapezoid m_Trapezoid;
    gfx::Mat4 m_LightView = gfx::Mat4::Identity();
    gfx::Mat4 m_ShadowMatrix = gfx::Mat4::Identity();
    gfx::Plane m_NearCap;
    int m_nCullMode = 2;
    bool m_bHasMatrix = false;

    // Statistics: objects that added points (per frame on average) and the
    // last hull size.
    int64_t m_nObjectsAdded = 0;
    int m_nVisiblePoints = 0;

    // The pass's saved state.
    int m_nSavedTarget = -1;
    gfx::Mat4 m_SavedView, m_SavedProjection;
    RenderState* m_pPassState = nullptr;
};

// How many times the map's depth mode changed (the terrain's shaders
// follow it).
uint32_t GetShadowModeChangeCount();

// The engine's shadows: the map and the bias sets, hooked into the frames
// (frame hooks around the main view's collection, render hooks 3 and 4, a
// shadow-map frame pass). fGroundHeight answers the terrain surface height
// at a point (metres); null gives 0.
void StartShadowDrawing(IEngineServices* pEngine, float (*pfnGroundHeight)(float fX, float fY));
void StopShadowDrawing();
Shadowmap* GetShadowmap();
// True between render hooks 3 and 4 while the map is the current target.
bool IsShadowPassDrawing();

} // namespace ZAD
