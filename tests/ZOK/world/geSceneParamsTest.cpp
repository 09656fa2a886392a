/*
 * Checks the scene parameters: their two starting states, the ramps of timed values and colours,
 * the conversion of stored reverb integers to floats, and the saved record. The first two tests
 * work in memory; the fixture's tests write a filled object through Persist and read the bytes
 * into a blank one, so a set field that the read misses shows up. The record's layout depends on
 * the global g_nSaveVersion, which has to be set before writing or reading.
 */
#include "ZOK/world/geSceneParams.h"

#include <gtest/gtest.h>

#include <cstring>

#include "ZOK/world/geSaveGame.h"
#include "geTestStreams.h"

namespace {

using ZOK::SceneParams;

TEST(SceneParams, FolderAndBlankValues)
{
    SceneParams folder;
    SceneParams blank(SceneParams::kBlank);
    EXPECT_EQ(folder.m_Env1Color.Get(12345), 0u);
    EXPECT_EQ(folder.m_Env2Color.Get(0), 0u);
    EXPECT_EQ(folder.m_FogColor.Get(0), 0xFFFFFFFFu);
    EXPECT_EQ(folder.m_FarZ.Get(0), 0); // not set: the renderer's default far plane
    EXPECT_EQ(folder.m_SunHeight.Get(0), 70000);
    EXPECT_EQ(folder.m_SkyboxParam2, 255);
    EXPECT_EQ(blank.m_Env1Color.Get(0), 0xFFFFFFFFu);
    EXPECT_EQ(blank.m_DiffuseDesat.Get(0), 0u);
    EXPECT_EQ(blank.m_FogEnd.Get(0), 0);
    EXPECT_EQ(blank.m_Reverb[1].Get(0), 0);

    float props[ZOK::kReverbParameterCount];
    // No ramp has been set, so even a late time must give the defaults.
    folder.GetReverbProperties(999999, props);
    const float expected[ZOK::kReverbParameterCount] = {0,      -10000, -10000, 0, 0.1f,  1,      -10000, 0,
                                                        -10000, 0,      0,      0, 5000, -10000, 250};
    for (int i = 0; i < ZOK::kReverbParameterCount; ++i)
        EXPECT_FLOAT_EQ(props[i], expected[i]) << ZOK::g_ReverbParameterNames[i];
    EXPECT_EQ(ZOK::FindReverbParameter("HFReference"), 12);
    EXPECT_EQ(ZOK::FindReverbParameter("room"), -1);
}

TEST(SceneParams, RampsAndReverbConversion)
{
    SceneParams scene;
    // The arguments are start time, target and duration; the ramp leaves from the value held so
    // far, here the default 50. Halfway, at 1500, it gives 50 + 100 * 500 / 1000 = 100, and from
    // 2000 on it stays at 150.
    scene.m_FogStart.Set(1000, 150, 1000);
    EXPECT_EQ(scene.m_FogStart.Get(1000), 50);
    EXPECT_EQ(scene.m_FogStart.Get(1500), 100);
    EXPECT_EQ(scene.m_FogStart.Get(2000), 150);
    EXPECT_EQ(scene.m_FogStart.Get(900000), 150);
    // A zero duration jumps: "from" takes the target too, so even a time before the start at 5000
    // gives 300.
    scene.m_FogEnd.Set(5000, 300, 0);
    EXPECT_EQ(scene.m_FogEnd.from, 300);
    EXPECT_EQ(scene.m_FogEnd.Get(0), 300);
    // Channels blend separately from the default white: at half time alpha, going from 255 to 128,
    // gives 192 (0xC0), and green, going to 0, gives 128 (0x80).
    scene.m_SkyColor.Set(0, 0x80FF0000u, 100);
    EXPECT_EQ(scene.m_SkyColor.Get(50), 0xC0FF8080u);

    // Stored values are scaled and held to each parameter's range: a DecayTime of 50 is raised to
    // 0.1 and one of 30000 is cut to 20.
    struct Case {
        const char* szName;
        int32_t nValue;
        float fExpected;
    } cases[] = {
        {"DecayTime", 50, 0.1f},    {"DecayTime", 30000, 20.0f},   {"DecayHFRatio", 25, 2.0f},
        {"ReflectionsDelay", 300, 0.3f}, {"HFReference", 10, 20.0f}, {"RoomRolloffFactor", 1000, 10.0f},
        {"ReverbLevel", 5000, 2000.0f},
    };
    for (const Case& c : cases) {
        const int i = ZOK::FindReverbParameter(c.szName);
        scene.m_Reverb[i] = ZAD::TimedValue(c.nValue);
        float props[ZOK::kReverbParameterCount];
        scene.GetReverbProperties(0, props);
        EXPECT_FLOAT_EQ(props[i], c.fExpected) << c.szName << " " << c.nValue;
    }
    // The conversion uses the ramp's value at the given time, here halfway from the default -10000
    // to 0.
    scene.m_Reverb[1].Set(0, 0, 2000);
    float props[ZOK::kReverbParameterCount];
    scene.GetReverbProperties(1000, props);
    EXPECT_FLOAT_EQ(props[1], -5000.0f);
}

class SceneParamsBytes : public testing::Test {
protected:
    // The version is global and would reach later tests in this process; gtest runs TearDown even
    // after a failed ASSERT.
    void TearDown() override { ZOK::g_nSaveVersion = 0; }

