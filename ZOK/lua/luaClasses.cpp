/*
 * Answers questions about the script class tree in game.g_Classes through two managers with
 * matching methods. The live one packs each question into a Query, which Run passes to RunQuery
 * inside a protected call on g_L, so its answers follow the tables as scripts change them. The
 * snapshot one copies the names of parents, children, ancestors and descendants of the listed
 * classes into m_Classes and then answers without touching Lua. CreateStaticClassManager builds
 * that copy by letting a temporary live manager enumerate the classes into the snapshot's own
 * OnClass. The class tables must therefore be loaded before the snapshot is made, and later script
 * changes do not reach it.
 */
#include "ZOK/lua/luaClasses.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include "ZOK/lua/luaBase.h"

namespace ZOK {

CLuaClassManager g_LuaClassManager;
// CreateStaticClassManager returns its result without storing it here, so users of this pointer
// must allow for null until it is set.
IClassManager* g_pStaticClassManager = nullptr;

namespace {

// Every read of the class tree runs as a Lua C function under lua_cpcall,
// so a metamethod or script method that raises an error only ends the
// query. The query's results go to C++ storage owned by the caller; the
// protected function itself holds nothing that needs destruction.
struct Query {
    enum Kind {
        kInheritsFrom,  // m_pBase in __ancestors
        kParents,       // string values of __parents
        kAncestors,     // string keys of __ancestors
        kChildren,      // string values returned by GetChildren
        kDescendants,   // string keys returned by GetDescendents
        kHasDescendants, // GetDescendents returns a table with an entry
        kIsClass,
        kClassNames,    // string keys of g_Classes
        kMember,        // one raw member
    } m_eKind;
    const char* m_szClass;
    const char* m_szOther; // base class or member name
    // Must be set for the four kinds that list a class's relatives and for kClassNames, since
    // CollectStrings appends through it unchecked; the other kinds leave it null.
    ClassList* m_pNames;
    bool m_bResult;
    // A LUA_T* code that tells which of the value fields below is filled. LUA_TNONE means the
    // class was not found or the query failed, while LUA_TNIL means the class exists but its table
    // has no such member.
    int m_nMemberType;
    int m_nMemberNumber;
    int m_nMemberBool;
    // Points at Lua's own string, not a copy, so it is good only while the state still holds that
    // string, normally through the class table.
    const char* m_szMemberString;
};

// Pushes game.g_Classes (raw reads), or nil.
void PushClassesTable(lua_State* L)
{
    // Every path leaves exactly one value on the stack, a table or nil, so callers can test the
    // top without knowing how far the lookup got.
    lua_pushliteral(L, "game");
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_pushnil(L);
        return;
    }
    lua_pushliteral(L, "g_Classes");
    lua_rawget(L, -2);
    // Drops "game" from under the result to keep the net push at one value.
    lua_remove(L, -2);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
}

// Pushes game.g_Classes[name] (the last read honours metamethods), or nil.
void PushClassTable(lua_State* L, const char* szClass)
{
    PushClassesTable(L);
    if (lua_isnil(L, -1))
        return;
    lua_getfield(L, -1, szClass);
    lua_remove(L, -2);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
}

// Appends the strings among the keys (or values) of the table on the top.
void CollectStrings(lua_State* L, bool bKeys, ClassList* pNames)
{
    // With bKeys, { Unit = true, Item = true } yields "Unit" and "Item"; without it, { "Unit",
    // "Item" } yields the same names. Key order is whatever lua_next gives, so callers cannot rely
    // on it. A nil left by a failed lookup adds nothing.
    if (!lua_istable(L, -1))
        return;
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        const int nIndex = bKeys ? -2 : -1;
        // The exact type test matters: lua_tostring would turn a number key into a string in
        // place, which confuses the following lua_next.
        if (lua_type(L, nIndex) == LUA_TSTRING)
            pNames->emplace_back(lua_tostring(L, nIndex));
        // Removes the value but keeps the key, which lua_next needs to find the next entry.
        lua_pop(L, 1);
    }
}

