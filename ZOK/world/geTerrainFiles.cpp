// The terrain's files and its saved-game section; see geTerrain.h.
//
// Height, water and type files are raw little-endian arrays, or the same
// bytes inside an "LZIS" page-compressed block (told by the first four
// bytes). Only the water file is resampled when its size differs (a
// maximum filter, so no water is lost at a coarser source); any other
// layer whose file has the wrong size is zero-filled and the mismatch is
// logged. Bit-grid files are persist streams holding one 'trgr' object.
//
// "mapdata.lua" comes from a data folder, so it is not run in the game's
// script state: it runs in a state of its own that has no library at all
// (its only global is an empty table "game"), under an instruction limit
// and a small heap, and the fields of game.mapdata are read back as data.
#include "ZOK/world/geTerrain.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "ZOK/app/appConfig.h"
#include "ZOK/world/geSaveGame.h"
#include "ZOK/world/geTerrainTextures.h"
#include "ZUB/core/crBitGrid.h"
#include "ZUB/core/crPersistStream.h"
#include "ZUB/core/crString.h"
#include "ZUB/fs/fsBlockStream.h"
#include "ZUB/fs/fsLzis.h"
#include "ZUB/fs/fsUtil.h"
#include "Platform/ptSystem.h"
#include "extern/lua/lua.hpp"

static_assert(std::endian::native == std::endian::little, "terrain arrays are stored as little-endian bytes");

