/*
 * Answers the program's questions about the machine and carries out its system requests, mostly by
 * handing them to the Platform layer and tidying the result. Steps that can fail return an
 * ErrorCategory, where null means success, so they can be chained with early returns. The
 * arguments, screen size, executable's name and folder, application name and language are kept in
 * static variables, and the pointers and references handed out lead into that state.
 * SetApplicationName has to come before the name or language is asked for, because its key selects
 * the registry key they are read from.
 */
#include "ZUB/core/crSystem.h"

#include "ZUB/core/loc.h"

#include "ZUB/fs/fsFileSystem.h"

#include "Platform/ptDebugOutput.h"
#include "Platform/ptProcess.h"
#include "Platform/ptRegistry.h"
#include "Platform/ptSystem.h"
#include "Platform/ptWindow.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sys/time.h>
#include <unistd.h>

namespace ZUB {

const char* const g_szRegistryKeyError = "Registry Key Error";
const char* const g_szTempFileError = "Error creating temp file";
const char* const g_szRunProcessError = "Error running proccess";

namespace {

// The tick count when the base library started, taken by its static
// initialiser.
const uint32_t s_nStartTick = static_cast<uint32_t>(Platform::GetTickCountMs());

uint32_t s_nFrequency = 0;
int s_nScreenWidth = 0;
int s_nScreenHeight = 0;

// The screen's size is read when it is first asked for, not by
// InitTimersAndScreen:
// reading it loads and starts the window system's library, which the
// program's start need not wait for.
void ReadScreenSize()
{
    // Threads that ask at the same time wait until the first has finished. If the size cannot be
    // read, both values stay 0 and it is not tried again.
    static std::once_flag s_Once;
    std::call_once(s_Once, [] {
        int w = 0, h = 0;
        if (Platform::GetDesktopSize(w, h)) {
            s_nScreenWidth = w;
            s_nScreenHeight = h;
        }
    });
}

// The entries of s_Args point into s_pCommandLine after SplitCommandLine, or into s_OwnedArgs
// after SetCommandLineArgs, so all three are cleared together.
char* s_pCommandLine = nullptr;
std::vector<const char*> s_Args;
std::vector<std::string> s_OwnedArgs;

// The key is what the program set; the name and the language are filled on demand, and empty means
// not read yet.
std::string s_AppKey;
std::string s_AppName;
std::string s_Language;

} // namespace

// Command line ------------------------------------------------------------

void FreeCommandLine()
{
    // Pointers obtained from GetArg are invalid after this.
    delete[] s_pCommandLine;
    s_pCommandLine = nullptr;
    s_Args.clear();
    s_OwnedArgs.clear();
}

// Splits a private copy in place, at spaces only: quotes have no meaning here, so a quoted text
// with a space becomes two arguments. The old line is freed first, so szCommandLine must not point
// into it.
void SplitCommandLine(const char* szCommandLine)
{
    FreeCommandLine();
    const char* text = szCommandLine ? szCommandLine : "";
    size_t len = std::strlen(text);
    s_pCommandLine = new char[len + 1];
    std::memcpy(s_pCommandLine, text, len + 1);
    char* p = s_pCommandLine;
    while (*p) {
        // Turning the spaces into terminators is also what ends the argument found in the round
        // before. In "run  -x" both spaces are cleared, and the arguments are "run" and "-x".
        while (*p == ' ')
            *p++ = '\0';
        if (!*p)
            break;
        s_Args.push_back(p);
        while (*p && *p != ' ')
            ++p;
    }
}

void SetCommandLineArgs(int nCount, const char* const* ppArgs)
{
    FreeCommandLine();
    for (int i = 0; i < nCount; ++i)
        s_OwnedArgs.emplace_back(ppArgs[i] ? ppArgs[i] : "");
    // The pointers are taken only once every string is stored: while s_OwnedArgs still grows, its
    // strings may move and their c_str() with them.
    for (const std::string& a : s_OwnedArgs)
        s_Args.push_back(a.c_str());
}

int GetArgCount()
{
    return static_cast<int>(s_Args.size());
}

const char* GetArg(int i)
{
    if (i < 0 || i >= GetArgCount())
        return nullptr;
    return s_Args[static_cast<size_t>(i)];
}

// Timers and screen ---------------------------------------------------------

void InitTimersAndScreen()
{
    s_nFrequency = static_cast<uint32_t>(Platform::GetPerformanceFrequency());
}

uint32_t GetTimeMs()
{
    uint64_t freq = Platform::GetPerformanceFrequency();
    if (!freq)
        return GetTickCount();
    return static_cast<uint32_t>(Platform::GetPerformanceCounter() / (freq / 1000));
}

// In units of 10 microseconds the 32-bit result wraps after about 11.9 hours. Without a
// performance counter the value moves in steps of 100, one for each millisecond.
uint32_t GetTime10us()
{
    uint64_t freq = Platform::GetPerformanceFrequency();
    if (!freq)
        return GetTickCount() * 100u;
    return static_cast<uint32_t>(Platform::GetPerformanceCounter() / (freq / 100000));
}

uint32_t GetStartTick()
{
    return s_nStartTick;
}

uint32_t GetTickCount()
{
    return static_cast<uint32_t>(Platform::GetTickCountMs());
}

int GetScreenWidth()
{
    ReadScreenSize();
    return s_nScreenWidth;
}

int GetScreenHeight()
{
    ReadScreenSize();
    return s_nScreenHeight;
}

// Operating system ----------------------------------------------------------

int GetOSVersion()
{
    return 10;
}

// With the fixed version 10 above, this is false.
bool IsWindows9x()
{
    int v = GetOSVersion();
    return v >= 1 && v <= 4;
}

// Folders, names and identity -----------------------------------------------

std::string GetSpecialFolderPath(SpecialFolder folder)
{
    switch (folder) {
    case SpecialFolder::AppData:
        return Platform::GetAppDataFolder();
    case SpecialFolder::Documents:
        return Platform::GetDocumentsFolder();
    case SpecialFolder::Pictures:
        return Platform::GetPicturesFolder();
    }
    // Reached only for a value outside the enumeration.
    return std::string();
}

std::string GetAppDataFolder()
{
    return GetSpecialFolderPath(SpecialFolder::AppData);
}

std::string GetDocumentsFolder()
{
    return GetSpecialFolderPath(SpecialFolder::Documents);
}

std::string GetPicturesFolder()
{
    return GetSpecialFolderPath(SpecialFolder::Pictures);
}

const std::string& GetExecFilename()
{
    static std::string s_Name;
    // The fallback text is not empty either, so a failed lookup is kept like a good one.
    // "/opt/game/run" gives "run".
    if (s_Name.empty()) {
        std::string path = Platform::GetExecutablePath();
        if (path.empty()) {
            s_Name = "GetExecFilename doesnt work in console builds";
        } else {
            size_t slash = path.rfind('/');
            s_Name = slash == std::string::npos ? path : path.substr(slash + 1);
        }
    }
    return s_Name;
}

const std::string& GetExecDirectory()
{
    static std::string s_Folder;
    if (s_Folder.empty()) {
        std::string path = Platform::GetExecutablePath();
        size_t slash = path.rfind('/');
        if (path.empty() || slash == std::string::npos)
            s_Folder = "GetExecDirectory doesnt work in console builds";
        else
            s_Folder = path.substr(0, slash + 1);
    }
    return s_Folder;
}

std::string GetUserName()
{
    std::string name = Platform::GetUserName();
    return name.empty() ? std::string("UNKNOWN") : name;
}

// Emptying both cached values makes the next GetApplicationName and GetLanguage read the registry
// again under the new key.
void SetApplicationName(const char* szName)
{
    s_AppKey = szName ? szName : "";
    s_AppName.clear();
    s_Language.clear();
}

const std::string& GetApplicationKey()
{
    return s_AppKey;
}

const std::string& GetApplicationName()
{
    // A failed read falls back to the key; the second test covers a read that succeeded but found
    // no value. The error itself is not passed on.
    if (s_AppName.empty() && ReadRegistryAppName(s_AppName) != nullptr)
        s_AppName = s_AppKey;
    if (s_AppName.empty())
        s_AppName = s_AppKey;
    return s_AppName;
}

const std::string& GetLanguage()
{
    // The fallback is cached too, so a language written to the registry later is not seen until
    // SetApplicationName is called again.
    if (s_Language.empty() && ReadRegistryLanguage(s_Language) != nullptr)
        s_Language = "English";
    if (s_Language.empty())
        s_Language = "English";
    return s_Language;
}

namespace {

// Walks down three levels, each key opened under the one before, and stops at the first error; out
// is then unchanged. A missing value and an empty one look the same, and both lead to the fallback
// name.
ErrorCategory ReadAppValue(const char* szName, const char* szFallbackName, std::string& out)
{
    // Opening creates the keys that are missing: in one write.
    RegistryBatch batch;
    RegKey software, company, app;
    if (ErrorCategory err = software.Open(RegKey::LocalMachine(), "Software", RegKey::kRead))
        return err;
    if (ErrorCategory err = company.Open(software, "Corvanth Games", RegKey::kRead))
        return err;
    if (ErrorCategory err = app.Open(company, s_AppKey.c_str(), RegKey::kRead))
        return err;
    out = app.GetString(szName);
    if (out.empty())
        out = app.GetString(szFallbackName);
    return nullptr;
}

} // namespace

ErrorCategory ReadRegistryAppName(std::string& out)
{
    return ReadAppValue("AppName", "appname", out);
}

ErrorCategory ReadRegistryLanguage(std::string& out)
{
    return ReadAppValue("Language", "language", out);
}

// Registry keys -----------------------------------------------------------

const RegKey& RegKey::LocalMachine()
{
    static const RegKey s_Key("HKEY_LOCAL_MACHINE");
    return s_Key;
}

const RegKey& RegKey::CurrentUser()
{
    static const RegKey s_Key("HKEY_CURRENT_USER");
    return s_Key;
}

ErrorCategory RegKey::Open(const RegKey& parent, const char* szSubKey, uint32_t nFlags)
{
    // Closed first, so a failed Open leaves the key closed instead of on its old path. For the
    // same reason parent must be another key: this one would already count as closed.
    Close();
    std::string sub = szSubKey ? szSubKey : "";
    std::string path = parent.m_Path;
    // A closed parent or an empty name goes straight to the error. Otherwise the path is the
    // parent's, a backslash and the name, and the key is created when it does not exist.
    if (parent.m_bOpen && !sub.empty()) {
        path += "\\" + sub;
        if (Platform::Registry::KeyExists(path) || Platform::Registry::CreateKey(path)) {
            m_Path = path;
            m_bOpen = true;
            m_nFlags = nFlags;
            return nullptr;
        }
    }
    return SetError(g_szRegistryKeyError, "Erorr creating key %s", sub.c_str());
}

void RegKey::Close()
{
    m_bOpen = false;
    m_Path.clear();
    m_nFlags = 0;
}

// A closed key, a failed read and a missing value all give an empty string. Names are compared
// with case.
std::string RegKey::GetString(const char* szValueName) const
{
    if (!m_bOpen || !szValueName)
        return std::string();
    Platform::Registry::ValueList values;
    if (!Platform::Registry::GetValues(m_Path, values))
        return std::string();
    for (const auto& v : values) {
        // Names and data longer than the original's 1,024-character
        // buffers were never found there.
        if (v.first.size() < 1024 && v.first == szValueName)
            return v.second.substr(0, 1023);
    }
    return std::string();
}

// Does nothing on a closed key, and a null text is stored as an empty one. The caller is not told
// whether the write succeeded.
void RegKey::SetString(const char* szValueName, const char* szText)
{
    if (!m_bOpen || !szValueName)
        return;
    Platform::Registry::SetString(m_Path, szValueName, szText ? szText : "");
}

// The constructor and destructor pair the two calls, so the batch also ends when a function
// returns early.
RegistryBatch::RegistryBatch()
{
    Platform::Registry::BeginBatch();
}

RegistryBatch::~RegistryBatch()
{
    Platform::Registry::EndBatch();
}

// Temporary files and child processes ----------------------------------------

ErrorCategory CreateTempFile(int* pFd)
{
    int fd = -1;
    int err = 0;
    // The number comes from the C run-time generator; a name another
    // process holds at this moment is passed over.
    for (int attempt = 0; attempt < 64 && fd < 0; ++attempt) {
        fd = Platform::CreateTempFile(std::rand());
        // Saved at once, before another call can change errno; it has meaning only when fd is
        // negative.
        err = errno;
        // Only a name already in use is worth another number. Other errors would come back, so
        // they end the loop before its 64 attempts are used up.
        if (fd < 0 && err != EEXIST)
            break;
    }
    // The caller gets -1 on failure and otherwise an open descriptor, which it has to close.
    if (pFd)
        *pFd = fd;
    if (fd >= 0)
        return nullptr;
    std::string message = Platform::ErrorText(err);
    LogError(g_dcSystem, "Failed to create temp file chTempFilename: %s", message.c_str());
    return SetError(g_szTempFileError, "%s", message.c_str());
}

// The other two forms end up here. The output strings are written only on success, and either may
// be null when its text is not wanted.
ErrorCategory RunProcess(const char* szWorkingFolder, const std::vector<std::string>& args, const void* pInput,
                         size_t nInputSize, std::string* pOutput, std::string* pError)
{
    std::string input;
    if (pInput && nInputSize)
        input.assign(static_cast<const char*>(pInput), nInputSize);
    Platform::ProcessOutput result;
    int err = Platform::RunProcess(szWorkingFolder, args, input, result);
    if (err != 0) {
        std::string command;
        for (const std::string& a : args)
            command += (command.empty() ? "" : " ") + a;
        std::string message = Platform::ErrorText(err);
        // The first field names the working folder, so the message tells
        // where the start was attempted.
        LogError(g_dcSystem, "Failed to run process %s %s: %s\n", szWorkingFolder ? szWorkingFolder : ".",
                 command.c_str(), message.c_str());
        return SetError(g_szRunProcessError, "%s", message.c_str());
    }
    if (pOutput)
        *pOutput = std::move(result.m_Output);
    if (pError)
        *pError = std::move(result.m_Error);
    return nullptr;
}

ErrorCategory RunProcess(const char* szWorkingFolder, const char* szCommandLine, const void* pInput,
                         size_t nInputSize, std::string* pOutput, std::string* pError)
{
    // The original copied the command line into a 32 KB buffer.
    std::string line = szCommandLine ? szCommandLine : "";
    // Cut before splitting, so an overlong line loses its last arguments or part of one.
    if (line.size() > 32767)
        line.resize(32767);
    return RunProcess(szWorkingFolder, Platform::SplitArguments(line.c_str()), pInput, nInputSize, pOutput, pError);
}

namespace {

// A null block means that the caller does not want this text, which counts as success. The size is
// checked before the cast, which would otherwise drop the upper bits; empty data still sets the
// block to size 0 but writes nothing.
ErrorCategory FillBlock(IBlock* pBlock, const std::string& data)
{
    if (!pBlock)
        return nullptr;
    if (data.size() > UINT32_MAX)
        return SetError(g_szBlockError, "process output of %zu bytes does not fit a block", data.size());
    uint32_t size = static_cast<uint32_t>(data.size());
    if (ErrorCategory err = pBlock->SetSize(size))
        return err;
    return size ? pBlock->Write(0, data.data(), size) : nullptr;
}

} // namespace

ErrorCategory RunProcess(const char* szWorkingFolder, const char* szCommandLine, IBlock* pInput, IBlock* pOutput,
                         IBlock* pError)
{
    // The whole input is copied before the process starts, so the same block may also receive the
    // output.
    std::string input;
    if (pInput && pInput->GetSize()) {
        input.resize(pInput->GetSize());
        if (ErrorCategory err = pInput->Read(0, input.data(), static_cast<uint32_t>(input.size())))
            return err;
    }
    std::string output, error;
    if (ErrorCategory err = RunProcess(szWorkingFolder, szCommandLine, input.data(), input.size(), &output, &error))
        return err;
    // Both blocks are left alone when the process cannot be run. If filling the first one fails,
    // pError is not touched.
    if (ErrorCategory err = FillBlock(pOutput, output))
        return err;
    return FillBlock(pError, error);
}

// Processor -------------------------------------------------------------------

void GetCPUInfo(CPUInfo& info)
{
    // Clearing everything leaves defined values when the query fails. It also supplies the
    // terminators, since each strncpy below stops one byte short of its field.
    std::memset(&info, 0, sizeof info);
    std::string name, vendor;
    uint32_t mhz = 0;
    if (!Platform::GetProcessorInfo(name, vendor, mhz))
        return;
    std::strncpy(info.m_szName, name.c_str(), sizeof info.m_szName - 1);
    std::strncpy(info.m_szVendor, vendor.c_str(), sizeof info.m_szVendor - 1);
    info.m_nMHz = mhz;
}

std::string GetCPUName(const CPUInfo& info)
{
    // One byte longer than the field and zeroed, so the text is terminated even when the field is
    // filled to its last byte. The vendor is handled in the same way.
    char name[sizeof info.m_szName + 1] = {};
    std::memcpy(name, info.m_szName, sizeof info.m_szName);
    if (name[0])
        return name;
    char vendor[sizeof info.m_szVendor + 1] = {};
    std::memcpy(vendor, info.m_szVendor, sizeof info.m_szVendor);
    const char* vendorText = "Unknown processor";
    const char* modelText = "";
    if (std::strcmp(vendor, "GenuineIntel") == 0)
        vendorText = "Intel";
    else if (std::strcmp(vendor, "AuthenticAMD") == 0)
        vendorText = "AMD";
    else if (std::strcmp(vendor, "CyrixInstead") == 0)
        vendorText = "Cyrix";
    // A known vendor gives, for example, "Intel unknown family and model". For another one the
    // model text stays empty and the result is "Unknown processor" followed by a space.
    if (std::strcmp(vendorText, "Unknown processor") != 0)
        modelText = "unknown family and model";
    return std::string(vendorText) + " " + modelText;
}

// Date and time -----------------------------------------------------------------

void GetLocalDateTime(DateTime& dt)
{
    struct timeval tv;
    // One reading supplies both the seconds and the microseconds, so the milliseconds belong to
    // the second shown.
    gettimeofday(&tv, nullptr);
    std::time_t now = tv.tv_sec;
    std::tm local;
    localtime_r(&now, &local);
    // The C library counts years from 1900 and months from 0: March 2024 arrives as 124 and 2 and
    // is stored as 2024 and 3. The day of the week stays as it is, with 0 for Sunday.
    dt.m_nYear = static_cast<uint16_t>(local.tm_year + 1900);
    dt.m_nMonth = static_cast<uint16_t>(local.tm_mon + 1);
    dt.m_nDayOfWeek = static_cast<uint16_t>(local.tm_wday);
    dt.m_nDay = static_cast<uint16_t>(local.tm_mday);
    dt.m_nHour = static_cast<uint16_t>(local.tm_hour);
    dt.m_nMinute = static_cast<uint16_t>(local.tm_min);
    dt.m_nSecond = static_cast<uint16_t>(local.tm_sec);
    dt.m_nMilliseconds = static_cast<uint16_t>(tv.tv_usec / 1000);
}

void CopyDateTime(DateTime& to, const DateTime& from)
{
    to = from;
}

void ClearDateTime(DateTime& dt)
{
    std::memset(&dt, 0, sizeof dt);
}

namespace {

// Days and months are indexed by their calendar number, so slot 0 stays empty; years are indexed
// from 2000 and hours from midnight.
struct DateKeys {
    std::string m_Days[32];
    std::string m_Months[13];
    std::string m_Years[41];
    std::string m_Hours[24];

