/*
 * Builds skinned mesh and animation files in memory, byte by byte, and checks what the parsers
 * accept, what they reject and what they log. The same builders then supply animations for the
 * later stages: matching bones to tracks, picking a frame from a clock, and blending keys into a
 * bone palette. In those stages the order matters: BuildSkinBoneMap pairs bones with tracks,
 * SelectSkinFrame wraps or clamps the clock and yields two key offsets, and SampleSkinPalette
 * needs both results. Damaged input is made by changing one property of a small valid file, so the
 * log line can be tied to one cause.
 */
#include "ZAD/mesh/reSkinMesh.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/ZAD/mesh/reMeshTestUtil.h"

namespace {

using meshtest::Bytes;
using meshtest::ContainerMesh;
using meshtest::S16;
using meshtest::WithStream;

// A 4 x 4 row-major translation.
std::vector<float> Translation(float x, float y, float z) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }

// Writes one fixed-size record: a 64-byte name, the parent, sixteen matrix floats and a trailing
// float, 136 bytes in all. With bShort the last float is left out, giving the 132-byte form of
// version 1 meshes. Animation tracks use the long form too.
void SkinBoneRecord(Bytes& b, const char* szName, int32_t nParent, const std::vector<float>& m, bool bShort = false)
{
    // The field keeps its 64 bytes only while szName is no longer than that. Replacing exactly
    // strlen(szName) characters leaves the zero padding behind the name; a longer name would make
    // the record grow and shift whatever follows.
    std::string name(64, '\0');
    name.replace(0, std::strlen(szName), szName);
    b.s += name;
    b.U32(uint32_t(nParent)).Fs(m);
    if (!bShort)
        b.F(0.0f);
}

// Describes one influence per vertex. NativeSkin fills the other three bone indices and weights
// with zero.
struct SkinVertex {
    float weight0 = 1.0f;
    uint8_t bone0 = 0;
};

// A native skinned mesh of one triangle (indices 0, 1 or 0, last) whose
// vertices hang on the given bones.
std::string NativeSkin(const std::vector<std::string>& bones, const std::vector<SkinVertex>& vertices,
                       uint32_t nVersion = 2, uint32_t nKind = 1, uint16_t nLastIndex = 0)
{
    Bytes b;
    // The header is eight 32-bit words, 32 bytes, and its counts must agree with what the loops
    // below append, since the reader has only these to find the sections.
    b.U32(ZAD::kSkinMeshMagic).U32(nVersion).U32(uint32_t(bones.size())).U32(0);
    b.U32(uint32_t(vertices.size())).U32(3).U32(nKind).U32(0);
    // Bone i gets parent i - 1, so the bones form a chain whose root has parent -1. Its matrix
    // moves x by i, which lets a test tell the bones apart by one number.
    for (size_t i = 0; i < bones.size(); ++i)
        SkinBoneRecord(b, bones[i].c_str(), int32_t(i) - 1, Translation(float(i), 0, 0), nVersion < 2);
    for (size_t i = 0; i < vertices.size(); ++i) {
        // Position (i, 0, 0), normal (0, 0, 1) and texture coordinates (0.5, 0.25). With four
        // index bytes and four weights a vertex takes 32 + 4 + 16 = 52 bytes.
        b.Fs({float(i), 0, 0, 0, 0, 1, 0.5f, 0.25f});
        b.s += char(vertices[i].bone0);
        b.s += std::string(3, '\0');
        b.Fs({vertices[i].weight0, 0, 0, 0});
    }
    // The middle index drops to 0 for a mesh of fewer than two vertices, so that the triangle
    // stays valid and only nLastIndex can point past the end.
    b.U16(0).U16(uint16_t(vertices.size() > 1 ? 1 : 0)).U16(nLastIndex);
    return b.s;
}

