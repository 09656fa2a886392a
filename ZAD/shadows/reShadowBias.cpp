// Shadow-bias sets (see reShadowBias.h).
#include "ZAD/shadows/reShadowBias.h"

#include <strings.h>

#include <utility>

#include "ZAD/device/reRenderState.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaVars.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObjectClass.h"

namespace ZAD {

// Loads the named bias sets from the Lua table ShadowBias, ties the entities of object classes to
// them by index, and hands out their values for drawing. Loading has two steps in a fixed order:
// Load collects the names, puts default and terrain first and assigns the entities, then
// LoadClassSets fills in numbers and cull modes. Both work on local vectors and swap them in
// through Install under m_Lock, which the reading methods take as well. m_ConfiguredCull runs
// parallel to m_Sets and keeps the cull modes before mirroring, so ApplyCullModeFor can start from
// them on each call.
ZUB::DebugCategory g_dcShadowBias(5, "ShadowBias");

namespace {

// Not owned: whoever sets it must clear it before the object is destroyed.
IShadowBias* s_pShadowBias = nullptr;

const ShadowBiasSet kBuiltIn[2] = {
    {"Default", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 3},
    {"Terrain", 0.75f, 0.0f, 0.01f, 0.0f, 0.0f, 0.0f, 2},
};

// The cull value of a "faces" text.
int32_t CullModeOf(const char* sz)
{
    if (strcasecmp(sz, "all") == 0)
        return 1;
    if (strcasecmp(sz, "back") == 0)
        return 2;
    if (strcasecmp(sz, "front") == 0)
        return 3;
    return 1;
}

// Assigns the sets named by the classes' "ShadowBias" property to their
// entities.
class SB_ClassEnum final : public ZOK::IClassEnum {
public:
    explicit SB_ClassEnum(const std::vector<ShadowBiasSet>& sets) : m_Sets(sets) {}

    // Runs once per class name and writes the index of the named set into the class's entity.
    // Classes without a record, an entity or a set name are passed over.
    void OnClass(const ZUB::InternedStr* pClass) override
    {
        if (!pClass)
            return;
        const ZOK::ObjectClass* pRecord = ZOK::FindClass(*pClass);
        if (!pRecord || !pRecord->m_pEntity || !*pRecord->m_ShadowBias.c_str())
            return;
        const char* szSet = pRecord->m_ShadowBias.c_str();
        int nFound = -1;
        for (int i = int(m_Sets.size()) - 1; i >= 0; --i)
            if (strcasecmp(m_Sets[size_t(i)].m_Name.c_str(), szSet) == 0) {
                nFound = i;
                break;
            }
        ZOK::Entity& entity = *pRecord->m_pEntity;
        if (nFound > 0) {
            // Several classes may share an entity. A differing earlier index is only logged, and
            // the class visited last wins.
            const int32_t nOld = entity.GetShadowBias();
            if (nOld != 0 && nOld != nFound)
                ZUB_LOG_INFO(g_dcShadowBias, "ShadowBias collision - %s class, %s entity!\n", pClass->c_str(),
                             entity.GetName().c_str());
            entity.SetShadowBias(nFound);
        } else {
            ZUB_LOG_INFO(g_dcShadowBias, "ShadowBias::Init() - class '%s' refered to not specified shadow bias '%s'!",
                         pClass->c_str(), szSet);
        }
    }

private:
    // Refers to the caller's vector, which must outlive this object. The indices written to
    // entities hold only if the sets are installed in the same order.
    const std::vector<ShadowBiasSet>& m_Sets;
};

// Pushes ShadowBias[name] (a raw read); false, with nothing pushed, when
// the table or the entry is not a table.
bool PushSetTable(lua_State* L, const std::string& name)
{
    lua_getglobal(L, "ShadowBias");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    lua_pushlstring(L, name.data(), name.size());
    lua_rawget(L, -2);
    // Removes the outer table from under the entry, so that one value is left and the caller has a
    // single table to pop.
    lua_remove(L, -2);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    return true;
}

// A value field of the table on top (raw read): a number, or a string
// holding one (the scripts' numbers are integers, so fractions come as
// text); the value as it was when the field converts to neither.
void ReadNumber(lua_State* L, const char* szKey, float& fValue)
{
    lua_pushstring(L, szKey);
    lua_rawget(L, -2);
    // A separate variable keeps a failed conversion from touching the caller's value.
    float f = 0.0f;
    if (ZOK::LuaValueToFloat(L, -1, f))
        fValue = f;
    lua_pop(L, 1);
}

} // namespace

IShadowBias* CreateShadowBias() { return new ShadowBias(); }
IShadowBias* GetShadowBias() { return s_pShadowBias; }
void SetShadowBias(IShadowBias* pBias) { s_pShadowBias = pBias; }

namespace {

std::vector<ShadowBiasSet> BuiltInSets() { return {std::begin(kBuiltIn), std::end(kBuiltIn)}; }

// Index of the last set named so (case ignored), -1 when none.
int FindSet(const std::vector<ShadowBiasSet>& sets, const char* szName)
{
    // Lua keys differ by case while this search does not, so "Tree" and "tree" can both be
    // present; the later one is taken, as in SB_ClassEnum.
    for (int i = int(sets.size()) - 1; i >= 0; --i)
        if (strcasecmp(sets[size_t(i)].m_Name.c_str(), szName) == 0)
            return i;
    return -1;
}

} // namespace

void ShadowBias::Install(std::vector<ShadowBiasSet> sets)
{
    std::vector<int32_t> cull;
    for (const ShadowBiasSet& set : sets)
        cull.push_back(set.m_nCullMode);
    Install(std::move(sets), std::move(cull));
}

void ShadowBias::Install(std::vector<ShadowBiasSet> sets, std::vector<int32_t> cull)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // Swapping keeps the locked section short: the old vectors end up in the parameters, which are
    // destroyed after the lock is released.
    m_Sets.swap(sets);
    m_ConfiguredCull.swap(cull);
}

