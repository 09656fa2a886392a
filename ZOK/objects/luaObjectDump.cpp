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
    // The distinct classes (each has its own name), ranked by name.
    std::unordered_map<const ObjectClass*, uint32_t> ranks;
    std::vector<std::pair<const char*, const ObjectClass*>> names;
    for (GameObject* pObject : objects)
        if (ranks.emplace(pObject->GetClass(), 0).second)
            names.emplace_back(pObject->GetClassName().c_str(), pObject->GetClass());
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return std::strcmp(a.first, b.first) < 0; });
    for (size_t i = 0; i < names.size(); ++i)
        ranks[names[i].second] = static_cast<uint32_t>(i);
    keys.clear();
    keys.reserve(objects.size());
    for (size_t i = 0; i < objects.size(); ++i) {
        const ZUB::Point& p = objects[i]->GetPos();
        keys.push_back(DumpKey{ranks[objects[i]->GetClass()], p.x, p.y, p.z, static_cast<uint32_t>(i), objects[i]});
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

    // The numbers go through a line buffer (at most nine of up to 11
    // characters, each after a comma); the state name, when written,
    // straight into the text.
    char szLine[192];
    char* p = szLine;
    const auto number = [&p](int64_t n) {
        *p++ = ',';
        p = std::to_chars(p, p + 24, n).ptr;
    };
    std::memcpy(p, "l(c", 3);
    p += 3;
    number(pos.x);
    number(pos.y);
    if (pos.z == ZUB::kNoZ) {
        std::memcpy(p, ",nil", 4);
        p += 4;
    } else {
        number(pos.z);
    }
    const int32_t aValues[] = {nHeading, nScale, nColor, axis.x, axis.y, axis.z};
    const int nNumbers = nFields >= 4 ? 6 : nFields;
    for (int i = 0; i < nNumbers; ++i)
        number(aValues[i]);
    out.append(szLine, static_cast<size_t>(p - szLine));
    if (nFields >= 5) {
        out += ',';
        AppendQuoted(out, GetStateName(nState));
    }
    if (nFields >= 6) {
        p = szLine;
        number(nGroup);
        out.append(szLine, static_cast<size_t>(p - szLine));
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