// The names a class lists through its own method: the method of the class
// table called with the class as self and one result.
void CallClassMethod(lua_State* L, const char* szClass, const char* szMethod)
{
    PushClassesTable(L);
    if (lua_isnil(L, -1))
        return;
    // A missing class gives nil here, and indexing that nil on the next line raises an error, as
    // does calling a missing method. Such queries end as failures in Run, unlike the plain table
    // reads, which just find nothing.
    lua_getfield(L, -1, szClass);
    lua_getfield(L, -1, szMethod);
    // Copies the class table above the method as its self argument; the call consumes both and
    // leaves the single result on top.
    lua_pushvalue(L, -2);
    lua_call(L, 1, 1);
}

int RunQuery(lua_State* L)
{
    // lua_cpcall passes the Query as a light userdata in argument 1. Answers go back through it,
    // so the function returns no Lua values and may leave its working values on the stack.
    auto* q = static_cast<Query*>(lua_touserdata(L, 1));
    switch (q->m_eKind) {
    case Query::kInheritsFrom:
        PushClassTable(L, q->m_szClass);
        if (lua_istable(L, -1)) {
            lua_pushliteral(L, "__ancestors");
            lua_rawget(L, -2);
            if (lua_istable(L, -1)) {
                lua_pushstring(L, q->m_szOther);
                lua_rawget(L, -2);
                // The value stored under the base's name decides, so an entry holding false counts
                // as not inherited.
                q->m_bResult = lua_toboolean(L, -1) != 0;
            }
        }
        break;
    case Query::kParents:
    case Query::kAncestors:
        PushClassTable(L, q->m_szClass);
        if (lua_istable(L, -1)) {
            // Parents are stored as values and ancestors as keys, hence the different flag given
            // to CollectStrings.
            lua_pushstring(L, q->m_eKind == Query::kParents ? "__parents" : "__ancestors");
            lua_rawget(L, -2);
            CollectStrings(L, q->m_eKind == Query::kAncestors, q->m_pNames);
        }
        break;
    case Query::kChildren:
    case Query::kDescendants:
        CallClassMethod(L, q->m_szClass, q->m_eKind == Query::kChildren ? "GetChildren" : "GetDescendents");
        CollectStrings(L, q->m_eKind == Query::kDescendants, q->m_pNames);
        break;
    case Query::kHasDescendants:
        CallClassMethod(L, q->m_szClass, "GetDescendents");
        if (lua_istable(L, -1)) {
            lua_pushnil(L);
            // One step of the traversal is enough to tell an empty table from a filled one; the
            // key may be of any type.
            q->m_bResult = lua_next(L, -2) != 0;
        }
        break;
    case Query::kIsClass:
        PushClassTable(L, q->m_szClass);
        q->m_bResult = lua_istable(L, -1);
        break;
    case Query::kClassNames:
        PushClassesTable(L);
        CollectStrings(L, true, q->m_pNames);
        break;
    case Query::kMember:
        PushClassTable(L, q->m_szClass);
        if (lua_istable(L, -1)) {
            lua_pushstring(L, q->m_szOther);
            // A raw read sees only what the class table itself stores; a member that would be
            // found through a metatable reads as nil.
            lua_rawget(L, -2);
            q->m_nMemberType = lua_type(L, -1);
            if (q->m_nMemberType == LUA_TNUMBER)
                q->m_nMemberNumber = static_cast<int>(lua_tointeger(L, -1));
            else if (q->m_nMemberType == LUA_TBOOLEAN)
                q->m_nMemberBool = lua_toboolean(L, -1);
            else if (q->m_nMemberType == LUA_TSTRING)
                q->m_szMemberString = lua_tostring(L, -1);
        }
        break;
    }
    return 0;
}

// False means there is no state or the query raised an error. The error message is dropped without
// being logged, because lua_settop restores the depth the caller had.
bool Run(Query& q)
{
    lua_State* L = g_L;
    if (!L)
        return false;
    const int nTop = lua_gettop(L);
    const bool bOk = lua_cpcall(L, RunQuery, &q) == 0;
    lua_settop(L, nTop);
    return bOk;
}

Query MakeQuery(Query::Kind eKind, const ZUB::InternedStr* pClass, const char* szOther = nullptr,
                ClassList* pNames = nullptr)
{
    // The initialisers are positional and must follow the field order of Query. The defaults are
    // already the negative answers, so a query that finds nothing needs no further handling.
    return Query{eKind, pClass ? pClass->c_str() : "", szOther, pNames, false, LUA_TNONE, 0, 0, nullptr};
}

