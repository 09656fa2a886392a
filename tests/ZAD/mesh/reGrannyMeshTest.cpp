/*
 * Tests loading ".gr2" meshes and animations from file records built in memory, so no model file
 * is read. A test shapes rows, materials and bones with the grannytest helpers, passes the record
 * to LoadFromInfo and then checks the sub-meshes, the bytes in the vertex and index ranges, or the
 * logged message. The instancing method is a global that several tests set before they load or
 * apply materials, because it decides how many copies a buffer holds and which shader key a
 * material gets. The last tests cover the grass copies, the animations and the module's caches.
 */
#include "ZAD/mesh/reGrannyMesh.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/mesh/reGrannyAnim.h"
#include "ZAD/mesh/reGrannyCore.h"
#include "ZAD/mesh/reStateRenderData.h"
#include "ZAD/scene/reDeferredLists.h"
#include "ZAD/scene/reRenderObj.h"
#include "ZAD/shaders/reMaterial.h"
#include "tests/ZAD/mesh/reGrannyTestUtil.h"
#include "tests/ZAD/mesh/reMeshTestUtil.h"

namespace {

using grannytest::FileOf;
using grannytest::MaterialOf;
using grannytest::MeshOfRow;
using grannytest::S16;
using File = std::unique_ptr<ZAD::GrannyFileInfo>;

using grannytest::kNUV;
using grannytest::kSKINNUVS;
using grannytest::kTSUVS;

// A mesh of the row bound to material 0 of the file.
ZAD::GrannyMesh16 Bound(ZAD::GrannyMesh16 m)
{
    m.m_MaterialBindings = {0};
    return m;
}

// Extended data of a mesh stored packed.
void MarkPreprocessed(ZAD::GrannyMesh16& m, const char* szFormat, std::vector<float> box)
{
    m.m_Ext.m_bPresent = true;
    ZAD::GrannyExtMember format;
    format.m_Name = "Vertex format";
    format.m_Type = ZAD::GrannyMemberType::String;
    format.m_Text = szFormat;
    ZAD::GrannyExtMember b;
    b.m_Name = "Box";
    b.m_Type = ZAD::GrannyMemberType::Real32;
    b.m_nWidth = 6;
    b.m_Reals = std::move(box);
    // The box is one member of six reals, the lowest x, y, z and then the highest: {-1, -2, -3, 1,
    // 2, 3} is a box of 2 x 4 x 6. The list passed in must therefore hold six values.
    m.m_Ext.m_Members = {grannytest::ExtInt("Version", 1), format, b};
}

// An index list that refuses every allocation after the first n.
class LimitedIndexList : public ZAD::IndexBufferList {
public:
    // The inner list is borrowed, not owned, and must outlive this one.
    LimitedIndexList(ZAD::IndexBufferList* pInner, int n) : m_pInner(pInner), m_nLeft(n) {}
    void FreeBuffer(ZAD::IndexBuffer* p) override { m_pInner->FreeBuffer(p); }
    bool AllocateBuffer(ZAD::IndexBuffer* p, uint32_t nCount, int nHint) override
    {
        // The count is tested before it drops, so n = 1 lets the first call through and refuses
        // the second. A refused call doesn't reach the inner list, and FreeBuffer gives no
        // allowance back.
        return m_nLeft-- > 0 && m_pInner->AllocateBuffer(p, nCount, nHint);
    }
    void ReleaseAll() override { m_pInner->ReleaseAll(); }

private:
    ZAD::IndexBufferList* m_pInner;
    int m_nLeft;
};

} // namespace

// Puts the Granny module on top of the mesh fixture's buffer lists, which the ranges of loaded
// meshes are cut from.
class GrannyMeshTest : public meshtest::MeshFixture {
protected:
    void SetUp() override
    {
        meshtest::MeshFixture::SetUp();
        // Comes after the base set-up because the module is handed the base's vertex and index
        // lists.
        ZAD::Granny::Init(m_pVertices.get(), m_pIndices.get(), 0);
    }
    void TearDown() override
    {
        // The module ends first, while the buffer lists it was given are still there.
        ZAD::Granny::Done();
        meshtest::MeshFixture::TearDown();
    }
    // Loads the file as "m.gr2"; the log of the load goes to *pLog.
    ZUB::RCPtr<ZAD::GrannyMesh> Load(File f, int32_t nFlags = ZAD::kGrannyBuildBuffers, int32_t nCopies = 1,
                                     std::string* pLog = nullptr)
    {
        ZUB::RCPtr<ZAD::GrannyMesh> p(new ZAD::GrannyMesh());
        bool bOk = false;
        // The file is moved into the load, so a caller needs a new record for another try.
        const std::string log = zadtest::LogOf([&] { bOk = p->LoadFromInfo(std::move(f), "m.gr2", nFlags, nCopies); });
        if (pLog)
            *pLog = log;
        // A failed load yields null, and the half-loaded mesh is dropped with p when the function
        // returns.
        return bOk ? p : nullptr;
    }
};

