/*
 * Runs a chain of full-screen shader stages that a Lua script describes. Load runs the script and
 * reads its pp_effect entry into plain description structs, and Build turns those into registers
 * (targets, textures, depth) and stages that refer to registers by index. Apply then draws the
 * stages in up to two phases per frame, split at a marker, starting from a copy of the main
 * target. Targets of an earlier load go to a released list and are reused when size and format
 * match. Named predicates, which scripts can switch, turn stages on and off. Start must hook the
 * module in before the engine drives any of it, and Reload decides at frame begin whether a new
 * load is due.
 */
#include "ZAD/frame/rePostProcess.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "ZAD/camera/reCamera3p.h"
#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/crLog.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reRenderState.h"
#include "ZAD/frame/reEngine.h"
#include "ZAD/frame/reScriptTable.h"
#include "ZAD/scene/reFrameHooks.h"
#include "ZAD/scene/reFramePasses.h"
#include "ZAD/scene/reRenderView.h"
#include "ZAD/scene/reSceneParams.h"
#include "ZAD/shaders/reShaderCache.h"
#include "ZAD/textures/reTexture.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/world/geSceneParams.h"
#include "ZUB/core/crString.h"

namespace ZAD::PostProcess {

namespace {

constexpr const char* kNoiseTexture = "textures/noise_norm.dds";
constexpr const char* kLinearDepthName = "linear_depth";
// The name of a target that no register uses: CreateTarget gives it to new targets and
// RetireRegisterTargets gives it back, so Build has to rename a target after taking it.
constexpr const char* kReleasedName = "pp_postproc";
// The tag of every post-processing target (the device keeps it uninterpreted).
constexpr int kTargetTag = 0x7070;

// One corner of the full-screen quad. The member order must agree with the elements in
// EnsureDeviceObjects: position at byte 0, texture coordinates at byte 12.
struct Vertex {
    float x, y, z, u, v;
};
// Five floats of 4 bytes; Apply passes this size as the stride, so padding would shift the
// vertices after the first.
static_assert(sizeof(Vertex) == 20);

// What the script description gives, read off the script state before any
// resource is made.
struct RegisterDesc {
    std::string m_Name;
    // True once the "size" text began with a number; without it and without a positive size_div,
    // Build makes a texture register.
    bool m_bSize = false;
    double m_fSize = 0.0;
    // Build prefers a positive divisor over m_fSize when both are given.
    bool m_bSizeDiv = false;
    int m_nSizeDiv = 0;
    std::string m_Texture;
    std::string m_Format;
};

struct StageDesc {
    bool m_bShader = false;
    std::string m_Shader;
    bool m_bPhaseMarker = false;
    std::string m_PhaseMarker;
    // Left empty, Build makes no stage from the entry, though a shader named there still carries
    // over to later entries.
    std::string m_Output;
    bool m_bResolve = false;
    std::string m_Resolve;
    std::string m_aInputs[4];
    bool m_bPass = false;
    std::string m_Pass;
    std::string m_Predicate;
    // Opens a range of stages that share one predicate; the stage that names m_EndPredicate is the
    // last one inside it.
    std::string m_BeginPredicate;
    std::string m_EndPredicate;
};

struct EffectDesc {
    std::string m_FxFile;
    std::vector<RegisterDesc> m_Registers;
    std::vector<StageDesc> m_Stages;
};

// All state of the module, one instance per process. Register and stage indexes, predicate numbers
// and the phase marker belong together and become stale together, so Load resets them as a group.
struct State {
    std::vector<Register> m_Registers;
    // Stages hold indexes into m_Registers, so the order of the registers must not change while
    // stages exist.
    std::vector<Stage> m_Stages;
    // Targets kept for reuse, the most recently released last.
    std::vector<int> m_Released;
    // Index of the first stage of phase 1. At 0, the value without a "solid" marker, phase 0 has
    // nothing to run when phases are on.
    int m_nPhaseMarker = 0;
    // An index into m_Registers, not a render-target index; -1 when the description has no such
    // register.
    int m_nLinearDepth = -1;
    bool m_bDepthPresent = false;
    // Means that a load was tried, not that it succeeded: a bad description also sets it, which
    // keeps Reload from running the script again each frame.
    bool m_bLoaded = false;
    bool m_bReloadRequested = false;
    // Main target size at the last load. Reload compares it with the present size, because
    // register targets are sized from it.
    int m_nLoadedWidth = 0;
    int m_nLoadedHeight = 0;
    gfx::Ref<gfx::Layout> m_pLayout;
    int m_nNoise = -1;
    bool m_bNoiseTried = false;
    // The depth map this module gave the view last (cleared again only by
    // this module, so a depth map another pass set stays).
    gfx::Texture* m_pGivenDepth = nullptr;

    // Predicates: names to numbers and their values.
    std::mutex m_PredicateLock;
    // The number of a name is its index in m_PredicateValues. Both grow together under the lock,
    // so a number stays valid until ClearPredicates.
    std::map<std::string, int> m_PredicateNames;
    std::vector<uint8_t> m_PredicateValues;

    // The frame values taken on the build half.
    std::mutex m_ParamsLock;
    gfx::Vec4 m_Params;
    int32_t m_nGameTime = 0;

