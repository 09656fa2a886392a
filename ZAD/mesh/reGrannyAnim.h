// Skeletal animations from ".gr2" files: the first animation of the file,
// kept with its file records for the runtime to sample, and their cache.
#pragma once

#include <cstdint>
#include <memory>

#include "ZAD/mesh/reGrannyFile.h"
#include "ZAD/mesh/reMesh.h"

namespace ZAD {

class GrannyAnim : public IRenderAnim {
public:
    int32_t GetType() override { return kMeshGranny; }
    // Plays on ".gr2" meshes.
    bool IsCompatible(IMesh* pMesh) override { return pMesh && pMesh->GetType() == kMeshGranny; }

    // Reads the file from the block and keeps its first animation
    // (LoadFromInfo).
    bool Load(ZUB::IBlock* pBlock, const char* szPath);
    // False (logged on "GrAnim" only when there are several) for a file
    // without animations; the duration is the first animation's length in
    // whole milliseconds.
    bool LoadFromInfo(std::unique_ptr<GrannyFileInfo> pFile, const char* szPath);

    const GrannyFileInfo* GetFile() const { return m_pFile.get(); }
    const GrannyAnimation* GetAnimation() const { return m_pAnimation; }

private:
    std::unique_ptr<GrannyFileInfo> m_pFile;
    const GrannyAnimation* m_pAnimation = nullptr;
};

class GrannyAnimCache : public RenderAnimCache {
public:
    bool CreateObject(const char* const& szName, ZUB::RCPtr<IRenderAnim>& value, NoCreateArg) override;
    int32_t GetObjectRefCount(const ZUB::RCPtr<IRenderAnim>& v) override { return v ? v->GetRefCount() : 0; }
};

} // namespace ZAD