// Runs a table of files that each differ from a loadable one in a single point. Limits are tested
// from both sides: 64 and 65 meshes, 85 and 86 bone bindings, a coordinate at 1e6 and one far
// beyond it.
TEST_F(GrannyMeshTest, DamagedOrUnusableFilesFailWithTheirMessage)
{
    using Make = std::function<File()>;
    auto plain = [](uint32_t n) { return MeshOfRow(kNUV, n); };
    auto meshes = [&](size_t n) { return std::vector<ZAD::GrannyMesh16>(n, plain(3)); };
    auto skinned = [](size_t nBones) {
        ZAD::GrannyMesh16 m = Bound(MeshOfRow(kSKINNUVS, 3));
        // With nBones 0 the list is empty, yet the rows still give weight to bone 0; that is the
        // case "uses bone 0 of 0".
        m.m_BoneBindings.assign(nBones, "bone");
        File f = FileOf({m});
        // MaterialOf's three numbers reappear on the sub-mesh as material index, wind and bones
        // per vertex, so this material asks for two bones.
        f->m_Materials = {MaterialOf(0, 0, 2)};
        return f;
    };
    // The first mesh with vertex 1's y set to the value.
    auto placed = [&](float f) {
        ZAD::GrannyMesh16 m = plain(3);
        std::memcpy(m.m_Vertices.data() + ZAD::GrannyVertexStride(m.m_VertexType) + 4, &f, 4);
        return FileOf({m});
    };
    // The first mesh with a float at byte nOffset of vertex 2 set to the
    // value (a row of the float layout: position 0, normal 12, texture
    // coordinates 24).
    auto carrying = [&](size_t nOffset, float f) {
        ZAD::GrannyMesh16 m = plain(3);
        std::memcpy(m.m_Vertices.data() + 2 * ZAD::GrannyVertexStride(m.m_VertexType) + nOffset, &f, 4);
        return FileOf({m});
    };
    // Vertex 0 of a skinned mesh of nBones bindings with the weights and
    // bone indices (bytes 12 and 16 of the row) given; its normal's x is
    // 0.1, a float whose first byte (byte 20 of the row) is 205.
    auto weighting = [](size_t nBones, std::array<uint8_t, 4> weights, std::array<uint8_t, 4> bones) {
        ZAD::GrannyMesh16 m = Bound(MeshOfRow(kSKINNUVS, 3));
        m.m_BoneBindings.assign(nBones, "bone");
        // As a 32-bit float 0.1 is 0x3DCCCCCD, and its low byte 0xCD = 205 is stored first. A
        // check that read on past the four bone indices would take 205 for a bone and refuse a
        // good mesh with 2 bindings.
        const float fNormalX = 0.1f;
        std::memcpy(m.m_Vertices.data() + 12, weights.data(), 4);
        std::memcpy(m.m_Vertices.data() + 16, bones.data(), 4);
        std::memcpy(m.m_Vertices.data() + 20, &fNormalX, 4);
        File f = FileOf({m});
        f->m_Materials = {MaterialOf(0, 0, 2)};
        return f;
    };
    struct Case {
        const char* szWhat;
        Make make;
        const char* szMessage; // null: loads
    };
    // The byte offset decides the component named in the message: 16 = 12 + 4 is the normal's
    // second float, "Normal 1", and 28 = 24 + 4 is the second texture coordinate. Offset 20 = 12 +
    // 8 is the normal's third float, which may be exactly 1e6.
    const Case cases[] = {
        {"a NaN normal", [&] { return carrying(16, std::nanf("")); },
         "GrannyMesh::Load(m.gr2) - vertex 2 of mesh 'mesh': Normal 1 is nan, not a finite value within 1e+06!"},
        {"an infinite normal", [&] { return carrying(12, HUGE_VALF); },
         "GrannyMesh::Load(m.gr2) - vertex 2 of mesh 'mesh': Normal 0 is inf, not a finite value within 1e+06!"},
        {"a texture coordinate at -1e30", [&] { return carrying(28, -1e30f); },
         "GrannyMesh::Load(m.gr2) - vertex 2 of mesh 'mesh': TextureCoordinates0 1 is -1e+30, not a finite value "
         "within 1e+06!"},
        {"a normal at 1e6", [&] { return carrying(20, 1e6f); }, nullptr},
        // Stored packed, every coordinate -1: 16-bit values, whose bytes are
        // no finite float.
        {"packed vertices with negative coordinates",
         [&] {
             ZAD::GrannyMesh16 m;
             m.m_Name = "packed";
             m.m_VertexType = ZAD::GrannyVF::GetPackedLayout(kNUV);
             m.m_nVertexCount = 3;
             // Three rows of 16 bytes, to agree with m_nVertexCount. Each pair 0xFF 0xFF reads as
             // -1 in 16 bits, while four such bytes read as a float would be NaN.
             m.m_Vertices.assign(16 * 3, uint8_t(0xFF));
             m.m_Indices = {0, 1, 2};
             MarkPreprocessed(m, "nuv", {-1, -2, -3, 1, 2, 3});
             return FileOf({m});
         },
         nullptr},
        {"a NaN position", [&] { return placed(std::nanf("")); },
         "GrannyMesh::Load(m.gr2) - vertex 1 of mesh 'mesh' lies at nan: not a finite position within 1e+06!"},
        {"an infinite position", [&] { return placed(-HUGE_VALF); },
         "GrannyMesh::Load(m.gr2) - vertex 1 of mesh 'mesh' lies at -inf: not a finite position within 1e+06!"},
        {"a position at 1e30", [&] { return placed(1e30f); },
         "GrannyMesh::Load(m.gr2) - vertex 1 of mesh 'mesh' lies at 1e+30: not a finite position within 1e+06!"},
        {"a position at 1e6", [&] { return placed(1e6f); }, nullptr},
        {"two models",
         [&] {
             File f = FileOf({plain(3)});
             f->m_Models.push_back(f->m_Models[0]);
             return f;
         },
         "GrannyMesh::Load(m.gr2) - multiple models per file!"},
        {"65 meshes", [&] { return FileOf(meshes(65)); },
         "GrannyMesh::Load(m.gr2) - too many (65>64) meshes in a model!"},
        {"64 meshes", [&] { return FileOf(meshes(64)); }, nullptr},
        {"no mesh", [&] { return FileOf({}); }, "GrannyMesh::Load(m.gr2) - no mesh found inside the file!"},
        {"two materials",
         [&] {
             ZAD::GrannyMesh16 m = plain(3);
             // Both bindings name the same material and still count as two: the limit is on
             // bindings, not on distinct materials.
             m.m_MaterialBindings = {0, 0};
             File f = FileOf({m});
             f->m_Materials = {MaterialOf(0, 0, 0)};
             return f;
         },
         "GrannyMesh::Load(m.gr2) - multiple materials (2) per mesh (mesh)!"},
        {"material without extended data",
         [&] {
             File f = FileOf({Bound(plain(3))});
             // The binding to material 0 is valid here; the default-made record just carries no
             // extended data.
             f->m_Materials.resize(1);
             return f;
         },
         "GrannyMesh::Load(m.gr2) - material for mesh (mesh) don't contain extended data! Preprocess mesh first!"},
        {"no 16-bit indices",
         [&] {
             ZAD::GrannyMesh16 m = plain(3);
             m.m_bHas16BitIndices = false;
             m.m_Indices.clear();
             return FileOf({m});
         },
         "GrannyMesh::Load(m.gr2) - no 16-bit indices found for mesh 'mesh'!"},
        {"no vertex format",
         [&] {
             ZAD::GrannyMesh16 m = plain(3);
             // One extra letter in a member's name is enough for no vertex format to match.
             m.m_VertexType[1].m_Name = "Normals";
             return FileOf({m});
         },
         "GrannyMesh::Load(m.gr2) - unable to find appropriate vertex format for mesh 'mesh'!"},
        {"pre-processed, unknown format",
         [&] {
             ZAD::GrannyMesh16 m = plain(3);
             // The box is well formed, so the load can fail on the format name alone; "nuv" is a
             // name it accepts elsewhere in these tests.
             MarkPreprocessed(m, "NUVX", {0, 0, 0, 1, 1, 1});
             return FileOf({m});
         },
         "GrannyMesh::Load(m.gr2) - can not locate the right vertex format by its name 'NUVX'!"},
        {"an index past the vertices",
         [&] {
             ZAD::GrannyMesh16 m = plain(3);
             // Three vertices allow the indices 0 to 2, so 3 is the smallest value that must be
             // refused.
             m.m_Indices[2] = 3;
             return FileOf({m});
         },
         "GrannyMesh::Load(m.gr2) - mesh 'mesh' has index 3 past its 3 vertices!"},
        {"85 bone bindings", [&] { return skinned(85); }, nullptr},
        {"86 bone bindings", [&] { return skinned(86); },
         "GrannyMesh::Load(m.gr2) - mesh 'mesh' binds 86 bones, more than 85!"},
        {"a weighted bone beyond the bindings", [&] { return skinned(0); },
         "GrannyMesh::Load(m.gr2) - vertex 0 of mesh 'mesh' uses bone 0 of 0!"},
        // Only the four weights of a vertex name its bones; the bytes after
        // the bone indices are the normal's.
        {"bone 1 of 2, the next bytes a normal's", [&] { return weighting(2, {255, 0, 0, 0}, {1, 0, 0, 0}); },
         nullptr},
        {"an unweighted slot naming bone 9 of 2", [&] { return weighting(2, {255, 0, 0, 0}, {0, 9, 0, 0}); },
         nullptr},
        {"the fourth weight on bone 2 of 2", [&] { return weighting(2, {0, 0, 0, 255}, {0, 0, 0, 2}); },
         "GrannyMesh::Load(m.gr2) - vertex 0 of mesh 'mesh' uses bone 2 of 2!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        std::string log;
        ZUB::RCPtr<ZAD::GrannyMesh> p = Load(c.make(), ZAD::kGrannyBuildBuffers, 1, &log);
        if (!c.szMessage) {
            EXPECT_TRUE(p);
            // A good file must load without a line from the loader, so a mere warning fails the
            // case too.
            EXPECT_EQ(log.find("GrannyMesh::Load"), std::string::npos) << log;
            continue;
        }
        EXPECT_FALSE(p);
        // Looks for the message inside the log, since other lines may stand around it.
        EXPECT_NE(log.find(c.szMessage), std::string::npos) << log;
    }
}

TEST_F(GrannyMeshTest, SubMeshesTakeTheirMaterialsFormatsAndTotals)
{
    // The same kind of row as "bare", but its material asks for wind. It comes out in format 1,
    // while the unbound mesh stays kNUV.
    ZAD::GrannyMesh16 windy = Bound(MeshOfRow(kNUV, 6, "windy"));
    File f = FileOf({MeshOfRow(kNUV, 3, "bare"), windy, Bound(MeshOfRow(kTSUVS, 4, "frame"))},
                    {"Root", "GrannyRootBone_Hips", "Arm"});
    f->m_Meshes[2].m_MaterialBindings = {1};
    // A binding picks a place in this list, and the material index comes from the entry found
    // there. "windy" binds entry 0 and gets index 2 with wind 1; "frame" binds entry 1 and gets
    // index 1.
    f->m_Materials = {MaterialOf(2, 1, 0), MaterialOf(1, 0, 0)};
    ZUB::RCPtr<ZAD::GrannyMesh> p = Load(std::move(f));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->GetSubMeshCount(), 3);
    struct Expect {
        int nFormat, nMaterial, nWind, nVertices, nIndices;
    };
    // "bare" has no binding and falls back to material 0 without wind. "frame" has 4 vertices but
    // 3 indices, one whole triangle.
    const Expect expect[] = {{kNUV, 0, 0, 3, 3}, {1 /* NUVS */, 2, 1, 6, 6}, {kTSUVS, 1, 0, 4, 3}};
    for (int i = 0; i < 3; ++i) {
        const ZAD::GrannyMesh::SubMesh& s = p->GetSubMesh(i);
        EXPECT_EQ(s.m_nVertexFormat, expect[i].nFormat) << i;
        EXPECT_EQ(s.m_nMaterialIndex, expect[i].nMaterial) << i;
        EXPECT_EQ(s.m_nWind, expect[i].nWind) << i;
        EXPECT_EQ(s.m_nMaxBonesPerVertex, 0) << i;
        EXPECT_EQ(s.m_nVertexCount, expect[i].nVertices) << i;
        EXPECT_EQ(s.m_VertexRange.GetCount(), uint32_t(expect[i].nVertices)) << i;
        EXPECT_EQ(s.m_VertexRange.GetStride(), uint32_t(ZAD::GrannyVF::GetPackedStride(expect[i].nFormat))) << i;
        EXPECT_EQ(s.m_IndexRange.GetCount(), uint32_t(expect[i].nIndices)) << i;
        // No float copy is kept, because the load asked for buffers alone.
        EXPECT_TRUE(s.m_FloatVertices.empty());
    }
    EXPECT_EQ(p->GetType(), 50);
    // 3 + 6 + 4 = 13 vertices, and (3 + 6 + 3) / 3 = 4 triangles.
    EXPECT_EQ(p->GetVertexCount(), 13);
    EXPECT_EQ(p->GetTriangleCount(), 4);
    EXPECT_EQ(p->GetSubsetCount(), 1);
    // The caller owns the render object that CreateRenderObj returns.
    std::unique_ptr<ZAD::IRenderObj> pObj(p->CreateRenderObj());
    ASSERT_TRUE(pObj);
    EXPECT_EQ(pObj->GetTypeId(), ZAD::kRoGrannyRenderObj);
    // Box over every sub-mesh: x 0..0.05, y 0.5, z 0.25.
    EXPECT_FLOAT_EQ(p->m_Box[3], 0.05f);
    // The box is flat in y and z, so the sphere takes half of the x extent: centre and radius are
    // both 0.05 / 2.
    EXPECT_FLOAT_EQ(p->m_SphereCentre[0], 0.025f);
    EXPECT_FLOAT_EQ(p->m_fSphereRadius, 0.025f);
    // This is 1 / 32767, a scale of 1 for 16-bit coordinates, although the box reaches just 0.025
    // from its centre.
    EXPECT_FLOAT_EQ(p->m_DequantVector[3], 3.0518509e-05f);
    // Bones by index, lower-cased; not rigid, but no sub-mesh is skinned: the file goes.
    ASSERT_EQ(p->m_nBoneCount, 3);
    EXPECT_STREQ(p->m_BoneNames[1], "grannyrootbone_hips");
    // The second bone's name sets this mark; the skeleton of "Root" and "Arm" further down leaves
    // it clear.
    EXPECT_TRUE(p->m_bRootBone);
    EXPECT_FALSE(p->IsRigid());
    EXPECT_EQ(p->GetFile(), nullptr);
    EXPECT_EQ(p->GetModel(), nullptr);
    // The packed vertices went to the ranges: vertex 2 of the first sub-mesh.
    const std::vector<uint8_t> v = VertexBytes(p->GetSubMesh(0).m_VertexRange);
    // One unit cube around x = 0.025: 0.02 x 32767 - 0.025 x 32767 = -163.8.
    EXPECT_EQ(S16(&v[2 * 16]), -163);
    // Vertex 2 starts at byte 2 x 16 = 32, so this is byte 44. The x before it was cut toward
    // zero, from -163.8 to -163, not rounded to -164.
    EXPECT_EQ(v[2 * 16 + 12], 254);
    // Indices count from the sub-mesh's own first vertex, not from the 9 vertices of the two
    // sub-meshes before it.
    EXPECT_EQ(IndexValues(p->GetSubMesh(2).m_IndexRange), (std::vector<uint16_t>{0, 1, 2}));

    // A skinned sub-mesh keeps the file for its model.
    ZAD::GrannyMesh16 skin = Bound(MeshOfRow(kSKINNUVS, 3));
    skin.m_BoneBindings = {"Root", "Arm"};
    File s = FileOf({skin}, {"Root", "Arm"});
    s->m_Materials = {MaterialOf(0, 0, 2)};
    ZUB::RCPtr<ZAD::GrannyMesh> q = Load(std::move(s));
    ASSERT_TRUE(q);
    // Comes from the material's 2, and the binding names are lower-cased like the skeleton's.
    EXPECT_EQ(q->GetSubMesh(0).m_nMaxBonesPerVertex, 2);
    EXPECT_STREQ(q->GetSubMesh(0).m_BoneBindingNames[0], "root");
    EXPECT_FALSE(q->m_bRootBone);
    ASSERT_NE(q->GetModel(), nullptr);
    EXPECT_EQ(q->GetModel()->m_Name, "model");
    EXPECT_TRUE(Load(FileOf({MeshOfRow(kNUV, 3)}))->IsRigid());
}

