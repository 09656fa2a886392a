// The renderer's log functions.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ZAD/device/crLog.h"
#include "tests/ZAD/device/reTestDevice.h"

namespace {

using namespace ZAD;

// A result other than Ok adds its name in quotes, a full stop and a newline to the kept message.
// With Ok the text stays as formatted.
TEST(crLog, DeviceErrorsNameTheirResultUnlessItIsZero)
{
    const std::string log = zadtest::LogOf([] {
        LogDXError(gfx::Result::Ok, "plain %d", 1);
        EXPECT_EQ(GetLastRendererMessage(), "plain 1");
        LogDXError(gfx::Result::OutOfVideoMemory, "named %s", "x");
        EXPECT_EQ(GetLastRendererMessage(), "named x 'D3DERR_OUTOFVIDEOMEMORY'.\n");
        // Switching the channel off stops the printing only: the last check below still finds the
        // "silent" message kept. The flag is global, so it is put back at once.
        g_dcDX9.m_bEnabled = 0;
        LogDXError(gfx::Result::InvalidCall, "silent");
        g_dcDX9.m_bEnabled = 1;
    });
    // The printed line has a prefix and a newline that the kept message "plain 1" lacks.
    EXPECT_NE(log.find("[DX9 Error] plain 1\n"), std::string::npos) << log;
    EXPECT_NE(log.find("named x 'D3DERR_OUTOFVIDEOMEMORY'."), std::string::npos);
    EXPECT_EQ(log.find("silent"), std::string::npos);
    EXPECT_EQ(GetLastRendererMessage(), "silent 'D3DERR_INVALIDCALL'.\n");
}

TEST(crLog, FatalErrorsPrintTheFixedLineAndKeepTheMessage)
{
    const std::string log = zadtest::LogOf([] { LogFatalError("RenderDevice::Init(): can not get %s", "mode"); });
    EXPECT_NE(log.find("[[ZOK_1650][You need a supported DX9-compatible video card"), std::string::npos) << log;
    // The caller's detail stays out of the log and can only be read through
    // GetLastRendererMessage.
    EXPECT_EQ(log.find("can not get"), std::string::npos);
    EXPECT_EQ(GetLastRendererMessage(), "RenderDevice::Init(): can not get mode");
}

TEST(crLog, LongMessagesFromManyThreadsAreCutNotOverflowed)
{
    // The text must be longer than kLogBufferSize for the cut to be tested.
    const std::string huge(20000, 'y');
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            for (int k = 0; k < 50; ++k)
                LogDXError(gfx::Result::NotAvailable, "%s", huge.c_str());
        });
    for (std::thread& t : threads)
        t.join();
    const std::string last = GetLastRendererMessage();
    // One place in the buffer is left for the terminator. The cut also drops the result's name, so
    // only 'y' remains.
    EXPECT_EQ(last.size(), kLogBufferSize - 1);
    EXPECT_EQ(last.find_first_not_of('y'), std::string::npos);
}

} // namespace
