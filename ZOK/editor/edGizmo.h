// The common base of the move, rotate and scale gizmos, and the geometry
// they share.
//
// A gizmo is an editor brush that draws handles (arrows, plane squares,
// rings, a pyramid) at the selected objects; the user grabs one with the
// mouse and the selection follows the cursor until the button goes up,
// when the brush returns an undoable operation. The base restricts the
// selection to the classes the gizmos act on, sizes the handles with the
// camera distance, casts the picking ray, tests rays against the handles'
// bounding spheres and triangles, builds the handles' triangle geometry,
// takes the dragged objects out of the surface grids and puts them back,
// and tells the scripts when a click missed every handle ("GizmoMissed").
//
// Handle geometry is kept in renderer units (world units / 100) relative to
// the gizmo position, so it can be drawn and tested anywhere.
//
// The renderer is a layer above the editor: it installs a GizmoView that
// answers the camera and draws through its debug drawing. Without a view
// the gizmos draw nothing and every ray misses.
//
// Threads: under the game lock, on the thread that delivers the editor's
// mouse events and draws its preview.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "Platform/Gfx/gfxMath.h"
#include "ZOK/editor/edEditor.h"
#include "ZOK/objects/geObjList.h"
#include "ZOK/objects/geObjectClass.h"

namespace ZOK {
class GameObject;
class Terrain;

// The ray from the origin along the direction against the sphere: 1 the
// origin lies inside or on it, 0 a hit ahead, 2 the ray touches it, -1 a
// miss.
int RaySphereTest(const gfx::Vec3& origin, const gfx::Vec3& direction, const gfx::Vec3& centre, float fRadius);
} // namespace ZOK

namespace EDIT {

// What the gizmos know of the renderer's camera: eye, unit forward, right
// and up vectors (renderer units), the field of view in radians, the
// projection-plane distance and the render window's client size.
struct GizmoCamera {
    gfx::Vec3 m_Eye, m_Forward {0, 0, 1}, m_Right {1, 0, 0}, m_Up {0, 1, 0};
    float m_fFovX = 1.5707964f, m_fFovY = 1.5707964f, m_fNear = 1.0f;
    int m_nWidth = 0, m_nHeight = 0;
};

// The renderer's side: the camera and debug drawing (format, options and
// primitive kinds as the debug drawing takes them: kind 3 triangle list,
// 4 strip, 5 fan).
class GizmoView {
public:
    virtual ~GizmoView() = default;
    // False when there is no camera yet.
    virtual bool GetCamera(GizmoCamera& out) = 0;
    virtual void ResetState() = 0;
    virtual void SetDepthWrite(bool bOn) = 0;
    virtual void Begin(int32_t nFormat, int32_t nOptions, int32_t nKind) = 0;
    virtual void SetColor(uint32_t nColor) = 0;
    virtual void Vertex(float x, float y, float z) = 0;
    virtual void End() = 0;
    // A small marker at a world point (the water brushes' cursor).
    virtual void PointMarker(const ZUB::Point&) { }
    // Depth testing of the following batches (less or equal while on).
    virtual void SetDepthTest(bool) { }
};
void SetGizmoView(GizmoView* pView);
GizmoView* GetGizmoView();

using Vertices = std::vector<gfx::Vec3>;
using Strips = std::vector<Vertices>;

struct BoundingSphere {
    gfx::Vec3 m_Centre;
    float m_fRadius = 0.0f;
};

// The picking ray through the cursor (the editor's last mouse position);
// with pPlane the plane through eye, eye + direction and eye + direction x
// axis, whose crossing with an axis line is the axis point nearest to the
// ray. False (direction and eye left alone) without a camera.
bool GetPickingRay(gfx::Vec3& direction, gfx::Vec3& eye, gfx::Plane* pPlane = nullptr,
                   const gfx::Vec3* pAxis = nullptr);
// The cursor normalised to -1 .. 1 over the render window (0, 0 without a
// camera).
void GetCursorNormalized(float& fX, float& fY);
void GetViewHalfExtents(gfx::Vec3& right, gfx::Vec3& up);
void GetWorldAxes(gfx::Vec3& x, gfx::Vec3& y, gfx::Vec3& z);
void GetObjectAxes(ZOK::GameObject* pObject, gfx::Vec3& x, gfx::Vec3& y, gfx::Vec3& z);
void MakePerpendicular(const gfx::Vec3& direction, gfx::Vec3& out, const gfx::Vec3& point);

bool HitBoundingSphere(const BoundingSphere& sphere, const gfx::Vec3& gizmo, const gfx::Vec3& eye,
                       const gfx::Vec3& direction);
// The triangle scaled about its centroid by 1.4 (tolerant) or 1.0 and
// moved by the gizmo position, against the ray.
bool HitScaledTriangle(gfx::Vec3* pHit, const gfx::Vec3& eye, const gfx::Vec3& direction, const gfx::Vec3& gizmo,
                       const gfx::Vec3& a, const gfx::Vec3& b, const gfx::Vec3& c, bool bTolerant);
bool HitTriangleFan(gfx::Vec3* pHit, const gfx::Vec3& eye, const gfx::Vec3& direction, const gfx::Vec3& gizmo,
                    const Vertices& vertices, bool bTolerant);
bool HitTriangleStrip(gfx::Vec3* pHit, const gfx::Vec3& eye, const gfx::Vec3& direction, const gfx::Vec3& gizmo,
                      const Vertices& vertices, bool bTolerant);
// Against the ray without a far end; the hit point in pHit (optional).
bool IntersectRayTriangle(const gfx::Vec3& a, const gfx::Vec3& b, const gfx::Vec3& c, gfx::Vec3* pHit,
                          const gfx::Vec3& origin, const gfx::Vec3& direction);

// Geometry builders (out is cleared first).
void BuildTube(const gfx::Vec3& start, float fRadiusStart, float fRadiusEnd, const gfx::Vec3& end, int nSlices,
               Vertices& out);
void BuildCone(const gfx::Vec3& base, float fRadius, const gfx::Vec3& apex, int nSlices, Vertices& out);
void BuildSphere(float fRadius, const gfx::Vec3& centre, int nSlices, int nBands, Strips& out);
void BuildTorus(const gfx::Vec3& axisPoint, float fMajor, float fMinor, const gfx::Vec3& centre, int nSlices,
                int nRings, Strips& out);
void BuildPyramid(Vertices& out, float fSize);
// The 36 corners of a cube of edge a around the origin, in a shared vector.
const Vertices& BuildCubeTriangles(float a);
void TranslateVertices(const gfx::Vec3& offset, Vertices& vertices);

// Drawing through the installed view, each vertex at gizmo + vertex.
void DrawVertices(const gfx::Vec3& gizmo, const Vertices& vertices, int32_t nKind, uint32_t nColor);
void DrawStrips(const gfx::Vec3& gizmo, const Strips& strips);

// Keeps an object inside the realm (cfOutsider classes anywhere).
ZUB::Point ClampToMap(ZOK::GameObject* pObject, const ZUB::Point& p);
int32_t GetAttachRadius(ZOK::GameObject* pObject);
// Calls editor.GizmoMissed(point) when it is a function.
void CallGizmoMissed(const ZUB::Point& p);

// Renderer vectors to world units: truncate(v x 100 + 0.1) per component.
ZUB::Point ToWorld(const gfx::Vec3& v);
gfx::Vec3 ToRenderer(const ZUB::Point& p);
// The terrain height at a point (200-unit cells); the point's own z
// without a terrain.
int32_t TerrainHeightAt(ZOK::Terrain* pTerrain, const ZUB::Point& p);
bool IsShiftDown();
bool IsControlDown();

// The gizmos' configuration constants, read by name.
float GizmoFloat(const char* szName, float fDefault);
int32_t GizmoInt(const char* szName, int32_t nDefault);
uint32_t GizmoColor(const char* szName, int32_t nDefault);
// A part's slice or ring count: a script may set the constant to any
// integer, and each segment costs vertices on every drawn frame, so at most
// kMaxGizmoSegments.
constexpr int32_t kMaxGizmoSegments = 256;
int32_t GizmoSegments(const char* szName, int32_t nDefault);
// An axis colour (x, y, z by index), or its selected colour while grabbed.
uint32_t AxisColor(int nAxis, bool bSelected);

class IGizmoBrush : public IEditBrush, public ZUB::CRefCounted {
public:
    IGizmoBrush();
    virtual void DrawGizmo(const gfx::Vec3& position) = 0;
    virtual bool HasActiveAxis() = 0;
    // The editor's preview of the current brush, every frame.
    virtual void DrawPreview() = 0;

