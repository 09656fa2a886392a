/*
 * Turns a rectangle of terrain heights and types into text, loads such text as a prefab, and
 * pastes it into a realm as an exact copy or as relief added to the ground. Load decodes the texts
 * into the loaded grids, SetPosition derives the working grids from those, and a relief paste
 * reads the working ones while an exact paste reads the loaded ones. Apply snapshots the terrain
 * before pasting and builds the undo operation from the snapshots and the changed arrays. The
 * prefabs live in a table keyed by editor, and a selection brush supplies the box to capture.
 */
#include "ZOK/editor/edPrefab.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

#include "ZOK/app/appConfig.h"
#include "ZOK/editor/edTerrainEditOps.h"
#include "ZOK/lua/luaPoint.h"
#include "ZOK/objects/luaWorldUtil.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geTerrain.h"
#include "ZOK/world/geTerrainTextures.h"
#include "ZUB/core/crAngle.h"
#include "ZUB/core/crDebug.h"
#include "ZUB/core/crTerminal.h"
#include "ZUB/core/crUtf8.h"
#include "ZUB/core/crWrap.h"

namespace EDIT {

namespace {

ZUB::DebugCategory g_dcPrefab(5, "Editor");

// Below 65535, so a value that has been through ClampHeight fits a 16-bit sample without wrapping.
constexpr int kMaxHeight = 64999;
constexpr float kDegToRad = 3.14159265358979f / 180.0f;

// Takes 64 bits so that a height plus an offset, or a scaled height plus the ground, cannot
// overflow before it is clamped.
int ClampHeight(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, 0, kMaxHeight)); }

// Row by row, with no range check: a negative i or j would wrap to a huge index, so callers test
// their bounds first.
size_t Index(int i, int j, int nStride) { return static_cast<size_t>(j) * static_cast<size_t>(nStride) + i; }

// Floor division by a positive divisor (world units to samples).
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
// Rounds up by negating a floor: CeilDiv(401, 200) is -FloorDiv(-401, 200), which is -(-3) = 3.
int CeilDiv(int a, int b) { return -FloorDiv(-a, b); }

// Sine and cosine of an angle in degrees; whole quarter turns give exact
// 0 and 1, so an unturned or squarely turned prefab lands on whole samples.
void SinCosDeg(float fDegrees, float& s, float& c)
{
    // At 90 degrees the float cosine comes out near -4.4e-8 rather than 0, and the loop below
    // rounds it. Sine and cosine are rounded separately, so at 0.05 degrees the cosine becomes 1
    // while the sine keeps its small value.
    s = std::sin(fDegrees * kDegToRad);
    c = std::cos(fDegrees * kDegToRad);
    for (float* p : {&s, &c})
        if (std::fabs(*p - std::round(*p)) < 1e-6f)
            *p = std::round(*p);
}

// The terrain's loaded type maps are skipped when it loads none.
bool TerrainHasNoTypes() { return ZOK::IsSwitchOn(ZOK::GetConfigString("System", "NoTerrainTypes")); }

} // namespace

// ----- Grid text
// ------------------------------------------------------------------

std::string EncodePrefabGrid(const std::vector<uint8_t>& bytes)
{
    return ZUB::Base64Encode(bytes.data(), bytes.size());
}

std::vector<uint8_t> DecodePrefabGrid(const char* szText, size_t nBytes)
{
    // Zero-filled first: a short text leaves the rest of the grid 0, and
    // bytes past the grid are counted by the decoder but never written.
    std::vector<uint8_t> out(nBytes, 0);
    // A null text is accepted and yields a grid of zeros.
    if (szText && nBytes > 0)
        ZUB::Base64Decode(szText, out.data(), static_cast<int>(nBytes));
    return out;
}

std::vector<uint8_t> HeightsToBytes(const std::vector<uint16_t>& heights)
{
    // The low byte goes first whatever the machine's own byte order is: 0x1234 is stored as 34 12.
    std::vector<uint8_t> out(heights.size() * 2);
    for (size_t i = 0; i < heights.size(); ++i) {
        out[2 * i] = static_cast<uint8_t>(heights[i] & 0xFF);
        out[2 * i + 1] = static_cast<uint8_t>(heights[i] >> 8);
    }
    return out;
}

std::vector<uint16_t> BytesToHeights(const std::vector<uint8_t>& bytes)
{
    // An odd last byte is dropped: five bytes give two heights.
    std::vector<uint16_t> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return out;
}