// A current animation: every key of track t in frame f translates by
// (10 f + t, 0, 0).
std::string AnimV3(const std::vector<std::string>& tracks, int32_t nFrames, int32_t nDuration)
{
    Bytes b;
    // Ten words, 40 bytes: the frame count sits at byte 12, the track count at 16, the duration at
    // 20 and the four sphere floats from 24. The damage tests below cut and patch at these
    // offsets.
    b.U32(ZAD::kSkinMeshAnimMagic).U32(3).U32(0).U32(uint32_t(nFrames)).U32(uint32_t(tracks.size()))
        .U32(uint32_t(nDuration)).Fs({1, 2, 3, 4});
    for (const std::string& t : tracks)
        SkinBoneRecord(b, t.c_str(), -1, Translation(0, 0, 0));
    // Keys are stored frame by frame, with the tracks inside each frame. A key is three rows of
    // four floats, so the x translation is element 3: frame 2, track 1 gives 10 x 2 + 1 = 21.
    for (int32_t f = 0; f < nFrames; ++f)
        for (size_t t = 0; t < tracks.size(); ++t)
            b.Fs({1, 0, 0, float(10 * f) + float(t), 0, 1, 0, 0, 0, 0, 1, 0});
    return b.s;
}

// An older animation with T tracks and F' stored 4 x 4 keys of the same
// translations.
std::string AnimOld(int32_t nTracks, int32_t nFrames, uint32_t nFlags, int32_t nStored)
{
    Bytes b;
    // Same 40-byte header as the current version, but no track records follow it. nFrames goes
    // into the header while nStored sets how many frames are really written, so a test can leave
    // the last one out.
    b.U32(ZAD::kSkinMeshAnimMagic).U32(2).U32(nFlags).U32(uint32_t(nFrames)).U32(uint32_t(nTracks)).U32(1000);
    b.Fs({0, 0, 0, 1});
    for (int32_t f = 0; f < nStored; ++f)
        for (int32_t t = 0; t < nTracks; ++t)
            b.Fs(Translation(float(10 * f + t), 0, 0));
    return b.s;
}

bool ParseMesh(const std::string& bytes, ZAD::SkinMeshSource& out)
{
    return WithStream(bytes, [&](ZUB::IReadStream* s) { return ZAD::ParseSkinMesh(s, "a.skin", out); });
}

bool LoadAnim(const std::string& bytes, ZAD::SkinMeshAnim& out)
{
    return WithStream(bytes, [&](ZUB::IReadStream* s) { return out.Load(s, "walk.anim"); });
}

// Returns what was logged while parsing, and also fails the running test if the parse succeeds. A
// case therefore has to be both refused and reported.
std::string MeshFailLog(const std::string& bytes)
{
    return zadtest::LogOf([&] {
        ZAD::SkinMeshSource src;
        EXPECT_FALSE(ParseMesh(bytes, src));
    });
}

std::string AnimFailLog(const std::string& bytes)
{
    return zadtest::LogOf([&] {
        ZAD::SkinMeshAnim anim;
        EXPECT_FALSE(LoadAnim(bytes, anim));
    });
}

// Version 1 bone records are four bytes shorter, so a reader that used one record size for both
// versions would find the second name, parent and matrix in the wrong place. That is why the
// checks look at bone 1 and at the vertices behind the bones.
TEST(SkinMeshFile, ReadsBothVersionsWithLowerCasedBonesAndInverses)
{
    for (uint32_t nVersion : {1u, 2u}) {
        ZAD::SkinMeshSource src;
        ASSERT_TRUE(ParseMesh(NativeSkin({"Root", "Arm"}, {{1, 0}, {1, 1}, {1, 0}}, nVersion), src)) << nVersion;
        ASSERT_EQ(src.m_Bones.size(), 2u);
        EXPECT_STREQ(src.m_Bones[1].m_pName, "arm");
        EXPECT_EQ(src.m_Bones[1].m_nParent, 0);
        EXPECT_EQ(src.m_Bones[1].m_Matrix[3], 1.0f);   // translation in the fourth column
        EXPECT_EQ(src.m_Bones[1].m_Inverse[3], -1.0f); // and undone by the inverse
        EXPECT_EQ(src.m_nVertices, 3u);
        EXPECT_EQ(src.m_Vertices[1].m_BoneIndices[0], 1);
        EXPECT_EQ(src.m_Vertices[2].m_TexCoord[1], 0.25f);
    }
}

