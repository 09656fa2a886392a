// System services: the command line, timers, screen size, folders, the
// executable's name, the user, the application's registry values, child
// processes with captured output, temporary files, the processor name and
// local date and time.
//
// The operating-system work is done by the stand-ins in Platform/; this
// module gives it the engine's shape (UTF-8 engine paths with '/', error
// categories with details in the thread's slot, the log channel "System").
// Registry keys live in the per-user store of Platform/ptRegistry.h with the
// same key paths and value names the game has always used.
#pragma once

#include "ZUB/core/crDateTime.h"
#include "ZUB/core/crDebug.h"

#include "Platform/ptSync.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ZUB {

class IBlock;

// Command line ------------------------------------------------------------

// Copies the command line and splits it into words: maximal runs of
// characters other than ' ' (quotes mean nothing). Replaces a previous split.
void SplitCommandLine(const char* szCommandLine);
// Takes words that were already split (a Linux program's argv after the
// program name), keeping blanks inside them.
void SetCommandLineArgs(int nCount, const char* const* ppArgs);
void FreeCommandLine();
int GetArgCount();
// The i-th word, or null when i is outside 0 .. count - 1.
const char* GetArg(int i);

// Timers and screen ---------------------------------------------------------

// Reads the performance-counter frequency; the screen size is read on the
// first GetScreenWidth or GetScreenHeight.
void InitTimersAndScreen();
// Milliseconds of the performance counter, truncated to 32 bits.
uint32_t GetTimeMs();
// Units of 10 microseconds, truncated to 32 bits.
uint32_t GetTime10us();
// The tick count (milliseconds) taken when the base library started.
uint32_t GetStartTick();
// The tick count now, milliseconds truncated to 32 bits.
uint32_t GetTickCount();
int GetScreenWidth();
int GetScreenHeight();

// Operating system ----------------------------------------------------------

// The original's version code; every Linux system answers 10 (the newest
// family the code knows).
int GetOSVersion();
bool IsWindows9x();

// Folders, names and identity -----------------------------------------------

enum class SpecialFolder { AppData, Documents, Pictures };

// The folder without a trailing '/', empty when there is none.
std::string GetSpecialFolderPath(SpecialFolder folder);
std::string GetAppDataFolder();
std::string GetDocumentsFolder();
std::string GetPicturesFolder();
// The executable's file name, cached after the first call.
const std::string& GetExecFilename();
// The executable's folder with a trailing '/', cached after the first call.
const std::string& GetExecDirectory();
// The login name, "UNKNOWN" when it cannot be read.
std::string GetUserName();

// Sets the application key and forgets the stored name and language.
void SetApplicationName(const char* szName);
const std::string& GetApplicationKey();
// The registry's "AppName" of the application, else the application key.
const std::string& GetApplicationName();
// The registry's "Language" of the application, else "English".
const std::string& GetLanguage();
// Read "AppName"/"appname" ("Language"/"language") under the local-machine
// key Software\Corvanth Games\<application key>; null on success or the
// error of the key that failed to open.
ErrorCategory ReadRegistryAppName(std::string& out);
ErrorCategory ReadRegistryLanguage(std::string& out);

extern const char* const g_szRegistryKeyError; // "Registry Key Error"

// One open registry key.
class RegKey {
public:
    enum : uint32_t { kRead = 1, kWrite = 2, kView64 = 4 };

    // The roots, always open.
    static const RegKey& LocalMachine();
    static const RegKey& CurrentUser();

    RegKey() = default;
    ~RegKey() { Close(); }
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    // Closes a key still held, then opens the subkey of the parent,
    // creating it when missing. The view flag makes no difference here.
    ErrorCategory Open(const RegKey& parent, const char* szSubKey, uint32_t nFlags);
    void Close();
    bool IsOpen() const { return m_bOpen; }
    const std::string& GetPath() const { return m_Path; }

