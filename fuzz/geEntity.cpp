// Entity files from outside (mods, patches): any bytes loaded as an entity
// that may inherit from a fixed parent, linked, then walked through every
// state, component, surface, spot and moment accessor. Nothing may crash or
// read out of range.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ZOK/app/appConsole.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/objects/geEntity.h"
#include "ZUB/fs/fsFileSystem.h"
#include "ZUB/fs/fsNative.h"
#include "ZUB/fs/fsTranslate.h"

namespace {

// The "walk" state repeats moment "s" at 100 and 300, so searches by type have more than one match
// to step through. "idle" holds mesh, spots and a moment, and "attack" a step length.
const char* const kParent = R"(<entity>
    <mesh_description id="m"><mesh file="p.msh"/><attach name="hand" bone="b"/><surf type="walk" points="0,0;1,0;0,1"/></mesh_description>
    <state id="idle"><mesh_ref ref="m"/><attach name="a"/><attach name="b"/><moment id="x" time="10"/></state>
    <state id="walk"><anim file="w" duration="500" looping="1"/><moment id="s" time="100"/><moment id="s" time="300"/></state>
    <state id="attack"><attach name="a"/><step length="5"/></state>
</entity>)";

// Process-wide setting for all runs: the root must be set before entities load, because the list
// names them by paths relative to it.
struct Folder {
    Folder()
    {
        // mkdtemp fills in the X characters in place, so fuzzers running side by side each get
        // their own folder.
        std::string pattern = (std::filesystem::temp_directory_path() / "entity-fuzz-XXXXXX").string();
        m_Root = mkdtemp(pattern.data());
        std::filesystem::create_directories(m_Root + "/Ents");
        std::ofstream(m_Root + "/Ents/Parent.ent.xml") << kParent;
        // The folder is the file system's root; the working folder stays, so
        // that the fuzzer's relative corpus paths keep working.
        ZUB::RCPtr<ZUB::IFileSystem> pNative;
        ZUB::RCPtr<ZUB::ITransFS> pRoot;
        ZUB::CreateNativeFS(pNative);
        ZUB::CreateTransFS(pRoot, (m_Root + "/").c_str(), pNative);
        ZUB::FS::SetRoot(ZUB::RCPtr<ZUB::IFileSystem>(pRoot.Get()));
        // Swallows console output, which malformed input could otherwise produce on every run.
        ZOK::SetConsoleSink([](const char*, bool) {});
        ZOK::CreateLuaStateWithHeap(8);
        // Needs the Lua state made just above. The "walk" table has only key 3, with no type or
        // sound, so it covers a list with holes and missing fields next to the regular "idle" one.
        ZOK::RunLuaString(ZOK::g_L, "AnimMoments = {Fuzz = {idle = {{type = 'a', time = 5, sound = 's'}},"
                                    " walk = {[3] = {time = 7}}}}");
        m_List[ZUB::InternedStr("Fuzz")] = "Ents/Fuzz.ent.xml";
        m_List[ZUB::InternedStr("Parent")] = "Ents/Parent.ent.xml";
    }
    ~Folder() { std::filesystem::remove_all(m_Root); }

    std::string m_Root;
    ZOK::EntityList m_List;
};

