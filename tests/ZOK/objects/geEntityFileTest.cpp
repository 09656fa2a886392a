/*
 * Runs small entity documents through ZOK::LoadEntityFile and checks the EntityPersist it fills,
 * before an Entity is built from it. The fixture's Read writes the text into the test folder,
 * parses it and returns the result by value, so each test works on its own copy. What matters is
 * where an element lands: its target depends on the state, description or level of detail that is
 * open around it. The list readers for numbers and points are called directly, without a file.
 */
#include "ZOK/objects/geEntityFile.h"

#include <gtest/gtest.h>

#include "geEntityTestUtil.h"

namespace {

using ZOK::EntityPersist;
using ZUB::kNoZ;
using ZUB::Point;

class EntityFile : public ZOKTest::EntityTest {
protected:
    // A failed load is reported but does not stop the test, because gtest's ASSERT macros cannot
    // be used in a function that returns a value. The checks that follow then run on whatever the
    // reader holds.
    EntityPersist Read(const std::string& xml)
    {
        WriteFile("e.ent.xml", xml);
        EntityPersist reader;
        EXPECT_TRUE(ZOK::LoadEntityFile("e.ent.xml", reader));
        return reader;
    }
};

TEST_F(EntityFile, DeclarationsGoToTheCurrentTarget)
{
    const EntityPersist r = Read(R"(<entity path="first"><entity path="Meshes/Units"/>
        <mesh file="default.msh"/>
        <state id="Attack">
            <lod idx="1" distance="500"><mesh file="own.msh"/><material id="m" file="own.mtl"/></lod>
            <mesh_ref ref="body"/>
            <anim file="a.anm" duration="800" action_moment="3" looping="2"/>
            <attach name="HEAD" bone="Neck" spot_scale="1.5"/>
            <attach name="hand" spot_scale="150"/>
            <attach name="foot" spot_scale="-2.0" spot_pos="1, 2" spot_rot="0,0,-1,90"/>
            <surf type="WALK" points="100,200;300,400,50" name="x"/>
            <surf name="again"/>
            <surf_hash type="ROAD" value="7"/>
            <surf_hash type="bogus" value="9"/>
            <step length="0" vector="1,2,3"/>
        </state>
        <mesh_description id="body">
            <lod idx="2" distance="900"><mesh file="lod.msh"/><material id="l" file="lod.mtl"/></lod>
            <mesh file="body.msh"/>
            <size width="5" height="6"/><sortkey value="3"/>
            <flags noshadow="1" terraindecal="1"/>
            <mesh_ref ref="ignored"/>
            <moment id="m" time="4"/>
        </mesh_description>
    </entity>)");
    EXPECT_EQ(r.m_ResourcePath, "Meshes/Units") << "the last entity element counts";
    EXPECT_EQ(r.m_EntityLevel.m_Mesh, "default.msh");
    // The comparison is exact, so the mesh_ref and the moment that also reach the entity level set
    // no override bit.
    EXPECT_EQ(r.m_EntityLevel.m_nOverrides, ZOK::kOverrideMesh);
    EXPECT_EQ(r.m_EntityLevel.m_MeshRef, "ignored") << "mesh_ref inside a description goes to the entity level";
    ASSERT_EQ(r.m_EntityLevel.m_Moments.size(), 1u);

    ASSERT_EQ(r.m_States.size(), 1u);
    const ZOK::EntityStateDecl& s = r.m_States[0];
    EXPECT_EQ(s.m_Name, "attack");
    EXPECT_EQ(s.m_Mesh, "own.msh") << "a state's lod gives its mesh to the state";
    ASSERT_EQ(s.m_Lods.size(), 1u);
    // The level of detail stays in the list with an empty mesh, since its mesh and its material
    // went to the state.
    EXPECT_EQ(s.m_Lods[0].m_Mesh, "");
    EXPECT_EQ(s.m_Materials.size(), 1u);
    // Again exact: anim, step and mesh_ref are present in the state but add no bit.
    EXPECT_EQ(s.m_nOverrides, ZOK::kOverrideMesh | ZOK::kOverrideMaterial | ZOK::kOverrideAttach |
                                  ZOK::kOverrideSurface | ZOK::kOverrideSurfaceHash);
    EXPECT_EQ(s.m_Anim, "a.anm");
    EXPECT_EQ(s.m_nAnimDuration, 800);
    EXPECT_EQ(s.m_nActionMoment, 3);
    EXPECT_TRUE(s.m_bLooping);
    EXPECT_EQ(s.m_nStepLength, 0);
    EXPECT_EQ(s.m_StepVector[2], 3);

    ASSERT_EQ(s.m_Spots.size(), 3u);
    // Spot names are brought to one form, first letter upper and the rest lower, while the bone
    // keeps its spelling at this stage.
    EXPECT_EQ(s.m_Spots[0].m_Name, "Head");
    EXPECT_EQ(s.m_Spots[0].m_Bone, "Neck");
    // 1.5 is read as a factor and becomes 150 percent, 150 is taken as percent already, and the
    // negative -2.0 ends at 0.
    EXPECT_EQ(s.m_Spots[0].m_nScale, 150);
    EXPECT_EQ(s.m_Spots[1].m_nScale, 150);
    EXPECT_EQ(s.m_Spots[2].m_nScale, 0);
    EXPECT_EQ(s.m_Spots[2].m_nX, 1);
    EXPECT_EQ(s.m_Spots[2].m_nY, 2);
    EXPECT_EQ(s.m_Spots[2].m_nZ, 0) << "a component not given keeps its default";
    // The downward axis is kept as given; turning it into a negated angle happens later, in the
    // Entity.
    EXPECT_EQ(s.m_Spots[2].m_fAxisZ, -1.0f);
    EXPECT_EQ(s.m_Spots[2].m_fRotation, 90.0f);

    ASSERT_EQ(s.m_Surfaces.size(), 2u);
    EXPECT_EQ(s.m_Surfaces[0].m_nType, ZOK::kSurfWalk);
    // A point with two numbers gets kNoZ as its height, which keeps it apart from a real height of
    // 0.
    EXPECT_EQ(s.m_Surfaces[0].m_Points, (std::vector<Point>{Point(100, 200, kNoZ), Point(300, 400, 50)}));
    EXPECT_EQ(s.m_Surfaces[1].m_nType, ZOK::kSurfWalk) << "a surf without type keeps the previous one";
    // The points carry over together with the type: this surf has no points attribute, yet it
    // holds the two of the surf before it.
    EXPECT_EQ(s.m_Surfaces[1].m_Points.size(), 2u);
    EXPECT_EQ(s.m_Surfaces[1].m_Name, "again");
    EXPECT_EQ(s.m_SurfaceHashes[ZOK::kSurfRoad], 0) << "ROAD is skipped";
    EXPECT_EQ(s.m_SurfaceHashes[ZOK::kSurfBlockPass], 9) << "an unknown type counts as blockpass";

    ASSERT_EQ(r.m_MeshDescs.size(), 1u);
    const ZOK::EntityMeshDesc& m = r.m_MeshDescs[0];
    EXPECT_EQ(m.m_Mesh, "body.msh");
    ASSERT_EQ(m.m_Lods.size(), 1u);
    // Unlike in a state, a description's level of detail keeps its own mesh. The body.msh that
    // follows it goes to the description again, so closing the lod restores the target.
    EXPECT_EQ(m.m_Lods[0].m_Mesh, "lod.msh");
    EXPECT_EQ(m.m_Lods[0].m_Materials.size(), 1u);
    EXPECT_TRUE(m.m_bNoShadow);
    EXPECT_EQ(r.m_EntityLevel.m_nWidth, 0) << "size inside a description changes nothing";
    EXPECT_EQ(r.m_EntityLevel.m_nSortKey, 0);
    EXPECT_FALSE(r.m_EntityLevel.m_bTerrainDecal);
}

TEST_F(EntityFile, ElementsWithoutTheirRequiredAttributeDeclareNothing)
{
    const EntityPersist r = Read(R"(<entity>
        <state><anim duration="5"/><attach name="lost"/></state>
        <mesh_description id=""><mesh file="lost.msh"/></mesh_description>
        <mesh_description id="d"><collision_sphere/><collision_box/><bsphere/>
            <collision_sphere value="1,2"/><collision_box value="1,2,3,4"/></mesh_description>
        <bsphere/>
        <inherit entity="A"/><inherit entity="B"/><inherit entity="C"/><inherit entity="D"/>
    </entity>)");
    EXPECT_TRUE(r.m_States.empty());
    EXPECT_EQ(r.m_EntityLevel.m_nAnimDuration, 0) << "the content of an id-less state is skipped";
    EXPECT_TRUE(r.m_EntityLevel.m_Spots.empty());
    EXPECT_EQ(r.m_EntityLevel.m_nOverrides, 0u);
    // An empty id counts like an absent one, so only "d" is left.
    ASSERT_EQ(r.m_MeshDescs.size(), 1u);
    const ZOK::EntityMeshDesc& m = r.m_MeshDescs[0];
    EXPECT_EQ(m.m_Mesh, "");
    ASSERT_EQ(m.m_CollisionSpheres.size(), 1u);
    EXPECT_EQ(m.m_CollisionSpheres[0].m_nZ, kNoZ);
    ASSERT_EQ(m.m_CollisionBoxes.size(), 1u);
    // The first point takes 1, 2 and 3. The second is left with 4 for x, and its y and z fall back
    // to 0 and kNoZ.
    EXPECT_EQ(m.m_CollisionBoxes[0].m_Points[1], Point(4, 0, kNoZ));
    ASSERT_EQ(r.m_Inherits.size(), 3u) << "a fourth inherit is ignored";
    EXPECT_EQ(r.m_Inherits[2].m_Entity, "C");
}

TEST(EntityFileLists, OddSeparatorsAndOutOfRangeNumbers)
{
    // A slot that still holds 9 was not written. Reading stops at the first text that does not
    // fit: in " 1, 2 ,3" the blank after the 2 ends the list with two values, while blanks before
    // a number are accepted. Numbers too large for 32 bits stop at the limits.
    const struct {
        const char* m_szText;
        int m_nRead;
        int32_t m_Values[3];
    } cases[] = {
        {"1,2,3", 3, {1, 2, 3}},
        {" 1, 2 ,3", 2, {1, 2, 9}},
        {"1;2;3", 1, {1, 9, 9}},
        {"x,2,3", 0, {9, 9, 9}},
        {"99999999999,-99999999999,+7", 3, {INT32_MAX, INT32_MIN, 7}},
        {",,", 0, {9, 9, 9}},
        {"", 0, {9, 9, 9}},
    };
    for (const auto& c : cases) {
        int32_t values[3] = {9, 9, 9};
        EXPECT_EQ(ZOK::ReadIntList(c.m_szText, values, 3), c.m_nRead) << c.m_szText;
        EXPECT_EQ(std::vector<int32_t>(values, values + 3), std::vector<int32_t>(c.m_Values, c.m_Values + 3))
            << c.m_szText;
    }
    float f[2] = {5.0f, 5.0f};
    // The 1 behind the nan is not read either, as the list ends at the first bad value.
    EXPECT_EQ(ZOK::ReadFloatList("nan,1", f, 2), 0) << "only finite numbers";
    EXPECT_EQ(f[0], 5.0f);

    std::vector<Point> points;
    // Empty and blank groups between semicolons add no point. "3" gives a point with y 0 and no
    // height, and the 7 in "4,5,6,7" is dropped as a fourth number.
    ZOK::ReadPointList(";;1,2;;3;4,5,6,7; ;", points);
    EXPECT_EQ(points, (std::vector<Point>{Point(1, 2, kNoZ), Point(3, 0, kNoZ), Point(4, 5, 6)}));
}

} // namespace
