/*
 * Turns skinned mesh and animation files into checked data, and computes bone matrices for a
 * moment of an animation. ParseSkinMesh reads either of two file layouts into one source form,
 * which BuildSkinVertices packs into vertex bytes. For playback, BuildSkinBoneMap ties bones to
 * tracks, SelectSkinFrame turns a clock into two key rows and a fraction, and SampleSkinPalette
 * blends those rows into the palette. The packing and sampling steps index without checks, so they
 * rely on the earlier steps having succeeded. Bone names are interned, so names are compared as
 * pointers.
 */
#include "ZAD/mesh/reSkinMesh.h"

#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>

#include "Platform/Gfx/gfxMath.h"
#include "ZAD/device/crLog.h"
#include "ZUB/core/crString.h"

namespace ZAD {

// The input holds its columns one after another, the output its rows. The translation in m[12],
// m[13] and m[14] lands in out[3], out[7] and out[11]; the bottom row is dropped, so the matrix
// must be affine.
void MatrixToRowForm(const float m[16], float out[12])
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            out[4 * r + c] = m[4 * c + r];
}

namespace {

// Returns false so that a reader can log the reason and fail in a single return statement.
bool Damaged(const char* szKind, const char* szName, const std::string& sWhy)
{
    ZUB_LOG_ERROR(g_dcZAD, "[Load error] %s '%s' is damaged: %s", szKind, szName, sWhy.c_str());
    return false;
}

bool MeshDamaged(const char* szName, const std::string& sWhy) { return Damaged("SkinMesh", szName, sWhy); }
bool AnimDamaged(const char* szName, const std::string& sWhy) { return Damaged("SkinMeshAnim", szName, sWhy); }

// The record name cut to 63 characters, lower-cased and interned.
const char* InternLowerName(const char szName[64])
{
    // Lower case lets a mesh and an animation spell a bone differently in case and still match.
    // Interning gives equal names one pointer, which IsCompatible and BuildSkinBoneMap depend on.
    char sz[64];
    size_t i = 0;
    for (; i < 63 && szName[i]; ++i)
        sz[i] = char(std::tolower(static_cast<unsigned char>(szName[i])));
    sz[i] = 0;
    const char* p = nullptr;
    ZUB::InternString(&p, sz);
    return p;
}

// A bone record of 136 bytes, or 132 without the unused float.
bool ReadBoneRecord(ZUB::IReadStream* pStream, bool bShort, MeshBoneRecord& b)
{
    uint32_t nParent = 0;
    float fUnused = 0.0f;
    // The two kinds of call report failure in opposite ways: Read returns nonzero on failure,
    // while ReadU32 and ReadF32s return false.
    if (pStream->Read(b.m_szName, 64) || !ReadU32(pStream, nParent) || !ReadF32s(pStream, b.m_Matrix, 16) ||
        (!bShort && !ReadF32s(pStream, &fUnused, 1)))
        return false;
    // A name may fill all 64 bytes without a closing zero, so the last byte is forced to one.
    b.m_szName[63] = 0;
    b.m_nParent = int32_t(nParent);
    return true;
}

bool MakeBones(const std::vector<MeshBoneRecord>& records, const char* szName, SkinSkeleton& out)
{
    out.m_Bones.resize(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        const MeshBoneRecord& r = records[i];
        SkinBone& b = out.m_Bones[i];
        b.m_pName = InternLowerName(r.m_szName);
        b.m_nParent = r.m_nParent;
        MatrixToRowForm(r.m_Matrix, b.m_Matrix);
        gfx::Mat4 m, inv;
        std::memcpy(m.m, r.m_Matrix, sizeof(m.m));
        // A matrix that flattens an axis, for instance by a scale of 0, has no inverse, and the
        // whole mesh is refused. Earlier bones are already in out by then, so out must not be used
        // after a false.
        if (!gfx::Inverse(m, inv))
            return MeshDamaged(szName, "bone " + std::to_string(i) + " has a matrix without an inverse");
        MatrixToRowForm(&inv.m[0][0], b.m_Inverse);
    }
    return true;
}

bool ReadNativeSkin(ZUB::IReadStream* pStream, uint32_t nMagic, uint32_t nVersion, const char* szName,
                    SkinMeshSource& out, std::vector<MeshBoneRecord>& records)
{
    uint32_t h[6];
    // All six words are read before the magic is tested, so a file that ends early is reported as
    // short whatever its magic. h[1] and h[5] are read only to move past them.
    for (uint32_t& w : h) {
        if (!ReadU32(pStream, w))
            return MeshDamaged(szName, "short header");
    }
    if (nMagic != kSkinMeshMagic) {
        ZUB_LOG_ERROR(g_dcZAD, "[Load error] SkinMesh '%s' has bad header!", szName);
        return false;
    }
    const uint32_t nBones = h[0];
    // Counts are judged as signed numbers, so 0xFFFFFFFF is refused as -1. This also keeps
    // m_nIndices * 2 within 32 bits in the index read below.
    if (int32_t(h[0]) < 0 || int32_t(h[2]) < 0 || int32_t(h[3]) < 0)
        return MeshDamaged(szName, "negative bone, vertex or index count");
    if (nBones > uint32_t(kMaxSkinBones))
        return MeshDamaged(szName, std::to_string(nBones) + " bones, at most 70 are drawn");
    out.m_nVertices = h[2];
    out.m_nIndices = h[3];
    out.m_nKind = int32_t(h[4]);
    // Only the container carries the tangent frame.
    if (out.m_nKind != 1) {
        ZUB_LOG_ERROR(g_dcZAD, "[Load error] SkinMesh '%s' has unknown vertex kind %d", szName, out.m_nKind);
        return false;
    }
    const bool bShort = nVersion < 2;
    // Tested before anything is sized by these counts, so a damaged count cannot cause a huge
    // allocation. The products are 64-bit and do not wrap. Ten bones take 1360 bytes, or 1320
    // before version 2.
    const uint64_t nNeed = uint64_t(nBones) * (bShort ? 132 : 136) + uint64_t(out.m_nVertices) * kSkinSourceVertexSize +
                           uint64_t(out.m_nIndices) * 2;
    if (nNeed > pStream->GetBytesLeft())
        return MeshDamaged(szName, "its bones, vertices and indices pass the end of the file");
    records.resize(nBones);
    for (MeshBoneRecord& r : records) {
        if (!ReadBoneRecord(pStream, bShort, r))
            return MeshDamaged(szName, "the bones are cut short");
    }
    out.m_Vertices.resize(out.m_nVertices);
    // The file data is little-endian, so on a machine of that order the bytes can be copied
    // unchanged. Otherwise each float goes through ReadF32s, and the indices are swapped after
    // their block is read.
    if constexpr (std::endian::native == std::endian::little) {
        // The whole block in one read, then field by field out of memory.
        thread_local std::vector<uint8_t> block;
        // The buffer belongs to the thread and is only resized, so loading many meshes reuses its
        // memory.
        block.resize(size_t(out.m_nVertices) * kSkinSourceVertexSize);
        if (!block.empty() && pStream->Read(block.data(), uint32_t(block.size())))
            return MeshDamaged(szName, "the vertices are cut short");
        for (uint32_t i = 0; i < out.m_nVertices; ++i) {
            const uint8_t* p = &block[size_t(i) * kSkinSourceVertexSize];
            SkinSourceVertex& v = out.m_Vertices[i];
            std::memcpy(v.m_Position, p, 12);
            std::memcpy(v.m_Normal, p + 12, 12);
            std::memcpy(v.m_TexCoord, p + 24, 8);
            std::memcpy(v.m_BoneIndices, p + 32, 4);
            // The fields lie in file order at offsets 0, 12, 24, 32 and 36, and end at byte 52.
            // They have to agree with kSkinSourceVertexSize and with the reads in the other
            // branch.
            std::memcpy(v.m_Weights, p + 36, 16);
        }
    } else {
        for (SkinSourceVertex& v : out.m_Vertices) {
            if (!ReadF32s(pStream, v.m_Position, 3) || !ReadF32s(pStream, v.m_Normal, 3) ||
                !ReadF32s(pStream, v.m_TexCoord, 2) || pStream->Read(v.m_BoneIndices, 4) ||
                !ReadF32s(pStream, v.m_Weights, 4))
                return MeshDamaged(szName, "the vertices are cut short");
        }
    }
    out.m_Indices.resize(out.m_nIndices);
    if (out.m_nIndices && pStream->Read(out.m_Indices.data(), out.m_nIndices * 2))
        return MeshDamaged(szName, "the indices are cut short");
    if constexpr (std::endian::native == std::endian::big)
        for (uint16_t& i : out.m_Indices)
            i = __builtin_bswap16(i);
    return true;
}

// Brings the container's separate arrays into the same per-vertex form as the native layout. The
// container data is used up: tangents, binormals and bone records are moved out of it.
bool SkinFromStream(MeshStreamData& d, const char* szName, SkinMeshSource& out, std::vector<MeshBoneRecord>& records)
{
    const bool bTangents = (d.m_nFlags & kMsTangents) != 0;
    // Kind 2 carries a tangent frame and kind 1 a plain normal. The kind later selects both the
    // weight floor and the vertex layout.
    out.m_nKind = bTangents ? 2 : 1;
    out.m_nVertices = d.m_nVertices;
    out.m_nIndices = d.m_nIndices;
    if (d.m_nBones > uint32_t(kMaxSkinBones))
        return MeshDamaged(szName, std::to_string(d.m_nBones) + " bones, at most 70 are drawn");
    // The copy loop reads these arrays for each vertex, so an absent block has to be refused
    // first. Normals are required only without tangents, since the tangent layout writes no
    // normal.
    if (!(d.m_nFlags & kMsPositions))
        return MeshDamaged(szName, "the container has no positions");
    if (!(d.m_nFlags & kMsTexCoords0))
        return MeshDamaged(szName, "the container has no texture coordinates");
    if (!bTangents && !(d.m_nFlags & kMsNormals))
        return MeshDamaged(szName, "the container has no normals");
    if (!(d.m_nFlags & kMsBoneWeights))
        return MeshDamaged(szName, "the container has no bone weights");
    if (d.m_nIndices > 0 && !(d.m_nFlags & kMsIndices))
        return MeshDamaged(szName, "the container has no index block");
    out.m_Vertices.resize(d.m_nVertices);
    for (uint32_t i = 0; i < d.m_nVertices; ++i) {
        SkinSourceVertex& v = out.m_Vertices[i];
        std::memcpy(v.m_Position, &d.m_Positions[3 * size_t(i)], 12);
        if (!bTangents)
            std::memcpy(v.m_Normal, &d.m_Normals[3 * size_t(i)], 12);
        std::memcpy(v.m_TexCoord, &d.m_TexCoords0[2 * size_t(i)], 8);
        std::memcpy(v.m_BoneIndices, &d.m_BoneIndices[4 * size_t(i)], 4);
        std::memcpy(v.m_Weights, &d.m_Weights[4 * size_t(i)], 16);
    }
    out.m_Tangents = std::move(d.m_Tangents);
    out.m_Binormals = std::move(d.m_Binormals);
    out.m_Indices.resize(d.m_nIndices);
    for (uint32_t i = 0; i < d.m_nIndices; ++i)
        out.m_Indices[i] = uint16_t(d.m_Indices[i] & 0xFFFFu);
    records = std::move(d.m_BoneRecords);
    return true;
}

// Influences lighter than this are dropped. ParseSkinMesh and BuildSkinVertices must share the
// same floor, or a bone index that was not checked could reach the vertex data.
float WeightFloor(int32_t nKind) { return nKind == 2 ? kTangentSkinWeightFloor : kPlainSkinWeightFloor; }

} // namespace

