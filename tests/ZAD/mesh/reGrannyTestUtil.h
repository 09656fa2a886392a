// Fixtures of the ".gr2" tests: vertices in the float layouts of the vertex
// format table, and files of records built in memory.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "ZAD/mesh/reGrannyFile.h"
#include "ZAD/mesh/reGrannyVF.h"

namespace grannytest {

constexpr float kPi = 3.14159265358979f;

// Rows of the vertex format table the tests build vertices in.
constexpr int kNUV = 0, kTSUVS = 3, kSKINNUVS = 7;

// Unit quaternion of a turn about z.
inline std::vector<float> TurnZ(float fRadians) { return {0, 0, std::sin(fRadians / 2), std::cos(fRadians / 2)}; }

// Appends float members and byte members of one vertex.
struct VertexBytes {
    std::vector<uint8_t> b;
    VertexBytes& F(std::initializer_list<float> fs)
    {
        for (float f : fs) {
            uint8_t q[4];
            std::memcpy(q, &f, 4);
            b.insert(b.end(), q, q + 4);
        }
        return *this;
    }
    VertexBytes& U8(std::initializer_list<uint8_t> us)
    {
        b.insert(b.end(), us.begin(), us.end());
        return *this;
    }
};

inline int16_t S16(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }

// A mesh of n vertices in the row's float layout: vertex i at (i x 0.01,
// 0.5, 0.25), normal (0, 0, 1), tangent (1, 0, 0), binormal (0, 1, 0),
// weights (255, 0, 0, 0) on bone 0; a triangle list over the vertices.
inline ZAD::GrannyMesh16 MeshOfRow(int nRow, uint32_t n, const char* szName = "mesh")
{
    ZAD::GrannyMesh16 m;
    m.m_Name = szName;
    m.m_VertexType = ZAD::GrannyVF::GetFloatLayout(nRow);
    m.m_nVertexCount = n;
    for (uint32_t i = 0; i < n; ++i) {
        VertexBytes v;
        for (const ZAD::GrannyMember& member : m.m_VertexType) {
            const std::string& s = member.m_Name;
            if (s == "Position")
                v.F({float(i) * 0.01f, 0.5f, 0.25f});
            else if (s == "Normal")
                v.F({0, 0, 1});
            else if (s == "Tangent")
                v.F({1, 0, 0});
            else if (s == "Binormal")
                v.F({0, 1, 0});
            else if (s == "BoneWeights")
                v.U8({255, 0, 0, 0});
            else if (s == "BoneIndices")
                v.U8({0, 0, 0, 0});
            else
                v.F({0.25f, 0.5f});
        }
        m.m_Vertices.insert(m.m_Vertices.end(), v.b.begin(), v.b.end());
    }
    for (uint32_t i = 0; i + 2 < n; i += 3)
        m.m_Indices.insert(m.m_Indices.end(), {uint16_t(i), uint16_t(i + 1), uint16_t(i + 2)});
    return m;
}

inline ZAD::GrannyExtMember ExtInt(const char* szName, int32_t v)
{
    ZAD::GrannyExtMember m;
    m.m_Name = szName;
    m.m_Type = ZAD::GrannyMemberType::Int32;
    m.m_Ints = {v};
    return m;
}

// A material with extended data.
inline ZAD::GrannyMaterial MaterialOf(int32_t nIndex, int32_t nWind, int32_t nMaxBones)
{
    ZAD::GrannyMaterial m;
    m.m_Name = "material";
    m.m_Ext.m_bPresent = true;
    m.m_Ext.m_Members = {ExtInt("Material index", nIndex), ExtInt("Wind", nWind),
                         ExtInt("MaxBonesPerVertex", nMaxBones)};
    return m;
}

// One model binding every mesh in order, with a skeleton of the named bones
// (none: no skeleton).
inline std::unique_ptr<ZAD::GrannyFileInfo> FileOf(std::vector<ZAD::GrannyMesh16> meshes,
                                                   std::vector<std::string> bones = {})
{
    auto f = std::make_unique<ZAD::GrannyFileInfo>();
    f->m_Meshes = std::move(meshes);
    ZAD::GrannyModel model;
    model.m_Name = "model";
    for (size_t i = 0; i < f->m_Meshes.size(); ++i)
        model.m_MeshBindings.push_back(int32_t(i));
    if (!bones.empty()) {
        ZAD::GrannySkeleton s;
        for (const std::string& name : bones) {
            ZAD::GrannyBone b;
            b.m_Name = name;
            s.m_Bones.push_back(b);
        }
        f->m_Skeletons.push_back(s);
        model.m_nSkeleton = 0;
    }
    f->m_Models.push_back(model);
    return f;
}

} // namespace grannytest