TEST(SkinMeshFile, DamagedFilesFailWithOneClearLine)
{
    std::vector<std::string> bones71(71, "b");
    std::vector<std::string> bones70(70, "b");
    ZAD::SkinMeshSource src;
    // The largest skeleton that is accepted, with the vertex on its highest bone, 69. One bone
    // more is refused in the table below.
    EXPECT_TRUE(ParseMesh(NativeSkin(bones70, {{1, 69}}), src));
    std::string bad = NativeSkin({"a"}, {{1, 0}});
    // Spoils the first byte of the magic and leaves the rest of the file valid.
    bad[0] = 0;
    const uint32_t kSkin = ZAD::kMsPositions | ZAD::kMsNormals | ZAD::kMsTexCoords0 | ZAD::kMsBoneWeights |
                           ZAD::kMsIndices | ZAD::kMsBones;
    // Each line is searched for as a part of the log, so some entries give only its end. Bone 1 of
    // 1 is out of range because indices start at 0. The cut at 100 bytes falls inside the first
    // bone record: 32 header bytes, 64 of name and 4 of parent, with the matrix missing.
    const struct {
        std::string bytes;
        const char* line;
    } cases[] = {
        {bad, "[Load error] SkinMesh 'a.skin' has bad header!"},
        {NativeSkin(bones71, {{1, 0}}), "SkinMesh 'a.skin' is damaged: 71 bones, at most 70 are drawn"},
        {NativeSkin({"a"}, {{1, 0}}, 2, 2), "SkinMesh 'a.skin' has unknown vertex kind 2"},
        {NativeSkin({"a"}, {{1, 1}}), "SkinMesh 'a.skin' is damaged: vertex 0 uses bone 1 of 1"},
        {NativeSkin({"a"}, {{1, 0}}).substr(0, 100), "is damaged: its bones, vertices and indices pass the end"},
        {NativeSkin({"a"}, {}), "SkinMesh 'a.skin' is damaged: no vertices"},
        {NativeSkin({"a"}, {{1, 0}}, 2, 1, 1), "SkinMesh 'a.skin' is damaged: index 1 past the 1 vertices"},
        // The container fixture's bone matrices (0, 1, ..., 15) are singular.
        {ContainerMesh(kSkin, 1, {0, 0, 0}, 1, 1), "is damaged: bone 0 has a matrix without an inverse"},
        {ContainerMesh(kSkin, 1, {0, 0, 0}, 1, 71), "is damaged: 71 bones, at most 70 are drawn"},
        {ContainerMesh(kSkin & ~ZAD::kMsBoneWeights, 1, {0, 0, 0}), "the container has no bone weights"},
    };
    for (const auto& c : cases)
        EXPECT_NE(MeshFailLog(c.bytes).find(c.line), std::string::npos) << c.line;
}

TEST(SkinMeshFile, EveryCutOfAGoodFileFails)
{
    // 32 header bytes, two bones of 136, three vertices of 52 and three 2-byte indices make 466
    // bytes. The loop tries each shorter length, including the empty file and cuts that fall
    // exactly between two sections.
    const std::string whole = NativeSkin({"a", "b"}, {{1, 0}, {0.5f, 1}, {1, 1}});
    for (size_t n = 0; n < whole.size(); ++n) {
        ZAD::SkinMeshSource src;
        EXPECT_FALSE(ParseMesh(whole.substr(0, n), src)) << n;
    }
}

TEST(SkinMeshFile, ContainerWithTangentsGivesTheTangentKind)
{
    const uint32_t kFlags = ZAD::kMsPositions | ZAD::kMsTexCoords0 | ZAD::kMsBoneWeights | ZAD::kMsIndices;
    ZAD::SkinMeshSource src;
    ASSERT_TRUE(ParseMesh(ContainerMesh(kFlags | ZAD::kMsTangents, 1, {0, 0, 0}), src));
    EXPECT_EQ(src.m_nKind, 2);
    std::vector<uint8_t> v;
    ZAD::BuildSkinVertices(src, v);
    // There is one vertex, so the whole buffer is one stride long.
    EXPECT_EQ(v.size(), ZAD::kTangentSkinStride);
    // Parses into the source that already holds the tangent mesh, so the kind has to be set anew
    // and not left at 2.
    ASSERT_TRUE(ParseMesh(ContainerMesh(kFlags | ZAD::kMsNormals, 1, {0, 0, 0}), src));
    EXPECT_EQ(src.m_nKind, 1);
}

