/*
 * Turns a MeshData into the bytes of a static mesh file in one of two layouts, appending
 * little-endian values to a string. Both writers run CheckMesh first, so their loops can index the
 * arrays without further tests, and then take the sphere and box for the header from
 * ComputeBounds. The native layout interleaves the attributes vertex by vertex and has 16-bit
 * indices; the stream layout writes whole arrays one after another, announced by flag bits, with
 * 32-bit indices. A mesh with tangents but no binormals has to pass through CompleteFrame before
 * either writer, because the check demands both.
 */
#include "mcMeshWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace modelconv {

namespace {

// Shifting instead of copying memory gives the same byte order on any host: 0x1037df8e comes out
// as 8e df 37 10.
void PutU32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char(v >> (8 * i)));
}

void PutF(std::string& out, float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    PutU32(out, v);
}

void PutFs(std::string& out, const float* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        PutF(out, p[i]);
}

// An absent array passes here; CheckMesh refuses it later if the vertex kind needs it.
bool Sized(const std::vector<float>& v, size_t n, size_t nPer) { return v.empty() || v.size() == n * nPer; }

} // namespace

// Looks only at which arrays are empty, not at their lengths or at normals and binormals, so the
// result still has to go through CheckMesh.
int32_t KindOf(const MeshData& mesh)
{
    const bool bSecond = !mesh.m_TexCoords1.empty(), bTangents = !mesh.m_Tangents.empty();
    return bSecond ? (bTangents ? 5 : 3) : (bTangents ? 2 : 1);
}

void CompleteFrame(MeshData& mesh)
{
    const size_t n = mesh.VertexCount();
    // Binormals already present are kept, and normals or tangents of the wrong length leave the
    // mesh untouched, so the loop below cannot read past them.
    if (mesh.m_Tangents.size() != n * 4 || mesh.m_Normals.size() != n * 3 || !mesh.m_Binormals.empty())
        return;
    mesh.m_Binormals.resize(n * 3);
    for (size_t i = 0; i < n; ++i) {
        const float* nn = &mesh.m_Normals[3 * i];
        const float* t = &mesh.m_Tangents[4 * i];
        float* b = &mesh.m_Binormals[3 * i];
        // Normal (0, 0, 1) and tangent (1, 0, 0) give (0, 1, 0) with handedness 1 and (0, -1, 0)
        // with handedness -1.
        b[0] = (nn[1] * t[2] - nn[2] * t[1]) * t[3];
        b[1] = (nn[2] * t[0] - nn[0] * t[2]) * t[3];
        b[2] = (nn[0] * t[1] - nn[1] * t[0]) * t[3];
    }
}

void ComputeBounds(const MeshData& mesh, float sphere[4], float box[6])
{
    const size_t n = mesh.VertexCount();
    for (int k = 0; k < 3; ++k) {
        // Starting at the first vertex rather than at zero keeps the origin out of a box that lies
        // away from it; an empty mesh gets all zeros.
        box[k] = n ? mesh.m_Positions[k] : 0.0f;
        box[3 + k] = box[k];
    }
    for (size_t i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) {
            box[k] = std::min(box[k], mesh.m_Positions[3 * i + k]);
            box[3 + k] = std::max(box[3 + k], mesh.m_Positions[3 * i + k]);
        }
    float r2 = 0.0f;
    for (int k = 0; k < 3; ++k)
        sphere[k] = (box[k] + box[3 + k]) * 0.5f;
    // Needs the finished centre, hence a second pass. Squared distances are compared so that one
    // root suffices: corners (0, 0, 0) and (2, 2, 2) give centre (1, 1, 1) and radius about 1.732.
    for (size_t i = 0; i < n; ++i) {
        float d2 = 0.0f;
        for (int k = 0; k < 3; ++k) {
            const float d = mesh.m_Positions[3 * i + k] - sphere[k];
            d2 += d * d;
        }
        r2 = std::max(r2, d2);
    }
    sphere[3] = std::sqrt(r2);
}

