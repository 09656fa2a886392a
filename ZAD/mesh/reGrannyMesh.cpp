/*
 * Turns the records of a mesh file into sub-meshes with GPU ranges, processor copies or both, and
 * serves them to materials and to the grass renderer. LoadFromInfo first checks the file, then
 * picks a vertex format and checks the data of each sub-mesh while gathering one common box, and
 * after that allocates, converts and queues uploads. ApplyMaterials and FillGeometryCopy read the
 * formats and counts it leaves behind, so they need a finished load. The cache at the end opens
 * files and passes its current flags and copy count into that load.
 */
#include "ZAD/mesh/reGrannyMesh.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reDeviceInfo.h"
#include "ZAD/device/reIndexBufferList.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reVertexBufferList.h"
#include "ZAD/mesh/reGrannyCore.h"
#include "ZAD/mesh/reGrannyReader.h"
#include "ZAD/mesh/reStateRenderData.h"
#include "ZAD/mesh/reStaticMesh.h"
#include "ZAD/scene/reDeferredLists.h"
#include "ZAD/shaders/reMaterial.h"
#include "ZUB/core/crString.h"

namespace ZAD {

namespace {

// Working memory of the loads on one thread, kept between loads.
struct LoadScratch {
    // Loads refill these with assign and resize, which keep the capacity, so a later load of
    // similar size on the same thread need not allocate.
    std::vector<uint8_t> m_Staging;
    std::vector<uint16_t> m_Indices;
};

LoadScratch& Scratch()
{
    thread_local LoadScratch s;
    return s;
}

// Lower-casing first gives names that differ only in case the same text to intern. The result does
// not point into the local string, so it may be stored after the return. The unsigned char cast
// keeps bytes above 127 from reaching tolower as negative values, which would be undefined.
const char* InternLower(const std::string& s)
{
    std::string lower(s);
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    const char* p = nullptr;
    ZUB::InternString(&p, lower.c_str());
    return p;
}

// An Int32 (or Real32, truncated) member of extended data, by name.
int32_t ExtInt(const GrannyExtData& ext, const char* szName, int32_t nDefault)
{
    const GrannyExtMember* m = ext.Find(szName);
    if (!m)
        return nDefault;
    if (m->m_Type == GrannyMemberType::Int32 && !m->m_Ints.empty())
        return m->m_Ints[0];
    // Converting a float outside the int32_t range is undefined, so such values fall through to
    // the default. NaN does too, because it fails both comparisons. 2.9 becomes 2 and -1.5 becomes
    // -1.
    if (m->m_Type == GrannyMemberType::Real32 && !m->m_Reals.empty() && m->m_Reals[0] > -2147483648.0f &&
        m->m_Reals[0] < 2147483648.0f)
        return int32_t(m->m_Reals[0]);
    return nDefault;
}

// The vertex count the 16-bit indices of one copy reach.
constexpr uint32_t kMaxGrannyVertices = 65536;

} // namespace

GrannyMesh::GrannyMesh() = default;

GrannyMesh::~GrannyMesh() { Free(); }

// Drops the sub-meshes, names, counts and file. The file name, box, quantisation and copy count
// stay as they were until a load overwrites them. m_pModel points into m_pFile, so the two are
// cleared together.
void GrannyMesh::Free()
{
    m_pSubMeshes.reset();
    m_nSubMeshCount = 0;
    m_BoneNames.clear();
    m_bRootBone = false;
    m_nBoneCount = 0;
    m_nVertexTotal = 0;
    m_nTriangleTotal = 0;
    m_pModel = nullptr;
    m_pFile.reset();
}

bool GrannyMesh::Fail()
{
    Free();
    return false;
}

bool GrannyMesh::Load(ZUB::IBlock* pBlock, const char* szPath, int32_t nLoadFlags, int32_t nCopies)
{
    m_FileName = szPath ? szPath : "";
    std::unique_ptr<GrannyFileInfo> pFile = ReadGrannyFile(pBlock, "ZAD/reGrannyMesh");
    return pFile && LoadFromInfo(std::move(pFile), szPath, nLoadFlags, nCopies);
}

// Takes over the file and replaces whatever the mesh held. Formats, vertex values and indices of
// the sub-meshes are checked in one pass before the next pass takes a buffer range, so bad data is
// mostly found before anything is allocated. Failures after the file is taken over end in Free,
// which leaves an empty mesh.
bool GrannyMesh::LoadFromInfo(std::unique_ptr<GrannyFileInfo> pFile, const char* szPathArg, int32_t nLoadFlags,
                              int32_t nCopies)
{
    Free();
    m_FileName = szPathArg ? szPathArg : "";
    // Points into m_FileName, which Free does not touch, so the path can still be logged up to the
    // end of a failing load.
    const char* szPath = m_FileName.c_str();
    if (!pFile)
        return false;
    m_pFile = std::move(pFile);
    const GrannyFileInfo& f = *m_pFile;

    // The file as a whole.
    if (f.m_Models.size() != 1) {
        // A file without a model ends here as well as one with several.
        ZUB_LOG_ERROR(g_dcGrMesh, "GrannyMesh::Load(%s) - multiple models per file!", szPath);
        return Fail();
    }
    if (f.m_Meshes.size() > size_t(kGrannyMaxMeshes)) {
        ZUB_LOG_ERROR(g_dcGrMesh, "GrannyMesh::Load(%s) - too many (%d>%d) meshes in a model!", szPath,
                      int(f.m_Meshes.size()), int(kGrannyMaxMeshes));
        return Fail();
    }
    if (f.m_Meshes.empty()) {
        ZUB_LOG_ERROR(g_dcGrMesh, "GrannyMesh::Load(%s) - no mesh found inside the file!", szPath);
        return Fail();
    }
    for (const GrannyMesh16& mesh : f.m_Meshes) {
        // One material at most, since a sub-mesh has room for a single material index. A mesh
        // without a binding is accepted and keeps the initial values of its SubMesh.
        if (mesh.m_MaterialBindings.size() > 1) {
            ZUB_LOG_ERROR(g_dcGrMesh, "GrannyMesh::Load(%s) - multiple materials (%d) per mesh (%s)!", szPath,
                          int(mesh.m_MaterialBindings.size()), mesh.m_Name.c_str());
            return Fail();
        }
        if (!mesh.m_MaterialBindings.empty()) {
            const int32_t nMaterial = mesh.m_MaterialBindings[0];
            if (nMaterial < 0 || size_t(nMaterial) >= f.m_Materials.size()) {
                ZUB_LOG_ERROR(g_dcGrMesh, "GrannyMesh::Load(%s) - mesh '%s' is bound to a material the file lacks!",
                              szPath, mesh.m_Name.c_str());
                return Fail();
            }
            if (!f.m_Materials[size_t(nMaterial)].m_Ext.m_bPresent) {
                ZUB_LOG_ERROR(g_dcGrMesh,
                              "GrannyMesh::Load(%s) - material for mesh (%s) don't contain extended data! "
                              "Preprocess mesh first!",
                              szPath, mesh.m_Name.c_str());
                return Fail();
            }
        }
        // Without 16-bit indices the mesh would load and draw nothing: the
        // load fails so that the entity state shows its error mesh.
        if (!mesh.m_bHas16BitIndices) {
            ZUB_LOG_ERROR(g_dcGrMesh, "GrannyMesh::Load(%s) - no 16-bit indices found for mesh '%s'!", szPath,
                          mesh.m_Name.c_str());
            return Fail();
        }
    }
    const GrannyModel& model = f.m_Models[0];
    m_pModel = &model;
    const size_t nSubs = model.m_MeshBindings.size();
    if (nSubs == 0) {
        ZUB_LOG_ERROR(g_dcGrMesh, "GrannyMesh::Load(%s) - no mesh found inside the file!", szPath);
        return Fail();
    }
    // Bindings are counted apart from the file's meshes, because a model may leave some unbound or
    // bind the same one twice.
    if (nSubs > size_t(kGrannyMaxMeshes)) {
        ZUB_LOG_ERROR(g_dcGrMesh, "GrannyMesh::Load(%s) - too many (%d>%d) meshes in a model!", szPath, int(nSubs),
                      int(kGrannyMaxMeshes));
        return Fail();
    }
    // meshOf below indexes with these numbers unchecked, so they are verified here first.
    for (int32_t nMesh : model.m_MeshBindings) {
        if (nMesh < 0 || size_t(nMesh) >= f.m_Meshes.size()) {
            ZUB_LOG_ERROR(g_dcGrMesh, "GrannyMesh::Load(%s) - the model binds mesh %d of %d!", szPath, int(nMesh),
                          int(f.m_Meshes.size()));
            return Fail();
        }
    }
    // Sub-mesh i follows the model's binding order, not the file's: with bindings {2, 0},
    // meshOf(0) is the file's third mesh.
    auto meshOf = [&](size_t i) -> const GrannyMesh16& { return f.m_Meshes[size_t(model.m_MeshBindings[i])]; };

    // Everything queued from here on is taken back when the load fails.
    UploadRollback rollback;
    // Uploads are queued with the addresses of ranges inside m_pSubMeshes, so they have to be
    // cancelled before Fail frees that array. Use this instead of Fail() once the buffer pass has
    // begun.
    auto fail = [&]() {
        rollback.CancelUploads();
        return Fail();
    };

    m_pSubMeshes = std::make_unique<SubMesh[]>(nSubs);
    m_nSubMeshCount = int32_t(nSubs);
    // The first bound mesh decides for the whole model; the remaining ones are then read the same
    // way.
    const bool bPreprocessed = meshOf(0).m_Ext.m_bPresent;
    // The processor copy is made of float source vertices, and a preprocessed mesh holds packed
    // ones.
    if (bPreprocessed && (nLoadFlags & kGrannyKeepInMemory)) {
        ZUB_LOG_ERROR(g_dcGrMesh,
                      "GrannyMesh::Load(%s) - trying to load compressed mesh into RAM - FAILED! Set that mesh to "
                      "uncompressed export in the art spec and reexport it!",
                      szPath);
        return Fail();
    }

    const int32_t nMethod = g_InstancingMethod.m_nValue;
    if (nCopies < 1)
        nCopies = 1;
    // The copy count is shared by the sub-meshes, so a single mesh at or over the limit brings the
    // whole model down to one copy. m_nCopies records the count after this step, which can be
    // lower than what the caller asked for.
    if (nMethod == 0 && nCopies >= 2) {
        for (size_t i = 0; i < nSubs; ++i)
            if (meshOf(i).m_nVertexCount >= uint32_t(kGrannyCopyVertexLimit))
                nCopies = 1;
    }
    m_nCopies = nCopies;

    // Formats, counts and the box.
    float box[6] = {};
    // First pass: choose a format for each sub-mesh, check its data and grow the box. The values
    // stored in sub are what the buffer pass below works from.
    for (size_t i = 0; i < nSubs; ++i) {
        const GrannyMesh16& mesh = meshOf(i);
        const char* szMesh = mesh.m_Name.c_str();
        SubMesh& sub = m_pSubMeshes[i];
        if (!mesh.m_MaterialBindings.empty()) {
            const GrannyExtData& ext = f.m_Materials[size_t(mesh.m_MaterialBindings[0])].m_Ext;
            sub.m_nMaxBonesPerVertex = ExtInt(ext, "MaxBonesPerVertex", 0);
            sub.m_nMaterialIndex = ExtInt(ext, "Material index", 0);
            sub.m_nWind = ExtInt(ext, "Wind", 0);
        }
        // The shader key holds a bone count of 0-4 (four influences per vertex).
        if (sub.m_nMaxBonesPerVertex < 0 || sub.m_nMaxBonesPerVertex > 4) {
            ZUB_LOG_ERROR(g_dcGrMesh, "GrannyMesh::Load(%s) - mesh '%s' asks for %d bones per vertex (0-4)!", szPath,
                          szMesh, int(sub.m_nMaxBonesPerVertex));
            return fail();
        }
        int nRow = -1;
        if (bPreprocessed) {
            const GrannyExtMember* pFormat = mesh.m_Ext.Find("Vertex format");
            const char* szFormat =
                pFormat && pFormat->m_Type == GrannyMemberType::String ? pFormat->m_Text.c_str() : "";
            nRow = GrannyVF::FindByName(szFormat);
            if (nRow < 0) {
                ZUB_LOG_ERROR(g_dcGrMesh,
                              "GrannyMesh::Load(%s) - can not locate the right vertex format by its name '%s'!", szPath,
                              szFormat);
                return fail();
            }
            // The box holds three minima, then three maxima. It is read from the first sub-mesh
            // alone and serves the whole model, just as the quantisation derived from it does.
            if (i == 0) {
                const GrannyExtMember* pBox = mesh.m_Ext.Find("Box");
                if (pBox && pBox->m_Reals.size() >= 6)
                    std::copy(pBox->m_Reals.begin(), pBox->m_Reals.begin() + 6, box);
            }
            // Preprocessed vertices are later copied byte for byte into a buffer of the packed
            // stride, so the file's stride has to match it exactly.
            if (GrannyVertexStride(mesh.m_VertexType) != uint32_t(GrannyVF::GetPackedStride(nRow))) {
                ZUB_LOG_ERROR(g_dcGrMesh, "GrannyMesh::Load(%s) - the vertices of mesh '%s' are not '%s' vertices!",
                              szPath, szMesh, szFormat);
                return fail();
            }
        } else {
            const uint32_t nRequired =
                (sub.m_nWind != 0 ? GrannyVF::kNoise : 0u) | (nCopies >= 2 ? GrannyVF::kRigid : 0u);
            // Wind asks for a format with kNoise, and two or more copies ask for one with kRigid:
            // a windy mesh with 3 copies needs both flags. The copy count used here is the
            // requested one, even under methods that put a single copy in the buffers.
            nRow = GrannyVF::FindForMesh(mesh, nRequired);
            if (nRow < 0) {
                ZUB_LOG_ERROR(g_dcGrMesh,
                              "GrannyMesh::Load(%s) - unable to find appropriate vertex format for mesh '%s'!", szPath,
                              szMesh);
                return fail();
            }
        }
        // What the records claim is checked before it is read or drawn.
        const uint64_t nStride = GrannyVertexStride(mesh.m_VertexType);
        // 65536 vertices are allowed because the highest 16-bit index is 65535. The stride is 64
        // bits wide, so the product cannot wrap and slip past the size test.
        if (mesh.m_nVertexCount > kMaxGrannyVertices || mesh.m_Vertices.size() < nStride * mesh.m_nVertexCount) {
            ZUB_LOG_ERROR(g_dcGrMesh, "GrannyMesh::Load(%s) - mesh '%s' has %u vertices: not what 16-bit indices reach "
                          "or its vertex data holds!", szPath, szMesh, mesh.m_nVertexCount);
            return fail();
        }
        // Positions are finite and of a size a model can have: NaN, infinity
        // or 1e30 would poison the bounds, the quantisation and the culling.
        // Preprocessed vertices hold quantised 16-bit positions, no floats.
        const bool bFloatPositions = !bPreprocessed && nStride >= 12;
        if (bFloatPositions) {
            for (uint32_t v = 0; v < mesh.m_nVertexCount; ++v) {
                float pos[3];
                // The vertices are a byte array with no promise of float alignment, hence the
                // memcpy instead of a cast.
                std::memcpy(pos, mesh.m_Vertices.data() + nStride * v, sizeof pos);
                for (float f : pos) {
                    // Written as a negated "<=" on purpose: comparisons with NaN are false, so NaN
                    // is rejected here, while "fabs(f) > limit" would let it through.
                    if (!(std::fabs(f) <= kMaxModelCoordinate)) {
                        ZUB_LOG_ERROR(g_dcGrMesh, "GrannyMesh::Load(%s) - vertex %u of mesh '%s' lies at %g: not a "
                                      "finite position within %g!", szPath, v, szMesh, double(f),
                                      double(kMaxModelCoordinate));
                        return fail();
                    }
                }
            }
        }
        // So is every other float a vertex carries (normal, tangent frame,
        // texture coordinates): packing truncates them to integers, which
        // NaN or 1e30 makes undefined, and lighting would spread NaN.
        uint32_t nOffset = 0;
        for (const GrannyMember& member : mesh.m_VertexType) {
            const bool bPositionChecked = bFloatPositions && nOffset < 12;
            // A member that starts within the first 12 bytes was covered by the position loop
            // above. For a preprocessed mesh that loop did not run, so its Real32 members are
            // checked wherever they start.
            if (member.m_Type == GrannyMemberType::Real32 && !bPositionChecked) {
                for (uint32_t v = 0; v < mesh.m_nVertexCount; ++v) {
                    for (uint32_t k = 0; k < member.m_nWidth; ++k) {
                        float f;
                        std::memcpy(&f, mesh.m_Vertices.data() + nStride * v + nOffset + 4 * k, sizeof f);
                        if (!(std::fabs(f) <= kMaxModelCoordinate)) {
                            ZUB_LOG_ERROR(g_dcGrMesh, "GrannyMesh::Load(%s) - vertex %u of mesh '%s': %s %u is %g, "
                                          "not a finite value within %g!", szPath, v, szMesh, member.m_Name.c_str(),
                                          k, double(f), double(kMaxModelCoordinate));
                            return fail();
                        }
                    }
                }
            }
            // Advances past skipped members too, so the offset stays right: after three Real32 it
            // is 12, and after four more UInt8 it is 16.
            nOffset += GrannyMemberSize(member.m_Type) * member.m_nWidth;
        }
        // An index equal to the vertex count is already out of range. With several copies in one
        // buffer it would silently pick the first vertex of the next copy.
        for (uint16_t nIndex : mesh.m_Indices) {
            if (nIndex >= mesh.m_nVertexCount) {
                ZUB_LOG_ERROR(g_dcGrMesh, "GrannyMesh::Load(%s) - mesh '%s' has index %u past its %u vertices!", szPath,
                              szMesh, unsigned(nIndex), mesh.m_nVertexCount);
                return fail();
            }
        }
        // Formats with kRigid skip the bone checks. For the others, 85 * 3 = 255 is the last
        // product that fits a byte; 86 * 3 = 258 would be stored as 2.
        if (!(GrannyVF::GetFlags(nRow) & GrannyVF::kRigid)) {
            // Bone indices are stored times three in a byte: bone 86 would
            // wrap onto another bone's rows of the palette.
            if (mesh.m_BoneBindings.size() > size_t(GrannyVF::kMaxBoneBindings)) {
                ZUB_LOG_ERROR(g_dcGrMesh, "GrannyMesh::Load(%s) - mesh '%s' binds %d bones, more than %d!", szPath,
                              szMesh, int(mesh.m_BoneBindings.size()), int(GrannyVF::kMaxBoneBindings));
                return fail();
            }
            if (!bPreprocessed) {
                // Weights at byte 12, indices at byte 16 of every skinned row.
                for (uint32_t v = 0; v < mesh.m_nVertexCount; ++v) {
                    const uint8_t* p = mesh.m_Vertices.data() + nStride * v;
                    for (int k = 0; k < 4; ++k) {
                        // An influence with weight 0 is passed over, so its bone index may hold a
                        // leftover value.
                        if (p[12 + k] != 0 && p[16 + k] >= mesh.m_BoneBindings.size()) {
                            ZUB_LOG_ERROR(g_dcGrMesh,
                                          "GrannyMesh::Load(%s) - vertex %u of mesh '%s' uses bone %d of %d!", szPath,
                                          v, szMesh, int(p[16 + k]), int(mesh.m_BoneBindings.size()));
                            return fail();
                        }
                    }
                }
            }
        }
        sub.m_nVertexFormat = nRow;
        sub.m_pDeclaration = GrannyVF::GetVertexDeclaration(nRow);
        sub.m_nVertexCount = int32_t(mesh.m_nVertexCount);
        sub.m_nIndexCount = int32_t(mesh.m_Indices.size());
        sub.m_nBoneBindingCount = int32_t(mesh.m_BoneBindings.size());
        // The totals count one copy of the geometry, whatever the number of copies in the buffers.
        m_nVertexTotal += sub.m_nVertexCount;
        m_nTriangleTotal += sub.m_nIndexCount / 3;
        if (!bPreprocessed) {
            float lo[3], hi[3];
            GrannyVF::ComputeBounds(mesh, lo, hi);
            for (int k = 0; k < 3; ++k) {
                // The first mesh sets the box outright. Merging it with the initial zeros would
                // pull in the origin: a mesh from x = 5 to 7 would get 0 to 7.
                box[k] = i == 0 ? lo[k] : std::min(box[k], lo[k]);
                box[3 + k] = i == 0 ? hi[k] : std::max(box[3 + k], hi[k]);
            }
        }
    }

    // Quantisation and bounds.
    GrannyQuantization q;
    // One quantisation serves all sub-meshes, so it has to wait until the loop above has seen the
    // last of them.
    GrannyVF::ComputeQuantization(box, box + 3, q);
    std::memcpy(m_Dequant, q.m_Dequant, sizeof(m_Dequant));
    std::memcpy(m_DequantVector, q.m_DequantVector, sizeof(m_DequantVector));
    std::memcpy(m_Box, box, sizeof(m_Box));
    // One row of the mesh statistics report (kept only while it is on).
    AddMeshReportRow(m_nVertexTotal, m_nTriangleTotal * 3, szPath, int32_t(nSubs),
                     (box[3] - box[0]) * (box[4] - box[1]) * (box[5] - box[2]));
    // The sphere is centred on the box and reaches its corners. For a box from (0, 0, 0) to (2, 4,
    // 4) the centre is (1, 2, 2) and r2 = 1 + 4 + 4 = 9, so the radius is 3.
    float r2 = 0.0f;
    for (int k = 0; k < 3; ++k) {
        m_SphereCentre[k] = (box[k] + box[3 + k]) * 0.5f;
        r2 += (box[3 + k] - m_SphereCentre[k]) * (box[3 + k] - m_SphereCentre[k]);
    }
    m_fSphereRadius = std::sqrt(r2);

    // Buffers.
    const int32_t nBufferCopies = nMethod == 0 ? nCopies : 1;
    VertexBufferList* pVertices = Granny::GetVertexList();
    IndexBufferList* pIndices = Granny::GetIndexList();
    const bool bNow = RenderDevice::IsDeviceThread();
    // Second pass: take the ranges, fill the staging memory and queue the uploads. A failure in
    // here can follow uploads already queued for earlier sub-meshes, which is why it goes through
    // fail().
    for (size_t i = 0; i < nSubs; ++i) {
        const GrannyMesh16& mesh = meshOf(i);
        const char* szMesh = mesh.m_Name.c_str();
        SubMesh& sub = m_pSubMeshes[i];
        const int nRow = sub.m_nVertexFormat;
        const uint32_t nVerts = uint32_t(sub.m_nVertexCount), nIdx = uint32_t(sub.m_nIndexCount);
        const uint32_t nStride = uint32_t(GrannyVF::GetPackedStride(nRow));
        // Method 0 alone repeats the geometry in the buffers; under other methods b is 1 even when
        // m_nCopies is larger.
        const uint32_t b = uint32_t(nBufferCopies);
        // Copies share one run of 16-bit indices and carry an 8-bit copy count.
        if (b > 255 || (b > 1 && uint64_t(nVerts) * b > kMaxGrannyVertices)) {
            // With 10000 vertices, 6 copies make 60000 and pass, while 7 make 70000 and end here.
            // The limit of 255 matters because the count is narrowed to uint8_t for
            // ConvertVertices.
            ZUB_LOG_ERROR(g_dcGrMesh, "GrannyMesh::Load(%s) - %d copies of mesh '%s' pass 16-bit indices!", szPath,
                          int(b), szMesh);
            return fail();
        }
        if (nLoadFlags & kGrannyBuildBuffers) {
            if (!pVertices || !pVertices->AllocateBuffer(&sub.m_VertexRange, nVerts * b, nStride, 2)) {
                ZUB_LOG_ERROR(g_dcGrMesh, "GrannyMesh::Load(%s) - can not allocate %d vertices for mesh '%s'!", szPath,
                              int(nVerts), szMesh);
                return fail();
            }
            // A mesh without indices gets a vertex range only, and its index upload is skipped
            // further down.
            if (nIdx > 0 && (!pIndices || !pIndices->AllocateBuffer(&sub.m_IndexRange, nIdx * b, 2))) {
                ZUB_LOG_ERROR(g_dcGrMesh, "GrannyMesh::Load(%s) - can not allocate %d indices for mesh '%s'!", szPath,
                              int(nIdx), szMesh);
                return fail();
            }
        }
        // The names are interned, so they stay usable after a rigid mesh drops its file at the end
        // of the load.
        sub.m_BoneBindingNames.reserve(mesh.m_BoneBindings.size());
        for (const std::string& name : mesh.m_BoneBindings)
            sub.m_BoneBindingNames.push_back(InternLower(name));
        // Keeps the file's own float layout and the indices of one copy, without the offsets that
        // repeated copies get below. FillGeometryCopy depends on both.
        if ((nLoadFlags & kGrannyKeepInMemory) && !bPreprocessed) {
            const size_t nBytes = size_t(GrannyVF::GetSourceStride(nRow)) * nVerts;
            sub.m_FloatVertices.assign(mesh.m_Vertices.begin(), mesh.m_Vertices.begin() + ptrdiff_t(nBytes));
            sub.m_Indices = mesh.m_Indices;
        }
        // A load for the processor copy alone is done with this sub-mesh here; it has no ranges to
        // upload into.
        if (!(nLoadFlags & kGrannyBuildBuffers))
            continue;
        std::vector<uint8_t>& staging = Scratch().m_Staging;
        // Filling with zeros matters because the vector is reused: bytes that the conversion does
        // not write would otherwise keep data of an earlier load.
        staging.assign(size_t(nVerts) * nStride * b, 0);
        if (bPreprocessed) {
            const size_t nCopyBytes = size_t(nVerts) * nStride;
            const int32_t nSlot = GrannyVF::GetInstanceIndexOffset(nRow);
            // Writes the packed vertices b times in a row. With 100 vertices of 16 bytes, copy 2
            // starts at byte 3200.
            for (uint32_t k = 0; k < b; ++k) {
                uint8_t* pCopy = staging.data() + nCopyBytes * k;
                if (nCopyBytes)
                    std::memcpy(pCopy, mesh.m_Vertices.data(), nCopyBytes);
                // Each vertex carries the number of its copy, so that the copies can be told apart
                // within one draw. A negative slot means the format has no place for it.
                if (b >= 2 && nSlot >= 0)
                    for (uint32_t v = 0; v < nVerts; ++v) {
                        uint8_t* p = pCopy + size_t(v) * nStride + size_t(nSlot);
                        Put16(p, int16_t(k));
                    }
            }
        } else {
            // Gets the copy count and staging memory sized for all copies, so no loop over copies
            // is needed here. It packs with the scale and offset of the common box, which is why
            // the box had to be complete.
            GrannyVF::ConvertVertices(nRow, staging.data(), mesh.m_Vertices.data(), int32_t(nVerts), q.m_Scale,
                                      q.m_Offset, uint8_t(b), sub.m_nWind);
        }
        if (nVerts > 0)
            QueueVertexUpload(&sub.m_VertexRange, 0, nVerts * b, staging.data(), 2, 0, bNow);
        if (nIdx == 0)
            continue;
        if (b >= 2) {
            std::vector<uint16_t>& indices = Scratch().m_Indices;
            indices.resize(size_t(nIdx) * b);
            // Moves each copy's indices onto its own vertices: with 100 vertices, index 5 becomes
            // 205 in copy 2. The cast loses nothing, because indices are below nVerts and nVerts *
            // b was held to 65536 above.
            for (uint32_t k = 0; k < b; ++k)
                for (uint32_t j = 0; j < nIdx; ++j)
                    indices[size_t(k) * nIdx + j] = uint16_t(k * nVerts + mesh.m_Indices[j]);
            QueueIndexUpload(&sub.m_IndexRange, 0, nIdx * b, indices.data(), 2, 0, bNow);
        } else {
            QueueIndexUpload(&sub.m_IndexRange, 0, nIdx, mesh.m_Indices.data(), 2, 0, bNow);
        }
    }

    // Bone names by bone index.
    if (model.m_nSkeleton >= 0 && size_t(model.m_nSkeleton) < f.m_Skeletons.size()) {
        const GrannySkeleton& skeleton = f.m_Skeletons[size_t(model.m_nSkeleton)];
        for (const GrannyBone& bone : skeleton.m_Bones) {
            const char* szName = InternLower(bone.m_Name);
            // Pushed in skeleton order, so the position in m_BoneNames is the bone index. A model
            // without a skeleton keeps an empty list and a bone count of 0.
            m_BoneNames.push_back(szName);
            // Matches anywhere in the name. The name is already lower-cased, so the text searched
            // for must stay in lower case.
            if (std::strstr(szName, "grannyrootbone"))
                m_bRootBone = true;
        }
        m_nBoneCount = int32_t(m_BoneNames.size());
    }

    // Rigid meshes need the file no longer; skinned ones instantiate its model.
    bool bSkinned = false;
    // One sub-mesh with a bone count above 0 is enough to keep the file for the whole mesh.
    for (size_t i = 0; i < nSubs; ++i)
        bSkinned = bSkinned || m_pSubMeshes[i].m_nMaxBonesPerVertex > 0;
    if (!bSkinned) {
        m_pModel = nullptr;
        // f, model and meshOf refer into the file, so nothing may use them after this point.
        m_pFile.reset();
    }
    return true;
}

// Gives a shader to the materials of this mesh that have none yet and leaves the others as they
// are. The shader key is built from the format and bone count found by the load. It returns true
// on each path, including for a null material and for sub-materials that do not exist.
bool GrannyMesh::ApplyMaterials(Material* pMaterial)
{
    if (!pMaterial)
        return true;
    const int32_t nMethod = g_InstancingMethod.m_nValue;
    for (int32_t i = 0; i < m_nSubMeshCount; ++i) {
        const SubMesh& sub = m_pSubMeshes[size_t(i)];
        Material* m = pMaterial;
        if (sub.m_nMaterialIndex > 0) {
            // A sub-material the material lacks is left alone.
            if (sub.m_nMaterialIndex > pMaterial->GetSubMaterialCount())
                continue;
            // The stored index counts from 1, with 0 standing for the material itself: index 3
            // selects sub-material 2.
            m = &pMaterial->GetSubMaterial(sub.m_nMaterialIndex - 1);
        }
        if (m->HasShader())
            continue;
        // Water takes its own shader with default defines, so neither the vertex format nor an
        // instance count enters its key.
        if (m->GetFlags() & kMfWater) {
            m->SetShader("shaders/zad/GrannyWaterObj.fx", ShaderDefines());
            continue;
        }
        const bool bRigid = sub.m_nMaxBonesPerVertex == 0;
        int32_t nInstances = 1;
        // Methods 1 and 2 give more than one instance to rigid sub-meshes only. Method 0 takes the
        // count from the material, skinned or not.
        if (nMethod == 1 && bRigid)
            nInstances = std::max(1, GetMaxInstanceCount());
        else if (nMethod == 2 && bRigid)
            nInstances = 2;
        else if (nMethod == 0 && m->GetInstanceCount() > 1)
            nInstances = m->GetInstanceCount();
        // The key stores the count minus one in its top eight bits, so 256 is the most that fits.
        nInstances = std::min(nInstances, 256);
        ShaderDefines defines;
        // Bits 7-11 hold the format row plus one, bits 12 and up the bone count, bits 24-31 the
        // instances minus one. Row 4 with 3 bones and 2 instances gives 640 + 12288 + 16777216 =
        // 16790144. The row field has five bits, so a row above 30 would spill into the bone
        // count.
        defines.m_nB = uint32_t(sub.m_nVertexFormat + 1) << 7 | uint32_t(sub.m_nMaxBonesPerVertex) << 12 |
                       uint32_t(nInstances - 1) << 24;
        m->SetShader("shaders/zad/MeshShader.fx", defines);
    }
    return true;
}

// Rewrites the float vertices into a fixed layout of 15 floats. It works for a single sub-mesh in
// one of three formats and refuses the rest before touching the output, so a false return leaves
// copy unchanged.
bool GrannyMesh::FillGeometryCopy(GrassMeshData& copy) const
{
    if (m_nSubMeshCount != 1)
        return false;
    const SubMesh& sub = m_pSubMeshes[0];
    const int nRow = sub.m_nVertexFormat;
    const std::string format = GrannyVF::GetName(nRow);
    const bool bPlain = format == "NUV" || format == "NUVS";
    if (!bPlain && format != "TSUVS")
        return false;
    const size_t nVerts = size_t(sub.m_nVertexCount), nStride = size_t(GrannyVF::GetSourceStride(nRow));
    // Only a mesh loaded with its float copy can give one.
    if (sub.m_FloatVertices.size() < nVerts * nStride)
        return false;
    copy.m_nVertexKind = bPlain ? 0 : 1;
    // Clearing to zero defines the floats a layout does not supply: 6-12 for the plain kind, 3-5
    // for the other.
    copy.m_Vertices.assign(nVerts * 15, 0.0f);
    for (size_t v = 0; v < nVerts; ++v) {
        float s[14];
        // s takes up to 14 floats, so the source stride of an accepted format must not exceed 56
        // bytes. Adding a format to the test above means checking this as well.
        std::memcpy(s, sub.m_FloatVertices.data() + v * nStride, nStride);
        float* d = &copy.m_Vertices[v * 15];
        std::memcpy(d, s, 12);
        if (bPlain) {
            std::memcpy(d + 3, s + 3, 12);
            // Both layouts put the last two source floats at 13 and 14; they come from offset 6
            // here and from offset 12 in the other branch.
            std::memcpy(d + 13, s + 6, 8);
        } else {
            const float* n = s + 3;
            const float* t = s + 6;
            const float* b = s + 9;
            // The triple product n . (t x b) tells the handedness of the frame: n = (0, 0, 1), t =
            // (1, 0, 0), b = (0, 1, 0) gives 1, and flipping b gives -1.
            const float fHand = n[0] * (t[1] * b[2] - t[2] * b[1]) + n[1] * (t[2] * b[0] - t[0] * b[2]) +
                                n[2] * (t[0] * b[1] - t[1] * b[0]);
            std::memcpy(d + 6, t, 12);
            // The small negative threshold makes a degenerate frame, whose product is about 0,
            // count as right-handed, so the factor is 1 or -1 and not 0.
            d[9] = fHand > -0.00001f ? 1.0f : -1.0f;
            std::memcpy(d + 10, b, 12);
            std::memcpy(d + 13, s + 12, 8);
        }
    }
    copy.m_nVertexCount = sub.m_nVertexCount;
    copy.m_nIndexCount = sub.m_nIndexCount;
    copy.m_Indices = sub.m_Indices;
    std::memcpy(copy.m_Centre, m_SphereCentre, sizeof(copy.m_Centre));
    copy.m_fRadius = m_fSphereRadius;
    return true;
}

// GrannyMeshCache -----------------------------------------------------------------------------

bool GrannyMeshCache::CreateObject(const char* const& szName, ZUB::RCPtr<IMesh>& value, NoCreateArg)
{
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    if (!Granny::OpenFile(szName, pBlock)) {
        // Reported for a file that cannot be opened; one that opens but fails to load returns
        // false below without this report.
        ReportMissing("GrannyMesh", szName ? szName : "");
        return false;
    }
    ZUB::RCPtr<GrannyMesh> pMesh(new GrannyMesh());
    // The flags and copy count are whatever the cache holds at this moment, so the caller has to
    // set them before asking for the mesh. value is assigned only after a successful load.
    if (!pMesh->Load(pBlock.Get(), szName, m_nLoadFlags, m_nCopies))
        return false;
    value = pMesh;
    return true;
}

// Loads a temporary mesh that is not stored in the cache and goes away on return; the caller keeps
// just the data written to copy. The flags must include kGrannyKeepInMemory, otherwise a mesh with
// vertices has no float copy to give and the call returns false.
bool GrannyMeshCache::LoadResource(const char* szName, GrassMeshData& copy)
{
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    if (!Granny::OpenFile(szName, pBlock))
        return false;
    ZUB::RCPtr<GrannyMesh> pMesh(new GrannyMesh());
    return pMesh->Load(pBlock.Get(), szName, m_nLoadFlags, m_nCopies) && pMesh->FillGeometryCopy(copy);
}

} // namespace ZAD
