// Effect sources for the effect layer's tests: an in-memory include
// handler that records its calls, and the example effect with its header.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Platform/Gfx/Fx/gfxFx.h"

namespace fxtest {

class MemoryIncludes : public gfx::fx::IncludeHandler {
public:
    // Keyed by the name exactly as the include directive spells it; no path is resolved.
    std::map<std::string, std::string> m_Files;
    std::vector<std::string> m_Calls; // "open NAME" and "close"

    // The call is recorded before the lookup, so a failed open is logged as well. On failure both
    // output strings are left untouched.
    bool Open(const std::string& name, std::string& text, std::string& shown) override
    {
        m_Calls.push_back("open " + name);
        auto it = m_Files.find(name);
        if (it == m_Files.end())
            return false;
        text = it->second;
        // This is the name that messages carry, as in common.fh(3).
        shown = name;
        return true;
    }
    void Close() override { m_Calls.push_back("close"); }
};

// Neither shader of the example calls Passthrough, but the include still has to be found for the
// example to build.
inline const char* const kCommonHeader = "glsl common {\n"
                                         "    vec4 Passthrough(vec4 v) { return v; }\n"
                                         "}\n";

// Two macros reshape the effect: MAX_INST adds the World array, and RT_SHADOWMAP changes the
// fragment shader to write depth and removes the Glow pass. The tests rely on the parameter
// defaults and on Solid coming before Glow.
inline const char* const kExampleEffect = R"(#include "common.fh"
param mat4 WorldViewProjection : WORLDVIEWPROJECTION;
#ifdef MAX_INST
param mat4 World[MAX_INST];
#endif
param vec4 DiffuseRemap = {0, 0, 1, 1};
param int  InstancesSupported = 1;
param int  ZFunc = 4;
param texture2D DiffuseMap <string UIName = "Diffuse";>;
sampler DiffuseSampler : sampler2D { Texture = DiffuseMap;
    MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; }
glsl vertex VS (in vec4 pos : POSITION0, in vec2 uv : TEXCOORD0) {
    out vec2 vUV;
    void main() {
        gl_Position = WorldViewProjection * pos;
        vUV = uv * DiffuseRemap.zw + DiffuseRemap.xy;
    }
}
glsl fragment PS (out vec4 color : COLOR0) {
    in vec2 vUV;
    void main() {
#ifdef RT_SHADOWMAP
        color = vec4(gl_FragCoord.z);
#else
        color = texture(DiffuseSampler, vUV);
#endif
    }
}
technique Main {
    pass Solid { VertexProgram = VS; FragmentProgram = PS; ZEnable = true;
                 ZFunc = param(ZFunc); CullMode = CCW; }
#ifndef RT_SHADOWMAP
    pass Glow  { VertexProgram = VS; FragmentProgram = PS; AlphaBlendEnable = true;
                 SrcBlend = One; DestBlend = One; ZWriteEnable = false; }
#endif
}
)";

// Returned by value, so each caller gets a handler with an empty call record and may add files to
// it.
inline MemoryIncludes ExampleIncludes()
{
    MemoryIncludes inc;
    inc.m_Files["common.fh"] = kCommonHeader;
    return inc;
}

} // namespace fxtest
