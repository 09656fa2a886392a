// The value-graph registry, its drawing and the operations the engine
// calls on it, and the seven-segment frame counter (design notes in
// uiGraphs.h).
#include "ZAD/ui/uiGraphs.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Platform/Gfx/gfxDevice.h"
#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/crLog.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/shaders/reShader.h"
#include "ZAD/shaders/reShaderCache.h"
#include "ZAD/shaders/reShaderKey.h"
#include "ZAD/ui/uiDebugDraw.h"
#include "ZOK/app/appConfig.h"
#include "ZUB/core/crSystem.h"
#include "ZUB/core/crTerminal.h"

namespace ZAD {

// The callers below hold ValueGraphLock for as long as they use the map or a pointer into it.
// std::map keeps an entry at one address until it is erased, which Find and Restack rely on when
// they hand around pointers.
std::map<std::string, ValueGraph>& ValueGraphs()
{
    static std::map<std::string, ValueGraph> s_Graphs;
    return s_Graphs;
}

// Not recursive: Find and Restack expect the lock to be held already and take none, and an
// operation that locks must not be called from inside another.
std::mutex& ValueGraphLock()
{
    static std::mutex s_Lock;
    return s_Lock;
}

namespace {

constexpr float kNoValue = std::numeric_limits<float>::quiet_NaN();

// A null name means the empty name. The lookup adds no entry, so an unknown graph stays unknown.
ValueGraph* Find(const char* szName)
{
    auto& graphs = ValueGraphs();
    auto it = graphs.find(szName ? szName : "");
    return it == graphs.end() ? nullptr : &it->second;
}

// Places every graph again from top 150 downwards, in the order of their
// tops: each 10 pixels below the lowest bottom of the graphs already placed
// that overlap it horizontally.
void Restack()
{
    std::vector<ValueGraph*> order;
    for (auto& [name, g] : ValueGraphs())
        order.push_back(&g);
    // Stable, so graphs with equal tops keep the map's name order and the result does not vary
    // between calls.
    std::stable_sort(order.begin(), order.end(), [](const ValueGraph* a, const ValueGraph* b) { return a->m_nY < b->m_nY; });
    std::vector<ValueGraph*> placed;
    for (ValueGraph* g : order) {
        // Example: A at x 0, 100 wide and 50 high, takes top 150. B at x 50 overlaps it and goes
        // to 150 + 50 + 10 = 210. C at x 200 overlaps neither and takes 150. The sums are 64-bit
        // because left plus width can pass the int32_t range.
        int64_t nTop = 150;
        for (const ValueGraph* p : placed) {
            // The spans are half-open: a graph that starts at x 100 does not overlap one covering
            // 0 to 100.
            const bool bOverlap = int64_t(p->m_nX) < int64_t(g->m_nX) + g->m_nWidth &&
                                  int64_t(g->m_nX) < int64_t(p->m_nX) + p->m_nWidth;
            if (bOverlap)
                nTop = std::max(nTop, int64_t(p->m_nY) + p->m_nHeight + 10);
        }
        g->m_nY = int32_t(std::min<int64_t>(nTop, std::numeric_limits<int32_t>::max()));
        placed.push_back(g);
    }
}

} // namespace

bool SetGraphWindow(const char* szName, int32_t nLeft, int32_t nTop, int32_t nCount, int32_t nHeight)
{
    if (nCount <= 0)
        return false;
    // Cut before the comparison with m_nWidth, so asking for 10000 samples twice compares 8192
    // with 8192 and keeps the ring.
    nCount = std::min(nCount, kMaxGraphSamples);
    std::lock_guard<std::mutex> lock(ValueGraphLock());
    ValueGraph* g = Find(szName);
    if (!g)
        return false;
    g->m_nX = nLeft;
    g->m_nY = nTop;
    g->m_nHeight = nHeight;
    // Position and height are already updated here; only the samples are spared. The test for an
    // empty ring makes sure that a graph without storage gets it even when its width already
    // matches.
    if (!g->m_Values.empty() && nCount == g->m_nWidth)
        return true;
    g->m_Values.assign(size_t(nCount), kNoValue);
    // The old position could lie past the end of a shorter ring.
    g->m_nWritePos = 0;
    g->m_nWidth = nCount;
    return true;
}

void DeleteGraph(const char* szName)
{
    std::lock_guard<std::mutex> lock(ValueGraphLock());
    // Deleting an unknown name moves nothing.
    if (ValueGraphs().erase(szName ? szName : "") != 0)
        Restack();
}

void ResetAllGraphs()
{
    std::lock_guard<std::mutex> lock(ValueGraphLock());
    for (auto& [name, g] : ValueGraphs()) {
        // Only the values go; window, range, colours and ring size stay.
        std::fill(g.m_Values.begin(), g.m_Values.end(), kNoValue);
        g.m_nWritePos = 0;
    }
}

void DrawValueGraphs()
{
    gfx::Device* pDevice = RenderDevice::GetGfxDevice();
    if (!pDevice)
        return;
    std::lock_guard<std::mutex> lock(ValueGraphLock());
    if (ValueGraphs().empty())
        return;
    const gfx::Viewport& vp = pDevice->GetViewport();
    // At least 1, since cx and cy divide by these.
    const float fW = float(std::max<uint32_t>(vp.m_nWidth, 1));
    const float fH = float(std::max<uint32_t>(vp.m_nHeight, 1));
    // Pixels to clip space (the graphs' vertices are given in clip space).
    auto cx = [&](float x) { return x * 2.0f / fW - 1.0f; };
    // Clip space points up and pixels count down, hence the flip: with a height of 600, y 0 gives
    // 1, 300 gives 0 and 600 gives -1.
    auto cy = [&](float y) { return 1.0f - y * 2.0f / fH; };
    DebugDraw::ResetState();
    DebugDraw::SetAlphaBlend(true);
    for (const auto& [name, g] : ValueGraphs()) {
        if (g.m_nWidth <= 0 || g.m_nHeight <= 0)
            continue;
        const float x0 = float(g.m_nX), y0 = float(g.m_nY);
        const float x1 = x0 + float(g.m_nWidth), y1 = y0 + float(g.m_nHeight);
        DebugDraw::Begin(kDDColor, 4, 5);
        DebugDraw::SetColor(g.m_nBackground);
        DebugDraw::Vertex(cx(x0), cy(y0), 0.0f);
        DebugDraw::Vertex(cx(x1), cy(y0), 0.0f);
        DebugDraw::Vertex(cx(x1), cy(y1), 0.0f);
        DebugDraw::Vertex(cx(x0), cy(y1), 0.0f);
        DebugDraw::End();

        const float fRange = g.m_fMax - g.m_fMin, fMin = g.m_fMin, fHeight = float(g.m_nHeight);
        // Maps m_fMin to the bottom edge and m_fMax to the top, and holds values outside the range
        // at the nearer edge. With -100 to 100 and a height of 100, the value 50 gives t = 0.75,
        // 75 pixels above the bottom. An empty range would divide by zero, so it draws at half
        // height.
        auto valueY = [&](float v) {
            const float t = fRange != 0.0f ? (v - fMin) / fRange : 0.5f;
            return y1 - std::clamp(t, 0.0f, 1.0f) * fHeight;
        };
        DebugDraw::Begin(kDDColor, 4, 1);
        DebugDraw::SetColor(g.m_nFrame);
        // When 0 lies outside the range, the clamp puts this line on the top or bottom edge.
        const float fZero = valueY(0.0f);
        DebugDraw::Vertex(cx(x0), cy(fZero), 0.0f);
        DebugDraw::Vertex(cx(x1), cy(fZero), 0.0f);
        DebugDraw::End();

        // The samples, oldest (at the write position) on the left; a gap
        // wherever no value was pushed.
        DebugDraw::Begin(kDDColor, 4, 1);
        DebugDraw::SetColor(g.m_nLine);
        const int n = int(g.m_Values.size());
        for (int i = 1; i < n; ++i) {
            // With n = 4 and the write position at 2, the pairs are (2,3), (3,0) and (0,1); the
            // newest sample is not joined to the oldest. With n below 2 the loop does not run, so
            // the modulo cannot meet a zero.
            const float a = g.m_Values[size_t((g.m_nWritePos + i - 1) % n)];
            const float b = g.m_Values[size_t((g.m_nWritePos + i) % n)];
            if (std::isnan(a) || std::isnan(b))
                continue;
            // Each segment gives both of its ends, so skipping one leaves a gap without joining
            // its neighbours. The added 0.5 aims at the middle of the pixel column.
            DebugDraw::Vertex(cx(x0 + float(i - 1) + 0.5f), cy(valueY(a)), 0.0f);
            DebugDraw::Vertex(cx(x0 + float(i) + 0.5f), cy(valueY(b)), 0.0f);
        }
        DebugDraw::End();
    }
}

// Frame counter -------------------------------------------------------------------

namespace {

struct FontVertex {
    int16_t x, y, z, w;
    uint32_t nColor;
    uint32_t nUnused;
};
// The size is the stride of the digit draw, and the colour must stay at byte 8, where the layout
// made in DrawFpsCounter reads it.
static_assert(sizeof(FontVertex) == 16);

// State kept between frames. m_nAverage changes on each measured frame, while m_nShown is the
// slower copy that is displayed. Both vertex arrays hold a grid of 6 rows by 4 columns.
struct Counter {
    uint32_t (*pfnNow)() = nullptr;
    bool m_bStarted = false;
    int32_t m_nAverage = 0;
    uint32_t m_nLastFrame = 0;
    int32_t m_nShown = 0;
    uint32_t m_nRefresh = 0;
    ZUB::RCPtr<Shader> m_pShader;
    gfx::Ref<gfx::Layout> m_pLayout;
    FontVertex m_Fill[24] = {};
    FontVertex m_Outline[24] = {};
};

Counter& C()
{
    static Counter c;
    return c;
}

// Segments by their top-left and bottom-right grid vertices.
enum Segment { kTop, kUpperLeft, kUpperRight, kMiddle, kLowerLeft, kLowerRight, kBottom, kDot };
// A vertex number is row * 4 + column, as BuildGrid lays them out. The upper left segment, 0 to
// 13, runs from row 0, column 0 to row 3, column 1.
const int kSegmentCorners[8][2] = {{0, 7}, {0, 13}, {2, 15}, {8, 15}, {8, 21}, {10, 23}, {16, 23}, {17, 22}};

// Indexed by digit, with the dot at 10. The segment lists depend on the order of the enumerators,
// which index kSegmentCorners.
const std::vector<Segment> kGlyphs[11] = {
    {kTop, kUpperLeft, kLowerLeft, kUpperRight, kLowerRight, kBottom},
    {kUpperRight, kLowerRight},
    {kTop, kUpperRight, kMiddle, kLowerLeft, kBottom},
    {kTop, kUpperRight, kMiddle, kLowerRight, kBottom},
    {kUpperLeft, kUpperRight, kMiddle, kLowerRight},
    {kTop, kUpperLeft, kMiddle, kLowerRight, kBottom},
    {kTop, kUpperLeft, kLowerLeft, kMiddle, kLowerRight, kBottom},
    {kTop, kUpperLeft, kUpperRight, kLowerRight},
    {kTop, kUpperLeft, kLowerLeft, kMiddle, kUpperRight, kLowerRight, kBottom},
    {kTop, kUpperLeft, kMiddle, kUpperRight, kLowerRight, kBottom},
    {kDot},
};

// Six indices per segment: (top-left, bottom-left, bottom-right) and
// (top-left, bottom-right, top-right).
std::vector<uint16_t> GlyphIndices(int nGlyph)
{
    std::vector<uint16_t> out;
    for (Segment seg : kGlyphs[nGlyph]) {
        const int tl = kSegmentCorners[seg][0], br = kSegmentCorners[seg][1];
        // The other two corners swap rows and columns: for the top segment, 0 and 7 give
        // bottom-left 4 and top-right 3.
        const int bl = (br / 4) * 4 + tl % 4, tr = (tl / 4) * 4 + br % 4;
        for (int i : {tl, bl, br, tl, br, tr})
            out.push_back(uint16_t(i));
    }
    return out;
}

void BuildGrid(FontVertex* v, const int16_t xs[4], const int16_t ys[6], uint32_t nColor)
{
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 4; ++c)
            v[r * 4 + c] = FontVertex{xs[c], ys[r], 0, 1, nColor, 0};
}

uint32_t Now10us()
{
    Counter& c = C();
    return c.pfnNow ? c.pfnNow() : ZUB::GetTime10us();
}

} // namespace

