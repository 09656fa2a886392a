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
//
// A map may hold a hundred thousand such objects, so the dump reads each
// object once, in the map's order, into a compact array of its line's
// values, sorts small integer keys (a counting pass by class, then a
// bucket sort by x) and writes the numbers with std::to_chars into one
// buffer. Its working arrays are kept from dump to dump.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ZOK/lua/luaBase.h"
#include "ZOK/editor/edGroups.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/objects/luaGameObject.h"
#include "ZOK/world/geMap.h"
#include "ZUB/core/crBucketSort.h"

namespace ZOK {

namespace {

constexpr int32_t kDumpNeutralColor = 0x646464;
// How far ahead of the object being gathered its successors are fetched
// (the object first, its extension once the object's pointer to it is
// there), so that the reads of several objects are under way at once.
constexpr size_t kFetchObjectAhead = 16;
constexpr size_t kFetchExAhead = 8;
// Lines fetched ahead of the one being written.
constexpr size_t kFetchLineAhead = 8;
// The longest line without its state name: "l(c", nine numbers of up to 11
// characters each after a comma, and ")\n". A state name and the group id
// after it get their room when written.
constexpr size_t kNumbersMax = 3 + 9 * 12 + 2;

// The text being written, in one growing buffer: callers make room for
// what they write next, then write it without further checks.
class TextBuffer {
public:
    // Writes into the given storage (its old contents are overwritten),
    // starting with at least nCapacity characters.
    TextBuffer(std::vector<char>& storage, size_t nCapacity) : m_Text(storage)
    {
        if (m_Text.size() < nCapacity)
            m_Text.resize(nCapacity);
        m_p = m_Text.data();
    }

    // At least n more characters fit after this.
    void MakeRoom(size_t n)
    {
        const size_t nUsed = Used();
        if (m_Text.size() - nUsed >= n)
            return;
        m_Text.resize(std::max(m_Text.size() * 2, nUsed + n));
        m_p = m_Text.data() + nUsed;
    }
    size_t Used() const { return static_cast<size_t>(m_p - m_Text.data()); }
    const char* Data() const { return m_Text.data(); }

    void Put(char c) { *m_p++ = c; }
    void Put(const char* p, size_t n)
    {
        std::memcpy(m_p, p, n);
        m_p += n;
    }
    void Number(int32_t n)
    {
        *m_p++ = ',';
        m_p = std::to_chars(m_p, m_p + 11, n).ptr;
    }
    // The name between double quotes, escaped as %q escapes it; room for
    // QuotedMax(name) is made first.
    void Quoted(const char* szName)
    {
        *m_p++ = '"';
        for (const char* p = szName; *p; ++p) {
            switch (*p) {
            case '"':
            case '\\':
            case '\n':
                *m_p++ = '\\';
                *m_p++ = *p;
                break;
            case '\r':
                *m_p++ = '\\';
                *m_p++ = 'r';
                break;
            default:
                *m_p++ = *p;
            }
        }
        *m_p++ = '"';
    }
    static size_t QuotedMax(const char* szName) { return 2 * std::strlen(szName) + 2; }

private:
    std::vector<char>& m_Text;
    char* m_p;
};

// What one object's line needs, read from the object once.
struct DumpLine {
    int32_t x, y, z;
    int32_t nHeading, nScale, nColor;
    int32_t nAxisX, nAxisY, nAxisZ;
    int32_t nState, nGroup;
};

// An object's place in the dump's order: its class name's rank among the
// names present (byte-wise order), then x, y and z, then its place in the
// map's order, which keeps equal objects as the map has them. The rank and
// the coordinates are packed into two unsigned words (the sign bit of each
// coordinate flipped, so unsigned order is signed order), so comparing two
// keys is comparing three integers.
struct DumpKey {
    uint64_t nRankX;
    uint64_t nYZ;
    uint32_t nIndex;

