// Dynamic point lights: one slot per light-carrying game object in a table
// that only grows (a slot's index is the light's number everywhere). Once
// per frame every slot is refreshed from its source and its colour animated
// (ramp, flicker, a scene colour); objects, terrain patches and grass then
// collect the few lights that reach them, ranked by weight, and hand each
// to their shaders as two float4 values (GetShaderParams).
//
// The light tick only grows: by 1 per frame and by 100 at every
// allocation, release and lit/dark switch; users compare it with their own
// next-update tick to know when to collect again.
//
// A released slot goes dark and loses its weight at once, so no collector
// picks it before it is reused; the next allocation takes the lowest
// released slot. A flicker whose end frame lies before its start frame is
// shown as a constant light (it would read before the flicker table).
//
// Threads: none of its own; its users call it while the frame is built.
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

#include "Platform/Gfx/gfxMath.h"

namespace ZAD {

enum LightMode : int32_t { kLightRamp = 1, kLightFlicker = 2, kLightEnv1 = 3, kLightEnv2 = 4 };

// What a light-carrying object says about its light (game units are cm).
struct LightSource {
    uint32_t m_nColor1 = 0;        // 0xXXRRGGBB
    uint32_t m_nColor2 = 0;
    uint32_t m_nInnerRadius = 0;   // cm
    uint32_t m_nOuterRadius = 0;   // cm
    uint32_t m_nIntensity = 0;     // high half: colour 1 percent, low half: colour 2 (signed)
    uint32_t m_nMode = 0;          // high half: mode; low half non-zero: a priority light
    int32_t m_nStartFrame = -1;    // ms
    int32_t m_nEndFrame = -1;
    bool m_bVisible = true;        // efVisible set and efTemplate clear
    bool m_bUsesGameTime = true;
    int32_t m_Pos[3] = {0, 0, 0};  // cm, at the time of the object's clock
};

struct LightSlot {
    int32_t m_nDark = 1;
    float m_fRadius = 0.0f;
    float m_Pos[4] = {};
    float m_fInnerRadius = 0.0f;
    float m_fFalloff = 100.0f;
    float m_fWeight = 0.0f;
    int32_t m_LastPos[3] = {0, 0, INT_MAX};
    float m_Base[3] = {};
    float m_Second[3] = {};
    float m_Current[3] = {};
    const void* m_pOwner = nullptr;
    int32_t m_nStartFrame = -1, m_nEndFrame = -1;
    float m_fSpeed = 0.0f;
    float m_fMaxLuminance = 0.0f;
    float m_fPriority = 1.0f;
    int32_t m_nReleaseStamp = INT_MAX;
    int32_t m_nMode = 0;
    int32_t m_bUsesGameTime = 1;
    int32_t m_bMoved = 0;
};

namespace Lights {

// The source of a slot's light, asked at every refresh.
using SourceFn = bool (*)(const void* pOwner, LightSource& out);

// Installs the function that reads an owner's light (the game render
// objects install theirs).
void SetSourceFunction(SourceFn pfn);
int Allocate(const void* pOwner);
void Release(int nSlot);
// 1 when the slot switched between lit and dark.
int UpdateFromSource(int nSlot, const LightSource& source);
int UpdateFromObject(int nSlot);
// Env colours: null for none.
void AnimateColor(int nSlot, int32_t nGameTime, int32_t nClockTime, const float* pEnv1, const float* pEnv2);
// The number of lit/dark switches.
int UpdateAll(int32_t nGameTime, int32_t nClockTime, const float* pEnv1, const float* pEnv2);
// Returns the sum of the moved flags of the lights kept.
int CollectNearPoint(const float p[3], int nMax, std::vector<int>& out, float fMargin);
int CollectInRect(const float c[2], int nMax, std::vector<int>& out, float fHalf);
int CollectForBox(const int32_t box[6], int nMax, std::vector<int>& out);
void GetShaderParams(int nSlot, gfx::Vec4& position, gfx::Vec4& colour);
void InitFlickerTable();
int32_t GetTick();
void AddTick(int32_t n);
const LightSlot* GetSlot(int nSlot);
int GetSlotCount();
// Drops every slot and the flicker table (engine shutdown, tests).
void Reset();

} // namespace Lights

} // namespace ZAD