namespace ZOK {

namespace {

ZUB::DebugCategory g_dcTerrainFiles(5, "TerrainFiles");

// A resampled source larger than this is refused (the largest water grid
// has about 10^6 samples).
constexpr uint32_t kMaxResampleBytes = 64u << 20;
// mapdata.lua runs at most this many virtual-machine instructions and
// allocates at most this many bytes.
constexpr int kMapDataInstructionLimit = 1000000;
constexpr size_t kMapDataHeapLimit = 1u << 20;

// The file's bytes as stored, or decoded when it is an "LZIS" block.
ZUB::ErrorCategory OpenDecoded(ZUB::RCPtr<ZUB::IBlock>& pOut, const char* szPath)
{
    ZUB::RCPtr<ZUB::IBlock> pFile;
    if (ZUB::ErrorCategory err = ZUB::FS::Open(pFile, szPath, ZUB::FS::ofRead | ZUB::FS::ofShareRead))
        return err;
    uint8_t sig[4] = {};
    if (pFile->GetSize() >= 4 && !pFile->Read(0, sig, 4) &&
        (sig[0] | sig[1] << 8 | sig[2] << 16 | uint32_t(sig[3]) << 24) == ZUB::CLZISBlock::kSignature)
        return ZUB::OpenLZISBlock(pOut, pFile);
    pOut = pFile;
    return nullptr;
}

ZUB::ErrorCategory ReadWhole(const char* szPath, std::vector<uint8_t>& out, uint32_t nMax)
{
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    if (ZUB::ErrorCategory err = OpenDecoded(pBlock, szPath))
        return err;
    const uint32_t nSize = pBlock->GetSize();
    if (nSize > nMax)
        return ZUB::SetError(ZUB::g_szInvalidFormat, "%s: %u bytes, more than %u", szPath, nSize, nMax);
    out.resize(nSize);
    return nSize ? pBlock->Read(0, out.data(), nSize) : nullptr;
}

// The bytes page-compressed (bCompress) or plainly into szTemp, flushed to
// the disk and closed.
ZUB::ErrorCategory WriteTemporary(const char* szTemp, const void* pData, uint32_t nSize, bool bCompress)
{
    ZUB::RCPtr<ZUB::IBlock> pFile;
    if (ZUB::ErrorCategory err = ZUB::FS::Open(
            pFile, szTemp, ZUB::FS::ofRead | ZUB::FS::ofWrite | ZUB::FS::ofCreate | ZUB::FS::ofTruncate | ZUB::FS::ofRaw))
        return err;
    ZUB::RCPtr<ZUB::IBlock> pTarget = pFile;
    if (bCompress)
        if (ZUB::ErrorCategory err = ZUB::CreateLZISBlock(pTarget, pFile))
            return err;
    if (ZUB::ErrorCategory err = pTarget->SetSize(nSize))
        return err;
    if (nSize)
        if (ZUB::ErrorCategory err = pTarget->Write(0, pData, nSize))
            return err;
    if (ZUB::ErrorCategory err = pTarget->Flush())
        return err;
    return pFile->Flush();
}

// Reads the written file back as it was written (decoded or plain) and
// compares it with the bytes.
ZUB::ErrorCategory CheckReadsBack(const char* szTemp, const void* pData, uint32_t nSize, bool bCompress)
{
    ZUB::RCPtr<ZUB::IBlock> pFile, pBlock;
    if (ZUB::ErrorCategory err = ZUB::FS::Open(pFile, szTemp, ZUB::FS::ofRead | ZUB::FS::ofRaw))
        return err;
    pBlock = pFile;
    if (bCompress)
        if (ZUB::ErrorCategory err = ZUB::OpenLZISBlock(pBlock, pFile))
            return err;
    std::vector<uint8_t> back(pBlock->GetSize());
    if (back.size() == nSize && nSize)
        if (ZUB::ErrorCategory err = pBlock->Read(0, back.data(), nSize))
            return err;
    if (back.size() != nSize || (nSize && std::memcmp(back.data(), pData, nSize) != 0))
        return ZUB::SetError(ZUB::g_szInvalidFormat, "%s does not read back as written", szTemp);
    return nullptr;
}

// The map files a save may write beside the world's other files: the
// layers and the objects file (geMapObjects.h).
constexpr const char* kMapFileEndings[] = {".terrain", ".type", ".water", "/objects.lua"};

// True when the path names a file right inside a realm folder of a world,
// "missions/<world>/<realm>/<file>": the only folders among the game's
// whose map layers a save may write.
bool InRealmFolder(std::string_view path)
{
    constexpr std::string_view kWorlds = "missions/";
    if (path.size() <= kWorlds.size() || ZUB::StrNICmp(path.data(), kWorlds.data(), kWorlds.size()) != 0)
        return false;
    path.remove_prefix(kWorlds.size());
    for (int nFolder = 0; nFolder < 2; ++nFolder) {
        const size_t nSlash = path.find('/');
        const std::string_view name = path.substr(0, nSlash);
        if (nSlash == std::string_view::npos || name.empty() || name == "." || name == "..")
            return false;
        path.remove_prefix(nSlash + 1);
    }
    return !path.empty() && path.find('/') == std::string_view::npos && path.find('\\') == std::string_view::npos;
}

// True, with the native path the file has or would have, when the path names
// a map layer file in a realm folder that lies loose on disk (not inside a
// pack).
bool LooseMapFile(const char* szPath, std::string& native)
{
    const std::string_view path(szPath);
    if (std::none_of(std::begin(kMapFileEndings), std::end(kMapFileEndings),
                     [&](const char* szEnding) { return path.ends_with(szEnding); }))
        return false;
    if (!InRealmFolder(path))
        return false;
    if (!ZUB::FS::GetMetadataString(szPath, ZUB::FS::KeyOSPath(), native) && !native.empty())
        return true;
    const size_t nSlash = path.find_last_of('/');
    if (nSlash == std::string_view::npos)
        return false;
    const std::string folder(path.substr(0, nSlash));
    if (ZUB::FS::GetMetadataString(folder.c_str(), ZUB::FS::KeyOSPath(), native) || native.empty())
        return false;
    if (native.back() != '/')
        native += '/';
    native.append(path.substr(nSlash + 1));
    return true;
}

// Writes the file whole or not at all: the bytes go to "<path>.tmp", are
// flushed, read back and compared, and only then does the temporary file
// replace the file of the path (a rename, made durable). Any failure leaves
// the old file as it was and removes the temporary one; a temporary file
// left by a writer that was killed is overwritten by the next write.
ZUB::ErrorCategory WriteWhole(const char* szPath, const void* pData, uint32_t nSize, bool bCompress)
{
    std::string temp = std::string(szPath) + ".tmp";
    ZUB::ErrorCategory err = WriteTemporary(temp.c_str(), pData, nSize, bCompress);
    if (err) {
        // The game's folders are an overlay that makes no files; a map file
        // of a world that lies loose on disk is written in its own folder
        // through the native mount.
        std::string native;
        if (LooseMapFile(szPath, native)) {
            ZUB::FS::Delete(temp.c_str());
            temp = "write/" + native + ".tmp";
            err = WriteTemporary(temp.c_str(), pData, nSize, bCompress);
        }
    }
    if (!err)
        err = CheckReadsBack(temp.c_str(), pData, nSize, bCompress);
    std::string tempPath;
    if (!err)
        err = ZUB::FS::GetMetadataString(temp.c_str(), ZUB::FS::KeyOSPath(), tempPath);
    // The file of the path lies beside its temporary file, also when there
    // is none yet.
    if (!err && (tempPath.size() <= 4 || tempPath.compare(tempPath.size() - 4, 4, ".tmp") != 0))
        err = ZUB::SetError(ZUB::g_szFileSystemError, "%s is not a file of this machine", szPath);
    if (!err) {
        const std::string targetPath = tempPath.substr(0, tempPath.size() - 4);
        if (!Platform::ReplaceFileDurably(tempPath.c_str(), targetPath.c_str()))
            err = ZUB::SetError(ZUB::g_szFileSystemError, "cannot replace %s: %s", szPath,
                                Platform::ErrorText(errno).c_str());
    }
    if (err) {
        // The error text is the write's, not the clean-up's.
        const std::string text = ZUB::GetLastErrorText() ? ZUB::GetLastErrorText() : "";
        ZUB::FS::Delete(temp.c_str());
        ZUB::SetError(err, "%s", text.c_str());
    }
    return err;
}

void LogWriteFailure(const char* szPath)
{
    const char* szDetail = ZUB::GetLastErrorText();
    ZUB_LOG_ERROR(g_dcTerrainFiles, "cannot write %s: %s", szPath, szDetail ? szDetail : "");
}

void* MapDataAlloc(void* ud, void* p, size_t nOld, size_t nNew)
{
    size_t& nUsed = *static_cast<size_t*>(ud);
    if (nNew == 0) {
        std::free(p);
        nUsed -= p ? nOld : 0;
        return nullptr;
    }
    const size_t nOldHeld = p ? nOld : 0;
    if (nNew > nOldHeld && nUsed - nOldHeld + nNew > kMapDataHeapLimit)
        return nullptr;
    void* pNew = std::realloc(p, nNew);
    if (pNew)
        nUsed = nUsed - nOldHeld + nNew;
    return pNew;
}

void MapDataHook(lua_State* L, lua_Debug*) { luaL_error(L, "mapdata.lua runs too long"); }

} // namespace

ZUB::ErrorCategory WriteMapFileWhole(const char* szPath, const void* pData, uint32_t nSize)
{
    return WriteWhole(szPath, pData, nSize, false);
}

// --- mapdata.lua --------------------------------------------------------------

Terrain::MapData Terrain::ReadMapData(const char* szPath)
{
    MapData data;
    std::string text;
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    if (!szPath || !ZUB::FS::Exists(szPath) || !ZUB::FS::ReadFileToString(szPath, text))
        return data;
    size_t nUsed = 0;
    lua_State* L = lua_newstate(MapDataAlloc, &nUsed);
    if (!L)
        return data;
    lua_newtable(L);
    lua_setglobal(L, "game");
    lua_sethook(L, MapDataHook, LUA_MASKCOUNT, kMapDataInstructionLimit);
    if (luaL_loadbuffer(L, text.data(), text.size(), "mapdata.lua") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
        const char* szError = lua_tostring(L, -1);
        ZUB_LOG_INFO(g_dcTerrainFiles, "%s does not run: %s", szPath, szError ? szError : "");
        lua_close(L);
        return data;
    }
    lua_sethook(L, nullptr, 0, 0);
    data.m_bXORed = true;
    lua_getglobal(L, "game");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "mapdata");
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, "Width");
            lua_getfield(L, -2, "Height");
            lua_getfield(L, -3, "XORed");
            lua_getfield(L, -4, "BaseLayer");
            // A missing value counts as 0, so a file that gives only one
            // of the two keeps 513 x 513.
            const int nWidth = lua_isnumber(L, -4) ? static_cast<int>(lua_tointeger(L, -4)) : 0;
            const int nHeight = lua_isnumber(L, -3) ? static_cast<int>(lua_tointeger(L, -3)) : 0;
            if (nWidth > 0 && nHeight > 0) {
                data.m_nWidth = nWidth;
                data.m_nHeight = nHeight;
            }
            if (lua_isnumber(L, -2))
                data.m_bXORed = lua_tointeger(L, -2) != 0;
            else if (lua_isboolean(L, -2))
                data.m_bXORed = lua_toboolean(L, -2) != 0;
            if (lua_type(L, -1) == LUA_TSTRING)
                data.m_BaseLayer = lua_tostring(L, -1);
        }
    }
    lua_close(L);
    return data;
}

