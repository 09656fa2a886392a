// Terrain prefabs: a rectangular part of the terrain (both height layers and
// the terrain types) that the user selects, the scripts keep as text and
// the editor pastes elsewhere, as a relief added to the ground (turned and
// scaled) or as an exact copy.
//
// The editor holds one current Prefab. The scripts capture the snapped
// selection of the SelectPrefabBrush as text ("GetPrefabGrids") and load
// text back into the prefab ("SetPrefabGrids"); the move, rotate and scale
// gizmos move, turn and scale the loaded prefab; "ApplyPrefabGrids" pastes
// it with one undoable operation.
//
// Text form of a grid: base64 over the grid's bytes row by row, 16-bit
// heights little-endian, a backslash and a line feed after every 76th
// character; decoding skips characters outside the alphabet and stops at
// the grid's byte count. A text shorter than its grid leaves the rest 0.
//
// Rotation sense: counter-clockwise in world x, y (x turns towards y), the
// same for pasting, PrefabContainsPoint, PrefabApplyTransform and the
// minimap corners.
//
// Threads: under the game lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ZOK/editor/edEditOps.h"
#include "ZOK/editor/edEditor.h"
#include "ZOK/objects/geObjList.h"
#include "ZUB/core/crBox.h"

namespace ZOK {
class Realm;
class Terrain;
} // namespace ZOK

