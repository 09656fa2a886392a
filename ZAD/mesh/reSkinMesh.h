// Skinned meshes and skeletal animations: the file readers, the bone map
// between a mesh's bones and an animation's tracks, the animation clock and
// the bone palette the skinning shader reads as "Skeleton" (three float4
// rows per bone).
//
// Native skinned-mesh file (little-endian); the signature 0x80122500, 1
// selects the mesh stream container (reMesh.h) instead:
//   0  magic 0x76abd22d       4  version (2; 1 has 132-byte bone records)
//   8  bone count B          12  reserved
//   16 vertex count V        20  index count I
//   24 vertex kind (1 plain) 28  reserved
//   32 B bone records of 136 bytes (version 1: 132, the unused float absent)
//   ...V vertices of 52 bytes: position, normal, uv (floats), four bone
//      index bytes, four weights (floats)
//   ...I uint16 indices, triangle list
// A container gives kind 2 (tangent frame) when it has tangents, else 1.
//
// Skeletal-animation file (little-endian):
//   0  magic 0x54aa321f   4 version (3; below 3 older)
//   8  flags: bit 0 (older versions) the last frame is not stored
//   12 frame count F      16 track count T    20 duration D (ms)
//   24 bounding sphere (4 floats)
//   version 3: T track records of 136 bytes (bone record layout), then
//     F x T keys of 12 floats (row r = column r of the 4 x 4 transform),
//     frame-major: key (f, t) at f x T + t
//   older: F' x T keys as 4 x 4 row-major matrices, F' = F, or F - 1 when
//     flag bit 0 is set (frame F - 1 is then a copy of frame 0)
//
// Matrices are kept in row form: three rows of four floats, translation in
// the fourth column (ComposeAffine, reMesh.h).
//
// Counts and sizes come from the file, so each is checked before it is
// used: at most 70 bones (the palette's size), every block against the
// bytes left, indices against V, the bone indices of weighted influences
// against B, and an animation needs a duration above 0 and at least one
// frame, since the clock is taken modulo the duration and the frames are
// indexed from it. A damaged file fails with one log line naming the file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ZAD/mesh/reMesh.h"

namespace ZAD {

constexpr uint32_t kSkinMeshMagic = 0x76abd22du;
constexpr uint32_t kSkinMeshVersion = 2;
constexpr uint32_t kSkinMeshAnimMagic = 0x54aa321fu;
constexpr uint32_t kSkinMeshAnimVersion = 3;
constexpr int32_t kMaxSkinBones = 70;
constexpr uint32_t kSkinSourceVertexSize = 52;
constexpr uint32_t kPlainSkinStride = 32;
constexpr uint32_t kTangentSkinStride = 40;
// Influences below these weights are dropped (weight and index set to 0).
constexpr float kPlainSkinWeightFloor = 0.01f;
constexpr float kTangentSkinWeightFloor = 0.0038f;
// Play flags of the animation channel.
constexpr int32_t kSkinPlayReverse = 0x1;
constexpr int32_t kSkinPlayNoLoop = 0x400;

// 4 x 4 row-major (translation in the fourth row) to row form.
void MatrixToRowForm(const float m[16], float out[12]);

struct SkinBone {
    const char* m_pName = nullptr; // lower-cased, interned
    int32_t m_nParent = -1;
    float m_Matrix[12] = {};
    float m_Inverse[12] = {};
};

// The bones of a skinned mesh; what an animation is matched against.
class SkinSkeleton {
public:
    virtual ~SkinSkeleton() = default;
    std::vector<SkinBone> m_Bones;
};

struct SkinSourceVertex {
    float m_Position[3] = {};
    float m_Normal[3] = {};
    float m_TexCoord[2] = {};
    uint8_t m_BoneIndices[4] = {};
    float m_Weights[4] = {};
};

// A skinned mesh file read and checked, before it becomes device vertices.
struct SkinMeshSource : SkinSkeleton {
    int32_t m_nKind = 0; // 1 plain, 2 tangent frame
    uint32_t m_nVertices = 0;
    uint32_t m_nIndices = 0;
    std::vector<SkinSourceVertex> m_Vertices;
    std::vector<float> m_Tangents;  // kind 2: 4 per vertex (x, y, z, handedness)
    std::vector<float> m_Binormals; // kind 2: 3 per vertex
    std::vector<uint16_t> m_Indices;
};

// Reads and checks a whole file (native or container). False with the log
// line printed ("[Load error] SkinMesh '<name>' ...").
bool ParseSkinMesh(ZUB::IReadStream* pStream, const char* szName, SkinMeshSource& out);
// The int16 of a weight x 10000, truncated towards zero (0.99996 gives 9999).
int16_t QuantiseSkinWeight(float w);
// Bone index word: i0 x 3 << 16 | i1 x 3 << 8 | i2 x 3 | i3 x 3 << 24.
uint32_t PackSkinBoneIndices(const uint8_t idx[4]);
// The device vertices (32 bytes for kind 1, 40 for kind 2).
void BuildSkinVertices(const SkinMeshSource& src, std::vector<uint8_t>& out);

struct SkinAnimTrack {
    const char* m_pName = nullptr; // lower-cased, interned
    int32_t m_nParent = -1;
    float m_Matrix[16] = {};
};

class SkinMeshAnim : public IRenderAnim {
public:
    int32_t GetType() override { return kMeshSkinned; }
    // A skinned mesh whose bones all find a track (or, for an animation
    // without tracks, no more bones than tracks).
    bool IsCompatible(IMesh* pMesh) override;
    bool IsCompatible(const SkinSkeleton& mesh) const;
    // False with the log line printed; nothing is kept on failure.
    bool Load(ZUB::IReadStream* pStream, const char* szName);

