// The saved-game files around the session's own record: the pack mounted at
// "AppData/Save", its description ("savegame.ini" and the "info" texts),
// the camera file and the next free save name.
//
// Mounting the saved-game pack needs the pack file system; it installs its
// opener with SetSaveFileOpener. Without one, opening fails with "File Sytem
// Error".
#pragma once

#include <string>

#include "ZUB/core/crDebug.h"
#include "ZUB/core/crString.h"

namespace ZUB {
class IPersistStream;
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

// Opens (nMode 0) or creates (nMode 1) the saved-game pack and mounts it at
// "AppData/Save".
using SaveFileOpener = ZUB::ErrorCategory (*)(const char* szFile, int nMode);
void SetSaveFileOpener(SaveFileOpener pfnOpener);
ZUB::ErrorCategory OpenAndMountSaveFile(const char* szFile, int nMode);
// Unmounts the pack mounted at "AppData/Save"; true on success.
using SaveFileCloser = bool (*)();
void SetSaveFileCloser(SaveFileCloser pfnCloser);
bool UnmountSaveFile();

// "AppData/Save/savegame.ini" ([Control] game, version, sg_version; [Game]
// type, realm, world, autosave; [Info] gtime, user) and the texts
// "AppData/Save/info/realm.txt", "mission.txt", "description.txt" and
// "comment.txt".
bool ReadSavegameInfo(SavegameInfo& info);
bool WriteSavegameInfo(const SavegameInfo& info);

// "AppData/Save/camera.bin": the 13 floats of the frame and the active
// camera controller's reference (none in this build) through a persist
// stream. Reading marks the camera as not yet placed.
bool SaveCamera(const char* szPath, const CameraFrame& frame);
bool LoadCamera(const char* szPath, CameraFrame& frame);

// Of the "*.sav" files in the folder the greatest name by text order gives
// the number after its first four characters; "save%04d.sav" of that number
// plus one ("save0000.sav" when there is none) is appended to the folder.
ZUB::ErrorCategory MakeNextSaveName(std::string& out, const char* szFolder);

} // namespace ZOK
