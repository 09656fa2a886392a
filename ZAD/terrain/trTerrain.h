// ZAD/terrain: the renderer-side terrain - the patch tree, view
// preparation, the terrain renderer with its baked and splatted textures
// and ambient occlusion, water, shores, the horizon, decals and grass. It
// uses ZAD/scene and the resources, and of the other drawing folders
// ZAD/mesh (grass is drawn with meshes) and ZAD/shadows (the terrain draws
// into the shadow map and receives it). Start here, then
// trTerrainRenderer.h.
//
// The renderer-side terrain of the current realm: the counterpart of the
// engine terrain (ZOK::Terrain) that owns what the renderer keeps of it -
// the patch tree, the per-patch water levels, the reflection water level
// and the horizon view used for occlusion - and prepares every render
// view: it walks the visible patches the tree put into the view, collects
// the game objects standing on them and decides which are drawn.
//
// View preparation (PrepareView) holds the game lock for its whole run and
// swaps the map's change lists once per view under it. With horizon
// occlusion on, objects and occluders are handled nearest first: an object
// whose silhouette lies below the horizon of the nearer terrain and walls
// is skipped; a drawn wall (an opaque, upright, resting object with
// occluder records) raises the horizon for everything behind it; every
// visible patch raises it with its low-x and low-y edges at its lowest
// height. Patches themselves are culled only by the patch tree.
//
// What the preparation needs of the engine (adding objects and render
// objects to the view, the culling frustum, grass, the interface update)
// comes through ViewServices, which the frame fills.
//
// The object lists are reused from view to view, so views are prepared one
// after another on one thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Gfx/gfxMath.h"
#include "ZUB/core/crBox.h"
#include "ZUB/core/crDebug.h"

namespace ZUB {
class StatsSender;
}

namespace ZOK {
class GameObject;
class IMap;
class Terrain;
} // namespace ZOK

namespace ZAD {

class IRenderObj;
class RenderView;
struct CameraRecord;
struct HorizonView;
struct VisiblePatch;
class TerrainPatchTree;
class TerrainRenderer;

// The engine's side of view preparation; unset hooks do nothing.
struct ViewServices {
    // Engine::AddObjectToView (object, extra flags 0, the collection stamp).
    std::function<void(ZOK::GameObject*)> m_AddObject;
    // Engine::EnsureRenderObject.
    std::function<void(ZOK::GameObject*)> m_EnsureRenderObject;
    // Engine::AddRenderObjectToView (object, its object flags, pass flags 0).
    std::function<void(IRenderObj*)> m_AddRenderObject;
    // Copies the view's frustum into the engine's culling record and sets
    // the clip mask to every plane.
    std::function<void(const RenderView&)> m_SetCullingFrustum;
    // The interface layer's per-frame update (not for reflection views).
    std::function<void()> m_UpdateInterface;
    // Grass cells of a patch square: hide (column, row, size), build
    // (column, row, viewer distance in metres).
    std::function<void(int, int, int)> m_HideGrass;
    std::function<void(int, int, float)> m_BuildGrass;
    // The game's camera, whose distance factor scales view distances; the
    // view's own camera when null.
    const CameraRecord* m_pGameCamera = nullptr;
};

// The normal map's file for the map tools, in the engine's write folder
// (the per-user application folder; a path below "write" would be refused).
constexpr const char* kTerrainNormalFile = "AppData/terrain.norm.tga";

class Terrain {
public:
    // Kinds of occlusion items.
    enum : int32_t { kItemDone, kItemTest, kItemTestOccluder, kItemOccluder, kItemPatch };

    struct OcclusionItem {
        ZOK::GameObject* m_pObject;
        VisiblePatch* m_pPatch;
        int32_t m_nKind;
    };
    struct OcclusionEntry {
        float m_fDistance;
        int32_t m_nItem;
    };

    // With zad.BuildTerrainLOD set, the level-of-detail records and the
    // water vertices come from the vertex cache in the realm folder's pack
    // when it holds this realm's data (and the heights were not resampled
    // at load), else they are built from the heights.
    Terrain(ZOK::Terrain& terrain, ZOK::IMap* pMap, const std::string& realmFolder = std::string());
    ~Terrain();
    Terrain(const Terrain&) = delete;
    Terrain& operator=(const Terrain&) = delete;

