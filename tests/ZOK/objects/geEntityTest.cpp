/*
 * Writes entity files into a temporary folder, loads them through the entity manager and checks
 * the linked Entity objects through their getters. The order is the same throughout: scripts,
 * sound files and entity files come first because loading reads them, then LoadFolders runs the
 * whole loading task, and only then are Get and State asked, since state and spot numbers are
 * handed out while loading. Those numbers and the log belong to the whole manager and not to one
 * entity, so each test loads once and the fixture's teardown empties the manager for the next.
 */
#include "ZOK/objects/geEntity.h"

#include <gtest/gtest.h>

#include "ZOK/world/geTerrainTextures.h"
#include "geEntityTestUtil.h"

namespace {

using ZOK::Entity;
using ZUB::Box;
using ZUB::InternedStr;
using ZUB::kNoZ;
using ZUB::Point;

using Entities = ZOKTest::EntityTest;

// Takes the half-open range that the range getters give. The -1, -1 of a failed lookup yields an
// empty list.
std::vector<std::string> SpotNames(const Entity& e, int nBegin, int nEnd)
{
    std::vector<std::string> names;
    for (int i = nBegin; i < nEnd; ++i)
        names.push_back(e.GetSpotName(i).c_str());
    return names;
}

TEST_F(Entities, MeshDescriptionsLevelsOfDetailAndOverrides)
{
    // Both files differ in case from the names in the entity. Skin.MTL lies in the entity's folder
    // and is found only with "Res/" in front; Walk.msh lies at the root, so the plain name already
    // matches.
    WriteFile("Res/Skin.MTL", "");
    WriteFile("Walk.msh", "");
    // The two lods are listed far before near, so that the order of the components below cannot
    // come from the order in the file.
    WriteEntity("Body", R"(<entity path="Res">
        <mesh_description id="body">
            <mesh file="body.msh"/>
            <material id="skin" file="skin.mtl"/>
            <lod idx="2" distance="900"><mesh file="far.msh"/></lod>
            <lod idx="1" distance="300"><mesh file="near.msh"/></lod>
            <bsphere value="0,0,100,50"/>
            <attach name="hand" spot_pos="10,0,0"/>
            <attach name="head" spot_pos="0,0,180"/>
            <surf type="selection" points="0,0;10,0;0,10"/>
        </mesh_description>
        <state id="idle"><mesh_ref ref="body"/><anim file="idle.anm" duration="10" looping="0"/></state>
        <state id="walk"><mesh_ref ref="body"/><mesh file="walk.msh"/><bsphere value="0,0,0,5"/>
            <attach name="HAND" spot_pos="20,0,0"/><attach name="gem"/></state>
        <state id="run"><mesh_ref ref="nothing"/></state>
    </entity>)");
    LoadFolders();
    const Entity& e = Get("Body");
    const int idle = State("idle"), walk = State("walk"), run = State("run");

    // Component 0 is the mesh itself, followed by the two levels of detail with the near one
    // first. Index and distance rise together here, so either could be the sorting key as far as
    // this test tells.
    ASSERT_EQ(e.GetComponentCount(idle), 3);
    EXPECT_STREQ(e.GetComponentName(idle, 0), "Res/body.msh") << "a missing file is looked for in the folder";
    EXPECT_STREQ(e.GetComponentName(idle, 1), "Res/near.msh");
    EXPECT_STREQ(e.GetComponentName(idle, 2), "Res/far.msh");
    EXPECT_EQ(e.GetComponentLodDistance(idle, 2), 900);
    EXPECT_EQ(e.GetComponentLodIndex(idle, 1), 1);
    EXPECT_EQ(e.GetComponentMaterialId(idle, 0, 0), InternedStr("skin"));
    EXPECT_STREQ(e.GetComponentMaterialFile(idle, 0, 0), "Res/skin.mtl");
    // One past the end gives a null pointer. A component that exists but has no mesh gives an
    // empty string instead, as the run state shows below.
    EXPECT_EQ(e.GetComponentName(idle, 3), nullptr);
    EXPECT_STREQ(e.GetStateAnimFile(idle), "Res/idle.anm");
    EXPECT_FALSE(e.IsStateLooping(idle));
    EXPECT_TRUE(e.IsStateLooping(run)) << "a state without animation loops";

    Point min, max;
    e.GetStateBoundingBox(idle, min, max);
    // Centre (0, 0, 100) and radius 50: z runs from 100 - 50 = 50 to 100 + 50 = 150, x and y from
    // -50 to 50.
    EXPECT_EQ(min, Point(-50, -50, 50)) << "the box comes from the sphere";
    EXPECT_EQ(max, Point(50, 50, 150));
    e.GetStateBoundingBox(walk, min, max);
    // The description's sphere is replaced and not merged, otherwise the top would still be at
    // 150.
    EXPECT_EQ(max, Point(5, 5, 5)) << "the state's own sphere";

    EXPECT_STREQ(e.GetComponentName(walk, 0), "walk.msh") << "an existing file (any case) is kept as written";
    int nBegin = 0, nEnd = 0;
    e.GetAllSpotsRange(walk, nBegin, nEnd);
    // The state's own spots, the description's and the added origin form one list sorted by name.
    // Hand appears once because "HAND" and "hand" become the same name before they are merged.
    EXPECT_EQ(SpotNames(e, nBegin, nEnd), (std::vector<std::string>{"Gem", "Hand", "Head", "Origin"}));
    e.GetSpotRange(walk, ZOK::GetSpotType(InternedStr("Hand")), nBegin, nEnd);
    ASSERT_EQ(nEnd - nBegin, 1);
    EXPECT_EQ(e.GetSpotPos(nBegin), Point(20, 0, 0)) << "the state's spot replaces the description's";
    // The walk state declares no surface itself, so the one of its description is used.
    EXPECT_EQ(e.GetSurfaceCount(walk, ZOK::kSurfSelection), 1);

    EXPECT_STREQ(e.GetComponentName(run, 0), "") << "an unknown description gives no mesh";
    e.GetSpotRange(run, ZOK::GetOriginSpotType(), nBegin, nEnd);
    EXPECT_EQ(nEnd - nBegin, 1) << "every state gets an origin";
    EXPECT_EQ(e.GetSpotName(nBegin), InternedStr("Origin"));
    e.GetSpotRange(run, ZOK::GetSpotType(InternedStr("Head")), nBegin, nEnd);
    // Head is a known spot type, but this state has no such spot. Callers have to test for -1
    // before they use the range.
    EXPECT_EQ(nBegin, -1);
}

// Top inherits Mid (level 1) and Base (level 2); Mid inherits Base.
TEST_F(Entities, InheritanceSpotIndexesAndReports)
{
    // With the added origin, the idle state's spots sort to A, B, Origin, which makes B spot 1 of
    // Base. The spot numbers further down rely on this.
    WriteEntity("Base", R"(<entity>
        <state id="idle"><attach name="a"/><attach name="b"/><moment id="m" time="5"/></state>
        <state id="walk"><attach name="c"/></state>
        <state id="attack"><step length="7"/></state>
    </entity>)");
    // The mesh_ref of an inherit element names a description of the inheriting entity, to be used
    // for the states that come from that parent.
    WriteEntity("Mid", R"(<entity><inherit entity="Base" mesh_ref="mm"/>
        <mesh_description id="mm"><mesh file="mid.msh"/></mesh_description>
        <state id="dance"><attach name="d"/></state>
    </entity>)");
    // The sound files are empty, as only their names count. They have to exist before loading for
    // their sounds to be found.
    WriteFile("Data/Sounds/Entities/base_walk.xml", "");
    WriteFile("Data/Sounds/Entities/Top_idle.xml", "");
    WriteFile("Data/Sounds/Entities/Mid.xml", "");
    WriteEntity("Top", R"(<entity><inherit entity="Mid" mesh_ref="t1"/><inherit entity="Base" mesh_ref="t2"/>
        <mesh_description id="t1"><mesh file="t1.msh"/></mesh_description>
        <mesh_description id="t2"><mesh file="t2.msh"/></mesh_description>
        <state id="cheer"/>
    </entity>)");
    LoadFolders();
    const Entity& base = Get("Base");
    const Entity& mid = Get("Mid");
    const Entity& top = Get("Top");
    const int idle = State("idle"), walk = State("walk"), dance = State("dance"), cheer = State("cheer");

    EXPECT_EQ(top.GetInheritParent(1), &mid);
    EXPECT_EQ(top.GetInheritParent(2), &base);
    // Idle, walk and attack come from Base, dance from Mid and cheer is its own. Base is reached
    // both through Mid and directly, but its states count once.
    EXPECT_EQ(top.GetTotalStateCount(), 5);
    EXPECT_TRUE(top.IsStateInherited(walk));
    EXPECT_FALSE(top.IsStateInherited(cheer));
    // The pointers are equal: an inherited state is the parent's object and not a copy.
    EXPECT_EQ(top.GetState(walk, false), base.GetState(walk, false)) << "followed through two levels";
    // Walk is found through Mid on level 1, so it takes t1. Neither t2 of the direct link to Base
    // nor Mid's own mid.msh is used.
    EXPECT_STREQ(top.GetComponentName(walk, 0), "t1.msh") << "drawn with the level's own mesh";
    EXPECT_EQ(top.GetStepLength(State("attack")), 7);
    EXPECT_EQ(top.GetMomentCount(idle), 1);
    EXPECT_EQ(top.GetStateOwner(dance), &mid);
    std::vector<int> states;
    top.GetValidStates(states);
    EXPECT_EQ(states.size(), 5u);
    // Sounds: the entity's own, a state's (names compared regardless of
    // case), an inherited state's own sound before its parent's.
    EXPECT_EQ(mid.GetSoundName(), InternedStr("Mid"));
    EXPECT_EQ(top.GetSoundName(), InternedStr(""));
    // There is no Top_walk or Mid_walk, so the search ends at Base. The result is spelled after
    // the entity's name, not after the file base_walk.xml.
    EXPECT_EQ(top.GetStateSound(walk), InternedStr("Base_walk"));
    EXPECT_EQ(top.GetStateSound(idle), InternedStr("Top_idle"));
    EXPECT_EQ(top.GetStateSound(cheer), InternedStr(""));

    // 4001: level 2 (Base), spot 1; 2000 + i: Mid's spot i.
    EXPECT_EQ(top.GetSpot(4001), base.GetSpot(1));
    EXPECT_EQ(top.GetSpotName(4001), InternedStr("B"));
    int nBegin = 0, nEnd = 0;
    top.GetSpotRange(dance, ZOK::GetSpotType(InternedStr("D")), nBegin, nEnd);
    // The parent numbers its spots from 0, and the level adds 2000. The range getter therefore
    // returns numbers that can be passed straight to GetSpotName and the other spot getters of
    // Top.
    EXPECT_EQ(nBegin, 2000 + mid.GetState(dance, false)->m_nFirstSpot);
    EXPECT_EQ(top.GetSpotName(nBegin), InternedStr("D"));

    // Invalid: level 4, an index past the parent's spots, a range of a state
    // the level-1 parent inherits itself. Reported once for the entity.
    EXPECT_EQ(top.GetSpot(8000), nullptr);
    EXPECT_EQ(top.GetSpot(2000 + mid.GetSpotCount()), nullptr);
    // A getter that returns a value falls back to the default, here a scale of 100 percent, where
    // GetSpot gives a null pointer.
    EXPECT_EQ(top.GetSpotScale(4000 + base.GetSpotCount() + 5), 100);
    top.GetSpotRange(walk, ZOK::GetSpotType(InternedStr("C")), nBegin, nEnd);
    EXPECT_EQ(nBegin, -1);
    EXPECT_EQ(nEnd, -1);
    EXPECT_EQ(top.GetSpot(-1), nullptr);
    // The bad accesses above share one log line. The limit is kept per entity, so Mid still writes
    // its own line afterwards.
    EXPECT_EQ(LogCount("Invalid spot accessed for entity Top"), 1);
    mid.GetSpot(9999);
    EXPECT_EQ(LogCount("Invalid spot accessed for entity Mid"), 1);
}

TEST_F(Entities, SpotsOnAndOffBones)
{
    // One spot for each case: a half turn with an offset, a quarter turn about a downward axis
    // with a scale, a spot on a bone with everything set, and an angle of more than a full turn.
    WriteEntity("Post", R"(<entity><state id="idle">
        <attach name="door" spot_pos="0,-420,0" spot_angle="180" spot_rot="0,0,1,180"/>
        <attach name="flag" spot_rot="0,0,-1,90" spot_scale="2.0"/>
        <attach name="hand" bone="R_Hand" spot_pos="5,5,5" spot_angle="9" spot_rot="0,0,1,30" spot_scale="50"/>
        <attach name="wrap" spot_rot="0,0,1,400"/>
    </state></entity>)");
    LoadFolders();
    const Entity& e = Get("Post");
    int nBegin = 0, nEnd = 0;
    e.GetAllSpotsRange(ZOK::GetIdleState(), nBegin, nEnd);
    ASSERT_EQ(SpotNames(e, nBegin, nEnd), (std::vector<std::string>{"Door", "Flag", "Hand", "Origin", "Wrap"}));
    // Position, angle, rotation (arc minutes, negated for an axis pointing
    // down, wrapped to 0..21599) and scale only for spots off a bone; the
    // matrix (render units) for all.
    const struct {
        const char* m_szName;
        const char* m_szBone;
        Point m_Pos;
        // Degrees times 60 give arc minutes: Door has 180 * 60 = 10800. Flag turns about a
        // downward axis, so 90 * 60 = 5400 becomes 21600 - 5400 = 16200. Wrap has 400 * 60 =
        // 24000, less one full turn of 21600, which is 2400.
        int m_nAngle, m_nRotation, m_nScale;
        // The first is the cosine of the rotation times the scale, the second the scale alone, the
        // third the y offset divided by 100. Hand has 0.5 * cos 30 and 5 / 100 = 0.05; Door has
        // cos 180 = -1 and -420 / 100 = -4.2; Wrap has cos 40, the same as cos 400.
        float m_fXX, m_fZZ, m_fY;
    } cases[] = {
        {"Door", "", Point(0, -420, 0), 180, 10800, 100, -1.0f, 1.0f, -4.2f},
        {"Flag", "", Point(0, 0, 0), 0, 16200, 200, 0.0f, 2.0f, 0.0f},
        {"Hand", "r_hand", Point(0, 0, 0), 0, 0, 100, 0.5f * 0.8660254f, 0.5f, 0.05f},
        {"Wrap", "", Point(0, 0, 0), 0, 2400, 100, 0.76604444f, 1.0f, 0.0f},
    };
    for (const auto& c : cases) {
        int nSpot = 0, nSpotEnd = 0;
        e.GetSpotRange(ZOK::GetIdleState(), ZOK::GetSpotType(InternedStr(c.m_szName)), nSpot, nSpotEnd);
        // This has to be fatal: without a match nSpot would be -1, and the checks below would look
        // at an invalid spot.
        ASSERT_EQ(nSpotEnd - nSpot, 1) << c.m_szName;
        // The bone name is in lower case by now, although the file says R_Hand.
        EXPECT_EQ(e.GetSpotBone(nSpot), InternedStr(c.m_szBone)) << c.m_szName;
        EXPECT_EQ(e.GetSpotPos(nSpot), c.m_Pos) << c.m_szName;
        EXPECT_EQ(e.GetSpotAngle(nSpot), c.m_nAngle) << c.m_szName;
        EXPECT_EQ(e.GetSpotRotation(nSpot), c.m_nRotation) << c.m_szName;
        EXPECT_EQ(e.GetSpotScale(nSpot), c.m_nScale) << c.m_szName;
        float m[16];
        e.GetSpotMatrix(nSpot, m);
        EXPECT_NEAR(m[0], c.m_fXX, 1e-5f) << c.m_szName;
        EXPECT_NEAR(m[10], c.m_fZZ, 1e-5f) << c.m_szName;
        EXPECT_NEAR(m[13], c.m_fY, 1e-5f) << c.m_szName;
        // The scale must not reach the last element, or it would cancel out when the matrix is
        // applied to a point.
        EXPECT_EQ(m[15], 1.0f) << c.m_szName;
    }
}

TEST_F(Entities, ASingleStateServesAsIdle)
{
    // The state is called attack, but as the only one it takes the place of idle and is reached
    // under that index.
    WriteEntity("Lone", R"(<entity><state id="Attack"><anim file="x.anm" duration="5"/></state></entity>)");
    WriteEntity("Pair", R"(<entity><state id="idle"/><state id="walk"/></entity>)");
    LoadFolders();
    const Entity& lone = Get("Lone");
    EXPECT_FALSE(lone.HasStateTable());
    EXPECT_STREQ(lone.GetStateSubName(ZOK::GetIdleState()), "attack");
    // The walk state is known to the manager through Pair, so the index is valid. The entity
    // itself just has no such state.
    EXPECT_EQ(lone.GetState(State("walk"), false), nullptr);
    // Walking over the states starts with -1 and ends when -1 comes back, here after a single
    // step.
    EXPECT_EQ(lone.GetNextState(-1), ZOK::GetIdleState());
    EXPECT_EQ(lone.GetNextState(ZOK::GetIdleState()), -1);
    EXPECT_TRUE(lone.HasOnlyIdle());
    EXPECT_STREQ(lone.GetStateSubName(-1), "default");
    EXPECT_TRUE(Get("Pair").HasStateTable());
    EXPECT_FALSE(Get("Pair").HasOnlyIdle());
    EXPECT_STREQ(ZOK::GetStateName(-1), "--invalid state--");
    // Ids from files are put into lower case before they are registered, so "idle" is found where
    // "Idle" is not.
    EXPECT_EQ(ZOK::GetStateIndex("Idle"), -1) << "names compare exactly";
}

TEST_F(Entities, MomentsTimingAndTheScriptOverride)
{
    // The table has to be in place before the entities load, because it replaces the moments from
    // their files. The cheer list has 13 entries with a sound each, one more than the limit on
    // sounds.
    RunScript(R"(AnimMoments = {Clock = {
        walk = {[1] = {type = "hit", time = 300, sound = "s"}},
        attack = {[0] = {type = "zero"}, [-5] = {type = "neg"}, [99999] = {type = "huge"}, [2] = {type = "two", time = 20}},
        run = {},
    }}
    local many = {}
    for i = 1, 13 do many[i] = {type = "t" .. i, time = i, sound = "s" .. i} end
    AnimMoments.Clock.cheer = many)");
    // The states differ in what the search depends on: looping or not, one moment or two, and in
    // spin a duration of 0, for which there is no next round.
    WriteEntity("Clock", R"(<entity>
        <state id="idle"><anim file="i" duration="1000" looping="1"/><moment id="x" time="200"/></state>
        <state id="walk"><anim file="w" duration="1000"/><moment id="A" time="100"/><moment id="b" time="500"/></state>
        <state id="dance"><anim file="d" duration="1000"/><moment id="a" time="100"/><moment id="b" time="500"/></state>
        <state id="spin"><anim file="s" duration="0" looping="1"/><moment id="x" time="100"/></state>
        <state id="sway"><anim file="s" duration="1000" looping="1"/><moment id="p" time="100"/><moment id="q" time="500"/></state>
        <state id="attack"/><state id="run"><moment id="gone" time="1"/></state><state id="cheer"/>
    </entity>)");
    LoadFolders();
    Entity& e = Get("Clock");
    const int idle = State("idle"), dance = State("dance"), spin = State("spin"), sway = State("sway");
    const InternedStr b("b");
    const struct {
        // A row gives the state and the time to search from, the direction, how many matches to
        // pass over and a type to look for, where an empty type matches all. The result is the
        // distance from that time, not the moment's own time.
        int m_nState, m_nTime;
        bool m_bBackward;
        int m_nSkip;
        const char* m_szFilter;
        // Idle at 900 of 1000 reaches the moment at 200 in the next round: 1200 - 900 = 300.
        // Skipping 1000000 matches adds as many rounds of 1000 to the first distance of 100. Sway
        // from 300 forward passes 500 and finds 100 in the next round, 1100 - 300 = 800; backward
        // it passes 100 and finds 500 in the round before, also 800. A negative skip, an invalid
        // state or no further match gives -1.
        int m_nExpected, m_nIndex;
    } cases[] = {
        {idle, 900, false, 0, "", 300, 0},
        {idle, 100, false, 1000000, "", 1000000100, 0},
        {dance, 600, false, 0, "", -1, -1},
        {dance, 0, false, 1, "", 500, 1},
        {dance, 0, false, 0, "b", 500, 1},
        {dance, 600, true, 0, "", 100, 1},
        {dance, 0, false, -1, "", -1, -1},
        {spin, 500, false, 0, "", -1, -1},
        {sway, 300, false, 1, "", 800, 0},
        {sway, 300, true, 1, "", 800, 1},
        {State("cheer") + 1000, 0, false, 0, "", -1, -1},
    };
    for (const auto& c : cases) {
        // The 7 shows that a failed search writes -1 into the index and does not leave it alone.
        int nIndex = 7;
        const Entity::Moment m = e.FindMoment(c.m_nTime, c.m_nState, c.m_bBackward, c.m_nSkip, InternedStr(c.m_szFilter), &nIndex);
        EXPECT_EQ(m.m_nTime, c.m_nExpected) << c.m_nState << " " << c.m_nTime;
        EXPECT_EQ(nIndex, c.m_nIndex) << c.m_nState << " " << c.m_nTime;
    }
    EXPECT_EQ(e.FindMomentType(0, dance, false, 1), b);
    EXPECT_EQ(e.CountMomentsOfType(dance, b), 1);

    // The file sets no action_moment for dance, so the moment named a at 100 serves.
    EXPECT_EQ(e.GetStateActionMoment(dance), 100);
    // 200 percent speed halves the times: a duration of 1000 * 100 / 200 = 500, and an action
    // moment at 50. The refused 0 further down leaves the 200 in force.
    EXPECT_TRUE(e.SetStateAnimSpeedModifier(dance, 200));
    EXPECT_EQ(e.GetStateAnimDuration(dance), 500);
    EXPECT_EQ(e.GetStateActionMoment(dance), 50);
    EXPECT_FALSE(e.SetStateAnimSpeedModifier(dance, 0)) << "a zero modifier would divide by zero";
    EXPECT_EQ(e.GetStateAnimSpeedModifier(dance), 200);
    EXPECT_EQ(e.GetStateActionMoment(spin), -1) << "moments but none named a";
    // The attack state has no moments in its file, which gives 0. A state that has some, but none
    // named a, gives -1 as above.
    EXPECT_EQ(e.GetStateActionMoment(State("attack")), 0);

    // The script table: one entry gains "resABM" first; keys outside
    // 1..1024 are skipped; an empty table empties the moments; of 13
    // sounds the first 12 stay.
    int nCount = 0;
    const Entity::Moment* pWalk = e.GetMoments(State("walk"), nCount);
    ASSERT_EQ(nCount, 2);
    EXPECT_EQ(pWalk[0].m_Type, InternedStr("resABM"));
    EXPECT_EQ(pWalk[0].m_Sound, InternedStr("silence"));
    EXPECT_EQ(pWalk[1].m_nTime, 300);
    EXPECT_EQ(pWalk[1].m_Sound, InternedStr("s"));
    EXPECT_EQ(e.GetStateActionMoment(State("walk")), 100) << "the action moment comes from the file";
    const Entity::Moment* pAttack = e.GetMoments(State("attack"), nCount);
    // Only key 2 is usable. Slot 0 is filled with an empty moment, so that a moment's index stays
    // its script key minus one.
    ASSERT_EQ(nCount, 2);
    EXPECT_EQ(pAttack[0].m_Type, InternedStr(""));
    EXPECT_EQ(pAttack[1].m_Type, InternedStr("two"));
    EXPECT_EQ(LogCount("outside 1..1024 ignored"), 2);
    EXPECT_EQ(e.GetMomentCount(State("run")), 0);
    const Entity::Moment* pCheer = e.GetMoments(State("cheer"), nCount);
    ASSERT_EQ(nCount, 13);
    EXPECT_EQ(pCheer[11].m_Sound, InternedStr("s12"));
    // The moment itself stays in the list without its sound, which is why the count is 13.
    EXPECT_EQ(pCheer[12].m_Sound, InternedStr("")) << "a 13th sound is dropped";
    EXPECT_EQ(LogCount("Clock[cheer]: too many moments"), 1);

    // A changed table reaches a loaded entity through the reload. This list has two entries and is
    // taken as it is, without the extra first moment that the single entry of walk received.
    RunScript("AnimMoments.Clock.idle = {[1] = {type = 'y', time = 1}, [2] = {type = 'z', time = 2}}");
    EXPECT_TRUE(ZOK::ReloadEntityStateMoments(InternedStr("Clock"), InternedStr("idle")));
    EXPECT_EQ(e.GetMomentCount(idle), 2);
    EXPECT_FALSE(ZOK::ReloadEntityStateMoments(InternedStr("Clock"), InternedStr("nothing")));
    EXPECT_FALSE(ZOK::ReloadEntityStateMoments(InternedStr("Nobody"), InternedStr("idle")));
}

