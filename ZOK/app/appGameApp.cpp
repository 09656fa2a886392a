// The application object and the engine start; the design is described in
// appGameApp.h.
#include "ZOK/app/appGameApp.h"

#include <cctype>
#include <cstdarg>
#include <map>
#include <new>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <strings.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "Platform/ptDebugOutput.h"
#include "Platform/ptWindow.h"
#include "ZOK/app/appConfig.h"
#include "ZOK/app/appGame.h"
#include "ZOK/app/appGameLink.h"
#include "ZOK/app/appGameState.h"
#include "ZOK/app/appThreads.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaVars.h"
#include "ZOK/lua/luaXInput.h"
#include "ZUB/core/crCrash.h"
#include "ZUB/core/crRandom.h"
#include "ZUB/core/crString.h"
#include "ZUB/core/crSystem.h"
#include "ZUB/core/crTerminal.h"
#include "ZUB/core/crUtf8.h"
#include "ZUB/core/loc.h"
#include "ZUB/core/xInput.h"
#include "ZUB/fs/fsChangeNotify.h"
#include "ZUB/fs/fsFileSystem.h"
#include "ZUB/fs/fsUtil.h"

// Starts the engine, hands control to RunGame, takes everything down afterwards, and offers free
// functions through which the run sequence reaches the application object. Init publishes the
// object in g_pApp before StartEngine runs, because the guarded entry points are static and cannot
// carry a this pointer. A failed step does not stop the start: ReportRunFailure keeps the first
// reason, and Run later refuses to play when there is no script state. Marker files under AppData
// carry facts from one run to the next, so CheckSafeMode must look for the old running marker
// before it writes a new one. The calls belong in the order Init, Run, destruction.
ZOK::CGameApp* g_pApp = nullptr;

