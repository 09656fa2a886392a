/*
 * Mounts one saved game at a time as the folder "AppData/Save" and reads or writes the parts kept
 * in it: description, camera and content digest. A new save is built in a temporary file;
 * CommitSaveFile closes it, can read it back, and only then puts it over the target, while
 * unmounting without a commit discards it. The digest covers the other parts, so it is written
 * after them and before the commit. The mounted save is a single unguarded global that opening,
 * abandoning, committing and unmounting share. Separately, a per-thread set of claimed objects
 * lets a failed load delete what nobody took over.
 */
#include "ZOK/world/geSaveGame.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <set>
#include <vector>

#include "ZOK/app/appGame.h"
#include "ZOK/objects/geDiplomacy.h"
#include "ZOK/pathfinding/pfPath.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSceneParams.h"
#include "ZUB/core/crBitGrid.h"
#include "ZUB/core/crIni.h"
#include "ZUB/core/crMd5.h"
#include "ZUB/core/crPersist.h"
#include "ZUB/core/crPersistStream.h"
#include "ZUB/fs/fsFileSystem.h"
#include "ZUB/fs/fsLzis.h"
#include "ZUB/fs/fsMount.h"
#include "ZUB/fs/fsPack.h"
#include "ZUB/fs/fsPool.h"
#include "ZUB/fs/fsUtil.h"
#include "Platform/ptSystem.h"

