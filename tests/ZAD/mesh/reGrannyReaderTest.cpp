#include <gtest/gtest.h>

#include <barrier>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "Platform/ptDebugOutput.h"
#include "ZAD/mesh/reGrannyReader.h"
#include "ZUB/fs/fsBlockStream.h"

namespace {

using namespace ZAD;

GrannyExtMember IntMember(const char* szName, int32_t v)
{
    GrannyExtMember m;
    m.m_Name = szName;
    m.m_Type = GrannyMemberType::Int32;
    m.m_Ints = {v};
    return m;
}

GrannyCurve Curve(std::vector<float> times, uint32_t nComponents)
{
    GrannyCurve c;
    c.m_Times = std::move(times);
    for (size_t k = 0; k < c.m_Times.size() * nComponents; ++k)
        c.m_Values.push_back(0.25f * float(k));
    return c;
}

// A file that uses every part of the container: two bones, a material and a
// mesh with extended data of each kind, a skinned mesh, a model and an
// animation with curves of every component count.
GrannyFileInfo FullFile(const char* szModel = "Walker")
{
    GrannyFileInfo f;
    GrannySkeleton s;
    s.m_Name = "Skel";
    GrannyBone root, tip;
    root.m_Name = "Root";
    root.m_LodError = 0.5f;
    tip.m_Name = "Tip";
    tip.m_nParent = 0;
    tip.m_Local.m_Position[1] = 1.0f;
    tip.m_Local.m_Orientation[0] = 0.5f;
    tip.m_InverseWorld[13] = -1.0f;
    s.m_Bones = {root, tip};
    f.m_Skeletons.push_back(s);

    GrannyMaterial mat;
    mat.m_Name = "Mat";
    mat.m_Ext.m_bPresent = true;
    mat.m_Ext.m_Members = {IntMember("Material index", 0), IntMember("Wind", 2), IntMember("MaxBonesPerVertex", 2)};
    f.m_Materials.push_back(mat);

    GrannyMesh16 mesh;
    mesh.m_Name = "Body";
    mesh.m_VertexType = {{"Position", GrannyMemberType::Real32, 3},
                         {"BoneWeights", GrannyMemberType::NormalUInt8, 4},
                         {"BoneIndices", GrannyMemberType::UInt8, 4},
                         {"Normal", GrannyMemberType::Real32, 3},
                         {"TextureCoordinates0", GrannyMemberType::Real32, 2}};
    mesh.m_nVertexCount = 3;
    for (size_t i = 0; i < 3 * 40; ++i)
        mesh.m_Vertices.push_back(uint8_t(i * 7));
    mesh.m_Indices = {0, 1, 2, 2, 1, 0};
    mesh.m_MaterialBindings = {0};
    mesh.m_BoneBindings = {"Root", "Tip"};
    mesh.m_Ext.m_bPresent = true;
    GrannyExtMember box;
    box.m_Name = "Box";
    box.m_Type = GrannyMemberType::Real32;
    box.m_nWidth = 6;
    box.m_Reals = {-1, -2, -3, 1, 2, 3};
    GrannyExtMember format;
    format.m_Name = "Vertex format";
    format.m_Type = GrannyMemberType::String;
    format.m_Text = "SKINNUVS";
    mesh.m_Ext.m_Members = {IntMember("Version", 1), format, box};
    f.m_Meshes.push_back(mesh);
    GrannyMesh16 bare;
    bare.m_Name = "Bare";
    bare.m_bHas16BitIndices = false;
    f.m_Meshes.push_back(bare);

    GrannyModel model;
    model.m_Name = szModel;
    model.m_nSkeleton = 0;
    model.m_InitialPlacement.m_Position[2] = 3.0f;
    model.m_MeshBindings = {0, 1};
    f.m_Models.push_back(model);

    GrannyAnimation anim;
    anim.m_Name = "bend";
    anim.m_Duration = 1.0f;
    anim.m_TimeStep = 0.5f;
    GrannyTrackGroup group;
    group.m_Name = szModel;
    GrannyTransformTrack t0, t1;
    t0.m_Name = "Root";
    t1.m_Name = "Tip";
    t1.m_Position = Curve({0.0f, 1.0f}, 3);
    t1.m_Orientation = Curve({0.0f, 0.5f, 1.0f}, 4);
    t1.m_ScaleShear = Curve({0.0f}, 9);
    group.m_Tracks = {t0, t1};
    anim.m_TrackGroups.push_back(group);
    f.m_Animations.push_back(anim);
    return f;
}

std::vector<uint8_t> Bytes(const GrannyFileInfo& f)
{
    std::vector<uint8_t> out;
    WriteGrannyFile(f, out);
    return out;
}

void PutU32(std::vector<uint8_t>& b, size_t nAt, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[nAt + size_t(i)] = uint8_t(v >> (8 * i));
}

} // namespace