    bool operator<(const DumpKey& o) const
    {
        if (nRankX != o.nRankX)
            return nRankX < o.nRankX;
        if (nYZ != o.nYZ)
            return nYZ < o.nYZ;
        return nIndex < o.nIndex;
    }
};

uint64_t Ordered(int32_t n) { return static_cast<uint32_t>(n) ^ 0x80000000u; }

// The group ids of the grouped objects, in a flat array sorted by object.
class GroupTable {
public:
    GroupTable()
    {
        if (const EDIT::EditorGroups* pGroups = EDIT::GetEditorGroups())
            m_Ids.assign(pGroups->m_Groups.begin(), pGroups->m_Groups.end());
    }
    int Find(const GameObject* pObject) const
    {
        if (m_Ids.empty())
            return -1;
        const auto before = [](const auto& entry, const GameObject* p) {
            return std::less<const GameObject*>()(entry.first, p);
        };
        auto it = std::lower_bound(m_Ids.begin(), m_Ids.end(), pObject, before);
        return it != m_Ids.end() && it->first == pObject ? it->second : -1;
    }

private:
    std::vector<std::pair<GameObject*, int>> m_Ids;
};

// The objects to write, gathered in map order: each object's values once,
// its key, and the names of the classes met (a key's rank is first the
// index of its class's name here, then, once they are sorted, its rank).
// One set per thread is kept from dump to dump with its arrays' memory: a
// map of many objects needs a few megabytes of them, and memory taken
// afresh each time costs more in first touches than the dump's own work.
struct DumpSet {
    std::vector<GameObject*> objects;
    std::vector<DumpLine> lines;
    std::vector<DumpKey> keys;
    std::vector<DumpKey> spare;
    std::vector<uint32_t> counts;
    std::vector<const char*> classNames;
    std::unordered_map<const ObjectClass*, uint32_t> classIndex;
    std::vector<char> text;

