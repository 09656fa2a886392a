// Particle systems: the particle record, the behaviour contract and the
// behaviour registry.
//
// A particle system is a list of behaviours read from a ".par.xml" file.
// Emitters (stage 0) create particles; every other behaviour initialises a
// newborn particle (stage 2), changes live particles at every simulation
// step (stage 1), or both (stage 3). A behaviour touches only particles
// whose bins share a bit with its own, and acts only inside its activity
// window (start, stop and an optional jittered period, all in frames of the
// system's own simulation rate once ScaleTimes has run).
//
// Units: positions and sizes in renderer units (world units / 100), times
// in milliseconds while a file is read, frames afterwards; velocities in
// units per second. Random fractions are 20-bit: Range(0, 0x100000) x 2^-20.
//
// Settings the file format lists without a default start at zero here
// (bins included: a behaviour without "my:bins" touches no particle).
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "ZUB/core/crString.h"

namespace ZUB {
class IXmlElement;
}
namespace ZOK {
class GameObject;
class Terrain;
} // namespace ZOK

namespace ZAD::Particles {

struct Vec3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// A zero vector stays zero (the choice for particles at rest or sitting on
// a facing point).
inline Vec3 Normalize(Vec3 a)
{
    float l = std::sqrt(Dot(a, a));
    return l > 0.0f ? a * (1.0f / l) : Vec3{};
}
// Inverse square root by the bit trick with one refinement step.
float FastInvSqrt(float l);

// Row-vector 4x4 matrix: a point p maps to p.x row0 + p.y row1 + p.z row2 + row3.
struct Mat4 {
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    Vec3 TransformPoint(Vec3 p) const;
    Vec3 Rotate(Vec3 v) const;
    Vec3 Translation() const { return {m[3][0], m[3][1], m[3][2]}; }
    Mat4 operator*(const Mat4& b) const;
};

struct Particle {
    Vec3 pos;
    Vec3 facing;
    Vec3 vel;
    float width, height;
    float angle, angularSpeed;
    uint32_t color;
    int32_t birthFrame;
    int32_t lifetime; // frames; 0 never dies of age
    int32_t age;
    float birthWidth, birthHeight;
    uint32_t baseColor;
    float rotationChange;
    uint32_t bins;
    int8_t emitterIndex;
    int8_t drawGroup;
    uint8_t frameColumn, frameRow;
    uint8_t global;
    float heightOffset;
    uint32_t stepFlags; // bit 0 facing written, bit 1 drawn along the velocity
};

enum class BlendKind : int32_t { Blend = 0, Add = 1, BlendAndAdd = 2, Overlay = 3 };

struct EmitterRenderSettings {
    int32_t blendMode = 0;
    std::string texture;
    std::string normalMap;
    int32_t framesAcross = -1;
    int32_t framesDown = -1;
    bool global = false;
    bool fixedFacing = false;
    bool viewDependentOpacity = false;
    bool depthWrite = false;
    int32_t alphaTest = 10;
    Vec3 fixedFacingDir;
    int32_t drawOrder = 0;
    int32_t simulFps = 20;
    int32_t softness = 0;

    // The batching test: the render state two emitters must share.
    bool SameRenderState(const EmitterRenderSettings& o) const;
};

class RenderObj;
class IRenderObj;

class Behavior {
public:
    virtual ~Behavior() = default;
    virtual int32_t GetStage() const = 0;
    virtual const char* GetXmlName() const = 0;
    virtual Behavior* Clone() const = 0;
    virtual void CopyFrom(const Behavior& other);
    virtual void ReadXml(ZUB::IXmlElement* pElement);
    virtual void PostLoad() {}
    virtual void Emit(std::vector<Particle>& /*particles*/, int32_t /*frame*/) {}
    virtual void UpdateParticle(Particle& /*p*/, RenderObj& /*inst*/) {}
    // True when updating a particle reads and writes that particle and the
    // behaviour's settings only and draws no random numbers: the order of
    // the updates across particles then changes nothing, and the step may
    // run such behaviours over a run of particles at a time.
    virtual bool UpdatesAlone() const { return false; }
    // UpdateParticle for the n particles from p on that share its bins.
    virtual void UpdateRun(Particle* p, size_t n, RenderObj& inst)
    {
        for (size_t i = 0; i < n; ++i)
            if (SharesBins(p[i].bins))
                UpdateParticle(p[i], inst);
    }
    virtual void InitParticle(Particle& /*p*/, std::vector<Particle>& /*particles*/, Behavior* /*emitter*/) {}
    virtual void OnParticleRemoved() {}
    virtual void SetEmitterMatrix(const Mat4& /*transform*/, const Mat4& /*view*/) {}
    virtual void Bind(RenderObj& /*inst*/) {}
    virtual int32_t GetPresimTime() const { return 0; }
    virtual const EmitterRenderSettings* GetRenderSettings() const { return nullptr; }
    virtual void SetRenderSettings(const EmitterRenderSettings& /*s*/) {}
    virtual void ScaleTimes(int32_t rate);
    virtual void SetSourceObject(ZOK::GameObject* /*pObject*/) {}

