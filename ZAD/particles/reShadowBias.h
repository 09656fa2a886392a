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
// integers), strings holding a number. The ss* triple applies while the
// map is a depth texture (modes 0 and 2), the ts* triple while it is the
// floating-point colour map (mode 1). In each, sb is the slope-scaled
// depth bias and db the constant depth bias the casters are drawn with; rb
// (a receiver's own bias) is read and kept, the effects compare with a
// fixed small bias. The shadow pass draws every object with set 0 and the
// terrain with set 1. "faces" picks the faces drawn into the
// map as a cull value: "front" 3, "back" 2, "all" 1 (case ignored), any
// other text 1; a set whose table has no "faces" string keeps its value.
//
// The table is read through the Lua C API (raw reads, no script text is
// built from the set names), so any string key works, including ones that
// are not identifiers.
//
// Threads: Load and LoadClassSets run where scripts may run (under the game
// lock); GetSet and ApplyCullMode on the render side after loading.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ZUB/core/crDebug.h"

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
};

class ShadowBias final : public IShadowBias {
public:
    void Load() override;
    void LoadClassSets() override;
    void ApplyCullMode(RenderState& rs) override;
    const ShadowBiasSet& GetSet(int nIndex) const override;
    int GetSetCount() const override { return int(m_Sets.size()); }
    // The same for a given shadow cull mode (tests and ApplyCullMode).
    void ApplyCullModeFor(int nShadowCullMode);

private:
    void InstallBuiltIn();
    // Index of the last set named so (case ignored), -1 when none.
    int FindSet(const char* szName) const;

    std::vector<ShadowBiasSet> m_Sets;
    std::vector<int32_t> m_ConfiguredCull;
};

// An empty ShadowBias (the built-in sets once loaded).
IShadowBias* CreateShadowBias();

// The engine's bias sets (null until the shadows start).
IShadowBias* GetShadowBias();
void SetShadowBias(IShadowBias* pBias);

} // namespace ZAD