    bool m_bStarted = false;
};

State& S()
{
    // Built on first use, so the module does not depend on the order in which other static objects
    // are set up.
    static State s;
    return s;
}

// Lua reading ----------------------------------------------------------------------------
// Raw table access only: no metamethod runs and nothing can raise an error,
// whatever the description holds.

int Absolute(lua_State* L, int nIndex) { return nIndex < 0 ? lua_gettop(L) + nIndex + 1 : nIndex; }

// Pushes t[szKey] of the table at nIndex; nil when it is no table.
void PushField(lua_State* L, int nIndex, const char* szKey)
{
    // Made absolute first, because pushing the key would make a negative index point one slot off.
    nIndex = Absolute(L, nIndex);
    if (!lua_istable(L, nIndex)) {
        lua_pushnil(L);
        return;
    }
    lua_pushstring(L, szKey);
    lua_rawget(L, nIndex);
}

// Pushes element n of a list, counted from 1 as Lua does. It pushes exactly one value even when
// the index holds no table, so callers can pop without checking.
void PushItem(lua_State* L, int nIndex, int n)
{
    if (!lua_istable(L, nIndex)) {
        lua_pushnil(L);
        return;
    }
    lua_rawgeti(L, nIndex, n);
}

// The string (or number as text) on the top, popped; false for any other
// value.
bool PopString(lua_State* L, std::string& out)
{
    // The type is tested before the conversion, since lua_tolstring turns a number into a string
    // in place on the stack.
    const int t = lua_type(L, -1);
    const bool b = t == LUA_TSTRING || t == LUA_TNUMBER;
    if (b) {
        size_t n = 0;
        const char* sz = lua_tolstring(L, -1, &n);
        // Copied with its length and before the pop, as the Lua string may be collected once it
        // leaves the stack.
        out.assign(sz, n);
    }
    lua_pop(L, 1);
    return b;
}

// Leaves the output untouched when the field is missing or of another type, so the default already
// in it survives. The stack ends as it began.
bool FieldString(lua_State* L, int nIndex, const char* szKey, std::string& out)
{
    PushField(L, nIndex, szKey);
    return PopString(L, out);
}

// Accepts real numbers only: a size_div written as "2" in quotes counts as absent, whereas
// FieldString takes both forms.
bool FieldNumber(lua_State* L, int nIndex, const char* szKey, double& out)
{
    PushField(L, nIndex, szKey);
    const bool b = lua_type(L, -1) == LUA_TNUMBER;
    if (b)
        out = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return b;
}

int Length(lua_State* L, int nIndex) { return lua_istable(L, nIndex) ? int(lua_objlen(L, nIndex)) : 0; }

// Reads a table keyed by register name. lua_next gives no fixed order, so the registers may come
// in another order than in the script; they are therefore looked up by name later on.
void ReadRegisters(lua_State* L, int nTable, EffectDesc& effect)
{
    if (!lua_istable(L, nTable))
        return;
    lua_pushnil(L);
    while (lua_next(L, nTable) != 0) {
        // The key is copied before it is read as text (converting the key
        // itself would upset the traversal).
        RegisterDesc r;
        // The stack holds key, value; the copy goes on top and PopString removes it again, which
        // leaves the value on top for nValue.
        lua_pushvalue(L, -2);
        const bool bNamed = PopString(L, r.m_Name);
        const int nValue = lua_gettop(L);
        if (bNamed && lua_istable(L, nValue)) {
            // Script numbers are integers: a fractional multiple is
            // written as text ("0.5").
            std::string size;
            // The number form is read as text as well, so 2 and "0.5" take the same path. Text
            // that does not start with a number leaves pEnd at the start, and the size counts as
            // not given.
            if (FieldString(L, nValue, "size", size)) {
                char* pEnd = nullptr;
                r.m_fSize = std::strtod(size.c_str(), &pEnd);
                r.m_bSize = pEnd != size.c_str();
            }
            double fDiv = 0.0;
            r.m_bSizeDiv = FieldNumber(L, nValue, "size_div", fDiv);
            r.m_nSizeDiv = int(fDiv);
            FieldString(L, nValue, "texture", r.m_Texture);
            FieldString(L, nValue, "format", r.m_Format);
            effect.m_Registers.push_back(std::move(r));
        }
        // Drops the value but keeps the key, which lua_next needs to find the next pair.
        lua_pop(L, 1);
    }
}

// nStage must be an absolute index, because the inputs table is pushed while the stage is still
// being read. A stage that is no table yields an empty description.
void ReadStage(lua_State* L, int nStage, StageDesc& s)
{
    // An empty shader name counts as none, so the stage keeps the shader of the entries before it.
    s.m_bShader = FieldString(L, nStage, "shader", s.m_Shader) && !s.m_Shader.empty();
    s.m_bPhaseMarker = FieldString(L, nStage, "phase_marker", s.m_PhaseMarker);
    FieldString(L, nStage, "output", s.m_Output);
    s.m_bResolve = FieldString(L, nStage, "resolve", s.m_Resolve);
    PushField(L, nStage, "inputs");
    const int nInputs = lua_gettop(L);
    for (int i = 0; i < 4; ++i) {
        // Missing inputs push nil and leave the string empty, so slots may be left out in the
        // middle of the list.
        PushItem(L, nInputs, i + 1);
        PopString(L, s.m_aInputs[i]);
    }
    lua_pop(L, 1);
    s.m_bPass = FieldString(L, nStage, "pass", s.m_Pass);
    FieldString(L, nStage, "predicate", s.m_Predicate);
    FieldString(L, nStage, "beginPredicate", s.m_BeginPredicate);
    FieldString(L, nStage, "endPredicate", s.m_EndPredicate);
}

// Load treats the two failures alike: the module then stays without registers and stages.
enum class ReadResult { Ok, NoEntry, NoOutput };

// Reads the entry of pp_effect for the render path.
ReadResult ReadDescription(lua_State* L, const std::string& renderPath, EffectDesc& effect)
{
    // The effects list, the matching entry and its stages stay on the stack when the function
    // returns; Load restores the top. A missing pp_effect has length 0 and ends as NoEntry.
    lua_getglobal(L, "pp_effect");
    const int nEffects = lua_gettop(L);
    const int nCount = Length(L, nEffects);
    int nEntry = 0;
    // Stops at the first entry for the render path. A match stays on the stack and nEntry is its
    // stack index, not its place in the list.
    for (int i = 1; i <= nCount && !nEntry; ++i) {
        PushItem(L, nEffects, i);
        std::string path;
        if (FieldString(L, -1, "renderpath", path) && path == renderPath)
            nEntry = lua_gettop(L);
        else
            lua_pop(L, 1);
    }
    if (!nEntry)
        return ReadResult::NoEntry;
    PushField(L, nEntry, "stages");
    const int nStages = lua_gettop(L);
    PushItem(L, nStages, 1);
    std::string first;
    // Only an output that is present and empty counts here. A first entry without the field, such
    // as a phase marker, does not turn the effect off.
    const bool bEmpty = FieldString(L, -1, "output", first) && first.empty();
    lua_pop(L, 1);
    if (!lua_istable(L, nStages) || bEmpty)
        return ReadResult::NoOutput;
    FieldString(L, nEntry, "fxfile", effect.m_FxFile);
    PushField(L, nEntry, "registers");
    ReadRegisters(L, lua_gettop(L), effect);
    lua_pop(L, 1);
    const int nStageCount = Length(L, nStages);
    // Sized up front so that entry i of the script stays at index i, even when an entry is no
    // table. Build uses that position as the pass number of stages that name no pass.
    effect.m_Stages.resize(size_t(nStageCount));
    for (int i = 0; i < nStageCount; ++i) {
        PushItem(L, nStages, i + 1);
        ReadStage(L, lua_gettop(L), effect.m_Stages[size_t(i)]);
        lua_pop(L, 1);
    }
    return ReadResult::Ok;
}

// Resources -------------------------------------------------------------------------------

bool ParseFormat(const std::string& name, gfx::Format& out)
{
    static const struct {
        const char* m_szName;
        gfx::Format m_Format;
    } kFormats[] = {
        {"a4r4g4b4", gfx::Format::A4R4G4B4}, {"r5g6b5", gfx::Format::R5G6B5},
        {"a8r8g8b8", gfx::Format::A8R8G8B8}, {"r32f", gfx::Format::R32F},
        {"a32b32g32r32f", gfx::Format::A32B32G32R32F}, {"r16f", gfx::Format::R16F},
        {"a16b16g16r16f", gfx::Format::A16B16G16R16F},
    };
    // Format names match in any letter case.
    const std::string lower = ZUB::ToLower(name);
    for (const auto& f : kFormats)
        if (lower == f.m_szName) {
            out = f.m_Format;
            return true;
        }
    // The output is not written on failure, so Build keeps the main target's format that it put
    // there beforehand.
    return false;
}

// The render-target index of a register's target (0: the main target).
int TargetOf(const Register& r)
{
    // Zero is looked up on each call instead of being stored as a real index, so "#screen" and
    // "#depth" follow the main target when it changes.
    if (r.m_nTarget != 0)
        return r.m_nTarget;
    const int nMain = RenderDevice::GetMainRenderTarget();
    return nMain > 0 ? nMain : 0;
}

void MainTarget(int& nWidth, int& nHeight, gfx::Format& format)
{
    // A negative index, meaning no main target, is read as target 0.
    const int nMain = std::max(RenderDevice::GetMainRenderTarget(), 0);
    RenderDevice::GetRenderTargetSize(nMain, nWidth, nHeight);
    format = RenderDevice::GetRenderTargetFormat(nMain);
}

// Register targets go to the released list, renamed.
void RetireRegisterTargets()
{
    State& s = S();
    // Index 0 belongs to the main target and is not owned here, so "#screen" and "#depth" are
    // passed over. The targets stay allocated until ReleaseTargets, which lets the next Build pick
    // them up again.
    for (const Register& r : s.m_Registers)
        if (r.m_nKind == kKindTarget && r.m_nTarget > 0) {
            RenderDevice::SetRenderTargetName(r.m_nTarget, kReleasedName);
            s.m_Released.push_back(r.m_nTarget);
        }
    for (const Register& r : s.m_Registers)
        if (r.m_nKind == kKindTexture && r.m_nTexture >= 0 && TextureManager::Exists())
            TextureManager::ReleaseTexture(r.m_nTexture);
    // Stage indexes point at nothing from here on. Load clears the stages too, and Apply refuses
    // to run while the fixed registers are gone.
    s.m_Registers.clear();
}

// Besides the names this drops the values scripts have set: after a reload a predicate reads false
// until it is set again. Numbers given out before are void.
void ClearPredicates()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.m_PredicateLock);
    s.m_PredicateNames.clear();
    s.m_PredicateValues.clear();
}

