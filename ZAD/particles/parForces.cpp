// Force behaviours: gravity, random speeds, gravity wells, friction,
// tornado and wind. Directions and points are kept as read (system space)
// and in world space; a particle of a global emitter uses the world copy.
//
// Gravity limits the speed along its direction by |max velocity| whichever
// the sign of its acceleration: a positive one stops accelerating at +max,
// a negative one at -max.
#include <algorithm>
#include <cmath>

#include "ZAD/particles/parBehaviors.h"
#include "ZAD/particles/parRenderObj.h"
#include "ZUB/core/crRandom.h"
#include "ZUB/core/crXml.h"

namespace ZAD::Particles {

void Gravity::ReadXml(ZUB::IXmlElement* e)
{
    Behavior::ReadXml(e);
    const Names& n = N();
    const ZUB::InternedStr id = e->GetNameID();
    if (id == n.direction)
        m_Dir = ReadVec(e);
    else if (id == n.acceleration)
        m_Acceleration = ReadFloat(e);
    else if (id == n.initialVelocity)
        m_InitialVelocity = ReadFloat(e);
    else if (id == n.maxVelocity)
        m_MaxVelocity = ReadFloat(e);
    else if (id == n.global)
        m_Global = ReadInt(e);
}

// Runs at the end of the behaviour's element, once all values are read, so direction and
// acceleration may come in either order in the file.
void Gravity::PostLoad()
{
    m_Dir = Normalize(m_Dir);
    m_Accel = m_Dir * m_Acceleration;
    m_MaxVelocity = std::fabs(m_MaxVelocity);
    // The world copies start equal to the system ones, so they are usable before the first
    // SetEmitterMatrix.
    m_WorldDir = m_Dir;
    m_WorldAccel = m_Accel;
    // A nonzero "global" value keeps the direction as read even for global particles; with zero
    // they follow the emitter's rotation.
    m_bUseWorld = m_Global == 0;
}

void Gravity::SetEmitterMatrix(const Mat4& transform, const Mat4& /*view*/)
{
    // Rain leans with g_RainOffset, which Tick refreshes. m_Accel is derived from m_Dir, so it has
    // to be rebuilt whenever the direction changes.
    if (m_pOwner && m_pOwner->IsRain()) {
        m_Dir.x = g_RainOffset;
        m_Dir = Normalize(m_Dir);
        m_Accel = m_Dir * m_Acceleration;
    }
    // Normalised again after the rotation, so scale in the matrix cannot change the strength of
    // the pull.
    m_WorldDir = Normalize(transform.Rotate(m_Dir));
    m_WorldAccel = m_WorldDir * m_Acceleration;
}

void Gravity::InitParticle(Particle& p, std::vector<Particle>& /*particles*/, Behavior* /*emitter*/)
{
    if (m_InitialVelocity == 0.0f)
        return;
    const bool w = m_bUseWorld && p.global;
    p.vel = p.vel + (w ? m_WorldDir : m_Dir) * m_InitialVelocity;
}

void Gravity::UpdateParticle(Particle& p, RenderObj& inst)
{
    const bool w = m_bUseWorld && p.global;
    const Vec3 dir = w ? m_WorldDir : m_Dir;
    const Vec3 acc = w ? m_WorldAccel : m_Accel;
    // Only the speed along the pull is limited; sideways motion is left alone.
    const float along = Dot(p.vel, dir);
    // Tested before the step is added, so the last step can overshoot: with a limit of 10,
    // acceleration 20 and a step of 0.05, a speed of 9.9 still becomes 10.9, and then acceleration
    // stops. A limit of 0 leaves a particle at rest unmoved.
    const bool bBelowLimit = m_Acceleration >= 0.0f ? m_MaxVelocity > along : -m_MaxVelocity < along;
    if (bBelowLimit)
        p.vel = p.vel + acc * inst.GetSimulStep();
}

void RandomSpeed::ReadXml(ZUB::IXmlElement* e)
{
    Behavior::ReadXml(e);
    if (e->GetNameID() == N().velocity) {
        m_Min = e->GetAttributeFloat(N().min);
        m_Max = e->GetAttributeFloat(N().max);
        // One bad bound discards both, since a NaN or infinity would spread into the velocity and
        // from there into the position.
        if (!std::isfinite(m_Min) || !std::isfinite(m_Max))
            m_Min = m_Max = 0.0f;
    }
}

void RandomSpeed::InitParticle(Particle& p, std::vector<Particle>& /*particles*/, Behavior* /*emitter*/)
{
    float x = static_cast<float>(ZUB::RandomRange(-50, 50));
    float y = static_cast<float>(ZUB::RandomRange(-50, 50));
    float z = static_cast<float>(ZUB::RandomRange(-50, 50));
    // Three zeros have no direction, and the inverse square root below would divide by zero.
    if (x == 0.0f && y == 0.0f && z == 0.0f)
        x = 1.0f;
    // Blends linearly between the bounds: 2 and 6 with a draw of 0.25 give 3. Swapped bounds cover
    // the same range.
    const float speed = m_Min + (m_Max - m_Min) * RandU01();
    // Brings the draw to about unit length, so only speed sets the magnitude: (30, 40, 0) times
    // 1/50 is (0.6, 0.8, 0).
    const float inv = FastInvSqrt(x * x + y * y + z * z);
    p.vel = p.vel + Vec3{x, y, z} * (inv * speed);
}

void GravityWell::ReadXml(ZUB::IXmlElement* e)
{
    Behavior::ReadXml(e);
    const Names& n = N();
    const ZUB::InternedStr id = e->GetNameID();
    if (id == n.pos)
        m_Center = m_WorldCenter = ReadVec(e);
    else if (id == n.initialVelocity)
        m_InitialVelocity = ReadFloat(e);
    else if (id == n.acceleration)
        m_Acceleration = ReadFloat(e);
    else if (id == n.maxVelocity)
        m_MaxVelocity = ReadFloat(e);
}

void GravityWell::SetEmitterMatrix(const Mat4& transform, const Mat4& /*view*/)
{
    m_WorldCenter = transform.TransformPoint(m_Center);
}

void GravityWell::InitParticle(Particle& p, std::vector<Particle>& /*particles*/, Behavior* /*emitter*/)
{
    // The velocity is replaced here, not added to as in Gravity, so what earlier behaviours gave
    // the particle is dropped. Zero leaves it untouched.
    if (m_InitialVelocity != 0.0f)
        p.vel = Normalize((p.global ? m_WorldCenter : m_Center) - p.pos) * m_InitialVelocity;
}

void GravityWell::UpdateParticle(Particle& p, RenderObj& inst)
{
    // The direction is found anew each step. A particle that has shot past the centre has a
    // negative speed along it, so it is pulled back.
    const Vec3 d = Normalize((p.global ? m_WorldCenter : m_Center) - p.pos);
    if (m_MaxVelocity > Dot(p.vel, d))
        p.vel = p.vel + d * (m_Acceleration * inst.GetSimulStep());
}

void Friction::ReadXml(ZUB::IXmlElement* e)
{
    Behavior::ReadXml(e);
    if (e->GetNameID() == N().acceleration)
        m_Factor = ReadFloat(e);
}

// A negative factor would reverse the velocity at every step. Factors above 1 are kept and speed
// the particle up.
void Friction::PostLoad() { m_Factor = std::max(m_Factor, 0.0f); }

// Applied per step, not scaled by time, so the effect depends on the simulation rate: 0.9 leaves
// about 35% of the speed after ten steps.
void Friction::UpdateParticle(Particle& p, RenderObj& /*inst*/) { p.vel = p.vel * m_Factor; }

void Tornado::ReadXml(ZUB::IXmlElement* e)
{
    Behavior::ReadXml(e);
    const Names& n = N();
    const ZUB::InternedStr id = e->GetNameID();
    if (id == n.pos)
        m_Center = m_WorldCenter = ReadVec(e);
    else if (id == n.direction)
        m_Axis = ReadVec(e);
    else if (id == n.rpm)
        m_Rpm = ReadFloat(e);
    else if (id == n.midRpm)
        m_MidRpm = ReadFloat(e);
    else if (id == n.finalRpm)
        m_FinalRpm = ReadFloat(e);
    else if (id == n.midPos)
        m_MidPos = ReadFloat(e);
}

void Tornado::PostLoad()
{
    // The middle position is a fraction of the particle's life, compared with 0 to 1 in
    // ScaleTimes.
    m_MidPos = std::clamp(m_MidPos, 0.0f, 1.0f);
    m_Axis = Normalize(m_Axis);
}

// Precomputes one step's rotation for 21 points of a particle's life, so UpdateParticle needs no
// trigonometry. It relies on PostLoad having clamped m_MidPos and normalised the axis, and on a
// nonzero rate.
void Tornado::ScaleTimes(int32_t rate)
{
    Behavior::ScaleTimes(rate);
    for (int i = 0; i <= 20; ++i) {
        const float s = static_cast<float>(i) * 0.05f;
        float rpm;
        // Two linear ramps meet at m_MidPos; the extra tests avoid dividing by zero when it is 0
        // or 1. With speeds 60, 120 and 0 and a middle of 0.5, entry 5 (s = 0.25) gets 90 and
        // entry 15 (s = 0.75) gets 60.
        if (m_MidPos >= s && m_MidPos > 0.0f)
            rpm = m_Rpm + (m_MidRpm - m_Rpm) / m_MidPos * s;
        else if (m_MidPos < 1.0f)
            rpm = m_MidRpm + (s - m_MidPos) / (1.0f - m_MidPos) * (m_FinalRpm - m_MidRpm);
        else
            rpm = m_MidRpm;
        // Rotation about the unit axis (row-vector form).
        const float a = rpm * (1.0f / static_cast<float>(rate)) * 0.10471976f;
        // The angle covers a single step: 30 rpm at 30 steps a second is about 0.105 radians.
        const float c = std::cos(a), sn = std::sin(a), t = 1.0f - c;
        const Vec3 u = m_Axis;
        Mat4& m = m_Table[i];
        m = Mat4{};
        m.m[0][0] = t * u.x * u.x + c;
        m.m[0][1] = t * u.x * u.y + sn * u.z;
        m.m[0][2] = t * u.x * u.z - sn * u.y;
        m.m[1][0] = t * u.x * u.y - sn * u.z;
        m.m[1][1] = t * u.y * u.y + c;
        m.m[1][2] = t * u.y * u.z + sn * u.x;
        m.m[2][0] = t * u.x * u.z + sn * u.y;
        m.m[2][1] = t * u.y * u.z - sn * u.x;
        m.m[2][2] = t * u.z * u.z + c;
    }
}

void Tornado::SetEmitterMatrix(const Mat4& transform, const Mat4& /*view*/)
{
    m_WorldCenter = transform.TransformPoint(m_Center);
}

void Tornado::UpdateParticle(Particle& p, RenderObj& inst)
{
    const Vec3 c = p.global ? m_WorldCenter : m_Center;
    const Vec3 rel = p.pos - c;
    // Picks the table entry by age: 450 of 1000 gives 9. The product is 64-bit so a large age
    // cannot overflow, the clamp holds ages outside the lifetime, and a zero lifetime uses entry
    // 0.
    int32_t k = p.lifetime == 0 ? 0 : std::clamp(static_cast<int32_t>(int64_t(p.age) * 20 / p.lifetime), 0, 20);
    const float step = inst.GetSimulStep();
    const float a = Dot(p.vel, m_Axis);
    // Rotating about the axis adds no travel along it, so the particle's own axial speed is added
    // separately.
    const Vec3 target = m_Table[k].Rotate(rel) + m_Axis * (a * step);
    // Where the current velocity would take the particle, relative to the centre. The gap to the
    // target, divided by the step time, is the velocity correction that makes the next move land
    // on the target.
    const Vec3 ahead = p.pos + p.vel * step - c;
    p.vel = p.vel + (target - ahead) * static_cast<float>(inst.GetSimulFps());
}

void RandomSpeedSpray::ReadXml(ZUB::IXmlElement* e)
{
    Behavior::ReadXml(e);
    const Names& n = N();
    const ZUB::InternedStr id = e->GetNameID();
    if (id == n.direction)
        m_Dir = ReadVec(e);
    else if (id == n.sprayAngle)
        m_SprayAngle = ReadFloat(e);
    else if (id == n.velocity) {
        m_Min = e->GetAttributeFloat(n.min);
        m_Max = e->GetAttributeFloat(n.max);
        if (!std::isfinite(m_Min) || !std::isfinite(m_Max))
            m_Min = m_Max = 0.0f;
    }
}

void RandomSpeedSpray::PostLoad()
{
    // A direction shorter than 0.1 is too small to normalise reliably, so up is used.
    if (Dot(m_Dir, m_Dir) < 0.01f)
        m_Dir = {0.0f, 0.0f, 1.0f};
    m_Dir = Normalize(m_Dir);
    // The helper axis must not be parallel to the direction, or the cross product would vanish; Y
    // replaces X when the direction lies close to X.
    const Vec3 aux = std::fabs(std::fabs(m_Dir.x) - 1.0f) < 0.01f ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
    m_U = Normalize(Cross(m_Dir, aux));
    m_V = Normalize(Cross(m_Dir, m_U));
    m_SprayAngle = std::clamp(m_SprayAngle, 0.0f, 180.0f);
    // Half the angle goes to each side: 90 degrees gives tan 45 = 1, so a full offset along m_U
    // tilts the unit direction by 45 degrees.
    const float t = std::tan(m_SprayAngle * 0.5f * 3.14159265f / 180.0f);
    m_U = m_U * t;
    m_V = m_V * t;
    m_WorldDir = m_Dir;
    m_WorldU = m_U;
    m_WorldV = m_V;
}

void RandomSpeedSpray::SetEmitterMatrix(const Mat4& transform, const Mat4& /*view*/)
{
    // Not normalised here: InitParticle normalises the sum, so a uniform scale in the matrix
    // cancels out.
    m_WorldDir = transform.Rotate(m_Dir);
    m_WorldU = transform.Rotate(m_U);
    m_WorldV = transform.Rotate(m_V);
}

void RandomSpeedSpray::InitParticle(Particle& p, std::vector<Particle>& /*particles*/, Behavior* /*emitter*/)
{
    // Independent draws along the two side vectors fill a square cross-section, not a round one,
    // so corner directions tilt further than half the spray angle.
    const float a = RandU11();
    const float b = RandU11();
    const bool w = p.global != 0;
    const Vec3 d = Normalize((w ? m_WorldDir : m_Dir) + (w ? m_WorldU : m_U) * b + (w ? m_WorldV : m_V) * a);
    const float speed = m_Min + (m_Max - m_Min) * RandU01();
    p.vel = p.vel + d * speed;
}

void Wind::ReadXml(ZUB::IXmlElement* e)
{
    Behavior::ReadXml(e);
    if (e->GetNameID() == N().acceleration)
        m_Strength = ReadFloat(e);
}

void Wind::PostLoad()
{
    m_Strength = std::clamp(m_Strength, 0.0f, 1.0f);
    m_Wind = {};
}

Vec3 WindGust(float x, float y, int32_t t)
{
    // Each weight set adds up to 1 (11/11 and 13/13), so A and B stay within 0 to 1 and each gust
    // component within plus or minus 0.1.
    static const struct Weights {
        float a[3], b[2];
        Weights() : a{5.0f / 11, 4.0f / 11, 2.0f / 11}, b{5.0f / 13, 8.0f / 13} {}
    } w;
    static const float fa[3] = {1, 4, 7}, fb[2] = {3, 4};
    // Using floor keeps the result in 0 to 1 for negative input too: -0.25 becomes 0.75.
    auto frac = [](float u) { return u - std::floor(u); };
    auto A = [&](float u) {
        float s = 0.0f;
        for (int i = 0; i < 3; ++i)
            s += std::max(0.0f, std::sin(fa[i] * u) * w.a[i]);
        return s;
    };
    auto B = [&](float u) {
        float s = 0.0f;
        for (int i = 0; i < 2; ++i)
            s += std::max(0.0f, std::sin(fb[i] * u) * w.b[i]);
        return s;
    };
    // The fraction wraps whenever T grows by 20, so the pattern repeats every 20000 clock units,
    // and every 409.6 units of position.
    const float X = x / 1024.0f, Y = y / 1024.0f, T = static_cast<float>(t) * 0.001f;
    // The two terms run in opposite directions along the axis, and their difference lets the gust
    // change sign.
    return {(A(frac((X * 50 + T) * 0.05f)) - B(frac(((1 - X) * 50 + T) * 0.05f))) * 0.1f,
            (A(frac((Y * 50 + T) * 0.05f)) - B(frac(((1 - Y) * 50 + T) * 0.05f))) * 0.1f, 0.0f};
}

void Wind::SetEmitterMatrix(const Mat4& transform, const Mat4& /*view*/)
{
    // Sampled once at the emitter's position (the matrix's translation row), so all its particles
    // share one gust.
    m_Wind = WindGust(transform.m[3][0], transform.m[3][1], g_FrameClock) * m_Strength;
}

void Wind::UpdateParticle(Particle& p, RenderObj& /*inst*/)
{
    // Added at each step without the step time, so the push builds up with the number of steps.
    // Local particles are not affected.
    if (p.global)
        p.vel = p.vel + m_Wind;
}

void RegisterForceBehaviors()
{
    RegisterBehavior("gravity", [] { return static_cast<Behavior*>(new Gravity); });
    RegisterBehavior("random-speed", [] { return static_cast<Behavior*>(new RandomSpeed); });
    RegisterBehavior("gravity-well", [] { return static_cast<Behavior*>(new GravityWell); });
    RegisterBehavior("friction", [] { return static_cast<Behavior*>(new Friction); });
    RegisterBehavior("tornado", [] { return static_cast<Behavior*>(new Tornado); });
    RegisterBehavior("random-speed-spray", [] { return static_cast<Behavior*>(new RandomSpeedSpray); });
    RegisterBehavior("wind", [] { return static_cast<Behavior*>(new Wind); });
}

} // namespace ZAD::Particles
