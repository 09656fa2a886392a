// Effects: the layer's effect-file format, its compiler and the runtime
// that draws with compiled effects on the render device.
//
// Format. An effect (".fx", shared code in ".fh" headers, at most
// kMaxSourceBytes per file) declares, at its own level:
//   param TYPE NAME[N]? (: SEMANTIC)? (<annotations>)? (= init)?;
//       TYPE: bool int float vec2-4 ivec2-4 mat3 mat4 texture2D textureCube;
//   sampler NAME : sampler2D|samplerCube|sampler2DShadow { Texture = PARAM;
//       MinFilter/MagFilter/MipFilter; AddressU/V/W; BorderColor;
//       MaxAnisotropy; LodBias; MaxMipLevel; Compare; Register = n; }
//   glsl common { GLSL }                                  (every program)
//   glsl vertex NAME (in TYPE NAME : SEMANTIC, ...) { GLSL with main }
//   glsl fragment NAME (out vec4 NAME : COLORn, ...) { GLSL with main }
//   technique NAME <annotations>? { pass NAME <annotations>? {
//       VertexProgram = V; FragmentProgram = F; STATE = VALUE; ... } }
// Pass states are the device's render states in CamelCase (ZEnable,
// ZFunc, CullMode, AlphaBlendEnable, SrcBlend, ...); a value is a literal,
// an enumerator (LessEqual, CCW, SrcAlpha, One, ...) or param(NAME) of a
// scalar parameter, read when the pass begins.
//
// Preprocessor (ours): #include (through the caller's IncludeHandler, each
// file opened before its text is read and closed right after it),
// #define/#undef of object-like macros, #if/#ifdef/#ifndef/#elif/#else/
// #endif with defined() and integer arithmetic, #error, #line. The
// caller's macros are predefined. Conditionals are resolved everywhere,
// inside GLSL too, so passes and parameters may depend on macros; macros
// expand in the effect's own text; inside GLSL, #define, #undef and other
// directives are left to the GLSL compiler, and each program receives
// #defines of just those macros whose names occur in its code. Keys that
// differ only by macros an effect never mentions therefore compile to the
// same bytes.
//
// Compiling needs no device: it checks the effect's own text and writes
// the program texts (GLSL 4.50 core with the layer's per-draw block, the
// parameters as uniforms of the same names, samplers bound to their units,
// the signature as fixed attribute locations, and a main of ours around
// the effect's, renamed zfx_user_main, that finishes the vertex or applies
// the alpha test) into the binary of gfxFxData.h. GLSL itself is checked
// when a device builds the programs: on OpenGL a GLSL error fails the
// effect's creation, its messages rewritten from the driver's "F:L(C):"
// form into "name(L):"; the recording backend builds anything.
//
// Runtime. Setters write a parameter store; BeginPass applies the pass's
// states to the device, sets its program, binds its samplers' textures and
// sampler states and copies the store into the program; CommitChanges
// copies again (a draw after a Set without a commit sees the old value).
// Begin with flags 0 captures the device state and End applies it back;
// with kDoNotSave* nothing is captured and pass states stay set. The
// technique used is the first whose programs all build.
//
// Threads: an effect belongs to the device thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Gfx/Fx/gfxFxData.h"
#include "Platform/Gfx/gfxDevice.h"

namespace gfx::fx {

constexpr size_t kMaxSourceBytes = 65536;
constexpr int kMaxIncludeDepth = 16;

struct Macro {
    std::string m_Name;
    std::string m_Value;
};

class IncludeHandler {
public:
    virtual ~IncludeHandler() = default;
    // Opens a file named by #include inside the file being read: its bytes
    // go to text and the name messages give it to shown. False when it
    // cannot be opened.
    virtual bool Open(const std::string& name, std::string& text, std::string& shown) = 0;
    // Closes the file opened last; called right after its text was read.
    virtual void Close() = 0;
};

// Compiles effect source (szFileName names it in messages) into the binary.
// False with messages "file(line): error: text" on failure.
bool Compile(const char* pSource, size_t nSize, const std::string& fileName, const std::vector<Macro>& macros,
             IncludeHandler* pInclude, std::vector<uint8_t>& binary, std::string& messages);

// Begin flags.
enum : uint32_t { kDoNotSaveState = 1, kDoNotSaveShaderState = 2, kDoNotSaveSamplerState = 4 };

// Parameter handles: 0 is none.
using Handle = uint32_t;

// The driver binary of one of an effect's programs, by the program's name.
struct NamedProgramBinary {
    std::string m_Name;
    ProgramBinary m_Binary;
};
using ProgramBinaries = std::vector<NamedProgramBinary>;

class Effect {
public:
    ~Effect();
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    const EffectData& Data() const { return m_Data; }
    Device& GetDevice() const { return m_Device; }

