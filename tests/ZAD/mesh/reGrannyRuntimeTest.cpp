/*
 * Checks the animation runtime directly, without render objects or a device. A small rig in memory
 * supplies skeleton, model and animations; an instance of the model receives controls, whose
 * clocks, speeds and weights decide what sampling writes into a local pose and, combined along the
 * bone chain, into a world pose. Controls are made by a begin, target, end sequence, and clocks
 * are set before sampling. The remaining tests cover level of detail, mesh bindings, refused
 * input, lifetimes and the statistics counters, which are global and so are reset before counting.
 */
#include "ZAD/mesh/reGrannyRuntime.h"
#include "tests/ZAD/mesh/reGrannyTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace ZAD;

using grannytest::kPi;
using grannytest::TurnZ;

// Flattens the keys into one value list, so each time must have one key and all keys of a curve
// the same number of floats. Called with two empty lists it gives a curve without keys, for which
// sampling uses the rest value.
GrannyCurve Curve(std::vector<float> times, std::vector<std::vector<float>> keys)
{
    GrannyCurve curve;
    curve.m_Times = std::move(times);
    for (const auto& key : keys)
        curve.m_Values.insert(curve.m_Values.end(), key.begin(), key.end());
    return curve;
}

// A two-bone chain "Root" -> "Arm" (one unit along x) and two animations
// of one second for the model "Hero":
// "walk" moves the root from x 0 to 2 while both bones turn from 0 to 90
// degrees about z; "pose" holds the root at x 4 and the arm turned by 90.
struct Rig {
    GrannyFileInfo file;

    Rig()
    {
        GrannySkeleton skeleton;
        skeleton.m_Name = "HeroSkel";
        GrannyBone root, arm;
        root.m_Name = "Root";
        // The two errors lie far apart, 10 and 0.01, so an allowed error between them (0.1) stops
        // the arm but not the root.
        root.m_LodError = 10.0f;
        arm.m_Name = "Arm";
        arm.m_nParent = 0;
        arm.m_Local.m_Position[0] = 1.0f;
        // Undoes the arm's rest position of one unit along x; the composite matrices are world
        // times this one.
        arm.m_InverseWorld[12] = -1.0f;
        arm.m_LodError = 0.01f;
        skeleton.m_Bones = {root, arm};
        file.m_Skeletons.push_back(skeleton);
        GrannyModel model;
        model.m_Name = "Hero";
        model.m_nSkeleton = 0;
        file.m_Models.push_back(model);

        GrannyAnimation walk;
        walk.m_Name = "walk";
        walk.m_Duration = 1.0f;
        GrannyTrackGroup group;
        group.m_Name = "hero"; // found without regard to case
        GrannyTransformTrack rootTrack, armTrack;
        rootTrack.m_Name = "ROOT";
        rootTrack.m_Position = Curve({0, 1}, {{0, 0, 0}, {2, 0, 0}});
        rootTrack.m_Orientation = Curve({0, 1}, {TurnZ(0), TurnZ(kPi / 2)});
        armTrack.m_Name = "arm";
        armTrack.m_Orientation = Curve({0, 1}, {TurnZ(0), TurnZ(kPi / 2)});
        group.m_Tracks = {rootTrack, armTrack};
        // A foreign group comes first, so the model's own group has index 1. A lookup that just
        // took the first group would be caught, and the tests below use the index 1 directly.
        walk.m_TrackGroups = {GrannyTrackGroup{"Other", {}, {}}, group};
        file.m_Animations.push_back(walk);

        // A copy of "walk", so it keeps the duration, both groups and the track names; below, just
        // the curves of the group at index 1 are replaced.
        GrannyAnimation pose = walk;
        pose.m_Name = "pose";
        // A single key holds its value at all times, so the sampled pose does not depend on the
        // clock.
        pose.m_TrackGroups[1].m_Tracks[0].m_Position = Curve({0}, {{4, 0, 0}});
        pose.m_TrackGroups[1].m_Tracks[0].m_Orientation = Curve({}, {});
        pose.m_TrackGroups[1].m_Tracks[1].m_Orientation = Curve({0}, {TurnZ(kPi / 2)});
        file.m_Animations.push_back(pose);
    }
};

