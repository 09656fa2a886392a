// Game objects and the threads that show them. Objects have no lock of their
// own: an update thread moves, turns, scales, fades and animates them under
// the game lock; a view-preparation thread takes the same lock, copies each
// object into a render snapshot (which takes the changed bits) and publishes
// the frame's snapshots; a drawing thread reads only published snapshots.
// ThreadSanitizer reports any data race; the checks below fail the run on
// wrong results.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/ptSync.h"
#include "ZOK/lua/luaVars.h"
#include "ZOK/objects/geHandle.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/objects/luaGameObject.h"
#include "ZOK/sound/sndObjectSounds.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geObjectSurfaces.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geSurfaceCache.h"
#include "ZOK/world/geTerrain.h"
#include "ZOK/world/geWalkable.h"
#include "ZUB/snd/sndSystem.h"

// The outside services the object code calls. These objects live outside
// any session, map or entity, so the map, entity, terrain and sound calls
// are never reached; reaching one ends the run.
[[noreturn]] static void Unexpected(const char* szWhat)
{
    std::fprintf(stderr, "unexpected call: %s\n", szWhat);
    std::abort();
}

ZOK::GameSession* g_pGameSession = nullptr;

namespace ZOK {

const ZUB::Point g_InvalidPos(INT32_MIN, INT32_MIN, INT32_MIN);
ObjectSoundManager* g_pObjectSounds = nullptr;

LuaVar::LuaVar(const char* szName, LuaVarCallback pfnCallback) : m_szName(szName), m_pfnCallback(pfnCallback) {}
LuaVar::~LuaVar() {}
bool LuaInt::Set(lua_State*, int) { Unexpected("LuaInt::Set"); }
void LuaInt::Push(lua_State*) { Unexpected("LuaInt::Push"); }

ObjectClass* FindClass(ZUB::InternedStr)
{
    static ObjectClass* s_pRock = [] {
        auto* p = new ObjectClass;
        p->m_nDefaultEnumFlags = 1;
        p->m_nFadeDistanceMin = p->m_nFadeDistanceMax = p->m_nFadeDistanceRange = -1;
        p->m_Name = ZUB::InternedStr("Rock");
        return p;
    }();
    return s_pRock;
}

int GetIdleState() { return 0; }
int GetStateCount() { return 1; }
const char* GetStateName(int) { return "idle"; }
int GetOriginSpotType() { return 0; }
ZUB::IRandomGenerator* GetSyncRandomGenerator() { return nullptr; }
bool GetWorldSurfacesUseCache() { return false; }
bool IsCheckingSavedGame() { return false; }
void ForgetObjectSurfaces(GameObject*) {}
void ForgetStampedSurfaces(const GameObject*) {}
// Objects here have no entity, so stamping would do nothing.
void GameObject::ApplySurfaces(uint32_t, bool) {}
void GameObject::RemoveSurfaces(uint32_t) {}
void SetHandleTablePersist(SessionPersistPart) {}
int GameSession::GetVisualTime() const { Unexpected("GameSession::GetVisualTime"); }
void ObjectSoundManager::ForgetObject(SoundObject) {}
void ObjectSoundManager::QueueStop(SoundObject) {}

void CMap::AddObject(GameObject*, const ZUB::Point&) { Unexpected("CMap"); }
void CMap::AppendObjectList(GameObject*) { Unexpected("CMap"); }
void CMap::DropUnplaced(GameObject*) { Unexpected("CMap"); }
uint32_t CMap::GetObjectMask(const GameObject*) const { Unexpected("CMap"); }
void CMap::MarkDirtyPoint(const ZUB::Point&) { Unexpected("CMap"); }
void CMap::RemoveObject(GameObject*) { Unexpected("CMap"); }
void CMap::ReplaceObjectMask(GameObject*, uint32_t) { Unexpected("CMap"); }
void CMap::RetireObject(GameObject*) { Unexpected("CMap"); }
void CMap::SetObjectMask(GameObject*, uint32_t) { Unexpected("CMap"); }
int Terrain::GetHeightAt(const ZUB::Point&) const { Unexpected("Terrain"); }
int Terrain::GetSurfaceHeightAt(const ZUB::Point&) const { Unexpected("Terrain"); }
int32_t WalkableSurfaces::GetHeightAt(const ZUB::Point&, GameObject**, bool) { Unexpected("WalkableSurfaces"); }

int Entity::CountMomentsOfType(int, ZUB::InternedStr) const { Unexpected("Entity"); }
Entity::Moment Entity::FindMoment(int, int, bool, int, ZUB::InternedStr, int*) const { Unexpected("Entity"); }
int Entity::FindMomentTime(int, int, bool, int, ZUB::InternedStr) const { Unexpected("Entity"); }
ZUB::InternedStr Entity::FindMomentType(int, int, bool, int) const { Unexpected("Entity"); }
void Entity::GetAllSpotsRange(int, int&, int&) const { Unexpected("Entity"); }
int Entity::GetMomentCount(int) const { Unexpected("Entity"); }
const Entity::Moment* Entity::GetMoments(int, int&) const { Unexpected("Entity"); }
int Entity::GetNextState(int) const { Unexpected("Entity"); }
int Entity::GetSpotAngle(int) const { Unexpected("Entity"); }
ZUB::Point Entity::GetSpotAxis(int) const { Unexpected("Entity"); }
ZUB::InternedStr Entity::GetSpotBone(int) const { Unexpected("Entity"); }
ZUB::InternedStr Entity::GetSpotName(int) const { Unexpected("Entity"); }
ZUB::Point Entity::GetSpotPos(int) const { Unexpected("Entity"); }
void Entity::GetSpotRange(int, int, int&, int&) const { Unexpected("Entity"); }
int Entity::GetSpotRotation(int) const { Unexpected("Entity"); }
int Entity::GetSpotScale(int) const { Unexpected("Entity"); }
int Entity::GetStateActionMoment(int) const { Unexpected("Entity"); }
int Entity::GetStateAnimDuration(int) const { Unexpected("Entity"); }
const Entity::State* Entity::GetStateBSphere(int, ZUB::Point&, int&) const { Unexpected("Entity"); }
const Entity::State* Entity::GetStateBoundingBox(int, ZUB::Point&, ZUB::Point&) const { Unexpected("Entity"); }
ZUB::InternedStr Entity::GetStateSound(int) const { Unexpected("Entity"); }
ZUB::Point Entity::GetStepVector(int) const { Unexpected("Entity"); }
int Entity::GetSurfaceCount(int, int) const { Unexpected("Entity"); }
const Entity::Surface* Entity::GetSurfaces(int, int) const { Unexpected("Entity"); }
bool Entity::IsStateLooping(int) const { Unexpected("Entity"); }
bool Entity::IsStateTerrainDecal(int) const { Unexpected("Entity"); }
bool Entity::IsValidState(int) const { Unexpected("Entity"); }

// No script state: objects are made without twins and end without one.
lua_State* g_L = nullptr;
void CallPlaceObject(lua_State*, GameObject*, bool, bool) { Unexpected("CallPlaceObject"); }
void DestroyLuaObject(GameObject*) { Unexpected("DestroyLuaObject"); }
ObjList* GameObject::GetLuaMemberObjList(const char*) { Unexpected("GetLuaMemberObjList"); }
void GameObject::SetLuaMemberObjList(const char*, ObjList*) { Unexpected("SetLuaMemberObjList"); }
ZUB::ErrorCategory GameObject::Persist(ZUB::IPersistStream*) { Unexpected("GameObject::Persist"); }
// The class has no entity: showing its (empty) entity changes nothing here.
void GameObject::ChangeEntity(ZUB::InternedStr, bool) {}

} // namespace ZOK