    // The data of the first value whose name matches exactly; empty when
    // none matches or the key is closed.
    std::string GetString(const char* szValueName) const;
    // Writes a string value; nothing when the key is closed.
    void SetString(const char* szValueName, const char* szText);

private:
    explicit RegKey(const char* szRoot) : m_Path(szRoot), m_bOpen(true) {}

    std::string m_Path;
    bool m_bOpen = false;
    uint32_t m_nFlags = 0;
};

// Registry changes made while one lives (keys created by Open, SetString)
// reach the store together, when the outermost ends.
class RegistryBatch {
public:
    RegistryBatch();
    ~RegistryBatch();
    RegistryBatch(const RegistryBatch&) = delete;
    RegistryBatch& operator=(const RegistryBatch&) = delete;
};

// Temporary files and child processes ----------------------------------------

extern const char* const g_szTempFileError;  // "Error creating temp file"
extern const char* const g_szRunProcessError; // "Error running proccess"

// Creates "~zub-temp-%d" in the temporary folder for reading and writing;
// the file vanishes when its descriptor is closed. On failure *pFd is -1.
ErrorCategory CreateTempFile(int* pFd);

// Runs a program from an argument vector in the working folder (null: the
// current one), feeding pInput to its standard input and collecting its
// output and error output (either may be null to discard it). The exit code
// is not examined.
ErrorCategory RunProcess(const char* szWorkingFolder, const std::vector<std::string>& args, const void* pInput,
                         size_t nInputSize, std::string* pOutput, std::string* pError);
// The same for a command line, split into arguments by blanks with double
// quotes grouping; no shell sees it.
ErrorCategory RunProcess(const char* szWorkingFolder, const char* szCommandLine, const void* pInput,
                         size_t nInputSize, std::string* pOutput, std::string* pError);
// The same with blocks: the input block's bytes are fed (none for null),
// the output and error blocks are resized to what arrived and written
// (either may be null); a block error is returned.
ErrorCategory RunProcess(const char* szWorkingFolder, const char* szCommandLine, IBlock* pInput, IBlock* pOutput,
                         IBlock* pError);

// Processor -------------------------------------------------------------------

struct CPUInfo {
    char m_szVendor[16];
    uint16_t m_nFamilyModel; // never filled
    uint32_t m_nFeatures;    // never filled
    char m_szName[48];
    uint32_t m_nMHz;
};

// Clears the record and fills name, vendor and clock.
void GetCPUInfo(CPUInfo& info);
// The processor name, or vendor and model text when it has none.
std::string GetCPUName(const CPUInfo& info);

// Date and time -----------------------------------------------------------------

void GetLocalDateTime(DateTime& dt);
void CopyDateTime(DateTime& to, const DateTime& from);
void ClearDateTime(DateTime& dt);

// The translation keys of the date texts: day 1..31, month 1..12, year
// 2000..2040 (index year - 2000), hour 0..23, am, pm and the format. Index 0
// of days and months is the empty text.
const char* GetDayKey(int nDay);
const char* GetMonthKey(int nMonth);
const char* GetYearKey(int nYearFrom2000);
const char* GetHourKey(int nHour);
const char* GetAmKey();
const char* GetPmKey();
const char* GetDateTimeFormatKey();
// The date and time as the translated date-time format with the translated
// day, month, year, hour and am/pm texts and the minute and second as two
// digits. The year must lie in 2000..2040 (outside, its text is empty).
void FormatDateTime(const DateTime& dt, std::string& out);

// Locks -----------------------------------------------------------------------------

// The game lock: serialises script execution and world updates. The
// script host owns it and hands it over at start-up with SetGameLock, so
// that the terminal and the world map can take it; until then a lock of
// the base library's own stands in.
Platform::CriticalSection& GetGameLock();
void SetGameLock(Platform::CriticalSection* pLock);
// Takes the game lock when it is free; true when taken.
bool TryLockGame();

// Message box ----------------------------------------------------------------------

// Shows the formatted text with an OK button and sends "caption: text\n" to
// the debugger output.
void ShowMessageBox(const char* szCaption, const char* szFormat, ...) __attribute__((format(printf, 2, 3)));

} // namespace ZUB