bool CapturePrefabGrids(const ZOK::Terrain& terrain, const ZUB::Box& snapped, PrefabGrids& out)
{
    // Counts the samples from the minimum edge up to, but not including, the maximum edge: a box
    // from 400 to 1000 holds the three samples 2, 3 and 4.
    const int w = std::max(0, snapped.max.x - snapped.min.x) / kPrefabCell;
    const int h = std::max(0, snapped.max.y - snapped.min.y) / kPrefabCell;
    if (w <= 0 || h <= 0)
        return false;
    // Plain division is exact here because the box is expected to be snapped to multiples of
    // kPrefabCell.
    const int x0 = snapped.min.x / kPrefabCell, y0 = snapped.min.y / kPrefabCell;
    const int tw = terrain.GetWidth(), th = terrain.GetHeight();
    const int cw = terrain.GetCellsX(), ch = terrain.GetCellsY();
    const uint16_t* pLogic = terrain.GetBaseHeights();
    const uint16_t* pVisible = terrain.GetVisibleHeights();
    // The cast is needed only to call the accessor; the types are just read. A null pointer leaves
    // the captured type grid at 0.
    const uint8_t* pTypes = const_cast<ZOK::Terrain&>(terrain).GetLoadedTypes();
    std::vector<uint16_t> logic(static_cast<size_t>(w) * h, 0), visible(logic.size(), 0);
    std::vector<uint8_t> types(logic.size(), 0);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const int x = x0 + i, y = y0 + j;
            // Heights and types are checked against their own limits, since the terrain's sample
            // grid and cell grid have separate sizes.
            if (x >= 0 && y >= 0 && x < tw && y < th) {
                logic[Index(i, j, w)] = pLogic[Index(x, y, tw)];
                visible[Index(i, j, w)] = pVisible[Index(x, y, tw)];
            }
            if (pTypes && x >= 0 && y >= 0 && x < cw && y < ch)
                types[Index(i, j, w)] = pTypes[Index(x, y, cw)];
        }
    out.w = out.typeW = w;
    out.h = out.typeH = h;
    // Chosen so that an exact paste at this point lands on the captured samples again. For a box
    // from 400 to 1000, w is 3 and the centre is 700; PasteExact then starts at 700 / 200 - 3 / 2
    // = 2, which is the first captured sample.
    out.center = ZUB::Point(snapped.min.x + (w * kPrefabCell) / 2, snapped.min.y + (h * kPrefabCell) / 2);
    out.logic = EncodePrefabGrid(HeightsToBytes(logic));
    out.visible = EncodePrefabGrid(HeightsToBytes(visible));
    out.types = EncodePrefabGrid(types);
    return true;
}

// ----- Prefab
// ---------------------------------------------------------------------

void Prefab::Clear()
{
    // Swapping with a new vector gives the storage back, which clear() would not promise.
    for (auto* p : {&m_Logic, &m_Visible, &m_LoadedLogic, &m_LoadedVisible, &m_SnapLogic, &m_SnapVisible,
                    &m_SnapWater})
        std::vector<uint16_t>().swap(*p);
    std::vector<uint8_t>().swap(m_Types);
    std::vector<uint8_t>().swap(m_SnapTypes);
    // Position, angle, scale, base height and vertical offset are not touched here; a successful
    // Load sets them anew.
    m_nWidth = m_nHeight = m_nTypeWidth = m_nTypeHeight = 0;
    m_bEmpty = true;
    m_Objects.Tidy();
    m_Records.clear();
}

void Prefab::Reset()
{
    // The lookup answers 0 for a name it does not know: without a
    // "RandomMap" type no cell is transparent, or every cell of type 0
    // would be left out of a paste.
    const int n = ZOK::GetTerrainTypeIndex("RandomMap");
    // Type cells are bytes, so -1 matches none of them.
    m_nTransparentType = ZOK::GetTerrainTexture(n).m_Name == "RandomMap" ? n : -1;
}

bool Prefab::Load(const char* szLogic, int w, int h, const char* szVisible, const char* szTypes, int nTypeW,
                  int nTypeH, std::string* pError)
{
    // Emptied before any check, so that a refused load cannot leave the previous prefab in place.
    Clear();
    Reset();
    char szWhy[160] = "";
    if (w < 1 || h < 1 || w > kMaxPrefabSide || h > kMaxPrefabSide)
        std::snprintf(szWhy, sizeof(szWhy), "size %d x %d outside 1..%d", w, h, kMaxPrefabSide);
    else if (nTypeW < w || nTypeH < h || nTypeW > kMaxPrefabSide || nTypeH > kMaxPrefabSide)
        std::snprintf(szWhy, sizeof(szWhy), "type grid %d x %d smaller than %d x %d or larger than %d a side", nTypeW,
                      nTypeH, w, h, kMaxPrefabSide);
    else if (!szLogic || !szVisible || !szTypes)
        std::snprintf(szWhy, sizeof(szWhy), "a grid text is missing");
    // The message doubles as the result of the checks: an empty one means that all of them passed.
    if (szWhy[0]) {
        ZUB::LogError(g_dcPrefab, "Prefab refused: %s", szWhy);
        if (pError)
            *pError = szWhy;
        return false;
    }
    // The checks above limit n to 4096 * 4096, so the byte count of n * 2 still fits the int that
    // the decoder is given.
    const size_t n = static_cast<size_t>(w) * h;
    m_LoadedLogic = BytesToHeights(DecodePrefabGrid(szLogic, n * 2));
    m_LoadedVisible = BytesToHeights(DecodePrefabGrid(szVisible, n * 2));
    m_Types = DecodePrefabGrid(szTypes, static_cast<size_t>(nTypeW) * nTypeH);
    // The working grids must start as copies, because RebuildWorking leaves its output untouched
    // for a grid too small to blend.
    m_Logic = m_LoadedLogic;
    m_Visible = m_LoadedVisible;
    m_nWidth = w;
    m_nHeight = h;
    m_nTypeWidth = nTypeW;
    m_nTypeHeight = nTypeH;
    // The lowest logic height is the level a relief is measured from, for the visible layer as
    // well. The grid has at least one sample here, so the iterator can be dereferenced. A text
    // that ends early leaves zeros in the grid and so gives a base height of 0.
    m_nBaseHeight = *std::min_element(m_LoadedLogic.begin(), m_LoadedLogic.end());
    m_bEmpty = false;
    m_fAngle = 0.0f;
    m_fScale = 1.0f;
    // The point under the centre of the view, else the middle of the realm.
    ZUB::Point p {0, 0, ZUB::kNoZ};
    bool bFound = false;
    if (ZOK::IWorldPicker* pPicker = ZOK::GetWorldPicker())
        bFound = pPicker->ScreenToTerrain(ZUB::Terminal::GetViewWidth() / 2, ZUB::Terminal::GetViewHeight() / 2, p);
    ZOK::Realm* pRealm = CurrentEditRealm();
    ZOK::Terrain* pTerrain = pRealm ? pRealm->GetTerrain() : nullptr;
    if (!bFound && pTerrain)
        p = ZUB::Point(pTerrain->GetWorldWidth() / 2, pTerrain->GetWorldHeight() / 2);
    // The middle of the realm, or a pick without a height, still needs one: later moves measure
    // their height change from this value.
    if (p.z == ZUB::kNoZ)
        p.z = pTerrain ? pTerrain->GetHeightAt(p) : 0;
    // Clearing the height first makes SetPosition treat this as a first placement with offset 0.
    // Otherwise the height difference from the previous prefab's position would lift the new one.
    m_Position = ZUB::Point(0, 0, ZUB::kNoZ);
    m_nVerticalOffset = 0;
    SetPosition(p);
    return true;
}

