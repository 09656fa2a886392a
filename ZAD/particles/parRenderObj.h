// A particle system instance: the behaviours of one ".par.xml" file and the
// particles they made, advanced at the system's own fixed rate.
//
// Templates (one per file) never simulate; the manager clones them into live
// instances. A step files the behaviours whose window holds into three lists
// (emitters, birth, update), lets the emitters emit, kills particles whose
// age reached their lifetime (the last particle moves into the gap, so order
// is not kept) and runs the update list on the rest. A reload copies the
// settings in place when the file kept its structure (change state 4) and
// rebuilds the behaviours, dropping the particles, when it did not (5).
#pragma once

#include <memory>
#include <vector>

#include "ZAD/particles/parBehavior.h"

namespace ZAD::Particles {

class IRenderObj {
public:
    virtual void Release() = 0;
    virtual ~IRenderObj() = default;
    virtual int32_t AddBehavior(Behavior* p) = 0;
    virtual IRenderObj* Clone() = 0;
    virtual void LoadFrom(IRenderObj* pDefinition) = 0;
    virtual void Reload() = 0;
    virtual bool Step(int32_t frame, int32_t time) = 0;
    virtual void InitParticle(Particle& p) = 0;
    virtual void SetStartFrame(int32_t n) = 0;
    virtual void SetCreationTime(int32_t n) = 0;
    virtual void SetSimulFps(int32_t n) = 0;
    virtual int32_t GetFrameCount() const = 0;
    virtual int32_t GetStartFrame() const = 0;
    virtual int32_t GetCreationTime() const = 0;
    virtual int32_t GetSimulFps() const = 0;
    virtual float GetSimulStep() const = 0;
    virtual void Shutdown(bool bCutLives) = 0;
    // Drops the live particles and emits again as if made nFrame steps ago
    // (0: from its first step); the step clock runs on unbroken.
    virtual void Restart(int32_t nFrame) = 0;
    virtual std::vector<Particle>& GetParticles() = 0;
    virtual int32_t GetStepTime() const = 0;
    virtual int32_t GetPrevStepTime() const = 0;
    virtual int32_t GetLiveness() const = 0;
    virtual int32_t GetBehaviorCount() const = 0;
    virtual Behavior* GetBehavior(int32_t i) const = 0;
    virtual void BindBehaviors() = 0;
    virtual int32_t GetChangeState() const = 0;
    virtual void ClearChangeState() = 0;
    virtual int32_t GetParticleCount() const = 0;
    virtual void SetTransform(const Mat4& transform, const Mat4& view) = 0;
    virtual const Mat4& GetTransform() const = 0;
    virtual void GetMoveDelta(Vec3& out) const = 0;
    virtual void AssignDrawGroups() = 0;
    virtual int32_t GetDrawGroupCount() const = 0;
    virtual int32_t GetBehaviorDrawGroup(int32_t i) const = 0;
    virtual int32_t GetDrawGroupOf(const Behavior* p) const = 0;
    virtual void ThinParticles(int32_t keep, int32_t outOf) = 0;
    virtual void SetSourceObject(ZOK::GameObject* pObject) = 0;
    virtual void SetPlacePoint(float x, float y, float z) = 0;
    virtual void MarkRain() = 0;
    virtual bool IsRain() const = 0;
};

class RenderObj final : public IRenderObj {
public:
    // Files keep fewer behaviours than this; longer ones are cut on reading.
    static constexpr int kMaxBehaviors = 80;
    // Change states the renderer reads.
    static constexpr int kUnchanged = 3, kReloaded = 4, kRebuilt = 5;