TEST(GrannyReader, RoundTripKeepsEverything)
{
    const std::vector<uint8_t> bytes = Bytes(FullFile());
    GrannyFileInfo info;
    std::string error;
    ASSERT_TRUE(ParseGrannyFile(bytes.data(), bytes.size(), info, error)) << error;
    EXPECT_EQ(Bytes(info), bytes);
    ASSERT_EQ(info.m_Skeletons.size(), 1u);
    EXPECT_EQ(info.m_Skeletons[0].m_Bones[1].m_Name, "Tip");
    EXPECT_EQ(info.m_Skeletons[0].m_Bones[1].m_nParent, 0);
    EXPECT_EQ(info.m_Skeletons[0].m_Bones[1].m_InverseWorld[13], -1.0f);
    EXPECT_EQ(info.m_Skeletons[0].m_Bones[1].m_Local.m_Orientation[0], 0.5f);
    EXPECT_EQ(info.m_Skeletons[0].m_Bones[0].m_LodError, 0.5f);
    EXPECT_EQ(info.m_Models[0].m_InitialPlacement.m_Position[2], 3.0f);
    ASSERT_EQ(info.m_Meshes.size(), 2u);
    const GrannyMesh16& mesh = info.m_Meshes[0];
    EXPECT_EQ(GrannyVertexStride(mesh.m_VertexType), 40u);
    EXPECT_EQ(mesh.m_Vertices, FullFile().m_Meshes[0].m_Vertices);
    EXPECT_EQ(mesh.m_Indices, (std::vector<uint16_t>{0, 1, 2, 2, 1, 0}));
    EXPECT_FALSE(info.m_Meshes[1].m_bHas16BitIndices);
    ASSERT_NE(mesh.m_Ext.Find("vertex FORMAT"), nullptr);
    EXPECT_EQ(mesh.m_Ext.Find("Vertex format")->m_Text, "SKINNUVS");
    EXPECT_EQ(mesh.m_Ext.Find("Box")->m_Reals[5], 3.0f);
    EXPECT_EQ(info.m_Materials[0].m_Ext.Find("Wind")->m_Ints[0], 2);
    EXPECT_EQ(info.m_Models[0].m_MeshBindings, (std::vector<int32_t>{0, 1}));
    const GrannyTransformTrack& tip = info.m_Animations[0].m_TrackGroups[0].m_Tracks[1];
    EXPECT_EQ(tip.m_Orientation.m_Times, (std::vector<float>{0.0f, 0.5f, 1.0f}));
    EXPECT_EQ(tip.m_ScaleShear.m_Values.size(), 9u);
    EXPECT_EQ(info.m_Animations[0].m_Duration, 1.0f);
}