bool ParseSkinMesh(ZUB::IReadStream* pStream, const char* szName, SkinMeshSource& out)
{
    uint32_t nMagic = 0, nVersion = 0;
    if (!ReadU32(pStream, nMagic) || !ReadU32(pStream, nVersion))
        return MeshDamaged(szName, "short header");
    std::vector<MeshBoneRecord> records;
    // Both words must match for the file to be taken as a container; otherwise they are passed on
    // as the native magic and version.
    if (nMagic == kMeshStreamSignature0 && nVersion == kMeshStreamSignature1) {
        MeshStreamData d;
        std::string sWhy;
        if (!ReadMeshStream(pStream, d, sWhy))
            return MeshDamaged(szName, sWhy);
        if (!SkinFromStream(d, szName, out, records))
            return false;
    } else if (!ReadNativeSkin(pStream, nMagic, nVersion, szName, out, records)) {
        return false;
    }
    if (out.m_nVertices == 0)
        return MeshDamaged(szName, "no vertices");
    // Exactly 65536 vertices are allowed, because 16-bit indices run from 0 to 65535.
    if (out.m_nVertices > 65536u)
        return MeshDamaged(szName, "more vertices than 16-bit indices reach");
    for (uint32_t i = 0; i < out.m_nIndices; ++i) {
        if (out.m_Indices[i] >= out.m_nVertices)
            return MeshDamaged(szName, "index " + std::to_string(out.m_Indices[i]) + " past the " +
                                           std::to_string(out.m_nVertices) + " vertices");
    }
    // A kept influence reads its bone's rows of the palette: its bone must
    // be one of the mesh's.
    const float fFloor = WeightFloor(out.m_nKind);
    for (uint32_t i = 0; i < out.m_nVertices; ++i) {
        const SkinSourceVertex& v = out.m_Vertices[i];
        for (int k = 0; k < 4; ++k) {
            // The negated comparison treats a NaN weight as kept, just as BuildSkinVertices does,
            // so its bone is checked too. A dropped influence may name any bone, because it is
            // written as bone 0 with weight 0.
            if (!(v.m_Weights[k] < fFloor) && v.m_BoneIndices[k] >= records.size())
                return MeshDamaged(szName, "vertex " + std::to_string(i) + " uses bone " +
                                               std::to_string(v.m_BoneIndices[k]) + " of " +
                                               std::to_string(records.size()));
        }
    }
    return MakeBones(records, szName, out);
}