void Prefab::SetPosition(const ZUB::Point& p)
{
    // Height changes add up over successive moves: going from z 1000 to 1300 adds 300 to the
    // offset. A position without a height on either side has no difference to add, so the offset
    // starts again from 0.
    if (m_Position.z == ZUB::kNoZ || p.z == ZUB::kNoZ)
        m_nVerticalOffset = 0;
    else
        m_nVerticalOffset += p.z - m_Position.z;
    m_Position = p;
    // Rebuilt from the loaded heights each time, so repeated moves do not fade the borders again
    // and again.
    RebuildWorking(m_LoadedLogic, m_Logic);
    RebuildWorking(m_LoadedVisible, m_Visible);
}

// Shifts the heights by the vertical offset and fades the four borders to the base height, so that
// a relief pasted at scale 1 meets the ground without a step.
void Prefab::RebuildWorking(const std::vector<uint16_t>& loaded, std::vector<uint16_t>& out) const
{
    const int w = m_nWidth, h = m_nHeight;
    // With fewer than 30 samples on either side, or with a grid that does not match the prefab's
    // size, nothing is written and out keeps what it held. An empty prefab ends here too.
    if (loaded.size() != static_cast<size_t>(w) * h || w / 6 < 5 || h / 6 < 5)
        return;
    // The fade is a sixth of the side and at most 15 samples deep: a side of 60 gives 10, and
    // sides from 90 up give 15. As both sides are at least 30, row c and column e stay inside the
    // grid.
    const int c = std::min(w / 6, 15), e = std::min(h / 6, 15);
    std::vector<int> v(loaded.size());
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = ClampHeight(static_cast<int64_t>(loaded[i]) + m_nVerticalOffset);
    const int B = m_nBaseHeight;
    const auto blend = [B](int from, int i, int nDepth) {
        // A quarter sine wave, 0 at the outer edge and rising inwards. With B = 1000, a source
        // height of 2000 and depth 10, step 0 gives 1000 and step 5 gives 1000 * 0.7071 + 1000 =
        // 1707.
        const double m = std::sin(1.5707963267948966 * i / nDepth);
        return ClampHeight(static_cast<int64_t>((from - B) * m + B));
    };
    // Top and bottom bands (depth from the width), then left and right
    // (depth from the height), each reading what the one before left.
    for (int i = 0; i < c; ++i)
        for (int x = 0; x < w; ++x)
            v[Index(x, i, w)] = blend(v[Index(x, c, w)], i, c);
    // The source row h - c is also the innermost row of this band and is overwritten only in the
    // last pass. Running i downwards would feed the other rows a source that is already blended.
    // The same holds for column w - e in the right band.
    for (int i = 0; i < c; ++i)
        for (int x = 0; x < w; ++x)
            v[Index(x, h - 1 - i, w)] = blend(v[Index(x, h - c, w)], i, c);
    for (int i = 0; i < e; ++i)
        for (int y = 0; y < h; ++y)
            v[Index(i, y, w)] = blend(v[Index(e, y, w)], i, e);
    for (int i = 0; i < e; ++i)
        for (int y = 0; y < h; ++y)
            v[Index(w - 1 - i, y, w)] = blend(v[Index(w - e, y, w)], i, e);
    out.resize(v.size());
    for (size_t i = 0; i < v.size(); ++i)
        out[i] = static_cast<uint16_t>(v[i]);
}

// A cell outside the type grid counts as not transparent.
bool Prefab::IsTransparentCell(int i, int j) const
{
    return i >= 0 && j >= 0 && i < m_nTypeWidth && j < m_nTypeHeight &&
           m_Types[Index(i, j, m_nTypeWidth)] == m_nTransparentType;
}