    static void Fill(SceneParams& scene)
    {
        scene.m_FogStart.Set(100, 80, 400);
        scene.m_ppBloom[11] = ZAD::TimedValue(-7);
        scene.m_ppSSAO[3] = ZAD::TimedValue(3);
        scene.m_Env2Color.Set(0, 0x11223344u, 10);
        scene.m_DiffuseDesat = ZAD::TimedColor(9);
        scene.m_Reverb[14].Set(5, 900, 50);
        scene.m_Skybox = "sky";
        scene.m_Cubemap = "cube";
        scene.m_SkyboxParam1 = 4;
        scene.m_CubemapParam = 777;
    }
};

TEST_F(SceneParamsBytes, RoundTripInBothVersions)
{
    for (int nVersion : {1, 4}) {
        ZOK::g_nSaveVersion = nVersion;
        SceneParams scene;
        Fill(scene);
        const ZOKTest::Bytes bytes = ZOKTest::WriteBytes([&](ZUB::IPersistStream* p) { return scene.Persist(p); });
        // Version 4 adds the cubemap name, a 4-byte length and the 4 letters of "cube".
        EXPECT_EQ(bytes.size(), nVersion > 1 ? 1295u : 1287u);
        // Spot checks of the order: bloom before ambient occlusion, the
        // skybox name after the height fog, reverb, then desaturation.
        auto at = [&bytes](size_t n) {
            // The top byte is shifted as unsigned, since the 0xFF that ends -7 would overflow a
            // signed int.
            return int32_t(bytes[n] | bytes[n + 1] << 8 | bytes[n + 2] << 16 | uint32_t(bytes[n + 3]) << 24);
        };
        // A timed value takes 16 bytes, starting value first, then target. Bloom begins at 160, so
        // entry 11 is at 336.
        EXPECT_EQ(at(96 + 64 + 11 * 16), -7);
        EXPECT_EQ(at(96 + 64 + 192 + 3 * 16), 3);
        EXPECT_EQ(at(976), 3);
        EXPECT_EQ(bytes[980], 's');
        // "sky" ends at 983; in version 4 the 8 cubemap bytes come before the reverb.
        const size_t nReverb = nVersion > 1 ? 991 : 983;
        EXPECT_EQ(at(nReverb + 14 * 16), 250);
        EXPECT_EQ(at(nReverb + 14 * 16 + 4), 900);
        EXPECT_EQ(at(nReverb + 15 * 16), 9);
        SceneParams back(SceneParams::kBlank);
        ASSERT_EQ(ZOKTest::ReadBytes(bytes, [&](ZUB::IPersistStream* p) { return back.Persist(p); }), nullptr);
        EXPECT_EQ(ZOKTest::WriteBytes([&](ZUB::IPersistStream* p) { return back.Persist(p); }), bytes);
        EXPECT_EQ(back.m_Skybox, "sky");
        EXPECT_EQ(back.m_Cubemap, nVersion > 1 ? "cube" : "");
        EXPECT_EQ(back.m_ppBloom[11].Get(0), -7);
        // Time 300 is halfway through the ramp from 50 to 80, so this also checks the start time
        // and duration.
        EXPECT_EQ(back.m_FogStart.Get(300), scene.m_FogStart.Get(300));
        // Fill set this to 4 and m_CubemapParam to 777; neither value survives the round trip.
        EXPECT_EQ(back.m_SkyboxParam1, 0);
        EXPECT_EQ(back.m_SkyboxParam2, 255);
        EXPECT_EQ(back.m_bSkyboxChanged, 1);
        EXPECT_EQ(back.m_CubemapParam, 0);
    }
}

TEST_F(SceneParamsBytes, DamagedRecordsAreRefused)
{
    ZOK::g_nSaveVersion = 4;
    SceneParams scene;
    Fill(scene);
    ZOKTest::Bytes bytes = ZOKTest::WriteBytes([&](ZUB::IPersistStream* p) { return scene.Persist(p); });
    // Cut short anywhere: a stream error.
    for (size_t nCut : {size_t(0), size_t(500), bytes.size() - 1}) {
        ZOKTest::Bytes cut(bytes.begin(), bytes.begin() + nCut);
        SceneParams back(SceneParams::kBlank);
        EXPECT_NE(ZOKTest::ReadBytes(cut, [&](ZUB::IPersistStream* p) { return back.Persist(p); }), nullptr) << nCut;
    }
    // A skybox name longer than the stream: refused before any allocation.
    const size_t nSkyboxAt = 976;
    ZOKTest::PutU32(bytes, nSkyboxAt, 0xFFFFFFF0u);
    SceneParams back(SceneParams::kBlank);
    // Errors are returned as category text, with null for success.
    EXPECT_STREQ(ZOKTest::ReadBytes(bytes, [&](ZUB::IPersistStream* p) { return back.Persist(p); }), "Persist Error");
}

} // namespace
