/*
 * Traces where the visible ground meets the water, turns that line into a triangle strip and draws
 * it as animated shore waves. UpdateShoreAt stores the thinned and smoothed contour with the map's
 * markers and sets a dirty flag; the next RenderShoreWaves has BuildStrip turn copies of both into
 * a vertex buffer. The two sides meet in one ShoreModule, whose mutex covers dirty flags, points
 * and markers, while device objects are used without it. That mutex is not recursive, so code
 * holding it must not call the functions here that lock it.
 */
#include "ZAD/terrain/trShore.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reRenderState.h"
#include "ZAD/scene/reRenderView.h"
#include "ZAD/shaders/reShader.h"
#include "ZAD/shaders/reShaderCache.h"
#include "ZAD/textures/reTexture.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crDebug.h"
#include "ZUB/core/crGeometry.h"

namespace ZAD {

namespace {

constexpr const char* kShoreEffect = "shaders/ZAD/shore.fx";
// One past the last direction, so it is never a valid step index; a cell that still holds it has
// no crossing.
constexpr int kNone = 4;
// Neighbour offsets by direction: toward y - 1, y + 1, x - 1, x + 1.
constexpr int kStepX[4] = {0, 0, -1, 1};
constexpr int kStepY[4] = {-1, 1, 0, 0};

// The piece of shoreline inside one grid cell. Going round the corners, the entry lies on the edge
// that turns from dry to wet and the exit on the edge that turns from wet to dry. The neighbour
// walks the shared edge the other way, so one cell's exit is the next cell's entry.
struct Crossing {
    ShorePoint m_Entry{0, 0, INT_MAX, 0};
    ShorePoint m_Exit{0, 0, INT_MAX, 0};
    uint8_t m_nEntry = kNone;
    uint8_t m_nExit = kNone;
    bool m_bVisited = false;
};

int64_t Length2(int64_t dx, int64_t dy) { return dx * dx + dy * dy; }
float Distance(const ShorePoint& a, const ShorePoint& b)
{
    return (float)std::sqrt((double)Length2((int64_t)b.x - a.x, (int64_t)b.y - a.y));
}

// [first, end) of each polyline of a list.
template <typename F>
void ForEachPolyline(std::vector<ShorePoint>& points, F f)
{
    // A list whose last point is not flagged still closes its last polyline at the end of the
    // vector; an empty list makes no call.
    size_t nFirst = 0;
    for (size_t i = 0; i < points.size(); ++i)
        if (points[i].m_bEnd || i + 1 == points.size()) {
            f(nFirst, i + 1);
            nFirst = i + 1;
        }
}

} // namespace

// ---- The shoreline ----

void TraceShoreContours(const ZOK::Terrain& terrain, std::vector<ShorePoint>& out)
{
    // Marching squares: the first pass records at most one crossing per cell, the second links
    // cells through their shared edges and writes each chain as one polyline. A closed loop
    // repeats its first x and y as its last point.
    out.clear();
    const int w = terrain.GetWidth(), h = terrain.GetHeight();
    // Cells of the whole grid, both sides: a realm that is not square has
    // (width - 1) x (height - 1) of them.
    const int nx = w - 1, ny = h - 1;
    if (nx <= 0 || ny <= 0)
        return;
    const uint16_t* pGround = terrain.GetVisibleHeights();
    const uint16_t* pWater = const_cast<ZOK::Terrain&>(terrain).GetWaterHeights();
    const int ww = terrain.GetWaterWidth(), wh = terrain.GetWaterHeight();
    // The water at every grid point, sampled from the 800-unit grid.
    std::vector<uint16_t> water((size_t)w * h);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            water[(size_t)i + (size_t)j * w] = (uint16_t)ZOK::SampleHeightGrid(
                ZUB::Point(i * kShoreCell, j * kShoreCell), ZOK::Terrain::kWaterSpacing, pWater, ww, wh);
    auto T = [&](int i, int j) { return (int32_t)pGround[(size_t)i + (size_t)j * w]; };
    auto W = [&](int i, int j) { return (int32_t)water[(size_t)i + (size_t)j * w]; };

    std::vector<Crossing> cells((size_t)nx * ny);
    size_t nCrossings = 0;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            // Corners counter-clockwise and the direction of the edge that
            // leaves each one.
            const int cx[4] = {i, i + 1, i + 1, i}, cy[4] = {j, j, j + 1, j + 1};
            const uint8_t dir[4] = {0, 3, 1, 2};
            // Ground level with the water counts as dry. On an edge with a crossing one difference
            // is therefore negative and the other zero or more, so the divisor dn - df in cross()
            // cannot be zero.
            bool wet[4];
            for (int k = 0; k < 4; ++k)
                wet[k] = T(cx[k], cy[k]) < W(cx[k], cy[k]);
            int nEntries = 0, nEntry = -1, nExit = -1;
            for (int k = 0; k < 4; ++k) {
                const int n = (k + 1) & 3;
                if (!wet[k] && wet[n]) {
                    ++nEntries;
                    nEntry = k;
                } else if (wet[k] && !wet[n])
                    nExit = k;
            }
            // Zero means the corners are all wet or all dry. Two means the wet corners face each
            // other diagonally; such a cell gets no crossing, and chains end at its border.
            if (nEntries != 1)
                continue;
            // Both points of the cell share this height, so the same x and y reached from the
            // neighbouring cell may carry another z.
            const int32_t z = std::max(W(i, j), W(i + 1, j + 1));
            // The zero of ground minus water along edge k, from its end
            // with the smaller coordinate.
            auto cross = [&](int k) {
                const int a = k, b = (k + 1) & 3;
                // Both cells on an edge measure from the same end, so truncation gives them the
                // same point. With the ground 30 below the water at the near end and 10 above it
                // at the far end, o is -30 * kShoreCell / -40, three quarters of the way.
                const bool bForward = cx[a] + cy[a] < cx[b] + cy[b];
                const int nNear = bForward ? a : b, nFar = bForward ? b : a;
                const int64_t dn = (int64_t)T(cx[nNear], cy[nNear]) - W(cx[nNear], cy[nNear]);
                const int64_t df = (int64_t)T(cx[nFar], cy[nFar]) - W(cx[nFar], cy[nFar]);
                const int32_t o = (int32_t)(dn * kShoreCell / (dn - df));
                ShorePoint p;
                p.x = cx[nNear] * kShoreCell + (cx[nFar] != cx[nNear] ? o : 0);
                p.y = cy[nNear] * kShoreCell + (cy[nFar] != cy[nNear] ? o : 0);
                p.z = z;
                return p;
            };
            Crossing& c = cells[(size_t)i + (size_t)j * nx];
            c.m_Entry = cross(nEntry);
            c.m_Exit = cross(nExit);
            c.m_nEntry = dir[nEntry];
            c.m_nExit = dir[nExit];
            ++nCrossings;
        }
    if (!nCrossings)
        return;
    auto at = [&](int i, int j) -> Crossing* {
        if (i < 0 || j < 0 || i >= nx || j >= ny)
            return nullptr;
        Crossing* p = &cells[(size_t)i + (size_t)j * nx];
        return p->m_nEntry != kNone ? p : nullptr;
    };
    // A chain of n cells writes n + 1 points, which is at most two per crossing.
    out.reserve(2 * nCrossings);
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            Crossing* pStart = at(i, j);
            if (!pStart || pStart->m_bVisited)
                continue;
            // Forward to the chain's far end (or round a loop to the cell
            // before the start). Every cell has one successor and one
            // predecessor, so a walk is at most the crossing count long.
            int li = i, lj = j;
            for (size_t n = 0; n < nCrossings; ++n) {
                const Crossing& c = *at(li, lj);
                Crossing* pNext = at(li + kStepX[c.m_nExit], lj + kStepY[c.m_nExit]);
                if (!pNext || pNext == pStart)
                    break;
                li += kStepX[c.m_nExit];
                lj += kStepY[c.m_nExit];
            }
            // Back from the far end.
            Crossing* pLast = at(li, lj);
            int ci = li, cj = lj;
            // Each cell gives its exit point and the last one its entry as well. Walking against
            // the entry-to-exit sense puts the water on the (-dy, dx) side of the line, where
            // BuildShoreStrip places the outer points for a positive wave size.
            for (size_t n = 0; n < nCrossings; ++n) {
                Crossing& c = *at(ci, cj);
                c.m_bVisited = true;
                ShorePoint p = c.m_Exit;
                p.m_bEnd = 0;
                out.push_back(p);
                Crossing* pPrev = at(ci + kStepX[c.m_nEntry], cj + kStepY[c.m_nEntry]);
                if (!pPrev || pPrev == pLast)
                    break;
                ci += kStepX[c.m_nEntry];
                cj += kStepY[c.m_nEntry];
            }
            ShorePoint p = at(ci, cj)->m_Entry;
            p.m_bEnd = 1;
            out.push_back(p);
        }
}