TEST_F(Entities, SurfacesValuesHashesAndBoxes)
{
    // Terrain names are turned into their numbers while the entities load, so the table has to be
    // read before LoadFolders.
    RunScript("TerrainTextures = {terrains = {[0] = {name = 'Grass'}, [1] = {name = 'Sand'}}}");
    ZOK::LoadTerrainTextures();
    WriteEntity("Field", R"(<entity>
        <mesh_description id="d"><collision_sphere value="0,0,100,50"/></mesh_description>
        <state id="idle">
            <surf type="terrain" name="grass" points="-300,-400;300,-400;300,400"/>
            <surf type="terrain" name="Sand" points="0,0;1,0;0,1"/>
            <surf type="blockpass" name="300" points="0,0;1,0;0,1"/>
            <surf type="walk" points="0,0,5;10,0,5;0,10,5"/>
            <surf type="walk" points="20,20;30,20;20,30"/>
            <surf type="walk" points="0,0;1,0;1,1;0,1"/>
            <surf type="gate" points="0,0;1,1"/>
            <surf type="occluder" points="0,0;5,0;0,5"/>
        </state>
        <state id="walk">
            <surf type="walk" points="30,20;20,30;20,20"/>
            <surf type="walk" points="10,0,5;0,10,5;0,0,5"/>
            <surf type="walk" points="1,1;0,0;1,0;0,1"/>
        </state>
        <state id="sphere"><mesh_ref ref="d"/></state>
    </entity>)");
    LoadFolders();
    const Entity& e = Get("Field");
    const int idle = State("idle"), walk = State("walk");
    EXPECT_EQ(e.GetSurface(idle, ZOK::kSurfTerrain, 0).m_nValue, 0);
    // "grass" does not match "Grass", as case counts here. The fallback value 0 is also the number
    // of Grass, so only the log line tells the two apart.
    EXPECT_EQ(LogCount("Invalid terrain name \"grass\" in entity \"Field\""), 1);
    EXPECT_EQ(e.GetSurface(idle, ZOK::kSurfTerrain, 1).m_nValue, 1);
    // The entities keep the resolved numbers and no longer need the table. It is global and the
    // entity fixture's own teardown does not empty it, so it is cleared here.
    ZOK::ClearTerrainTextures();
    // For blockpass the name is read as a number of which the low byte is kept: 300 - 256 = 44.
    EXPECT_EQ(e.GetSurface(idle, ZOK::kSurfBlockPass, 0).m_nValue, 300 & 0xFF);
    EXPECT_EQ(e.GetSurfaceCount(idle, ZOK::kSurfWalk), 2) << "only triangles are kept";
    EXPECT_EQ(e.GetSurfaceCount(idle, ZOK::kSurfGate), 0);
    // The gate had two points and was dropped, but its type is still recorded. A set bit therefore
    // does not promise that there is a surface to read.
    EXPECT_TRUE(e.HasSurfaceTypes(1u << ZOK::kSurfGate));
    EXPECT_FALSE(e.HasSurfaceTypes(1u << ZOK::kSurfSail));
    EXPECT_EQ(e.GetSurface(idle, ZOK::kSurfWalk, 2).m_Points[0], Point(0, 0, kNoZ)) << "past the end: a zero surface";
    // A type out of range also gives the zero surface, which has three points, so reading its
    // corners needs no check beforehand.
    EXPECT_EQ(e.GetSurface(idle, 99, 0).m_Points[2], Point(0, 0, kNoZ));
    EXPECT_EQ(e.GetSurfaceHash(idle, ZOK::kSurfWalk), e.GetSurfaceHash(walk, ZOK::kSurfWalk))
        << "the hash does not depend on the order of triangles and points";
    EXPECT_NE(e.GetSurfaceHash(idle, ZOK::kSurfWalk), 0);
    // A hash of 0 stands for no surfaces of the type.
    EXPECT_EQ(e.GetSurfaceHash(idle, ZOK::kSurfSail), 0);
    EXPECT_EQ(e.GetOccluderCount(idle), 1);
    EXPECT_TRUE(e.HasOccluders());

    Box box;
    e.GetStateSurfacesBox(idle, box);
    // The large terrain triangle sets x and y. Only one walk triangle gives a height, so z is 5 at
    // both ends; points with kNoZ do not take part.
    EXPECT_EQ(box, Box(Point(-300, -400, 5), Point(300, 400, 5)));
    // The farthest point is at (300, 400), and the root of 300 * 300 + 400 * 400 is 500.
    EXPECT_EQ(e.GetStateSurfacesRadius(idle), 500);
    e.GetStateSurfacesBox(State("sphere"), box);
    EXPECT_EQ(box, Box(Point(-50, -50, 50), Point(50, 50, 150))) << "collision spheres count";
    std::vector<Point> bounds;
    e.GetSurfacesConvexBounds(ZOK::kSurfWalk, idle, 10, bounds);
    // The two walk triangles span 0 to 30 in x and y, and the margin of 10 makes that -10 to 40.
    // The outline is the grown rectangle, not the tighter hull around the triangles.
    EXPECT_EQ(bounds, (std::vector<Point>{Point(-10, -10, 0), Point(-10, 40, 0), Point(40, 40, 0), Point(40, -10, 0)}));
    EXPECT_TRUE(e.HasSurfaces());
    // The reach is the largest radius over the loaded entities, here that of this entity's idle
    // state.
    EXPECT_EQ(ZOK::EntityManager::GetMaxSurfaceReach(), 500);
}