ZUB::Box Prefab::Apply(ZOK::Realm* pRealm, const ZUB::Point& p, bool bExact, IUndoQueue* pQueue)
{
    ZOK::Terrain* pTerrain = pRealm ? pRealm->GetTerrain() : nullptr;
    if (m_bEmpty || !pTerrain || p.x == ZUB::kNoZ)
        return ZUB::Box();
    ZOK::Terrain& t = *pTerrain;
    // An exact paste moves the prefab itself and drops its turn and scale. A relief paste uses p
    // for this paste alone and leaves the stored position unchanged.
    if (bExact) {
        SetPosition(p);
        m_fAngle = 0.0f;
        m_fScale = 1.0f;
    }
    // Snapshots sized for the terrain being pasted into, not the one of
    // the last reset: a larger realm would overflow them.
    const size_t n = static_cast<size_t>(t.GetWidth()) * t.GetHeight();
    // The water grid has its own dimensions, so it needs its own count.
    const size_t nWater = static_cast<size_t>(t.GetWaterWidth()) * t.GetWaterHeight();
    m_SnapLogic.assign(t.GetBaseHeights(), t.GetBaseHeights() + n);
    m_SnapVisible.assign(t.GetVisibleHeights(), t.GetVisibleHeights() + n);
    m_SnapWater.assign(t.GetWaterHeights(), t.GetWaterHeights() + nWater);

    ZUB::Box box = bExact ? PasteExact(t, p) : PasteRelief(t, p);
    // Nothing was pasted, so no area is marked dirty and no undo operation is pushed.
    if (box.IsEmpty())
        return box;
    // Created after the paste because it is given both states: the snapshots as the old one and
    // the terrain's arrays as the new one.
    ZUB::RCPtr<IEditOp> pHeights =
        CreateHeightEditOp(m_SnapLogic.data(), m_SnapVisible.data(), m_SnapWater.data(), t.GetBaseHeights(),
                           t.GetVisibleHeights(), t.GetWaterHeights(), box, t.GetWorldWidth(), t.GetWorldHeight());
    ZUB::RCPtr<IEditOp> pTypes;
    // PasteTypes writes the loaded and the shown types together, so types are left alone unless
    // both layers exist.
    if (!TerrainHasNoTypes() && t.GetLoadedTypes() && t.GetTypes()) {
        const size_t nCells = static_cast<size_t>(t.GetCellsX()) * t.GetCellsY();
        // This copy can wait until the heights are pasted, since that step does not write types;
        // it must still come before PasteTypes.
        m_SnapTypes.assign(t.GetLoadedTypes(), t.GetLoadedTypes() + nCells);
        PasteTypes(t, p, bExact);
        pTypes = CreateTypeEditOp(m_SnapTypes.data(), t.GetLoadedTypes(), box, t.GetWorldWidth(), t.GetWorldHeight());
    }
    t.UnionTypeDirty(box);
    t.UnionHeightDirty(box);
    t.UnionPassDirty(box);
    RefreshGroundInBox(box, pRealm);
    pRealm->ReapplySurfaces(box, kSurfacesHeights, kEveryStamp);
    if (pQueue) {
        // Heights and types are joined into one operation, so that a single undo takes back the
        // whole paste.
        if (pTypes) {
            ZUB::RCPtr<IEditOp> pTuple;
            CreateTupleEditOp(pTuple, pHeights, pTypes);
            pQueue->Push(pTuple);
        } else {
            pQueue->Push(pHeights);
        }
    }
    return box;
}

ZUB::Box Prefab::PasteExact(ZOK::Terrain& t, const ZUB::Point& p)
{
    const int w = m_nWidth, h = m_nHeight, tw = t.GetWidth(), th = t.GetHeight();
    const int x0 = p.x / kPrefabCell - w / 2, y0 = p.y / kPrefabCell - h / 2;
    uint16_t* pLogic = t.GetBaseHeights();
    uint16_t* pVisible = t.GetVisibleHeights();
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const int x = x0 + i, y = y0 + j;
            if (x < 0 || y < 0 || x >= tw || y >= th || IsTransparentCell(i, j))
                continue;
            // Takes the loaded heights as absolute values: the vertical offset, the border fade
            // and the ground below play no part.
            pLogic[Index(x, y, tw)] = m_LoadedLogic[Index(i, j, w)];
            pVisible[Index(x, y, tw)] = m_LoadedVisible[Index(i, j, w)];
        }
    // Clipped to the world. A prefab lying wholly outside ends up with a maximum at or below its
    // minimum, which the test below turns into the empty box.
    ZUB::Box box(ZUB::Point(std::max(0, x0 * kPrefabCell), std::max(0, y0 * kPrefabCell)),
                 ZUB::Point(std::min(t.GetWorldWidth(), (x0 + w) * kPrefabCell),
                            std::min(t.GetWorldHeight(), (y0 + h) * kPrefabCell)));
    if (box.max.x <= box.min.x || box.max.y <= box.min.y)
        return ZUB::Box();
    return box;
}

namespace {

// Where the turned, scaled prefab lies over the terrain's samples: the
// prefab's corner origin (o) and its bounding box (b0..b1, samples).
struct ReliefFrame {
    float s = 0, c = 1, scale = 1;
    float ox = 0, oy = 0;
    int bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;

