// The compiled form of an effect: the tables the compiler produces, the
// runtime reflects and draws with, and the "ZFXB" binary that stores them.
//
// Binary layout, every integer a u32 little-endian, strings as a length
// and that many bytes (no terminator), in this order:
//   "ZFXB", format version, generator version;
//   strings: count, then each string;
//   files: count, then a string index each;
//   parameters: count, then name, semantic, class, type, GLSL kind, rows,
//     columns, elements, default word count and words, annotation count and
//     per annotation (type, name, value) string indices;
//   samplers: count, then name, kind, texture parameter (kNone when none),
//     unit, state count and per state (sampler state, value);
//   programs: count, then stage, name, GLSL text, attribute locations
//     (count, values), used parameters (count, indices), used samplers
//     (count, indices);
//   techniques: count, then name, pass count and per pass name, vertex
//     program, fragment program, state count and per state (render state,
//     1 when the value is a parameter index else 0, value);
//   CRC-32 (zlib's) of every byte before it.
// Strings are listed in first-use order and every table in declaration
// order, with no times, addresses or macro list, so one source and one set
// of macros used by it always give the same bytes.
//
// The reader trusts nothing: every count is checked against the bytes
// left, every index against its table, every state and enumeration
// against its range; a wrong magic, version or CRC is refused. Its limits
// (kMax*) keep a damaged file from asking for large allocations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gfx::fx {

constexpr uint32_t kFormatVersion = 1;
// Changes whenever the compiler's output changes, so that stored binaries
// of an older compiler are refused and compiled again.
constexpr uint32_t kGeneratorVersion = 1;
constexpr uint32_t kNone = 0xFFFFFFFFu;

constexpr uint32_t kMaxBinaryBytes = 4u << 20;
constexpr uint32_t kMaxArrayElements = 1024;

// Reflected class and type of a parameter.
enum class ParamClass : uint32_t { Scalar = 0, Vector = 1, MatrixRows = 2, Object = 4 };
enum class ParamType : uint32_t { Bool = 1, Int = 2, Float = 3, Texture = 5 };

// The declared type of a parameter.
enum class GlslKind : uint32_t {
    Bool,
    Int,
    Float,
    Vec2,
    Vec3,
    Vec4,
    IVec2,
    IVec3,
    IVec4,
    Mat3,
    Mat4,
    Texture2D,
    TextureCube,
    Count
};

struct ParamDesc {
    std::string m_Name;
    std::string m_Semantic;
    ParamClass m_Class = ParamClass::Scalar;
    ParamType m_Type = ParamType::Float;
    uint32_t m_nRows = 1;
    uint32_t m_nColumns = 1;
    // 0 for a parameter that is not an array.
    uint32_t m_nElements = 0;
};

struct Annotation {
    std::string m_Type;
    std::string m_Name;
    std::string m_Value;
};

struct ParamData {
    ParamDesc m_Desc;
    GlslKind m_Kind = GlslKind::Float;
    // Initial value: one word (float bits or integer) per component of
    // every element; empty for textures.
    std::vector<uint32_t> m_Default;
    std::vector<Annotation> m_Annotations;
};

enum class SamplerKind : uint32_t { Tex2D, Cube, Shadow2D, Count };

struct SamplerData {
    std::string m_Name;
    SamplerKind m_Kind = SamplerKind::Tex2D;
    uint32_t m_nTexture = kNone; // parameter index
    uint32_t m_nUnit = 0;
    // (sampler state, value) in declaration order.
    std::vector<std::pair<uint32_t, uint32_t>> m_States;
};

enum class Stage : uint32_t { Vertex, Fragment, Count };

struct ProgramData {
    Stage m_Stage = Stage::Vertex;
    std::string m_Name;
    std::string m_Glsl;
    std::vector<uint32_t> m_Attributes; // locations read (vertex stage)
    std::vector<uint32_t> m_Params;     // parameter indices used
    std::vector<uint32_t> m_Samplers;   // sampler indices used
};

struct PassState {
    uint32_t m_nState = 0;   // render state
    bool m_bParam = false;   // the value is a parameter index, read when the pass begins
    uint32_t m_nValue = 0;
};

struct PassData {
    std::string m_Name;
    uint32_t m_nVertex = 0;
    uint32_t m_nFragment = 0;
    std::vector<PassState> m_States;
};

struct TechniqueData {
    std::string m_Name;
    std::vector<PassData> m_Passes;
};

struct EffectData {
    // File names for messages: index 0 is the generated code, 1 the effect
    // itself, then every included file in the order first met.
    std::vector<std::string> m_Files;
    std::vector<ParamData> m_Params;
    std::vector<SamplerData> m_Samplers;
    std::vector<ProgramData> m_Programs;
    std::vector<TechniqueData> m_Techniques;
};

// Components (rows x columns) of one element of the kind; 0 for textures.
uint32_t KindComponents(GlslKind kind);
// The GLSL spelling of a parameter kind or sampler kind.
const char* KindGlsl(GlslKind kind);
const char* SamplerGlsl(SamplerKind kind);

void WriteBinary(const EffectData& data, std::vector<uint8_t>& out);
// False with the reason in error for anything but a whole, valid binary.
bool ReadBinary(const uint8_t* pBytes, size_t nBytes, EffectData& out, std::string& error);
// The bytes start with the binary's magic.
bool IsBinary(const void* pBytes, size_t nBytes);

} // namespace gfx::fx