bool PredicateValue(int n)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.m_PredicateLock);
    // A number out of range reads as false, which makes the stage that holds it be skipped.
    return n >= 0 && size_t(n) < s.m_PredicateValues.size() && s.m_PredicateValues[size_t(n)] != 0;
}

// The cast is checked because a shader may carry data of another type; callers then get null and
// set no parameters.
PostShaderData* DataOf(Shader* p) { return p ? dynamic_cast<PostShaderData*>(p->GetShaderData()) : nullptr; }

// The shader of an effect path; null when it cannot be built (the cache's
// fallback effect counts as none).
ZUB::RCPtr<Shader> GetEffect(const std::string& path)
{
    ZUB::RCPtr<Shader> p;
    if (IShaderCache* pCache = GetShaderCache()) {
        pCache->GetShaderByName(p, path.c_str());
    } else {
        // Without a cache the effect is compiled here on each call, so stages that name the same
        // file get separate shaders.
        p = new Shader();
        if (!p->CompileFromSource(path.c_str(), 0, ShaderDefines()))
            p = nullptr;
    }
    if (p && p->IsFallback())
        p = nullptr;
    // Data is attached only where none exists, since the cache may hand out a shader that an
    // earlier stage already prepared.
    if (p && !p->GetShaderData())
        p->SetShaderData(new PostShaderData());
    return p;
}

std::string EffectPath(const std::string& name)
{
    // The prefix test ignores case and covers the 8 characters of "shaders/": "blur.fx" becomes
    // "shaders/blur.fx", while "Shaders/blur.fx" stays as it is.
    return ZUB::StrNICmp(name.c_str(), "shaders/", 8) == 0 ? name : "shaders/" + name;
}

void EnsureDeviceObjects()
{
    State& s = S();
    gfx::Device* d = RenderDevice::GetGfxDevice();
    // A failed layout stays null and is tried again on the next call; Apply draws nothing until it
    // exists.
    if (!s.m_pLayout && d) {
        const gfx::VertexElement elements[] = {{0, 0, gfx::kDeclFloat3, 0, gfx::kUsagePosition, 0},
                                               {0, 12, gfx::kDeclFloat2, 0, gfx::kUsageTexCoord, 0},
                                               gfx::kDeclEnd};
        if (d->CreateLayout(elements, s.m_pLayout) != gfx::Result::Ok)
            s.m_pLayout = nullptr;
    }
    // Looked for once per load: a missing file is not searched for again
    // every frame.
    if (!s.m_bNoiseTried && TextureManager::Exists()) {
        s.m_bNoiseTried = true;
        s.m_nNoise = TextureManager::LoadTextureIfExists(kNoiseTexture, 0);
    }
}

