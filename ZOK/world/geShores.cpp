// Water-region labelling; the design is described in geShores.h.
#include "ZOK/world/geShores.h"

#include "ZOK/lua/luaBase.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geTerrain.h"

namespace ZOK {

namespace {

// Labels one region from a seed the caller has just visited (labelled and
// queued) and appends its list of cells.
void FloodWaterRegion(const Terrain& terrain, Terrain::WaterRegionFill& fill,
                      std::vector<std::vector<ZUB::Point>>& regions)
{
    std::vector<ZUB::Point> cells;
    for (size_t nHead = 0; nHead < fill.m_Queue.size(); ++nHead) {
        const auto [cx, cy] = fill.m_Queue[nHead];
        bool bNew = terrain.VisitWaterCell(cx - 1, cy, fill);
        bNew |= terrain.VisitWaterCell(cx + 1, cy, fill);
        bNew |= terrain.VisitWaterCell(cx, cy - 1, fill);
        bNew |= terrain.VisitWaterCell(cx, cy + 1, fill);
        if (!bNew)
            cells.emplace_back(cx * Terrain::kWaterSpacing, cy * Terrain::kWaterSpacing, INT32_MAX);
    }
    regions.push_back(std::move(cells));
}

int LuaDetectShores(lua_State* L)
{
    Realm* pRealm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    std::vector<std::vector<ZUB::Point>> regions;
    if (!pRealm || !pRealm->GetTerrain())
        LuaReportError(L, pRealm ? "pTerrain != 0" : "pRealm != 0");
    else
        DetectWaterRegions(*pRealm->GetTerrain(), regions);
    return PushPointVectorVector(L, regions);
}

} // namespace

void DetectWaterRegions(const Terrain& terrain, std::vector<std::vector<ZUB::Point>>& regions)
{
    regions.clear();
    Terrain::WaterRegionFill fill;
    fill.m_nWidth = terrain.GetWaterWidth();
    fill.m_nHeight = terrain.GetWaterHeight();
    fill.m_Labels.assign(size_t(fill.m_nWidth) * size_t(fill.m_nHeight), 0);
    fill.m_nRegion = 0;
    for (int y = 0; y < fill.m_nHeight; ++y)
        for (int x = 0; x < fill.m_nWidth; ++x) {
            // The visit labels an unreached water cell with the next
            // region's number and queues it as that region's seed.
            fill.m_Queue.clear();
            fill.m_nRegion = static_cast<int32_t>(regions.size()) + 1;
            if (terrain.VisitWaterCell(x, y, fill))
                FloodWaterRegion(terrain, fill, regions);
        }
}

void RegisterShoresLua(lua_State* L)
{
    static const luaL_Reg s_aShoresFunctions[] = {{"DetectShores", LuaDetectShores}, {nullptr, nullptr}};
    RegisterLuaFunctions(L, "game", s_aShoresFunctions);
}

} // namespace ZOK