// Every cut of the file is refused; the cuts land in each section in turn.
TEST(GrannyReader, TruncatedFilesAreRefusedInEachSection)
{
    const std::vector<uint8_t> bytes = Bytes(FullFile());
    std::vector<std::string> seen;
    for (size_t n = 0; n < bytes.size(); ++n) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
        if (n >= 12)
            PutU32(cut, 8, uint32_t(n)); // the header agrees, so the sections notice the end
        GrannyFileInfo info;
        std::string error;
        ASSERT_FALSE(ParseGrannyFile(cut.data(), cut.size(), info, error)) << "cut at " << n;
        ASSERT_FALSE(error.empty());
        seen.push_back(error.substr(0, error.find(':')));
    }
    for (const char* szSection : {"header", "skeleton 0 bone 1", "material 0", "mesh 0 vertices", "mesh 0 indices",
                                  "mesh 0 bindings", "mesh 1", "model 0", "animation 0 track group 0 track 1"})
        EXPECT_NE(std::find(seen.begin(), seen.end(), szSection), seen.end()) << szSection;
}

TEST(GrannyReader, DamagedFilesAreRefusedWithTheirReason)
{
    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* szName;
        std::function<void(GrannyFileInfo&)> change;
        std::function<void(std::vector<uint8_t>&)> patch;
        const char* szError;
    };
    auto track = [](GrannyFileInfo& f) -> GrannyTransformTrack& {
        return f.m_Animations[0].m_TrackGroups[0].m_Tracks[1];
    };
    const Case cases[] = {
        {"parent is the bone itself", [](GrannyFileInfo& f) { f.m_Skeletons[0].m_Bones[1].m_nParent = 1; }, nullptr,
         "skeleton 0 bone 1: parent 1 is not an earlier bone"},
        {"parent below -1", [](GrannyFileInfo& f) { f.m_Skeletons[0].m_Bones[0].m_nParent = -2; }, nullptr,
         "skeleton 0 bone 0: parent -2 is not an earlier bone"},
        {"model's skeleton", [](GrannyFileInfo& f) { f.m_Models[0].m_nSkeleton = 1; }, nullptr,
         "model 0: skeleton 1 is past the 1 skeletons"},
        {"mesh binding", [](GrannyFileInfo& f) { f.m_Models[0].m_MeshBindings[1] = 2; }, nullptr,
         "model 0: mesh binding 1 is 2, past the 2 there are"},
        {"material binding", [](GrannyFileInfo& f) { f.m_Meshes[0].m_MaterialBindings[0] = -1; }, nullptr,
         "mesh 0 bindings: material binding 0 is -1, past the 1 there are"},
        {"index past the vertices", [](GrannyFileInfo& f) { f.m_Meshes[0].m_Indices[4] = 3; }, nullptr,
         "mesh 0 indices: index 4 is 3, past the 3 vertices"},
        {"part of a triangle", [](GrannyFileInfo& f) { f.m_Meshes[0].m_Indices.pop_back(); }, nullptr,
         "mesh 0 indices: 5 indices do not make whole triangles"},
        {"indices without 16-bit indices", [](GrannyFileInfo& f) { f.m_Meshes[0].m_bHas16BitIndices = false; },
         nullptr, "mesh 0 indices: 6 indices in a mesh without 16-bit indices"},
        {"vertex count beyond the bytes", [](GrannyFileInfo& f) { f.m_Meshes[0].m_nVertexCount = 100000; }, nullptr,
         "mesh 0 vertices: 100000 vertices of 40 bytes do not fit"},
        {"vertex member width 0", [](GrannyFileInfo& f) { f.m_Meshes[0].m_VertexType[1].m_nWidth = 0; }, nullptr,
         "mesh 0 vertex member 1: width 0"},
        {"string vertex member",
         [](GrannyFileInfo& f) { f.m_Meshes[0].m_VertexType[0].m_Type = GrannyMemberType::String; }, nullptr,
         "mesh 0 vertex member 0: member type 6 is not a vertex member type"},
        {"extended data of a vertex type",
         [](GrannyFileInfo& f) { f.m_Materials[0].m_Ext.m_Members[1].m_Type = GrannyMemberType::Int16; }, nullptr,
         "material 0 extended data member 1: member type 1 is not allowed in extended data"},
        {"keys out of order", [&](GrannyFileInfo& f) { track(f).m_Orientation.m_Times = {0.0f, 1.0f, 0.5f}; },
         nullptr, "animation 0 track group 0 track 1: orientation key 2 at 0.5 s does not follow 1 s"},
        {"two keys at one time", [&](GrannyFileInfo& f) { track(f).m_Position.m_Times = {0.5f, 0.5f}; }, nullptr,
         "position key 1 at 0.5 s does not follow 0.5 s"},
        {"key time not finite", [&](GrannyFileInfo& f) { track(f).m_Position.m_Times = {0.0f, fNaN}; }, nullptr,
         "position key 1 has a time that is not finite"},
        {"values short of the keys", [&](GrannyFileInfo& f) { track(f).m_ScaleShear.m_Values.pop_back(); }, nullptr,
         "scale/shear curve has 8 values for 1 keys of 9 components"},
        {"negative duration", [](GrannyFileInfo& f) { f.m_Animations[0].m_Duration = -1.0f; }, nullptr,
         "animation 0: duration -1 s is not a finite length"},
        {"bone position not finite", [&](GrannyFileInfo& f) { f.m_Skeletons[0].m_Bones[1].m_Local.m_Position[1] = fNaN; },
         nullptr, "skeleton 0 bone 1: position value 1 is nan: not finite or beyond 1e+06"},
        {"bone orientation infinite",
         [](GrannyFileInfo& f) { f.m_Skeletons[0].m_Bones[0].m_Local.m_Orientation[3] = HUGE_VALF; }, nullptr,
         "skeleton 0 bone 0: orientation value 3 is inf"},
        {"bone scale absurd", [](GrannyFileInfo& f) { f.m_Skeletons[0].m_Bones[1].m_Local.m_ScaleShear[8] = 1e30f; },
         nullptr, "skeleton 0 bone 1: scale/shear value 8 is 1e+30"},
        {"inverse world matrix not finite", [&](GrannyFileInfo& f) { f.m_Skeletons[0].m_Bones[1].m_InverseWorld[13] = fNaN; },
         nullptr, "skeleton 0 bone 1: inverse world matrix value 13 is nan"},
        {"inverse world matrix absurd", [](GrannyFileInfo& f) { f.m_Skeletons[0].m_Bones[0].m_InverseWorld[0] = -2e6f; },
         nullptr, "skeleton 0 bone 0: inverse world matrix value 0 is -2e+06"},
        {"model placement absurd", [](GrannyFileInfo& f) { f.m_Models[0].m_InitialPlacement.m_Position[2] = 1e30f; },
         nullptr, "model 0: position value 2 is 1e+30"},
        {"track group placement scale absurd",
         [](GrannyFileInfo& f) { f.m_Animations[0].m_TrackGroups[0].m_InitialPlacement.m_ScaleShear[0] = 1e30f; },
         nullptr, "animation 0 track group 0: scale/shear value 0 is 1e+30"},
        {"track group placement infinite",
         [](GrannyFileInfo& f) { f.m_Animations[0].m_TrackGroups[0].m_InitialPlacement.m_Orientation[0] = -HUGE_VALF; },
         nullptr, "animation 0 track group 0: orientation value 0 is -inf"},
        {"position curve value not finite", [&](GrannyFileInfo& f) { track(f).m_Position.m_Values.back() = fNaN; },
         nullptr, "animation 0 track group 0 track 1: position value 5 is nan"},
        {"orientation curve value infinite", [&](GrannyFileInfo& f) { track(f).m_Orientation.m_Values[0] = HUGE_VALF; },
         nullptr, "track 1: orientation value 0 is inf"},
        {"scale/shear curve value absurd", [&](GrannyFileInfo& f) { track(f).m_ScaleShear.m_Values[8] = 1e30f; },
         nullptr, "track 1: scale/shear value 8 is 1e+30"},
        {"magic", nullptr, [](std::vector<uint8_t>& b) { b[0] ^= 1; }, "header: magic 0x32725246"},
        {"version", nullptr, [](std::vector<uint8_t>& b) { PutU32(b, 4, 2); }, "header: version 2"},
        {"file shorter than its header says", nullptr, [](std::vector<uint8_t>& b) { PutU32(b, 8, uint32_t(b.size() + 1)); },
         "the header says"},
        {"file longer than its header says", nullptr, [](std::vector<uint8_t>& b) { b.push_back(0); },
         "header: the header says"},
        {"huge count", nullptr, [](std::vector<uint8_t>& b) { PutU32(b, 12, 0xFFFFFFFFu); },
         "skeletons: 4294967295 skeletons (at most 1048576)"},
        {"count beyond the bytes", nullptr, [](std::vector<uint8_t>& b) { PutU32(b, 12, 100000); },
         "skeletons: 100000 skeletons do not fit"},
        {"huge string", nullptr, [](std::vector<uint8_t>& b) { PutU32(b, 16, 5000); },
         "skeleton 0: a string of 5000 bytes (at most 4096)"},
        {"string beyond the bytes", nullptr, [](std::vector<uint8_t>& b) { PutU32(b, 16, 4000); },
         "skeleton 0: a string of 4000 bytes with"},
        {"bytes after the end", nullptr,
         [](std::vector<uint8_t>& b) {
             b.push_back(0);
             PutU32(b, 8, uint32_t(b.size()));
         },
         "end: 1 bytes follow the animations"},
    };
    for (const Case& c : cases) {
        GrannyFileInfo f = FullFile();
        if (c.change)
            c.change(f);
        std::vector<uint8_t> bytes = Bytes(f);
        if (c.patch)
            c.patch(bytes);
        GrannyFileInfo info;
        std::string error;
        EXPECT_FALSE(ParseGrannyFile(bytes.data(), bytes.size(), info, error)) << c.szName;
        EXPECT_NE(error.find(c.szError), std::string::npos) << c.szName << ": " << error;
    }
    // Values at the bound are a model's own.
    GrannyFileInfo f = FullFile();
    f.m_Skeletons[0].m_Bones[1].m_InverseWorld[0] = 1e6f;
    f.m_Models[0].m_InitialPlacement.m_Position[0] = -1e6f;
    track(f).m_Position.m_Values[0] = 1e6f;
    const std::vector<uint8_t> bytes = Bytes(f);
    GrannyFileInfo info;
    std::string error;
    EXPECT_TRUE(ParseGrannyFile(bytes.data(), bytes.size(), info, error)) << error;
}