void ShadowBias::Load()
{
    std::vector<ShadowBiasSet> sets;
    lua_State* L = ZOK::g_L;
    if (L) {
        lua_getglobal(L, "ShadowBias");
        if (lua_istable(L, -1)) {
            lua_pushnil(L);
            while (lua_next(L, -2) != 0) {
                // Only string keys name sets; a copy is converted so that
                // lua_next keeps its key.
                if (lua_type(L, -2) == LUA_TSTRING) {
                    size_t nLen = 0;
                    const char* sz = lua_tolstring(L, -2, &nLen);
                    ShadowBiasSet set;
                    set.m_Name.assign(sz, nLen);
                    sets.push_back(std::move(set));
                }
                // Pops the value but leaves the key, which lua_next needs to find the following
                // entry.
                lua_pop(L, 1);
            }
        }
        lua_pop(L, 1);
    }
    if (sets.empty()) {
        ZUB_LOG_INFO(g_dcShadowBias,
                     "ShadowBias::Init() failed to initialize - using default settings! See reShadowBias.h for more "
                     "info!");
        Install(BuiltInSets());
        return;
    }
    // Sets named in the table start with cull mode 1 until their values
    // are read.
    const auto moveTo = [&](const char* szName, int nIndex) {
        const int n = FindSet(sets, szName);
        if (n < 0)
            return false;
        // Exchanges places instead of inserting: tree, terrain, default becomes default, terrain,
        // tree, and terrain is then already at index 1.
        if (n != nIndex)
            std::swap(sets[size_t(n)], sets[size_t(nIndex)]);
        return true;
    };
    // The default set moves first, as that swap may displace terrain; the second call searches the
    // new order. If either name is missing, the whole table gives way to the built-in sets.
    if (!moveTo("default", 0) || sets.size() < 2 || !moveTo("terrain", 1))
        sets = BuiltInSets();
    else
        for (ShadowBiasSet& set : sets)
            set.m_nCullMode = 1;
    // The entities take indices, so this must wait until the order is final.
    SB_ClassEnum classes(sets);
    ZOK::StaticEnumClasses(&classes);
    Install(std::move(sets));
}

