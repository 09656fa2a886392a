// Code renderables: the factory's choice of kind by the object's script
// classes, the module list, the progress bar's fade with distance, text
// lines, and a mesh's points taken from its object.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

#include "ZAD/ui/uiCodeRenderables.h"
#include "Platform/Gfx/gfxDevice.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/ui/uiDebugDraw.h"
#include "ZOK/lua/luaClasses.h"
#include "ZOK/lua/luaPoint.h"
#include "ZOK/objects/luaGameObject.h"
#include "tests/ZAD/device/reTestDevice.h"
#include "tests/ZOK/objects/geObjectTestUtil.h"

namespace {

using namespace ZAD;

// Kind-of answers from a fixed table of class -> bases.
class TableClasses final : public ZOK::IClassManager {
public:
    // The lookup goes one level deep: a class's set has to name each base it should answer for,
    // because the bases of a base are not followed.
    std::map<std::string, std::set<std::string>> m_Bases;
    // Matches when both names are equal or the base is in the class's own set. A class absent from
    // the table is therefore a kind of itself and of nothing else.
    bool IsKindOf(const ZUB::InternedStr* c, const ZUB::InternedStr* b) override
    {
        const std::string cls = c->c_str(), base = b->c_str();
        auto it = m_Bases.find(cls);
        return cls == base || (it != m_Bases.end() && it->second.count(base) != 0);
    }
    // From here on the overrides ignore the table: the relation queries say no, the list and
    // enumeration calls leave their arguments untouched, and IsClass accepts any name.
    bool IsKindOfAny(const ZUB::InternedStr*, const ZOK::ClassList&) override { return false; }
    bool InheritsFrom(const ZUB::InternedStr*, const ZUB::InternedStr*) override { return false; }
    bool InheritsFromAny(const ZUB::InternedStr*, const ZOK::ClassList&) override { return false; }
    void GetParents(const ZUB::InternedStr*, ZOK::ClassList&) override {}
    void GetChildren(const ZUB::InternedStr*, ZOK::ClassList&) override {}
    void GetAncestors(const ZUB::InternedStr*, ZOK::ClassList&) override {}
    void GetDescendants(const ZUB::InternedStr*, ZOK::ClassList&) override {}
    bool IsClass(const ZUB::InternedStr*) override { return true; }
    bool HasDescendants(const ZUB::InternedStr*) override { return false; }
    void EnumClasses(ZOK::IClassEnum*) override {}
    void EnumDescendants(const ZUB::InternedStr*, ZOK::IClassEnum*) override {}
};

class CodeRenderables : public ZOKTest::ObjectTest {
protected:
    void SetUp() override
    {
        ZOKTest::ObjectTest::SetUp();
        // "Bar" and "Outline" carry two bases so that the factory has to choose between two
        // matches. The bases sit in a std::set, which sorts them, so the order written here has no
        // influence on that choice.
        m_Classes.m_Bases = {{"Marker", {"Sphere"}},
                             {"Ring", {"Circle"}},
                             {"Bar", {"Sphere", "ProgressBar"}},
                             {"Outline", {"TerrainRect", "Mesh"}},
                             {"Lines", {"Mesh"}},
                             {"Label", {"Text"}},
                             {"Arrows", {"Orientation"}},
                             {"Area", {"AreaCylinder"}},
                             {"Plain", {}}};
        for (const auto& [name, bases] : m_Classes.m_Bases)
            ZOKTest::DefineClass(name.c_str(), ZOK::cfCodeRenderable);
        // Saved before the replacement so TearDown can put it back. The global points into this
        // fixture while a test runs and would dangle once the fixture is destroyed.
        m_pPrevious = ZOK::g_pStaticClassManager;
        ZOK::SetStaticClassManager(&m_Classes);
    }
    void TearDown() override
    {
        ZOK::SetStaticClassManager(m_pPrevious);
        ZOKTest::ObjectTest::TearDown();
    }