// An instance of the rig's model with poses of the caller's own.
struct Player {
    Rig rig;
    // The members are initialised in the order they are declared, so the rig has to stay above
    // this line. The instance refers to the skeleton inside rig.file and does not copy it, so the
    // rig must also outlive it.
    GrannyModelInstance* pInstance = GrannyInstantiateModel(rig.file, rig.file.m_Models[0]);
    GrannyLocalPose* pLocal = GrannyNewLocalPose(2);
    GrannyWorldPose* pWorld = GrannyNewWorldPose(2);
    std::vector<GrannyControl*> controls;

    ~Player()
    {
        // Controls go first, then the instance they act on, then the poses. The rig is a member
        // and is still whole while this runs.
        for (GrannyControl* pControl : controls)
            GrannyFreeControl(pControl);
        GrannyFreeModelInstance(pInstance);
        GrannyFreeLocalPose(pLocal);
        GrannyFreeWorldPose(pWorld);
    }

    // What the render object does: begin at time 0, find the model's track
    // group, target it, copy the LOD values, end.
    GrannyControl* Play(int nAnimation)
    {
        // Taken by reference from the rig, so a test that wants other curves changes them in the
        // rig before it calls Play.
        const GrannyAnimation& animation = rig.file.m_Animations[size_t(nAnimation)];
        GrannyControlledAnimationBuilder* pBuilder = GrannyBeginControlledAnimation(0.0f, animation);
        int32_t nGroup = -1;
        // The index is written by the lookup. An EXPECT is used because the function returns a
        // value, where ASSERT does not compile.
        EXPECT_TRUE(GrannyFindTrackGroupForModel(animation, rig.file.m_Models[0].m_Name.c_str(), nGroup));
        GrannySetTrackGroupTarget(pBuilder, nGroup, pInstance);
        GrannySetTrackGroupLOD(pBuilder, nGroup, true, 1.0f);
        GrannyControl* pControl = GrannyEndControlledAnimation(pBuilder);
        // Handing the control to the player makes the destructor free it, so tests must not free
        // what Play returns.
        controls.push_back(pControl);
        return pControl;
    }

    const GrannyTransform& Sample()
    {
        // No offset matrix is passed, so the root's world matrix equals its local one. The
        // returned reference points into pLocal and is overwritten by the next sampling.
        GrannySampleModelAnimationsAccelerated(pInstance, 2, nullptr, pLocal, pWorld);
        return *GrannyGetLocalPoseTransform(pLocal, 0);
    }

    const GrannyTransform& Arm() const { return *GrannyGetLocalPoseTransform(pLocal, 1); }
};

// A turn by a about z has z = sin(a/2) and w = cos(a/2), so twice the arc tangent gives a back. It
// is meant for turns about z alone; x and y are not looked at.
float TurnOf(const GrannyTransform& t) { return 2.0f * std::atan2(t.m_Orientation[2], t.m_Orientation[3]); }

