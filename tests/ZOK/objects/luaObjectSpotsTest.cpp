// Entity, state and spot queries from Lua: the functions of "game" taking an
// entity by name and the object methods about the entity an object shows.
#include <gtest/gtest.h>

#include "ZOK/objects/geObject.h"
#include "ZUB/core/crRandom.h"
#include "luaObjectScriptTestUtil.h"

namespace {

using ZUB::Point;

// "Hut": idle has an origin spot, a hand and three gems, steps 150 along x
// and loops its 1000 ms animation; walk has a hand (and the origin spot the
// loader adds to every state), sit only that origin; a build surface in
// idle.
class ObjectSpots : public ZOKTest::ObjectScriptTest {
protected:
    // The class can be defined only after the entity is loaded. The assert at the end stops a test
    // here if a state or spot constant is missing, instead of letting nil pass as an argument
    // further on.
    void SetUp() override
    {
        ObjectScriptTest::SetUp();
        // The step length of 150 and the vector of 100 differ on purpose of telling them apart, as
        // do the durations 1000 and 400. Idle has five spots in all: origin, hand and three gems.
        WriteEntity("Hut", R"(<entity>
            <state id="idle"><anim file="i" duration="1000" looping="1"/><step length="150" vector="100,0,0"/>
              <attach name="origin"/><attach name="hand" spot_pos="10,0,0"/>
              <attach name="gem" spot_pos="0,10,0"/><attach name="gem" spot_pos="0,20,0"/>
              <attach name="gem" spot_pos="0,30,0"/>
              <surf type="build" points="-100,-50;100,-50;100,50"/></state>
            <state id="walk"><anim file="w" duration="400" looping="0"/><attach name="hand"/></state>
            <state id="sit"/>
            </entity>)");
        LoadFolders();
        ZOKTest::DefineClass("Hut", 0, ZOK::FindEntity("Hut"));
        RunScript(R"(
            o = g_CObjectFuncs
            idle, walk, sit = const.esIdle, const.esWalk, const.esSit
            spGem, spHand, spOrigin = const.spGem, const.spHand, const.spOrigin
            assert(idle == 0 and walk == 1 and sit and spGem and spHand and spOrigin)
        )");
    }