    // Turns and scales the four corners, then takes their extent. For 30 x 10 samples at 90
    // degrees and scale 1, x runs from -10 to 0 and y from 0 to 30. Centred on sample (50, 50),
    // the origin becomes 50 - (-5) = 55 and 50 - 15 = 35, and the box covers 45..55 by 35..65.
    ReliefFrame(int w, int h, float fAngle, float fScale, const ZUB::Point& p)
    {
        SinCosDeg(fAngle, s, c);
        scale = fScale;
        const float sw = static_cast<float>(w) * fScale, sh = static_cast<float>(h) * fScale;
        const float xs[4] = {0.0f, sw * c, -sh * s, sw * c - sh * s};
        const float ys[4] = {0.0f, sw * s, sh * c, sw * s + sh * c};
        const float minx = *std::min_element(xs, xs + 4), maxx = *std::max_element(xs, xs + 4);
        const float miny = *std::min_element(ys, ys + 4), maxy = *std::max_element(ys, ys + 4);
        // The box is centred on the position's sample; its centre is
        // floored so an unturned prefab at scale 1 lands sample on sample
        // where an exact paste would put it.
        ox = static_cast<float>(p.x / kPrefabCell) - std::floor((minx + maxx) * 0.5f);
        oy = static_cast<float>(p.y / kPrefabCell) - std::floor((miny + maxy) * 0.5f);
        bx0 = static_cast<int>(std::floor(ox + minx));
        by0 = static_cast<int>(std::floor(oy + miny));
        bx1 = static_cast<int>(std::ceil(ox + maxx));
        by1 = static_cast<int>(std::ceil(oy + maxy));
    }
    // The prefab position of a terrain sample.
    void ToPrefab(int x, int y, float& u, float& v) const
    {
        // Undoes the shift, the turn and the scale, in that order. In the 90 degree example above,
        // sample (50, 45) lies at (-5, 10) from the origin and maps to prefab position (10, 5).
        // The scale must not be near 0, which callers check against kMinScale first.
        const float lx = static_cast<float>(x) - ox, ly = static_cast<float>(y) - oy;
        u = (lx * c + ly * s) / scale;
        v = (-lx * s + ly * c) / scale;
    }
};

float Bilinear(const std::vector<uint16_t>& g, int w, int h, float u, float v)
{
    // Neighbours past the edge repeat the edge sample: in a grid 30 wide, u = 29.5 reads column 29
    // twice instead of running past the row.
    const int i0 = static_cast<int>(std::floor(u)), j0 = static_cast<int>(std::floor(v));
    const float fu = u - static_cast<float>(i0), fv = v - static_cast<float>(j0);
    const auto at = [&](int i, int j) {
        return static_cast<float>(g[Index(std::clamp(i, 0, w - 1), std::clamp(j, 0, h - 1), w)]);
    };
    return (at(i0, j0) * (1 - fu) + at(i0 + 1, j0) * fu) * (1 - fv) +
           (at(i0, j0 + 1) * (1 - fu) + at(i0 + 1, j0 + 1) * fu) * fv;
}

// Scales too small to invert are not pasted.
constexpr float kMinScale = 0.01f;

} // namespace

// Walks the terrain samples and looks each one up in the prefab, rather than the other way round,
// so turning or enlarging leaves no holes. Transparent cells still shape the ground here, unlike
// in PasteExact.
ZUB::Box Prefab::PasteRelief(ZOK::Terrain& t, const ZUB::Point& p)
{
    // Written as a negated comparison so that a NaN scale is refused along with small and negative
    // ones.
    if (!(m_fScale >= kMinScale) || !std::isfinite(m_fAngle))
        return ZUB::Box();
    const int w = m_nWidth, h = m_nHeight, tw = t.GetWidth(), th = t.GetHeight();
    const ReliefFrame f(w, h, m_fAngle, m_fScale, p);
    uint16_t* pLogic = t.GetBaseHeights();
    uint16_t* pVisible = t.GetVisibleHeights();
    const int B = m_nBaseHeight;
    for (int y = std::max(0, f.by0); y <= std::min(th - 1, f.by1); ++y)
        for (int x = std::max(0, f.bx0); x <= std::min(tw - 1, f.bx1); ++x) {
            float u, v;
            f.ToPrefab(x, y, u, v);
            // The bounding box of a turned prefab has corners that the prefab does not cover;
            // their samples are skipped here.
            if (!(u >= 0 && v >= 0 && u < static_cast<float>(w) && v < static_cast<float>(h)))
                continue;
            const size_t k = Index(x, y, tw);
            const auto lift = [&](const std::vector<uint16_t>& g, uint16_t ground) {
                // The interpolated height is scaled, then the ground is added and the unscaled
                // base subtracted. With base 1000, height 1500 and ground 3000, scale 1 gives 3500
                // and scale 2 gives 5000.
                const auto fBil = static_cast<int64_t>(Bilinear(g, w, h, u, v));
                return static_cast<uint16_t>(
                    ClampHeight(static_cast<int64_t>(static_cast<double>(fBil) * m_fScale) + ground - B));
            };
            pLogic[k] = lift(m_Logic, pLogic[k]);
            pVisible[k] = lift(m_Visible, pVisible[k]);
        }
    // One sample wider than the frame on each side, then clipped to the world.
    ZUB::Box box(ZUB::Point(std::max(0, (f.bx0 - 1) * kPrefabCell), std::max(0, (f.by0 - 1) * kPrefabCell)),
                 ZUB::Point(std::min(t.GetWorldWidth(), (f.bx1 + 1) * kPrefabCell),
                            std::min(t.GetWorldHeight(), (f.by1 + 1) * kPrefabCell)));
    if (box.max.x <= box.min.x || box.max.y <= box.min.y)
        return ZUB::Box();
    return box;
}

