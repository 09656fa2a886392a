// The 35 behaviour types of particle files, by family: the emitter and
// rename; forces; displacers; appearance; facing. Each class reads its own
// settings (child elements of its "my:behavior" element) and clamps them in
// PostLoad, so no value from a file can make a step divide by zero, index
// outside a table or overflow an integer.
#pragma once

#include "ZAD/particles/parBehavior.h"

namespace ZAD::Particles {

// ---- Emitters and rename ----

class PlainEmitter final : public BehaviorImpl<PlainEmitter> {
public:
    // Limits that keep absurd files from exhausting memory.
    static constexpr int32_t kMaxLiveLimit = 16384;
    // A float holds whole numbers exactly up to 2^24, so a rate within this limit keeps its whole
    // part exact and fits an int32_t.
    static constexpr float kMaxRate = 100000.0f;

    PlainEmitter();
    // Stage 0 marks the behaviour as a source of particles, and no other class here returns it.
    // The others return 1 for every step, 2 for newborns or 3 for both.
    int32_t GetStage() const override { return 0; }
    const char* GetXmlName() const override { return "emitter"; }
    // Hides the template's version of the same name. BehaviorImpl::CopyFrom calls it through the
    // concrete type, so it is chosen without being virtual. Clone does not come through here: it
    // copy-constructs the object and then clears the owner and period fields.
    void AssignSettings(const PlainEmitter& o);
    void ReadXml(ZUB::IXmlElement* e) override;
    void PostLoad() override;
    void Emit(std::vector<Particle>& particles, int32_t frame) override;
    // Expects one call for each particle of this emitter that goes away. Nothing holds the count
    // at zero, so an extra call makes it negative and a missed one leaves it too high.
    void OnParticleRemoved() override { --m_LiveCount; }
    void SetEmitterMatrix(const Mat4& transform, const Mat4& view) override;
    int32_t GetPresimTime() const override;
    // Points into this object, so it is valid only while the emitter lives and shows later
    // SetRenderSettings calls. The base returns null, which lets a caller tell behaviours with
    // render settings from the rest.
    const EmitterRenderSettings* GetRenderSettings() const override { return &m_Settings; }
    void SetRenderSettings(const EmitterRenderSettings& s) override { m_Settings = s; }
    // Replaces the base conversion of the activity window. The start, stop and period fields
    // become frames only if this version calls Behavior::ScaleTimes as well.
    void ScaleTimes(int32_t rate) override;

    void UpdateRate();
    int32_t CountToEmit(int32_t f);

    bool m_bEnabled = true;
    int32_t m_LiveCount = 0;
    int32_t m_MaxLiveCount = 0;
    float m_PartsPerSec = 0.0f;
    float m_EffectiveRate = 0.0f;
    int32_t m_DensitySeen = -1;
    float m_LodModifier = 1.0f, m_AppliedLodModifier = 1.0f;
    float m_LodTarget = -1.0f, m_AppliedLod = -1.0f;
    int32_t m_WholePerSec = 0;
    float m_Fraction = 0.0f, m_Accumulator = 0.0f;
    int32_t m_LifeMin = 0, m_LifeMax = 0;
    Vec3 m_Pos;
    float m_SizeMin = 0.0f, m_SizeMax = 0.0f;
    int32_t m_AlphaMin = 0, m_AlphaMax = 0;
    float m_AngleMin = 0.0f, m_AngleMax = 0.0f;
    Mat4 m_LastTransform;
    Vec3 m_WorldPos;
    Vec3 m_DepthDir;
    EmitterRenderSettings m_Settings;
};

// Leaves UpdatesAlone at false, so the step may not reorder its updates across particles.
class Rename final : public BehaviorImpl<Rename> {
public:
    int32_t GetStage() const override { return 1; }
    const char* GetXmlName() const override { return "rename"; }
    void ReadXml(ZUB::IXmlElement* e) override;
    void PostLoad() override;
    void UpdateParticle(Particle& p, RenderObj& inst) override;

