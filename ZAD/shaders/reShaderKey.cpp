// Shader keys (see reShaderKey.h).
#include "ZAD/shaders/reShaderKey.h"

#include <cstring>

#include "ZAD/device/crLog.h"
#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reRenderDevice.h"

namespace ZAD {

namespace {

// Converts the flag part of a shader key into the four words of a ShaderDefines, and a record back
// into compiler macros or text. Parsing and emitting share the row tables, so a row's name, bits
// and mask rule both directions, and the row order sets the output order. ForEachItem is the one
// walk over a record; BuildShaderMacros and ShaderDefinesToText differ only in what they do with
// an item. ComputeGPUClass and RenderFlagsToVariant produce words D and C directly, so their bits
// must agree with the tables. The shadow technique is shared state that must be set before
// ComputeGPUClass runs.
struct DefineRow {
    const char* m_szName;
    uint32_t m_nBits;
    uint32_t m_nMask;
    const char* m_szValue; // null: the macro's value is "1" and the text has none
};

// The shadow rows are values of one three-bit field under mask 0x38: 0x18 yields SHADOWFP alone,
// not SHADOWATI plus SHADOWNV.
const DefineRow kGpuRows[] = {
    {"GPU_DX9", 0x4, 0x6, nullptr},        {"SHADOWNV", 0x10, 0x38, nullptr},  {"SHADOWFP", 0x18, 0x38, nullptr},
    {"SHADOWXBOX", 0x20, 0x38, nullptr},   {"GPU_DX81", 0x2, 0x6, nullptr},    {"SM3", 0x1, 0x1, nullptr},
    {"SHADOWATI", 0x8, 0x38, nullptr},     {"USE_FXL", 0x40, 0x40, nullptr},   {"DEPTH_INTZ", 0x80, 0x380, nullptr},
    {"DEPTH_RAWZ", 0x100, 0x380, nullptr},
};

// A numbered macro has two rows with the same bits. Parsing "AO 2" skips the "AO" rows, since
// names must match in full, and takes 0x40 from the last one; emitting 0x40 meets {"AO", "2"}
// first, which gives the compiler the name and value apart. The valued row must therefore stand
// before its text twin.
const DefineRow kMaterialRows[] = {
    {"RT_SHADOWMAP", 0x10000000, 0x10000000, nullptr},
    {"RT_ZBUFFER", 0x20000000, 0x20000000, nullptr},
    {"DIFFUSEMAP", 0x1, 0x1, nullptr},
    {"NORMALMAP", 0x2, 0x2, nullptr},
    {"GLOSSMAP", 0x8, 0x8, nullptr},
    {"SIMAP", 0x80, 0x80, nullptr},
    {"SPECPOWER", 0x800, 0x800, nullptr},
    {"EYESPECULAR", 0x1000, 0x1000, nullptr},
    {"RIM", 0x2000, 0x2000, nullptr},
    {"AO", 0x20, 0x20, nullptr},
    {"AO", 0x40, 0x40, "2"},
    {"AO 2", 0x40, 0x40, nullptr},
    {"NORMALMAP", 0x4, 0x4, "2"},
    {"NORMALMAP 2", 0x4, 0x4, nullptr},
    {"GLOSSMAP", 0x10, 0x10, "2"},
    {"GLOSSMAP 2", 0x10, 0x10, nullptr},
    {"SIMAP", 0x100, 0x100, "2"},
    {"SIMAP 2", 0x100, 0x100, nullptr},
    {"ENVMAP", 0x200, 0x200, nullptr},
    {"COLORIZATION", 0x400, 0x400, nullptr},
    {"SELFILLUM", 0x20000, 0x20000, nullptr},
    {"TERRAINSHADED", 0x10000, 0x10000, nullptr},
    {"VIEWDEPENDENTOPACITY", 0x4000, 0x4000, nullptr},
    {"BBLEND", 0x40000000, 0xC0000000, nullptr},
    {"BADD", 0x80000000, 0xC0000000, nullptr},
    {"BPREMUL", 0xC0000000, 0xC0000000, nullptr},
    {"COUNTPOINTLIGHTS", 0x8000, 0x8000, nullptr},
    {"SPLAT", 0x80000, 0x80000, nullptr},
    {"VERTICAL", 0x40000, 0x40000, nullptr},
    {"FOGONLY", 0x100000, 0x100000, nullptr},
    {"LOD", 0x200000, 0x200000, nullptr},
    {"BAKED", 0x400000, 0x400000, nullptr},
    {"SOFTSHADOWS", 0x1000000, 0x1000000, nullptr},
};

// Bone count and instancing method are fields, not single flags: BONES3 is 0x3000 under mask
// 0x7000. A bare "INST_METHOD" finds the 0x10000 row first and so means method 1.
const DefineRow kGeometryRows[] = {
    {"WIND", 0x40, 0x40, nullptr},
    {"VFSKIN", 0x10, 0x10, nullptr},
    {"VFSTAT", 0x20, 0x20, nullptr},
    {"BONES1", 0x1000, 0x7000, nullptr},
    {"BONES2", 0x2000, 0x7000, nullptr},
    {"BONES3", 0x3000, 0x7000, nullptr},
    {"BONES4", 0x4000, 0x7000, nullptr},
    {"INST_METHOD", 0x10000, 0x30000, "1"},
    {"INST_METHOD 1", 0x10000, 0x30000, nullptr},
    {"INST_METHOD", 0x20000, 0x30000, "2"},
    {"INST_METHOD 2", 0x20000, 0x30000, nullptr},
};

const DefineRow kVariantRows[] = {
    {"HFOG", 0x1, 0x1, nullptr},
    {"SHADOW", 0x2, 0x2, nullptr},
    {"STIPPLE", 0x4, 0x4, nullptr},
    {"RED", 0x8, 0x8, nullptr},
};

// The vertex formats, numbered from 1.
const char* const kVertexFormats[] = {"NUV",      "NUVS",     "NUV2S",     "TSUVS",    "TSUV2",    "TSUV2S",
                                      "TSUV3S",   "SKINNUVS", "SKINNUV2",  "SKINTSUVS", "SKINTSUV2"};
constexpr uint32_t kVertexFormatCount = sizeof(kVertexFormats) / sizeof(kVertexFormats[0]);

// The count is stored less one in eight bits, so 256 is the largest that fits.
constexpr uint32_t kMaxInstances = 256;
constexpr uint32_t kMaxKeyPointLights = 15;

int g_nShadowTechnique = -1;

// Compares whole names, so "AO" does not match "AO 2", and stops at the first equal row. The word
// is left alone when nothing matches, which lets the caller chain the tables with ||.
template <size_t N>
bool MatchRow(const DefineRow (&rows)[N], const char* szFlag, size_t nLen, uint32_t& word)
{
    for (const DefineRow& r : rows)
        if (std::strlen(r.m_szName) == nLen && std::memcmp(r.m_szName, szFlag, nLen) == 0) {
            word |= r.m_nBits;
            return true;
        }
    return false;
}

// A decimal number filling the rest of the flag; false for anything else.
bool ParseNumber(const char* p, const char* pEnd, uint32_t& n)
{
    // Nine digits give at most 999999999, which fits 32 bits, so the loop needs no overflow check.
    if (p == pEnd || pEnd - p > 9)
        return false;
    n = 0;
    for (; p < pEnd; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        n = n * 10 + uint32_t(*p - '0');
    }
    return true;
}

// Calls item(name, value) for each macro of the record in the fixed order;
// value is null for rows without one.
template <class F>
void ForEachItem(const ShaderDefines& d, F item)
{
    auto walk = [&](const auto& rows, uint32_t word) {
        for (const DefineRow& r : rows) {
            if (word == 0)
                return;
            // Without the test for nonzero bits, a row with no bits would match every word whose
            // field is clear.
            if ((word & r.m_nMask) == r.m_nBits && r.m_nBits) {
                item(std::string(r.m_szName), r.m_szValue ? std::string(r.m_szValue) : std::string(), r.m_szValue != nullptr);
                // Clears the whole field, so that later rows sharing the mask stay silent: after
                // 0x40 gave AO with value 2, the "AO 2" row finds nothing.
                word &= ~r.m_nMask;
            }
        }
    };
    walk(kGpuRows, d.m_nD);
    walk(kMaterialRows, d.m_nA);
    // The geometry table sees only its own bits, not the vertex format or
    // the instance count.
    walk(kGeometryRows, d.m_nB & 0x00FFF07Fu);
    walk(kVariantRows, d.m_nC & 0xFu);
    // Formats count from 1 and 0 means none. A number past the table, such as 12, comes out as
    // "V?" instead of reading beyond the array.
    const uint32_t nFormat = (d.m_nB >> 7) & 31;
    if (nFormat)
        item(std::string(1, 'V').append(nFormat <= kVertexFormatCount ? kVertexFormats[nFormat - 1] : "?"), std::string(), false);
    // A zero top byte emits nothing, so MAX_INST 1 looks the same as no MAX_INST; a byte of 7
    // emits 8.
    if (d.m_nB >> 24)
        item("MAX_INST", std::to_string((d.m_nB >> 24) + 1), true);
    if ((d.m_nC >> 4) & 15)
        item("POINTLIGHTS", std::to_string((d.m_nC >> 4) & 15), true);
    const char* p = d.m_ExtraFlags.c_str();
    while (*p == '|') {
        const char* pEnd = std::strchr(p + 1, '|');
        if (!pEnd)
            pEnd = p + std::strlen(p);
        const std::string flag(p + 1, pEnd);
        const size_t nSpace = flag.find(' ');
        // Splits at the first space, so "BAR 3" becomes BAR with value 3. A flag that ends in its
        // only space has no value and stays whole.
        if (nSpace != std::string::npos && nSpace + 1 < flag.size())
            item(flag.substr(0, nSpace), flag.substr(nSpace + 1), true);
        else
            item(flag, std::string(), false);
        p = pEnd;
    }
}

} // namespace

// Tries each flag against the tables, then the two numbered flags, then the vertex formats; what
// is left is gathered as extra flags. The tables go first because names such as VERTICAL and
// VFSKIN also start with 'V'.
bool ParseShaderKey(const char* szKey, ShaderDefines& out)
{
    out = ShaderDefines();
    const char* p = szKey ? std::strchr(szKey, '|') : nullptr;
    if (!p)
        return false;
    std::string unknown;
    while (*p == '|') {
        const char* szFlag = p + 1;
        const char* pEnd = std::strchr(szFlag, '|');
        if (!pEnd)
            pEnd = szFlag + std::strlen(szFlag);
        const size_t nLen = size_t(pEnd - szFlag);
        p = pEnd;
        if (nLen == 0)
            continue; // "||" names nothing
        // Works on 32-bit copies because MatchRow takes a uint32_t reference, while words C and D
        // have 16 bits.
        uint32_t a = out.m_nA, b = out.m_nB, c = out.m_nC, d = out.m_nD;
        if (MatchRow(kGpuRows, szFlag, nLen, d) || MatchRow(kMaterialRows, szFlag, nLen, a) ||
            MatchRow(kGeometryRows, szFlag, nLen, b) || MatchRow(kVariantRows, szFlag, nLen, c)) {
            out.m_nA = a, out.m_nB = b, out.m_nC = uint16_t(c), out.m_nD = uint16_t(d);
            continue;
        }
        uint32_t n = 0;
        if (nLen > 9 && std::memcmp(szFlag, "MAX_INST ", 9) == 0) {
            if (!ParseNumber(szFlag + 9, pEnd, n) || n < 1 || n > kMaxInstances) {
                ZUB_LOG_ERROR(g_dcZAD, "Shader key \"%s\": MAX_INST must be 1 to %u, flag dropped", szKey,
                              kMaxInstances);
                continue;
            }
            // Clears the top byte first, so a repeated MAX_INST replaces the earlier one; 8 is
            // stored as 0x07000000.
            out.m_nB = (out.m_nB & 0x00FFFFFFu) | (n - 1) << 24;
            continue;
        }
        if (nLen > 12 && std::memcmp(szFlag, "POINTLIGHTS ", 12) == 0) {
            if (!ParseNumber(szFlag + 12, pEnd, n) || n > kMaxKeyPointLights) {
                ZUB_LOG_ERROR(g_dcZAD, "Shader key \"%s\": POINTLIGHTS must be 0 to %u, flag dropped", szKey,
                              kMaxKeyPointLights);
                continue;
            }
            out.m_nC = uint16_t(out.m_nC | n << 4);
            continue;
        }
        if (nLen > 1 && szFlag[0] == 'V') {
            const size_t nName = nLen - 1;
            uint32_t k = 0;
            // Takes the first format that begins with the text, so the order of the table matters:
            // "VNUV" must meet NUV before NUVS.
            for (uint32_t i = 0; i < kVertexFormatCount && !k; ++i)
                if (std::strncmp(kVertexFormats[i], szFlag + 1, nName) == 0 && std::strlen(kVertexFormats[i]) >= nName)
                    k = i + 1;
            if (k) {
                out.m_nB |= k << 7;
                continue;
            }
        }
        // Keeps the unknown flags in key order, each with its leading '|', the form ForEachItem
        // splits again. The same flags in another order make a different record.
        unknown += '|';
        unknown.append(szFlag, nLen);
    }
    if (!unknown.empty())
        out.m_ExtraFlags = ZUB::InternedStr(unknown.c_str());
    return true;
}

int BuildShaderMacros(const ShaderDefines& defines, std::vector<gfx::fx::Macro>& out)
{
    out.clear();
    ForEachItem(defines, [&](const std::string& name, const std::string& value, bool bValued) {
        out.push_back({name, bValued ? value : std::string("1")});
    });
    // One entry is kept for the end of the list: 31 macros pass, 32 empty the list and return 0.
    if (out.size() + 1 > size_t(kMaxShaderMacroEntries)) {
        out.clear();
        return 0;
    }
    return int(out.size()) + 1;
}

void ShaderDefinesToText(const ShaderDefines& defines, std::string& out)
{
    ForEachItem(defines, [&](const std::string& name, const std::string& value, bool bValued) {
        out += '|';
        out += name;
        if (bValued) {
            out += ' ';
            out += value;
        }
    });
}

std::string ShaderKeyToText(const char* szPath, const ShaderDefines& defines)
{
    std::string out = szPath ? szPath : "";
    ShaderDefinesToText(defines, out);
    return out;
}

void SetShadowMapTechnique(int nKind) { g_nShadowTechnique = nKind; }

uint16_t ComputeGPUClass()
{
    uint16_t n = 0;
    switch (g_nShadowTechnique) {
    case 0: n |= kGpuShadowNV; break;
    case 1: n |= kGpuShadowFP; break;
    case 2: n |= kGpuShadowATI; break;
    case 3: n |= kGpuShadowXBOX; break;
    default: break;
    }
    // Only the start of the setting is compared, ignoring case, so text after GPU_DX81 or GPU_DX9
    // has no effect. Any other setting leaves both bits clear.
    const char* szPath = g_RenderPath.m_sValue.c_str();
    if (ZUB::StrNICmp(szPath, "GPU_DX81", 9) == 0)
        n |= kGpuDX81;
    else if (ZUB::StrNICmp(szPath, "GPU_DX9", 8) == 0)
        n |= kGpuDX9;
    if (RenderDevice::GetCapability(2) >= 30)
        n |= kGpuSM3;
    const gfx::Format depth = RenderDevice::GetDepthFormat();
    if (depth == gfx::Format::INTZ || depth == gfx::Format::DF24)
        n |= kGpuDepthINTZ;
    else if (depth == gfx::Format::RAWZ)
        n |= kGpuDepthRAWZ;
    return n;
}

uint16_t RenderFlagsToVariant(uint32_t nFlags)
{
    // 0x3D2 is the union of the bits tested below (0x2, 0x10, 0x40, 0x80 and 0x300); a new flag
    // has to be added here too.
    if ((nFlags & 0x3D2) == 0)
        return 0;
    uint16_t n = 0;
    if (nFlags & 0x2)
        n |= 0x8;
    if (nFlags & 0x10)
        n |= 0x2;
    if (nFlags & 0x40)
        n |= 0x1;
    if (nFlags & 0x80)
        n |= 0x4;
    // Moves flag bits 8 and 9 to the POINTLIGHTS field, so a render operation can ask for 0 to 3:
    // flags 0x200 give 0x20, POINTLIGHTS 2.
    n = uint16_t(n | ((nFlags >> 8) & 3) << 4);
    return n;
}

} // namespace ZAD
