// The engine-side terrain of one realm.
//
// Grids, all row-major (index x + y x row length):
// - two layers of w x h 16-bit height samples, 200 units apart: the base
//   layer (the realm's ".terrain" file) and the visible layer (its
//   ".visible.terrain" file). Height queries, normals, statistics, the
//   water test and the grass decoder read the visible layer; the base layer
//   is the ground object surfaces are restored to;
// - 16-bit water surface heights every 800 units (0 = no water);
// - the terrain-type byte of every 200-unit cell, as loaded or last painted
//   and the working copy the queries and the renderer read;
// - seven passability bit grids of 50-unit cells (whole 64-cell blocks);
// - the decoration chunks (3200 units) holding packed grass words.
//
// Edits record what changed in dirty boxes (heights, types, passability)
// that their readers take and clear, and queue decoration chunks for the
// grass renderer. An edit region, set around an object being stamped,
// limits the triangle edits to the cells near it.
//
// Heights are sampled by splitting each cell into two triangles along the
// diagonal from (c, r) to (c + 1, r + 1) and interpolating in integers.
//
// Threads: the game thread writes heights, types and grids under the game
// lock. The terrain lock (g_TerrainLock) guards only the dirty-chunk queue
// and the grass words, which the grass renderer reads under it.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Platform/ptSync.h"
#include "ZUB/core/crBox.h"
#include "ZUB/core/crPoint.h"
#include "ZUB/core/crDebug.h"
#include "ZUB/core/crString.h"

namespace ZUB {
class HierarchicalBitGrid;
class IPersistStream;
} // namespace ZUB

namespace ZOK {

class GameObject;

// Guards the dirty-chunk queues and the grass words of every terrain.
extern Platform::CriticalSection g_TerrainLock;
// Set while the map editor is active: packing grass then keeps one word per
// position.
extern bool g_bEditorActive;

// Writes a map file (a layer, or the objects file of geMapObjects.h) whole
// or not at all: to "<path>.tmp", flushed, read back and compared, then
// renamed over the file of the path (in the world's own folder when the
// world lies loose on disk). A failure leaves the old file as it was; null
// on success.
ZUB::ErrorCategory WriteMapFileWhole(const char* szPath, const void* pData, uint32_t nSize);

// A 16-bit grid sampled at a point, coordinates clamped to the grid's own
// extent: the two-triangle interpolation of the cell.
int SampleHeightGrid(const ZUB::Point& p, int nSpacing, const uint16_t* pGrid, int nPerRow, int nRows);

// The rows of a triangle rasterised on a grid of nCell units: per row the
// first and last column touched and a value interpolated along the edges
// at each. Rows are 0..kRows - 1, enough for the passability cells of the
// largest terrain; parts of a triangle outside them (objects off the map)
// are left out. The table grows to the rows a triangle reaches.
class TerrainSpans {
public:
    // 8192 height steps of 200 units are 32,768 passability cells of 50.
    static constexpr int kRows = 32768;
    // An empty row: no column has been added (minimum unset, maximum unset).
    struct Row {
        int32_t nMin = INT32_MAX;
        int32_t nMax = INT32_MIN;
        int32_t nMinValue = 0;
        int32_t nMaxValue = 0;
    };

    // Clears the rows the three corners cover and adds the three edges; the
    // corners' z are the values. The covered rows come back clamped to
    // 0..kRows - 1 (an empty range when the triangle lies outside).
    void Rasterize(const ZUB::Point (&tri)[3], int nCell, int& nFirstRow, int& nLastRow);
    const Row& GetRow(int nRow) const { return m_Rows[nRow]; }

private:
    void Add(int64_t nRow, int32_t nColumn, int32_t nValue);
    void AddEdge(const ZUB::Point& p, const ZUB::Point& q, int nCell);