TEST(SkinVertices, WeightsAreDroppedBelowTheKindsFloorAndTruncated)
{
    // The weight is scaled by 10000 and cut off: 9999.6 becomes 9999, where rounding would give
    // 10000. NaN has to become 0, as converting it to an integer is undefined.
    EXPECT_EQ(ZAD::QuantiseSkinWeight(0.99996f), 9999);
    EXPECT_EQ(ZAD::QuantiseSkinWeight(std::nanf("")), 0);
    const uint8_t idx[4] = {1, 2, 3, 4};
    // Each index is multiplied by 3, matching a palette entry of twelve floats, or three rows of
    // four. Influence 0 goes to bits 16 to 23, influence 1 to bits 8 to 15, influence 2 to the low
    // byte and influence 3 to the top one: {1, 2, 3, 4} gives 0x0C030609.
    EXPECT_EQ(ZAD::PackSkinBoneIndices(idx), 3u << 16 | 6u << 8 | 9u | 12u << 24);

    // Influence 1 weighs 0.005 on bone 2; offsets of the index word and the
    // weights in each layout.
    const struct {
        int32_t kind;
        size_t indexAt, weightAt;
        uint8_t index1;
        int16_t weight1;
    } cases[] = {{1, 16, 20, 0, 0}, {2, 12, 16, 6, 50}};
    // Kind 1 drops the 0.005 influence, so both its index and its weight are written as 0. Kind 2
    // keeps it as index 2 x 3 = 6 and weight 0.005 x 10000 = 50.
    for (const auto& c : cases) {
        ZAD::SkinMeshSource src;
        src.m_nKind = c.kind;
        src.m_nVertices = 1;
        src.m_Vertices.resize(1);
        src.m_Vertices[0].m_BoneIndices[0] = 1;
        src.m_Vertices[0].m_BoneIndices[1] = 2;
        src.m_Vertices[0].m_Weights[0] = 0.99996f;
        src.m_Vertices[0].m_Weights[1] = 0.005f;
        // Four tangent and three binormal floats for the single vertex, supplied whatever the kind
        // so that one setup serves both layouts.
        src.m_Tangents.assign(4, 0.0f);
        src.m_Binormals.assign(3, 0.0f);
        std::vector<uint8_t> v;
        ZAD::BuildSkinVertices(src, v);
        ASSERT_EQ(v.size(), c.kind == 1 ? ZAD::kPlainSkinStride : ZAD::kTangentSkinStride);
        // The index word is read back byte by byte in little-endian order, so offset 2 holds bits
        // 16 to 23, which is influence 0: bone 1 x 3 = 3.
        EXPECT_EQ(v[c.indexAt + 2], 3) << c.kind;      // index 0 (red)
        EXPECT_EQ(v[c.indexAt + 1], c.index1) << c.kind; // index 1 (green)
        EXPECT_EQ(S16(v, c.weightAt), 9999) << c.kind;
        EXPECT_EQ(S16(v, c.weightAt + 2), c.weight1) << c.kind;
    }
}

TEST(SkinMeshAnimFile, ReadsTracksKeysAndHeader)
{
    ZAD::SkinMeshAnim anim;
    ASSERT_TRUE(LoadAnim(AnimV3({"Root", "ARM"}, 3, 1000), anim));
    EXPECT_EQ(anim.GetType(), ZAD::kMeshSkinned);
    EXPECT_EQ(anim.m_nDuration, 1000);
    EXPECT_EQ(anim.m_nFrameCount, 3);
    EXPECT_EQ(anim.m_Sphere[3], 4.0f);
    ASSERT_EQ(anim.m_Tracks.size(), 2u);
    EXPECT_STREQ(anim.m_Tracks[1].m_pName, "arm");
    EXPECT_EQ(anim.GetKey(2, 1)[3], 21.0f);
}

