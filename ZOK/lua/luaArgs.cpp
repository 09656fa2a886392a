// Argument readers, bad-call reports and push helpers of the bindings
// (declared in luaBase.h).
#include <cstdio>
#include <cstring>

#include "ZOK/app/appConsole.h"
#include "ZOK/lua/luaBacktrace.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaPathArg.h"
#include "ZOK/lua/luaPoint.h"
#include "ZOK/objects/luaGameObject.h"
#include "ZUB/core/crDebug.h"
#include "ZUB/fs/fsEnginePath.h"

namespace ZOK {

namespace {

// The readers' shared error text; valid until the next reader error. Script
// code runs under the game lock, so it needs no lock of its own.
char s_szArgError[4096];

// Follows lua_isnumber, which also accepts strings that convert: both 12 and "12" pass, "x" does
// not.
bool IsNumeric(lua_State* L, int nIndex) { return lua_isnumber(L, nIndex) != 0; }

// The payload at nIndex (absolute) when its metatable is raw-equal to the
// value on top of the stack; the stack is restored to nTop.
void* UserdataWithMetatable(lua_State* L, int nIndex, int nTop)
{
    void* p = lua_touserdata(L, nIndex);
    // lua_getmetatable pushes nothing when the value has no metatable, so the comparison is
    // skipped then. Otherwise the value's metatable is at -1 and the expected one at -2. An
    // expected nil, from an empty registry slot, equals no metatable.
    if (p && (!lua_getmetatable(L, nIndex) || !lua_rawequal(L, -1, -2)))
        p = nullptr;
    // One or two values may lie above nTop at this point; setting the top removes them on either
    // path.
    lua_settop(L, nTop);
    return p;
}

} // namespace

// The count reported is the stack height, so this must be called before the binding pushes
// anything of its own.
const char* ArgCountError(lua_State* L, int nExpected)
{
    std::snprintf(s_szArgError, sizeof s_szArgError, "Invalid number of arguments - %d expected, got %d", nExpected,
                  lua_gettop(L));
    return s_szArgError;
}

const char* ArgTypeError(lua_State* L, int nIndex, const char* szExpected)
{
    // Turns a relative index into an absolute one and leaves pseudo-indices alone: with 3
    // arguments, -1 becomes 3 + 1 - 1 = 3. An index past the top, such as 4 here, is then reported
    // as "no value". The message itself shows the index as it was given.
    const int nAbsolute = nIndex > 0 || nIndex <= LUA_REGISTRYINDEX ? nIndex : lua_gettop(L) + 1 + nIndex;
    const char* szFound = nAbsolute > lua_gettop(L) ? "no value" : lua_typename(L, lua_type(L, nIndex));
    std::snprintf(s_szArgError, sizeof s_szArgError, "\narg %d - '%s' expected, got '%s'.", nIndex, szExpected,
                  szFound);
    return s_szArgError;
}

// Numbers are refused although lua_tostring would convert them, which would also change the value
// on the stack. On failure out is emptied, so no earlier text stays in it.
const char* GetArg(lua_State* L, int nIndex, ZUB::InternedStr& out)
{
    if (lua_type(L, nIndex) != LUA_TSTRING) {
        out = ZUB::InternedStr();
        return ArgTypeError(L, nIndex, "string (strid)");
    }
    out = ZUB::InternedStr(lua_tostring(L, nIndex));
    return nullptr;
}

// Hands out a pointer into the userdata itself, not a copy. It holds only as long as Lua keeps the
// value alive, and writing through it changes the script's point. On failure it is null.
const char* GetArg(lua_State* L, int nIndex, ZUB::Point*& out)
{
    out = static_cast<ZUB::Point*>(ToUserdataOfType(L, nIndex, kLuaPointMetatableKey));
    return out ? nullptr : ArgTypeError(L, nIndex, "point");
}

const char* GetArg(lua_State* L, int nIndex, ZUB::Box*& out)
{
    out = static_cast<ZUB::Box*>(ToUserdataOfType(L, nIndex, kLuaBoxMetatableKey));
    return out ? nullptr : ArgTypeError(L, nIndex, "box");
}

// As in the other container readers, out is cleared first, because some of the converters append
// instead of replacing.
const char* GetArg(lua_State* L, int nIndex, std::vector<int>& out)
{
    out.clear();
    return LuaToIntVector(L, nIndex, out) ? nullptr : ArgTypeError(L, nIndex, "vector<number>");
}

const char* GetArg(lua_State* L, int nIndex, std::vector<std::vector<int>>& out)
{
    out.clear();
    return LuaToIntVectorVector(L, nIndex, out) ? nullptr : ArgTypeError(L, nIndex, "vector< vector<number> >");
}

// A bad pair halfway through fails the call but leaves the earlier pairs in out, so callers must
// go by the result and not by the map.
const char* GetArg(lua_State* L, int nIndex, std::map<int, int>& out)
{
    out.clear();
    return LuaToIntIntMap(L, nIndex, out) ? nullptr : ArgTypeError(L, nIndex, "map<int, int>");
}

const char* GetArg(lua_State* L, int nIndex, std::map<std::string, int>& out)
{
    out.clear();
    return LuaToStringIntMap(L, nIndex, out) ? nullptr : ArgTypeError(L, nIndex, "map<string, int>");
}

const char* GetArg(lua_State* L, int nIndex, std::vector<GameObject*>& out)
{
    out.clear();
    return LuaToObjList(L, nIndex, out) ? nullptr : ArgTypeError(L, nIndex, "objlist");
}

const char* GetArg(lua_State* L, int nIndex, std::vector<ZUB::Point>& out)
{
    out.clear();
    return LuaToPointVector(L, nIndex, out) ? nullptr : ArgTypeError(L, nIndex, "vector<ZUB::Point>");
}

// Builds the line from two stack levels: level 1, the caller, gives file and line, and level 0,
// the running function, gives the name. A typical result is "a.lua:42: function 'ApplyWater' - "
// followed by the message. The position is left out when the caller has no current line, as for a
// C function; an unknown name becomes "?", and a null message adds nothing.
std::string FormatLuaError(lua_State* L, const char* szMessage)
{
    std::string line;
    lua_Debug ar;
    if (lua_getstack(L, 1, &ar) && lua_getinfo(L, "Sl", &ar) && ar.currentline > 0)
        ZUB::FormatString(line, "%s:%d: ", ar.short_src, ar.currentline);
    if (lua_getstack(L, 0, &ar) && lua_getinfo(L, "Sn", &ar) && std::strcmp(ar.what, "C") == 0) {
        line += "function '";
        line += ar.name ? ar.name : "?";
        line += "' - ";
    }
    line += szMessage ? szMessage : "";
    return line;
}

// Reports and comes back, so the binding that calls it still has to return by itself.
void LuaReportError(lua_State* L, const char* szMessage)
{
    const std::string line = FormatLuaError(L, szMessage);
    ConsoleLogError(line.c_str());
    DumpLuaStack(L, 1);
}

bool LuaToIntVector(lua_State* L, int nIndex, std::vector<int>& out)
{
    if (!lua_istable(L, nIndex))
        return false;
    // The index must be absolute before the loop, since each push would shift what a negative
    // index refers to.
    nIndex = nIndex < 0 && nIndex > LUA_REGISTRYINDEX ? lua_gettop(L) + 1 + nIndex : nIndex;
    const int n = static_cast<int>(lua_objlen(L, nIndex));
    // Elements that are not numeric keep this 0, so positions are preserved: {1, "x", 3} gives 1,
    // 0, 3.
    out.assign(static_cast<size_t>(n), 0);
    for (int i = 1; i <= n; ++i) {
        lua_pushinteger(L, i);
        lua_gettable(L, nIndex);
        if (IsNumeric(L, -1))
            out[static_cast<size_t>(i - 1)] = static_cast<int>(lua_tointeger(L, -1));
        lua_pop(L, 1);
    }
    return true;
}

bool LuaToIntVectorVector(lua_State* L, int nIndex, std::vector<std::vector<int>>& out)
{
    if (!lua_istable(L, nIndex))
        return false;
    nIndex = nIndex < 0 && nIndex > LUA_REGISTRYINDEX ? lua_gettop(L) + 1 + nIndex : nIndex;
    const int n = static_cast<int>(lua_objlen(L, nIndex));
    out.assign(static_cast<size_t>(n), std::vector<int>());
    for (int i = 1; i <= n; ++i) {
        lua_pushinteger(L, i);
        lua_gettable(L, nIndex);
        std::vector<int>& inner = out[static_cast<size_t>(i - 1)];
        // A bare number becomes a list of one, and anything else leaves an empty list: {{1, 2}, 5,
        // "x"} gives [1, 2], [5], [].
        if (lua_istable(L, -1))
            LuaToIntVector(L, -1, inner);
        else if (IsNumeric(L, -1))
            inner.push_back(static_cast<int>(lua_tointeger(L, -1)));
        lua_pop(L, 1);
    }
    return true;
}

bool LuaToIntIntMap(lua_State* L, int nIndex, std::map<int, int>& out)
{
    if (!lua_istable(L, nIndex))
        return false;
    nIndex = nIndex < 0 && nIndex > LUA_REGISTRYINDEX ? lua_gettop(L) + 1 + nIndex : nIndex;
    lua_pushnil(L);
    while (lua_next(L, nIndex)) {
        if (!IsNumeric(L, -2) || !IsNumeric(L, -1)) {
            // Key and value both go, because the walk ends here and the stack must be as it was
            // found.
            lua_pop(L, 2);
            return false;
        }
        // Reading a string key as a number would not change it (lua_tointeger
        // leaves the value alone), so the walk can go on from it.
        out[static_cast<int>(lua_tointeger(L, -2))] = static_cast<int>(lua_tointeger(L, -1));
        // Only the value is popped; lua_next needs the key on top to find the next pair.
        lua_pop(L, 1);
    }
    return true;
}

bool LuaToStringIntMap(lua_State* L, int nIndex, std::map<std::string, int>& out)
{
    if (!lua_istable(L, nIndex))
        return false;
    nIndex = nIndex < 0 && nIndex > LUA_REGISTRYINDEX ? lua_gettop(L) + 1 + nIndex : nIndex;
    lua_pushnil(L);
    while (lua_next(L, nIndex)) {
        const int nKeyType = lua_type(L, -2);
        // Keys may be strings or numbers, so a boolean or table key fails the whole conversion.
        // The number 1 and the string "1" end up under the same key.
        if ((nKeyType != LUA_TSTRING && nKeyType != LUA_TNUMBER) || !IsNumeric(L, -1)) {
            lua_pop(L, 2);
            return false;
        }
        // A copy of the key is converted so the walk's own key stays a number.
        lua_pushvalue(L, -2);
        // Copied into a std::string before the pop, as Lua's own text need not outlive the stack
        // slot.
        std::string key = lua_tostring(L, -1);
        lua_pop(L, 1);
        out[key] = static_cast<int>(lua_tointeger(L, -1));
        lua_pop(L, 1);
    }
    return true;
}

bool LuaToObjList(lua_State* L, int nIndex, std::vector<GameObject*>& out)
{
    if (!lua_istable(L, nIndex))
        return false;
    nIndex = nIndex < 0 && nIndex > LUA_REGISTRYINDEX ? lua_gettop(L) + 1 + nIndex : nIndex;
    // An object list is recognized by this marker field, so a plain table of objects is refused
    // even if its elements would do.
    lua_getfield(L, nIndex, "userdatatype__");
    const bool bList = lua_type(L, -1) == LUA_TSTRING && std::strcmp(lua_tostring(L, -1), "objlist") == 0;
    lua_pop(L, 1);
    if (!bList)
        return false;
    const int n = static_cast<int>(lua_objlen(L, nIndex));
    for (int i = 1; i <= n; ++i) {
        lua_pushinteger(L, i);
        lua_gettable(L, nIndex);
        // Elements that give no object are skipped, so unlike the number vectors the result can be
        // shorter than the table and positions can shift. Objects are appended to whatever out
        // already holds.
        if (GameObject* pObject = ObjectOfTable(L, -1))
            out.push_back(pObject);
        lua_pop(L, 1);
    }
    return true;
}

bool LuaToPointVector(lua_State* L, int nIndex, std::vector<ZUB::Point>& out)
{
    if (!lua_istable(L, nIndex))
        return false;
    nIndex = nIndex < 0 && nIndex > LUA_REGISTRYINDEX ? lua_gettop(L) + 1 + nIndex : nIndex;
    const int n = static_cast<int>(lua_objlen(L, nIndex));
    // Elements that are not points keep (0, 0), which holds the later ones at their positions.
    out.assign(static_cast<size_t>(n), ZUB::Point(0, 0));
    for (int i = 1; i <= n; ++i) {
        lua_pushinteger(L, i);
        lua_gettable(L, nIndex);
        if (const ZUB::Point* p = static_cast<const ZUB::Point*>(ToUserdataOfType(L, -1, kLuaPointMetatableKey)))
            out[static_cast<size_t>(i - 1)] = *p;
        lua_pop(L, 1);
    }
    return true;
}

// Finds the expected metatable under an integer key of the registry. The value must be tested and
// its index made absolute before that push; a value that is not userdata returns null with the
// stack untouched.
void* ToUserdataOfType(lua_State* L, int nIndex, int nKey)
{
    nIndex = nIndex < 0 && nIndex > LUA_REGISTRYINDEX ? lua_gettop(L) + 1 + nIndex : nIndex;
    if (!lua_touserdata(L, nIndex))
        return nullptr;
    const int nTop = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, nKey);
    return UserdataWithMetatable(L, nIndex, nTop);
}