int16_t QuantiseSkinWeight(float w)
{
    // A weight of 0.5 becomes 5000 and 1.0 becomes 10000; 0.33337 is cut to 3333, not rounded.
    // Values outside the 16-bit range stop at its ends, so 4.0 gives 32767 and -4.0 gives -32768.
    // NaN fails the first comparison and is not below zero, so it becomes 0.
    const float f = w * 10000.0f;
    if (!(f > -32768.0f))
        return f < 0.0f ? int16_t(-32768) : int16_t(0);
    if (!(f < 32767.0f))
        return int16_t(32767);
    return int16_t(std::trunc(f));
}

uint32_t PackSkinBoneIndices(const uint8_t idx[4])
{
    // A bone takes three rows in the palette, so its index is multiplied by 3 to give its first
    // row. Indices 1, 2, 3 and 4 become 3, 6, 9 and 12 and pack to 0x0C030609: the first lies in
    // bits 16 to 23, the fourth at the top. Bone 85 gives 255, the last result that fits a byte.
    return uint32_t(idx[0] * 3u & 0xFFu) << 16 | uint32_t(idx[1] * 3u & 0xFFu) << 8 | uint32_t(idx[2] * 3u & 0xFFu) |
           uint32_t(idx[3] * 3u & 0xFFu) << 24;
}