TEST(SkinMeshAnimFile, OlderKeysAreConvertedAndTheMissingLastFrameRepeatsTheFirst)
{
    ZAD::SkinMeshAnim anim;
    // The header claims three frames but only two are stored, with flag 1 set. Track 1 of frame 1
    // reads 10 + 1 = 11, and frame 2 has to repeat frame 0, where track 1 moves by 1. The 4 x 4
    // keys also become 3 x 4, so the translation ends up at element 3.
    ASSERT_TRUE(LoadAnim(AnimOld(2, 3, 1, 2), anim));
    EXPECT_TRUE(anim.m_Tracks.empty());
    EXPECT_EQ(anim.GetKey(1, 1)[3], 11.0f);
    EXPECT_EQ(anim.GetKey(1, 1)[0], 1.0f);
    EXPECT_EQ(anim.GetKey(2, 1)[3], 1.0f); // frame 2 is frame 0
    // Flag 0 with all three frames stored: frame 2 now has its own key, 21. The load goes into the
    // same object, so it must replace the keys of the previous one.
    ASSERT_TRUE(LoadAnim(AnimOld(2, 3, 0, 3), anim));
    EXPECT_EQ(anim.GetKey(2, 1)[3], 21.0f);
    // Without tracks there are no keys to repeat.
    ASSERT_TRUE(LoadAnim(AnimOld(0, 3, 1, 2), anim));
    EXPECT_TRUE(anim.m_Keys.empty());
}

TEST(SkinMeshAnimFile, DamagedFilesFailWithOneClearLine)
{
    std::string bad = AnimV3({"a"}, 2, 1000);
    bad[0] = 0;
    std::string hugeTracks = AnimV3({"a"}, 2, 1000);
    // Overwrites the track count at byte 16 with a huge number. The size check has to refuse it
    // against the real file length before the count is used.
    hugeTracks.replace(16, 4, std::string("\xff\xff\xff\x0f", 4));
    // AnimOld(1, 1, 1, 0) declares one frame with flag 1 set, which leaves zero frames to store
    // and none to repeat. The cut at 30 bytes ends inside the sphere, ten bytes short of the full
    // header.
    const struct {
        std::string bytes;
        const char* line;
    } cases[] = {
        {bad, "[Load error] SkinMeshAnim 'walk.anim' has bad header!"},
        {AnimV3({"a"}, 2, 0), "SkinMeshAnim 'walk.anim' is damaged: a duration of 0 ms"},
        {AnimV3({"a"}, 2, -5), "SkinMeshAnim 'walk.anim' is damaged: a duration of -5 ms"},
        {AnimV3({"a"}, 0, 1000), "SkinMeshAnim 'walk.anim' is damaged: no frames"},
        {AnimOld(1, 1, 1, 0), "SkinMeshAnim 'walk.anim' is damaged: no stored frames"},
        {hugeTracks, "is damaged: its tracks and keys pass the end of the file"},
        {AnimV3({"a"}, 2, 1000).substr(0, 30), "SkinMeshAnim 'walk.anim' is damaged: short header"},
    };
    for (const auto& c : cases)
        EXPECT_NE(AnimFailLog(c.bytes).find(c.line), std::string::npos) << c.line;
}

TEST(SkinMeshAnimFile, EveryCutOfAGoodFileFails)
{
    // The current format ends after 40 + 2 x 136 + 4 x 48 = 504 bytes, the older one after 40 + 4
    // x 64 = 296. A cut at the end of a whole frame must fail as well, because the header still
    // promises more.
    for (const std::string& whole : {AnimV3({"a", "b"}, 2, 500), AnimOld(2, 3, 1, 2)}) {
        for (size_t n = 0; n < whole.size(); ++n) {
            ZAD::SkinMeshAnim anim;
            EXPECT_FALSE(LoadAnim(whole.substr(0, n), anim)) << n;
        }
    }
}