void SetFpsCounterClock(uint32_t (*pfnNow)()) { C().pfnNow = pfnNow; }

// The clock set by SetFpsCounterClock survives. Dropping the shader and layout makes
// DrawFpsCounter create them again.
void ResetFpsCounter()
{
    Counter& c = C();
    c.m_bStarted = false;
    c.m_nAverage = 0;
    c.m_nShown = 0;
    c.m_pShader = nullptr;
    c.m_pLayout = nullptr;
}

// Each call counts as one frame, so a second call within a frame would feed a near-zero time into
// the average. Returns 0 until the first refresh.
int32_t GetFrameTimeAverage()
{
    Counter& c = C();
    const uint32_t nNow = Now10us();
    // The first call measures against itself, a frame of 0, instead of against an old or unset
    // time.
    if (!c.m_bStarted) {
        c.m_bStarted = true;
        c.m_nLastFrame = nNow;
        c.m_nRefresh = nNow;
    }
    // A negative span is taken as 0, where the average is just the last frame; -1 would make the
    // divisor below zero.
    const int64_t nSpan = std::max<int64_t>(g_FpsCounterSpan.m_nValue, 0);
    // Unsigned subtraction survives the timer's wrap: from 0xFFFFFFF0 to 0x10 is 32 units.
    const int64_t nFrame = int64_t(uint32_t(nNow - c.m_nLastFrame));
    // With a span of 9, an average of 1600 and a frame of 2600, this gives (14400 + 2600) / 10 =
    // 1700.
    c.m_nAverage = int32_t((int64_t(c.m_nAverage) * nSpan + nFrame) / (nSpan + 1));
    c.m_nLastFrame = nNow;
    if (uint32_t(nNow - c.m_nRefresh) > 30000u) {
        c.m_nShown = c.m_nAverage;
        c.m_nRefresh = nNow;
    }
    return c.m_nShown;
}