// Drops interior points that add little shape. One stays only if it is more than 200 units from
// the last kept point and the cross product of the steps into and out of it exceeds 4000. With the
// last kept point at (0, 0), p at (400, 0) and the next at (800, 10) the product is -4000 and p
// goes; with the next at (800, 11) it is -4400 and p stays.
void SimplifyShoreline(std::vector<ShorePoint>& points)
{
    std::vector<ShorePoint> kept;
    kept.reserve(points.size());
    ForEachPolyline(points, [&](size_t a, size_t e) {
        kept.push_back(points[a]);
        for (size_t i = a + 1; i + 1 < e; ++i) {
            const ShorePoint& p = points[i];
            const ShorePoint& n = points[i + 1];
            const ShorePoint& l = kept.back();
            const int64_t cross = ((int64_t)n.x - p.x) * ((int64_t)p.y - l.y) - ((int64_t)n.y - p.y) * ((int64_t)p.x - l.x);
            if (std::llabs(cross) > 4000 && Length2((int64_t)p.x - l.x, (int64_t)p.y - l.y) > 40000)
                kept.push_back(p);
        }
        // The last point is kept whatever its distance, so open ends stay put and loops stay
        // closed. A one-point line already has its only point.
        if (e - a > 1)
            kept.push_back(points[e - 1]);
        kept.back().m_bEnd = 1;
    });
    points.swap(kept);
}