    // Reflection -----------------------------------------------------------------
    Handle FindParam(const char* szName) const;
    // Null for handle 0 or one out of range.
    const ParamDesc* Describe(Handle h) const;
    // The first value of a scalar int, bool or float parameter.
    bool GetInt(Handle h, int32_t& out) const;
    bool GetFloat(Handle h, float& out) const;
    // The stored words of a parameter (tests and diagnostics).
    const uint32_t* Values(Handle h) const;
    Texture* GetTexture(Handle h) const;

    // Setters: InvalidCall for a handle of another class. Arrays are cut at
    // the parameter's elements; a matrix parameter of 3 x 3 takes the upper
    // left part of the matrix.
    Result SetFloat(Handle h, float f);
    Result SetFloatArray(Handle h, const float* p, uint32_t n);
    Result SetInt(Handle h, int32_t n);
    Result SetIntArray(Handle h, const int32_t* p, uint32_t n);
    Result SetBool(Handle h, bool b) { return SetInt(h, b ? 1 : 0); }
    Result SetVector(Handle h, const Vec4& v);
    Result SetVectorArray(Handle h, const Vec4* p, uint32_t n);
    Result SetMatrix(Handle h, const Mat4& m);
    Result SetMatrixArray(Handle h, const Mat4* p, uint32_t n);
    // Null is allowed.
    Result SetTexture(Handle h, Texture* pTexture);

    // Drawing --------------------------------------------------------------------
    uint32_t TechniqueIndex() const { return m_nTechnique; }
    uint32_t PassCount() const;
    // The pass of that name in the current technique, -1 when none.
    int32_t FindPass(const char* szName) const;
    // The program a pass draws with (tests and diagnostics).
    Program* PassProgram(uint32_t nPass) const;
    // The driver binaries of the current technique's programs; false when
    // the driver offers none.
    bool GetProgramBinaries(ProgramBinaries& out) const;
    // True when every program of the current technique was made from a
    // driver binary handed to CreateEffect.
    bool AllFromBinaries() const;

    Result Begin(uint32_t* pPasses, uint32_t nFlags);
    Result BeginPass(uint32_t nPass);
    Result CommitChanges();
    Result EndPass();
    Result End();

    // Device loss: drops the captured state, if any. Programs are kept.
    void OnDeviceLost();
    Result OnDeviceReset();
    bool IsLost() const { return m_bLost; }

private:
    friend Result CreateEffect(Device&, const void*, size_t, const std::string&, const std::vector<Macro>&,
                               IncludeHandler*, std::unique_ptr<Effect>&, std::string&, const ProgramBinaries*);
    Effect(Device& device, EffectData&& data);
    struct PassRuntime;
    bool Build(std::string& messages, const ProgramBinaries* pBinaries);
    const ParamData* Param(Handle h) const;
    uint32_t* Store(Handle h);
    // Gives the parameter a new version: passes hand it to their programs
    // at the next upload.
    void MarkChanged(Handle h);
    Result SetWords(Handle h, const void* p, uint32_t nWordsPerElement, uint32_t nElements, bool bInts);
    template <class T>
    Result SetFlat(Handle h, const T* p, uint32_t n);
    void Upload(PassRuntime& pass);

    Device& m_Device;
    EffectData m_Data;
    std::vector<uint32_t> m_Offsets; // per parameter, into m_Store
    std::vector<uint32_t> m_Store;
    // Per parameter: the value of m_nVersion when its words last changed.
    std::vector<uint64_t> m_Versions;
    uint64_t m_nVersion = 1;
    std::vector<Ref<Texture>> m_Textures; // per parameter
    std::vector<PassRuntime> m_Passes;    // of the current technique
    uint32_t m_nTechnique = 0;
    Ref<StateSnapshot> m_pSaved;
    int32_t m_nActivePass = -1;
    bool m_bBegun = false;
    bool m_bLost = false;
};

// Creates an effect from a compiled binary (no macros or include handler
// then) or, when the bytes are not one, from source. False-equivalent
// results: InvalidCall for source that does not compile or a damaged
// binary, NotAvailable when no technique builds on the device; messages
// hold the compiler's or driver's text. Programs named in pBinaries are
// made from those driver binaries when the driver takes them.
Result CreateEffect(Device& device, const void* pBytes, size_t nBytes, const std::string& name,
                    const std::vector<Macro>& macros, IncludeHandler* pInclude, std::unique_ptr<Effect>& out,
                    std::string& messages, const ProgramBinaries* pBinaries = nullptr);

// Rewrites a GLSL compiler's "F:L(C): text" lines into "name(L): text"
// with the binary's file table; other lines are kept.
std::string RewriteGlslMessages(const std::string& log, const std::vector<std::string>& files);

} // namespace gfx::fx
