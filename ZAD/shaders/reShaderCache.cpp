// The shader cache (see reShaderCache.h).
#include "ZAD/shaders/reShaderCache.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <tuple>
#include <unordered_map>

#include "ZAD/config/reConfigVars.h"
#include "ZOK/app/appConfig.h"
#include "ZOK/app/appGameLink.h"
#include "ZUB/core/crIni.h"
#include "ZUB/core/crMd5.h"
#include "ZUB/core/crSystem.h"
#include "ZUB/fs/fsBlockStream.h"
#include "ZUB/fs/fsPack.h"
#include "ZUB/fs/fsPool.h"
#include "ZUB/fs/fsUtil.h"

namespace ZAD {

// Until a function is set here, DrawWarmUpTriangle returns without drawing.
static VertexFormatLayoutFn g_pfnFormatLayouts = nullptr;

void SetVertexFormatLayouts(VertexFormatLayoutFn pfn) { g_pfnFormatLayouts = pfn; }

// Draws one triangle with the shader's first pass and the vertex layout of nFormat, so that the
// driver meets this combination before a real draw needs it. An unknown format, a zero stride or a
// missing device ends the call before any device state is touched.
void DrawWarmUpTriangle(Shader& shader, uint32_t nFormat)
{
    gfx::Device* d = Shader::GetModuleDevice();
    std::vector<gfx::VertexElement> elements;
    uint32_t nStride = 0;
    if (!d || !g_pfnFormatLayouts || !g_pfnFormatLayouts(nFormat, elements, nStride) || nStride == 0)
        return;
    gfx::Viewport vp;
    vp.m_nX = 0;
    vp.m_nY = 0;
    vp.m_nWidth = 1;
    vp.m_nHeight = 1;
    vp.m_fMinZ = 0.0f;
    vp.m_fMaxZ = 1.0f;
    d->SetViewport(vp);
    // CreateLayout receives a bare pointer without a count, so the list has to carry its own end
    // marker.
    elements.push_back(gfx::kDeclEnd);
    gfx::Ref<gfx::Layout> layout;
    if (gfx::Failed(d->CreateLayout(elements.data(), layout)))
        return;
    // Three identical vertices of zero bytes: the content does not matter, but the buffer must
    // cover three full strides.
    const std::vector<uint8_t> vertices(size_t(nStride) * 3, 0);
    d->BeginFrame();
    d->SetLayout(layout.Get());
    if (!gfx::Failed(shader.BeginShader())) {
        if (shader.GetPassCount() > 0)
            shader.BeginPass(0);
        d->DrawFromMemory(gfx::Primitive::TriangleList, 1, vertices.data(), nStride);
        if (shader.GetPassCount() > 0)
            shader.EndPass();
        shader.EndShader();
    }
    // The layout is unbound before the local reference to it goes out of scope. This and EndFrame
    // also run when BeginShader failed, which keeps BeginFrame paired.
    d->SetLayout(nullptr);
    d->EndFrame();
}

namespace {

using ZUB::ErrorCategory;
using ZUB::RCPtr;

IShaderCache* g_pShaderCache = nullptr;
// Holding the name in a function makes it exist at first use, whatever the order of static
// initialisation. The returned reference is also how SetDefaultShader changes it.
ZUB::InternedStr& FallbackName()
{
    static ZUB::InternedStr s_Name(kDefaultFallbackShader);
    return s_Name;
}

// Existing packs are opened without truncation so that their entries survive; kCreate starts an
// empty pack file. kOverwrite replaces the content of index files, pack entries and the statistics
// file.
constexpr uint32_t kOpenExisting = ZUB::FS::ofRead | ZUB::FS::ofWrite | ZUB::FS::ofShareRead | ZUB::FS::ofShareWrite;
constexpr uint32_t kCreate = ZUB::FS::ofRead | ZUB::FS::ofWrite | ZUB::FS::ofCreate | ZUB::FS::ofTruncate;
constexpr uint32_t kOverwrite = ZUB::FS::ofWrite | ZUB::FS::ofCreate | ZUB::FS::ofTruncate;
constexpr uint32_t kRead = ZUB::FS::ofRead | ZUB::FS::ofShareRead;

// Accepts exactly 32 lowercase hexadecimal digits; the same digest in upper case is refused.
bool IsDigest(const std::string& s)
{
    if (s.size() != 32)
        return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// Feeds the word low byte first, so a digest does not depend on the byte order of the machine: 1
// is hashed as 01 00 00 00.
void AddWord(ZUB::IHash& h, uint32_t n)
{
    const uint8_t b[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    h.Update(b, 4);
}

// Null means success. An empty block succeeds without a read and leaves an empty string.
ErrorCategory ReadAll(ZUB::IBlock* pBlock, std::string& out)
{
    out.assign(pBlock->GetSize(), '\0');
    return out.empty() ? nullptr : pBlock->Read(0, out.data(), uint32_t(out.size()));
}

// True when the effect path names an existing ".fx" file (logged when not).
bool CheckEffectFile(const char* szPath)
{
    const char* szExt = std::strrchr(szPath, '.');
    const char* szSlash = std::strrchr(szPath, '/');
    // A dot before the last slash belongs to a folder: "shaders.old/water" has no extension.
    if (!szExt || (szSlash && szExt < szSlash)) {
        ZUB_LOG_ERROR(ZUB::g_dcDebug, "Missing shader extension (.fx)");
        return false;
    }
    // Four characters take in the terminator, so ".FX" passes while ".fxo" does not.
    if (ZUB::StrNICmp(szExt, ".fx", 4) != 0) {
        ZUB_LOG_ERROR(ZUB::g_dcDebug, "Unknown shader extension '%s'", szExt);
        return false;
    }
    if (!ZUB::FS::Exists(szPath)) {
        ZUB_LOG_ERROR(ZUB::g_dcDebug, "ShaderCache::LoadObject: file not found '%s'!", szPath);
        return false;
    }
    return true;
}

// The configured statistics target, or null. The target names a folder
// below "AppData" and "write" (which reaches the whole machine), so only a
// relative name without "." or ".." components, '\\' or ':' is used.
const char* ShaderStatsTarget()
{
    const char* szTarget = ZOK::GetConfigString("Debug", "ShaderStatsTarget");
    if (!szTarget)
        return nullptr;
    std::string_view target(szTarget);
    bool bValid = !target.empty() && target.front() != '/' && target.find_first_of("\\:") == target.npos;
    // Walks the parts between slashes. For "a/../b" the first part passes and the second ends the
    // loop with bValid false. The condition allows pos to equal the size, so the part after a
    // trailing slash is looked at too; it is empty and passes.
    for (size_t pos = 0; bValid && pos <= target.size();) {
        size_t end = target.find('/', pos);
        if (end == target.npos)
            end = target.size();
        const std::string_view part = target.substr(pos, end - pos);
        bValid = part != "." && part != "..";
        pos = end + 1;
    }
    if (!bValid) {
        ZUB_LOG_ERROR(ZUB::g_dcDebug, "[Debug] ShaderStatsTarget '%s' is not a relative folder name; ignored",
                      szTarget);
        return nullptr;
    }
    return szTarget;
}

// The developer key set: effect path and define record, in a fixed order.
struct DeveloperKey {
    std::string m_Path;
    ShaderDefines m_Defines;

    // Extra flags are compared by their text, not by the interned pointer, so the set has the same
    // order in every run. The two views are named variables because std::tie needs something to
    // refer to.
    bool operator<(const DeveloperKey& o) const
    {
        const ShaderDefines &a = m_Defines, &b = o.m_Defines;
        const std::string_view extraA(a.m_ExtraFlags.c_str()), extraB(b.m_ExtraFlags.c_str());
        return std::tie(m_Path, a.m_nD, a.m_nA, a.m_nB, a.m_nC, extraA) <
               std::tie(o.m_Path, b.m_nD, b.m_nA, b.m_nB, b.m_nC, extraB);
    }
};

class ShaderCachePL;

// Finds or builds the effect for a key. ResCache holds the finished shaders and calls CreateObject
// and LoadObject for a new key. LoadShader then goes from the key to a source digest, from there
// through m_BinaryMap to a compiled digest, and with that to a shader already loaded or to a pack
// entry; failing these, it compiles and stores the result. The open pack belongs to one state of
// the shader headers.
class ShaderCache : public ResCache<TShaderKey, RCPtr<Shader>>, public IShaderCache {
public:
    // The folder has to exist before the scan, which ends by opening or creating the pack inside
    // it.
    ShaderCache() : ResCache(&ZUB::g_dcDebug), m_pHash(ZUB::CreateMD5Hash())
    {
        if (!ZUB::FS::Exists(kShaderCacheFolder))
            ZUB::FS::CreateFolder(kShaderCacheFolder);
        ScanShaderHeaders();
    }
    ~ShaderCache() override
    {
        // The qualified call releases the cached shaders; this class's own Clear would only empty
        // two maps. ClosePack still finds m_BinaryMap filled and writes it out.
        ResCache::Clear();
        // Nobody is left to take the error: it is logged, so a cache that
        // could not be stored (a full disk, a read-only folder) is seen.
        if (ErrorCategory e = ClosePack())
            ZUB_LOG_ERROR(ZUB::g_dcDebug, "Shader cache '%s' cannot be stored (%s)", m_PackName.c_str(), e);
        if (ZOK::g_bDeveloper)
            WriteDeveloperStats();
    }

    // IShaderCache ---------------------------------------------------------------------
    void GetShader(RCPtr<Shader>& out, const char* szPath, const ShaderDefines& defines, bool bMayCreate) override
    {
        out = nullptr;
        // Settings are folded into the key before the lookup, so a changed setting leads to
        // another cache entry and not to a shader built for the old one.
        const TShaderKey key = CompleteShaderKey(szPath, defines, m_nGpuClass, m_bSoftShadows);
        Get(key, out, bMayCreate);
    }
    void GetShaderByName(RCPtr<Shader>& out, const char* szPath) override
    {
        GetShader(out, szPath, ShaderDefines(), true);
    }
    // Returns true when shaders chosen earlier no longer fit. A class of 0 means none was computed
    // yet, so going from 0 to 3 is not reported, while going from 3 to 5 is. A changed soft shadow
    // setting is reported in either case.
    bool UpdateGPUClass() override
    {
        const bool bSoft = g_SoftShadows.m_nValue != 0;
        const bool bSoftChanged = bSoft != m_bSoftShadows;
        m_bSoftShadows = bSoft;
        m_bClassEvaluated = true;
        const uint16_t nOld = m_nGpuClass;
        m_nGpuClass = ComputeGPUClass();
        return (nOld != 0 && nOld != m_nGpuClass) || bSoftChanged;
    }
    void GetDefaultShader(ZUB::InternedStr& out) override { out = FallbackName(); }
    void SetDefaultShader(const ZUB::InternedStr& name) override { FallbackName() = name; }
    ErrorCategory ScanShaderHeaders() override;
    // Makes the next loads read and digest the effect files again. The shaders held by ResCache
    // stay, and so does m_BinaryMap: its entries are keyed by content digest, so an edited file
    // simply does not match them.
    void Clear() override
    {
        m_SourceMap.clear();
        m_Loaded.clear();
    }
    void ReloadAll() override { ResCache::ReloadAll(); }
    ErrorCategory Precompile(const char* szSettingsFile) override;
    ZUB::IProgressiveLoad* CreatePrecacheLoader() override;
    int GetCompileCount() const override { return m_nCompiles; }
    int GetPackLoadCount() const override { return m_nPackLoads; }
    // m_PackName is set even when opening fails, so the open file system decides whether there is
    // a name to report.
    std::string GetPackName() const override { return m_pPackFS ? m_PackName : std::string(); }

    // ResCache ---------------------------------------------------------------------------
    bool CreateObject(const TShaderKey& key, RCPtr<Shader>& value, NoCreateArg) override;
    bool LoadObject(const TShaderKey& key, NoCreateArg arg) override;

    const std::unordered_map<TShaderKey, std::string>& SourceMap() const { return m_SourceMap; }

private:
    bool LoadShader(const TShaderKey& key, RCPtr<Shader>& value);
    bool SourceDigest(const TShaderKey& key, std::string& digest);
    bool LoadFromPack(const std::string& compiled, Shader& shader, const TShaderKey& key, int nSerial);
    ErrorCategory StoreInPack(const std::string& name, const std::vector<uint8_t>& bytes);
    ErrorCategory WritePackEntry(const std::string& name, const std::vector<uint8_t>& bytes);
    // The driver binaries stored beside compiled entry X (see reShaderCache.h).
    const std::string& DriverDigest();
    bool LoadDriverBinaries(const std::string& compiled, gfx::fx::ProgramBinaries& out);
    void StoreDriverBinaries(const std::string& compiled, const Shader& shader);
    void OpenPack(const std::string& path);
    ErrorCategory ClosePack();
    void WriteDeveloperStats();
    // Shares m_pHash with ScanShaderHeaders and SourceDigest and restarts it, so it must not be
    // called while one of them is still feeding bytes.
    std::string Md5(const void* p, size_t n)
    {
        m_pHash->Init();
        m_pHash->Update(p, n);
        m_pHash->Final();
        return m_pHash->GetHexDigest();
    }

    // Three layers over one file: the block, the pool inside it and the file system on top. They
    // are set together after a successful open, and m_pPackFS alone tells whether a pack is open.
    RCPtr<ZUB::IBlock> m_pPackFile;
    RCPtr<ZUB::IPool> m_pPool;
    RCPtr<ZUB::IFileSystem> m_pPackFS;
    std::string m_PackName;
    bool m_bNoPackLogged = false;
    std::unique_ptr<ZUB::IHash> m_pHash;
    // Key to source digest, filled as keys are first asked for and written to source.idx.
    std::unordered_map<TShaderKey, std::string> m_SourceMap;
    // Source digest to compiled digest, where the compiled digest is also the name of the pack
    // entry. It is read from and written to binary.idx.
    std::unordered_map<std::string, std::string> m_BinaryMap;
    // Compiled digest to shader, which lets keys whose compiled bytes are equal share one object.
    // The references keep those shaders alive until Clear.
    std::unordered_map<std::string, RCPtr<Shader>> m_Loaded;
    std::string m_DriverDigest;
    bool m_bDriverDigestMade = false;
    uint16_t m_nGpuClass = 0;
    bool m_bClassEvaluated = false;
    bool m_bSoftShadows = false;
    int m_nCompiles = 0;
    int m_nPackLoads = 0;
    std::set<DeveloperKey> m_DeveloperKeys;
};

// Digests the contents of the shader headers and opens the pack named after the result. Any
// changed header thus leads to another pack, and SourceDigest need not look at includes. A header
// that cannot be read ends the scan before the current pack is touched.
ErrorCategory ShaderCache::ScanShaderHeaders()
{
    std::vector<std::string> names, inner;
    ZUB::FS::ListFilesRecursive("shaders", "*.fh", names);
    ZUB::FS::ListFilesRecursive("shaders/zad", "*.fh", inner);
    for (const std::string& n : inner)
        if (std::find(names.begin(), names.end(), n) == names.end())
            names.push_back(n);
    // The digest depends on the order of the bytes, so the names are sorted to make it independent
    // of the order in which the folders were listed.
    std::sort(names.begin(), names.end());
    m_pHash->Init();
    for (const std::string& n : names) {
        RCPtr<ZUB::IBlock> pBlock;
        if (ErrorCategory e = ZUB::FS::Open(pBlock, n.c_str(), kRead))
            return e;
        std::string bytes;
        if (ErrorCategory e = ReadAll(pBlock.Get(), bytes))
            return e;
        m_pHash->Update(bytes.data(), bytes.size());
    }
    // This word is part of the pack name: changing it leaves existing packs unused even though the
    // headers are the same.
    AddWord(*m_pHash, 2);
    m_pHash->Final();
    const std::string digest = m_pHash->GetHexDigest();
    // The old pack is written out before OpenPack clears m_BinaryMap, or its new index lines would
    // be lost. If that fails, the old pack stays open.
    if (ErrorCategory e = ClosePack())
        return e;
    OpenPack(std::string(kShaderCacheFolder) + "/" + digest + ".hpk");
    return nullptr;
}

// Builds the layers in local variables and hands them to the members once the last one has
// succeeded, so a half-opened pack is not kept. A failure is not fatal: effects are then compiled
// without being stored.
void ShaderCache::OpenPack(const std::string& path)
{
    m_PackName = path;
    // The index describes one pack, so lines of the previous one must not be carried over.
    m_BinaryMap.clear();
    RCPtr<ZUB::IBlock> pFile;
    RCPtr<ZUB::IPool> pPool;
    RCPtr<ZUB::IFileSystem> pFS;
    ErrorCategory e = nullptr;
    if (ZUB::FS::Exists(path.c_str())) {
        e = ZUB::FS::Open(pFile, path.c_str(), kOpenExisting);
        if (!e)
            e = ZUB::OpenBlockPool(pPool, pFile);
    } else {
        e = ZUB::FS::Open(pFile, path.c_str(), kCreate);
        if (!e)
            e = ZUB::CreateBlockPool(pPool, pFile);
    }
    if (!e)
        e = ZUB::CreatePackFS(pFS, pPool);
    if (e) {
        ZUB_LOG_ERROR(ZUB::g_dcDebug, "Shader cache '%s' cannot be opened (%s): effects are compiled without storing",
                      path.c_str(), e);
        // The message above already tells of the missing pack, so StoreInPack does not log it a
        // second time.
        m_bNoPackLogged = true;
        return;
    }
    m_pPackFile = pFile;
    m_pPool = pPool;
    m_pPackFS = pFS;
    ZUB::FS::CFSLock lock;
    RCPtr<ZUB::IBlock> pIndex;
    std::string text;
    // An index that is missing or unreadable, as in a new pack, leaves the map empty. Entries are
    // then compiled and indexed afresh.
    if (!m_pPackFS->Open(pIndex, "binary.idx", ZUB::FS::ofRead) && pIndex && !ReadAll(pIndex.Get(), text)) {
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            // The last line may lack a newline; it then ends with the text.
            if (end == std::string::npos)
                end = text.size();
            const std::string line = text.substr(pos, end - pos);
            pos = end + 1;
            const size_t eq = line.find('=');
            if (eq == std::string::npos)
                continue;
            const std::string source = line.substr(0, eq), compiled = line.substr(eq + 1);
            // Lines that are not two digests are damage: skipped.
            if (IsDigest(source) && IsDigest(compiled))
                m_BinaryMap[source] = compiled;
        }
    }
}

// Writes both indexes, flushes and releases the pack. An error at any step returns early with the
// pack still open, so its content can still be used and closing can be tried again.
ErrorCategory ShaderCache::ClosePack()
{
    if (!m_pPackFS)
        return nullptr;
    ZUB::FS::CFSLock lock;
    auto write = [&](const char* szName, const std::string& text) -> ErrorCategory {
        RCPtr<ZUB::IBlock> pBlock;
        if (ErrorCategory e = m_pPackFS->Open(pBlock, szName, kOverwrite))
            return e;
        // The size is set first and an empty text skips the write, which leaves an entry of zero
        // length.
        if (ErrorCategory e = pBlock->SetSize(uint32_t(text.size())))
            return e;
        return text.empty() ? nullptr : pBlock->Write(0, text.data(), uint32_t(text.size()));
    };
    std::string source, binary;
    for (const auto& [key, digest] : m_SourceMap)
        source += ShaderKeyToText(key.m_Path.c_str(), key.m_Defines) + "=" + digest + "\n";
    for (const auto& [src, compiled] : m_BinaryMap)
        binary += src + "=" + compiled + "\n";
    if (ErrorCategory e = write("source.idx", source))
        return e;
    if (ErrorCategory e = write("binary.idx", binary))
        return e;
    // The index is only stored once the pack reaches its file.
    if (ErrorCategory e = m_pPackFS->Flush())
        return e;
    // The file system goes first, then the pool and the file beneath it, so that an upper layer
    // does not outlive the one it stands on.
    m_pPackFS = nullptr;
    m_pPool = nullptr;
    m_pPackFile = nullptr;
    return nullptr;
}

// The digest covers the effect file, its path, the four define words and the extra flags, so two
// keys on the same file get different digests. It is kept per key until Clear; edits made in
// between are not noticed. Failures are not kept, so the next call tries again.
bool ShaderCache::SourceDigest(const TShaderKey& key, std::string& digest)
{
    auto it = m_SourceMap.find(key);
    if (it != m_SourceMap.end()) {
        digest = it->second;
        return true;
    }
    RCPtr<ZUB::IBlock> pBlock;
    std::string bytes;
    ErrorCategory e = ZUB::FS::Open(pBlock, key.m_Path.c_str(), kRead);
    if (!e)
        e = ReadAll(pBlock.Get(), bytes);
    if (e) {
        ZUB_LOG_ERROR(ZUB::g_dcDebug, "unable to load object %s\n", e);
        return false;
    }
    const ShaderDefines& d = key.m_Defines;
    m_pHash->Init();
    m_pHash->Update(bytes.data(), bytes.size());
    m_pHash->Update(key.m_Path.c_str(), std::strlen(key.m_Path.c_str()));
    AddWord(*m_pHash, d.m_nD);
    AddWord(*m_pHash, d.m_nA);
    AddWord(*m_pHash, d.m_nB);
    AddWord(*m_pHash, d.m_nC);
    m_pHash->Update(d.m_ExtraFlags.c_str(), std::strlen(d.m_ExtraFlags.c_str()));
    m_pHash->Final();
    digest = m_pHash->GetHexDigest();
    m_SourceMap[key] = digest;
    return true;
}

// Returns false for whatever prevents the use of a stored entry, and LoadShader then compiles the
// effect instead.
bool ShaderCache::LoadFromPack(const std::string& compiled, Shader& shader, const TShaderKey& key, int nSerial)
{
    if (!m_pPackFS)
        return false;
    std::string bytes;
    {
        ZUB::FS::CFSLock lock;
        RCPtr<ZUB::IBlock> pBlock;
        ErrorCategory e = m_pPackFS->Open(pBlock, compiled.c_str(), ZUB::FS::ofRead);
        // A missing entry is an ordinary miss and is not logged, unlike other errors.
        if (e == ZUB::g_szFileNotFound)
            return false;
        if (!e)
            e = ReadAll(pBlock.Get(), bytes);
        if (e) {
            ZUB_LOG_ERROR(ZUB::g_dcDebug, "unable to load cdx\n %s", e);
            return false;
        }
    }
    // An entry is trusted only when its bytes are the ones it is named for.
    if (Md5(bytes.data(), bytes.size()) != compiled)
        return false;
    gfx::fx::ProgramBinaries driver;
    const bool bDriver = LoadDriverBinaries(compiled, driver);
    // Driver binaries are optional: with a null pointer the programs are compiled from the texts
    // in the compiled effect.
    if (!shader.LoadCompiled(key.m_Path.c_str(), bytes.data(), bytes.size(), nSerial, key.m_Defines,
                             bDriver ? &driver : nullptr))
        return false;
    ++m_nPackLoads;
    // Missing, or refused by the driver (compiled from the texts instead):
    // the driver's binaries of this build replace them.
    if (!shader.MadeFromDriverBinaries())
        StoreDriverBinaries(compiled, shader);
    return true;
}

// Names the driver part of the entry names. An empty digest means the device keeps no binaries,
// and both the load and the store then do nothing.
const std::string& ShaderCache::DriverDigest()
{
    if (!m_bDriverDigestMade) {
        const std::string identity = Shader::DriverBinaryIdentity();
        // The answer is final once there is a device. Asked before that, the identity is looked up
        // again on the next call, so an early empty result does not stick.
        m_bDriverDigestMade = Shader::GetModuleDevice() != nullptr;
        m_DriverDigest = identity.empty() ? std::string() : Md5(identity.data(), identity.size());
    }
    return m_DriverDigest;
}

namespace {

constexpr uint32_t kDriverMagic = 0x4247505A; // "ZPGB"

// Writes the low byte first: 0x0102 becomes 02 01 00 00, and the magic number appears in the entry
// as the letters ZPGB.
void PutWord(std::vector<uint8_t>& out, uint32_t n)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(n >> (8 * i)));
}

// Reads a little-endian word at pos; false when fewer than 4 bytes are left.
bool GetWord(const std::string& in, size_t& pos, uint32_t& n)
{
    // pos must not lie beyond the end, since the difference is unsigned and would wrap. On failure
    // pos stays where it was.
    if (in.size() - pos < 4)
        return false;
    n = 0;
    for (int i = 0; i < 4; ++i)
        n |= uint32_t(uint8_t(in[pos + i])) << (8 * i);
    pos += 4;
    return true;
}

// Uses a hash object of its own, so the encoding functions outside the class do not disturb a
// digest running in the cache.
std::string HexMd5(const void* p, size_t n)
{
    ZUB::MD5Hash md5;
    md5.Update(p, n);
    md5.Final();
    return md5.GetHexDigest();
}

} // namespace

// The entry is named by the compiled digest, a dot and the driver digest, so different drivers
// keep separate entries in one pack. No failure is logged here, because the shader can be built
// without these binaries.
bool ShaderCache::LoadDriverBinaries(const std::string& compiled, gfx::fx::ProgramBinaries& out)
{
    out.clear();
    const std::string& driver = DriverDigest();
    if (!m_pPackFS || driver.empty())
        return false;
    std::string bytes;
    {
        ZUB::FS::CFSLock lock;
        RCPtr<ZUB::IBlock> pBlock;
        if (m_pPackFS->Open(pBlock, (compiled + "." + driver).c_str(), ZUB::FS::ofRead) ||
            ReadAll(pBlock.Get(), bytes))
            return false;
    }
    return DecodeDriverBinaries(bytes, out);
}

// An error is logged and goes no further: the shader is already loaded, and the next load from the
// pack offers another chance to store.
void ShaderCache::StoreDriverBinaries(const std::string& compiled, const Shader& shader)
{
    const std::string& driver = DriverDigest();
    gfx::fx::ProgramBinaries binaries;
    if (!m_pPackFS || driver.empty() || !shader.GetDriverBinaries(binaries))
        return;
    if (ErrorCategory e = WritePackEntry(compiled + "." + driver, EncodeDriverBinaries(binaries)))
        ZUB_LOG_ERROR(ZUB::g_dcDebug, "unable to store the driver binaries of %s: %s\n", compiled.c_str(), e);
}

// Writes one whole entry of the open pack, replacing what it held.
ErrorCategory ShaderCache::WritePackEntry(const std::string& name, const std::vector<uint8_t>& bytes)
{
    ZUB::FS::CFSLock lock;
    RCPtr<ZUB::IBlock> pBlock;
    ErrorCategory e = m_pPackFS->Open(pBlock, name.c_str(), kOverwrite);
    if (!e)
        e = pBlock->SetSize(uint32_t(bytes.size()));
    if (!e)
        e = pBlock->Write(0, bytes.data(), uint32_t(bytes.size()));
    return e;
}

// Null once the entry is stored, or when there is no pack to store it in
// (logged once); the pack's error when the store failed.
ErrorCategory ShaderCache::StoreInPack(const std::string& name, const std::vector<uint8_t>& bytes)
{
    if (!m_pPackFS) {
        if (!m_bNoPackLogged) {
            ZUB_LOG_ERROR(ZUB::g_dcDebug, "No shader cache: effects are compiled without storing");
            m_bNoPackLogged = true;
        }
        return nullptr;
    }
    ErrorCategory e = WritePackEntry(name, bytes);
    if (e)
        ZUB_LOG_ERROR(ZUB::g_dcDebug, "unable to load object %s\n", e);
    return e;
}

// With a value given this is a reload: the same object is filled again and keeps its serial, so
// pointers held elsewhere stay valid. Without one, a new shader takes the insert count as its
// serial. The value is assigned on success only, so after a failure the caller still holds what it
// passed in.
bool ShaderCache::LoadShader(const TShaderKey& key, RCPtr<Shader>& value)
{
    RCPtr<Shader> shader = value ? value : RCPtr<Shader>(new Shader());
    const int nSerial = value ? value->GetSerial() : GetInsertCount();
    const char* szPath = key.m_Path.c_str();
    const ShaderDefines& record = key.m_Defines;
    auto succeed = [&](RCPtr<Shader> result) {
        value = result;
        return true;
    };

    // With the cache switched off, the effect is compiled on each call, and neither the digests
    // nor the pack are used.
    if (g_UseShaderCache.m_nValue == 0) {
        ++m_nCompiles;
        return shader->CompileFromSource(szPath, nSerial, record) && succeed(shader);
    }
    std::string source;
    if (!SourceDigest(key, source))
        return false;
    auto bin = m_BinaryMap.find(source);
    if (bin != m_BinaryMap.end()) {
        const std::string compiled = bin->second;
        auto loaded = m_Loaded.find(compiled);
        // A shader found here is another object, so a reload must not take it: the holders of the
        // old pointer would not see the new effect.
        if (loaded != m_Loaded.end() && !value)
            return succeed(loaded->second);
        if (LoadFromPack(compiled, *shader, key, nSerial)) {
            m_Loaded[compiled] = shader;
            return succeed(shader);
        }
        // The indexed entry could not be used. Its line goes now, so that the index does not keep
        // naming it if the compile below fails.
        m_BinaryMap.erase(source);
    }
    if (!CheckEffectFile(szPath))
        return false;
    std::vector<uint8_t> bytes;
    ++m_nCompiles;
    // A fresh binary is loaded through the same method as a stored one, so both ways give the same
    // kind of shader. The counter above goes up before the outcome is known and therefore includes
    // failed compiles.
    if (!shader->CompileToBinary(szPath, bytes, record) ||
        !shader->LoadCompiled(szPath, bytes.data(), bytes.size(), nSerial, record))
        return false;
    const std::string compiled = Md5(bytes.data(), bytes.size());
    m_Loaded[compiled] = shader;
    // The index names only entries the pack holds; the driver's binaries
    // go beside an entry that is there.
    if (!StoreInPack(compiled, bytes)) {
        m_BinaryMap[source] = compiled;
        StoreDriverBinaries(compiled, *shader);
    }
    return succeed(shader);
}

// Tries the requested effect first and then the fallback with the same defines. A shader that
// already carries a fallback name uses that one; otherwise the cache-wide name applies. If the
// fallback fails as well, or its name is empty, the object is not created.
bool ShaderCache::CreateObject(const TShaderKey& key, RCPtr<Shader>& value, NoCreateArg)
{
    bool bFallback = false;
    if (!LoadShader(key, value)) {
        ZUB::InternedStr fallback = value && *value->GetFallbackName().c_str() ? value->GetFallbackName() : FallbackName();
        if (!*fallback.c_str())
            return false;
        TShaderKey other = key;
        // Only the path changes, so the fallback effect is built for the same defines and gets a
        // source digest of its own.
        other.m_Path = fallback;
        if (!LoadShader(other, value))
            return false;
        bFallback = true;
    }
    value->SetIsFallback(bFallback);
    // The requested path is kept even when the fallback was loaded. With "a.fx" failing, the
    // shader reports "a.fx" as its requested name and IsFallback as true.
    value->SetRequestedName(key.m_Path);
    if (!*value->GetFallbackName().c_str())
        value->SetFallbackName(FallbackName());
    return true;
}

// After the base class has made the object, this attaches the two companion shaders used for
// shadow and depth drawing.
bool ShaderCache::LoadObject(const TShaderKey& key, NoCreateArg arg)
{
    if (!ResCache::LoadObject(key, arg))
        return false;
    if (ZOK::g_bDeveloper)
        m_DeveloperKeys.insert({key.m_Path.c_str(), key.m_Defines});
    RCPtr<Shader> shader;
    // The object was just created, so this fetches it from the cache to attach the variants.
    if (!Get(key, shader, true))
        return false;
    // A variant has one of the two bits set. Its own pass through here therefore stops at this
    // test, which ends the recursion.
    if (shader->HasSelfShadowPasses() && (key.m_Defines.m_nA & 0x30000000u) == 0) {
        for (uint32_t nBit : {0x10000000u, 0x20000000u}) {
            TShaderKey variant = key;
            // The mask drops most flags, so many shaders share one variant. An m_nA of 0x0000C003
            // is cut to 0x00004001 and becomes 0x10004001 for the shadow variant and 0x20004001
            // for the depth variant.
            variant.m_Defines.m_nA = (key.m_Defines.m_nA & 0xF0004001u) | nBit;
            variant.m_Defines.m_nC = 0;
            RCPtr<Shader> v;
            // The result is not checked: when the variant cannot be made, v stays null and the
            // shader is left without it.
            Get(variant, v, true);
            if (nBit == 0x10000000u)
                shader->SetShadowVariant(v.Get());
            else
                shader->SetDepthVariant(v.Get());
        }
    }
    return true;
}

void ShaderCache::WriteDeveloperStats()
{
    const char* szTarget = ShaderStatsTarget();
    if (!szTarget)
        return;
    // A new random 128-bit identifier keeps the files of many runs and
    // machines apart.
    std::random_device random;
    // Sixteen bytes of two digits each, plus the terminator. Each call writes its own terminator,
    // which the next one overwrites.
    char szId[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(szId + 2 * i, 3, "%02x", static_cast<unsigned>(random() & 0xFF));
    const std::string folder = std::string("AppData/") + szTarget;
    const std::string path = folder + "/" + ZOK::GetProgramVersionText() + "." + szId + ".txt";
    if (!ZUB::FS::Exists(folder.c_str()))
        ZUB::FS::CreateFolder(folder.c_str());
    RCPtr<ZUB::IBlock> pBlock;
    RCPtr<ZUB::IWriteStream> pStream;
    ErrorCategory e = ZUB::FS::Open(pBlock, path.c_str(), kOverwrite);
    if (!e)
        e = ZUB::CreateWriteBlockStream(pStream, pBlock);
    // Once an error is set, further writes do nothing, so a failed open does not touch the null
    // stream and one message at the end covers everything.
    auto write = [&](const std::string& line) {
        if (!e)
            e = pStream->Write(line.data(), uint32_t(line.size()));
    };
    write("version=1\n");
    for (const DeveloperKey& key : m_DeveloperKeys) {
        std::string flags;
        ShaderDefinesToText(key.m_Defines, flags);
        // Keys with longer flag texts cannot be read back as one line of
        // the key reader's size; they are left out.
        if (flags.size() < 1024)
            write(key.m_Path + flags + "\n");
    }
    if (e)
        ZUB_LOG_ERROR(ZUB::g_dcDebug, "shader statistics '%s' not written: %s", path.c_str(), e);
}

// Merges the key lines of the collected statistics files and requests a shader for each of them,
// which compiles and stores what the pack lacks. Without a configured target there is nothing to
// do, and that counts as success.
ErrorCategory ShaderCache::Precompile(const char* szSettingsFile)
{
    const char* szTarget = ShaderStatsTarget();
    if (!szTarget)
        return nullptr;
    const uint32_t nStart = ZUB::GetTickCount();
    const std::string folder = std::string("write/") + szTarget;
    std::vector<std::string> files;
    if (ErrorCategory e = ZUB::FS::ListFiles(folder.c_str(), "*.txt", files))
        return e;
    // Many files name the same keys; the set keeps one copy of each line.
    std::set<std::string> lines;
    for (const std::string& file : files) {
        RCPtr<ZUB::IBlock> pBlock;
        std::string text;
        ErrorCategory e = ZUB::FS::Open(pBlock, file.c_str(), kRead);
        if (!e)
            e = ReadAll(pBlock.Get(), text);
        if (e)
            return e;
        size_t pos = 0;
        while (pos < text.size()) {
            // Either line-end character ends a line. A carriage return followed by a newline gives
            // an empty line in between, which is not inserted.
            size_t end = text.find_first_of("\r\n", pos);
            if (end == std::string::npos)
                end = text.size();
            if (end > pos)
                lines.insert(text.substr(pos, end - pos));
            pos = end + 1;
        }
    }
    // The loop below changes these members, so they are saved here and put back at the end. The
    // early returns lie above this point and leave them untouched.
    const uint16_t nSavedClass = m_nGpuClass;
    const bool bSavedEvaluated = m_bClassEvaluated, bSavedSoft = m_bSoftShadows;
    RCPtr<ZUB::IIni> pSettings;
    ZUB::LoadIni(pSettings, szSettingsFile);
    // Settings are numbered from 1 without gaps: with path_1, path_2 and path_4 present, reading
    // stops after path_2. When the settings file gives no object, the loop does not run.
    for (int n = 1; pSettings; ++n) {
        char szKey[32];
        std::snprintf(szKey, sizeof(szKey), "path_%d", n);
        if (!pSettings->HasKey("Precompile", szKey))
            break;
        ShaderDefines classRecord;
        ParseShaderKey(pSettings->GetString("Precompile", szKey), classRecord);
        m_nGpuClass = classRecord.m_nD ? classRecord.m_nD : ComputeGPUClass();
        m_bClassEvaluated = true;
        m_bSoftShadows = g_SoftShadows.m_nValue != 0;
        for (const std::string& line : lines) {
            // The files' header lines are no keys.
            if (line.rfind("version=", 0) == 0)
                continue;
            TShaderKey key;
            // The path ends at the first bar. A line without one is taken whole as the path.
            key.m_Path = ZUB::InternedStr(line.substr(0, line.find('|')).c_str());
            ParseShaderKey(line.c_str(), key.m_Defines);
            RCPtr<Shader> shader;
            Get(key, shader, true);
        }
    }
    ZUB_LOG_INFO(ZUB::g_dcDebug, "shader compilation finished in %d seconds\n",
                 static_cast<int>((ZUB::GetTickCount() - nStart) / 1000));
    m_nGpuClass = nSavedClass;
    m_bClassEvaluated = bSavedEvaluated;
    m_bSoftShadows = bSavedSoft;
    return nullptr;
}

// One recorded key per step.
class ShaderCachePL : public ZUB::IProgressiveLoad {
public:
    explicit ShaderCachePL(ShaderCache& cache) : m_Cache(cache) {}
    // Works on a copy of the keys, because Step may add entries to the cache's map and that could
    // invalidate an iterator kept across steps.
    void Init() override
    {
        m_Keys.clear();
        for (const auto& [key, digest] : m_Cache.SourceMap())
            m_Keys.push_back(key);
        m_nPos = 0;
    }
    // Returns false once no key is left. A key whose shader cannot be made is passed over, so one
    // bad effect does not hold up the rest.
    bool Step() override
    {
        if (m_nPos >= m_Keys.size())
            return false;
        RCPtr<Shader> shader;
        m_Cache.GetShader(shader, m_Keys[m_nPos].m_Path.c_str(), m_Keys[m_nPos].m_Defines, true);
        // The vertex format sits in five bits from bit 7 on: an m_nB of 0x180 gives format 3. With
        // 0 no triangle is drawn.
        const uint32_t nFormat = (m_Keys[m_nPos].m_Defines.m_nB >> 7) & 0x1F;
        if (shader && nFormat)
            DrawWarmUpTriangle(*shader, nFormat);
        ++m_nPos;
        return true;
    }
    bool IsDone() override { return m_nPos >= m_Keys.size(); }
    void Done() override { ZUB_LOG_INFO(ZUB::g_dcDebug, "shader precache done"); }

private:
    // Held by reference, so the loader must not outlive the cache that made it.
    ShaderCache& m_Cache;
    std::vector<TShaderKey> m_Keys;
    size_t m_nPos = 0;
};

ZUB::IProgressiveLoad* ShaderCache::CreatePrecacheLoader() { return new ShaderCachePL(*this); }

} // namespace

// Writes the magic word and the count, then for each program the name length, name, format, byte
// length and bytes, and last the digest of everything before it. A single program named "vs" with
// 10 bytes takes 8 + 24 + 32 = 64 bytes.
std::vector<uint8_t> EncodeDriverBinaries(const gfx::fx::ProgramBinaries& binaries)
{
    std::vector<uint8_t> bytes;
    PutWord(bytes, kDriverMagic);
    PutWord(bytes, uint32_t(binaries.size()));
    for (const gfx::fx::NamedProgramBinary& b : binaries) {
        PutWord(bytes, uint32_t(b.m_Name.size()));
        bytes.insert(bytes.end(), b.m_Name.begin(), b.m_Name.end());
        PutWord(bytes, b.m_Binary.m_nFormat);
        PutWord(bytes, uint32_t(b.m_Binary.m_Bytes.size()));
        bytes.insert(bytes.end(), b.m_Binary.m_Bytes.begin(), b.m_Binary.m_Bytes.end());
    }
    const std::string digest = HexMd5(bytes.data(), bytes.size());
    bytes.insert(bytes.end(), digest.begin(), digest.end());
    return bytes;
}

// Takes the bytes by value because it cuts the digest off its own copy. The result is all or
// nothing: out is empty whenever false is returned.
bool DecodeDriverBinaries(std::string bytes, gfx::fx::ProgramBinaries& out)
{
    out.clear();
    // The entry ends with the digest of everything before it; any damage
    // leaves the programs to be compiled from their texts.
    if (bytes.size() < 40 || HexMd5(bytes.data(), bytes.size() - 32) != bytes.substr(bytes.size() - 32))
        return false;
    bytes.resize(bytes.size() - 32);
    size_t pos = 0;
    uint32_t nMagic = 0, nCount = 0;
    if (!GetWord(bytes, pos, nMagic) || nMagic != kDriverMagic || !GetWord(bytes, pos, nCount))
        return false;
    for (uint32_t i = 0; i < nCount; ++i) {
        gfx::fx::NamedProgramBinary b;
        uint32_t nName = 0, nLength = 0;
        // Comparing with the bytes left, and not adding the length to pos, avoids an overflow for
        // very large lengths.
        if (!GetWord(bytes, pos, nName) || bytes.size() - pos < nName)
            break;
        b.m_Name = bytes.substr(pos, nName);
        pos += nName;
        if (!GetWord(bytes, pos, b.m_Binary.m_nFormat) || !GetWord(bytes, pos, nLength) || bytes.size() - pos < nLength)
            break;
        b.m_Binary.m_Bytes.assign(bytes.begin() + std::ptrdiff_t(pos), bytes.begin() + std::ptrdiff_t(pos + nLength));
        pos += nLength;
        out.push_back(std::move(b));
    }
    // A break above leaves fewer programs than announced, and surplus bytes leave pos short of the
    // end; both are refused.
    if (out.size() == nCount && pos == bytes.size())
        return true;
    out.clear();
    return false;
}

// Makes one key out of a request and the current settings. Completing a finished key again under
// unchanged settings gives the same key, which the precache loader relies on when it passes
// recorded keys to GetShader.
TShaderKey CompleteShaderKey(const char* szPath, const ShaderDefines& defines, uint16_t nGpuClass, bool bSoftShadows)
{
    TShaderKey key;
    key.m_Path = ZUB::InternedStr(szPath ? szPath : "");
    key.m_Defines = defines;
    ShaderDefines& d = key.m_Defines;
    // The setting decides alone: the caller's soft shadow bit is cleared when the setting is off.
    // Gloss maps below can be switched off but are not switched on.
    d.m_nA = bSoftShadows ? (d.m_nA | kKeySoftShadows) : (d.m_nA & ~uint32_t(kKeySoftShadows));
    if (g_ForceGlossMapsOff.m_nValue)
        d.m_nA &= ~uint32_t(kKeyGlossMaps);
    // The method fills bits 16 and 17, so a value of 2 adds 0x20000.
    d.m_nB |= uint32_t(g_InstancingMethod.m_nValue & 3) << 16;
    d.m_nD = nGpuClass;
    return key;
}

IShaderCache* CreateShaderCache() { return new ShaderCache(); }
IShaderCache* GetShaderCache() { return g_pShaderCache; }
// Stores the pointer without taking ownership, and the previous cache is not deleted.
// GetShaderCache returns null until this has been called.
void SetShaderCache(IShaderCache* pCache) { g_pShaderCache = pCache; }

} // namespace ZAD
