// The brush previews (see edBrushPreview.h).
#include "ZOK/editor/edBrushPreview.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ZOK/editor/edConfigVars.h"
#include "ZOK/editor/edEditor.h"
#include "ZOK/editor/edGizmo.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geTerrain.h"

namespace EDIT {

namespace {

constexpr float kToRenderer = 0.01f;
// Serves both as the target vertex spacing of terrain lines and as the cell size of the prefab
// selection grid, so a change here affects both.
constexpr int32_t kLineStep = 200;
// Debug drawing's vertex format with a colour, line list and line strip.
constexpr int32_t kFormatColor = 1;
constexpr int32_t kLineList = 1;
constexpr int32_t kLineStrip = 2;

// A terrain passed in wins over the current realm's. The result can still be null, which
// PreviewGroundAt turns into height 0.
const ZOK::Terrain* GroundOf(const ZOK::Terrain* pTerrain)
{
    if (pTerrain)
        return pTerrain;
    ZOK::Realm* pRealm = ZOK::GameObject::GetRealm();
    return pRealm ? pRealm->GetTerrain() : nullptr;
}

void Put(GizmoView* pView, double x, double y, double z)
{
    pView->Vertex(static_cast<float>(x * kToRenderer), static_cast<float>(y * kToRenderer),
                  static_cast<float>(z * kToRenderer));
}

// A point of a terrain line: one unit above the ground.
void PutOnGround(GizmoView* pView, const ZOK::Terrain* pTerrain, double x, double y)
{
    // The height is looked up at whole units while the vertex keeps its fractional position;
    // without the added unit the line would lie in the ground surface itself.
    const int32_t z = PreviewGroundAt(pTerrain, static_cast<int32_t>(x), static_cast<int32_t>(y));
    Put(pView, x, y, static_cast<double>(z) + 1.0);
}

// The markers and their grid of one brush type.
struct FootprintKind {
    // Held by pointer, so the variable's value is read when the brush type is compared.
    ZOK::LuaInt* m_pType;
    bool m_bInnerHalf; // inner radius R / 2, else R
    MarkerStyle m_Style;
    int32_t m_nStep; // 0: the objects density
};

} // namespace

int32_t PreviewGroundAt(const ZOK::Terrain* pTerrain, int32_t x, int32_t y)
{
    if (!pTerrain || !pTerrain->GetVisibleHeights())
        return 0;
    return ZOK::SampleHeightGrid(ZUB::Point(x, y), ZOK::Terrain::kHeightSpacing, pTerrain->GetVisibleHeights(),
                                 pTerrain->GetWidth(), pTerrain->GetHeight());
}

// Call it between Begin and End of a line list: vertices are taken in pairs, the stick adding one
// pair and the cross two, so a single extra vertex would shift every later line of the batch.
void DrawMarker(const MarkerStyle& style, int32_t x, int32_t y, int32_t z, int32_t v)
{
    GizmoView* pView = GetGizmoView();
    if (!pView)
        return;
    pView->SetColor(style.m_nColor);
    if (style.m_bStick) {
        Put(pView, x, y, z);
        // The height is cut to whole world units: length 3 with value 108 gives a stick 324 units
        // high.
        Put(pView, x, y, static_cast<double>(z) + std::trunc(style.m_fLength * static_cast<float>(v)));
    }
    if (style.m_bCross) {
        const double zc = static_cast<double>(z)
            + std::trunc(style.m_fCrossHeight * style.m_fLength * static_cast<float>(v));
        // The half-size in world units: cross size x 0.2 renderer units.
        const double g = style.m_fCrossSize * 0.2 / kToRenderer;
        // Two diagonals through the centre; cross size 1 reaches 20 world units to each side on
        // both axes.
        Put(pView, x - g, y - g, zc);
        Put(pView, x + g, y + g, zc);
        Put(pView, x + g, y - g, zc);
        Put(pView, x - g, y + g, zc);
    }
}

void DrawBrushMarkers(int32_t nInner, int32_t cx, int32_t cy, int32_t nOuter, int32_t nStep, const MarkerStyle& style,
                      const ZOK::Terrain* pTerrain)
{
    GizmoView* pView = GetGizmoView();
    if (!pView)
        return;
    pTerrain = GroundOf(pTerrain);
    const int64_t R = std::max<int64_t>(nOuter, 0);
    // A step below 1 (a density of 0 or less) would never leave the grid,
    // and a fine step over a wide brush would draw millions of markers.
    int64_t s = std::max<int64_t>(nStep, 1);
    // Rounded up, so 2 * R never spans more than the allowed number of steps: R = 50000 with step
    // 200 gives (100000 + 255) / 256 = 391, and the step becomes 391.
    s = std::max<int64_t>(s, (2 * R + kMaxMarkersPerSide - 1) / kMaxMarkersPerSide);
    const int64_t R2 = R * R, r2 = static_cast<int64_t>(nInner) * nInner;
    // The start is rounded down to a multiple of the step, so markers stay on fixed world points
    // while the cursor moves, and it is not below 0. With cx = 1250, R = 500 and s = 200 the first
    // column is 600, which the circle test then drops.
    const int64_t x0 = cx - R < 1 ? 0 : s * ((cx - R) / s);
    const int64_t y0 = cy - R <= 0 ? 0 : s * ((cy - R) / s);
    pView->Begin(kFormatColor, 0, kLineList);
    pView->SetColor(style.m_nColor);
    for (int64_t y = y0; y < cy + R; y += s)
        for (int64_t x = x0; x < cx + R; x += s) {
            const int64_t m = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            if (m > R2)
                continue;
            // The value drops with the squared distance: with R = 1000 and inner radius 500, a
            // marker 800 away gets (1000000 - 640000) * 300 / 1000000 = 108. The R > 100 test also
            // keeps a zero R2 out of the division.
            const int64_t v = m > r2 && R > 100 ? (R2 - m) * 300 / R2 : 300;
            const auto xi = static_cast<int32_t>(x), yi = static_cast<int32_t>(y);
            DrawMarker(style, xi, yi, PreviewGroundAt(pTerrain, xi, yi), static_cast<int32_t>(v));
        }
    pView->End();
}

void DrawTerrainLine(const ZUB::Point& a, const ZUB::Point& b, uint32_t nColor, const ZOK::Terrain* pTerrain)
{
    GizmoView* pView = GetGizmoView();
    if (!pView)
        return;
    pTerrain = GroundOf(pTerrain);
    // Ordered by x so that the sloped case below can step upwards in x; lines of constant x get
    // their own case, as their slope would divide by zero.
    const ZUB::Point& p = a.x <= b.x ? a : b;
    const ZUB::Point& q = a.x <= b.x ? b : a;
    const double dx = static_cast<double>(q.x) - p.x, dy = static_cast<double>(q.y) - p.y;
    const double n = std::max(1.0, std::ceil(std::sqrt(dx * dx + dy * dy) / kLineStep));
    pView->Begin(kFormatColor, 0, kLineStrip);
    pView->SetColor(nColor);
    if (dx == 0.0 && dy == 0.0) {
        PutOnGround(pView, pTerrain, p.x, p.y);
        PutOnGround(pView, pTerrain, q.x, q.y);
    } else if (dx == 0.0) {
        const double step = std::max(1.0, std::fabs(dy) / n) * (dy < 0 ? -1.0 : 1.0);
        for (double i = 0;; ++i) {
            const double y = p.y + i * step;
            // The tolerance absorbs rounding in i * step, which could otherwise leave an extra
            // vertex just short of the end. The last vertex uses the exact end point. A length of
            // 500 gives n = 3 and vertices at 0, 166.7, 333.3 and 500.
            if ((step > 0 && y >= q.y - 1e-6) || (step < 0 && y <= q.y + 1e-6)) {
                PutOnGround(pView, pTerrain, p.x, q.y);
                break;
            }
            PutOnGround(pView, pTerrain, p.x, y);
        }
    } else {
        const double step = std::max(1.0, dx / n), slope = dy / dx;
        for (double i = 0;; ++i) {
            const double x = p.x + i * step;
            if (x >= q.x - 1e-6) {
                PutOnGround(pView, pTerrain, q.x, q.y);
                break;
            }
            PutOnGround(pView, pTerrain, x, p.y + slope * (x - p.x));
        }
    }
    pView->End();
}

void DrawTerrainBox(const ZUB::Box& box, const ZOK::Terrain* pTerrain)
{
    const ZUB::Point c[4] = {ZUB::Point(box.min.x, box.min.y), ZUB::Point(box.max.x, box.min.y),
                             ZUB::Point(box.max.x, box.max.y), ZUB::Point(box.min.x, box.max.y)};
    for (int i = 0; i < 4; ++i)
        DrawTerrainLine(c[i], c[(i + 1) % 4], 0xFFFFFFFFu, pTerrain);
}

// The corners must come in order around the outline, or the lines cross.
void DrawTerrainQuad(const ZUB::Point (&points)[4], uint32_t nColor, const ZOK::Terrain* pTerrain)
{
    DrawTerrainLine(points[1], points[2], nColor, pTerrain);
    DrawTerrainLine(points[2], points[3], nColor, pTerrain);
    DrawTerrainLine(points[3], points[0], nColor, pTerrain);
    DrawTerrainLine(points[1], points[0], nColor, pTerrain);
}

void DrawPrefabSelection(const ZUB::Box& snapped, const ZUB::Box& raw, const ZOK::Terrain* pTerrain)
{
    const int64_t w = static_cast<int64_t>(snapped.max.x) - snapped.min.x;
    const int64_t h = static_cast<int64_t>(snapped.max.y) - snapped.min.y;
    // An inverted box gives a negative side and gets no grid. A side of 19999 still counts as 99
    // cells and is drawn, 20000 as 100 is not; this bounds the number of lines per frame.
    if (w >= 0 && h >= 0 && w / kLineStep < 100 && h / kLineStep < 100) {
        for (int64_t x = snapped.min.x; x <= snapped.max.x; x += kLineStep) {
            const auto xi = static_cast<int32_t>(x);
            DrawTerrainLine(ZUB::Point(xi, snapped.min.y), ZUB::Point(xi, snapped.max.y), 0xFFFF0000u, pTerrain);
        }
        for (int64_t y = snapped.min.y; y <= snapped.max.y; y += kLineStep) {
            const auto yi = static_cast<int32_t>(y);
            DrawTerrainLine(ZUB::Point(snapped.min.x, yi), ZUB::Point(snapped.max.x, yi), 0xFFFF0000u, pTerrain);
        }
    }
    DrawTerrainBox(raw, pTerrain);
}

void DrawVertexPushMarkers(const ZUB::Point& vertex, int32_t nSize, const ZOK::Terrain* pTerrain)
{
    // Sticks are 3 * 300 = 900 units high up to half the brush size and shorter beyond it; cross
    // height 0 puts the crosses on the ground.
    const MarkerStyle style {0xFFFFFFFFu, true, true, 3.0f, 0.0f, 3.0f};
    DrawBrushMarkers(nSize / 2, vertex.x, vertex.y, nSize, 200, style, pTerrain);
}

void DrawPrefabRelief(const PrefabRelief& relief, const ZOK::Terrain* pTerrain)
{
    GizmoView* pView = GetGizmoView();
    const int32_t w = relief.m_nWidth, h = relief.m_nHeight;
    if (!pView || w <= 0 || h <= 0 || !relief.m_pHeights)
        return;
    pTerrain = GroundOf(pTerrain);
    // Every e-th sample and the last one of each direction.
    const int32_t e = std::max(w, h) / 200 + 1;
    // For n = 512 and e = 3 this gives 0, 3, up to 510, and then 511 so that the edge is closed.
    // It needs n > 0, which the check at the top ensures, because back() on an empty list is
    // undefined.
    auto thinned = [e](int32_t n) {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < n; i += e)
            out.push_back(i);
        if (out.back() != n - 1)
            out.push_back(n - 1);
        return out;
    };
    const std::vector<int32_t> xs = thinned(w), ys = thinned(h);
    const double a = static_cast<double>(relief.m_fAngle) * 3.14159265358979323846 / 180.0;
    const double c = std::cos(a), sn = std::sin(a), scale = relief.m_fScale;
    std::vector<double> grid(xs.size() * ys.size() * 3);
    for (size_t jy = 0; jy < ys.size(); ++jy)
        for (size_t ix = 0; ix < xs.size(); ++ix) {
            const int32_t i = xs[ix], j = ys[jy];
            // Offsets run from the middle of the sample grid, 200 units per sample at scale 1: a
            // width of 3 gives -200, 0 and 200.
            const double lx = (i - (w - 1) / 2.0) * scale * 200.0, ly = (j - (h - 1) / 2.0) * scale * 200.0;
            const double x = relief.m_Position.x + lx * c - ly * sn, y = relief.m_Position.y + lx * sn + ly * c;
            const double ground = PreviewGroundAt(pTerrain, static_cast<int32_t>(x), static_cast<int32_t>(y));
            // The scale applies to the sample but not to the base height: ground 1000, sample 600,
            // scale 0.5 and base 200 give 1000 + 300 - 200 = 1100.
            const double z = ground + relief.m_pHeights[static_cast<size_t>(j) * w + i] * scale - relief.m_nBaseHeight;
            double* v = &grid[(jy * xs.size() + ix) * 3];
            v[0] = x;
            v[1] = y;
            v[2] = std::max(z, 0.0);
        }
    auto put = [&](size_t ix, size_t jy) {
        const double* v = &grid[(jy * xs.size() + ix) * 3];
        Put(pView, v[0], v[1], v[2]);
    };
    auto draw = [&](uint32_t nColor) {
        pView->Begin(kFormatColor, 0, kLineList);
        pView->SetColor(nColor);
        // Each point is joined only to its next neighbour in x and in y, so no edge is drawn
        // twice; 3 x 2 points give 7 lines.
        for (size_t jy = 0; jy < ys.size(); ++jy)
            for (size_t ix = 0; ix < xs.size(); ++ix) {
                if (ix + 1 < xs.size()) {
                    put(ix, jy);
                    put(ix + 1, jy);
                }
                if (jy + 1 < ys.size()) {
                    put(ix, jy);
                    put(ix, jy + 1);
                }
            }
        pView->End();
    };
    // With depth writes on, the grey pass could hide the white one that follows at the same
    // positions.
    pView->SetDepthWrite(false);
    // Below 200 samples a side the thinning step is 1, so the extra pass is spent only on
    // unthinned grids.
    if (w < 200 && h < 200) {
        // Always visible, a dimmer grey where the ground hides it.
        pView->SetDepthTest(false);
        draw(0x909090u);
    }
    pView->SetDepthTest(true);
    draw(0xFFFFFFu);
}

