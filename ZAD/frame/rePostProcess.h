// Post-processing: a chain of full-screen shader stages described by a
// script file (zad.Postprocess) that leaves a global array pp_effect. The
// entry whose "renderpath" equals zad.RenderPath is used: its registers
// become render targets (or textures), its stages a list of full-screen
// quads, each drawing one pass of an effect with up to four registers bound
// to "tex0".."tex3" into an output register.
//
// Registers 0-2 always exist: "#screen" (the engine's main render target),
// "#scene" (a copy of the main target taken at the start of each phase,
// target "pp_scene") and "#depth" (the main target's depth texture).
// Further registers come from the description: "size" (a multiple of the
// main target's size; script numbers are integers, so a fraction is given
// as text, "0.5"), "size_div" (the main size divided by it), else
// "texture" (a texture file), with an optional "format" name.
//
// Phases: the stages before a "solid" phase marker run inside the scene
// pass after the opaque geometry and the water (phase 0); the rest before
// the interface (phase 1). With zad.PostProcPhases 0 every stage runs in
// phase 1. Stages can be switched by named predicates that scripts set
// (SetPostProcPredicate); "beginPredicate" / "endPredicate" give a range of
// stages one predicate.
//
// The description is read from the script state through raw table access
// on the Lua stack (names are never put into script text), under the game
// lock; the script functions and loading share that lock. Predicates are
// set on the game thread and read on the device thread under their own
// lock. Everything else runs on the device thread.
//
// Per-frame values of the effects: "params" (the scene's four
// post-processing parameters x 0.001, taken on the build thread when a
// frame's main view is collected), "Projection" / "InvProjection" (the
// view's), "data" (output width, height, seconds of game time modulo 10,
// 0), "TexParams0".."3" (1 / width, 1 / height of each input), "noise_norm"
// (the texture "textures/noise_norm.dds" when it exists).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Gfx/gfxTypes.h"
#include "ZAD/shaders/reShader.h"
#include "ZUB/core/crRefCounted.h"

struct lua_State;

namespace ZAD {

class RenderView;

namespace PostProcess {

// Fixed registers.
enum : int { kRegScreen = 0, kRegScene = 1, kRegDepth = 2 };
// Register kinds.
enum : int { kKindTarget = 0, kKindTexture = 1, kKindDepth = 2 };

struct Register {
    std::string m_Name;
    int m_nKind = kKindTarget;
    // Render-target index; 0 stands for the engine's main render target.
    int m_nTarget = 0;
    // Texture handle (kind 1), -1 otherwise.
    int m_nTexture = -1;
};

struct Stage {
    int m_aInputs[4] = {-1, -1, -1, -1};
    int m_nOutput = -1;
    // -1: the output target itself is resolved.
    int m_nResolve = -1;
    ZUB::RCPtr<Shader> m_pShader;
    int m_nPass = -1;
    // -1: always runs.
    int m_nPredicate = -1;
};

// The shader data every post-processing shader carries: its handles of
// the values above, looked up whenever the effect (re)loads.
class PostShaderData : public IShaderData {
public:
    void Apply(Shader& shader) override;
    bool IsOwnedByShader() const override { return true; }

    ParamHandle m_hParams = 0, m_hProjection = 0, m_hInvProjection = 0, m_hData = 0, m_hNoise = 0;
    ParamHandle m_hTex[4] = {};
    ParamHandle m_hTexParams[4] = {};
};

// Loads the description file (under the game lock); every failure leaves
// no stages.
void Load(const char* szFile);
// With zad.EnablePostprocess on and (bForce or zad.Wireframe off): loads
// when forced, never loaded, zad.Postprocess was marked changed or the main
// target's size changed; logs "Post-processing reloaded!" when it had
// loaded before.
void Reload(bool bForce);
// Runs the stages of a phase (0 scene, 1 final) for the view.
void Apply(RenderView& view, int nPhase);
// Everything: stage shaders, register targets, the released targets, the
// vertex declaration and the noise texture.
void Release();
// The register targets (and those kept for reuse); the register list
// empties (device loss). The next frame reloads.
void ReleaseTargets();
bool IsDepthTexturePresent();

bool GetPredicate(const char* szName);
void SetPredicate(const char* szName, bool bValue);
int RegisterPredicate(const char* szName);
// -1 and a log line for an unknown name.
int FindRegister(const char* szName);
// A released post-processing target of that size and format (the most
// recently released first), else a new one; -1 when none can be made.
int CreateTarget(int nWidth, int nHeight, gfx::Format format);

// Takes the scene's post-processing parameters and the game time for the
// next phases (the build half, when a frame's main view is collected).
void CaptureParams();

// What was loaded (tests and diagnostics).
const std::vector<Register>& GetRegisters();
const std::vector<Stage>& GetStages();
int GetPhaseMarker();
int GetLinearDepthRegister();
bool IsLoaded();

// Hooks post-processing into the engine's frames and the device's reset;
// Stop undoes it and releases everything.
void Start();
void Stop();

// GetPostProcPredicate / SetPostProcPredicate of the "game" table.
void RegisterLua(lua_State* L);

} // namespace PostProcess
} // namespace ZAD