    // Once per frame: takes the engine terrain's changed type and
    // passability boxes (for the renderer) and its changed-height box and
    // carries it into the node bounds, the water pyramid, the water levels,
    // the water vertices and the normal map (texels of the box only).
    // Returns the box taken (clipped to the terrain; empty when none), for
    // what else follows height edits (the decals): the terrain's own box is
    // empty once this has run. The shoreline's update comes last, so a water
    // edit of this frame reaches it in the same frame.
    ZUB::Box Update();
    // The water height (units) covering each patch, 0 = none: the value
    // most of the patch's 25 water points below water agree on.
    void UpdateWaterLevels(const ZUB::Box& box);
    uint16_t GetWaterLevel(int px, int py) const { return m_WaterLevels[px + py * m_nPatchColumns]; }
    int GetPatchColumnCount() const { return m_nPatchColumns; }
    int GetPatchRowCount() const { return m_nPatchRows; }
    // Metres: a patch's level, or the mean over 2^l x 2^l patches.
    float GetMeanWaterLevel(int nRow, int nColumn, int l) const;
    // The nearest drawn patch with water not above the camera gives the
    // reflection plane (metres, 0 = none).
    void FindReflectionWaterLevel(const RenderView& mainView);
    // A frame's main view: its visible patches, then the reflection level
    // they give (returned), before the frame's reflection view is built.
    float CollectMainView(RenderView& mainView);
    float GetReflectionWaterLevel() const { return m_fReflectionWaterLevel; }
    // (width - 1) x (height - 1) A8R8G8B8 texels, one per terrain cell:
    // the cell's normal in blue, green, red and 255 alpha above water.
    void UpdateNormalMap(const ZUB::Box& box);
    uint32_t GetNormalTexel(int x, int y) const;
    // Counts the normal map's updates (the minimap uploads it again).
    uint32_t GetNormalMapSerial() const { return m_nNormalMapSerial; }
    // kTerrainNormalFile: the normal map's blue, green, red bytes as a
    // 24-bit TGA file.
    ZUB::ErrorCategory SaveNormalMap() const;
    // The water words of every patch (TerrainVb layout).
    const std::vector<uint32_t>& GetWaterWords() const { return m_WaterWords; }
    // The level-of-detail records (TerrainVb table order); empty unless
    // zad.BuildTerrainLOD was set when they were built.
    const std::vector<uint8_t>& GetLodRecords() const { return m_LodRecords; }
    // Counts the times every record was replaced (a cache load, RecreateLod);
    // readable without the game lock, the records themselves only under it.
    uint32_t GetLodGeneration() const { return m_nLodGeneration.load(); }
    // Whether the records and water came from the cache at construction.
    bool IsCacheLoaded() const { return m_bCacheLoaded; }
    // The scripts' LoadTerrainVb / SaveTerrainVb: the cache of a realm
    // folder. A cache that is missing, of another version, of another size
    // or that disagrees with the heights changes nothing and fails.
    ZUB::ErrorCategory LoadVertexCache(const std::string& folder);
    ZUB::ErrorCategory SaveVertexCache(const std::string& folder) const;
    // The scripts' RecreateLOD: with zad.BuildTerrainLOD set, every record
    // built again (nothing otherwise).
    void RecreateLod();

    // The water animation: the texture names of the frames by
    // zad.WaterAnimType (1: frames 00, 17, 34; else zad.WaterAnimFrames
    // frames), and the frame shown at a time in milliseconds.
    static void LoadWaterAnimationFrames();
    static const std::vector<std::string>& GetWaterAnimationFrames();
    // frame[(t mod duration) x frames / duration] modulo the list's length;
    // frame 0 for a duration of 0 or less; -1 without frames.
    static int GetWaterAnimationFrame(int32_t t);
    // An R5G6B5 texel as blue, green, red bytes, each channel's high bits
    // repeated into its low bits.
    static void ExpandRGB565(uint16_t b, uint8_t out[3]);

    // Walks the patch tree into the view (frustum, levels of detail).
    void CollectVisiblePatches(RenderView& view);
    // Collects and culls the view's objects (see the file comment).
    void PrepareView(RenderView& view);