bool CheckMesh(const MeshData& mesh, int32_t nKind, std::string& sError)
{
    const size_t n = mesh.VertexCount();
    // VertexCount rounds down, so the second test catches a broken triple: 10 floats count as 3
    // vertices, and 9 is not 10.
    if (n == 0 || mesh.m_Positions.size() != n * 3) {
        sError = "the mesh has no positions";
        return false;
    }
    // Applies to the stream container too, although its indices have 32 bits, because both writers
    // share this check.
    if (n > kMaxMeshVertices) {
        sError = "the mesh has " + std::to_string(n) + " vertices; at most 65535 fit 16-bit indices";
        return false;
    }
    if (!Sized(mesh.m_Normals, n, 3) || !Sized(mesh.m_TexCoords0, n, 2) || !Sized(mesh.m_TexCoords1, n, 2) ||
        !Sized(mesh.m_Tangents, n, 4) || !Sized(mesh.m_Binormals, n, 3)) {
        sError = "a vertex array does not have one entry per vertex";
        return false;
    }
    if (mesh.m_Indices.size() % 3 != 0) {
        sError = "the index count is not a multiple of 3";
        return false;
    }
    for (uint32_t i : mesh.m_Indices) {
        if (i >= n) {
            sError = "index " + std::to_string(i) + " past the " + std::to_string(n) + " vertices";
            return false;
        }
    }
    const bool bTangents = nKind == 2 || nKind == 5, bSecond = nKind == 3 || nKind == 5;
    if (nKind != 1 && nKind != 2 && nKind != 3 && nKind != 5) {
        sError = "unknown vertex kind " + std::to_string(nKind);
        return false;
    }
    // Tangent kinds store tangent and binormal in place of the normal, so only the other kinds
    // insist on normals.
    if (mesh.m_TexCoords0.empty() || (bSecond && mesh.m_TexCoords1.empty()) ||
        (bTangents && (mesh.m_Tangents.empty() || mesh.m_Binormals.empty())) ||
        (!bTangents && mesh.m_Normals.empty())) {
        sError = "the mesh lacks the arrays of vertex kind " + std::to_string(nKind);
        return false;
    }
    return true;
}

bool WriteNativeMesh(const MeshData& mesh, int32_t nKind, std::string& out, std::string& sError)
{
    if (!CheckMesh(mesh, nKind, sError))
        return false;
    const size_t n = mesh.VertexCount();
    float sphere[4], box[6];
    ComputeBounds(mesh, sphere, box);
    out.clear();
    // Six 32-bit words and ten floats: the first vertex starts at byte 64.
    PutU32(out, 0x1037df8eu);
    PutU32(out, 3);
    PutU32(out, uint32_t(n));
    PutU32(out, uint32_t(mesh.m_Indices.size()));
    PutU32(out, uint32_t(nKind));
    PutU32(out, 0);
    PutFs(out, sphere, 4);
    PutFs(out, box, 6);
    const bool bTangents = nKind == 2 || nKind == 5, bSecond = nKind == 3 || nKind == 5;
    // A vertex takes 32 bytes in kind 1, 48 in kind 2, 40 in kind 3 and 56 in kind 5.
    for (size_t i = 0; i < n; ++i) {
        PutFs(out, &mesh.m_Positions[3 * i], 3);
        if (bTangents) {
            PutFs(out, &mesh.m_Tangents[4 * i], 4);
            PutFs(out, &mesh.m_Binormals[3 * i], 3);
        } else {
            PutFs(out, &mesh.m_Normals[3 * i], 3);
        }
        PutFs(out, &mesh.m_TexCoords0[2 * i], 2);
        if (bSecond)
            PutFs(out, &mesh.m_TexCoords1[2 * i], 2);
    }
    // The low two bytes hold the whole index, since CheckMesh keeps it below 65535.
    for (uint32_t i : mesh.m_Indices) {
        out.push_back(char(i));
        out.push_back(char(i >> 8));
    }
    return true;
}

bool WriteMeshStream(const MeshData& mesh, std::string& out, std::string& sError)
{
    if (!CheckMesh(mesh, KindOf(mesh), sError))
        return false;
    const size_t n = mesh.VertexCount();
    uint32_t nFlags = 0x1;
    if (!mesh.m_Normals.empty())
        nFlags |= 0x2;
    // Set without a test because CheckMesh refuses a mesh without the first texture set.
    // Positions, normals, one set and indices together give 0x80b.
    nFlags |= 0x8;
    if (!mesh.m_TexCoords1.empty())
        nFlags |= 0x10;
    if (!mesh.m_Tangents.empty())
        nFlags |= 0x100;
    if (!mesh.m_Indices.empty())
        nFlags |= 0x800;
    float sphere[4], box[6];
    ComputeBounds(mesh, sphere, box);
    out.clear();
    PutU32(out, 0x80122500u);
    PutU32(out, 1);
    PutU32(out, uint32_t(n));
    PutU32(out, uint32_t(mesh.m_Indices.size()));
    PutU32(out, nFlags);
    PutFs(out, sphere, 4);
    PutFs(out, box, 6);
    PutFs(out, mesh.m_Positions.data(), mesh.m_Positions.size());
    if (nFlags & 0x2)
        PutFs(out, mesh.m_Normals.data(), mesh.m_Normals.size());
    PutFs(out, mesh.m_TexCoords0.data(), mesh.m_TexCoords0.size());
    if (nFlags & 0x10)
        PutFs(out, mesh.m_TexCoords1.data(), mesh.m_TexCoords1.size());
    // One flag covers two blocks; the binormals are there because CheckMesh asks for them whenever
    // KindOf sees tangents.
    if (nFlags & 0x100) {
        PutFs(out, mesh.m_Tangents.data(), mesh.m_Tangents.size());
        PutFs(out, mesh.m_Binormals.data(), mesh.m_Binormals.size());
    }
    for (uint32_t i : mesh.m_Indices)
        PutU32(out, i);
    return true;
}

} // namespace modelconv