// A skeleton of named bones at the identity.
ZAD::SkinSkeleton Skeleton(const std::vector<const char*>& names)
{
    ZAD::SkinSkeleton s;
    for (const char* n : names) {
        ZAD::SkinBone b;
        // The tests pass lower-case names, the form in which loaded bones and tracks hold theirs.
        ZUB::InternString(&b.m_pName, n);
        // Elements 0, 5 and 10 are the diagonal of three rows of four. The inverse is set by hand
        // to the same identity; a test that moves the bone afterwards changes the matrix alone.
        b.m_Matrix[0] = b.m_Matrix[5] = b.m_Matrix[10] = 1.0f;
        b.m_Inverse[0] = b.m_Inverse[5] = b.m_Inverse[10] = 1.0f;
        s.m_Bones.push_back(b);
    }
    return s;
}

TEST(SkinBoneMap, MapsBonesToTracksByNameWhateverTheCase)
{
    ZAD::SkinMeshAnim anim;
    ASSERT_TRUE(LoadAnim(AnimV3({"Root", "ARM", "Leg"}, 2, 1000), anim));
    ZAD::SkinBoneMap map;
    // The bones come in another order than the tracks, and the animation has a track more than the
    // mesh needs. Bone 0, "leg", must find track 2 and bone 1, "arm", track 1.
    const ZAD::SkinSkeleton mesh = Skeleton({"leg", "arm"});
    EXPECT_TRUE(anim.IsCompatible(mesh));
    ASSERT_TRUE(ZAD::BuildSkinBoneMap(anim, mesh, "a.skin", map));
    EXPECT_EQ(map[0].m_nTrack, 2);
    EXPECT_EQ(map[0].m_nBone, 0);
    EXPECT_EQ(map[1].m_nTrack, 1);

    // Older files without tracks map in order.
    ZAD::SkinMeshAnim old;
    ASSERT_TRUE(LoadAnim(AnimOld(2, 2, 0, 2), old));
    ASSERT_TRUE(ZAD::BuildSkinBoneMap(old, mesh, "a.skin", map));
    EXPECT_EQ(map[1].m_nTrack, 1);
}

// A mesh of the given type carrying a skeleton.
class SkeletonMesh : public ZAD::IMesh, public ZAD::SkinSkeleton {
public:
    explicit SkeletonMesh(int32_t nType) : m_nType(nType) {}
    // The type is the one answer that varies. It lets a mesh that does carry matching bones claim
    // to be static, so a refusal can only come from the type.
    int32_t GetType() override { return m_nType; }
    ZAD::IRenderObj* CreateRenderObj() override { return nullptr; }
    int32_t GetVertexCount() override { return 0; }
    int32_t GetTriangleCount() override { return 0; }
    bool IsRigid() override { return false; }
    int32_t m_nType;
};

TEST(SkinBoneMap, OnlySkinnedMeshesWithMatchingBonesAreCompatible)
{
    ZAD::SkinMeshAnim anim;
    ASSERT_TRUE(LoadAnim(AnimV3({"root", "arm"}, 2, 1000), anim));
    const struct {
        int32_t type;
        std::vector<const char*> bones;
        bool compatible;
    } cases[] = {{ZAD::kMeshSkinned, {"arm"}, true}, {ZAD::kMeshStatic, {"arm"}, false}, {ZAD::kMeshSkinned, {"leg"}, false}};
    for (const auto& c : cases) {
        SkeletonMesh mesh(c.type);
        mesh.m_Bones = Skeleton(c.bones).m_Bones;
        EXPECT_EQ(anim.IsCompatible(static_cast<ZAD::IMesh*>(&mesh)), c.compatible) << c.type << " " << c.bones[0];
    }
    // A null mesh is answered with false. The cast picks the overload that takes a mesh pointer.
    EXPECT_FALSE(anim.IsCompatible(static_cast<ZAD::IMesh*>(nullptr)));
}

