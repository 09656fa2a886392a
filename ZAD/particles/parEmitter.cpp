// The emitter and rename.
//
// The emitter spreads its whole particles per second evenly over the
// frames of each second and carries the fraction over in an accumulator;
// its rate follows the manager's density (for dense emitters), the camera
// distance (level of detail) and, for rain, the rain intensity.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/particles/parBehaviors.h"
#include "ZAD/particles/parManager.h"
#include "ZUB/core/crXml.h"

namespace ZAD::Particles {

namespace {
// Interpolates with r as a 20-bit fraction, where 0x100000 stands for 1: from 100 to 200 with r =
// 0x80000 gives 150. The product is formed in 64 bits because a long lifetime times r does not fit
// in 32.
int32_t Lerp20(int32_t lo, int32_t hi, int32_t r) { return lo + static_cast<int32_t>(int64_t(hi - lo) * r / 0x100000); }
} // namespace

PlainEmitter::PlainEmitter() { m_Settings.simulFps = std::clamp<int32_t>(g_DefaultParticleSimulFps.m_nValue, 1, 1000); }

// Takes over all settings from another emitter while this one keeps running. The fields describing
// the present run are saved before the assignment overwrites them and put back after it, so a new
// field of that kind must be added to both halves.
void PlainEmitter::AssignSettings(const PlainEmitter& o)
{
    const int32_t nLive = m_LiveCount;
    const float fLod = m_AppliedLod, fLodMod = m_AppliedLodModifier, fTarget = m_LodTarget;
    const Mat4 last = m_LastTransform;
    const Vec3 world = m_WorldPos, depth = m_DepthDir;
    *this = o;
    m_LiveCount = nLive;
    m_AppliedLod = fLod;
    m_AppliedLodModifier = fLodMod;
    m_LodTarget = fTarget;
    m_LastTransform = last;
    m_WorldPos = world;
    m_DepthDir = depth;
}

void PlainEmitter::ReadXml(ZUB::IXmlElement* e)
{
    Behavior::ReadXml(e);
    const Names& n = N();
    const ZUB::InternedStr id = e->GetNameID();
    // A bound that is not finite becomes 0, separately for each end, so NaN cannot reach the
    // interpolation in Emit.
    auto minMax = [&](float& lo, float& hi) {
        lo = e->GetAttributeFloat(n.min);
        hi = e->GetAttributeFloat(n.max);
        if (!std::isfinite(lo))
            lo = 0.0f;
        if (!std::isfinite(hi))
            hi = 0.0f;
    };
    if (id == n.enabled)
        m_bEnabled = ReadInt(e) == 1;
    else if (id == n.maxLiveCount)
        m_MaxLiveCount = ReadInt(e);
    else if (id == n.partsPerSec)
        m_PartsPerSec = ReadFloat(e);
    else if (id == n.lifetime) {
        float lo, hi;
        minMax(lo, hi);
        // Seconds to ms, -1 kept; the limit keeps frames within 32 bits.
        auto ms = [](float s) { return s == -1.0f ? -1 : static_cast<int32_t>(std::clamp(s, -1.0f, 1.0e6f) * 1000.0f); };
        m_LifeMin = ms(lo);
        m_LifeMax = ms(hi);
    } else if (id == n.pos)
        m_Pos = ReadVec(e);
    else if (id == n.size)
        minMax(m_SizeMin, m_SizeMax);
    else if (id == n.alpha) {
        m_AlphaMin = e->GetAttributeInt(n.min);
        m_AlphaMax = e->GetAttributeInt(n.max);
    } else if (id == n.startAngle)
        minMax(m_AngleMin, m_AngleMax);
    else if (id == n.texture)
        m_Settings.texture = e->GetAttributeString(n.value);
    else if (id == n.normalmap)
        m_Settings.normalMap = e->GetAttributeString(n.value);
    else if (id == n.shader) {
        // The position in this list is the blend mode value that gets stored, so the order must
        // not change. An unknown name leaves the mode as it was.
        static const char* const kNames[] = {"blend", "add", "blend-and-add", "overlay"};
        if (const char* sz = e->GetAttribute(n.value))
            for (int i = 0; i < 4; ++i)
                if (std::strcmp(sz, kNames[i]) == 0)
                    m_Settings.blendMode = i;
    } else if (id == n.texFramesX)
        m_Settings.framesAcross = ReadInt(e);
    else if (id == n.texFramesY)
        m_Settings.framesDown = ReadInt(e);
    else if (id == n.global)
        m_Settings.global = ReadInt(e) == 1;
    else if (id == n.drawOrder)
        m_Settings.drawOrder = ReadInt(e);
    else if (id == n.lodModifier)
        m_LodModifier = ReadFloat(e);
    else if (id == n.viewDependentOpacity)
        m_Settings.viewDependentOpacity = ReadInt(e) == 1;
    else if (id == n.simulFps)
        m_Settings.simulFps = ReadInt(e);
    else if (id == n.depthWrite)
        m_Settings.depthWrite = ReadInt(e) == 1;
    else if (id == n.alphaTestValue)
        m_Settings.alphaTest = ReadInt(e);
    else if (id == n.softness)
        m_Settings.softness = ReadInt(e);
}

void PlainEmitter::PostLoad()
{
    // A rate of 0 frames per second would divide every step; a huge one
    // would step without end.
    m_Settings.simulFps = std::clamp(m_Settings.simulFps, 1, 1000);
    // The frame rate and particle rate have to be limited before UpdateRate, which divides by the
    // first and multiplies by the second.
    m_PartsPerSec = std::clamp(m_PartsPerSec, 0.0f, kMaxRate);
    UpdateRate();
    m_MaxLiveCount = std::clamp(m_MaxLiveCount, 0, kMaxLiveLimit);
    // The -1 kept by ReadXml ends up as 0 here, the value that stands for an endless life.
    m_LifeMin = std::max(m_LifeMin, 0);
    m_LifeMax = std::max(m_LifeMax, 0);
    m_SizeMin = std::max(m_SizeMin, 0.0f);
    m_SizeMax = std::max(m_SizeMax, 0.0f);
    m_LodModifier = std::clamp(m_LodModifier, 0.0f, 1.0f);
    m_AlphaMin = std::clamp(m_AlphaMin, 0, 255);
    m_AlphaMax = std::clamp(m_AlphaMax, 0, 255);
    m_WorldPos = m_Pos;
    m_Settings.drawOrder = std::clamp(m_Settings.drawOrder, 0, 10);
}

// Turns lifetimes from milliseconds into frames: 2500 ms at a rate of 30 becomes 75. The product
// needs 64 bits for long lives.
void PlainEmitter::ScaleTimes(int32_t rate)
{
    Behavior::ScaleTimes(rate);
    m_LifeMin = static_cast<int32_t>(int64_t(m_LifeMin) * rate / 1000);
    m_LifeMax = static_cast<int32_t>(int64_t(m_LifeMax) * rate / 1000);
}

// Converts the longest life from frames back to milliseconds, 75 frames at 30 per second giving
// 2500, so it expects ScaleTimes to have run. An endless life has no such length and gets a fixed
// 3000.
int32_t PlainEmitter::GetPresimTime() const
{
    return m_LifeMax == 0 ? 3000 : static_cast<int32_t>(int64_t(m_LifeMax) * 1000 / m_Settings.simulFps);
}

void PlainEmitter::SetEmitterMatrix(const Mat4& transform, const Mat4& view)
{
    m_LastTransform = transform;
    m_WorldPos = transform.TransformPoint(m_Pos);
    // Global particles already hold world positions, so the view alone takes them to view space;
    // local ones need the emitter's transform first. The third column of the result is the
    // direction along which view depth grows.
    const Mat4 tv = m_Settings.global ? view : transform * view;
    m_DepthDir = {tv.m[0][2], tv.m[1][2], tv.m[2][2]};
    Vec3 cam;
    float* c = &cam.x;
    // Recovers the camera position by undoing the view's translation with its transposed rotation,
    // which holds for a view without scaling.
    for (int i = 0; i < 3; ++i)
        c[i] = -(view.m[i][0] * view.m[3][0] + view.m[i][1] * view.m[3][1] + view.m[i][2] * view.m[3][2]);
    const Vec3 d3 = cam - m_WorldPos;
    const float d = std::sqrt(Dot(d3, d3));
    const float nearD = g_DistanceModifier.m_fValue * g_ParticleMinLODDistance.m_fValue * 0.01f;
    const float farD = g_ParticleMaxLODDistance.m_fValue * g_DistanceModifier.m_fValue * 0.01f;
    // Equal distances would give 0/0: the step is then sharp at near.
    const float span = farD - nearD;
    // Maps the distance to a level of detail that falls from 1 at near to 0 at far. With near 10
    // and far 50, a distance of 20 gives t = 0.25 and a target of 0.75. This is only a target;
    // UpdateRate decides when to adopt it.
    const float t = span > 1e-6f ? (d - nearD) / span : (d < nearD ? -1.0f : 1.0f);
    m_LodTarget = t < 0.0f ? 1.0f : 1.0f - std::min(t, 1.0f);
}

void PlainEmitter::UpdateRate()
{
    const int32_t fps = m_Settings.simulFps;
    const int32_t density = GetEffectiveDensity();
    if (density != m_DensitySeen) {
        m_DensitySeen = density;
        float rate = m_PartsPerSec;
        // Life in frames times rate over frames per second estimates how many particles are alive
        // at once. Density thins out only emitters expecting more than 12, and not below about
        // that number. At 30 fps, 60 frames of life and 100 per second, 200 are expected: density
        // 50 gives 50 per second, with a floor of 6.
        if (m_LifeMax != 0 && static_cast<double>(m_LifeMax) * m_PartsPerSec / fps > 12.0) {
            rate = density * m_PartsPerSec * 0.01f;
            rate = std::max(rate, static_cast<float>(static_cast<int64_t>(fps) * 12 / m_LifeMax));
        }
        m_EffectiveRate = rate;
        // A negative applied level means none has been adopted yet, so the rate is left alone.
        if (m_AppliedLod >= 0.0f)
            rate *= m_AppliedLod;
        m_WholePerSec = static_cast<int32_t>(std::floor(rate));
        m_Fraction = m_Accumulator = rate - static_cast<float>(m_WholePerSec);
    }
    const float diff = m_AppliedLod - m_LodTarget;
    // Small changes of distance are ignored so the rate and accumulator are not reset all the
    // time: going from 0.75 to 0.7 does nothing. A target of 0 is taken even for a small step, so
    // the reduction is complete at far range.
    if (diff > 0.1f || diff < -0.1f || (diff != 0.0f && m_LodTarget == 0.0f) ||
        m_AppliedLodModifier != m_LodModifier) {
        // The modifier sets how strongly distance counts. A target of 0.25 with modifier 0.5
        // leaves 1 - 0.75 * 0.5 = 0.625 of the rate, and modifier 0 keeps it whole.
        const float rate = (1.0f - (1.0f - m_LodTarget) * m_LodModifier) * m_EffectiveRate;
        m_AppliedLod = m_LodTarget;
        m_AppliedLodModifier = m_LodModifier;
        m_WholePerSec = static_cast<int32_t>(std::floor(rate));
        m_Fraction = m_Accumulator = rate - static_cast<float>(m_WholePerSec);
    }
}

// Changes the accumulator as it goes, so it should be called once per simulated frame, with frames
// in sequence.
int32_t PlainEmitter::CountToEmit(int32_t f)
{
    UpdateRate();
    const int32_t fps = m_Settings.simulFps;
    // The second modulo keeps the frame within the second non-negative even for negative frames:
    // -1 at 30 fps becomes 29.
    const int32_t r = ((f % fps) + fps) % fps;
    int64_t n = m_WholePerSec;
    // The fraction is added at the first frame of each second. Once the sum reaches 1, the
    // remaining frames count with one more particle, and the next first frame takes the 1 back. A
    // fraction of 0.25 raises the count in one second out of four.
    if (m_Accumulator >= 1.0f) {
        if (r == 0)
            m_Accumulator -= 1.0f;
        else
            ++n;
    }
    if (r == 0)
        m_Accumulator += m_Fraction;
    // Subtracting two rounded-down running totals spreads n without drift: 7 particles over 4
    // frames come out as 1, 2, 2 and 2.
    int64_t k = ((r + 1) * n) / fps - (r * n) / fps;
    // Only the room left below the limit is filled. If more are alive than allowed, this goes
    // negative, which the final max turns into 0.
    if (m_LiveCount + k >= m_MaxLiveCount)
        k = m_MaxLiveCount - m_LiveCount;
    if (m_pOwner && m_pOwner->IsRain())
        k = static_cast<int64_t>(static_cast<float>(k) * g_RainIntensity);
    return static_cast<int32_t>(std::max<int64_t>(k, 0));
}

void PlainEmitter::Emit(std::vector<Particle>& particles, int32_t frame)
{
    if (!m_bEnabled)
        return;
    const int32_t k = CountToEmit(frame);
    if (k == 0)
        return;
    const size_t first = particles.size();
    // The vector grows once, before the loop. The loop holds a reference into it, so nothing
    // called from there may resize it.
    particles.resize(first + k, Particle{});
    const bool bRain = m_pOwner && m_pOwner->IsRain();
    Vec3 delta;
    if (m_pOwner)
        m_pOwner->GetMoveDelta(delta);
    for (size_t i = first; i < particles.size(); ++i) {
        Particle& p = particles[i];
        p.emitterIndex = static_cast<int8_t>(m_Index);
        p.drawGroup = static_cast<int8_t>(m_DrawGroup);
        p.birthFrame = frame;
        p.bins = m_Bins;
        p.lifetime = Lerp20(m_LifeMin, m_LifeMax, Rand20());
        p.frameColumn = p.frameRow = 0;
        p.global = m_Settings.global ? 1 : 0;
        p.pos = m_Settings.global ? m_WorldPos : m_Pos;
        p.facing = {0.0f, 0.0f, 1.0f};
        p.width = p.height = m_SizeMin + (m_SizeMax - m_SizeMin) * static_cast<float>(Rand20()) * (1.0f / 1048576.0f);
        // Starts out white with a random alpha in the top byte. The limits of 0 to 255 set in
        // PostLoad keep the shift from overflowing.
        p.color = (static_cast<uint32_t>(Lerp20(m_AlphaMin, m_AlphaMax, Rand20())) << 24) | 0xFFFFFFu;
        p.baseColor = p.color;
        p.angle = m_AngleMin + (m_AngleMax - m_AngleMin) * static_cast<float>(Rand20()) * (1.0f / 1048576.0f);
        if (bRain)
            p.angle = static_cast<float>(g_RainAngle);
        p.vel = {};
        p.angularSpeed = 0.0f;
        // The behaviours run after the defaults are filled in, because displacers add to the
        // position and Emanate merges into the existing colour.
        if (m_pOwner)
            m_pOwner->InitParticle(p);
        // Spreads births at random along the owner's movement so a fast system leaves no clumps.
        // It comes after the behaviours because some of them replace the position outright. Local
        // particles move with the system and need no such shift.
        if (p.global)
            p.pos = p.pos + delta * (static_cast<float>(Rand20()) * (1.0f / 1048576.0f));
    }
    // CountToEmit measures the free room from this count, so it has to go down again as particles
    // die.
    m_LiveCount += k;
}

void Rename::ReadXml(ZUB::IXmlElement* e)
{
    Behavior::ReadXml(e);
    const Names& n = N();
    const ZUB::InternedStr id = e->GetNameID();
    if (id == n.lifetime)
        m_LifeFraction = ReadFloat(e);
    else if (id == n.removeBins)
        m_RemoveBins = ParseBins(e->GetAttribute(n.value));
    else if (id == n.addBins)
        m_AddBins = ParseBins(e->GetAttribute(n.value));
    else if (id == n.resetNewFlag)
        m_ResetAge = ReadInt(e);
}

void Rename::PostLoad() { m_LifeFraction = std::clamp(m_LifeFraction, 0.0f, 1.0f); }

void Rename::UpdateParticle(Particle& p, RenderObj& inst)
{
    const float x = static_cast<float>(p.lifetime) * m_LifeFraction;
    // True only on the step where the age first reaches the threshold, provided age rises by one
    // each time. A lifetime of 60 and a fraction of 0.5 give 30: age 30 passes, while 31 fails
    // because 30 is not above 30.
    if (static_cast<float>(p.age) >= x && x > static_cast<float>(p.age - 1)) {
        // Bins are removed before others are added, so one named in both lists ends up set.
        p.bins = (p.bins & ~m_RemoveBins) | m_AddBins;
        if (m_ResetAge)
            p.age = 0;
        // Initialization is run again only after the bins and age have changed, so it sees the
        // particle in its new state.
        inst.InitParticle(p);
    }
}

void RegisterEmitterBehaviors()
{
    RegisterBehavior("emitter", [] { return static_cast<Behavior*>(new PlainEmitter); });
    RegisterBehavior("rename", [] { return static_cast<Behavior*>(new Rename); });
}

} // namespace ZAD::Particles
