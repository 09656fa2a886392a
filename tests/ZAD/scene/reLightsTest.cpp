/*
 * Tests the table of dynamic lights: how a source record becomes a slot, how slots are released
 * and reused, and how lights are animated and collected near a point. The fixture keeps the source
 * records in a static vector and installs a source function through which the table reads them. A
 * test adds a record, gets back its slot index, then changes the record or moves the tick and
 * looks at the slot again. Table, tick and source function are global, so the fixture resets the
 * table before and after each test. Source positions and radii are whole centimetres, while query
 * points are in metres.
 */
#include "ZAD/scene/reLights.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "ZAD/objects/reGameRenderObj.h"

namespace {

using ZAD::LightSource;
namespace Lights = ZAD::Lights;

// Each test starts with an empty table; the owners' lights come from a
// table of sources indexed by the owner pointer's value.
class LightsTest : public testing::Test {
protected:
    void SetUp() override
    {
        Lights::Reset();
        s_Sources.clear();
        // The owner pointer is only a number here: 1 stands for s_Sources[0], 2 for s_Sources[1].
        // Null and numbers past the end report that there is no source.
        Lights::SetSourceFunction([](const void* p, LightSource& out) {
            const size_t i = size_t(reinterpret_cast<uintptr_t>(p));
            if (i == 0 || i > s_Sources.size())
                return false;
            out = s_Sources[i - 1];
            return true;
        });
    }
    void TearDown() override
    {
        Lights::SetSourceFunction(nullptr);
        Lights::Reset();
    }
    // The record must be stored before Allocate is called, because its owner number is the new
    // size of the vector. The returned slot index is a different number: after a release a new
    // owner may get an old slot.
    static int Add(const LightSource& s)
    {
        s_Sources.push_back(s);
        return Lights::Allocate(reinterpret_cast<const void*>(uintptr_t(s_Sources.size())));
    }
    // The upper half of the intensity belongs to the first colour, so the lamp has 100 for that
    // one and 0 for the second.
    static LightSource Lamp(int x, uint32_t nInner, uint32_t nOuter)
    {
        LightSource s;
        s.m_nColor1 = 0xFF8000;
        s.m_nIntensity = 100u << 16;
        s.m_nInnerRadius = nInner;
        s.m_nOuterRadius = nOuter;
        s.m_Pos[0] = x;
        return s;
    }

