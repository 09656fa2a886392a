/*
 * Checks the cache of object surfaces and the computation that fills it. The cache holds one entry
 * per object, with a list for each surface type and the frame in which the entry was created;
 * pruning uses that frame to tell its age. Cache and frame counter are global, so both fixtures
 * reset them before and after each test. Frame 0 stores nothing, which is why tests set or advance
 * the frame before they expect an entry.
 */
#include "ZOK/world/geSurfaceCache.h"

#include <gtest/gtest.h>

#include <vector>

#include "ZOK/lua/luaVars.h"
#include "geSurfaceTestUtil.h"

namespace {

using ZOK::GameObject;
using ZUB::kNoZ;
using ZUB::Point;

// Distinct keys for cache entries; the cache never dereferences them.
GameObject* Key(int n)
{
    // Each n gives its own address as long as it stays below 4096; the tests here number at most
    // 1000 entries.
    static char s_Storage[4096];
    return reinterpret_cast<GameObject*>(s_Storage + n);
}

class SurfaceCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZOK::ClearSurfaceCache();
        ZOK::SetSurfaceCacheFrame(0);
    }
    void TearDown() override
    {
        ZOK::ClearSurfaceCache();
        ZOK::SetSurfaceCacheFrame(0);
    }
    // Stores nCount entries created at nFrame, numbered from nFirst.
    static void StoreAt(uint32_t nFrame, int nFirst, int nCount)
    {
        ZOK::SetSurfaceCacheFrame(nFrame);
        // An empty list is enough, since an entry counts by its object and not by the number of
        // its surfaces.
        for (int i = 0; i < nCount; ++i)
            ZOK::StoreObjectSurfaces(Key(nFirst + i), ZOK::kSurfWalk, {});
    }
    static int CountKept(int nFirst, int nCount)
    {
        int n = 0;
        uint32_t nFrame;
        for (int i = 0; i < nCount; ++i)
            n += ZOK::GetSurfaceCacheEntryFrame(Key(nFirst + i), nFrame) ? 1 : 0;
        return n;
    }
};

TEST_F(SurfaceCache, NothingIsStoredAtFrameZeroAndEntriesKeepTheirFrame)
{
    ZOK::StoreObjectSurfaces(Key(1), ZOK::kSurfWalk, {ZOK::WorldSurface{}});
    EXPECT_EQ(ZOK::GetSurfaceCacheSize(), 0u) << "frame 0 stores nothing";
    // Pruning also advances the frame counter, here from 0 to 1, and from then on entries are
    // stored.
    ZOK::PruneSurfaceCache();
    EXPECT_EQ(ZOK::GetSurfaceCacheFrame(), 1u);

    ZOK::WorldSurface first;
    first.m_nValue = 7;
    ZOK::StoreObjectSurfaces(Key(1), ZOK::kSurfWalk, {first});
    ZOK::SetSurfaceCacheFrame(5);
    ZOK::StoreObjectSurfaces(Key(1), ZOK::kSurfWalk, {ZOK::WorldSurface{}, ZOK::WorldSurface{}});
    // A new type joins the existing entry, which keeps its creation frame 1. The empty list is
    // remembered as a result, so the lookup of terrain succeeds below while road, never stored,
    // fails.
    ZOK::StoreObjectSurfaces(Key(1), ZOK::kSurfTerrain, {});
    ZOK::WorldSurfaces out;
    ASSERT_TRUE(ZOK::LookupObjectSurfaces(Key(1), ZOK::kSurfWalk, out));
    ASSERT_EQ(out.size(), 1u) << "a type already stored is kept";
    EXPECT_EQ(out[0].m_nValue, 7u);
    EXPECT_TRUE(ZOK::LookupObjectSurfaces(Key(1), ZOK::kSurfTerrain, out));
    EXPECT_FALSE(ZOK::LookupObjectSurfaces(Key(1), ZOK::kSurfRoad, out));
    uint32_t nFrame = 0;
    ASSERT_TRUE(ZOK::GetSurfaceCacheEntryFrame(Key(1), nFrame));
    EXPECT_EQ(nFrame, 1u) << "the creation frame is never refreshed";

    // Forgetting drops the whole entry with all its types.
    ZOK::ForgetObjectSurfaces(Key(1));
    EXPECT_FALSE(ZOK::LookupObjectSurfaces(Key(1), ZOK::kSurfWalk, out));
    ZOK::ForgetObjectSurfaces(Key(2)); // absent: nothing happens
}

