// Bounce controllers: the step over terrain and blockpass surfaces, the
// persistence string and the script bindings.
#include "ZOK/objects/geBounceController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>

#include "ZOK/world/geRealm.h"
#include "luaObjectScriptTestUtil.h"

namespace {

using ZOK::BounceController;
using ZUB::Point;
using ZUB::Vec3F;

// Scripts reach the controller's methods through the global B, set again for each test, while the
// C++ tests fill a record by hand and step it directly. Both ways work on the flat terrain of the
// base fixture unless a test changes it.
class Bounce : public ZOKTest::ObjectScriptTest {
protected:
    void SetUp() override
    {
        ObjectScriptTest::SetUp();
        RunScript("B = game.GetBounceControllerMeta()");
    }
    // Loss is a fraction and the step is in seconds here, whereas scripts pass thousandths and
    // milliseconds: 250 and 50 there are 0.25 and 0.05 here. The touching flag and the normal keep
    // their defaults, so a test that needs them sets them afterwards.
    BounceController Controller(Vec3F pos, Vec3F vel, float fGravity, float fDamping, float fLoss, float fStep)
    {
        BounceController c;
        c.m_Pos = pos;
        c.m_Vel = vel;
        c.m_fGravity = fGravity;
        c.m_fDamping = fDamping;
        c.m_fLoss = fLoss;
        c.m_fTimeStep = fStep;
        return c;
    }
};

TEST_F(Bounce, RestingOnFlatGroundIsAtRestAtOnce)
{
    // No height is given, and the script expects the stone at z = 0, on the ground. Repeating the
    // step shows that gravity of 980 does not build up speed or sink a resting object.
    Bind("stone", "Tree", Point(1000, 1000));
    RunScript(R"(
        local c = game.CreateBounceController(stone, point(0, 0, 0), 980, 0, 250, 20)
        for i = 1, 4 do
          local rest, pos, used = B.Simulate(c)
          assert(rest == true and pos == point(1000, 1000, 0), i .. ": " .. tostring(pos))
        end
    )");
}

TEST_F(Bounce, FallingOntoFlatTerrainBouncesUpLessTheLoss)
{
    // Falling 4000 units per second from 100 above the ground, 50 ms steps:
    // the ground is met half-way, after 25 ms.
    struct Row {
        // Whole numbers keep the rows readable; damping is in thousandths, so 1000 becomes 1.0 in
        // the call below.
        int nGravity, nDamping;
        int nUpSpeed;
    };
    const Row rows[] = {
        {0, 0, 3000},      // 4000 x (1 - 0.25)
        {1000, 0, 2956},   // (4000 - 25) x 0.75 - 25: gravity before and after the hit
        {0, 1000, 2925},   // 3000 x (1 - 1.0 x 0.025)
    };
    for (const Row& r : rows) {
        // The record is built anew for each row because the step changes its position and velocity
        // in place.
        BounceController c =
            Controller({1000, 1000, 100}, {0, 0, -4000}, static_cast<float>(r.nGravity), r.nDamping * 0.001f, 0.25f, 0.05f);
        const ZOK::BounceStepResult result = ZOK::SimulateBounceStep(c, m_pTerrain, m_pMap);
        EXPECT_FALSE(result.m_bAtRest);
        // The hit time is 100 / 4000 = 0.025 s in every row, also with gravity. The path within a
        // step is therefore straight at the starting speed; a path bent by gravity of 1000 would
        // land about 0.00008 s sooner, outside the tolerance.
        EXPECT_NEAR(result.m_fTimeUsed, 0.025f, 1e-6f);
        EXPECT_FLOAT_EQ(c.m_Pos.z, 0.0f);
        // The cast drops the fraction, so 2956.25 in the second row compares as 2956.
        EXPECT_EQ(static_cast<int>(c.m_Vel.z), r.nUpSpeed) << r.nGravity << " " << r.nDamping;
        EXPECT_EQ(c.m_Vel.x, 0.0f);
        EXPECT_TRUE(c.m_bTouching);
        EXPECT_FLOAT_EQ(c.m_Normal.z, 1.0f);
    }
    // The same through the scripts: time used in milliseconds.
    Bind("stone", "Tree", Point(1000, 1000, 100));
    // The first step ends at the hit and leaves its other 25 ms unused, which is why the time used
    // is returned. The second starts on the ground at 3000 upwards and meets nothing: 3000 x 0.05
    // = 150.
    RunScript(R"(
        local c = game.CreateBounceController(stone, point(0, 0, -4000), 0, 0, 250, 50)
        local rest, pos, used = B.Simulate(c)
        assert(rest == false and pos == point(1000, 1000, 0) and used == 25, used)
        assert(B.GetVelocity(c) == point(0, 0, 3000))
        rest, pos, used = B.Simulate(c)
        assert(pos == point(1000, 1000, 150) and used == 50, "a free step uses all of it")
    )");
}

TEST_F(Bounce, SlopedTerrainGivesItsNormal)
{
    SetSlope(100); // rises 1 per 2 units along x
    // A free fall of 8000 x 0.1 = 800 would end at z = 100, well below the ground at 500, so the
    // step must hit the slope.
    BounceController c = Controller({1000, 1000, 900}, {0, 0, -8000}, 0, 0, 0, 0.1f);
    ZOK::SimulateBounceStep(c, m_pTerrain, nullptr);
    EXPECT_NEAR(c.m_Pos.z, 500.0f, 1.0f) << "the ground at x = 1000";
    // A rise of 1 per 2 gives the normal (-0.5, 0, 1) divided by its length 1.118, so x is about
    // -0.447.
    EXPECT_LT(c.m_Normal.x, -0.4f) << "the normal leans away from the rise";
    EXPECT_LT(c.m_Vel.x, 0.0f) << "bounced down the slope";
}

TEST_F(Bounce, BlockpassWallsReflect)
{
    // A wall across x = 2000 (the object's place), 400 high.
    WriteEntity("Wall", R"(<entity><state id="idle">
        <surf type="blockpass" points="0,-200,0;0,200,0;0,200,400"/>
        <surf type="blockpass" points="0,-200,0;0,200,400;0,-200,400"/>
        </state></entity>)");
    // The entity file must be written before the folders are loaded, and loaded before FindEntity
    // can give it to the class.
    LoadFolders();
    ZOKTest::DefineClass("Wall", 0, ZOK::FindEntity("Wall"));
    ZOK::GameObject* pWall = Make("Wall", Point(2000, 1000));

    // The free path is 4000 x 0.25 = 1000 units, from x = 1500 to 2500, so it crosses the wall
    // half-way. At y = 1000 and z = 100 it passes well inside the wall's outline.
    BounceController c = Controller({1500, 1000, 100}, {4000, 0, 0}, 0, 0, 0.25f, 0.25f);
    std::vector<ZOK::BounceTriangle> triangles;
    ZOK::CollectBounceSurfaces(m_pMap, Point(1500, 1000), Point(2500, 1000), triangles);
    // One triangle for each blockpass surface of the wall.
    EXPECT_EQ(triangles.size(), 2u);
    ZOK::SimulateBounceStep(c, m_pTerrain, m_pMap);
    EXPECT_FLOAT_EQ(c.m_Pos.x, 2000.0f);
    // The speed turns round and loses a quarter: 4000 x 0.75 = 3000.
    EXPECT_FLOAT_EQ(c.m_Vel.x, -3000.0f);
    EXPECT_FLOAT_EQ(c.m_Normal.x, -1.0f) << "the normal faces the ball";

    // Without the surfaces (a path that misses the wall, a template) the
    // step runs free.
    triangles.clear();
    ZOK::CollectBounceSurfaces(m_pMap, Point(1500, 5000), Point(2500, 5000), triangles);
    EXPECT_TRUE(triangles.empty());
    // The wall stays where it is and only gets the template flag, so the same shot now shows that
    // a template's surfaces are ignored.
    pWall->SetEnumFlags(ZOK::efTemplate);
    c = Controller({1500, 1000, 100}, {4000, 0, 0}, 0, 0, 0.25f, 0.25f);
    ZOK::SimulateBounceStep(c, m_pTerrain, m_pMap);
    EXPECT_FLOAT_EQ(c.m_Pos.x, 2500.0f);
}

TEST_F(Bounce, PersistenceStringRoundTrips)
{
    Bind("stone", "Tree", Point(1000, 2000, 300));
    // Equal strings alone would not prove that the restored controller works, so both are also
    // stepped side by side and their strings compared again at the end.
    RunScript(R"(
        local c = game.CreateBounceController(stone, point(10, -20, 30), 980, 100, 300, 40)
        local obj, s = B.GetPersistInfo(c)
        assert(obj == stone and type(s) == "string" and #s == 56)
        local d = game.UnpersistBounceController(stone, s)
        assert(getmetatable(d) == B)
        -- The scripts' view of the metatable is read-only: its finaliser
        -- stays the engine's.
        assert(not pcall(function() B.__gc = function() end end))
        local obj2, s2 = B.GetPersistInfo(d)
        assert(obj2 == stone and s2 == s)
        assert(B.GetVelocity(d) == point(10, -20, 30))
        -- Both step the same way.
        for i = 1, 5 do
          local r1, p1, u1 = B.Simulate(c)
          local r2, p2, u2 = B.Simulate(d)
          assert(r1 == r2 and p1 == p2 and u1 == u2, i)
        end
        assert(select(2, B.GetPersistInfo(c)) == select(2, B.GetPersistInfo(d)))
    )");
    // The bytes: little-endian floats at their offsets, three zero pad bytes.
    BounceController c = Controller({1, 2, 3}, {4, 5, 6}, 980, 0.1f, 0.3f, 0.04f);
    // The helper leaves these two fields alone, so they are set here to give the flag and the
    // normal known bytes.
    c.m_bTouching = 1;
    c.m_Normal = {0, 0, 1};
    const std::string s = c.ToPersistString();
    ASSERT_EQ(s.size(), 56u);
    // The length is passed because the bytes contain zeros; without it the string would end at the
    // first one and be empty.
    EXPECT_EQ(s.substr(0, 4), std::string("\x00\x00\x75\x44", 4)) << "980.0f";
    EXPECT_EQ(s.substr(16, 4), std::string("\x01\x00\x00\x00", 4));
    EXPECT_EQ(s.substr(52, 4), std::string("\x00\x00\x80\x3f", 4)) << "normal z 1.0f";
    BounceController d;
    ASSERT_TRUE(d.FromPersistString(s.data(), s.size()));
    EXPECT_EQ(d.ToPersistString(), s);
    // One byte short is already refused: the length must match exactly.
    EXPECT_FALSE(d.FromPersistString(s.data(), 55));
}

TEST_F(Bounce, EveryFieldOfTheStringHasItsOwnOffset)
{
    // Each float field a value of its own, written and read at its offset
    // as a little-endian IEEE word; the touching flag one byte at 16.
    struct Field {
        // Names one float of the record, either directly through m_pScalar or as one axis of a
        // vector through m_pVector and m_pAxis. The pointers not used are null, and a null
        // m_pScalar selects the vector form.
        size_t m_nOffset;
        float BounceController::*m_pScalar;
        Vec3F BounceController::*m_pVector;
        float Vec3F::*m_pAxis;
    };
    const Field aFields[] = {
        {0, &BounceController::m_fGravity, nullptr, nullptr},
        {4, &BounceController::m_fDamping, nullptr, nullptr},
        {8, &BounceController::m_fLoss, nullptr, nullptr},
        {12, &BounceController::m_fTimeStep, nullptr, nullptr},
        {20, nullptr, &BounceController::m_Pos, &Vec3F::x},
        {24, nullptr, &BounceController::m_Pos, &Vec3F::y},
        {28, nullptr, &BounceController::m_Pos, &Vec3F::z},
        {32, nullptr, &BounceController::m_Vel, &Vec3F::x},
        {36, nullptr, &BounceController::m_Vel, &Vec3F::y},
        {40, nullptr, &BounceController::m_Vel, &Vec3F::z},
        {44, nullptr, &BounceController::m_Normal, &Vec3F::x},
        {48, nullptr, &BounceController::m_Normal, &Vec3F::y},
        {52, nullptr, &BounceController::m_Normal, &Vec3F::z},
    };
    auto field = [](BounceController& c, const Field& f) -> float& {
        // The member pointers apply from left to right: first the vector within the controller,
        // then the axis within that vector.
        return f.m_pScalar ? c.*f.m_pScalar : c.*f.m_pVector.*f.m_pAxis;
    };
    // Copies the float's bits into an integer and emits the low byte first by shifting, so the
    // expected bytes do not depend on the byte order of the machine running the test.
    auto word = [](float fValue) {
        uint32_t n = 0;
        std::memcpy(&n, &fValue, 4);
        return std::string{char(n), char(n >> 8), char(n >> 16), char(n >> 24)};
    };
    BounceController c;
    // Starts as zeros, so the pad bytes 17 to 19 are expected to be zero as well.
    std::string expected(56, '\0');
    for (size_t i = 0; i < std::size(aFields); ++i) {
        // The values run from 1.5 to 4.5 in steps of 0.25. All differ, so two swapped fields would
        // show, and quarters are exact in a float, so plain equality works.
        const float fValue = 1.5f + static_cast<float>(i) * 0.25f;
        field(c, aFields[i]) = fValue;
        expected.replace(aFields[i].m_nOffset, 4, word(fValue));
    }
    c.m_bTouching = 1;
    expected[16] = 1;
    EXPECT_EQ(c.ToPersistString(), expected);
    // The whole string was compared above; this loop repeats it field by field so that a failure
    // names its offset.
    for (size_t i = 0; i < std::size(aFields); ++i)
        EXPECT_EQ(c.ToPersistString().substr(aFields[i].m_nOffset, 4), expected.substr(aFields[i].m_nOffset, 4))
            << "offset " << aFields[i].m_nOffset;

    // Reads the string built by hand, not one written by the controller, so a mistake shared by
    // writer and reader cannot cancel out.
    BounceController d;
    ASSERT_TRUE(d.FromPersistString(expected.data(), expected.size()));
    for (size_t i = 0; i < std::size(aFields); ++i)
        EXPECT_EQ(field(d, aFields[i]), 1.5f + static_cast<float>(i) * 0.25f) << "offset " << aFields[i].m_nOffset;
    EXPECT_EQ(d.m_bTouching, 1);
}

TEST_F(Bounce, BadArgumentsAreRefusedOrRaise)
{
    Bind("stone", "Tree", Point(1000, 1000));
    // Bad arguments to the game functions return no values and leave a report, while the
    // controller's methods raise an error when given a plain table. The number 56 is refused as a
    // string even though Lua would readily convert it.
    RunScript(R"(
        local good = select(2, B.GetPersistInfo(game.CreateBounceController(stone, point(0, 0, 0), 0, 0, 0, 10)))
        local cases = {
          {"UnpersistBounceController", {stone, "short"}},
          {"UnpersistBounceController", {stone, good .. "x"}},
          {"UnpersistBounceController", {stone, 56}},
          {"UnpersistBounceController", {5, good}},
          {"UnpersistBounceController", {stone}},
          {"CreateBounceController", {stone, point(0, 0, 0), 1, 2, 3}},
          {"CreateBounceController", {stone, 5, 1, 2, 3, 4}},
        }
        for i, c in ipairs(cases) do
          assert(select("#", game[c[1]](unpack(c[2]))) == 0, i)
        end
        for _, name in ipairs{"Simulate", "GetVelocity", "GetPersistInfo", "__gc"} do
          local ok, message = pcall(B[name], {})
          assert(not ok and message:find("'BounceController' expected"), name)
        end
    )");
    EXPECT_EQ(Reported("a string of 56 bytes expected, got 5 bytes"), 1);
    EXPECT_EQ(Reported("a string of 56 bytes expected, got 57 bytes"), 1);
    EXPECT_EQ(Reported("arg 2 - 'string' expected, got 'number'"), 1);
    EXPECT_EQ(Reported("arg 1 - 'luaGameObject' expected"), 1);
    EXPECT_EQ(Reported("arg 2 - 'point' expected"), 1);
    // One from Unpersist without its string and one from Create without its time step. With the
    // five reports above, that accounts for all seven cases.
    EXPECT_EQ(Reported("Invalid number of arguments"), 2);
}

TEST_F(Bounce, DamagedStringsNeverMisbehave)
{
    // NaN, infinite and huge values in every field: each step ends, every
    // integer result is defined (-2147483648 out of range).
    Bind("stone", "Tree", Point(1000, 1000));
    // Fourteen copies of a four-byte pattern fill the 56 bytes, touching flag and padding
    // included. The patterns are, in order, NaN, plus and minus infinity, the largest finite float
    // and zero.
    RunScript(R"(
        local function rep(bytes) return string.rep(bytes, 14) end
        for _, s in ipairs{rep("\0\0\192\127"), rep("\0\0\128\127"), rep("\0\0\128\255"), rep("\255\255\127\127"),
                           rep("\0\0\0\0")} do
          local c = game.UnpersistBounceController(stone, s)
          for i = 1, 3 do
            local rest, pos, used = B.Simulate(c)
            assert(type(rest) == "boolean" and pos and type(used) == "number")
          end
          assert(B.GetVelocity(c))
        end
        local nan = game.UnpersistBounceController(stone, rep("\0\0\192\127"))
        local rest, pos, used = B.Simulate(nan)
        local low = -2147483647 - 1 -- the literal itself does not fit the scripts' integers
        assert(rest == false and pos == point(low, low, low) and used == low)
    )");
}

TEST_F(Bounce, TheRecordKeepsTheHandleNotThePointer)
{
    ZOK::GameObject* pStone = Bind("stone", "Tree", Point(1000, 1000));
    // The controller is kept in a script global so that the next script can still reach it after
    // the object is deleted.
    RunScript("c = game.CreateBounceController(stone, point(0, 0, 0), 0, 0, 0, 10)");
    delete pStone;
    RunScript(R"(
        local obj, s = B.GetPersistInfo(c)
        assert(obj == nil and #s == 56, "the released object is gone")
        assert(B.Simulate(c) ~= nil, "the controller itself still steps")
    )");
}

TEST_F(Bounce, AVelocityWithoutHeightHasNoVerticalSpeed)
{
    // The point given as velocity has no z at all, and it must be stored as 0 rather than left
    // unset.
    Bind("stone", "Tree", Point(1000, 1000, 500));
    RunScript(R"(
        local c = game.CreateBounceController(stone, point(100, 200), 0, 0, 0, 10)
        assert(B.GetVelocity(c) == point(100, 200, 0))
    )");
}

} // namespace