// Builds registers and stages from a description read whole; false when
// a target cannot be made (then nothing stays).
bool Build(const EffectDesc& effect, int nWidth, int nHeight, gfx::Format mainFormat)
{
    State& s = S();
    // The fixed registers.
    s.m_Registers.push_back(Register{"#screen", kKindTarget, 0, -1});
    int nScene = -1;
    // A test switch that fires once: it resets itself, then takes the same path as a real
    // allocation failure.
    if (g_TestPostProcAllocationFailure.m_nValue) {
        g_TestPostProcAllocationFailure.m_nValue = 0;
        RenderDevice::SetResourceFailure();
    } else {
        nScene = CreateTarget(nWidth, nHeight, mainFormat);
    }
    if (nScene < 0) {
        ZUB_LOG_ERROR(g_dcZAD,
                      "Post processing: allocation of render target for the scene 'pp_scene' failed for resolution "
                      "%d x %d\n",
                      nWidth, nHeight);
        // Registers pushed so far remain at this point; Load retires them when it sees false.
        return false;
    }
    RenderDevice::SetRenderTargetName(nScene, "pp_scene");
    s.m_Registers.push_back(Register{"#scene", kKindTarget, nScene, -1});
    // The fixed registers now stand in the order "#screen", "#scene", "#depth". Apply reaches them
    // through index constants, so this order must hold and described registers may only follow.
    s.m_Registers.push_back(Register{"#depth", kKindDepth, 0, -1});

    for (const RegisterDesc& d : effect.m_Registers) {
        Register r;
        r.m_Name = d.m_Name;
        // A divisor above 0 wins over the multiple. At 1920 x 1080, size_div 4 gives 480 x 270; a
        // divisor of 0 or less is ignored.
        const bool bDiv = d.m_bSizeDiv && d.m_nSizeDiv > 0;
        if (bDiv || d.m_bSize) {
            int w = 0, h = 0;
            if (bDiv) {
                w = nWidth / d.m_nSizeDiv;
                h = nHeight / d.m_nSizeDiv;
            } else {
                // Out-of-range multiples (negative, huge, not a number) are
                // clamped, never converted unchecked.
                const double f = std::clamp(d.m_fSize == d.m_fSize ? d.m_fSize : 0.0, 0.0, 16.0);
                // The clamp above limits the factor to 0 to 16; a size of 0.5 at 1280 x 720 gives
                // 640 x 360.
                w = int(double(nWidth) * f);
                h = int(double(nHeight) * f);
            }
            // Small main targets would round down to nothing: 3 pixels divided by 4 gives 0, which
            // is raised to 1.
            w = std::max(w, 1);
            h = std::max(h, 1);
            gfx::Format format = mainFormat;
            // An unknown format is logged but does not stop the load; the target then uses the
            // main target's format.
            if (!d.m_Format.empty() && !ParseFormat(d.m_Format, format))
                ZUB_LOG_ERROR(g_dcZAD, "Post processing: unknown format '%s' for '%s'\n", d.m_Format.c_str(),
                              d.m_Name.c_str());
            r.m_nTarget = CreateTarget(w, h, format);
            if (r.m_nTarget < 0) {
                ZUB_LOG_ERROR(g_dcZAD, "Post processing: RT allocation failed for '%s'\n", d.m_Name.c_str());
                return false;
            }
            RenderDevice::SetRenderTargetName(r.m_nTarget, ("pp_" + d.m_Name).c_str());
        } else {
            r.m_nKind = kKindTexture;
            // Set to -1 because 0 would make TargetOf answer with the main target.
            r.m_nTarget = -1;
            r.m_nTexture = TextureManager::Exists() ? TextureManager::LoadTexture(0, d.m_Texture.c_str()) : -1;
        }
        // Taken before the push, so the current size is the index this register is about to get.
        if (r.m_Name == kLinearDepthName)
            s.m_nLinearDepth = int(s.m_Registers.size());
        s.m_Registers.push_back(std::move(r));
    }

    // The shader in force, carried from entry to entry. The fxfile sets the first one, a stage's
    // own shader replaces it for the later stages as well, and one that cannot be built leaves the
    // previous one in place.
    ZUB::RCPtr<Shader> pCurrent;
    if (!effect.m_FxFile.empty())
        pCurrent = GetEffect("shaders/" + effect.m_FxFile);
    // Predicate number of the open begin/end range, -1 while none is open.
    int nRange = -1;
    for (size_t i = 0; i < effect.m_Stages.size(); ++i) {
        const StageDesc& d = effect.m_Stages[i];
        const int nNumber = int(i) + 1;
        if (d.m_bShader) {
            ZUB::RCPtr<Shader> p = GetEffect(EffectPath(d.m_Shader));
            if (p)
                pCurrent = p;
            else
                ZUB_LOG_ERROR(g_dcZAD, "Invalid shader in post processing effect in stage %d - %s!\n", nNumber,
                              d.m_Shader.c_str());
        }
        // A marker entry produces no stage. "solid" records the number of stages made so far, so
        // with two stages before it the marker is 2 and phase 0 covers stages 0 and 1.
        if (d.m_bPhaseMarker) {
            if (d.m_PhaseMarker == "solid")
                s.m_nPhaseMarker = int(s.m_Stages.size());
            else
                ZUB_LOG_ERROR(g_dcZAD, "Unsupported phase '%s' in post-processing specified!",
                              d.m_PhaseMarker.c_str());
            continue;
        }
        if (d.m_Output.empty())
            continue;
        Stage st;
        // An unknown name gives -1 after a log line; Apply skips a stage without a valid output
        // and ignores inputs or resolves without one.
        st.m_nOutput = FindRegister(d.m_Output.c_str());
        if (d.m_bResolve)
            st.m_nResolve = FindRegister(d.m_Resolve.c_str());
        for (int k = 0; k < 4; ++k)
            if (!d.m_aInputs[k].empty())
                st.m_aInputs[k] = FindRegister(d.m_aInputs[k].c_str());
        st.m_pShader = pCurrent;
        if (d.m_bPass) {
            // A pass name that is not found stays -1, and Apply then draws nothing for the stage.
            st.m_nPass = pCurrent ? pCurrent->GetPassIndex(d.m_Pass.c_str()) : -1;
            if (st.m_nPass < 0)
                ZUB_LOG_ERROR(g_dcZAD, "Unknown pass name for post-processing stage %d for shader %s - %s!\n",
                              nNumber, pCurrent ? pCurrent->GetRequestedName().c_str() : "(none)",
                              d.m_Pass.c_str());
        } else {
            // Without a name the position in the description is the pass, and marker entries
            // count. In the list stage, marker, stage the last one uses pass 2 although its index
            // in m_Stages is 1.
            st.m_nPass = int(i);
        }
        // The stage's own predicate takes precedence, and such a stage neither opens nor closes a
        // range.
        if (!d.m_Predicate.empty()) {
            st.m_nPredicate = RegisterPredicate(d.m_Predicate.c_str());
        } else if (nRange < 0) {
            if (!d.m_BeginPredicate.empty()) {
                nRange = RegisterPredicate(d.m_BeginPredicate.c_str());
                st.m_nPredicate = nRange;
            }
        } else {
            // The closing stage still belongs to the range. Any non-empty endPredicate closes it;
            // the name is not compared with the opening one.
            st.m_nPredicate = nRange;
            if (!d.m_EndPredicate.empty())
                nRange = -1;
        }
        s.m_Stages.push_back(std::move(st));
    }
    return true;
}