// Below 1000 entries a prune removes nothing. From 1000 on, entries are counted by age bucket from
// the youngest up, and the bucket that takes the count past 800 sets the limit: entries at least
// as old as its lower edge go. In the second case 500 + 250 + 1 = 751 are younger than 500 frames
// and the next 249 make 1000, so the limit is 500 and 751 stay. If the very first bucket passes
// 800, its lower edge is 0 and nothing stays.
TEST_F(SurfaceCache, PruningKeepsTheYoungestBuckets)
{
    struct Group {
        uint32_t nAge;
        int nCount;
        int nKept;
    };
    struct Case {
        const char* szWhat;
        std::vector<Group> groups;
    };
    // The frame counter stands at 30000 when the prune runs.
    const Case cases[] = {
        {"999 entries: nothing is pruned", {{5, 500, 500}, {25000, 499, 499}}},
        {"1000: the limit is the lower edge of the bucket passing 800 (500)",
         {{5, 500, 500}, {15, 250, 250}, {499, 1, 1}, {500, 249, 0}}},
        {"1000 in the 1000-frame buckets: limit 3200", {{2500, 700, 700}, {3199, 50, 50}, {3200, 200, 0}, {40000, 50, 0}}},
        {"more than 800 younger than 10 frames: everything goes", {{0, 300, 0}, {9, 501, 0}, {100, 199, 0}}},
        {"800 young ones survive exactly", {{3, 800, 800}, {10, 200, 0}}},
    };
    for (const Case& c : cases) {
        ZOK::ClearSurfaceCache();
        int nFirst = 0;
        for (const Group& g : c.groups) {
            // The subtraction is unsigned, so age 40000 wraps to frame 4294957296, and the prune
            // must still drop that group.
            StoreAt(30000 - g.nAge, nFirst, g.nCount);
            nFirst += g.nCount;
        }
        // Storing the groups moved the counter to the last group's frame, so it is put back before
        // ages are measured.
        ZOK::SetSurfaceCacheFrame(30000);
        ZOK::PruneSurfaceCache();
        EXPECT_EQ(ZOK::GetSurfaceCacheFrame(), 30001u) << c.szWhat;
        // Goes through the groups again with the same numbering, so each count covers the keys its
        // group stored.
        nFirst = 0;
        for (const Group& g : c.groups) {
            EXPECT_EQ(CountKept(nFirst, g.nCount), g.nKept) << c.szWhat << ", age " << g.nAge;
            nFirst += g.nCount;
        }
    }
}

class ObjectSurfaces : public ZOKTest::SurfaceTest {
protected:
    void SetUp() override
    {
        SurfaceTest::SetUp();
        // The third walk point has no height and counts as 0, hence the 300 in the expected values
        // below; the terrain points have no heights at all.
        WriteStateEntity("Slab", Surf("terrain", "100,0;200,0;100,50", nullptr) + Surf("walk", "100,0,10;200,0,20;100,50"));
        LoadAll();
        DefineEntityClass("Slab", 0);
        ZOK::ClearSurfaceCache();
        ZOK::SetSurfaceCacheFrame(0);
    }
    void TearDown() override
    {
        ZOK::ClearSurfaceCache();
        ZOK::SetSurfaceCacheFrame(0);
        SurfaceTest::TearDown();
    }
    static ZOK::WorldSurfaces Walk(GameObject* p)
    {
        // Starts from an empty list because ComputeObjectSurfaces appends to what it is given.
        ZOK::WorldSurfaces out;
        ZOK::ComputeObjectSurfaces(p, ZOK::kSurfWalk, out);
        return out;
    }
};

