/*
 * Runs one particle system: it owns the behaviours, files the active ones by stage at each step,
 * then lets emitters add particles and the rest move, kill and update them. Clone and LoadFrom
 * copy the behaviours of a definition rather than share them, and when they build a new list they
 * bind it only once it is complete. Step does nothing until SetTransform has placed the system.
 * Shutdown and Restart take the frame lock themselves, while Step, SetTransform and ThinParticles
 * take no lock and leave that to their callers.
 */
#include "ZAD/particles/parRenderObj.h"

#include <algorithm>
#include <cstring>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/particles/parManager.h"

namespace ZAD::Particles {

RenderObj::RenderObj() { m_Particles.reserve(128); }

RenderObj::~RenderObj() { DeleteBehaviors(); }

// The three step lists only borrow pointers from m_Behaviors, so they are emptied too; otherwise
// InitParticle could reach a deleted behaviour through the birth list.
void RenderObj::DeleteBehaviors()
{
    for (Behavior* p : m_Behaviors)
        delete p;
    m_Behaviors.clear();
    m_Emitters.clear();
    m_BirthList.clear();
    m_UpdateList.clear();
}

void RenderObj::Release()
{
    // The manager lock is held across the call. std::mutex is not recursive, so a caller of
    // Release must not hold it already.
    std::lock_guard<std::mutex> lock(ManagerLock());
    ReleaseInstance(this);
}

void RenderObj::SetSimulFps(int32_t n)
{
    // The lower bound of 1 keeps the division here and those in Step away from zero; 20 steps a
    // second give a step of 0.05 s.
    m_SimulFps = std::clamp(n, 1, 1000);
    m_SimulStep = 1.0f / static_cast<float>(m_SimulFps);
}

// Takes ownership of p, and deletes it at once if it is an emitter without render settings. The
// result is the stage for other behaviours and the presimulation time for emitters.
int32_t RenderObj::AddBehavior(Behavior* p)
{
    const int32_t stage = p->GetStage();
    const EmitterRenderSettings* pSettings = p->GetRenderSettings();
    if (stage == 0 && !pSettings) {
        delete p;
        return 0;
    }
    if (stage == 0) {
        if (pSettings->global)
            m_bHasGlobalEmitter = true;
        // Each emitter overwrites the rate, so the last one added sets it for the whole system.
        SetSimulFps(pSettings->simulFps);
    }
    p->m_pOwner = this;
    // The index equals the position in m_Behaviors, which is also how InitParticle and
    // RemoveParticle look up a particle's emitter.
    p->m_Index = static_cast<int32_t>(m_Behaviors.size());
    m_Behaviors.push_back(p);
    if (stage != 0)
        return stage;
    int32_t presim = p->GetPresimTime();
    m_PresimRequest = std::max(m_PresimRequest, presim);
    return presim;
}

IRenderObj* RenderObj::Clone()
{
    auto* p = new RenderObj;
    for (Behavior* b : m_Behaviors)
        p->AddBehavior(b->Clone());
    p->m_DrawGroupCount = m_DrawGroupCount;
    p->m_bRain = m_bRain;
    p->m_pDefinition = this;
    p->BindBehaviors();
    return p;
}

// Decides whether live particles can survive a reload: they refer to emitters by position, so the
// list must match entry by entry. An emitter without settings on either side counts as a
// difference.
bool RenderObj::SameStructure(const RenderObj& o) const
{
    if (m_Behaviors.size() != o.m_Behaviors.size())
        return false;
    for (size_t i = 0; i < m_Behaviors.size(); ++i) {
        const Behavior* a = m_Behaviors[i];
        const Behavior* b = o.m_Behaviors[i];
        if (std::strcmp(a->GetXmlName(), b->GetXmlName()) != 0 || a->m_Bins != b->m_Bins)
            return false;
        if (a->GetStage() == 0) {
            const EmitterRenderSettings* sa = a->GetRenderSettings();
            const EmitterRenderSettings* sb = b->GetRenderSettings();
            if (!sa || !sb || sa->texture != sb->texture || sa->blendMode != sb->blendMode || sa->global != sb->global)
                return false;
        }
    }
    return true;
}

void RenderObj::LoadFrom(IRenderObj* pDefinition)
{
    auto* pDef = dynamic_cast<RenderObj*>(pDefinition);
    if (!pDef || pDef == this)
        return;
    if (SameStructure(*pDef)) {
        for (size_t i = 0; i < m_Behaviors.size(); ++i)
            m_Behaviors[i]->CopyFrom(*pDef->m_Behaviors[i]);
        m_ChangeState = kReloaded;
    } else {
        // Existing particles index the old behaviours, so they are dropped below along with them.
        DeleteBehaviors();
        m_bHasGlobalEmitter = false;
        for (Behavior* b : pDef->m_Behaviors)
            AddBehavior(b->Clone());
        BindBehaviors();
        m_ChangeState = kRebuilt;
        m_Particles.clear();
    }
    m_DrawGroupCount = pDef->m_DrawGroupCount;
}

void RenderObj::Reload() { LoadFrom(m_pDefinition); }

void RenderObj::BindBehaviors()
{
    for (Behavior* b : m_Behaviors)
        b->Bind(*this);
}

void RenderObj::InitParticle(Particle& p)
{
    // An emitter index outside the list is not an error: the birth behaviours then get a null
    // emitter.
    Behavior* pEmitter = (p.emitterIndex >= 0 && static_cast<size_t>(p.emitterIndex) < m_Behaviors.size())
                             ? m_Behaviors[p.emitterIndex]
                             : nullptr;
    for (Behavior* b : m_BirthList)
        if (b->SharesBins(p.bins))
            b->InitParticle(p, m_Particles, pEmitter);
}

// The emitter is told first, while the slot still holds the dying particle. Afterwards slot i
// holds the former last particle, so a loop going upwards must look at i again.
void RenderObj::RemoveParticle(size_t i)
{
    const int8_t e = m_Particles[i].emitterIndex;
    if (e >= 0 && static_cast<size_t>(e) < m_Behaviors.size())
        m_Behaviors[e]->OnParticleRemoved();
    m_Particles[i] = m_Particles.back();
    m_Particles.pop_back();
}

void RenderObj::Advance(Particle& p) const
{
    ++p.age;
    p.pos = p.pos + p.vel * m_SimulStep;
    p.angle += p.angularSpeed * m_SimulStep;
    p.stepFlags = 0;
}

// The particle loop when every update touches its own particle only: the
// dying go first, in the order the one-by-one loop takes them (its checks
// come before any update, and no update changes another particle), then
// the survivors advance and are updated a run at a time, each behaviour
// over the run in list order, while the run is still in the cache.
void RenderObj::StepInRuns()
{
    for (size_t i = 0; i < m_Particles.size();) {
        const Particle& p = m_Particles[i];
        if (p.lifetime != 0 && p.age >= p.lifetime)
            RemoveParticle(i);
        else
            ++i;
    }
    // With 130 particles the runs hold 64, 64 and 2.
    constexpr size_t kRun = 64;
    for (size_t nAt = 0; nAt < m_Particles.size(); nAt += kRun) {
        Particle* pRun = m_Particles.data() + nAt;
        const size_t n = std::min(kRun, m_Particles.size() - nAt);
        for (size_t i = 0; i < n; ++i)
            Advance(pRun[i]);
        for (Behavior* b : m_UpdateList)
            b->UpdateRun(pRun, n, *this);
    }
}

bool RenderObj::Step(int32_t frame, int32_t time)
{
    if (!m_bPositioned)
        return false;
    const Vec3 t = m_Transform.Translation();
    // A last position of exactly zero counts as unknown, so the first step does not take the whole
    // distance from the origin as movement.
    if (m_LastEmitterPos.x != 0.0f || m_LastEmitterPos.y != 0.0f || m_LastEmitterPos.z != 0.0f)
        m_MoveDelta = t - m_LastEmitterPos;
    m_LastEmitterPos = t;

    if (m_PresimRequest != 0) {
        int32_t d = std::min({m_PresimRequest, g_pManager ? g_pManager->m_CurrentTime - m_CreationTime : 0,
                              static_cast<int32_t>(g_ParticlesMinPresimTime.m_nValue)});
        // Cleared before the nested steps below, which would otherwise start the presimulation
        // again without end.
        m_PresimRequest = 0;
        // Catches up by stepping through the past. At 20 steps a second and d = 500, n is 10: the
        // start frame moves back by 10, the nested steps see frame counts 0 to 9 at times from
        // time - 500 to time - 50, and then the start frame is put back.
        if (d > 1000 / m_SimulFps) {
            int32_t n = static_cast<int32_t>(int64_t(m_SimulFps) * d / 1000);
            m_StartFrame -= n;
            for (int32_t i = 0; i < n; ++i)
                Step(m_StartFrame + i, time + ((i - n) * 1000) / m_SimulFps);
            m_StartFrame += n;
        }
    }

    m_FrameCount = frame - m_StartFrame;
    m_PrevStepTime = m_StepTime;
    m_StepTime = time;

    // The lists are filed anew at each step because a behaviour's window depends on the frame
    // count. Stages other than 0, 1 and 2 join both the birth and the update list.
    m_Emitters.clear();
    m_BirthList.clear();
    m_UpdateList.clear();
    for (Behavior* b : m_Behaviors) {
        if (!b->IsActive(m_FrameCount))
            continue;
        switch (b->GetStage()) {
        case 0: m_Emitters.push_back(b); break;
        case 1: m_UpdateList.push_back(b); break;
        case 2: m_BirthList.push_back(b); break;
        default:
            m_BirthList.push_back(b);
            m_UpdateList.push_back(b);
            break;
        }
    }

    // The birth list is complete by now, so InitParticle finds this step's behaviours when an
    // emitter makes a particle.
    if (m_bEmitting)
        for (Behavior* e : m_Emitters)
            e->Emit(m_Particles, m_FrameCount);

    const bool bRuns = std::all_of(m_UpdateList.begin(), m_UpdateList.end(), [](Behavior* b) { return b->UpdatesAlone(); });
    if (bRuns)
        StepInRuns();
    else
        for (size_t i = 0; i < m_Particles.size();) {
            Particle& p = m_Particles[i];
            if (p.lifetime != 0 && p.age >= p.lifetime) {
                RemoveParticle(i);
                continue;
            }
            Advance(p);
            for (Behavior* b : m_UpdateList)
                if (b->SharesBins(p.bins))
                    b->UpdateParticle(m_Particles[i], *this);
            ++i;
        }

    // Liveness is 0 when nothing is left, 1 while particles or a limited emission remain, and 2
    // for an endless emitter (no period, stop of -1). The first emitter that decides ends the
    // search; if none does, the particles left decide. The renderer queues nothing at 0.
    if (!m_bEmitting) {
        m_Liveness = m_Particles.empty() ? 0 : 1;
    } else {
        m_Liveness = -1;
        for (Behavior* b : m_Behaviors) {
            if (b->GetStage() != 0)
                continue;
            if (b->m_TimePeriod == 0 && b->m_TimeStop == -1) {
                m_Liveness = 2;
                break;
            }
            if (b->m_TimeStop >= m_FrameCount) {
                m_Liveness = 1;
                break;
            }
        }
        if (m_Liveness < 0)
            m_Liveness = m_Particles.empty() ? 0 : 1;
    }
    return true;
}

void RenderObj::Shutdown(bool bCutLives)
{
    m_bEmitting = false;
    std::lock_guard<std::mutex> lock(FrameLock());
    // The steps that fit into the shutdown time. If k is 10, a particle of lifetime 100 at age 30
    // jumps to age 90 and has 10 steps left; one at age 95 is left alone.
    const int32_t k = static_cast<int32_t>(int64_t(m_SimulFps) * g_PartShutdownTime / 1000);
    for (Particle& p : m_Particles) {
        // Lifetime 0 means the particle never dies by itself; equal age and lifetime make the next
        // step remove it.
        if (p.lifetime == 0) {
            p.lifetime = 1;
            p.age = 1;
        } else if (bCutLives && p.lifetime > k && p.age < p.lifetime - k) {
            p.age = p.lifetime - k;
        }
    }
}

void RenderObj::Restart(int32_t nFrame)
{
    std::lock_guard<std::mutex> lock(FrameLock());
    while (!m_Particles.empty())
        RemoveParticle(m_Particles.size() - 1);
    // The manager steps frame start + count + 1 next: keeping that sum keeps
    // the clock, and the behaviours' windows count from the new start.
    nFrame = std::max(nFrame, 0);
    // From start 100 and count 40, a restart at 0 gives start 140 and count 0: the sum stays 140.
    m_StartFrame += m_FrameCount - nFrame;
    m_FrameCount = nFrame;
    m_bEmitting = true;
}

void RenderObj::SetTransform(const Mat4& transform, const Mat4& view)
{
    m_Transform = transform;
    m_bPositioned = true;
    for (Behavior* b : m_Behaviors)
        b->SetEmitterMatrix(transform, view);
}

// Each emitter not yet grouped opens a group and gathers the later ones that can share with it;
// they are compared with the opener only. Without the renderer's hook every emitter gets its own
// group.
void RenderObj::AssignDrawGroups()
{
    bool grouped[kMaxBehaviors] = {};
    const size_t n = std::min<size_t>(m_Behaviors.size(), kMaxBehaviors);
    for (size_t i = 0; i < n; ++i) {
        Behavior* e = m_Behaviors[i];
        if (e->GetStage() != 0 || grouped[i])
            continue;
        e->m_DrawGroup = m_DrawGroupCount;
        grouped[i] = true;
        if (g_CanShareDrawGroup)
            for (size_t j = i + 1; j < n; ++j) {
                Behavior* o = m_Behaviors[j];
                if (o->GetStage() == 0 && !grouped[j] && g_CanShareDrawGroup(e, o)) {
                    o->m_DrawGroup = m_DrawGroupCount;
                    grouped[j] = true;
                }
            }
        ++m_DrawGroupCount;
    }
}

void RenderObj::ThinParticles(int32_t keep, int32_t outOf)
{
    if (keep >= outOf || m_Particles.empty())
        return;
    // Spreads the losses evenly and keeps the order. Keeping 2 of 3 among six particles drops
    // those at 0 and 3 and keeps 1, 2, 4 and 5. The sums are 64-bit because they grow with the
    // number of particles.
    int64_t a = keep, b = outOf;
    size_t kept = 0;
    for (size_t i = 0; i < m_Particles.size(); ++i) {
        if (a < b) {
            const int8_t e = m_Particles[i].emitterIndex;
            if (e >= 0 && static_cast<size_t>(e) < m_Behaviors.size())
                m_Behaviors[e]->OnParticleRemoved();
        } else {
            m_Particles[kept++] = m_Particles[i];
            b += outOf;
        }
        a += keep;
    }
    m_Particles.resize(kept);
}

void RenderObj::SetSourceObject(ZOK::GameObject* pObject)
{
    for (Behavior* b : m_Behaviors)
        b->SetSourceObject(pObject);
}

} // namespace ZAD::Particles