// A count is checked against the bytes left at the smallest size of its
// record: a file of records that small, with nothing after them, is read.
TEST(GrannyReader, FilesOfTheSmallestRecordsAreRead)
{
    constexpr size_t kRecords = 40; // more bytes than the counts after any section
    struct Case {
        const char* szKind;
        std::function<void(GrannyFileInfo&)> fill;
    };
    const Case cases[] = {
        {"skeletons", [](GrannyFileInfo& f) { f.m_Skeletons.resize(kRecords); }},
        {"materials", [](GrannyFileInfo& f) { f.m_Materials.resize(kRecords); }},
        {"meshes", [](GrannyFileInfo& f) { f.m_Meshes.resize(kRecords); }},
        {"models without a skeleton", [](GrannyFileInfo& f) { f.m_Models.resize(kRecords); }},
        {"animations", [](GrannyFileInfo& f) { f.m_Animations.resize(kRecords); }},
    };
    for (const Case& c : cases) {
        GrannyFileInfo f;
        c.fill(f);
        const std::vector<uint8_t> bytes = Bytes(f);
        GrannyFileInfo info;
        std::string error;
        EXPECT_TRUE(ParseGrannyFile(bytes.data(), bytes.size(), info, error)) << c.szKind << ": " << error;
        EXPECT_EQ(Bytes(info), bytes) << c.szKind;
    }
}