    std::vector<Row> m_Rows;
};

// One grass instance, as encoded and decoded.
struct GrassInstance {
    // Encoding: the absolute position; decoding: x and y within the chunk,
    // absolute z.
    ZUB::Point m_Pos;
    ZUB::InternedStr m_ClassName;
    int m_nClassIndex = 0;
    // Percent.
    int m_nScale = 100;
    // 4096 = 1.0.
    ZUB::Point m_Axis{0, 0, 4096};
    // Degrees.
    int m_nAngle = 0;
};

// The grass-class list: at most 32 class names that grass words index.
// Rebuilt at every terrain load from the object classes that have
// cfBakeInGrass and an entity, sorted by name.
void RebuildGrassClasses();
void ClearGrassClasses();
// False when the list already holds 32 names (or this one).
bool AddGrassClass(ZUB::InternedStr name);
// Sorts by name, so every run gives the same indices.
void SortGrassClasses();
const std::vector<ZUB::InternedStr>& GetGrassClasses();
// The index of the name, 255 when absent.
int GetGrassClassIndex(ZUB::InternedStr name);
// The name of the index; the empty name past the end.
ZUB::InternedStr GetGrassClassName(int nIndex);
// Re-indexes words by a table from saved to current class index; words
// whose class maps to 255 (or past the table) are dropped.
void TranslateGrassClasses(std::vector<uint32_t>& words, const std::vector<uint8_t>& table);

// The paths of a realm's terrain files; an empty path is a missing file.
struct TerrainFiles {
    std::string m_Terrain;
    std::string m_Visible;
    std::string m_Water;
    std::string m_Type;
    std::string m_GridLand;
    std::string m_GridWatr;
    std::string m_GridGate;
    std::string m_GridRoad;
};

class Terrain {
public:
    static constexpr int kHeightSpacing = 200;
    static constexpr int kWaterSpacing = 800;
    static constexpr int kPassCell = 50;
    static constexpr int kChunkSize = 3200;
    static constexpr int kPassGridCount = 7;
    // Samples a side; the span table holds the passability rows of the
    // largest size.
    static constexpr int kMaxSamples = 8193;
    static_assert((kMaxSamples - 1) * kHeightSpacing / kPassCell <= TerrainSpans::kRows);
    // The most memory a realm's terrain grids may take once every grid is
    // filled (EstimateBytes). A realm's own "mapdata.lua" names the size, so
    // a size the machine cannot hold is refused before anything is spent;
    // 4097 x 4097 samples take about a third of it.
    static constexpr size_t kMaxTerrainBytes = size_t(512) << 20;
    // The bytes the grids of w x h samples take when full: both height
    // grids, the water heights, both type grids and every passability grid
    // at one bit a cell (valid sizes only).
    static size_t EstimateBytes(int w, int h);

    // Region boxes: world units, then samples, cells, water samples,
    // passability cells and chunks.
    enum RegionBox { kRegionWorld, kRegionSamples, kRegionCells, kRegionWater, kRegionPass, kRegionChunks, kRegionBoxes };

    Terrain();
    ~Terrain();
    Terrain(const Terrain&) = delete;
    Terrain& operator=(const Terrain&) = delete;

    // Sizes every grid for w x h height samples (2..8193 each, within
    // kMaxTerrainBytes; other sizes are refused with a log line and change
    // nothing) and resets the region. Grids 0 to 3
    // start all set, 4 to 6 all clear, the chunks empty; the contents of the
    // other arrays are zero.
    bool Allocate(int w, int h);

