// ".gr2" models and animations from outside, past the container: an
// accepted file is converted into device meshes (the recording device), a
// render object is made over the mesh, and animations are sampled on it at
// a few times: the input's animation on the seed peasant, the seed walk on
// the input's mesh, and the input's own animation on its own mesh. Every
// operation the object answers exists; bone matrices are asked of every
// bone and of a few that do not exist.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ZAD/device/reIndexBufferList.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reVertexBufferList.h"
#include "ZAD/mesh/reGrannyAnim.h"
#include "ZAD/mesh/reGrannyCore.h"
#include "ZAD/mesh/reGrannyMesh.h"
#include "ZAD/mesh/reGrannyRenderObj.h"
#include "ZAD/scene/reDeferredLists.h"
#include "ZOK/objects/geObject.h"
#include "ZUB/fs/fsBlockStream.h"

namespace {

struct Module {
    std::unique_ptr<ZAD::RenderDevice> m_pDevice;
    std::unique_ptr<ZAD::VertexBufferChunkedList> m_pVertices;
    std::unique_ptr<ZAD::IndexBufferChunkedList> m_pIndices;
    ZUB::RCPtr<ZAD::GrannyMesh> m_pPeasant;
    ZUB::RCPtr<ZAD::GrannyAnim> m_pWalk;
};

std::vector<uint8_t> ReadSeed(const char* szName)
{
    std::ifstream in(std::string(VELLORA_FUZZ_CORPUS "/reGrannyFile/") + szName, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ZUB::RCPtr<ZUB::IBlock> BlockOver(std::vector<uint8_t>& bytes)
{
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    if (bytes.empty() || ZUB::CreateStaticMemBlock(pBlock, bytes.data(), uint32_t(bytes.size())))
        return nullptr;
    return pBlock;
}

ZUB::RCPtr<ZAD::GrannyMesh> LoadMesh(std::vector<uint8_t>& bytes, const char* szName)
{
    ZUB::RCPtr<ZUB::IBlock> pBlock = BlockOver(bytes);
    ZUB::RCPtr<ZAD::GrannyMesh> pMesh(new ZAD::GrannyMesh);
    return pBlock && pMesh->Load(pBlock.Get(), szName, ZAD::kGrannyBuildBuffers, 1) ? pMesh : nullptr;
}

ZUB::RCPtr<ZAD::GrannyAnim> LoadAnim(std::vector<uint8_t>& bytes, const char* szName)
{
    ZUB::RCPtr<ZUB::IBlock> pBlock = BlockOver(bytes);
    ZUB::RCPtr<ZAD::GrannyAnim> pAnim(new ZAD::GrannyAnim);
    return pBlock && pAnim->Load(pBlock.Get(), szName) ? pAnim : nullptr;
}

Module& Init()
{
    static Module s_Module = [] {
        Module m;
        ZUB::Debug::SetCategoryEnabled("GrMesh", false);
        ZUB::Debug::SetCategoryEnabled("GrAnim", false);
        ZUB::Debug::SetCategoryEnabled("GrRObj", false);
        ZUB::Debug::SetCategoryEnabled("GrVF", false);
        ZAD::GfxSettings settings;
        settings.m_Kind = gfx::BackendKind::Null;
        ZAD::SetGfxSettings(settings);
        m.m_pDevice = std::make_unique<ZAD::RenderDevice>();
        if (!m.m_pDevice->Init(64, 64, 0, 0))
            __builtin_trap();
        m.m_pVertices = std::make_unique<ZAD::VertexBufferChunkedList>(1u << 20);
        m.m_pIndices = std::make_unique<ZAD::IndexBufferChunkedList>(1u << 18);
        ZAD::Granny::Init(m.m_pVertices.get(), m.m_pIndices.get(), 0);
        std::vector<uint8_t> peasant = ReadSeed("peasant_skinned.gr2"), walk = ReadSeed("peasant_walk.gr2");
        m.m_pPeasant = LoadMesh(peasant, "peasant_skinned.gr2");
        m.m_pWalk = LoadAnim(walk, "peasant_walk.gr2");
        if (!m.m_pPeasant || !m.m_pWalk)
            __builtin_trap(); // the seeds are found and taken
        return m;
    }();
    return s_Module;
}

// Plays the animation (may be null) on a render object over the mesh and
// samples it at a few times.
void Exercise(const ZUB::RCPtr<ZAD::GrannyMesh>& pMesh, ZAD::GrannyAnim* pAnim)
{
    ZAD::GrannyRenderObj obj;
    obj.SetMesh(ZUB::RCPtr<ZAD::IMesh>(pMesh.Get()));
    for (uint32_t i = 0; i < obj.GetRenderOpCount(); ++i)
        if (!obj.GetRenderOp(i))
            __builtin_trap();
    obj.GetBoundingSphere();
    obj.GetLocalBox();
    obj.FindBone("Bip01");
    if (pAnim) {
        ZOK::AnimChannel channel;
        channel.m_nState = 1;
        obj.SetSkeletalAnim(0, channel, pAnim, 0, 0, true);
    }
    for (int32_t t : {0, 17, 333, 1000, 123457}) {
        obj.SetTime(t);
        obj.UpdateBones();
        gfx::Mat4 m;
        for (int32_t nBone : {-1, 0, 1, 7, 511, 512, 100000})
            obj.GetBoneMatrix(nBone, m);
    }
    obj.GetAnimLength();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pInput, size_t nSize)
{
    Module& m = Init();
    // As for the container target: even inputs get the header's size field
    // set to their length, so that cut or grown inputs reach the sections.
    std::vector<uint8_t> input(pInput, pInput + nSize);
    if (nSize >= 12 && nSize % 2 == 0)
        for (int i = 0; i < 4; ++i)
            input[8 + size_t(i)] = uint8_t(nSize >> (8 * i));
    ZUB::RCPtr<ZAD::GrannyMesh> pMesh = LoadMesh(input, "fuzz.gr2");
    ZUB::RCPtr<ZAD::GrannyAnim> pAnim = LoadAnim(input, "fuzz.gr2");
    if (pAnim)
        Exercise(m.m_pPeasant, pAnim.Get());
    if (pMesh) {
        Exercise(pMesh, m.m_pWalk.Get());
        Exercise(pMesh, pAnim.Get());
    }
    ZAD::ClearDeferred();
    return 0;
}