// The class methods used to be reached by compiling "game.g_Classes.<name>
// :<method>()"; only names that such a chunk could reach are asked, so the
// answers for other names stay empty.
bool IsIdentifier(const char* sz)
{
    // The reserved words of Lua 5.1. "Unit_2" passes the whole check, while "2Unit", "my-unit" and
    // "end" are refused.
    static const char* const s_aKeywords[] = {"and",    "break", "do",   "else", "elseif", "end",   "false",
                                              "for",    "function", "if", "in",   "local",  "nil",   "not",
                                              "or",     "repeat", "return", "then", "true", "until", "while"};
    // The cast is needed because isalpha is undefined for negative values, which a plain char can
    // hold. An empty name fails here too, as its terminator is neither a letter nor an underscore.
    if (!sz || !(isalpha(static_cast<unsigned char>(*sz)) || *sz == '_'))
        return false;
    for (const char* p = sz; *p; ++p)
        if (!isalnum(static_cast<unsigned char>(*p)) && *p != '_')
            return false;
    return std::none_of(std::begin(s_aKeywords), std::end(s_aKeywords),
                        [sz](const char* szKeyword) { return std::strcmp(sz, szKeyword) == 0; });
}

bool Contains(const ClassList& list, const ZUB::InternedStr& cls)
{
    return std::find(list.begin(), list.end(), cls) != list.end();
}

Query ReadMember(const ZUB::InternedStr* pClass, const ZUB::InternedStr* pMember)
{
    // Each call runs a fresh query, so asking for a member's type and then its value reads the
    // class table twice.
    Query q = MakeQuery(Query::kMember, pClass, pMember ? pMember->c_str() : "");
    if (!Run(q))
        q.m_nMemberType = LUA_TNONE;
    return q;
}

} // namespace

// ---------------------------------------------------------------------------
// Live manager

bool CLuaClassManager::IsKindOf(const ZUB::InternedStr* pClass, const ZUB::InternedStr* pBase)
{
    // A class is its own kind even if no such class exists, since equal names are accepted before
    // Lua is asked.
    return *pClass == *pBase || InheritsFrom(pClass, pBase);
}

bool CLuaClassManager::IsKindOfAny(const ZUB::InternedStr* pClass, const ClassList& bases)
{
    return Contains(bases, *pClass) || InheritsFromAny(pClass, bases);
}

bool CLuaClassManager::InheritsFrom(const ZUB::InternedStr* pClass, const ZUB::InternedStr* pBase)
{
    Query q = MakeQuery(Query::kInheritsFrom, pClass, pBase->c_str());
    return Run(q) && q.m_bResult;
}

bool CLuaClassManager::InheritsFromAny(const ZUB::InternedStr* pClass, const ClassList& bases)
{
    // Runs one protected query per base and stops at the first match; an empty list gives false.
    return std::any_of(bases.begin(), bases.end(),
                       [&](const ZUB::InternedStr& base) { return InheritsFrom(pClass, &base); });
}

void CLuaClassManager::GetParents(const ZUB::InternedStr* pClass, ClassList& out)
{
    // The names are gathered apart and swapped in last, so out loses its old contents even when
    // nothing is found, and pClass may refer to an element of out.
    ClassList names;
    Query q = MakeQuery(Query::kParents, pClass, nullptr, &names);
    Run(q);
    out.swap(names);
}

void CLuaClassManager::GetChildren(const ZUB::InternedStr* pClass, ClassList& out)
{
    ClassList names;
    Query q = MakeQuery(Query::kChildren, pClass, nullptr, &names);
    // A refused name never reaches Lua, and a failed call discards anything gathered, so both end
    // in an empty list.
    if (!IsIdentifier(pClass->c_str()) || !Run(q))
        names.clear();
    out.swap(names);
}

void CLuaClassManager::GetAncestors(const ZUB::InternedStr* pClass, ClassList& out)
{
    ClassList names;
    Query q = MakeQuery(Query::kAncestors, pClass, nullptr, &names);
    Run(q);
    out.swap(names);
}

