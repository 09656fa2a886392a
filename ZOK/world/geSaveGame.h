// Saved games: the pack mounted at "AppData/Save", its description
// ("savegame.ini" and the "info" texts), the camera file, the next free save
// name, and the ownership of objects while a saved game is read.
//
// A save file is a pack (block pool) inside an "LZIS" page-compressed block
// (read also uncompressed). Writing never touches the file of the save's
// name until the save is whole: the pack is built in a temporary file beside
// it ("<name>.tmp"), which CommitSaveFile flushes to disk, renames over the
// target and then mounts again for reading; AbandonSaveFile (or any failure)
// deletes the temporary file and leaves an older save as it was. Reading
// opens files read-only.
#pragma once

#include <functional>
#include <string>

#include "ZUB/core/crDebug.h"
#include "ZUB/core/crString.h"

namespace ZUB {
class IPersistStream;
class IPersistent;
}

namespace ZOK {

struct CameraFrame;

// The version of the saved game being written (4) or read (its
// "sg_version"); 0 at start. Persist routines whose format grew test it.
extern int g_nSaveVersion;

// Ownership while a saved game is read. The stream makes every object once
// and hands it to whatever field reads it; the field that keeps it claims it
// first, and a second claim (a damaged save naming one object twice) is
// refused. A load that fails deletes the objects nobody claimed; their
// destructors free what they had claimed. Outside a load scope every claim
// succeeds and nothing counts as claimed.
class LoadClaimScope {
public:
    LoadClaimScope();
    ~LoadClaimScope();
    LoadClaimScope(const LoadClaimScope&) = delete;
    LoadClaimScope& operator=(const LoadClaimScope&) = delete;
};
bool ClaimOnLoad(const void* pObject);
bool IsClaimedOnLoad(const void* pObject);
// After a failed read: deletes the objects of the stream that head an
// ownership tree nobody claimed (realms, terrain grids, maps, scene
// parameters, diplomacy, pathfinders and paths).
void DeleteUnclaimedLoaded(ZUB::IPersistStream* pReader);

struct SavegameInfo {
    ZUB::InternedStr m_Game;
    std::string m_Version;
    int m_nSgVersion = 0;
    ZUB::InternedStr m_Type;
    ZUB::InternedStr m_Realm;
    std::string m_World;
    int m_nGameTime = 0;
    std::string m_User;
    std::string m_RealmText;
    std::string m_MissionText;
    std::string m_Description;
    std::string m_Comment;
    int m_nAutosave = 0;

    // Interned fields to the empty name, numbers to 0, strings emptied.
    void Reset() { *this = SavegameInfo(); }
};

// Opens (nMode 0, read-only) or starts (nMode 1, in the temporary file) the
// saved-game pack and mounts it at "AppData/Save" on the first mount table
// from the root. Reading refuses files of 1024 bytes or less ("Invalid
// Format", "Corrupted savegame"). Any save mounted before is unmounted (an
// unfinished one abandoned) first.
ZUB::ErrorCategory OpenAndMountSaveFile(const char* szFile, int nMode);
// Finishes the save being written: the pack, pool and codec written out,
// the file flushed to disk; then, when a check is given, the finished file
// is mounted for reading and the check reads it back before anything else
// happens to it; only then is it renamed over the save's name, the folder
// flushed, and the finished save mounted for reading. On failure (the
// check's included) the temporary file is deleted, an older save stays as
// it was, and the error is returned.
using SaveFileCheck = std::function<ZUB::ErrorCategory()>;
ZUB::ErrorCategory CommitSaveFile(const SaveFileCheck& check = SaveFileCheck());
// Unmounts a save being written and deletes its temporary file.
void AbandonSaveFile();
// Unmounts the save (abandoning one being written); always true.
bool UnmountSaveFile();
// Stand-ins for tests: replace the opener and the unmounting; null restores
// the pack. With a stand-in opener, committing and abandoning do nothing.
using SaveFileOpener = ZUB::ErrorCategory (*)(const char* szFile, int nMode);
void SetSaveFileOpener(SaveFileOpener pfnOpener);
using SaveFileCloser = bool (*)();
void SetSaveFileCloser(SaveFileCloser pfnCloser);
// Tests only: called while a save is being committed, after the temporary
// file is complete on disk and before it replaces the save's name.
void SetSaveCommitHook(void (*pfnHook)());

// "AppData/Save/savegame.ini" ([Control] game, version, sg_version; [Game]
// type, realm, autosave, world; [Info] gtime, user, in this order; reading
// leaves autosave 0) and the texts
// "AppData/Save/info/realm.txt", "mission.txt", "description.txt" and
// "comment.txt".
bool ReadSavegameInfo(SavegameInfo& info);
bool WriteSavegameInfo(const SavegameInfo& info);

// The content digest: the entry "AppData/Save/savegame.md5", written last
// into a save being written, holds "MD5 " and the MD5 of the save's files
// ("savegame.rlm", "camera.bin", "savegame.ini", the four "info" texts, in
// this order, each as its path with a NUL, its size as uint32 little-endian
// and its bytes). CheckSaveDigest on a mounted save: null when the digest
// matches, or when the save has none (older saves; a log line says so);
// otherwise "Invalid Format" with "the saved game is damaged: ...".
ZUB::ErrorCategory WriteSaveDigest();
ZUB::ErrorCategory CheckSaveDigest();

// "AppData/Save/camera.bin": the 13 floats of the frame and the camera
// controller (a plain-object record of the persist stream; "inva" for none)
// through a persist stream. Reading marks the camera as not yet placed.
// With ppController the controller read (or null) is handed over to the
// caller; without, it is dropped. A file that does not read whole leaves
// the frame and *ppController as they were.
bool SaveCamera(const char* szPath, const CameraFrame& frame, ZUB::IPersistent* pController = nullptr);
bool LoadCamera(const char* szPath, CameraFrame& frame, ZUB::IPersistent** ppController = nullptr);

// The folder followed by "save%04d.sav" of one more than the greatest
// number among the folder's "save<digits>.sav" files (0 when there is
// none), skipping any name that exists.
ZUB::ErrorCategory MakeNextSaveName(std::string& out, const char* szFolder);

} // namespace ZOK