// Expects a source that ParseSkinMesh has accepted. The write pointer runs on from one vertex to
// the next, so the bytes written per vertex must equal the stride: the fields add up to 32 bytes
// for the plain layout and 40 for the tangent layout. Any change to a field has to change the
// stride with it.
void BuildSkinVertices(const SkinMeshSource& src, std::vector<uint8_t>& out)
{
    const bool bTangents = src.m_nKind == 2;
    const float fFloor = WeightFloor(src.m_nKind);
    out.resize(size_t(src.m_nVertices) * (bTangents ? kTangentSkinStride : kPlainSkinStride));
    uint8_t* p = out.data();
    for (uint32_t i = 0; i < src.m_nVertices; ++i) {
        const SkinSourceVertex& v = src.m_Vertices[i];
        uint8_t idx[4];
        float w[4];
        for (int k = 0; k < 4; ++k) {
            const bool bDrop = v.m_Weights[k] < fFloor;
            idx[k] = bDrop ? 0 : v.m_BoneIndices[k];
            w[k] = bDrop ? 0.0f : v.m_Weights[k];
        }
        int16_t wind[2];
        ComputeWindOffset(v.m_Position[0], v.m_Position[1], v.m_Position[2], wind);
        for (int k = 0; k < 3; ++k)
            Put16(p, Quantise(v.m_Position[k], kSkinPositionScale));
        // The tangent layout puts the first wind value into the fourth position slot and the
        // second after the binormal. The plain layout holds 1 in that slot and stores both wind
        // values at the end.
        Put16(p, bTangents ? wind[0] : int16_t(1));
        Put16(p, Quantise(v.m_TexCoord[0], kTexCoordScale));
        Put16(p, Quantise(v.m_TexCoord[1], kTexCoordScale));
        if (!bTangents)
            Put32(p, PackNormal(v.m_Normal[0], v.m_Normal[1], v.m_Normal[2]));
        Put32(p, PackSkinBoneIndices(idx));
        for (float f : w)
            Put16(p, QuantiseSkinWeight(f));
        if (!bTangents) {
            Put16(p, wind[0]);
            Put16(p, wind[1]);
        } else {
            // Tangents hold four numbers per vertex and binormals three, hence the different steps
            // through the two arrays.
            for (int k = 0; k < 4; ++k)
                Put16(p, Quantise(src.m_Tangents[4 * size_t(i) + k], kFrameVectorScale));
            for (int k = 0; k < 3; ++k)
                Put16(p, Quantise(src.m_Binormals[3 * size_t(i) + k], kFrameVectorScale));
            Put16(p, wind[1]);
        }
    }
}