TEST(SkinBoneMap, FewerTracksOrAMissingNameFailWithTheMessage)
{
    ZAD::SkinMeshAnim anim;
    ASSERT_TRUE(LoadAnim(AnimV3({"root", "arm"}, 2, 1000), anim));
    // The first skeleton has three bones for two tracks; the second has the right count but a bone
    // that no track is named after. Both must give the same message, and IsCompatible must agree
    // with BuildSkinBoneMap.
    for (const ZAD::SkinSkeleton& mesh : {Skeleton({"root", "arm", "leg"}), Skeleton({"root", "tail"})}) {
        EXPECT_FALSE(anim.IsCompatible(mesh));
        const std::string log = zadtest::LogOf([&] {
            ZAD::SkinBoneMap map;
            EXPECT_FALSE(ZAD::BuildSkinBoneMap(anim, mesh, "a.skin", map));
        });
        EXPECT_NE(log.find("Mesh 'a.skin' can not use 'walk.anim' animation!"), std::string::npos);
    }
}

TEST(SkinSampling, SelectsFramesFromTheClock)
{
    // Only the counts and the duration are filled in: choosing a frame needs no key data.
    ZAD::SkinMeshAnim anim;
    anim.m_nDuration = 1000;
    anim.m_nFrameCount = 11;
    anim.m_nTrackCount = 2;
    // The position is (F - 1) x clock / D: clock 950 gives 10 x 950 / 1000 = 9.5, frame 9 and
    // fraction 0.5. Looping clocks wrap into 0 to 999, so 1950 and -50 both become 950. Without
    // looping 1500 stops at 999, while -20 is held at 0 for speed 0 but wraps to 980 for speed
    // 100.
    const struct {
        int32_t clock, flags, speed;
        int32_t wantClock, frame;
        float f;
    } cases[] = {
        {950, 0, 100, 950, 9, 0.5f},
        {1950, 0, 100, 950, 9, 0.5f},
        {-50, 0, 100, 950, 9, 0.5f},
        {1500, ZAD::kSkinPlayNoLoop, 100, 999, 9, 0.99f},
        {-20, ZAD::kSkinPlayNoLoop, 0, 0, 0, 0.0f},
        {-20, ZAD::kSkinPlayNoLoop, 100, 980, 9, 0.8f},
    };
    for (const auto& c : cases) {
        ZAD::SkinAnimClock clock;
        clock.m_nClock = c.clock;
        clock.m_nPlayFlags = c.flags;
        clock.m_nSpeed = c.speed;
        const ZAD::SkinFrameSample s = ZAD::SelectSkinFrame(anim, clock);
        // The wrapped or clamped value is written back into the clock, not just used for the
        // sample.
        EXPECT_EQ(clock.m_nClock, c.wantClock) << c.clock;
        EXPECT_EQ(s.m_nFrame, c.frame) << c.clock;
        EXPECT_NEAR(s.m_fFraction, c.f, 1e-4) << c.clock;
        // Key offsets count keys, not floats: frame x track count, so frame 9 with two tracks
        // starts at 18 and the next frame at 20.
        EXPECT_EQ(s.m_nKey0, c.frame * 2) << c.clock;
        EXPECT_EQ(s.m_nKey1, c.frame * 2 + 2) << c.clock;
    }
    anim.m_nFrameCount = 1;
    ZAD::SkinAnimClock clock;
    clock.m_nClock = 700;
    const ZAD::SkinFrameSample one = ZAD::SelectSkinFrame(anim, clock);
    // With one frame there is nothing to blend towards, so both offsets stay on it.
    EXPECT_EQ(one.m_nKey0, 0);
    EXPECT_EQ(one.m_nKey1, 0);
    // A single frame still keeps the clock within the duration.
    for (const int32_t nClock : {1700, -300}) {
        clock.m_nClock = nClock;
        ZAD::SelectSkinFrame(anim, clock);
        EXPECT_EQ(clock.m_nClock, 700) << nClock;
    }

    // Single precision rounds (F - 1) x clock / D past the last frame here
    // (F and D from the file): the sample stays on the last frame.
    anim.m_nDuration = 16777221;
    // Above 2^24 = 16777216 a float can no longer hold each whole number, and all three values lie
    // there.
    anim.m_nFrameCount = 16777218;
    anim.m_nTrackCount = 0;
    clock.m_nClock = 16777220;
    const ZAD::SkinFrameSample last = ZAD::SelectSkinFrame(anim, clock);
    // The last valid frame is F - 1 = 16777217.
    EXPECT_EQ(last.m_nFrame, 16777217);
    EXPECT_EQ(last.m_nKey1, last.m_nKey0);
}