uint32_t FpsCounterColor(int32_t d)
{
    if (d > 6667)
        return 0xFFFF0000u;
    if (d > 3333)
        return 0xFFF0F000u;
    if (d > 1667)
        return 0xFF00F000u;
    return 0xFF4040FFu;
}

std::vector<int> FpsCounterGlyphs(int32_t d, int32_t nMode)
{
    std::vector<int> out;
    if (nMode == 1) {
        // A second has 100000 units, so 1667 gives 59. Times below 1, as before the first refresh,
        // show 999 and avoid the division by zero.
        int32_t nValue = d < 1 ? 999 : 100000 / d;
        std::vector<int> digits;
        // Runs at least once, so a value of 0 still yields a digit. Digits come out lowest first
        // and are reversed below.
        do {
            digits.push_back(nValue % 10);
            nValue /= 10;
        } while (nValue > 0);
        out.assign(digits.rbegin(), digits.rend());
    } else {
        // Whole milliseconds, shown as a fraction of a second: 1667 becomes 16 and the glyphs dot,
        // 0, 1, 6. Only the last three digits are kept.
        const int32_t nValue = std::max(d, 0) / 100;
        out = {10, nValue / 100 % 10, nValue / 10 % 10, nValue % 10};
    }
    return out;
}

void FpsCounterOrigin(int32_t nPos, int32_t nOriginX, int32_t nOriginY, int32_t nScreenW, int32_t nScreenH,
                      float& fX, float& fY)
{
    fX = float(nOriginX);
    fY = float(nOriginY);
    // Bit 0 picks the right edge and bit 1 the bottom. The 70 pixels hold four cells: the last
    // starts at 51 and its outline ends at 65.
    if (nPos & 1)
        fX += float(nScreenW - 70);
    if (nPos & 2)
        fY += float(nScreenH - 30);
}