    // --- Files (geTerrainFiles.cpp) ---
    // "mapdata.lua": size (used only when both are above 0), the XOR
    // option (set when the file runs, unless it says 0) and the base layer's
    // terrain-type name. Missing or failing: 513 x 513, no XOR, no name.
    struct MapData {
        int m_nWidth = 513;
        int m_nHeight = 513;
        bool m_bXORed = false;
        std::string m_BaseLayer;
    };
    static MapData ReadMapData(const char* szPath);
    // The last terrain type whose name equals the text in any case; 0.
    static int FindBaseLayer(const std::string& name);
    // The whole load: mapdata.lua beside the visible file, the sizes, the
    // grass classes, both height layers (XORed unless both name one file),
    // water, types, reset grids and the water grid from ".grid.watr".
    // Missing or damaged files leave their layer zero and the load goes on.
    void Load(const TerrainFiles& files);
    // Height layers: bVisibleLayer selects the ".visible.terrain" layer;
    // with bXOR the file holds base XOR visible.
    void LoadHeightMap(const char* szPath, bool bXOR, bool bVisibleLayer);
    bool SaveHeightMap(const char* szPath, bool bXOR) const;
    bool SaveHeightMapRaw(const char* szPath, bool bVisibleLayer) const;
    // An empty path clears the water; a file of another size is resampled
    // by a maximum filter (and the resampled flag set).
    void LoadWaterMap(const char* szPath);
    bool SaveWaterMap(const char* szPath) const;
    // Both type maps from the file; 0 with [System] NoTerrainTypes.
    void LoadTypeMap(const char* szPath);
    bool SaveTypeMap(const char* szPath) const;
    // One bit grid of pass width x pass height cells from a persist stream
    // file; anything else is refused and the grid kept.
    ZUB::ErrorCategory LoadBitGrid(int nGrid, const char* szPath);
    ZUB::ErrorCategory SaveBitGrid(int nGrid, const char* szPath) const;
    // Grid 3 from and to szPath + ".deepwatr".
    ZUB::ErrorCategory LoadSailableGrid(const char* szPath);
    ZUB::ErrorCategory SaveSailableGrid(const char* szPath) const;
    // (w - 1) x (h - 1) samples of 8 or 16 bits mapped to minimum ..
    // maximum into both height layers (last row and column repeated).
    ZUB::ErrorCategory ImportHeightMap(const char* szPath, int nMinimum, int nMaximum);
    // The saved-game section: sizes, layers, the seven grids, the grass
    // classes (save version above 2) and the grass words. Reading checks
    // every size and count before it sizes anything.
    ZUB::ErrorCategory Persist(ZUB::IPersistStream* pStream);

    // --- Passability (gePassability.cpp) ---
    // Grid 0 (land) all set, grids 1 to 6 all clear.
    void ResetPassGrids();
    // Rebuilds the grids over the cells of the box grown by one cell, from
    // heights and water (and the walkable surfaces with bWithSurfaces); the
    // outermost ring is never passable. Over the whole terrain the grids are
    // compacted afterwards.
    void RebuildPassability(const ZUB::Box& box, bool bWithSurfaces);
    // Stamps triangles (corners' z = surface heights) into the grids inside
    // the region: keep and set masks as the surface kinds give them.
    void StampPassTriangles(const ZUB::Point (*pTris)[3], int nCount, uint8_t nKeep, uint8_t nSet);
    // Grid nTo := grid nFrom, cell by cell.
    void CopyPassGrid(int nFrom, int nTo);
    // Grid 3 := grid 1 eroded by r cells from its shore.
    void ComputeSailableWater(int nRadius);
    bool IsLandPassable(const ZUB::Point& p) const { return GetPassCell(0, p.x / kPassCell, p.y / kPassCell); }
    // The three limits are read from const.MaxPassableTerrainSlope,
    // const.MaxPassableWaterDepth and const.MaxPassableHeightDiff by the
    // first rebuild after they were last set; a script that changes one
    // also rebuilds the current realm's passability. This makes the next
    // rebuild read them again.
    static void ResetPassLimits();

    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    int GetCellsX() const { return m_CellsX; }
    int GetCellsY() const { return m_CellsY; }
    int GetWaterWidth() const { return m_WaterWidth; }
    int GetWaterHeight() const { return m_WaterHeight; }
    int GetPassWidth() const { return m_PassWidth; }
    int GetPassHeight() const { return m_PassHeight; }
    int GetChunksX() const { return m_ChunksX; }
    int GetChunksY() const { return m_ChunksY; }
    int GetWorldWidth() const { return m_WorldWidth; }
    int GetWorldHeight() const { return m_WorldHeight; }
    // (0, 0) to (world width, world height), no height.
    ZUB::Box GetBounds() const;
    bool IsInBounds(const ZUB::Point& p) const;