    RenderObj();
    ~RenderObj() override;
    void Release() override;
    int32_t AddBehavior(Behavior* p) override;
    IRenderObj* Clone() override;
    void LoadFrom(IRenderObj* pDefinition) override;
    void Reload() override;
    bool Step(int32_t frame, int32_t time) override;
    void InitParticle(Particle& p) override;
    void SetStartFrame(int32_t n) override { m_StartFrame = n; }
    void SetCreationTime(int32_t n) override { m_CreationTime = n; }
    void SetSimulFps(int32_t n) override;
    int32_t GetFrameCount() const override { return m_FrameCount; }
    int32_t GetStartFrame() const override { return m_StartFrame; }
    int32_t GetCreationTime() const override { return m_CreationTime; }
    int32_t GetSimulFps() const override { return m_SimulFps; }
    float GetSimulStep() const override { return m_SimulStep; }
    void Shutdown(bool bCutLives) override;
    void Restart(int32_t nFrame) override;
    std::vector<Particle>& GetParticles() override { return m_Particles; }
    int32_t GetStepTime() const override { return m_StepTime; }
    int32_t GetPrevStepTime() const override { return m_PrevStepTime; }
    int32_t GetLiveness() const override { return m_Liveness; }
    int32_t GetBehaviorCount() const override { return static_cast<int32_t>(m_Behaviors.size()); }
    Behavior* GetBehavior(int32_t i) const override { return m_Behaviors[i]; }
    void BindBehaviors() override;
    int32_t GetChangeState() const override { return m_ChangeState; }
    void ClearChangeState() override { m_ChangeState = kUnchanged; }
    int32_t GetParticleCount() const override { return static_cast<int32_t>(m_Particles.size()); }
    void SetTransform(const Mat4& transform, const Mat4& view) override;
    const Mat4& GetTransform() const override { return m_Transform; }
    void GetMoveDelta(Vec3& out) const override { out = m_MoveDelta; }
    void AssignDrawGroups() override;
    int32_t GetDrawGroupCount() const override { return m_DrawGroupCount; }
    int32_t GetBehaviorDrawGroup(int32_t i) const override { return m_Behaviors[i]->m_DrawGroup; }
    int32_t GetDrawGroupOf(const Behavior* p) const override { return p->m_DrawGroup; }
    void ThinParticles(int32_t keep, int32_t outOf) override;
    void SetSourceObject(ZOK::GameObject* pObject) override;
    void SetPlacePoint(float x, float y, float z) override { m_PlacePoint = {x, y, z}; }
    void MarkRain() override { m_bRain = true; }
    bool IsRain() const override { return m_bRain; }

    const Vec3& GetPlacePoint() const { return m_PlacePoint; }
    int32_t GetPresimRequest() const { return m_PresimRequest; }
    const RenderObj* GetDefinition() const { return m_pDefinition; }
    bool IsEmitting() const { return m_bEmitting; }
    // Same count, type names, bins and (for emitters) texture, blend and
    // global flag at every position.
    bool SameStructure(const RenderObj& o) const;

private:
    void RemoveParticle(size_t i);
    // A survivor's step before its updates: age, position, angle, flags.
    void Advance(Particle& p) const;
    void StepInRuns();
    void DeleteBehaviors();

    [[maybe_unused]] int32_t m_Reserved = 0;
    std::vector<Behavior*> m_Behaviors;
    std::vector<Behavior*> m_Emitters, m_BirthList, m_UpdateList;
    RenderObj* m_pDefinition = nullptr;
    std::vector<Particle> m_Particles;
    int32_t m_StartFrame = 0;
    int32_t m_CreationTime = 0;
    int32_t m_StepTime = 0, m_PrevStepTime = 0;
    int32_t m_FrameCount = 0;
    int32_t m_SimulFps = 20;
    float m_SimulStep = 0.05f;
    bool m_bEmitting = true;
    int32_t m_ChangeState = kUnchanged;
    int32_t m_DrawGroupCount = 0;
    bool m_bHasGlobalEmitter = false;
    Mat4 m_Transform;
    Vec3 m_LastEmitterPos;
    Vec3 m_MoveDelta;
    bool m_bPositioned = false;
    int32_t m_PresimRequest = 0;
    Vec3 m_PlacePoint;
    bool m_bRain = false;
    int32_t m_Liveness = 1;
};

} // namespace ZAD::Particles
