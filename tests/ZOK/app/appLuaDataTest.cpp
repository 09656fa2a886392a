// Script functions on game objects: removing duplicated permanent objects
// from the map, a fixed order of objects and the surfaces of the objects in
// a box.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "../objects/geObjectTestUtil.h"
#include "../world/geSurfaceTestUtil.h"
#include "ZOK/app/appLuaInternal.h"
#include "ZOK/lua/luaPoint.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObject.h"

namespace {

using ZOK::GameObject;
using ZOK::Handle;
using ZUB::Point;

// Realm with the classes Horse, Rock and Tree; the horse's entity has a saddle spot, so that an
// object can ride on it. Permanent makes the objects a cleaning may delete, and Alive tells
// afterwards which handles still resolve.
class CleanDuplicatesTest : public ZOKTest::ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        WriteEntity("Horse",
                    R"(<entity><state id="idle"><attach name="saddle" spot_pos="100,0,50"/></state></entity>)");
        // The entity file has to be on disk before the folders are loaded, and loaded before
        // FindEntity can hand it to the class Horse.
        LoadFolders();
        ZOKTest::DefineClass("Horse", 0, ZOK::FindEntity("Horse"));
        ZOKTest::DefineClass("Rock");
        ZOKTest::DefineClass("Tree");
    }
    GameObject* Permanent(const char* szClass, const Point& p)
    {
        GameObject* pObject = Make(szClass, p);
        pObject->SetFlags(ZOK::gofPermanent);
        return pObject;
    }
    // Whether each object still lives.
    static std::vector<bool> Alive(const std::vector<Handle>& handles)
    {
        // Handles are asked, not pointers: a pointer to a deleted object would dangle, while its
        // handle resolves to null.
        std::vector<bool> out;
        for (Handle h : handles)
            out.push_back(ZOK::ResolveHandle(h) != nullptr);
        return out;
    }
};

TEST_F(CleanDuplicatesTest, OneOfEachSetOfEqualPermanentObjectsStays)
{
    const Point at(1000, 1000, 0);
    std::vector<Handle> handles;
    for (int i = 0; i < 3; ++i)
        handles.push_back(Permanent("Rock", at)->GetHandle());
    // Each differs from the first rock in one part of the key, or is not
    // permanent.
    handles.push_back(Permanent("Tree", at)->GetHandle());
    handles.push_back(Permanent("Rock", Point(1000, 1001, 0))->GetHandle());
    handles.push_back(Make("Rock", at)->GetHandle());
    GameObject* pScaled = Permanent("Rock", at);
    pScaled->SetScale(120);
    handles.push_back(pScaled->GetHandle());
    GameObject* pTurned = Permanent("Rock", at);
    pTurned->SetAngleDeg(0, 90, 0);
    handles.push_back(pTurned->GetHandle());
    GameObject* pTilted = Permanent("Rock", at);
    pTilted->SetAxis(0, 4096, 0, 0, 0);
    // The same 90 degrees as pTurned, so the axis alone keeps these two keys apart.
    pTilted->SetAngleDeg(0, 90, 0);
    handles.push_back(pTilted->GetHandle());
    // Less than a degree apart: the same key.
    GameObject* pNearlyTurned = Permanent("Rock", at);
    pNearlyTurned->SetAngle(59, 0, 0);
    handles.push_back(pNearlyTurned->GetHandle());

    // Four objects share one key, the three equal rocks and the nearly turned one; one stays, so 3
    // go.
    EXPECT_EQ(ZOK::CleanDuplicates(*m_pMap), 3);
    const std::vector<bool> alive = Alive(handles);
    EXPECT_EQ(std::count(alive.begin(), alive.begin() + 3, true), 1) << "one of the three equal rocks stays";
    // The six in the middle, from the tree to the tilted rock, have keys of their own or are not
    // permanent. The last handle, the nearly turned rock, is checked on its own.
    EXPECT_EQ(std::vector<bool>(alive.begin() + 3, alive.end() - 1),
              std::vector<bool>({true, true, true, true, true, true}));
    EXPECT_FALSE(alive.back());
    EXPECT_EQ(ZOK::CleanDuplicates(*m_pMap), 0);
}