TEST(SkinSampling, PaletteIsTheLerpedKeyAfterTheBoneMatrix)
{
    ZAD::SkinMeshAnim anim;
    ASSERT_TRUE(LoadAnim(AnimV3({"root", "arm"}, 11, 1000), anim));
    ZAD::SkinSkeleton mesh = Skeleton({"arm"});
    // Element 7 is the fourth column of the second row, the y translation.
    mesh.m_Bones[0].m_Matrix[7] = 2.0f; // the bone sits at y = 2
    ZAD::SkinBoneMap map;
    ASSERT_TRUE(ZAD::BuildSkinBoneMap(anim, mesh, "a.skin", map));
    ZAD::SkinAnimClock clock;
    clock.m_nClock = 950;
    float palette[ZAD::kMaxSkinBones][12] = {};
    ZAD::SampleSkinPalette(anim, mesh, map, ZAD::SelectSkinFrame(anim, clock), palette);
    // Frames 9 and 10 of track 1 translate x by 91 and 101: half way is 96.
    EXPECT_NEAR(palette[0][3], 96.0f, 1e-4);
    EXPECT_NEAR(palette[0][7], 2.0f, 1e-6);
    EXPECT_EQ(palette[0][0], 1.0f);

    // One key is twelve floats: what follows it in the caller's arrays
    // (the next track's key, the rest of a stack frame) is neither blended
    // nor written.
    float out[13];
    // A marker behind the twelve floats: blending element 12 as well would turn it into 24 + 0.25
    // x (2 - 24) = 18.5.
    out[12] = -1.0f;
    const float a[13] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24};
    const float b[13] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    ZAD::LerpSkinKey(a, b, 0.25f, out);
    EXPECT_EQ(out[0], 0.5f);
    // 22 + 0.25 x (2 - 22) = 17, the last element that belongs to the key.
    EXPECT_EQ(out[11], 17.0f);
    EXPECT_EQ(out[12], -1.0f);
}

TEST(SkinAnimClock, StartsFromPhaseAndAdvancesAtItsSpeed)
{
    // Forward at speed 100 the clock is the phase plus the elapsed time, 200 + 500 = 700. In
    // reverse the phase is counted from the end: 1000 - 1 - 200 = 799, plus one duration of 1000
    // makes 1799. At speed 0 the elapsed 8000 ms have no effect, leaving 300, or 699 in reverse.
    const struct {
        int32_t flags, phase, speed, start, now, want;
    } cases[] = {
        {0, 200, 100, 1000, 1500, 700},
        {0, 200, 50, 1000, 1500, 900},
        {ZAD::kSkinPlayReverse, 200, 100, 1000, 1000, 1799}, // D - 1 - phase, one duration early
        {0, 300, 0, 1000, 9000, 300},                         // speed 0 holds the phase
        {ZAD::kSkinPlayReverse, 300, 0, 1000, 9000, 699},
    };
    for (const auto& c : cases) {
        ZAD::SkinAnimClock clock;
        clock.Start(1000, c.flags, c.phase, c.speed, c.start, c.now);
        EXPECT_EQ(clock.m_nClock, c.want) << c.speed << " " << c.flags;
        EXPECT_EQ(clock.m_nLastTime, c.now);
    }
    ZAD::SkinAnimClock clock;
    clock.m_nSpeed = 50;
    // Speed is a percentage of the time passed since the last call: 1000 ms at 50 adds 500. A
    // negative speed runs the clock back, so the next 100 ms at -100 take off 100.
    clock.SetTime(1000);
    EXPECT_EQ(clock.m_nClock, 500);
    clock.m_nSpeed = -100;
    clock.SetTime(1100);
    EXPECT_EQ(clock.m_nClock, 400);
}

} // namespace