int Terrain::FindBaseLayer(const std::string& name)
{
    if (name.empty())
        return 0;
    int nFound = 0;
    const int nCount = GetTerrainTypeCount();
    for (int i = 0; i < nCount; ++i)
        if (strcasecmp(GetTerrainTexture(i).m_Name.c_str(), name.c_str()) == 0)
            nFound = i;
    return nFound;
}

// --- Layers -------------------------------------------------------------------

bool Terrain::LoadHeightFile(const char* szPath, uint16_t* pDest, int nW, int nH, bool bResample)
{
    const uint32_t nExpected = static_cast<uint32_t>(nW) * static_cast<uint32_t>(nH) * 2;
    if (!szPath || !*szPath)
        return false;
    // A refused file leaves the layer empty, with a line naming the file.
    auto refuse = [&](const char* szReason) {
        ZUB_LOG_INFO(g_dcTerrainFiles, "%s is refused: %s: the layer is left empty", szPath, szReason);
        std::fill_n(pDest, nExpected / 2, 0);
        return false;
    };
    auto lastError = [] {
        const char* sz = ZUB::GetLastErrorText();
        return std::string(sz && *sz ? sz : "unreadable");
    };
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    if (ZUB::ErrorCategory err = OpenDecoded(pBlock, szPath)) {
        // A layer the realm names but does not have stays empty quietly.
        if (err == ZUB::g_szPathNotFound)
            return false;
        return refuse(lastError().c_str());
    }
    const uint32_t nSize = pBlock->GetSize();
    if (nSize == nExpected) {
        if (!pBlock->Read(0, pDest, nSize))
            return true;
        // A file that cannot be read whole leaves no half-read layer.
        return refuse(lastError().c_str());
    }
    // A coarser (or somewhat finer) water grid is resampled. The bytes read
    // for it are bounded by the layer's own size, whatever the file claims.
    const uint64_t nResampleLimit = std::min<uint64_t>(kMaxResampleBytes, uint64_t(nExpected) * 4);
    if (bResample && nSize >= 2 && nSize <= nResampleLimit) {
        std::vector<uint16_t> source(nSize / 2);
        if (pBlock->Read(0, source.data(), nSize / 2 * 2))
            return refuse(lastError().c_str());
        if (ResampleMax(source, pDest, nW, nH)) {
            m_bResampled = true;
            return true;
        }
        char szReason[128];
        snprintf(szReason, sizeof szReason, "its %u bytes are no grid of the map's shape", nSize);
        return refuse(szReason);
    }
    char szReason[128];
    snprintf(szReason, sizeof szReason, "it holds %u bytes where %u belong", nSize, nExpected);
    return refuse(szReason);
}