void CLuaClassManager::GetDescendants(const ZUB::InternedStr* pClass, ClassList& out)
{
    ClassList names;
    Query q = MakeQuery(Query::kDescendants, pClass, nullptr, &names);
    if (!IsIdentifier(pClass->c_str()) || !Run(q))
        names.clear();
    out.swap(names);
}

bool CLuaClassManager::IsClass(const ZUB::InternedStr* pClass)
{
    Query q = MakeQuery(Query::kIsClass, pClass);
    return Run(q) && q.m_bResult;
}

bool CLuaClassManager::HasDescendants(const ZUB::InternedStr* pClass)
{
    Query q = MakeQuery(Query::kHasDescendants, pClass);
    // This counts entries with any key type, whereas GetDescendants lists string keys only.
    return IsIdentifier(pClass->c_str()) && Run(q) && q.m_bResult;
}

void CLuaClassManager::EnumClasses(IClassEnum* pEnum)
{
    ClassList names;
    Query q = MakeQuery(Query::kClassNames, nullptr, nullptr, &names);
    if (!Run(q))
        return;
    // Gathered before any callback runs scripts that could change the table.
    for (const ZUB::InternedStr& cls : names)
        pEnum->OnClass(&cls);
}

void CLuaClassManager::EnumDescendants(const ZUB::InternedStr* pClass, IClassEnum* pEnum)
{
    if (!IsClass(pClass))
        return;
    ClassList descendants;
    GetDescendants(pClass, descendants);
    for (const ZUB::InternedStr& cls : descendants)
        pEnum->OnClass(&cls);
}

bool CLuaClassManager::IsNumberMember(const ZUB::InternedStr* pClass, const ZUB::InternedStr* pMember)
{
    // The stored type must match exactly: a member holding the text "12" is a string here, not a
    // number.
    return ReadMember(pClass, pMember).m_nMemberType == LUA_TNUMBER;
}

bool CLuaClassManager::IsStringMember(const ZUB::InternedStr* pClass, const ZUB::InternedStr* pMember)
{
    return ReadMember(pClass, pMember).m_nMemberType == LUA_TSTRING;
}

bool CLuaClassManager::IsFunctionMember(const ZUB::InternedStr* pClass, const ZUB::InternedStr* pMember)
{
    return ReadMember(pClass, pMember).m_nMemberType == LUA_TFUNCTION;
}

int CLuaClassManager::GetIntMember(const ZUB::InternedStr* pClass, const ZUB::InternedStr* pMember)
{
    const Query q = ReadMember(pClass, pMember);
    if (q.m_nMemberType == LUA_TNUMBER)
        return q.m_nMemberNumber;
    if (q.m_nMemberType == LUA_TBOOLEAN)
        return q.m_nMemberBool ? 1 : 0;
    // Also the answer for a missing class or member and for text, so a stored -1 cannot be told
    // apart from "no number"; IsNumberMember can settle it.
    return -1;
}

const char* CLuaClassManager::GetStringMember(const ZUB::InternedStr* pClass, const ZUB::InternedStr* pMember)
{
    const Query q = ReadMember(pClass, pMember);
    // Never null. The text belongs to Lua, so callers that keep it should copy it while the class
    // still holds the string. Numbers are not converted and give the empty text.
    return q.m_nMemberType == LUA_TSTRING && q.m_szMemberString ? q.m_szMemberString : "";
}

// ---------------------------------------------------------------------------
// Snapshot

const CLuaStaticClassManager::ClassRecord* CLuaStaticClassManager::Find(const ZUB::InternedStr* pClass) const
{
    // Null marks a class absent from the snapshot; the methods below turn that into false, an
    // empty list or no callbacks.
    const auto it = m_Classes.find(*pClass);
    return it == m_Classes.end() ? nullptr : &it->second;
}

bool CLuaStaticClassManager::IsKindOf(const ZUB::InternedStr* pClass, const ZUB::InternedStr* pBase)
{
    return *pClass == *pBase || InheritsFrom(pClass, pBase);
}

bool CLuaStaticClassManager::IsKindOfAny(const ZUB::InternedStr* pClass, const ClassList& bases)
{
    return Contains(bases, *pClass) || InheritsFromAny(pClass, bases);
}