void DrawBrushFootprint(const EditorState& state, const ZUB::Point& cursor, const ZOK::Terrain* pTerrain)
{
    GizmoView* pView = GetGizmoView();
    // Unlike the drawing functions above, this one does not fall back to the current realm: a null
    // terrain draws nothing.
    if (!pView || !pTerrain || !pTerrain->GetBounds().Contains2D(cursor))
        return;
    const int32_t t = state.BrushType;
    if (t == g_ebtAddWater.m_nValue || t == g_ebtRemoveWater.m_nValue) {
        ZUB::Point p = cursor;
        if (!p.HasZ())
            p.z = PreviewGroundAt(pTerrain, p.x, p.y);
        pView->PointMarker(p);
        return;
    }
    // Lowering puts the change brush's crosses on top of the sticks.
    const float fChangeCross = state.HeightChange < 0 ? 1.0f : 0.0f;
    // Built on each call because two rows depend on the sign of the height change. With the full
    // value of 300, a cross height of 0.3 at length 1 floats the cross 90 units above the ground,
    // and 0.1 floats it 30.
    const FootprintKind kinds[] = {
        {&g_ebtTerrainType, false, {0xFF00FF00u, true, true, 1.0f, 0.0f, 1.0f}, 200},
        {&g_ebtTerrainSetHeight, true, {0xFFFFFFFFu, true, true, 1.0f, 1.0f, 5.0f}, 200},
        {&g_ebtTerrainMakePath, true, {0xFFFFFFFFu, true, true, 1.0f, 1.0f, 5.0f}, 200},
        {&g_ebtTerrainChangeHeight, true, {0xFFFFFFFFu, true, true, 3.0f, fChangeCross, 3.0f}, 200},
        {&g_ebtTerrainRamp, true, {0xFFFFFFFFu, true, true, 3.0f, fChangeCross, 3.0f}, 200},
        {&g_ebtTerrainSmoothHeight, false, {0xFFFFFFFFu, false, true, 1.0f, 0.3f, 10.0f}, 200},
        {&g_ebtDeleteObjects, false, {0xFFFF0000u, false, true, 1.0f, 0.3f, 1.0f}, 100},
        {&g_ebtPlaceObjects, false, {0xFFFFFFFFu, false, true, 1.0f, 0.1f, 1.0f}, 0},
        {&g_ebtEnrichTerrain, false, {0xFFFFFFFFu, false, true, 1.0f, 0.1f, 1.0f}, 0},
    };
    for (const FootprintKind& k : kinds) {
        if (k.m_pType->m_nValue != t)
            continue;
        const int32_t R = state.BrushSize;
        const int32_t nStep = k.m_nStep ? k.m_nStep : state.ObjectsDensity;
        // Passing R as the inner radius gives every marker the full value, so only the half-radius
        // kinds fall off towards the rim. A density of 0 or less is raised to a usable step by
        // DrawBrushMarkers.
        DrawBrushMarkers(k.m_bInnerHalf ? R / 2 : R, cursor.x, cursor.y, R, nStep, k.m_Style, pTerrain);
        return;
    }
}

} // namespace EDIT