    float m_LifeFraction = 0.0f;
    // Bin masks have one bit per letter, "a" being bit 0, so "bc" is 6. Zero names no bin.
    uint32_t m_RemoveBins = 0, m_AddBins = 0;
    int32_t m_ResetAge = 0;
};

// ---- Forces ----

class Gravity final : public BehaviorImpl<Gravity> {
public:
    // Stage 3 means two entry points: InitParticle once for a newborn and UpdateParticle at every
    // step. A change to how the force is worked out may concern both.
    int32_t GetStage() const override { return 3; }
    const char* GetXmlName() const override { return "gravity"; }
    void ReadXml(ZUB::IXmlElement* e) override;
    void PostLoad() override;
    void SetEmitterMatrix(const Mat4& transform, const Mat4& view) override;
    void InitParticle(Particle& p, std::vector<Particle>& particles, Behavior* emitter) override;
    void UpdateParticle(Particle& p, RenderObj& inst) override;
    // A promise about UpdateParticle: it reads and writes only its own particle and the settings,
    // and draws no random numbers. If a change breaks that, this must go back to false, or results
    // will depend on how particles are grouped into runs.
    bool UpdatesAlone() const override { return true; }

    // UpdateParticle receives no matrix, so whatever it needs in world space has to be stored
    // beforehand. SetEmitterMatrix is the call that delivers the matrix and must come before the
    // particles are updated.
    Vec3 m_Dir, m_WorldDir, m_Accel, m_WorldAccel;
    float m_Acceleration = 0.0f, m_InitialVelocity = 0.0f, m_MaxVelocity = 0.0f;
    int32_t m_Global = 0;
    bool m_bUseWorld = true;
};

// Stage 2 only, so it acts once on each newborn and later steps leave the particle to other
// behaviours. There is no PostLoad here, so the two limits are not adjusted after reading.
class RandomSpeed final : public BehaviorImpl<RandomSpeed> {
public:
    int32_t GetStage() const override { return 2; }
    const char* GetXmlName() const override { return "random-speed"; }
    void ReadXml(ZUB::IXmlElement* e) override;
    void InitParticle(Particle& p, std::vector<Particle>& particles, Behavior* emitter) override;

    float m_Min = 0.0f, m_Max = 0.0f;
};

// Unlike Gravity it keeps the default UpdatesAlone of false, although its stages are the same.
class GravityWell final : public BehaviorImpl<GravityWell> {
public:
    int32_t GetStage() const override { return 3; }
    const char* GetXmlName() const override { return "gravity-well"; }
    void ReadXml(ZUB::IXmlElement* e) override;
    void SetEmitterMatrix(const Mat4& transform, const Mat4& view) override;
    void InitParticle(Particle& p, std::vector<Particle>& particles, Behavior* emitter) override;
    void UpdateParticle(Particle& p, RenderObj& inst) override;

    Vec3 m_Center, m_WorldCenter;
    float m_InitialVelocity = 0.0f, m_Acceleration = 0.0f, m_MaxVelocity = 0.0f;
};

class Friction final : public BehaviorImpl<Friction> {
public:
    int32_t GetStage() const override { return 1; }
    const char* GetXmlName() const override { return "friction"; }
    void ReadXml(ZUB::IXmlElement* e) override;
    void PostLoad() override;
    void UpdateParticle(Particle& p, RenderObj& inst) override;
    bool UpdatesAlone() const override { return true; }

    float m_Factor = 0.0f;
};

class Tornado final : public BehaviorImpl<Tornado> {
public:
    int32_t GetStage() const override { return 1; }
    const char* GetXmlName() const override { return "tornado"; }
    void ReadXml(ZUB::IXmlElement* e) override;
    void PostLoad() override;
    // Hides the base conversion, so the activity window is scaled only if this version passes the
    // call on to Behavior::ScaleTimes.
    void ScaleTimes(int32_t rate) override;
    void SetEmitterMatrix(const Mat4& transform, const Mat4& view) override;
    void UpdateParticle(Particle& p, RenderObj& inst) override;