    // ".terrain" and ".visible.terrain" layers, water, types.
    uint16_t* GetBaseHeights() { return m_BaseHeights.data(); }
    const uint16_t* GetBaseHeights() const { return m_BaseHeights.data(); }
    uint16_t* GetVisibleHeights() { return m_Heights.data(); }
    const uint16_t* GetVisibleHeights() const { return m_Heights.data(); }
    uint16_t* GetWaterHeights() { return m_WaterHeights.data(); }
    uint8_t* GetLoadedTypes() { return m_LoadedTypes.data(); }
    uint8_t* GetTypes() { return m_Types.data(); }
    const uint8_t* GetTypes() const { return m_Types.data(); }
    ZUB::HierarchicalBitGrid* GetPassGrid(int nIndex) const { return m_PassGrids[nIndex]; }
    // Replaces a grid (owned from now on), deleting the old one.
    void SetPassGrid(int nIndex, ZUB::HierarchicalBitGrid* pGrid);
    // The bit of a passability grid at a 50-unit cell; false for a cell
    // outside the cell grid or outside the blocks the bit grid covers.
    bool GetPassCell(int nGrid, int x, int y) const;
    // Passability modes: bit value 1 needs the land grid (0), bit value 2
    // the water grid (2); other bits are not tested. A cell outside the cell
    // grid is never passable, whatever the mode.
    bool IsPassableCell(int nMode, int x, int y) const;
    // The same for the cell holding a world point; a point outside the world
    // rectangle is not passable.
    bool IsPassable(int nMode, const ZUB::Point& p) const;
    bool IsResampled() const { return m_bResampled; }
    void SetResampled(bool b) { m_bResampled = b; }
    int GetBaseLayer() const { return m_BaseLayer; }
    void SetBaseLayer(int nType) { m_BaseLayer = nType; }
    // -1 after every height change; a value the readers derive.
    int GetCachedHeightValue() const { return m_CachedHeightValue; }
    void SetCachedHeightValue(int n) { m_CachedHeightValue = n; }

    // The edit region: the box grown by 600 and clipped to the terrain, with
    // its ranges on every grid; triangle edits touch only cells inside it.
    void BeginEditRegion(const ZUB::Box& box);
    // Back to the whole terrain.
    void EndEditRegion();
    bool IsRegionSet() const { return m_bRegionSet; }
    const ZUB::Box& GetRegion(RegionBox nBox) const { return m_Region[nBox]; }

    // Unite the box, clipped to the region, into a dirty box.
    void UnionHeightDirty(const ZUB::Box& box);
    void UnionTypeDirty(const ZUB::Box& box);
    void UnionPassDirty(const ZUB::Box& box);
    const ZUB::Box& GetHeightDirty() const { return m_HeightDirty; }
    const ZUB::Box& GetTypeDirty() const { return m_TypeDirty; }
    const ZUB::Box& GetPassDirty() const { return m_PassDirty; }
    void ClearHeightDirty() { m_HeightDirty = ZUB::Box(); }
    void ClearTypeDirty() { m_TypeDirty = ZUB::Box(); }
    void ClearPassDirty() { m_PassDirty = ZUB::Box(); }

    // Under the terrain lock: queue a decoration chunk (once), every chunk
    // a box touches (clamped to the chunk grid), copy and clear the queue.
    void QueueDirtyCell(int x, int y);
    void QueueDirtyCellsInBox(const ZUB::Box& box);
    void CopyDirtyCells(std::vector<std::pair<int, int>>& out) const;
    void ClearDirtyCells();

