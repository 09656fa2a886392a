// The floor of many standing objects: a program that links only libepoxy
// and tinygltf (not the engine) and draws the sample's forest the way the
// engine draws it, one draw per object in each of the two views, on the
// context the render device opens without a window (Mesa's surfaceless EGL
// platform, OpenGL 4.5 core, an 800 x 600 colour and depth target).
//
// The work is the sample's with [Bench] Kind = static: the oak and the
// house read from the same glTF files the sample's meshes are converted
// from (in the engine's axes: glTF's (x, y, z) is the world's (x, -z, y),
// metres), placed as the crowd script places them (a square grid 1.2 m
// apart round 64, 64 m, offset 0.17, 0.13 m, angle 0, scale 1, a house
// every tenth object), seen by the strategy camera the sample is measured
// from (eye 16, -14, 24 m looking at 15, 24, 0 m, 90 degrees across).
// Each frame:
//   1. the shadow map: a 1024 x 1024 16-bit depth texture (the sample's
//      zad.ShadowmapSize and zad.ShadowmapDepth), cleared, every object
//      drawn into it from the sun (the sample's sun at 135 degrees round
//      and 45 up: the light travels along -0.5, 0.5, -0.71) with depth only,
//      one draw each, nearest the sun first, both faces of each triangle
//      (the sample's default shadow-bias set draws "all" faces, cull mode
//      none); the ground casts no shadow (zad.ShadowFromTerrain 0);
//   2. the main view: the ground (a 128 m square in 8 x 7 tiles, each its
//      own draw, as the crowd's reference has it) and every object, one
//      draw each, each mesh's objects nearest the camera first, back faces
//      culled, depth test less-or-equal, no blending, with the mesh
//      shader's work: a diffuse texture, the sun and sky light dimmed by a
//      point-sampled lookup in the shadow map and three point lights.
// Each draw sets its constants (world-view-projection and world) as plain
// uniforms of the program's default block, as the device uploads a
// shader's changed parameters (glProgramUniform*). Draws are flushed in
// the device's batches (referenceBatches.h) and the frame ends with
// glFinish, as the device's presentation waits for the rasterisers.
//
// Usage: bench_forestReference <tree.gltf> <house.gltf> <frames> <count>...
// For each count (the first usually 0) it prints "reference: measure <n>
// begin", draws the frames and prints "reference: measure <n> end <frames>
// frames <ms> ms draws <d> cpu <thread>=<ns>...", the lines the crowd
// script prints, with the processor time each of its threads took over the
// stretch (bench/benchThreads.h); d is the draws of one frame (the ground's
// tiles and two per object). A few frames are drawn before each stretch so
// that the driver has compiled its code.
#include <malloc.h>
#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "eglTarget.h"
#include "referenceBatches.h"
#include "referenceGltf.h"
#include "referenceMath.h"
#include "referenceShading.h"
#include "referenceStretch.h"

namespace {

using reference::Apply;
using reference::Attribute;
using reference::Link;
using reference::LookAt;
using reference::MakeShadowMap;
using reference::MakeTexture;
using reference::Mat4;
using reference::Multiply;
using reference::Perspective;
using reference::ReadAccessor;
using reference::SetMeshLighting;
using reference::Translation;

constexpr int kWidth = 800, kHeight = 600;
constexpr int kShadowSize = 1024;
constexpr int kGroundTiles = 56; // 8 x 7

// 24 bytes, as the engine's plain static-mesh vertex: position, packed
// normal, texture coordinates.
struct Vertex {
    float aPos[3];
    uint8_t aNormal[4];
    float aUV[2];
};
static_assert(sizeof(Vertex) == 24);

const char* const kMainVertexShader = R"(#version 450 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec4 aNormal;
layout(location = 2) in vec2 aUV;
uniform mat4 uWorldViewProj;
uniform mat4 uWorld;
out vec3 vNormal;
out vec3 vWorld;
out vec2 vUV;
void main() {
    vec4 p = vec4(aPos, 1.0);
    gl_Position = uWorldViewProj * p;
    vWorld = (uWorld * p).xyz;
    vNormal = (uWorld * vec4(aNormal.xyz * 2.0 - 1.0, 0.0)).xyz;
    vUV = aUV;
}
)";