namespace ZUB {
CSoundSystem* g_pSoundSystem = nullptr;
CSound* CSoundSystem::FindSound(const InternedStr&) const { Unexpected("CSoundSystem::FindSound"); }
InternedStr Sound::Silence() { return InternedStr(); }
} // namespace ZUB

namespace {

using ZOK::GameObject;
using ZOK::ObjectRenderSnapshot;
using ZUB::Point;

constexpr int kObjects = 24;
constexpr int kFrames = 300;

// The snapshots of one prepared frame; the drawing thread reads only these.
struct Frame {
    int32_t m_nTime = 0;
    std::vector<ObjectRenderSnapshot> m_Objects;
};

// The game lock: every object write and every object read.
Platform::CriticalSection s_GameLock;
std::mutex s_FrameLock; // guards s_Published and s_nPublished only
Frame s_Published;
int s_nPublished = 0;
std::atomic<bool> s_bStop{false};
std::atomic<int> s_nFailures{0};

void Fail(const char* szWhat, int nValue)
{
    std::fprintf(stderr, "objects tsan: %s (%d)\n", szWhat, nValue);
    s_nFailures.fetch_add(1);
}

// The game thread: every step moves, turns, scales, fades and animates
// every object under the game lock, with times that run forward.
void Update(std::vector<GameObject*>& objects, std::atomic<int32_t>& time)
{
    for (int nStep = 0; !s_bStop.load(); ++nStep) {
        Platform::CSLock lock(s_GameLock);
        const int32_t t = time.fetch_add(10) + 10;
        for (int i = 0; i < kObjects; ++i) {
            GameObject* p = objects[i];
            p->SetPos(Point(1000 + (nStep % 50) * 20 + i, 2000 + i * 10, 0), t, 200);
            p->SetAngle((nStep * 60 + i) % 21600, t, 100);
            if (nStep % 7 == 0)
                p->SetScale(80 + (nStep + i) % 40);
            p->SetOpacity(nStep % 2 ? 100 : 50, t, 50);
            p->SetAnim(i % ZOK::kAnimChannels, 0, 0, 100 + nStep % 50, 100);
            p->SetAnimSpeed(0, 50 + nStep % 100, 100);
            p->SetAnimWeight(1, nStep % 100, 100);
        }
    }
}

// View preparation: under the game lock, one snapshot per object, which
// also takes the changed bits; then the frame is published.
void Prepare(std::vector<GameObject*>& objects, std::atomic<int32_t>& time)
{
    for (int nFrame = 0; nFrame < kFrames; ++nFrame) {
        Frame frame;
        frame.m_Objects.resize(kObjects);
        {
            Platform::CSLock lock(s_GameLock);
            frame.m_nTime = time.load();
            for (int i = 0; i < kObjects; ++i) {
                objects[i]->MakeRenderSnapshot(frame.m_nTime, frame.m_Objects[i]);
                if (objects[i]->GetFlags() & ZOK::kGofChangedBits)
                    Fail("the changed bits stay set after the snapshot", i);
            }
        }
        std::lock_guard<std::mutex> published(s_FrameLock);
        s_Published = std::move(frame);
        ++s_nPublished;
    }
    s_bStop.store(true);
}

// Drawing and animation: reads only published snapshots.
void Draw()
{
    int nSeen = 0;
    while (!s_bStop.load() || nSeen == 0) {
        Frame frame;
        {
            std::lock_guard<std::mutex> published(s_FrameLock);
            if (s_nPublished == nSeen)
                continue;
            nSeen = s_nPublished;
            frame = s_Published;
        }
        for (const ObjectRenderSnapshot& s : frame.m_Objects) {
            if (s.m_Pos.x < 1000 || s.m_Pos.x > 2100 || s.m_Pos.y < 2000 || s.m_Pos.y > 2300)
                Fail("a snapshot position is outside the moves", s.m_Pos.x);
            if (s.m_nAngle < 0 || s.m_nAngle >= 21600)
                Fail("a snapshot angle is outside a turn", s.m_nAngle);
            if (s.m_nScale < 80 || s.m_nScale >= 120)
                Fail("a snapshot scale was never set", s.m_nScale);
        }
    }
}

} // namespace

int main()
{
    if (ZOK::HandleManager::Create(64, 256))
        return 2;
    std::vector<GameObject*> objects;
    for (int i = 0; i < kObjects; ++i) {
        // Outside a map an object is made unplaced: it is put at its start
        // here, since view preparation may copy it before the first move.
        GameObject* p = GameObject::Create(ZUB::InternedStr("Rock"), ZOK::g_InvalidPos);
        if (!p)
            return 3;
        p->SetPos(Point(1000 + i, 2000 + i * 10, 0), 0, 0);
        p->SetScale(100);
        objects.push_back(p);
    }
    std::atomic<int32_t> time{0};
    std::thread update(Update, std::ref(objects), std::ref(time));
    std::thread draw(Draw);
    std::thread prepare(Prepare, std::ref(objects), std::ref(time));
    prepare.join();
    update.join();
    draw.join();
    {
        Platform::CSLock lock(s_GameLock);
        for (GameObject* p : objects)
            delete p;
    }
    ZOK::HandleManager::Destroy();
    if (s_nFailures.load()) {
        std::fprintf(stderr, "objects tsan: %d failures\n", s_nFailures.load());
        return 1;
    }
    std::printf("objects tsan: %d frames prepared and drawn\n", kFrames);
    return 0;
}
