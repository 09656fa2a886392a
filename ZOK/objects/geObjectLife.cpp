// Object life beyond construction: entity changes, particle objects and
// cloning.
#include <cstring>
#include <map>
#include <string>

#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/objects/geObjectInternal.h"
#include "ZOK/objects/luaGameObject.h"
#include "ZUB/fs/fsFileSystem.h"

namespace ZOK {

namespace {

// Interned particle file -> interned sound name, or kNoSound.
std::map<ZUB::InternedStr, ZUB::InternedStr>& ParticleSounds()
{
    // The map is built on first use and shared by PlaceParticleObject and ClearParticleSoundCache;
    // entries stay until the latter clears them.
    static std::map<ZUB::InternedStr, ZUB::InternedStr> s_Cache;
    return s_Cache;
}

bool IsEmpty(ZUB::InternedStr s) { return *s.c_str() == '\0'; }

// Stored as a cache value to mean "looked up, nothing found", so a particle file without a sound
// is not looked for on disk at each placement.
const char* const kNoSound = "___null_string___";

ZUB::InternedStr EntityNameOf(const ObjectClass* pClass)
{
    return pClass && pClass->m_pEntity ? pClass->m_pEntity->GetName() : ZUB::InternedStr();
}

} // namespace

// The entity shown in place of the class's own is kept in the extension. Asking for the class's
// own entity clears that override instead of storing it, so no extension is created for it.
void GameObject::ChangeEntity(ZUB::InternedStr entityName, bool bCheckSurfaces)
{
    // Must be read before the override changes: ReassignAttachSpots below needs both the old and
    // the new entity.
    const Entity* pOld = GetEntity();
    if (entityName == EntityNameOf(m_pClass)) {
        if (HasExtension())
            m_pEx->m_pShapeshifterEntity = nullptr;
    } else {
        Entity* pEntity = IsEmpty(entityName) ? nullptr : FindEntity(entityName);
        if (!pEntity && !IsEmpty(entityName)) {
            ZUB_LOG_ERROR(ZUB::g_dcDebug, "Unable to load entity '%s' for class '%s' (wrong name?)!",
                          entityName.c_str(), GetClassName().c_str());
            // An unknown name still gives the object an entity to show; only an empty name leaves
            // the override null.
            pEntity = GetFallbackEntity();
        }
        MakeExtension();
        m_pEx->m_pShapeshifterEntity = pEntity;
    }
    Entity* pEntity = GetEntity();
    if (bCheckSurfaces && pEntity && !pEntity->HasSurfaces())
        SetEnumFlags(efNoGeometricSurf | efNoSurfaces);
    if (HasExtension())
        m_pEx->m_idxAttachSpot = -1;
    ClearFlags(kGofBoneAttached);
    ReassignAttachSpots(m_nState, pEntity, pOld);
}

// The object is created at g_InvalidPos, so placing it is left to the caller. Returns null when
// creation fails.
GameObject* PlaceParticleObject(const char* szClass, ZUB::InternedStr parFile)
{
    GameObject* pObject = GameObject::Create(ZUB::InternedStr(szClass ? szClass : "ParSystem"), g_InvalidPos);
    if (!pObject)
        return nullptr;
    pObject->SetParticles(parFile);
    auto it = ParticleSounds().find(parFile);
    if (it == ParticleSounds().end()) {
        ZUB::InternedStr sound(kNoSound);
        // For "Fire/Torch" the file checked is Data/Sounds/Fire/Torch.xml and the sound is
        // "Torch", the text after the first slash. A name without a slash gets no sound.
        const char* szSlash = std::strchr(parFile.c_str(), '/');
        if (szSlash) {
            const std::string path = std::string("Data/Sounds/") + parFile.c_str() + ".xml";
            if (ZUB::FS::Exists(path.c_str()))
                sound = ZUB::InternedStr(szSlash + 1);
        }
        it = ParticleSounds().emplace(parFile, sound).first;
    }
    if (it->second != ZUB::InternedStr(kNoSound))
        pObject->PlaySound(it->second, ZUB::InternedStr(), pObject->GetTime());
    return pObject;
}

// After this the next placement of each particle file checks the disk again, so sound files added
// meanwhile are found.
void ClearParticleSoundCache() { ParticleSounds().clear(); }

// A source with particles is cloned as a particle object and className is ignored. Otherwise an
// empty className means the source's own class. Script data is copied except when another class is
// asked for.
GameObject* GameObject::Clone(GameObject* pSource, ZUB::InternedStr className)
{
    GameObject* pNew = nullptr;
    if (!IsEmpty(pSource->GetParticles())) {
        pNew = PlaceParticleObject(nullptr, pSource->GetParticles());
        if (!pNew)
            return nullptr;
        CopyLuaObject(pNew, pSource);
        // The new particle object goes back to its class's entity; the
        // source keeps what it shows.
        pNew->ChangeEntity(ZUB::InternedStr(), true);
    } else if (IsEmpty(className)) {
        pNew = Create(pSource->GetClassName(), pSource->GetPos());
        if (!pNew)
            return nullptr;
        // Both objects have the same class here, so this selects the class's own entity; an
        // override on the source is not carried over.
        pNew->ChangeEntity(EntityNameOf(pSource->m_pClass), true);
        CopyLuaObject(pNew, pSource);
    } else {
        pNew = Create(className, pSource->GetPos());
        if (!pNew)
            return nullptr;
        pNew->ChangeEntity(EntityNameOf(pNew->m_pClass), true);
    }
    const GameObjectEx& ex = *pSource->m_pEx;
    const uint32_t nMask = pSource->GetEnumFlags();
    if (nMask & efNoSurfaces)
        pNew->RemoveSurfaces();
    pNew->SetEnumFlags(nMask);
    // The angle is carried in whole degrees, turned back into arc minutes: 5430 becomes 90 degrees
    // and then 5400.
    pNew->SetAngle(pSource->GetAngleDeg() * 60, ex.m_timeAngle, ex.m_timeAngleDelta);
    const ZUB::Point axis = pSource->GetAxis();
    pNew->SetAxis(axis.x, axis.y, axis.z, ex.m_timeAxis, ex.m_timeAxisDelta);
    pNew->SetScale(pSource->GetScale());
    pNew->SetFlags(pSource->GetFlags());
    pNew->SetState(pSource->GetState(), 0, 100, nullptr);
    // Comes after the setters because they compute start values from the new object's own state.
    // Overwriting those with the source's starts and times makes the clone continue the same
    // motion and fades at the same point.
    if (ex.HasInterpolation()) {
        pNew->MakeExtension();
        GameObjectEx& to = *pNew->m_pEx;
        to.m_ptPrevPos = ex.m_ptPrevPos;
        to.m_PrevOrientation = ex.m_PrevOrientation;
        to.m_StartColor = ex.m_StartColor;
        to.m_timePos = ex.m_timePos;
        to.m_timeAngle = ex.m_timeAngle;
        to.m_timeAxis = ex.m_timeAxis;
        to.m_timeColorModifier = ex.m_timeColorModifier;
        to.m_timeOpacity = ex.m_timeOpacity;
        to.m_timePosDelta = ex.m_timePosDelta;
        to.m_timeAngleDelta = ex.m_timeAngleDelta;
        to.m_timeAxisDelta = ex.m_timeAxisDelta;
        to.m_timeColorModifierDelta = ex.m_timeColorModifierDelta;
        to.m_timeOpacityDelta = ex.m_timeOpacityDelta;
    }
    return pNew;
}

} // namespace ZOK
