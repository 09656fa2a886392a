/*
 * Fills a version object from a text of four numbers and derives one combined number and three
 * display texts from them. Both loaders parse the built-in version first and then lay a second
 * text over it, either passed in by the caller or read from Version.txt.
 */
#include "ZUB/core/crVersion.h"

#include "ZUB/core/crDebug.h"
#include "ZUB/fs/fsFileSystem.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace ZUB {

const char* const g_szBuiltInVersion = "1.2.160.64056";

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads a run of digits at p; false when there is none. Values beyond the
// 32-bit range are held at its maximum.
bool ReadNumber(const char*& p, int32_t& nValue)
{
    if (!IsDigit(*p))
        return false;
    int64_t value = 0;
    for (; IsDigit(*p); ++p) {
        // Growth stops once the value passes the maximum, long before 64 bits could overflow, but
        // the remaining digits are still consumed so that p ends behind the run.
        if (value <= INT32_MAX)
            value = value * 10 + (*p - '0');
    }
    nValue = static_cast<int32_t>(value > INT32_MAX ? INT32_MAX : value);
    return true;
}

} // namespace

void Version::Parse(const char* szText)
{
    if (!szText)
        return;
    int32_t* fields[] = {&m_nMajor, &m_nMinor, &m_nBuild, &m_nRevision};
    const char* p = szText;
    int found = 0;
    for (int32_t* field : fields) {
        // Every number after the first follows one separator character.
        if (found > 0) {
            if (*p == '\0')
                break;
            // Any character counts as the separator.
            ++p;
        }
        if (!ReadNumber(p, *field))
            break;
        ++found;
    }
    // With fewer than four numbers the combined number and the texts keep their earlier values.
    // Whatever follows the fourth number, such as a line ending, is ignored.
    if (found < 4)
        return;
    // The built-in version gives 1 x 100 + 2 = 102, "1.02", "1.02.160" and "Build 160 (1.02)". The
    // build text reuses m_szShort, so that one must be formed first.
    int64_t number = static_cast<int64_t>(m_nMajor) * 100 + m_nMinor;
    m_nNumber = static_cast<int32_t>(number > INT32_MAX ? INT32_MAX : number);
    std::snprintf(m_szShort, sizeof m_szShort, "%d.%02d", m_nMajor, m_nMinor);
    std::snprintf(m_szLong, sizeof m_szLong, "%d.%02d.%03d", m_nMajor, m_nMinor, m_nBuild);
    std::snprintf(m_szBuild, sizeof m_szBuild, "Build %d (%s)", m_nBuild, m_szShort);
}

void LoadVersionFromText(RCPtr<IVersion>& out, const char* szFileText)
{
    Version* version = new Version;
    out = version;
    version->Parse(g_szBuiltInVersion);
    if (szFileText)
        version->Parse(szFileText);
    ZUB_LOG_INFO(g_dcVersion, "%s\r\n", version->GetLongText());
}

void LoadVersion(RCPtr<IVersion>& out)
{
    static const char* const kFile = "Version.txt";
    // The file holds one short line; anything longer is not a version file.
    constexpr uint32_t kMaxSize = 65536;
    Version* version = new Version;
    // Setting out and parsing the built-in version come before any file access, so each early
    // return below leaves the caller with a filled version.
    out = version;
    version->Parse(g_szBuiltInVersion);
    if (!FS::Exists(kFile))
        return;
    RCPtr<IBlock> pFile;
    std::string text;
    ErrorCategory err = FS::Open(pFile, kFile, FS::ofRead | FS::ofShareRead);
    if (!err) {
        const uint32_t nSize = pFile->GetSize();
        // The size is checked before the text is allocated, and a refusal joins the same failure
        // path as a failed open or read.
        if (nSize > kMaxSize) {
            err = SetError(g_szFileSystemError, "%s is %u bytes long", kFile, nSize);
        } else {
            text.resize(nSize);
            err = pFile->Read(0, text.data(), nSize);
        }
    }
    if (err) {
        ZUB_LOG_INFO(g_dcVersion, "Failed loading of version file %s\r\n", kFile);
        return;
    }
    version->Parse(text.c_str());
    ZUB_LOG_INFO(g_dcVersion, "%s\r\n", version->GetLongText());
}

} // namespace ZUB
