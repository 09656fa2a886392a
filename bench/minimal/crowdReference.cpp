// The per-draw floor of the crowd: a program that links only libepoxy and
// tinygltf (not the engine) and draws the sample's crowd the way the engine
// has to, one draw per unit with the unit's bone palette set before it, on
// the context the render device opens without a window (Mesa's surfaceless
// EGL platform, OpenGL 4.5 core, an 800 x 600 colour and depth target).
//
// The work is the sample's: the peasant's distant level read from the same
// glTF the sample's mesh is converted from (64 vertices, 56 triangles, seven
// bones), skinned in the vertex shader from a palette of 255 vectors (the
// size the engine's skinned effect declares, in a uniform buffer streamed
// as the device streams its constants: the seven bones' 21 vectors written
// before each draw and the block bound at their offset), the walk's leg and arm swing posed per unit, the
// strategy camera the sample's crowd is measured from (eye 16, -14, 24 m
// looking at 15, 24, 0 m, 90 degrees across) and the crowd script's grid
// (0.4 m apart round 15, 15 m, walking north). Besides the units each frame
// has 56 draws of its own (the ground in tiles), as the sample's empty
// scene has 56 draws. Draws are flushed in the device's batches
// (referenceBatches.h) and the frame ends finished (glFinish), as the
// device's presentation waits for the rasterisers.
//
// The units are shaded with a plain lit colour: the floor of the draws.
// With --mesh-shading they get the work of the sample's mesh effect as the
// engine draws them instead: the vertex stage passes the world normal, the
// world position and the texture coordinates (the palette poses the unit
// in its own space, the world matrix places it, and both the world and the
// world-view-projection matrices are set before each draw, as the device
// uploads an object's changed parameters), writes the six clip distances
// and the pixel offset from a draw block as the device's vertex epilogue
// does, and the fragment stage is the mesh effect's shadow-receiving
// variant (reference::kMeshFragmentShader: the 64 x 64 diffuse texture of
// the peasant, the shadow map, three point lights). The shadow map is
// read, not drawn: the units cast none in the sample's scene.
//
// Usage: bench_crowdReference [--mesh-shading] <peasant_lod1.gltf> <frames>
// <count>... For each count (the first usually 0) it times a stretch of the
// frames (referenceStretch.h).
#include <malloc.h>
#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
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

using reference::Attribute;
using reference::LookAt;
using reference::Mat4;
using reference::Multiply;
using reference::Perspective;
using reference::ReadAccessor;
using reference::Translation;

constexpr int kWidth = 800, kHeight = 600;
constexpr int kBones = 7;
constexpr int kPaletteVectors = 255;
constexpr int kShadowSize = 1024;
constexpr int kGroundTiles = 56; // 8 x 7

struct Vertex {
    float aPos[3];
    float aNormal[3];
    float aWeight[4];
    float aBone[4];
    float aUV[2];
};

const char* const kVertexShader = R"(#version 450 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aWeight;
layout(location = 3) in vec4 aBone;
uniform mat4 uViewProj;
layout(std140, binding = 0) uniform Palette { vec4 uPalette[255]; };
out vec3 vNormal;
vec3 Bone(int b, vec4 p) { return vec3(dot(uPalette[3 * b], p), dot(uPalette[3 * b + 1], p), dot(uPalette[3 * b + 2], p)); }
void main() {
    vec4 p = vec4(aPos, 1.0), n = vec4(aNormal, 0.0);
    vec3 world = vec3(0.0), normal = vec3(0.0);
    for (int i = 0; i < 4; ++i) {
        world += aWeight[i] * Bone(int(aBone[i]), p);
        normal += aWeight[i] * Bone(int(aBone[i]), n);
    }
    vNormal = normal;
    gl_Position = uViewProj * vec4(world, 1.0);
}
)";