namespace {

// A block over bytes; the reading threads meet when they ask for the size,
// so every reader is open before any reads.
class TestBlock : public ZUB::IBlock, public ZUB::CRefCounted {
public:
    TestBlock(std::vector<uint8_t> bytes, std::barrier<>* pMeet) : m_Bytes(std::move(bytes)), m_pMeet(pMeet) {}

    ZUB::ErrorCategory Read(uint32_t nOffset, void* pBuffer, uint32_t nLength) override
    {
        if (m_bFail || nOffset > m_Bytes.size() || nLength > m_Bytes.size() - nOffset)
            return ZUB::SetError(ZUB::g_szBlockError, "the disk went away");
        std::memcpy(pBuffer, m_Bytes.data() + nOffset, nLength);
        return nullptr;
    }
    ZUB::ErrorCategory Write(uint32_t, const void*, uint32_t) override { return ZUB::g_szBlockError; }
    uint32_t GetSize() override
    {
        if (m_pMeet)
            m_pMeet->arrive_and_wait();
        return uint32_t(m_Bytes.size());
    }
    ZUB::ErrorCategory SetSize(uint32_t) override { return ZUB::g_szBlockError; }
    ZUB::ErrorCategory Flush() override { return nullptr; }

    bool m_bFail = false;

private:
    std::vector<uint8_t> m_Bytes;
    std::barrier<>* m_pMeet;
};

} // namespace

