// Skinned meshes and skeletal animations of the model converter: glTF 2.0
// skins and animations in, the engine's skinned-mesh file (magic
// 0x76abd22d, version 2, plain vertices) and skeletal-animation file (magic
// 0x54aa321f, version 3) out. The layouts are described in the engine's
// ZAD/mesh/reSkinMesh.h.
//
// Axes are turned as for static meshes ((x, y, z) -> (x, -z, y)); a bone's
// matrix in the mesh file is its inverse bind matrix (mesh space to bone
// space), and an animation key is the bone's whole transform (bone space
// to mesh space) at the frame, so the engine's palette (key after bone
// matrix) takes a mesh vertex to its posed place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mcMeshWriter.h"

namespace modelconv {

// The engine draws at most 70 bones per skinned mesh.
constexpr size_t kMaxSkinBones = 70;

struct SkinBoneData {
    std::string m_Name;
    int32_t m_nParent = -1;
    float m_Matrix[16] = {}; // row-vector 4 x 4 (translation in the fourth row)
};

struct SkinData {
    MeshData m_Mesh;                 // positions, normals, first uv, indices
    std::vector<uint8_t> m_Joints;   // 4 bone indices per vertex
    std::vector<float> m_Weights;    // 4 per vertex
    std::vector<SkinBoneData> m_Bones;
};

struct AnimData {
    std::string m_Name;
    int32_t m_nDuration = 0; // ms
    int32_t m_nFrames = 0;
    std::vector<std::string> m_Tracks; // one per bone, in the skin's order
    std::vector<int32_t> m_Parents;
    std::vector<float> m_Keys; // frame-major, 12 floats (row form) per key
    float m_Sphere[4] = {};
};

// Reads the file's single skin, the triangles bound to it and every
// animation sampled at nFps frames per second (the last frame at the end).
// False with the reason: no skin or more than one, more than 70 joints, a
// skinned primitive without joints or weights, a joint index past the
// joints, a cubic-spline sampler, an animation shorter than 1 ms.
bool LoadGltfSkin(const std::string& path, int32_t nFps, SkinData& out, std::vector<AnimData>& anims,
                  std::string& sError);

bool WriteSkinMesh(const SkinData& skin, std::string& out, std::string& sError);
bool WriteSkinAnim(const AnimData& anim, std::string& out, std::string& sError);

} // namespace modelconv