// Results are dropped, since only a crash or a bad read counts. Each index loop starts one or more
// below its range and most end one past it, so the accessors' own range checks are exercised too.
void WalkStates(const ZOK::Entity& e)
{
    const int nStates = ZOK::GetStateCount();
    std::vector<int> states;
    e.GetValidStates(states);
    std::vector<ZUB::Point> bounds;
    // With five states this asks for ids -2 to 6.
    for (int s = -2; s <= nStates + 1; ++s) {
        e.IsValidState(s);
        e.IsStateInherited(s);
        e.GetNextState(s);
        e.GetStateSubName(s);
        e.GetStateAnimFile(s);
        e.GetStateAnimDuration(s);
        e.GetStateActionMoment(s);
        e.GetStateAnimSpeedModifier(s);
        e.IsStateLooping(s);
        e.IsStateTerrainDecal(s);
        e.GetStateSortKey(s);
        int w = 0, h = 0;
        e.GetStateSize(s, w, h);
        e.GetStepLength(s);
        e.GetStepVector(s);
        ZUB::Point a, b;
        int r = 0;
        e.GetStateBoundingBox(s, a, b);
        e.GetStateBSphere(s, a, r);
        e.GetStateSound(s);
        e.GetStateFlags(s);
        e.GetStateRenderData(s, true);
        e.GetStateOwner(s);
        // A count of 2 gives -1, 0, 1 and 2; the file loop below does the same, even for
        // components that don't exist.
        for (int c = -1; c <= e.GetComponentCount(s); ++c) {
            e.GetComponentName(s, c);
            e.GetComponentLodDistance(s, c);
            e.GetComponentLodIndex(s, c);
            for (int m = -1; m <= e.GetComponentFileCount(s, c); ++m) {
                e.GetComponentMaterialId(s, c, m);
                e.GetComponentMaterialFile(s, c, m);
            }
        }
        for (int t = -1; t <= ZOK::kSurfaceTypeCount; ++t) {
            for (int i = -1; i <= e.GetSurfaceCount(s, t); ++i)
                e.GetSurface(s, t, i);
            e.GetSurfaces(s, t);
            e.GetSurfaceHash(s, t);
            // Takes the type before the state, the reverse of the surface calls above.
            e.GetSurfacesConvexBounds(t, s, 10, bounds);
        }
        ZUB::Box box;
        e.GetStateSurfacesBox(s, box);
        e.GetStateSurfacesRadius(s);
        e.GetOccluderCount(s);
        e.GetStateCollision(s);
        e.GetStateCollisionSpheres(s);
        int nBegin = 0, nEnd = 0;
        e.GetAllSpotsRange(s, nBegin, nEnd);
        // Goes from one before the range to one past it, but at most 64 beyond its start: a range
        // of 10 to 12 asks for 9 to 12, and 10 to 500 stops at 73.
        for (int i = nBegin - 1; i <= nEnd && i - nBegin < 64; ++i)
            e.GetSpotPos(i);
        for (int t = ZOK::kSpotTypeBase - 1; t <= ZOK::kSpotTypeBase + ZOK::GetSpotTypeCount(); ++t) {
            e.GetSpotRange(s, t, nBegin, nEnd);
            // Empty ranges and those of 64 spots or more are skipped whole, which bounds the time
            // spent per type.
            if (nBegin < nEnd && nEnd - nBegin < 64)
                for (int i = nBegin; i < nEnd; ++i)
                    e.GetSpotName(i);
        }
        int nMoments = 0;
        e.GetMoments(s, nMoments);
        for (int i = -1; i <= nMoments; ++i) {
            // Fresh for each index, so an index out of range doesn't count moments by the type of
            // the one before.
            ZUB::InternedStr type;
            int nTime = 0;
            e.GetMoment(s, i, type, nTime);
            e.CountMomentsOfType(s, type);
        }
        // Fifty combinations per state, forward and back. In the parent's "walk", 250 lies between
        // the moments at 100 and 300, while 999 and 100000 lie past its duration of 500.
        for (int t : {-5, 0, 250, 999, 100000})
            for (int n : {-1, 0, 1, 7, 1000000})
                for (bool bBack : {false, true}) {
                    int nIndex = 0;
                    e.FindMoment(t, s, bBack, n, ZUB::InternedStr("s"), &nIndex);
                    e.FindNthMoment(t, s, bBack, n);
                }
    }
}

void WalkSpots(const ZOK::Entity& e)
{
    // Values on both sides of 0, 2000, 4000 and 8000, plus one huge id, probe the edges whatever
    // the entity holds.
    std::vector<int> spots = {-2, -1, 0, 1, 1999, 2000, 2001, 3999, 4000, 4001, 6000, 7999, 8000, 8001, 1 << 30};
    // Adds the ids from 0 to one past the count, capped at 256: three spots give 0 to 4. Repeats
    // of the fixed ids do no harm.
    for (int i = 0; i < e.GetSpotCount() + 2 && i < 256; ++i)
        spots.push_back(i);
    float m[16];
    for (int s : spots) {
        e.GetSpot(s);
        e.GetSpotName(s);
        e.GetSpotBone(s);
        e.GetSpotPos(s);
        e.GetSpotAngle(s);
        e.GetSpotRotation(s);
        e.GetSpotScale(s);
        e.GetSpotAxis(s);
        e.GetSpotMatrix(s, m);
        e.GetSpotTypeOf(s);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    // Built on the first run only, as the file system root and the Lua state are global.
    static Folder s_Folder;
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before loading starts; truncation keeps the tail of a longer earlier input out.
    std::ofstream(s_Folder.m_Root + "/Ents/Fuzz.ent.xml", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(pData), static_cast<std::streamsize>(nSize));
    ZUB::IProgressiveLoad* pLoad = ZOK::EntityManager::Init(s_Folder.m_List);
    pLoad->Init();
    while (!pLoad->IsDone())
        pLoad->Step();
    pLoad->Done();
    // Null when the input gave no entity, in which case only the loading was tested.
    if (ZOK::Entity* pEntity = ZOK::FindEntity("Fuzz")) {
        WalkStates(*pEntity);
        WalkSpots(*pEntity);
        // These two change the entity, so they come after the walks, which see it as loaded.
        pEntity->ReloadStateMoments(ZUB::InternedStr("walk"));
        pEntity->SetStateAnimSpeedModifier(ZOK::GetIdleState(), 0);
    }
    // Pairs with Init on every run, also when no entity was found, so the next input is loaded
    // anew.
    ZOK::EntityManager::Done();
    return 0;
}
