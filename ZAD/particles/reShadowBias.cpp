// Shadow-bias sets (see reShadowBias.h).
#include "ZAD/particles/reShadowBias.h"

#include <strings.h>

#include <utility>

#include "ZAD/device/reRenderState.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaVars.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObjectClass.h"

namespace ZAD {

ZUB::DebugCategory g_dcShadowBias(5, "ShadowBias");

namespace {

IShadowBias* s_pShadowBias = nullptr;

// Values follow the member order of ShadowBiasSet, so Terrain has m_fSSSB 0.75, m_fSSRB 0.01 and
// cull value 2. The positions matter too: 0 and 1 are the indices reserved for the default and
// terrain sets.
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
    // Keeps a reference to the vector, so the enumerator must not outlive it; Load uses it as a
    // local for one enumeration.
    explicit SB_ClassEnum(const std::vector<ShadowBiasSet>& sets) : m_Sets(sets) {}

    void OnClass(const ZUB::InternedStr* pClass) override
    {
        if (!pClass)
            return;
        const ZOK::ObjectClass* pRecord = ZOK::FindClass(*pClass);
        if (!pRecord || !pRecord->m_pEntity || !*pRecord->m_ShadowBias.c_str())
            return;
        const char* szSet = pRecord->m_ShadowBias.c_str();
        int nFound = -1;
        // Searches from the end, as FindSet does, so among names that differ only in case the
        // highest index wins.
        for (int i = int(m_Sets.size()) - 1; i >= 0; --i)
            if (strcasecmp(m_Sets[size_t(i)].m_Name.c_str(), szSet) == 0) {
                nFound = i;
                break;
            }
        ZOK::Entity& entity = *pRecord->m_pEntity;
        if (nFound > 0) {
            const int32_t nOld = entity.GetShadowBias();
            // Classes can share an entity, which holds a single index. If one class assigned 2 and
            // the next names set 3, the clash is logged and 3 replaces 2; naming 2 again logs
            // nothing.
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
    // The explicit length keeps names with embedded zero bytes intact. This lookup is
    // case-sensitive, unlike FindSet; names that Load took from the table keep the table's
    // spelling and so match.
    lua_pushlstring(L, name.data(), name.size());
    lua_rawget(L, -2);
    // Drops the ShadowBias table from under the entry, so that one value is left for the caller to
    // pop.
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
    float f = 0.0f;
    if (ZOK::LuaValueToFloat(L, -1, f))
        fValue = f;
    lua_pop(L, 1);
}

} // namespace

IShadowBias* CreateShadowBias() { return new ShadowBias(); }
IShadowBias* GetShadowBias() { return s_pShadowBias; }
// Stores the pointer only; the object it replaces is not deleted here.
void SetShadowBias(IShadowBias* pBias) { s_pShadowBias = pBias; }

// Fills both vectors together, because m_ConfiguredCull must hold one entry per set:
// ApplyCullModeFor reads it with the set's index.
void ShadowBias::InstallBuiltIn()
{
    m_Sets.assign(std::begin(kBuiltIn), std::end(kBuiltIn));
    m_ConfiguredCull = {kBuiltIn[0].m_nCullMode, kBuiltIn[1].m_nCullMode};
}

int ShadowBias::FindSet(const char* szName) const
{
    for (int i = int(m_Sets.size()) - 1; i >= 0; --i)
        if (strcasecmp(m_Sets[size_t(i)].m_Name.c_str(), szName) == 0)
            return i;
    return -1;
}

void ShadowBias::Load()
{
    m_Sets.clear();
    m_ConfiguredCull.clear();
    lua_State* L = ZOK::g_L;
    bool bAny = false;
    if (L) {
        lua_getglobal(L, "ShadowBias");
        if (lua_istable(L, -1)) {
            lua_pushnil(L);
            while (lua_next(L, -2) != 0) {
                // Only string keys name sets; a copy is converted so that
                // lua_next keeps its key.
                if (lua_type(L, -2) == LUA_TSTRING) {
                    size_t nLen = 0;
                    // Safe for the traversal only because the key is already a string:
                    // lua_tolstring would convert a number key in place and confuse lua_next.
                    const char* sz = lua_tolstring(L, -2, &nLen);
                    ShadowBiasSet set;
                    set.m_Name.assign(sz, nLen);
                    m_Sets.push_back(std::move(set));
                    m_ConfiguredCull.push_back(1);
                    bAny = true;
                }
                // Pops the value but leaves the key, from which lua_next continues.
                lua_pop(L, 1);
            }
        }
        lua_pop(L, 1);
    }
    if (!bAny) {
        ZUB_LOG_INFO(g_dcShadowBias,
                     "ShadowBias::Init() failed to initialize - using default settings! See reShadowBias.h for more "
                     "info!");
        InstallBuiltIn();
        return;
    }
    // Swaps a named set into its fixed index, along with its configured cull value. From terrain,
    // tree, default the first call gives default, tree, terrain and the second default, terrain,
    // tree. Each call searches afresh because the previous swap may have moved its set.
    const auto moveTo = [&](const char* szName, int nIndex) {
        const int n = FindSet(szName);
        if (n < 0)
            return false;
        if (n != nIndex) {
            std::swap(m_Sets[size_t(n)], m_Sets[size_t(nIndex)]);
            std::swap(m_ConfiguredCull[size_t(n)], m_ConfiguredCull[size_t(nIndex)]);
        }
        return true;
    };
    if (!moveTo("default", 0) || m_Sets.size() < 2 || !moveTo("terrain", 1)) {
        m_Sets.clear();
        m_ConfiguredCull.clear();
        InstallBuiltIn();
    }
    // Comes after the swaps because entities store a set's index; a later swap would leave them
    // referring to another set.
    SB_ClassEnum classes(m_Sets);
    ZOK::StaticEnumClasses(&classes);
}

// Needs the sets that Load listed. A field that is missing or not convertible leaves the member as
// it was, so a newly listed set keeps 0 there. Sets without a table are skipped whole, which lets
// the built-in values survive a missing ShadowBias table.
void ShadowBias::LoadClassSets()
{
    lua_State* L = ZOK::g_L;
    if (!L)
        return;
    for (size_t i = 0; i < m_Sets.size(); ++i) {
        ShadowBiasSet& set = m_Sets[i];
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
            m_ConfiguredCull[i] = set.m_nCullMode;
        }
        // Removes the "faces" value and the set's table pushed by PushSetTable.
        lua_pop(L, 2);
    }
}

// Starts from the configured value, not the current one, so repeated calls do not flip back and
// forth: a configured 2 becomes 3 under mode 3 and returns to 2 under any other mode. Set 1 is
// exempt, and a configured 1 culls nothing, so it has no opposite.
void ShadowBias::ApplyCullModeFor(int nShadowCullMode)
{
    for (size_t i = 0; i < m_Sets.size(); ++i) {
        if (i == 1 || m_ConfiguredCull[i] == 1)
            continue;
        int32_t n = m_ConfiguredCull[i];
        if (nShadowCullMode == 3)
            n = n == 2 ? 3 : 2;
        m_Sets[i].m_nCullMode = n;
    }
}

void ShadowBias::ApplyCullMode(RenderState& rs) { ApplyCullModeFor(rs.GetLightProjectionKind()); }

// The result refers into m_Sets, so a later Load invalidates it. While no sets are loaded, a
// static copy of the built-in default stands in.
const ShadowBiasSet& ShadowBias::GetSet(int nIndex) const
{
    static const ShadowBiasSet s_Empty = kBuiltIn[0];
    if (m_Sets.empty())
        return s_Empty;
    if (nIndex < 0 || size_t(nIndex) >= m_Sets.size())
        return m_Sets[0];
    return m_Sets[size_t(nIndex)];
}

} // namespace ZAD