// With the mesh report on, a load adds the mesh's row: its path, sub-mesh
// count, vertex total, three indices per triangle and the box's volume.
TEST_F(GrannyMeshTest, ALoadAddsItsRowToTheMeshReport)
{
    ZUBTest::TempFolder tmp;
    const char* szOld = getenv("XDG_DATA_HOME");
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    const std::string old = szOld ? szOld : "";
    setenv("XDG_DATA_HOME", tmp.Path().c_str(), 1);
    // Two sub-meshes stored packed, of 2 and 6 vertices and 1 and 2
    // triangles, in the box 2 x 4 x 6 the first one gives.
    const auto packed = [](uint32_t nVertices, std::vector<uint16_t> indices) {
        ZAD::GrannyMesh16 m;
        m.m_Name = "packed";
        m.m_VertexType = ZAD::GrannyVF::GetPackedLayout(kNUV);
        m.m_nVertexCount = nVertices;
        m.m_Vertices.assign(16 * nVertices, uint8_t(1));
        m.m_Indices = std::move(indices);
        MarkPreprocessed(m, "nuv", {-1, -2, -3, 1, 2, 3});
        return m;
    };
    // Switched on before the loads, since a mesh enters the report while it loads.
    ZAD::EnableMeshReport("report.csv");
    std::string log;
    EXPECT_TRUE(Load(FileOf({packed(2, {0, 1, 1}), packed(6, {0, 1, 2, 3, 4, 5})}), ZAD::kGrannyBuildBuffers, 1, &log))
        << log;
    // A load that fails adds no row, so the totals below still describe one mesh.
    EXPECT_FALSE(Load(FileOf({})));
    ZAD::WriteMeshReport();
    std::ifstream in(tmp.Path() + "/report.csv");
    std::stringstream text;
    text << in.rdbuf();
    // The sub-meshes add up to 2 + 6 = 8 vertices and 3 + 6 = 9 indices. 8 / 9 is 0.89, the volume
    // is 2 x 4 x 6 = 48, and the density is 8 / 48 = 0.1667.
    EXPECT_EQ(text.str(), "Mesh, Sub-meshes, Vertices, Indices, Vertices/Indices, Vertex density, Volume\n"
                          "m.gr2, 2, 8, 9, 0.89, 0.1667, 48.00\n"
                          "Total, 0, 8, 9, 0.89, 0.1667, 48.00\n");
    // Turns the report off again, so that later tests don't add to it.
    ZAD::EnableMeshReport(nullptr);
    // An unset variable is unset again rather than left empty, because the two are different
    // states for whoever reads it.
    if (szOld)
        setenv("XDG_DATA_HOME", old.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

// Under method 0 the vertex buffer itself holds the copies, and a mesh with a large sub-mesh gets
// a single one.
TEST_F(GrannyMeshTest, CopiesUnderConstantInstancing)
{
    ZAD::g_InstancingMethod.m_nValue = 0;
    for (uint32_t n : {511u, 512u}) {
        SCOPED_TRACE(n);
        ZUB::RCPtr<ZAD::GrannyMesh> p = Load(FileOf({MeshOfRow(kNUV, 3), MeshOfRow(kNUV, n)}), 2, 4);
        ASSERT_TRUE(p);
        // 511 vertices still allow the four copies asked for, while 512 bring the whole mesh down
        // to one, including the first sub-mesh with its three vertices.
        const uint32_t b = n == 511 ? 4 : 1;
        EXPECT_EQ(p->GetSubsetCount(), int32_t(b));
        ZAD::GrannyMesh::SubMesh& s = p->GetSubMesh(0);
        EXPECT_EQ(s.m_VertexRange.GetCount(), 3 * b);
        const std::vector<uint8_t> v = VertexBytes(s.m_VertexRange);
        // The 16-bit value at byte 6, right after x, y and z, is the copy's number: 0 for vertices
        // 0 to 2, 1 for 3 to 5, and so on.
        for (uint32_t i = 0; i < 3 * b; ++i)
            EXPECT_EQ(S16(&v[i * 16 + 6]), int16_t(i / 3)) << i;
        // Copy k repeats the triangle with its indices moved on by 3k, so copy 2 reads 6, 7, 8.
        std::vector<uint16_t> expect;
        for (uint16_t k = 0; k < b; ++k)
            expect.insert(expect.end(), {uint16_t(3 * k), uint16_t(3 * k + 1), uint16_t(3 * k + 2)});
        EXPECT_EQ(IndexValues(s.m_IndexRange), expect);
        EXPECT_EQ(p->GetSubMesh(1).m_VertexRange.GetCount(), n * b);
    }
}

TEST_F(GrannyMeshTest, PerInstanceStreamsHoldOneCopy)
{
    ZAD::g_InstancingMethod.m_nValue = 2;
    ZUB::RCPtr<ZAD::GrannyMesh> p = Load(FileOf({MeshOfRow(kNUV, 3)}), 2, 4);
    ASSERT_TRUE(p);
    // Four instances can still be drawn at once, although the vertex range holds the three
    // vertices once.
    EXPECT_EQ(p->GetSubsetCount(), 4);
    EXPECT_EQ(p->GetSubMesh(0).m_VertexRange.GetCount(), 3u);
    // The format search still asks for copies: skinned rows have none.
    ZAD::GrannyMesh16 skin = Bound(MeshOfRow(kSKINNUVS, 3));
    skin.m_BoneBindings = {"a"};
    File f = FileOf({skin});
    f->m_Materials = {MaterialOf(0, 0, 1)};
    std::string log;
    EXPECT_FALSE(Load(std::move(f), 2, 4, &log));
    EXPECT_NE(log.find("unable to find appropriate vertex format for mesh 'mesh'"), std::string::npos);
}

TEST_F(GrannyMeshTest, PreprocessedMeshesAreCopiedAsStored)
{
    ZAD::g_InstancingMethod.m_nValue = 0;
    ZAD::GrannyMesh16 m;
    m.m_Name = "packed";
    m.m_VertexType = ZAD::GrannyVF::GetPackedLayout(kNUV);
    m.m_nVertexCount = 2;
    // The bytes run from 1 to 32, all different, so a byte that moved or changed during the copy
    // would show.
    for (int i = 0; i < 32; ++i)
        m.m_Vertices.push_back(uint8_t(i + 1));
    // Two vertices are enough for a whole triangle of indices when one of them repeats.
    m.m_Indices = {0, 1, 1};
    MarkPreprocessed(m, "nuv", {-1, -2, -3, 1, 2, 3});
    std::string log;
    // Keeping a mesh in memory needs its float rows, which a packed mesh doesn't have, so the load
    // is refused even though buffers were asked for as well.
    EXPECT_FALSE(Load(FileOf({m}), ZAD::kGrannyKeepInMemory | ZAD::kGrannyBuildBuffers, 1, &log));
    EXPECT_NE(log.find("GrannyMesh::Load(m.gr2) - trying to load compressed mesh into RAM - FAILED! Set that mesh to "
                       "uncompressed export in the art spec and reexport it!"),
              std::string::npos);
    ZUB::RCPtr<ZAD::GrannyMesh> p = Load(FileOf({m}), ZAD::kGrannyBuildBuffers, 2);
    ASSERT_TRUE(p);
    // Element 4 is the box's highest y.
    EXPECT_FLOAT_EQ(p->m_Box[4], 2.0f);
    // The half-extents are 1, 2 and 3, and the largest sets the scale for all three axes.
    EXPECT_FLOAT_EQ(p->m_DequantVector[3], 3.0f * 3.0518509e-05f);
    const std::vector<uint8_t> v = VertexBytes(p->GetSubMesh(0).m_VertexRange);
    ASSERT_EQ(v.size(), 64u);
    // Two copies of two 16-byte vertices make 64 bytes. Bytes 6 and 7 of a row take the copy's
    // number, low byte first, so i / 32 gives 0 or 1; the other bytes repeat the stored ones, as
    // byte 33 is again 33 % 32 + 1 = 2.
    for (size_t i = 0; i < 64; ++i) {
        const size_t nInVertex = i % 16;
        if (nInVertex == 6 || nInVertex == 7)
            EXPECT_EQ(v[i], nInVertex == 6 ? i / 32 : 0) << i;
        else
            EXPECT_EQ(v[i], uint8_t(i % 32 + 1)) << i;
    }
    // The second copy's indices are moved on by the mesh's 2 vertices.
    EXPECT_EQ(IndexValues(p->GetSubMesh(0).m_IndexRange), (std::vector<uint16_t>{0, 1, 1, 2, 3, 3}));
}

TEST_F(GrannyMeshTest, AFailedLoadTakesBackItsUploads)
{
    // One allocation is allowed: the first sub-mesh gets its indices and queues its uploads, then
    // the second is refused. That leaves queued work for the failed load to take back.
    LimitedIndexList indices(m_pIndices.get(), 1);
    // The module now points at a local of this test. It must be set back to m_pIndices before the
    // test ends, because TearDown runs after the locals are gone; an ASSERT that returned early in
    // between would leave it with a dangling list.
    ZAD::Granny::Init(m_pVertices.get(), &indices, 0);
    const int nBefore = ZAD::GetUploadCount();
    std::string log;
    bool bOk = true;
    // Off the device thread the uploads wait in the deferred list.
    std::thread([&] {
        ZUB::RCPtr<ZAD::GrannyMesh> p(new ZAD::GrannyMesh());
        log = zadtest::LogOf([&] { bOk = p->LoadFromInfo(FileOf({MeshOfRow(kNUV, 3), MeshOfRow(kNUV, 3)}), "m.gr2",
                                                        ZAD::kGrannyBuildBuffers, 1); });
    }).join();
    // Reading bOk and log is sound here because join has ended the thread that wrote them.
    EXPECT_FALSE(bOk);
    EXPECT_NE(log.find("GrannyMesh::Load(m.gr2) - can not allocate 3 indices for mesh 'mesh'!"), std::string::npos);
    EXPECT_EQ(ZAD::GetUploadCount(), nBefore);
    // The same load with room for both queues two writes per sub-mesh.
    ZAD::Granny::Init(m_pVertices.get(), m_pIndices.get(), 0);
    ZUB::RCPtr<ZAD::GrannyMesh> q(new ZAD::GrannyMesh());
    std::thread([&] {
        bOk = q->LoadFromInfo(FileOf({MeshOfRow(kNUV, 3), MeshOfRow(kNUV, 3)}), "m.gr2", ZAD::kGrannyBuildBuffers, 1);
    }).join();
    EXPECT_TRUE(bOk);
    // Two sub-meshes with one vertex and one index write each make 4.
    EXPECT_EQ(ZAD::GetUploadCount(), nBefore + 4);
    // Empties the queue so that no write for q's ranges is left waiting after the test.
    ZAD::ClearDeferred();
}

TEST_F(GrannyMeshTest, MaterialsGetTheMeshShaderKey)
{
    ZAD::GrannyMesh16 skin = Bound(MeshOfRow(kSKINNUVS, 3));
    skin.m_BoneBindings = {"a"};
    ZAD::GrannyMesh16 water = Bound(MeshOfRow(kNUV, 3));
    water.m_MaterialBindings = {1};
    File f = FileOf({MeshOfRow(kNUV, 3), skin, water, Bound(MeshOfRow(kNUV, 3))});
    f->m_Meshes[3].m_MaterialBindings = {2};
    // The index counts from 1, with 0 for the material itself: 1 is sub-material 0, 2 is
    // sub-material 1, and 9 lies past the two that exist.
    f->m_Materials = {MaterialOf(1, 0, 3), MaterialOf(2, 0, 0), MaterialOf(9, 0, 0)};
    ZUB::RCPtr<ZAD::GrannyMesh> p = Load(std::move(f));
    ASSERT_TRUE(p);
    ZAD::MaterialPersist persist;
    persist.m_Subs.push_back(std::make_unique<ZAD::MaterialPersist>());
    persist.m_Subs.push_back(std::make_unique<ZAD::MaterialPersist>());
    persist.m_Subs[1]->m_nWater = 1;
    // The mesh is loaded once, before the method is set, so the instancing bit must follow the
    // value in force when the material is made and given its key.
    for (int nMethod : {2, 0}) {
        ZAD::g_InstancingMethod.m_nValue = nMethod;
        // Made anew for both methods, since ApplyMaterials doesn't touch a material that already
        // has a shader.
        ZUB::RCPtr<ZAD::Material> m(new ZAD::Material());
        m->LoadFromPersist(persist, "m.mtl");
        ASSERT_EQ(m->GetSubMaterialCount(), 2);
        // Read before ApplyMaterials, so the checks below show exactly which bits it adds.
        const uint32_t nOwn = m->GetDefines().m_nB, nSub = m->GetSubMaterial(0).GetDefines().m_nB;
        const uint32_t nWater = m->GetSubMaterial(1).GetDefines().m_nB;
        // Succeeds even though sub-mesh 3 finds no sub-material.
        EXPECT_TRUE(p->ApplyMaterials(m.Get()));
        // Sub-mesh 0 (rigid NUV) on the material itself; sub-mesh 1 (three
        // bones) on sub-material 0; sub-mesh 2 on the water sub-material 1;
        // sub-mesh 3 names a sub-material the material lacks.
        EXPECT_STREQ(m->GetShaderPath().c_str(), "shaders/zad/MeshShader.fx");
        EXPECT_EQ(m->GetDefines().m_nB, nOwn | (1u << 7) | (nMethod == 2 ? 1u << 24 : 0u));
        // The vertex kind 8 goes in from bit 7 and the three bones from bit 12, which adds 1024 +
        // 12288. Bit 24 stays out for the skinned sub-mesh, under method 2 as well.
        EXPECT_EQ(m->GetSubMaterial(0).GetDefines().m_nB, nSub | (8u << 7) | (3u << 12));
        EXPECT_STREQ(m->GetSubMaterial(1).GetShaderPath().c_str(), "shaders/zad/GrannyWaterObj.fx");
        // The water material gets a shader path but no new define bits.
        EXPECT_EQ(m->GetSubMaterial(1).GetDefines().m_nB, nWater);
        // A material with a shader is left alone.
        const uint32_t nBefore = m->GetDefines().m_nB;
        EXPECT_TRUE(p->ApplyMaterials(m.Get()));
        EXPECT_EQ(m->GetDefines().m_nB, nBefore);
    }
}

TEST_F(GrannyMeshTest, GeometryCopiesForTheGrass)
{
    ZUB::RCPtr<ZAD::GrannyMesh> p = Load(FileOf({MeshOfRow(kTSUVS, 3)}), ZAD::kGrannyKeepInMemory);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->GetSubMesh(0).m_VertexRange.GetCount(), 0u) << "no buffers without bit 1";
    ZAD::GrassMeshData copy;
    ASSERT_TRUE(p->FillGeometryCopy(copy));
    EXPECT_EQ(copy.m_nVertexKind, 1);
    EXPECT_EQ(copy.m_nVertexCount, 3);
    EXPECT_EQ(copy.m_Indices, (std::vector<uint16_t>{0, 1, 2}));
    // Three vertices of 15 floats: position, normal, tangent, hand, binormal and texture
    // coordinates. Parts the source row lacks are zero, the normal for kTSUVS and the tangent part
    // for kNUV.
    ASSERT_EQ(copy.m_Vertices.size(), 45u);
    // Vertex 1: position (0.01, 0.5, 0.25), tangent (1, 0, 0), hand +1, binormal (0, 1, 0), uv (0.25, 0.5).
    const std::vector<float> v1(copy.m_Vertices.begin() + 15, copy.m_Vertices.begin() + 30);
    EXPECT_EQ(v1, (std::vector<float>{0.01f, 0.5f, 0.25f, 0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0.25f, 0.5f}));
    // The vertices lie at x = 0, 0.01 and 0.02, so the centre is 0.01 and the radius reaches 0.01
    // to either end.
    EXPECT_FLOAT_EQ(copy.m_Centre[0], 0.01f);
    EXPECT_FLOAT_EQ(copy.m_fRadius, 0.01f);

    ZUB::RCPtr<ZAD::GrannyMesh> q = Load(FileOf({MeshOfRow(kNUV, 3)}), ZAD::kGrannyKeepInMemory);
    ASSERT_TRUE(q && q->FillGeometryCopy(copy));
    EXPECT_EQ(copy.m_nVertexKind, 0);
    EXPECT_EQ(std::vector<float>(copy.m_Vertices.begin(), copy.m_Vertices.begin() + 15),
              (std::vector<float>{0, 0.5f, 0.25f, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0.25f, 0.5f}));
    // Other formats, several sub-meshes, or no float copy leave the record alone.
    const ZAD::GrassMeshData untouched = copy;
    for (ZUB::RCPtr<ZAD::GrannyMesh> r : {Load(FileOf({MeshOfRow(4, 3)}), ZAD::kGrannyKeepInMemory),
                                          Load(FileOf({MeshOfRow(kNUV, 3), MeshOfRow(kNUV, 3)}), 1),
                                          Load(FileOf({MeshOfRow(kNUV, 3)}), ZAD::kGrannyBuildBuffers)}) {
        ASSERT_TRUE(r);
        // A refusal must come before the record is written to, since copy still holds the result
        // for q.
        EXPECT_FALSE(r->FillGeometryCopy(copy));
    }
    EXPECT_EQ(copy.m_Vertices, untouched.m_Vertices);
    EXPECT_EQ(copy.m_nVertexKind, untouched.m_nVertexKind);
}

TEST_F(GrannyMeshTest, AnimationsKeepTheFirstOfTheFile)
{
    // Builds n animations named "walk0", "walk1" and so on, each one second longer than the last,
    // so name and duration both tell which was kept.
    auto file = [](int n) {
        auto f = std::make_unique<ZAD::GrannyFileInfo>();
        for (int i = 0; i < n; ++i) {
            ZAD::GrannyAnimation a;
            a.m_Name = "walk" + std::to_string(i);
            a.m_Duration = 1.2345f + float(i);
            f->m_Animations.push_back(a);
        }
        return f;
    };
    ZUB::RCPtr<ZAD::GrannyAnim> a(new ZAD::GrannyAnim());
    bool bOk = false;
    // Three animations earn a warning, not a failure: the load goes on with the first.
    const std::string log = zadtest::LogOf([&] { bOk = a->LoadFromInfo(file(3), "a.gr2"); });
    ASSERT_TRUE(bOk);
    const std::string line = "GrannyAnim::Load: Multiple or zero animations found in a.gr2";
    const size_t n = log.find(line);
    EXPECT_NE(n, std::string::npos) << log;
    EXPECT_EQ(log.find(line, n + 1), std::string::npos) << "logged once";
    EXPECT_EQ(a->GetAnimation()->m_Name, "walk0");
    // The duration is kept in whole thousandths: 1.2345 x 1000 = 1234.5 is stored as 1234.
    EXPECT_EQ(a->m_nDuration, 1234);
    EXPECT_EQ(a->m_FileName, "a.gr2");
    EXPECT_EQ(a->GetType(), 50);
    ZUB::RCPtr<ZAD::GrannyAnim> b(new ZAD::GrannyAnim());
    EXPECT_TRUE(zadtest::LogOf([&] { EXPECT_TRUE(b->LoadFromInfo(file(1), "b.gr2")); }).find("GrannyAnim") ==
                std::string::npos);
    // With no animation there is nothing to keep, so this load does fail.
    EXPECT_FALSE(ZUB::RCPtr<ZAD::GrannyAnim>(new ZAD::GrannyAnim())->LoadFromInfo(file(0), "c.gr2"));
    ZUB::RCPtr<ZAD::IMesh> mesh = Load(FileOf({MeshOfRow(kNUV, 3)}));
    // A static mesh stands for a mesh of another type, which a Granny animation must turn down.
    ZUB::RCPtr<ZAD::IMesh> stat = ZUB::RCPtr<ZAD::IMesh>(new ZAD::StaticMesh());
    EXPECT_TRUE(a->IsCompatible(mesh.Get()));
    EXPECT_FALSE(a->IsCompatible(stat.Get()));
}

TEST_F(GrannyMeshTest, EntityStatesLoadGr2ThroughTheModule)
{
    ZUB::RCPtr<ZAD::IMesh> mesh = Load(FileOf({MeshOfRow(kNUV, 3)}));
    ZUB::RCPtr<ZAD::IRenderAnim> anim(new ZAD::GrannyAnim());
    // Putting both objects into the caches under their paths lets the loads below find them
    // without a file on disk. The extensions are spelt "GR2" and "Gr2" because letter case must
    // not matter.
    ZAD::Granny::GetMeshCache()->Insert("units/a.GR2", mesh);
    ZAD::Granny::GetAnimCache()->Insert("units/walk.Gr2", anim);
    ZUB::RCPtr<ZAD::IMesh> outMesh;
    ZUB::RCPtr<ZAD::IRenderAnim> outAnim;
    const std::string log = zadtest::LogOf([&] {
        EXPECT_TRUE(ZAD::LoadStateMesh("units/a.GR2", outMesh, 3, false));
        EXPECT_TRUE(ZAD::LoadStateAnim(outMesh.Get(), outAnim, "units/walk.Gr2"));
    });
    EXPECT_EQ(log.find("unknown extension"), std::string::npos) << log;
    // Equal pointers show that the cached object itself came back, not a second load.
    EXPECT_EQ(outMesh, mesh);
    EXPECT_EQ(outAnim, anim);
    // Entity meshes: GPU buffers only, with the copies asked for.
    EXPECT_EQ(ZAD::Granny::GetMeshCache()->m_nLoadFlags, ZAD::kGrannyBuildBuffers);
    EXPECT_EQ(ZAD::Granny::GetMeshCache()->m_nCopies, 3);
    ZAD::Granny::ReleaseIfUnused(outMesh, outAnim);
    EXPECT_EQ(ZAD::Granny::GetMeshCache()->Size(), 1u) << "the test still holds the mesh";
    EXPECT_EQ(ZAD::Granny::GetAnimCache()->Size(), 1u);
    // Drops the test's own references. The objects are then fetched from the caches again, and
    // with no other holder left ReleaseIfUnused may remove both entries.
    mesh = nullptr;
    anim = nullptr;
    outMesh = ZAD::Granny::LoadMesh("units/a.GR2", 1);
    outAnim = ZAD::Granny::GetAnim("units/walk.Gr2");
    ZAD::Granny::ReleaseIfUnused(outMesh, outAnim);
    EXPECT_EQ(ZAD::Granny::GetMeshCache()->Size(), 0u);
    EXPECT_EQ(ZAD::Granny::GetAnimCache()->Size(), 0u);
}
