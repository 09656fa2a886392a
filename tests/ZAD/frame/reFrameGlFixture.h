// The OpenGL frame tests' fixture: an engine on a 64 x 64 window over a
// temporary root holding the effects a test names, with a dark sky, no fog,
// a world set, the camera at the origin looking along +y, a frame pass that
// queues the test's objects and the back buffer read at each frame's end.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "tests/ZAD/device/reTestDevice.h"
#include "tests/ZAD/frame/reFrameGlTestUtil.h"
#include "tests/ZAD/scene/reQueueTestUtil.h"
#include "tests/ZUB/fs/fsTestUtil.h"

namespace zadtest {

class FrameGlTest : public testing::Test {
protected:
    // Files written and options set before this call are in place when the
    // engine starts; false when no OpenGL device can be made.
    bool StartEngine(std::initializer_list<const char*> effects, ZAD::IFramePass* pPass)
    {
        queuetest::ResetQueueOptions();
        MountRoot(m_Tmp.Path() + "/");
        ZAD::GfxSettings settings;
        settings.m_Kind = gfx::BackendKind::Gl;
        ZAD::SetGfxSettings(settings);
        const std::string shaders = std::string(VELLORA_DATA_DIR) + "/../Src/GameData/shaders/ZAD/";
        for (const char* szEffect : effects)
            m_Tmp.Write(std::string("shaders/ZAD/") + szEffect, ReadText(shaders + szEffect));
        m_pEngine = StartFrameEngine();
        if (!m_pEngine)
            return false;
        ZAD::RenderState* rs = m_pEngine->GetRenderState();
        // Sky light and background dark grey.
        rs->SetColor(ZAD::kVecSkyColor, 0xFF202020u);
        rs->SetClearColor(0xFF202020u);
        rs->SetVector(ZAD::kVecFogCoef, gfx::Vec4{0, 0, 0, 0});
        m_pEngine->SetWorld(&m_nMap, &m_nTerrain);
        m_pEngine->SetGameCamera(CameraAlongY());
        m_pPass = pPass;
        ZAD::AddFramePass(ZAD::kFrameSlotCollect, m_pPass);
        ZAD::Engine::AddRenderHook(&m_Reader);
        return true;
    }
    // Takes the pass out and lets the frames go: a fixture calls this before
    // it releases the objects the frames may still hold.
    void StopFrames()
    {
        if (m_pPass)
            ZAD::RemoveFramePass(ZAD::kFrameSlotCollect, m_pPass);
        m_pPass = nullptr;
        if (m_pEngine)
            m_pEngine->ClearFrames();
    }
    void TearDown() override
    {
        StopFrames();
        m_pEngine.reset();
        queuetest::ResetQueueOptions();
        ZAD::SetGfxSettings(ZAD::GfxSettings());
        ZUB::FS::Shutdown();
    }
    // The picture's colour at (x, y), without alpha.
    uint32_t At(int x, int y) const { return m_Reader.m_Pixels[size_t(y) * 64 + size_t(x)] & 0x00FFFFFFu; }

    ZUBTest::TempFolder m_Tmp;
    std::unique_ptr<ZAD::Engine> m_pEngine;
    int m_nMap = 0, m_nTerrain = 0;
    FrameEndReader m_Reader;

private:
    ZAD::IFramePass* m_pPass = nullptr;
};

} // namespace zadtest
