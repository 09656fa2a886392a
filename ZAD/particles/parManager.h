// ZAD/particles: particle systems and trails - templates and behaviours,
// the manager's tick, the particle renderer and the trail renderer. It
// uses ZAD/scene and the resources, and of the drawing folders ZAD/objects
// only: particle and trail objects plug into the game render object
// (SetParticleRenderObjMaker). Start here, then parRenderer.h and
// parFrame.h (how particles join the frame).
//
// The particle manager: one template instance per ".par.xml" file below
// "Particles", filed by the lower-cased path without ".par.xml"
// ("Particles/Fire/Torch.par.xml" is "particles/fire/torch"); the live
// instances cloned from them; the release list; and the tick that steps
// every live instance at its own fixed rate.
//
// Locks, taken in this order only: the manager lock (templates, live set,
// release list, rain values) and the particle frame lock (every step,
// Shutdown, and the renderer while it reads particles). ReloadAll rewrites
// templates and live instances, so it holds both.
//
// A tick after a clock jump would step an instance once per missed frame;
// the steps one instance may take in one tick are capped at one second of
// its frames, and the frames beyond that are skipped (its start frame moves
// forward) so that it carries on from the present.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ZAD/particles/parRenderObj.h"
#include "ZOK/lua/luaVars.h"
#include "ZUB/core/crProgressiveLoad.h"
#include "ZUB/core/crXml.h"

namespace ZAD::Particles {

std::mutex& ManagerLock();
std::mutex& FrameLock();

class ManagerImpl final : public ZUB::IXmlReader {
public:
    ManagerImpl() = default;
    ~ManagerImpl();

    ZUB::ErrorCategory OnElementStart(ZUB::IXmlElement* pElement) override;
    ZUB::ErrorCategory OnElementEnd(ZUB::IXmlElement* pElement) override;

    // Reads one file into a new template; never null. pText, when given,
    // is read instead of the file (the path still names it).
    RenderObj* LoadFile(const char* szPath, const std::string* pText = nullptr);

    Behavior* m_pCurrentBehavior = nullptr;
    RenderObj* m_pCurrentInstance = nullptr;
    std::map<ZUB::InternedStr, RenderObj*> m_Templates;
    std::set<RenderObj*> m_Live;
    std::vector<RenderObj*> m_ReleaseList;
    int32_t m_CurrentTime = 0;
    int32_t m_Density = 100; // percent
    int32_t m_Detail = 1000; // per mille, the scripts' particle detail
    // Camera matrix rows 0..2 that the rain values use.
    Mat4 m_Camera;
};

extern ManagerImpl* g_pManager;

// Density and detail multiplied: the percentage dense emitters keep.
int32_t GetEffectiveDensity();

ZUB::IProgressiveLoad* CreateParticleLoader();
// Creates the manager when there is none.
void InitManager();
void LoadParticleSystem(const char* szPath);
RenderObj* LoadParticleFile(const char* szPath);
// The name a file is filed under: the path without ".par.xml", lower-cased.
std::string SystemNameOf(const char* szPath);
IRenderObj* CreateInstance(const char* szName);
bool HasParticleSystem(const char* szName);
void ReleaseInstance(IRenderObj* p);
void ReloadParticleSystem(const char* szName, RenderObj* pTemplate);
void ReloadAll();
void Tick(int32_t now);
void DestroyManager();
int32_t GetDensity();
void SetDensity(int32_t n);
void SetDetail(int32_t nPerMille);
// Per mille; 0 without a manager.
int32_t GetDetail();
size_t GetLiveCount();
void ResetTime();
void ForgetLiveInstances();
void ListParticleFiles(const char* szFolder, std::vector<std::string>& out);

} // namespace ZAD::Particles
