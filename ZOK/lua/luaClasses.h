// The scripts' class tree as the engine sees it.
//
// Classes of game objects are defined by the scripts: game.g_Classes[name]
// is the class table, whose "__parents" array names the direct parents,
// whose "__ancestors" set holds every ancestor, and whose methods
// GetChildren and GetDescendents list the direct children and all
// descendants. The engine asks questions about this tree through
// IClassManager:
//
// - CLuaClassManager (one global, g_LuaClassManager) answers every question
//   by reading the Lua state; each read runs in a protected call, so a
//   failing script method or metamethod gives the "unknown" answer instead
//   of an error.
// - CLuaStaticClassManager is a snapshot of the four relations of every
//   class, built once after the class scripts have loaded and reached
//   through g_pStaticClassManager. It answers from memory without touching
//   the Lua state, so any thread may ask it; it never sees later changes.
//
// Classes are interned names compared by pointer.
#pragma once

#include <map>
#include <vector>

#include "ZUB/core/crString.h"

namespace ZOK {

using ClassList = std::vector<ZUB::InternedStr>;

class IClassEnum {
public:
    virtual ~IClassEnum() = default;
    // Called once per enumerated class.
    virtual void OnClass(const ZUB::InternedStr* pClass) = 0;
};

class IClassManager {
public:
    virtual ~IClassManager() = default;
    // The class itself or one of its descendants.
    virtual bool IsKindOf(const ZUB::InternedStr* pClass, const ZUB::InternedStr* pBase) = 0;
    virtual bool IsKindOfAny(const ZUB::InternedStr* pClass, const ClassList& bases) = 0;
    // A proper ancestor.
    virtual bool InheritsFrom(const ZUB::InternedStr* pClass, const ZUB::InternedStr* pBase) = 0;
    virtual bool InheritsFromAny(const ZUB::InternedStr* pClass, const ClassList& bases) = 0;
    // The lists replace out's previous content.
    virtual void GetParents(const ZUB::InternedStr* pClass, ClassList& out) = 0;
    virtual void GetChildren(const ZUB::InternedStr* pClass, ClassList& out) = 0;
    virtual void GetAncestors(const ZUB::InternedStr* pClass, ClassList& out) = 0;
    virtual void GetDescendants(const ZUB::InternedStr* pClass, ClassList& out) = 0;
    virtual bool IsClass(const ZUB::InternedStr* pClass) = 0;
    virtual bool HasDescendants(const ZUB::InternedStr* pClass) = 0;
    virtual void EnumClasses(IClassEnum* pEnum) = 0;
    virtual void EnumDescendants(const ZUB::InternedStr* pClass, IClassEnum* pEnum) = 0;
};

// The live manager over game.g_Classes in g_L; callers run where scripts
// may run (the game thread, or under g_LuaLock).
class CLuaClassManager : public IClassManager {
public:
    bool IsKindOf(const ZUB::InternedStr* pClass, const ZUB::InternedStr* pBase) override;
    bool IsKindOfAny(const ZUB::InternedStr* pClass, const ClassList& bases) override;
    bool InheritsFrom(const ZUB::InternedStr* pClass, const ZUB::InternedStr* pBase) override;
    bool InheritsFromAny(const ZUB::InternedStr* pClass, const ClassList& bases) override;
    void GetParents(const ZUB::InternedStr* pClass, ClassList& out) override;
    void GetChildren(const ZUB::InternedStr* pClass, ClassList& out) override;
    void GetAncestors(const ZUB::InternedStr* pClass, ClassList& out) override;
    void GetDescendants(const ZUB::InternedStr* pClass, ClassList& out) override;
    bool IsClass(const ZUB::InternedStr* pClass) override;
    bool HasDescendants(const ZUB::InternedStr* pClass) override;
    void EnumClasses(IClassEnum* pEnum) override;
    void EnumDescendants(const ZUB::InternedStr* pClass, IClassEnum* pEnum) override;

    // Members are raw fields of the class table (a parent's value is not
    // seen).
    virtual bool IsNumberMember(const ZUB::InternedStr* pClass, const ZUB::InternedStr* pMember);
    virtual bool IsStringMember(const ZUB::InternedStr* pClass, const ZUB::InternedStr* pMember);
    virtual bool IsFunctionMember(const ZUB::InternedStr* pClass, const ZUB::InternedStr* pMember);
    // A number as it is, a boolean as 1 or 0, anything else -1.
    virtual int GetIntMember(const ZUB::InternedStr* pClass, const ZUB::InternedStr* pMember);
    // The text of a string member (valid while the class table holds it),
    // else the empty text.
    virtual const char* GetStringMember(const ZUB::InternedStr* pClass, const ZUB::InternedStr* pMember);
};

class CLuaStaticClassManager : public IClassManager, public IClassEnum {
public:
    bool IsKindOf(const ZUB::InternedStr* pClass, const ZUB::InternedStr* pBase) override;
    bool IsKindOfAny(const ZUB::InternedStr* pClass, const ClassList& bases) override;
    bool InheritsFrom(const ZUB::InternedStr* pClass, const ZUB::InternedStr* pBase) override;
    bool InheritsFromAny(const ZUB::InternedStr* pClass, const ClassList& bases) override;
    void GetParents(const ZUB::InternedStr* pClass, ClassList& out) override;
    void GetChildren(const ZUB::InternedStr* pClass, ClassList& out) override;
    void GetAncestors(const ZUB::InternedStr* pClass, ClassList& out) override;
    void GetDescendants(const ZUB::InternedStr* pClass, ClassList& out) override;
    bool IsClass(const ZUB::InternedStr* pClass) override;
    bool HasDescendants(const ZUB::InternedStr* pClass) override;
    void EnumClasses(IClassEnum* pEnum) override;
    void EnumDescendants(const ZUB::InternedStr* pClass, IClassEnum* pEnum) override;

    // Records one class while the snapshot is built.
    void OnClass(const ZUB::InternedStr* pClass) override;

private:
    friend CLuaStaticClassManager* CreateStaticClassManager();

    struct ClassRecord {
        ZUB::InternedStr m_Key;
        ClassList m_Parents;
        ClassList m_Children;
        ClassList m_Ancestors;
        ClassList m_Descendants;
    };
    const ClassRecord* Find(const ZUB::InternedStr* pClass) const;

    std::map<ZUB::InternedStr, ClassRecord> m_Classes;
    CLuaClassManager* m_pBuilder = nullptr;
};

extern CLuaClassManager g_LuaClassManager;
// The snapshot; null until built and after the class table is cleared.
extern IClassManager* g_pStaticClassManager;

// A snapshot of the class tree now in game.g_Classes; null when the
// allocation fails.
CLuaStaticClassManager* CreateStaticClassManager();

} // namespace ZOK
