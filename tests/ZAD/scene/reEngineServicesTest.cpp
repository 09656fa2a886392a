// The drawing subsystems' buffer helpers: names of usages and pools, and
// what a failed or a DEFAULT-pool creation logs.
#include "ZAD/scene/reEngineServices.h"

#include <gtest/gtest.h>

#include <string>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/crLog.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reVertexBuffer.h"
#include "tests/ZAD/device/reTestDevice.h"

namespace {

TEST(EngineBuffers, NamesOfUsagesAndPools)
{
    EXPECT_STREQ(ZAD::UsageName(8), "WRITEONLY");
    EXPECT_STREQ(ZAD::UsageName(512), "DYNAMIC");
    // 520 is 512 + 8, so both names come out, joined by a plus sign with the larger bit first.
    EXPECT_STREQ(ZAD::UsageName(520), "DYNAMIC+WRITEONLY");
    EXPECT_STREQ(ZAD::UsageName(0), "");
    EXPECT_STREQ(ZAD::PoolName(gfx::Pool::Default), "DEFAULT");
    EXPECT_STREQ(ZAD::PoolName(gfx::Pool::Managed), "MANAGED");
    EXPECT_STREQ(ZAD::PoolName(gfx::Pool::SystemMem), "SYSTEMMEM");
    // A value outside the three named pools still gives a printable string, so a log line can be
    // built from it.
    EXPECT_STREQ(ZAD::PoolName(gfx::Pool(7)), "UNKNOWN POOL");
}

class EngineBufferTest : public zadtest::RenderDeviceTest {};

TEST_F(EngineBufferTest, AFailedDefaultBufferLogsAndRaisesTheFailureFlag)
{
    ZAD::VertexBuffer vb;
    ZAD::IndexBuffer ib;
    // Ten vertices of 16 bytes. The usage 520 contains the bit 512, which is what makes IsDynamic
    // true below.
    ASSERT_TRUE(ZAD::CreateVertexBuffer(gfx::Pool::Default, vb, 10, 16, 520, "mesh.cpp", 12));
    EXPECT_EQ(vb.GetCount(), 10u);
    EXPECT_EQ(vb.GetStride(), 16u);
    EXPECT_TRUE(vb.IsDynamic());
    ASSERT_TRUE(ZAD::CreateIndexBuffer(gfx::Pool::Managed, ib, 30, 8, "mesh.cpp", 13));
    EXPECT_EQ(ib.GetCount(), 30u);
    EXPECT_FALSE(ZAD::RenderDevice::HasResourceFailure());

    ZAD::VertexBuffer vb2;
    // Only now is the device told to fail, so the two creations above show that success leaves the
    // failure flag down.
    Gfx().faults().FailCreate(gfx::ResourceKind::VertexBuf, 1);
    const std::string log = zadtest::LogOf(
        [&] { EXPECT_FALSE(ZAD::CreateVertexBuffer(gfx::Pool::Default, vb2, 2048, 32, 8, "grass.cpp", 40)); });
    // The size is count times stride: 2048 x 32 = 65536 bytes, logged as 64 Kb. Usage 8 supplies
    // the word WRITEONLY.
    EXPECT_NE(log.find("grass.cpp(40): Failed to allocate DEFAULT WRITEONLY vertex buffer (64 Kb)"), std::string::npos)
        << log;
    EXPECT_TRUE(ZAD::RenderDevice::HasResourceFailure());
    // The flag stays up until it is cleared; without this the check after the index buffer would
    // pass on the old failure.
    ZAD::RenderDevice::ClearResourceFailure();

    // With the renderer's log off the flag is raised all the same.
    ZAD::IndexBuffer ib2;
    // The log switch is global, so its value is kept and put back before the last checks.
    const bool bWas = ZAD::g_dcDX9.m_bEnabled;
    ZAD::g_dcDX9.m_bEnabled = false;
    Gfx().faults().FailCreate(gfx::ResourceKind::IndexBuf, 1);
    EXPECT_FALSE(ZAD::CreateIndexBuffer(gfx::Pool::Default, ib2, 100, 0, "water.cpp", 7));
    ZAD::g_dcDX9.m_bEnabled = bWas;
    EXPECT_TRUE(ZAD::RenderDevice::HasResourceFailure());
    ZAD::RenderDevice::ClearResourceFailure();
}

TEST_F(EngineBufferTest, DefaultPoolCreationsAreReportedWhenAsked)
{
    // With this option on even a successful creation is logged, but only one in the DEFAULT pool.
    ZAD::g_ReportDefaultPool.m_nValue = 1;
    ZAD::VertexBuffer vb;
    ZAD::IndexBuffer ib;
    const std::string log = zadtest::LogOf([&] {
        EXPECT_TRUE(ZAD::CreateVertexBuffer(gfx::Pool::Default, vb, 4, 16, 0, "a.cpp", 1));
        EXPECT_TRUE(ZAD::CreateIndexBuffer(gfx::Pool::Managed, ib, 6, 0, "b.cpp", 2));
    });
    // The option is global too and must not stay on for later tests.
    ZAD::g_ReportDefaultPool.m_nValue = 0;
    // The log names the caller's file and line first.
    EXPECT_NE(log.find("a.cpp(1):"), std::string::npos) << log;
    EXPECT_NE(log.find("creating DEFAULT vertex buffer"), std::string::npos) << log;
    // The MANAGED index buffer was created under the same option and leaves no trace in the log.
    EXPECT_EQ(log.find("b.cpp(2)"), std::string::npos) << log;
}

} // namespace
