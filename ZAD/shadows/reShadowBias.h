// Shadow bias: named sets of bias values the scripts define in the global
// table ShadowBias, and the mapping of every object class's entity to one
// of them.
//
//   ShadowBias = {
//       default = { sssb = 0, ssdb = 0, ssrb = 0, faces = "back" },
//       terrain = { sssb = "0.75", ssrb = "0.01", faces = "front" },
//       tree    = { ssdb = "0.0005", faces = "all" },
//   }
//   class property ShadowBias = "tree"
//
// Set 0 is always the default set and set 1 the terrain set: Load moves the
// entries named "default" and "terrain" (case ignored) there, and installs
// the two built-in sets when the table is missing or lacks either. Each
// entity record carries the index of its set (0 until a class names one).
//
// Values are numbers or, for fractions (the scripts' numbers are
// integers), strings holding a number. The ss* triple applies to one-sided
// faces, the ts* triple to two-sided ones (materials with TwoSided). In
// each, sb is the slope-scaled depth bias and db the constant depth bias a
// caster is drawn into the map with, and rb the receiver's bias: a point
// counts as shadowed where the map holds a depth below its own light depth
// minus rb (all in the map's depth units, 0 at the near cap, 1 at the far
// end). Every object casts and receives with the set of its entity (set 0
// without one); the terrain casts with set 1's sssb and ssdb and receives
// with its ssrb (the render state's "ShadowBias"). "faces" picks the faces
// drawn into the map as a cull value: "front" 3, "back" 2, "all" 1 (case
// ignored), any other text 1; a set whose table has no "faces" string
// keeps its value.
//
// Reloading after start-up: the engine loads the sets once the game has
// loaded; the script function game.ReloadShadowBias() loads them again
// (names, class assignments and values), and with zad.EnableShadowTweak
// the values are read again every built frame, so that a script editing
// the table sees the change at once.
//
// The table is read through the Lua C API (raw reads, no script text is
// built from the set names), so any string key works, including ones that
// are not identifiers.
//
// Threads: Load and LoadClassSets run where scripts may run (under the game
// lock); they build the new sets aside and swap them in under the sets'
// own lock, which GetValues and ApplyCullMode take on the render side.
// GetSet hands out a reference and is for callers on the loading thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "ZUB/core/crDebug.h"

struct lua_State;

namespace ZAD {

class RenderState;

extern ZUB::DebugCategory g_dcShadowBias;

struct ShadowBiasSet {
    std::string m_Name;
    float m_fSSSB = 0.0f;
    float m_fSSDB = 0.0f;
    float m_fSSRB = 0.0f;
    float m_fTSSB = 0.0f;
    float m_fTSDB = 0.0f;
    float m_fTSRB = 0.0f;
    // A cull value: 1 none, 2 clockwise, 3 counter-clockwise.
    int32_t m_nCullMode = 1;
};

// What one draw takes of a set, for one-sided or two-sided faces.
struct ShadowBiasValues {
    float m_fSlope = 0.0f;    // sssb or tssb
    float m_fDepth = 0.0f;    // ssdb or tsdb
    float m_fReceiver = 0.0f; // ssrb or tsrb
    int32_t m_nCullMode = 1;
};

class IShadowBias {
public:
    virtual ~IShadowBias() = default;
    // Reads the set names of the table and assigns the sets to classes.
    virtual void Load() = 0;
    // Reads the values of every set from the table.
    virtual void LoadClassSets() = 0;
    // The sets' cull modes for the render state's shadow cull mode (2 and 3
    // exchanged when the shadow matrix mirrors, cull mode 3).
    virtual void ApplyCullMode(RenderState& rs) = 0;
    // The set of that index; set 0 for an index out of range.
    virtual const ShadowBiasSet& GetSet(int nIndex) const = 0;
    virtual int GetSetCount() const = 0;
    // A copy of the values of set nIndex (set 0 out of range) for
    // one-sided or two-sided faces, taken under the sets' lock.
    virtual ShadowBiasValues GetValues(int nIndex, bool bTwoSided) const = 0;
};

class ShadowBias final : public IShadowBias {
public:
    void Load() override;
    void LoadClassSets() override;
    void ApplyCullMode(RenderState& rs) override;
    const ShadowBiasSet& GetSet(int nIndex) const override;
    int GetSetCount() const override;
    ShadowBiasValues GetValues(int nIndex, bool bTwoSided) const override;
    // The same for a given shadow cull mode (tests and ApplyCullMode).
    void ApplyCullModeFor(int nShadowCullMode);
    // Replaces the sets (their configured cull modes taken from them); set
    // 0 and 1 are taken as they come. Load and LoadClassSets end here.
    void Install(std::vector<ShadowBiasSet> sets);

private:
    void Install(std::vector<ShadowBiasSet> sets, std::vector<int32_t> cull);

    mutable std::mutex m_Lock;
    std::vector<ShadowBiasSet> m_Sets;
    std::vector<int32_t> m_ConfiguredCull;
};

// Registers game.ReloadShadowBias.
void RegisterShadowBiasLua(lua_State* L);

// An empty ShadowBias (the built-in sets once loaded).
IShadowBias* CreateShadowBias();

// The engine's bias sets (null until the shadows start).
IShadowBias* GetShadowBias();
void SetShadowBias(IShadowBias* pBias);

} // namespace ZAD
