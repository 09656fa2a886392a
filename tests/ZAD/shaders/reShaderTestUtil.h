// Shared fixtures of the shader, shader cache, material and binding tests:
// a file-system root over a temporary folder, a recording device for the
// shader module, and a catcher of log lines.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZAD/shaders/reShader.h"
#include "ZAD/shaders/reShaderCache.h"
#include "ZUB/fs/fsNative.h"
#include "ZUB/fs/fsTranslate.h"
#include "tests/Platform/Gfx/gfxTestUtil.h"
#include "tests/ZUB/fs/fsTestUtil.h"
#include "tests/ZAD/device/reTestDevice.h"

namespace ZADTest {

// A shader cache that builds nothing: tests derive from it and record what
// they look at.
class NullShaderCache : public ZAD::IShaderCache {
public:
    void GetShader(ZUB::RCPtr<ZAD::Shader>& out, const char*, const ZAD::ShaderDefines&, bool) override
    {
        out = nullptr;
    }
    void GetShaderByName(ZUB::RCPtr<ZAD::Shader>&, const char*) override {}
    bool UpdateGPUClass() override { return false; }
    void GetDefaultShader(ZUB::InternedStr&) override {}
    void SetDefaultShader(const ZUB::InternedStr&) override {}
    ZUB::ErrorCategory ScanShaderHeaders() override { return nullptr; }
    void Clear() override {}
    void ReloadAll() override {}
    ZUB::ErrorCategory Precompile(const char*) override { return nullptr; }
    ZUB::IProgressiveLoad* CreatePrecacheLoader() override { return nullptr; }
    int GetCompileCount() const override { return 0; }
    int GetPackLoadCount() const override { return 0; }
    std::string GetPackName() const override { return ""; }
};

// Collects the lines of the named channels while it lives.
class LogCatcher {
public:
    explicit LogCatcher(std::vector<ZUB::DebugCategory*> channels) : m_Channels(std::move(channels))
    {
        s_pActive = this;
        for (ZUB::DebugCategory* c : m_Channels) {
            m_Saved.push_back(c->m_nFlags);
            c->m_nFlags |= ZUB::DebugCategory::kEchoConsole;
        }
        ZUB::Debug::SetEchoHook([](const char* szText, bool) {
            if (s_pActive)
                s_pActive->m_Lines.push_back(szText);
        });
    }
    ~LogCatcher()
    {
        ZUB::Debug::SetEchoHook(nullptr);
        for (size_t i = 0; i < m_Channels.size(); ++i)
            m_Channels[i]->m_nFlags = m_Saved[i];
        s_pActive = nullptr;
    }
    bool Has(const std::string& text) const
    {
        for (const std::string& l : m_Lines)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::string All() const
    {
        std::string s;
        for (const std::string& l : m_Lines)
            s += l;
        return s;
    }
    std::vector<std::string> m_Lines;

private:
    inline static LogCatcher* s_pActive = nullptr;
    std::vector<ZUB::DebugCategory*> m_Channels;
    std::vector<uint32_t> m_Saved;
};

// A root over a temporary folder and a recording device for shaders.
class ShaderFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        zadtest::MountRoot(m_Tmp.Path() + "/");
        m_Device = gfxtest::MakeNullDevice(64, 64, false);
        ZAD::Shader::InitModule(m_Device.m_pDevice.get());
    }
    void TearDown() override
    {
        ZAD::Shader::InitModule(nullptr);
        ZUB::FS::Shutdown();
    }

    ZUBTest::TempFolder m_Tmp;
    gfxtest::TestDevice m_Device;
};

// A small effect: one pass, the parameters given before it.
inline std::string SmallEffect(const std::string& params = "", const std::string& passStates = "")
{
    return params +
           "\nparam mat4 WorldViewProjection;\n"
           "glsl vertex VS (in vec4 pos : POSITION0) { void main() { gl_Position = WorldViewProjection * pos; } }\n"
           "glsl fragment PS (out vec4 c : COLOR0) { void main() { c = vec4(1.0); } }\n"
           "technique T { pass P { VertexProgram = VS; FragmentProgram = PS; " +
           passStates + "} }\n";
}

inline const char* const kErrorShaderText =
    "param mat4 WorldViewProjection;\n"
    "glsl vertex VS (in vec4 pos : POSITION0) { void main() { gl_Position = WorldViewProjection * pos; } }\n"
    "glsl fragment PS (out vec4 c : COLOR0) { void main() { c = vec4(1, 0, 1, 1); } }\n"
    "technique Error { pass P0 { VertexProgram = VS; FragmentProgram = PS; } }\n";

} // namespace ZADTest