TEST_F(Entities, NamesOrderAndRegistries)
{
    // The files are written in a different order from the one they load in, since the state
    // numbers below depend on the loading order.
    WriteEntity("z", R"(<entity><state id="zeta"><attach name="Zed"/></state></entity>)");
    WriteEntity("m", R"(<entity><state id="mu"/></entity>)");
    WriteEntity("a.b", R"(<entity><state id="alpha"/></entity>)");
    WriteEntity("dup", R"(<entity><state id="first"/></entity>)");
    WriteFile("Ents2/Deeper/dup.ent.xml", R"(<entity><state id="second"/></entity>)");
    WriteFile("Ents2/.hidden/x.ent.xml", R"(<entity/>)");
    WriteFile("Ents2/readme.xml", "");
    // The absent folder adds nothing. Hidden folders and files without the .ent.xml ending are
    // passed over, and both dup files share one entry.
    LoadFolders({"Ents", "Ents2", "missing"});
    // Loaded in byte-wise name order: a.b, dup, m, z.
    EXPECT_EQ(ZOK::GetEntityCount(), 4);
    EXPECT_EQ(ZOK::GetEntityNameAt(0), InternedStr("a.b"));
    EXPECT_EQ(ZOK::GetEntityNameAt(4), InternedStr(""));
    // The entity's own name is cut at the first dot, but it is registered under the full one, so a
    // search for "a" fails.
    EXPECT_EQ(Get("a.b").GetName(), InternedStr("a"));
    EXPECT_EQ(ZOK::FindEntity("a"), nullptr);
    EXPECT_EQ(ZOK::FindEntity(""), nullptr);
    // Idle and walk hold 0 and 1 from the start. New names follow in loading order: alpha 2,
    // second 3, mu 4 and zeta 5.
    EXPECT_EQ(State("alpha"), 2);
    EXPECT_EQ(State("second"), 3) << "the file scanned last wins";
    // The replaced dup file is not loaded at all, so its state name is never registered.
    EXPECT_EQ(State("first"), -1);
    EXPECT_EQ(State("mu"), 4);
    EXPECT_EQ(State("zeta"), 5);
    EXPECT_EQ(ZOK::FindEntity("x"), nullptr);

    // The scripts see the names as constants.
    RunScript("assert(const.esIdle == 0 and const.esWalk == 1 and const.esZeta == 5)\n"
        "assert(const.spZed == 0x100000 + 1 and const.spOrigin == 0x100000)");
    // Spot types count up from 0x100000, which is the origin. Numbers below that base or past the
    // last type have an empty name.
    EXPECT_EQ(ZOK::GetSpotType(InternedStr("Zed")), 0x100001);
    EXPECT_EQ(ZOK::GetSpotTypeName(0x100001), InternedStr("Zed"));
    EXPECT_EQ(ZOK::GetSpotTypeName(0x100002), InternedStr(""));
    EXPECT_EQ(ZOK::GetSpotTypeName(5), InternedStr(""));
    EXPECT_EQ(ZOK::GetOriginSpotType(), 0x100000);
}