    // True when the window holds at frame count f (advances the period).
    bool IsActive(int32_t f);
    bool SharesBins(uint32_t b) const { return (m_Bins & b) != 0; }

    int32_t m_TimeStart = 0;
    int32_t m_TimeStop = -1;
    int32_t m_TimePeriod = 0;
    int32_t m_PeriodStart = 0;
    int32_t m_PeriodJitter = 0;
    int32_t m_PercentPeriod = 0;
    uint32_t m_Bins = 0;
    RenderObj* m_pOwner = nullptr;
    int32_t m_Index = 0;
    int32_t m_DrawGroup = -1;
};

// Behaviour classes share this: Clone and CopyFrom by the class's copy.
template <class T, class Base = Behavior>
class BehaviorImpl : public Base {
public:
    Behavior* Clone() const override
    {
        T* p = new T(static_cast<const T&>(*this));
        p->m_pOwner = nullptr;
        p->m_PeriodStart = 0;
        p->m_PeriodJitter = 0;
        return p;
    }
    void CopyFrom(const Behavior& other) override
    {
        if (const T* o = dynamic_cast<const T*>(&other)) {
            RenderObj* pOwner = this->m_pOwner;
            int32_t nPeriodStart = this->m_PeriodStart, nJitter = this->m_PeriodJitter;
            static_cast<T&>(*this).AssignSettings(*o);
            this->m_pOwner = pOwner;
            this->m_PeriodStart = nPeriodStart;
            this->m_PeriodJitter = nJitter;
        }
    }
    // The class's own update called directly, without a virtual call per
    // particle.
    void UpdateRun(Particle* p, size_t n, RenderObj& inst) override
    {
        for (size_t i = 0; i < n; ++i)
            if (this->SharesBins(p[i].bins))
                static_cast<T&>(*this).T::UpdateParticle(p[i], inst);
    }
    // The whole settings record by default; classes with runtime state
    // override it.
    void AssignSettings(const T& o) { static_cast<T&>(*this) = o; }
};

using BehaviorCreator = Behavior* (*)();
void RegisterBehavior(const char* szName, BehaviorCreator pfnCreate);
Behavior* CreateBehavior(const char* szName);
// The registered names in name order (35 when all families are linked).
std::vector<std::string> GetRegisteredBehaviors();
void DestroyBehaviorRegistry();

// Random helpers over the global generator: [0, 1) and [-1, 1) in 2^-20 steps.
int32_t Rand20();
float RandU01();
float RandU11();

// "a".."i" (any case) set bits 0..8; other characters are ignored.
uint32_t ParseBins(const char* sz);

// Shared globals of the particle core.
extern float g_RainOffset;
extern int32_t g_RainAngle;
extern float g_RainTilt;
extern float g_RainIntensity;
extern bool (*g_CanShareDrawGroup)(Behavior* a, Behavior* b);
extern int32_t g_PartShutdownTime;
// The terrain that height displacers and terrain facing read; null: flat
// ground at height 0.
extern const ZOK::Terrain* g_pTerrain;
// The frame clock the wind gusts read (ms).
extern int32_t g_FrameClock;

// Interned element and attribute names of the file format.
struct Names {
    ZUB::InternedStr behavior, type, bins, targetBins, removeBins, addBins, enabled, pos, pos1, pos2, normal,
        direction, lodModifier, startSize, midSize, endSize, midSpos, x, y, z, min, max, center, radius,
        radiusInner, acceleration, maxVelocity, initialVelocity, velocity, rpm, value, timeStart, timeStop,
        timePeriod, percentPeriod, partsPerSec, maxLiveCount, lifetime, size, alpha, texture, normalmap, shader,
        startColorMin, startColorMax, midColor, endColor, r, g, b, midPos, colorType, fadeInTime, fadeOutTime,
        fadeInAlpha, fadeOutAlpha, distance, resetNewFlag, startRpm, endRpm, startAngle, texFramesX, texFramesY,
        textureAnim, textureFps, copyPos, copyRot, copySize, copyVel, copyRotvel, copyColor, copyAlpha, midRpm,
        finalRpm, global, sprayAngle, segments, drawOrder, prevSpeedMul, gradSpeedMul, viewDependentOpacity,
        simulFps, depthWrite, alphaTestValue, softness, startSize2, midSize2, endSize2, midSpos2, nonSquareSize;
    Names();
};
const Names& N();

// Reading helpers for behaviours.
Vec3 ReadVec(ZUB::IXmlElement* e);
float ReadFloat(ZUB::IXmlElement* e);
int32_t ReadInt(ZUB::IXmlElement* e);

} // namespace ZAD::Particles
