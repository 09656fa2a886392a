/*
 * Copies the members of each script class into engine records and answers questions about class
 * names and lists of them. Two sources are used: ReloadClassTable walks the live classes of
 * g_LuaClassManager and files a record for each, while name checks, descendants and inheritance
 * come from the snapshot in g_pStaticClassManager. They are set separately, and IsAbstractClass
 * needs both. Text usually turns into flags in steps: ParseClassList keeps the known names,
 * ExpandClassList adds descendants, and the flag functions combine the records' default flags.
 */
#include "ZOK/objects/geObjectClass.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

#include "ZOK/lua/luaBase.h"
#include "ZOK/objects/geEntity.h"
#include "ZUB/core/crDebug.h"
#include "ZUB/core/crSystem.h"

namespace ZOK {

ObjectClassTable g_ObjectClasses;

namespace {

// Flags that tell classes apart in enumeration masks: efVisibleAfterFCR,
// efBuilding, efUnit, efDestlock, efMapArea and efHasBillboard.
constexpr uint32_t kUnionMask = 0xAB02;

// A class naming an entity that was not loaded shows the error entity: the
// log and standard error say so, once per class and entity in a run.
void ReportUnknownEntity(const char* szClass, const char* szEntity)
{
    // The set lasts for the whole run, so reloading the classes does not repeat a message. The
    // line break between the names keeps pairs such as "ab", "c" and "a", "bc" apart.
    static std::set<std::string> s_Reported;
    if (!s_Reported.insert(std::string(szClass) + '\n' + szEntity).second)
        return;
    ZUB_LOG_ERROR(ZUB::g_dcDebug, "class '%s' names the entity '%s', which is not loaded: its objects show the error entity",
                  szClass, szEntity);
    const std::string& app = ZUB::GetApplicationName();
    std::fprintf(stderr, "%s%sclass '%s' names the entity '%s', which is not loaded: its objects show the error entity\n",
                 app.c_str(), app.empty() ? "" : ": ", szClass, szEntity);
}

// Reads each class's members into its record.
class TReloadStaticClassesEnum : public IClassEnum {
public:
    void OnClass(const ZUB::InternedStr* pClass) override
    {
        // The member names are interned once, on the first class, and reused for every later one.
        static const struct {
            ZUB::InternedStr enumFlags{"__enumflags"}, gameFlags{"__gameflags"}, classFlags{"__classflags"},
                scaleDev{"scale_dev"}, colorDev{"color_dev"}, minimapSize{"minimap_size"},
                minimapColor{"minimap_color"}, fadeMin{"fade_distance_min"}, fadeMax{"fade_distance_max"},
                fadeRange{"fade_distance_range"}, trailLength{"trail_length"},
                applySurfacesOrder{"apply_surfaces_order"}, dtmPriority{"dtm_priority_modifier"},
                pfClass{"pfclass"}, radius{"radius"}, entity{"entity"}, shadowBias{"ShadowBias"},
                parSystem{"ParSystem"};
        } m;
        CLuaClassManager& classes = g_LuaClassManager;
        const auto get = [&](const ZUB::InternedStr& member) { return classes.GetIntMember(pClass, &member); };
        // A class seen before gets its old record back, and each value below is overwritten, so a
        // member dropped from the scripts does not leave its former value behind.
        ObjectClass* pRecord = GetOrCreateClass(*pClass);
        pRecord->m_nDefaultEnumFlags = static_cast<uint32_t>(get(m.enumFlags)) | 0x1;
        pRecord->m_nDefaultGameFlags = static_cast<uint32_t>(get(m.gameFlags));
        pRecord->m_nClassFlags = static_cast<uint32_t>(get(m.classFlags));
        pRecord->m_nScaleDev = get(m.scaleDev);
        pRecord->m_nColorDev = get(m.colorDev);
        pRecord->m_nMinimapSize = get(m.minimapSize);
        pRecord->m_nMinimapColor = get(m.minimapColor);
        pRecord->m_nFadeDistanceMin = get(m.fadeMin);
        pRecord->m_nFadeDistanceMax = get(m.fadeMax);
        pRecord->m_nFadeDistanceRange = get(m.fadeRange);
        pRecord->m_nTrailLength = get(m.trailLength);
        pRecord->m_nApplySurfacesOrder = get(m.applySurfacesOrder);
        pRecord->m_nDtmPriorityModifier = get(m.dtmPriority);
        pRecord->m_nPfClass = get(m.pfClass);
        // The number test is needed because GetIntMember would give -1 for a missing radius and 1
        // for true.
        pRecord->m_nRadius = classes.IsNumberMember(pClass, &m.radius) ? get(m.radius) : 0;
        const char* szEntity = classes.GetStringMember(pClass, &m.entity);
        pRecord->m_pEntity = FindEntity(ZUB::InternedStr(szEntity));
        // Only a name that was given and not found is reported; a class without an entity is
        // normal and stays silent.
        if (!pRecord->m_pEntity && szEntity && *szEntity)
            ReportUnknownEntity(pClass->c_str(), szEntity);
        pRecord->m_ShadowBias = ZUB::InternedStr(classes.GetStringMember(pClass, &m.shadowBias));
        pRecord->m_ParSystem = classes.GetStringMember(pClass, &m.parSystem);
        // A new record enters the table only here. On a reload this stores the same pointer again.
        g_ObjectClasses[*pClass] = pRecord;
    }
};

} // namespace

ObjectClass* FindClass(ZUB::InternedStr name)
{
    const auto it = g_ObjectClasses.find(name);
    return it == g_ObjectClasses.end() ? nullptr : it->second;
}

// Until the caller puts a new record into g_ObjectClasses, nothing else owns it, and a second call
// with the same name would make another one.
ObjectClass* GetOrCreateClass(ZUB::InternedStr name)
{
    if (ObjectClass* pRecord = FindClass(name))
        return pRecord;
    ObjectClass* pRecord = new ObjectClass;
    pRecord->m_Name = name;
    return pRecord;
}

// Null also stands for a known class whose record has no entity, so it does not prove that the
// class is unknown.
Entity* GetClassEntity(ZUB::InternedStr className)
{
    const ObjectClass* pRecord = FindClass(className);
    return pRecord ? pRecord->m_pEntity : nullptr;
}

void ReloadClassTable()
{
    // Without a script state the table stays as it was.
    if (!g_L)
        return;
    TReloadStaticClassesEnum reload;
    g_LuaClassManager.EnumClasses(&reload);
}

// Every ObjectClass pointer taken from the table is invalid after this. The snapshot pointer is
// set to null so that the Static functions answer "no" and a second call has nothing to delete.
void ClearClasses()
{
    for (auto& entry : g_ObjectClasses)
        delete entry.second;
    g_ObjectClasses.clear();
    delete g_pStaticClassManager;
    g_pStaticClassManager = nullptr;
}

// Both outputs are emptied first, and null text counts as empty. If the snapshot knows A and C,
// "A, B C" gives the list A, C and the error "B". Without a snapshot every name ends up in the
// error.
void ParseClassList(const char* szText, ClassList& out, std::string& error)
{
    out.clear();
    error.clear();
    std::vector<std::string> tokens;
    ZUB::Tokenize(szText ? szText : "", ", ", tokens);
    for (const std::string& token : tokens) {
        const ZUB::InternedStr name(token.c_str());
        if (StaticIsClass(name)) {
            out.push_back(name);
        } else {
            if (!error.empty())
                error += ", ";
            error += token;
        }
    }
}

ClassList ParseClassSet(const char* szText)
{
    ClassList list;
    std::string error;
    ParseClassList(szText, list, error);
    return list;
}

// For a class A with children B and C, the list A gives B, C, A, and A is then dropped if it is
// abstract. Listing A and B gives B twice.
ClassList ExpandClassList(const ClassList& list)
{
    ClassList out;
    ClassList descendants;
    for (const ZUB::InternedStr& name : list) {
        descendants.clear();
        if (g_pStaticClassManager)
            g_pStaticClassManager->GetDescendants(&name, descendants);
        out.insert(out.end(), descendants.begin(), descendants.end());
        out.push_back(name);
    }
    // Filtering comes last, so that an abstract class still contributes its descendants. The order
    // of the rest is kept.
    out.erase(std::remove_if(out.begin(), out.end(), [](const ZUB::InternedStr& name) { return IsAbstractClass(name); }),
              out.end());
    return out;
}

// A class without an entity and without descendants is not abstract and stays in expanded lists.
// Without a snapshot no class is abstract.
bool IsAbstractClass(ZUB::InternedStr name)
{
    const ObjectClass* pRecord = FindClass(name);
    return pRecord && !pRecord->m_pEntity && g_pStaticClassManager && g_pStaticClassManager->HasDescendants(&name);
}

uint32_t GetClassListFlagsUnion(const ClassList& list)
{
    uint32_t nFlags = 0;
    for (const ZUB::InternedStr& name : list)
        if (const ObjectClass* pRecord = FindClass(name)) {
            const uint32_t nMasked = pRecord->m_nDefaultEnumFlags & kUnionMask;
            // Flags 0x3 leave 0x2 under the mask; flags 0x5 leave nothing and count as 0x1, so the
            // union of both is 0x3. This way a class with none of the masked flags still shows in
            // the result.
            nFlags |= nMasked ? nMasked : 0x1;
        }
    return nFlags;
}

uint32_t GetClassListFlagsIntersection(const ClassList& list)
{
    // Starts with all bits set so that the first record decides: 0x7 and 0x3 give 0x3. bAny keeps
    // a list of only unknown names from returning this start value.
    uint32_t nFlags = 0xFFFFFFFFu;
    bool bAny = false;
    for (const ZUB::InternedStr& name : list)
        if (const ObjectClass* pRecord = FindClass(name)) {
            nFlags &= pRecord->m_nDefaultEnumFlags;
            bAny = true;
        }
    return bAny ? nFlags : 0;
}

// The manager must come from new, since ClearClasses deletes it. The one it replaces is not
// deleted here.
void SetStaticClassManager(IClassManager* pManager) { g_pStaticClassManager = pManager; }

void StaticEnumClasses(IClassEnum* pEnum)
{
    if (g_pStaticClassManager)
        g_pStaticClassManager->EnumClasses(pEnum);
}

// Here and below the manager gets the address of a parameter, which is gone after the call, so it
// must not keep the pointer.
bool StaticIsClass(ZUB::InternedStr name) { return g_pStaticClassManager && g_pStaticClassManager->IsClass(&name); }

bool StaticInheritsFrom(ZUB::InternedStr name, ZUB::InternedStr base)
{
    return g_pStaticClassManager && g_pStaticClassManager->InheritsFrom(&name, &base);
}

bool StaticIsKindOf(ZUB::InternedStr name, ZUB::InternedStr base)
{
    return g_pStaticClassManager && g_pStaticClassManager->IsKindOf(&name, &base);
}

bool StaticIsKindOfAny(ZUB::InternedStr name, const ClassList& bases)
{
    return g_pStaticClassManager && g_pStaticClassManager->IsKindOfAny(&name, bases);
}

} // namespace ZOK