namespace ZOK {

int g_nSaveVersion = 0;

namespace {

// When set, these replace the built-in pack handling. Commit and abandon look only at the opener
// and unmount only at the closer, so the two belong together.
SaveFileOpener s_pfnOpener = nullptr;
SaveFileCloser s_pfnCloser = nullptr;

// The order must match the aTexts arrays in ReadSavegameInfo and WriteSavegameInfo, which are
// walked with the same index.
const char* const kInfoFiles[] = {"AppData/Save/info/realm.txt", "AppData/Save/info/mission.txt",
                                  "AppData/Save/info/description.txt", "AppData/Save/info/comment.txt"};

// A missing key becomes an empty string, because a std::string must not be built from null.
std::string Text(ZUB::IIni* pIni, const char* szSection, const char* szKey)
{
    const char* sz = pIni->GetString(szSection, szKey);
    return sz ? sz : "";
}

// One routine for both directions: the stream's mode decides whether the floats are read or
// written. The order of the fields is the file format, and a read that fails leaves the frame
// partly filled.
ZUB::ErrorCategory PersistFrame(ZUB::IPersistStream* pStream, CameraFrame& frame)
{
    for (float& f : frame.m_Rotation)
        if (ZUB::ErrorCategory err = pStream->PersistFloat(f))
            return err;
    for (float& f : frame.m_Position)
        if (ZUB::ErrorCategory err = pStream->PersistFloat(f))
            return err;
    return pStream->PersistFloat(frame.m_fScale);
}

} // namespace

namespace {
// Null while no LoadClaimScope is open on this thread.
thread_local std::set<const void*>* t_pClaims = nullptr;
}

// There is one set per thread and the destructor resets the pointer to null, so scopes must not be
// nested.
LoadClaimScope::LoadClaimScope() { t_pClaims = new std::set<const void*>(); }

LoadClaimScope::~LoadClaimScope()
{
    delete t_pClaims;
    t_pClaims = nullptr;
}

// True for the first claim of an object and false for a repeat, so of two owners naming the same
// loaded object only the first gets it. With no scope open nothing is recorded and each claim
// succeeds.
bool ClaimOnLoad(const void* pObject) { return !t_pClaims || t_pClaims->insert(pObject).second; }

bool IsClaimedOnLoad(const void* pObject) { return t_pClaims && t_pClaims->count(pObject) != 0; }

// Must run while the LoadClaimScope of the load is still open: without the set no object counts as
// claimed, and those already owned would be deleted too. A stream that is not a CStreamPSRead is
// ignored.
void DeleteUnclaimedLoaded(ZUB::IPersistStream* pReader)
{
    auto* pStream = dynamic_cast<ZUB::CStreamPSRead*>(pReader);
    if (!pStream)
        return;
    // Roots are collected first and deleted afterwards, because the casts and IsClaimed calls need
    // live objects, and deleting a realm also deletes objects it holds.
    std::vector<ZUB::IPersistent*> roots;
    for (ZUB::IPersistent* p : pStream->GetPlainObjects()) {
        if (IsClaimedOnLoad(p))
            continue;
        // Pathfinders and paths carry a claimed state of their own, which must be unset as well as
        // their absence from the set. Objects of types not tested here are left alone.
        auto* pPathfinder = dynamic_cast<IPathfinder*>(p);
        auto* pPath = dynamic_cast<IPath*>(p);
        if (dynamic_cast<Realm*>(p) || dynamic_cast<ZUB::HierarchicalBitGrid*>(p) || dynamic_cast<IMap*>(p) ||
            dynamic_cast<SceneParams*>(p) || dynamic_cast<Diplomacy*>(p) ||
            (pPathfinder && !pPathfinder->IsClaimed()) || (pPath && !pPath->IsClaimed()))
            roots.push_back(p);
    }
    // Realms first: a realm tears down what it holds while the objects it
    // points at still exist.
    std::stable_partition(roots.begin(), roots.end(), [](ZUB::IPersistent* p) { return dynamic_cast<Realm*>(p); });
    for (ZUB::IPersistent* p : roots)
        delete p;
}

// --- The saved-game pack ------------------------------------------------------

namespace {

const char* const kSaveMount = "AppData/Save";
ZUB::DebugCategory g_dcSaveGame(0, "SaveGame");
// Called by CommitSaveFile once the temporary file is closed, before it is read back or moved over
// the target.
void (*s_pfnCommitHook)() = nullptr;

// The one mounted save: its file and the layers over it.
struct MountedSave {
    // The layers are declared from the bottom up, so plain destruction releases the pack first and
    // the file last.
    ZUB::RCPtr<ZUB::IBlock> m_pFile;
    // The same block as m_pFile when the save has no compressed layer.
    ZUB::RCPtr<ZUB::IBlock> m_pCodec;
    ZUB::RCPtr<ZUB::IPool> m_pPool;
    ZUB::RCPtr<ZUB::IFileSystem> m_pPack;
    ZUB::RCPtr<ZUB::IDispatchFS> m_pDispatch;
    std::string m_Target;
    // Also the mark of a save being written: empty means mounted for reading, and then no file is
    // deleted on closing.
    std::string m_Temp; // set while writing
};
// Owned. Whoever closes the save moves it into a unique_ptr and sets this to null first.
MountedSave* s_pMounted = nullptr;

// The first mount table in the chain from the root.
ZUB::RCPtr<ZUB::IDispatchFS> FindDispatch()
{
    // Held for the whole walk, so the chain is not changed between two steps. An empty pointer
    // comes back when no mount table is in it.
    ZUB::FS::CFSLock lock;
    ZUB::RCPtr<ZUB::IFileSystem> pFS;
    ZUB::FS::GetRoot(pFS);
    while (pFS) {
        if (auto* pDispatch = dynamic_cast<ZUB::IDispatchFS*>(pFS.Get()))
            return ZUB::RCPtr<ZUB::IDispatchFS>(pDispatch);
        pFS = pFS->GetBaseFS();
    }
    return ZUB::RCPtr<ZUB::IDispatchFS>();
}

// Takes the save off the mount table and lets its layers go, in order, so
// each writes what it holds into the one below.
ZUB::ErrorCategory CloseMounted(MountedSave& save)
{
    // The first error is the one returned, but the later steps still run, so a failed flush does
    // not keep the layers below from being released.
    ZUB::ErrorCategory err = nullptr;
    if (save.m_pDispatch) {
        ZUB::FS::CFSLock lock;
        // Unmounted before any flush, so no new path lookup reaches the pack while it is being
        // closed.
        save.m_pDispatch->Unmount(kSaveMount);
    }
    if (save.m_pPack) {
        ZUB::FS::CFSLock lock;
        err = save.m_pPack->Flush();
    }
    // Each layer is let go before the next one down is flushed; anything it writes on release is
    // then still covered by that flush.
    save.m_pPack = nullptr;
    if (save.m_pPool) {
        ZUB::ErrorCategory e = save.m_pPool->Flush();
        err = err ? err : e;
    }
    save.m_pPool = nullptr;
    // Without a compressed layer both pointers name one block, which is left to the file step
    // below.
    if (save.m_pCodec && save.m_pCodec != save.m_pFile) {
        ZUB::ErrorCategory e = save.m_pCodec->Flush();
        err = err ? err : e;
    }
    save.m_pCodec = nullptr;
    if (save.m_pFile && !save.m_Temp.empty()) {
        ZUB::ErrorCategory e = save.m_pFile->Flush();
        err = err ? err : e;
    }
    save.m_pFile = nullptr;
    return err;
}

// Bytes 00 80 00 00 give 32768. The top byte is widened to unsigned before the shift, since a
// value of 128 or more would not fit a signed int.
uint32_t GetLE32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// The compressed layer of a save is the one this engine writes: pages of
// 32768 bytes, a codec header whose second byte is 0, and a last page that
// decodes to exactly the bytes the header's size leaves for it. A damaged
// size or header would otherwise read the pool short or long without an
// error.
ZUB::ErrorCategory CheckSaveContainer(ZUB::IBlock* pFile)
{
    constexpr uint32_t kPageSize = 32768;
    // The offsets used below: the unpacked size at 4, the page size at 8, and the codec header's
    // second byte at 13. The page table of 4-byte positions follows at 14. The signature at 0 is
    // compared by the caller.
    constexpr uint32_t kHeader = 14;
    const uint32_t nFileSize = pFile->GetSize();
    uint8_t header[kHeader];
    if (nFileSize < kHeader || pFile->Read(0, header, kHeader))
        return ZUB::SetError(ZUB::g_szInvalidFormat, "Corrupted savegame");
    const uint32_t nSize = GetLE32(header + 4);
    if (GetLE32(header + 8) != kPageSize || header[13] != 0 || nSize == 0)
        return ZUB::SetError(ZUB::g_szInvalidFormat, "Corrupted savegame: the compressed header is damaged");
    // Rounded up: a size of 70000 gives 102767 / 32768 = 3 pages, so the table ends at 14 + 12 =
    // 26 and the last page's position is read at 22.
    const uint32_t nPages = (nSize + kPageSize - 1) / kPageSize;
    const uint64_t nTableEnd = kHeader + uint64_t(nPages) * 4;
    uint8_t position[4];
    if (nTableEnd > nFileSize || pFile->Read(static_cast<uint32_t>(nTableEnd - 4), position, 4))
        return ZUB::SetError(ZUB::g_szInvalidFormat, "Corrupted savegame: the page table is damaged");
    const uint32_t nLast = GetLE32(position);
    // For 70000 bytes the last page holds 70000 - 65536 = 4464. An exact multiple such as 65536
    // gives 2 pages and a full last page of 32768, not 0.
    const uint32_t nExpected = nSize - (nPages - 1) * kPageSize;
    if (nLast < nTableEnd || nLast > nFileSize)
        return ZUB::SetError(ZUB::g_szInvalidFormat, "Corrupted savegame: the page table is damaged");
    // The last page runs to the end of the file, so a file cut short or with bytes added shows up
    // here as a different stored length.
    const uint32_t nStored = nFileSize - nLast;
    // Stored at the page's length or longer, the page is raw.
    if (nStored >= nExpected)
        return nullptr;
    std::vector<uint8_t> stored(nStored), page(kPageSize);
    // Goes into Decode as the room in the page buffer and is compared afterwards as the number of
    // bytes produced.
    uint32_t nProduced = kPageSize;
    if (pFile->Read(nLast, stored.data(), nStored) ||
        !ZUB::LZIS::Decode(stored.data(), nStored, page.data(), nProduced) || nProduced != nExpected)
        return ZUB::SetError(ZUB::g_szInvalidFormat, "Corrupted savegame: the last page is damaged");
    return nullptr;
}

// A save killed while it was written leaves its temporary file behind.
// Before a new save starts, the ".tmp" files of its folder that are saves in
// the making (they begin with the compressed layer's signature) are
// deleted; no other save is being written meanwhile.
void DeleteAbandonedTemporaries(const char* szFile)
{
    std::string folder, name;
    ZUB::FS::SplitPath(szFile, folder, name);
    std::vector<std::string> files;
    // Cleaning up is best effort: a folder that cannot be listed, or a file that cannot be deleted
    // below, does not stop the new save.
    if (ZUB::FS::ListFiles(folder.c_str(), "*.tmp", files))
        return;
    for (const std::string& path : files) {
        uint8_t sig[4] = {};
        {
            // The inner block releases the file before the delete, which some systems refuse while
            // it is open.
            ZUB::RCPtr<ZUB::IBlock> pFile;
            if (ZUB::FS::Open(pFile, path.c_str(), ZUB::FS::ofRead | ZUB::FS::ofShareRead | ZUB::FS::ofRaw) ||
                pFile->GetSize() < 4 || pFile->Read(0, sig, 4) ||
                GetLE32(sig) != ZUB::CLZISBlock::kSignature)
                continue;
        }
        if (ZUB::FS::Delete(path.c_str()))
            ZUB_LOG_ERROR(g_dcSaveGame, "the abandoned save %s cannot be deleted: %s", path.c_str(),
                          ZUB::GetLastErrorText() ? ZUB::GetLastErrorText() : "");
        else
            ZUB_LOG_INFO(g_dcSaveGame, "deleted %s, left by a save that did not finish", path.c_str());
    }
}

// Mode 0 mounts an existing save for reading; any other mode starts a new one in a temporary file.
// Whatever was mounted goes first, and if that was an uncommitted save it is discarded.
ZUB::ErrorCategory OpenPackSave(const char* szFile, int nMode)
{
    UnmountSaveFile();
    auto save = std::make_unique<MountedSave>();
    save->m_Target = szFile;
    save->m_pDispatch = FindDispatch();
    if (!save->m_pDispatch)
        return ZUB::SetError(ZUB::g_szFileSystemError, "no mount table to mount %s at %s", szFile, kSaveMount);
    ZUB::ErrorCategory err = nullptr;
    if (nMode == 0) {
        if ((err = ZUB::FS::Open(save->m_pFile, szFile, ZUB::FS::ofRead | ZUB::FS::ofShareRead | ZUB::FS::ofRaw)))
            return err;
        // Anything of 1024 bytes or less is turned down before its content is looked at.
        if (save->m_pFile->GetSize() <= 1024)
            return ZUB::SetError(ZUB::g_szInvalidFormat, "Corrupted savegame");
        uint8_t sig[4] = {};
        if ((err = save->m_pFile->Read(0, sig, 4)))
            return err;
        const bool bLzis = (sig[0] | sig[1] << 8 | sig[2] << 16 | uint32_t(sig[3]) << 24) == ZUB::CLZISBlock::kSignature;
        // Without the signature the pool is opened directly on the file. With it, the container
        // check runs before the codec opens, since the second half of the condition is reached
        // only when the first reports no error.
        if (!bLzis)
            save->m_pCodec = save->m_pFile;
        else if ((err = CheckSaveContainer(save->m_pFile.Get())) || (err = ZUB::OpenLZISBlock(save->m_pCodec, save->m_pFile)))
            return err;
        if ((err = ZUB::OpenBlockPool(save->m_pPool, save->m_pCodec)))
            return err;
    } else {
        DeleteAbandonedTemporaries(szFile);
        // "a.sav" is written as "a.sav.tmp" beside the target, in the folder
        // DeleteAbandonedTemporaries searches. The target itself stays untouched until the commit.
        save->m_Temp = std::string(szFile) + ".tmp";
        if ((err = ZUB::FS::Open(save->m_pFile, save->m_Temp.c_str(),
                                 ZUB::FS::ofRead | ZUB::FS::ofWrite | ZUB::FS::ofCreate | ZUB::FS::ofTruncate |
                                     ZUB::FS::ofRaw)))
            return err;
        if (!(err = ZUB::CreateLZISBlock(save->m_pCodec, save->m_pFile)))
            err = ZUB::CreateBlockPool(save->m_pPool, save->m_pCodec);
        if (err) {
            // Closed before the delete so that no layer still holds the file.
            CloseMounted(*save);
            ZUB::FS::Delete(save->m_Temp.c_str());
            return err;
        }
    }
    // Shared by both modes; when reading, m_Temp is empty and the existing save is not deleted.
    if ((err = ZUB::CreatePackFS(save->m_pPack, save->m_pPool))) {
        CloseMounted(*save);
        if (!save->m_Temp.empty())
            ZUB::FS::Delete(save->m_Temp.c_str());
        return err;
    }
    {
        ZUB::FS::CFSLock lock;
        save->m_pDispatch->Mount(save->m_pPack, kSaveMount);
    }
    // The global is set only after each step has succeeded, so a failed open leaves no save
    // mounted.
    s_pMounted = save.release();
    return nullptr;
}

} // namespace

void SetSaveFileOpener(SaveFileOpener pfnOpener) { s_pfnOpener = pfnOpener; }

void SetSaveFileCloser(SaveFileCloser pfnCloser) { s_pfnCloser = pfnCloser; }

void SetSaveCommitHook(void (*pfnHook)()) { s_pfnCommitHook = pfnHook; }

ZUB::ErrorCategory OpenAndMountSaveFile(const char* szFile, int nMode)
{
    if (s_pfnOpener)
        return s_pfnOpener(szFile, nMode);
    return OpenPackSave(szFile, nMode);
}

// Closes the mounted save and deletes its temporary file; a save mounted for reading is only
// closed. Errors from closing do not matter for a file about to be deleted. With an opener
// installed it does nothing.
void AbandonSaveFile()
{
    if (s_pfnOpener || !s_pMounted)
        return;
    std::unique_ptr<MountedSave> save(s_pMounted);
    s_pMounted = nullptr;
    CloseMounted(*save);
    if (!save->m_Temp.empty())
        ZUB::FS::Delete(save->m_Temp.c_str());
}

// On success the target holds the new save and is mounted for reading. A failure up to the
// replacement deletes the temporary file, leaves the old save in place and nothing mounted. If
// only the final mounting fails, the new save is already in place and the error is still returned.
ZUB::ErrorCategory CommitSaveFile(const SaveFileCheck& check)
{
    if (s_pfnOpener)
        return nullptr;
    if (!s_pMounted || s_pMounted->m_Temp.empty())
        return ZUB::SetError(ZUB::g_szFileSystemError, "no save is being written");
    std::unique_ptr<MountedSave> save(s_pMounted);
    // Cleared before the read-back: OpenPackSave unmounts what the global points at, and for a
    // save being written that would delete the temporary file.
    s_pMounted = nullptr;
    ZUB::ErrorCategory err = CloseMounted(*save);
    if (s_pfnCommitHook)
        s_pfnCommitHook();
    // The new file is read back whole, as a load would read it, while the
    // old save is still there to keep.
    if (!err && check) {
        // Opened in mode 0, the temporary file is the target of an ordinary read mount, so
        // unmounting it below does not delete it. The check sees its content under "AppData/Save".
        err = OpenPackSave(save->m_Temp.c_str(), 0);
        if (!err)
            err = check();
        // Runs after a failed check too, so the file is released before it is replaced or deleted.
        UnmountSaveFile();
    }
    // The replacement works on paths of the operating system, not engine paths. An empty one means
    // the engine path has no file on disk behind it.
    std::string tempPath, targetPath;
    if (!err)
        err = ZUB::FS::GetMetadataString(save->m_Temp.c_str(), ZUB::FS::KeyOSPath(), tempPath);
    if (!err)
        err = ZUB::FS::GetMetadataString(save->m_Target.c_str(), ZUB::FS::KeyOSPath(), targetPath);
    if (!err && (tempPath.empty() || targetPath.empty()))
        err = ZUB::SetError(ZUB::g_szFileSystemError, "%s is not a file of this machine", save->m_Target.c_str());
    if (!err && !Platform::ReplaceFileDurably(tempPath.c_str(), targetPath.c_str()))
        err = ZUB::SetError(ZUB::g_szFileSystemError, "cannot replace %s: %s", save->m_Target.c_str(),
                            Platform::ErrorText(errno).c_str());
    if (err) {
        ZUB::FS::Delete(save->m_Temp.c_str());
        return err;
    }
    return OpenPackSave(save->m_Target.c_str(), 0);
}

// A save still being written is discarded here, so CommitSaveFile must come first to keep it.
// Errors from closing a read mount are dropped; without a closer the result is true.
bool UnmountSaveFile()
{
    if (s_pfnCloser)
        return s_pfnCloser();
    if (!s_pMounted)
        return true;
    if (!s_pMounted->m_Temp.empty()) {
        AbandonSaveFile();
        return true;
    }
    std::unique_ptr<MountedSave> save(s_pMounted);
    s_pMounted = nullptr;
    CloseMounted(*save);
    return true;
}

// --- The content digest -------------------------------------------------------

namespace {

// Not among the digested files, since a digest cannot cover the file that holds it.
const char* const kDigestFile = "AppData/Save/savegame.md5";
// Four characters without a closing NUL, so each use passes the length 4.
const char kDigestTag[4] = {'M', 'D', '5', ' '};
constexpr uint32_t kDigestSize = 4 + 16;

// The files of a save the digest covers, in the order they are hashed.
const char* const kDigestedFiles[] = {"AppData/Save/savegame.rlm",       "AppData/Save/camera.bin",
                                      "AppData/Save/savegame.ini",       "AppData/Save/info/realm.txt",
                                      "AppData/Save/info/mission.txt",   "AppData/Save/info/description.txt",
                                      "AppData/Save/info/comment.txt"};

// MD5 over each covered file's name (with its NUL), its size (uint32,
// little-endian) and its bytes; a file that cannot be read is an error.
ZUB::ErrorCategory DigestSaveContent(uint8_t (&aDigest)[16])
{
    // Names, sizes and order all enter the hash, so changing the list of files makes saves with an
    // existing digest fail CheckSaveDigest.
    ZUB::MD5Hash md5;
    std::vector<uint8_t> buffer(65536);
    for (const char* szPath : kDigestedFiles) {
        ZUB::RCPtr<ZUB::IBlock> pFile;
        if (ZUB::ErrorCategory err =
                ZUB::FS::Open(pFile, szPath, ZUB::FS::ofRead | ZUB::FS::ofShareRead | ZUB::FS::ofShareWrite))
            return err;
        const uint32_t nSize = pFile->GetSize();
        // Laid out by hand so the digest is the same on any byte order: a size of 258 becomes 02
        // 01 00 00. Hashing the size also fixes where one file ends and the next begins.
        const uint8_t aSize[4] = {uint8_t(nSize), uint8_t(nSize >> 8), uint8_t(nSize >> 16), uint8_t(nSize >> 24)};
        md5.Update(szPath, std::strlen(szPath) + 1);
        md5.Update(aSize, 4);
        // A file of 100000 bytes is hashed as 65536 and then 34464. An empty one skips the loop
        // but still counts through its name and size.
        for (uint32_t nPos = 0; nPos < nSize;) {
            const uint32_t n = std::min<uint32_t>(nSize - nPos, static_cast<uint32_t>(buffer.size()));
            if (ZUB::ErrorCategory err = pFile->Read(nPos, buffer.data(), n))
                return err;
            md5.Update(buffer.data(), n);
            nPos += n;
        }
    }
    md5.Final();
    std::memcpy(aDigest, md5.GetDigest(), 16);
    return nullptr;
}

} // namespace

// Call it once all the covered files are written: a missing one is an error, and a later change to
// any of them makes the check fail. The digest is computed before its file is created, so on such
// an error no digest file is written.
ZUB::ErrorCategory WriteSaveDigest()
{
    uint8_t aDigest[16];
    if (ZUB::ErrorCategory err = DigestSaveContent(aDigest))
        return err;
    std::string entry(kDigestTag, 4);
    entry.append(reinterpret_cast<const char*>(aDigest), 16);
    ZUB::RCPtr<ZUB::IBlock> pFile;
    if (ZUB::ErrorCategory err =
            ZUB::FS::Open(pFile, kDigestFile, ZUB::FS::ofRead | ZUB::FS::ofWrite | ZUB::FS::ofCreate | ZUB::FS::ofTruncate))
        return err;
    if (ZUB::ErrorCategory err = pFile->SetSize(kDigestSize))
        return err;
    return pFile->Write(0, entry.data(), kDigestSize);
}

ZUB::ErrorCategory CheckSaveDigest()
{
    if (!ZUB::FS::Exists(kDigestFile)) {
        ZUB_LOG_INFO(g_dcSaveGame, "the saved game has no content digest (written before saves carried one); "
                                   "it is loaded unchecked");
        return nullptr;
    }
    std::string entry(kDigestSize, '\0');
    {
        ZUB::RCPtr<ZUB::IBlock> pFile;
        // The conditions stop at the first failure, so the size is asked only of an opened file
        // and the tag compared only after a full read.
        if (ZUB::FS::Open(pFile, kDigestFile, ZUB::FS::ofRead | ZUB::FS::ofShareRead) ||
            pFile->GetSize() != kDigestSize || pFile->Read(0, entry.data(), kDigestSize) ||
            entry.compare(0, 4, kDigestTag, 4) != 0)
            return ZUB::SetError(ZUB::g_szInvalidFormat, "the saved game is damaged: its digest entry is unreadable");
    }
    uint8_t aDigest[16];
    if (ZUB::ErrorCategory err = DigestSaveContent(aDigest)) {
        // Copied before SetError is called, because that call sets the error text being quoted.
        const std::string reason = ZUB::GetLastErrorText() ? ZUB::GetLastErrorText() : err;
        return ZUB::SetError(ZUB::g_szInvalidFormat, "the saved game is damaged: %s", reason.c_str());
    }
    if (std::memcmp(aDigest, entry.data() + 4, 16) != 0)
        return ZUB::SetError(ZUB::g_szInvalidFormat, "the saved game is damaged: its content does not match its digest");
    return nullptr;
}

// Needs a mounted save. When the ini cannot be loaded, info keeps its old content; when one of the
// texts fails, info has already been reset and partly filled.
bool ReadSavegameInfo(SavegameInfo& info)
{
    ZUB::RCPtr<ZUB::IIni> pIni;
    ZUB::CreateIni(pIni);
    if (!pIni->LoadFile("AppData/Save/savegame.ini"))
        return false;
    info.Reset();
    info.m_Game = ZUB::InternedStr(Text(pIni.Get(), "Control", "game").c_str());
    info.m_Version = Text(pIni.Get(), "Control", "version");
    info.m_nSgVersion = pIni->GetInt("Control", "sg_version");
    info.m_Type = ZUB::InternedStr(Text(pIni.Get(), "Game", "type").c_str());
    info.m_Realm = ZUB::InternedStr(Text(pIni.Get(), "Game", "realm").c_str());
    info.m_World = Text(pIni.Get(), "Game", "world");
    // "autosave" is written for other readers; a record read keeps 0.
    info.m_nGameTime = pIni->GetInt("Info", "gtime");
    info.m_User = Text(pIni.Get(), "Info", "user");
    std::string* aTexts[] = {&info.m_RealmText, &info.m_MissionText, &info.m_Description, &info.m_Comment};
    // Each of the four texts must be there.
    for (int i = 0; i < 4; ++i)
        if (!ZUB::FS::Exists(kInfoFiles[i]) || !ZUB::FS::ReadFileToString(kInfoFiles[i], *aTexts[i]))
            return false;
    return true;
}

// Writes five of the seven digested files, so it must run before WriteSaveDigest.
bool WriteSavegameInfo(const SavegameInfo& info)
{
    ZUB::RCPtr<ZUB::IIni> pIni;
    ZUB::CreateIni(pIni);
    pIni->SetString("Control", "game", info.m_Game);
    pIni->SetString("Control", "version", info.m_Version.c_str());
    pIni->SetInt("Control", "sg_version", info.m_nSgVersion);
    pIni->SetString("Game", "type", info.m_Type);
    pIni->SetString("Game", "realm", info.m_Realm);
    pIni->SetInt("Game", "autosave", info.m_nAutosave);
    pIni->SetString("Game", "world", info.m_World.c_str());
    pIni->SetInt("Info", "gtime", info.m_nGameTime);
    pIni->SetString("Info", "user", info.m_User.c_str());
    if (!pIni->SaveFile("AppData/Save/savegame.ini"))
        return false;
    // The result is not looked at; a text that cannot be written below makes the function return
    // false.
    ZUB::FS::CreateFolder("AppData/Save/info");
    const std::string* aTexts[] = {&info.m_RealmText, &info.m_MissionText, &info.m_Description, &info.m_Comment};
    for (int i = 0; i < 4; ++i)
        if (!ZUB::FS::WriteStringToFile(kInfoFiles[i], *aTexts[i]))
            return false;
    return true;
}

bool SaveCamera(const char* szPath, const CameraFrame& frame, ZUB::IPersistent* pController)
{
    ZUB::RCPtr<ZUB::IBlock> pFile;
    if (ZUB::FS::Open(pFile, szPath,
                      ZUB::FS::ofRead | ZUB::FS::ofWrite | ZUB::FS::ofCreate | ZUB::FS::ofTruncate |
                          ZUB::FS::ofShareRead | ZUB::FS::ofShareWrite))
        return false;
    ZUB::RCPtr<ZUB::IPersistStream> pStream;
    if (ZUB::CreatePersistStream(1, pFile, pStream))
        return false;
    // The persist calls take a non-const reference because they also serve reading, so the const
    // frame is copied.
    CameraFrame copy = frame;
    return !PersistFrame(pStream.Get(), copy) && !pStream->PersistPointer(pController);
}

// On failure neither the frame nor *ppController is changed. On success a controller handed out is
// no longer held here, and the caller must delete it.
bool LoadCamera(const char* szPath, CameraFrame& frame, ZUB::IPersistent** ppController)
{
    ZUB::RCPtr<ZUB::IBlock> pFile;
    // Read-only: loading never writes into a save.
    if (ZUB::FS::Open(pFile, szPath, ZUB::FS::ofRead | ZUB::FS::ofShareRead | ZUB::FS::ofShareWrite))
        return false;
    ZUB::RCPtr<ZUB::IPersistStream> pStream;
    if (ZUB::CreatePersistStream(0, pFile, pStream))
        return false;
    CameraFrame read;
    ZUB::IPersistent* pController = nullptr;
    ZUB::ErrorCategory err = PersistFrame(pStream.Get(), read);
    if (!err)
        err = pStream->PersistPointer(pController);
    // A controller whose reading failed half-way is dropped with the rest;
    // so is one the caller does not take.
    if (err || !ppController) {
        delete pController;
        if (err)
            return false;
        pController = nullptr;
    }
    // The stored position is read to keep the stream in step but not passed on; rotation and scale
    // are. The caller has to test x with isnan, since NAN compares unequal even to itself and
    // spreads through arithmetic.
    read.m_Position[0] = NAN;
    read.m_Position[1] = 0;
    read.m_Position[2] = 0;
    frame = read;
    if (ppController)
        *ppController = pController;
    return true;
}

ZUB::ErrorCategory MakeNextSaveName(std::string& out, const char* szFolder)
{
    std::vector<std::string> files;
    if (ZUB::ErrorCategory err = ZUB::FS::ListFiles(szFolder, "*.sav", files))
        return err;
    // The numbers of names "save<digits>.sav" in any case; the next one is
    // above the greatest, whatever the text order of the names.
    int64_t nGreatest = -1;
    for (const std::string& path : files) {
        const std::string name = ZUB::GetFileName(path.c_str());
        // Nine is the shortest match, "save", one digit and ".sav". From "save12.sav", 10 long,
        // the part cut out is 2 characters from position 4: "12".
        if (name.size() < 9 || strncasecmp(name.c_str(), "save", 4) != 0 ||
            strcasecmp(name.c_str() + name.size() - 4, ".sav") != 0)
            continue;
        const std::string digits = name.substr(4, name.size() - 8);
        // Fifteen digits always fit an int64_t, so stoll cannot overflow; longer numbers are
        // passed over.
        if (digits.size() > 15 || digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        nGreatest = std::max<int64_t>(nGreatest, std::stoll(digits));
    }
    // An empty folder starts at "save0000.sav"; with "save9.sav" and "save0012.sav" the next is
    // "save0013.sav". Four digits are a minimum, so 10000 gives "save10000.sav". The loop steps
    // past any name that exists although the listing did not count it.
    for (int64_t nNext = nGreatest + 1;; ++nNext) {
        char szName[40];
        std::snprintf(szName, sizeof szName, "save%04lld.sav", static_cast<long long>(nNext));
        // No separator is added, so szFolder must end in "/".
        out = std::string(szFolder) + szName;
        if (!ZUB::FS::Exists(out.c_str()))
            return nullptr;
    }
}

} // namespace ZOK