void Prefab::PasteTypes(ZOK::Terrain& t, const ZUB::Point& p, bool bExact)
{
    const int cw = t.GetCellsX(), ch = t.GetCellsY();
    uint8_t* pLoaded = t.GetLoadedTypes();
    uint8_t* pShown = t.GetTypes();
    // Writes one cell to both type layers. It does all the bounds and transparency checks, so
    // callers may pass any target cell and any prefab cell.
    const auto put = [&](int x, int y, int i, int j) {
        if (x < 0 || y < 0 || x >= cw || y >= ch || i < 0 || j < 0 || i >= m_nTypeWidth || j >= m_nTypeHeight ||
            IsTransparentCell(i, j))
            return;
        const uint8_t nType = m_Types[Index(i, j, m_nTypeWidth)];
        pLoaded[Index(x, y, cw)] = nType;
        pShown[Index(x, y, cw)] = nType;
    };
    if (bExact) {
        // The type grid is centred by its own size, which may be larger than that of the height
        // grid.
        const int x0 = p.x / kPrefabCell - m_nTypeWidth / 2, y0 = p.y / kPrefabCell - m_nTypeHeight / 2;
        for (int j = 0; j < m_nTypeHeight; ++j)
            for (int i = 0; i < m_nTypeWidth; ++i)
                put(x0 + i, y0 + j, i, j);
        return;
    }
    if (!(m_fScale >= kMinScale) || !std::isfinite(m_fAngle))
        return;
    // Built from the size of the height grid, not the type grid, so that types fall on the same
    // samples as the relief.
    const ReliefFrame f(m_nWidth, m_nHeight, m_fAngle, m_fScale, p);
    for (int y = std::max(0, f.by0); y <= std::min(ch - 1, f.by1); ++y)
        for (int x = std::max(0, f.bx0); x <= std::min(cw - 1, f.bx1); ++x) {
            float u, v;
            f.ToPrefab(x, y, u, v);
            if (!(u >= 0 && v >= 0 && u < static_cast<float>(m_nWidth) && v < static_cast<float>(m_nHeight)))
                continue;
            // Takes the nearest cell, since types cannot be interpolated. Rounding can step past
            // the last cell, as 29.6 does in a grid 30 wide; put drops such a cell.
            put(x, y, static_cast<int>(u + 0.5f), static_cast<int>(v + 0.5f));
        }
}

// For each terrain cell in the circle, turns its offset from c and reads the prefab cell at that
// offset from q. The point q is measured from the middle of the type grid, so (0, 0) means its
// centre cell.
void Prefab::CopyType(ZOK::Realm* pRealm, const ZUB::Point& c, const ZUB::Point& q, int nRadius, float fAngle)
{
    ZOK::Terrain* pTerrain = pRealm ? pRealm->GetTerrain() : nullptr;
    if (m_bEmpty || !pTerrain || !pTerrain->GetLoadedTypes() || nRadius < 0 || !std::isfinite(fAngle))
        return;
    ZOK::Terrain& t = *pTerrain;
    const int cw = t.GetCellsX(), ch = t.GetCellsY();
    const int r = nRadius / kPrefabCell;
    float s, co;
    SinCosDeg(-fAngle, s, co);
    const int cx = c.x / kPrefabCell, cy = c.y / kPrefabCell;
    // Only the cells of the terrain are visited, so a radius far beyond the
    // map costs no more than one that covers it.
    const auto from = [r](int nCentre) { return static_cast<int>(std::max<int64_t>(-int64_t(r) - 1, -int64_t(nCentre))); };
    // Trims the range of offsets to the grid: with radius 10 around cell 60 of 64, the last offset
    // is 3, not 11.
    const auto to = [r](int nCentre, int nCells) {
        return static_cast<int>(std::min<int64_t>(int64_t(r) + 1, int64_t(nCells) - 1 - nCentre));
    };
    for (int dy = from(cy); dy <= to(cy, ch); ++dy)
        for (int dx = from(cx); dx <= to(cx, cw); ++dx) {
            // The distance is compared in whole cells: a radius of 500 gives r = 2, so offset (1,
            // 1) is inside with 2 <= 4 and (2, 1) is outside with 5 > 4. Squaring in 64 bits keeps
            // a huge radius from overflowing.
            if (static_cast<int64_t>(dx) * dx + static_cast<int64_t>(dy) * dy > static_cast<int64_t>(r) * r)
                continue;
            const int x = cx + dx, y = cy + dy;
            if (x < 0 || y < 0 || x >= cw || y >= ch)
                continue;
            // Together with the negated angle above, this turns the offset counter-clockwise: at
            // 90 degrees the cell at offset (1, 0) reads the prefab cell at offset (0, 1) from q.
            const auto si = static_cast<int>(static_cast<float>(dy) * s + static_cast<float>(dx) * co +
                                             static_cast<float>(q.x / kPrefabCell + m_nTypeWidth / 2));
            const auto sj = static_cast<int>(static_cast<float>(dy) * co - static_cast<float>(dx) * s +
                                             static_cast<float>(q.y / kPrefabCell + m_nTypeHeight / 2));
            if (si < 0 || sj < 0 || si >= m_nTypeWidth || sj >= m_nTypeHeight)
                continue;
            const uint8_t nType = m_Types[Index(si, sj, m_nTypeWidth)];
            t.GetLoadedTypes()[Index(x, y, cw)] = nType;
            t.GetTypes()[Index(x, y, cw)] = nType;
        }
    const auto clamp = [](int64_t v, int nMax) { return static_cast<int>(std::clamp<int64_t>(v, 0, nMax)); };
    ZUB::Box box(ZUB::Point(clamp(int64_t(c.x) - nRadius, t.GetWorldWidth()), clamp(int64_t(c.y) - nRadius, t.GetWorldHeight())),
                 ZUB::Point(std::min<int64_t>(t.GetWorldWidth(), int64_t(c.x) + nRadius),
                            std::min<int64_t>(t.GetWorldHeight(), int64_t(c.y) + nRadius)));
    // Only an inverted box is rejected. A radius of 0 gives a box without extent, yet its centre
    // cell may have been written and must still be marked.
    if (box.max.x < box.min.x || box.max.y < box.min.y)
        return;
    t.UnionTypeDirty(box);
    pRealm->ReapplySurfaces(box, kSurfacesTypes, kEveryStamp);
}

