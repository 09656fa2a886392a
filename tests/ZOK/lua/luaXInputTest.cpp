/*
 * Checks the XInput functions that scripts call, using a started poller that reads from a fake set
 * of pads. A test pushes a pad state into the fake, waits until the poller reports the same packet
 * number, then runs script text that asserts on what it reads. A failed assert in the script text
 * reaches the test as console output, so an empty console means the script passed.
 */
#include "ZOK/lua/luaXInput.h"

#include "luaTestUtil.h"

#include "ZOK/lua/luaPoint.h"

#include "tests/ZUB/core/xInputTestPads.h"

namespace {

using namespace XInputTest;

class LuaXInput : public ZOKTest::LuaHostTest {
protected:
    void SetUp() override
    {
        LuaHostTest::SetUp();
        ZOK::RegisterPointLua(L);
        ZOK::RegisterXInputLua(L);
        m_pFake = new FakePads;
        ZUB::CreateXInput(m_pPads, nullptr, m_pFake);
        ASSERT_NE(m_pPads->Start(), 0);
        ZOK::SetLuaXInput(m_pPads.Get());
    }
    void TearDown() override
    {
        // Takes things down in the reverse order of SetUp: the script bindings let go of the
        // service before it is stopped and released.
        ZOK::SetLuaXInput(nullptr);
        m_pPads->Stop();
        m_pPads = nullptr;
        LuaHostTest::TearDown();
    }
    // Sets the fake's state and waits until the poller has read it.
    void SetPad(const Platform::PadState& state)
    {
        m_pFake->Push(state);
        const uint32_t nPacket = m_pFake->m_nPacket;
        EXPECT_TRUE(WaitFor([&] {
            const Platform::PadState* s = m_pPads->GetStateLive(0);
            return s && s->m_nPacket == nPacket;
        }));
    }

    ZUB::RCPtr<ZUB::IXInput> m_pPads;
    FakePads* m_pFake = nullptr;
};

TEST_F(LuaXInput, ServiceQueriesAndStateTables)
{
    Run(R"(
assert(XInput.IsEnabled() == true)
assert(XInput.MaxControllers() == 4)
assert(XInput.IsControllerConnected(0) == true)
assert(XInput.IsControllerConnected(1) == false and XInput.IsControllerConnected(-1) == false)
local a, b = XInput.__GetState(7)
assert(a == nil and b == nil and select("#", XInput.__GetState(7)) == 2)
assert(select("#", XInput.__GetState(-1)) == 2)
)");
    ASSERT_TRUE(ZOKTest::Console().empty()) << ZOKTest::Console().front();

    // A tap between two reads: down and released before the script looks.
    SetPad(Pad(0x1000 | 0x0001 | 0x0200, 200, 20000, -20000));
    // SetPad returned only once the poller had read the press, so this release cannot overwrite it
    // unread. The latched state must still hold the tap while the live state is idle.
    SetPad(Pad(0, 0, 0, 0));
    Run(R"(
local latched, live = XInput.__GetState(0)
assert(latched.A and latched.Up and latched.RightShoulder, "the tap shows in the latched state")
assert(latched.B == nil and latched.Down == nil, "buttons not down have no field")
assert(latched.LeftTrigger == 200 and latched.RightTrigger == 0)
assert(latched.LeftThumb:x() == 20000 and latched.LeftThumb:y() == -20000)
assert(latched.LeftThumb:z() == nil and latched.RightThumb:z() == nil)
local fields = 0
for _ in pairs(live) do fields = fields + 1 end
assert(fields == 5, "an idle pad: packetId, two triggers, two thumbs")
assert(type(live.packetId) == "number")
assert(live.LeftThumb:x() == 0)
)");
    ASSERT_TRUE(ZOKTest::Console().empty()) << ZOKTest::Console().front();
}

TEST_F(LuaXInput, RumbleAndBadArguments)
{
    // 65537 is cut to 16 bits, not clamped, so the left motor gets 1.
    Run("XInput.SetRumble(0, 65535 + 2, 1000)");
    EXPECT_EQ(m_pFake->m_nLeft, 1);
    EXPECT_EQ(m_pFake->m_nRight, 1000);
    // Pad 9 is outside the four controllers: the call does nothing and reports nothing.
    Run("XInput.SetRumble(9, 5, 5)");
    EXPECT_EQ(m_pFake->m_nLeft, 1);
    EXPECT_TRUE(ZOKTest::Console().empty());

    Run(R"(
assert(XInput.IsControllerConnected() == false)
assert(select("#", XInput.__GetState("a")) == 0)
assert(select("#", XInput.MaxControllers(1)) == 0)
XInput.SetRumble(0, 1)
)");
    // Four bad calls, with at least one console message expected for each.
    EXPECT_EQ(ZOKTest::Console().size() >= 4, true);
    EXPECT_EQ(m_pFake->m_nLeft, 1);
}

} // namespace
