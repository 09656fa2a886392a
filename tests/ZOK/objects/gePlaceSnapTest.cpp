// Snap positions: side, corner and combined candidates, stairs, and the
// ordering of the result.
#include <gtest/gtest.h>

#include <algorithm>

#include "ZOK/objects/geObject.h"
#include "ZOK/objects/gePlace.h"
#include "gePlaceTestUtil.h"

namespace {

using ZOK::GameObject;
using ZOK::SnapCandidate;
using ZUB::Point;

SnapCandidate Candidate(int64_t nDist2, int nGap, int nSide, uint8_t nCornerByte = 0)
{
    SnapCandidate c;
    c.m_nDist2 = nDist2;
    c.m_nGap = nGap;
    c.m_nSide = nSide;
    c.m_nCornerByte = nCornerByte;
    return c;
}

TEST(SnapOrder, SideCandidatesRankBehindCornersAndFarOnesDoNotWrap)
{
    const SnapCandidate corner = Candidate(400, 0, 0), side = Candidate(400, 0, 1);
    EXPECT_EQ(ZOK::SnapCandidateKey(side) - ZOK::SnapCandidateKey(corner), 200 * 200)
        << "const.EdgeSnapDistance squared";
    EXPECT_EQ(ZOK::SnapCandidateKey(Candidate(400, 0, 1, 1)), 400) << "made against a point-like octagon";
    // gap x gap alone passes 2^31 here.
    const SnapCandidate far = Candidate(100, 50000, 0), near = Candidate(100, 10, 1);
    EXPECT_TRUE(ZOK::CompareSnapCandidates(near, far));
    EXPECT_FALSE(ZOK::CompareSnapCandidates(far, near));

    std::vector<SnapCandidate> out;
    struct Case {
        int dx, dy;
        bool bDiagonal, bCorner;
        int x, y, nSide;
        int64_t nDist2;
    } cases[] = {
        {30, 0, false, false, 30, 0, 1, 900},   {0, -40, false, false, 0, -40, 2, 1600},
        {30, 40, false, true, 30, 40, 0, 2500}, {3, 0, true, false, 2, 2, 3, 8},
        {0, -3, true, false, -2, 2, 4, 8},
    };
    for (const Case& c : cases) {
        out.clear();
        ZOK::AddSnapCandidate(c.dx, c.dy, out, c.bDiagonal, 10000, 0, ZUB::kNoZ, c.bCorner, 0, nullptr, nullptr);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].m_nX, c.x);
        EXPECT_EQ(out[0].m_nY, c.y);
        EXPECT_EQ(out[0].m_nSide, c.nSide);
        EXPECT_EQ(out[0].m_nDist2, c.nDist2);
    }
    out.clear();
    ZOK::AddSnapCandidate(101, 0, out, false, 100 * 100, 0, ZUB::kNoZ, false, 0, nullptr, nullptr);
    EXPECT_TRUE(out.empty()) << "beyond the snap distance";
}

class Snap : public ZOKTest::PlaceTest {
protected:
    std::vector<SnapCandidate> Find(const std::vector<GameObject*>& movers, const std::vector<GameObject*>& neighbours,
                                    int nDistance, const std::vector<std::vector<int>>& gaps)
    {
        std::vector<SnapCandidate> out;
        ZOK::FindSnapPositions(movers, neighbours, nDistance, gaps, out);
        EXPECT_TRUE(std::is_sorted(out.begin(), out.end(), ZOK::CompareSnapCandidates));
        return out;
    }
    static bool Has(const std::vector<SnapCandidate>& list, int x, int y)
    {
        return std::any_of(list.begin(), list.end(), [&](const SnapCandidate& c) { return c.m_nX == x && c.m_nY == y; });
    }
};

TEST_F(Snap, AMoverBesideANeighbourSnapsEdgeToEdgeOnBothSides)
{
    GameObject* pMover = Make("House", Point(0, 0));
    GameObject* pNeighbour = Make("House", Point(300, 0));
    const std::vector<SnapCandidate> out = Find({pMover}, {pNeighbour}, 500, {{0}});
    EXPECT_TRUE(Has(out, 200, 0)) << "the mover's max x on the neighbour's min x";
    EXPECT_TRUE(Has(out, 400, 0)) << "the mover's min x on the neighbour's max x";
    for (const SnapCandidate& c : out) {
        EXPECT_EQ(c.m_pTarget, pNeighbour);
        EXPECT_LE(int64_t{c.m_nX} * c.m_nX + int64_t{c.m_nY} * c.m_nY, 500 * 500);
    }
    // A gap of 20 keeps the edges 20 apart.
    const std::vector<SnapCandidate> gapped = Find({pMover}, {pNeighbour}, 500, {{20}});
    EXPECT_TRUE(Has(gapped, 180, 0) && Has(gapped, 420, 0));
    EXPECT_TRUE(Find({pMover}, {pNeighbour}, 500, {}).empty()) << "no gap list, no candidates";
    EXPECT_TRUE(Find({}, {pNeighbour}, 500, {{0}}).empty());
}