bool Prefab::ContainsPoint(const ZUB::Point& p, bool bExact) const
{
    if (m_bEmpty || m_Position.x == ZUB::kNoZ)
        return false;
    // Half of each side in world units: half of 200 per sample is 100.
    const int64_t hx = static_cast<int64_t>(m_nWidth) * 100, hy = static_cast<int64_t>(m_nHeight) * 100;
    const int64_t dx = static_cast<int64_t>(p.x) - m_Position.x, dy = static_cast<int64_t>(p.y) - m_Position.y;
    if (bExact) {
        if (!(-hx <= dx && dx < hx && -hy <= dy && dy < hy))
            return false;
        // Shifts the offset so that it counts from the corner of the type grid. Load makes that
        // grid at least as large as the height grid, so the sum is not negative and division
        // rounds down: with 30 cells, dx = -3000 gives 0 and dx = 2999 gives 29.
        const int64_t i = (static_cast<int64_t>(m_nTypeWidth) * 100 + dx) / kPrefabCell;
        const int64_t j = (static_cast<int64_t>(m_nTypeHeight) * 100 + dy) / kPrefabCell;
        return !IsTransparentCell(static_cast<int>(i), static_cast<int>(j));
    }
    if (!(m_fScale >= kMinScale))
        return false;
    // Brings the point back into the unturned, unscaled prefab, so a plain rectangle test is
    // enough. The angle is cut to whole degrees, as in CalcRotatedRectCorners.
    const ZUB::Point local = ZUB::RotateZ(ZUB::Point(static_cast<int32_t>(static_cast<double>(dx) / m_fScale),
                                                     static_cast<int32_t>(static_cast<double>(dy) / m_fScale)),
                                          -static_cast<int32_t>(m_fAngle));
    return -hx <= local.x && local.x < hx && -hy <= local.y && local.y < hy;
}

void Prefab::ApplyTransform(const ZOK::Terrain* pTerrain, const ZUB::Point& origin, float& fAngle, ZUB::Point& axis,
                            float& fScale, ZUB::Point& pos) const
{
    if (m_bEmpty)
        return;
    // The script's points, angle and scale may be anything: differences and
    // sums of coordinates wrap as the points' own arithmetic does, and a
    // float out of the 32-bit range truncates as the processor's conversion
    // does.
    const ZUB::Point d = pos - origin;
    float dx = static_cast<float>(d.x), dy = static_cast<float>(d.y);
    float fAbove = 0.0f;
    if (pos.z != ZUB::kNoZ) {
        // The height grid is sampled from its corner, while d is measured from the prefab's
        // centre, hence the shift by half a side. The result is how far the object stood above the
        // captured ground.
        const ZUB::Point at(ZUB::WrapAdd(d.x, m_nWidth * 100), ZUB::WrapAdd(d.y, m_nHeight * 100));
        fAbove = static_cast<float>(ZUB::WrapSub(
            pos.z, ZOK::SampleHeightGrid(at, kPrefabCell, m_LoadedLogic.data(), m_nWidth, m_nHeight)));
    }
    float s, c;
    SinCosDeg(m_fAngle, s, c);
    const float rx = (dx * c - dy * s) * m_fScale, ry = (dx * s + dy * c) * m_fScale;
    fAbove *= m_fScale;
    // The combined scale is cut to a whole number: 75 at prefab scale 1.5 gives 112, not 112.5.
    fScale = static_cast<float>(ZOK::TruncToInt32(fScale * m_fScale));
    ZUB::Point newAxis;
    int32_t nArcMin = 0;
    // The angles go in as degrees times 60. The object's angle keeps its fraction up to this
    // point, so 45.5 becomes 2730, while the prefab's is cut first, so 45.5 becomes 2700. The
    // prefab turns about the vertical axis.
    ZUB::ComposeRotations(axis, ZOK::TruncToInt32(fAngle * 60.0f), ZUB::Point(0, 0, 4096),
                          static_cast<int32_t>(m_fAngle) * 60, newAxis, nArcMin);
    fAngle = static_cast<float>(nArcMin / 60);
    axis = newAxis;
    ZUB::Point moved(ZUB::WrapAdd(m_Position.x, ZOK::TruncToInt32(rx)), ZUB::WrapAdd(m_Position.y, ZOK::TruncToInt32(ry)));
    // The object keeps its scaled distance above the ground at its new place, not its old absolute
    // height. One that came without a height is put on the ground.
    moved.z = ZUB::WrapAdd(pTerrain ? pTerrain->GetHeightAt(moved) : 0, ZOK::TruncToInt32(fAbove));
    pos = moved;
}

