// The terrain type brush: painting without a pattern, the secondary type by
// pattern, transitions at the edge, refused type indexes, undo, and the
// next/previous type functions.
#include "ZOK/editor/edTerrainTypeBrush.h"

#include <gtest/gtest.h>

#include <vector>

#include "ZOK/editor/edBrushPattern.h"
#include "ZOK/world/geTerrainTextures.h"
#include "edEditorTestUtil.h"
#include "edHeldKeysTestUtil.h"

namespace {

using ZUB::Point;

// Types 0 Grass, 1 Sand, 2 Rock, 3 Mud; Rock meets Grass through Mud.
class TypeBrush : public EDITTest::EditorTest {
protected:
    // The order matters: the base fixture comes first, the script then defines the tables, and
    // LoadTerrainTextures turns them into the type list. The brush is chosen last, through Reload.
    void SetUp() override
    {
        EditorTest::SetUp();
        RunScript(R"(
            TerrainTextures = { terrains = {
                [0] = { name = "Grass" }, [1] = { name = "Sand" }, [2] = { name = "Rock" }, [3] = { name = "Mud" },
            } }
            TransitionTerrains = { ["Rock:Grass"] = "Mud" }
        )");
        ZOK::LoadTerrainTextures();
        // The tests use the type numbers 0..3 directly and treat 4 as the first invalid one, so a
        // different count would make their results meaningless.
        ASSERT_EQ(ZOK::GetTerrainTypeCount(), 4);
        EDIT::g_StateBrushType.m_nValue = EDIT::g_ebtTerrainType.m_nValue;
        m_pEditor->Reload(false);
    }
    // Patterns, brush settings and the texture table are global and outlive the fixture. They are
    // cleared here so that the next test doesn't inherit them.
    void TearDown() override
    {
        EDIT::GetBrushPatterns().clear();
        for (ZOK::LuaInt* p :
             {&EDIT::g_StateBrushPattern, &EDIT::g_StateBrushHorizontalTerrainType, &EDIT::g_StateBrushVerticalTerrainType,
              &EDIT::g_StateBrushSecHorizontalTerrainType, &EDIT::g_StateBrushSecVerticalTerrainType})
            p->m_nValue = 0;
        ZOK::ClearTerrainTextures();
        EditorTest::TearDown();
    }
    // A click with the settings; the operation goes onto the undo queue.
    void Click(const Point& p, int nSize, int nType, int nSecondary, int nPattern)
    {
        // Horizontal and vertical types get the same number, so a test needs to name just one
        // primary and one secondary type.
        EDIT::g_StateBrushSize.m_nValue = nSize;
        EDIT::g_StateBrushHorizontalTerrainType.m_nValue = nType;
        EDIT::g_StateBrushVerticalTerrainType.m_nValue = nType;
        EDIT::g_StateBrushSecHorizontalTerrainType.m_nValue = nSecondary;
        EDIT::g_StateBrushSecVerticalTerrainType.m_nValue = nSecondary;
        EDIT::g_StateBrushPattern.m_nValue = nPattern;
        m_pEditor->Reload(false);
        EDIT::IEditBrush* pBrush = m_pEditor->GetCurrentBrush().Get();
        // A failed assertion leaves only this helper, not the calling test. The check comes before
        // the drag so that another brush is never clicked by mistake.
        ASSERT_NE(dynamic_cast<EDIT::TerrainTypeBrush*>(pBrush), nullptr);
        pBrush->BeginDrag(p);
        // The pointer stays null when the click makes no edit, and then nothing is pushed. The
        // tests for refused types rely on this through the undo count.
        ZUB::RCPtr<EDIT::IEditOp> pOp;
        pBrush->EndDrag(p, pOp);
        if (pOp)
            Queue().Push(pOp);
    }
    int Cells() const { return m_pTerrain->GetCellsX(); }
    uint8_t Type(int x, int y) const { return m_pTerrain->GetTypes()[x + y * Cells()]; }
    std::vector<uint8_t> Types() const
    {
        const size_t n = static_cast<size_t>(Cells()) * m_pTerrain->GetCellsY();
        return std::vector<uint8_t>(m_pTerrain->GetTypes(), m_pTerrain->GetTypes() + n);
    }
    // Cells whose corner lies within r of the point.
    std::vector<std::pair<int, int>> Disc(const Point& p, int r) const
    {
        std::vector<std::pair<int, int>> out;
        // The border counts as inside: at (8000, 8000) with r 1000, row 40 gives cells 35..45,
        // both ends exactly 1000 away. The square of r is taken in 64 bits to match the squared
        // distance.
        for (int y = 0; y < m_pTerrain->GetCellsY(); ++y)
            for (int x = 0; x < Cells(); ++x)
                if (Point(x * 200, y * 200).Dist2DSq(p) <= static_cast<int64_t>(r) * r)
                    out.push_back({x, y});
        return out;
    }
};

TEST_F(TypeBrush, WithoutAPatternEveryCellInTheRadiusTakesThePrimaryType)
{
    const Point p(8000, 8000);
    // No pattern selected, a selection past the list, one that failed to
    // load: all paint at full weight.
    EDIT::GetBrushPatterns().resize(1);
    // Selections count from 1, and 0 means none. Here 1 is the single entry made by resize, which
    // has no weights, and 7 lies past the end.
    for (int nPattern : {0, 1, 7}) {
        SCOPED_TRACE(nPattern);
        Click(p, 1000, 1, -1, nPattern);
        const auto disc = Disc(p, 1000);
        // An empty disc would let the loop below pass without checking a cell.
        ASSERT_FALSE(disc.empty());
        // Sand has no transition to grass in the table, so the cells at the edge are expected to
        // be 1 as well.
        for (auto [x, y] : disc)
            EXPECT_EQ(Type(x, y), 1) << x << "," << y;
        EXPECT_EQ(m_pTerrain->GetLoadedTypes()[40 + 40 * Cells()], 1) << "both maps";
        // The corner of cell 46 is at 9200, which is 1200 from the click and beyond the radius of
        // 1000.
        EXPECT_EQ(Type(46, 40), 0) << "outside";
        // The undo also prepares the next round, which has to start from grass again.
        Queue().Undo();
        EXPECT_EQ(Type(40, 40), 0) << "undo";
    }
}

TEST_F(TypeBrush, ThePatternMixesInTheSecondaryType)
{
    // Columns alternate dark and light.
    EDIT::BrushPattern pattern;
    // Weights are stored row by row, so {0, 255, 0, 255} makes column 0 dark and column 1 light in
    // both rows.
    pattern.m_nWidth = pattern.m_nHeight = 2;
    pattern.m_Weights = {0, 255, 0, 255};
    EDIT::GetBrushPatterns().push_back(pattern);
    const Point p(8000, 8000);
    Click(p, 1000, 1, 2, 1);
    // 8000 is even, so the parity of x decides: column 40 is dark and takes the secondary type 2,
    // column 41 takes the primary 1. Cell (36, 37) lies on the rim next to grass and is still
    // expected to be rock, not mud.
    for (auto [x, y] : Disc(p, 1000))
        EXPECT_EQ(Type(x, y), (x + 8000) % 2 == 0 ? 2 : 1) << x << "," << y;
    // Without a secondary type the dark columns stay as they were.
    Queue().Undo();
    // A secondary type of -1 means none.
    Click(p, 1000, 1, -1, 1);
    for (auto [x, y] : Disc(p, 1000))
        EXPECT_EQ(Type(x, y), (x + 8000) % 2 == 0 ? 0 : 1) << x << "," << y;
}

TEST_F(TypeBrush, EdgeCellsTakeTheTransitionType)
{
    const Point p(8000, 8000);
    // Cell 35 has its corner exactly 1000 from the click, so it is painted, while its neighbour 34
    // stays grass. That contact between rock and grass calls for mud.
    Click(p, 1000, 2, -1, 0);
    EXPECT_EQ(Type(40, 40), 2) << "inside";
    EXPECT_EQ(Type(35, 40), 3) << "the west edge borders grass: mud";
    EXPECT_EQ(Type(40, 35), 3) << "the north edge";
}

// Ctrl paints only the cells of the type under the first click (a sand
// patch of cells 38..42 in the grass); Alt leaves out the transition type
// at the edge.
TEST_F(TypeBrush, CtrlKeepsToTheClickedTypeAndAltLeavesOutTransitions)
{
    struct Case {
        std::vector<EDITTest::Key> keys;
        int x, y;
        int nType;
    };
    using EDITTest::kLeftAlt, EDITTest::kLeftControl;
    // The click lands on sand at (40, 40). With Ctrl, cell 36 is inside the radius but is grass,
    // so it keeps type 0; without keys the same cell becomes rock. Cell 35 shows the edge, as mud
    // without keys and as rock with Alt.
    const Case cases[] = {
        {{}, 40, 40, 2},
        {{}, 36, 40, 2},
        {{}, 35, 40, 3},
        {{kLeftControl}, 40, 40, 2},
        {{kLeftControl}, 36, 40, 0},
        {{kLeftControl}, 40, 36, 0},
        {{kLeftAlt}, 35, 40, 2},
        {{kLeftAlt}, 40, 35, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.keys.size() << " keys at " << c.x << "," << c.y);
        // Each case starts from the same ground in both type maps, since the click before it
        // painted over the patch.
        for (uint8_t* pLayer : {m_pTerrain->GetTypes(), m_pTerrain->GetLoadedTypes()}) {
            std::fill_n(pLayer, size_t(Cells()) * size_t(m_pTerrain->GetCellsY()), uint8_t {0});
            for (int y = 38; y <= 42; ++y)
                for (int x = 38; x <= 42; ++x)
                    pLayer[x + y * Cells()] = 1;
        }
        {
            // The inner scope ends the key holder right after the click, before the result is read
            // and before the next case creates its own.
            const EDITTest::HeldKeys keys(c.keys);
            ASSERT_TRUE(keys.IsRunning());
            Click(Point(8000, 8000), 1000, 2, -1, 0);
        }
        EXPECT_EQ(Type(c.x, c.y), c.nType);
    }
}

TEST_F(TypeBrush, TypeIndexesOutOfRangeAreRefused)
{
    const std::vector<uint8_t> before = Types();
    // The table has types 0..3: 4 is the first past the end, 99 is far past it, and -1 is below
    // it.
    for (int nType : {4, 99, -1}) {
        SCOPED_TRACE(nType);
        Click(Point(8000, 8000), 1000, nType, -1, 0);
        EXPECT_EQ(Types(), before);
        EXPECT_EQ(Queue().GetUndoCount(), 0u);
    }
    // A secondary type past the table counts as none.
    EDIT::BrushPattern dark;
    // A single pixel of weight 0 hands every cell to the secondary type. As 200 is no valid type,
    // the click must leave the ground unchanged even though the primary type 1 is valid.
    dark.m_nWidth = dark.m_nHeight = 1;
    dark.m_Weights = {0};
    EDIT::GetBrushPatterns().push_back(dark);
    Click(Point(8000, 8000), 1000, 1, 200, 1);
    EXPECT_EQ(Types(), before);
}

TEST_F(TypeBrush, NextAndPreviousTypeWrapOverTheTable)
{
    // The two axes get different values so that the argument's effect shows: false reads the
    // horizontal type 3, true the vertical type 0. From 3 the next type wraps to 0, and from 0 the
    // previous one wraps to 3.
    EDIT::g_StateBrushHorizontalTerrainType.m_nValue = 3;
    EDIT::g_StateBrushVerticalTerrainType.m_nValue = 0;
    m_pEditor->Reload(false);
    CheckCalls({
        {"editor.GetNextTerrainType(false)", "{0}", ""},
        {"editor.GetPrevTerrainType(false)", "{2}", ""},
        {"editor.GetNextTerrainType(true)", "{1}", ""},
        {"editor.GetPrevTerrainType(true)", "{3}", ""},
        {"editor.GetNextTerrainType(1)", "{0}", "arg 1 - 'boolean' expected, got 'number'"},
    });
    // With another brush current the functions return 0 without an error.
    EDIT::g_StateBrushType.m_nValue = EDIT::g_ebtObjects.m_nValue;
    m_pEditor->Reload(false);
    CheckCalls({{"editor.GetNextTerrainType(false)", "{0}", ""}, {"editor.GetPrevTerrainType(true)", "{0}", ""}});
}

// An uncompressed 24-bit TGA of w x h pixels given as blue, green, red
// (top row first).
std::string Tga24(int w, int h, const std::vector<uint8_t>& bgr)
{
    // The TGA header is 18 bytes long: byte 2 is the image type, 12 and 14 the low bytes of width
    // and height, 16 the bits per pixel, and 17 the flag for top row first. The high size bytes
    // stay 0, so w and h must be below 256.
    std::string s(18, '\0');
    s[2] = 2;
    s[12] = char(w), s[14] = char(h), s[16] = 24, s[17] = 0x20;
    for (uint8_t c : bgr)
        s += char(c);
    return s;
}

TEST_F(TypeBrush, PatternsLoadSortedWithTheDefaultFirst)
{
    const std::string folder = "Common/UI/Editor/TerrainBrushes/";
    WriteFile(folder + "b.dds", "not an image");
    // Weights are the mean of the three colours.
    WriteFile(folder + "sub/aa.tga", Tga24(2, 2, {0, 0, 0, 30, 60, 90, 120, 120, 120, 255, 255, 255}));
    // By path alone this file would sort between b.dds and sub/aa.tga, so finding it at index 0
    // proves the move.
    WriteFile(folder + "deFault.dds", "not an image either");
    std::vector<EDIT::BrushPattern> list;
    EDIT::LoadBrushPatterns(list);
    // Files that fail to load keep their place in the list, marked as not loaded, so selection
    // numbers still match the files found.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].m_Path, folder + "deFault.dds") << "moved to the front";
    EXPECT_EQ(list[1].m_Path, folder + "b.dds");
    EXPECT_EQ(list[2].m_Path, folder + "sub/aa.tga");
    EXPECT_FALSE(list[0].IsLoaded());
    ASSERT_TRUE(list[2].IsLoaded());
    // The second pixel is (30 + 60 + 90) / 3 = 60.
    EXPECT_EQ(list[2].m_Weights, (std::vector<uint8_t>{0, 60, 120, 255}));
    EXPECT_EQ(LogCount("Error loading brush patern " + folder + "b.dds"), 1);
    // Sampling wraps: 2 pixels on from (0.5, 0) is (0.5, 0) again.
    EXPECT_EQ(list[2].Sample(2.5f, 0.0f), list[2].Sample(0.5f, 0.0f));
    // Halfway between the weights 0 and 60 of the top row, sampling blends them to 30.
    EXPECT_EQ(list[2].Sample(0.5f, 0.0f), 30);

    EDIT::GetBrushPatterns() = list;
    // Selection 3 is index 2, the one pattern that loaded.
    EDIT::g_StateBrushPattern.m_nValue = 3;
    m_pEditor->Reload(false);
    // The script gives the scale in percent, so 200 is stored as 2.0.
    RunScript("editor.SetPatternsAngleScale(90, 200)");
    EXPECT_FLOAT_EQ(EDIT::GetBrushPatterns()[2].m_fAngle, 90.0f);
    EXPECT_FLOAT_EQ(EDIT::GetBrushPatterns()[2].m_fScale, 2.0f);
    EDIT::g_StateBrushPattern.m_nValue = 0;
    m_pEditor->Reload(false);
    RunScript("editor.SetPatternsAngleScale(45, 50)");
    int nAngle = 0, nScale = 0;
    // The scale comes first here, the reverse of the script function's order.
    m_pEditor->GetPatternAngleScale(nScale, nAngle);
    EXPECT_EQ(nAngle, 45) << "kept with no pattern selected";
    EXPECT_EQ(nScale, 50);
    EXPECT_FLOAT_EQ(EDIT::GetBrushPatterns()[2].m_fAngle, 90.0f);
}

// The kept angle and scale go to whichever pattern a reload finds
// selected; the patterns chosen before keep theirs, and a selection past
// the list changes none.
TEST_F(TypeBrush, AReloadTurnsAndScalesTheNewlySelectedPattern)
{
    // New entries have angle 0 and scale 1, the values expected of a pattern that was never
    // selected.
    EDIT::GetBrushPatterns().resize(3);
    EDIT::g_StateBrushPattern.m_nValue = 1;
    m_pEditor->Reload(false);
    RunScript("editor.SetPatternsAngleScale(30, 150)");
    struct Case {
        int nSelect;
        std::vector<float> angles, scales;
    };
    // The cases build on one another, so their order matters. Selection 3 turns index 2, selection
    // 4 is past the list and changes nothing, and selection 2 turns index 1, after which all three
    // match.
    for (const Case& c : {Case {3, {30, 0, 30}, {1.5f, 1, 1.5f}}, Case {4, {30, 0, 30}, {1.5f, 1, 1.5f}},
                          Case {2, {30, 30, 30}, {1.5f, 1.5f, 1.5f}}}) {
        SCOPED_TRACE(c.nSelect);
        EDIT::g_StateBrushPattern.m_nValue = c.nSelect;
        m_pEditor->Reload(false);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(EDIT::GetBrushPatterns()[i].m_fAngle, c.angles[i]) << i;
            EXPECT_FLOAT_EQ(EDIT::GetBrushPatterns()[i].m_fScale, c.scales[i]) << i;
        }
    }
}

} // namespace