// Pulls interior points towards their neighbours, which weigh 400 / (distance + 400) against 1 for
// the point itself. With both neighbours 400 units away the weights are 0.5, 0.5 and 1, so the
// point keeps half its position. The pass works in place: the previous point may have moved
// already, the next has not. End points and heights stay as they are.
void SmoothShoreline(std::vector<ShorePoint>& points)
{
    ForEachPolyline(points, [&](size_t a, size_t e) {
        for (size_t i = a + 1; i + 1 < e; ++i) {
            ShorePoint& p = points[i];
            const ShorePoint& pa = points[i - 1];
            const ShorePoint& pb = points[i + 1];
            const float l = 400.0f / (Distance(p, pb) + 400.0f);
            const float m = 400.0f / (Distance(pa, p) + 400.0f);
            const float s = l + m + 1.0f;
            p.x = (int32_t)(((float)pb.x * l + (float)pa.x * m + (float)p.x) / s);
            p.y = (int32_t)(((float)pb.y * l + (float)pa.y * m + (float)p.y) / s);
        }
    });
}

// The order matters: the smoothing weights depend on the spacing that simplifying leaves behind.
void ExtractShoreline(const ZOK::Terrain& terrain, std::vector<ShorePoint>& out)
{
    TraceShoreContours(terrain, out);
    SimplifyShoreline(out);
    SmoothShoreline(out);
}

// ---- The band ----

int32_t ShoreWaveSizeAt(const std::vector<ShoreMarker>& markers, int32_t x, int32_t y, int32_t)
{
    // Weighted mean of the sizes of the markers that reach the point, judged by x and y alone. The
    // result is 0 where none does, which gives the band no width there.
    int64_t S = 0;
    float W = 0.0f;
    int64_t D = INT_MAX;
    for (const ShoreMarker& m : markers) {
        const int64_t dx = (int64_t)m.x - x, dy = (int64_t)m.y - y;
        if (std::llabs(dx) >= 10000 || std::llabs(dy) >= 10000)
            continue;
        const int64_t d2 = dx * dx + dy * dy;
        // Markers count only within 10000 units in x and y, so any radius
        // of 20000 or more reaches every point with full weight: larger
        // ones are held there (their squares would overflow below).
        const int64_t r = std::clamp<int64_t>(m.m_nWavesRadius, 0, 20000);
        const int64_t r2 = r * r;
        // A marker must be nearer than the last one counted, so the order of the list affects the
        // mean. A radius of zero or less gives r2 = 0 and stops here, before the division by r2.
        if (d2 >= r2 || d2 >= D)
            continue;
        D = d2;
        // Full weight up to 80 % of the squared radius, then a linear fall to 0 at the rim. For
        // radius 1000 and d2 = 900000 the weight is 100000 * 5 / 1000000 = 0.5. This matters where
        // markers overlap; a lone marker's weight cancels out in the final division, apart from
        // truncation.
        if (d2 < r2 * 8 / 10) {
            S += m.m_nWavesSize;
            W += 1.0f;
        } else {
            const float w = (float)(r2 - d2) * 5.0f / (float)r2;
            W += w;
            S += (int64_t)((float)m.m_nWavesSize * w);
        }
    }
    return W > 0.0f ? (int32_t)std::clamp((double)S / W, (double)INT32_MIN, (double)INT32_MAX) : 0;
}