    // Heights at a point (the visible layer), water, the larger of both.
    int GetHeightAt(const ZUB::Point& p) const;
    int GetWaterHeightAt(const ZUB::Point& p) const;
    int GetSurfaceHeightAt(const ZUB::Point& p) const;
    // The nearest base-layer sample.
    int GetBaseHeightAt(const ZUB::Point& p) const;
    // Unit normals from the heights 50 units to each side.
    ZUB::Vec3F GetNormalAt(const ZUB::Point& p) const;
    ZUB::Vec3F GetSurfaceNormalAt(const ZUB::Point& p) const;
    bool IsUnderWater(const ZUB::Point& p) const;
    // Water deeper than the ground at a 100-unit sample within r.
    bool IsWaterInRange(const ZUB::Point& p, int nRadius) const;
    // Over the square [p - r, p + r) in 100-unit steps: the least terrain
    // height, the greatest of terrain and (with bWithWater) water heights,
    // and the average of the greater per sample. Each out pointer may be
    // null; all are 0 when the square holds no sample.
    void GetAreaHeightStats(int nRadius, const ZUB::Point& p, bool bWithWater, uint16_t* pMin, uint16_t* pMax,
                            uint16_t* pAverage) const;
    // The type byte of the 200-unit cell (coordinates clamped).
    uint8_t GetTypeAt(const ZUB::Point& p) const;

    // One step of the flood fill that labels bodies of water on the water
    // grid: a cell inside the grid, unlabelled and with water gets the
    // current region number and is queued; false otherwise.
    struct WaterRegionFill {
        int m_nWidth = 0;
        int m_nHeight = 0;
        std::vector<int32_t> m_Labels; // 0 = unlabelled
        int32_t m_nRegion = 1;
        std::vector<std::pair<int, int>> m_Queue;
    };
    bool VisitWaterCell(int x, int y, WaterRegionFill& fill) const;

    // Marches a ray in 200-unit horizontal steps (2000 for a vertical ray)
    // within the world rectangle and heights 0..65536, brackets the first
    // crossing below the height function and halves the bracket to 0.05
    // units. False when the ray meets nothing.
    using HeightFunction = std::function<int(const ZUB::Point&)>;
    static bool MarchRay(const ZUB::Vec3F& origin, const ZUB::Vec3F& direction, int nWorldWidth, int nWorldHeight,
                         const HeightFunction& height, ZUB::Point& hit);
    // The ray against the visible layer; nFlags 3 against the surface
    // (terrain or water), bit 2 against the nearest base sample.
    bool IntersectRay(int nFlags, const ZUB::Vec3F& origin, const ZUB::Vec3F& direction, ZUB::Point& hit) const;

    // The triangle's plane written into the samples under it: layer mask
    // bit 0 the base layer, bit 1 the visible layer; mask 0 copies the base
    // layer into the visible layer there.
    void SetHeightsInTriangle(const ZUB::Point (&tri)[3], int nLayerMask);
    // Paints the cells under the triangle (shifted by half a cell) inside
    // the region, leaving cells whose neighbouring samples are steeper than
    // const.ApplyTypeMaxSlope; bRestore puts back the loaded types instead.
    void SetTypeInTriangle(const ZUB::Point (&tri)[3], uint8_t nType, bool bRestore);
    void SetTypeInTriangles(const ZUB::Point (*pTris)[3], int nCount, const uint8_t* pTypes, bool bRestore);
    // Every cell whose centre lies within r gets the type in both maps.
    void SetTypeCircle(const ZUB::Point& center, int nRadius, uint8_t nType);
    // Every cell whose corner lies within r: the flat type where the
    // surface normal's z exceeds 0.3535, else the steep type.
    void SetTypeCircleBySlope(const ZUB::Point& center, int nRadius, uint8_t nFlatType, uint8_t nSteepType);
    // Both type maps and the base-layer index through the map.
    void RemapTypes(const std::map<int, int>& remap);
    // The circle brush on a 16-bit grid: samples within the inner radius
    // become the height, samples out to the outer radius blend linearly
    // back to their old value.
    static void BrushCircle(uint16_t* pGrid, int nPerRow, int nRows, int nSpacing, const ZUB::Point& center,
                            int nInner, int nOuter, int nHeight);
    // The brush on the height layers (mask bit 0 base, bit 1 visible).
    void BrushHeightCircle(const ZUB::Point& center, int nInner, int nOuter, int nHeight, int nLayerMask = 3);
    void BrushWaterCircle(const ZUB::Point& center, int nInner, int nOuter, int nHeight);
    // numerator x value / denominator for every height and water sample
    // (16-bit wrap); false with nothing changed for denominator 0.
    bool ScaleHeights(int nNumerator, int nDenominator);

