// What a ".gr2" file holds once it is read: skeletons, materials with their
// extended data, meshes with typed vertices and 16-bit indices, the models
// that tie a skeleton to its meshes, and animations whose track groups move
// the bones of one model each.
//
// These records are the meeting point of three parts of the renderer: the
// container reader (reGrannyReader) fills them from the bytes of a file and
// the writer turns them back into bytes (tools/modelconv, tests); the mesh
// loader converts their vertices into the packed layouts of the vertex-format
// table (reGrannyVF); the animation runtime (reGrannyRuntime) instantiates
// models, samples animations and builds world poses from them.
//
// Conventions, fixed here so that every part reads the records the same way:
// - A transform is position, orientation (unit quaternion x, y, z, w) and a
//   3 x 3 scale/shear matrix (row-major); the composite is
//   T(position) * R(orientation) * ScaleShear, applied to column vectors.
// - 4 x 4 matrices are column-major (element [c * 4 + r]), translation in
//   elements 12-14, as the composite transforms and world poses give them.
// - Bones come in parent-before-child order; a parent of -1 marks a root.
// - Names compare without regard to case wherever the runtime looks one up
//   (vertex members, bones, track groups, extended-data members); they are
//   stored as written.
// - Animation times are seconds; a curve holds its keys at ascending times.
//
// Nothing here is trusted by its own structure: the reader checks counts and
// indices against each other before it hands a file out (every index below
// is in range for a file the reader returned).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ZAD {

// Member types of vertex layouts and extended data.
enum class GrannyMemberType : uint8_t {
    Real32 = 0,
    Int16 = 1,
    BinormalInt8 = 2, // signed byte, -127..127 for -1..1
    NormalUInt8 = 3,  // unsigned byte, 0..255 for 0..1
    UInt8 = 4,
    Int32 = 5,
    String = 6, // extended data only
};

// Bytes of one element of a member type (0 for String).
uint32_t GrannyMemberSize(GrannyMemberType type);

struct GrannyMember {
    std::string m_Name;
    GrannyMemberType m_Type = GrannyMemberType::Real32;
    uint32_t m_nWidth = 1; // array width, at least 1
};

// A vertex layout: members packed one after another without padding.
using GrannyVertexType = std::vector<GrannyMember>;

// Bytes of one vertex of the layout.
uint32_t GrannyVertexStride(const GrannyVertexType& type);

// One member of extended data. Int32 and Real32 members keep their values
// in m_Ints or m_Reals (m_nWidth of them), String members in m_Text.
struct GrannyExtMember {
    std::string m_Name;
    GrannyMemberType m_Type = GrannyMemberType::Int32;
    uint32_t m_nWidth = 1;
    std::vector<int32_t> m_Ints;
    std::vector<float> m_Reals;
    std::string m_Text;
};

// Extended data of a material or a mesh; present or absent as a whole.
struct GrannyExtData {
    bool m_bPresent = false;
    std::vector<GrannyExtMember> m_Members;

    // The member of that name (case ignored), or null.
    const GrannyExtMember* Find(const char* pName) const;
};

struct GrannyTransform {
    float m_Position[3] = {0.0f, 0.0f, 0.0f};
    float m_Orientation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float m_ScaleShear[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
};

// Column-major 4 x 4 of T * R * ScaleShear.
void GrannyComposeTransform(const GrannyTransform& transform, float out[16]);

struct GrannyBone {
    std::string m_Name;
    int32_t m_nParent = -1;
    GrannyTransform m_Local;     // placement relative to the parent at rest
    float m_InverseWorld[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float m_LodError = 0.0f;     // how far the bone may be off before it is sampled
};

struct GrannySkeleton {
    std::string m_Name;
    std::vector<GrannyBone> m_Bones;
};

struct GrannyMaterial {
    std::string m_Name;
    GrannyExtData m_Ext; // "Material index", "Wind", "MaxBonesPerVertex"
};

struct GrannyMesh16 {
    std::string m_Name;
    GrannyVertexType m_VertexType;
    uint32_t m_nVertexCount = 0;
    std::vector<uint8_t> m_Vertices; // m_nVertexCount x GrannyVertexStride(m_VertexType) bytes
    bool m_bHas16BitIndices = true;  // a topology stored with wider indices only has none
    std::vector<uint16_t> m_Indices; // triangle list
    std::vector<int32_t> m_MaterialBindings; // indices into the file's materials
    std::vector<std::string> m_BoneBindings; // bone names the vertices' bone indices refer to
    GrannyExtData m_Ext; // pre-processed meshes: "Version", "Vertex format", "Box", "Pad"
};

struct GrannyModel {
    std::string m_Name;
    int32_t m_nSkeleton = -1; // index into the file's skeletons, -1 without
    GrannyTransform m_InitialPlacement;
    std::vector<int32_t> m_MeshBindings; // indices into the file's meshes, in order
};

// Keys of one curve; m_Values holds m_Times.size() x (components) floats.
// An empty curve leaves the bone at its rest value for that part.
struct GrannyCurve {
    std::vector<float> m_Times;
    std::vector<float> m_Values;
};

// How one bone moves: 3 position, 4 orientation and 9 scale/shear components.
struct GrannyTransformTrack {
    std::string m_Name; // the bone's name
    GrannyCurve m_Position;
    GrannyCurve m_Orientation;
    GrannyCurve m_ScaleShear;
};

// The tracks that move one model; found by the model's name.
struct GrannyTrackGroup {
    std::string m_Name;
    GrannyTransform m_InitialPlacement;
    std::vector<GrannyTransformTrack> m_Tracks;
};

struct GrannyAnimation {
    std::string m_Name;
    float m_Duration = 0.0f; // seconds
    float m_TimeStep = 0.0f; // seconds between source frames, 0 when unknown
    std::vector<GrannyTrackGroup> m_TrackGroups;
};

// The whole file. Mesh files have models, meshes and materials; animation
// files have animations; the reader does not insist on either.
struct GrannyFileInfo {
    std::vector<GrannySkeleton> m_Skeletons;
    std::vector<GrannyMaterial> m_Materials;
    std::vector<GrannyMesh16> m_Meshes;
    std::vector<GrannyModel> m_Models;
    std::vector<GrannyAnimation> m_Animations;
};

} // namespace ZAD