namespace EDIT {

// Height samples and type cells are this many world units apart.
constexpr int kPrefabCell = 200;
// The largest side of a loaded grid, in samples or cells: larger sizes
// from the scripts are refused before anything is allocated.
constexpr int kMaxPrefabSide = 4096;

// Grid text: encoding, and decoding into exactly nBytes bytes (zero-filled
// past the end of a short text).
std::string EncodePrefabGrid(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> DecodePrefabGrid(const char* szText, size_t nBytes);
// 16-bit grids as little-endian bytes and back.
std::vector<uint8_t> HeightsToBytes(const std::vector<uint16_t>& heights);
std::vector<uint16_t> BytesToHeights(const std::vector<uint8_t>& bytes);

// What "GetPrefabGrids" hands to the scripts.
struct PrefabGrids {
    std::string logic, visible, types;
    int w = 0, h = 0;
    int typeW = 0, typeH = 0;
    ZUB::Point center {0, 0, ZUB::kNoZ};
};

// Captures the samples and cells of the snapped box (world units,
// multiples of 200) from the terrain; false when the box holds no sample.
// Samples and cells outside the terrain read 0.
bool CapturePrefabGrids(const ZOK::Terrain& terrain, const ZUB::Box& snapped, PrefabGrids& out);

class Prefab {
public:
    Prefab() = default;

    // Empties the prefab: frees every grid, empties the object records.
    void Clear();
    // Looks up the transparent type ("RandomMap") again.
    void Reset();

    // Loads the three texts. Sizes are checked first: w, h in 1..4096,
    // the type grid at least w x h and at most 4096 a side. A refused load
    // logs why, leaves the prefab empty and returns false; szError (when
    // given) receives the reason.
    bool Load(const char* szLogic, int w, int h, const char* szVisible, const char* szTypes, int nTypeW,
              int nTypeH, std::string* pError = nullptr);

    // Moves the prefab: the vertical offset follows the height change and
    // the working heights are rebuilt.
    void SetPosition(const ZUB::Point& p);
    // Pastes into the realm's terrain (exact or as relief); pushes one
    // undo operation onto the queue (when given) and returns the changed
    // box, the empty box when nothing was pasted.
    ZUB::Box Apply(ZOK::Realm* pRealm, const ZUB::Point& p, bool bExact, IUndoQueue* pQueue);
    // Copies types from the prefab around the prefab point Q into the
    // terrain's cells within the radius of C, turned by the angle; no undo.
    void CopyType(ZOK::Realm* pRealm, const ZUB::Point& c, const ZUB::Point& q, int nRadius, float fAngle);
    bool ContainsPoint(const ZUB::Point& p, bool bExact) const;
    // Moves an object captured with the prefab centred at the origin into
    // the prefab's placement: angle (degrees), axis, scale, position are
    // updated in place.
    void ApplyTransform(const ZOK::Terrain* pTerrain, const ZUB::Point& origin, float& fAngle, ZUB::Point& axis,
                        float& fScale, ZUB::Point& pos) const;
    // The four corners of the turned, scaled outline (no height).
    void CalcRotatedRectCorners(ZUB::Point (&corners)[4]) const;

    bool IsEmpty() const { return m_bEmpty; }
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    int GetTypeWidth() const { return m_nTypeWidth; }
    int GetTypeHeight() const { return m_nTypeHeight; }
    int GetBaseHeight() const { return m_nBaseHeight; }
    int GetVerticalOffset() const { return m_nVerticalOffset; }
    int GetTransparentType() const { return m_nTransparentType; }
    const ZUB::Point& GetPosition() const { return m_Position; }
    float GetAngle() const { return m_fAngle; }
    void SetAngle(float fDegrees) { m_fAngle = fDegrees; }
    float GetScale() const { return m_fScale; }
    void SetScale(float fScale) { m_fScale = fScale; }
    const std::vector<uint16_t>& GetLogic() const { return m_Logic; }
    const std::vector<uint16_t>& GetVisible() const { return m_Visible; }
    const std::vector<uint16_t>& GetLoadedLogic() const { return m_LoadedLogic; }
    const std::vector<uint16_t>& GetLoadedVisible() const { return m_LoadedVisible; }
    const std::vector<uint8_t>& GetTypes() const { return m_Types; }
    std::vector<ObjectRecord>& GetObjectRecords() { return m_Records; }
    ZOK::ObjList& GetObjects() { return m_Objects; }

private:
    void RebuildWorking(const std::vector<uint16_t>& loaded, std::vector<uint16_t>& working) const;
    bool IsTransparentCell(int i, int j) const;
    ZUB::Box PasteExact(ZOK::Terrain& terrain, const ZUB::Point& p);
    ZUB::Box PasteRelief(ZOK::Terrain& terrain, const ZUB::Point& p);
    void PasteTypes(ZOK::Terrain& terrain, const ZUB::Point& p, bool bExact);

    int m_nWidth = 0, m_nHeight = 0;
    int m_nTypeWidth = 0, m_nTypeHeight = 0;
    int m_nBaseHeight = 0;
    bool m_bEmpty = true;
    int m_nTransparentType = 0;
    ZUB::Point m_Position {0, 0, ZUB::kNoZ};
    float m_fAngle = 0.0f;
    float m_fScale = 1.0f;
    int m_nVerticalOffset = 0;
    std::vector<uint16_t> m_Logic, m_Visible;
    std::vector<uint16_t> m_LoadedLogic, m_LoadedVisible;
    std::vector<uint8_t> m_Types;
    // Terrain copies taken before a paste, sized from the terrain then.
    std::vector<uint16_t> m_SnapLogic, m_SnapVisible, m_SnapWater;
    std::vector<uint8_t> m_SnapTypes;
    std::vector<ObjectRecord> m_Records;
    ZOK::ObjList m_Objects;
};

// The brush that draws the prefab selection on the terrain.
class SelectPrefabBrush : public IEditBrush, public ZUB::CRefCounted {
public:
    void Init(ZOK::Terrain* pTerrain) override;
    void Done() override { }
    void BeginDrag(const ZUB::Point& cursor) override;
    void Drag(const ZUB::Point& cursor) override { SetSelection(m_Start, cursor); }
    void EndDrag(const ZUB::Point&, ZUB::RCPtr<IEditOp>&) override { }

    // Raw box: the two points' extent clipped to the world; snapped box:
    // the raw box widened to multiples of 200.
    void SetSelection(const ZUB::Point& a, const ZUB::Point& b);
    const ZUB::Box& GetRawBox() const { return m_Raw; }
    const ZUB::Box& GetSnappedBox() const { return m_Snapped; }
    bool IsSelectionEmpty() const { return m_Raw.min == m_Raw.max; }

private:
    ZOK::Terrain* m_pTerrain = nullptr;
    ZUB::Box m_Raw, m_Snapped;
    ZUB::Point m_Start {0, 0, ZUB::kNoZ};
};

IEditBrush* CreateSelectPrefabBrush();

// The editor's current prefab (made with its first use) and its release
// when the editor goes.
Prefab* GetEditorPrefab(const Editor* pEditor);
void DestroyEditorPrefab(const Editor* pEditor);
// The current editor's prefab while it holds data, else null.
Prefab* ActivePrefab();
// The minimap's outline of the current editor's prefab: true and the four
// corners while it holds data.
bool GetPrefabOutline(ZUB::Point (&corners)[4]);
// Where the gizmos stand for the prefab: its position, on the ground when
// it has no height.
ZUB::Point PrefabGizmoPosition(const Prefab& prefab, const ZOK::Terrain* pTerrain);

// The prefab functions of the table "editor".
void RegisterPrefabLua(lua_State* L);

} // namespace EDIT