TEST(GrannyRuntime, ControlClockLoopsAndClampedLoopingGiveTheSampledTime)
{
    struct Case {
        const char* what;
        int32_t nLoops;
        bool bClamped;
        // The raw clock becomes fRawStart + fSpeed * fClock, and the loop settings then map it
        // into 0..1. Backwards from 0.25 for 0.5 s gives -0.25, which wraps to 0.75; with one loop
        // or clamping, a clock below 0 stays at 0. After two loops 2.5 is held at the end, 1,
        // rather than wrapped to 0.5.
        float fSpeed, fRawStart, fClock, fLocal;
    } cases[] = {
        {"forever wraps", 0, false, 1.0f, 0.0f, 1.25f, 0.25f},
        {"speed 1.5 after 500 ms", 0, false, 1.5f, 0.0f, 0.5f, 0.75f},
        {"backwards from duration - phase", 0, false, -1.0f, 1.0f - 0.2f, 0.3f, 0.5f},
        {"backwards wraps", 0, false, -1.0f, 0.25f, 0.5f, 0.75f},
        {"second of two loops", 2, false, 1.0f, 0.0f, 1.5f, 0.5f},
        {"after two loops the last frame", 2, false, 1.0f, 0.0f, 2.5f, 1.0f},
        {"once backwards holds the first", 1, false, -1.0f, 0.5f, 1.0f, 0.0f},
        {"clamped holds the end", 0, true, 1.0f, 0.0f, 1.5f, 1.0f},
        {"clamped holds the start", 0, true, -1.0f, 0.5f, 1.5f, 0.0f},
        {"speed 0 pauses", 0, false, 0.0f, 0.3f, 5.0f, 0.3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Player player;
        GrannyControl* pControl = player.Play(0);
        ASSERT_NE(pControl, nullptr);
        GrannySetControlLoopCount(pControl, c.nLoops);
        GrannySetControlForceClampedLooping(pControl, c.bClamped);
        // Start and speed are set before the clock is moved, because moving it adds the elapsed
        // time at the speed in force at that moment.
        GrannySetControlRawLocalClock(pControl, c.fRawStart);
        GrannySetControlSpeed(pControl, c.fSpeed);
        // The clock is set on the instance and reaches the control through it, so the control
        // itself is not touched here.
        GrannySetModelClock(player.pInstance, c.fClock);
        EXPECT_NEAR(GrannyGetControlLocalClock(pControl), c.fLocal, 1e-5f);
        // The root moves 2 units per second of the animation.
        EXPECT_NEAR(player.Sample().m_Position[0], 2.0f * c.fLocal, 1e-5f);
    }
}

TEST(GrannyRuntime, ClockAdvancesRawLocalClockBySpeedFromTheStart)
{
    Player player;
    GrannyControl* pControl = player.Play(0);
    EXPECT_EQ(GrannyGetControlRawLocalClock(pControl), 0.0f);
    // The first quarter second runs at speed 1 and gives 0.25. The next one runs at speed 2 and
    // adds 0.5, which makes 0.75; the new speed does not rescale the time already passed.
    GrannySetControlClock(pControl, 0.25f);
    GrannySetControlSpeed(pControl, 2.0f);
    GrannySetControlClock(pControl, 0.5f);
    EXPECT_FLOAT_EQ(GrannyGetControlClock(pControl), 0.5f);
    EXPECT_FLOAT_EQ(GrannyGetControlRawLocalClock(pControl), 0.75f);
    // A new control plays once by default.
    GrannySetControlClock(pControl, 3.0f);
    // The raw clock is now 0.75 + 2.5 * 2 = 5.75, far beyond the one loop, so the local clock
    // holds the end of the animation.
    EXPECT_FLOAT_EQ(GrannyGetControlLocalClock(pControl), 1.0f);
}

TEST(GrannyRuntime, WeightsBlendPerBoneAsAWeightedAverage)
{
    struct Case {
        const char* what;
        float wWalk, wPose;
        // Halfway, the root is at (1 + 4) / 2 = 2.5 and the arm at (45 + 90) / 2 = 67.5 degrees.
        // Weights of 0.25 and 0.25 give the same, as the sum is divided by 0.5, and a lone weight
        // of 0.3 gives the full pose. An infinite weight is left out, because it could not be
        // divided by.
        float fRootX, fArmTurn, fRootTurn;
    } cases[] = {
        // At 0.5 s "walk" has the root at 1, both bones turned by 45 degrees;
        // "pose" has no orientation keys for the root: the rest value joins
        // the blend.
        {"cross-fade halfway", 0.5f, 0.5f, 2.5f, 0.5f * (kPi / 4 + kPi / 2), kPi / 8},
        {"sum below 1 renormalised", 0.25f, 0.25f, 2.5f, 0.5f * (kPi / 4 + kPi / 2), kPi / 8},
        {"one control at 0.3 gives its pose", 0.3f, 0.0f, 1.0f, kPi / 4, kPi / 4},
        {"an infinite weight takes no part", INFINITY, 0.3f, 4.0f, kPi / 2, 0.0f},
        {"no weight leaves the rest", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Player player;
        GrannyControl* pWalk = player.Play(0);
        GrannyControl* pPose = player.Play(1);
        GrannySetControlLoopCount(pWalk, 0);
        GrannySetControlWeight(pWalk, c.wWalk);
        GrannySetControlWeight(pPose, c.wPose);
        GrannySetModelClock(player.pInstance, 0.5f);
        const GrannyTransform& root = player.Sample();
        EXPECT_NEAR(root.m_Position[0], c.fRootX, 1e-5f);
        EXPECT_NEAR(TurnOf(player.Arm()), c.fArmTurn, 1e-5f);
        EXPECT_NEAR(TurnOf(root), c.fRootTurn, 1e-5f);
        // Neither animation has position keys for the arm, so its rest position of 1 has to come
        // through every mix of weights, including none at all.
        EXPECT_NEAR(player.Arm().m_Position[0], 1.0f, 1e-6f);
    }
}

TEST(GrannyRuntime, OrientationsBlendAlongTheShorterArc)
{
    Player player;
    // Keys q and -q are the same turn: sampling between them stays on it.
    GrannyTransformTrack& arm = player.rig.file.m_Animations[0].m_TrackGroups[1].m_Tracks[1];
    std::vector<float> q = TurnZ(kPi / 3), minusQ = q;
    for (float& f : minusQ)
        f = -f;
    // Halfway between q and -q a plain lerp adds up to zero, which has no direction to normalise.
    // Turning one key to the other's sign first makes the two equal, and the turn stays at 60
    // degrees.
    arm.m_Orientation = Curve({0, 1}, {q, minusQ});
    player.Play(0);
    GrannySetModelClock(player.pInstance, 0.5f);
    player.Sample();
    EXPECT_NEAR(std::fabs(TurnOf(player.Arm())), kPi / 3, 1e-5f);
}

// The turn of the normalised lerp from no turn to a turn of a at fraction f.
float NlerpTurn(float a, float f) { return 2.0f * std::atan2(f * std::sin(a / 2), (1 - f) + f * std::cos(a / 2)); }

TEST(GrannyRuntime, CurvesWithKeysAtTheirOwnTimesAreSampledEachOnItsOwn)
{
    struct Case {
        const char* what;
        std::vector<float> rootTurnTimes;
        float fRootTurn;
    } cases[] = {
        // At 0.75 s: root turn keys 0, 0, 90 degrees at 0, 0.5, 1 give 45.
        {"tracks on different time lines", {0.0f, 0.5f, 1.0f}, kPi / 4},
        // Keys 0, 90 degrees at 0, 1: three quarters of the way.
        {"curves of one track on different time lines", {0.0f, 1.0f}, NlerpTurn(kPi / 2, 0.75f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Player player;
        GrannyTrackGroup& group = player.rig.file.m_Animations[0].m_TrackGroups[1];
        // At 0.75 s the position lies halfway between the keys 3 and 4, which gives 3.5. Keys at
        // even spacing over the whole second could not produce this by accident, as the first half
        // covers three units and the second one.
        group.m_Tracks[0].m_Position = Curve({0.0f, 0.5f, 1.0f}, {{0, 0, 0}, {3, 0, 0}, {4, 0, 0}});
        // As many keys as times, all without a turn, and then just the last one is set to 90
        // degrees. With three keys 0.75 s is halfway through the last span; with two it is three
        // quarters through the only one.
        std::vector<std::vector<float>> turns(c.rootTurnTimes.size(), TurnZ(0));
        turns.back() = TurnZ(kPi / 2);
        group.m_Tracks[0].m_Orientation = Curve(c.rootTurnTimes, turns);
        // Uneven keys: the arm's span is found by search, 0.25 .. 0.9.
        group.m_Tracks[1].m_Orientation =
            Curve({0.0f, 0.25f, 0.9f, 1.0f}, {TurnZ(0), TurnZ(0), TurnZ(kPi / 2), TurnZ(kPi / 2)});
        player.Play(0);
        GrannySetModelClock(player.pInstance, 0.75f);
        const GrannyTransform& root = player.Sample();
        EXPECT_NEAR(root.m_Position[0], 3.5f, 1e-5f);
        EXPECT_NEAR(TurnOf(root), c.fRootTurn, 1e-5f);
        // The span from 0.25 to 0.9 is 0.65 long and 0.75 s lies 0.5 into it, a fraction of about
        // 0.77.
        EXPECT_NEAR(TurnOf(player.Arm()), NlerpTurn(kPi / 2, 0.5f / 0.65f), 1e-5f);
    }
}

// Column-major 4 x 4 products written out for the chain.
void Expect4x4(const float* pActual, const float* pExpected)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(pActual[i], pExpected[i], 1e-5f) << "element " << i;
}

TEST(GrannyRuntime, ChainWorldMatricesFollowTheSampledTransforms)
{
    Player player;
    GrannyControl* pControl = player.Play(0);
    // Moves everything by 5 along z, an axis the animation leaves alone, so a 5 in the arm's
    // matrix shows that the offset was passed down the chain once.
    const float offset[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1};
    for (const float t : {0.0f, 0.25f, 1.0f}) {
        SCOPED_TRACE(t);
        // Here the clock of the control is set, not that of the instance; sampling follows either.
        // With one loop, a clock of 1 gives the last frame and does not wrap.
        GrannySetControlClock(pControl, t);
        GrannySampleModelAnimationsAccelerated(player.pInstance, 2, offset, player.pLocal, player.pWorld);
        // Both bones turn by the normalised lerp of 0 and 90 degrees.
        const float qz = t * std::sin(kPi / 4), qw = (1 - t) + t * std::cos(kPi / 4);
        // qz and qw are not of unit length between the keys, but the angle depends on their ratio
        // alone.
        const float a = 2.0f * std::atan2(qz, qw);
        const float c = std::cos(a), s = std::sin(a), x = 2.0f * t;
        // Root: offset x T(x, 0, 0) x R(a); arm: root x T(1, 0, 0) x R(a).
        const float root[16] = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, x, 0, 5, 1};
        const float c2 = std::cos(2 * a), s2 = std::sin(2 * a);
        // The turns add up along the chain, so the arm is turned by 2a, while its joint lies one
        // unit out along the root's direction. At t 1 the root is at (2, 0, 5) and the arm at (2,
        // 1, 5), turned by 180 degrees.
        const float arm[16] = {c2, s2, 0, 0, -s2, c2, 0, 0, 0, 0, 1, 0, x + c, s, 5, 1};
        Expect4x4(GrannyGetWorldPose4x4(player.pWorld, 0), root);
        Expect4x4(GrannyGetWorldPose4x4(player.pWorld, 1), arm);
        // The array holds the bones one after another, 16 floats each, so the arm starts at 16 and
        // must match the matrix fetched by its index.
        Expect4x4(GrannyGetWorldPose4x4Array(player.pWorld) + 16, arm);
        // Composite: world x inverse world (the arm's rest is one unit out).
        const float composite[16] = {c2, s2, 0, 0, -s2, c2, 0, 0, 0, 0, 1, 0, x + c - c2, s - s2, 5, 1};
        Expect4x4(GrannyGetWorldPoseComposite4x4Array(player.pWorld) + 16, composite);
    }
    // A pose made without composites still gets its world matrices; asking it for the composite
    // array gives null, so callers have to check.
    GrannyWorldPose* pBare = GrannyNewWorldPoseNoComposite(2);
    EXPECT_EQ(GrannyGetWorldPoseComposite4x4Array(pBare), nullptr);
    GrannySampleModelAnimationsAccelerated(player.pInstance, 2, nullptr, player.pLocal, pBare);
    EXPECT_NEAR(GrannyGetWorldPose4x4(pBare, 1)[12], 2.0f, 1e-5f); // at t 1 the arm points along y
    GrannyFreeWorldPose(pBare);
}

TEST(GrannyRuntime, LevelOfDetailKeepsRestTransformsOfBonesBelowTheAllowedError)
{
    struct Case {
        const char* what;
        bool bLod, bCopy;
        // A bone keeps its rest transform when its own error is below the allowed one. At 0.1 this
        // holds for the arm (0.01) but not for the root (10); at 20 it holds for both, and at 0
        // for neither.
        float fAllowed;
        bool bRootMoves, bArmMoves;
    } cases[] = {
        {"without LOD everything moves", false, true, 100.0f, true, true},
        {"LOD with allowed error 0", true, true, 0.0f, true, true},
        {"arm below the allowed error", true, true, 0.1f, true, false},
        {"both below", true, true, 20.0f, false, false},
        {"values not copied: always sampled", true, false, 20.0f, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Player player;
        const GrannyAnimation& walk = player.rig.file.m_Animations[0];
        // Built by hand instead of through Player::Play, because Play passes true for the copied
        // LOD values, and the last case needs false. Without the copied values a bone is sampled
        // whatever error is allowed.
        GrannyControlledAnimationBuilder* pBuilder = GrannyBeginControlledAnimation(0.0f, walk);
        GrannySetTrackGroupTarget(pBuilder, 1, player.pInstance);
        GrannySetTrackGroupLOD(pBuilder, 1, c.bCopy, 1.0f);
        // Handed to the player so that its destructor frees the control before the instance.
        player.controls.push_back(GrannyEndControlledAnimation(pBuilder));
        GrannySetModelClock(player.pInstance, 0.5f);
        if (c.bLod) {
            GrannySampleModelAnimationsAcceleratedLOD(player.pInstance, 2, nullptr, player.pLocal, player.pWorld,
                                                      c.fAllowed);
        } else {
            GrannySampleModelAnimationsAccelerated(player.pInstance, 2, nullptr, player.pLocal, player.pWorld);
        }
        // At 0.5 s a sampled root is at 1 and a sampled arm at 45 degrees. The rest values are 0
        // for both, so each tells clearly whether the bone was sampled.
        EXPECT_NEAR(GrannyGetLocalPoseTransform(player.pLocal, 0)->m_Position[0], c.bRootMoves ? 1.0f : 0.0f, 1e-5f);
        EXPECT_NEAR(TurnOf(player.Arm()), c.bArmMoves ? kPi / 4 : 0.0f, 1e-5f);
    }
}

TEST(GrannyRuntime, AllowedLodErrorIsThePixelErrorInWorldUnitsAtTheDistance)
{
    // 100 pixels cover 2 x 10 x tan(45 degrees) = 20 units.
    EXPECT_NEAR(GrannyFindAllowedLODError(1.0f, 100, kPi / 2, 10.0f), 0.2f, 1e-6f);
    // Twice the distance doubles the visible height to 40 units, or 0.4 per pixel, and half a
    // pixel of that is again 0.2.
    EXPECT_NEAR(GrannyFindAllowedLODError(0.5f, 100, kPi / 2, 20.0f), 0.2f, 1e-6f);
    EXPECT_EQ(GrannyFindAllowedLODError(1.0f, 0, kPi / 2, 10.0f), 0.0f);
    EXPECT_EQ(GrannyFindAllowedLODError(1.0f, 100, 0.0f, 10.0f), 0.0f);
    EXPECT_EQ(GrannyFindAllowedLODError(1.0f, 100, kPi / 2, 0.0f), 0.0f);
    // At the eye no error is allowed, however large the pixel error asked.
    EXPECT_EQ(GrannyFindAllowedLODError(HUGE_VALF, 100, kPi / 2, 0.0f), 0.0f);
}

TEST(GrannyRuntime, MeshBindingsMapNamesToBonesAndRefuseMoreThan85)
{
    GrannySkeleton skeleton;
    for (int i = 0; i < 90; ++i) {
        GrannyBone bone;
        bone.m_Name = "Bone" + std::to_string(i);
        // A single chain, in which each bone hangs on the one before it and the first has parent
        // -1, meaning none.
        bone.m_nParent = i - 1;
        skeleton.m_Bones.push_back(bone);
    }
    struct Case {
        const char* what;
        int nBones;
        const char* szExtra;
        bool bBinds;
    } cases[] = {
        {"85 bones", 85, nullptr, true},
        {"86 bones", 86, nullptr, false},
        {"90 bones", 90, nullptr, false},
        {"a name the skeleton lacks", 3, "Tail", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GrannyMesh16 mesh;
        // The names are bound in reverse and in another case, so a right answer needs a lookup
        // that ignores case and cannot come from copying the index. With 85 bones, binding 0 is
        // bone 84.
        for (int i = c.nBones - 1; i >= 0; --i)
            mesh.m_BoneBindings.push_back("bONE" + std::to_string(i));
        if (c.szExtra)
            mesh.m_BoneBindings.push_back(c.szExtra);
        GrannyMeshBinding* pBinding = GrannyNewMeshBinding(mesh, skeleton, skeleton);
        // Null is the right result for the refused cases, so the test asserts that null matches
        // the expectation and then goes on to the next case.
        ASSERT_EQ(pBinding != nullptr, c.bBinds);
        if (!pBinding)
            continue;
        // A binding holds as many entries as the mesh binds, not as the skeleton has: 85 against
        // 90 in the first case.
        ASSERT_EQ(GrannyGetMeshBindingBoneCount(pBinding), c.nBones);
        const int32_t* pToBone = GrannyGetMeshBindingToBoneIndices(pBinding);
        for (int i = 0; i < c.nBones; ++i)
            EXPECT_EQ(pToBone[i], c.nBones - 1 - i);
        GrannyFreeMeshBinding(pBinding);
    }
}

TEST(GrannyRuntime, ControlledAnimationNeedsATrackGroupAndADuration)
{
    Player player;
    GrannyAnimation& walk = player.rig.file.m_Animations[0];
    int32_t nGroup = -1;
    EXPECT_TRUE(GrannyFindTrackGroupForModel(walk, "HERO", nGroup));
    EXPECT_EQ(nGroup, 1);
    EXPECT_FALSE(GrannyFindTrackGroupForModel(walk, "Villain", nGroup));

    // No target: the begun animation is dropped and no control is made.
    GrannyControlledAnimationBuilder* pBuilder = GrannyBeginControlledAnimation(0.0f, walk);
    ASSERT_NE(pBuilder, nullptr);
    // Index 2 is one past the last of the two groups, so it is ignored and the builder still has
    // no target. GrannyEndControlledAnimation takes the builder back either way, so it must not be
    // used afterwards.
    GrannySetTrackGroupTarget(pBuilder, 2, player.pInstance);
    EXPECT_EQ(GrannyEndControlledAnimation(pBuilder), nullptr);

    // walk refers to the rig's own animation, so each duration takes effect at once. Zero,
    // negative, NaN and infinite ones are refused at the begin, and there is no builder to end.
    for (const float fDuration : {0.0f, -1.0f, NAN, INFINITY}) {
        walk.m_Duration = fDuration;
        EXPECT_EQ(GrannyBeginControlledAnimation(0.0f, walk), nullptr) << fDuration;
    }
}

TEST(GrannyRuntime, ControlsOutliveTheirInstanceHarmlessly)
{
    Rig rig;
    GrannyModelInstance* pInstance = GrannyInstantiateModel(rig.file, rig.file.m_Models[0]);
    // The instance hands out the address of the skeleton inside the file, which shows that it is
    // not a copy; the file has to live as long as the instance.
    ASSERT_EQ(GrannyGetSourceSkeleton(pInstance), &rig.file.m_Skeletons[0]);
    GrannyControlledAnimationBuilder* pBuilder = GrannyBeginControlledAnimation(0.0f, rig.file.m_Animations[0]);
    GrannySetTrackGroupTarget(pBuilder, 1, pInstance);
    GrannyControl* pControl = GrannyEndControlledAnimation(pBuilder);
    ASSERT_NE(pControl, nullptr);
    // The instance goes before its control, the reverse of the usual order. The control must then
    // still accept a clock and be freed without reaching for the instance.
    GrannyFreeModelInstance(pInstance);
    GrannySetControlClock(pControl, 0.5f);
    GrannyFreeControl(pControl);

    // A model left at its defaults cannot be instantiated and gives null.
    GrannyModel bare;
    EXPECT_EQ(GrannyInstantiateModel(rig.file, bare), nullptr);
}

TEST(GrannyRuntime, StatisticsCountInstancesBonesAndAllocations)
{
    Rig rig;
    // A copy with the same name but another address. It counts as a model of its own, so the
    // largest number of instances per model is 2 and not 3.
    GrannyModel other = rig.file.m_Models[0];
    // The counters are shared by the whole process, so they are cleared here; otherwise
    // allocations of earlier tests would be added to the three expected.
    GrannyResetCounters();
    GrannyModelInstance* pInstances[3] = {GrannyInstantiateModel(rig.file, rig.file.m_Models[0]),
                                          GrannyInstantiateModel(rig.file, rig.file.m_Models[0]),
                                          GrannyInstantiateModel(rig.file, other)};
    GrannyStatistics* pStats = GrannyCaptureCurrentStats(4);
    EXPECT_EQ(pStats->m_nFrames, 4);
    EXPECT_EQ(pStats->m_nAllocations, 3);
    EXPECT_GT(pStats->m_nAllocatedBytes, 0);
    EXPECT_EQ(pStats->m_nInstances, 3);
    EXPECT_EQ(pStats->m_nMaxInstancesPerModel, 2);
    EXPECT_EQ(pStats->m_nBones, 6);
    EXPECT_EQ(pStats->m_nMaxBonesPerModel, 2);
    GrannyFreeStats(pStats);

    GrannyStatsSender sender;
    char text[256];
    // With a frame count of 0 nothing is reported and the counters are left as they are: the next
    // call still shows the three allocations. It also shows that the capture above neither reset
    // nor counted anything.
    EXPECT_EQ(sender.GetStats(1.0f, nullptr, 0, text, sizeof(text)), 0);
    const int n = sender.GetStats(1.0f, nullptr, 2, text, sizeof(text));
    const std::string s(text);
    EXPECT_EQ(n, int(s.size()));
    EXPECT_EQ(s.rfind("Granny: ", 0), 0u) << s;
    // The first line begins with a measured time, which differs from run to run, so just its tail
    // is compared. The count is a total: 3 over two frames, not 1.5. The second line has no time
    // in it and is compared whole.
    const std::string first = s.substr(0, s.find('\n') + 1);
    EXPECT_NE(first.find(" ms, 3 allocs, 0 KB\n"), std::string::npos) << s;
    EXPECT_EQ(s.substr(first.size()), "Granny: 3 inst, 2 max inst/model, 6 bones, 2 max bones/model\n");
    // The report reset the counters; a short buffer counts as full.
    EXPECT_EQ(sender.GetStats(1.0f, nullptr, 2, text, 10), 10);
    EXPECT_EQ(std::string(text), "Granny: 0");

    for (GrannyModelInstance* pInstance : pInstances)
        GrannyFreeModelInstance(pInstance);
    // Freeing brings the live counts of instances and bones back to 0. The allocations are 0
    // because the reports reset them and freeing does not count as one.
    pStats = GrannyCaptureCurrentStats(1);
    EXPECT_EQ(pStats->m_nInstances, 0);
    EXPECT_EQ(pStats->m_nBones, 0);
    EXPECT_EQ(pStats->m_nAllocations, 0);
    GrannyFreeStats(pStats);
}

// The allocated bytes a report shows grow with the matrices a pose holds:
// one per bone, two with the composite set.
TEST(GrannyRuntime, WorldPoseAllocationsCountTheirMatrices)
{
    // Takes the constructor as a pointer so both kinds of pose are measured alike. The reset comes
    // right before the allocation, and the bytes are read before the statistics and the pose are
    // freed.
    auto bytesOf = [](GrannyWorldPose* (*pfnNew)(int32_t), int32_t nBones) {
        GrannyResetCounters();
        GrannyWorldPose* pPose = pfnNew(nBones);
        GrannyStatistics* pStats = GrannyCaptureCurrentStats(1);
        const int64_t n = pStats->m_nAllocatedBytes;
        GrannyFreeStats(pStats);
        GrannyFreeWorldPose(pPose);
        return n;
    };
    // A matrix is 16 floats, 64 bytes. Comparing differences removes whatever fixed size a pose
    // has: three more bones add 192 bytes, and the composites of five bones add 320.
    const int64_t nMatrix = 16 * sizeof(float);
    EXPECT_EQ(bytesOf(GrannyNewWorldPoseNoComposite, 5) - bytesOf(GrannyNewWorldPoseNoComposite, 2), 3 * nMatrix);
    EXPECT_EQ(bytesOf(GrannyNewWorldPose, 5) - bytesOf(GrannyNewWorldPoseNoComposite, 5), 5 * nMatrix);
}

} // namespace