// Hands one register to the shader as texture nSlot together with its texel size. Slots without a
// valid register are left alone, as are parameters the shader does not have.
void BindInput(Shader& shader, const PostShaderData* pData, int nSlot, int nRegister)
{
    State& s = S();
    if (!pData || nRegister < 0 || size_t(nRegister) >= s.m_Registers.size())
        return;
    const Register& r = s.m_Registers[size_t(nRegister)];
    gfx::Texture* pTexture = nullptr;
    switch (r.m_nKind) {
    case kKindTarget: pTexture = RenderDevice::GetRenderTargetTexture(TargetOf(r)); break;
    case kKindTexture: pTexture = r.m_nTexture >= 0 ? TextureManager::GetD3DTexture(r.m_nTexture) : nullptr; break;
    // The depth register holds target 0, so this gives the depth texture of the main target.
    default: pTexture = RenderDevice::GetDepthTexture(TargetOf(r)); break;
    }
    if (pData->m_hTex[nSlot])
        shader.SetTexture(pTexture, pData->m_hTex[nSlot]);
    // The vector holds 1/width and 1/height, so a shader can step by texels: 1280 x 720 gives
    // about 0.00078 and 0.00139. An unknown size gives 0 instead of a division by zero.
    if (pData->m_hTexParams[nSlot] && shader.GetEffect()) {
        float w = 0.0f, h = 0.0f;
        if (r.m_nKind == kKindTexture) {
            if (pTexture) {
                w = float(pTexture->GetDesc().m_nWidth);
                h = float(pTexture->GetDesc().m_nHeight);
            }
        } else {
            int nw = 0, nh = 0;
            RenderDevice::GetRenderTargetSize(TargetOf(r), nw, nh);
            w = float(nw);
            h = float(nh);
        }
        shader.GetEffect()->SetVector(pData->m_hTexParams[nSlot],
                                      gfx::Vec4{w > 0 ? 1.0f / w : 0.0f, h > 0 ? 1.0f / h : 0.0f, 0.0f, 0.0f});
    }
}

// The engine's frame passes, render hook and frame hook.
class Passes final : public IFramePass, public IRenderHook, public IFrameHooks {
public:
    // The same object serves both slots; the slot after the scene is phase 0 and the other one
    // phase 1.
    void OnFramePass(int nSlot, RenderView& view) override { Apply(view, nSlot == kFrameSlotPostScene ? 0 : 1); }
    void OnRender(int nPhase) override
    {
        // Reloading at frame begin keeps registers and stages from being replaced between the two
        // phases of a frame.
        if (nPhase == kHookFrameBegin)
            Reload(false);
    }
    void BeforeFrame() override { CaptureParams(); }
};

// Also tells whether the module is started: Start and Stop both test it.
std::unique_ptr<Passes> s_pPasses;

bool IsEnabledHook() { return g_EnablePostprocess.m_nValue != 0; }
// Forced, so it loads again even when nothing changed and while wireframe is on.
void ReloadHook() { Reload(true); }

// Script call with a name and a number; any number other than 0 switches the predicate on. Wrong
// arguments are reported and change nothing.
int l_SetPostProcPredicate(lua_State* L)
{
    const char* szName = nullptr;
    int nValue = 0;
    const ZOK::LuaArgs args = ZOK::GetArgs(L, szName, nValue);
    if (args.error) {
        ZOK::LuaReportError(L, args.error);
        return 0;
    }
    SetPredicate(szName, nValue != 0);
    return 0;
}

int l_GetPostProcPredicate(lua_State* L)
{
    const char* szName = nullptr;
    const ZOK::LuaArgs args = ZOK::GetArgs(L, szName);
    if (args.error) {
        ZOK::LuaReportError(L, args.error);
        // A failed call still returns a boolean, so the script gets the same number of results
        // either way.
        return ZOK::PushBool(L, false);
    }
    return ZOK::PushBool(L, GetPredicate(szName));
}

} // namespace

// Looks up the parameters by the names effect files must use: tex0 to tex3 and TexParams0 to
// TexParams3 belong to the four input slots. A shader may lack some of them, so code that sets a
// value tests its handle first.
void PostShaderData::Apply(Shader& shader)
{
    m_hParams = shader.GetVectorParam("params");
    m_hProjection = shader.GetMatrixParam("Projection");
    m_hInvProjection = shader.GetMatrixParam("InvProjection");
    m_hData = shader.GetVectorParam("data");
    m_hNoise = shader.GetTextureParam("noise_norm");
    for (int i = 0; i < 4; ++i) {
        const std::string n = std::to_string(i);
        m_hTex[i] = shader.GetTextureParam(("tex" + n).c_str());
        m_hTexParams[i] = shader.GetVectorParam(("TexParams" + n).c_str());
    }
}

