// Game objects in render views: the engine side of giving a game object
// its render object lazily (only near the frustum of the view being
// collected) and adding it to that view (Engine::AddObjectToView,
// EnsureRenderObject, CreateGameRenderObj, RecreateGameRenderObj,
// ForgetGameObject in reEngine.h).
//
// The game render objects themselves, the object classes' render kinds and
// the render data of object states belong to other subsystems; they plug
// in through GameObjectRenderHooks. Unset hooks answer: nothing is made,
// render kind 0, state render data loaded with radius 30 metres.
//
// Render kinds: 0 meshes (need their state's render data and use its
// bounding radius), 1 particle systems (made on the device thread only), 2
// and 3 (3 is neither updated per frame nor added), 4 always made.
//
// Threads: called by the thread that collects a view (the build thread);
// render objects are made on the device thread or for kinds other than 1,
// else the object is queued in the deferred creation set.
#pragma once

#include <cstdint>

namespace ZOK {
class GameObject;
}

namespace ZAD {

class IRenderObj;

struct GameObjectRenderHooks {
    // Makes the object's game render object; null when it cannot.
    IRenderObj* (*m_pfnCreate)(ZOK::GameObject* pObject) = nullptr;
    int (*m_pfnRenderKind)(ZOK::GameObject* pObject) = nullptr;
    // Whether the render data of the object's current state is loaded; its
    // bounding radius (metres) when it is.
    bool (*m_pfnStateRenderData)(ZOK::GameObject* pObject, float& fRadius) = nullptr;
    // Files a render object in the renderer-side terrain's patch tree at
    // (x, y) metres; unset: nothing is filed.
    void (*m_pfnFileInPatchTree)(IRenderObj* pObject, float fX, float fY) = nullptr;
};
void SetGameObjectRenderHooks(const GameObjectRenderHooks& hooks);
const GameObjectRenderHooks& GetGameObjectRenderHooks();

// The engine answers the object core's render questions (pre-building
// retired objects, forgetting destroyed ones, mesh counts) while it runs;
// null takes it out again (only when it is the one installed).
class Engine;
void InstallObjectRenderer(Engine* pEngine);

// The stamp that adds nothing.
constexpr uint32_t kNoCollectionStamp = 0xFFFFFFFFu;
// Extra flag of an attachment parent added for its child.
constexpr uint32_t kAddForChild = 0x20;
// Object flag: made even outside the frustum.
constexpr uint32_t kObjectAlwaysMade = 8;

// The visibility word of an object (far distance = value >> 6, fade length
// = value & 63, 0 unlimited) walked up its attachment parents: the
// smallest positive far distance and fade start win.
// Passes the time to the particle render objects of the objects attached to
// the object (class render kind 2).
void UpdateAttachedParticles(ZOK::GameObject* pObject, int32_t nTime);
void GetVisibilityDistances(const ZOK::GameObject* pObject, float& fFar, float& fFadeStart);

} // namespace ZAD