// The skinned vertex stage of the mesh effect, with the device's epilogue.
const char* const kMeshVertexShader = R"(#version 450 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aWeight;
layout(location = 3) in vec4 aBone;
layout(location = 4) in vec2 aUV;
uniform mat4 uWorldViewProj;
uniform mat4 uWorld;
layout(std140, binding = 0) uniform Palette { vec4 uPalette[255]; };
layout(std140, binding = 1) uniform Draw { ivec4 uClipEnable; vec4 uClipPlane[6]; vec4 uPixelOffset; };
out vec3 vNormal;
out vec3 vWorld;
out vec2 vUV;
out float gl_ClipDistance[6];
void main() {
    vec4 p = vec4(aPos, 1.0), n = vec4(aNormal, 0.0);
    ivec4 idx = ivec4(aBone) * 3;
    vec3 sp = vec3(0.0), sn = vec3(0.0);
    for (int k = 0; k < 4; ++k) {
        vec4 r0 = uPalette[idx[k]], r1 = uPalette[idx[k] + 1], r2 = uPalette[idx[k] + 2];
        sp += aWeight[k] * vec3(dot(r0, p), dot(r1, p), dot(r2, p));
        sn += aWeight[k] * vec3(dot(r0, n), dot(r1, n), dot(r2, n));
    }
    vec4 s = vec4(sp, 1.0);
    gl_Position = uWorldViewProj * s;
    vWorld = (uWorld * s).xyz;
    vNormal = (uWorld * vec4(sn, 0.0)).xyz;
    vUV = aUV;
    for (int i = 0; i < 6; ++i)
        gl_ClipDistance[i] = ((uClipEnable.x >> i) & 1) != 0 ? dot(uClipPlane[i], gl_Position) : 1.0;
    gl_Position.xy += uPixelOffset.xy * gl_Position.w;
}
)";

const char* const kFragmentShader = R"(#version 450 core
in vec3 vNormal;
uniform vec3 uColour;
out vec4 oColour;
void main() {
    float light = 0.35 + 0.65 * max(dot(normalize(vNormal), normalize(vec3(0.3, -0.5, 0.8))), 0.0);
    oColour = vec4(uColour * light, 1.0);
}
)";