// Points are scaled, mirrored and turned about the object's origin and then moved to its position.
// With a quarter turn (100, 50) becomes (-50, 100), which at (1000, 2000) gives (950, 2100).
// Scaling covers heights too: 10 at 200 percent is 20, so 320. Mirroring alone would reverse the
// winding of the triangle, and swapping two points restores it.
TEST_F(ObjectSurfaces, SurfacesAreScaledMirroredTurnedInWholeDegreesAndMoved)
{
    GameObject* p = Make("Slab", Point(1000, 2000, 300));
    struct Case {
        const char* szWhat;
        int nAngle; // arc minutes
        int nScale;
        bool bMirrored;
        Point expected[3];
    };
    const Case cases[] = {
        {"placed", 0, 100, false, {Point(1100, 2000, 310), Point(1200, 2000, 320), Point(1100, 2050, 300)}},
        {"59 arc minutes are no degree", 59, 100, false,
         {Point(1100, 2000, 310), Point(1200, 2000, 320), Point(1100, 2050, 300)}},
        {"a quarter turn", 90 * 60, 100, false, {Point(1000, 2100, 310), Point(1000, 2200, 320), Point(950, 2100, 300)}},
        {"scaled", 0, 200, false, {Point(1200, 2000, 320), Point(1400, 2000, 340), Point(1200, 2100, 300)}},
        {"mirrored: y negated, second and third swapped", 0, 100, true,
         {Point(1100, 2000, 310), Point(1100, 1950, 300), Point(1200, 2000, 320)}},
    };
    for (const Case& c : cases) {
        p->SetAngle(c.nAngle, 0, 0);
        p->SetScale(c.nScale);
        p->SetMirrored(c.bMirrored);
        const ZOK::WorldSurfaces out = Walk(p);
        ASSERT_EQ(out.size(), 1u) << c.szWhat;
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(out[0].m_Points[k], c.expected[k]) << c.szWhat << ", point " << k;
    }
    // Back to the plain pose, so that the terrain check depends on the missing heights alone.
    p->SetMirrored(false);
    p->SetScale(100);
    p->SetAngle(0, 0, 0);
    ZOK::WorldSurfaces terrain;
    ZOK::ComputeObjectSurfaces(p, ZOK::kSurfTerrain, terrain);
    ASSERT_EQ(terrain.size(), 1u);
    EXPECT_EQ(terrain[0].m_Points[0], Point(1100, 2000, 300)) << "no height is taken at 0";
    ZOK::ComputeObjectSurfaces(p, ZOK::kSurfRoad, terrain);
    EXPECT_EQ(terrain.size(), 1u) << "no road surfaces: nothing appended";
}

TEST_F(ObjectSurfaces, TheCacheServesWhatWasComputedUntilTheEntryIsForgotten)
{
    GameObject* p = Make("Slab", Point(1000, 2000, 300));
    // Stamping off: lifting would forget the entry as the object moves.
    p->SetEnumFlags(ZOK::efNoSurfaces);
    ZOK::LuaVar* pSwitch = ZOK::FindLuaVar("const.ObjSurfaceCache");
    ASSERT_NE(pSwitch, nullptr);
    // A reference to the value behind the script constant, so the test can switch the cache on and
    // off directly.
    auto& nSwitch = static_cast<ZOK::LuaInt*>(pSwitch)->m_nValue;
    ZOK::WorldSurfaces out;

    ZOK::GetObjectSurfacesCached(out, ZOK::kSurfWalk, p);
    EXPECT_EQ(ZOK::GetSurfaceCacheSize(), 0u) << "frame 0";
    // The frame leaves 0 first, so that the switch is the one reason why nothing is stored next.
    ZOK::SetSurfaceCacheFrame(3);
    nSwitch = 0;
    ZOK::GetObjectSurfacesCached(out, ZOK::kSurfWalk, p);
    EXPECT_EQ(ZOK::GetSurfaceCacheSize(), 0u) << "the cache is off";
    nSwitch = 1;
    ZOK::GetObjectSurfacesCached(out, ZOK::kSurfWalk, p);
    EXPECT_EQ(ZOK::GetSurfaceCacheSize(), 1u);

    // The entry survives this move, so the cached result still shows the old position.
    p->SetPosNow(Point(5000, 5000, 0));
    ZOK::GetObjectSurfacesCached(out, ZOK::kSurfWalk, p);
    // Still one surface after four calls with the same list: unlike ComputeObjectSurfaces, this
    // function replaces the contents.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].m_Points[0], Point(1100, 2000, 310)) << "a hit returns what was stored";
    nSwitch = 0;
    ZOK::GetObjectSurfacesCached(out, ZOK::kSurfWalk, p);
    EXPECT_EQ(out[0].m_Points[0], Point(5100, 5000, 10)) << "with the cache off, computed";
    // Switched on again before the object goes, which also leaves the global constant at 1 for
    // later tests.
    nSwitch = 1;
    delete p;
    EXPECT_EQ(ZOK::GetSurfaceCacheSize(), 0u) << "a destroyed object leaves the cache";
}

} // namespace
