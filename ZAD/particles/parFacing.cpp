// Facing behaviours: they write a particle's facing direction and its
// per-step flags, or mark whole emitters as drawn along one direction. A
// particle at rest under face-movement, or on the centre of face-point,
// faces the zero vector; the renderer draws it as a plain billboard.
#include "ZAD/particles/parBehaviors.h"
#include "ZAD/particles/parRenderObj.h"
#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crXml.h"

#include <algorithm>

namespace ZAD::Particles {

void FaceMovement::UpdateParticle(Particle& p, RenderObj& /*inst*/)
{
    // Taken from the current velocity at every step, so the facing turns as forces bend the path.
    // The flag is or-ed in, which keeps bits set by other behaviours.
    p.facing = Normalize(p.vel);
    p.stepFlags |= 1;
}

void FacePoint::ReadXml(ZUB::IXmlElement* e)
{
    Behavior::ReadXml(e);
    // The loader passes in every element inside the behaviour, so others are ignored by name, and
    // a repeated one overwrites the earlier value.
    if (e->GetNameID() == N().center)
        m_Center = ReadVec(e);
}

void FacePoint::InitParticle(Particle& p, std::vector<Particle>& /*particles*/, Behavior* /*emitter*/)
{
    p.facing = Normalize(m_Center - p.pos);
    p.stepFlags |= 1;
}

void FacePoint::UpdateParticle(Particle& p, RenderObj& /*inst*/)
{
    p.facing = Normalize(m_Center - p.pos);
    p.stepFlags |= 1;
}

void FaceTerrain::UpdateParticle(Particle& p, RenderObj& /*inst*/)
{
    // The terrain is queried in world space: a global particle is already there, a local one has
    // to go through the emitter's transform first.
    const Vec3 w = p.global ? p.pos : m_Transform.TransformPoint(p.pos);
    // The 0.1 stops a product that rounds just below a whole number from being cut down by one:
    // 12.34 gives about 1234.1, then 1234. The clamp keeps the value inside int32_t, as converting
    // a float beyond that range is undefined.
    auto coord = [](float f) { return static_cast<int32_t>(std::clamp(f * 100.0f + 0.1f, -2.0e9f, 2.0e9f)); };
    // Straight up is the fallback while no terrain is loaded.
    Vec3 n{0.0f, 0.0f, 1.0f};
    if (g_pTerrain) {
        const ZUB::Vec3F v = g_pTerrain->GetSurfaceNormalAt(ZUB::Point(coord(w.x), coord(w.y), coord(w.z)));
        n = {v.x, v.y, v.z};
    }
    p.facing = n;
    p.stepFlags |= 1;
}

void FaceDirection::ReadXml(ZUB::IXmlElement* e)
{
    Behavior::ReadXml(e);
    if (e->GetNameID() == N().direction)
        m_Dir = ReadVec(e);
}

void FaceDirection::InitParticle(Particle& p, std::vector<Particle>& /*particles*/, Behavior* /*emitter*/)
{
    p.facing = m_Dir;
    p.stepFlags |= 1;
}

void FaceDirection::UpdateParticle(Particle& p, RenderObj& /*inst*/)
{
    p.facing = m_Dir;
    p.stepFlags |= 1;
}

void FaceAlongConstDir::ReadXml(ZUB::IXmlElement* e)
{
    Behavior::ReadXml(e);
    if (e->GetNameID() == N().direction)
        m_Dir = ReadVec(e);
}

void FaceAlongConstDir::Bind(RenderObj& inst)
{
    // Goes through the whole system, so emitters are reached whether they stand before or after
    // this behaviour in the file.
    for (int32_t i = 0; i < inst.GetBehaviorCount(); ++i) {
        Behavior* b = inst.GetBehavior(i);
        const EmitterRenderSettings* s = b->GetRenderSettings();
        if (!s || !b->SharesBins(m_Bins))
            continue;
        // The settings are handed out as const, so a changed copy is written back; all fields but
        // these two keep their values.
        EmitterRenderSettings copy = *s;
        copy.fixedFacing = true;
        copy.fixedFacingDir = m_Dir;
        b->SetRenderSettings(copy);
    }
}

void RegisterFacingBehaviors()
{
    // These strings are the type names that particle files use; renaming one makes the loader stop
    // at that behaviour in existing files.
    RegisterBehavior("face-movement", [] { return static_cast<Behavior*>(new FaceMovement); });
    RegisterBehavior("face-point", [] { return static_cast<Behavior*>(new FacePoint); });
    RegisterBehavior("face-terrain", [] { return static_cast<Behavior*>(new FaceTerrain); });
    RegisterBehavior("face-direction", [] { return static_cast<Behavior*>(new FaceDirection); });
    RegisterBehavior("face-along-const-dir", [] { return static_cast<Behavior*>(new FaceAlongConstDir); });
    RegisterBehavior("face-along-movement", [] { return static_cast<Behavior*>(new FaceAlongMovement); });
}

} // namespace ZAD::Particles