bool Terrain::ResampleMax(const std::vector<uint16_t>& source, uint16_t* pDest, int nW, int nH)
{
    const double n = static_cast<double>(source.size());
    const double x = nH > 1 ? static_cast<double>(nW - 1) / (nH - 1) : 1.0;
    const int64_t sw = static_cast<int64_t>(std::floor((std::sqrt(4 * x * n + (x - 1) * (x - 1)) + (2 - x)) / 2));
    if (sw < 1 || nW < 2 || nH < 2)
        return false;
    const int64_t sh = static_cast<int64_t>(source.size()) / sw;
    // The samples must form the grid whole: bytes of another kind seldom do.
    if (sh < 1 || sw * sh != static_cast<int64_t>(source.size()))
        return false;
    for (int64_t j = 0; j < nH; ++j) {
        const int64_t r0 = std::max<int64_t>(0, (j - 1) * (sh - 1) / (nH - 1));
        const int64_t r1 = std::min<int64_t>(sh - 1, (j + 1) * (sh - 1) / (nH - 1));
        for (int64_t i = 0; i < nW; ++i) {
            const int64_t c0 = std::max<int64_t>(0, (i - 1) * (sw - 1) / (nW - 1));
            const int64_t c1 = std::min<int64_t>(sw - 1, (i + 1) * (sw - 1) / (nW - 1));
            uint16_t nMax = 0;
            for (int64_t r = r0; r <= r1; ++r)
                for (int64_t c = c0; c <= c1; ++c)
                    nMax = std::max(nMax, source[static_cast<size_t>(r * sw + c)]);
            pDest[j * nW + i] = nMax;
        }
    }
    return true;
}

