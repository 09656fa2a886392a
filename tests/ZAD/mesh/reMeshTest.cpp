/*
 * Checks the arithmetic that packs mesh data into small integers, the sphere and matrix helpers,
 * and the reader of container mesh streams. The arithmetic tests compare against values worked out
 * by hand, including inputs that are out of range or not finite. The stream tests build a
 * container in memory, drop its two signature words and hand the rest to ReadMeshStream, which
 * starts at the vertex count. Damaged copies of the same bytes must fail with a specific reason.
 */
#include "ZAD/mesh/reMesh.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/ZAD/mesh/reMeshTestUtil.h"

namespace {

using meshtest::ContainerMesh;
using meshtest::WithStream;

TEST(MeshQuantise, PackedNormalsRoundHalfToEven)
{
    // Each component maps from [-1, 1] to a byte, x highest: 0 gives 127.5, which rounds to the
    // even 128 (0x80), and 1 gives 255.
    EXPECT_EQ(ZAD::PackNormal(0, 0, 1), 0x8080FFu);
    EXPECT_EQ(ZAD::PackNormal(-1, -1, -1), 0u);
    EXPECT_EQ(ZAD::PackNormal(1, 1, 1), 0xFFFFFFu);
    // NaN becomes byte 0, not the 0x80 that a component of 0 would give.
    EXPECT_EQ(ZAD::PackNormal(2, -3, NAN), 0xFF0000u); // outside [-1, 1] clamped, not finite 0
}

TEST(MeshQuantise, RoundsToEvenAndKeepsTheLow16Bits)
{
    // Too large a product wraps instead of saturating: 40000 becomes -25536. Infinity and NaN give
    // 0.
    const struct {
        float f, scale;
        int16_t expected;
    } cases[] = {
        {0.5f, 5000, 2500}, {2.5f, 1, 2}, {3.5f, 1, 4}, {-2.5f, 1, -2}, {1.0f / 300.0f, 300, 1},
        {40000.0f, 1, int16_t(40000 - 65536)}, {INFINITY, 300, 0}, {NAN, 300, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZAD::Quantise(c.f, c.scale), c.expected) << c.f << " x " << c.scale;
}

TEST(MeshQuantise, WindOffsetIsZeroAtGroundAndSharedByEqualSums)
{
    int16_t a[2], b[2];
    ZAD::ComputeWindOffset(3.0f, 4.0f, 0.0f, a);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[1], 0);
    ZAD::ComputeWindOffset(0.0f, 0.0f, 1.0f, a);
    EXPECT_EQ(a[0], 0);
    // The third argument scales the result, and the sum of the first two picks the table entry. At
    // sum 0 the sine part is 0 and the other part is full, 1 x 2048.
    EXPECT_EQ(a[1], 2048);
    ZAD::ComputeWindOffset(1.0f, 2.0f, 5.0f, a);
    ZAD::ComputeWindOffset(2.0f, 1.0f, 5.0f, b);
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(a[1], b[1]);
    // 3 x 40.743664 = 122.23: entry 122 of 512.
    EXPECT_EQ(a[0], int16_t(std::nearbyint(std::sin(2 * M_PI * 122 / 512) * 5 * 2048)));
}

TEST(MeshQuantise, SphereGrowsOnlyPastItsRadius)
{
    float r = 0.3f;
    const float inside[3] = {0.2f, 0.0f, 0.0f}, outside[3] = {0.0f, 3.0f, 4.0f};
    ZAD::GrowBoundingSphere(r, inside);
    EXPECT_FLOAT_EQ(r, 0.3f);
    ZAD::GrowBoundingSphere(r, outside);
    // The distance of (0, 3, 4) from the origin is 5.
    EXPECT_FLOAT_EQ(r, 5.0f);
}

TEST(MeshQuantise, AffineCompositionAppliesTheRightHandSideFirst)
{
    // Three rows of four, with the translation in elements 3, 7 and 11. Scaling last doubles the
    // shift of 5 to 10; scaling first leaves it at 5.
    const float translate[12] = {1, 0, 0, 5, 0, 1, 0, 0, 0, 0, 1, 0};
    const float scale[12] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0};
    float out[12];
    ZAD::ComposeAffine(scale, translate, out); // scale after translate
    EXPECT_FLOAT_EQ(out[0], 2.0f);
    EXPECT_FLOAT_EQ(out[3], 10.0f);
    ZAD::ComposeAffine(translate, scale, out);
    EXPECT_FLOAT_EQ(out[3], 5.0f);
}

TEST(MeshStream, BonesAreReadBeforeTheVertexBlocks)
{
    const std::string file =
        ContainerMesh(ZAD::kMsBones | ZAD::kMsPositions | ZAD::kMsTexCoords0 | ZAD::kMsIndices, 3, {0, 1, 2}, 1, 2);
    ZAD::MeshStreamData d;
    std::string sError;
    ASSERT_TRUE(WithStream(file.substr(8), [&](ZUB::IReadStream* s) { return ZAD::ReadMeshStream(s, d, sError); }))
        << sError;
    ASSERT_EQ(d.m_BoneRecords.size(), 2u);
    EXPECT_STREQ(d.m_BoneRecords[0].m_szName, "bone");
    EXPECT_EQ(d.m_BoneRecords[0].m_nParent, -1);
    EXPECT_EQ(d.m_BoneRecords[1].m_nParent, 0);
    // The builder writes each record's float k as k, so element 15 reads 15 only if the matrix
    // starts right after the parent index.
    EXPECT_FLOAT_EQ(d.m_BoneRecords[1].m_Matrix[15], 15.0f);
    ASSERT_EQ(d.m_Positions.size(), 9u);
    EXPECT_FLOAT_EQ(d.m_Positions[8], 0.02f);
    EXPECT_EQ(d.m_Indices, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_TRUE(d.m_Normals.empty());
}

TEST(MeshStream, DamagedCountsFailBeforeAnythingIsAllocated)
{
    const uint32_t kAll = ZAD::kMsPositions | ZAD::kMsNormals | ZAD::kMsTexCoords0 | ZAD::kMsIndices;
    std::string huge = ContainerMesh(kAll, 3, {0, 1, 2});
    // Offset 8 is the vertex count, after two 4-byte signature words; offset 60, used below, is
    // the bone count, right behind the fixed header.
    huge.replace(8, 4, std::string("\xFF\xFF\xFF\x7F", 4)); // V = 2^31 - 1
    std::string bones = ContainerMesh(ZAD::kMsBones | kAll, 3, {0, 1, 2}, 1, 1);
    bones.replace(60, 4, std::string("\xFF\xFF\xFF\xFF", 4));
    const std::string whole = ContainerMesh(kAll, 3, {0, 1, 2});
    const struct {
        std::string bytes;
        const char* reason;
    } cases[] = {
        {whole.substr(8, 30), "short header"},
        {huge.substr(8), "the positions block passes the end of the file"},
        {bones.substr(8), "the bone block passes the end of the file"},
        {whole.substr(8, whole.size() - 12), "the indices block passes the end of the file"},
    };
    for (const auto& c : cases) {
        ZAD::MeshStreamData d;
        std::string sError;
        EXPECT_FALSE(WithStream(c.bytes, [&](ZUB::IReadStream* s) { return ZAD::ReadMeshStream(s, d, sError); }));
        EXPECT_EQ(sError, c.reason);
        // Nine floats are the three real vertices, which the truncated-index case may already have
        // read; a larger size would mean a damaged count was used to allocate.
        EXPECT_LE(d.m_Positions.size(), 9u);
    }
}

} // namespace
