// Particle system files from outside: reading one must never crash, and the
// system it gives must step, thin, reload and shut down without fault,
// whatever the settings say.
#include <cstdint>
#include <memory>
#include <string>

#include "ZAD/particles/parManager.h"
#include "ZUB/core/crRandom.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    using namespace ZAD::Particles;
    static std::unique_ptr<ZUB::IRandomGenerator> s_pRandom(ZUB::CreateRandomGenerator());
    ZUB::g_pRandom = s_pRandom.get();
    s_pRandom->Seed(1);
    InitManager();
    const std::string text(reinterpret_cast<const char*>(pData), nSize);
    std::unique_ptr<RenderObj> pTemplate(g_pManager->LoadFile("Particles/rain_fuzz.par.xml", &text));
    std::unique_ptr<RenderObj> p(static_cast<RenderObj*>(pTemplate->Clone()));
    p->SetTransform(Mat4{}, Mat4{});
    // A bounded run: particle counts are capped per emitter, so a few steps
    // keep every input fast.
    for (int f = 0; f < 8; ++f)
        p->Step(f, f * 50);
    p->ThinParticles(1, 3);
    p->LoadFrom(pTemplate.get());
    p->Shutdown(true);
    p->Step(8, 400);
    return 0;
}