// Call between BeginShader and EndShader with the counter's layout set, as DrawFpsCounter does;
// only the device, shader and glyph are checked here.
void DrawFpsDigit(int nGlyph, int nPosition, bool bOutline)
{
    Counter& c = C();
    gfx::Device* pDevice = RenderDevice::GetGfxDevice();
    if (!pDevice || !c.m_pShader || nGlyph < 0 || nGlyph > 10)
        return;
    int nW = 0, nH = 0;
    RenderDevice::GetRenderTargetSize(0, nW, nH);
    if (nW <= 0 || nH <= 0) {
        nW = int(pDevice->GetPresentParams().m_nWidth);
        nH = int(pDevice->GetPresentParams().m_nHeight);
    }
    const float fW = float(std::max(nW, 1)), fH = float(std::max(nH, 1));
    int nOx = 0, nOy = 0;
    ZUB::Terminal::GetViewOrigin(nOx, nOy);
    int nScreenW = ZUB::Terminal::GetViewWidth(), nScreenH = ZUB::Terminal::GetViewHeight();
    if (nScreenW <= 0 || nScreenH <= 0) {
        nScreenW = nW;
        nScreenH = nH;
    }
    float fX = 0.0f, fY = 0.0f;
    FpsCounterOrigin(g_FpsCounterPos.m_nValue, nOx, nOy, nScreenW, nScreenH, fX, fY);
    gfx::Mat4 m;
    m.m[0][0] = 2.0f / fW;
    m.m[1][1] = -2.0f / fH;
    m.m[3][3] = 1.0f;
    // The vertices stay in small grid units and the matrix moves them. Cells are 17 pixels apart,
    // 3 more than the outline's width of 14.
    m.m[3][0] = (fX + 17.0f * float(nPosition) + 0.5f) * 2.0f / fW - 1.0f;
    m.m[3][1] = (fY + 2.5f) * (-2.0f / fH) + 1.0f;
    Shader& shader = *c.m_pShader;
    if (gfx::fx::Effect* pFX = shader.GetEffect())
        if (const ParamHandle h = shader.MatrixHandle(kMatWorldViewProjection))
            pFX->SetMatrix(h, m);
    if (shader.GetPassCount() >= 1)
        shader.BeginPass(0);
    if (shader.CommitChanges() != gfx::Result::Ok)
        ZUB_LOG_ERROR(g_dcZAD, "Shader::CommitChanges() failed");
    // Set after BeginPass, so these values hold for the draw even if the pass sets the same
    // states.
    pDevice->SetState(gfx::RS::ZEnable, 0);
    pDevice->SetState(gfx::RS::FillMode, 3);
    pDevice->SetState(gfx::RS::AlphaTestEnable, 0);
    pDevice->SetState(gfx::RS::CullMode, 1);
    // With blending off, the outline's zero alpha does not hide it, and overlapping segments do
    // not add up.
    pDevice->SetState(gfx::RS::AlphaBlendEnable, 0);
    const std::vector<uint16_t> indices = GlyphIndices(nGlyph);
    pDevice->DrawIndexedFromMemory(gfx::Primitive::TriangleList, 0, 24, uint32_t(indices.size() / 3), indices.data(),
                                   bOutline ? c.m_Outline : c.m_Fill, sizeof(FontVertex));
    if (shader.GetPassCount() >= 1)
        shader.EndPass();
}