// The casters' pass: depth only; casters before the light's near plane are
// flattened onto it, as the engine's shadow variant does.
const char* const kShadowVertexShader = R"(#version 450 core
layout(location = 0) in vec3 aPos;
uniform mat4 uWorldViewProj;
void main() {
    gl_Position = uWorldViewProj * vec4(aPos, 1.0);
    gl_Position.z = max(gl_Position.z, -gl_Position.w);
}
)";

const char* const kShadowFragmentShader = R"(#version 450 core
void main() {}
)";

// A mesh's vertices and indices in the world's axes, appended to shared
// arrays; where its indices start and how many there are.
struct MeshRange {
    GLsizei m_nIndices = 0;
    size_t m_nFirstIndex = 0;
    GLint m_nBaseVertex = 0;
};

bool LoadMesh(const char* szPath, std::vector<Vertex>& vertices, std::vector<uint16_t>& indices, MeshRange& out)
{
    tinygltf::TinyGLTF loader;
    tinygltf::Model model;
    std::string error, warning;
    if (!loader.LoadASCIIFromFile(&model, &error, &warning, szPath) || model.meshes.empty()) {
        std::fprintf(stderr, "cannot read %s: %s\n", szPath, error.c_str());
        return false;
    }
    out.m_nBaseVertex = GLint(vertices.size());
    out.m_nFirstIndex = indices.size();
    for (const tinygltf::Primitive& prim : model.meshes[0].primitives) {
        const size_t nBase = vertices.size();
        int nPos = 0, nNormal = 0, nUV = 0, nIndex = 0;
        const std::vector<float> pos = ReadAccessor(model, Attribute(prim, "POSITION"), nPos);
        const std::vector<float> normal = ReadAccessor(model, Attribute(prim, "NORMAL"), nNormal);
        const std::vector<float> uv = ReadAccessor(model, Attribute(prim, "TEXCOORD_0"), nUV);
        const std::vector<float> index = ReadAccessor(model, prim.indices, nIndex);
        const size_t n = pos.size() / 3;
        if (nPos != 3 || nNormal != 3 || normal.size() != n * 3 || (!uv.empty() && (nUV != 2 || uv.size() != n * 2)) ||
            vertices.size() - size_t(out.m_nBaseVertex) + n > 65536 || !reference::TrianglesFit(index, n)) {
            std::fprintf(stderr, "%s: a primitive is not a triangle mesh with normals\n", szPath);
            return false;
        }
        for (size_t i = 0; i < n; ++i) {
            Vertex v{};
            // glTF's (x, y, z) is the world's (x, -z, y).
            v.aPos[0] = pos[i * 3], v.aPos[1] = -pos[i * 3 + 2], v.aPos[2] = pos[i * 3 + 1];
            const float n[3] = {normal[i * 3], -normal[i * 3 + 2], normal[i * 3 + 1]};
            for (int c = 0; c < 3; ++c)
                v.aNormal[c] = uint8_t(std::lround((n[c] * 0.5f + 0.5f) * 255.0f));
            v.aNormal[3] = 255;
            if (!uv.empty())
                v.aUV[0] = uv[i * 2], v.aUV[1] = uv[i * 2 + 1];
            vertices.push_back(v);
        }
        for (float f : index)
            indices.push_back(uint16_t(size_t(f) + nBase - size_t(out.m_nBaseVertex)));
    }
    out.m_nIndices = GLsizei(indices.size() - out.m_nFirstIndex);
    return out.m_nIndices > 0;
}

struct Placed {
    float m_fX, m_fY;
    float m_fCameraDistance, m_fSunDepth;
};

} // namespace

