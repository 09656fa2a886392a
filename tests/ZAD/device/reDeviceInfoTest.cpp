// Device facts and the GPU class.
#include <gtest/gtest.h>

#include <utility>

#include "ZOK/app/appGameApp.h"
#include "tests/ZAD/device/reTestDevice.h"

namespace {

using namespace ZAD;

// Each test describes its own graphics card through Use. The settings and options are global, so
// TearDown restores them for whichever test runs next.
class DeviceInfoTest : public testing::Test {
protected:
    void Use(uint32_t nPixelShader, uint32_t nVendor = 0, const char* szDescription = "")
    {
        gfx::Caps caps;
        // A Direct3D pixel shader version has 0xFFFF in its high half and major and minor in the
        // low bytes, so 0x0300 stands for 3.0. Tests pass the low half only.
        caps.m_nPixelShaderVersion = 0xFFFF0000u | nPixelShader;
        GfxSettings s = zadtest::NullSettings(caps);
        s.m_Config.m_Adapter.m_nVendorId = nVendor;
        s.m_Config.m_Adapter.m_Description = szDescription;
        SetGfxSettings(s);
        zadtest::ResetOptions();
    }
    void TearDown() override
    {
        zadtest::ResetOptions();
        SetGfxSettings(GfxSettings());
    }
};

TEST_F(DeviceInfoTest, TheGpuClassFollowsPixelShadersAndTheRequest)
{
    // A request can lower the class but not raise it: with shader 0 a request for GPU_DX9 still
    // gives GPU_DX7, while 0x0200 with GPU_DX81 drops to GPU_DX81. An empty request takes the
    // card's own class.
    struct Case {
        uint32_t m_nPixelShader;
        const char* m_szRequest;
        const char* m_szClass;
    } cases[] = {{0, "", "GPU_DX7"},          {0, "GPU_DX9", "GPU_DX7"},   {0x0200, "", "GPU_DX9"},
                 {0x0200, "GPU_DX81", "GPU_DX81"}, {0x0200, "GPU_DX7", "GPU_DX7"}, {0x0104, "", "GPU_DX81"}};
    for (const Case& c : cases) {
        Use(c.m_nPixelShader);
        EXPECT_STREQ(GetGPUClass(c.m_szRequest).c_str(), c.m_szClass) << c.m_nPixelShader << " " << c.m_szRequest;
    }
}

TEST_F(DeviceInfoTest, InstanceLimitsFollowTheMethodTheClassAndOldCards)
{
    Use(0x0300);
    g_InstancingMethod.m_nValue = 1;
    // A request of 0 or less asks for the limit itself, here 32 for method 1, while 20 is below
    // the limit and comes back unchanged.
    EXPECT_EQ(GetMaxInstances(0), 32);
    EXPECT_EQ(GetMaxInstances(20), 20);
    g_InstancingMethod.m_nValue = 3;
    EXPECT_EQ(GetMaxInstances(-4), 10000);
    g_RenderPath.m_sValue = "GPU_DX81";
    g_RenderPath.Touch();
    EXPECT_STREQ(GetCurrentGPUClass().c_str(), "GPU_DX81");
    // The lower class wins over the method: method 3 allowed 10000 above, yet 100 is now cut to 7.
    EXPECT_EQ(GetMaxInstances(100), 7);
    g_MaxInstanceCap.m_nValue = 5;
    g_MaxInstanceCap.Touch();
    EXPECT_EQ(GetMaxInstanceCount(), 5);
    Use(0x0300, 0x1002, "RADEON 9200 SE");
    EXPECT_EQ(GetMaxInstances(100), 1);
}

TEST_F(DeviceInfoTest, InstancingIsSwitchedOffBelowPixelShader3)
{
    Use(0x0200);
    g_InstancingMethod.m_nValue = 2;
    // Cleared first, so that the true found below must come from Touch.
    g_InstancingMethod.m_bChanged = false;
    g_InstancingMethod.Touch();
    EXPECT_EQ(g_InstancingMethod.m_nValue, 0);
    EXPECT_TRUE(g_InstancingMethod.m_bChanged);
    Use(0x0300);
    g_InstancingMethod.m_nValue = 2;
    g_InstancingMethod.Touch();
    EXPECT_EQ(g_InstancingMethod.m_nValue, 2);
}

TEST_F(DeviceInfoTest, FactsComeFromTheSystemWithNeutralValuesForWhatIsMissing)
{
    Use(0x0300);
    EXPECT_TRUE(DeviceInfo::Init());
    // The 0xFFFF marker that Use put in the high half is gone from the reported version.
    EXPECT_EQ(DeviceInfo::GetPixelShaderVersion(), 0x0300u);
    EXPECT_EQ(DeviceInfo::GetVertexShaderVersion(), 0x0300u);
    EXPECT_STREQ(DeviceInfo::GetDescription(), "Null recording device");
    EXPECT_TRUE(DeviceInfo::HasDepthTexture());
    EXPECT_FALSE(DeviceInfo::DepthTexturePermitsAA());
    {
        // Another test may have loaded the program version, which the identifier folds in.
        ZUB::RCPtr<ZUB::IVersion> pVersion = std::exchange(ZOK::g_pVersion, nullptr);
        EXPECT_EQ(DeviceInfo::GetHardwareID(), 0); // vendor, identifier and device 0; no program version
        // Handed back because other tests share this global. The check above does not end the test
        // on failure, so this line is still reached.
        ZOK::g_pVersion = std::move(pVersion);
    }
    // The budget stands first; the backend's own answer when it reads 0.
    EXPECT_EQ(GetVideoMemoryMB(), 1024u);
    GfxSettings s = zadtest::NullSettings();
    s.m_Config.m_nVramBudget = 0;
    SetGfxSettings(s);
    DeviceInfo::Forget();
    EXPECT_EQ(GetVideoMemoryMB(), 0u);
    // Major times ten plus minor: 0x0201 gives 2 * 10 + 1 = 21. The high half is ignored.
    EXPECT_EQ(ShaderVersionNumber(0x0201), 21);
    EXPECT_EQ(ShaderVersionNumber(0xFFFF0300), 30);
}

} // namespace