void DrawFpsCounter()
{
    if (!ZOK::g_bDeveloper || g_FpsCounter.m_nValue == 0)
        return;
    Counter& c = C();
    gfx::Device* pDevice = RenderDevice::GetGfxDevice();
    if (!pDevice)
        return;
    // The outline grid is constant, so it is built only here; a failed shader request is tried
    // again on the next call.
    if (!c.m_pShader) {
        if (IShaderCache* pCache = GetShaderCache()) {
            ShaderDefines defines;
            ParseShaderKey("|DIFFUSE|CLR_DIFF", defines);
            pCache->GetShader(c.m_pShader, "shaders/ZAD/gr.fx", defines, true);
        }
        static const int16_t kOutX[4] = {0, 5, 9, 14}, kOutY[6] = {0, 5, 9, 14, 18, 23};
        BuildGrid(c.m_Outline, kOutX, kOutY, 0x00000000u);
    }
    if (!c.m_pLayout) {
        const gfx::VertexElement elements[] = {{0, 0, gfx::kDeclShort4, 0, gfx::kUsagePosition, 0},
                                               {0, 8, gfx::kDeclColor, 0, gfx::kUsageColor, 0},
                                               gfx::kDeclEnd};
        if (pDevice->CreateLayout(elements, c.m_pLayout) != gfx::Result::Ok)
            c.m_pLayout = nullptr;
    }
    if (!c.m_pShader || !c.m_pLayout)
        return;
    const int32_t d = GetFrameTimeAverage();
    // Each segment is inset by one pixel on every side from the outline grid: the left column
    // spans 1 to 4 inside 0 to 5. That leaves the dark border visible.
    static const int16_t kFillX[4] = {1, 4, 10, 13}, kFillY[6] = {1, 4, 10, 13, 19, 22};
    BuildGrid(c.m_Fill, kFillX, kFillY, FpsCounterColor(d));
    const std::vector<int> glyphs = FpsCounterGlyphs(d, g_FpsCounter.m_nValue);
    // Cells: the dot at 0 (frame time only), the digits from 1.
    const int nFirst = g_FpsCounter.m_nValue == 1 ? 1 : 0;
    pDevice->SetLayout(c.m_pLayout.Get());
    // All outlines are drawn before the fills, since a fill must land on top of its own outline.
    c.m_pShader->BeginShader();
    for (bool bOutline : {true, false})
        for (int i = int(glyphs.size()) - 1; i >= 0; --i)
            DrawFpsDigit(glyphs[size_t(i)], nFirst + i, bOutline);
    c.m_pShader->EndShader();
}

} // namespace ZAD
