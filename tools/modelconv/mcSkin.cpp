/*
 * Writes a skinned mesh or a skeletal animation as little-endian bytes. Each writer validates its
 * input before it clears the output, then appends a header, one bone record per bone or track in
 * the same format for both files, and finally the bulk data. The mesh writer relies on CheckMesh
 * for the static part and adds its own tests for bones, joints and weights.
 */
#include "mcSkin.h"

#include <algorithm>
#include <cstring>

namespace modelconv {

namespace {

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

// The 136-byte bone record: name (63 characters at most, zero-filled),
// parent, 4 x 4 matrix, an unused float.
void PutBoneRecord(std::string& out, const std::string& name, int32_t nParent, const float m[16])
{
    std::string field(64, '\0');
    // Replaces as many zeros as it inserts, so the field stays 64 bytes and ends in a zero: a
    // 3-letter name leaves 61 zeros.
    field.replace(0, std::min<size_t>(name.size(), 63), name.substr(0, 63));
    out += field;
    // A parent of -1 is stored as 0xFFFFFFFF.
    PutU32(out, uint32_t(nParent));
    for (int i = 0; i < 16; ++i)
        PutF(out, m[i]);
    PutF(out, 0.0f);
}

} // namespace

bool WriteSkinMesh(const SkinData& skin, std::string& out, std::string& sError)
{
    const MeshData& mesh = skin.m_Mesh;
    // Kind 1 is asked for whatever else the mesh carries, as the vertices below use just
    // positions, normals and the first texture set.
    if (!CheckMesh(mesh, 1, sError))
        return false;
    const size_t n = mesh.VertexCount(), nBones = skin.m_Bones.size();
    if (nBones == 0 || nBones > kMaxSkinBones) {
        sError = "the skin has " + std::to_string(nBones) + " bones; the engine draws 1 to 70 bones per mesh";
        return false;
    }
    if (skin.m_Joints.size() != n * 4 || skin.m_Weights.size() != n * 4) {
        sError = "the skin's joints or weights differ from the vertices in count";
        return false;
    }
    // Only a slot with a weight above 0 must name an existing bone; the joint of an unweighted
    // slot is not compared.
    for (size_t i = 0; i < n * 4; ++i)
        if (skin.m_Weights[i] > 0 && skin.m_Joints[i] >= nBones) {
            sError = "a vertex bound to bone " + std::to_string(skin.m_Joints[i]) + " of " + std::to_string(nBones);
            return false;
        }
    out.clear();
    PutU32(out, 0x76abd22du);
    PutU32(out, 2);
    PutU32(out, uint32_t(nBones));
    PutU32(out, 0);
    PutU32(out, uint32_t(n));
    PutU32(out, uint32_t(mesh.m_Indices.size()));
    PutU32(out, 1);
    PutU32(out, 0);
    for (const SkinBoneData& b : skin.m_Bones)
        PutBoneRecord(out, b.m_Name, b.m_nParent, b.m_Matrix);
    // Each vertex takes 52 bytes: eight floats, four joint bytes and four weight floats.
    for (size_t i = 0; i < n; ++i) {
        for (int k = 0; k < 3; ++k)
            PutF(out, mesh.m_Positions[3 * i + size_t(k)]);
        for (int k = 0; k < 3; ++k)
            PutF(out, mesh.m_Normals[3 * i + size_t(k)]);
        for (int k = 0; k < 2; ++k)
            PutF(out, mesh.m_TexCoords0[2 * i + size_t(k)]);
        for (int k = 0; k < 4; ++k)
            out.push_back(char(skin.m_Joints[4 * i + size_t(k)]));
        for (int k = 0; k < 4; ++k)
            PutF(out, skin.m_Weights[4 * i + size_t(k)]);
    }
    for (uint32_t i : mesh.m_Indices) {
        out.push_back(char(i & 0xFF));
        out.push_back(char((i >> 8) & 0xFF));
    }
    return true;
}

bool WriteSkinAnim(const AnimData& anim, std::string& out, std::string& sError)
{
    const size_t nTracks = anim.m_Tracks.size();
    if (anim.m_nDuration < 1 || anim.m_nFrames < 1) {
        sError = "animation '" + anim.m_Name + "' needs a duration of at least 1 ms and a frame";
        return false;
    }
    // The frame count is known to be positive here, so the cast cannot wrap. 30 frames of 2 tracks
    // need 720 floats.
    if (nTracks == 0 || anim.m_Parents.size() != nTracks ||
        anim.m_Keys.size() != size_t(anim.m_nFrames) * nTracks * 12) {
        sError = "animation '" + anim.m_Name + "' has tracks and keys that differ in count";
        return false;
    }
    out.clear();
    PutU32(out, 0x54aa321fu);
    PutU32(out, 3);
    PutU32(out, 0);
    PutU32(out, uint32_t(anim.m_nFrames));
    PutU32(out, uint32_t(nTracks));
    PutU32(out, uint32_t(anim.m_nDuration));
    for (float f : anim.m_Sphere)
        PutF(out, f);
    // Fills the matrix slot of the shared record; a track's transforms are in the keys that
    // follow.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (size_t t = 0; t < nTracks; ++t)
        PutBoneRecord(out, anim.m_Tracks[t], anim.m_Parents[t], identity);
    // The key of track t in frame f starts at float (f * nTracks + t) * 12: with 3 tracks, frame 2
    // of track 1 starts at 84.
    for (float f : anim.m_Keys)
        PutF(out, f);
    return true;
}

} // namespace modelconv
