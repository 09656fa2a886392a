// Reloading a texture remakes the interface's commands when the interface
// draws that texture (its image table holds the path, any case), and only
// then.
#include <gtest/gtest.h>

#include "ZAD/frame/reReloadLua.h"
#include "tests/ZAD/ui/uiTestUtil.h"

namespace {

using namespace ZAD;

class CountingRenderer : public IUILRenderer {
public:
    explicit CountingRenderer(int* pCount) : m_pCount(pCount) {}
    void Render() override { ++*m_pCount; }
    int* m_pCount;
};

class ReloadTexture : public uitest::UILFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Start());
        m_Tmp.Write("ui/button.png", uitest::Png(8, 8, 0xFF808080));
        ASSERT_GE(UIL::GetImageID("UI/Button.png"), 0);
        UIL::RegisterRenderer(-1, new CountingRenderer(&m_nRebuilds));
    }
    // Runs the next frame's update; true when the interface was rebuilt.
    bool Rebuilt()
    {
        const int n = m_nRebuilds;
        NextFrame();
        UIL::Update();
        return m_nRebuilds != n;
    }
    int m_nRebuilds = 0;
};

TEST_F(ReloadTexture, MarksTheInterfaceOnlyWhenItUsesTheTexture)
{
    struct Case {
        const char* m_szPath;
        bool m_bRebuilt;
    };
    for (const Case& c : {Case{"ui/button.png", true}, Case{"UI/BUTTON.PNG", true}, Case{"ui/other.png", false},
                          Case{"textures/ground.dds", false}}) {
        SCOPED_TRACE(c.m_szPath);
        UIL::Invalidate();
        Rebuilt();
        EXPECT_FALSE(Rebuilt());
        // No texture of the manager goes by the path: nothing is released.
        EXPECT_FALSE(ReloadTextureFile(c.m_szPath));
        EXPECT_EQ(Rebuilt(), c.m_bRebuilt);
    }
}

} // namespace