// SkinMeshAnim -----------------------------------------------------------------------------

bool SkinMeshAnim::Load(ZUB::IReadStream* pStream, const char* szName)
{
    // Apart from the file name, the members are set only at the very end, so a refused file leaves
    // the previous keys and tracks in place.
    m_FileName = szName ? szName : "";
    uint32_t h[6];
    float sphere[4];
    for (uint32_t& w : h) {
        if (!ReadU32(pStream, w))
            return AnimDamaged(szName, "short header");
    }
    if (!ReadF32s(pStream, sphere, 4))
        return AnimDamaged(szName, "short header");
    if (h[0] != kSkinMeshAnimMagic) {
        ZUB_LOG_ERROR(g_dcZAD, "[Load error] SkinMeshAnim '%s' has bad header!", szName);
        return false;
    }
    const uint32_t nVersion = h[1], nFlags = h[2];
    const int32_t nFrames = int32_t(h[3]), nTracks = int32_t(h[4]), nDuration = int32_t(h[5]);
    if (nFrames < 1)
        return AnimDamaged(szName, "no frames");
    if (nTracks < 0)
        return AnimDamaged(szName, "negative track count");
    if (nDuration < 1)
        return AnimDamaged(szName, "a duration of " + std::to_string(nDuration) + " ms");
    const bool bCurrent = nVersion >= kSkinMeshAnimVersion;
    // Older files with flag bit 0 leave out the closing frame, which is filled in below with a
    // copy of the first. With 11 frames, 10 are read and frame 10 repeats frame 0, so a loop ends
    // on the pose it starts from. A single frame with this flag leaves nothing stored and is
    // refused.
    const int32_t nStored = (!bCurrent && (nFlags & 1)) ? nFrames - 1 : nFrames;
    if (nStored < 1)
        return AnimDamaged(szName, "no stored frames");
    const uint64_t nKeys = uint64_t(nStored) * uint64_t(nTracks);
    // A current key is 12 floats in row form, 48 bytes; an older one is a full 16-float matrix of
    // 64 bytes, which is converted while reading. Older files carry no track records, so m_Tracks
    // stays empty for them.
    const uint64_t nNeed = bCurrent ? uint64_t(nTracks) * kBoneRecordSize + nKeys * 48 : nKeys * 64;
    if (nNeed > pStream->GetBytesLeft())
        return AnimDamaged(szName, "its tracks and keys pass the end of the file");
    std::vector<SkinAnimTrack> tracks;
    std::vector<float> keys(size_t(nFrames) * size_t(nTracks) * 12);
    if (bCurrent) {
        tracks.resize(size_t(nTracks));
        for (SkinAnimTrack& t : tracks) {
            MeshBoneRecord r;
            if (!ReadBoneRecord(pStream, false, r))
                return AnimDamaged(szName, "the tracks are cut short");
            t.m_pName = InternLowerName(r.m_szName);
            t.m_nParent = r.m_nParent;
            std::memcpy(t.m_Matrix, r.m_Matrix, sizeof(t.m_Matrix));
        }
        if (!ReadF32s(pStream, keys.data(), keys.size()))
            return AnimDamaged(szName, "the keys are cut short");
    } else {
        float m[16];
        for (uint64_t k = 0; k < nKeys; ++k) {
            if (!ReadF32s(pStream, m, 16))
                return AnimDamaged(szName, "the keys are cut short");
            MatrixToRowForm(m, &keys[size_t(k) * 12]);
        }
        // An animation without tracks has no keys to repeat.
        if (nStored < nFrames && nTracks > 0)
            std::memcpy(keys.data() + size_t(nStored) * size_t(nTracks) * 12, keys.data(),
                        size_t(nTracks) * 12 * sizeof(float));
    }
    m_nFrameCount = nFrames;
    m_nTrackCount = nTracks;
    m_nDuration = nDuration;
    std::memcpy(m_Sphere, sphere, sizeof(m_Sphere));
    m_Keys = std::move(keys);
    m_Tracks = std::move(tracks);
    return true;
}