// Replaces the whole effect with the one described by szFile. The old state is torn down before
// the script runs, so any failure leaves the module loaded but empty and Apply does nothing.
void Load(const char* szFile)
{
    State& s = S();
    // Held for the whole load, since the script runs and its tables are read on the shared Lua
    // state.
    Platform::CSLock lock(ZOK::g_LuaLock);
    int nWidth = 0, nHeight = 0;
    gfx::Format format = gfx::Format::A8R8G8B8;
    MainTarget(nWidth, nHeight, format);
    // Retired before Build, so that targets of the same size and format are taken over instead of
    // allocated a second time.
    RetireRegisterTargets();
    s.m_Stages.clear();
    ClearPredicates();
    s.m_nLinearDepth = -1;
    s.m_nPhaseMarker = 0;
    s.m_bDepthPresent = false;
    // Set before the steps that can fail, so a broken script is not run again until a reload is
    // requested or forced, or the size changes.
    s.m_bLoaded = true;
    s.m_nLoadedWidth = nWidth;
    s.m_nLoadedHeight = nHeight;
    // A texture found earlier is kept; one that was missing gets another search with this load.
    if (s.m_nNoise < 0)
        s.m_bNoiseTried = false;
    EnsureDeviceObjects();

    lua_State* L = ZOK::g_L;
    if (!L || !szFile || !*szFile)
        return;
    const int nTop = lua_gettop(L);
    EffectDesc effect;
    ReadResult result = ReadResult::NoEntry;
    if (ZOK::RunLuaFile(szFile, nullptr, true)) {
        // Clears whatever the script returned, so that reading starts from a known stack top.
        lua_settop(L, nTop);
        result = ReadDescription(L, g_RenderPath.m_sValue, effect);
    }
    lua_settop(L, nTop);
    // Removes the global again: a later script that does not set pp_effect cannot pick up this
    // description, and the table can be collected.
    lua_pushnil(L);
    lua_setglobal(L, "pp_effect");
    if (result != ReadResult::Ok)
        return;
    if (!Build(effect, nWidth, nHeight, format)) {
        // Nothing half made stays.
        s.m_Stages.clear();
        // The targets made before the failure go to the released list, where the next load can use
        // them.
        RetireRegisterTargets();
        s.m_nLinearDepth = -1;
        s.m_nPhaseMarker = 0;
    }
}

// Loads the effect when none was loaded yet, a reload was requested or the main target changed
// size; bForce skips these tests.
void Reload(bool bForce)
{
    State& s = S();
    // Comes before the change flag is read, so a request made while the effect is off or in
    // wireframe stays pending. Even a forced call does nothing while post processing is disabled.
    if (!g_EnablePostprocess.m_nValue || (!bForce && g_Wireframe.m_nValue))
        return;
    // The change flag of zad.Postprocess is the reload request (the options
    // step raises it when the render path changes).
    if (g_Postprocess.m_bChanged) {
        g_Postprocess.m_bChanged = false;
        s.m_bReloadRequested = true;
    }
    int nWidth = 0, nHeight = 0;
    gfx::Format format = gfx::Format::A8R8G8B8;
    MainTarget(nWidth, nHeight, format);
    const bool bSize = nWidth != s.m_nLoadedWidth || nHeight != s.m_nLoadedHeight;
    if (!bForce && s.m_bLoaded && !s.m_bReloadRequested && !bSize)
        return;
    // Remembered before Load sets it, so the first load is not logged as a reload.
    const bool bBefore = s.m_bLoaded;
    s.m_bReloadRequested = false;
    Load(g_Postprocess.m_sValue.c_str());
    if (bBefore)
        ZUB_LOG_INFO(g_dcZAD, "Post-processing reloaded!");
}

