// Particle tests: a manager over a temporary folder, a seeded global
// generator, and builders for ".par.xml" text.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ZAD/particles/parBehaviors.h"
#include "ZAD/particles/parManager.h"
#include "ZUB/core/crRandom.h"
#include "ZUB/fs/fsNative.h"
#include "ZUB/fs/fsTranslate.h"
#include "tests/ZUB/fs/fsTestUtil.h"
#include "tests/ZAD/device/reTestDevice.h"

namespace partest {

// One behaviour element: type and its setting elements.
inline std::string Beh(const std::string& type, const std::string& settings)
{
    return "<my:behavior my:type=\"" + type + "\">" + settings + "</my:behavior>";
}
inline std::string System(const std::string& behaviors)
{
    return "<?xml version=\"1.0\"?><my:particle-system xmlns:my=\"x\">" + behaviors + "</my:particle-system>";
}
inline std::string Value(const std::string& name, const std::string& v)
{
    return "<my:" + name + " my:value=\"" + v + "\"/>";
}
inline std::string MinMax(const std::string& name, const std::string& lo, const std::string& hi)
{
    return "<my:" + name + " my:min=\"" + lo + "\" my:max=\"" + hi + "\"/>";
}
inline std::string Xyz(const std::string& name, float x, float y, float z)
{
    return "<my:" + name + " my:x=\"" + std::to_string(x) + "\" my:y=\"" + std::to_string(y) + "\" my:z=\"" +
           std::to_string(z) + "\"/>";
}
// An emitter of endless particles in bin a.
inline std::string Emitter(const std::string& perSec, const std::string& extra = "")
{
    return Beh("emitter", Value("bins", "a") + Value("max-live-count", "100000") + Value("parts-per-sec", perSec) +
                                   MinMax("size", "1", "1") + MinMax("alpha", "255", "255") + extra);
}

class ParticleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pRandom.reset(ZUB::CreateRandomGenerator());
        ZUB::g_pRandom = m_pRandom.get();
        zadtest::MountRoot(m_Tmp.Path() + "/");
        ZAD::Particles::InitManager();
    }
    void TearDown() override
    {
        ZAD::Particles::DestroyManager();
        ZUB::FS::Shutdown();
        ZUB::g_pRandom = nullptr;
    }
    // A template read from text.
    std::unique_ptr<ZAD::Particles::RenderObj> Load(const std::string& text, const char* szPath = "Particles/t.par.xml")
    {
        return std::unique_ptr<ZAD::Particles::RenderObj>(ZAD::Particles::g_pManager->LoadFile(szPath, &text));
    }
    // A positioned clone (identity transform, camera at the origin).
    static std::unique_ptr<ZAD::Particles::RenderObj> Live(ZAD::Particles::RenderObj& templ)
    {
        std::unique_ptr<ZAD::Particles::RenderObj> p(static_cast<ZAD::Particles::RenderObj*>(templ.Clone()));
        p->SetTransform(ZAD::Particles::Mat4{}, ZAD::Particles::Mat4{});
        return p;
    }

    ZUBTest::TempFolder m_Tmp;
    std::unique_ptr<ZUB::IRandomGenerator> m_pRandom;
};

} // namespace partest