namespace {

// One spoke of the band; its two ends become neighbouring vertices of the strip.
struct Pair {
    ZUB::Point m_Shore;
    ZUB::Point m_Outer;
};

int16_t Clamp16(int64_t v) { return (int16_t)std::clamp<int64_t>(v, INT16_MIN, INT16_MAX); }

// Heights in 1/128 metre; the shoreline is lifted by 0.1 m. Heights above
// 255 m do not fit 16 bits and are held at the top.
int16_t HeightOf(int32_t z, bool bShore)
{
    // INT_MAX marks a point without a height, which is drawn at level 0. For z = 100 a shore
    // vertex gets 110 * 128 / 100 = 140 and an outer vertex 128.
    if (z == INT_MAX)
        z = 0;
    // (z x 0.01 + 0.1) x 128 in whole numbers: (z + 10) x 128 / 100.
    return Clamp16(((int64_t)z + (bShore ? 10 : 0)) * 128 / 100);
}

// A missing height on either side returns a unchanged, so INT_MAX is never averaged with a real
// height.
int32_t AverageZ(int32_t a, int32_t b) { return a == INT_MAX || b == INT_MAX ? a : (int32_t)(((int64_t)a + b) / 2); }

} // namespace

// Scales distance so that d = L gives N * 32: with L = 2600, N = 3 and d = 1300 the result is 48.
// The negated test turns away a NaN length as well as a line without length.
int32_t ShoreDistanceCoordinate(float d, int N, float L)
{
    if (!(L > 0.0f))
        return 0;
    const double u = (double)d * N / L * 32.0;
    return (int32_t)std::clamp(u, (double)INT32_MIN, (double)INT32_MAX);
}

// Writes all polylines into one strip of shore and outer vertices. The steps build on each other:
// spokes are pushed out, crossing ones merged and the outer line relaxed before vertices are
// written, because the texture coordinate depends on the final outer spacing.
void BuildShoreStrip(const std::vector<ShorePoint>& points, const std::vector<ShoreMarker>& markers,
                     std::vector<ShoreVertex>& out)
{
    out.clear();
    // ForEachPolyline takes a non-const list, hence the copy. P points into it below, so its size
    // must not change.
    std::vector<ShorePoint> list = points;
    std::vector<std::pair<size_t, size_t>> lines;
    ForEachPolyline(list, [&](size_t a, size_t e) { lines.emplace_back(a, e); });
    std::vector<Pair> pairs;
    for (size_t nLine = 0; nLine < lines.size(); ++nLine) {
        const size_t a = lines[nLine].first, e = lines[nLine].second, k = e - a;
        const ShorePoint* P = &list[a];
        float L = 0.0f;
        for (size_t i = 1; i < k; ++i)
            L += Distance(P[i - 1], P[i]);
        // The outer points, to the left of the line's direction.
        pairs.assign(k, Pair());
        for (size_t i = 0; i < k; ++i) {
            const ShorePoint& p = P[i];
            // The direction runs from the previous point to the next; at the ends the point itself
            // stands in for the missing one. A one-point line, or neighbours on the same spot,
            // gives length 0 and leaves the outer point on the shore.
            const ShorePoint& prev = P[i > 0 ? i - 1 : i];
            const ShorePoint& next = P[i + 1 < k ? i + 1 : i];
            const double dx = (double)next.x - prev.x, dy = (double)next.y - prev.y;
            const double len = std::sqrt(dx * dx + dy * dy);
            const int32_t size = ShoreWaveSizeAt(markers, p.x, p.y, p.z);
            pairs[i].m_Shore = ZUB::Point(p.x, p.y, p.z);
            pairs[i].m_Outer = pairs[i].m_Shore;
            if (len > 0.0) {
                // A line running towards +x with size 500 gets its outer point at y + 500; a
                // negative size puts it on the other side.
                pairs[i].m_Outer.x = (int32_t)(p.x - dy / len * size);
                pairs[i].m_Outer.y = (int32_t)(p.y + dx / len * size);
            }
        }
        // Spokes that cross their predecessor meet at their midpoint.
        for (size_t i = 1, nSteps = 0; i < k && nSteps < 4 * k; ++nSteps) {
            Pair& q = pairs[i];
            Pair& r = pairs[i - 1];
            if (ZUB::SegmentsIntersect2D(q.m_Shore, q.m_Outer, r.m_Shore, r.m_Outer)) {
                ZUB::Point m((int32_t)(((int64_t)q.m_Outer.x + r.m_Outer.x) / 2),
                             (int32_t)(((int64_t)q.m_Outer.y + r.m_Outer.y) / 2),
                             AverageZ(q.m_Outer.z, r.m_Outer.z));
                q.m_Outer = r.m_Outer = m;
                // The predecessor's outer end has just moved, so it is tested again against the
                // spoke before it. The limit of 4 * k steps ends the loop even if merged spokes
                // still test as crossing.
                i = std::max<size_t>(1, i - 1);
            } else
                ++i;
        }
        // Relax the outer line.
        for (size_t i = 1; i + 1 < k; ++i) {
            ZUB::Point& o = pairs[i].m_Outer;
            const ZUB::Point& po = pairs[i - 1].m_Outer;
            const ZUB::Point& no = pairs[i + 1].m_Outer;
            auto same = [](const ZUB::Point& u, const ZUB::Point& v) { return u.x == v.x && u.y == v.y; };
            // Merged points and spokes without width keep their place; moving them would pull them
            // apart again.
            if (same(o, po) || same(o, no) || same(o, pairs[i].m_Shore))
                continue;
            // Moves halfway to the midpoint of the neighbours: a 0 between 100 and 300 becomes
            // 100.
            o.x = (int32_t)((((int64_t)po.x + no.x) / 2 + o.x) / 2);
            o.y = (int32_t)((((int64_t)po.y + no.y) / 2 + o.y) / 2);
            if (o.z != INT_MAX && po.z != INT_MAX && no.z != INT_MAX)
                o.z = (int32_t)((((int64_t)po.z + no.z) / 2 + o.z) / 2);
        }
        // Vertices.
        const int N = (int)std::floor((L + 500.0f) * 0.001f);
        const bool bFirstLine = nLine == 0, bLastLine = nLine + 1 == lines.size();
        // Field order must match the layout in RenderShoreWaves: two floats, then four shorts. The
        // first short runs across the band, 32 at the shore and 0 at the outer edge.
        auto vertex = [](const ZUB::Point& p, bool bShore, int16_t u) {
            return ShoreVertex{(float)p.x * 0.01f, (float)p.y * 0.01f, (int16_t)(bShore ? 32 : 0), u,
                               HeightOf(p.z, bShore), 0};
        };
        float d = 0.0f;
        for (size_t i = 0; i < k;) {
            const int16_t u = (int16_t)ShoreDistanceCoordinate(d, N, L);
            out.push_back(vertex(pairs[i].m_Shore, true, u));
            // The last outer vertex of a line and the first shore vertex of the next are doubled,
            // so the triangles joining them have no area. Two extra vertices keep the count even,
            // and each line starts with the same winding.
            if (i == 0 && !bFirstLine)
                out.push_back(out.back());
            out.push_back(vertex(pairs[i].m_Outer, false, u));
            if (i + 1 == k) {
                if (!bLastLine)
                    out.push_back(out.back());
                break;
            }
            // The same pair is written again with d cut by 7000, which restarts the coordinate
            // without a gap and keeps it from growing along the line. At d = 15000 the pair is
            // written for 15000, 8000 and 1000.
            if (d > 7000.0f) {
                d -= 7000.0f;
                continue;
            }
            const float s = Distance({pairs[i].m_Shore.x, pairs[i].m_Shore.y, 0, 0},
                                     {pairs[i + 1].m_Shore.x, pairs[i + 1].m_Shore.y, 0, 0});
            const float o = Distance({pairs[i].m_Outer.x, pairs[i].m_Outer.y, 0, 0},
                                     {pairs[i + 1].m_Outer.x, pairs[i + 1].m_Outer.y, 0, 0});
            // Progress is the mean of both edges; where one has collapsed, as at merged spokes,
            // the other counts in full.
            d += s <= 0.1f || o <= 0.1f ? s + o : (s + o) * 0.5f;
            ++i;
        }
    }
}

