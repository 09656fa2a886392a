// Construction from a class, entity changes, particle objects and cloning.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ZOK/objects/geEntityFile.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/luaGameObject.h"
#include "ZOK/world/geObjectSurfaces.h"
#include "geObjectTestUtil.h"

namespace {

using ZOK::GameObject;
using ZUB::InternedStr;
using ZUB::Point;

// Fixture with four classes that differ in what they bring: "Pole" has an entity with a spot but
// no surface, "Hill" an entity with a height surface, and "Rock" and "ParSystem" have no entity.
// Pole and Rock also carry cfLuaObject, so their objects have a Lua twin that the clone test can
// read.
class ObjectLife : public ZOKTest::ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        // The entity files must be on disk before LoadFolders runs, and FindEntity can hand them
        // to DefineClass only after it, so these three steps keep their order.
        WriteEntity("Pole", R"(<entity><state id="idle"><attach name="top" spot_pos="0,0,100"/></state></entity>)");
        WriteEntity("Hill", R"(<entity><state id="stand"><surf type="height" points="0,0;600,0;0,600"/></state></entity>)");
        LoadFolders();
        ZOKTest::DefineClass("Pole", ZOK::cfLuaObject, ZOK::FindEntity("Pole"));
        ZOKTest::DefineClass("Hill", 0, ZOK::FindEntity("Hill"));
        ZOKTest::DefineClass("Rock", ZOK::cfLuaObject);
        ZOKTest::DefineClass("ParSystem");
        // A minimal script side for the twins. PlaceObject files the new table under its C object
        // in g_LuaObjRefs. CopyObj leaves the source's class in copied_from, a trace that tells a
        // test whether cloning ran it.
        RunScript("game = { g_LuaObjRefs = {} }\n"
                  "function game.PlaceObject(c, t, p, late)\n"
                  "  local o = { __cobject = p, class = c } game.g_LuaObjRefs[p] = o return o end\n"
                  "function game.DoneObject() end\n"
                  "function game.CopyObj(to, from) to.copied_from = from.class end");
        // The cache outlives a single test, and an answer kept from an earlier one would hide the
        // sound files a test writes.
        ZOK::ClearParticleSoundCache();
    }
    // twin[szField] as a string ("nil" when absent).
    std::string TwinField(GameObject* pObject, const char* szField)
    {
        // PushLuaObject leaves the twin on top of the stack and returns the height to go back to.
        // The text is copied into a std::string before lua_settop, because Lua may free a string
        // once it is off the stack.
        const int nTop = ZOK::PushLuaObject(L, pObject);
        lua_getfield(L, -1, szField);
        std::string text = lua_isstring(L, -1) ? lua_tostring(L, -1) : "nil";
        lua_settop(L, nTop);
        return text;
    }
};

TEST_F(ObjectLife, AnUnknownClassIsReportedOncePerRunOfEqualNames)
{
    // A run of equal names may still be open from an earlier test: a known class ends it.
    delete GameObject::Create(InternedStr("Rock"), ZOK::g_InvalidPos);
    // The first three "Nope" form one run and give one report. "Other" ends that run and gets its
    // own report, the next "Nope" is the second run, the known "Rock" ends it, and the last "Nope"
    // makes the third report.
    const char* const aNames[] = {"Nope", "Nope", "Nope", "Other", "Nope", "Rock", "Nope"};
    for (const char* szName : aNames)
        if (GameObject* pObject = GameObject::Create(InternedStr(szName), ZOK::g_InvalidPos))
            delete pObject;
    EXPECT_EQ(LogCount("no class record named \"Nope\""), 3);
    EXPECT_EQ(LogCount("no class record named \"Other\""), 1);
    // For an unknown class the handle equals a default one, so callers can compare instead of
    // resolving it.
    EXPECT_EQ(GameObject::CreateHandle(InternedStr("Nope")), ZOK::Handle());
    const ZOK::Handle handle = GameObject::CreateHandle(InternedStr("Rock"));
    ZOK::Handle resolved = handle;
    ASSERT_NE(resolved.GetObject(), nullptr);
    delete resolved.GetObject();
}

