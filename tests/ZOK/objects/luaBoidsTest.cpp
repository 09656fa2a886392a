// The boids, target choice and attack-point functions of "game" from Lua.
#include <gtest/gtest.h>

#include "ZOK/objects/geObject.h"
#include "ZUB/core/crAngle.h"
#include "ZOK/objects/luaConstruction.h"
#include "gePlaceTestUtil.h"

namespace {

using ZUB::Point;

// Calls the flock, target choice and attack-point functions from Lua scripts and checks their
// answers with asserts inside the script. Bind makes an object and gives it to the script as a
// global of that name; the script then sets the fields the functions read, such as sim_pos, dead,
// holder and the attacker counts. Calls with bad arguments are checked twice, by the number of
// values returned in Lua and by the count of reported messages in C++.
class Boids : public ZOKTest::PlaceTest {};

TEST_F(Boids, AverageOfTheOthersAndVelocitySteps)
{
    // The average takes the flock's sum, the boid's own share and the count: (30 - 10) / (3 - 1) =
    // 10 and (60 - 20) / 2 = 20. With a count of 1 the divisor would be 0, so the answer is a
    // plain zero point. The velocity is changed in place and nothing is returned: 1 + (100 - 0) /
    // 2 = 51.
    RunScript(R"(
        assert(game.CalculateOtherBoidsAverage(point(30, 60), point(10, 20), 3) == point(10, 20))
        local p = game.CalculateOtherBoidsAverage(point(30, 60, 9), point(10, 20), 1)
        assert(p == point(0, 0) and not p:IsValidZ(), "a flock of one")
        local v = point(1, 2)
        assert(select("#", game.UpdateVelocityTowardsTarget(v, point(100, 0), point(0, 0), 2, 1000)) == 0)
        assert(v == point(51, 2), tostring(v))
        game.UpdateVelocityTowardsTarget(v, point(100, 0), point(0, 0), 0, 1000)
        assert(v == point(51, 2), "divisor 0 leaves the velocity")
        v = point(0, 0)
        game.UpdateVelocityTowardsTarget(v, point(100, 0), point(0, 0), 1, 10)
        assert(v == point(10, 0), "the step is cut to the longest allowed")
        -- A longest step of 60000 squares beyond 32 bits; a step of 50000
        -- stays as it is.
        v = point(0, 0)
        game.UpdateVelocityTowardsTarget(v, point(100000, 0), point(0, 0), 2, 60000)
        assert(v == point(50000, 0), tostring(v))
    )");
}

TEST_F(Boids, BadCallsOfTheUncheckedStepsAreReportedAndAnswerNothing)
{
    Bind("unit", "Trooper", Point(1000, 1000));
    // Counting with select tells a call that returns no value from one that returns nil, which a
    // plain comparison with nil would not.
    RunScript(R"(
        assert(select("#", game.CalculateOtherBoidsAverage(nil, point(1, 1), 2)) == 0)
        assert(select("#", game.UpdateVelocityTowardsTarget(point(0, 0), nil, point(0, 0), 1, 1)) == 0)
        assert(select("#", game.CalcBestTarget(unit, {}, false, 10)) == 0)
        assert(select("#", game.CalcBestTarget(unit)) == 0)
    )");
    EXPECT_EQ(Reported("function 'CalculateOtherBoidsAverage'"), 1);
    EXPECT_EQ(Reported("function 'UpdateVelocityTowardsTarget'"), 1);
    EXPECT_EQ(Reported("function 'CalcBestTarget'"), 2);
}

TEST_F(Boids, BestTargetWeighsDistanceAgainstAttackers)
{
    Bind("attacker", "Trooper", Point(0, 0));
    Bind("group", "Trooper", Point(0, 0));
    for (const char* szName : {"u1", "u2", "u3", "u4"})
        Bind(szName, "Trooper", Point(5000, 5000));
    // A made-up pointer that belongs to no object; the script puts it into a table shaped like an
    // object, and the choice has to reject it.
    lua_pushlightuserdata(L, reinterpret_cast<void*>(0x1234));
    lua_setglobal(L, "forged");
    // Distances come from sim_pos, as the units themselves all stand at (5000, 5000). The rank is
    // the squared distance plus 250000 times the squared attacker count, and the lowest wins: 100
    // away with 6 attackers gives 9010000, which loses to 3000 squared = 9000000 but beats 3002
    // squared = 9012004. At 50000 with 100 attackers the rank is 5000000000; cut to 32 bits it
    // would be 705032704 and wrongly beat 30000 squared = 900000000.
    RunScript(R"(
        attacker.sim_pos = point(0, 0)
        local function unit(u, x, melee, ranged)
          u.dead, u.holder, u.sim_pos = false, false, point(x, 0)
          u.num_melee_attackers, u.num_ranged_attackers = melee, ranged
          return u
        end
        local function best(ranged, reach, ...)
          group.units = {...}
          local u, d = game.CalcBestTarget(attacker, group, ranged, reach)
          return u and u.name, d
        end
        -- Radius 50 and reach 100: within 150 and fewer than 6 attackers
        -- the unit is taken at once, even with a closer one after it.
        local name, d = best(false, 100, unit(u1, 100, 5, 0), unit(u2, 10, 0, 0))
        assert(name == "u1" and d == 100, name)
        -- A reach of 50000 squares beyond 32 bits.
        name = best(false, 50000, unit(u1, 40000, 0, 0), unit(u2, 30000, 0, 0))
        assert(name == "u1", name)
        -- With 6 attackers it is ranked with 100^2 + 36 x 250000.
        name, d = best(false, 100, unit(u1, 100, 6, 0), unit(u2, 3000, 0, 0))
        assert(name == "u2" and d == 3000, name)
        name = best(false, 100, unit(u1, 100, 6, 0), unit(u2, 3002, 0, 0))
        assert(name == "u1", name)
        -- 100 attackers: the penalty passes 32 bits and still ranks the
        -- crowded unit behind a free one.
        name = best(true, 0, unit(u1, 10, 0, 100), unit(u2, 1000, 0, 0))
        assert(name == "u2", name)
        name = best(true, 0, unit(u1, 50000, 0, 100), unit(u2, 30000, 0, 0))
        assert(name == "u2", name)
        -- Without "dead", or with a forged object, a unit is never chosen.
        local noDead = unit(u3, 5, 0, 0)
        noDead.dead = nil
        local fake = {__cobject = forged, dead = false, holder = false, sim_pos = point(1, 0)}
        assert(best(true, 0, noDead, fake) == nil)
        assert(best(true, 0, noDead, fake, unit(u4, 7000, 0, 0)) == "u4")
    )");
}

TEST_F(Boids, BestTargetLeavesHeldUnitsAndKeepsTheShortcutForMeleeWithinReach)
{
    Bind("attacker", "Trooper", Point(0, 0));
    Bind("group", "Trooper", Point(0, 0));
    for (const char* szName : {"u1", "u2"})
        Bind(szName, "Trooper", Point(5000, 5000));
    // The holder may be an object or just true; either rules the unit out before distance counts.
    // The shortcut limit is exclusive: at 149 the unit is taken despite its five attackers, at 150
    // it is ranked with 22500 + 25 x 250000 = 6272500 and loses to the free unit's 100.
    RunScript(R"(
        attacker.sim_pos = point(0, 0)
        local function unit(u, x, melee, ranged, holder)
          u.dead, u.holder, u.sim_pos = false, holder or false, point(x, 0)
          u.num_melee_attackers, u.num_ranged_attackers = melee, ranged
          return u
        end
        local function best(ranged, reach, ...)
          group.units = {...}
          local u, d = game.CalcBestTarget(attacker, group, ranged, reach)
          return u and u.name, d
        end
        -- A unit inside a holder is never a target, however close.
        local name = best(true, 0, unit(u1, 10, 0, 0, group), unit(u2, 1000, 0, 0))
        assert(name == "u2", name)
        name = best(false, 100, unit(u1, 10, 0, 0, true), unit(u2, 1000, 0, 0))
        assert(name == "u2", name)
        assert(best(false, 100, unit(u1, 10, 0, 0, true)) == nil)
        -- Ranged attackers rank every unit: one within reach with five
        -- attackers loses to a free one.
        name = best(true, 100, unit(u1, 100, 0, 5), unit(u2, 10, 0, 0))
        assert(name == "u2", name)
        -- Melee: reach 100 and radius 50 take a unit closer than 150 at once,
        -- one at 150 is ranked.
        name = best(false, 100, unit(u1, 149, 5, 0), unit(u2, 10, 0, 0))
        assert(name == "u1", name)
        name = best(false, 100, unit(u1, 150, 5, 0), unit(u2, 10, 0, 0))
        assert(name == "u2", name)
    )");
}

TEST_F(Boids, AttackPointsFromSpotsOrAFanTowardTheAttacker)
{
    Bind("target", "Trooper", Point(1000, 1000));
    Bind("attacker", "Trooper", Point(2000, 1000));
    Bind("tower", "Tower", Point(3000, 3000, 0));
    // The fan is centred on the direction to the attacker, here along positive x, so the fourth of
    // the seven points is the nearest to it at 1000 + 170. The tower's points come from its two
    // spots moved by its position, (3100, 3000) and (3000, 3100), whatever the attacker's side.
    RunScript(R"(
        local pts = game.GetAttackPointsAround(target, attacker, 100, false, false)
        -- r = 50 + 50 + 100 x 7 / 10, 30 degrees apart from (0, -r) to (0, r).
        assert(#pts == 7, #pts)
        assert(pts[1] == point(1000, 830) and pts[4] == point(1170, 1000) and pts[7] == point(1000, 1170),
               tostring(pts[1]) .. tostring(pts[4]) .. tostring(pts[7]))
        for i = 1, 7 do assert(pts[i]:Dist2D(point(1000, 1000)) >= 169 and pts[i]:Dist2D(point(1000, 1000)) <= 170) end
        pts = game.GetAttackPointsAround(tower, attacker, 100, false)
        assert(#pts == 2 and pts[1]:x() == 3100 and pts[2]:y() == 3100, "one point per attack spot")
        assert(game.GetAttackPointsAround(tower, attacker) == false)
        -- Without "sim_pos" the fan lies around the far corner of the world,
        -- wrapped, and nothing breaks.
        assert(#game.GetAttackPointsAround(target, attacker, 100, false) == 7)
    )");
    EXPECT_EQ(Reported("Invalid number of arguments - 5 expected, got 2"), 1);
}

TEST_F(Boids, AttackPointsGoToTheFarSideWhenEveryPointTowardTheAttackerIsTaken)
{
    Bind("target", "Trooper", Point(1000, 1000));
    Bind("attacker", "Trooper", Point(2000, 1000));
    // Resting units on the seven points toward the attacker (r = 170).
    for (int k = -3; k <= 3; ++k) {
        // Steps of 30 degrees from -90 to 90 at radius 170 match the fan's own layout, so each of
        // its points is occupied.
        const Point d = ZUB::RotateZ(Point(170, 0), 30 * k);
        Make("Trooper", Point(1000 + d.x, 1000 + d.y))->SetEnumFlags(ZOK::efResting);
    }
    // The fourth argument turns on the check for occupied points. The near side includes the two
    // points at x = 1000 exactly, so a far point must have x below 1000; straight away from the
    // attacker is 1000 - 170 = 830. The last call, without the check, still returns the seven
    // occupied points.
    RunScript(R"(
        local pts = game.GetAttackPointsAround(target, attacker, 100, true, false)
        assert(type(pts) == "table" and #pts > 0, "the far side has room")
        local found
        for i = 1, #pts do
          assert(pts[i]:x() < 1000, "on the far side: " .. tostring(pts[i]))
          found = found or pts[i] == point(830, 1000)
        end
        assert(found, "the point straight away from the attacker")
        assert(#game.GetAttackPointsAround(target, attacker, 100, false, false) == 7, "unchecked: the near side")
    )");
}

TEST_F(Boids, BestTargetOfAGroupWithoutAListOfUnitsIsNothing)
{
    Bind("attacker", "Trooper", Point(0, 0));
    Bind("group", "Trooper", Point(0, 0));
    // The group is a proper object here, and only its list is wrong. The nil case stands outside
    // the loop because ipairs stops at the first nil and would skip it.
    RunScript(R"(
        attacker.sim_pos = point(0, 0)
        for _, units in ipairs{7, "units", true} do
          group.units = units
          assert(select("#", game.CalcBestTarget(attacker, group, false, 10)) == 0, tostring(units))
        end
        group.units = nil
        assert(select("#", game.CalcBestTarget(attacker, group, false, 10)) == 0, "no units")
    )");
}

} // namespace