void Terrain::LoadHeightMap(const char* szPath, bool bXOR, bool bVisibleLayer)
{
    if (bXOR) {
        std::vector<uint16_t> file(static_cast<size_t>(m_Width) * m_Height);
        if (LoadHeightFile(szPath, file.data(), m_Width, m_Height, false))
            for (size_t i = 0; i < file.size(); ++i)
                m_Heights[i] = m_BaseHeights[i] ^ file[i];
        else
            std::fill(m_Heights.begin(), m_Heights.end(), 0);
    } else {
        LoadHeightFile(szPath, bVisibleLayer ? m_Heights.data() : m_BaseHeights.data(), m_Width, m_Height, false);
    }
    UnionHeightDirty(GetBounds());
}

bool Terrain::SaveHeightMap(const char* szPath, bool bXOR) const
{
    std::vector<uint16_t> out(m_BaseHeights);
    if (bXOR)
        for (size_t i = 0; i < out.size(); ++i)
            out[i] ^= m_Heights[i];
    if (WriteWhole(szPath, out.data(), static_cast<uint32_t>(out.size() * 2), true)) {
        LogWriteFailure(szPath);
        return false;
    }
    return true;
}

bool Terrain::SaveHeightMapRaw(const char* szPath, bool bVisibleLayer) const
{
    const std::vector<uint16_t>& layer = bVisibleLayer ? m_Heights : m_BaseHeights;
    if (WriteWhole(szPath, layer.data(), static_cast<uint32_t>(layer.size() * 2), false)) {
        LogWriteFailure(szPath);
        return false;
    }
    return true;
}

void Terrain::LoadWaterMap(const char* szPath)
{
    if (!szPath || !*szPath)
        std::fill(m_WaterHeights.begin(), m_WaterHeights.end(), 0);
    else
        LoadHeightFile(szPath, m_WaterHeights.data(), m_WaterWidth, m_WaterHeight, true);
    UnionHeightDirty(GetBounds());
}

bool Terrain::SaveWaterMap(const char* szPath) const
{
    if (WriteWhole(szPath, m_WaterHeights.data(), static_cast<uint32_t>(m_WaterHeights.size() * 2), true)) {
        LogWriteFailure(szPath);
        return false;
    }
    return true;
}

void Terrain::LoadTypeMap(const char* szPath)
{
    if (IsSwitchOn(GetConfigString("System", "NoTerrainTypes"))) {
        std::fill(m_LoadedTypes.begin(), m_LoadedTypes.end(), 0);
    } else {
        std::vector<uint8_t> bytes;
        const uint32_t nExpected = static_cast<uint32_t>(m_LoadedTypes.size());
        if (ZUB::ErrorCategory err = ReadWhole(szPath ? szPath : "", bytes, kMaxResampleBytes)) {
            ZUB_LOG_ERROR(g_dcTerrainFiles, "cannot read the type map %s: %s", szPath ? szPath : "", err);
            std::fill(m_LoadedTypes.begin(), m_LoadedTypes.end(), 0);
        } else if (bytes.size() != nExpected) {
            ZUB_LOG_ERROR(g_dcTerrainFiles, "%s holds %zu bytes where %u belong: the types are left 0", szPath,
                          bytes.size(), nExpected);
            std::fill(m_LoadedTypes.begin(), m_LoadedTypes.end(), 0);
        } else {
            m_LoadedTypes.assign(bytes.begin(), bytes.end());
        }
    }
    m_Types = m_LoadedTypes;
    UnionTypeDirty(GetBounds());
}

bool Terrain::SaveTypeMap(const char* szPath) const
{
    if (WriteWhole(szPath, m_LoadedTypes.data(), static_cast<uint32_t>(m_LoadedTypes.size()), true)) {
        LogWriteFailure(szPath);
        return false;
    }
    return true;
}

