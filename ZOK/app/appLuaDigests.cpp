// File digests, compressed copies and identification strings for scripts.
//
// ObfuscateData stores a file as an LZSS page-compressed file; because the
// file system decodes such files on reading, UnobfuscateData (a plain whole
// read) gives the original bytes back. AuthenticateFile is the file's MD5
// with a fixed four-byte trailer: a checksum anyone can recompute, not a
// proof of origin. Entangle, Disentangle and IsEntangled pass text through
// unchanged; they protect nothing. GetUserUpdateString and
// ExtractVideoModeEx describe this installation and build.
#include <ctime>
#include <memory>
#include <string>

#include "ZOK/app/appConfig.h"
#include "ZOK/app/appGameApp.h"
#include "ZOK/app/appLuaInternal.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaPathArg.h"
#include "ZUB/core/crMd5.h"
#include "ZUB/core/crRandom.h"
#include "ZUB/core/crSystem.h"
#include "ZUB/fs/fsBlockStream.h"
#include "ZUB/fs/fsEnginePath.h"
#include "ZUB/fs/fsLzss.h"

namespace ZOK {

namespace {

constexpr uint32_t kReadShared = ZUB::FS::ofRead | ZUB::FS::ofShareRead;
constexpr uint32_t kCreateShared = ZUB::FS::ofRead | ZUB::FS::ofWrite | ZUB::FS::ofCreate | ZUB::FS::ofTruncate |
                                   ZUB::FS::ofShareRead | ZUB::FS::ofShareWrite;
// Files are hashed through a buffer of this many bytes, so memory use does not grow with the file.
constexpr uint32_t kDigestPiece = 65536;

// Hashes the whole block in pieces; false on a read error.
bool HashBlock(ZUB::IBlock* pBlock, ZUB::IHash& hash)
{
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[kDigestPiece]);
    const uint32_t nSize = pBlock->GetSize();
    // An empty block skips the loop and still counts as success, so its digest covers only what
    // the caller adds.
    for (uint32_t nAt = 0; nAt < nSize;) {
        // The last piece is cut to what remains: 150000 bytes are read as 65536, 65536 and 18928.
        // nAt never passes nSize, so the unsigned subtraction cannot wrap.
        const uint32_t n = std::min(kDigestPiece, nSize - nAt);
        if (pBlock->Read(nAt, buffer.get(), n))
            return false;
        hash.Update(buffer.get(), n);
        nAt += n;
    }
    return true;
}

} // namespace

// Gives the digest as hex text, or an empty string when the file cannot be opened or read to its
// end.
std::string AuthenticateFile(const char* szPath)
{
    ZUB::RCPtr<ZUB::IBlock> pFile;
    if (ZUB::FS::Open(pFile, szPath, kReadShared))
        return std::string();
    std::unique_ptr<ZUB::IHash> pHash(ZUB::CreateMD5Hash());
    pHash->Init();
    if (!HashBlock(pFile.Get(), *pHash))
        return std::string();
    // Lowest byte first, written out with shifts so that the digest does not depend on the
    // machine's byte order: a mark of 0x11223344 would give 44 33 22 11.
    const uint8_t trailer[4] = {uint8_t(kFileDigestMark), uint8_t(kFileDigestMark >> 8),
                                uint8_t(kFileDigestMark >> 16), uint8_t(kFileDigestMark >> 24)};
    // The trailer must follow the file's bytes and come before Final; it makes the result differ
    // from a plain MD5 of the file.
    pHash->Update(trailer, sizeof trailer);
    pHash->Final();
    return pHash->GetHexDigest();
}

// Each step runs only while err is clear, so the first failure skips the rest and reaches the
// script as nil and an error. Success returns nothing.
int l_ObfuscateData(lua_State* L)
{
    const char* szSource = nullptr;
    const char* szDest;
    LuaArgs args = GetArgs(L, szSource, szDest);
    if (args.error)
        return LuaReportArgs(args);
    ZUB::RCPtr<ZUB::IBlock> pSource, pDest, pPacked;
    ZUB::ErrorCategory err = CheckScriptPath(L, 1);
    if (!err)
        err = CheckScriptPath(L, 2);
    // The source is opened before the destination, because opening the destination truncates it: a
    // missing source leaves an existing destination untouched.
    if (!err)
        err = ZUB::FS::Open(pSource, szSource, kReadShared);
    if (!err)
        err = ZUB::FS::Open(pDest, szDest, kCreateShared);
    if (!err)
        err = ZUB::CreateLZSSBlock(pPacked, pDest);
    if (!err)
        err = ZUB::CopyBlock(pSource.Get(), pPacked.Get());
    if (!err)
        err = pPacked->Flush();
    if (err)
        return PushNilAndError(L);
    return 0;
}

