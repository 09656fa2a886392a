/*
 * Tests the walkable surfaces, which raise the ground where objects such as decks and bridges can
 * be walked on. Placing, moving or marking makes chunks dirty, RebuildDirty turns the objects near
 * them into polygons and per-cell arrays, and height queries then read those chunks, so the tests
 * rebuild before they ask. A cell has a fast height for flat cover and an exact entry that leads
 * to its candidate polygons. The last tests cover rebuilding from a second thread and the
 * polygon's point test.
 */
#include "ZOK/world/geWalkable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "Platform/ptSync.h"
#include "ZOK/lua/luaBase.h"
#include "geSurfaceTestUtil.h"

namespace {

using ZOK::GameObject;
using ZOK::WalkableSurfaces;
using ZUB::Box;
using ZUB::kNoZ;
using ZUB::Point;

// Provides entities that each exercise one case: a flat deck, a slope, many small triangles, a
// vertical wall and a bridge that also blocks passage. The helpers look into the chunk arrays by
// world position.
class Walkable : public ZOKTest::SurfaceTest {
protected:
    void SetUp() override
    {
        SurfaceTest::SetUp();
        std::string many;
        // Makes 70 separate triangles, more than the 64 an object may give. They start at x -700
        // and stand 20 apart but are 10 wide, so they do not touch.
        for (int i = 0; i < 70; ++i) {
            const std::string x = std::to_string(i * 20 - 700);
            many += Surf("walk", x + ",0,100;" + x + ",10,100;" + std::to_string(i * 20 - 690) + ",0,100");
        }
        WriteStateEntity("Deck", Deck(1000, 300));
        WriteStateEntity("Ramp", Surf("walk", "0,0,0;1000,0,1000;1000,1000,1000"));
        WriteStateEntity("Pebbles", many);
        // All three points have y 0, so seen from above the triangle has no area.
        WriteStateEntity("Wall", Surf("walk", "0,0,0;1000,0,0;1000,0,500"));
        WriteStateEntity("Bridge", Deck(400, 300) + Surf("blockpass", "500,-100,-50;600,-100,100;500,100,100"));
        LoadAll();
        for (const char* szName : {"Deck", "Ramp", "Pebbles", "Wall", "Bridge"})
            DefineEntityClass(szName, ZOK::efWalkable | ZOK::efVisible);
        // Borrows the Deck entity, so it differs from the Deck class only by the missing
        // efVisible. It comes after LoadAll because the entity must be there to be found.
        DefineEntityClass("Hidden", ZOK::efWalkable)->m_pEntity = ZOK::FindEntity("Deck");
    }
    static int32_t Height(int x, int y, GameObject** ppObject = nullptr)
    {
        return WalkableSurfaces::GetHeightAt(Point(x, y), ppObject);
    }
    static const WalkableSurfaces::Chunk* ChunkAt(int x, int y)
    {
        // Integer division gives the chunk's column and row. The result is null where no chunk was
        // built, so callers test it before use.
        return WalkableSurfaces::GetChunk(x / WalkableSurfaces::kChunkSize, y / WalkableSurfaces::kChunkSize);
    }
    // A chunk has 16 by 16 cells of 200 units, stored row by row. For (5000, 5000) the remainder
    // is 1800 on both axes, so column 9 and row 9 give cell 9 + 9 * 16 = 153.
    static int Cell(int x, int y) { return (x % 3200) / 200 + (y % 3200) / 200 * 16; }
    // The candidate count of the cell holding the point; 0 without a record.
    static int Candidates(int x, int y)
    {
        const WalkableSurfaces::Chunk* pChunk = ChunkAt(x, y);
        if (!pChunk || pChunk->m_Exact[Cell(x, y)] >= 0)
            return 0;
        // A negative exact value v leads to offset -v - 1 in m_Index: -1 is offset 0, -2 is offset
        // 1. The entry at that offset is the number of candidates.
        return pChunk->m_Index[static_cast<size_t>(-pChunk->m_Exact[Cell(x, y)] - 1)];
    }
};

TEST_F(Walkable, AFlatDeckAnswersFromTheFastArrayAndTheExactOneNamesIt)
{
    SetSlope(1); // the ground at x is x / 200
    GameObject* pDeck = Place("Deck", Point(5000, 5000, 0));
    Place("Hidden", Point(9000, 9000, 0));
    WalkableSurfaces::RebuildDirty();
    const WalkableSurfaces::Chunk* pChunk = ChunkAt(5000, 5000);
    ASSERT_NE(pChunk, nullptr);
    EXPECT_EQ(pChunk->m_Fast[Cell(5000, 5000)], 300) << "a flat cell holds the deck height";
    EXPECT_LT(pChunk->m_Exact[Cell(5000, 5000)], 0) << "the exact array leads to the candidates";
    GameObject* pOwner = nullptr;
    EXPECT_EQ(Height(5000, 5000, &pOwner), 300);
    EXPECT_EQ(pOwner, pDeck);
    EXPECT_EQ(Height(5999, 5999), 300) << "the edge belongs to the deck";
    // pOwner still holds the deck from the query above, so the null below shows that the call
    // overwrites it when the ground answers. 6001 / 200 gives 30.
    EXPECT_EQ(Height(6001, 5000, &pOwner), 30) << "beside the deck: the ground";
    EXPECT_EQ(pOwner, nullptr);
    EXPECT_EQ(ChunkAt(1000, 1000), nullptr) << "no walkable object near: no chunk";
    EXPECT_EQ(Height(1000, 1000), 5);
    EXPECT_EQ(Height(9000, 9000), 45) << "objects without efVisible are not walkable";
    EXPECT_EQ(ChunkAt(9000, 9000), nullptr);

    pDeck->SetFlags(ZOK::gofWaitingGC);
    EXPECT_EQ(Height(5000, 5000, &pOwner), 300) << "an ending owner still raises the ground";
    EXPECT_EQ(pOwner, nullptr) << "but is not reported";
    pDeck->ClearFlags(ZOK::gofWaitingGC);
}

TEST_F(Walkable, PointsOutsideTheWorldAreClampedToItsEdges)
{
    // The slope makes the ground differ along x, so clamping to a wrong column would show. The
    // decks cover two opposite corners, so clamped points meet both deck and bare ground.
    SetSlope(3);
    Place("Deck", Point(500, 500, 0));
    Place("Deck", Point(15500, 15500, 0));
    WalkableSurfaces::RebuildDirty();
    const struct {
        Point p, same;
    } cases[] = {
        {Point(-50, 700), Point(0, 700)},
        {Point(-250, -700), Point(0, 0)},
        {Point(16250, 17000), Point(15999, 15999)},
        {Point(16050, 700), Point(15999, 700)},
        {Point(800, -9000), Point(800, 0)},
        {Point(800, 99999), Point(800, 15999)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WalkableSurfaces::GetHeightAt(c.p), WalkableSurfaces::GetHeightAt(c.same)) << c.p.x << "," << c.p.y;
    // Fixed values back up the comparisons, which would also hold if both sides were wrong alike.
    // The ground at the last column is 47997 / 200 = 239, and the corner at (0, 0) lies under the
    // first deck at 300.
    EXPECT_EQ(Height(16050, 700), 15999 * 3 / 200);
    EXPECT_EQ(Height(-250, -700), 300);
}

TEST_F(Walkable, ASlopedPolygonIsTestedPointByPoint)
{
    // The ramp rises one unit per unit of x and covers the half where the y offset is not above
    // the x offset. So (4500, 4200) gives 500, while (4200, 4500) falls outside and gives the
    // ground, 0.
    Place("Ramp", Point(4000, 4000, 0));
    WalkableSurfaces::RebuildDirty();
    const struct {
        int x, y, h;
    } cases[] = {
        {4500, 4200, 500}, {4999, 4999, 999}, {4500, 4500, 500} /* on the diagonal edge */, {4200, 4500, 0} /* outside */,
        {4000, 4000, 0},   {5001, 4500, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Height(c.x, c.y), c.h) << c.x << "," << c.y;
    const WalkableSurfaces::Chunk* pChunk = ChunkAt(4500, 4200);
    ASSERT_NE(pChunk, nullptr);
    EXPECT_LT(pChunk->m_Fast[Cell(4500, 4200)], 0) << "a sloped cell is not flattened";
}

TEST_F(Walkable, LimitsOfCellsAndObjects)
{
    // The decks are shifted by 10 each and reach 1000 to either side, so all nine cover the cell
    // at (5000, 5000). The limit of 8 applies to the cell's list: the chunk itself still keeps
    // nine polygons.
    for (int i = 0; i < 9; ++i)
        Place("Deck", Point(5000 + i * 10, 5000, 0));
    Place("Pebbles", Point(12000, 12000, 0));
    Place("Wall", Point(1000, 1000, 0));
    WalkableSurfaces::RebuildDirty();
    EXPECT_EQ(Candidates(5000, 5000), 8) << "a ninth polygon over a cell is not recorded";
    const WalkableSurfaces::Chunk* pChunk = ChunkAt(12000, 12000);
    ASSERT_NE(pChunk, nullptr);
    EXPECT_EQ(pChunk->m_Polygons.size(), 64u) << "an object gives at most 64 walk triangles";
    EXPECT_EQ(ChunkAt(1000, 1000), nullptr) << "a vertical wall is no ground";
    const WalkableSurfaces::Chunk* pDecks = ChunkAt(5000, 5000);
    ASSERT_NE(pDecks, nullptr);
    ASSERT_EQ(pDecks->m_Polygons.size(), 9u) << "each deck's two triangles merge into one quad";
    EXPECT_EQ(pDecks->m_Polygons[0].m_nVertices, 4);
}

TEST_F(Walkable, ChunksAreRebuiltOnlyWhenMarked)
{
    GameObject* pDeck = Place("Deck", Point(5000, 5000, 0));
    WalkableSurfaces::RebuildDirty();
    // Moved with stamping off, so nothing marks the chunks.
    const uint32_t nMask = pDeck->GetEnumFlags();
    pDeck->SetEnumFlags(ZOK::efNoSurfaces);
    pDeck->SetPosNow(Point(10000, 10000, 0));
    // Puts the saved flags back through the map. The next check shows that this marks no chunk
    // either.
    m_pMap->ReplaceObjectMask(pDeck, nMask);
    WalkableSurfaces::RebuildDirty();
    EXPECT_EQ(Height(5000, 5000), 300) << "unmarked: the old chunk answers";
    for (const Box& box : {Box(Point(-500, 0), Point(-1, 16000)), Box(Point(0, -500), Point(16000, -1)),
                           Box(Point(16001, 0), Point(17000, 16000))}) {
        WalkableSurfaces::MarkDirty(box);
        WalkableSurfaces::RebuildDirty();
        EXPECT_EQ(Height(5000, 5000), 300) << box.min.x << "," << box.min.y << ": marks nothing";
    }
    // The box spans both places of the deck: the old chunk has to drop it and the new one has to
    // take it in.
    WalkableSurfaces::MarkDirty(Box(Point(3000, 3000), Point(11000, 11000)));
    EXPECT_EQ(Height(5000, 5000), 300) << "marked but not rebuilt yet";
    WalkableSurfaces::RebuildDirty();
    EXPECT_EQ(Height(5000, 5000), 0);
    EXPECT_EQ(Height(10000, 10000), 300);
}

TEST_F(Walkable, TheRayMeetsTheDeck)
{
    Place("Deck", Point(5000, 5000, 0));
    WalkableSurfaces::RebuildDirty();
    Point hit;
    // The ray falls 2 units for each unit of x. From z 2000 it has to drop 1700 to reach the deck
    // at 300, which happens 850 along, at x 4850.
    ASSERT_TRUE(WalkableSurfaces::IntersectRayInRealm(hit, Point(4000, 5000, 2000), Point(5000, 5000, 0)));
    EXPECT_NEAR(hit.x, 4850, 2);
    EXPECT_NEAR(hit.z, 300, 2);
}

TEST_F(Walkable, StatisticsCountChunksMemoryPolygonsAndIndexEntries)
{
    char szText[256];
    EXPECT_EQ(WalkableSurfaces::FormatStats(0, szText, sizeof(szText)), 0) << "no frames: nothing";
    WalkableSurfaces::RebuildDirty();
    WalkableSurfaces::FormatStats(1, szText, sizeof(szText));
    EXPECT_STREQ(szText, "Walk surf: 0 patches, 0 kb, 0 surfaces\n   0 tiles\n");

    // The triangles span x 11300 to 12690, inside the one chunk from 9600 to 12800, so one patch
    // is expected. The limit per object leaves 64 of the 70 surfaces.
    Place("Pebbles", Point(12000, 12000, 0));
    WalkableSurfaces::MarkDirty(Box(Point(0, 0), Point(16000, 16000)));
    WalkableSurfaces::RebuildDirty();
    const WalkableSurfaces::Chunk* pChunk = ChunkAt(12000, 12000);
    ASSERT_NE(pChunk, nullptr);
    // Two arrays of 256 cells take 1024 bytes. The vectors count by capacity, not size, so the
    // figure includes room they hold but do not use.
    const size_t nMemory = 2 * 256 * sizeof(int16_t) + pChunk->m_Polygons.capacity() * sizeof(ZOK::WalkablePolygon) +
                           pChunk->m_Index.capacity() * sizeof(int32_t);
    EXPECT_EQ(WalkableSurfaces::GetChunkMemory(*pChunk), nMemory);
    const std::string expected = "Walk surf: 1 patches, " + std::to_string(nMemory / 1024) + " kb, 64 surfaces\n   " +
                                 std::to_string(pChunk->m_Index.size()) + " tiles\n";
    EXPECT_EQ(WalkableSurfaces::FormatStats(1, szText, sizeof(szText)), static_cast<int>(expected.size()));
    EXPECT_EQ(szText, expected);
    // When the text does not fit, the result is the buffer's size, not the length the full text
    // would have.
    EXPECT_EQ(WalkableSurfaces::FormatStats(1, szText, 8), 8) << "a short buffer";
}

// The render thread rebuilds marked chunks and asks heights while the game
// thread, under the game lock, moves a bridge whose stamping marks chunks
// (and rebuilds them, unless pass edits are suspended) and rewrites the
// passability grids. In a ThreadSanitizer
// build (VELLORA_TSAN) this shows races and lock-order inversions between
// the game lock and the walkable lock; here the heights stay consistent and
// neither thread blocks the other for good.
TEST_F(Walkable, TheRenderThreadRebuildsWhileTheGameThreadStamps)
{
    GameObject* pBridge = Place("Bridge", Point(5000, 5000, 0));
    std::atomic<bool> bStop{false};
    std::atomic<int> nRounds{0}, nOdd{0};
    std::thread render([&] {
        while (!bStop.load()) {
            // Runs without the game lock; only the moves in the loop below take it.
            WalkableSurfaces::RebuildDirty();
            // Wherever the bridge stands, a point answers the ground or the deck.
            for (int x : {5000, 9000}) {
                const int32_t h = Height(x, 5000);
                if (h != 0 && h != 300)
                    nOdd.fetch_add(1);
            }
            nRounds.fetch_add(1);
        }
    });
    // While pass edits are suspended, stamping marks chunks without
    // rebuilding them: the render thread rebuilds them then.
    ZOK::Realm* pRealm = GameObject::GetRealm();
    for (int i = 0; i < 150; ++i) {
        {
            // Held for one move only and released before the yield, so the render thread is not
            // kept waiting through the whole loop.
            Platform::CSLock lock(ZOK::g_LuaLock);
            // Rounds 30 to 119 run with pass edits suspended; the rounds before and after cover
            // stamping that rebuilds at once.
            if (i == 30)
                pRealm->SuspendPassEdits();
            if (i == 120)
                pRealm->ResumePassEdits(ZUB::Box());
            pBridge->SetPosNow(Point(i % 2 ? 9000 : 5000, 5000, 0)); // ends at 9000
        }
        std::this_thread::yield();
    }
    // Waits until the render thread has gone round at least ten times, since the loop above may
    // finish before that thread has done much. It must come before the stop flag, or the count
    // might never be reached.
    while (nRounds.load() < 10)
        std::this_thread::yield();
    bStop.store(true);
    render.join();
    EXPECT_EQ(nOdd.load(), 0);
    // The render thread may have stopped before it saw the last marks, so this rebuild settles
    // them before the final checks.
    WalkableSurfaces::RebuildDirty();
    EXPECT_EQ(Height(9000, 5000), 300) << "the last place";
    EXPECT_EQ(Height(5000, 5000), 0);
    // The bridge's blockpass triangle spans 500 to 600 to its right, so with the bridge at 9000
    // the cell at 9550 is blocked. The same offset from 5000 is 5550, which must be clear again.
    EXPECT_TRUE(m_pTerrain->GetPassCell(6, 9550 / 50, 5000 / 50));
    EXPECT_FALSE(m_pTerrain->GetPassCell(6, 5550 / 50, 5000 / 50));
}

TEST(WalkablePolygon, ThePointTestIsEdgeInclusiveAndHoldsForLargePolygons)
{
    // Clockwise seen from above.
    ZOK::WalkablePolygon tri;
    tri.m_Points[0] = Point(0, 0, 0);
    tri.m_Points[1] = Point(0, 1000, 0);
    tri.m_Points[2] = Point(1000, 0, 0);
    tri.m_Points[3] = Point(-99999, -99999, 0); // ignored by a triangle
    ZOK::WalkablePolygon big = tri;
    // Scales just the three used points: 1000 becomes 1000000000, which still fits 32 bits, while
    // the fourth point would overflow. Products of such coordinates reach about 10^18, so the
    // point test needs 64-bit arithmetic.
    for (int i = 0; i < 3; ++i)
        big.m_Points[i] = Point(tri.m_Points[i].x * 1000000, tri.m_Points[i].y * 1000000, 0);
    ZOK::WalkablePolygon reversed = tri;
    // Swapping two points makes the order counter-clockwise, and then a point within the outline,
    // such as (100, 100), counts as outside.
    std::swap(reversed.m_Points[1], reversed.m_Points[2]);
    const struct {
        const ZOK::WalkablePolygon* p;
        int x, y;
        bool bInside;
    } cases[] = {
        {&tri, 100, 100, true},      {&tri, 0, 500, true} /* on an edge */, {&tri, 600, 600, false},
        {&tri, -1, 5, false},        {&big, 100000000, 100000000, true},     {&big, 600000000, 600000000, false},
        {&big, -50000000, 10, false}, {&reversed, 100, 100, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.p->Contains(c.x, c.y), c.bInside) << c.x << "," << c.y;
}

} // namespace