TEST_F(CleanDuplicatesTest, TheFirstOfEqualObjectsInMapOrderStays)
{
    // Few places (heights below and above zero among them), classes, scales
    // and headings, so that there are many sets of duplicates and many
    // near misses at one place.
    std::mt19937 rng(5);
    const int32_t aZ[] = {-7, 0, 12};
    std::vector<Handle> handles;
    // There are 2 * 2 * 3 places, 2 classes, 2 scales and 2 headings, 96 combinations at most, so
    // at least 104 of the 200 objects repeat an earlier one.
    for (int i = 0; i < 200; ++i) {
        // The order in which the arguments draw from rng is up to the compiler, so the layout may
        // vary; the expectation is worked out from the objects made, not from fixed numbers.
        const Point at(1000 + 500 * static_cast<int32_t>(rng() % 2), 1000 + 200 * static_cast<int32_t>(rng() % 2),
                       aZ[rng() % 3]);
        GameObject* pObject = Permanent(rng() % 2 ? "Rock" : "Tree", at);
        pObject->SetScale(rng() % 2 ? 100 : 120);
        pObject->SetAngleDeg(0, rng() % 2 ? 0 : 90, 0);
        handles.push_back(pObject->GetHandle());
    }
    // What stays: of the objects with equal keys, the first the map gives.
    std::vector<GameObject*> objects;
    m_pMap->CollectAll(objects, 0, 0xFFFFFFFFu);
    ASSERT_EQ(objects.size(), handles.size());
    std::vector<ZOK::DuplicateKey> keys;
    for (GameObject* pObject : objects)
        keys.push_back(ZOK::MakeDuplicateKey(pObject));
    // Stable, so equal keys keep the map's order and the first of a run is the one that stays: A1
    // B1 A2 A3 becomes A1 A2 A3 B1, and A2 and A3 are doomed as each equals the key before it. A
    // plain sort could doom A1 instead.
    std::stable_sort(keys.begin(), keys.end());
    std::vector<GameObject*> doomed;
    for (size_t i = 1; i < keys.size(); ++i)
        if (keys[i].SameAs(keys[i - 1]))
            doomed.push_back(keys[i].m_pObject);
    // Worked out before the cleaning, while the handles still resolve; later a deleted object
    // would give null, which is not in doomed, and so count as staying.
    std::vector<bool> expected;
    for (Handle h : handles)
        expected.push_back(std::find(doomed.begin(), doomed.end(), ZOK::ResolveHandle(h)) == doomed.end());
    ASSERT_GT(doomed.size(), 50u);

    EXPECT_EQ(ZOK::CleanDuplicates(*m_pMap), static_cast<int>(doomed.size()));
    EXPECT_EQ(Alive(handles), expected);
}

TEST_F(CleanDuplicatesTest, DuplicatedChildrenOfDuplicatedParentsAreDeletedOnce)
{
    // Two equal horses with equal riders: deleting the second horse deletes
    // its rider, which is a duplicate too.
    std::vector<Handle> handles;
    for (int i = 0; i < 2; ++i) {
        GameObject* pHorse = Permanent("Horse", Point(3000, 3000, 0));
        GameObject* pRider = Permanent("Rock", Point(0, 0, 0));
        int nBegin, nEnd;
        // The spot is asked for as Saddle while the entity writes saddle, so the match must not
        // depend on case. The rider takes nBegin, the first spot of the range found.
        ASSERT_TRUE(pHorse->HasSpot(pHorse->GetState(), ZOK::GetSpotType(ZUB::InternedStr("Saddle")), nBegin, nEnd));
        pHorse->Attach(pRider, nBegin);
        handles.push_back(pHorse->GetHandle());
        handles.push_back(pRider->GetHandle());
    }
    ZOK::CleanDuplicates(*m_pMap);
    EXPECT_EQ(Alive(handles), std::vector<bool>({true, true, false, false}));
}

TEST_F(CleanDuplicatesTest, TheScriptFunctionCleansTheCurrentRealm)
{
    std::vector<Handle> handles;
    for (int i = 0; i < 2; ++i)
        handles.push_back(Permanent("Rock", Point(500, 500, 0))->GetHandle());
    // No Lua state is passed, so the function must find the realm by itself and leave the state
    // alone.
    ZOK::l_CleanDuplicates(nullptr);
    EXPECT_EQ(Alive(handles), std::vector<bool>({true, false}));
}

// CompTables through the script host: each argument an object's table.
class CompTablesTest : public ZOKTest::ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        ZOKTest::DefineClass("Rock");
    }
    // Calls CompTables with the values; nullptr pushes a table naming no
    // object, a string pushes itself.
    int Compare(const std::vector<const void*>& args, bool bObjects = true)
    {
        lua_pushcfunction(L, ZOK::l_CompTables);
        for (const void* p : args) {
            if (bObjects) {
                lua_newtable(L);
                if (p) {
                    // An object's table names its object by a light userdata under __cobject; the
                    // raw set pops key and value and leaves the table as the argument.
                    lua_pushstring(L, "__cobject");
                    lua_pushlightuserdata(L, const_cast<void*>(p));
                    lua_rawset(L, -3);
                }
            } else {
                lua_pushstring(L, static_cast<const char*>(p));
            }
        }
        // Bad arguments must not raise a script error: the call has to succeed in every case and
        // give a number.
        EXPECT_EQ(lua_pcall(L, int(args.size()), 1, 0), 0);
        const int n = int(lua_tointeger(L, -1));
        lua_pop(L, 1);
        return n;
    }
};