ZUB::ErrorCategory Terrain::LoadBitGrid(int nGrid, const char* szPath)
{
    if (nGrid < 0 || nGrid >= kPassGridCount)
        return ZUB::SetError(ZUB::g_szInvalidFormat, "no passability grid %d", nGrid);
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    if (ZUB::ErrorCategory err = OpenDecoded(pBlock, szPath))
        return err;
    // A file holds one grid record, which nests no other: a file that starts
    // with any other record is refused before the stream makes anything.
    uint8_t aTag[4] = {};
    if (pBlock->GetSize() < sizeof aTag || pBlock->Read(0, aTag, sizeof aTag) ||
        (aTag[0] | aTag[1] << 8 | aTag[2] << 16 | uint32_t(aTag[3]) << 24) != ZUB::HierarchicalBitGrid::kTag)
        return ZUB::SetError(ZUB::g_szInvalidFormat, "%s holds no bit grid", szPath);
    ZUB::IPersistent* pObject = nullptr;
    ZUB::ErrorCategory err = nullptr;
    {
        ZUB::RCPtr<ZUB::IPersistStream> pStream;
        err = ZUB::CreatePersistStream(ZUB::kPersistRead, pBlock, pStream);
        if (!err)
            err = pStream->PersistPointer(pObject);
        // A record that failed half read is not handed out: the reader's
        // list holds it (and only it).
        if (err) {
            if (auto* pReader = dynamic_cast<ZUB::CStreamPSRead*>(pStream.Get()))
                for (ZUB::IPersistent* p : pReader->GetPlainObjects())
                    delete p;
            return err;
        }
    }
    auto* pGrid = dynamic_cast<ZUB::HierarchicalBitGrid*>(pObject);
    if (!pGrid)
        err = ZUB::SetError(ZUB::g_szInvalidFormat, "%s holds no bit grid", szPath);
    if (!err && !FitsPassGrid(pGrid))
        err = ZUB::SetError(ZUB::g_szInvalidFormat, "%s: a grid of %u x %u cells where %d x %d belong", szPath,
                            pGrid->GetColumnCount(), pGrid->GetRowCount(), m_PassWidth, m_PassHeight);
    if (err) {
        // The file's one record; nothing else points at it.
        delete pObject;
        return err;
    }
    SetPassGrid(nGrid, pGrid);
    UnionPassDirty(GetBounds());
    return nullptr;
}

bool Terrain::FitsPassGrid(const ZUB::HierarchicalBitGrid* pGrid) const
{
    return pGrid && pGrid->GetColumnCount() == static_cast<uint32_t>(m_PassWidth) &&
           pGrid->GetRowCount() == static_cast<uint32_t>(m_PassHeight);
}

ZUB::ErrorCategory Terrain::SaveBitGrid(int nGrid, const char* szPath) const
{
    if (nGrid < 0 || nGrid >= kPassGridCount || !m_PassGrids[nGrid])
        return ZUB::SetError(ZUB::g_szInvalidFormat, "no passability grid %d", nGrid);
    ZUB::RCPtr<ZUB::IBlock> pFile;
    if (ZUB::ErrorCategory err =
            ZUB::FS::Open(pFile, szPath, ZUB::FS::ofRead | ZUB::FS::ofWrite | ZUB::FS::ofCreate | ZUB::FS::ofTruncate | ZUB::FS::ofRaw))
        return err;
    ZUB::RCPtr<ZUB::IPersistStream> pStream;
    if (ZUB::ErrorCategory err = ZUB::CreatePersistStream(ZUB::kPersistWrite, pFile, pStream))
        return err;
    ZUB::IPersistent* pObject = m_PassGrids[nGrid];
    if (ZUB::ErrorCategory err = pStream->PersistPointer(pObject))
        return err;
    pStream = nullptr;
    return pFile->Flush();
}

ZUB::ErrorCategory Terrain::LoadSailableGrid(const char* szPath)
{
    const std::string path = std::string(szPath) + ".deepwatr";
    ZUB::ErrorCategory err = LoadBitGrid(3, path.c_str());
    if (err)
        ZUB_LOG_INFO(g_dcTerrainFiles, "cannot load the sailable grid %s: %s", path.c_str(), err);
    return err;
}

ZUB::ErrorCategory Terrain::SaveSailableGrid(const char* szPath) const
{
    const std::string path = std::string(szPath) + ".deepwatr";
    ZUB::ErrorCategory err = SaveBitGrid(3, path.c_str());
    if (err)
        LogWriteFailure(path.c_str());
    return err;
}