// A position without height over a state with height surfaces drops the
// object to the terrain; its map mask is restored whole and its surfaces
// are stamped once, for the state it has, at the new place.
TEST_F(ObjectLife, AnObjectOnHeightSurfacesDropsToTheTerrainAndIsStamped)
{
    // With this slope the ground at x is x / 20, so the object at x = 1000 lands at 50.
    SetSlope(10);
    GameObject* pObject = Make("Hill", Point(1000, 1000));
    EXPECT_EQ(pObject->GetPos(), Point(1000, 1000, 50));
    EXPECT_EQ(pObject->GetEnumFlags() & ZOK::efNoSurfaces, 0u);
    EXPECT_TRUE(ZOK::HasStampedSurfaces(pObject));
    // The height grid has 200 units to a cell and 81 cells to a row, so (1200, 1200) is index 6 +
    // 6 * 81 = 492. Seen from the object that point is (200, 200), inside Hill's triangle, where
    // the surface replaces the sloping ground's 60.
    const auto visible = [this](int x, int y) { return m_pTerrain->GetVisibleHeights()[x / 200 + y / 200 * 81]; };
    EXPECT_EQ(visible(1200, 1200), 50) << "the stand state's height surface, level with the object (was 60)";

    // With a height given nothing drops.
    GameObject* pHigh = Make("Hill", Point(1000, 1000, 500));
    // The ground here is at 50, so a drop would show.
    EXPECT_EQ(pHigh->GetPos().z, 500);
}

TEST_F(ObjectLife, ChangeEntity)
{
    GameObject* pObject = Make("Pole", Point(1000, 1000));
    EXPECT_EQ(pObject->GetEnumFlags() & (ZOK::efNoSurfaces | ZOK::efNoGeometricSurf),
              ZOK::efNoSurfaces | ZOK::efNoGeometricSurf)
        << "an entity without surfaces switches stamping off";
    pObject->ChangeEntity(InternedStr("Hill"), true);
    EXPECT_EQ(pObject->GetEntity(), ZOK::FindEntity("Hill"));
    pObject->ChangeEntity(InternedStr("Pole"), true);
    EXPECT_EQ(pObject->GetEntity(), ZOK::FindEntity("Pole"));
    EXPECT_EQ(pObject->GetEx().m_pShapeshifterEntity, nullptr) << "the class's own entity ends the shapeshifter";

    // A name that cannot be loaded does not leave the old entity in place: the object moves to the
    // shared fallback entity, and the log names both the entity and the class.
    pObject->ChangeEntity(InternedStr("Missing"), false);
    EXPECT_EQ(LogCount("Unable to load entity 'Missing' for class 'Pole' (wrong name?)!"), 1);
    EXPECT_EQ(pObject->GetEntity(), ZOK::GetFallbackEntity());
}

// The particle object made by Clone goes back to its class's entity; the
// source keeps the entity it shows.
TEST_F(ObjectLife, CloningAParticleObjectLeavesTheSourceAlone)
{
    // With no class name given, the object is of class "ParSystem", as its clone shows below.
    GameObject* pSource = ZOK::PlaceParticleObject(nullptr, InternedStr("fx/smoke"));
    ASSERT_NE(pSource, nullptr);
    EXPECT_STREQ(pSource->GetParticles().c_str(), "fx/smoke");
    EXPECT_EQ(pSource->GetVisualClass(), 1);
    pSource->ChangeEntity(InternedStr("Pole"), true);

    GameObject* pClone = GameObject::Clone(pSource, InternedStr());
    ASSERT_NE(pClone, nullptr);
    EXPECT_STREQ(pClone->GetClassName().c_str(), "ParSystem");
    EXPECT_STREQ(pClone->GetParticles().c_str(), "fx/smoke");
    // ParSystem was defined without an entity, so null is the class's own. An entity copied from
    // the source would be Pole.
    EXPECT_EQ(pClone->GetEntity(), nullptr);
    EXPECT_EQ(pSource->GetEntity(), ZOK::FindEntity("Pole"));
}

