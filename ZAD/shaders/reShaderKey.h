// Shader keys: how a key string ("shaders/zad/obj.fx|DIFFUSEMAP|AO 2")
// becomes a compact define record, the record the macros handed to the
// effect compiler and its canonical text again, and how the shader cache
// completes it into its cache key.
//
// A record holds four words of table bits and the flags no table knows
// ("extra flags", interned, each preceded by '|'). Each table row is
// {name, bits, mask, value}: parsing ORs the bits of the first row whose
// name equals the flag; building walks the rows in order and emits a row
// when (word & mask) == bits, removing the mask from the word, so that
// exclusive groups (blend mode, bone count, shadow technique, ...) emit one
// macro. Numbers: MAX_INST n (1..256) sits in the top byte of word B as
// n - 1, POINTLIGHTS n (0..15) in bits 4..7 of word C, the vertex format
// number in bits 7..11 of word B. Numbers outside those ranges are refused
// with a log line naming the key and the flag is dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Gfx/Fx/gfxFx.h"
#include "ZUB/core/crString.h"

namespace ZAD {

struct ShaderDefines {
    ZUB::InternedStr m_ExtraFlags; // "|FOO|BAR 3", or the interned empty string
    uint32_t m_nA = 0;             // material
    uint32_t m_nB = 0;             // geometry, vertex format, MAX_INST - 1
    uint16_t m_nC = 0;             // variant, POINTLIGHTS
    uint16_t m_nD = 0;             // graphics card

    bool operator==(const ShaderDefines&) const = default;
};

struct TShaderKey {
    ZUB::InternedStr m_Path;
    ShaderDefines m_Defines;

    bool operator==(const TShaderKey&) const = default;
};

// The compiler takes at most this many entries, one of them the end of
// the list: 31 macros.
constexpr int kMaxShaderMacroEntries = 32;

// Word D bits.
enum : uint16_t {
    kGpuSM3 = 0x1,
    kGpuDX81 = 0x2,
    kGpuDX9 = 0x4,
    kGpuShadowATI = 0x8,
    kGpuShadowNV = 0x10,
    kGpuShadowFP = 0x18,
    kGpuShadowXBOX = 0x20,
    kGpuDepthINTZ = 0x80,
    kGpuDepthRAWZ = 0x100,
};
// Word A bits the cache changes.
enum : uint32_t { kKeyGlossMaps = 0x18, kKeySoftShadows = 0x1000000 };

// Parses the flags after the first '|'; false (and an empty record) when
// the key has none. The effect path is not stored.
bool ParseShaderKey(const char* szKey, ShaderDefines& out);
// The macros of the record in the fixed order (tables D, A, B, C, vertex
// format, MAX_INST, POINTLIGHTS, extra flags). Returns the entries a
// terminated list takes (macros + 1), or 0 when more than 31 macros are
// needed; out then holds none.
int BuildShaderMacros(const ShaderDefines& defines, std::vector<gfx::fx::Macro>& out);
// Appends the canonical flag text ("|DIFFUSEMAP|AO 2|MAX_INST 8").
void ShaderDefinesToText(const ShaderDefines& defines, std::string& out);
// The effect path followed by the flag text.
std::string ShaderKeyToText(const char* szPath, const ShaderDefines& defines);

// The engine's shadow-map technique (0 NV, 1 FP, 2 ATI, 3 XBOX), -1 while
// there is no shadow map; the shadow bits of ComputeGPUClass follow it.
void SetShadowMapTechnique(int nKind);
// Word D of the running machine: shadow technique, zad.RenderPath, SM3 from
// pixel shader 3.0, and the readable depth format of the render device.
uint16_t ComputeGPUClass();
// Word C bits of a render operation's flags.
uint16_t RenderFlagsToVariant(uint32_t nFlags);

} // namespace ZAD

// The shader cache's hash of a key: the two string addresses and the four
// words added up.
template <>
struct std::hash<ZAD::TShaderKey> {
    size_t operator()(const ZAD::TShaderKey& k) const
    {
        return reinterpret_cast<uintptr_t>(k.m_Path.c_str()) +
               reinterpret_cast<uintptr_t>(k.m_Defines.m_ExtraFlags.c_str()) + k.m_Defines.m_nA + k.m_Defines.m_nB +
               k.m_Defines.m_nC + k.m_Defines.m_nD;
    }
};