    // The random spot tests need a program-wide generator to draw from, which this member installs
    // while the fixture lives.
    ZOKTest::ScopedAppRandom m_Random;
};

// GetSpotRange returns both ends inclusive, ready for a Lua loop from first to last. The pair -1,
// -2 makes that loop run zero times, and -1, -1 makes it run once with the index -1, meaning the
// object's own origin.
TEST_F(ObjectSpots, SpotRangesAsFirstAndLastIndex)
{
    ZOK::GameObject* pHut = Bind("hut", "Hut", Point(1000, 1000));
    Bind("bare", "Tree", Point(2000, 1000));
    int nBegin, nEnd;
    // In C++ the end is exclusive, so with three gems the last one is nBegin + 2. State 0 is idle.
    pHut->GetEntity()->GetSpotRange(0, ZOK::GetSpotType(ZUB::InternedStr("Gem")), nBegin, nEnd);
    ASSERT_EQ(nEnd - nBegin, 3);
    // The position of the gems within the entity is left to the loader, so the script gets the
    // first index from here and does not assume a number.
    lua_pushinteger(L, nBegin);
    lua_setglobal(L, "gemFirst");
    // Calls with missing or wrong arguments also give -1, -1, the same pair as an origin without
    // spots. GetSpotBeginIndex and GetSpotEndIndex keep the exclusive end instead, so their last
    // valid index is the end - 1.
    RunScript(R"(
        local cases = {
          {{hut, spGem}, gemFirst, gemFirst + 2},
          {{hut, idle, spGem}, gemFirst, gemFirst + 2},
          {{hut, walk, spGem}, -1, -2},         -- a type the state lacks: no pass
          {{bare, spGem}, -1, -2},              -- no entity
          {{bare, spOrigin}, -1, -1},           -- the origin without spots: one pass with -1
          {{hut, sit, spGem}, -1, -2},
          {{hut}, -1, -1}, {{5, spGem}, -1, -1}, {{hut, "1", spGem}, -1, -1},
        }
        for i, c in ipairs(cases) do
          local first, last = o.GetSpotRange(unpack(c[1]))
          assert(first == c[2] and last == c[3], i .. ": " .. first .. " " .. last)
        end
        assert(o.GetSpotBeginIndex(hut, spGem) == gemFirst and o.GetSpotEndIndex(hut, idle, spGem) == gemFirst + 3)
        assert(o.GetSpotBeginIndex(hut, walk, spGem) == -1 and o.GetSpotEndIndex(bare, spGem) == -1)
        assert(o.HasSpot(bare, spOrigin) == true, "the origin always")
        assert(o.HasSpot(hut, spGem) and not o.HasSpot(hut, walk, spGem) and not o.HasSpot(bare, spGem))
        assert(o.HasEntity(hut) and not o.HasEntity(bare))
        local first, last = o.GetAllSpotsBeginIndex(hut, idle), o.GetAllSpotsEndIndex(hut, idle)
        assert(last - first == 5 and o.GetAllSpotsBeginIndex(bare, idle) == -1)
    )");
    // The three malformed calls in the table are covered by this too, unlike those to the other
    // spot functions.
    EXPECT_TRUE(ZOKTest::Console().empty()) << "GetSpotRange never reports";
}

// Through an object, a type that the state lacks falls back to the origin spot, and -1 is left for
// an object without an entity. The query by entity name has no such fallback and gives -1 at once.
TEST_F(ObjectSpots, RandomSpotsFallBackToTheOrigin)
{
    Bind("hut", "Hut", Point(1000, 1000));
    Bind("bare", "Tree", Point(2000, 1000));
    // Ten draws are checked because a single one could land in the range by chance. The type spGem
    // + 100 is one that Hut does not use.
    RunScript(R"(
        local origin = o.GetSpotBeginIndex(hut, spOrigin)
        for i = 1, 10 do
          local gem = o.GetRandomSpot(hut, spGem)
          assert(gem >= o.GetSpotBeginIndex(hut, spGem) and gem < o.GetSpotEndIndex(hut, spGem))
        end
        assert(o.GetRandomSpot(hut, idle, const.spGem + 100) == origin, "an unknown type: an origin spot")
        assert(o.GetRandomSpotSync(bare, spGem) == -1, "no entity, no spot")
        assert(game.GetRandomSpotEnt("Hut", idle, const.spGem + 100) == -1, "no fall-back by name")
        local gem = game.GetRandomSpotEnt("Hut", idle, spGem)
        assert(gem >= o.GetSpotBeginIndex(hut, spGem) and gem < o.GetSpotEndIndex(hut, spGem))
    )");
    RunScript("assert(game.GetRandomSpotEnt('Nobody', 0, 1) == -1)");
    // The unknown entity name reports; the object without an entity gave its -1 silently.
    EXPECT_EQ(Reported("entity"), 1);
}

// Queries through the object apply its scale and heading, while those by entity name return the
// raw values, so the same step is 225 long for the object and 150 for the entity.
TEST_F(ObjectSpots, StateNamesStepsAndDurations)
{
    ZOK::GameObject* pHut = Bind("hut", "Hut", Point(1000, 1000));
    Bind("bare", "Tree", Point(2000, 1000));
    pHut->SetAngle(90 * 60, 0, 0);
    pHut->SetScale(150);
    // The vector (100, 0, 0) grows to 150 and turns with the heading to (0, 150, 0). An explicit
    // angle replaces the heading: 180 gives (-150, 0, 0), where adding it to the 90 would have
    // pointed along -y. An unknown state name is one nil value, not an absent result.
    RunScript(R"(
        assert(o.GetStateName(hut, idle) == "idle" and o.GetStateName(hut, -1) == "default")
        assert(o.GetStateName(hut, 57) == nil and select("#", o.GetStateName(hut, 57)) == 1)
        assert(o.GetStepLength(hut) == 225 and o.GetStepLength(hut, 57) == -1, "150 x 1.5; no record: -1 x 1.5")
        assert(o.GetStepLength(bare) == 0)
        assert(o.GetStepVector(hut) == point(0, 150, 0), "scaled, turned to the heading")
        assert(o.GetStepVectorWithAngle(hut, 180) == point(-150, 0, 0))
        assert(o.GetStepVectorWithAngle(hut, idle, 0) == point(150, 0, 0))
        assert(game.HasState("Hut", walk) and not game.HasState("Hut", -1) and not game.HasState("Nobody", 0))
        assert(game.StepLength("Hut", idle) == 150 and game.StepLength("Nobody", idle) == 0)
        assert(game.StepLength("Hut", 57) == 0)
        assert(game.StepVector("Hut", idle) == point(100, 0, 0) and game.StepVector("Nobody", 0) == point(0, 0, 0))
        assert(game.HasSpotEnt("Hut", idle, spGem) and game.HasSpotEnt("Hut", sit, spOrigin))
        assert(not game.HasSpotEnt("Hut", walk, spGem) and not game.HasSpotEnt("Nobody", idle, spOrigin))
        assert(game.GetAllSpotsBeginIndexEnt("Hut", 57) == 0 and game.GetAllSpotsEndIndexEnt("Nobody", 0) == -1)
        assert(game.EntityIsAnimLooping("Hut", idle) == true and game.EntityIsAnimLooping("Hut", walk) == false)
        assert(game.EntityIsAnimLooping("Nobody", idle) == false)
        assert(game.EntityGetAnimDuration("Hut", walk) == 400 and game.EntityGetAnimDuration("Nobody", 0) == 0)
        assert(game.HasSurfaces("Hut", const.asBuild) and not game.HasSurfaces("Hut", const.asWalk))
    )");
    RunScript("assert(select('#', o.GetStateName(bare, 0)) == 0)");
    EXPECT_EQ(Reported("pEntity"), 1);
    // A missing record gives -1 only at scales of 100 to 199.
    pHut->SetScale(50);
    // Here -1 x 0.5 is cut to 0, whereas -1 x 1.5 at scale 150 was cut to -1.
    RunScript("assert(o.GetStepLength(hut, 57) == 0)");
}

// The result is the four corners of an upright box, even for a single triangle. The type must be
// exactly one bit: 0 and 6 return nothing, as does an unknown entity, while a valid type without
// surfaces returns an empty list.
TEST_F(ObjectSpots, SurfaceBoundsOfOneTypeOnly)
{
    // The triangle spans x from -100 to 100. The low side becomes -100 - 10 = -110 and the high
    // side 100 + 1 + 10 = 111; y gives -60 and 61 in the same way. A negative margin shrinks the
    // box.
    RunScript(R"(
        local b = game.GetSurfacesConvexBoundsEnt("Hut", idle, const.asBuild, 10)
        -- The maximum is exclusive: the largest coordinate + 1, then the margin.
        assert(#b == 4 and b[1] == point(-110, -60, 0) and b[2] == point(-110, 61, 0))
        assert(b[3] == point(111, 61, 0) and b[4] == point(111, -60, 0))
        assert(#game.GetSurfacesConvexBoundsEnt("Hut", idle, const.asBuild, -5) == 4)
        assert(#game.GetSurfacesConvexBoundsEnt("Hut", walk, const.asBuild, 0) == 0, "none in walk: empty")
        assert(select("#", game.GetSurfacesConvexBoundsEnt("Hut", idle, 6, 0)) == 0, "two bits")
        assert(select("#", game.GetSurfacesConvexBoundsEnt("Hut", idle, 0, 0)) == 0)
        assert(select("#", game.GetSurfacesConvexBoundsEnt("Nobody", idle, 4, 0)) == 0)
        assert(select("#", game.GetSurfacesRadiusEnt("Nobody", idle)) == 0)
        assert(game.GetSurfacesRadiusEnt("Hut", walk) == 0)
    )");
}

// The failure results differ per function (numbers where points or
// booleans are expected included): each is part of the function's contract.
TEST_F(ObjectSpots, BadCallsGiveTheirMixedFailureResults)
{
    Bind("hut", "Hut", Point(1000, 1000));
    // The number of results is checked along with the value, so a function that returned nothing,
    // or a second value, would fail. The three functions in the second loop are the ones that
    // return no value at all.
    RunScript(R"(
        local cases = {
          {game.HasState, {"Hut"}, false}, {game.StepLength, {1, 0}, 0}, {game.StepVector, {"Hut"}, 0},
          {game.HasSpotEnt, {"Hut", 0}, false}, {game.GetRandomSpotEnt, {"Hut"}, -1},
          {game.GetAllSpotsBeginIndexEnt, {}, -1}, {game.GetAllSpotsEndIndexEnt, {"Hut"}, -1},
          {game.EntityIsAnimLooping, {"Hut"}, -1}, {game.EntityGetAnimDuration, {}, -1},
          {game.HasSurfaces, {"Hut", "x"}, false},
          {o.GetSpotBeginIndex, {hut}, -1}, {o.GetSpotEndIndex, {hut, {}}, -1},
          {o.GetAllSpotsBeginIndex, {hut}, -1}, {o.GetAllSpotsEndIndex, {}, -1}, {o.HasSpot, {hut}, false},
          {o.GetRandomSpot, {hut, 1, 2, 3}, -1}, {o.GetRandomSpotSync, {}, -1}, {o.HasEntity, {}, false},
          {o.GetStepVector, {hut, 1, 2}, 0}, {o.GetStepVectorWithAngle, {hut}, 0}, {o.GetStepLength, {}, 0},
        }
        for i, c in ipairs(cases) do
          local results = {c[1](unpack(c[2]))}
          assert(#results == 1 and results[1] == c[3], i)
        end
        for i, f in ipairs{game.GetSurfacesConvexBoundsEnt, game.GetSurfacesRadiusEnt, o.GetStateName} do
          assert(select("#", f()) == 0, i)
        end
    )");
    // That is 21 from the table and 3 from the calls without arguments. GetSpotRange is left out
    // of both lists because it reports nothing.
    EXPECT_EQ(Reported("expected"), 24) << "every bad call reports once";
}

} // namespace