int main(int argc, char** argv)
{
    // The driver allocates and frees its per-draw buffers; in a process this
    // small the heap's top would be handed back to the system at each free
    // and touched again at the next draw (page faults), which a program with
    // a large heap does not pay. Freed memory is kept.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    if (argc < 5) {
        std::fprintf(stderr, "usage: bench_forestReference <tree.gltf> <house.gltf> <frames> <count>...\n");
        return 2;
    }
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    MeshRange oak, house;
    if (!LoadMesh(argv[1], vertices, indices, oak) || !LoadMesh(argv[2], vertices, indices, house))
        return 1;
    // The ground: a 128 m square in 8 x 7 tiles, each its own draw.
    const GLint nGroundBase = GLint(vertices.size());
    for (int j = 0; j < 7; ++j)
        for (int i = 0; i < 8; ++i) {
            const float x0 = i * 16.0f, x1 = x0 + 16, y0 = j * 128.0f / 7, y1 = y0 + 128.0f / 7;
            const float aCorner[6][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y0}, {x1, y1}, {x0, y1}};
            for (const auto& c : aCorner)
                vertices.push_back(Vertex{{c[0], c[1], 0}, {128, 128, 255, 255}, {c[0] / 4, c[1] / 4}});
        }

    EglTarget target;
    if (!target.Open(kWidth, kHeight))
        return 1;
    GLint nMainFbo = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &nMainFbo);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);

    // The shadow map: a depth texture and a frame buffer without colour.
    GLuint nShadowTex = 0, nShadowFbo = 0;
    if (!MakeShadowMap(kShadowSize, nShadowTex, nShadowFbo))
        return 1;

    const GLuint nMain = Link(kMainVertexShader, reference::kMeshFragmentShader);
    const GLuint nShadow = Link(kShadowVertexShader, kShadowFragmentShader);

    GLuint nVao = 0, aBuffer[2];
    glCreateVertexArrays(1, &nVao);
    glCreateBuffers(2, aBuffer);
    glNamedBufferData(aBuffer[0], GLsizeiptr(vertices.size() * sizeof(Vertex)), vertices.data(), GL_STATIC_DRAW);
    glNamedBufferData(aBuffer[1], GLsizeiptr(indices.size() * 2), indices.data(), GL_STATIC_DRAW);
    glVertexArrayVertexBuffer(nVao, 0, aBuffer[0], 0, sizeof(Vertex));
    glEnableVertexArrayAttrib(nVao, 0);
    glVertexArrayAttribFormat(nVao, 0, 3, GL_FLOAT, GL_FALSE, 0);
    glEnableVertexArrayAttrib(nVao, 1);
    glVertexArrayAttribFormat(nVao, 1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 12);
    glEnableVertexArrayAttrib(nVao, 2);
    glVertexArrayAttribFormat(nVao, 2, 2, GL_FLOAT, GL_FALSE, 16);
    for (GLuint a = 0; a < 3; ++a)
        glVertexArrayAttribBinding(nVao, a, 0);
    glVertexArrayElementBuffer(nVao, aBuffer[1]);
    glBindVertexArray(nVao);

    const GLuint nOakTex = MakeTexture(128, 64, 70, 90, 40), nHouseTex = MakeTexture(64, 64, 120, 90, 60),
                 nGroundTex = MakeTexture(256, 256, 60, 110, 40);

    // The camera and the sun.
    const float aEye[3] = {16, -14, 24}, aTarget[3] = {15, 24, 0}, aUp[3] = {0, 0, 1};
    const float fFovY = 2.0f * std::atan(std::tan(1.5707964f / 2) / (float(kWidth) / kHeight));
    const Mat4 viewProj =
        Multiply(Perspective(fFovY, float(kWidth) / kHeight, 0.5f, 2047.0f), LookAt(aEye, aTarget, aUp));
    // The light's view looks along the sun; its box is fitted round the
    // map's ground and the tallest object (9 m), where the camera sees the
    // objects and their shadows.
    Mat4 lightView;
    const Mat4 lightViewProj = reference::SunViewProjection(128, 9.5f, lightView);

    SetMeshLighting(nMain, lightViewProj, nShadowTex);

    const GLint nMainWvp = glGetUniformLocation(nMain, "uWorldViewProj"),
                nMainWorld = glGetUniformLocation(nMain, "uWorld"), nColour = glGetUniformLocation(nMain, "uColour"),
                nShadowWvp = glGetUniformLocation(nShadow, "uWorldViewProj");
    // An object's constants: its world matrix (a translation: the script
    // places every object at angle 0 and scale 1) and its product with the
    // view's; the shadow pass reads only the product.
    const auto setConstants = [&](GLuint nProgram, const Mat4& viewProjection, float fX, float fY) {
        const Mat4 world = Translation(fX, fY, 0);
        const Mat4 wvp = Multiply(viewProjection, world);
        if (nProgram == nShadow) {
            glProgramUniformMatrix4fv(nShadow, nShadowWvp, 1, GL_FALSE, wvp.m);
            return;
        }
        glProgramUniformMatrix4fv(nMain, nMainWvp, 1, GL_FALSE, wvp.m);
        glProgramUniformMatrix4fv(nMain, nMainWorld, 1, GL_FALSE, world.m);
    };

    const int nFrames = std::atoi(argv[3]);
    reference::DrawBatches batches;
    for (int a = 4; a < argc; ++a) {
        const int nObjects = std::atoi(argv[a]);
        // The crowd script's grid (centimetres there, metres here).
        int nSide = 1;
        while (nSide * nSide < nObjects)
            ++nSide;
        const int nHalf = (nSide - nSide % 2) / 2;
        std::vector<Placed> oaks, houses;
        for (int n = 1; n <= nObjects; ++n) {
            const int i = n - 1, nColumn = i % nSide, nRow = i / nSide;
            Placed p{};
            p.m_fX = 64.0f + float(nColumn - nHalf) * 1.2f + 0.17f;
            p.m_fY = 64.0f + float(nRow - nHalf) * 1.2f + 0.13f;
            const float d[3] = {p.m_fX - aEye[0], p.m_fY - aEye[1], -aEye[2]};
            p.m_fCameraDistance = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
            const float at[3] = {p.m_fX, p.m_fY, 0};
            float q[3];
            Apply(lightView, at, q);
            p.m_fSunDepth = -q[2];
            (n % 10 == 0 ? houses : oaks).push_back(p);
        }
        // Each mesh's objects nearest first, in each view.
        std::vector<Placed> oaksByCamera = oaks, housesByCamera = houses, oaksBySun = oaks, housesBySun = houses;
        const auto byCamera = [](const Placed& l, const Placed& r) {
            return l.m_fCameraDistance < r.m_fCameraDistance;
        };
        const auto bySun = [](const Placed& l, const Placed& r) { return l.m_fSunDepth < r.m_fSunDepth; };
        std::sort(oaksByCamera.begin(), oaksByCamera.end(), byCamera);
        std::sort(housesByCamera.begin(), housesByCamera.end(), byCamera);
        std::sort(oaksBySun.begin(), oaksBySun.end(), bySun);
        std::sort(housesBySun.begin(), housesBySun.end(), bySun);
        const auto drawObjects = [&](GLuint nProgram, const std::vector<Placed>& objects, const MeshRange& mesh,
                                     const Mat4& vp) {
            for (const Placed& p : objects) {
                setConstants(nProgram, vp, p.m_fX, p.m_fY);
                glDrawElementsBaseVertex(GL_TRIANGLES, mesh.m_nIndices, GL_UNSIGNED_SHORT,
                                         reinterpret_cast<const void*>(mesh.m_nFirstIndex * 2), mesh.m_nBaseVertex);
                batches.Drawn();
            }
        };
        const auto drawFrame = [&] {
            // The shadow map.
            glBindFramebuffer(GL_FRAMEBUFFER, nShadowFbo);
            glViewport(0, 0, kShadowSize, kShadowSize);
            glClear(GL_DEPTH_BUFFER_BIT);
            glDisable(GL_CULL_FACE);
            glUseProgram(nShadow);
            drawObjects(nShadow, oaksBySun, oak, lightViewProj);
            drawObjects(nShadow, housesBySun, house, lightViewProj);
            // The main view.
            glBindFramebuffer(GL_FRAMEBUFFER, GLuint(nMainFbo));
            glViewport(0, 0, kWidth, kHeight);
            glClearColor(0.53f, 0.71f, 0.88f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glEnable(GL_CULL_FACE);
            glUseProgram(nMain);
            glBindTextureUnit(0, nGroundTex);
            glProgramUniform4f(nMain, nColour, 1, 1, 1, 1);
            for (int t = 0; t < kGroundTiles; ++t) {
                setConstants(nMain, viewProj, 0, 0);
                glDrawArrays(GL_TRIANGLES, nGroundBase + t * 6, 6);
                batches.Drawn();
            }
            glBindTextureUnit(0, nOakTex);
            drawObjects(nMain, oaksByCamera, oak, viewProj);
            glBindTextureUnit(0, nHouseTex);
            glProgramUniform4f(nMain, nColour, 0.5f, 0.38f, 0.25f, 1);
            drawObjects(nMain, housesByCamera, house, viewProj);
            glFinish();
            batches.FrameEnded();
        };
        reference::MeasureStretch(nObjects, nFrames, kGroundTiles + 2 * nObjects, drawFrame);
    }
    target.Close();
    return 0;
}