bool SkinMeshAnim::IsCompatible(IMesh* pMesh)
{
    // The type is checked before the cast, and the cast itself gives null if the object has no
    // skeleton; both cases count as not compatible.
    if (!pMesh || pMesh->GetType() != kMeshSkinned)
        return false;
    const auto* pSkeleton = dynamic_cast<const SkinSkeleton*>(pMesh);
    return pSkeleton && IsCompatible(*pSkeleton);
}

bool SkinMeshAnim::IsCompatible(const SkinSkeleton& mesh) const
{
    // Extra tracks are fine, but each bone needs a track, and the bone count may not pass the
    // palette limit.
    if (mesh.m_Bones.size() > size_t(m_nTrackCount) || mesh.m_Bones.size() > size_t(kMaxSkinBones))
        return false;
    // Without track names, bones and tracks pair up by position, so the count test above is
    // enough.
    if (m_Tracks.empty())
        return true;
    for (const SkinBone& b : mesh.m_Bones) {
        bool bFound = false;
        for (const SkinAnimTrack& t : m_Tracks)
            bFound = bFound || t.m_pName == b.m_pName;
        if (!bFound)
            return false;
    }
    return true;
}

// Pairs each bone with the track that drives it, so that sampling needs no name search. Entries
// past the bone count are not touched. After a false the map may be partly filled or hold a track
// of -1, and must not be given to SampleSkinPalette.
bool BuildSkinBoneMap(const SkinMeshAnim& anim, const SkinSkeleton& mesh, const char* szMeshName, SkinBoneMap& out)
{
    const size_t nBones = mesh.m_Bones.size();
    bool bOk = nBones <= size_t(anim.m_nTrackCount) && nBones <= out.size();
    for (size_t i = 0; bOk && i < nBones; ++i) {
        int32_t nTrack = int32_t(i);
        if (!anim.m_Tracks.empty()) {
            // The search stops at the first track with the same name pointer; -1 means none was
            // found and ends the outer loop too.
            nTrack = -1;
            for (size_t t = 0; t < anim.m_Tracks.size() && nTrack < 0; ++t)
                if (anim.m_Tracks[t].m_pName == mesh.m_Bones[i].m_pName)
                    nTrack = int32_t(t);
        }
        bOk = nTrack >= 0;
        out[i] = {nTrack, int32_t(i)};
    }
    if (!bOk)
        ZUB_LOG_ERROR(g_dcZAD, "Mesh '%s' can not use '%s' animation!", szMeshName ? szMeshName : "",
                      anim.m_FileName.c_str());
    return bOk;
}