    TableClasses m_Classes;
    ZOK::IClassManager* m_pPrevious = nullptr;
};

TEST_F(CodeRenderables, TheLastBaseThatMatchesChoosesTheKind)
{
    // Counts are compared with this starting value, since the list is shared and may already hold
    // entries.
    const size_t nBefore = ICodeRenderable::Count();
    auto make = [&](const char* szClass) {
        // The unique_ptr owns the renderable only; the game object from Make is not freed through
        // it.
        return std::unique_ptr<ICodeRenderable>(ICodeRenderable::CreateForObject(Make(szClass, ZUB::Point(100, 100, 0))));
    };
    auto bar = make("Bar");
    EXPECT_NE(dynamic_cast<ProgressBarCR*>(bar.get()), nullptr);
    auto outline = make("Outline");
    EXPECT_NE(dynamic_cast<TerrainRectCR*>(outline.get()), nullptr);
    auto lines = make("Lines");
    EXPECT_NE(dynamic_cast<MeshCR*>(lines.get()), nullptr);
    EXPECT_EQ(dynamic_cast<TerrainRectCR*>(lines.get()), nullptr);
    auto ring = make("Ring");
    EXPECT_NE(dynamic_cast<CircleCR*>(ring.get()), nullptr);
    auto marker = make("Marker");
    EXPECT_NE(dynamic_cast<SphereCR*>(marker.get()), nullptr);
    EXPECT_EQ(dynamic_cast<CircleCR*>(marker.get()), nullptr);
    auto label = make("Label");
    EXPECT_NE(dynamic_cast<TextCR*>(label.get()), nullptr);
    auto arrows = make("Arrows");
    EXPECT_NE(dynamic_cast<OrientationCR*>(arrows.get()), nullptr);
    auto area = make("Area");
    EXPECT_NE(dynamic_cast<AreaCylinderCR*>(area.get()), nullptr);
    // No base matches, so the factory returns null and the list does not grow. That leaves the
    // eight kinds made above in the count.
    EXPECT_EQ(make("Plain"), nullptr);
    EXPECT_EQ(bar->m_pObject->GetClassName(), ZUB::InternedStr("Bar"));
    EXPECT_EQ(ICodeRenderable::Count(), nBefore + 8);
    // Deleting one takes it off the list.
    bar.reset();
    EXPECT_EQ(ICodeRenderable::Count(), nBefore + 7);
    // Not visible before the first update.
    EXPECT_FALSE(ring->m_bVisible);
}

TEST(CodeRenderableParts, TheProgressBarFadesBetweenOnceAndTwiceTheTextDistance)
{
    // With a text distance D of 100 the fade is (4D² - d²) / 3D², held at 1 up to D. At 150 this
    // gives (40000 - 22500) / 30000 = 0.583; at 200 it is exactly 0 and still counts as drawn,
    // while 201 gives the negative value.
    const struct {
        float fDistance;
        float fFade; // negative: not drawn
    } kCases[] = {{150, (40000.0f - 22500.0f) / 30000.0f}, {200, 0.0f}, {201, -1.0f}, {50, 1.0f}, {100, 1.0f}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.fDistance);
        // The first argument is a squared distance, the second a plain one.
        EXPECT_NEAR(ProgressBarFade(c.fDistance * c.fDistance, 100.0f), c.fFade, 1e-4f);
    }
    EXPECT_NEAR(ProgressBarFade(150.0f * 150.0f, 100.0f), 0.583f, 0.001f);
    // Text lines: an empty line between two is measured as a blank.
    EXPECT_EQ(SplitTextLines("one\n\ntwo"), (std::vector<std::string>{"one", " ", "two"}));
    // Empty text still yields one blank line, not an empty list.
    EXPECT_EQ(SplitTextLines(""), (std::vector<std::string>{" "}));
}

// A mesh's points come from its object's script twin when the script raises
// the update flag, clamped to the terrain; colours per point, the first
// for points beyond the list.
class MeshRenderables : public CodeRenderables {
protected:
    void SetUp() override
    {
        CodeRenderables::SetUp();
        ZOK::RegisterPointLua(L);
        ZOK::RegisterBoxLua(L);
        RunScript("game = game or {}");
        ZOK::RegisterLuaGameObject(L);
        // PlaceObject files each twin under its object's pointer, and twin(ptr) finds it there.
        // The metatable takes the value of g_CObjectFuncs when this chunk runs, so that global has
        // to exist by then.
        RunScript(R"(
            game.g_LuaObjRefs = {}
            local Object = { __index = g_CObjectFuncs }
            function game.PlaceObject(class, t, ptr, late)
                local o = setmetatable({ __cobject = ptr, class = class }, Object)
                game.g_LuaObjRefs[ptr] = o
                return o
            end
            function game.DoneObject(o, b) end
            function twin(ptr) return game.g_LuaObjRefs[ptr] end
        )");
        // Defined again with cfLuaObject, so that its objects get a script twin, before any test
        // makes one.
        ZOKTest::DefineClass("Lines", ZOK::cfCodeRenderable | ZOK::cfLuaObject)->m_nDefaultEnumFlags |= ZOK::efVisible;
        m_pDevice = zadtest::MakeDevice(gfx::BackendKind::Null, 64, 64);
        // A failure here also skips the test body, but TearDown still runs.
        ASSERT_NE(m_pDevice, nullptr);
        ZAD::DebugDraw::Init(ZAD::RenderDevice::GetGfxDevice());
    }
    void TearDown() override
    {
        // DebugDraw was given the device's pointer, so it shuts down while the device still
        // exists.
        ZAD::DebugDraw::Shutdown();
        m_pDevice.reset();
        zadtest::ResetOptions();
        ZAD::SetGfxSettings(ZAD::GfxSettings());
        CodeRenderables::TearDown();
    }
    std::unique_ptr<ZAD::RenderDevice> m_pDevice;
};