// t is in milliseconds: at 15 frames a second, t = 2000 gives n = 30 before wrapping. Adding
// kShoreFrames and wrapping again brings negative times into range, as C++ remainders keep the
// dividend's sign. An override of 0 means none, so kShoreFrames itself is the value that pins
// frame 0.
void SelectShoreFrames(int64_t t, int nFramesPerSec, int nOverride, int& f, int& g)
{
    const int64_t n = (int64_t)nFramesPerSec * t / 1000;
    f = (int)(((n % kShoreFrames) + kShoreFrames) % kShoreFrames);
    // An override outside the sequence shows the frame it wraps to.
    if (nOverride != 0)
        f = ((nOverride % kShoreFrames) + kShoreFrames) % kShoreFrames;
    g = (f + 22) % kShoreFrames;
}

// ---- The module ----

namespace {

// The shore effect's parameters.
class MyShaderData2 final : public IShaderData {
public:
    enum { kTexture, kTexture2, kTime, kFrameMap, kCount };
    // Files the handles under the enum values that RenderShoreWaves uses as indices.
    void Apply(Shader& s) override
    {
        m_h[kTexture] = s.GetTextureParam("Texture");
        m_h[kTexture2] = s.GetTextureParam("Texture2");
        m_h[kTime] = s.GetFloatParam("Time");
        m_h[kFrameMap] = s.GetVectorParam("FrameMap");
    }
    bool IsOwnedByShader() const override { return true; }
    ParamHandle m_h[kCount] = {};
};

// What GetLuaMemberInt returns for a member that is not a number.
constexpr int32_t kNoMember = (int32_t)0x80000001u;

class TShoreMarkerEnum final : public ZOK::IMapEnum {
public:
    // Appends to the caller's list, which must outlive the enumerator.
    explicit TShoreMarkerEnum(std::vector<ShoreMarker>& out) : m_Out(out) {}
    int OnObject(ZOK::GameObject* p) override
    {
        const char* sz = p->GetClassName().c_str();
        if (sz && std::strcmp(sz, "ShoreMarker") == 0) {
            const ZUB::Point& pos = p->GetPos();
            // A member that is missing or no number reads as 0.
            auto member = [p](const char* szName) {
                const int32_t n = p->GetLuaMemberInt(szName);
                return n == kNoMember ? 0 : n;
            };
            m_Out.push_back({pos.x, pos.y, pos.z, member("waves_size"), member("waves_radius")});
        }
        return 0;
    }

private:
    std::vector<ShoreMarker>& m_Out;
};

// m_bShoreDirty asks UpdateShoreAt for a new contour and m_bStripDirty asks BuildStrip for new
// vertices, so a change of markers alone does not retrace the terrain.
struct ShoreModule {
    std::mutex m_Lock;
    bool m_bShoreDirty = true;
    bool m_bStripDirty = true;
    // False until the first pass after a reset, so that pass is not held back by the one-second
    // limit.
    bool m_bRebuilt = false;
    uint32_t m_nLastRebuild = 0;
    std::vector<ShorePoint> m_Points;
    std::vector<ShoreMarker> m_Markers;
    // Device thread.
    gfx::Ref<gfx::VertexBuf> m_pVertices;
    uint32_t m_nVertices = 0;
    gfx::Ref<gfx::Layout> m_pLayout;
    ZUB::RCPtr<Shader> m_pShader;
    std::vector<int32_t> m_Textures;
    int m_nLastFrames[2] = {-1, -1};
    bool m_bTimeOverride = false;
    int32_t m_nTimeOverride = 0;
};

ShoreModule& Module()
{
    static ShoreModule s_Module;
    return s_Module;
}

// The override wins over the session clocks; with neither, time stands at 0.
int32_t ShoreTime()
{
    ShoreModule& m = Module();
    if (m.m_bTimeOverride)
        return m.m_nTimeOverride;
    if (!::g_pGameSession)
        return 0;
    return g_WindGameTime.m_nValue ? ::g_pGameSession->GetGameTime() : ::g_pGameSession->GetVisualTime();
}

// Called on each draw, but returns early unless the strip is dirty. It works on copies so that
// building the geometry does not hold the lock.
void BuildStrip(ShoreModule& m)
{
    std::vector<ShorePoint> points;
    std::vector<ShoreMarker> markers;
    {
        std::lock_guard<std::mutex> lock(m.m_Lock);
        if (!m.m_bStripDirty)
            return;
        // Cleared under the same lock as the copies are taken, so a change made during the build
        // sets it again for the next draw.
        m.m_bStripDirty = false;
        points = m.m_Points;
        markers = m.m_Markers;
    }
    // The old strip goes first; if a step below fails, nothing is drawn until the flag is set
    // again.
    m.m_pVertices = nullptr;
    m.m_nVertices = 0;
    std::vector<ShoreVertex> vertices;
    BuildShoreStrip(points, markers, vertices);
    gfx::Device* pDevice = RenderDevice::GetGfxDevice();
    if (vertices.size() < 3 || !pDevice)
        return;
    const uint32_t nBytes = uint32_t(vertices.size() * sizeof(ShoreVertex));
    if (pDevice->CreateVertexBuf(nBytes, gfx::Usage::WriteOnly, 0, gfx::Pool::Managed, m.m_pVertices) !=
        gfx::Result::Ok) {
        ZUB_LOG_ERROR(ZUB::g_dcDebug, "Failed to allocate the shore vertex buffer");
        RenderDevice::SetResourceFailure();
        m.m_pVertices = nullptr;
        return;
    }
    void* p = nullptr;
    if (m.m_pVertices->Lock(0, nBytes, &p, 0) != gfx::Result::Ok) {
        m.m_pVertices = nullptr;
        return;
    }
    std::memcpy(p, vertices.data(), nBytes);
    m.m_pVertices->Unlock();
    m.m_nVertices = (uint32_t)vertices.size();
}

} // namespace

