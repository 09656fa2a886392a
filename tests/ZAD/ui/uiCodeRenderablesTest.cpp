// Code renderables: the factory's choice of kind by the object's script
// classes, the module list, the progress bar's fade with distance, text
// lines, and a mesh's points taken from its object.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

#include "ZAD/ui/uiCodeRenderables.h"
#include "ZOK/lua/luaClasses.h"
#include "tests/ZOK/objects/geObjectTestUtil.h"

namespace {

using namespace ZAD;

// Kind-of answers from a fixed table of class -> bases.
class TableClasses final : public ZOK::IClassManager {
public:
    std::map<std::string, std::set<std::string>> m_Bases;
    bool IsKindOf(const ZUB::InternedStr* c, const ZUB::InternedStr* b) override
    {
        const std::string cls = c->c_str(), base = b->c_str();
        auto it = m_Bases.find(cls);
        return cls == base || (it != m_Bases.end() && it->second.count(base) != 0);
    }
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
    const size_t nBefore = ICodeRenderable::Count();
    auto make = [&](const char* szClass) {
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
    const struct {
        float fDistance;
        float fFade; // negative: not drawn
    } kCases[] = {{150, (40000.0f - 22500.0f) / 30000.0f}, {200, 0.0f}, {201, -1.0f}, {50, 1.0f}, {100, 1.0f}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.fDistance);
        EXPECT_NEAR(ProgressBarFade(c.fDistance * c.fDistance, 100.0f), c.fFade, 1e-4f);
    }
    EXPECT_NEAR(ProgressBarFade(150.0f * 150.0f, 100.0f), 0.583f, 0.001f);
    // Text lines: an empty line between two is measured as a blank.
    EXPECT_EQ(SplitTextLines("one\n\ntwo"), (std::vector<std::string>{"one", " ", "two"}));
    EXPECT_EQ(SplitTextLines(""), (std::vector<std::string>{" "}));
}

} // namespace
