// game.__DumpObjPropsForSave: the plain objects of the current realm as
// compact Lua source, for saving maps.
//
// Objects of script classes are saved by the scripts as tables; every other
// permanent object becomes one line of text, grouped under a line naming
// its class:
//   c="Tree"
//   l(c,100,200,nil)
//   l(c,300,200,nil,90,50)
// An object line holds x, y and z (nil on the ground), then heading in
// whole degrees, scale, colour modifier, axis, state name and group id,
// cut after the last value that differs from its default. The objects are
// sorted by class name, then x, y and z, so a map saves the same text
// every time.
//
// The text is run when the map loads, so the names in it are written the
// way Lua's %q writes them: a class or state name holding a quote, a
// backslash or a line break reads back as itself and cannot end the string
// early. Ordinary names come out byte for byte between plain quotes.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "ZOK/lua/luaBase.h"
#include "ZOK/objects/geEditorGroupsStandIn.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/objects/luaGameObject.h"
#include "ZOK/world/geMap.h"

namespace ZOK {

namespace {

constexpr size_t kTextReserve = 1048576;
constexpr size_t kObjectReserve = 16384;
constexpr int32_t kNeutralColor = 0x646464;

void AppendNumber(std::string& out, int64_t n)
{
    char sz[24];
    const auto result = std::to_chars(sz, sz + sizeof(sz), n);
    out.append(sz, result.ptr);
}

// The name between double quotes, escaped as %q escapes it.
void AppendQuoted(std::string& out, const char* szName)
{
    out += '"';
    for (const char* p = szName; *p; ++p) {
        switch (*p) {
        case '"':
        case '\\':
        case '\n':
            out += '\\';
            out += *p;
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += *p;
        }
    }
    out += '"';
}

// An object's place in the dump's order: its class name's rank among the
// names present (byte-wise order), then x, y and z, then its place in the
// map's order, which keeps equal objects as the map has them. Sorting these
// small records instead of the objects keeps the sort in one array.
struct DumpKey {
    uint32_t nRank;
    int32_t x, y, z;
    uint32_t nIndex;
    GameObject* pObject;

    bool operator<(const DumpKey& o) const
    {
        if (nRank != o.nRank)
            return nRank < o.nRank;
        if (x != o.x)
            return x < o.x;
        if (y != o.y)
            return y < o.y;
        if (z != o.z)
            return z < o.z;
        return nIndex < o.nIndex;
    }
};

// The keys of the objects in map order, sorted.
void SortForDump(const std::vector<GameObject*>& objects, std::vector<DumpKey>& keys)
{
    // The distinct class names (one interned name per class), ranked.
    std::unordered_map<const char*, uint32_t> ranks;
    std::vector<const char*> names;
    for (GameObject* pObject : objects)
        if (ranks.emplace(pObject->GetClassName().c_str(), 0).second)
            names.push_back(pObject->GetClassName().c_str());
    std::sort(names.begin(), names.end(), [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
    for (size_t i = 0; i < names.size(); ++i)
        ranks[names[i]] = static_cast<uint32_t>(i);
    keys.clear();
    keys.reserve(objects.size());
    for (size_t i = 0; i < objects.size(); ++i) {
        const ZUB::Point& p = objects[i]->GetPos();
        keys.push_back(DumpKey{ranks[objects[i]->GetClassName().c_str()], p.x, p.y, p.z, static_cast<uint32_t>(i),
                               objects[i]});
    }
    std::sort(keys.begin(), keys.end());
}

void AppendObjectLine(std::string& out, GameObject* pObject)
{
    const ZUB::Point& pos = pObject->GetPos();
    const int32_t nHeading = pObject->GetAngle() / 60;
    const int32_t nScale = pObject->GetScale();
    const int32_t nColor = static_cast<int32_t>(pObject->GetVisualColorModifier(pObject->GetTime()));
    const ZUB::Point axis = pObject->GetAxis();
    const int nState = pObject->GetState();
    const int nGroup = GetGroupId(pObject);

    // How many optional fields to write: up to the last one off its default.
    int nFields = 0;
    if (nGroup != -1)
        nFields = 6;
    else if (nState != GetIdleState())
        nFields = 5;
    else if (axis.x != 0 || axis.y != 0 || axis.z != 4096)
        nFields = 4;
    else if (nColor != kNeutralColor)
        nFields = 3;
    else if (nScale != 100)
        nFields = 2;
    else if (nHeading != 0)
        nFields = 1;

    out += "l(c,";
    AppendNumber(out, pos.x);
    out += ',';
    AppendNumber(out, pos.y);
    out += ',';
    if (pos.z == ZUB::kNoZ)
        out += "nil";
    else
        AppendNumber(out, pos.z);
    if (nFields >= 1) {
        out += ',';
        AppendNumber(out, nHeading);
    }
    if (nFields >= 2) {
        out += ',';
        AppendNumber(out, nScale);
    }
    if (nFields >= 3) {
        out += ',';
        AppendNumber(out, nColor);
    }
    if (nFields >= 4) {
        for (const int32_t n : {axis.x, axis.y, axis.z}) {
            out += ',';
            AppendNumber(out, n);
        }
    }
    if (nFields >= 5) {
        out += ',';
        AppendQuoted(out, GetStateName(nState));
    }
    if (nFields >= 6) {
        out += ',';
        AppendNumber(out, nGroup);
    }
    out += ")\n";
}

int l_DumpObjPropsForSave(lua_State* L)
{
    std::string text;
    // Without a realm there is no map and so nothing to save.
    if (CMap* pMap = GameObject::GetMap()) {
        std::vector<GameObject*> objects;
        objects.reserve(kObjectReserve);
        pMap->CollectAll(objects, 0, 0xFFFFFFFFu);
        std::vector<DumpKey> keys;
        SortForDump(objects, keys);
        text.reserve(kTextReserve);
        const ObjectClass* pClass = nullptr;
        bool bFirst = true, bSkip = false, bHeaderPending = false;
        for (const DumpKey& key : keys) {
            GameObject* pObject = key.pObject;
            if (bFirst || pObject->GetClass() != pClass) {
                bFirst = false;
                pClass = pObject->GetClass();
                bSkip = (pObject->GetClassFlags() & cfLuaObject) != 0;
                bHeaderPending = !bSkip;
            }
            if (bSkip)
                continue;
            const uint32_t nFlags = pObject->GetFlags();
            if (!(nFlags & gofPermanent) || (nFlags & gofWaitingGC))
                continue;
            if (bHeaderPending) {
                text += "c=";
                AppendQuoted(text, pObject->GetClassName().c_str());
                text += '\n';
                bHeaderPending = false;
            }
            AppendObjectLine(text, pObject);
        }
    }
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

const luaL_Reg s_aGame[] = {
    {"__DumpObjPropsForSave", l_DumpObjPropsForSave},
    {nullptr, nullptr},
};

} // namespace

extern const LuaObjectFunctions g_LuaObjectDump;
const LuaObjectFunctions g_LuaObjectDump = {s_aGame, nullptr};

} // namespace ZOK
