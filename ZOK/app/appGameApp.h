// The application object: the one object that brings the engine up in its
// fixed order before the game runs and tears it down after it ends.
//
// Init records the application key, makes the per-user folder with "logs/"
// and "crashes/", opens the log and the crash handler and then, inside the
// crash guard, starts the engine: the game state; the file-system layering
// and the check for "config.ini"; the configuration files; "Version.txt";
// the "System" switches and the per-user mounts; the script state; safe
// mode; the configuration again, now with the scripts' options; the
// translation table; the fatal-error hook; the game pads; the random
// generator; the registry values; the crash and debug settings; the script
// libraries with "pre_autorun.lua" and "autorun.lua". Run plays the game;
// the destructor runs "autodone.lua", closes the log and the script state,
// removes the running marker, takes the file system apart and at last frees
// the configuration variables and the string-intern table.
//
// Safe mode: a marker file "AppData/vldata._cl" lives while the program
// runs (outside developer mode). Found at start, it means the last run did
// not end cleanly; then, as with the argument "-safe", the shader cache is
// deleted and the scripts are told through StartInSafeMode.
//
// Everything here runs on the main thread.
#pragma once

#include <string>

#include "ZUB/core/crDebug.h"
#include "ZUB/core/crRefCounted.h"
#include "ZUB/core/crVersion.h"

namespace ZUB {
class IPersistStream;
class IXInput;
}

namespace ZOK {

class GameState;
class GameSession;
class Realm;

class CGameApp {
public:
    CGameApp();
    // The shut-down: see the file comment.
    virtual ~CGameApp();
    CGameApp(const CGameApp&) = delete;
    CGameApp& operator=(const CGameApp&) = delete;

    // Start-up with the application key.
    virtual void Init(const char* szAppKey);
    // Plays the game (RunGame), inside the crash guard unless a debugger is
    // attached.
    virtual void Run();
    // Opens the engine's script libraries; RegisterLuaLibraries's result.
    virtual bool RegisterLua();
    // Application data of a saved game; stores nothing.
    virtual ZUB::ErrorCategory PersistAppData(ZUB::IPersistStream* pStream);
    // Once per main-loop pass; false ends the loop.
    virtual bool OnFrame();
    virtual GameState* CreateGameState();
    // The world model is reached through these; null while this build has
    // no game session or realm of its own.
    virtual GameSession* CreateGameSession();
    virtual Realm* CreateRealm(const char* szFolder);

    void SetWaitCursor(bool bOn);
    void SetUICursorFile(const char* szFile);
    void SetWaitCursorFile(const char* szFile);
    void SetAppCursorFile(const char* szFile);
    // The wait cursor while it shows, else the interface cursor when set,
    // else the normal cursor.
    const char* GetCurrentCursorFile() const;

    bool m_bWaitCursor = false;
    std::string m_WaitCursorFile;
    std::string m_UICursorFile;
    std::string m_AppCursorFile;

protected:
    void StartEngine();
    static void StartEngineEntry();
    static void RunGameEntry();
    void ApplyCursor();
};

extern bool g_bSafeMode;
extern bool g_bSoundFailureSeen;
// The version read from "Version.txt" at start-up.
extern ZUB::RCPtr<ZUB::IVersion> g_pVersion;
// The game-pad poller, when the configuration asks for one.
extern ZUB::RCPtr<ZUB::IXInput> g_pXInput;
// The application key given to Init.
const std::string& GetAppKey();
// Why the run could not start or run the game (ReportRunFailure); empty
// after a run that ended normally. ClearRunFailure forgets it, for hosts
// that play several games in one process (tests).
const std::string& GetRunFailure();
void ClearRunFailure();

// Lays out the file systems and checks for "config.ini" (a message box
// "Wrong Folder" when it is missing); the layering's error.
ZUB::ErrorCategory InitFileSystem();
// Marks the sound failure and decides safe mode (see the file comment).
void CheckSafeMode();
ZUB::ErrorCategory CreateRunningMarker();
void RemoveRunningMarker();
ZUB::ErrorCategory WriteSoundFailureMarker();
// Shows the critical-error message and ends the process with -1; the
// base library's fatal-print hook once the engine runs.
[[noreturn]] void FatalErrorDialog(const char* szMessage, const char* szFile, int nLine);
// The text a fatal error shows: the translation of a translation key, else
// the unspecified-error message with the code of the source file and line.
std::string FatalErrorText(const char* szMessage, const char* szFile, int nLine);
// UTF-8 into at most 2048 UTF-16 units with the terminator; empty when
// the text cannot be converted or does not fit.
std::u16string Utf8ToWide(const char* szText);

// Translation keys "[[key][default text][comment]]": Translate gives the
// translation tables' text, or the default text when they have none; a text
// that is no key comes back unchanged. FormatTranslation replaces "%s1".
bool IsTranslationKey(const char* szText);
std::string Translate(const char* szText);
std::string FormatTranslation(const std::string& text, const char* szArgument);

} // namespace ZOK

// The application object, set by Init before the engine starts.
extern ZOK::CGameApp* g_pApp;
