// The object placement brushes.
//
// PlaceSingleObjectBrush keeps one object (or a saved group) under the
// cursor as a preview: the cursor objects, carried in the editor's working
// list with gofEditorCursorObj and without surfaces. Holding the button
// turns them about the anchor; releasing drops them (snapping a single
// object to its neighbours unless Shift is held), selects them and makes
// the next preview. The objects come from the classes named in
// EditorState.ObjClassList, cycled with the wheel or the script functions,
// or, when the list reads ":<name>", from the group file
// "Data/Groups/<name>.lua", run with the global __pt set to the anchor. The
// name must be a plain file name: one holding '/', '\' or ".." is refused
// with a log line, so the text cannot reach files outside the folder.
//
// PlaceObjectsBrush scatters objects over a stroke: the candidates lie on
// a grid whose spacing is EditorState.BrushObjectsDensity (world units),
// each moved diagonally by a jitter drawn from a table seeded at the drag
// start, so painting a place twice in one drag finds the very same points
// and creates nothing twice. Matching objects under the stroke are hidden
// and either kept (standing on a candidate) or ended at the release. As
// the enrich-terrain brush it chooses the classes per terrain type from the
// scripts' table editor.EnrichTerrain ({<terrain type> = {<class> =
// weight}}), read through table access. Each step clears only the mask
// cells the previous step marked.
//
// Both brushes return one undoable operation per drag; objects they hid
// are recorded visible, so undo brings them back visible.
//
// Threads: under the game lock (the editor's mouse handler and scripts).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ZOK/editor/edBrushMask.h"
#include "ZOK/editor/edEditor.h"
#include "ZOK/lua/luaClasses.h"

namespace EDIT {

class PlaceSingleObjectBrush : public IEditBrush, public ZUB::CRefCounted {
public:
    ~PlaceSingleObjectBrush() override { Done(); }

    void Init(ZOK::Terrain* pTerrain) override;
    void Done() override;
    void BeginDrag(const ZUB::Point& cursor) override;
    void Drag(const ZUB::Point& cursor) override;
    void EndDrag(const ZUB::Point& cursor, ZUB::RCPtr<IEditOp>& out) override;
    bool OnWheel(int32_t nDelta) override;

    void OnClassListChanged();
    void NextClass();
    void PrevClass();
    void AddCursorObject(ZOK::GameObject* pObject);
    void RemoveCursorObjects();
    void CreateCursorObjects();
    // The preview, every frame: the cursor objects follow the point, or
    // while the button is held the rotation line and snap match are drawn.
    void MoveCursorObjects(const ZUB::Point& cursor);

    const ZOK::ClassList& GetClasses() const { return m_Classes; }
    int32_t GetClassIndex() const { return m_nClass; }
    const ZUB::Point& GetAnchor() const { return m_Anchor; }
    bool HasCursorObjects();

private:
    ZOK::ClassList m_Classes;
    int32_t m_nClass = 0;
    ZOK::ObjList* m_pWorking = nullptr;
    ZUB::Point m_Anchor {0, 0, ZUB::kNoZ};
    int32_t m_nStartAngle = 0;
    std::vector<ZUB::Point> m_SavedPos;
    std::vector<int32_t> m_SavedAngles;
    bool m_bRotating = false;
};

// One entry of the enrich table: the classes placed on a terrain type.
struct EnrichEntry {
    std::string m_Type;
    std::vector<std::pair<ZUB::InternedStr, int32_t>> m_Classes;
    int32_t m_nTotal = 0;
};

class PlaceObjectsBrush : public IEditBrush, public ZOK::IMapEnum, public ZUB::CRefCounted {
public:
    ~PlaceObjectsBrush() override { Done(); }

    void Init(ZOK::Terrain* pTerrain) override;
    void Done() override;
    void BeginDrag(const ZUB::Point& cursor) override;
    void Drag(const ZUB::Point& cursor) override;
    void EndDrag(const ZUB::Point& cursor, ZUB::RCPtr<IEditOp>& out) override;
    void UpdateDirty() override;
    int OnObject(ZOK::GameObject* pObject) override;

    void LoadEnrichTerrainTable();
    const std::vector<EnrichEntry>& GetEnrichTable() const { return m_Enrich; }
    void SetEnrich(bool b) { m_bEnrich = b; }
    bool IsEnrich() const { return m_bEnrich; }
    bool m_bRandomizeRotation = true;
    bool m_bRandomizeSize = true;

    // The drag's seed; the tick count unless a test fixes it (0: ticks).
    static void SetFixedSeed(uint32_t nSeed);
    // The grid candidate of cell (i, j) at the spacing, and the cell's
    // random word, from the jitter table of the seed.
    static ZUB::Point Candidate(uint32_t nSeed, int32_t nSpacing, int32_t i, int32_t j, uint32_t& nValue);
    static void FillJitterTable(uint32_t nSeed);
    // lo when lo = hi, else lo + v mod (hi - lo), unsigned.
    static int32_t Range(uint32_t v, int32_t lo, int32_t hi);

private:
    struct PointKey {
        int32_t x, y;
        bool operator<(const PointKey& o) const { return x != o.x ? x < o.x : y < o.y; }
    };
    static uint64_t Key(int32_t x, int32_t y) { return (uint64_t(uint32_t(x)) << 32) | uint32_t(y); }
    void ChooseEnrichClasses(uint8_t nType);
    void PlaceAt(const ZUB::Point& p, uint32_t v, bool bTilt);
    void RestoreHidden();

    BrushMask m_Mask;
    ZUB::Point m_Prev {ZUB::kNoZ, ZUB::kNoZ, ZUB::kNoZ};
    ZUB::Point m_Last {ZUB::kNoZ, ZUB::kNoZ, ZUB::kNoZ};
    ZUB::Box m_Dirty;
    int32_t m_nRadius = 0;
    int32_t m_nSpacing = 0;
    uint32_t m_nSeed = 0;
    ZOK::ClassList m_Classes;
    ZOK::ObjList m_Placed, m_Doomed, m_Found, m_Placeholders;
    std::map<PointKey, ZOK::Handle> m_PointMap;
    std::vector<EnrichEntry> m_Enrich;
    bool m_bEnrich = false;
    uint8_t m_nStartType = 0;
    // Lookups beside the lists: handles in the placed and doomed lists,
    // places of placed objects, objects this drag made invisible.
    std::unordered_set<int32_t> m_PlacedSet, m_DoomedSet, m_Hidden;
    std::unordered_set<uint64_t> m_PlacedAt;
};

// The editor's calls into the placement brushes (edEditor.cpp).
// Before the current brush changes: the cursor objects go.
void PlaceBrushesBeforeBrushChange(Editor& editor);
// After it changed: the enrich flag; the single-object preview.
void PlaceBrushesAfterBrushChange(Editor& editor);
// The class list changed (and no drag runs).
void PlaceBrushesClassListChanged(Editor& editor);
// Editing was switched off: the cursor objects go.
void PlaceBrushesEditingOff(Editor& editor);
// Every frame, and at a button press before the brush's drag begins.
void PlaceBrushesDrawPreview(Editor& editor);

// Registers the placement brushes' script functions into the table on top.
void RegisterPlaceBrushLua(lua_State* L);

} // namespace EDIT