// One unit's palette: for each bone the three rows of its 3 x 4 matrix,
// the unit's place (glTF's y up turned to the world's z up) times the
// bone's swing about its joint (x axis, the walk's legs and arms).
void PoseUnit(float fX, float fY, float fPhase, const float aJoint[kBones][3], float* pPalette)
{
    // Swing per bone (degrees at full stride): the thighs and upper arms.
    static const float s_Swing[kBones] = {0, -25, 25, 0, 20, -20, -20};
    const float fStride = std::sin(fPhase * 6.2831853f);
    for (int b = 0; b < kBones; ++b) {
        const float a = s_Swing[b] * fStride * 3.14159265f / 180.0f;
        const float c = std::cos(a), s = std::sin(a);
        // Rotation about x through the joint, in glTF space: y' = c y - s z,
        // z' = s y + c z about (jy, jz); then (x, y, z) -> (x, -z, y) + place.
        const float jy = aJoint[b][1], jz = aJoint[b][2];
        const float ty = jy - c * jy + s * jz, tz = jz - s * jy - c * jz;
        float* r = pPalette + b * 12;
        // world x = x + fX
        r[0] = 1, r[1] = 0, r[2] = 0, r[3] = fX;
        // world y = -(s y + c z + tz) + fY
        r[4] = 0, r[5] = -s, r[6] = -c, r[7] = fY - tz;
        // world z = c y - s z + ty
        r[8] = 0, r[9] = c, r[10] = -s, r[11] = ty;
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The driver allocates and frees its per-draw buffers; in a process this
    // small the heap's top would be handed back to the system at each free
    // and touched again at the next draw (page faults), which a program with
    // a large heap does not pay. Freed memory is kept.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    const bool bMeshShading = argc > 1 && std::strcmp(argv[1], "--mesh-shading") == 0;
    if (bMeshShading) {
        --argc;
        ++argv;
    }
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_crowdReference [--mesh-shading] <peasant_lod1.gltf> <frames> <count>...\n");
        return 2;
    }
    tinygltf::TinyGLTF loader;
    tinygltf::Model model;
    std::string error, warning;
    if (!loader.LoadASCIIFromFile(&model, &error, &warning, argv[1]) || model.meshes.empty() ||
        model.meshes[0].primitives.empty() || model.skins.empty()) {
        std::fprintf(stderr, "cannot read %s: %s\n", argv[1], error.empty() ? "no skinned mesh" : error.c_str());
        return 1;
    }
    const tinygltf::Primitive& prim = model.meshes[0].primitives[0];
    int nPos = 0, nNormal = 0, nJoint = 0, nWeight = 0, nUV = 0, nIndex = 0;
    const std::vector<float> pos = ReadAccessor(model, Attribute(prim, "POSITION"), nPos);
    const std::vector<float> normal = ReadAccessor(model, Attribute(prim, "NORMAL"), nNormal);
    const std::vector<float> joint = ReadAccessor(model, Attribute(prim, "JOINTS_0"), nJoint);
    const std::vector<float> weight = ReadAccessor(model, Attribute(prim, "WEIGHTS_0"), nWeight);
    const std::vector<float> uv = ReadAccessor(model, Attribute(prim, "TEXCOORD_0"), nUV);
    const std::vector<float> index = ReadAccessor(model, prim.indices, nIndex);
    const size_t n = pos.size() / 3;
    if (nPos != 3 || nNormal != 3 || nJoint != 4 || nWeight != 4 || nUV != 2 || n == 0 || normal.size() != n * 3 ||
        joint.size() != n * 4 || weight.size() != n * 4 || uv.size() != n * 2 || n > 65536 ||
        !reference::TrianglesFit(index, n) ||
        std::any_of(joint.begin(), joint.end(), [](float j) { return !(j >= 0.0f && j < float(kBones)); })) {
        std::fprintf(stderr, "%s: the first primitive is not a textured triangle mesh skinned to %d bones\n", argv[1], kBones);
        return 1;
    }
    const size_t nVertices = n;
    std::vector<Vertex> vertices(nVertices);
    for (size_t i = 0; i < nVertices; ++i) {
        for (int c = 0; c < 4; ++c) {
            if (c < 3) {
                vertices[i].aPos[c] = pos[i * 3 + size_t(c)];
                vertices[i].aNormal[c] = normal[i * 3 + size_t(c)];
            }
            vertices[i].aWeight[c] = weight[i * 4 + size_t(c)];
            vertices[i].aBone[c] = joint[i * 4 + size_t(c)];
        }
        vertices[i].aUV[0] = uv[i * 2], vertices[i].aUV[1] = uv[i * 2 + 1];
    }
    std::vector<uint16_t> indices(index.begin(), index.end());
    // Joint positions in glTF space (the skeleton's rest pose, from the
    // inverse bind matrices' translations).
    float aJoint[kBones][3] = {};
    {
        int n = 0;
        const std::vector<float> ibm = ReadAccessor(model, model.skins[0].inverseBindMatrices, n);
        for (int b = 0; b < kBones && size_t(b * 16 + 14) < ibm.size(); ++b)
            for (int c = 0; c < 3; ++c)
                aJoint[b][c] = -ibm[size_t(b * 16 + 12 + c)];
    }

    EglTarget target;
    if (!target.Open(kWidth, kHeight))
        return 1;
    glViewport(0, 0, kWidth, kHeight);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);

    const float aEye[3] = {16, -14, 24}, aTarget[3] = {15, 24, 0};
    const float fFovY = 2.0f * std::atan(std::tan(1.5707964f / 2) / (float(kWidth) / kHeight));
    const Mat4 viewProj = Multiply(Perspective(fFovY, float(kWidth) / kHeight, 0.5f, 2047.0f), LookAt(aEye, aTarget));

    // The plain program takes the view and projection once and the unit's
    // place in its palette; the mesh-shaded one takes each draw's world and
    // world-view-projection matrices.
    const GLuint nProgram = bMeshShading ? reference::Link(kMeshVertexShader, reference::kMeshFragmentShader)
                                         : reference::Link(kVertexShader, kFragmentShader);
    glUseProgram(nProgram);
    const GLint nColour = glGetUniformLocation(nProgram, "uColour");
    const GLint nWorldViewProj = glGetUniformLocation(nProgram, "uWorldViewProj");
    const GLint nWorld = glGetUniformLocation(nProgram, "uWorld");
    GLuint nGroundTexture = 0, nUnitTexture = 0;
    if (bMeshShading) {
        GLuint nShadowMap = 0, nShadowFramebuffer = 0;
        if (!reference::MakeShadowMap(kShadowSize, nShadowMap, nShadowFramebuffer))
            return 1;
        const float fFar = 1.0f;
        glClearNamedFramebufferfv(nShadowFramebuffer, GL_DEPTH, 0, &fFar);
        Mat4 lightView;
        reference::SetMeshLighting(nProgram, reference::SunViewProjection(128, 2, lightView), nShadowMap);
        nGroundTexture = reference::MakeTexture(256, 256, 60, 110, 40);
        nUnitTexture = reference::MakeTexture(64, 64, 150, 110, 80);
        // The device's draw block with no clip plane on and no pixel offset.
        const float aDrawBlock[4 + 6 * 4 + 4] = {};
        GLuint nDrawBlock = 0;
        glCreateBuffers(1, &nDrawBlock);
        glNamedBufferData(nDrawBlock, sizeof(aDrawBlock), aDrawBlock, GL_STATIC_DRAW);
        glBindBufferBase(GL_UNIFORM_BUFFER, 1, nDrawBlock);
    } else {
        glUniformMatrix4fv(glGetUniformLocation(nProgram, "uViewProj"), 1, GL_FALSE, viewProj.m);
    }

    // The unit's buffers and the ground's: a 128 m square in 8 x 7 tiles,
    // each its own draw (skinned by one identity bone).
    std::vector<Vertex> ground;
    for (int j = 0; j < 7; ++j)
        for (int i = 0; i < 8; ++i) {
            const float x0 = i * 16.0f, x1 = x0 + 16, y0 = j * 128.0f / 7, y1 = y0 + 128.0f / 7;
            const float aCorner[6][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y0}, {x1, y1}, {x0, y1}};
            for (const auto& c : aCorner)
                ground.push_back(Vertex{{c[0], c[1], 0}, {0, 0, 1}, {1, 0, 0, 0}, {0, 0, 0, 0}, {c[0] / 4, c[1] / 4}});
        }
    GLuint aVao[2], aBuffer[3];
    glCreateVertexArrays(2, aVao);
    glCreateBuffers(3, aBuffer);
    glNamedBufferData(aBuffer[0], GLsizeiptr(vertices.size() * sizeof(Vertex)), vertices.data(), GL_STATIC_DRAW);
    glNamedBufferData(aBuffer[1], GLsizeiptr(indices.size() * 2), indices.data(), GL_STATIC_DRAW);
    glNamedBufferData(aBuffer[2], GLsizeiptr(ground.size() * sizeof(Vertex)), ground.data(), GL_STATIC_DRAW);
    for (int v = 0; v < 2; ++v) {
        glVertexArrayVertexBuffer(aVao[v], 0, aBuffer[v == 0 ? 0 : 2], 0, sizeof(Vertex));
        const GLuint aOffset[5] = {offsetof(Vertex, aPos), offsetof(Vertex, aNormal), offsetof(Vertex, aWeight),
                                   offsetof(Vertex, aBone), offsetof(Vertex, aUV)};
        for (GLuint a = 0; a < (bMeshShading ? 5u : 4u); ++a) {
            glEnableVertexArrayAttrib(aVao[v], a);
            glVertexArrayAttribFormat(aVao[v], a, a < 2 ? 3 : a < 4 ? 4 : 2, GL_FLOAT, GL_FALSE, aOffset[a]);
            glVertexArrayAttribBinding(aVao[v], a, 0);
        }
    }
    glVertexArrayElementBuffer(aVao[0], aBuffer[1]);

    const int nFrames = std::atoi(argv[2]);
    std::vector<float> palette(kPaletteVectors * 4, 0.0f);
    const float aIdentity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    // The palettes go into one streamed uniform buffer, each draw's at its
    // own offset (bound as the whole 255-vector block), as the device does.
    GLint nAlign = 256;
    glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &nAlign);
    constexpr GLsizeiptr kRing = 8 << 20, kBlock = kPaletteVectors * 16;
    GLuint nRing = 0;
    glCreateBuffers(1, &nRing);
    glNamedBufferData(nRing, kRing, nullptr, GL_STREAM_DRAW);
    GLintptr nAt = 0;
    const auto setPalette = [&](const float* pVectors, GLsizeiptr nBytes) {
        if (nAt + kBlock > kRing) {
            glInvalidateBufferData(nRing);
            nAt = 0;
        }
        glNamedBufferSubData(nRing, nAt, nBytes, pVectors);
        glBindBufferRange(GL_UNIFORM_BUFFER, 0, nRing, nAt, kBlock);
        nAt += (kBlock + nAlign - 1) / nAlign * nAlign;
    };
    // A mesh-shaded draw's own matrices: the unit's place (a translation)
    // and its product with the view's.
    const auto setWorld = [&](float fX, float fY) {
        if (!bMeshShading)
            return;
        const Mat4 world = Translation(fX, fY, 0);
        glProgramUniformMatrix4fv(nProgram, nWorldViewProj, 1, GL_FALSE, Multiply(viewProj, world).m);
        glProgramUniformMatrix4fv(nProgram, nWorld, 1, GL_FALSE, world.m);
    };
    const auto setColour = [&](float r, float g, float b) {
        if (bMeshShading)
            glUniform4f(nColour, r, g, b, 1.0f);
        else
            glUniform3f(nColour, r, g, b);
    };
    int nFrame = 0;
    reference::DrawBatches batches;
    for (int a = 3; a < argc; ++a) {
        const int nUnits = std::atoi(argv[a]);
        int nSide = 1;
        while (nSide * nSide < nUnits)
            ++nSide;
        const int nHalf = (nSide - nSide % 2) / 2;
        const auto drawFrame = [&] {
            glClearColor(0.5f, 0.6f, 0.7f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glBindVertexArray(aVao[1]);
            glBindTextureUnit(0, nGroundTexture);
            setColour(0.3f, 0.5f, 0.2f);
            for (int t = 0; t < kGroundTiles; ++t) {
                setPalette(aIdentity, sizeof(aIdentity));
                setWorld(0, 0);
                glDrawArrays(GL_TRIANGLES, t * 6, 6);
                batches.Drawn();
            }
            glBindVertexArray(aVao[0]);
            glBindTextureUnit(0, nUnitTexture);
            setColour(0.6f, 0.4f, 0.25f);
            const float fTime = float(nFrame) / 30.0f;
            for (int u = 0; u < nUnits; ++u) {
                const int nColumn = u % nSide, nRow = u / nSide;
                const float fX = 15.0f + float(nColumn - nHalf) * 0.4f + 0.17f;
                const float fY = 15.0f + float(nRow - nHalf) * 0.4f + 0.13f + fTime * 0.2f;
                // The mesh-shaded unit is posed in its own space and placed
                // by its world matrix.
                const float fPhase = fTime + float(u % 17) / 17.0f;
                if (bMeshShading)
                    PoseUnit(0, 0, fPhase, aJoint, palette.data());
                else
                    PoseUnit(fX, fY, fPhase, aJoint, palette.data());
                setPalette(palette.data(), 3 * kBones * 16);
                setWorld(fX, fY);
                glDrawElements(GL_TRIANGLES, GLsizei(indices.size()), GL_UNSIGNED_SHORT, nullptr);
                batches.Drawn();
            }
            glFinish();
            batches.FrameEnded();
            ++nFrame;
        };
        reference::MeasureStretch(nUnits, nFrames, kGroundTiles + nUnits, drawFrame);
    }
    target.Close();
    return 0;
}
