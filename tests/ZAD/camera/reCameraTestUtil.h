// Camera tests: injected key, button and cursor states instead of the
// terminal's, and a realm of given size and heights instead of the world's.
#pragma once

#include <functional>
#include <set>

#include "ZAD/camera/reFrameController.h"

namespace zadtest {

// Feeds the camera code scripted input and a scripted realm. Each class registers itself in its
// constructor and sets the registration back to null in its destructor, so an object has to stay
// alive for as long as the camera calls under test need it, and two of one kind should not
// overlap. Tests write the public fields directly, and the next query answers from the new values.
class FakeInput : public ZAD::CameraInput {
public:
    FakeInput() { ZAD::SetCameraInput(this); }
    ~FakeInput() override { ZAD::SetCameraInput(nullptr); }
    bool IsWindowActive() override { return m_bActive; }
    bool IsKeyDown(int nKey) override { return m_Keys.count(nKey) != 0; }
    bool IsButtonDown(int nButton) override { return m_Buttons.count(nButton) != 0; }
    void GetCursorNormalized(float& fX, float& fY) override
    {
        // Pixels become -1 to 1 over the view: with a width of 800, x = 0 gives -1, 400 gives 0
        // and 800 gives 1. The view size must not be zero.
        fX = m_nCursorX / (m_nWidth * 0.5f) - 1.0f;
        fY = m_nCursorY / (m_nHeight * 0.5f) - 1.0f;
    }
    void GetCursor(int& nX, int& nY) override
    {
        nX = m_nCursorX;
        nY = m_nCursorY;
    }
    void SetCursor(int nX, int nY) override
    {
        m_nCursorX = nX;
        m_nCursorY = nY;
    }
    void ShowCursor(bool bShow) override { m_bCursorShown = bShow; }
    void GetViewSize(int& nWidth, int& nHeight) override
    {
        nWidth = m_nWidth;
        nHeight = m_nHeight;
    }
    bool HasScriptKeyboardFocus() override { return m_bFocus; }
    bool IsEditorActive() override { return m_bEditor; }
    ZUB::IXInput* GetPads() override { return nullptr; }

    std::set<int> m_Keys;
    std::set<int> m_Buttons;
    int m_nWidth = 800;
    int m_nHeight = 600;
    int m_nCursorX = 400;
    int m_nCursorY = 300;
    bool m_bActive = true;
    bool m_bFocus = false;
    bool m_bEditor = false;
    bool m_bCursorShown = true;
};

// A realm of w x h game units; terrain and ground heights from functions
// (0 when not given).
class FakeGround : public ZAD::CameraGround {
public:
    FakeGround(int nWidth, int nHeight) : m_nWidth(nWidth), m_nHeight(nHeight) { ZAD::SetCameraGround(this); }
    ~FakeGround() override { ZAD::SetCameraGround(nullptr); }
    bool HasTerrain() override { return true; }
    int GetWorldWidth() override { return m_nWidth; }
    int GetWorldHeight() override { return m_nHeight; }
    int GetTerrainHeightAt(const ZUB::Point& p) override { return m_Terrain ? m_Terrain(p.x, p.y) : 0; }
    // Falls back to the terrain height, so a test that sets only m_Terrain gets the same height
    // from both queries.
    int GetGroundAt(const ZUB::Point& p) override { return m_Ground ? m_Ground(p.x, p.y) : GetTerrainHeightAt(p); }

    int m_nWidth;
    int m_nHeight;
    std::function<int(int, int)> m_Terrain;
    std::function<int(int, int)> m_Ground;
};

} // namespace zadtest
