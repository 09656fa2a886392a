#include "ZOK/lua/luaXInput.h"

#include "luaTestUtil.h"

#include "ZOK/lua/luaPoint.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace {

// Pad 0 connected with a state the test sets; the others absent.
class FakePads : public Platform::IPadSource {
public:
    bool Open() override { return true; }
    void Close() override {}
    bool GetState(int nPad, Platform::PadState& state) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (nPad != 0)
            return false;
        state = m_State;
        return true;
    }
    void SetVibration(int, uint16_t nLeft, uint16_t nRight) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_nLeft = nLeft;
        m_nRight = nRight;
    }
    void Set(uint16_t nButtons, uint8_t nLeftTrigger, int16_t nLeftX, int16_t nLeftY)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_State.m_nButtons = nButtons;
        m_State.m_nLeftTrigger = nLeftTrigger;
        m_State.m_nLeftX = nLeftX;
        m_State.m_nLeftY = nLeftY;
        ++m_State.m_nPacket;
    }

    std::mutex m_Mutex;
    Platform::PadState m_State = {};
    uint16_t m_nLeft = 0, m_nRight = 0;
};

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
        ZOK::SetLuaXInput(nullptr);
        m_pPads->Stop();
        m_pPads = nullptr;
        LuaHostTest::TearDown();
    }
    // Waits until the poller has read the fake's newest packet.
    void WaitForPacket()
    {
        const uint32_t nPacket = m_pFake->m_State.m_nPacket;
        for (int i = 0; i < 2000; ++i) {
            const Platform::PadState* s = m_pPads->GetStateLive(0);
            if (s && s->m_nPacket == nPacket)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        FAIL() << "the poller did not read the pad";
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
    m_pFake->Set(0x1000 | 0x0001 | 0x0200, 200, 20000, -20000);
    WaitForPacket();
    m_pFake->Set(0, 0, 0, 0);
    WaitForPacket();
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
    Run("XInput.SetRumble(0, 65535 + 2, 1000)");
    EXPECT_EQ(m_pFake->m_nLeft, 1);
    EXPECT_EQ(m_pFake->m_nRight, 1000);
    Run("XInput.SetRumble(9, 5, 5)");
    EXPECT_EQ(m_pFake->m_nLeft, 1);
    EXPECT_TRUE(ZOKTest::Console().empty());

    Run(R"(
assert(XInput.IsControllerConnected() == false)
assert(select("#", XInput.__GetState("a")) == 0)
assert(select("#", XInput.MaxControllers(1)) == 0)
XInput.SetRumble(0, 1)
)");
    EXPECT_EQ(ZOKTest::Console().size() >= 4, true);
    EXPECT_EQ(m_pFake->m_nLeft, 1);
}

} // namespace