    Vec3 m_Center, m_WorldCenter, m_Axis;
    float m_Rpm = 0.0f, m_MidRpm = 0.0f, m_FinalRpm = 0.0f, m_MidPos = 0.0f;
    // Valid indexes run from 0 to 20. The entries start as identity matrices, so an unfilled table
    // leaves points where they are. The table lies inside the object: 21 matrices of 64 bytes,
    // 1344 bytes that each Clone and each CopyFrom copies.
    Mat4 m_Table[21];
};

class RandomSpeedSpray final : public BehaviorImpl<RandomSpeedSpray> {
public:
    int32_t GetStage() const override { return 2; }
    const char* GetXmlName() const override { return "random-speed-spray"; }
    void ReadXml(ZUB::IXmlElement* e) override;
    void PostLoad() override;
    void SetEmitterMatrix(const Mat4& transform, const Mat4& view) override;
    void InitParticle(Particle& p, std::vector<Particle>& particles, Behavior* emitter) override;

    Vec3 m_Dir, m_U, m_V, m_WorldDir, m_WorldU, m_WorldV;
    float m_SprayAngle = 0.0f, m_Min = 0.0f, m_Max = 0.0f;
};

// Takes its matrices through SetEmitterMatrix and acts at every step, never at birth. The strength
// starts at 1, not at zero like most numeric settings here.
class Wind final : public BehaviorImpl<Wind> {
public:
    int32_t GetStage() const override { return 1; }
    const char* GetXmlName() const override { return "wind"; }
    void ReadXml(ZUB::IXmlElement* e) override;
    void PostLoad() override;
    void SetEmitterMatrix(const Mat4& transform, const Mat4& view) override;
    void UpdateParticle(Particle& p, RenderObj& inst) override;

    float m_Strength = 1.0f;
    Vec3 m_Wind;
};
// The gust at a world point (x, y) and a clock t in ms.
Vec3 WindGust(float x, float y, int32_t t);

// ---- Displacers ----

class DisplacerCircle final : public BehaviorImpl<DisplacerCircle> {
public:
    int32_t GetStage() const override { return 2; }
    const char* GetXmlName() const override { return "displacer-circle"; }
    void ReadXml(ZUB::IXmlElement* e) override;
    void PostLoad() override;
    void SetEmitterMatrix(const Mat4& transform, const Mat4& view) override;
    void InitParticle(Particle& p, std::vector<Particle>& particles, Behavior* emitter) override;

    Vec3 m_Center, m_WorldCenter, m_Normal, m_U, m_V;
    float m_Radius = 0.0f, m_RadiusInner = 0.0f, m_WorldScale = 1.0f;
};

class DisplacerCircleRegular final : public BehaviorImpl<DisplacerCircleRegular> {
public:
    int32_t GetStage() const override { return 2; }
    const char* GetXmlName() const override { return "displacer-circle-regular"; }
    void ReadXml(ZUB::IXmlElement* e) override;
    void PostLoad() override;
    void SetEmitterMatrix(const Mat4& transform, const Mat4& view) override;
    void InitParticle(Particle& p, std::vector<Particle>& particles, Behavior* emitter) override;

    Vec3 m_Center, m_WorldCenter;
    float m_Radius = 0.0f, m_WorldScale = 1.0f;
    // m_Next belongs to the behaviour, not to a particle, so all newborns it handles share it. The
    // class has no AssignSettings of its own, so Clone and CopyFrom carry the source's value over.
    // The segment count starts at zero and must not be used as a divisor before PostLoad has run.
    int32_t m_Segments = 0, m_Next = 0;
};

class DisplacerSphere final : public BehaviorImpl<DisplacerSphere> {
public:
    int32_t GetStage() const override { return 2; }
    const char* GetXmlName() const override { return "displacer-sphere"; }
    void ReadXml(ZUB::IXmlElement* e) override;
    void PostLoad() override;
    void SetEmitterMatrix(const Mat4& transform, const Mat4& view) override;
    void InitParticle(Particle& p, std::vector<Particle>& particles, Behavior* emitter) override;