// The clock --------------------------------------------------------------------------------

namespace {

// Times wrap as 32-bit integers do, without the overflow of signed sums.
int32_t Wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

} // namespace

void SkinAnimClock::Start(int32_t nDuration, int32_t nFlags, int32_t nPhase, int32_t nSpeed, int32_t nStartTime,
                          int32_t nNow)
{
    // For a paused channel in reverse, the phase is counted back from the last millisecond: a
    // duration of 1000 and a phase of 200 put the clock at 799.
    const bool bReverse = (nFlags & kSkinPlayReverse) != 0;
    m_nPlayFlags = nFlags;
    m_nLastTime = nNow;
    if (nSpeed == 0) {
        // Paused: the channel stays at its phase.
        m_nClock = bReverse ? Wrap(int64_t(nDuration) - 1 - nPhase) : nPhase;
        return;
    }
    // This is the moment at which the clock would have read its starting value. Playing forward at
    // speed 100 with phase 250, start time 1000 and a current time of 1400, the base is 750 and
    // the clock becomes 650. The sums are 64-bit, and only the result is wrapped to 32 bits.
    const int64_t nBase = bReverse ? (int64_t(nDuration) - nPhase) * 100 / nSpeed + nStartTime
                                   : int64_t(nStartTime) - int64_t(nPhase) * 100 / nSpeed;
    const int64_t nElapsed = int64_t(nNow) - nBase;
    m_nClock = bReverse ? Wrap(int64_t(nDuration) - 1 - nElapsed) : Wrap(nElapsed);
}

void SkinAnimClock::SetTime(int32_t nTime)
{
    // The speed is a percentage: 40 ms at speed 150 move the clock by 60, and a negative speed
    // moves it back. The clock may leave the duration here; SelectSkinFrame brings it back into
    // range.
    m_nClock = Wrap(int64_t(m_nClock) + (int64_t(nTime) - m_nLastTime) * m_nSpeed / 100);
    m_nLastTime = nTime;
}

// Sampling ---------------------------------------------------------------------------------

