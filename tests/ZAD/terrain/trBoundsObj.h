// A render object that only has bounds: what view preparation reads of an
// object, for the terrain tests and the view-preparation benchmark (which
// must not depend on the test framework).
#pragma once

#include "ZAD/scene/reRenderObj.h"

namespace terraintest {

// A render object with a local sphere and box and nothing to draw.
class BoundsObj : public ZAD::IRenderObj {
public:
    void SetMesh(const ZUB::RCPtr<ZAD::IMesh>&) override {}
    void SetMaterial(ZAD::Material*) override {}
    bool AddToQueue(ZAD::IRenderQueue*) override { return true; }
    bool GetOptionalFlag() override { return false; }
    int HasOptionFlagA() override { return 0; }
    int HasOptionFlagB() override { return 0; }
    const float* GetBoundingSphere() override { return m_LocalSphere; }
    const float* GetLocalBox() override { return m_LocalBox; }
    uint32_t GetRenderOpCount() override { return 0; }
    ZAD::IRenderOp* GetRenderOp(uint32_t) override { return nullptr; }
    float GetDrawOpacity() override { return 1.0f; }
    bool IsAlphaBlended() override { return false; }
    int32_t GetTypeId() override { return 0; }

    float m_LocalSphere[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float m_LocalBox[6] = {-1.0f, -1.0f, 0.0f, 1.0f, 1.0f, 2.0f};
};

} // namespace terraintest
