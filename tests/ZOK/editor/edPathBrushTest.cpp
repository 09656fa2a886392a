// The path brush: heights after a stroke against the levelling formula (the
// nearest segment's weight and target), the 500-unit steps, the realm's
// border, a zero radius, and undo and redo restoring heights and
// passability exactly.
#include "ZOK/editor/edPathBrush.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crAngle.h"
#include "ZUB/core/crBox.h"
#include "edTerrainBrushTestUtil.h"

namespace {

using ZUB::Point;

class PathBrush : public EDITTest::TerrainBrushTest {
protected:
    // Uneven ground: every projection lands between samples of different
    // heights.
    void Hills()
    {
        ShapeGround([](int x, int y) { return 2000 + 13 * x + 7 * y + 3 * x * y / 10; });
    }

    // The heights the path gives: each sample takes the data of the first
    // of the nearest segments within reach (R, or r when larger), pulled
    // from its height before the stroke towards the visible height, before
    // the stroke, at its foot on the segment's line.
    std::vector<uint16_t> Expected(const std::vector<uint16_t>& before, const std::vector<std::pair<Point, Point>>& segments,
                                   int R) const
    {
        const int r = R / 2, w = W(), h = m_pTerrain->GetHeight();
        const uint16_t* pVisible = before.data() + static_cast<size_t>(w) * h;
        std::vector<uint16_t> out = before;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Point s(x * 200, y * 200);
                int64_t nBest = -1;
                float fWeight = 0.0f;
                int nTarget = 0;
                for (const auto& [p, q] : segments) {
                    const int64_t d = static_cast<int64_t>(ZUB::ISqrt64(ZUB::DistSegmentToPointSq2D(p, q, s)));
                    if ((d > R && d > r) || (nBest >= 0 && d >= nBest))
                        continue;
                    nBest = d;
                    fWeight = d <= r ? 1.0f : 1.0f - static_cast<float>(d - r) / static_cast<float>(R - r);
                    // The foot in integers, quotients truncated.
                    const int64_t dx = q.x - p.x, dy = q.y - p.y, t = (s.x - p.x) * dx + (s.y - p.y) * dy;
                    const Point foot(static_cast<int32_t>(p.x + dx * t / (dx * dx + dy * dy)),
                                     static_cast<int32_t>(p.y + dy * t / (dx * dx + dy * dy)));
                    nTarget = ZOK::SampleHeightGrid(foot, 200, pVisible, w, h);
                }
                const size_t i = static_cast<size_t>(y) * w + x;
                const float fOld = before[i];
                const auto nNew = static_cast<uint16_t>((static_cast<float>(nTarget) - fOld) * fWeight + fOld);
                out[i] = out[i + static_cast<size_t>(w) * h] = nNew;
            }
        return out;
    }
};

TEST_F(PathBrush, AStrokeLevelsEverySampleTowardsItsNearestSegment)
{
    struct Case {
        const char* szName;
        int R;
        std::vector<Point> points;
        // The segments the drag paints: each from the point before the
        // last painted one to the new point.
        std::vector<std::pair<Point, Point>> segments;
    };
    const Point a(4000, 8000), b(12000, 8000), c(8000, 3000);
    const Case cases[] = {
        {"straight", 1600, {a, b}, {{a, b}}},
        {"diagonal", 2000, {Point(3000, 3100), Point(12900, 11700)}, {{Point(3000, 3100), Point(12900, 11700)}}},
        {"bent: the second segment starts where the first did", 1800, {a, b, c}, {{a, b}, {a, c}}},
        {"short moves wait for 500 units", 1000, {a, Point(4300, 8000), Point(4600, 8000), Point(9000, 8000)},
         {{a, Point(4600, 8000)}, {a, Point(9000, 8000)}}},
        {"along the realm's border", 1200, {Point(0, 0), Point(16000, 0)}, {{Point(0, 0), Point(16000, 0)}}},
        {"beyond the far corner", 1200, {Point(9000, 15800), Point(16000, 16000)},
         {{Point(9000, 15800), Point(16000, 16000)}}},
        {"zero radius", 0, {a, b}, {{a, b}}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.szName);
        Hills();
        const std::vector<uint16_t> before = Heights();
        Stroke(Choose(EDIT::g_ebtTerrainMakePath, {t.R}), t.points);
        const std::vector<uint16_t> want = Expected(before, t.segments, t.R);
        const std::vector<uint16_t> got = Heights();
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], want[i]) << "sample " << i % (W() * 81) % W() << "," << i % (W() * 81) / W();
    }
}