    // The terrain renderer, made on first use on the device thread (its
    // buffers belong there); null before and when the device is missing.
    TerrainRenderer* EnsureRenderer();
    TerrainRenderer* GetRenderer() const { return m_pRenderer.get(); }
    // The boxes (units) of height and type edits Update saw since the last
    // call, for the renderer's vertices and splat masks; emptied.
    void TakeRendererBoxes(ZUB::Box& heights, ZUB::Box& types);
    // The boxes of height and water edits carried into the water words
    // since the last call (for the water drawing), emptied.
    ZUB::Box TakeWaterBox();
    // The passability edits since the last call (for the debug overlay),
    // emptied.
    ZUB::Box TakePassBox();

    ViewServices& GetServices() { return m_Services; }
    TerrainPatchTree& GetPatchTree() { return *m_pTree; }
    HorizonView* GetHorizonView() { return m_pHorizon; }
    RenderView* GetCurrentView() const { return m_pCurrentView; }
    ZOK::Terrain& GetEngineTerrain() { return m_Terrain; }
    ZOK::IMap* GetMap() const { return m_pMap; }
    // The realm's folder ("baked.dds" in its terrain pack, "ao.dds").
    void SetRealmFolder(const std::string& folder) { m_RealmFolder = folder; }
    const std::string& GetRealmFolder() const { return m_RealmFolder; }

    // Steps of the preparation, public for their tests.
    bool IsWithinViewDistance(int nDistance, ZOK::GameObject* p, const gfx::Vec3& eye, float f, float c,
                              float& e) const;
    float GetObjectSortRadius(ZOK::GameObject* p) const;
    bool IsObjectHidden(ZOK::GameObject* p) const;
    bool IsRenderObjectHidden(ZOK::GameObject* p) const;
    void InsertObjectOccluder(ZOK::GameObject* p) const;
    // The upper endpoints of the object's occluder records, world metres.
    void ComputeOccluderPoints(ZOK::GameObject* p, std::vector<gfx::Vec3>& out) const;

private:
    // Update without the shoreline.
    ZUB::Box TakeChangedBoxes();
    ZUB::ErrorCategory LoadCache(const std::string& folder, size_t nLodBytes);
    void ApplyMapObjectList();
    void CollectObjectCandidates(const std::vector<ZOK::GameObject*>& list, uint32_t nRequired, bool bOcclusion,
                                 float c, float f);
    void AddPatchRenderObjects(const VisiblePatch& p);
    uint32_t MaskOf(const ZOK::GameObject* p) const;
    gfx::Vec3 Eye() const;

    RenderView* m_pCurrentView = nullptr;
    ZOK::Terrain& m_Terrain;
    ZOK::IMap* m_pMap = nullptr;
    std::unique_ptr<TerrainPatchTree> m_pTree;
    HorizonView* m_pHorizon = nullptr;
    ViewServices m_Services;
    // Reused from view to view.
    std::vector<ZOK::GameObject*> m_PatchObjects;
    std::vector<ZOK::GameObject*> m_GlobalObjects;
    std::vector<OcclusionItem> m_Items;
    std::vector<OcclusionEntry> m_Entries;
    std::vector<IRenderObj*> m_CellCopy;
    std::vector<gfx::Vec3> m_Points;
    int m_nPatchColumns = 0;
    int m_nPatchRows = 0;
    std::vector<uint16_t> m_WaterLevels;
    float m_fReflectionWaterLevel = 0.0f;
    std::vector<uint32_t> m_NormalMap;
    uint32_t m_nNormalMapSerial = 0;
    std::vector<uint32_t> m_WaterWords;
    std::vector<uint8_t> m_LodRecords;
    std::atomic<uint32_t> m_nLodGeneration{0};
    bool m_bCacheLoaded = false;
    std::unique_ptr<ZUB::StatsSender> m_pStats;
    std::unique_ptr<TerrainRenderer> m_pRenderer;
    std::mutex m_RendererBoxLock;
    ZUB::Box m_RendererHeights;
    ZUB::Box m_RendererWater;
    ZUB::Box m_RendererPass;
    ZUB::Box m_RendererTypes;
    std::string m_RealmFolder;
};

} // namespace ZAD
