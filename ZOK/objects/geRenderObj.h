// What the object core needs of the renderer: the render object a game
// object owns once the renderer has prepared it for drawing, and the hook
// through which objects ask the renderer for their render data.
//
// The renderer implements both. Until it does, objects have no render
// object and the hook is null: spot queries then answer from the entity's
// spot records, and precaching does nothing.
#pragma once

#include <cstdint>

#include "ZUB/core/crPoint.h"

namespace ZOK {

class GameObject;
struct AnimChannel;

// The render object of a game object; owned by the object, destroyed
// through the virtual destructor. Called under the game lock.
class IRenderObj {
public:
    virtual ~IRenderObj() = default;
    // The index of the current level-of-detail mesh; -1 when none.
    virtual int GetCurrentLOD() { return -1; }
    // The spot's orientation as drawn (it follows bones).
    virtual void GetSpotAxisAngle(int nSpot, ZUB::Point& axis, int& nAngle, int)
    {
        (void)nSpot;
        axis = ZUB::Point(0, 0, 4096);
        nAngle = 0;
    }
    // The spot's world position as drawn at a time.
    virtual void GetSpotTransform(int nSpot, ZUB::Point& out, int nTime) = 0;
    // The bounding sphere as drawn: centre and radius in renderer units
    // (world units x 0.01).
    virtual void GetBoundingSphere(ZUB::Vec3F& center, float& fRadius)
    {
        center = ZUB::Vec3F{};
        fRadius = 0.0f;
    }
    // The box the object is drawn in, in object space and world units;
    // false when it has none (the caller then takes the entity's).
    virtual bool GetBoundingBox(ZUB::Point& min, ZUB::Point& max)
    {
        (void)min;
        (void)max;
        return false;
    }
    // Counts of the current mesh.
    virtual int GetVertexCount() { return 0; }
    virtual int GetTriangleCount() { return 0; }
};

// The renderer's side of the objects; g_pObjectRenderer is null while no
// renderer runs.
class IObjectRenderer {
public:
    virtual ~IObjectRenderer() = default;
    // Builds the render data of the object now (bStatic: without its
    // animation).
    virtual void PrecacheObject(GameObject* pObject, bool bStatic, bool bNow) = 0;
    // The object is being destroyed: forget it.
    virtual void ForgetObject(GameObject* pObject) = 0;
    // The vertex or triangle count of what the object shows, its render
    // object made first when the renderer can; -1 leaves the answer to the
    // caller's own reading of the render data.
    virtual int GetMeshCount(GameObject* pObject, bool bTriangles)
    {
        (void)pObject;
        (void)bTriangles;
        return -1;
    }
    // Keeps (bOn) or stops keeping the object's textures at full
    // resolution in the dynamic texture manager, under the texture lock.
    virtual void ForceHiResTextures(GameObject* pObject, bool bOn)
    {
        (void)pObject;
        (void)bOn;
    }
};

extern IObjectRenderer* g_pObjectRenderer;

} // namespace ZOK
