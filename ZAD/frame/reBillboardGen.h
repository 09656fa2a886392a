// The billboard atlas: pictures of distant objects, made by the renderer.
//
// Every class with cfHasBillboard gets a class slot in a 2048 x 2048 atlas
// of 64-pixel cells: a run of eight cells in one row, one per view
// direction (45 degrees apart), so a row holds four slots and the atlas
// 128. Slot n occupies row n / 4, cells (n mod 4) x 8 .. + 7 of it.
//
// CBillboardGenerator draws, for each class it is given, the first state
// without an animation into the eight cells of the next free slot: once
// for colour and once (normal pass) for the surface normals, with the
// effect "shaders/ZAD/genbb.fx". Its destructor saves the atlas as a
// 32-bit TGA (alpha 0 where nothing was drawn) and, in the colour pass,
// the index INI: section "BillboardMap", one key per class whose value is
// state x 65536 + slot.
//
// Both are written below the engine's write folder ("AppData/textures"),
// never into the game's data. CIndexIniter reads the index from there
// when a generated one exists, else the shipped "textures/billboards.ini",
// and the billboard objects load the atlas from the folder the index came
// from, so a generation shows after the next world change without copying
// files.
//
// Generation is a development tool: the script function
// "GenerateBillboards" raises a request that the next frame serves
// (GenerateBillboardsIfRequested) under the game lock.
//
// Threads: the device thread, holding the game lock.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Gfx/gfxDevice.h"
#include "ZAD/shaders/reShaderKey.h"
#include "ZOK/lua/luaClasses.h"
#include "ZUB/core/crIni.h"
#include "ZUB/core/crRefCounted.h"

struct lua_State;

namespace ZAD {

class IRenderObj;
class RenderQueue;
class Shader;

constexpr int kBillboardAtlasSize = 2048;
constexpr int kBillboardCellSize = 64;
constexpr int kBillboardViews = 8;
constexpr int kBillboardSlotsPerRow = kBillboardAtlasSize / (kBillboardCellSize * kBillboardViews);
constexpr int kBillboardSlots = kBillboardAtlasSize / kBillboardCellSize * kBillboardSlotsPerRow;

extern const char* const kBillboardEffect;          // "shaders/ZAD/genbb.fx"
extern const char* const kBillboardWriteFolder;     // "AppData/textures"
extern const char* const kBillboardAtlasName;       // "billboards.tga"
extern const char* const kBillboardNormalAtlasName; // "billboards.norm.tga"
extern const char* const kBillboardIndexName;       // "billboards.ini"
extern const char* const kBillboardIndexSection;    // "BillboardMap"
extern const char* const kBillboardDataFolder;      // "textures"

// The top-left pixel of view b of class slot n.
void GetBillboardCell(int nSlot, int nView, int& nX, int& nY);
inline int MakeBillboardIndex(int nState, int nSlot) { return nState * 65536 + nSlot; }

// Gives every operation of the object the shader in all passes (no
// instanced twin); an operation whose shader changed or that held resolved
// parameters has its parameters resolved again for pass 0 and moves the
// shader generation.
void SetOpsShader(IRenderObj* pObject, Shader* pShader);

class CBillboardGenerator : public ZOK::IClassEnum {
public:
    // Paths are engine paths; an empty index path writes no index.
    CBillboardGenerator(const char* szTexturePath, const char* szIndexPath, bool bNormalPass);
    // Finishes drawing, saves the atlas and the index, restores the device.
    ~CBillboardGenerator() override;
    CBillboardGenerator(const CBillboardGenerator&) = delete;
    CBillboardGenerator& operator=(const CBillboardGenerator&) = delete;

    void OnClass(const ZUB::InternedStr* pClass) override;

    int GetNextSlot() const { return m_nNextCell; }
    int GetTargetIndex() const { return m_nTarget; }
    ZUB::IIni* GetIndex() const { return m_pIndex.Get(); }

private:
    // Draws the state of the entity into the next slot; false (with its
    // message logged) when the class cannot be drawn.
    bool DrawClass(const char* szClass, int& nState);
    void SaveAtlas();
    // The generator's effect with the defines it shares with an operation's
    // own shader (the plain effect when they add none); loaded once.
    Shader* GetVariant(const Shader* pOwn);

    int m_nTarget = -1;
    int m_nPreviousTarget = 0;
    int m_nNextCell = 0;
    bool m_bNormalPass = false;
    bool m_bStreaming = true;
    std::string m_TexturePath;
    std::string m_IndexPath;
    gfx::Viewport m_SavedViewport;
    gfx::Mat4 m_SavedView;
    gfx::Mat4 m_SavedProjection;
    ZUB::RCPtr<Shader> m_pShader;
    std::vector<std::pair<ShaderDefines, ZUB::RCPtr<Shader>>> m_Variants;
    ZUB::RCPtr<ZUB::IIni> m_pIndex;
    RenderQueue* m_pQueue = nullptr;
};

// Sets each billboarded class's entity billboard index from the index.
class CIndexIniter : public ZOK::IClassEnum {
public:
    // Loads the generated index, else the shipped one.
    CIndexIniter();
    void OnClass(const ZUB::InternedStr* pClass) override;
    ZUB::IIni* GetIndex() const { return m_pIndex.Get(); }
    // The folder the index was read from ("" without one).
    const std::string& GetFolder() const { return m_Folder; }

private:
    ZUB::RCPtr<ZUB::IIni> m_pIndex;
    std::string m_Folder;
};

// Both passes over every class when requested (then the request is gone).
void RequestBillboardGeneration();
bool IsBillboardGenerationRequested();
void GenerateBillboardsIfRequested();
// "GenerateBillboards" in the "game" table.
void RegisterBillboardLua(lua_State* L);

} // namespace ZAD