void Prefab::CalcRotatedRectCorners(ZUB::Point (&corners)[4]) const
{
    const int32_t hx = m_nWidth * 100, hy = m_nHeight * 100;
    // Listed in order around the outline, so joining each corner to the next draws the rectangle
    // without crossing lines.
    const ZUB::Point local[4] = {{-hx, -hy}, {hx, -hy}, {hx, hy}, {-hx, hy}};
    for (int k = 0; k < 4; ++k) {
        const ZUB::Point r = ZUB::RotateZ(local[k], static_cast<int32_t>(m_fAngle));
        corners[k] = ZUB::Point(m_Position.x + static_cast<int32_t>(static_cast<float>(r.x) * m_fScale),
                                m_Position.y + static_cast<int32_t>(static_cast<float>(r.y) * m_fScale));
    }
}

// ----- Selection brush
// ------------------------------------------------------------

void SelectPrefabBrush::Init(ZOK::Terrain* pTerrain)
{
    m_pTerrain = pTerrain;
    m_Raw = m_Snapped = ZUB::Box();
}

void SelectPrefabBrush::BeginDrag(const ZUB::Point& cursor)
{
    m_Raw = m_Snapped = ZUB::Box();
    // The fixed corner of the selection: Drag passes it to SetSelection with each cursor position,
    // so the box can grow in any direction.
    m_Start = cursor;
}

void SelectPrefabBrush::SetSelection(const ZUB::Point& a, const ZUB::Point& b)
{
    // A point that missed the terrain leaves the last selection as it is.
    if (a.x == ZUB::kNoZ || b.x == ZUB::kNoZ)
        return;
    // The last valid coordinate is one less than the world's size. In a world 12800 wide the raw
    // box ends at 12799 and is snapped up to 12800, still within the world.
    const int nMaxX = m_pTerrain ? m_pTerrain->GetWorldWidth() - 1 : INT32_MAX;
    const int nMaxY = m_pTerrain ? m_pTerrain->GetWorldHeight() - 1 : INT32_MAX;
    m_Raw.min = ZUB::Point(std::clamp(std::min(a.x, b.x), 0, nMaxX), std::clamp(std::min(a.y, b.y), 0, nMaxY));
    m_Raw.max = ZUB::Point(std::clamp(std::max(a.x, b.x), 0, nMaxX), std::clamp(std::max(a.y, b.y), 0, nMaxY));
    // The minimum is rounded down and the maximum up: a raw extent of 250 to 610 becomes 200 to
    // 800, which CapturePrefabGrids reads as three samples.
    m_Snapped.min = ZUB::Point(FloorDiv(m_Raw.min.x, kPrefabCell) * kPrefabCell,
                               FloorDiv(m_Raw.min.y, kPrefabCell) * kPrefabCell);
    m_Snapped.max = ZUB::Point(CeilDiv(m_Raw.max.x, kPrefabCell) * kPrefabCell,
                               CeilDiv(m_Raw.max.y, kPrefabCell) * kPrefabCell);
}

IEditBrush* CreateSelectPrefabBrush() { return new SelectPrefabBrush(); }

// ----- The editor's prefab
// --------------------------------------------------------

namespace {

std::map<const Editor*, std::unique_ptr<Prefab>>& Prefabs()
{
    // Keyed by address, so an entry must be removed with its editor; a later editor at the same
    // address would otherwise inherit the old prefab.
    static std::map<const Editor*, std::unique_ptr<Prefab>> s_Prefabs;
    return s_Prefabs;
}

} // namespace

Prefab* GetEditorPrefab(const Editor* pEditor)
{
    if (!pEditor)
        return nullptr;
    // The lookup inserts an empty slot for a new editor, which is filled at once. The prefab is
    // held by pointer, so its address stays valid while other editors are added.
    std::unique_ptr<Prefab>& p = Prefabs()[pEditor];
    if (!p)
        p = std::make_unique<Prefab>();
    return p.get();
}

// Destroys the prefab, so pointers obtained from GetEditorPrefab must not be used afterwards. An
// editor without a prefab is no error.
void DestroyEditorPrefab(const Editor* pEditor) { Prefabs().erase(pEditor); }

bool GetPrefabOutline(ZUB::Point (&corners)[4])
{
    const Prefab* p = ActivePrefab();
    // The caller's corners are left unwritten in this case.
    if (!p)
        return false;
    p->CalcRotatedRectCorners(corners);
    return true;
}

ZUB::Point PrefabGizmoPosition(const Prefab& prefab, const ZOK::Terrain* pTerrain)
{
    // Works on a copy: the ground height filled in below does not reach the prefab, whose vertical
    // offset therefore stays the same.
    ZUB::Point p = prefab.GetPosition();
    if (p.z == ZUB::kNoZ)
        p.z = pTerrain ? pTerrain->GetHeightAt(p) : 0;
    return p;
}

Prefab* ActivePrefab()
{
    // This may create an empty prefab for the current editor; callers still get null until a load
    // succeeds.
    Prefab* p = GetEditorPrefab(Editor::s_pEditor);
    return p && !p->IsEmpty() ? p : nullptr;
}

} // namespace EDIT