bool CLuaStaticClassManager::InheritsFrom(const ZUB::InternedStr* pClass, const ZUB::InternedStr* pBase)
{
    const ClassRecord* pRecord = Find(pClass);
    // The recorded ancestors are searched one by one, so no walk up through the parents is needed.
    return pRecord && Contains(pRecord->m_Ancestors, *pBase);
}

bool CLuaStaticClassManager::InheritsFromAny(const ZUB::InternedStr* pClass, const ClassList& bases)
{
    return std::any_of(bases.begin(), bases.end(),
                       [&](const ZUB::InternedStr& base) { return InheritsFrom(pClass, &base); });
}

void CLuaStaticClassManager::GetParents(const ZUB::InternedStr* pClass, ClassList& out)
{
    const ClassRecord* pRecord = Find(pClass);
    // The caller gets a copy it may change freely, and an unknown class clears whatever out held.
    out = pRecord ? pRecord->m_Parents : ClassList();
}

void CLuaStaticClassManager::GetChildren(const ZUB::InternedStr* pClass, ClassList& out)
{
    const ClassRecord* pRecord = Find(pClass);
    out = pRecord ? pRecord->m_Children : ClassList();
}

void CLuaStaticClassManager::GetAncestors(const ZUB::InternedStr* pClass, ClassList& out)
{
    const ClassRecord* pRecord = Find(pClass);
    out = pRecord ? pRecord->m_Ancestors : ClassList();
}

void CLuaStaticClassManager::GetDescendants(const ZUB::InternedStr* pClass, ClassList& out)
{
    const ClassRecord* pRecord = Find(pClass);
    out = pRecord ? pRecord->m_Descendants : ClassList();
}

bool CLuaStaticClassManager::IsClass(const ZUB::InternedStr* pClass)
{
    return Find(pClass) != nullptr;
}

bool CLuaStaticClassManager::HasDescendants(const ZUB::InternedStr* pClass)
{
    const ClassRecord* pRecord = Find(pClass);
    return pRecord && !pRecord->m_Descendants.empty();
}

void CLuaStaticClassManager::EnumClasses(IClassEnum* pEnum)
{
    for (const auto& entry : m_Classes)
        pEnum->OnClass(&entry.first);
}

void CLuaStaticClassManager::EnumDescendants(const ZUB::InternedStr* pClass, IClassEnum* pEnum)
{
    if (const ClassRecord* pRecord = Find(pClass))
        for (const ZUB::InternedStr& cls : pRecord->m_Descendants)
            pEnum->OnClass(&cls);
}

void CLuaStaticClassManager::OnClass(const ZUB::InternedStr* pClass)
{
    // Records are only taken while CreateStaticClassManager has a builder in place; at other times
    // the call is ignored.
    if (!m_pBuilder)
        return;
    ClassRecord record;
    record.m_Key = *pClass;
    // Each of these four calls is a live query of its own, and the last two lists are taken from
    // Lua as they stand, not worked out from the parents and children.
    m_pBuilder->GetParents(pClass, record.m_Parents);
    m_pBuilder->GetChildren(pClass, record.m_Children);
    m_pBuilder->GetAncestors(pClass, record.m_Ancestors);
    m_pBuilder->GetDescendants(pClass, record.m_Descendants);
    // A class reported again replaces its earlier record.
    m_Classes[*pClass] = std::move(record);
}

CLuaStaticClassManager* CreateStaticClassManager()
{
    auto* pManager = new (std::nothrow) CLuaStaticClassManager;
    // Null is returned only when the manager itself cannot be allocated; if just the builder
    // cannot, or there is no Lua state, the caller gets an empty snapshot. The caller takes over
    // the returned object.
    if (!pManager)
        return nullptr;
    pManager->m_pBuilder = new (std::nothrow) CLuaClassManager;
    if (pManager->m_pBuilder) {
        // The builder must already be stored in the manager, because OnClass reads the relatives
        // through it during this call.
        pManager->m_pBuilder->EnumClasses(pManager);
        delete pManager->m_pBuilder;
        pManager->m_pBuilder = nullptr;
    }
    return pManager;
}

} // namespace ZOK
