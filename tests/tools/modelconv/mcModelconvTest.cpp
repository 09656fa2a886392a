/*
 * Takes tiny meshes through the converter and back, and checks what it refuses. WriteTriangle puts
 * a glTF file on disk, LoadGltf turns it into MeshData, and WriteNativeMesh or WriteMeshStream
 * makes bytes of that. ReadBack then parses the bytes with the mesh code's own reader, so the two
 * sides are held to the same layout. Other tests fill MeshData by hand, and the last one calls the
 * accessor check on a model built in memory.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ZAD/mesh/reStaticMesh.h"
#include "ZUB/fs/fsBlockStream.h"
#include "mcGltf.h"
#include "mcGltfAccessor.h"
#include "mcMeshWriter.h"
#include "tests/ZUB/fs/fsTestUtil.h"

namespace {

// A glTF file of one triangle (positions, normals, uv, 16-bit indices) in
// a buffer file beside it, its node moved by (0, 0, 1) and given the mode.
std::string WriteTriangle(const ZUBTest::TempFolder& tmp, const std::string& uri = "tri.bin", int nMode = 4,
                          uint16_t nLastIndex = 2)
{
    const float pos[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const float nrm[9] = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    const float uv[6] = {0, 0, 1, 0, 0, 1};
    // The fourth index is padding: 36 + 36 + 24 + 8 bytes make the 104 declared for the buffer,
    // while the index view covers 6 bytes from byte 96, which is three indices.
    const uint16_t idx[4] = {0, 1, nLastIndex, 0};
    std::string bin(reinterpret_cast<const char*>(pos), 36);
    bin.append(reinterpret_cast<const char*>(nrm), 36);
    bin.append(reinterpret_cast<const char*>(uv), 24);
    bin.append(reinterpret_cast<const char*>(idx), 8);
    // The data goes to tri.bin whatever uri says. The uri changes just the reference in the JSON,
    // so a test can point it elsewhere.
    tmp.Write("tri.bin", bin);
    const std::string json = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],
"nodes":[{"mesh":0,"translation":[0,0,1]}],
"meshes":[{"primitives":[{"attributes":{"POSITION":0,"NORMAL":1,"TEXCOORD_0":2},"indices":3,"mode":)" +
                             std::to_string(nMode) + R"(}]}],
"buffers":[{"uri":")" + uri + R"(","byteLength":104}],
"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":36},
{"buffer":0,"byteOffset":72,"byteLength":24},{"buffer":0,"byteOffset":96,"byteLength":6}],
"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]},
{"bufferView":1,"componentType":5126,"count":3,"type":"VEC3"},
{"bufferView":2,"componentType":5126,"count":3,"type":"VEC2"},
{"bufferView":3,"componentType":5123,"count":3,"type":"SCALAR"}]})";
    tmp.Write("tri.gltf", json);
    return tmp / "tri.gltf";
}

bool ReadBack(const std::string& bytes, ZAD::StaticMeshSource& src)
{
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    ZUB::RCPtr<ZUB::IReadStream> pStream;
    // The cast is there because the block takes a pointer to writable memory, though the bytes are
    // only read here. They belong to the caller and outlive both the block and the stream, which
    // are released on return.
    ZUB::CreateStaticMemBlock(pBlock, const_cast<char*>(bytes.data()), uint32_t(bytes.size()));
    ZUB::CreateReadBlockStream(pStream, pBlock);
    return ZAD::ParseStaticMesh(pStream.Get(), "converted", src);
}

TEST(Modelconv, GltfTriangleRoundTripsThroughBothLayouts)
{
    ZUBTest::TempFolder tmp;
    modelconv::MeshData mesh;
    std::string sError;
    ASSERT_TRUE(modelconv::LoadGltf(WriteTriangle(tmp), mesh, sError)) << sError;
    ASSERT_EQ(mesh.VertexCount(), 3u);
    // glTF's Y-up (0, 1, 0) + (0, 0, 1) becomes Z-up (0, -1, 1).
    EXPECT_EQ(std::vector<float>(mesh.m_Positions.begin() + 6, mesh.m_Positions.end()), (std::vector<float>{0, -1, 1}));
    // The axis change takes (x, y, z) to (x, -z, y), so the normal (0, 0, 1) becomes (0, -1, 0). A
    // normal is a direction, so the node's translation must not show in it.
    EXPECT_EQ(std::vector<float>(mesh.m_Normals.begin(), mesh.m_Normals.begin() + 3), (std::vector<float>{0, -1, 0}));
    std::string native, container;
    // The native writer is told the vertex kind, while the stream writer is given none. Both
    // results must still read back as kind 1 with equal vertices and indices.
    ASSERT_TRUE(modelconv::WriteNativeMesh(mesh, 1, native, sError)) << sError;
    ASSERT_TRUE(modelconv::WriteMeshStream(mesh, container, sError)) << sError;
    ZAD::StaticMeshSource a, b;
    ASSERT_TRUE(ReadBack(native, a));
    ASSERT_TRUE(ReadBack(container, b));
    EXPECT_EQ(a.m_nKind, 1);
    EXPECT_EQ(b.m_nKind, 1);
    EXPECT_EQ(a.m_Vertices, b.m_Vertices);
    EXPECT_EQ(a.m_Indices, (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_EQ(b.m_Indices, a.m_Indices);
    // The greatest z in the box comes from the third vertex, which ends up at (0, -1, 1).
    EXPECT_FLOAT_EQ(a.m_Box[5], 1.0f);
    EXPECT_FLOAT_EQ(a.m_Sphere[3], b.m_Sphere[3]);
}

TEST(Modelconv, TangentKindsCarryAFullFrame)
{
    modelconv::MeshData mesh;
    mesh.m_Positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    mesh.m_Normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    mesh.m_TexCoords0 = {0, 0, 1, 0, 0, 1};
    mesh.m_TexCoords1 = mesh.m_TexCoords0;
    // Four values per vertex, the fourth being the handedness. It is -1 so that a writer which
    // assumed +1 would be noticed.
    mesh.m_Tangents = {1, 0, 0, -1, 1, 0, 0, -1, 1, 0, 0, -1};
    mesh.m_Indices = {0, 1, 2};
    // Has to run before the kind is asked for and the mesh written, as the binormals are not
    // filled in above. Normal (0, 0, 1) cross tangent (1, 0, 0) is (0, 1, 0), and the handedness
    // of -1 turns it into (0, -1, 0).
    modelconv::CompleteFrame(mesh);
    EXPECT_EQ(modelconv::KindOf(mesh), 5);
    EXPECT_EQ(std::vector<float>(mesh.m_Binormals.begin(), mesh.m_Binormals.begin() + 3), (std::vector<float>{0, -1, 0}));
    std::string bytes, sError;
    ASSERT_TRUE(modelconv::WriteNativeMesh(mesh, 5, bytes, sError)) << sError;
    ZAD::StaticMeshSource src;
    ASSERT_TRUE(ReadBack(bytes, src));
    ASSERT_EQ(src.m_nKind, 5);
    EXPECT_FLOAT_EQ(src.m_Vertices[6], -1.0f);  // handedness
    EXPECT_FLOAT_EQ(src.m_Vertices[8], -1.0f);  // binormal y
    // A vertex of this kind is 14 floats long and its first u is at 10, so element 24 belongs to
    // vertex 1, whose u is 1. A wrong stride would land on some other value.
    EXPECT_FLOAT_EQ(src.m_Vertices[14 + 10], 1.0f); // vertex 1 first u
}

TEST(Modelconv, RefusesWhatTheEngineCannotDraw)
{
    ZUBTest::TempFolder tmp;
    modelconv::MeshData big;
    // One vertex more than allowed. The values do not matter, but the arrays need matching lengths
    // so that the vertex count is the reason given.
    big.m_Positions.assign(65536 * 3, 0.0f);
    big.m_Normals = big.m_Positions;
    big.m_TexCoords0.assign(65536 * 2, 0.0f);
    modelconv::MeshData past;
    past.m_Positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    past.m_Normals = past.m_Positions;
    past.m_TexCoords0 = {0, 0, 0, 0, 0, 0};
    // Valid indices for three vertices are 0 to 2, so 3 is the first one past the end.
    past.m_Indices = {0, 1, 3};
    // For kind 2 the mesh with the bad index also lacks arrays, yet the expected reason is the
    // index, so the index is checked before the arrays. The writer's message is compared in full,
    // which makes its wording part of what is tested.
    const struct {
        modelconv::MeshData mesh;
        int32_t kind;
        const char* reason;
    } meshes[] = {
        {big, 1, "the mesh has 65536 vertices; at most 65535 fit 16-bit indices"},
        {past, 1, "index 3 past the 3 vertices"},
        {past, 2, "index 3 past the 3 vertices"},
        {modelconv::MeshData(), 1, "the mesh has no positions"},
    };
    for (const auto& c : meshes) {
        std::string bytes, sError;
        EXPECT_FALSE(modelconv::WriteNativeMesh(c.mesh, c.kind, bytes, sError));
        EXPECT_EQ(sError, c.reason);
    }
    // With the index put right, the same mesh gets as far as the check for the arrays that kind 2
    // needs.
    past.m_Indices = {0, 1, 2};
    std::string bytes, sError;
    EXPECT_FALSE(modelconv::WriteNativeMesh(past, 2, bytes, sError));
    EXPECT_EQ(sError, "the mesh lacks the arrays of vertex kind 2");

    // Each row departs from the valid triangle in one respect, so the reason can come from that
    // alone. In glTF mode 4 is a triangle list and mode 1 a list of lines.
    const struct {
        const char* uri;
        int mode;
        uint16_t lastIndex;
        const char* reason;
    } files[] = {
        {"../tri.bin", 4, 2, "refused buffer path outside the input's folder"},
        {"tri.bin", 1, 2, "a primitive that is not a triangle list"},
        {"tri.bin", 4, 7, "an index past its primitive's vertices"},
    };
    for (const auto& c : files) {
        modelconv::MeshData mesh;
        std::string sFileError;
        EXPECT_FALSE(modelconv::LoadGltf(WriteTriangle(tmp, c.uri, c.mode, c.lastIndex), mesh, sFileError));
        // Looks for the reason anywhere in the message, so the loader is free to add details such
        // as a file name round it.
        EXPECT_NE(sFileError.find(c.reason), std::string::npos) << c.uri << ": " << sFileError;
    }
}

// An accessor is read only when every element lies inside its view and the
// view inside its buffer: a buffer of 100 bytes, a view of 48 bytes from
// byte 40, elements of 12 bytes.
TEST(Modelconv, AnAccessorIsReadOnlyInsideItsViewAndBuffer)
{
    // The last element must end inside the view: accessor offset + (count - 1) x stride + 12 may
    // be at most 48, and a stride of 0 means elements packed 12 bytes apart. Five packed elements
    // end at 60 and are refused; three at stride 16 end at 44 and pass. An accessor of no elements
    // passes too, provided its view lies inside the buffer: the one starting at byte 101 does not.
    const struct {
        size_t viewOffset, viewLength, stride, accessorOffset, count;
        int bufferView, buffer;
        const char* error; // null: readable
    } cases[] = {
        {40, 48, 0, 0, 4, 0, 0, nullptr},        // four elements fill the view
        {40, 48, 0, 12, 3, 0, 0, nullptr},       // three from the second
        {40, 48, 0, 0, 5, 0, 0, "an accessor leaves its buffer"},
        {40, 48, 0, 12, 4, 0, 0, "an accessor leaves its buffer"},
        {40, 48, 16, 0, 3, 0, 0, nullptr},       // the last at 32..44
        {40, 48, 16, 0, 4, 0, 0, "an accessor leaves its buffer"},
        {40, 48, 20, 0, 3, 0, 0, "an accessor leaves its buffer"}, // the last at 40..52
        {40, 48, 0, 49, 1, 0, 0, "an accessor leaves its buffer"},
        // (count - 1) x stride wraps to 0 in 64 bits
        {40, 48, 16, 0, (size_t(1) << 60) + 1, 0, 0, "an accessor leaves its buffer"},
        {40, 61, 0, 0, 1, 0, 0, "an accessor leaves its buffer"}, // the view past the buffer
        {101, 0, 0, 0, 0, 0, 0, "an accessor leaves its buffer"},
        {40, 48, 0, 0, 0, 0, 0, nullptr},        // no elements
        {40, 48, 0, 0, 1, -1, 0, "an accessor without a buffer view"},
        {40, 48, 0, 0, 1, 1, 0, "an accessor without a buffer view"},
        {40, 48, 0, 0, 1, 0, 1, "a buffer view without a buffer"},
    };
    for (const auto& c : cases) {
        // A new model for each row. The pointer that comes back points into its buffer, so it has
        // to be compared before the model goes away.
        tinygltf::Model m;
        m.buffers.resize(1);
        m.buffers[0].data.resize(100);
        tinygltf::BufferView v;
        v.buffer = c.buffer;
        v.byteOffset = c.viewOffset;
        v.byteLength = c.viewLength;
        v.byteStride = c.stride;
        m.bufferViews.push_back(v);
        tinygltf::Accessor a;
        a.bufferView = c.bufferView;
        a.byteOffset = c.accessorOffset;
        a.count = c.count;
        size_t nStride = 0;
        // Starts as null and is looked at only in rows that expect a refusal.
        const char* szError = nullptr;
        const unsigned char* p = modelconv::FindAccessorElements(m, a, 12, nStride, szError);
        const std::string where = "view " + std::to_string(c.viewOffset) + "+" + std::to_string(c.viewLength) +
                                  ", stride " + std::to_string(c.stride) + ", accessor " +
                                  std::to_string(c.accessorOffset) + " x " + std::to_string(c.count);
        if (c.error) {
            EXPECT_EQ(p, nullptr) << where;
            EXPECT_STREQ(szError, c.error) << where;
        } else {
            // Both offsets count: with the view at 40 and the accessor at 12, the first element is
            // at byte 52 of the buffer.
            EXPECT_EQ(p, m.buffers[0].data.data() + c.viewOffset + c.accessorOffset) << where;
            // The caller gets the stride it should step by, so a 0 in the view must come back as
            // the element size, 12.
            EXPECT_EQ(nStride, c.stride ? c.stride : 12) << where;
        }
    }
}

} // namespace