TEST_F(Snap, ACandidateThatWouldOverlapAnotherNeighbourIsDropped)
{
    GameObject* pMover = Make("House", Point(0, 0));
    GameObject* pRight = Make("House", Point(300, 0));
    // Where the mover would stand against the right house's left edge
    // (x 150..250, y -50..50), this one stands in the way (y 40..140).
    GameObject* pInTheWay = Make("House", Point(200, 90));
    const std::vector<SnapCandidate> out = Find({pMover}, {pRight, pInTheWay}, 500, {{0}, {0}});
    EXPECT_FALSE(Has(out, 200, 0));
    EXPECT_TRUE(Has(out, 400, 0)) << "the right house's other side is free";
}

TEST_F(Snap, TwoNeighboursFormingAnInsideCornerGiveACombinedCandidate)
{
    GameObject* pLeft = Make("House", Point(0, 100));    // x -50..50, y 50..150
    GameObject* pBelow = Make("House", Point(150, 0));   // x 100..200, y -50..50
    GameObject* pMover = Make("House", Point(170, 130)); // x 120..220, y 80..180
    // Several gaps: the list of candidates grows a good deal while it is
    // walked.
    const std::vector<SnapCandidate> out = Find({pMover}, {pLeft, pBelow}, 1000, {{0, 10, 20}, {0, 10, 20, 30}});
    const auto it = std::find_if(out.begin(), out.end(), [&](const SnapCandidate& c) {
        return c.m_pTarget2 && c.m_nX == -70 && c.m_nY == -30;
    });
    ASSERT_NE(it, out.end());
    EXPECT_EQ(it->m_pTarget, pLeft);
    EXPECT_EQ(it->m_pTarget2, pBelow);
    EXPECT_EQ(it->m_nSide, 0);
    EXPECT_EQ(Point(it->m_nX, it->m_nY), Point(-70, -30)) << "against the left house and on the lower one";
}

TEST_F(Snap, StairsSnapOnlyWithTheirLowSideAndOnlyToPlatforms)
{
    GameObject* pDeck = Make("Deck", Point(0, 0));         // x, y -300..300
    GameObject* pHouse = Make("House", Point(600, -450));  // beside the stairs
    GameObject* pStairs = Make("Stairs", Point(0, -450));  // x -100..100, y -550..-350
    const std::vector<SnapCandidate> out = Find({pStairs}, {pDeck, pHouse}, 1000, {{0}, {0}});
    ASSERT_FALSE(out.empty());
    for (const SnapCandidate& c : out) {
        EXPECT_EQ(c.m_pTarget, pDeck);
        EXPECT_EQ(c.m_nY, 50) << "the stairs' high-y edge on the deck's low-y edge";
    }
    // A house as the only neighbour gives nothing.
    EXPECT_TRUE(Find({pStairs}, {pHouse}, 1000, {{0}}).empty());
}

TEST_F(Snap, BesideATallerNeighbourTheEdgesAndDiagonalsLineUpOnEitherSide)
{
    // The mover (x, y -50..50) beside "Wide" (400 long in x, y -100..100)
    // 500 away on either side: 250 along x puts the edges together; across,
    // the low edges line up at -50, the high ones at 50, the diagonal
    // edges at -150 and 150, and the side candidate stays at 0.
    GameObject* pMover = Make("House", Point(0, 0));
    for (const int nSide : {1, -1}) {
        GameObject* pNeighbour = Make("Wide", Point(500 * nSide, 0));
        std::vector<Point> offsets;
        for (const SnapCandidate& c : Find({pMover}, {pNeighbour}, 500, {{0}}))
            offsets.push_back(Point(c.m_nX, c.m_nY));
        std::sort(offsets.begin(), offsets.end(), [](const Point& a, const Point& b) { return a.y < b.y; });
        const int x = 250 * nSide;
        EXPECT_EQ(offsets, (std::vector<Point>{Point(x, -150), Point(x, -50), Point(x, 0), Point(x, 50), Point(x, 150)}))
            << nSide;
    }
}

TEST_F(Snap, ANeighbourMoreThanTheEdgeSnapDistanceAcrossGivesNoCandidates)
{
    // The neighbour's near edge 200 (const.EdgeSnapDistance) or more away
    // across the direction of the snap gives nothing, 199 gives candidates.
    GameObject* pMover = Make("House", Point(0, 0)); // y -50..50
    const struct {
        int y;
        bool bAny;
    } cases[] = {{300, false}, {299, true}, {-300, false}, {-299, true}};
    for (const auto& c : cases) {
        GameObject* pNeighbour = Make("House", Point(300, c.y));
        EXPECT_EQ(Find({pMover}, {pNeighbour}, 500, {{0}}).empty(), !c.bAny) << c.y;
    }
}

} // namespace