    ZOK::ObjList* FilterSelection();
    void SetClassFilter(const char* szClasses);
    // The selection filter's invert switch: the gizmos then act on the
    // objects of the classes outside the filter.
    void SetInvertFilter(bool bInvert) { m_bInvertFilter = bInvert; }
    bool IsFilterInverted() const { return m_bInvertFilter; }
    ZUB::Point AverageVisualPosition(ZOK::ObjList* pList);
    void BeginObjectDrag();
    void EndObjectDrag();
    // The live objects of the selection field, in order.
    std::vector<ZOK::GameObject*> LiveSelection() const;
    float GetScale() const { return m_fScale; }
    // Scale := |position - eye| / const.RenderGizmoScreenDist.
    void UpdateScale(const gfx::Vec3& position);
    // With the Shift key up and one object selected: at the end of a drag
    // (bApply) the object snaps onto its best neighbour; during the drag the
    // selection's snap points and the match are drawn.
    void SnapSingleObject(bool bApply);
    // Filters the selection; with bLocal and one object selected its axes
    // (returns true), else the world axes.
    bool FilterAndTakeAxes(bool bLocal, gfx::Vec3 axes[3]);

protected:
    ZUB::Point m_Position {0, 0, ZUB::kNoZ};
    ZOK::ObjList* m_pSelection = nullptr;
    bool m_bObjectsPrepared = false;
    std::map<ZOK::Handle, uint32_t> m_SavedEnumFlags;
    float m_fScale = 1.0f;
    ZOK::ClassList m_ClassFilter;
    bool m_bInvertFilter = false;
};

// The gizmos' brush factories and their script functions.
IEditBrush* MakeGizmoMoveBrush();
IEditBrush* MakeGizmoRotateBrush();
IEditBrush* MakeGizmoScaleBrush();
void RegisterGizmoLua(lua_State* L);
// "SetSelectionFilter" hands its class list to the three gizmos; gizmos
// made later (the editor remakes its brushes) start with the last list.
void SetGizmoClassFilters(const char* szClasses);
// "SetInvertSelectionFilter" hands its switch to the three gizmos, and to
// gizmos made later.
void SetGizmoFilterInverts(bool bInvert);

} // namespace EDIT
