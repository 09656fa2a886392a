/*
 * Builds a small skinned glTF model on disk, converts it to Granny mesh and animation data, and
 * checks the numbers that come out. WriteSkin writes the model and returns its path, and the
 * converter fills a GrannyFileInfo from it. The first test sends that through ReadBack, which
 * writes and parses it again, so its checks cover the file format as well as the conversion. The
 * second test looks at the converter's result directly, with joint counts on either side of the
 * limit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ZAD/mesh/reGrannyReader.h"
#include "mcGranny.h"
#include "tests/ZUB/fs/fsTestUtil.h"

namespace {

// Copies the values as they lie in memory. glTF buffers are little-endian, so this matches on a
// little-endian host.
void Append(std::string& bin, const void* p, size_t n) { bin.append(static_cast<const char*>(p), n); }

// A glTF skin "Walker" of nJoints joints: "Root" at the origin, "Tip" one
// metre up (glTF's y) as its child, the others further children of Root.
// With two joints one triangle has a vertex on Root, one on Tip and one
// shared half and half; with more, vertex v lies on joint v alone. The
// animation "bend" turns Tip about x from 0 to 90 degrees over one second.
std::string WriteSkin(const ZUBTest::TempFolder& tmp, int nJoints)
{
    std::vector<float> pos, nrm, uv, weights;
    std::vector<uint8_t> joints;
    // The mesh has no index accessor, so each three vertices form a triangle and the count is
    // rounded up to a multiple of three. 90 joints give 90 vertices. 85 give 87, and the two spare
    // ones wrap round to joints 0 and 1.
    const int nVertices = nJoints == 2 ? 3 : (nJoints + 2) / 3 * 3;
    for (int v = 0; v < nVertices; ++v) {
        pos.insert(pos.end(), {0.1f * float(v % 3), float(v), 0.0f});
        nrm.insert(nrm.end(), {0, 0, 1});
        uv.insert(uv.end(), {0.5f, 0.25f});
        if (nJoints == 2) {
            // Vertex 0 gives joint 0 the full weight and vertex 1 gives it to joint 1. Vertex 2
            // names joints 0 and 1 with 0.5 each.
            joints.insert(joints.end(), {uint8_t(v == 1), uint8_t(v == 2), 0, 0});
            weights.insert(weights.end(), {v == 2 ? 0.5f : 1.0f, v == 2 ? 0.5f : 0.0f, 0, 0});
        } else {
            joints.insert(joints.end(), {uint8_t(v % nJoints), 0, 0, 0});
            weights.insert(weights.end(), {1, 0, 0, 0});
        }
    }
    std::vector<float> ibm;
    // The matrices are column-major, so the translation sits in elements 12 to 14. Tip rests at y
    // = 1 and its inverse moves by -1 in element 13; the other joints rest at the origin and get
    // the identity.
    for (int j = 0; j < nJoints; ++j)
        ibm.insert(ibm.end(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, j == 1 ? -1.0f : 0.0f, 0, 1});
    // Quaternions are stored x, y, z, w. The sine and cosine of 45 degrees, half the angle, are
    // both the root of 0.5, which makes the second key a turn of 90 degrees about x.
    const float s = std::sqrt(0.5f);
    const float times[2] = {0, 1}, quats[8] = {0, 0, 0, 1, s, 0, 0, s};
    std::string bin;
    std::vector<size_t> offsets;
    // Notes where each array starts before appending it, so the buffer views can be worked out
    // afterwards from the offsets alone.
    auto add = [&](const void* p, size_t n) {
        offsets.push_back(bin.size());
        Append(bin, p, n);
    };
    // The order of these calls fixes the view numbers that the accessors in the JSON use:
    // positions are 0, times 5, rotations 6 and inverse bind matrices 7. Each array is a multiple
    // of 4 bytes long, joints included, so the floats after it stay aligned.
    add(pos.data(), pos.size() * 4);
    add(nrm.data(), nrm.size() * 4);
    add(uv.data(), uv.size() * 4);
    add(joints.data(), joints.size());
    add(weights.data(), weights.size() * 4);
    add(times, 8);
    add(quats, 32);
    add(ibm.data(), ibm.size() * 4);
    // The end of the buffer closes the last array. Nine offsets make eight views, each as long as
    // the distance to the next offset.
    offsets.push_back(bin.size());
    tmp.Write("skin.bin", bin);
    std::string views;
    for (size_t i = 0; i + 1 < offsets.size(); ++i)
        views += std::string(i ? "," : "") + R"({"buffer":0,"byteOffset":)" + std::to_string(offsets[i]) +
                 R"(,"byteLength":)" + std::to_string(offsets[i + 1] - offsets[i]) + "}";
    // Node 0 carries the mesh, node 1 is Root and node 2 is Tip, so joint j is node j + 1. The
    // children list is left open here for the loop to extend and is closed after it; with three
    // joints it reads [2,3].
    std::string nodes = R"({"mesh":0,"skin":0},{"name":"Root","children":[2)";
    std::string jointList = "1,2", extras;
    for (int j = 2; j < nJoints; ++j) {
        nodes += "," + std::to_string(j + 1);
        extras += R"(,{"name":"extra)" + std::to_string(j) + R"("})";
        jointList += "," + std::to_string(j + 1);
    }
    nodes += R"(]},{"name":"Tip","translation":[0,1,0]})" + extras;
    const std::string n = std::to_string(nVertices);
    const std::string json = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0,1]}],
"nodes":[)" + nodes + R"(],
"skins":[{"name":"Walker","joints":[)" + jointList + R"(],"inverseBindMatrices":7}],
"meshes":[{"name":"bar","primitives":[{"attributes":{"POSITION":0,"NORMAL":1,"TEXCOORD_0":2,"JOINTS_0":3,
"WEIGHTS_0":4}}]}],
"animations":[{"name":"bend","samplers":[{"input":5,"output":6,"interpolation":"LINEAR"}],
"channels":[{"sampler":0,"target":{"node":2,"path":"rotation"}}]}],
"buffers":[{"uri":"skin.bin","byteLength":)" + std::to_string(bin.size()) + R"(}],
"bufferViews":[)" + views + R"(],
"accessors":[{"bufferView":0,"componentType":5126,"count":)" + n + R"(,"type":"VEC3"},
{"bufferView":1,"componentType":5126,"count":)" + n + R"(,"type":"VEC3"},
{"bufferView":2,"componentType":5126,"count":)" + n + R"(,"type":"VEC2"},
{"bufferView":3,"componentType":5121,"count":)" + n + R"(,"type":"VEC4"},
{"bufferView":4,"componentType":5126,"count":)" + n + R"(,"type":"VEC4"},
{"bufferView":5,"componentType":5126,"count":2,"type":"SCALAR","min":[0],"max":[1]},
{"bufferView":6,"componentType":5126,"count":2,"type":"VEC4"},
{"bufferView":7,"componentType":5126,"count":)" + std::to_string(nJoints) + R"(,"type":"MAT4"}]})";
    tmp.Write("skin.gltf", json);
    return tmp / "skin.gltf";
}

// Written and read back as the engine reads it.
ZAD::GrannyFileInfo ReadBack(const ZAD::GrannyFileInfo& info)
{
    std::vector<uint8_t> bytes;
    ZAD::WriteGrannyFile(info, bytes);
    ZAD::GrannyFileInfo back;
    std::string error;
    // A parse failure is recorded but does not stop the test, which goes on with whatever was
    // filled in. The callers therefore assert the sizes of the lists before they index into them.
    EXPECT_TRUE(ZAD::ParseGrannyFile(bytes.data(), bytes.size(), back, error)) << error;
    return back;
}

// Computes a times b for column-major matrices, where row r of column c is element c * 4 + r. The
// result must not share memory with either input, since each element is cleared before the inputs
// are read.
void Multiply(const float a[16], const float b[16], float out[16])
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            out[c * 4 + r] = 0;
            for (int k = 0; k < 4; ++k)
                out[c * 4 + r] += a[k * 4 + r] * b[c * 4 + k];
        }
}

} // namespace

TEST(ModelconvGranny, TwoBoneSkinConvertsAndReadsBack)
{
    ZUBTest::TempFolder tmp;
    const std::string path = WriteSkin(tmp, 2);
    ZAD::GrannyFileInfo converted;
    std::string sError;
    ASSERT_TRUE(modelconv::ConvertGltfToGrannyMesh(path, converted, sError)) << sError;
    const ZAD::GrannyFileInfo f = ReadBack(converted);
    ASSERT_EQ(f.m_Models.size(), 1u);
    EXPECT_EQ(f.m_Models[0].m_Name, "Walker");
    ASSERT_EQ(f.m_Models[0].m_nSkeleton, 0);
    const std::vector<ZAD::GrannyBone>& bones = f.m_Skeletons[0].m_Bones;
    ASSERT_EQ(bones.size(), 2u);
    EXPECT_EQ(bones[0].m_Name, "Root");
    EXPECT_EQ(bones[0].m_nParent, -1);
    EXPECT_EQ(bones[1].m_Name, "Tip");
    EXPECT_EQ(bones[1].m_nParent, 0);
    // glTF's one metre up is the engine's z.
    EXPECT_NEAR(bones[1].m_Local.m_Position[2], 1.0f, 1e-6f);
    // The rest offset has moved from glTF's y to the engine's z, so the inverse's translation is
    // expected in element 14 and no longer in 13.
    EXPECT_NEAR(bones[1].m_InverseWorld[14], -1.0f, 1e-6f);
    // At rest every bone's world matrix times its inverse world is the identity.
    float rootWorld[16], tipLocal[16], tipWorld[16], product[16];
    ZAD::GrannyComposeTransform(bones[0].m_Local, rootWorld);
    ZAD::GrannyComposeTransform(bones[1].m_Local, tipLocal);
    // Tip's transform is relative to its parent, so the parent's world matrix goes on the left.
    Multiply(rootWorld, tipLocal, tipWorld);
    for (const float* world : {rootWorld, tipWorld}) {
        // The comparison is of array addresses: it tells which bone the loop is at and picks the
        // matching inverse.
        Multiply(world, world == rootWorld ? bones[0].m_InverseWorld : bones[1].m_InverseWorld, product);
        // Elements 0, 5, 10 and 15 are the diagonal, which is what k % 5 == 0 selects.
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(product[k], k % 5 == 0 ? 1.0f : 0.0f, 1e-6f) << k;
    }

    ASSERT_EQ(f.m_Meshes.size(), 1u);
    const ZAD::GrannyMesh16& mesh = f.m_Meshes[0];
    const std::vector<std::string> names = {"Position", "BoneWeights", "BoneIndices", "Normal",
                                            "TextureCoordinates0"};
    ASSERT_EQ(mesh.m_VertexType.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(mesh.m_VertexType[i].m_Name, names[i]);
    EXPECT_EQ(mesh.m_VertexType[1].m_Type, ZAD::GrannyMemberType::NormalUInt8);
    EXPECT_EQ(mesh.m_VertexType[2].m_Type, ZAD::GrannyMemberType::UInt8);
    // Position takes 12 bytes, weights and indices 4 each, the normal 12 and the texture
    // coordinates 8, together 40. This also puts the eight bytes checked below at offset 12.
    EXPECT_EQ(GrannyVertexStride(mesh.m_VertexType), 40u);
    EXPECT_EQ(mesh.m_nVertexCount, 3u);
    EXPECT_EQ(mesh.m_Indices, (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_EQ(mesh.m_BoneBindings, (std::vector<std::string>{"Root", "Tip"}));
    // Weights and binding indices of each vertex (bytes 12-19).
    const uint8_t expected[3][8] = {
        {255, 0, 0, 0, 0, 0, 0, 0}, {255, 0, 0, 0, 1, 0, 0, 0}, {127, 128, 0, 0, 0, 1, 0, 0}};
    for (size_t v = 0; v < 3; ++v)
        for (size_t k = 0; k < 8; ++k)
            EXPECT_EQ(mesh.m_Vertices[v * 40 + 12 + k], expected[v][k]) << v << " " << k;
    ASSERT_EQ(mesh.m_MaterialBindings.size(), 1u);
    const ZAD::GrannyExtData& ext = f.m_Materials[size_t(mesh.m_MaterialBindings[0])].m_Ext;
    ASSERT_TRUE(ext.m_bPresent);
    EXPECT_EQ(ext.Find("Material index")->m_Ints[0], 0);
    EXPECT_EQ(ext.Find("Wind")->m_Ints[0], 0);
    // Two, because of the vertex shared between Root and Tip; the other two vertices have one bone
    // each.
    EXPECT_EQ(ext.Find("MaxBonesPerVertex")->m_Ints[0], 2);

    ASSERT_TRUE(modelconv::ConvertGltfToGrannyAnim(path, "bend", 4, converted, sError)) << sError;
    const ZAD::GrannyFileInfo a = ReadBack(converted);
    ASSERT_EQ(a.m_Animations.size(), 1u);
    EXPECT_EQ(a.m_Animations[0].m_Name, "bend");
    EXPECT_FLOAT_EQ(a.m_Animations[0].m_Duration, 1.0f);
    ASSERT_EQ(a.m_Animations[0].m_TrackGroups.size(), 1u);
    const ZAD::GrannyTrackGroup& group = a.m_Animations[0].m_TrackGroups[0];
    EXPECT_EQ(group.m_Name, "Walker");
    ASSERT_EQ(group.m_Tracks.size(), 2u);
    EXPECT_EQ(group.m_Tracks[1].m_Name, "Tip");
    const ZAD::GrannyCurve& turn = group.m_Tracks[1].m_Orientation;
    // The one-second clip was converted with 4 as its rate, giving steps of 0.25 s. Both ends get
    // a key, hence five times and not four.
    EXPECT_EQ(turn.m_Times, (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f, 1.0f}));
    // Keys at 0, 0.5 and 1 s: 0, 45 and 90 degrees about x.
    for (size_t k : {size_t(0), size_t(2), size_t(4)}) {
        // A quaternion holds half the angle. At k = 2 this is 2/4 x 45 = 22.5 degrees, half of the
        // 45 the bone has turned by then. The axis is still x, because going from y-up to z-up is
        // itself a turn about x.
        const double half = double(k) / 4.0 * M_PI / 4.0;
        EXPECT_NEAR(turn.m_Values[4 * k + 0], std::sin(half), 1e-5) << k;
        EXPECT_NEAR(turn.m_Values[4 * k + 1], 0.0, 1e-5) << k;
        EXPECT_NEAR(turn.m_Values[4 * k + 3], std::cos(half), 1e-5) << k;
        // The clip turns Tip without moving it, yet its track must carry the rest offset of one
        // metre, now along z, and a unit scale. Positions take 3 values per key and scale-shear
        // matrices 9, whose element 4 is the middle of the diagonal.
        EXPECT_NEAR(group.m_Tracks[1].m_Position.m_Values[3 * k + 2], 1.0f, 1e-5f) << k;
        EXPECT_NEAR(group.m_Tracks[1].m_ScaleShear.m_Values[9 * k + 4], 1.0f, 1e-5f) << k;
    }
}

TEST(ModelconvGranny, RefusesMoreBonesPerBindingThanTheRuntimeDraws)
{
    ZUBTest::TempFolder tmp;
    ZAD::GrannyFileInfo f;
    std::string sError;
    // With more than two joints each vertex sits on a joint of its own, so the mesh really uses
    // all 90 and the converter cannot get below the limit by dropping unused bones. 85, the
    // largest count allowed, must still convert.
    EXPECT_FALSE(modelconv::ConvertGltfToGrannyMesh(WriteSkin(tmp, 90), f, sError));
    EXPECT_EQ(sError, "mesh 'bar' binds 90 bones; the runtime draws at most 85 bones per mesh binding");
    ASSERT_TRUE(modelconv::ConvertGltfToGrannyMesh(WriteSkin(tmp, 85), f, sError)) << sError;
    EXPECT_EQ(f.m_Meshes[0].m_BoneBindings.size(), 85u);
}