// The same check with the metatable stored under a name, which is where luaL_newmetatable puts it.
void* ToUserdataByMetatable(lua_State* L, int nIndex, const char* szName)
{
    nIndex = nIndex < 0 && nIndex > LUA_REGISTRYINDEX ? lua_gettop(L) + 1 + nIndex : nIndex;
    if (!lua_touserdata(L, nIndex))
        return nullptr;
    const int nTop = lua_gettop(L);
    lua_getfield(L, LUA_REGISTRYINDEX, szName);
    return UserdataWithMetatable(L, nIndex, nTop);
}

// Like the other push helpers with an int result, returns the count of values pushed, so a binding
// can return the call directly.
int PushNumber(lua_State* L, int nValue)
{
    lua_pushinteger(L, nValue);
    return 1;
}

int PushBool(lua_State* L, bool bValue)
{
    lua_pushboolean(L, bValue);
    return 1;
}

// A null text arrives in the script as nil, which is how lua_pushstring treats it.
int PushString(lua_State* L, const char* szText)
{
    lua_pushstring(L, szText);
    return 1;
}

int PushIntVector(lua_State* L, const std::vector<int>& values)
{
    lua_createtable(L, static_cast<int>(values.size()), 0);
    for (size_t i = 0; i < values.size(); ++i) {
        lua_pushinteger(L, values[i]);
        // Lua arrays start at 1, hence i + 1. lua_rawseti pops the value, so the table is back on
        // top for the next round.
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

// A null entry leaves a hole instead of closing the gap: "a", null, "c" fills slots 1 and 3. The
// script should not rely on # for such a table.
int PushCStringVector(lua_State* L, const std::vector<const char*>& values)
{
    lua_createtable(L, static_cast<int>(values.size()), 0);
    for (size_t i = 0; i < values.size(); ++i) {
        if (!values[i])
            continue;
        lua_pushstring(L, values[i]);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

void PushPointCoords(lua_State* L, int nX, int nY, int nZ) { *PushNewPoint(L) = ZUB::Point(nX, nY, nZ); }

void PushBoxCoords(lua_State* L, int nMinX, int nMinY, int nMinZ, int nMaxX, int nMaxY, int nMaxZ)
{
    *PushNewBox(L) = ZUB::Box(ZUB::Point(nMinX, nMinY, nMinZ), ZUB::Point(nMaxX, nMaxY, nMaxZ));
}

int PushPointVector(lua_State* L, const std::vector<ZUB::Point>& points)
{
    lua_newtable(L);
    for (size_t i = 0; i < points.size(); ++i) {
        PushPoint(L, points[i]);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

int PushPointVectorVector(lua_State* L, const std::vector<std::vector<ZUB::Point>>& lists)
{
    lua_createtable(L, static_cast<int>(lists.size()), 0);
    for (size_t i = 0; i < lists.size(); ++i) {
        PushPointVector(L, lists[i]);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

// Looks up game.g_Classes[szClass][szMember] and leaves the member, or nil, on top. The stack is
// not balanced: on success the three tables stay beneath the member, on failure there is just the
// nil. The result is therefore the old height, for the caller to restore with lua_settop. The
// member is read raw, so one supplied by a metatable is not found.
int PushClassMember(lua_State* L, const char* szClass, const char* szMember)
{
    const int nTop = lua_gettop(L);
    lua_pushstring(L, "game");
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (lua_istable(L, -1)) {
        lua_pushstring(L, "g_Classes");
        lua_rawget(L, -2);
    } else {
        // Stands in for g_Classes, so both branches leave two values and the pop of 2 on the
        // failure path fits either.
        lua_pushnil(L);
    }
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, szClass);
        if (lua_istable(L, -1)) {
            lua_pushstring(L, szMember);
            lua_rawget(L, -2);
            return nTop;
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 2);
    lua_pushnil(L);
    return nTop;
}

// Sets a field of the global table "const" and creates that table on first use. Raw access keeps
// metamethods on the globals or on the table from stepping in.
void SetConstInt(lua_State* L, const char* szName, int nValue)
{
    lua_pushstring(L, "const");
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushstring(L, "const");
        // The assignment consumes this copy; the original stays on the stack for the field set
        // below.
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_GLOBALSINDEX);
    }
    lua_pushstring(L, szName);
    lua_pushinteger(L, nValue);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

void RegisterLuaFunctions(lua_State* L, const char* szTable, const luaL_Reg* pFunctions)
{
    // With a null name luaI_openlib fills the table on top of the stack, so the globals are pushed
    // as the target. Either way one table is left over, and the pop below removes it.
    if (!szTable)
        lua_pushvalue(L, LUA_GLOBALSINDEX);
    luaI_openlib(L, szTable, pFunctions, 0);
    lua_pop(L, 1);
}

// Null means that the path is not refused. A value that is not a string also gives null, which
// leaves the type error to the argument reader.
ZUB::ErrorCategory CheckScriptPath(lua_State* L, int nIndex)
{
    if (lua_type(L, nIndex) != LUA_TSTRING)
        return nullptr;
    size_t nLength = 0;
    const char* szPath = lua_tolstring(L, nIndex, &nLength);
    // The full length is passed, so a zero byte in the string does not hide what follows it from
    // the check.
    ZUB::ErrorCategory err = ZUB::CheckEnginePath(std::string_view(szPath, nLength));
    if (err) {
        const std::string text = ZUB::GetLastErrorText() ? ZUB::GetLastErrorText() : err;
        LuaReportError(L, ("refused path " + text).c_str());
        // The report reads files of its own: the refusal stays the thread's
        // error, for the functions that hand it to the script.
        const size_t nArrow = text.find(" -> ");
        // Keeps the part after the first arrow, 4 being the length of " -> ": "a -> b" becomes
        // "b", and a text without an arrow stays whole. The "%s" keeps percent signs in the text
        // from being read as formats.
        ZUB::SetError(err, "%s", nArrow == std::string::npos ? text.c_str() : text.c_str() + nArrow + 4);
    }
    return err;
}

// Accepts an empty string as a path left out; everything else gets the full check.
ZUB::ErrorCategory CheckOptionalScriptPath(lua_State* L, int nIndex)
{
    if (lua_type(L, nIndex) == LUA_TSTRING && lua_objlen(L, nIndex) == 0)
        return nullptr;
    return CheckScriptPath(L, nIndex);
}

} // namespace ZOK
