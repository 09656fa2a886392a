// The appearance methods of g_CObjectFuncs from Lua.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geRenderObj.h"
#include "luaObjectCallTestUtil.h"

namespace {

using ZUB::Point;

// The least that can serve as a render object: RenderRequests needs one to be present but draws
// nothing.
class NullRenderObj : public ZOK::IRenderObj {
public:
    void GetSpotTransform(int, ZUB::Point& out, int) override { out = ZUB::Point(0, 0, 0); }
};

// Records the high-resolution texture requests.
class RecordingRenderer : public ZOK::IObjectRenderer {
public:
    // The interface needs these two as well, but no test here looks at them, so they record
    // nothing.
    void PrecacheObject(ZOK::GameObject*, bool, bool) override {}
    void ForgetObject(ZOK::GameObject*) override {}
    void ForceHiResTextures(ZOK::GameObject* pObject, bool bOn) override { m_Calls.emplace_back(pObject, bOn); }
    // Keeps the requests in the order they came, so a test can tell on followed by off from the
    // reverse. The pointers are only compared.
    std::vector<std::pair<ZOK::GameObject*, bool>> m_Calls;
};

class ObjectAppearance : public ZOKTest::ObjectCallTest {
protected:
    // Building gets an entity with a spot because OwnOpacityLeavesTheParentOut attaches a unit to
    // a tower. The class table is reloaded after the script, so that the assignment is in place
    // before a test binds its objects.
    void SetUp() override
    {
        ObjectCallTest::SetUp();
        WriteEntity("Tower", R"(<entity><state id="idle"><attach name="Door"/></state></entity>)");
        LoadFolders();
        RunScript(R"(
            game.g_Classes.Building.entity = "Tower"
            o = g_CObjectFuncs
        )");
        ZOK::ReloadClassTable();
        SetTime(1000);
    }
    // The renderer is a local variable of its test and is gone by now. Clearing the global before
    // the base class cleans up keeps that work from reaching a dead object, even if the test ended
    // early.
    void TearDown() override
    {
        ZOK::g_pObjectRenderer = nullptr;
        ObjectCallTest::TearDown();
    }
};

// Opacity is held between 0 and 100, so 150 gives 100 and -5 gives 0. The setting back to 100
// matters: a fade starts from the current value, and from 0 to 0 there would be nothing to see.
TEST_F(ObjectAppearance, OpacityIsLimitedAndFades)
{
    Bind("obj", "Unit", Point(1000, 1000));
    CheckCalls({
        {"o.GetOpacity(obj)", "{100}", ""},
        {"o.SetOpacity(obj, 150)", "{}", ""},
        {"o.GetOpacity(obj)", "{100}", ""},
        {"o.SetOpacity(obj, -5)", "{}", ""},
        {"o.GetOpacity(obj)", "{0}", ""},
        {"o.SetOpacity(obj, 100)", "{}", ""},
        {"o.SetOpacity(obj, 0, 1000)", "{}", ""},
    });
    // The fade runs from 1000 to 2000, so half of it is done here: 100 - 100 * 500 / 1000 = 50.
    SetTime(1500);
    CheckCalls({{"o.GetOpacity(obj)", "{50}", ""}});
    SetTime(2000);
    CheckCalls({{"o.GetOpacity(obj)", "{0}", ""}});
    // A negative fade time changes at once.
    CheckCalls({{"o.SetOpacity(obj, 80, -100)", "{}", ""}, {"o.GetOpacity(obj)", "{80}", ""}});
}

// GetOpacity gives the object's own value, still 100 for the flag. GetVisualOpacity takes the
// tower's 50 into account as well, which makes 50 for the flag.
TEST_F(ObjectAppearance, OwnOpacityLeavesTheParentOut)
{
    ZOK::GameObject* pTower = Bind("tower", "Building", Point(3000, 3000));
    ZOK::GameObject* pFlag = Bind("flag", "Unit", Point(1000, 1000));
    pTower->Attach(pFlag, 0);
    RunScript("o.SetOpacity(tower, 50)");
    RunScript("assert(o.GetOpacity(flag) == 100)");
    EXPECT_EQ(pFlag->GetVisualOpacity(pFlag->GetTime()), 50) << "drawn at half";
}

TEST_F(ObjectAppearance, ColourModifierFades)
{
    ZOK::GameObject* pObject = Bind("obj", "Unit", Point(1000, 1000));
    // An opacity other than 100 is set first, so that a colour change which overwrote it would be
    // noticed.
    RunScript("o.SetOpacity(obj, 70)");
    // Each colour is one byte and 100 is neutral, which is 0x64; 6579300 is 0x646464 in decimal.
    // The script value has an upper byte of 0 here and leaves the opacity out.
    CheckCalls({
        {"o.GetColorModifier(obj)", "{0x646464}", ""},
        {"o.SetColorModifier(obj, 0)", "{}", ""},
        {"o.SetColorModifier(obj, 0x646464)", "{}", ""},
        {"o.GetColorModifier(obj)", "{6579300}", "" /* neutral at once */},
        {"o.GetOpacity(obj)", "{70}", "" /* the opacity stays */},
        {"o.SetColorModifier(obj, 0, 1000)", "{}", ""},
    });
    SetTime(1500);
    // Half way from 100 to 0 in each colour; the upper byte marks a fade.
    CheckCalls({{"o.GetColorModifier(obj)", "{0xFF323232}", ""}, {"o.GetOpacity(obj)", "{70}", ""}});
    // In the object's own value the upper byte holds the opacity, 70. The script sees 0xFF there
    // during a fade, so the two values can't be compared whole.
    EXPECT_EQ(pObject->GetColorModifier() >> 24, 70u);
}

// The modulation is stored in one byte and wraps instead of being limited as opacity is: 300
// becomes 300 - 256 = 44, and -1 becomes 255. An object whose colour was never set reads -1.
TEST_F(ObjectAppearance, StoredLooks)
{
    ZOK::GameObject* pObject = Bind("obj", "Unit", Point(1000, 1000));
    ZOK::GameObject* pSmoke = Bind("smoke", "Tree", Point(2000, 1000));
    pSmoke->SetParticles(ZUB::InternedStr("fx/smoke"));
    CheckCalls({
        {"o.GetColor(obj)", "{-1}", ""},
        {"o.SetColor(obj, 0x123456)", "{}", ""},
        {"o.GetColor(obj)", "{0x123456}", ""},
        {"o.GetSIModulation(obj)", "{100}", ""},
        {"o.SetSIModulation(obj, 300)", "{}", ""},
        {"o.GetSIModulation(obj)", "{44}", ""},
        {"o.SetSIModulation(obj, -1)", "{}", ""},
        {"o.GetSIModulation(obj)", "{255}", ""},
        {"o.GetMaterialID(obj)", "{''}", ""},
        {"o.SetMaterialID(obj, 'stone')", "{}", ""},
        {"o.GetMaterialID(obj)", "{'stone'}", ""},
        {"o.GetParticlesName(obj)", "{''}", ""},
        {"o.GetParticlesName(smoke)", "{'fx/smoke'}", ""},
        {"o.GetMirrored(obj)", "{false}", ""},
        {"o.SetMirrored(obj, true)", "{}", ""},
        {"o.GetMirrored(obj)", "{true}", ""},
    });
    EXPECT_EQ(pObject->GetMaterialID(), ZUB::InternedStr("stone"));
}

TEST_F(ObjectAppearance, RenderRequests)
{
    ZOK::GameObject* pObject = Bind("obj", "Unit", Point(1000, 1000));
    // At this point the object has no render object and the test has set no renderer, so both
    // calls have to pass without effect.
    RunScript("o.DestroyRenderObj(obj) o.ForceHiResTextures(obj, true)");
    EXPECT_EQ(pObject->GetFlags() & ZOK::kGofWantsRenderObj, 0u) << "no render object: nothing to rebuild";
    // With a render object present, DestroyRenderObj also marks the object as wanting one, so it
    // is a request to rebuild and not just a removal.
    pObject->SetRenderObj(new NullRenderObj());
    RunScript("o.DestroyRenderObj(obj)");
    EXPECT_NE(pObject->GetFlags() & ZOK::kGofWantsRenderObj, 0u);
    RecordingRenderer renderer;
    ZOK::g_pObjectRenderer = &renderer;
    RunScript("o.ForceHiResTextures(obj, true) o.ForceHiResTextures(obj, false)");
    const std::vector<std::pair<ZOK::GameObject*, bool>> expected = {{pObject, true}, {pObject, false}};
    EXPECT_EQ(renderer.m_Calls, expected);
    // The renderer goes out of scope at the end of this test, so the global must let go of it
    // first.
    ZOK::g_pObjectRenderer = nullptr;
}

// Values are not converted: the string '10' is refused as a fade time, 5 as a material name and 1
// as a boolean. GetMaterialID fails with false and GetParticlesName with no result at all, while
// both give a string for a valid object.
TEST_F(ObjectAppearance, BadCallsGiveTheFixedResults)
{
    Bind("obj", "Unit", Point(1000, 1000));
    const char* szObject = "arg 1 - 'luaGameObject' expected, got 'number'";
    CheckCalls({
        {"o.GetColor(5)", "{0}", szObject},
        {"o.SetColor(obj)", "{}", "Invalid number of arguments - 2 expected, got 1"},
        {"o.GetOpacity(obj, 1)", "{0}", "Invalid number of arguments - 1 expected, got 2"},
        {"o.SetOpacity(obj)", "{}", "Invalid number of arguments - 3 expected, got 1"},
        {"o.SetOpacity(obj, 50, '10')", "{}", "arg 3 - 'number' expected, got 'string'"},
        {"o.GetSIModulation()", "{0}", "Invalid number of arguments - 1 expected, got 0"},
        {"o.SetSIModulation(obj, true)", "{}", "arg 2 - 'number' expected, got 'boolean'"},
        {"o.GetColorModifier(5)", "{0}", szObject},
        {"o.SetColorModifier(obj, 1, 2, 3)", "{}", "Invalid number of arguments - 3 expected, got 4"},
        {"o.GetMaterialID(5)", "{false}", szObject},
        {"o.SetMaterialID(obj, 5)", "{}", "arg 2 - 'string' expected, got 'number'"},
        {"o.GetParticlesName(5)", "{}", szObject},
        {"o.GetMirrored(5)", "{false}", szObject},
        {"o.DestroyRenderObj(obj, 1)", "{}", "Invalid number of arguments - 1 expected, got 2"},
        {"o.ForceHiResTextures(obj, 1)", "{}", "arg 2 - 'boolean' expected, got 'number'"},
    });
    // One refused SetOpacity call had a valid 50 before its bad fade time. The opacity is still
    // 100, so the arguments are all checked before any is applied.
    RunScript("assert(o.GetColor(obj) == -1 and o.GetOpacity(obj) == 100, 'nothing changed')");
}

} // namespace