    Vec3 m_Center, m_WorldCenter;
    float m_Radius = 0.0f, m_RadiusInner = 0.0f, m_WorldScale = 1.0f;
};

class DisplacerLine final : public BehaviorImpl<DisplacerLine> {
public:
    int32_t GetStage() const override { return 2; }
    const char* GetXmlName() const override { return "displacer-line"; }
    void ReadXml(ZUB::IXmlElement* e) override;
    void SetEmitterMatrix(const Mat4& transform, const Mat4& view) override;
    void InitParticle(Particle& p, std::vector<Particle>& particles, Behavior* emitter) override;

    Vec3 m_P1, m_P2, m_WorldP1, m_WorldP2;
};

// Overrides no ReadXml, so its element supplies only the common settings such as bins and window.
// The points come from SetPoints and the object from SetSourceObject, both called from outside.
class DisplacerPolyLine final : public BehaviorImpl<DisplacerPolyLine> {
public:
    struct Point {
        Vec3 local, world;
        // Has no initial value, unlike the two vectors, so whoever adds a point must set it.
        float length;
    };
    int32_t GetStage() const override { return 2; }
    const char* GetXmlName() const override { return "displacer-poly-line"; }
    void SetEmitterMatrix(const Mat4& transform, const Mat4& view) override;
    void InitParticle(Particle& p, std::vector<Particle>& particles, Behavior* emitter) override;
    // Keeps the bare pointer and does not own the object. Clone and CopyFrom copy the pointer too,
    // so every such copy has to be given null or a new object before the old one is destroyed.
    void SetSourceObject(ZOK::GameObject* pObject) override { m_pSource = pObject; }
    // Local points in renderer units; zero-length segments are dropped.
    void SetPoints(const std::vector<Vec3>& points);

    ZOK::GameObject* m_pSource = nullptr;
    std::vector<Point> m_Points;
};

// Newborns are chosen by the ordinary bins, as for any behaviour. InitParticle also receives the
// whole particle list, which gives it access to other particles to copy from.
class Emanate final : public BehaviorImpl<Emanate> {
public:
    int32_t GetStage() const override { return 2; }
    const char* GetXmlName() const override { return "emanate"; }
    void ReadXml(ZUB::IXmlElement* e) override;
    void InitParticle(Particle& p, std::vector<Particle>& particles, Behavior* emitter) override;

    // Kept apart from m_Bins, which is the only mask SharesBins tests. At the default of zero it
    // has no bit in common with any particle.
    uint32_t m_TargetBins = 0;
    // Position and rotation are on unless the file says otherwise. The other five properties are
    // off until an element turns them on.
    bool m_Pos = true, m_Rot = true, m_Size = false, m_Vel = false, m_RotVel = false, m_Color = false,
         m_Alpha = false;
};

class TerrainGradient final : public BehaviorImpl<TerrainGradient> {
public:
    int32_t GetStage() const override { return 1; }
    const char* GetXmlName() const override { return "terrain-gradient-velocity"; }
    void ReadXml(ZUB::IXmlElement* e) override;
    void UpdateParticle(Particle& p, RenderObj& inst) override;