ZUB::ErrorCategory Terrain::ImportHeightMap(const char* szPath, int nMinimum, int nMaximum)
{
    const uint32_t nSamples = static_cast<uint32_t>(m_CellsX) * static_cast<uint32_t>(m_CellsY);
    std::vector<uint8_t> bytes;
    if (ZUB::ErrorCategory err = ReadWhole(szPath, bytes, nSamples * 2 + 1))
        return err;
    const bool b8 = bytes.size() == nSamples;
    if (!b8 && bytes.size() != static_cast<size_t>(nSamples) * 2)
        return ZUB::SetError(ZUB::g_szInvalidFormat, "no other information available");
    // The range comes from a script: any two integers. The difference is
    // taken in 64 bits and a height outside 0..65535 is clamped.
    const float fRange = static_cast<float>(static_cast<int64_t>(nMaximum) - nMinimum);
    auto sample = [&](uint32_t i) -> uint16_t {
        const float v = b8 ? static_cast<float>(bytes[i])
                           : static_cast<float>(bytes[2 * i] | (static_cast<uint32_t>(bytes[2 * i + 1]) << 8));
        const float fScaled = v * fRange / (b8 ? 255.0f : 65535.0f);
        const double fHeight = static_cast<double>(nMinimum) + std::trunc(static_cast<double>(fScaled));
        return static_cast<uint16_t>(std::clamp(fHeight, 0.0, 65535.0));
    };
    for (int y = 0; y < m_Height; ++y) {
        const int nSourceRow = std::min(y, m_CellsY - 1);
        for (int x = 0; x < m_Width; ++x) {
            const int nSourceColumn = std::min(x, m_CellsX - 1);
            const uint16_t v = sample(static_cast<uint32_t>(nSourceRow) * m_CellsX + nSourceColumn);
            m_BaseHeights[static_cast<size_t>(y) * m_Width + x] = v;
            m_Heights[static_cast<size_t>(y) * m_Width + x] = v;
        }
    }
    UnionHeightDirty(GetBounds());
    return nullptr;
}

// --- The terrain load ---------------------------------------------------------

void Terrain::Load(const TerrainFiles& files)
{
    std::string folder, name;
    ZUB::FS::SplitPath(files.m_Visible, folder, name);
    const MapData data = ReadMapData((folder.empty() ? std::string("mapdata.lua") : folder + "/mapdata.lua").c_str());
    if (!Allocate(data.m_nWidth, data.m_nHeight)) {
        ZUB_LOG_ERROR(g_dcTerrainFiles, "mapdata.lua gives %d x %d samples: 513 x 513 are used", data.m_nWidth,
                      data.m_nHeight);
        Allocate(513, 513);
    }
    m_BaseLayer = FindBaseLayer(data.m_BaseLayer);
    RebuildGrassClasses();
    LoadHeightFile(files.m_Terrain.c_str(), m_BaseHeights.data(), m_Width, m_Height, false);
    UnionHeightDirty(GetBounds());
    const bool bXOR = data.m_bXORed && strcasecmp(files.m_Terrain.c_str(), files.m_Visible.c_str()) != 0;
    LoadHeightMap(files.m_Visible.c_str(), bXOR, true);
    LoadWaterMap(files.m_Water.c_str());
    LoadTypeMap(files.m_Type.c_str());
    ResetPassGrids();
    if (!files.m_GridWatr.empty())
        LoadBitGrid(2, files.m_GridWatr.c_str());
}

// --- Saved games --------------------------------------------------------------

