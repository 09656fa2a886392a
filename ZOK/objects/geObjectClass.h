// Object classes: the engine's record of each class the scripts define.
//
// Classes live in the scripts (game.g_Classes, with inheritance answered by
// the class managers of luaClasses.h). For every class the engine keeps one
// ObjectClass with the values hot paths need without asking the scripts:
// the flags new objects start with, the class flags, radius, fade
// distances, the entity and the particle system. The table g_ObjectClasses
// (interned class name -> record, owning the records) is filled by
// ReloadClassTable, which the scripts call as game.ReloadStaticClasses once
// their classes exist (entities must be loaded by then). A later reload
// updates the records in place, so pointers held by objects stay valid;
// classes that left the scripts keep their records. ClearClasses ends the
// table with the game and deletes the class snapshot.
//
// A class name without a record counts as no class: FindClass and
// GetClassEntity answer null, IsAbstractClass false, and the flag unions
// and intersections of class lists skip it.
//
// Threads: the table changes on the main thread under the game lock and is
// read everywhere else without locks.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "ZOK/lua/luaClasses.h"
#include "ZUB/core/crString.h"

namespace ZOK {

class Entity;

// cf* class flags.
enum ClassFlags : uint32_t {
    cfLuaObject = 0x1,
    cfBakeInGrass = 0x2,
    cfHasBillboard = 0x4,
    cfNoHeightSurfs = 0x8,
    cfNoCulling = 0x10,
    cfShapeshifter = 0x40,
    cfTrail = 0x80,
    cfCodeRenderable = 0x100,
    cfPointLight = 0x200,
    cfOwned = 0x400,
    cfSilent = 0x800,
    cfOutsider = 0x1000,
    cfNoAmbientOcclusion = 0x2000,
};

// Every int32 member is the class's script member of that name: a number,
// 1 or 0 for a boolean, -1 for anything else (a missing member included).
struct ObjectClass {
    uint32_t m_nDefaultEnumFlags = 0;  // "__enumflags" | 0x1: ef* of new objects
    uint32_t m_nDefaultGameFlags = 0;  // "__gameflags": gof* of new objects
    uint32_t m_nClassFlags = 0;        // "__classflags": cf*
    int32_t m_nScaleDev = 0;           // "scale_dev"
    int32_t m_nColorDev = 0;           // "color_dev"
    int32_t m_nMinimapSize = 0;        // "minimap_size"
    int32_t m_nMinimapColor = 0;       // "minimap_color"
    int32_t m_nRadius = 0;             // "radius"; 0 when not a number
    int32_t m_nFadeDistanceMin = 0;    // "fade_distance_min"
    int32_t m_nFadeDistanceMax = 0;    // "fade_distance_max"
    int32_t m_nFadeDistanceRange = 0;  // "fade_distance_range"
    int32_t m_nTrailLength = 0;        // "trail_length"
    int32_t m_nApplySurfacesOrder = 0; // "apply_surfaces_order"
    int32_t m_nPfClass = 0;            // "pfclass"
    int32_t m_nDtmPriorityModifier = 0; // "dtm_priority_modifier"
    Entity* m_pEntity = nullptr;       // "entity": the loaded entity of that name
    ZUB::InternedStr m_ShadowBias;     // "ShadowBias"
    std::string m_ParSystem;           // "ParSystem"
    ZUB::InternedStr m_Name;
};

using ObjectClassTable = std::map<ZUB::InternedStr, ObjectClass*>;
extern ObjectClassTable g_ObjectClasses;

ObjectClass* FindClass(ZUB::InternedStr name);
// The record of that name, or a new one carrying the name (not yet filed).
ObjectClass* GetOrCreateClass(ZUB::InternedStr name);
// The class's entity; null for an unknown class.
Entity* GetClassEntity(ZUB::InternedStr className);
// Fills the table from every class of the live class manager.
void ReloadClassTable();
// Frees the records and the class snapshot (g_pStaticClassManager).
void ClearClasses();

// Class names separated by ',' and/or ' ': the classes the snapshot knows
// go to the list, the others to the error text (joined by ", ").
void ParseClassList(const char* szText, ClassList& out, std::string& error);
ClassList ParseClassSet(const char* szText);
// Each class's descendants (the snapshot's order), then the class; then the
// abstract classes removed. Duplicates stay.
ClassList ExpandClassList(const ClassList& list);
// Has descendants and its record has no entity.
bool IsAbstractClass(ZUB::InternedStr name);
// OR of (default enum flags & 0xAB02), a class whose masked value is 0
// giving 0x1; 0 for an empty list.
uint32_t GetClassListFlagsUnion(const ClassList& list);
// AND of the default enum flags; 0 for an empty list.
uint32_t GetClassListFlagsIntersection(const ClassList& list);

// The class snapshot (g_pStaticClassManager); each answers "no" without one.
void SetStaticClassManager(IClassManager* pManager);
void StaticEnumClasses(IClassEnum* pEnum);
bool StaticIsClass(ZUB::InternedStr name);
bool StaticInheritsFrom(ZUB::InternedStr name, ZUB::InternedStr base);
bool StaticIsKindOf(ZUB::InternedStr name, ZUB::InternedStr base);
bool StaticIsKindOfAny(ZUB::InternedStr name, const ClassList& bases);

} // namespace ZOK