void ShadowBias::LoadClassSets()
{
    lua_State* L = ZOK::g_L;
    if (!L)
        return;
    std::vector<ShadowBiasSet> sets;
    std::vector<int32_t> cull;
    {
        // The lock covers only the copying, so readers do not wait while Lua is read. The
        // configured cull modes are copied too, because those in the sets may be mirrored.
        std::lock_guard<std::mutex> lock(m_Lock);
        sets = m_Sets;
        cull = m_ConfiguredCull;
    }
    for (size_t i = 0; i < sets.size(); ++i) {
        ShadowBiasSet& set = sets[i];
        if (!PushSetTable(L, set.m_Name))
            continue;
        ReadNumber(L, "ssdb", set.m_fSSDB);
        ReadNumber(L, "sssb", set.m_fSSSB);
        ReadNumber(L, "ssrb", set.m_fSSRB);
        ReadNumber(L, "tsdb", set.m_fTSDB);
        ReadNumber(L, "tssb", set.m_fTSSB);
        ReadNumber(L, "tsrb", set.m_fTSRB);
        lua_pushstring(L, "faces");
        lua_rawget(L, -2);
        if (lua_type(L, -1) == LUA_TSTRING) {
            set.m_nCullMode = CullModeOf(lua_tostring(L, -1));
            cull[i] = set.m_nCullMode;
        }
        // Pops the "faces" value and the set's table, leaving the stack as it was before
        // PushSetTable.
        lua_pop(L, 2);
    }
    Install(std::move(sets), std::move(cull));
}

void ShadowBias::ApplyCullModeFor(int nShadowCullMode)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    for (size_t i = 0; i < m_Sets.size(); ++i) {
        // Set 1, the terrain, keeps its own mode, and a set that culls nothing has no sides to
        // exchange.
        if (i == 1 || m_ConfiguredCull[i] == 1)
            continue;
        // Starts from the configured mode, not the current one; otherwise a second call with kind
        // 3 would turn 2 into 3 and back again.
        int32_t n = m_ConfiguredCull[i];
        if (nShadowCullMode == 3)
            n = n == 2 ? 3 : 2;
        m_Sets[i].m_nCullMode = n;
    }
}

void ShadowBias::ApplyCullMode(RenderState& rs) { ApplyCullModeFor(rs.GetLightProjectionKind()); }

const ShadowBiasSet& ShadowBias::GetSet(int nIndex) const
{
    static const ShadowBiasSet s_Empty = kBuiltIn[0];
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Sets.empty())
        return s_Empty;
    if (nIndex < 0 || size_t(nIndex) >= m_Sets.size())
        return m_Sets[0];
    // The reference outlives the lock and is good only until the next Install swaps the vector;
    // GetValues copies instead.
    return m_Sets[size_t(nIndex)];
}

int ShadowBias::GetSetCount() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return int(m_Sets.size());
}

ShadowBiasValues ShadowBias::GetValues(int nIndex, bool bTwoSided) const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    const ShadowBiasSet& set = m_Sets.empty() ? kBuiltIn[0]
                               : (nIndex < 0 || size_t(nIndex) >= m_Sets.size()) ? m_Sets[0]
                                                                                 : m_Sets[size_t(nIndex)];
    ShadowBiasValues v;
    v.m_fSlope = bTwoSided ? set.m_fTSSB : set.m_fSSSB;
    v.m_fDepth = bTwoSided ? set.m_fTSDB : set.m_fSSDB;
    v.m_fReceiver = bTwoSided ? set.m_fTSRB : set.m_fSSRB;
    v.m_nCullMode = set.m_nCullMode;
    return v;
}

namespace {

// game.ReloadShadowBias(): the names, class assignments and values again.
int l_ReloadShadowBias(lua_State*)
{
    if (IShadowBias* p = GetShadowBias()) {
        // Load comes first because it resets the numbers to zero and the cull modes to 1;
        // LoadClassSets then reads them again.
        p->Load();
        p->LoadClassSets();
    }
    return 0;
}

} // namespace

void RegisterShadowBiasLua(lua_State* L)
{
    static const luaL_Reg kGame[] = {
        {"ReloadShadowBias", l_ReloadShadowBias},
        {nullptr, nullptr},
    };
    ZOK::RegisterLuaFunctions(L, "game", kGame);
}

} // namespace ZAD