    // Static, because the source function is a lambda without captures and can reach only static
    // data.
    static inline std::vector<LightSource> s_Sources;
};

TEST_F(LightsTest, FalloffAndColourFollowTheObject)
{
    const int a = Add(Lamp(0, 300, 305)), b = Add(Lamp(0, 300, 300));
    // The falloff is one over the gap between the radii in metres: 305 - 300 cm is 0.05 m, giving
    // 20. Equal radii give a finite 100, as a gap of 0.01 m would, instead of a division by zero.
    EXPECT_NEAR(Lights::GetSlot(a)->m_fFalloff, 20.0f, 0.001f);
    EXPECT_FLOAT_EQ(Lights::GetSlot(b)->m_fFalloff, 100.0f);
    const ZAD::LightSlot& s = *Lights::GetSlot(a);
    // 0xFF8000 is red 255, green 128 and blue 0, so green is 128 / 255 = 0.502. The luminance
    // weighs them as 0.299 x 1 + 0.587 x 0.502 = 0.5937.
    EXPECT_FLOAT_EQ(s.m_Base[0], 1.0f);
    EXPECT_NEAR(s.m_Base[1], 0.502f, 0.001f);
    EXPECT_NEAR(s.m_fMaxLuminance, 0.5937f, 0.0001f);
    EXPECT_EQ(s.m_nDark, 0);
    // Only the source record changes; the slot learns of it in UpdateAll. One of the two lights
    // differs, hence 1, and the second call finds nothing new and returns 0.
    s_Sources[0].m_bVisible = false;
    EXPECT_EQ(Lights::UpdateAll(0, 0, nullptr, nullptr), 1);
    EXPECT_EQ(Lights::GetSlot(a)->m_nDark, 1);
    EXPECT_FLOAT_EQ(Lights::GetSlot(a)->m_fRadius, 0.0001f);
    EXPECT_EQ(Lights::UpdateAll(0, 0, nullptr, nullptr), 0);
}

TEST_F(LightsTest, RampAndFlickerRanges)
{
    LightSource ramp = Lamp(0, 100, 200);
    // The mode sits in the upper 16 bits of its field.
    ramp.m_nMode = uint32_t(ZAD::kLightRamp) << 16;
    ramp.m_nColor2 = 0xFFFFFF;
    ramp.m_nIntensity = 100u << 16 | 100u;
    ramp.m_nStartFrame = 1000;
    ramp.m_nEndFrame = 2000;
    const int r = Add(ramp);
    // The position in the range is held between 0 and 1: 500 lies before the start and gives 0,
    // 1500 gives (1500 - 1000) / 1000 = 0.5, and 9000 stays at 1.
    for (const auto& [t, f] : {std::pair{500, 0.0f}, {1500, 0.5f}, {2000, 1.0f}, {9000, 1.0f}}) {
        Lights::AnimateColor(r, t, 0, nullptr, nullptr);
        EXPECT_FLOAT_EQ(Lights::GetSlot(r)->m_Current[2], f) << t; // blue: 0 + (1 - 0) x f
    }
    Lights::InitFlickerTable();
    // An empty range (500 to 500) and a reversed one (2000 to 1000) have no length to take a time
    // modulo of. Such a light keeps its first colour, whose blue is 0, at any time.
    for (const auto& [nStart, nEnd] : {std::pair{500, 500}, {2000, 1000}}) {
        LightSource flicker = ramp;
        flicker.m_nMode = uint32_t(ZAD::kLightFlicker) << 16;
        flicker.m_nStartFrame = nStart;
        flicker.m_nEndFrame = nEnd;
        const int f = Add(flicker);
        for (int t : {0, 700, 1500, 123456}) {
            Lights::AnimateColor(f, t, 0, nullptr, nullptr);
            EXPECT_FLOAT_EQ(Lights::GetSlot(f)->m_Current[2], 0.0f) << nStart << " " << nEnd << " at " << t;
        }
    }
}

TEST_F(LightsTest, ReleasedSlotsGoDarkAndAreReusedFirst)
{
    const int a = Add(Lamp(0, 100, 200)), b = Add(Lamp(50, 100, 200)), c = Add(Lamp(100, 100, 200));
    // The lights stand at 0, 0.5 and 1 m, so this point is at most 0.5 m from each, within the
    // inner radius of 1 m.
    const float p[3] = {0.5f, 0.0f, 0.0f};
    std::vector<int> out;
    Lights::CollectNearPoint(p, 3, out, 0.0f);
    EXPECT_EQ(out, (std::vector<int>{a, b, c})) << "inside every inner radius: equal weights keep the table order";
    const int32_t nTick = Lights::GetTick();
    Lights::Release(b);
    // A release moves the tick on by 100.
    EXPECT_EQ(Lights::GetTick(), nTick + 100);
    Lights::CollectNearPoint(p, 3, out, 0.0f);
    EXPECT_EQ(out, (std::vector<int>{a, c})) << "a released light is never collected";
    Lights::Release(a);
    EXPECT_EQ(Add(Lamp(0, 100, 200)), a) << "the lowest released slot";
    EXPECT_EQ(Add(Lamp(0, 100, 200)), b);
    // Slots 0 to 2 are all taken again, so the table grows by one.
    EXPECT_EQ(Add(Lamp(0, 100, 200)), 3);
}

TEST_F(LightsTest, WeightFallsToZeroAtRadiusPlusMargin)
{
    const int a = Add(Lamp(0, 100, 200));
    std::vector<int> out;
    // The outer radius of 2 m plus the margin of 0.5 m is exactly 2.5 m. The limit itself still
    // counts; 2.6 m is out.
    const float edge[3] = {2.5f, 0.0f, 0.0f};
    Lights::CollectNearPoint(edge, 3, out, 0.5f);
    EXPECT_EQ(out, (std::vector<int>{a}));
    const float past[3] = {2.6f, 0.0f, 0.0f};
    Lights::CollectNearPoint(past, 3, out, 0.5f);
    EXPECT_TRUE(out.empty());
}

// A flicker light walks the table of random values over its range (the
// position taken modulo the range, its sign dropped); a constant light
// with the same range keeps its base colour.
TEST_F(LightsTest, FlickerLightsWalkTheTableAndConstantLightsStay)
{
    // The same seed is set twice so that this loop and InitFlickerTable draw the same numbers. The
    // loop has to match the table's length, order and scaling.
    std::srand(11);
    std::vector<float> values;
    for (int i = 0; i < 128; ++i)
        values.push_back(float(std::rand() % 1024) / 1024.0f);
    std::srand(11);
    Lights::InitFlickerTable();
    LightSource flicker = Lamp(0, 100, 200);
    // From black to full blue, the blue channel equals the table value itself.
    flicker.m_nColor1 = 0x000000;
    flicker.m_nColor2 = 0x0000FF;
    flicker.m_nIntensity = 100u << 16 | 100u;
    flicker.m_nStartFrame = 0;
    flicker.m_nEndFrame = 1280; // 10 ms per table entry
    // Copied before the flicker mode is set, so this light keeps the default mode but has the same
    // range and colours.
    LightSource still = flicker;
    flicker.m_nMode = uint32_t(ZAD::kLightFlicker) << 16;
    still.m_nColor1 = 0x000080;
    const int f = Add(flicker), c = Add(still);
    struct Case {
        int32_t t;
        float fExpected;
    };
    // At 10 ms an entry, 45 falls halfway between entries 4 and 5. 1310 modulo 1280 is 30, entry
    // 3, and -30 loses its sign and gives entry 3 too. 1275 lies halfway between the last entry
    // and the first, as the table wraps.
    const Case cases[] = {{0, values[0]},    {30, values[3]},    {45, (values[4] + values[5]) / 2.0f},
                          {1310, values[3]}, {-30, values[3]},   {1275, (values[127] + values[0]) / 2.0f}};
    for (const Case& k : cases) {
        Lights::AnimateColor(f, k.t, 0, nullptr, nullptr);
        EXPECT_NEAR(Lights::GetSlot(f)->m_Current[2], k.fExpected, 1e-3f) << k.t;
        Lights::AnimateColor(c, k.t, 0, nullptr, nullptr);
        EXPECT_NEAR(Lights::GetSlot(c)->m_Current[2], 0.502f, 1e-3f) << k.t;
    }
}

// A slot in use is never handed to a second owner, even in the last ticks
// of the tick's range, where INT_MAX (the stamp of a slot in use) falls
// below the tick + 200.
TEST_F(LightsTest, ASlotInUseIsNeverHandedOutAgain)
{
    const int a = Add(Lamp(0, 100, 200));
    for (const int32_t nTick : {INT_MAX - 300, INT_MAX - 200, INT_MAX - 150}) {
        // AddTick takes a step, not a tick, so the difference to the wanted tick is passed.
        Lights::AddTick(nTick - Lights::GetTick());
        EXPECT_NE(Add(Lamp(0, 100, 200)), a) << nTick;
    }
    // The first light and the three added in the loop each have a slot of their own.
    EXPECT_EQ(Lights::GetSlotCount(), 4);
    EXPECT_EQ(Lights::GetSlot(a)->m_pOwner, reinterpret_cast<const void*>(uintptr_t(1)));
}

TEST_F(LightsTest, ObjectsPickTheirLightsAgainAfterTenToThirteenTicks)
{
    ZAD::GameRenderObj still(nullptr, 0), near(nullptr, 0);
    near.SetPlacement(gfx::Vec3{0, 0, 0}, gfx::Mat4::Identity(), 1.0f);
    still.UpdateLights(true);
    EXPECT_EQ(still.GetLightCount(), 0);
    // The wait varies from object to object, so the test works from the one this object got.
    const int32_t nNext = still.GetNextLightTick() - Lights::GetTick();
    EXPECT_GE(nNext, 10);
    EXPECT_LE(nNext, 13);
    Add(Lamp(0, 100, 200));
    // Adding the light has itself moved the tick by 100. Taking that off leaves the tick one short
    // of the object's next pick.
    Lights::AddTick(nNext - 1 - 100);
    still.UpdateLights(false);
    EXPECT_EQ(still.GetLightCount(), 0) << "not yet due";
    // Passing true picks the lights whatever the tick, and this object has a place within the
    // light's reach.
    near.UpdateLights(true);
    EXPECT_EQ(near.GetLightCount(), 1);
    EXPECT_EQ(near.GetNextLightTick(), Lights::GetTick() + 1) << "the light has just been placed: it moved";
}

} // namespace
