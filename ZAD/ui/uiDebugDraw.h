// Debug drawing: immediate-mode lines, triangles and points for gizmos,
// brush outlines, selection markers, object overlays and the renderer's own
// diagnostics.
//
// A caller opens a batch with a vertex format and a primitive kind, appends
// vertices one by one and closes it; End draws the whole batch in one call
// from memory. The module is one set of global state used only on the
// device thread; other threads hand their shapes to the delayed renderer
// (uiDelayedRenderer.h).
//
// Vertex format: flag bits 2 normal, 0x10 point size, 1 colour, 4 texture
// coordinates (values 0..31). A vertex is the position (3 words) followed by
// the present attributes in the order normal (3), point size (1), colour
// (1, the A8R8G8B8 word), texture coordinates (2). Kinds: 1 line list, 2
// line strip, 3 triangle list, 4 triangle strip, 5 triangle fan, 6 points.
// Options: 1 the caller has its own effect active; 2 camera-space and 4
// clip-space positions (4 wins).
//
// Unless option 1 is given, a batch draws with "shaders/ZAD/gr.fx" in the
// variant whose defines follow from the format, the colour and alpha
// sources and the options (ShaderFlags / BuildDefines). Every batch
// captures the whole device state at Begin and applies it again at End, so
// no batch leaks state into the frame, even one that draws nothing.
//
// Begin reads the colour source, alpha source and options (they choose the
// shader); End reads the world matrix, texture and the depth, blend and cull
// settings, which may therefore change between Begin and End. Settings
// persist across batches until ResetState.
#pragma once

#include <cstdint>

#include "Platform/Gfx/gfxMath.h"
#include "Platform/Gfx/gfxResources.h"
#include "ZUB/core/crPoint.h"

namespace gfx {
class Device;
}

namespace ZAD {

class Shader;

enum DebugDrawFormat : int32_t {
    kDDColor = 1,
    kDDNormal = 2,
    kDDTex = 4,
    kDDPointSize = 0x10,
};

namespace DebugDraw {

// Shape flags: 1 the batch is already open (no Begin), 2 leave it open (no
// End).
constexpr int kShapeInBatch = 1;
constexpr int kShapeLeaveOpen = 2;

// Lifecycle (engine start and stop).
void Init(gfx::Device* pDevice);
void Shutdown();

// Batches.
void Begin(int32_t nFormat, int32_t nOptions, int32_t nKind);
void Vertex(float x, float y, float z);
void End();
int32_t GetVertexCount();
void SetColor(uint32_t nColor);
void SetUV(float u, float v);

// Drawing settings.
void ResetState();
void SetWorldMatrix(const gfx::Mat4& m);
void SetTexture(gfx::Texture* pTexture);
void SetDepthTest(bool bOn);
void SetDepthWrite(bool bOn);
void SetAlphaBlend(bool bOn);
void SetCullCCW();
void SetColorSource(int32_t n);
void SetAlphaSource(int32_t n);
bool GetDepthTest();
bool GetDepthWrite();

// Shapes: line lists in format 1 (colour) without options.
void Sphere(float x, float y, float z, float fRadius, uint32_t nColor, int nFlags = 0);
void Circle(float x, float y, float z, float fRadius, uint32_t nColor);
void Cylinder(float x, float y, float z, float fRadius, float fHeight, uint32_t nColor,
              const gfx::Mat4* pMatrix = nullptr);
void Box(float x0, float y0, float z0, float x1, float y1, float z1, uint32_t nColor, int nFlags = 0);
void OrientedBox(const gfx::Mat4& m, const gfx::Vec3& a, const gfx::Vec3& b, uint32_t nColor, int nFlags = 0);
void Axes(const gfx::Mat4& m, float fLength, int nFlags = 0);
void Cross(float x, float y, float z, float fHalf, uint32_t nColor, int nFlags = 0);
// A sphere of radius 0.15 around a point in world units.
void PointMarker(const ZUB::Point& p);

// What the module decides (tests and diagnostics) ------------------------------
// The shader flag word of a format, colour and alpha source and options.
int32_t ShaderFlags(int32_t nFormat, int32_t nColorSource, int32_t nAlphaSource, int32_t nOptions);
// The defines text of a flag word, lowest bit first ("|DIFFUSE|CLR_DIFF").
void BuildDefines(int32_t nFlags, char* szOut, int nSize);
// The open batch's stride in words, the buffer's capacity in words, the
// current shader (null with option 1 or before the first batch) and
// whether a batch is open.
int32_t GetStrideWords();
int32_t GetCapacityWords();
const uint32_t* GetVertexWords();
Shader* GetCurrentShader();
bool IsOpen();
int32_t GetColorSource();
int32_t GetAlphaSource();
bool GetAlphaBlend();
int32_t GetCullMode();

} // namespace DebugDraw

// Geometry helpers.
// Clips a polygon by a plane (a x + b y + c z + d), keeping the side above
// -0.01; out needs room for 2 x n points. Returns the points written.
int32_t ClipPolygonByPlane(const gfx::Vec3* pPoints, int32_t n, const float plane[4], gfx::Vec3* pOut);
// Row k of the 3x4 result is column k of the 4x4 source.
void ConvertMatrix44To34(const gfx::Mat4& m, float out[12]);
// Turns the transformed direction onto its horizontal projection: MR = M x
// R, with R the rotation doing that and Rinv its inverse.
void LevelDirection(const gfx::Vec3& direction, const gfx::Mat4& m, gfx::Mat4& mr, gfx::Mat4& rinv);

} // namespace ZAD