// Sets a flag only; the tracing is left to the next UpdateShoreAt that the time limit lets
// through.
void MarkShoreDirty()
{
    std::lock_guard<std::mutex> lock(Module().m_Lock);
    Module().m_bShoreDirty = true;
}

// Leaves the device objects alone: the next draw that reaches BuildStrip finds the strip dirty and
// drops the buffer there.
void ResetShore()
{
    ShoreModule& m = Module();
    std::lock_guard<std::mutex> lock(m.m_Lock);
    m.m_bShoreDirty = true;
    m.m_bStripDirty = true;
    m.m_bRebuilt = false;
    m.m_Points.clear();
    m.m_Markers.clear();
}

void UpdateShore(const ZOK::Terrain& terrain, ZOK::IMap* pMap)
{
    UpdateShoreAt(terrain, pMap, ::g_pGameSession ? ::g_pGameSession->GetRealTime() : 0);
}

void UpdateShoreAt(const ZOK::Terrain& terrain, ZOK::IMap* pMap, uint32_t nNow)
{
    ShoreModule& m = Module();
    {
        std::lock_guard<std::mutex> lock(m.m_Lock);
        // The unsigned difference survives a wrap of the clock: from 4294967000 to 200 it is 496.
        if (!m.m_bShoreDirty || (m.m_bRebuilt && nNow - m.m_nLastRebuild < 1000))
            return;
        m.m_bRebuilt = true;
        m.m_nLastRebuild = nNow;
        // Cleared before the terrain is read, so a MarkShoreDirty during the trace leads to
        // another pass.
        m.m_bShoreDirty = false;
    }
    std::vector<ShorePoint> points;
    ExtractShoreline(terrain, points);
    {
        std::lock_guard<std::mutex> lock(m.m_Lock);
        m.m_Points.swap(points);
        m.m_bStripDirty = true;
    }
    // Taken after the lock is released, since GetShorePoints locks it too. Without a shoreline the
    // markers are not read again and the earlier list stays.
    const std::vector<ShorePoint> now = GetShorePoints();
    if (!now.empty())
        CollectShoreMarkers(pMap);
    int nLines = 0;
    for (const ShorePoint& p : now)
        nLines += p.m_bEnd;
    ZUB_LOG_INFO(ZUB::g_dcDebug, "Shore waves: %d shoreline(s), %d point(s), %d marker(s)", nLines, (int)now.size(),
                 (int)GetShoreMarkers().size());
}