    const float* GetKey(int32_t nFrame, int32_t nTrack) const
    {
        return &m_Keys[(size_t(nFrame) * size_t(m_nTrackCount) + size_t(nTrack)) * 12];
    }

    int32_t m_nTrackCount = 0;
    int32_t m_nFrameCount = 0;
    float m_Sphere[4] = {};
    std::vector<float> m_Keys;           // 12 per key, frame-major
    std::vector<SkinAnimTrack> m_Tracks; // empty for older files
};

struct SkinBoneMapEntry {
    int32_t m_nTrack = 0;
    int32_t m_nBone = 0;
};
using SkinBoneMap = std::array<SkinBoneMapEntry, kMaxSkinBones>;

// Entry i maps mesh bone i to the first track of its name (older
// animations: track i). False, with "Mesh '<mesh>' can not use '<anim>'
// animation!" logged, when a bone finds no track.
bool BuildSkinBoneMap(const SkinMeshAnim& anim, const SkinSkeleton& mesh, const char* szMeshName, SkinBoneMap& out);

// The animation position of one channel in milliseconds.
struct SkinAnimClock {
    // Starts an animation of duration D at time now for a channel started
    // at t0 with the given phase (ms) and speed (percent). A speed of 0
    // holds the animation at its phase.
    void Start(int32_t nDuration, int32_t nFlags, int32_t nPhase, int32_t nSpeed, int32_t nStartTime, int32_t nNow);
    // clock += (time - last time) x speed / 100.
    void SetTime(int32_t nTime);

    int32_t m_nPlayFlags = 0;
    int32_t m_nLastTime = 0;
    int32_t m_nSpeed = 100; // percent
    int32_t m_nClock = 0;
};

// The two keys a sample blends: frames k0 and k1 (first key index of each
// frame) and the fraction f of the way from k0 to k1.
struct SkinFrameSample {
    int32_t m_nFrame = 0;
    int32_t m_nKey0 = 0;
    int32_t m_nKey1 = 0;
    float m_fFraction = 0.0f;
};

// Clamps (no looping) and wraps the clock into [0, D) and selects the
// frames: pos = (F - 1) x clock / D.
SkinFrameSample SelectSkinFrame(const SkinMeshAnim& anim, SkinAnimClock& clock);
// out = a + (b - a) x f over the twelve floats.
void LerpSkinKey(const float a[12], const float b[12], float f, float out[12]);
// palette[bone] = lerped key o bone matrix, for the first bone-count
// entries of the map.
void SampleSkinPalette(const SkinMeshAnim& anim, const SkinSkeleton& mesh, const SkinBoneMap& map,
                       const SkinFrameSample& sample, float (*pPalette)[12]);

} // namespace ZAD