    void Clear()
    {
        objects.clear();
        lines.clear();
        keys.clear();
        classNames.clear();
        classIndex.clear();
    }
};

void Gather(DumpSet& set)
{
    const std::vector<GameObject*>& objects = set.objects;
    const GroupTable groups;
    set.lines.reserve(objects.size());
    set.keys.reserve(objects.size());
    const ObjectClass* pLastClass = nullptr;
    uint32_t nLastIndex = 0;
    bool bLastSkipped = true, bAny = false;
    for (size_t i = 0; i < objects.size(); ++i) {
        if (i + kFetchObjectAhead < objects.size()) {
            const char* p = reinterpret_cast<const char*>(objects[i + kFetchObjectAhead]);
            __builtin_prefetch(p);
            __builtin_prefetch(p + sizeof(GameObject) - 1);
        }
        if (i + kFetchExAhead < objects.size()) {
            // Its parent link and the times of a colour change lie past its
            // first 64 bytes.
            const char* p = reinterpret_cast<const char*>(&objects[i + kFetchExAhead]->GetEx());
            __builtin_prefetch(p + 64);
            __builtin_prefetch(p + 128);
        }
        GameObject* pObject = objects[i];
        const ObjectClass* pClass = pObject->GetClass();
        if (!bAny || pClass != pLastClass) {
            bAny = true;
            pLastClass = pClass;
            // Objects of script classes are saved by the scripts.
            bLastSkipped = (pObject->GetClassFlags() & cfLuaObject) != 0;
            if (!bLastSkipped) {
                auto it = set.classIndex.find(pClass);
                if (it == set.classIndex.end()) {
                    it = set.classIndex.emplace(pClass, static_cast<uint32_t>(set.classNames.size())).first;
                    set.classNames.push_back(pObject->GetClassName().c_str());
                }
                nLastIndex = it->second;
            }
        }
        if (bLastSkipped)
            continue;
        const uint32_t nFlags = pObject->GetFlags();
        if (!(nFlags & gofPermanent) || (nFlags & gofWaitingGC))
            continue;
        const ZUB::Point& pos = pObject->GetPos();
        const ZUB::Point axis = pObject->GetAxis();
        set.keys.push_back(DumpKey{uint64_t{nLastIndex} << 32 | Ordered(pos.x), Ordered(pos.y) << 32 | Ordered(pos.z),
                                   static_cast<uint32_t>(set.lines.size())});
        set.lines.push_back(DumpLine{pos.x, pos.y, pos.z, pObject->GetAngle() / 60, pObject->GetScale(),
                                     static_cast<int32_t>(pObject->GetVisualColorModifier(pObject->GetTime())),
                                     axis.x, axis.y, axis.z, pObject->GetState(), groups.Find(pObject)});
    }
}

// Sorts the keys: a counting pass puts them in their class's range (the
// classes are few), then each class's keys are bucket-sorted by x. Both
// passes keep the order they find.
void SortKeys(DumpSet& set)
{
    std::vector<DumpKey>& keys = set.keys;
    std::vector<DumpKey>& spare = set.spare;
    std::vector<uint32_t>& counts = set.counts;
    spare.resize(keys.size());
    const size_t nRanks = set.classNames.size();
    counts.assign(nRanks + 1, 0);
    for (const DumpKey& key : keys)
        ++counts[(key.nRankX >> 32) + 1];
    for (size_t r = 0; r < nRanks; ++r)
        counts[r + 1] += counts[r];
    const std::vector<uint32_t> classStart(counts.begin(), counts.end());
    for (const DumpKey& key : keys)
        spare[counts[key.nRankX >> 32]++] = key;
    for (size_t r = 0; r < nRanks; ++r)
        ZUB::BucketSort(
            spare.data() + classStart[r], keys.data() + classStart[r], classStart[r + 1] - classStart[r],
            [](const DumpKey& key) { return key.nRankX & 0xFFFFFFFFu; },
            [](const DumpKey& a, const DumpKey& b) { return a < b; }, counts);
}

// Ranks the classes by name and puts each key's rank in place of its
// class index, then sorts the keys.
void SortForDump(DumpSet& set)
{
    const std::vector<const char*>& names = set.classNames;
    std::vector<uint32_t> order(names.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&names](uint32_t a, uint32_t b) { return std::strcmp(names[a], names[b]) < 0; });
    std::vector<uint64_t> rankOf(order.size());
    std::vector<const char*> ranked(order.size());
    for (uint32_t i = 0; i < order.size(); ++i) {
        rankOf[order[i]] = i;
        ranked[i] = names[order[i]];
    }
    set.classNames.swap(ranked);
    for (DumpKey& key : set.keys)
        key.nRankX = rankOf[key.nRankX >> 32] << 32 | (key.nRankX & 0xFFFFFFFFu);
    SortKeys(set);
}

void WriteLine(TextBuffer& text, const DumpLine& line)
{
    // How many optional fields to write: up to the last one off its default.
    int nFields = 0;
    if (line.nGroup != -1)
        nFields = 6;
    else if (line.nState != GetIdleState())
        nFields = 5;
    else if (line.nAxisX != 0 || line.nAxisY != 0 || line.nAxisZ != 4096)
        nFields = 4;
    else if (line.nColor != kDumpNeutralColor)
        nFields = 3;
    else if (line.nScale != 100)
        nFields = 2;
    else if (line.nHeading != 0)
        nFields = 1;

    text.MakeRoom(kNumbersMax);
    text.Put("l(c", 3);
    text.Number(line.x);
    text.Number(line.y);
    if (line.z == ZUB::kNoZ)
        text.Put(",nil", 4);
    else
        text.Number(line.z);
    const int32_t aValues[] = {line.nHeading, line.nScale, line.nColor, line.nAxisX, line.nAxisY, line.nAxisZ};
    const int nNumbers = nFields >= 4 ? 6 : nFields;
    for (int i = 0; i < nNumbers; ++i)
        text.Number(aValues[i]);
    if (nFields >= 5) {
        const char* szState = GetStateName(line.nState);
        text.MakeRoom(1 + TextBuffer::QuotedMax(szState) + 14);
        text.Put(',');
        text.Quoted(szState);
    }
    if (nFields >= 6)
        text.Number(line.nGroup);
    text.Put(")\n", 2);
}

// A line holds about 25 characters in the common case; class lines are few.
constexpr size_t kTypicalLine = 28;

int l_DumpObjPropsForSave(lua_State* L)
{
    // Without a realm there is no map and so nothing to save.
    CMap* pMap = GameObject::GetMap();
    if (!pMap) {
        lua_pushlstring(L, "", 0);
        return 1;
    }
    // The map's objects in map order; their values are read in that order
    // into one compact array, and only the small keys are sorted.
    thread_local DumpSet t_Set;
    DumpSet& set = t_Set;
    set.Clear();
    pMap->CollectAll(set.objects, 0, 0xFFFFFFFFu);
    Gather(set);
    SortForDump(set);
    TextBuffer text(set.text, set.keys.size() * kTypicalLine + 256);
    uint64_t nRank = ~uint64_t{0};
    for (size_t k = 0; k < set.keys.size(); ++k) {
        if (k + kFetchLineAhead < set.keys.size())
            __builtin_prefetch(&set.lines[set.keys[k + kFetchLineAhead].nIndex]);
        const DumpKey& key = set.keys[k];
        if (key.nRankX >> 32 != nRank) {
            nRank = key.nRankX >> 32;
            const char* szName = set.classNames[nRank];
            text.MakeRoom(3 + TextBuffer::QuotedMax(szName));
            text.Put("c=", 2);
            text.Quoted(szName);
            text.Put('\n');
        }
        WriteLine(text, set.lines[key.nIndex]);
    }
    // Pushing the text may run the garbage collector and so scripts, which
    // may dump again: the text is taken out of the kept set while it is
    // copied, and no pointer to an object is kept.
    const size_t nUsed = text.Used();
    std::vector<char> done;
    done.swap(set.text);
    set.Clear();
    lua_pushlstring(L, done.data(), nUsed);
    if (set.text.empty())
        set.text.swap(done);
    return 1;
}

const luaL_Reg s_aObjectDumpGame[] = {
    {"__DumpObjPropsForSave", l_DumpObjPropsForSave},
    {nullptr, nullptr},
};

} // namespace

extern const LuaObjectFunctions g_LuaObjectDump;
const LuaObjectFunctions g_LuaObjectDump = {s_aObjectDumpGame, nullptr};

} // namespace ZOK
