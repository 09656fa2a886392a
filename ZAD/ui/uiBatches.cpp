// Interface batching, clipping and drawing.
//
// The command list becomes one vertex array and a list of batches. Page
// commands (images on the page, text, solid shapes and lines, which sample
// the page's white texels at (1, 1)) run together into one draw call until
// a command with a texture of its own, the minimap or a switch between
// triangles and lines closes the run; commands are never reordered.
//
// Clipping is done here on the CPU against the rectangle each command
// carries: quads per axis on integer spans, their texture coordinates moved
// with 13-bit fixed-point steps (ClipSpan); lines by Cohen-Sutherland;
// triangles by Sutherland-Hodgman against the four borders, leaving a fan.
// Rotated images are not clipped.
#include <algorithm>
#include <cstring>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/crLog.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/textures/reTexture.h"
#include "ZAD/ui/uiMinimap.h"
#include "ZAD/ui/uiUILInternal.h"
#include "ZAD/ui/uiVideo.h"
#include "ZOK/app/appConfig.h"
#include "ZUB/core/crAngle.h"

namespace ZAD::UIL {

namespace {

// Solid shapes use this texel at both ends of their texture span, so the span is zero and clipping
// cannot move it off the white texel.
constexpr int kWhiteTexel = 1;

// Room for k more vertices at the end of the array being built (its size
// is its room while building; the count is what was written).
inline Vertex* Grow(State& s, size_t k)
{
    // Growing may move the array, so a pointer from an earlier call must not be used after the
    // next one. With size 0 the first quad makes room for 6 + 1024 = 1030 vertices; after that the
    // size at least doubles.
    if (s.m_nBuild + k > s.m_Build.size())
        s.m_Build.resize(std::max(s.m_Build.size() * 2, s.m_nBuild + k + 1024));
    Vertex* p = s.m_Build.data() + s.m_nBuild;
    // The vertices count as written from here on, so the caller must fill all k of them.
    s.m_nBuild += k;
    return p;
}

// Adds one vertex, turning pixels into clip space with the scales that BuildBatches sets. On a
// screen 1920 wide the scale is 2 / 1920, so x = 0.5 becomes -1 and x = 960.5 becomes 0. The y
// axis is not turned over here.
void PushVertex(float px, float py, float u, float v, uint32_t nColor)
{
    State& s = S();
    *Grow(s, 1) = (Vertex{(px - 0.5f) * s.m_fScaleX - 1.0f, (py - 0.5f) * s.m_fScaleY - 1.0f, u, v, nColor, 0});
}

// Makes a batch of the vertices written since the run was opened. It has to be called before a
// batch with its own texture is pushed, or that batch would be drawn before page content that lies
// under it. A run without vertices, as left by a line that was clipped away, is dropped.
void CloseRun()
{
    State& s = S();
    if (s.m_nOpenType >= 0) {
        Batch b;
        b.m_nType = s.m_nOpenType;
        b.m_nFirst = s.m_nOpenFirst;
        b.m_nCount = int(s.m_nBuild) - s.m_nOpenFirst;
        if (b.m_nCount > 0)
            s.m_Batches.push_back(b);
    }
    s.m_nOpenType = -1;
    // The next run starts where this one ended, so the runs cover the vertex array without gaps.
    s.m_nOpenFirst = int(s.m_nBuild);
}

// Continues the current run when the type matches, else closes it and starts another. After
// CloseRun the type is -1, so the next page command starts a new run even if it has the same type
// as before.
void OpenRun(int nType)
{
    State& s = S();
    if (s.m_nOpenType != nType) {
        CloseRun();
        s.m_nOpenType = nType;
    }
}

// A quad's four corners in pixels, 0 (x0, y0), 1 (x1, y0), 2 (x0, y1),
// 3 (x1, y1), with its texture coordinates clipped along; rotated about its
// centre (and then not clipped) when the rotation is not 0. False when
// nothing is visible.
inline bool Corners(int x0, int y0, int x1, int y1, int& u0, int& v0, int& u1, int& v1, const ZUB::Box& clip,
             int nRotation, float (&px)[4], float (&py)[4])
{
    if (nRotation == 0) {
        // The corner positions are copies, but the texture coordinates are the caller's own and
        // are moved in place. On false they may be half changed, and the callers then give the
        // quad up.
        if (!ClipSpan(clip.min.x, &x0, &x1, &u0, &u1, clip.max.x) ||
            !ClipSpan(clip.min.y, &y0, &y1, &v0, &v1, clip.max.y))
            return false;
        px[0] = px[2] = float(x0);
        px[1] = px[3] = float(x1);
        py[0] = py[1] = float(y0);
        py[2] = py[3] = float(y1);
        return true;
    }
    // Halves are whole pixels, rounded down: for x from 10 to 15 the half is 2 and the centre 12,
    // leaving corners 2 to the left and 3 to the right.
    const int hw = (x1 - x0) / 2, hh = (y1 - y0) / 2;
    const ZUB::Point c(x0 + hw, y0 + hh);
    const ZUB::Point corners[4] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    for (int i = 0; i < 4; ++i) {
        const ZUB::Point r = ZUB::RotateZ(ZUB::Point(corners[i].x - c.x, corners[i].y - c.y), nRotation);
        px[i] = float(r.x + c.x);
        py[i] = float(r.y + c.y);
    }
    return true;
}

// The six vertices (x0, y1), (x1, y1), (x1, y0), (x0, y1), (x1, y0),
// (x0, y0) of a quad, positions scaled to clip space.
void SixVertices(Vertex* out, const float (&px)[4], const float (&py)[4], float u0, float v0, float u1, float v1,
                 uint32_t nColor, float sx, float sy)
{
    float x[4], y[4];
    for (int i = 0; i < 4; ++i) {
        x[i] = (px[i] - 0.5f) * sx - 1.0f;
        y[i] = (py[i] - 0.5f) * sy - 1.0f;
    }
    // Repeated corners are written from the values, not read back from the
    // array (a read right after the write stalls the store buffer).
    const Vertex a{x[2], y[2], u0, v1, nColor, 0};
    // Texture coordinates belong to the corner, not to its place on the screen: corners 0 and 2
    // take u0, 1 and 3 take u1. A rotated quad therefore turns its image with it.
    const Vertex b{x[3], y[3], u1, v1, nColor, 0};
    const Vertex c{x[1], y[1], u1, v0, nColor, 0};
    const Vertex d{x[0], y[0], u0, v0, nColor, 0};
    // Both triangles share the diagonal from a to c and run round the quad in the same direction.
    out[0] = a;
    out[1] = b;
    out[2] = c;
    out[3] = a;
    out[4] = c;
    out[5] = d;
}

// Adds a quad that samples the page to the open triangle run. The texture box is in page texels
// and stays in whole texels through the clipping; only the result is scaled to 0..1.
void PageQuad(const ZUB::Box& dest, const ZUB::Box& tex, const ZUB::Box& clip, uint32_t nColor, int nRotation)
{
    State& s = S();
    if (s.m_nOpenType != kBatchTriangles)
        OpenRun(kBatchTriangles);
    int u0 = tex.min.x, v0 = tex.min.y, u1 = tex.max.x, v1 = tex.max.y;
    float px[4], py[4];
    if (!Corners(dest.min.x, dest.min.y, dest.max.x, dest.max.y, u0, v0, u1, v1, clip, nRotation, px, py))
        return;
    // Room is taken only after Corners has accepted the quad, since Grow counts its vertices at
    // once and a hidden quad would leave unwritten ones behind.
    SixVertices(Grow(s, 6), px, py, float(u0) * s.m_fScaleU, float(v0) * s.m_fScaleV,
                float(u1) * s.m_fScaleU, float(v1) * s.m_fScaleV, nColor, s.m_fScaleX, s.m_fScaleY);
}

// Records a quad with its own texture without making vertices: clipping and rotation are done by
// DrawOwnTexture at draw time. The caller must have closed the page run first.
void OwnTextureBatch(const ZUB::Box& dest, const ZUB::Box& clip, uint32_t nColor, int nRotation,
                     gfx::Texture* pTexture, const ZUB::Box& source, int w, int h)
{
    Batch b;
    b.m_nType = kBatchTexture;
    b.m_Dest = dest;
    b.m_Clip = clip;
    b.m_nColor = nColor;
    b.m_nRotation = nRotation;
    b.m_pTexture = pTexture;
    b.m_Source = source;
    b.m_nSourceWidth = w;
    b.m_nSourceHeight = h;
    S().m_Batches.push_back(b);
}

// The cell of an animation's current frame in an image of w x h.
ZUB::Box Cell(const ImageAnimation& a, int w, int h)
{
    // A negative frame shows the first cell.
    const int f = a.m_nCurrentFrame < 0 ? 0 : a.m_nCurrentFrame;
    const int cw = w / a.Columns(), ch = h / a.Rows();
    // Multiplying before dividing keeps rounding errors from adding up: 101 texels in 3 columns
    // give cells 33 wide that start at 0, 33 and 67. Frames run left to right, then down, so frame
    // 4 of 3 columns is column 1, row 1.
    const int x = (f % a.Columns()) * w / a.Columns(), y = (f / a.Columns()) * h / a.Rows();
    return ZUB::Box(ZUB::Point(x, y), ZUB::Point(x + cw, y + ch));
}

// Draws an image from the page if it has a slot there, else from its own texture. An unknown
// index, or an image with neither, draws nothing.
void EmitImage(const Command& c, const ZUB::Box& dest, const ZUB::Box& clip, uint32_t nColor)
{
    State& s = S();
    if (c.m_nIndex < 0 || c.m_nIndex >= int(s.m_Images.size()))
        return;
    const ImageRecord& r = s.m_Images[size_t(c.m_nIndex)];
    if (r.m_nSlot >= 0 && s.m_pImagePacker) {
        const ZUB::Point at = s.m_pImagePacker->GetSlotPosition(r.m_nSlot);
        // An animated image shows one cell of its grid; otherwise the
        // command's source rectangle.
        ZUB::Box src = c.m_pAnimation ? Cell(*c.m_pAnimation, r.m_nWidth, r.m_nHeight) : c.m_Source;
        // The source box is relative to the image, so the slot's position moves it to the image's
        // place on the page.
        const ZUB::Box tex(ZUB::Point(at.x + src.min.x, at.y + src.min.y),
                           ZUB::Point(at.x + src.max.x, at.y + src.max.y));
        PageQuad(dest, tex, clip, nColor, c.m_nRotation);
    } else if (r.m_pOwnTexture) {
        CloseRun();
        const ZUB::Box src = c.m_pAnimation ? Cell(*c.m_pAnimation, r.m_nWidth, r.m_nHeight) : c.m_Source;
        OwnTextureBatch(dest, clip, nColor, c.m_nRotation, r.m_pOwnTexture.Get(), src, r.m_nWidth, r.m_nHeight);
    }
}

void EmitTriangle(const Command& c, const ZUB::Box& clip, uint32_t nColor)
{
    State& s = S();
    // A triangle command keeps its first two corners in the destination box and the third in the
    // source box's minimum. Each of the four borders can add at most one point to a convex shape,
    // so 3 + 4 = 7 points fit into 8.
    FPoint a[8] = {{float(c.m_Dest.min.x), float(c.m_Dest.min.y)},
                   {float(c.m_Dest.max.x), float(c.m_Dest.max.y)},
                   {float(c.m_Source.min.x), float(c.m_Source.min.y)}};
    FPoint b[8];
    int n = 3;
    // Each row is a, b, c of a border, with a * x + b * y + c at or above 0 inside. For a left
    // border at 100, x = 130 gives 30 and is kept, x = 80 gives -20 and is cut off.
    const float planes[4][3] = {{1, 0, -float(clip.min.x)},
                                {0, 1, -float(clip.min.y)},
                                {-1, 0, float(clip.max.x)},
                                {0, -1, float(clip.max.y)}};
    FPoint* pIn = a;
    FPoint* pOut = b;
    for (const auto& p : planes) {
        n = ClipPolygonByLine(pIn, pOut, n, p[0], p[1], p[2]);
        // This leaves before OpenRun, so a hidden triangle does not break up a run of lines.
        if (n < 3)
            return;
        // The result of one border is the input of the next; after the last swap pIn points at the
        // finished polygon.
        std::swap(pIn, pOut);
    }
    OpenRun(kBatchTriangles);
    const float u = kWhiteTexel * s.m_fScaleU, v = kWhiteTexel * s.m_fScaleV;
    // A polygon of n points gives n - 2 triangles around point 0: five points give (0, 1, 2), (0,
    // 2, 3) and (0, 3, 4), nine vertices in all.
    for (int i = 1; i + 1 < n; ++i) {
        PushVertex(pIn[0].x, pIn[0].y, u, v, nColor);
        PushVertex(pIn[i].x, pIn[i].y, u, v, nColor);
        PushVertex(pIn[i + 1].x, pIn[i + 1].y, u, v, nColor);
    }
}

void EmitLine(const Command& c, const ZUB::Box& clip, uint32_t nColor)
{
    State& s = S();
    FPoint a{float(c.m_Dest.min.x), float(c.m_Dest.min.y)}, b{float(c.m_Dest.max.x), float(c.m_Dest.max.y)};
    OpenRun(kBatchLines);
    // ClipLine may swap the two ends, which does not show because both get the same colour and
    // texel.
    if (!ClipLine(a, b, clip))
        return;
    const float u = kWhiteTexel * s.m_fScaleU, v = kWhiteTexel * s.m_fScaleV;
    PushVertex(a.x, a.y, u, v, nColor);
    PushVertex(b.x, b.y, u, v, nColor);
}

// Tells whether there is a buffer to fill, not whether it holds nCount vertices. BuildBatches
// therefore limits its copy to the capacity, and DrawBatches leaves out runs that reach past it.
bool EnsureVertexBuffer(int nCount)
{
    State& s = S();
    gfx::Device* d = Device();
    if (!d || nCount == 0 || s.m_nVertexCapacity >= nCount)
        return s.m_pVertices != nullptr;
    // Outside developer mode, with growing switched off, a buffer that is too small is kept and
    // still counts as usable.
    if (s.m_pVertices && !ZOK::g_bDeveloper && g_UIL_DoGrow.m_nValue == 0)
        return true;
    // The old buffer and its capacity go together before the new one is made, so after a failure
    // DrawBatches finds no buffer and draws no page runs.
    s.m_pVertices.reset();
    s.m_nVertexCapacity = 0;
    // The spare 1024 vertices save a new buffer for every small increase: 3000 vertices ask for
    // 4024, or for the configured number if that is larger.
    const int nSize = std::max(nCount + 1024, g_UIL_NumVertices.m_nValue);
    gfx::Ref<gfx::VertexBuf> vb;
    const uint32_t nBytes = uint32_t(nSize) * sizeof(Vertex);
    if (d->CreateVertexBuf(nBytes, gfx::Usage::WriteOnly, 0, gfx::Pool::Managed, vb) != gfx::Result::Ok) {
        ZUB_LOG_ERROR(g_dcZAD, "%s(%d): Failed to allocate %s %s vertex buffer (%u Kb)", "zadUIL", __LINE__, "MANAGED",
                      "WRITEONLY", nBytes / 1024);
        RenderDevice::SetResourceFailure();
        return false;
    }
    s.m_pVertices = std::make_unique<VertexBuffer>("UIL");
    s.m_pVertices->Init(vb.Get(), 0, uint32_t(nSize), sizeof(Vertex));
    s.m_nVertexCapacity = nSize;
    return true;
}

} // namespace

// Trims one axis of a quad to the clip range and moves the texture coordinates by the same share.
// False means wholly outside, with nothing changed; a span that only touches a border is kept with
// zero width.
bool ClipSpan(int nClipMin, int* p0, int* p1, int* t0, int* t1, int nClipMax)
{
    if (*p0 >= nClipMin && *p1 <= nClipMax)
        return true;
    if (*p0 > nClipMax || *p1 < nClipMin)
        return false;
    // The differences are taken in 64 bits because two int values can lie further apart than an
    // int can hold.
    const int64_t nSpan = int64_t(*p1) - *p0;
    const int64_t nDelta = int64_t(*t1) - *t0;
    // 13-bit fixed-point texels per pixel; the common case divides in 32
    // bits, which is several times cheaper than 64.
    int64_t nStep = 0;
    // A difference below 2^17 times 2^13 stays below 2^30, so the 32-bit division cannot overflow.
    // Negative differences, from mirrored images, are allowed; a span of zero length keeps step 0
    // and its texture coordinates.
    if (nSpan > 0 && nSpan < INT32_MAX && nDelta > -(1 << 17) && nDelta < (1 << 17))
        nStep = int32_t(nDelta * 8192) / int32_t(nSpan);
    else if (nSpan != 0)
        nStep = nDelta * 8192 / nSpan;
    // For pixels 90..190, texels 0..50 and a clip range of 100..150 the step is 50 * 8192 / 100 =
    // 4096. The left end moves 10 pixels, so t0 becomes 5; the right end moves 40, so t1 becomes
    // 30. Both use the step of the untrimmed span.
    if (*p0 < nClipMin) {
        *t0 += int(nStep * (int64_t(nClipMin) - *p0) / 8192);
        *p0 = nClipMin;
    }
    if (*p1 > nClipMax) {
        *t1 -= int((int64_t(*p1) - nClipMax) * nStep / 8192);
        *p1 = nClipMax;
    }
    return true;
}

// Gives each border its own bit: 1 left, 2 right, 4 below the minimum y, 8 above the maximum y. A
// point beyond the left border and the minimum y gets 5; a point on a border counts as inside.
int Outcode(const FPoint& p, const FPoint& clipMin, const FPoint& clipMax)
{
    return (p.x < clipMin.x ? 1 : 0) + (p.x > clipMax.x ? 2 : 0) + (p.y < clipMin.y ? 4 : 0) +
           (p.y > clipMax.y ? 8 : 0);
}

// Cuts the line to the box in place. The ends may come back swapped, and on false they may already
// have been moved.
bool ClipLine(FPoint& a, FPoint& b, const ZUB::Box& clip)
{
    const FPoint lo{float(clip.min.x), float(clip.min.y)}, hi{float(clip.max.x), float(clip.max.y)};
    // Each pass moves one outside end onto a border; a bounded number of
    // passes always ends (each border is crossed at most once per end).
    for (int nPass = 0; nPass < 16; ++nPass) {
        int ca = Outcode(a, lo, hi), cb = Outcode(b, lo, hi);
        if ((ca | cb) == 0)
            return true;
        // A shared bit means that both ends lie beyond the same border, so no part of the line can
        // be inside.
        if (ca & cb)
            return false;
        // From here on only a is moved, so it has to be the end that lies outside.
        if (ca == 0) {
            std::swap(a, b);
            std::swap(ca, cb);
        }
        // The division is sound: b does not share this bit, so b.x is at least lo.x while a.x is
        // below it.
        if (ca & 1) {
            a.y += (b.y - a.y) * (lo.x - a.x) / (b.x - a.x);
            a.x = lo.x;
        }
        if (ca & 2) {
            a.y += (b.y - a.y) * (hi.x - a.x) / (b.x - a.x);
            a.x = hi.x;
        }
        // The code is taken again because the step to a side border also moved y. With a box from
        // 0 to 100, a line from (-50, -20) to (50, 80) reaches x = 0 at y = 30 and needs no cut at
        // the minimum y.
        if (Outcode(a, lo, hi) & 4) {
            a.x += (b.x - a.x) * (lo.y - a.y) / (b.y - a.y);
            a.y = lo.y;
        }
        if (Outcode(a, lo, hi) & 8) {
            a.x += (b.x - a.x) * (hi.y - a.y) / (b.y - a.y);
            a.y = hi.y;
        }
    }
    return false;
}

// Keeps the part of a polygon where a * x + b * y + c is not negative and returns its point count,
// 0 if nothing is left. The output must be a different array, with room for the points that are
// added.
int ClipPolygonByLine(const FPoint* pIn, FPoint* pOut, int nCount, float a, float b, float c)
{
    int n = 0;
    for (int i = 0; i < nCount; ++i) {
        // Each step looks at the edge from the previous point to this one; adding nCount - 1 makes
        // point 0 follow the last.
        const FPoint& p = pIn[(i + nCount - 1) % nCount];
        const FPoint& q = pIn[i];
        const float dp = a * p.x + b * p.y + c, dq = a * q.x + b * q.y + c;
        // Only a true change of sign adds a crossing. A point exactly on the line gives a product
        // of 0 and is added once, by the test below.
        if (dp * dq < 0.0f) {
            // With distances 30 and -10 the crossing lies at t = 30 / 40 = 0.75 of the edge.
            const float t = dp / (dp - dq);
            pOut[n++] = FPoint{p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t};
        }
        if (dq >= 0.0f)
            pOut[n++] = q;
    }
    return n;
}

// Lets code outside the unnamed namespace add unrotated page quads. It is of use only while
// BuildBatches runs: quads added later are neither batched nor uploaded, and the next build starts
// over them.
void EmitPageQuad(const ZUB::Box& dest, const ZUB::Box& texels, const ZUB::Box& clip, uint32_t nColor)
{
    PageQuad(dest, texels, clip, nColor, 0);
}

// Turns the command list into batches and uploads all page vertices with one lock. If nothing has
// changed it returns at once, and DrawBatches uses the previous batches and buffer again.
void BuildBatches()
{
    State& s = S();
    if (!s.m_bChanged)
        return;
    s.m_Batches.clear();
    // Grow compares against the size, so the whole capacity left by earlier builds is opened up
    // here; the array is cut to the written count at the end.
    s.m_Build.resize(s.m_Build.capacity());
    s.m_nBuild = 0;
    s.m_nOpenType = -1;
    s.m_nOpenFirst = 0;
    int w = 0, h = 0;
    ScreenSize(w, h);
    // The scales are fixed for the whole build, so a new screen or page size reaches the page
    // vertices only with the next build.
    s.m_fScaleX = 2.0f / float(w);
    s.m_fScaleY = 2.0f / float(h);
    s.m_fScaleU = 1.0f / float(s.m_nPageWidth);
    s.m_fScaleV = 1.0f / float(s.m_nPageHeight);
    for (const Command& c : s.m_Commands) {
        // Copies only for a transition to change: the command's own boxes
        // are read in place otherwise.
        ZUB::Box movedDest, movedClip;
        const ZUB::Box* pDest = &c.m_Dest;
        const ZUB::Box* pClip = &c.m_Clip;
        uint32_t nColor = c.m_nColor;
        if (c.m_pTransition) {
            movedDest = c.m_Dest;
            movedClip = c.m_Clip;
            ApplyTransition(*c.m_pTransition, movedDest, movedClip, nColor);
            pDest = &movedDest;
            pClip = &movedClip;
        }
        const ZUB::Box& dest = *pDest;
        const ZUB::Box& clip = *pClip;
        switch (c.m_nKind) {
        case kCmdImage: EmitImage(c, dest, clip, nColor); break;
        case kCmdText: {
            gfx::Texture* pTexture = nullptr;
            int tw = 0, th = 0;
            // Text with a texture of its own becomes a separate batch; other text is written by
            // the callback into the page run.
            if (s.m_Text.m_pfnOwnTexture && s.m_Text.m_pfnOwnTexture(c.m_nIndex, &pTexture, &tw, &th)) {
                CloseRun();
                // Only the top left corner of the destination is used. The size is the texture's,
                // so each texel covers one pixel.
                OwnTextureBatch(ZUB::Box(dest.min, ZUB::Point(dest.min.x + tw, dest.min.y + th)), clip, nColor, 0,
                                pTexture, ZUB::Box(ZUB::Point(0, 0), ZUB::Point(tw, th)), tw, th);
            } else if (s.m_Text.m_pfnEmit) {
                s.m_Text.m_pfnEmit(c, dest, clip, nColor);
            }
            break;
        }
        case kCmdSolidRect:
            PageQuad(dest, ZUB::Box(ZUB::Point(kWhiteTexel, kWhiteTexel), ZUB::Point(kWhiteTexel, kWhiteTexel)), clip,
                     nColor, 0);
            break;
        case kCmdMinimap: {
            CloseRun();
            Batch b;
            b.m_nType = kBatchMinimap;
            b.m_Dest = dest;
            b.m_Clip = clip;
            s.m_Batches.push_back(b);
            break;
        }
        case kCmdTexture: {
            CloseRun();
            gfx::Texture* pTexture = c.m_pTexture;
            int tw = 0, th = 0;
            // An id other than -1 takes precedence over the command's texture pointer as long as
            // the texture manager exists.
            if (c.m_nTextureId != -1 && TextureManager::Exists()) {
                pTexture = TextureManager::GetD3DTexture(c.m_nTextureId);
                const ZUB::Point size = TextureManager::GetTextureSize(c.m_nTextureId);
                tw = size.x;
                th = size.y;
            } else if (pTexture) {
                tw = int(pTexture->GetDesc().m_nWidth);
                th = int(pTexture->GetDesc().m_nHeight);
            }
            if (pTexture)
                OwnTextureBatch(dest, clip, nColor, 0, pTexture, c.m_Source, tw, th);
            break;
        }
        case kCmdSolidTriangle: EmitTriangle(c, clip, nColor); break;
        case kCmdVideoFrame: {
            CloseRun();
            Batch b;
            b.m_nType = kBatchVideo;
            b.m_Dest = dest;
            b.m_Clip = clip;
            b.m_nColor = nColor;
            b.m_Source = c.m_Source;
            b.m_pVideo = c.m_pVideo;
            s.m_Batches.push_back(b);
            break;
        }
        case kCmdLine: EmitLine(c, clip, nColor); break;
        default: break;
        }
    }
    // The last run is still open after the loop and would otherwise never become a batch.
    CloseRun();
    s.m_bChanged = false;
    s.m_Build.resize(s.m_nBuild);

    const int nCount = int(s.m_Build.size());
    s.m_nBuiltVertices = nCount;
    if (nCount > 0 && EnsureVertexBuffer(nCount) && s.m_pVertices) {
        // The buffer can be smaller than the array when growing is switched off, so the copy stops
        // at its capacity.
        const int n = std::min(nCount, s.m_nVertexCapacity);
        void* p = s.m_pVertices->Lock(0, uint32_t(n), 0);
        if (!p) {
            ZUB_LOG_ERROR(g_dcZAD, "VertexBuffer lock failed");
        } else {
            std::memcpy(p, s.m_Build.data(), size_t(n) * sizeof(Vertex));
            s.m_pVertices->Unlock();
        }
    }
    // The array keeps its room for the next build (and shows what was
    // built).
}

namespace {

// Sets up the effect's first pass with the given texture. On false nothing has been begun and the
// caller must not call EndDraw; on true it must, after drawing.
bool BeginDraw(gfx::Texture* pTexture)
{
    State& s = S();
    gfx::Device* d = Device();
    if (!d || !s.m_pShader || !s.m_pLayout)
        return false;
    d->SetLayout(s.m_pLayout.Get());
    s.m_pShader->BeginShader();
    s.m_pShader->SetTexture(pTexture, s.m_hTex);
    if (s.m_pShader->GetPassCount() >= 1)
        s.m_pShader->BeginPass(0);
    if (s.m_pShader->CommitChanges() != gfx::Result::Ok)
        ZUB_LOG_ERROR(g_dcZAD, "Shader::CommitChanges() failed");
    return true;
}

// Closes what BeginDraw opened, with the same pass count test so that begin and end match, and
// takes the texture out of the shader again.
void EndDraw()
{
    State& s = S();
    if (s.m_pShader->GetPassCount() >= 1)
        s.m_pShader->EndPass();
    s.m_pShader->EndShader();
    s.m_pShader->SetTexture(nullptr, s.m_hTex);
}

void DrawOwnTexture(const Batch& b)
{
    // Texture coordinates are in 8192ths of the texture because Corners clips whole numbers. An
    // empty source box or an unknown size shows the whole texture; otherwise texels 64..128 of 256
    // become 2048..4096, which is 0.25..0.5.
    int u0 = 0, v0 = 0, u1 = 8192, v1 = 8192;
    if (!b.m_Source.IsEmpty() && b.m_nSourceWidth > 0 && b.m_nSourceHeight > 0) {
        u0 = b.m_Source.min.x * 8192 / b.m_nSourceWidth;
        u1 = b.m_Source.max.x * 8192 / b.m_nSourceWidth;
        v0 = b.m_Source.min.y * 8192 / b.m_nSourceHeight;
        v1 = b.m_Source.max.y * 8192 / b.m_nSourceHeight;
    }
    int w = 0, h = 0;
    ScreenSize(w, h);
    float px[4], py[4];
    if (!Corners(b.m_Dest.min.x, b.m_Dest.min.y, b.m_Dest.max.x, b.m_Dest.max.y, u0, v0, u1, v1, b.m_Clip,
                 b.m_nRotation, px, py))
        return;
    Vertex v[6];
    const float k = 1.0f / 8192.0f;
    // The scales come from the present screen size, not from the one that held when the batches
    // were built.
    SixVertices(v, px, py, float(u0) * k, float(v0) * k, float(u1) * k, float(v1) * k, b.m_nColor, 2.0f / float(w),
                2.0f / float(h));
    if (!BeginDraw(b.m_pTexture))
        return;
    Device()->DrawFromMemory(gfx::Primitive::TriangleList, 2, v, sizeof(Vertex));
    EndDraw();
}

// A video frame: its planes bound by the video, drawn with the effect's
// second pass, which converts them to colour.
void DrawVideo(const Batch& b)
{
    State& s = S();
    auto* pVideo = static_cast<BinkWrapper*>(b.m_pVideo);
    if (!pVideo || !s.m_pShader || !s.m_pLayout)
        return;
    int u0 = 0, v0 = 0, u1 = 8192, v1 = 8192;
    // A video's source box is already in 8192ths of the frame, not in texels: 0..4096 across shows
    // its left half.
    if (!b.m_Source.IsEmpty()) {
        u0 = b.m_Source.min.x;
        v0 = b.m_Source.min.y;
        u1 = b.m_Source.max.x;
        v1 = b.m_Source.max.y;
    }
    int w = 0, h = 0;
    ScreenSize(w, h);
    float px[4], py[4];
    if (!Corners(b.m_Dest.min.x, b.m_Dest.min.y, b.m_Dest.max.x, b.m_Dest.max.y, u0, v0, u1, v1, b.m_Clip, 0, px,
                 py))
        return;
    Vertex v[6];
    const float k = 1.0f / 8192.0f;
    SixVertices(v, px, py, float(u0) * k, float(v0) * k, float(u1) * k, float(v1) * k, b.m_nColor, 2.0f / float(w),
                2.0f / float(h));
    // This comes after the clipping test, so a hidden video does no texture work.
    pVideo->EnsureTextures();
    Device()->SetLayout(s.m_pLayout.Get());
    s.m_pShader->BeginShader();
    // The shader has been begun but no pass yet, so only the shader is ended here.
    if (!pVideo->BindTextures(s.m_pShader.Get())) {
        s.m_pShader->EndShader();
        return;
    }
    // The answer is kept so that EndPass is called exactly when BeginPass was.
    const bool bPass = s.m_pShader->GetPassCount() >= 2;
    if (bPass)
        s.m_pShader->BeginPass(1);
    if (s.m_pShader->CommitChanges() != gfx::Result::Ok)
        ZUB_LOG_ERROR(g_dcZAD, "Shader::CommitChanges() failed");
    Device()->DrawFromMemory(gfx::Primitive::TriangleList, 2, v, sizeof(Vertex));
    if (bPass)
        s.m_pShader->EndPass();
    s.m_pShader->EndShader();
    BinkWrapper::UnbindTextures(s.m_pShader.Get());
}

} // namespace

// Draws the batches in list order, which keeps the order of the commands. It changes none of them,
// so the same list can be drawn for several frames; a batch that cannot be drawn is left out and
// the rest go on.
void DrawBatches()
{
    State& s = S();
    gfx::Device* d = Device();
    if (!d)
        return;
    for (const Batch& b : s.m_Batches) {
        switch (b.m_nType) {
        case kBatchTriangles:
        case kBatchLines: {
            // A run is left out whole if its end lies past the buffer: with a capacity of 4096, a
            // run of 12 vertices from 4090 ends at 4102 and is not drawn.
            if (!s.m_pVertices || b.m_nFirst + b.m_nCount > s.m_nVertexCapacity)
                break;
            // The stream is set for each run, so a run does not depend on what the batches before
            // it left bound.
            if (d->SetStream(0, s.m_pVertices->GetBuffer(), 0, sizeof(Vertex)) != gfx::Result::Ok) {
                ZUB_LOG_ERROR(g_dcZAD, "VertexBuffer activation failed");
                break;
            }
            if (!BeginDraw(s.m_pGpuPage.Get()))
                break;
            // Draw takes a count of primitives, not vertices: 12 vertices are 6 lines or 4
            // triangles.
            if (b.m_nType == kBatchLines)
                d->Draw(gfx::Primitive::LineList, uint32_t(b.m_nFirst), uint32_t(b.m_nCount / 2));
            else
                d->Draw(gfx::Primitive::TriangleList, uint32_t(b.m_nFirst), uint32_t(b.m_nCount / 3));
            EndDraw();
            break;
        }
        case kBatchTexture: DrawOwnTexture(b); break;
        case kBatchMinimap:
            if (Minimap::IsInitialised()) {
                Minimap::SetRect(b.m_Dest);
                Minimap::DrawObjects();
                Minimap::Compose();
                Minimap::DrawViewFootprint();
            }
            break;
        case kBatchVideo: DrawVideo(b); break;
        default:
            break;
        }
    }
}

} // namespace ZAD::UIL