void Apply(RenderView& view, int nPhase)
{
    State& s = S();
    gfx::Device* d = RenderDevice::GetGfxDevice();
    // The register test covers the time after ReleaseTargets, when stages still exist but the
    // registers they refer to do not.
    if (!d || !g_EnablePostprocess.m_nValue || g_Wireframe.m_nValue || s.m_Stages.empty() ||
        s.m_Registers.size() <= kRegDepth)
        return;
    const int nCount = int(s.m_Stages.size());
    const int nMarker = std::clamp(s.m_nPhaseMarker, 0, nCount);
    int nBegin = 0, nEnd = 0;
    // With 5 stages and the marker at 2, phase 0 runs stages 0 and 1 and phase 1 runs 2 to 4. With
    // phases switched off, phase 0 runs nothing and phase 1 runs all 5.
    if (g_PostProcPhases.m_nValue) {
        nBegin = nPhase == 0 ? 0 : nMarker;
        nEnd = nPhase == 0 ? nMarker : nCount;
    } else if (nPhase != 0) {
        nEnd = nCount;
    }
    if (nBegin >= nEnd)
        return;
    EnsureDeviceObjects();
    if (!s.m_pLayout)
        return;

    gfx::Vec4 params;
    int32_t nGameTime = 0;
    {
        // Both values are copied under one lock, so they come from the same capture even if a new
        // one arrives while drawing.
        std::lock_guard<std::mutex> lock(s.m_ParamsLock);
        params = s.m_Params;
        nGameTime = s.m_nGameTime;
    }
    // Seconds that wrap every 10, which keeps the float precise. The second modulo lifts negative
    // times: 12345 gives 2.345 and -1 gives 9.999.
    const float t = float(((nGameTime % 10000) + 10000) % 10000) * 0.001f;

    // The scene so far, copied into "#scene".
    const int nMain = TargetOf(s.m_Registers[kRegScreen]);
    // The copy call gets only a destination, so the main target has to be made current before it.
    RenderDevice::SetRenderTarget(nMain);
    RenderDevice::ResolveRenderTarget(nMain);
    RenderDevice::CopyToRenderTarget(TargetOf(s.m_Registers[kRegScene]));

    const gfx::Mat4 projection = view.m_State.GetMatrix(kMatProjection);
    gfx::Mat4 inverse = gfx::Mat4::Identity();
    gfx::Inverse(projection, inverse);

    // Resolved once, so that each stage's output can be compared with it in the loop.
    const int nLinearTarget =
        s.m_nLinearDepth >= 0 ? TargetOf(s.m_Registers[size_t(s.m_nLinearDepth)]) : -1;
    bool bLinearWritten = false;
    Shader* pCurrent = nullptr;
    gfx::Texture* pNoise = s.m_nNoise >= 0 ? TextureManager::GetD3DTexture(s.m_nNoise) : nullptr;

    for (int i = nBegin; i < nEnd; ++i) {
        Stage& st = s.m_Stages[size_t(i)];
        // Tested before the shader switch, so a stage that is off leaves the running shader as it
        // is.
        if (st.m_nPredicate >= 0 && !PredicateValue(st.m_nPredicate))
            continue;
        Shader* pShader = st.m_pShader.Get();
        // Neighbouring stages with the same shader share one begin/end pair, and values that are
        // the same for the whole phase are set once at the switch. A stage without a shader ends
        // the running one and is skipped below.
        if (pShader != pCurrent) {
            if (pCurrent)
                pCurrent->EndShader();
            pCurrent = pShader;
            if (pCurrent) {
                pCurrent->BeginShader();
                if (PostShaderData* p = DataOf(pCurrent); p && pCurrent->GetEffect()) {
                    gfx::fx::Effect& fx = *pCurrent->GetEffect();
                    if (p->m_hParams)
                        fx.SetVector(p->m_hParams, params);
                    if (p->m_hProjection)
                        fx.SetMatrix(p->m_hProjection, projection);
                    if (p->m_hInvProjection)
                        fx.SetMatrix(p->m_hInvProjection, inverse);
                }
            }
        }
        if (!pCurrent || st.m_nOutput < 0 || size_t(st.m_nOutput) >= s.m_Registers.size())
            continue;
        const Register& out = s.m_Registers[size_t(st.m_nOutput)];
        // Texture and depth registers can be inputs but not outputs.
        if (out.m_nKind != kKindTarget)
            continue;
        const int nTarget = TargetOf(out);
        int w = 0, h = 0;
        RenderDevice::GetRenderTargetSize(nTarget, w, h);
        if (w <= 0 || h <= 0)
            continue;
        PostShaderData* pData = DataOf(pCurrent);
        // Depends on the output size, so it is set per stage and not at the shader switch.
        if (pData && pData->m_hData && pCurrent->GetEffect())
            pCurrent->GetEffect()->SetVector(pData->m_hData, gfx::Vec4{float(w), float(h), t, 0.0f});
        // Clip space is 2 units wide, so 1/w is half a pixel. Moving the quad half a pixel left
        // and up lines texel centres up with pixel centres, as Direct3D 9 rasterising requires.
        const float fw = 1.0f / float(w), fh = 1.0f / float(h);
        const Vertex quad[4] = {{-1.0f - fw, 1.0f + fh, 0.0f, 0.0f, 0.0f},
                                {1.0f - fw, 1.0f + fh, 0.0f, 1.0f, 0.0f},
                                {-1.0f - fw, -1.0f + fh, 0.0f, 0.0f, 1.0f},
                                {1.0f - fw, -1.0f + fh, 0.0f, 1.0f, 1.0f}};
        for (int k = 0; k < 4; ++k)
            BindInput(*pCurrent, pData, k, st.m_aInputs[k]);
        if (pData && pData->m_hNoise && pNoise)
            pCurrent->SetTexture(pNoise, pData->m_hNoise);
        RenderDevice::SetRenderTarget(nTarget);
        // A stage whose pass does not exist draws nothing (it would draw
        // with whatever program was bound last).
        if (st.m_nPass >= 0 && st.m_nPass < pCurrent->GetPassCount()) {
            pCurrent->BeginPass(st.m_nPass);
            if (pCurrent->CommitChanges() != gfx::Result::Ok)
                ZUB_LOG_ERROR(g_dcZAD, "Shader::CommitChanges() failed");
            d->SetLayout(s.m_pLayout.Get());
            d->DrawFromMemory(gfx::Primitive::TriangleStrip, 2, quad, sizeof(Vertex));
            pCurrent->EndPass();
        }
        // Inputs are unbound again: a target read here may be drawn into
        // by a later stage.
        if (pData)
            for (int k = 0; k < 4; ++k)
                if (pData->m_hTex[k])
                    pCurrent->SetTexture(nullptr, pData->m_hTex[k]);
        // With a valid resolve register the result is copied there; otherwise the output itself is
        // resolved so that later stages can read it.
        if (st.m_nResolve >= 0 && size_t(st.m_nResolve) < s.m_Registers.size() &&
            s.m_Registers[size_t(st.m_nResolve)].m_nKind == kKindTarget)
            RenderDevice::CopyToRenderTarget(TargetOf(s.m_Registers[size_t(st.m_nResolve)]));
        else
            RenderDevice::ResolveRenderTarget(nTarget);
        // Stays false when the stage that writes linear depth was skipped, and the view is then
        // not given an outdated map.
        if (nTarget == nLinearTarget)
            bLinearWritten = true;
    }
    if (pCurrent)
        pCurrent->EndShader();
    // Puts back depth testing and the main target for whatever is drawn after the stages.
    RenderDevice::SetRenderState(gfx::RS::ZEnable, 1);
    RenderDevice::SetRenderTarget(nMain);

    if (nPhase == 0) {
        s.m_bDepthPresent = bLinearWritten;
        if (bLinearWritten) {
            s.m_pGivenDepth = RenderDevice::GetRenderTargetTexture(nLinearTarget);
            view.m_State.SetLinearDepthMap(s.m_pGivenDepth);
        } else {
            // Takes the map away only while the view still holds the one given here.
            if (s.m_pGivenDepth && view.m_State.GetLinearDepthMap() == s.m_pGivenDepth)
                view.m_State.SetLinearDepthMap(nullptr);
            s.m_pGivenDepth = nullptr;
        }
    }
}

// Frees everything the module holds and marks it unloaded, so the next Reload loads again without
// a request.
void Release()
{
    State& s = S();
    for (Stage& st : s.m_Stages)
        st.m_pShader = nullptr;
    s.m_Stages.clear();
    ReleaseTargets();
    s.m_pLayout = nullptr;
    if (s.m_nNoise >= 0 && TextureManager::Exists())
        TextureManager::ReleaseTexture(s.m_nNoise);
    s.m_nNoise = -1;
    s.m_bNoiseTried = false;
    s.m_nPhaseMarker = 0;
    s.m_nLinearDepth = -1;
    s.m_bDepthPresent = false;
    s.m_pGivenDepth = nullptr;
    s.m_bLoaded = false;
    ClearPredicates();
}

void ReleaseTargets()
{
    State& s = S();
    // Moves the targets in use to the released list first, so the loop below frees them along with
    // the spare ones.
    RetireRegisterTargets();
    for (int n : s.m_Released)
        RenderDevice::ReleaseRenderTarget(n);
    s.m_Released.clear();
    s.m_pGivenDepth = nullptr;
    // The stages refer to registers that are gone until the next load.
    s.m_bReloadRequested = true;
}

bool IsDepthTexturePresent() { return S().m_bDepthPresent; }

