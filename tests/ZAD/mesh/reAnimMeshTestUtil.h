// Animated meshes of the mesh tests: a skinned bar of two bones with an
// animation that bends it, and a vertex-animated square with an animation
// that slides it.
#pragma once

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ZAD/mesh/reSkinMesh.h"
#include "ZAD/mesh/reVertexMesh.h"
#include "tests/ZAD/mesh/reMeshTestUtil.h"

namespace meshtest {

constexpr float kPi = 3.14159265358979f;

inline void BoneRecord(Bytes& b, const char* szName, int32_t nParent, const std::vector<float>& m)
{
    std::string name(64, '\0');
    name.replace(0, std::strlen(szName), szName);
    b.s += name;
    b.U32(uint32_t(nParent)).Fs(m).F(0.0f);
}

// Row-vector 4 x 4 of a turn by a about z, then a move by (x, y, z).
inline std::vector<float> TurnAndMove(float a, float x, float y, float z)
{
    const float c = std::cos(a), s = std::sin(a);
    return {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

// The bar: two boxes along +x, [0, 1] on bone "Root" and [1, 2] on bone
// "Tip", 0.3 m across. Tip's bone matrix takes the mesh to its joint at
// x = 1, so an animation that turns Tip about z bends the bar there.
inline std::string BarMesh()
{
    struct Face {
        float n[3];
        float c[4][3];
    };
    std::vector<std::pair<Face, uint8_t>> faces;
    for (int b = 0; b < 2; ++b) {
        const float x0 = float(b), x1 = float(b + 1), h = 0.15f;
        const Face box[6] = {
            {{0, 0, 1}, {{x0, -h, h}, {x1, -h, h}, {x1, h, h}, {x0, h, h}}},
            {{0, 0, -1}, {{x0, h, -h}, {x1, h, -h}, {x1, -h, -h}, {x0, -h, -h}}},
            {{1, 0, 0}, {{x1, -h, -h}, {x1, h, -h}, {x1, h, h}, {x1, -h, h}}},
            {{-1, 0, 0}, {{x0, h, -h}, {x0, -h, -h}, {x0, -h, h}, {x0, h, h}}},
            {{0, 1, 0}, {{x1, h, -h}, {x0, h, -h}, {x0, h, h}, {x1, h, h}}},
            {{0, -1, 0}, {{x0, -h, -h}, {x1, -h, -h}, {x1, -h, h}, {x0, -h, h}}},
        };
        for (const Face& f : box)
            faces.push_back({f, uint8_t(b)});
    }
    Bytes b;
    const uint32_t nVertices = uint32_t(faces.size() * 4), nIndices = uint32_t(faces.size() * 6);
    b.U32(ZAD::kSkinMeshMagic).U32(2).U32(2).U32(0).U32(nVertices).U32(nIndices).U32(1).U32(0);
    BoneRecord(b, "Root", -1, TurnAndMove(0, 0, 0, 0));
    BoneRecord(b, "Tip", 0, TurnAndMove(0, -1, 0, 0));
    for (const auto& [f, bone] : faces)
        for (const auto& c : f.c) {
            b.Fs({c[0], c[1], c[2], f.n[0], f.n[1], f.n[2], 0.0f, 0.0f});
            b.s += char(bone);
            b.s += std::string(3, '\0');
            b.Fs({1, 0, 0, 0});
        }
    for (uint16_t i = 0; i < uint16_t(faces.size()); ++i)
        for (uint16_t k : {0, 1, 2, 0, 2, 3})
            b.U16(uint16_t(4 * i + k));
    return b.s;
}

// A current animation of the bar's two tracks over 1000 ms and five frames:
// Tip sits at the joint turned by 0, 22.5, 45, 90 and 90 degrees (Root
// stays), so clock 500 is exactly 45 degrees and clocks from 750 on are 90.
inline std::string BendAnim()
{
    Bytes b;
    b.U32(ZAD::kSkinMeshAnimMagic).U32(3).U32(0).U32(5).U32(2).U32(1000).Fs({1, 0, 0, 2.5f});
    BoneRecord(b, "tip", 0, TurnAndMove(0, 0, 0, 0));
    BoneRecord(b, "ROOT", -1, TurnAndMove(0, 0, 0, 0));
    for (float deg : {0.0f, 22.5f, 45.0f, 90.0f, 90.0f}) {
        const float a = deg * kPi / 180.0f, c = std::cos(a), s = std::sin(a);
        b.Fs({c, -s, 0, 1, s, c, 0, 0, 0, 0, 1, 0}); // tip: row form, joint at x = 1
        b.Fs({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});  // root
    }
    return b.s;
}

// A flat plate at z = 0 in the mesh container with tangent frames (the
// 40-byte layout): [0, 1] x [-0.5, 0.5] on bone "root" and [1, 2] x
// [-0.5, 0.5] on bone "tip", its normal +z from both frames: the root half
// has tangent +x, binormal +y and handedness +1, the tip half tangent +x,
// binormal -y and handedness -1. Each quad is wound both ways.
inline std::string PlateMesh()
{
    const uint32_t nFlags = ZAD::kMsBones | ZAD::kMsPositions | ZAD::kMsTexCoords0 | ZAD::kMsTangents |
                            ZAD::kMsBoneWeights | ZAD::kMsIndices;
    std::vector<uint32_t> indices;
    for (uint32_t q = 0; q < 2; ++q)
        for (uint32_t k : {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2})
            indices.push_back(4 * q + k);
    Bytes b;
    b.U32(ZAD::kMeshStreamSignature0).U32(1).U32(8).U32(uint32_t(indices.size())).U32(nFlags);
    b.Fs({1, 0, 0, 1.2f}).Fs({0, -0.5f, 0, 2, 0.5f, 0});
    b.U32(2).U32(0);
    BoneRecord(b, "Root", -1, TurnAndMove(0, 0, 0, 0));
    BoneRecord(b, "Tip", 0, TurnAndMove(0, -1, 0, 0));
    for (int q = 0; q < 2; ++q) {
        const float x0 = float(q), x1 = float(q + 1);
        b.Fs({x0, -0.5f, 0, x1, -0.5f, 0, x1, 0.5f, 0, x0, 0.5f, 0});
    }
    for (int i = 0; i < 8; ++i)
        b.Fs({0, 0});
    for (int q = 0; q < 2; ++q)
        for (int i = 0; i < 4; ++i)
            b.Fs({1, 0, 0, q == 0 ? 1.0f : -1.0f});
    for (int q = 0; q < 2; ++q)
        for (int i = 0; i < 4; ++i)
            b.Fs({0, q == 0 ? 1.0f : -1.0f, 0});
    for (int q = 0; q < 2; ++q)
        for (int i = 0; i < 4; ++i)
            b.U32(uint32_t(q));
    for (int i = 0; i < 8; ++i)
        b.Fs({1, 0, 0, 0});
    for (uint32_t i : indices)
        b.U32(i);
    return b.s;
}

// The plate's animation: two equal frames over 1000 ms in which "tip" is
// turned by the given angle about the x axis (its joint at x = 1).
inline std::string TiltAnim(float fDegrees)
{
    const float a = fDegrees * kPi / 180.0f, c = std::cos(a), s = std::sin(a);
    Bytes b;
    b.U32(ZAD::kSkinMeshAnimMagic).U32(3).U32(0).U32(2).U32(2).U32(1000).Fs({1, 0, 0, 1.2f});
    BoneRecord(b, "root", -1, TurnAndMove(0, 0, 0, 0));
    BoneRecord(b, "tip", 0, TurnAndMove(0, 0, 0, 0));
    for (int f = 0; f < 2; ++f) {
        b.Fs({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});
        b.Fs({1, 0, 0, 1, 0, c, -s, 0, 0, s, c, 0});
    }
    return b.s;
}

// A square of four vertices (two triangles) with the given texture
// coordinates' u offset.
inline std::string SquareMesh(uint32_t nVertices = 4, float u = 0.0f)
{
    Bytes b;
    b.U32(ZAD::kVertexMeshMagic).U32(1).U32(nVertices).U32(6);
    for (uint32_t i = 0; i < nVertices; ++i)
        b.Fs({u + float(i & 1), float(i >> 1)});
    for (uint16_t i : {0, 1, 2, 2, 1, 3})
        b.U16(i);
    return b.s;
}

// F' stored frames of the square, frame f moved by (dx f, 0, 0); the square
// is 0.5 wide in x and y at z = 0, its normals up.
inline std::string SlideAnim(int32_t nFrames, int32_t nDuration, bool bLastIsFirst, float dx, uint32_t nVertices = 4)
{
    Bytes b;
    b.U32(ZAD::kVertexMeshAnimMagic).U32(1).U32(bLastIsFirst ? 1 : 0).U32(nVertices).U32(uint32_t(nFrames));
    b.U32(uint32_t(nDuration)).Fs({0, 0, 0, 2}).s += std::string(24, '\0');
    const int32_t nStored = bLastIsFirst ? nFrames - 1 : nFrames;
    for (int32_t f = 0; f < nStored; ++f)
        for (uint32_t i = 0; i < nVertices; ++i)
            b.Fs({dx * float(f) + 0.5f * float(i & 1) - 0.25f, 0.5f * float((i >> 1) & 1) - 0.25f, 0, 0, 0, 1});
    return b.s;
}

} // namespace meshtest
