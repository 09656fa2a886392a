// Writers of the engine's static mesh files: the native layout (magic
// 0x1037df8e, version 3, vertex kinds 1, 2, 3, 5) and the mesh stream
// container (signature 0x80122500, 1; flagged blocks). Both are written
// field by field, little-endian; the layouts are described in the engine's
// ZAD/mesh/reStaticMesh.h and ZAD/mesh/reMesh.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace modelconv {

// One mesh in floats: every per-vertex array is empty or holds its values
// for every vertex.
struct MeshData {
    std::vector<float> m_Positions;  // 3 per vertex
    std::vector<float> m_Normals;    // 3
    std::vector<float> m_TexCoords0; // 2
    std::vector<float> m_TexCoords1; // 2
    std::vector<float> m_Tangents;   // 4 (x, y, z, handedness)
    std::vector<float> m_Binormals;  // 3
    std::vector<uint32_t> m_Indices;

    size_t VertexCount() const { return m_Positions.size() / 3; }
};

constexpr size_t kMaxMeshVertices = 65535;

// The kind the data asks for: 5 with tangents and a second set, 3 with the
// second set alone, 2 with tangents alone, else 1.
int32_t KindOf(const MeshData& mesh);
// Fills binormals from normals and tangents (cross product times
// handedness) where they are missing.
void CompleteFrame(MeshData& mesh);
// The bounding sphere (centre of the box, farthest vertex) and the box.
void ComputeBounds(const MeshData& mesh, float sphere[4], float box[6]);
// False with the reason when the data cannot be written: arrays of the
// wrong length, more than 65,535 vertices, an index past the vertices, a
// kind whose arrays are missing.
bool CheckMesh(const MeshData& mesh, int32_t nKind, std::string& sError);

bool WriteNativeMesh(const MeshData& mesh, int32_t nKind, std::string& out, std::string& sError);
bool WriteMeshStream(const MeshData& mesh, std::string& out, std::string& sError);

} // namespace modelconv
