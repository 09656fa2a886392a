// The per-frame vertex stack.
#include <gtest/gtest.h>

#include <memory>

#include "ZAD/device/reDynVBStack.h"
#include "tests/ZAD/device/reTestDevice.h"

namespace {

using namespace ZAD;
using zadtest::RenderDeviceTest;

TEST_F(RenderDeviceTest, TheStackHandsOutUntilFullAndEmptiesWithTheLastRange)
{
    std::unique_ptr<IDynVbStack> stack(CreateDynVBStack(1000));
    ASSERT_TRUE(stack);
    auto* p = static_cast<DynVBStack*>(stack.get());
    // The size is given in units of 16 bytes, so 1000 of them make 16000.
    EXPECT_EQ(p->GetCapacity(), 16000u);
    // Declared after the stack and so destroyed before it, which means no range outlives its
    // owner. The last entry is there for the request that must fail.
    VertexBuffer ranges[251];
    for (int i = 0; i < 250; ++i)
        ASSERT_TRUE(stack->AllocateBuffer(&ranges[i], 1, 64)) << i;
    // Starts are counted in bytes, not vertices. 250 ranges of 64 bytes fill the 16000 exactly, so
    // the next request finds no room.
    EXPECT_EQ(ranges[1].GetStart(), 64);
    EXPECT_FALSE(stack->AllocateBuffer(&ranges[250], 1, 64));
    EXPECT_EQ(stack->GetAllocationCount(), 250u);
    for (int i = 0; i < 249; ++i)
        ranges[i].Free();
    EXPECT_EQ(p->GetFreeSpace(), 0u); // reclaimed only with the last one
    ranges[249].Free();
    EXPECT_EQ(p->GetFreeSpace(), 16000u);
    EXPECT_EQ(stack->GetAllocationCount(), 0u);
}

TEST_F(RenderDeviceTest, ADeviceResetEmptiesTheStackAndRemakesItsBuffer)
{
    std::unique_ptr<IDynVbStack> stack(CreateDynVBStack(100));
    VertexBuffer live;
    ASSERT_TRUE(stack->AllocateBuffer(&live, 10, 16));
    EXPECT_TRUE(RenderDevice::Reset());
    // The reset detaches ranges that are still handed out, so a holder must allocate again before
    // drawing.
    EXPECT_EQ(live.GetBuffer(), nullptr);
    EXPECT_EQ(live.GetManager(), nullptr);
    EXPECT_EQ(stack->GetAllocationCount(), 0u);
    ASSERT_NE(stack->GetBuffer()->GetBuffer(), nullptr);
    EXPECT_EQ(stack->GetBuffer()->GetCount(), 100u);
    EXPECT_EQ(stack->GetBuffer()->GetStride(), 16u);
}

TEST_F(RenderDeviceTest, AStackWithoutItsBufferIsNotMade)
{
    // Makes one vertex buffer creation fail. The caller then gets null instead of a stack without
    // storage, and the device remembers the failure.
    Gfx().faults().FailCreate(gfx::ResourceKind::VertexBuf, 1);
    EXPECT_EQ(CreateDynVBStack(100), nullptr);
    EXPECT_TRUE(RenderDevice::HasResourceFailure());
}

} // namespace