TEST_F(Entities, DamagedAndHostileFiles)
{
    WriteEntity("bad", R"(<entity><state id="x">)");
    WriteEntity("cycleA", R"(<entity><inherit entity="cycleB"/><state id="a1"/></entity>)");
    WriteEntity("cycleB", R"(<entity><inherit entity="cycleA"/><state id="b1"/></entity>)");
    // No file defines m, but it brings no log line of its own: linking stops at the first parent
    // that fails, which is self.
    WriteEntity("self", R"(<entity><inherit entity="self"/><inherit entity="m"/><state id="s1"/></entity>)");
    std::string many = "<entity><state id=\"crowd\">";
    for (int i = 0; i < 3000; ++i)
        many += "<attach name=\"s" + std::to_string(i) + "\"/><surf type=\"walk\" points=\"0,0;1,0;0,1\"/>";
    WriteEntity("crowd", many + "</state></entity>");
    LoadFolders();
    // Without the fallback file a damaged entity keeps only its default state.
    EXPECT_EQ(Get("bad").GetOwnStateCount(), 0);
    EXPECT_EQ(LogCount("Entity 'Ents/bad.ent.xml' can not be loaded!"), 1);
    EXPECT_NE(ZOK::GetFallbackEntity(), nullptr);
    // A cycle is cut where it closes: cycleB (linked from cycleA) and self
    // lose the parent that is still linking.
    EXPECT_EQ(LogCount("Could not load inherit entity: "), 2);
    EXPECT_EQ(Get("self").GetInheritParent(1), nullptr);
    EXPECT_EQ(Get("self").GetInheritParent(2), nullptr) << "the levels after a missing parent are unused";
    // cycleA comes first by name and starts linking, which pulls in cycleB. The link back is the
    // one that is cut, so this one stays.
    EXPECT_EQ(Get("cycleA").GetInheritParent(1), &Get("cycleB"));
    EXPECT_FALSE(Get("cycleA").HasStateTable()) << "one state of its own, a parent with one";
    EXPECT_EQ(Get("cycleB").GetInheritParent(1), nullptr);

    const Entity& crowd = Get("crowd");
    // A spot number carries its level in steps of 2000, so the list of own spots has to be
    // bounded. The spots beyond the limit are dropped and the entity still loads.
    EXPECT_EQ(crowd.GetSpotCount(), ZOK::kMaxOwnSpots);
    // Surfaces are not numbered across levels and are not cut at the limit for spots.
    EXPECT_EQ(crowd.GetSurfaceCount(ZOK::GetIdleState(), ZOK::kSurfWalk), 3000);
    int nBegin = 0, nEnd = 0;
    crowd.GetAllSpotsRange(ZOK::GetIdleState(), nBegin, nEnd);
    EXPECT_EQ(nEnd, ZOK::kMaxOwnSpots);
    // The last spot that the range offers can still be read through both getters.
    EXPECT_EQ(crowd.GetSpotName(nEnd - 1), crowd.GetSpot(nEnd - 1)->m_Name);
}

