// STAND-IN for the game object, until the object records arrive: delete
// this file (and geObjectStandIn.cpp) when ZOK::GameObject exists, and
// point the includes of the world code at the real header.
//
// It carries only what the object map and the grass packing use, under the
// names the real object offers:
// - position (GetPos; g_InvalidPos when not placed), the object flags
//   (GetFlags, SetFlags, ClearFlags), the class's name and flags
//   (GetClassName, GetClassFlags), m_slotIndex (kept by the map);
// - placement: SetPos files the object in the current realm's map
//   (CMap::AddObject) before storing the position; DetachFromMap takes it
//   out (CMap::RemoveObject) and sets g_InvalidPos;
// - attachment to a parent (GetParent, Detach), PrecacheRender;
// - the visual position at a time (no interpolation here: the position),
//   GetTime, world scale, axis and angle;
// - Done: CMap::RetireObject, then gofWaitingGC;
// - the destructor leaves the current realm's map: DetachFromMap, then
//   CMap::DropUnplaced;
// - persistence under 'gobj': position, flags, class name and flags, slot
//   index, scale, axis and angle.
// Class records are not modelled: each object carries its class's name and
// flags itself, the flags from a table filled by SetClassFlags.
#pragma once

#include <cstdint>
#include <vector>

#include "ZOK/objects/geObjectClass.h"
#include "ZUB/core/crPersist.h"
#include "ZUB/core/crPoint.h"
#include "ZUB/core/crString.h"

namespace ZOK {

// Object flags (gof*) and the map's enum flags (ef*) that the world code
// reads; the class flags (cf*) are the object classes'.
enum : uint32_t {
    gofEditorCursorObj = 0x2,
    gofPermanent = 0x4,
    gofAlwaysRenderable = 0x8,
    gofRealTimeAnim = 0x20,
    gofWaitingGC = 0x2000,
    gofKeepRender = 0x4000,
    gofKeepRenderAnimated = 0x8000,
};
enum : uint32_t {
    efVisible = 0x8,
    efVisibleOnMinimap = 0x40,
    efHasBillboard = 0x8000,
};

class GameObject : public ZUB::IPersistent {
public:
    static constexpr uint32_t kClassTag = ZUB::MakePersistTag("gobj");

    GameObject();
    ~GameObject() override;
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    // A new object of that class at the position (filed in the current
    // realm's map); null for the empty class name.
    static GameObject* Create(ZUB::InternedStr className, const ZUB::Point& pos);
    // The class flags objects of that class are made with.
    static void SetClassFlags(ZUB::InternedStr className, uint32_t nClassFlags);

    ZUB::ErrorCategory Persist(ZUB::IPersistStream* pStream) override;
    uint32_t GetClassTag() override { return kClassTag; }

    const ZUB::Point& GetPos() const { return m_Pos; }
    void SetPos(const ZUB::Point& pos);
    void DetachFromMap();
    void PrecacheRender(const ZUB::Point& pos);

    uint32_t GetFlags() const { return m_nFlags; }
    void SetFlags(uint32_t nMask) { m_nFlags |= nMask; }
    void ClearFlags(uint32_t nMask) { m_nFlags &= ~nMask; }
    uint32_t GetClassFlags() const { return m_nClassFlags; }
    ZUB::InternedStr GetClassName() const { return m_ClassName; }

    GameObject* GetParent() const { return m_pParent; }
    void Attach(GameObject* pChild);
    void Detach(GameObject* pChild);

    // The session's visual time with gofRealTimeAnim, else its game time.
    int32_t GetTime() const;
    ZUB::Point GetVisualPos(int32_t nTime) const;
    int32_t GetWorldScale() const { return m_nScale; }
    void SetScale(int32_t nPercent) { m_nScale = nPercent; }
    // 4096 = 1.0.
    const ZUB::Point& GetAxis() const { return m_Axis; }
    void SetAxis(const ZUB::Point& axis) { m_Axis = axis; }
    int32_t GetAngleDeg() const { return m_nAngle / 60; }
    // Arc minutes.
    void SetAngle(int32_t nAngle) { m_nAngle = nAngle % 21600; }

    // Ends the object's life: the map retires it; nothing for an object
    // already waiting.
    void Done();

    int16_t m_slotIndex = -1;

private:
    ZUB::Point m_Pos;
    uint32_t m_nFlags = 0;
    uint32_t m_nClassFlags = 0;
    ZUB::InternedStr m_ClassName;
    GameObject* m_pParent = nullptr;
    std::vector<GameObject*> m_Attaches;
    int32_t m_nScale = 100;
    ZUB::Point m_Axis{0, 0, 4096};
    int32_t m_nAngle = 0;
};

} // namespace ZOK