// g_LuaLock is held during the walk because the enumerator reads Lua members. It is released
// before the module lock is taken, so the two are not nested here. A null map leaves an empty
// list.
void CollectShoreMarkers(ZOK::IMap* pMap)
{
    std::vector<ShoreMarker> markers;
    if (pMap) {
        Platform::CSLock lock(ZOK::g_LuaLock);
        TShoreMarkerEnum e(markers);
        pMap->EnumAll(&e);
    }
    std::lock_guard<std::mutex> lock(Module().m_Lock);
    Module().m_Markers.swap(markers);
    Module().m_bStripDirty = true;
}

// The overload that takes a list does no locking, so it can be called with the lock held.
int32_t ShoreWaveSizeAt(int32_t x, int32_t y, int32_t z)
{
    std::lock_guard<std::mutex> lock(Module().m_Lock);
    return ShoreWaveSizeAt(Module().m_Markers, x, y, z);
}

void RenderShoreWaves(RenderView&)
{
    ShoreModule& m = Module();
    gfx::Device* pDevice = RenderDevice::GetGfxDevice();
    if (!g_RenderShoreWaves.m_nValue || !pDevice)
        return;
    BuildStrip(m);
    if (m.m_nVertices < 3 || !m.m_pVertices)
        return;
    if (!m.m_pLayout) {
        const gfx::VertexElement layout[] = {{0, 0, gfx::kDeclFloat2, 0, gfx::kUsagePosition, 0},
                                             {0, 8, gfx::kDeclShort4, 0, gfx::kUsageTexCoord, 0},
                                             gfx::kDeclEnd};
        if (pDevice->CreateLayout(layout, m.m_pLayout) != gfx::Result::Ok) {
            m.m_pLayout = nullptr;
            return;
        }
    }
    if (!m.m_pShader) {
        if (IShaderCache* pCache = GetShaderCache())
            pCache->GetShader(m.m_pShader, kShoreEffect, ShaderDefines(), true);
        else {
            ZUB::RCPtr<Shader> p(new Shader());
            if (p->CompileFromSource(kShoreEffect, 0x502, ShaderDefines()))
                m.m_pShader = p;
        }
        if (m.m_pShader)
            m.m_pShader->SetShaderData(new MyShaderData2());
    }
    // The list is filled in one go, so tex() below can index it with any wrapped frame number.
    if (m.m_Textures.empty())
        for (int i = 0; i < kShoreFrames; ++i) {
            char sz[64];
            std::snprintf(sz, sizeof(sz), "Textures/Water/Shore/wave%04d.tga", i);
            m.m_Textures.push_back(TextureManager::LoadTexture(kLoadStatic, sz));
        }
    Shader* pShader = m.m_pShader.Get();
    if (!pShader || !pShader->GetEffect() || !pShader->GetShaderData())
        return;
    pDevice->SetLayout(m.m_pLayout.Get());
    if (pDevice->SetStream(0, m.m_pVertices.Get(), 0, sizeof(ShoreVertex)) != gfx::Result::Ok) {
        ZUB_LOG_ERROR(ZUB::g_dcDebug, "VertexBuffer activation failed");
        return;
    }
    pShader->BeginShader();
    const bool bPass = pShader->GetPassCount() > 0;
    if (bPass)
        pShader->BeginPass(0);
    pShader->SetSceneParams();
    // Vertex positions are already in world space, so the object matrix is the identity.
    pShader->SetObjectParams(gfx::Mat4::Identity(), nullptr, nullptr, 0, 0, 0);
    // The cast is unchecked and relies on the MyShaderData2 attached when the shader was fetched.
    const ParamHandle* h = static_cast<MyShaderData2*>(pShader->GetShaderData())->m_h;
    int f = 0, g = 0;
    SelectShoreFrames(ShoreTime(), g_ShoreFramesPerSec.m_nValue, g_ShoreOverrideFrame.m_nValue, f, g);
    m.m_nLastFrames[0] = f;
    m.m_nLastFrames[1] = g;
    auto tex = [&m](int n) {
        const int32_t t = m.m_Textures[(size_t)n];
        return t >= 0 ? TextureManager::GetD3DTexture(t) : nullptr;
    };
    pShader->SetTexture(tex(f), h[MyShaderData2::kTexture]);
    pShader->SetTexture(tex(g), h[MyShaderData2::kTexture2]);
    // y and w give each frame's place in the sequence as a fraction, from 0 up to but not
    // including 1.
    if (h[MyShaderData2::kFrameMap])
        pShader->GetEffect()->SetVector(h[MyShaderData2::kFrameMap],
                                        gfx::Vec4{0.0f, (float)f / kShoreFrames, 0.0f, (float)g / kShoreFrames});
    // Parameters set inside a pass need this commit to take effect, so it belongs after the
    // setters and before the draw.
    if (pShader->CommitChanges() != gfx::Result::Ok)
        ZUB_LOG_ERROR(ZUB::g_dcDebug, "Shader::CommitChanges() failed");
    // A strip of n vertices holds n - 2 triangles; the early return below 3 keeps the subtraction
    // from wrapping.
    RenderDevice::DrawTriangleStrip(m.m_nVertices - 2);
    if (bPass)
        pShader->EndPass();
    pShader->EndShader();
    // Leaves depth writes on for whatever is drawn next.
    pDevice->SetState(gfx::RS::ZWriteEnable, 1);
}