TEST_F(MeshRenderables, PointsAndColoursComeFromTheScriptWhenItRaisesTheFlags)
{
    ZOK::GameObject* o = Make("Lines", ZUB::Point(100, 100, 0));
    std::unique_ptr<ICodeRenderable> p(ICodeRenderable::CreateForObject(o));
    auto* pMesh = dynamic_cast<MeshCR*>(p.get());
    ASSERT_NE(pMesh, nullptr);
    // Light userdata compare by address, so this value finds the key that PlaceObject stored.
    lua_pushlightuserdata(L, o);
    lua_setglobal(L, "o");
    const int w = m_pTerrain->GetWorldWidth();
    // The first two x values lie outside the terrain, at -500 and w + 1000, and should come back
    // as 0 and w. The colour -16776961 is 0xFF0000FF read as a signed 32-bit number.
    RunScript(("local t = twin(o) t.__points = { point(-500, 10, 0), point(" + std::to_string(w + 1000) +
               ", 20, 100), point(300, 300, 0) } t.__points_update = true t.prim_type = 2 t.color = -16776961")
                  .c_str());
    pMesh->Update();
    ASSERT_EQ(pMesh->m_Points.size(), 3u);
    EXPECT_EQ(pMesh->m_Points[0].x, 0);
    EXPECT_EQ(pMesh->m_Points[1].x, w);
    EXPECT_EQ(pMesh->m_Points[1].z, 100);
    // Vertices are in renderer units, a hundredth of the point's: z 100 becomes 1.0.
    EXPECT_FLOAT_EQ(pMesh->m_Vertices[1].z, 1.0f);
    // Update lowers the flag after reading, so the script must raise it again for each new list.
    EXPECT_FALSE(o->GetLuaMemberBool("__points_update"));
    // Without a __colors list, the single "color" becomes a list of one.
    EXPECT_EQ(pMesh->m_Colors, (std::vector<uint32_t>{0xFF0000FFu}));
    EXPECT_EQ(pMesh->m_nKind, 2);
    EXPECT_TRUE(pMesh->m_bVisible);
    // A later "color" does not change the list until an update empties it.
    RunScript("twin(o).color = -1");
    pMesh->Update();
    EXPECT_EQ(pMesh->m_Colors, (std::vector<uint32_t>{0xFF0000FFu}));
    // Two colours for four points: points 2 and 3 take colour 0.
    RunScript("local t = twin(o) t.__points = { point(1, 1), point(2, 2), point(3, 3), point(4, 4) }"
              " t.__points_update = true t.__colors = { 255, 65280 } t.__colors_update = true t.prim_type = 1");
    pMesh->Update();
    EXPECT_FALSE(o->GetLuaMemberBool("__colors_update"));
    gfx::Device& d = *ZAD::RenderDevice::GetGfxDevice();
    // Switched on just before the scene, so the one draw expected below is this mesh's.
    d.recorder().SetEnabled(true);
    ZAD::RenderDevice::BeginScene();
    pMesh->Render();
    ZAD::RenderDevice::EndScene();
    const auto draws = d.recorder().Draws();
    ASSERT_EQ(draws.size(), 1u);
    // Kind 1 is a line list: four points make two separate lines.
    EXPECT_EQ(draws[0]->m_nPrimitives, 2u);
    // The words stay readable after the batch has ended. Each vertex takes four, x, y, z and
    // colour, so vertex i has its colour at 4i + 3: words 3, 7, 11 and 15.
    const uint32_t* words = ZAD::DebugDraw::GetVertexWords();
    EXPECT_EQ(words[3], 255u);
    EXPECT_EQ(words[7], 65280u);
    EXPECT_EQ(words[11], 255u);
    EXPECT_EQ(words[15], 255u);
}

} // namespace