ZUB::ErrorCategory Terrain::Persist(ZUB::IPersistStream* pStream)
{
    using ZUB::ErrorCategory;
    if (ErrorCategory err = pStream->Label("Terrain"))
        return err;
    int32_t sizes[12] = {m_Width,     m_Height,      m_CellsX,    m_CellsY,     m_WaterWidth, m_WaterHeight,
                         m_PassWidth, m_PassHeight, m_ChunksX,   m_ChunksY,    m_WorldWidth, m_WorldHeight};
    for (int32_t& n : sizes)
        if (ErrorCategory err = pStream->PersistInt32(n))
            return err;
    const bool bReading = !pStream->IsWriting();
    if (bReading) {
        // Every size must be the one w and h give: they size the arrays that
        // follow and the grids checked below.
        Terrain check;
        const bool bSizeOk = sizes[0] >= 2 && sizes[1] >= 2 && sizes[0] <= kMaxSamples && sizes[1] <= kMaxSamples;
        if (!bSizeOk || !check.SetSizes(sizes[0], sizes[1]))
            return ZUB::SetError(ZUB::g_szPersistError, "terrain of %d x %d samples", sizes[0], sizes[1]);
        const int32_t derived[12] = {check.m_Width,     check.m_Height,     check.m_CellsX,    check.m_CellsY,
                                     check.m_WaterWidth, check.m_WaterHeight, check.m_PassWidth, check.m_PassHeight,
                                     check.m_ChunksX,   check.m_ChunksY,    check.m_WorldWidth, check.m_WorldHeight};
        if (!std::equal(sizes, sizes + 12, derived))
            return ZUB::SetError(ZUB::g_szPersistError, "terrain sizes do not follow from %d x %d samples", sizes[0],
                                 sizes[1]);
        const uint64_t nBytes = 4ull * sizes[0] * sizes[1] + 2ull * check.m_WaterWidth * check.m_WaterHeight +
                                2ull * check.m_CellsX * check.m_CellsY;
        if (ErrorCategory err = ZUB::CheckPersistCount(pStream, nBytes, 1, "terrain layers"))
            return err;
        Allocate(sizes[0], sizes[1]);
    }
    struct Layer {
        void* p;
        size_t n;
    } layers[] = {{m_BaseHeights.data(), m_BaseHeights.size() * 2}, {m_Heights.data(), m_Heights.size() * 2},
                  {m_WaterHeights.data(), m_WaterHeights.size() * 2}, {m_LoadedTypes.data(), m_LoadedTypes.size()},
                  {m_Types.data(), m_Types.size()}};
    for (const Layer& layer : layers)
        if (ErrorCategory err = pStream->PersistBytes(layer.p, static_cast<uint32_t>(layer.n)))
            return err;

    ZUB::IPersistent* grids[kPassGridCount];
    for (int i = 0; i < kPassGridCount; ++i) {
        grids[i] = m_PassGrids[i];
        if (ErrorCategory err = pStream->PersistPointer(grids[i]))
            return err;
    }
    if (bReading) {
        // Checked whole before any is taken: a refused grid stays with the
        // stream's objects and is not deleted twice.
        for (int i = 0; i < kPassGridCount; ++i) {
            auto* pGrid = dynamic_cast<ZUB::HierarchicalBitGrid*>(grids[i]);
            if (!FitsPassGrid(pGrid) || std::find(grids, grids + i, grids[i]) != grids + i || IsClaimedOnLoad(pGrid))
                return ZUB::SetError(ZUB::g_szPersistError, "passability grid %d is not a %d x %d bit grid of its own",
                                     i, m_PassWidth, m_PassHeight);
        }
        for (int i = 0; i < kPassGridCount; ++i) {
            ClaimOnLoad(grids[i]);
            SetPassGrid(i, static_cast<ZUB::HierarchicalBitGrid*>(grids[i]));
        }
    }

    std::vector<ZUB::InternedStr> classes;
    std::vector<uint8_t> table;
    if (g_nSaveVersion > 2) {
        uint32_t nCount = static_cast<uint32_t>(GetGrassClasses().size());
        if (ErrorCategory err = pStream->PersistUInt32(nCount))
            return err;
        if (ErrorCategory err = ZUB::CheckPersistCount(pStream, nCount, 4, "grass classes"))
            return err;
        for (uint32_t i = 0; i < nCount; ++i) {
            std::string name = pStream->IsWriting() ? std::string(GetGrassClasses()[i].c_str()) : std::string();
            uint32_t nLength = static_cast<uint32_t>(name.size());
            if (ErrorCategory err = pStream->PersistUInt32(nLength))
                return err;
            if (ErrorCategory err = ZUB::CheckPersistCount(pStream, nLength, 1, "grass class name"))
                return err;
            name.resize(nLength);
            if (nLength)
                if (ErrorCategory err = pStream->PersistBytes(name.data(), nLength))
                    return err;
            if (bReading) {
                const int nIndex = GetGrassClassIndex(ZUB::InternedStr(name.c_str()));
                table.push_back(static_cast<uint8_t>(nIndex < 0 || nIndex > 255 ? 255 : nIndex));
            }
        }
    }
    std::vector<uint32_t> words;
    for (size_t c = 0; c < m_Chunks.size(); ++c) {
        if (!bReading) {
            Platform::CSLock lock(g_TerrainLock);
            words = m_Chunks[c];
        }
        uint32_t nCount = static_cast<uint32_t>(words.size());
        if (ErrorCategory err = pStream->PersistUInt32(nCount))
            return err;
        if (ErrorCategory err = ZUB::CheckPersistCount(pStream, nCount, 4, "grass words"))
            return err;
        words.resize(nCount);
        for (uint32_t& w : words)
            if (ErrorCategory err = pStream->PersistUInt32(w))
                return err;
        if (bReading) {
            if (g_nSaveVersion > 2)
                TranslateGrassClasses(words, table);
            Platform::CSLock lock(g_TerrainLock);
            m_Chunks[c].swap(words);
            words.clear();
        }
    }
    if (bReading)
        UnionHeightDirty(GetBounds());
    return nullptr;
}

} // namespace ZOK