// Drops the device objects without the lock and the points under it. The points return with the
// next UpdateShoreAt pass that finds the shore marked dirty.
void ReleaseShoreResources()
{
    ShoreModule& m = Module();
    m.m_pShader = nullptr;
    m.m_pVertices = nullptr;
    m.m_nVertices = 0;
    m.m_pLayout = nullptr;
    // The textures stay loaded; their handles are looked up again by the
    // next engine's first draw (its texture manager may be a new one).
    m.m_Textures.clear();
    std::lock_guard<std::mutex> lock(m.m_Lock);
    m.m_Points.clear();
    m.m_bStripDirty = true;
}

// Returns a copy, so the caller holds no reference into a list that an update may swap.
std::vector<ShorePoint> GetShorePoints()
{
    std::lock_guard<std::mutex> lock(Module().m_Lock);
    return Module().m_Points;
}

std::vector<ShoreMarker> GetShoreMarkers()
{
    std::lock_guard<std::mutex> lock(Module().m_Lock);
    return Module().m_Markers;
}

uint32_t GetShoreVertexCount() { return Module().m_nVertices; }

// Both are -1 until a draw has chosen its frames.
void GetLastShoreFrames(int& f, int& g)
{
    f = Module().m_nLastFrames[0];
    g = Module().m_nLastFrames[1];
}

// The list holds until CollectShoreMarkers next reads the map. Only the strip is marked, as the
// contour does not depend on markers.
void SetShoreMarkers(const std::vector<ShoreMarker>& markers)
{
    std::lock_guard<std::mutex> lock(Module().m_Lock);
    Module().m_Markers = markers;
    Module().m_bStripDirty = true;
}

// While on, the fixed t, in milliseconds, replaces the clock and holds the animation at one frame.
void OverrideShoreTime(bool bOn, int32_t t)
{
    Module().m_bTimeOverride = bOn;
    Module().m_nTimeOverride = t;
}

} // namespace ZAD