// Files an entity names stay inside the game's folders: a mesh, material,
// animation or level-of-detail mesh whose name (alone or joined to the
// entity's folder) leaves them is refused with a log line and left out.
TEST_F(Entities, ResourceNamesOutsideTheGameFoldersAreRefused)
{
    // The four names leave the folders in different ways: an absolute path behind a write/ prefix,
    // steps to the parent with slashes, the same with a backslash, and a plain absolute path.
    WriteEntity("Hostile", R"(<entity path="Res">
        <mesh_description id="body">
            <mesh file="write//etc/passwd"/>
            <material id="skin" file="../../skin.mtl"/>
            <lod idx="1" distance="300"><mesh file="..\near.msh"/></lod>
        </mesh_description>
        <state id="idle"><mesh_ref ref="body"/><anim file="/abs/idle.anm" duration="10"/></state>
    </entity>)");
    // Here the mesh name alone is harmless. It leaves the folders only once it is joined to the
    // entity's path, so the joined name has to be checked too.
    WriteEntity("HostileFolder", R"(<entity path="write//tmp"><state id="idle"><mesh file="body.msh"/></state></entity>)");
    LoadFolders();
    const Entity& e = Get("Hostile");
    const int idle = State("idle");
    // A refused mesh leaves an empty name and not a gap, so the component and material indexes
    // stay as they were declared.
    ASSERT_EQ(e.GetComponentCount(idle), 2);
    EXPECT_STREQ(e.GetComponentName(idle, 0), "");
    EXPECT_STREQ(e.GetComponentName(idle, 1), "");
    EXPECT_STREQ(e.GetComponentMaterialFile(idle, 0, 0), "");
    EXPECT_STREQ(e.GetStateAnimFile(idle), "");
    EXPECT_STREQ(Get("HostileFolder").GetComponentName(State("idle"), 0), "");
    // At least one line each, as a name may be tried both alone and joined to the folder.
    for (const char* sz : {"Refused path write//etc/passwd", "Refused path ../../skin.mtl", "Refused path /abs/idle.anm",
                           "Refused path ..\\near.msh", "Refused path write//tmp/body.msh"})
        EXPECT_GE(LogCount(sz), 1) << sz;
}

TEST_F(Entities, AFileThatCannotBeReadGetsTheFallbackContent)
{
    // The fallback file has to exist before loading. Without it, a damaged entity is left with no
    // states of its own.
    WriteFile(ZOK::EntityManager::kFallbackFile, R"(<entity><state id="broken"/></entity>)");
    WriteEntity("bad", "not xml at all");
    LoadFolders();
    const Entity& bad = Get("bad");
    // Only the content comes from the fallback; the entity keeps its own name and is found under
    // it.
    EXPECT_EQ(bad.GetName(), InternedStr("bad"));
    // The fallback's single state serves as idle, as it would in an entity read from its own file.
    EXPECT_STREQ(bad.GetStateSubName(ZOK::GetIdleState()), "broken");
    EXPECT_EQ(ZOK::GetFallbackEntity()->GetName(), InternedStr("error"));
}

} // namespace
