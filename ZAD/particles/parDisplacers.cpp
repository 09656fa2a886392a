// Displacer behaviours: where a particle is born (circle, regular circle,
// sphere, line, poly-line, at another particle) and how it keeps to the
// ground, the water or walkable surfaces, or slides down slopes.
//
// Height and normal queries read ZAD::Particles::g_pTerrain; with none
// bound the ground is flat at height 0. A poly-line drops zero-length
// segments, which would otherwise divide by a zero length.
#include <algorithm>
#include <cmath>

#include "ZAD/particles/parBehaviors.h"
#include "ZAD/particles/parRenderObj.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/world/geTerrain.h"
#include "ZOK/world/geWalkable.h"
#include "ZUB/core/crRandom.h"
#include "ZUB/core/crXml.h"

namespace ZAD::Particles {

namespace {

// The shape displacers add their offset to the place the emitter gave the
// particle. A global particle is born at the emitter's world position
// already, so its offset is turned and scaled into the world but not moved
// (moving it too would put global particles at twice the system's place).
Vec3 WorldOffsetOf(const Mat4& transform, const Vec3& local) { return transform.Rotate(local); }

float WorldScaleOf(const Mat4& t)
{
    const float l = t.m[0][0] * t.m[0][0] + t.m[0][1] * t.m[0][1] + t.m[0][2] * t.m[0][2];
    return l > 0.0f ? FastInvSqrt(l) : 0.0f;
}

// Handles one element per call, so the fields can arrive in any order. The world centre starts as
// a copy of the local one, so it holds the authored position until SetEmitterMatrix replaces it.
void ReadRadii(ZUB::IXmlElement* e, Vec3& center, Vec3& worldCenter, float* pRadius, float& inner)
{
    const Names& n = N();
    const ZUB::InternedStr id = e->GetNameID();
    if (id == n.pos)
        center = worldCenter = ReadVec(e);
    else if (pRadius && id == n.radius)
        *pRadius = ReadFloat(e);
    else if (id == n.radiusInner)
        inner = ReadFloat(e);
}

// Swapping comes before clamping, so the result satisfies 0 <= inner <= outer: 5 and 2 become 2
// and 5, while -1 and 3 become 0 and 3. The InitParticle methods interpolate between the two and
// rely on that order.
void OrderRadii(float& inner, float& outer)
{
    if (inner > outer)
        std::swap(inner, outer);
    inner = std::max(inner, 0.0f);
    outer = std::max(outer, 0.0f);
}

// Converts to hundredths of a unit, the scale the terrain queries take. The added 0.1 stops
// truncation from losing a step when a positive product lands just short of a whole number:
// 122.99999 gives 123, not 122. The clamp keeps large finite values inside the int32 range, where
// the cast would otherwise be undefined.
int32_t WorldCoord(float f) { return static_cast<int32_t>(std::clamp(f * 100.0f + 0.1f, -2.0e9f, 2.0e9f)); }

} // namespace

void DisplacerCircle::ReadXml(ZUB::IXmlElement* e)
{
    Behavior::ReadXml(e);
    ReadRadii(e, m_Center, m_WorldCenter, &m_Radius, m_RadiusInner);
    if (e->GetNameID() == N().normal)
        m_Normal = ReadVec(e);
}

// Builds two unit vectors, U and V, that are perpendicular to the normal and to each other, so
// InitParticle can mix them into any direction in the circle's plane. With the normal (0, 0, 1)
// they lie along the Y and X axes.
void DisplacerCircle::PostLoad()
{
    // A zero vector has no direction to normalize, so it is replaced by straight up first.
    if (m_Normal.x == 0.0f && m_Normal.y == 0.0f && m_Normal.z == 0.0f)
        m_Normal = {0.0f, 0.0f, 1.0f};
    m_Normal = Normalize(m_Normal);
    // The helper axis must not be parallel to the normal, or the cross product vanishes and U has
    // no direction. X is used unless the normal itself lies within 0.01 of the X axis, in which
    // case Y takes over.
    const Vec3 aux = std::fabs(std::fabs(m_Normal.x) - 1.0f) < 0.01f ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
    m_U = Normalize(Cross(m_Normal, aux));
    m_V = Normalize(Cross(m_Normal, m_U));
    OrderRadii(m_RadiusInner, m_Radius);
}

void DisplacerCircle::SetEmitterMatrix(const Mat4& transform, const Mat4& /*view*/)
{
    m_WorldCenter = WorldOffsetOf(transform, m_Center);
    m_WorldScale = WorldScaleOf(transform);
}

// Picks a direction in the U/V plane and a distance between the two radii. The distance is
// interpolated linearly, not by area, so with an even random source the particles lie denser
// towards the inner edge.
void DisplacerCircle::InitParticle(Particle& p, std::vector<Particle>& /*particles*/, Behavior* /*emitter*/)
{
    float a = RandU11();
    const float b = RandU11();
    // Both factors at zero would leave no direction to normalize, so one is nudged; any non-zero
    // value would do.
    if (a == 0.0f && b == 0.0f)
        a = 0.2f;
    const Vec3 d = Normalize(m_U * a + m_V * b);
    float r = RandU01() * (m_Radius - m_RadiusInner) + m_RadiusInner;
    if (p.global)
        r *= m_WorldScale;
    // The offset is added to the position already in the particle, so the emitter must have set
    // that first, and several shape displacers on one particle add up.
    p.pos = p.pos + (p.global ? m_WorldCenter : m_Center) + d * r;
}

void DisplacerCircleRegular::ReadXml(ZUB::IXmlElement* e)
{
    Behavior::ReadXml(e);
    // This shape has a single radius, and it is read from the inner radius element. The null
    // pointer makes ReadRadii ignore the outer one.
    ReadRadii(e, m_Center, m_WorldCenter, nullptr, m_Radius);
    if (e->GetNameID() == N().segments)
        m_Segments = ReadInt(e);
}

void DisplacerCircleRegular::PostLoad()
{
    // Zero segments stays a legal value and turns InitParticle into a no-op; negative counts are
    // folded into it.
    m_Segments = std::clamp(m_Segments, 0, 1 << 16);
    m_Next = 0;
}

void DisplacerCircleRegular::SetEmitterMatrix(const Mat4& transform, const Mat4& /*view*/)
{
    m_WorldCenter = WorldOffsetOf(transform, m_Center);
    m_WorldScale = WorldScaleOf(transform);
}

// Hands out evenly spaced slots in turn instead of random ones. With 4 segments successive
// particles land at 0, 90, 180 and 270 degrees, then start over. The counter belongs to the
// behaviour, not the particle, so it carries on from one emission to the next.
void DisplacerCircleRegular::InitParticle(Particle& p, std::vector<Particle>& /*particles*/, Behavior* /*emitter*/)
{
    if (m_Segments <= 0)
        return;
    const int32_t i = m_Next;
    m_Next = (i + 1) % m_Segments;
    const float angle = static_cast<float>(i) * 6.28318531f / static_cast<float>(m_Segments);
    const float r = p.global ? m_Radius * m_WorldScale : m_Radius;
    p.pos = p.pos + (p.global ? m_WorldCenter : m_Center) + Vec3{r * std::cos(angle), r * std::sin(angle), 0.0f};
}

void DisplacerSphere::ReadXml(ZUB::IXmlElement* e)
{
    Behavior::ReadXml(e);
    ReadRadii(e, m_Center, m_WorldCenter, &m_Radius, m_RadiusInner);
}

void DisplacerSphere::PostLoad() { OrderRadii(m_RadiusInner, m_Radius); }

void DisplacerSphere::SetEmitterMatrix(const Mat4& transform, const Mat4& /*view*/)
{
    m_WorldCenter = WorldOffsetOf(transform, m_Center);
    m_WorldScale = WorldScaleOf(transform);
}

// Same scheme as DisplacerCircle::InitParticle but with a free direction in space, so no plane
// vectors are needed. The all-zero draw is replaced by the X axis because it cannot be normalized.
void DisplacerSphere::InitParticle(Particle& p, std::vector<Particle>& /*particles*/, Behavior* /*emitter*/)
{
    float x = RandU11();
    const float y = RandU11();
    const float z = RandU11();
    if (x == 0.0f && y == 0.0f && z == 0.0f)
        x = 1.0f;
    const Vec3 d = Normalize({x, y, z});
    float r = RandU01() * (m_Radius - m_RadiusInner) + m_RadiusInner;
    if (p.global)
        r *= m_WorldScale;
    p.pos = p.pos + (p.global ? m_WorldCenter : m_Center) + d * r;
}

void DisplacerLine::ReadXml(ZUB::IXmlElement* e)
{
    Behavior::ReadXml(e);
    const ZUB::InternedStr id = e->GetNameID();
    if (id == N().pos1)
        m_P1 = m_WorldP1 = ReadVec(e);
    else if (id == N().pos2)
        m_P2 = m_WorldP2 = ReadVec(e);
}

void DisplacerLine::SetEmitterMatrix(const Mat4& transform, const Mat4& /*view*/)
{
    m_WorldP1 = WorldOffsetOf(transform, m_P1);
    m_WorldP2 = WorldOffsetOf(transform, m_P2);
}

// Local particles use the authored end points and global ones the copies turned by
// SetEmitterMatrix. The chosen point is again an offset from the emitter's place, not a position
// of its own.
void DisplacerLine::InitParticle(Particle& p, std::vector<Particle>& /*particles*/, Behavior* /*emitter*/)
{
    const float t = RandU01();
    const Vec3 a = p.global ? m_WorldP1 : m_P1, b = p.global ? m_WorldP2 : m_P2;
    p.pos = p.pos + a + (b - a) * t;
}

// Stores with each point the path length from the start up to it. Points (0,0,0), (3,4,0),
// (3,4,0), (3,4,12) are kept as three points with lengths 0, 5 and 17, the repeated one being
// dropped.
void DisplacerPolyLine::SetPoints(const std::vector<Vec3>& points)
{
    m_Points.clear();
    for (const Vec3& v : points) {
        float length = 0.0f;
        if (!m_Points.empty()) {
            const Vec3 d = v - m_Points.back().local;
            const float seg = std::sqrt(Dot(d, d));
            // Written as a negated comparison so that a NaN length is skipped along with a zero
            // one.
            if (!(seg > 0.0f))
                continue;
            length = m_Points.back().length + seg;
        }
        m_Points.push_back({v, v, length});
    }
}

void DisplacerPolyLine::SetEmitterMatrix(const Mat4& transform, const Mat4& /*view*/)
{
    // The points are fetched from the source object on first use, and again on later calls as long
    // as none were found. Once some exist, they are no longer reloaded here.
    if (m_Points.empty() && m_pSource) {
        std::vector<ZUB::Point> list;
        m_pSource->GetLuaMemberPointList("polyline", list);
        std::vector<Vec3> points;
        // Object points are in hundredths of a unit, hence the division; a point without its own Z
        // is put at 0.
        for (const ZUB::Point& pt : list)
            points.push_back({pt.x / 100.0f, pt.y / 100.0f, pt.HasZ() ? pt.z / 100.0f : 0.0f});
        SetPoints(points);
    }
    // Here the full transform is applied, translation included, because InitParticle overwrites
    // the particle's position instead of adding to it.
    for (Point& pt : m_Points)
        pt.world = transform.TransformPoint(pt.local);
}

void DisplacerPolyLine::InitParticle(Particle& p, std::vector<Particle>& /*particles*/, Behavior* /*emitter*/)
{
    // With no line to be born on, the particle is put at the end of its life at once. The lifetime
    // is set as well because 0 would mean endless.
    if (m_Points.empty()) {
        p.lifetime = 1;
        p.age = 1;
        return;
    }
    auto at = [&](size_t i) { return p.global ? m_Points[i].world : m_Points[i].local; };
    if (m_Points.size() == 1) {
        p.pos = at(0);
        return;
    }
    // Picks a distance along the whole line, so long segments receive proportionally more
    // particles. With lengths 0, 5 and 17, a distance of 8 falls in the second segment at (8 - 5)
    // / (17 - 5) = 0.25 of its way.
    const float s = RandU01() * m_Points.back().length;
    size_t i = 1;
    // The size test comes first and stops at the last segment, so rounding in the drawn distance
    // cannot push the index past the end.
    while (i + 1 < m_Points.size() && s > m_Points[i].length)
        ++i;
    const float l0 = m_Points[i - 1].length, l1 = m_Points[i].length;
    p.pos = at(i - 1) + (at(i) - at(i - 1)) * ((s - l0) / (l1 - l0));
}

void Emanate::ReadXml(ZUB::IXmlElement* e)
{
    Behavior::ReadXml(e);
    const Names& n = N();
    const ZUB::InternedStr id = e->GetNameID();
    if (id == n.targetBins)
        m_TargetBins = ParseBins(e->GetAttribute(n.value));
    else if (id == n.copyPos)
        m_Pos = ReadInt(e) == 1;
    else if (id == n.copyRot)
        m_Rot = ReadInt(e) == 1;
    else if (id == n.copySize)
        m_Size = ReadInt(e) == 1;
    else if (id == n.copyVel)
        m_Vel = ReadInt(e) == 1;
    else if (id == n.copyRotvel)
        m_RotVel = ReadInt(e) == 1;
    else if (id == n.copyColor)
        m_Color = ReadInt(e) == 1;
    else if (id == n.copyAlpha)
        m_Alpha = ReadInt(e) == 1;
}

// Looks for a parent by drawing random particles until one shares a target bin, then copies the
// chosen properties. The search gives up after 1000 draws, so a rare match can be missed: with one
// match among 1000 particles and even draws, that happens about 37% of the time.
void Emanate::InitParticle(Particle& p, std::vector<Particle>& particles, Behavior* /*emitter*/)
{
    const int32_t count = static_cast<int32_t>(particles.size());
    int32_t idx = 0;
    bool bFound = false;
    for (int tries = 0; tries < 1000 && count > 0; ++tries) {
        idx = ZUB::RandomRange(0, count - 1);
        if (particles[idx].bins & m_TargetBins) {
            bFound = true;
            break;
        }
    }
    if (!bFound) {
        p.age = p.lifetime + 1;
        if (p.lifetime == 0)
            p.lifetime = p.age = 1; // an endless particle would never die otherwise
        return;
    }
    const Particle src = particles[idx];
    if (m_Pos)
        p.pos = src.pos;
    if (m_Rot)
        p.angle = src.angle;
    if (m_Size) {
        p.width = src.width;
        p.height = src.height;
    }
    if (m_Vel)
        p.vel = src.vel;
    if (m_RotVel)
        p.angularSpeed = src.angularSpeed;
    // Alpha sits in the top byte and the colour in the lower three, so the masks let either be
    // copied alone. Copying only the colour of 0xFF102030 onto 0x80FFFFFF gives 0x80102030.
    if (m_Color)
        p.color = (p.color & 0xFF000000u) | (src.color & 0x00FFFFFFu);
    if (m_Alpha)
        p.color = (p.color & 0x00FFFFFFu) | (src.color & 0xFF000000u);
}

void TerrainGradient::ReadXml(ZUB::IXmlElement* e)
{
    Behavior::ReadXml(e);
    if (e->GetNameID() == N().prevSpeedMul)
        m_PrevSpeedMul = ReadFloat(e);
    else if (e->GetNameID() == N().gradSpeedMul)
        m_GradSpeedMul = ReadFloat(e);
}

// Each step scales the old velocity and adds a downhill push, so the scaling compounds from step
// to step. Only global particles take part, since their positions can be used directly for the
// terrain lookup.
void TerrainGradient::UpdateParticle(Particle& p, RenderObj& /*inst*/)
{
    if (!p.global)
        return;
    Vec3 g;
    if (g_pTerrain) {
        const ZUB::Vec3F n = g_pTerrain->GetNormalAt(ZUB::Point(WorldCoord(p.pos.x), WorldCoord(p.pos.y), WorldCoord(p.pos.z)));
        // The push follows the normal's horizontal part, with z chosen to make it perpendicular to
        // the normal and so run along the slope. A normal of (0.6, 0, 0.8) gives (0.6, 0, -0.45);
        // flat ground gives nothing. Nearly vertical faces are left out because the division by
        // n.z would blow up.
        if (std::fabs(n.z) > 0.0001f)
            g = Vec3{n.x, n.y, -(n.x * n.x + n.y * n.y) / n.z} * m_GradSpeedMul;
    }
    p.vel = p.vel * m_PrevSpeedMul + g;
}

int32_t TGetTerrainHeight::Get(int32_t x, int32_t y) { return g_pTerrain ? g_pTerrain->GetHeightAt(ZUB::Point(x, y)) : 0; }

int32_t TGetWaterHeight::Get(int32_t x, int32_t y)
{
    return g_pTerrain ? g_pTerrain->GetWaterHeightAt(ZUB::Point(x, y)) : 0;
}

// Takes the higher of the terrain's surface height and the walkable surfaces there, so the topmost
// of the two wins.
int32_t TGetSurfaceHeight::Get(int32_t x, int32_t y)
{
    if (!g_pTerrain)
        return 0;
    return std::max(g_pTerrain->GetSurfaceHeightAt(ZUB::Point(x, y)),
                    ZOK::WalkableSurfaces::GetHeightAt(ZUB::Point(x, y), nullptr, true));
}

template <class H, class P, class D>
void Displacer<H, P, D>::ReadXml(ZUB::IXmlElement* e)
{
    Behavior::ReadXml(e);
    if (e->GetNameID() == N().distance) {
        m_Min = e->GetAttributeFloat(N().min);
        m_Max = e->GetAttributeFloat(N().max);
        // One unusable bound discards both, since a NaN or infinity would spread into every
        // particle's height.
        if (!std::isfinite(m_Min) || !std::isfinite(m_Max))
            m_Min = m_Max = 0.0f;
    }
}

// Looks up the height at the particle's world x and y and overwrites only z. A local particle's z
// is relative to the system, so the system's own height is taken off: ground at 250 hundredths,
// offset 0.5 and a system at 2.0 give 1.0 locally, while a global particle gets 3.0.
template <class H, class P, class D>
void Displacer<H, P, D>::Place(Particle& p) const
{
    const Vec3 w = p.global ? p.pos : m_Transform.TransformPoint(p.pos);
    const int32_t h = H::Get(WorldCoord(w.x), WorldCoord(w.y));
    p.pos.z = static_cast<float>(h) * 0.01f + p.heightOffset - (p.global ? 0.0f : m_Transform.m[3][2]);
}

template <class H, class P, class D>
void Displacer<H, P, D>::InitParticle(Particle& p, std::vector<Particle>& /*particles*/, Behavior* /*emitter*/)
{
    // The random offset is kept in the particle, so later calls to Place repeat the same height
    // above ground instead of making it jitter.
    p.heightOffset = m_Min + (m_Max - m_Min) * RandU01();
    Place(p);
}

template <class H, class P, class D>
void Displacer<H, P, D>::UpdateParticle(Particle& p, RenderObj& /*inst*/)
{
    // The stage comes from the policy type P, not from the particle, so the instantiation decides
    // whether the height is refreshed on each update.
    if (P::kStage == 3)
        Place(p);
}

// The template's members are defined in this source file, so each combination used elsewhere has
// to be instantiated here or it will not link.
template class Displacer<TGetTerrainHeight, TBirthOnly, DisplacerTerrainBirth>;
template class Displacer<TGetWaterHeight, TBirthOnly, DisplacerWaterBirth>;
template class Displacer<TGetSurfaceHeight, TBirthOnly, DisplacerSurfaceBirth>;
template class Displacer<TGetTerrainHeight, TLifeTime, DisplacerTerrain>;
template class Displacer<TGetWaterHeight, TLifeTime, DisplacerWater>;
template class Displacer<TGetSurfaceHeight, TLifeTime, DisplacerSurface>;

void RegisterDisplacerBehaviors()
{
    // The casts give all the factories the same return type, Behavior*. Each call makes a new
    // object, which then belongs to the caller.
    RegisterBehavior("displacer-circle", [] { return static_cast<Behavior*>(new DisplacerCircle); });
    RegisterBehavior("displacer-circle-regular", [] { return static_cast<Behavior*>(new DisplacerCircleRegular); });
    RegisterBehavior("displacer-sphere", [] { return static_cast<Behavior*>(new DisplacerSphere); });
    RegisterBehavior("displacer-line", [] { return static_cast<Behavior*>(new DisplacerLine); });
    RegisterBehavior("displacer-poly-line", [] { return static_cast<Behavior*>(new DisplacerPolyLine); });
    RegisterBehavior("emanate", [] { return static_cast<Behavior*>(new Emanate); });
    RegisterBehavior("terrain-gradient-velocity", [] { return static_cast<Behavior*>(new TerrainGradient); });
    RegisterBehavior("displacer-terrain-birth", [] { return static_cast<Behavior*>(new DisplacerTerrainBirth); });
    RegisterBehavior("displacer-water-birth", [] { return static_cast<Behavior*>(new DisplacerWaterBirth); });
    RegisterBehavior("displacer-surface-birth", [] { return static_cast<Behavior*>(new DisplacerSurfaceBirth); });
    RegisterBehavior("displacer-terrain", [] { return static_cast<Behavior*>(new DisplacerTerrain); });
    RegisterBehavior("displacer-water", [] { return static_cast<Behavior*>(new DisplacerWater); });
    RegisterBehavior("displacer-surface", [] { return static_cast<Behavior*>(new DisplacerSurface); });
}

} // namespace ZAD::Particles
