/*
 * Builds a small skinned, animated glTF model on disk, converts it with modelconv and checks the
 * result through the engine's own reader. The first test follows one model all the way: load,
 * write mesh and animation bytes, parse them again, map the animation's bones to the mesh, then
 * compare the sampled bone matrices with a rotation worked out by hand. The second test feeds the
 * loader and the writers values just past or well past their limits and compares the exact error
 * texts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ZAD/mesh/reSkinMesh.h"
#include "ZUB/fs/fsBlockStream.h"
#include "mcSkin.h"
#include "tests/ZUB/fs/fsTestUtil.h"

namespace {

void Append(std::string& bin, const void* p, size_t n) { bin.append(static_cast<const char*>(p), n); }

// A glTF file of one triangle bound to the second of nJoints joints: joint
// 0 "Root" at the origin, joint 1 "Tip" one metre up (glTF's y) as its
// child, the others further children of Root. Animation "bend" turns Tip
// about x from 0 to 90 degrees over one second.
std::string WriteTwoBoneSkin(const ZUBTest::TempFolder& tmp, int nJoints = 2)
{
    const float pos[9] = {0, 1, 0, 0, 2, 0, 0.1f, 1, 0};
    const float nrm[9] = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    const float uv[6] = {0, 0, 1, 0, 0, 1};
    // Four joint indices per vertex, paired with the four weights below. Only the first has weight
    // 1, so the zeros after it do not bind anything to joint 0.
    const uint8_t joints[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    const float weights[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    std::vector<float> ibm;
    for (int j = 0; j < nJoints; ++j) {
        // The inverse bind matrix undoes the joint's rest position: Tip rests at y = 1, so it
        // moves points by -1. glTF matrices are column-major, which puts the translation in
        // elements 12 to 14.
        const float y = j == 1 ? -1.0f : 0.0f;
        ibm.insert(ibm.end(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, y, 0, 1});
    }
    const float times[2] = {0, 1};
    const float s = std::sqrt(0.5f);
    // Quaternions are stored x, y, z, w. Half of 90 degrees is 45, whose sine and cosine are both
    // sqrt(0.5).
    const float quats[8] = {0, 0, 0, 1, s, 0, 0, s};
    std::string bin;
    // The order and sizes must match the bufferViews in the JSON, whose offsets are written out by
    // hand: 0, 36, 72, 96, 108, 156 and 164.
    Append(bin, pos, 36);
    Append(bin, nrm, 36);
    Append(bin, uv, 24);
    Append(bin, joints, 12);
    Append(bin, weights, 48);
    Append(bin, times, 8);
    Append(bin, quats, 32);
    // The matrices start at 196 here. They come last because they alone grow with nJoints, by 64
    // bytes a joint, so the fixed offsets before them stay valid.
    const size_t nIbm = bin.size();
    Append(bin, ibm.data(), ibm.size() * 4);
    tmp.Write("skin.bin", bin);
    std::string nodes = R"({"mesh":0,"skin":0},{"name":"Root","children":[2)";
    // Node 0 is the mesh and node 1 is Root, so joint j is node j + 1. Three joints give Root the
    // children 2,3; two joints add nothing here.
    for (int j = 2; j < nJoints; ++j)
        nodes += "," + std::to_string(j + 1);
    nodes += R"(]},{"name":"Tip","translation":[0,1,0]})";
    std::string jointList = "1,2";
    for (int j = 2; j < nJoints; ++j) {
        nodes += R"(,{"name":"extra)" + std::to_string(j) + R"("})";
        jointList += "," + std::to_string(j + 1);
    }
    const std::string json = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0,1]}],
"nodes":[)" + nodes + R"(],
"skins":[{"joints":[)" + jointList + R"(],"inverseBindMatrices":7}],
"meshes":[{"primitives":[{"attributes":{"POSITION":0,"NORMAL":1,"TEXCOORD_0":2,"JOINTS_0":3,"WEIGHTS_0":4}}]}],
"animations":[{"name":"bend","samplers":[{"input":5,"output":6,"interpolation":"LINEAR"}],
"channels":[{"sampler":0,"target":{"node":2,"path":"rotation"}}]}],
"buffers":[{"uri":"skin.bin","byteLength":)" + std::to_string(bin.size()) + R"(}],
"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":36},
{"buffer":0,"byteOffset":72,"byteLength":24},{"buffer":0,"byteOffset":96,"byteLength":12},
{"buffer":0,"byteOffset":108,"byteLength":48},{"buffer":0,"byteOffset":156,"byteLength":8},
{"buffer":0,"byteOffset":164,"byteLength":32},{"buffer":0,"byteOffset":)" + std::to_string(nIbm) +
                             R"(,"byteLength":)" + std::to_string(ibm.size() * 4) + R"(}],
"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,1,0],"max":[0.1,2,0]},
{"bufferView":1,"componentType":5126,"count":3,"type":"VEC3"},
{"bufferView":2,"componentType":5126,"count":3,"type":"VEC2"},
{"bufferView":3,"componentType":5121,"count":3,"type":"VEC4"},
{"bufferView":4,"componentType":5126,"count":3,"type":"VEC4"},
{"bufferView":5,"componentType":5126,"count":2,"type":"SCALAR","min":[0],"max":[1]},
{"bufferView":6,"componentType":5126,"count":2,"type":"VEC4"},
{"bufferView":7,"componentType":5126,"count":)" + std::to_string(nJoints) + R"(,"type":"MAT4"}]})";
    // Each call uses the same two file names, so in a shared folder a model has to be loaded
    // before the next one is written.
    tmp.Write("skin.gltf", json);
    return tmp / "skin.gltf";
}

template <class F>
bool WithStream(const std::string& bytes, F f)
{
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    ZUB::RCPtr<ZUB::IReadStream> pStream;
    ZUB::CreateStaticMemBlock(pBlock, const_cast<char*>(bytes.data()), uint32_t(bytes.size()));
    ZUB::CreateReadBlockStream(pStream, pBlock);
    // The references held here end on return, so f has to finish reading within the call.
    return f(pStream.Get());
}

// Converted at 4 frames a second, read back by the engine and sampled:
// the bar's top (glTF (0, 2, 0), the engine's (0, 0, 2)) swings about the
// joint at height 1 towards the engine's -y.
TEST(ModelconvSkin, TwoBoneSkinConvertsLoadsAndSamples)
{
    ZUBTest::TempFolder tmp;
    modelconv::SkinData skin;
    std::vector<modelconv::AnimData> anims;
    std::string sError;
    ASSERT_TRUE(modelconv::LoadGltfSkin(WriteTwoBoneSkin(tmp), 4, skin, anims, sError)) << sError;
    ASSERT_EQ(anims.size(), 1u);
    EXPECT_EQ(anims[0].m_Name, "bend");
    EXPECT_EQ(anims[0].m_nDuration, 1000);
    // One second at 4 frames a second is 4 steps plus the closing frame: 0, 250, 500, 750 and 1000
    // ms.
    EXPECT_EQ(anims[0].m_nFrames, 5);
    std::string meshBytes, animBytes;
    ASSERT_TRUE(modelconv::WriteSkinMesh(skin, meshBytes, sError)) << sError;
    ASSERT_TRUE(modelconv::WriteSkinAnim(anims[0], animBytes, sError)) << sError;

    ZAD::SkinMeshSource mesh;
    ASSERT_TRUE(WithStream(meshBytes, [&](ZUB::IReadStream* s) { return ZAD::ParseSkinMesh(s, "skin", mesh); }));
    ASSERT_EQ(mesh.m_Bones.size(), 2u);
    EXPECT_EQ(mesh.m_nVertices, 3u);
    EXPECT_EQ(mesh.m_Bones[1].m_nParent, 0);
    EXPECT_FLOAT_EQ(mesh.m_Vertices[1].m_Position[2], 2.0f);
    EXPECT_EQ(mesh.m_Vertices[1].m_BoneIndices[0], 1);
    ZUB::RCPtr<ZAD::SkinMeshAnim> pAnim(new ZAD::SkinMeshAnim());
    ASSERT_TRUE(WithStream(animBytes, [&](ZUB::IReadStream* s) { return pAnim->Load(s, "bend"); }));
    ZAD::SkinBoneMap map{};
    ASSERT_TRUE(ZAD::BuildSkinBoneMap(*pAnim, mesh, "skin", map));
    // The sphere holds every posed vertex.
    EXPECT_GE(pAnim->m_Sphere[3], 0.5f);

    // These clocks fall exactly on frames 0, 1 and 2, so the fraction is 0 and no blending enters
    // the expected values.
    for (int32_t nClock : {0, 250, 500}) {
        ZAD::SkinAnimClock clock;
        clock.m_nClock = nClock;
        const ZAD::SkinFrameSample sample = ZAD::SelectSkinFrame(*pAnim, clock);
        EXPECT_FLOAT_EQ(sample.m_fFraction, 0.0f);
        float palette[ZAD::kMaxSkinBones][12] = {};
        ZAD::SampleSkinPalette(*pAnim, mesh, map, sample, palette);
        const float a = float(nClock) / 1000.0f * 3.14159265f / 2.0f;
        const float* p = palette[1];
        // Each bone is three rows of four, with the translation in elements 3, 7 and 11. The point
        // (0, 0, 2) needs only the third and fourth columns. At 500 ms the angle is 45 degrees and
        // the top lands near (0, -0.707, 1.707).
        const float top[3] = {p[2] * 2 + p[3], p[6] * 2 + p[7], p[10] * 2 + p[11]};
        EXPECT_NEAR(top[0], 0.0f, 1e-4f) << nClock;
        EXPECT_NEAR(top[1], -std::sin(a), 1e-4f) << nClock;
        EXPECT_NEAR(top[2], 1.0f + std::cos(a), 1e-4f) << nClock;
        // The root does not move; the joint stays at height 1.
        EXPECT_NEAR(palette[0][0], 1.0f, 1e-5f);
        // The point (0, 0, 1) is the pivot, so no angle moves it. Without the inverse bind matrix
        // it would come out at height 2 at clock 0.
        EXPECT_NEAR(p[2] * 1 + p[3], 0.0f, 1e-4f);
        EXPECT_NEAR(p[10] * 1 + p[11], 1.0f, 1e-4f);
    }
}

TEST(ModelconvSkin, RefusesWhatTheEngineCannotDraw)
{
    ZUBTest::TempFolder tmp;
    modelconv::SkinData skin;
    std::vector<modelconv::AnimData> anims;
    std::string sError;
    EXPECT_FALSE(modelconv::LoadGltfSkin(WriteTwoBoneSkin(tmp, 90), 30, skin, anims, sError));
    EXPECT_EQ(sError, "the skin has 90 joints; the engine draws 1 to 70 bones per mesh");
    // 70 is the largest count accepted, so this guards the limit from the other side.
    ASSERT_TRUE(modelconv::LoadGltfSkin(WriteTwoBoneSkin(tmp, 70), 30, skin, anims, sError)) << sError;
    EXPECT_EQ(skin.m_Bones.size(), 70u);
    EXPECT_FALSE(modelconv::LoadGltfSkin(WriteTwoBoneSkin(tmp), 0, skin, anims, sError));
    EXPECT_EQ(sError, "frames per second must lie in 1 to 1000");

    // The writers refuse data the engine would refuse.
    ASSERT_TRUE(modelconv::LoadGltfSkin(WriteTwoBoneSkin(tmp), 30, skin, anims, sError)) << sError;
    std::string bytes;
    modelconv::SkinData past = skin;
    // With two bones the valid indices are 0 and 1, so 2 is the first one out of range.
    past.m_Joints[0] = 2;
    EXPECT_FALSE(modelconv::WriteSkinMesh(past, bytes, sError));
    EXPECT_EQ(sError, "a vertex bound to bone 2 of 2");
    modelconv::AnimData shortAnim = anims[0];
    // The copied frames stay as loaded, so the zero duration alone causes the refusal.
    shortAnim.m_nDuration = 0;
    EXPECT_FALSE(modelconv::WriteSkinAnim(shortAnim, bytes, sError));
    EXPECT_EQ(sError, "animation 'bend' needs a duration of at least 1 ms and a frame");
}

} // namespace