    float m_PrevSpeedMul = 1.0f, m_GradSpeedMul = 0.0f;
};

// Height sources: a world point in world units to a height in world units.
struct TGetTerrainHeight {
    // Particle positions are in renderer units, world units divided by 100, so they have to be
    // converted both ways around this call. A particle at x = 1.5 asks for world x = 150, and a
    // returned height of 250 is 2.5 for the particle.
    static int32_t Get(int32_t x, int32_t y);
};
// The three height sources have the same static Get, so any of them can be a template argument of
// Displacer and is called directly, without a virtual call.
struct TGetWaterHeight {
    static int32_t Get(int32_t x, int32_t y);
};
struct TGetSurfaceHeight {
    static int32_t Get(int32_t x, int32_t y);
};
// A policy carries nothing but the stage number, which Displacer::GetStage returns. Here it is 2:
// the height is applied at birth and the particle may drift away from it afterwards.
struct TBirthOnly {
    static constexpr int32_t kStage = 2;
};
// Stage 3 applies the height at birth and again at each step, so the particle keeps following the
// surface.
struct TLifeTime {
    static constexpr int32_t kStage = 3;
};

// Height says where the ground is, Policy when to apply it. Derived is the concrete class and is
// handed to BehaviorImpl, so that Clone creates the right type and CopyFrom accepts only that
// type.
template <class Height, class Policy, class Derived>
class Displacer : public BehaviorImpl<Derived> {
public:
    int32_t GetStage() const override { return Policy::kStage; }
    void ReadXml(ZUB::IXmlElement* e) override;
    // Only stores the matrix, so placing a particle uses the one from the latest call. Before the
    // first call it is the identity.
    void SetEmitterMatrix(const Mat4& transform, const Mat4& /*view*/) override { m_Transform = transform; }
    void InitParticle(Particle& p, std::vector<Particle>& particles, Behavior* emitter) override;
    void UpdateParticle(Particle& p, RenderObj& inst) override;
    // Const, so placing a particle can change the particle but not the behaviour.
    void Place(Particle& p) const;

    float m_Min = 0.0f, m_Max = 0.0f;
    Mat4 m_Transform;
};

// Name is used twice, as the class and as the Derived argument, and the two must agree or Clone
// would create another type. Each class made this way adds only its file name to the shared
// template.
#define ZAD_PARTICLES_DISPLACER(Name, Height, Policy, Text)                                  \
    class Name final : public Displacer<Height, Policy, Name> {                             \
    public:                                                                                  \
        const char* GetXmlName() const override { return Text; }                             \
    };
// Six classes from three height sources and two policies. A name ending in "-birth" goes with
// TBirthOnly, one without it with TLifeTime.
ZAD_PARTICLES_DISPLACER(DisplacerTerrainBirth, TGetTerrainHeight, TBirthOnly, "displacer-terrain-birth")
ZAD_PARTICLES_DISPLACER(DisplacerWaterBirth, TGetWaterHeight, TBirthOnly, "displacer-water-birth")
ZAD_PARTICLES_DISPLACER(DisplacerSurfaceBirth, TGetSurfaceHeight, TBirthOnly, "displacer-surface-birth")
ZAD_PARTICLES_DISPLACER(DisplacerTerrain, TGetTerrainHeight, TLifeTime, "displacer-terrain")
ZAD_PARTICLES_DISPLACER(DisplacerWater, TGetWaterHeight, TLifeTime, "displacer-water")
ZAD_PARTICLES_DISPLACER(DisplacerSurface, TGetSurfaceHeight, TLifeTime, "displacer-surface")
#undef ZAD_PARTICLES_DISPLACER

// ---- Appearance ----

class Resize final : public BehaviorImpl<Resize> {
public:
    // Width and height each have a curve of this one type, so a change to it affects both axes.
    struct Curve {
        float startMin = 0.0f, startMax = 0.0f, mid = 0.0f, end = 0.0f, midPos = -1.0f;
        float At(float s0, int32_t a, int32_t L) const;
    };
    int32_t GetStage() const override { return 3; }
    const char* GetXmlName() const override { return "resize"; }
    void ReadXml(ZUB::IXmlElement* e) override;
    void PostLoad() override;
    void InitParticle(Particle& p, std::vector<Particle>& particles, Behavior* emitter) override;
    void UpdateParticle(Particle& p, RenderObj& inst) override;
    // The promise covers UpdateParticle only. InitParticle may still draw random numbers, as long
    // as the result is kept in the particle.
    bool UpdatesAlone() const override { return true; }

    Curve m_Width, m_Height;
    int32_t m_NonSquare = 0;
};

class Colorize final : public BehaviorImpl<Colorize> {
public:
    int32_t GetStage() const override { return 3; }
    const char* GetXmlName() const override { return "colorize"; }
    void ReadXml(ZUB::IXmlElement* e) override;
    void PostLoad() override;
    void InitParticle(Particle& p, std::vector<Particle>& particles, Behavior* emitter) override;
    void UpdateParticle(Particle& p, RenderObj& inst) override;