    // Grass words. Encoding gives 0 for a class outside the grass-class
    // list (not packable).
    uint32_t EncodeGrassInstance(const GrassInstance& instance, int& nChunkX, int& nChunkY) const;
    GrassInstance DecodeGrassInstance(uint32_t nWord, int nChunkX, int nChunkY) const;
    // Under the terrain lock: appends a word to its chunk and queues it.
    void AddGrassInstance(uint32_t nWord, int nChunkX, int nChunkY);
    // Under the terrain lock: a copy of a chunk's words; replaces them and
    // queues the chunk. False for a chunk outside the grid.
    bool GetChunkGrass(int nChunkX, int nChunkY, std::vector<uint32_t>& out) const;
    bool SetChunkGrass(int nChunkX, int nChunkY, std::vector<uint32_t> words);
    // Whether a decoded word stands close enough to its object (water,
    // height and axis limits of the zad.Grass* variables).
    bool PassesGrassPackCheck(const GrassInstance& decoded, int nChunkX, int nChunkY, const ZUB::Point& objectPos,
                              const ZUB::Point& objectAxis) const;
    // Packs the grass-class objects of the box (widened to whole chunks) of
    // the current realm's map into words and ends them; unpacks the words
    // of the box's chunks into objects again.
    void PackGrass(const ZUB::Box& box);
    void UnpackGrass(const ZUB::Box& box);

private:
    bool SetSizes(int w, int h);
    bool FitsPassGrid(const ZUB::HierarchicalBitGrid* pGrid) const;
    // A layer file read whole into pDest (nW x nH samples); wrong sizes are
    // resampled when allowed, else the layer is zero-filled and logged.
    bool LoadHeightFile(const char* szPath, uint16_t* pDest, int nW, int nH, bool bResample);
    static bool ResampleMax(const std::vector<uint16_t>& source, uint16_t* pDest, int nW, int nH);
    // A bit of a grid, for cells the bit grid covers only.
    void PutPass(int nGrid, int x, int y, bool bValue);
    void FreeArrays();
    void SetRegionBoxes(const ZUB::Box& world, bool bSet);
    int SampleHeights(const std::vector<uint16_t>& grid, int nPerRow, int nRows, int nSpacing, const ZUB::Point& p) const;
    void UnionDirty(ZUB::Box& dirty, const ZUB::Box& box);
    void PaintCell(int x, int y, uint8_t nType);
    // Chunk range of a box widened to whole chunks: [x0, x1) x [y0, y1).
    void ChunkRange(const ZUB::Box& box, int& x0, int& y0, int& x1, int& y1) const;

    bool m_bResampled = false;
    int m_Width = 0;
    int m_Height = 0;
    int m_CellsX = 0;
    int m_CellsY = 0;
    int m_WaterWidth = 0;
    int m_WaterHeight = 0;
    int m_PassWidth = 0;
    int m_PassHeight = 0;
    int m_ChunksX = 0;
    int m_ChunksY = 0;
    int m_WorldWidth = 0;
    int m_WorldHeight = 0;
    ZUB::Box m_Region[kRegionBoxes];
    bool m_bRegionSet = false;
    std::vector<uint16_t> m_BaseHeights;
    std::vector<uint16_t> m_Heights;
    std::vector<uint16_t> m_WaterHeights;
    std::vector<uint8_t> m_LoadedTypes;
    std::vector<uint8_t> m_Types;
    std::vector<std::vector<uint32_t>> m_Chunks;
    ZUB::HierarchicalBitGrid* m_PassGrids[kPassGridCount] = {};
    ZUB::Box m_HeightDirty;
    ZUB::Box m_TypeDirty;
    // Kept for readers outside the terrain; only reset here.
    ZUB::Box m_OtherDirty;
    ZUB::Box m_PassDirty;
    int m_CachedHeightValue = -1;
    int m_BaseLayer = 0;
    std::vector<std::pair<int, int>> m_DirtyCells;
    TerrainSpans m_Spans;
};

} // namespace ZOK