int l_UnobfuscateData(lua_State* L)
{
    const char* szPath;
    LuaArgs args = GetArgs(L, szPath);
    if (args.error)
        return LuaReportArgs(args);
    ZUB::RCPtr<ZUB::IBlock> pFile;
    if (CheckScriptPath(L, 1) || ZUB::FS::Open(pFile, szPath, kReadShared))
        return PushNilAndError(L);
    std::string bytes(pFile->GetSize(), '\0');
    if (!bytes.empty() && pFile->Read(0, bytes.data(), uint32_t(bytes.size())))
        return PushNilAndError(L);
    // The length is passed explicitly, since file contents may hold zero bytes that would end a C
    // string early.
    lua_pushlstring(L, bytes.data(), bytes.size());
    return 1;
}

// The text functions hand back their argument itself, embedded zeros and all.
int l_Entangle(lua_State* L)
{
    const char* szText;
    if (GetArgs(L, szText).error) {
        lua_pushstring(L, "");
        return 1;
    }
    lua_pushvalue(L, 1);
    return 1;
}

int l_Disentangle(lua_State* L) { return l_Entangle(L); }

// True for whatever GetArgs accepts as text; it does not tell whether the text ever went through
// l_Entangle.
int l_IsEntangled(lua_State* L)
{
    const char* szText;
    return PushBool(L, GetArgs(L, szText).error == nullptr);
}

int l_AuthenticateFile(lua_State* L)
{
    const char* szPath;
    if (GetArgs(L, szPath).error || CheckScriptPath(L, 1))
        return PushString(L, "");
    return PushString(L, AuthenticateFile(szPath).c_str());
}

// Joins the video option value, the version and a 32-bit fold of the executable's plain MD5,
// without the trailer AuthenticateFile adds.
int l_GetUserUpdateString(lua_State* L)
{
    ZUB::RCPtr<ZUB::IBlock> pFile;
    const std::string program = ZUB::GetExecDirectory() + ZUB::GetExecFilename();
    if (ZUB::FS::Open(pFile, program.c_str(), kReadShared))
        return PushNilAndError(L);
    std::string bytes(pFile->GetSize(), '\0');
    if (!bytes.empty() && pFile->Read(0, bytes.data(), uint32_t(bytes.size())))
        return PushNilAndError(L);
    std::unique_ptr<ZUB::IHash> pHash(ZUB::CreateMD5Hash());
    pHash->Init();
    pHash->Update(bytes.data(), bytes.size());
    pHash->Final();
    const uint8_t* pDigest = pHash->GetDigest();
    // XORs the digest's four big-endian words into one: words 1, 2, 4 and 8 would fold to
    // 0000000f.
    uint32_t nFolded = 0;
    for (int i = 0; i < 16; i += 4)
        nFolded ^= uint32_t(pDigest[i]) << 24 | uint32_t(pDigest[i + 1]) << 16 | uint32_t(pDigest[i + 2]) << 8 |
                   uint32_t(pDigest[i + 3]);
    // The widths are minimums, giving 24 characters normally and at most 32 if both version
    // numbers needed eight digits, so 40 bytes suffice.
    char text[40];
    snprintf(text, sizeof text, "%08x%04x%04x%08x", unsigned(g_VideoModeExOptions.m_nValue),
             unsigned(g_pVersion ? g_pVersion->GetMajor() : 0), unsigned(g_pVersion ? g_pVersion->GetMinor() : 0),
             nFolded);
    return PushString(L, text);
}

int l_ExtractVideoModeEx(lua_State* L)
{
    const uint32_t r = ZUB::g_pRandom ? uint32_t(ZUB::g_pRandom->Next()) : 0;
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    // Random bits fill 29 to 31 and 0 to 2; minute starts at bit 23, hour at 15, day at 8 and
    // month modulo 4 at 3. With zero random bits, 14:30 on 5 March gives 0x0F070518.
    const uint32_t nValue = (r & 0xE0000007u) | uint32_t(local.tm_min % 64) << 23 |
                            uint32_t(local.tm_hour % 32) << 15 | uint32_t(local.tm_mday % 32) << 8 |
                            uint32_t((local.tm_mon + 1) % 4) << 3;
    // Passed as signed 32-bit, so the script sees a negative number whenever the top random bit is
    // set.
    lua_pushinteger(L, lua_Integer(int32_t(nValue)));
    const int32_t nMajor = g_pVersion ? g_pVersion->GetMajor() : 0;
    const int32_t nMinor = g_pVersion ? g_pVersion->GetMinor() : 0;
    // Major sits above the low 16 bits: version 2.5 gives 131077. Without version data the result
    // is 0.
    lua_pushinteger(L, lua_Integer(nMajor * 65536 + nMinor));
    return 2;
}

} // namespace ZOK