namespace ZOK {

bool g_bSafeMode = false;
bool g_bSoundFailureSeen = false;
ZUB::RCPtr<ZUB::IVersion> g_pVersion;
ZUB::RCPtr<ZUB::IXInput> g_pXInput;

namespace {

constexpr const char* kRunningMarker = "AppData/vldata._cl";
constexpr const char* kSoundFailureMarker = "AppData/nihil.pel";
constexpr uint32_t kMarkerSize = 1024;
constexpr uint32_t kMarkerFlags = ZUB::FS::ofWrite | ZUB::FS::ofCreate | ZUB::FS::ofTruncate; // 14
constexpr size_t kWideBufferUnits = 2048;

// Set by Init before anything else there, since the per-user folder and the prefix of the warnings
// come from it.
std::string s_AppKey;
// Holds the first reported reason; later ones go to the log but do not replace it until
// ClearRunFailure empties it.
std::string s_RunFailure;

bool DebuggerAttached() { return Platform::IsDebuggerPresent(); }

// Starts at 1 so that the root slash of an absolute path is not taken for an empty folder name:
// "/home/u/logs" makes "/home", "/home/u" and "/home/u/logs". The results of mkdir are ignored, so
// existing folders do no harm, but a folder that could not be made goes unreported as well.
void MakeFolder(const std::string& path)
{
    // Each missing parent is made in turn.
    for (size_t i = 1; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '/')
            mkdir(path.substr(0, i).c_str(), 0755);
}

// Creates or empties the file and then sizes it to kMarkerSize. CheckSafeMode tests for existence
// alone, so the content carries no meaning there. A null result means success, as everywhere with
// ErrorCategory here.
ZUB::ErrorCategory WriteMarker(const char* szPath)
{
    ZUB::RCPtr<ZUB::IBlock> pFile;
    if (ZUB::ErrorCategory err = ZUB::FS::Open(pFile, szPath, kMarkerFlags))
        return err;
    return pFile->SetSize(kMarkerSize);
}

// The hook's type wants an int, but FatalErrorDialog is declared noreturn, so control never comes
// back to return one.
int FatalPrintHook(const char* szText, const char* szFile, int nLine)
{
    FatalErrorDialog(szText, szFile, nLine);
}


// The position of the n-th bracketed part of a translation key.
bool SplitTranslationKey(const char* szText, std::string parts[3])
{
    if (!szText)
        return false;
    const std::string text = szText;
    // The length test must come first: with fewer than four characters the opening and closing
    // brackets would overlap, and the subtractions from size() could wrap around.
    if (text.size() < 4 || text.compare(0, 2, "[[") != 0 || text.compare(text.size() - 2, 2, "]]") != 0)
        return false;
    // "[[a][b][c]]": strip the outer brackets, then split "a][b][c".
    const std::string inner = text.substr(2, text.size() - 4);
    // With "[[ID][Text][Note]]" inner is "ID][Text][Note": the first "][" is at 2, so the next
    // part starts at 4, its end is at 8, and the last part runs from 10 to the end.
    size_t nStart = 0;
    for (int i = 0; i < 3; ++i) {
        // The third part takes all that is left, so it may contain "][" itself: "[[a][b][c][d]]"
        // gives "a", "b" and "c][d". A key with fewer than three parts fails at the search.
        const size_t nEnd = i < 2 ? inner.find("][", nStart) : inner.size();
        if (nEnd == std::string::npos)
            return false;
        parts[i] = inner.substr(nStart, nEnd - nStart);
        nStart = nEnd + 2;
    }
    return nStart >= inner.size();
}

} // namespace

const std::string& GetAppKey() { return s_AppKey; }

const std::string& GetRunFailure() { return s_RunFailure; }

void ClearRunFailure() { s_RunFailure.clear(); }

// Logs the reason and records it for GetRunFailure without ending anything itself; the caller
// decides whether to go on. Text beyond 2047 bytes is cut off by vsnprintf.
void ReportRunFailure(const char* szFormat, ...)
{
    char buffer[2048];
    va_list args;
    va_start(args, szFormat);
    std::vsnprintf(buffer, sizeof buffer, szFormat, args);
    va_end(args);
    std::string text = buffer;
    // One line on standard error: the reason's own line breaks go.
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    ZUB_LOG_ERROR(ZUB::g_dcDebug, "the run fails: %s", text.c_str());
    // The first failure is usually the cause of those after it, for example a missing config.ini
    // followed by a missing script state, so it is the one kept.
    if (s_RunFailure.empty())
        s_RunFailure = text;
}

// The text is passed as an argument to "%s" and not as the format, so a percent sign in it is
// shown as it is.
void ShowFailureBox(const char* szCaption, const char* szText)
{
    ZUB_LOG_INFO(ZUB::g_dcDebug, "message box: %s: %s", szCaption, szText);
    // Without a display the box would be a second line on standard error
    // beside the run's failure line, which says the same.
    if (!IsHeadless())
        ZUB::ShowMessageBox(szCaption, "%s", szText);
}

// Unlike ReportRunFailure this leaves s_RunFailure alone, so a run with warnings can still count
// as one that ended normally.
void ReportWarning(const char* szFormat, ...)
{
    char buffer[2048];
    va_list args;
    va_start(args, szFormat);
    std::vsnprintf(buffer, sizeof buffer, szFormat, args);
    va_end(args);
    for (char* p = buffer; *p; ++p)
        if (*p == '\n' || *p == '\r')
            *p = ' ';
    ZUB_LOG_ERROR(ZUB::g_dcDebug, "warning: %s", buffer);
    std::fprintf(stderr, "%s: warning: %s\n", s_AppKey.c_str(), buffer);
}

// Says which command-line arguments the start cannot follow: an option it
// does not know, an "-ini=" file or a "-packs:" folder that is not there.
// The run goes on without them.
static void WarnAboutArguments()
{
    // Needs the file systems mounted, because the "-ini=" test asks ZUB::FS, while the "-packs:"
    // test asks the disk directly. It only reports; the arguments themselves are read elsewhere,
    // for instance by InitFileSystem and CheckSafeMode.
    const int nArgs = ZUB::GetArgCount();
    bool bIniSeen = false;
    for (int i = 0; i < nArgs; ++i) {
        const char* szArg = ZUB::GetArg(i);
        if (strncasecmp(szArg, "-packs:", 7) == 0) {
            std::error_code ec;
            if (!std::filesystem::is_directory(szArg + 7, ec))
                ReportWarning("%s: there is no folder \"%s\" in %s, no packs are mounted from it", szArg,
                              szArg + 7, std::filesystem::current_path().c_str());
        } else if (strncasecmp(szArg, "-ini=", 5) == 0) {
            // Only the first counts (with ".ini" added when missing).
            const std::string name = GetIniFileArgument();
            if (bIniSeen)
                ReportWarning("%s: only the first -ini= file is read, this one is ignored", szArg);
            else if (!ZUB::FS::Exists(name.c_str()))
                ReportWarning("%s: there is no file \"%s\" in %s, it is not read", szArg, name.c_str(),
                              std::filesystem::current_path().c_str());
            bIniSeen = true;
        } else if (strcasecmp(szArg, "-world") == 0) {
            // Steps over the world name so that the next pass does not report it as an unknown
            // option. In "-world -test" the second argument starts with '-', so "-world" gets the
            // warning and "-test" is still examined on its own.
            if (i + 1 < nArgs && ZUB::GetArg(i + 1)[0] != '-')
                ++i;
            else
                ReportWarning("-world needs a world name after it, it is ignored");
        } else if (strcasecmp(szArg, "-safe") != 0 && strcasecmp(szArg, "-test") != 0) {
            ReportWarning("unknown option \"%s\" ignored (the options are -safe, -packs:<folder>, "
                          "-ini=<file>, -world <name> and -test)",
                          szArg);
        }
    }
}

bool IsTranslationKey(const char* szText)
{
    std::string parts[3];
    return SplitTranslationKey(szText, parts);
}

// With no entry in the tables, "[[OK][Fine][Button]]" gives "Fine". A null text gives an empty
// string.
std::string Translate(const char* szText)
{
    std::string parts[3];
    if (!SplitTranslationKey(szText, parts))
        return szText ? szText : "";
    // The scripts' tables translate; a text they do not know (or a start
    // without scripts) reads as the key's default text.
    std::string translated = ZUB::TranslateString(szText);
    return translated.empty() ? parts[1] : translated;
}

// Replaces the first "%s1" alone; a null argument removes it, and a text without it comes back as
// it was.
std::string FormatTranslation(const std::string& text, const char* szArgument)
{
    std::string out = text;
    const size_t nPos = out.find("%s1");
    if (nPos != std::string::npos)
        out.replace(nPos, 3, szArgument ? szArgument : "");
    return out;
}

std::string FatalErrorText(const char* szMessage, const char* szFile, int nLine)
{
    if (IsTranslationKey(szMessage))
        return Translate(szMessage);
    std::string name = szFile ? szFile : "";
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Source paths here use '/'; the name is what follows the last separator.
    const size_t nSep = name.find_last_of("\\/");
    if (nSep != std::string::npos)
        name = name.substr(nSep + 1);
    const uint32_t nHash = ZUB::SuperFastHash(name.data(), static_cast<int>(name.size()));
    char szCode[64];
    // The code is wrapped as a translation key whose default text is the code itself, so Translate
    // hands back "hash:line" when the tables have no text for it. The empty third part is accepted
    // by SplitTranslationKey.
    std::snprintf(szCode, sizeof(szCode), "[[EMPTY][%08X:%04X][]]", nHash, nLine);
    return FormatTranslation(
        Translate("[[ZOK_UNSPEC_ERROR][Unspecified error occured (code %s1). Game will now close.][Error Message]]"),
        Translate(szCode).c_str());
}

// The converter reports failure with a non-null result, which becomes an empty string here. An
// empty input also gives an empty string, so callers cannot tell the two apart.
std::u16string Utf8ToWide(const char* szText)
{
    char16_t buffer[kWideBufferUnits];
    if (!szText || ZUB::Utf8ToWide(szText, buffer, buffer + kWideBufferUnits, -1))
        return std::u16string();
    return std::u16string(buffer);
}

// Can be reached from any point after the hook is set, so it does not rely on the application
// object. If either text fails the conversion the box is skipped, but the process still ends.
void FatalErrorDialog(const char* szMessage, const char* szFile, int nLine)
{
    const std::string text = FatalErrorText(szMessage, szFile, nLine);
    const std::string caption = Translate("[[ZOK_CRITICAL_ERROR][Critical Error][Error Message]]");
    // The dialog takes UTF-8 directly; the conversion only rejects texts
    // that could not be shown.
    if (!Utf8ToWide(text.c_str()).empty() && !Utf8ToWide(caption.c_str()).empty())
        Platform::ShowMessageBox(caption.c_str(), text.c_str());
    ZUB::Debug::Done();
    ZUB::FS::Shutdown();
    // _Exit runs no destructors and no exit handlers, so ~CGameApp does not remove the running
    // marker. Outside developer mode the marker therefore stays, and the next start goes into safe
    // mode. The log and the file system are closed by hand just before for the same reason.
    std::_Exit(-1);
}

ZUB::ErrorCategory CreateRunningMarker()
{
    if (g_bDeveloper)
        return nullptr;
    return WriteMarker(kRunningMarker);
}

void RemoveRunningMarker()
{
    if (!g_bDeveloper && ZUB::FS::Exists(kRunningMarker))
        ZUB::FS::Delete(kRunningMarker);
}

ZUB::ErrorCategory WriteSoundFailureMarker() { return WriteMarker(kSoundFailureMarker); }

// The sound marker is looked at before the developer test, so that flag is set in developer mode
// too; the safe-mode decision and the running marker are skipped there.
void CheckSafeMode()
{
    if (ZUB::FS::Exists(kSoundFailureMarker))
        g_bSoundFailureSeen = true;
    if (g_bDeveloper)
        return;
    // Must come before CreateRunningMarker below; otherwise the marker of this run would be found
    // and every start would be a safe one. The arguments are searched only when no marker was
    // found.
    bool bSafe = ZUB::FS::Exists(kRunningMarker);
    for (int i = 0; !bSafe && i < ZUB::GetArgCount(); ++i)
        bSafe = strcasecmp(ZUB::GetArg(i), "-safe") == 0;
    g_bSafeMode = bSafe;
    if (g_bSafeMode) {
        std::vector<std::string> caches;
        ZUB::FS::ListFiles("AppData/ShaderCache", "*.hpk", caches);
        ZUB_LOG_INFO(ZUB::g_dcDebug, "--- Start in Safe mode, deleting the shader cache");
        for (const std::string& path : caches) {
            ZUB_LOG_INFO(ZUB::g_dcDebug, "%s", path.c_str());
            ZUB::FS::Delete(path.c_str());
        }
    }
    // A failure to write the marker is not fatal: the run goes on, but an unclean end would then
    // not be noticed at the next start.
    if (CreateRunningMarker()) {
        std::string line = std::string("failed to write the running marker: ") +
                           (ZUB::GetLastErrorText() ? ZUB::GetLastErrorText() : "") + "\n";
        Platform::DebugOutput(line.c_str());
    }
}

// Returns an error only when mounting fails. A missing config.ini shows the box and still returns
// null, which is why StartEngine tests for that file again to record the failure.
ZUB::ErrorCategory InitFileSystem()
{
    std::vector<std::string> extraPacks;
    // "-packs:" has seven characters, so "-packs:mods" adds "mods". The option may be given
    // several times, and the folders keep their order on the command line.
    for (int i = 0; i < ZUB::GetArgCount(); ++i)
        if (strncasecmp(ZUB::GetArg(i), "-packs:", 7) == 0)
            extraPacks.push_back(ZUB::GetArg(i) + 7);
    if (ZUB::ErrorCategory err = MountFileSystems(extraPacks))
        return err;
    if (!ZUB::FS::Exists("config.ini"))
        ShowFailureBox("Wrong Folder", "config.ini not found, are you running in the wrong folder?");
    return nullptr;
}

// A video system that cannot be started counts as having no display, just like the drivers that
// draw without a window.
bool IsHeadless()
{
    if (!Platform::InitVideo())
        return true;
    const std::string driver = Platform::GetVideoDriverName();
    return driver.empty() || driver == "offscreen" || driver == "dummy";
}

// What the run sequence takes from the application object.
ZUB::IIni* GetGameConfig() { return g_pConfig.Get(); }

// The frames a headless run always gets before its time limit can end it.
constexpr uint32_t kHeadlessMinFrames = 400;

// Called once per frame through CallAppOnFrame, because it counts its own calls as frames. It
// returns true when both the time limit has passed and at least kHeadlessMinFrames calls were
// made.
bool HeadlessTimeUp()
{
    static const bool s_bHeadless = IsHeadless();
    if (!s_bHeadless)
        return false;
    // The limit belongs to the game being played: a host that plays several
    // games in one process gives each its own. Without a game the process
    // keeps one.
    static uint32_t s_nProcessDeadline = 0;
    static uint32_t s_nProcessFrames = 0;
    static bool s_bProcessReported = false;
    // References are used so that the code below updates the game's own counters, or the
    // process-wide ones when there is no game, without a second copy of the logic.
    uint32_t& nDeadline = g_pGame ? g_pGame->m_nHeadlessDeadline : s_nProcessDeadline;
    uint32_t& nFrames = g_pGame ? g_pGame->m_nHeadlessFrames : s_nProcessFrames;
    bool& bReported = g_pGame ? g_pGame->m_bHeadlessTimeUpLogged : s_bProcessReported;
    // The count stops at the minimum, so it cannot overflow in a long run. As it grows before the
    // test, the 400th call is the first that can return true.
    if (nFrames < kHeadlessMinFrames)
        ++nFrames;
    const uint32_t nNow = ZUB::GetTickCount();
    // Zero means that no deadline is set yet, so the limit starts with the first call and not with
    // the creation of the game.
    if (nDeadline == 0) {
        const int nSeconds = g_pConfig && g_pConfig->HasKey("Game", "QuitAfterSeconds")
                                 ? g_pConfig->GetInt("Game", "QuitAfterSeconds")
                                 : 0;
        // A minute of slack: the sample's scripts wait for their last
        // frame-counted step, which a slow or busy machine (a sanitizer
        // build drawing in software, other programs sharing its two cores)
        // reaches late.
        const uint32_t nLimit = nSeconds > 0 && nSeconds < 86400 ? static_cast<uint32_t>(nSeconds) + 60 : 60;
        // With QuitAfterSeconds at 30 the limit is 90 seconds: a first call at tick 1000 gives
        // 91000, and the low bit makes it 91001. Setting that bit keeps a sum that wraps to 0 from
        // looking like an unset deadline. Values of 0 or less, or from 86400 up, fall back to 60
        // seconds.
        nDeadline = (nNow + nLimit * 1000) | 1;
    }
    // The sample's scripts count their steps in frames: a machine so busy
    // that the time runs out first still gets the frames they need.
    if (static_cast<int32_t>(nNow - nDeadline) < 0 || nFrames < kHeadlessMinFrames)
        return false;
    if (!bReported)
        ZUB_LOG_INFO(ZUB::g_dcDebug, "no display: the time limit passed without a quit request, the run ends");
    bReported = true;
    return true;
}

// The time limit is tested first, so an overridden OnFrame is not called once the limit has ended
// the run. Without an application object the loop goes on.
bool CallAppOnFrame()
{
    if (HeadlessTimeUp())
        return false;
    return g_pApp ? g_pApp->OnFrame() : true;
}

void SetAppWaitCursor(bool bOn)
{
    if (g_pApp)
        g_pApp->SetWaitCursor(bOn);
}

// Goes through the virtual factory so that a derived application can supply its own session type;
// the fallback makes the same object as the base class.
GameSession* CreateSessionForGame() { return g_pApp ? g_pApp->CreateGameSession() : new GameSession(); }

ZUB::ErrorCategory PersistAppDataForGame(ZUB::IPersistStream* pStream)
{
    return g_pApp ? g_pApp->PersistAppData(pStream) : nullptr;
}

// Both the base factory and the fallback use a non-throwing new, so the result is null when memory
// runs out and must be tested.
Realm* CreateRealmForFolder(const char* szFolder)
{
    return g_pApp ? g_pApp->CreateRealm(szFolder) : new (std::nothrow) Realm(szFolder, Realm::kLoad);
}

// Covers calls made before StartEngine has loaded the version by filling g_pVersion from a null
// text first.
const char* GetProgramVersionText()
{
    if (!g_pVersion)
        ZUB::LoadVersionFromText(g_pVersion, nullptr);
    return g_pVersion->GetLongText();
}

// The pointer goes into s_AppKey and stays good until Init assigns the key again.
const char* GetApplicationKey() { return s_AppKey.c_str(); }

// --- CGameApp ----------------------------------------------------------------

CGameApp::CGameApp() : m_WaitCursorFile("Common/UI/waitcursor.tga"), m_AppCursorFile("Common/UI/cursor.tga") {}

// The order matters: autodone.lua needs the script state and the mounted files, and
// RemoveRunningMarker works through ZUB::FS, so both come before the file system is taken apart.
CGameApp::~CGameApp()
{
    // Cleared first, so that helpers called during the shut-down use their defaults and do not
    // call into a half-destroyed object.
    g_pApp = nullptr;
    ZUB_LOG_INFO(ZUB::g_dcDebug, "shutdown: autodone");
    if (g_L) {
        Platform::CSLock lock(g_LuaLock);
        RunLuaFile("Data/ZOK/Global/autodone.lua", nullptr, true);
    }
    ZUB::CChangeNotifications::Done();
    ZUB_LOG_INFO(ZUB::g_dcDebug, "shutdown: closing the log and the script state");
    ZUB::Debug::Done();
    CloseLuaState();
    // From here on a fatal message no longer reaches FatalErrorDialog, which would need the
    // translation table destroyed on the next line.
    ZUB::Debug::SetPrintHook(nullptr);
    ZUB::DestroyTranslationTable();
    RemoveRunningMarker();
    UnmountAllTransFS();
    ReleasePreloadedPacks();
    ZUB::FS::Shutdown();
    if (g_pXInput) {
        // The scripts' pointer is cleared before the poller is stopped and released, so it is not
        // left pointing at a freed object.
        SetLuaXInput(nullptr);
        g_pXInput->Stop();
        g_pXInput = nullptr;
    }
    delete g_pGameState;
    g_pGameState = nullptr;
    g_pConfig = nullptr;
    g_pVersion = nullptr;
    DeleteLuaVarRegistry();
    ZUB::ShutdownInternTable();
    m_WaitCursorFile.clear();
    m_UICursorFile.clear();
    m_AppCursorFile.clear();
}

// The application name must be set before the folder path is built from it, and the folders must
// exist before the log opens in them.
void CGameApp::Init(const char* szAppKey)
{
    s_AppKey = szAppKey ? szAppKey : "";
    ZUB::SetApplicationName(s_AppKey.c_str());
    ZUB::Debug::InitErrorSlots();

    std::string userFolder = ZUB::GetAppDataFolder() + "/" + ZUB::GetApplicationName();
    AddTrailingSlash(userFolder);
    MakeFolder(userFolder + "logs");
    MakeFolder(userFolder + "crashes");
    // The log writes the start-up report as it opens.
    ZUB::Debug::InstallCrashHandler();
    ZUB::Debug::OpenLog((userFolder + "logs/").c_str(), (userFolder + "logs/default.dmp").c_str(),
                        (userFolder + "crashes/").c_str());

    g_pApp = this;
    // With a debugger attached the crash guard is left out, so that the debugger sees a crash
    // where it happens.
    if (DebuggerAttached())
        StartEngine();
    else
        ZUB::Debug::ProtectedCallNoArg(&CGameApp::StartEngineEntry, nullptr);
}

void CGameApp::StartEngineEntry()
{
    if (g_pApp)
        g_pApp->StartEngine();
}

// Runs from Init and not from the constructor, so the virtual calls CreateGameState and
// RegisterLua reach a derived class's overrides.
void CGameApp::StartEngine()
{
    ZUB_LOG_INFO(ZUB::g_dcDebug, "start: game state");
    g_pGameState = CreateGameState();

    ZUB_LOG_INFO(ZUB::g_dcDebug, "start: file systems");
    if (InitFileSystem())
        ReportRunFailure("the file systems could not be laid out: %s", ZUB::GetLastErrorText());
    else if (!ZUB::FS::Exists("config.ini"))
        ReportRunFailure("config.ini not found in %s, are you running in the wrong folder?",
                         std::filesystem::current_path().c_str());

    ZUB_LOG_INFO(ZUB::g_dcDebug, "start: configuration files");
    // First of two loads: the script state is made only when g_pConfig exists, so the
    // configuration has to be read before there are scripts.
    LoadConfigFiles();

    WarnAboutArguments();

    ZUB_LOG_INFO(ZUB::g_dcDebug, "start: version");
    ZUB::LoadVersion(g_pVersion);

    ZUB_LOG_INFO(ZUB::g_dcDebug, "start: system switches and user folders");
    if (!ReadSystemSwitches())
        ZUB_LOG_ERROR(ZUB::g_dcDebug, "the user folders could not be mounted");

    ZUB_LOG_INFO(ZUB::g_dcDebug, "start: script state");
    if (!g_pConfig) {
        ReportRunFailure("no script state: config.ini could not be loaded");
    } else if (!CreateLuaState()) {
        const char* szDetail = ZUB::GetLastErrorText();
        // Keeps the part after the first " -> " of the error text: "state -> no memory" is
        // reported as "no memory". Four is the length of that arrow with its blanks.
        const char* szArrow = szDetail ? std::strstr(szDetail, " -> ") : nullptr;
        ReportRunFailure("no script state: %s", szArrow ? szArrow + 4 : "the state could not be made");
    }

    ZUB_LOG_INFO(ZUB::g_dcDebug, "start: safe mode");
    CheckSafeMode();

    ZUB_LOG_INFO(ZUB::g_dcDebug, "start: configuration files with the script options");
    LoadConfigFiles();

    ZUB_LOG_INFO(ZUB::g_dcDebug, "start: translation table");
    ZUB::CreateTranslationTable();

    ZUB_LOG_INFO(ZUB::g_dcDebug, "start: fatal-error hook");
    ZUB::Debug::SetPrintHook(FatalPrintHook);

    // Game pads are on by default: a missing key counts as yes, and only an explicit 0 turns them
    // off.
    if (!HasConfigKey("Engine", "XInput") || GetConfigInt("Engine", "XInput") != 0) {
        ZUB_LOG_INFO(ZUB::g_dcDebug, "start: game pads");
        if (g_pXInput)
            g_pXInput->Stop();
        ZUB::CreateXInput(g_pXInput, g_pConfig.Get());
        g_pXInput->Start();
        SetLuaXInput(g_pXInput.Get());
    }

    ZUB_LOG_INFO(ZUB::g_dcDebug, "start: random generator");
    ZUB::ReleaseGlobalRandom();
    ZUB::g_pRandom = ZUB::CreateRandomGenerator();
    ZUB::g_pRandom->Seed(ZUB::GetTickCount());

    ZUB_LOG_INFO(ZUB::g_dcDebug, "start: registry values");
    WriteRegistryInfo(s_AppKey.c_str(), g_pVersion.Get(), "config.ini");

    ZUB_LOG_INFO(ZUB::g_dcDebug, "start: crash and debug settings");
    ZUB::Debug::ReadSettings();

    ZUB_LOG_INFO(ZUB::g_dcDebug, "start: script libraries");
    {
        // The lock is held for the whole of RegisterLua, so an override runs with the script state
        // already locked.
        Platform::CSLock lock(g_LuaLock);
        if (g_pApp && g_L)
            g_pApp->RegisterLua();
    }
    ZUB_LOG_INFO(ZUB::g_dcDebug, "start: directory-change notifications");
    // The game folder is the root (empty prefix). The program runs in it;
    // its executable need not lie there.
    std::map<std::string, std::string> watched = g_MountFolders;
    // The map goes from folder to path prefix. It is a copy, so adding the game folder leaves
    // g_MountFolders unchanged.
    watched[std::filesystem::current_path().string()] = "";
    ZUB::CChangeNotifications::Init(watched, {"AppData/ShaderCache"});
    ZUB_LOG_INFO(ZUB::g_dcDebug, "start: done");
}

void CGameApp::Run()
{
    // The run sequence is driven by the scripts; without a script state
    // (no "config.ini", no [Engine] LuaMemory) there is no game to run.
    if (!g_L) {
        ReportRunFailure("no script state: the game does not run");
        return;
    }
    // Without a display nobody can close the window: the scripts end the
    // run, and a time limit ends it when they do not.
    if (IsHeadless())
        ZUB_LOG_INFO(ZUB::g_dcDebug, "no display: the game runs headless until a quit request");
    if (DebuggerAttached())
        RunGame();
    else
        ZUB::Debug::ProtectedCallNoArg(&CGameApp::RunGameEntry, nullptr);
}

void CGameApp::RunGameEntry() { RunGame(); }

bool CGameApp::RegisterLua() { return RegisterLuaLibraries(); }

ZUB::ErrorCategory CGameApp::PersistAppData(ZUB::IPersistStream*) { return nullptr; }

bool CGameApp::OnFrame() { return true; }

GameState* CGameApp::CreateGameState() { return new GameState(); }

GameSession* CGameApp::CreateGameSession() { return new GameSession(); }

Realm* CGameApp::CreateRealm(const char* szFolder) { return new (std::nothrow) Realm(szFolder, Realm::kLoad); }

// Like the three setters below, it stores the new state and then calls ApplyCursor; which file
// wins is decided in GetCurrentCursorFile.
void CGameApp::SetWaitCursor(bool bOn)
{
    m_bWaitCursor = bOn;
    ApplyCursor();
}

// Null or an empty name takes the interface cursor away, and the application cursor shows again.
void CGameApp::SetUICursorFile(const char* szFile)
{
    m_UICursorFile = szFile ? szFile : "";
    ApplyCursor();
}

void CGameApp::SetWaitCursorFile(const char* szFile)
{
    m_WaitCursorFile = szFile ? szFile : "";
    ApplyCursor();
}

void CGameApp::SetAppCursorFile(const char* szFile)
{
    m_AppCursorFile = szFile ? szFile : "";
    ApplyCursor();
}

// The pointer belongs to one of the three strings and is good only until that file name is
// changed.
const char* CGameApp::GetCurrentCursorFile() const
{
    if (m_bWaitCursor)
        return m_WaitCursorFile.c_str();
    if (!m_UICursorFile.empty())
        return m_UICursorFile.c_str();
    return m_AppCursorFile.c_str();
}

// The renderer's cursor takes the file once it exists; until then the
// current file is only kept.
void CGameApp::ApplyCursor() {}

} // namespace ZOK