bool GetPredicate(const char* szName)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.m_PredicateLock);
    // A lookup does not register the name; an unknown one reads as false, and null is taken as the
    // empty name.
    const auto it = s.m_PredicateNames.find(szName ? szName : "");
    return it != s.m_PredicateNames.end() && s.m_PredicateValues[size_t(it->second)] != 0;
}

void SetPredicate(const char* szName, bool bValue)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.m_PredicateLock);
    // The present number of values becomes the number of a new name: the first gets 0, the next 1.
    // emplace leaves a known name and its number unchanged.
    const auto [it, bNew] = s.m_PredicateNames.emplace(szName ? szName : "", int(s.m_PredicateValues.size()));
    if (bNew)
        s.m_PredicateValues.push_back(0);
    s.m_PredicateValues[size_t(it->second)] = bValue ? 1 : 0;
}

// Gives the number of a name and adds it as false when new. A known name keeps its value, so
// stages that name the same predicate share one switch.
int RegisterPredicate(const char* szName)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.m_PredicateLock);
    const auto [it, bNew] = s.m_PredicateNames.emplace(szName ? szName : "", int(s.m_PredicateValues.size()));
    if (bNew)
        s.m_PredicateValues.push_back(0);
    return it->second;
}

// Compares with exact letter case and returns the first match. szName must not be null. Build
// resolves names through it once, so drawing works with indexes alone.
int FindRegister(const char* szName)
{
    const std::vector<Register>& r = S().m_Registers;
    for (size_t i = 0; i < r.size(); ++i)
        if (r[i].m_Name == szName)
            return int(i);
    ZUB_LOG_INFO(g_dcZAD, "Unknown post-processing register %s!\n", szName);
    return -1;
}

int CreateTarget(int nWidth, int nHeight, gfx::Format format)
{
    State& s = S();
    // Searched from the back, so the target released last is taken first. Only an exact match of
    // width, height and format will do.
    for (auto it = s.m_Released.rbegin(); it != s.m_Released.rend(); ++it) {
        const RenderTarget* p = RenderDevice::GetRenderTargetEntry(*it);
        if (p && p->m_Desc.m_nWidth == nWidth && p->m_Desc.m_nHeight == nHeight && p->m_Desc.m_ColorFormat == format) {
            const int n = *it;
            // base() of a reverse iterator points one element further on, hence the step before
            // it: in {5, 7} a match on 7 erases 7. The iterator is invalid afterwards, so the
            // index was copied first.
            s.m_Released.erase(std::next(it).base());
            return n;
        }
    }
    RenderTargetDesc desc;
    desc.m_nWidth = nWidth;
    desc.m_nHeight = nHeight;
    desc.m_nColorKind = 0;
    desc.m_nDepthMode = 0;
    desc.m_ColorFormat = format;
    desc.m_nTag = kTargetTag;
    desc.m_Name = ZUB::InternedStr(kReleasedName);
    return RenderDevice::CreateRenderTarget(desc);
}

// Takes the script's four parameters and the game time for the next Apply. Apply can then run
// without the Lua lock.
void CaptureParams()
{
    State& s = S();
    int32_t nGame = 0, nReal = 0;
    GetCameraClocks(nGame, nReal);
    gfx::Vec4 v;
    {
        Platform::CSLock game(ZOK::g_LuaLock);
        if (ZOK::SceneParams* p = GetScriptSceneParams()) {
            Platform::CSLock lock(p->GetLock());
            // Values are stored in thousandths and read at the current game time: 1500 becomes
            // 1.5.
            v = gfx::Vec4{p->m_ppParams[0].Get(nGame) * 0.001f, p->m_ppParams[1].Get(nGame) * 0.001f,
                          p->m_ppParams[2].Get(nGame) * 0.001f, p->m_ppParams[3].Get(nGame) * 0.001f};
        }
    }
    // Taken after the block above has let go of the script locks, so a drawing thread waiting here
    // is not held up by script work.
    std::lock_guard<std::mutex> lock(s.m_ParamsLock);
    s.m_Params = v;
    s.m_nGameTime = nGame;
}

// The reference stays tied to the live list, which a load or release changes.
const std::vector<Register>& GetRegisters() { return S().m_Registers; }
const std::vector<Stage>& GetStages() { return S().m_Stages; }
int GetPhaseMarker() { return S().m_nPhaseMarker; }
int GetLinearDepthRegister() { return S().m_nLinearDepth; }
bool IsLoaded() { return S().m_bLoaded; }

void Start()
{
    if (s_pPasses)
        return;
    s_pPasses = std::make_unique<Passes>();
    AddFramePass(kFrameSlotPostScene, s_pPasses.get());
    AddFramePass(kFrameSlotPostFinal, s_pPasses.get());
    Engine::AddRenderHook(s_pPasses.get());
    // The present hooks are read, changed and written back, so entries set by others are kept.
    EngineHooks hooks = RenderDevice::GetEngineHooks();
    hooks.m_pfnReleasePostprocessTargets = &ReleaseTargets;
    hooks.m_pfnIsPostprocessEnabled = &IsEnabledHook;
    hooks.m_pfnReloadPostprocess = &ReloadHook;
    RenderDevice::SetEngineHooks(hooks);
}

void Stop()
{
    if (!s_pPasses)
        return;
    RemoveFramePass(kFrameSlotPostScene, s_pPasses.get());
    RemoveFramePass(kFrameSlotPostFinal, s_pPasses.get());
    // Clears just the three entries Start filled in and leaves the rest of the hooks as they are.
    EngineHooks hooks = RenderDevice::GetEngineHooks();
    hooks.m_pfnReleasePostprocessTargets = nullptr;
    hooks.m_pfnIsPostprocessEnabled = nullptr;
    hooks.m_pfnReloadPostprocess = nullptr;
    RenderDevice::SetEngineHooks(hooks);
    s_pPasses.reset();
    Release();
}

void RegisterLua(lua_State* L)
{
    // The pair of nulls ends the list for the registration call.
    static const luaL_Reg kGame[] = {
        {"SetPostProcPredicate", l_SetPostProcPredicate},
        {"GetPostProcPredicate", l_GetPostProcPredicate},
        {nullptr, nullptr},
    };
    ZOK::RegisterLuaFunctions(L, "game", kGame);
}

} // namespace ZAD::PostProcess