    // Stored as red, green and blue bytes, so pure red is 0xFFFF0000. ColorizeHsb has members of
    // the same names and type in another packing, and the compiler will not catch a value passed
    // from one to the other.
    uint32_t m_StartMin = 0, m_StartMax = 0, m_Mid = 0, m_End = 0; // 0xFFRRGGBB
    int32_t m_Type = 0;
    float m_MidPosRead = 0.0f;
    int32_t m_P = 1024, m_Q = 1024;
};

// Built like Colorize but with its colours in the form PackHsb makes. They must be converted
// before they can go into a particle's colour as red, green and blue.
class ColorizeHsb final : public BehaviorImpl<ColorizeHsb> {
public:
    int32_t GetStage() const override { return 3; }
    const char* GetXmlName() const override { return "colorize-hsb"; }
    void ReadXml(ZUB::IXmlElement* e) override;
    void PostLoad() override;
    void InitParticle(Particle& p, std::vector<Particle>& particles, Behavior* emitter) override;
    void UpdateParticle(Particle& p, RenderObj& inst) override;

    uint32_t m_StartMin = 0, m_StartMax = 0, m_Mid = 0, m_End = 0; // packed hue/saturation/brightness
    int32_t m_Type = 0;
    float m_MidPos = 0.5f;
};
// Hue in degrees, saturation and brightness in percent to the packed form.
uint32_t PackHsb(int32_t hue, int32_t sat, int32_t bri);

class FadeInOut final : public BehaviorImpl<FadeInOut> {
public:
    int32_t GetStage() const override { return 3; }
    const char* GetXmlName() const override { return "fade-in-out"; }
    void ReadXml(ZUB::IXmlElement* e) override;
    void PostLoad() override;
    void InitParticle(Particle& p, std::vector<Particle>& particles, Behavior* emitter) override;
    void UpdateParticle(Particle& p, RenderObj& inst) override;
    bool UpdatesAlone() const override { return true; }
    // Const, so it cannot change the settings, which fits the UpdatesAlone promise above.
    int32_t AlphaAt(int32_t a, int32_t L) const;

    // The class does not override ScaleTimes, and the base version converts only the start, stop
    // and period of the window. These two keep their values when it runs.
    float m_InTime = 0.0f, m_OutTime = 0.0f;
    int32_t m_InAlpha = 0, m_OutAlpha = 0;
    int32_t m_Fi = 0, m_Fo = 0;
};

class Rotate final : public BehaviorImpl<Rotate> {
public:
    int32_t GetStage() const override { return 3; }
    const char* GetXmlName() const override { return "rotate"; }
    void ReadXml(ZUB::IXmlElement* e) override;
    void PostLoad() override;
    void InitParticle(Particle& p, std::vector<Particle>& particles, Behavior* emitter) override;
    void UpdateParticle(Particle& p, RenderObj& inst) override;
    // Because updates draw no random numbers, a random choice between the minimum and maximum
    // settings has to be made at birth and kept in the particle.
    bool UpdatesAlone() const override { return true; }

    float m_StartMin = 0.0f, m_StartMax = 0.0f, m_EndMin = 0.0f, m_EndMax = 0.0f;
};

// Shared by TexturePickFrame, which acts once at birth, and TextureAnimate, which acts at each
// step. A new mode has to be considered in both.
enum class TextureAnim : int32_t { Random = 0, Cycle = 1, PingPong = 2, CycleOnce = 3 };

class TexturePickFrame final : public BehaviorImpl<TexturePickFrame> {
public:
    int32_t GetStage() const override { return 2; }
    const char* GetXmlName() const override { return "texture-pick-frame"; }
    void ReadXml(ZUB::IXmlElement* e) override;
    // Starts the count afresh after loading. It replaces an empty base method, so nothing else is
    // skipped.
    void PostLoad() override { m_Counter = 0; }
    void InitParticle(Particle& p, std::vector<Particle>& particles, Behavior* emitter) override;