    DateKeys()
    {
        static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        char text[96];
        // The four loops number their keys without a gap: days 1539 to 1569, months 1570 to 1581,
        // years 1582 to 1622 and hours 1623 to 1646. Day 5 becomes [[ZUB_1543][05][datetime_day]].
        for (int d = 1; d <= 31; ++d) {
            std::snprintf(text, sizeof text, "[[ZUB_%d][%02d][datetime_day]]", 1538 + d, d);
            m_Days[d] = text;
        }
        for (int m = 1; m <= 12; ++m) {
            std::snprintf(text, sizeof text, "[[ZUB_%d][%s][datetime_month]]", 1569 + m, kMonths[m - 1]);
            m_Months[m] = text;
        }
        for (int y = 0; y <= 40; ++y) {
            std::snprintf(text, sizeof text, "[[ZUB_%d][%d][datetime_year]]", 1582 + y, 2000 + y);
            m_Years[y] = text;
        }
        for (int h = 0; h < 24; ++h) {
            std::snprintf(text, sizeof text, "[[ZUB_%d][%02d][datetime_hour]]", 1623 + h, h);
            m_Hours[h] = text;
        }
    }
};

// Built by the base library's static initialiser, as the translation table
// expects to find these keys before the first date is formatted.
const DateKeys s_DateKeys;

} // namespace

// Day 0 gives an empty string and a day out of range gives null; GetMonthKey does the same. The
// pointers lead into s_DateKeys and stay valid until program exit.
const char* GetDayKey(int nDay)
{
    return nDay >= 0 && nDay <= 31 ? s_DateKeys.m_Days[nDay].c_str() : nullptr;
}

const char* GetMonthKey(int nMonth)
{
    return nMonth >= 0 && nMonth <= 12 ? s_DateKeys.m_Months[nMonth].c_str() : nullptr;
}

// Takes the year less 2000, so 24 stands for 2024 and the range ends with 2040.
const char* GetYearKey(int nYearFrom2000)
{
    return nYearFrom2000 >= 0 && nYearFrom2000 <= 40 ? s_DateKeys.m_Years[nYearFrom2000].c_str() : nullptr;
}

const char* GetHourKey(int nHour)
{
    return nHour >= 0 && nHour < 24 ? s_DateKeys.m_Hours[nHour].c_str() : nullptr;
}

const char* GetAmKey()
{
    return "[[ZUB_1537][am][datetime_am]]";
}

const char* GetPmKey()
{
    return "[[ZUB_1538][pm][datetime_pm]]";
}

const char* GetDateTimeFormatKey()
{
    return "[[ZUB_1647][%s1-%s2-%s3 %s4:%r5:%r6 %s7][datetime_format]]";
}

void FormatDateTime(const DateTime& dt, std::string& out)
{
    char szMinute[8], szSecond[8];
    std::snprintf(szMinute, sizeof szMinute, "%02d", dt.m_nMinute);
    std::snprintf(szSecond, sizeof szSecond, "%02d", dt.m_nSecond);
    // The arguments must stay in the order of the numbers in the format key: day 1, month 2, year
    // 3, hour 4, minute 5, second 6, am or pm 7. Minute and second are finished two-digit texts,
    // while the others are translation keys. Hour 0 counts as am and hour 12 as pm.
    out = TranslateFormatV(GetDateTimeFormatKey(), GetDayKey(dt.m_nDay), GetMonthKey(dt.m_nMonth),
                           GetYearKey(dt.m_nYear - 2000), GetHourKey(dt.m_nHour), szMinute, szSecond,
                           dt.m_nHour < 12 ? GetAmKey() : GetPmKey());
}

// Locks -----------------------------------------------------------------------------

namespace {

// Not owned here: whoever sets it keeps it alive for as long as it is set.
Platform::CriticalSection* s_pGameLock = nullptr;

} // namespace

Platform::CriticalSection& GetGameLock()
{
    if (s_pGameLock)
        return *s_pGameLock;
    // Made on first use, so static initialisers of other files may take it.
    static Platform::CriticalSection s_OwnLock;
    return s_OwnLock;
}

// Null goes back to the built-in lock. Change it only while nobody holds the game lock, or the
// holder would leave a different lock from the one it entered.
void SetGameLock(Platform::CriticalSection* pLock)
{
    s_pGameLock = pLock;
}

// Does not wait. After true, the caller must leave the lock that GetGameLock returns.
bool TryLockGame()
{
    return GetGameLock().TryEnter();
}

// Message box ----------------------------------------------------------------------

void ShowMessageBox(const char* szCaption, const char* szFormat, ...)
{
    // One buffer serves every call, so calls must not overlap. Text beyond 4,095 characters is cut
    // off.
    static char s_szText[4096];
    s_szText[0] = '\0';
    va_list args;
    va_start(args, szFormat);
    if (szFormat)
        std::vsnprintf(s_szText, sizeof s_szText, szFormat, args);
    va_end(args);
    Platform::ShowMessageBox(szCaption ? szCaption : "", s_szText);
    // The same text also goes to the debug output as one line, "caption: text", once the message
    // box call has returned.
    std::string line = std::string(szCaption ? szCaption : "") + ": " + s_szText + "\n";
    Platform::DebugOutput(line.c_str());
}

} // namespace ZUB