TEST_F(ObjectLife, CloneCopiesPlaceOrientationAndScriptState)
{
    GameObject* pSource = Make("Pole", Point(1000, 2000, 30));
    // Angles count 60 units to a degree: 5430 is 90.5 degrees, and the clone gets 5400.
    pSource->SetAngle(90 * 60 + 30, 0, 0);
    pSource->SetScale(150);
    pSource->SetFlags(ZOK::gofPermanent);
    pSource->SetEnumFlags(ZOK::efUnit);

    GameObject* pSame = GameObject::Clone(pSource, InternedStr());
    ASSERT_NE(pSame, nullptr);
    EXPECT_STREQ(pSame->GetClassName().c_str(), "Pole");
    EXPECT_EQ(pSame->GetPos(), Point(1000, 2000, 30));
    EXPECT_EQ(pSame->GetAngle(), 90 * 60) << "cut to whole degrees";
    EXPECT_EQ(pSame->GetScale(), 150);
    EXPECT_TRUE(pSame->GetFlags() & ZOK::gofPermanent);
    EXPECT_TRUE(pSame->GetEnumFlags() & ZOK::efUnit);
    EXPECT_EQ(TwinField(pSame, "copied_from"), "Pole");

    // Rock is a Lua class as well, so the clone has a twin to look in, and "nil" means that
    // CopyObj was not run for it.
    GameObject* pOther = GameObject::Clone(pSource, InternedStr("Rock"));
    ASSERT_NE(pOther, nullptr);
    EXPECT_STREQ(pOther->GetClassName().c_str(), "Rock");
    EXPECT_EQ(TwinField(pOther, "copied_from"), "nil") << "another class copies no script state";
    EXPECT_EQ(GameObject::Clone(pSource, InternedStr("Nope")), nullptr);
}

TEST_F(ObjectLife, ParticleFilesWithAFolderPlayTheirSoundCachedPerFile)
{
    WriteFile("Data/Sounds/fx/fire.xml", "<sound/>");
    auto SoundOf = [](GameObject* p) {
        const ZOK::ObjectSoundState* s = p->GetEx().m_pSoundState;
        return std::string(s ? s->m_Name.c_str() : "none");
    };
    // The sound takes the file's name without its folder.
    EXPECT_EQ(SoundOf(ZOK::PlaceParticleObject(nullptr, InternedStr("fx/fire"))), "fire");
    EXPECT_EQ(SoundOf(ZOK::PlaceParticleObject(nullptr, InternedStr("fx/smoke"))), "none") << "no sound file";
    // This file exists where a bare "fire" would be looked for, so "none" comes from the missing
    // folder part and not from a missing file.
    WriteFile("Data/Sounds/fire.xml", "<sound/>");
    EXPECT_EQ(SoundOf(ZOK::PlaceParticleObject(nullptr, InternedStr("fire"))), "none") << "no folder part";

    // With the file gone, a fresh look at the disk would answer "none". The old answer therefore
    // has to come from the cache, until it is cleared.
    std::filesystem::remove(m_folder / "Data/Sounds/fx/fire.xml");
    EXPECT_EQ(SoundOf(ZOK::PlaceParticleObject(nullptr, InternedStr("fx/fire"))), "fire") << "the cached answer";
    ZOK::ClearParticleSoundCache();
    EXPECT_EQ(SoundOf(ZOK::PlaceParticleObject(nullptr, InternedStr("fx/fire"))), "none");
    EXPECT_EQ(ZOK::PlaceParticleObject("Nope", InternedStr("fx/fire")), nullptr);
}

} // namespace