    TextureAnim m_Mode = TextureAnim::Random;
    // One counter for all newborns of this behaviour, so the order of births matters. Clone and
    // CopyFrom take over the source's count with the settings.
    int32_t m_Counter = 0;
};

class TextureAnimate final : public BehaviorImpl<TextureAnimate> {
public:
    int32_t GetStage() const override { return 1; }
    const char* GetXmlName() const override { return "texture-animation"; }
    void ReadXml(ZUB::IXmlElement* e) override;
    void PostLoad() override;
    void UpdateParticle(Particle& p, RenderObj& inst) override;

    TextureAnim m_Mode = TextureAnim::Random;
    int32_t m_Fps = 0;
};

// ---- Facing ----

class FaceMovement final : public BehaviorImpl<FaceMovement> {
public:
    int32_t GetStage() const override { return 1; }
    const char* GetXmlName() const override { return "face-movement"; }
    void UpdateParticle(Particle& p, RenderObj& inst) override;
};

// Does not override SetEmitterMatrix, so it is not told of the emitter's transform. The centre is
// held in one form only, without the world copy GravityWell keeps.
class FacePoint final : public BehaviorImpl<FacePoint> {
public:
    int32_t GetStage() const override { return 3; }
    const char* GetXmlName() const override { return "face-point"; }
    void ReadXml(ZUB::IXmlElement* e) override;
    void InitParticle(Particle& p, std::vector<Particle>& particles, Behavior* emitter) override;
    void UpdateParticle(Particle& p, RenderObj& inst) override;

    Vec3 m_Center;
};

class FaceTerrain final : public BehaviorImpl<FaceTerrain> {
public:
    int32_t GetStage() const override { return 1; }
    const char* GetXmlName() const override { return "face-terrain"; }
    // The view matrix is not needed. Until the first call the stored transform is the identity.
    void SetEmitterMatrix(const Mat4& transform, const Mat4& /*view*/) override { m_Transform = transform; }
    void UpdateParticle(Particle& p, RenderObj& inst) override;

    Mat4 m_Transform;
};

class FaceDirection final : public BehaviorImpl<FaceDirection> {
public:
    int32_t GetStage() const override { return 3; }
    const char* GetXmlName() const override { return "face-direction"; }
    void ReadXml(ZUB::IXmlElement* e) override;
    // Has to run after ReadXml has filled the vector. (0, 3, 4) becomes (0, 0.6, 0.8), and a zero
    // vector stays zero, so later code may meet a direction of length 0.
    void PostLoad() override { m_Dir = Normalize(m_Dir); }
    void InitParticle(Particle& p, std::vector<Particle>& particles, Behavior* emitter) override;
    void UpdateParticle(Particle& p, RenderObj& inst) override;

    Vec3 m_Dir;
};

// Overrides neither InitParticle nor UpdateParticle, so no particle is changed one by one. Its
// work is done in Bind, which receives the whole render object.
class FaceAlongConstDir final : public BehaviorImpl<FaceAlongConstDir> {
public:
    int32_t GetStage() const override { return 2; }
    const char* GetXmlName() const override { return "face-along-const-dir"; }
    void ReadXml(ZUB::IXmlElement* e) override;
    // Must come before Bind, so that Bind sees a direction of length 1 or zero.
    void PostLoad() override { m_Dir = Normalize(m_Dir); }
    void Bind(RenderObj& inst) override;

    Vec3 m_Dir;
};

class FaceAlongMovement final : public BehaviorImpl<FaceAlongMovement> {
public:
    int32_t GetStage() const override { return 1; }
    const char* GetXmlName() const override { return "face-along-movement"; }
    // Sets bit 1, drawn along the velocity, and keeps the rest: flags of 1, facing written, become
    // 3. A plain assignment would drop what an earlier behaviour set. Nothing else is touched, so
    // the velocity itself is left to the drawing code.
    void UpdateParticle(Particle& p, RenderObj& /*inst*/) override { p.stepFlags |= 2; }
};

} // namespace ZAD::Particles