TEST(GrannyReader, EachThreadReadsItsOwnBlock)
{
    std::barrier<> meet(2);
    ZUB::RCPtr<ZUB::IBlock> pA(new TestBlock(Bytes(FullFile("Alpha")), &meet));
    ZUB::RCPtr<ZUB::IBlock> pB(new TestBlock(Bytes(FullFile("Beta")), &meet));
    std::unique_ptr<GrannyFileInfo> a, b;
    std::thread ta([&] { a = ReadGrannyFile(pA.Get(), "ZAD/reGrannyMesh"); });
    std::thread tb([&] { b = ReadGrannyFile(pB.Get(), "ZAD/reGrannyMesh"); });
    ta.join();
    tb.join();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->m_Models[0].m_Name, "Alpha");
    EXPECT_EQ(b->m_Models[0].m_Name, "Beta");
    // Closed readers hold no reference on their blocks.
    EXPECT_EQ(pA->GetRefCount(), 1);
    EXPECT_EQ(pB->GetRefCount(), 1);
}

TEST(GrannyReader, FailedBlockReadWritesTheErrorLine)
{
    TestBlock* pFake = new TestBlock(Bytes(FullFile()), nullptr);
    pFake->m_bFail = true;
    ZUB::RCPtr<ZUB::IBlock> pBlock(pFake);
    Platform::SetDebugOutputMode(1);
    testing::internal::CaptureStderr();
    std::unique_ptr<GrannyFileInfo> info = ReadGrannyFile(pBlock.Get(), "ZAD/reGrannyAnim");
    const std::string output = testing::internal::GetCapturedStderr();
    Platform::SetDebugOutputMode(-1);
    EXPECT_EQ(info, nullptr);
    // "ZAD/reGrannyCore(<line>) :[ERROR] <category> -> <detail>\n"
    const size_t nAt = output.find("ZAD/reGrannyCore(");
    ASSERT_NE(nAt, std::string::npos) << output;
    const std::string line = output.substr(nAt, output.find('\n', nAt) + 1 - nAt);
    const size_t nClose = line.find(')');
    EXPECT_GT(std::stoi(line.substr(17, nClose - 17)), 0) << line;
    EXPECT_EQ(line.substr(nClose), ") :[ERROR] Block Error -> the disk went away\n");
    EXPECT_EQ(pBlock->GetRefCount(), 1);

    // A readable block afterwards reads: the failed read closed its reader.
    pFake->m_bFail = false;
    EXPECT_NE(ReadGrannyFile(pBlock.Get(), "ZAD/reGrannyAnim"), nullptr);
}
