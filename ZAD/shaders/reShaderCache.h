// The shader cache: shaders by key, reused across runs.
//
// GetShader completes the caller's define record into a TShaderKey (soft
// shadows, zad.ForceGlossMapsOff, zad.InstancingMethod, the graphics-card
// class) and finds the shader or builds it: from a compiled binary kept in
// the per-user pack "AppData/ShaderCache/<header digest>.hpk", else by
// compiling the effect and storing the binary for the next run. The pack's
// name is the MD5 of every "*.fh" header under "shaders" and "shaders/zad",
// so a header edit selects a new, empty pack.
//
// Pack contents: "binary.idx" (lines "source digest=compiled digest"),
// "source.idx" (lines "key text=source digest", written for reference) and
// one entry per compiled binary named by its MD5. A source digest covers
// the effect file's bytes, its path, the four define words and the extra
// flags. Keys whose binaries are identical share one shader.
//
// The pack is written by users' machines and read back, so nothing in it
// is trusted: an entry is used only when its bytes hash to its name and
// the effect layer accepts the binary (magic, versions, CRC, every table
// checked). Anything else counts as a missing entry: the index line is
// dropped, the effect compiled again and the entry overwritten. Binaries
// hold GLSL text and tables.
//
// Beside entry X the pack keeps the driver's own binaries of X's programs
// as entry "X.<driver digest>", the driver digest being the MD5 of the
// device's identity (vendor, renderer, version and program-binary formats),
// so another driver never sees them. Entry layout, little-endian: "ZPGB",
// the program count, per program its name length, name, binary format,
// binary length and bytes; then the MD5 (32 hex characters) of all before.
// A hit hands them to the driver instead of compiling the texts; an entry
// that is missing or damaged, or that the driver refuses (the effect is
// then compiled from X's texts), is replaced by the binaries of this load.
// A device without program binaries (the recording device) writes none.
//
// Developer tools. In developer mode ("System"/"Developer") every key the
// cache builds is recorded, and destroying the cache writes the keys to
// "AppData/<ShaderStatsTarget>/<version>.<32 random hex digits>.txt" when
// "Debug"/"ShaderStatsTarget" is configured: a line "version=1", then one
// key text per line. Precompile reads every "*.txt" of
// "write/<ShaderStatsTarget>" (such files gathered from many machines) and
// builds every recorded key exactly as recorded (its class words included),
// under each graphics-card class listed as "path_1", "path_2", ... in
// section "Precompile" of a settings file, so the pack is filled before a
// release.
//
// A broken effect gives the fallback effect's shader ("shaders/ZAD/
// ErrorShader.fx" unless a caller set another), marked is-fallback; only
// when the fallback fails too is the answer null. When the pack cannot be
// opened or created, effects are compiled without storing (one log line).
//
// Threads: shaders are created only on the render-device thread; other
// threads pass may-create false and get null for a shader not built yet.
#pragma once

#include <vector>

#include "ZAD/device/reResCache.h"
#include "ZAD/shaders/reShader.h"
#include "ZUB/core/crProgressiveLoad.h"

namespace ZAD {

constexpr const char* kDefaultFallbackShader = "shaders/ZAD/ErrorShader.fx";
constexpr const char* kShaderCacheFolder = "AppData/ShaderCache";

class IShaderCache {
public:
    virtual ~IShaderCache() = default;
    virtual void GetShader(ZUB::RCPtr<Shader>& out, const char* szPath, const ShaderDefines& defines,
                           bool bMayCreate) = 0;
    // GetShader with an empty record, may create.
    virtual void GetShaderByName(ZUB::RCPtr<Shader>& out, const char* szPath) = 0;
    // Evaluates the graphics-card class; true when a known class or the
    // soft-shadow switch changed.
    virtual bool UpdateGPUClass() = 0;
    virtual void GetDefaultShader(ZUB::InternedStr& out) = 0;
    virtual void SetDefaultShader(const ZUB::InternedStr& name) = 0;
    // Digests the headers and switches to their pack.
    virtual ZUB::ErrorCategory ScanShaderHeaders() = 0;
    // Forgets the source digests and the sharing map; shaders stay cached.
    virtual void Clear() = 0;
    // Rebuilds every cached shader in place.
    virtual void ReloadAll() = 0;
    // Builds every key of the collected statistics files for each class of
    // the settings file; null at once without "Debug"/"ShaderStatsTarget".
    virtual ZUB::ErrorCategory Precompile(const char* szSettingsFile) = 0;
    // A loader building one recorded key per step (the loading screen).
    virtual ZUB::IProgressiveLoad* CreatePrecacheLoader() = 0;

    // Diagnostics: effects compiled and binaries loaded from the pack by
    // this cache, and the pack's name ("" without one).
    virtual int GetCompileCount() const = 0;
    virtual int GetPackLoadCount() const = 0;
    virtual std::string GetPackName() const = 0;
};

IShaderCache* CreateShaderCache();
// The engine's cache (null before start-up and after shutdown).
IShaderCache* GetShaderCache();
void SetShaderCache(IShaderCache* pCache);

// The vertex declaration of a vertex format (word B bits 7..11 of a key):
// its elements without the end marker and the stride; false for a format
// the table does not know. The mesh layer installs its format table; the
// precache step draws one warm-up triangle with every shader whose key has
// a format the table knows.
using VertexFormatLayoutFn = bool (*)(uint32_t nFormat, std::vector<gfx::VertexElement>& elements, uint32_t& nStride);
void SetVertexFormatLayouts(VertexFormatLayoutFn pfn);
// The warm-up draw: one zero-filled triangle through pass 0 into a 1 x 1
// viewport at (0, 0), so the driver finishes building the program.
void DrawWarmUpTriangle(Shader& shader, uint32_t nFormat);

// A driver-binary entry (the layout above, its MD5 included) of the
// programs, and the programs of an entry: false, with out empty, for an
// entry damaged in any way.
std::vector<uint8_t> EncodeDriverBinaries(const gfx::fx::ProgramBinaries& binaries);
bool DecodeDriverBinaries(std::string entry, gfx::fx::ProgramBinaries& out);

// The completed key of a record (what GetShader looks up).
TShaderKey CompleteShaderKey(const char* szPath, const ShaderDefines& defines, uint16_t nGpuClass, bool bSoftShadows);

} // namespace ZAD