TEST_F(PathBrush, TheBandIsLevelWithinHalfTheSizeAndUntouchedBeyondIt)
{
    // Ground rising across the path (y) and along it (x): within R/2 of the
    // line every sample takes the height of the path line's sample in its
    // column, beyond R nothing moves.
    ShapeGround([](int x, int y) { return 1000 + 20 * x + 30 * y; });
    const std::vector<uint16_t> before = Heights();
    const int R = 2000;
    Stroke(Choose(EDIT::g_ebtTerrainMakePath, {R}), {Point(4000, 8000), Point(12000, 8000)});
    for (int y = 0; y < 81; ++y)
        for (int x = 20; x <= 60; ++x) {
            const int nAcross = std::abs(y * 200 - 8000);
            if (nAcross <= R / 2) {
                ASSERT_EQ(Base(x, y), 1000 + 20 * x + 30 * 40) << x << "," << y;
            }
            if (nAcross > R) {
                ASSERT_EQ(Base(x, y), before[x + y * W()]) << x << "," << y;
            }
            ASSERT_EQ(Visible(x, y), Base(x, y));
        }
    EXPECT_EQ(Base(10, 40), before[10 + 40 * W()]) << "beyond the path's end";
}

TEST_F(PathBrush, ADragShorterThan500UnitsRecordsAnOperationThatChangesNothing)
{
    Hills();
    const std::vector<uint16_t> before = Heights();
    Stroke(Choose(EDIT::g_ebtTerrainMakePath, {2000}), {Point(8000, 8000), Point(8300, 8300)});
    EXPECT_EQ(Heights(), before);
    EXPECT_EQ(Queue().GetUndoCount(), 1u);
    Queue().Undo();
    EXPECT_EQ(Heights(), before);
}

TEST_F(PathBrush, UndoAndRedoRestoreHeightsAndPassabilityExactly)
{
    auto* pSlope = dynamic_cast<ZOK::LuaInt*>(ZOK::FindLuaVar("const.MaxPassableTerrainSlope"));
    ASSERT_NE(pSlope, nullptr);
    pSlope->m_nValue = 30;
    ZOK::Terrain::ResetPassLimits();
    struct Restore {
        ZOK::LuaInt* p;
        ~Restore()
        {
            p->m_nValue = 0;
            ZOK::Terrain::ResetPassLimits();
        }
    } restore {pSlope};
    // Steep ground: levelling the band changes which cells pass.
    ShapeGround([](int x, int y) { return 1000 + 150 * y + (x % 3) * 90; });
    g_pGameSession->GetRealm()->ReapplySurfaces(m_pTerrain->GetBounds(), 0xFFFFFFFFu, INT32_MIN);
    const std::vector<uint16_t> before = Heights();
    const std::vector<bool> pass = Passability();
    Stroke(Choose(EDIT::g_ebtTerrainMakePath, {2400}), {Point(3000, 8000), Point(9000, 8200), Point(13000, 9000)});
    const std::vector<uint16_t> after = Heights();
    ASSERT_NE(after, before);
    ASSERT_NE(Passability(), pass);
    Queue().Undo();
    EXPECT_EQ(Heights(), before);
    EXPECT_EQ(Passability(), pass);
    Queue().Redo();
    EXPECT_EQ(Heights(), after);
    Queue().Undo();
    EXPECT_EQ(Heights(), before);
    EXPECT_EQ(Passability(), pass);
}

} // namespace
