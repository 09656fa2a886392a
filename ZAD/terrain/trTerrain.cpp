#include "ZAD/terrain/trTerrain.h"

#include "ZAD/terrain/trHorizon.h"
#include "ZAD/terrain/trPatchTree.h"
#include "ZOK/world/geTerrain.h"

namespace ZAD {

Terrain::Terrain(ZOK::Terrain& terrain, ZOK::IMap* pMap)
    : m_Terrain(terrain), m_pMap(pMap), m_pTree(std::make_unique<TerrainPatchTree>(terrain)),
      m_pHorizon(CreateHorizonView())
{
}

Terrain::~Terrain() { DestroyHorizonView(m_pHorizon); }

void Terrain::CollectVisiblePatches(RenderView& view) { m_pTree->CollectVisible(view); }

} // namespace ZAD
