// What the reference programs share of the engine's mesh shading: a
// generated tiling texture with its mip levels, a depth-only
// shadow map, and the fragment work of the sample's mesh effect in its
// shadow-receiving variant (a diffuse texture read with trilinear
// filtering, the sun and the sky, the sun dimmed by one point-sampled
// lookup in the shadow map, then the loop over three point lights) with the
// sample's light values.
#pragma once

#include <epoxy/gl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "referenceMath.h"

namespace reference {

// A tiling texture of the given size with its mip levels, read with
// trilinear filtering.
inline GLuint MakeTexture(int nWidth, int nHeight, uint8_t r, uint8_t g, uint8_t b)
{
    std::vector<uint8_t> texels(size_t(nWidth * nHeight * 4));
    for (int y = 0; y < nHeight; ++y)
        for (int x = 0; x < nWidth; ++x) {
            uint8_t* p = &texels[size_t((y * nWidth + x) * 4)];
            const int k = ((x * 7 + y * 13) ^ (x * y)) & 31;
            p[0] = uint8_t(std::min(255, r + k)), p[1] = uint8_t(std::min(255, g + k)),
            p[2] = uint8_t(std::min(255, b + k)), p[3] = 255;
        }
    GLuint n = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &n);
    int nLevels = 1;
    while ((std::max(nWidth, nHeight) >> nLevels) > 0)
        ++nLevels;
    glTextureStorage2D(n, nLevels, GL_RGBA8, nWidth, nHeight);
    glTextureSubImage2D(n, 0, 0, 0, nWidth, nHeight, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glGenerateTextureMipmap(n);
    glTextureParameteri(n, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTextureParameteri(n, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTextureParameteri(n, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTextureParameteri(n, GL_TEXTURE_WRAP_T, GL_REPEAT);
    return n;
}

// A square 16-bit depth texture read with point sampling (the sample's
// zad.ShadowmapSize and zad.ShadowmapDepth) and a frame buffer that draws
// into it without colour; false when the driver cannot draw into it.
inline bool MakeShadowMap(int nSize, GLuint& nTexture, GLuint& nFramebuffer)
{
    glCreateTextures(GL_TEXTURE_2D, 1, &nTexture);
    glTextureStorage2D(nTexture, 1, GL_DEPTH_COMPONENT16, nSize, nSize);
    glTextureParameteri(nTexture, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTextureParameteri(nTexture, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTextureParameteri(nTexture, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTextureParameteri(nTexture, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glCreateFramebuffers(1, &nFramebuffer);
    glNamedFramebufferTexture(nFramebuffer, GL_DEPTH_ATTACHMENT, nTexture, 0);
    glNamedFramebufferDrawBuffer(nFramebuffer, GL_NONE);
    glNamedFramebufferReadBuffer(nFramebuffer, GL_NONE);
    if (glCheckNamedFramebufferStatus(nFramebuffer, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        std::fprintf(stderr, "the shadow map's frame buffer is incomplete\n");
        return false;
    }
    return true;
}

// The mesh effect's fragment work. Its inputs are the vertex stage's world
// normal, world position and texture coordinates; the diffuse texture is on
// unit 0, the shadow map on unit 1.
const char* const kMeshFragmentShader = R"(#version 450 core
in vec3 vNormal;
in vec3 vWorld;
in vec2 vUV;
uniform vec4 uColour;
uniform vec4 uColourModifier;
uniform mat4 uLightViewProj;
uniform vec3 uSunDir;
uniform vec3 uSunColour;
uniform vec3 uSkyColour;
uniform float uShadowDarkness;
uniform float uShadowBias;
uniform vec4 uLightPos[3];
uniform vec4 uLightParams[3];
layout(binding = 0) uniform sampler2D uDiffuse;
layout(binding = 1) uniform sampler2D uShadowMap;
out vec4 oColour;
float SunShare(vec3 world) {
    vec4 lp = uLightViewProj * vec4(world, 1.0);
    vec3 q = lp.xyz / lp.w * 0.5 + 0.5;
    if (q.z < 0.0)
        return 1.0;
    return texture(uShadowMap, q.xy).r < q.z - uShadowBias ? 0.0 : 1.0;
}
void main() {
    vec3 n = normalize(vNormal);
    vec3 light = uSkyColour + uSunColour * max(dot(n, -uSunDir), 0.0);
    light = uSkyColour + (light - uSkyColour) * (1.0 - uShadowDarkness * (1.0 - SunShare(vWorld)));
    for (int i = 0; i < 3; ++i) {
        vec3 toLight = uLightPos[i].xyz - vWorld;
        float d = length(toLight);
        float reach = clamp(uLightPos[i].w + uLightParams[i].w * d, 0.0, 1.0);
        light += uLightParams[i].rgb * reach * max(dot(n, toLight / max(d, 0.0001)), 0.0);
    }
    vec3 albedo = uColour.rgb * uColourModifier.rgb * texture(uDiffuse, vUV).rgb;
    oColour = vec4(albedo * light, uColourModifier.a);
}
)";

// The sample's sun (135 degrees round, 45 up: the light travels along
// -0.5, 0.5, -0.71).
constexpr float kSunDirection[3] = {-0.5f, 0.5f, -0.70710678f};

// The sun's view and projection for a square map of fSize metres with
// objects up to fHeight tall: the light looks along the sun from above the
// map's middle, its box fitted round the map's ground and that height.
// lightView receives the view alone (for sorting by depth from the sun).
inline Mat4 SunViewProjection(float fSize, float fHeight, Mat4& lightView)
{
    const float* aSun = kSunDirection;
    const float aMid[3] = {fSize / 2, fSize / 2, 0};
    const float aSunEye[3] = {aMid[0] - aSun[0] * 200, aMid[1] - aSun[1] * 200, aMid[2] - aSun[2] * 200};
    const float aSunUp[3] = {0, 1, 0};
    lightView = LookAt(aSunEye, aMid, aSunUp);
    float aMin[3] = {1e9f, 1e9f, 1e9f}, aMax[3] = {-1e9f, -1e9f, -1e9f};
    for (int c = 0; c < 8; ++c) {
        const float p[3] = {c & 1 ? fSize : 0.0f, c & 2 ? fSize : 0.0f, c & 4 ? fHeight : 0.0f};
        float q[3];
        Apply(lightView, p, q);
        for (int k = 0; k < 3; ++k)
            aMin[k] = std::min(aMin[k], q[k]), aMax[k] = std::max(aMax[k], q[k]);
    }
    return Multiply(Ortho(aMin[0], aMax[0], aMin[1], aMax[1], -aMax[2] - 1, -aMin[2] + 1), lightView);
}

// The lighting constants of a program with kMeshFragmentShader: the sample's
// sun and sky, its shadow darkness and bias, three point lights far from
// the scene (reach 0: the shader's loop runs, as the engine's does with the
// sample's lanterns), the light's view and projection, and the shadow map
// bound on unit 1. The program is left in use.
inline void SetMeshLighting(GLuint nProgram, const Mat4& lightViewProj, GLuint nShadowMap)
{
    glUseProgram(nProgram);
    glUniformMatrix4fv(glGetUniformLocation(nProgram, "uLightViewProj"), 1, GL_FALSE, lightViewProj.m);
    glUniform3fv(glGetUniformLocation(nProgram, "uSunDir"), 1, kSunDirection);
    glUniform3f(glGetUniformLocation(nProgram, "uSunColour"), 0.67f, 0.63f, 0.55f);
    glUniform3f(glGetUniformLocation(nProgram, "uSkyColour"), 0.27f, 0.31f, 0.35f);
    glUniform1f(glGetUniformLocation(nProgram, "uShadowDarkness"), 0.4f);
    glUniform1f(glGetUniformLocation(nProgram, "uShadowBias"), 0.0005f);
    const float aPos[12] = {10, 10, 2, 0, 20, 10, 2, 0, 30, 10, 2, 0};
    const float aParams[12] = {1, 0.8f, 0.5f, -0.1f, 1, 0.8f, 0.5f, -0.1f, 1, 0.8f, 0.5f, -0.1f};
    glUniform4fv(glGetUniformLocation(nProgram, "uLightPos"), 3, aPos);
    glUniform4fv(glGetUniformLocation(nProgram, "uLightParams"), 3, aParams);
    glUniform4f(glGetUniformLocation(nProgram, "uColourModifier"), 1, 1, 1, 1);
    glBindTextureUnit(1, nShadowMap);
}

} // namespace reference
