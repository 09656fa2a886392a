// The terrain-type table: what the small integers of a terrain's type map
// mean.
//
// One process-wide table, read once from the scripts' table
// TerrainTextures.terrains after the game scripts are loaded: record i holds
// type i's name, its texture files and a few rendering switches. Indices
// nobody defined keep a default record (empty name, tiles 4.0).
//
// Beside the records:
// - the display remap: the record shown for each type (identity after
//   loading); scripts may show another type's textures for a type;
// - a changed flag per type that the terrain renderer takes to know which
//   textures to reload (all set after loading and after a reset);
// - the transition table: the terrain drawn between two types, from the
//   scripts' TransitionTerrains ("A:B" = "C");
// - named surface remaps (type -> type) applied when object surfaces paint
//   terrain types, one of which may be selected.
//
// A type byte at or past the table's count reads record 0 (type maps come
// from files and may name types the scripts no longer define).
//
// Threads: loading runs on the main thread before the game threads; the
// remap and changed flags are single words that the scripts (under the game
// lock) write and the renderer reads; the surface remaps belong to the game
// thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace ZOK {

struct TerrainTexture {
    std::string m_Name;
    std::string m_Diffuse;
    std::string m_Normal;
    std::string m_Specular;
    std::string m_Envmap;
    // "UI/editor/" + the diffuse name: the editor's brush preview.
    std::string m_Icon;
    float m_fTiles = 4.0f;
    int32_t m_nAngle = 0;
    uint8_t m_bVertical = 0;
    uint8_t m_bSelfIllum = 0;
    uint8_t m_bPreDrawnTerrain = 0;
    uint8_t m_bNoAO = 0;
};

// Builds the table from TerrainTextures.terrains and TransitionTerrains
// (evaluated under the game lock); with [System] FastStartup NoTerrainTypes
// the table ends after its first named record.
void LoadTerrainTextures();
// Empties the table and the surface remaps (shutdown and tests).
void ClearTerrainTextures();

// The first type whose shown record has exactly that name; 0 when none has.
// With an entity name given, a miss is logged on the "TerrainTextures"
// channel: "Invalid terrain name \"%s\" in entity \"%s\"".
int GetTerrainTypeIndex(const char* szName, const char* szEntity = nullptr);
int GetTerrainTypeCount();
// The record shown for the type (through the display remap); record 0 for a
// type at or past the count; a default record when the table is empty.
const TerrainTexture& GetTerrainTexture(int nType);

// Display remap back to identity, every type marked changed.
void ResetTerrainRemap();
// Shows record nRecord for type nType and marks the type changed; nothing
// unless both are within 0..count - 1.
void RemapTerrain(int nType, int nRecord);
// The type's changed flag, cleared by reading; false outside the table.
bool TakeTerrainChanged(int nType);
// The transition terrain between the shown records of two types; false for
// equal types or where none is defined.
bool GetTransitionTerrain(int nTypeA, int nTypeB, int& nOut);

// Selects the named surface remap, or none when no remap has that name.
void SetSurfacesTerrainRemap(const char* szName);
// Creates the named remap when needed and replaces its contents.
void AddSurfacesTerrainRemap(const std::map<uint8_t, uint8_t>& remap, const char* szName);
// The type through the selected surface remap; unchanged when none is
// selected or the type is not listed.
uint8_t RemapSurfaceTerrainType(uint8_t nType);

} // namespace ZOK