TEST_F(CompTablesTest, ObjectsAreOrderedByHandleAndUnreadableArgumentsGiveZero)
{
    GameObject* pFirst = Make("Rock");
    GameObject* pSecond = Make("Rock");
    // Handles of the async range count down: the first object's is higher.
    ASSERT_GT(int32_t(pFirst->GetHandle()), int32_t(pSecond->GetHandle()));
    // The higher handle counts as greater, so first against second gives 1 and the swapped pair
    // -1.
    struct Case {
        std::vector<const void*> args;
        bool bObjects;
        int nResult;
    };
    const Case cases[] = {
        {{pFirst, pFirst}, true, 0},
        {{pFirst, pSecond}, true, 1},
        {{pSecond, pFirst}, true, -1},
        {{pFirst, nullptr}, true, 0},
        {{"a", "b"}, false, 0},
        {{pFirst}, true, 0},
    };
    for (const Case& c : cases) {
        const size_t nConsole = ZOKTest::Console().size();
        EXPECT_EQ(Compare(c.args, c.bObjects), c.nResult);
        // The size is tested before args[1] is read, as one case has a single argument.
        const bool bBad = !c.bObjects || c.args.size() < 2 || !c.args[1];
        EXPECT_EQ(ZOKTest::Console().size() > nConsole, bBad) << "reader errors are reported";
    }
}

// GetSurfaces through the script host: a square deck of two walk triangles
// (half side 100, height 50) on each object.
class GetSurfacesTest : public ZOKTest::SurfaceTest {
protected:
    void SetUp() override
    {
        SurfaceTest::SetUp();
        WriteStateEntity("Deck", Deck(100, 50));
        LoadAll();
        DefineEntityClass("Deck", ZOK::efVisible);
        ZOK::RegisterPointLua(L);
        ZOK::RegisterBoxLua(L);
        lua_register(L, "GetSurfaces", ZOK::l_GetSurfaces);
        RunScript(R"(
            -- The triangles as text, "x,y,z x,y,z x,y,z" joined by "|".
            function triangles(t)
              local out = {}
              for i, tri in ipairs(t) do
                local p = {}
                for k = 1, 3 do p[k] = tri[k]:x() .. "," .. tri[k]:y() .. "," .. tri[k]:z() end
                out[i] = table.concat(p, " ")
              end
              return table.concat(out, "|")
            end)");
    }
};

TEST_F(GetSurfacesTest, TrianglesOfTheObjectsWhoseSurfacesReachTheBox)
{
    Make("Deck", Point(1000, 1000));
    Make("Deck", Point(5000, 5000));
    // This deck covers 1000 to 1200 both ways and would reach the first two boxes below; the
    // template flag alone keeps it out.
    m_pMap->SetObjectMask(Make("Deck", Point(1100, 1100)), ZOK::efVisible | ZOK::efTemplate);
    // The near deck spans 900 to 1100, so it overlaps the first box from 1050 to 1100 and ends 50
    // short of the second. The box over everything finds both plain decks, 2 * 2 = 4 triangles.
    RunScript(R"(
        local walk = 11
        assert(triangles(GetSurfaces(box(1050, 1050, 1200, 1200), walk)) ==
               "900,900,50 1100,900,50 1100,1100,50|900,900,50 1100,1100,50 900,1100,50",
               "the near deck only: the far one is not looked at, the template is skipped")
        assert(#GetSurfaces(box(1150, 1150, 1160, 1160), walk) == 0,
               "a deck within the 1000 looked at around the box, but not reaching it")
        assert(#GetSurfaces(box(0, 0, 16000, 16000), walk) == 4)
        assert(#GetSurfaces(box(0, 0, 16000, 16000), 4) == 0, "no surfaces of that type")
        assert(#GetSurfaces(box(0, 0, 16000, 16000), 99) == 0, "no such type")
        assert(select("#", GetSurfaces(box(0, 0, 10, 10))) == 0, "a bad call gives no result")
    )");
    const auto& console = ZOKTest::Console();
    // Exactly one line: the call without a type is the only one that may log this message; types 4
    // and 99 just give empty tables.
    EXPECT_EQ(std::count_if(console.begin(), console.end(),
                            [](const std::string& line) {
                                return line.find("Invalid number of arguments - 2 expected") != std::string::npos;
                            }),
              1);
    // Comes last, since the calls above need the session; the Lua state lives on without it.
    m_pSession.reset();
    RunScript(R"(assert(#GetSurfaces(box(0, 0, 16000, 16000), 11) == 0, "no realm: an empty table"))");
}

} // namespace