SkinFrameSample SelectSkinFrame(const SkinMeshAnim& anim, SkinAnimClock& clock)
{
    SkinFrameSample s;
    const int32_t d = anim.m_nDuration, nFrames = anim.m_nFrameCount, t = anim.m_nTrackCount;
    // An animation that was not loaded gives the default sample, and the clock is left alone.
    if (d < 1 || nFrames < 1)
        return s;
    // A reference, so the clamping and folding below are stored in the caller's clock.
    int32_t& c = clock.m_nClock;
    // Without looping, the clock stops at the end it is moving towards: at d - 1 going forward, at
    // 0 going backward. This must come before the remainder, which would otherwise start the
    // animation over.
    if (clock.m_nPlayFlags & kSkinPlayNoLoop) {
        if (clock.m_nSpeed > 0 && c >= d)
            c = d - 1;
        if (clock.m_nSpeed <= 0 && c < 0)
            c = 0;
    }
    // The remainder keeps the sign of the clock, so negative values need one more duration. With a
    // duration of 1000, 1250 becomes 250 and -100 becomes 900.
    c %= d;
    if (c < 0)
        c += d;
    // The duration covers the nFrames - 1 gaps between frames. With 11 frames, a duration of 1000
    // and the clock at 250, the position is 2.5: frame 2, fraction 0.5. The product is taken in 64
    // bits so that long animations do not overflow.
    const float fPos = float(int64_t(nFrames - 1) * c) / float(d);
    int32_t nFrame = int32_t(std::floor(fPos));
    // Rounding may land on the last frame; it then has no next frame.
    if (nFrame > nFrames - 1)
        nFrame = nFrames - 1;
    s.m_nFrame = nFrame;
    s.m_fFraction = fPos - float(nFrame);
    s.m_nKey0 = nFrame * t;
    // Keys are stored frame by frame, so the next frame lies one track count further on. With 20
    // tracks, frame 2 starts at key 40 and frame 3 at key 60. On the last frame both point to the
    // same row, which makes the blend harmless.
    s.m_nKey1 = nFrame + 1 < nFrames ? s.m_nKey0 + t : s.m_nKey0;
    return s;
}

// The 12 numbers are blended independently. Between two different rotations the result is
// therefore only close to a rotation, which works best when neighbouring frames differ little.
void LerpSkinKey(const float a[12], const float b[12], float f, float out[12])
{
    for (int i = 0; i < 12; ++i)
        out[i] = a[i] + (b[i] - a[i]) * f;
}

// Needs a map that BuildSkinBoneMap filled successfully for this same pair, a sample taken from
// this animation, and a palette with a row for each bone.
void SampleSkinPalette(const SkinMeshAnim& anim, const SkinSkeleton& mesh, const SkinBoneMap& map,
                       const SkinFrameSample& sample, float (*pPalette)[12])
{
    const size_t nBones = mesh.m_Bones.size() < map.size() ? mesh.m_Bones.size() : map.size();
    for (size_t i = 0; i < nBones; ++i) {
        const SkinBoneMapEntry& e = map[i];
        // The sample counts keys, not floats, so the track is added first and the sum is then
        // multiplied by the 12 floats of a key.
        const float* k0 = &anim.m_Keys[(size_t(sample.m_nKey0) + size_t(e.m_nTrack)) * 12];
        const float* k1 = &anim.m_Keys[(size_t(sample.m_nKey1) + size_t(e.m_nTrack)) * 12];
        float k[12];
        LerpSkinKey(k0, k1, sample.m_fFraction, k);
        // ComposeAffine written out here, so that the compiler sees the
        // whole blend of a bone at once.
        const float* b = mesh.m_Bones[size_t(e.m_nBone)].m_Matrix;
        // Results are stored by bone number, not by track number, because the vertices refer to
        // the mesh's bones.
        float* out = pPalette[e.m_nBone];
        for (int r = 0; r < 3; ++r) {
            const float* kr = &k[4 * r];
            // Computes key times bone matrix, so a point goes through the bone matrix first and
            // the key second. The bottom rows are not stored and count as 0 0 0 1, which is why
            // the key's translation kr[3] is added only in the fourth column.
            out[4 * r] = kr[0] * b[0] + kr[1] * b[4] + kr[2] * b[8];
            out[4 * r + 1] = kr[0] * b[1] + kr[1] * b[5] + kr[2] * b[9];
            out[4 * r + 2] = kr[0] * b[2] + kr[1] * b[6] + kr[2] * b[10];
            out[4 * r + 3] = kr[0] * b[3] + kr[1] * b[7] + kr[2] * b[11] + kr[3];
        }
    }
}

} // namespace ZAD
