// Particle systems against plain references, in the same run:
// - one step and the vertex build of 10,000 particles under five behaviours
//   (gravity, friction, resize, fade-in-out, rotate) against a structure-of-
//   arrays loop doing the same arithmetic and writing the same 16-byte
//   vertices;
// - reading 200 ".par.xml" files into systems against parsing the same
//   texts with expat alone (start and end handlers that only count).
#include <benchmark/benchmark.h>

#include <expat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/particles/parManager.h"
#include "ZAD/particles/parRenderer.h"
#include "ZAD/shaders/reShader.h"
#include "ZUB/core/crRandom.h"

namespace {

using namespace ZAD::Particles;

// Also the renderer's particle cap set in World, and a quarter of the vertices the reference
// writes.
constexpr int kParticles = 10000;
constexpr int kLife = 1000000; // frames: nobody dies during the run
// Friction decays the sideways speeds towards denormal floats after a few
// thousand steps; both sides start again from the seeded state this often.
constexpr int kReseedEvery = 500;

// Type and body go in unescaped, so they must already be well-formed XML.
std::string Behaviour(const std::string& type, const std::string& body)
{
    return "<my:behavior my:type=\"" + type + "\"><my:bins my:value=\"a\"/>" + body + "</my:behavior>";
}

// The gravity, friction, size and alpha values appear again as constants in
// BM_ParticlesStepAndBuildReference and must change together with them. Files() also relies on the
// text "0.98" occurring here.
std::string SystemText()
{
    return "<?xml version=\"1.0\"?><my:particle-system xmlns:my=\"p\">" +
           Behaviour("emitter", "<my:max-live-count my:value=\"0\"/><my:shader my:value=\"add\"/>") +
           Behaviour("gravity", "<my:direction my:x=\"0\" my:y=\"0\" my:z=\"-1\"/><my:acceleration my:value=\"2\"/>"
                                "<my:max-velocity my:value=\"1000\"/>") +
           Behaviour("friction", "<my:acceleration my:value=\"0.98\"/>") +
           Behaviour("resize", "<my:start-size my:min=\"1\" my:max=\"1\"/><my:end-size my:value=\"3\"/>") +
           Behaviour("fade-in-out", "<my:fade-in-time my:value=\"1\"/><my:fade-out-time my:value=\"1\"/>"
                                    "<my:fade-in-alpha my:value=\"200\"/><my:fade-out-alpha my:value=\"100\"/>") +
           Behaviour("rotate", "<my:start-rpm my:min=\"10\" my:max=\"10\"/><my:end-rpm my:min=\"20\" my:max=\"20\"/>") +
           "</my:particle-system>";
}

// Depends on i alone, so both sides, and each reseeding, start from the same particles.
Particle Seeded(int i)
{
    Particle p{};
    // A grid of 100 by 100 with spacing 0.1: particle 4321 sits at x = 2.1, y = 4.3.
    p.pos = {float(i % 100) * 0.1f, float(i / 100) * 0.1f, 1.0f};
    p.vel = {0.1f, 0.2f, 0.5f};
    p.width = p.height = p.birthWidth = p.birthHeight = 1.0f;
    // Degrees per second: 10 turns a minute are 10 * 360 / 60 = 60.
    p.angularSpeed = 60.0f;
    p.rotationChange = 120.0f;
    p.color = 0xC0FFFFFFu;
    p.lifetime = kLife;
    // Ages start at 0 to 49, so some particles are still fading in while others are past it.
    p.age = i % 50;
    p.bins = 1;
    p.emitterIndex = 0;
    p.drawGroup = 0;
    return p;
}

// Keeps the order of set-up and teardown. The settings are in place before the device is made, and
// the particle cap before the renderer. The destructor resets the pointers by hand so that the
// manager goes after the renderer and before the device; leaving it to the members would destroy
// both only after the manager.
struct World {
    World()
    {
        ZAD::GfxSettings s;
        s.m_Kind = gfx::BackendKind::Null;
        ZAD::SetGfxSettings(s);
        pDevice = std::make_unique<ZAD::RenderDevice>();
        pDevice->Init(64, 64, 0, 0);
        ZAD::g_MaxParticles.m_nValue = kParticles;
        pRenderer = std::make_unique<ZAD::ParRenderer>(ZAD::RenderDevice::GetGfxDevice());
        InitManager();
    }
    ~World()
    {
        pRenderer.reset();
        DestroyManager();
        pDevice.reset();
    }
    std::unique_ptr<ZAD::RenderDevice> pDevice;
    std::unique_ptr<ZAD::ParRenderer> pRenderer;
};

void BM_ParticlesStepAndBuild(benchmark::State& state)
{
    // Declared first, so it is destroyed last, after the template and the render object that were
    // made while it existed.
    World world;
    const std::string text = SystemText();
    std::unique_ptr<RenderObj> pTemplate(g_pManager->LoadFile("Particles/bench.par.xml", &text));
    auto* pInst = static_cast<RenderObj*>(pTemplate->Clone());
    pInst->SetTransform(Mat4{}, Mat4{});
    // The particles are put in directly instead of being emitted, so the count is exact from the
    // first step.
    for (int i = 0; i < kParticles; ++i)
        pInst->GetParticles().push_back(Seeded(i));
    ZAD::ParRenderObj obj(pInst);
    int32_t frame = 1;
    for (auto _ : state) {
        if (frame % kReseedEvery == 0) {
            state.PauseTiming();
            // Overwrites in place, which relies on no particle having died: the list must still
            // hold kParticles entries.
            for (int i = 0; i < kParticles; ++i)
                pInst->GetParticles()[i] = Seeded(i);
            state.ResumeTiming();
        }
        // 50 per frame is milliseconds, matching the reference's step of 0.05 seconds.
        pInst->Step(frame, frame * 50);
        ++frame;
        obj.ReleaseBuffers();
        obj.Build();
        benchmark::DoNotOptimize(world.pRenderer->ActiveCopy()[0]);
    }
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_ParticlesStepAndBuild)->Unit(benchmark::kMicrosecond);

// The same arithmetic over plain arrays.
struct Soa {
    // Entry i of every array belongs to particle i. There is no birth height, because Seeded makes
    // it equal to the birth width.
    std::vector<float> px, py, pz, vx, vy, vz, w, h, ang, angSpeed, rotChange, birthW;
    std::vector<uint32_t> color;
    std::vector<int32_t> age, life;
};

void BM_ParticlesStepAndBuildReference(benchmark::State& state)
{
    Soa s;
    auto seed = [&] {
    // Starts from empty arrays, since the pushes below would otherwise append a second set.
    s = Soa{};
    for (int i = 0; i < kParticles; ++i) {
        const Particle p = Seeded(i);
        s.px.push_back(p.pos.x), s.py.push_back(p.pos.y), s.pz.push_back(p.pos.z);
        s.vx.push_back(p.vel.x), s.vy.push_back(p.vel.y), s.vz.push_back(p.vel.z);
        s.w.push_back(p.width), s.h.push_back(p.height), s.ang.push_back(p.angle);
        s.angSpeed.push_back(p.angularSpeed), s.rotChange.push_back(p.rotationChange), s.birthW.push_back(1.0f);
        s.color.push_back(p.color), s.age.push_back(p.age), s.life.push_back(p.lifetime);
    }
    };
    seed();
    int nIteration = 0;
    std::vector<ZAD::ParVertex> out(size_t(kParticles) * 4);
    const float step = 0.05f, accel = 2.0f, maxV = 1000.0f, fric = 0.98f, endSize = 3.0f;
    const int32_t Fi = 8, Fo = 8, Ai = 200, Ao = 100;
    for (auto _ : state) {
        if (++nIteration % kReseedEvery == 0) {
            state.PauseTiming();
            seed();
            state.ResumeTiming();
        }
        for (int i = 0; i < kParticles; ++i) {
            if (s.age[i] >= s.life[i])
                continue;
            ++s.age[i];
            // Movement uses the speed from before this step's gravity and friction. On the first
            // step z goes from 1 to 1.025, then the upward speed falls from 0.5 to 0.4 by gravity
            // and to 0.392 by friction.
            s.px[i] += s.vx[i] * step, s.py[i] += s.vy[i] * step, s.pz[i] += s.vz[i] * step;
            s.ang[i] += s.angSpeed[i] * step;
            const int32_t a = s.age[i], L = s.life[i];
            if (maxV > -s.vz[i])
                s.vz[i] -= accel * step;
            s.vx[i] *= fric, s.vy[i] *= fric, s.vz[i] *= fric;
            // Worked out from the birth size rather than the current one, so rounding does not
            // build up over the steps.
            s.w[i] = s.birthW[i] + (endSize - s.birthW[i]) * float(a) / float(L);
            s.h[i] = s.w[i];
            // Three phases: rise to Ai, drift from Ai to Ao, fall to zero over the last Fo frames.
            // Age 4 gives 200 * 4 / 8 = 100. The middle divisor must not be zero, so a life of
            // exactly Fi + Fo frames is ruled out.
            int64_t alpha = a < Fi ? int64_t(Ai) * a / Fi
                            : L - Fo < a ? int64_t(L - a) * Ao / Fo
                                         : Ai + int64_t(a - Fi) * (Ao - Ai) / (int64_t(L) - Fi - Fo);
            alpha = std::clamp<int64_t>(alpha, 0, 255);
            // Replaces only the top byte: 0xC0FFFFFF with alpha 100 becomes 0x64FFFFFF.
            s.color[i] = (s.color[i] & 0xFFFFFFu) | (uint32_t(alpha) << 24);
            s.angSpeed[i] += s.rotChange[i] / float(L);
        }
        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f}, maxSize = 0.0f;
        for (int i = 0; i < kParticles; ++i) {
            lo[0] = std::min(lo[0], s.px[i]), hi[0] = std::max(hi[0], s.px[i]);
            lo[1] = std::min(lo[1], s.py[i]), hi[1] = std::max(hi[1], s.py[i]);
            lo[2] = std::min(lo[2], s.pz[i]), hi[2] = std::max(hi[2], s.pz[i]);
            maxSize = std::max({maxSize, s.w[i], s.h[i]});
        }
        // A turned square reaches about 0.707 of its side from the centre, so 0.75 keeps its
        // corners inside the box.
        const float pad = 0.75f * maxSize;
        float c[3], hf[3];
        for (int k = 0; k < 3; ++k) {
            c[k] = (lo[k] + hi[k]) * 0.5f;
            // The floor keeps a half extent above zero even when the particles share a coordinate
            // and have no size.
            hf[k] = std::max(hi[k] + pad - c[k], 1e-4f);
        }
        const ZAD::ParticleQuantiser quantise(c, hf);
        // The largest particle gets offsets of 126 around 128, so codes stay within 2 to 254; one
        // half as wide gets 65 and 191. maxSize must be above zero.
        const float codeScale = 126.0f / maxSize;
        for (int i = 0; i < kParticles; ++i) {
            ZAD::ParVertex* q = &out[size_t(i) * 4];
            const int16_t x = quantise(0, s.px[i]), y = quantise(1, s.py[i]), z = quantise(2, s.pz[i]);
            const uint8_t xm = uint8_t(128.0f - s.w[i] * codeScale), xp = uint8_t(128.0f + s.w[i] * codeScale);
            const uint8_t ym = uint8_t(128.0f - s.h[i] * codeScale), yp = uint8_t(128.0f + s.h[i] * codeScale);
            // Maps whole degrees to a byte: 90 gives 63 and 359 gives 254.
            const uint8_t rot = uint8_t((int32_t(s.ang[i]) % 360) * 255 / 360);
            // Each row holds the texture coordinates, then the corner codes. All four vertices
            // carry the particle's centre as position; only these bytes tell the corners apart.
            const uint8_t uv[4][4] = {{0, 255, xm, ym}, {255, 255, xp, ym}, {255, 0, xp, yp}, {0, 0, xm, yp}};
            for (int k = 0; k < 4; ++k)
                q[k] = ZAD::ParVertex{x, y, z, uv[k][2], s.color[i], uv[k][0], uv[k][1], rot, uv[k][3]};
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_ParticlesStepAndBuildReference)->Unit(benchmark::kMicrosecond);

std::vector<std::string> Files()
{
    std::vector<std::string> texts;
    for (int i = 0; i < 200; ++i) {
        // Friction runs from 0.9 to 0.9995; i = 3 gives "0.9015". Were "0.98" not found, replace
        // would throw.
        std::string t = SystemText();
        // Vary the numbers a little from file to file.
        t.replace(t.find("0.98"), 4, std::to_string(0.9 + 0.0005 * i).substr(0, 6));
        texts.push_back(t);
    }
    return texts;
}

void BM_ParticleFilesLoad(benchmark::State& state)
{
    InitManager();
    const std::vector<std::string> texts = Files();
    for (auto _ : state)
        for (const std::string& t : texts) {
            // Freed at the end of each pass, so destruction is timed too, as XML_ParserFree is in
            // the reference.
            std::unique_ptr<RenderObj> p(g_pManager->LoadFile("Particles/bench.par.xml", &t));
            benchmark::DoNotOptimize(p->GetBehaviorCount());
        }
    DestroyManager();
    state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_ParticleFilesLoad)->Unit(benchmark::kMicrosecond);

void BM_ParticleFilesExpatReference(benchmark::State& state)
{
    const std::vector<std::string> texts = Files();
    for (auto _ : state)
        for (const std::string& t : texts) {
            int n = 0;
            XML_Parser p = XML_ParserCreate(nullptr);
            XML_SetUserData(p, &n);
            // Lambdas without captures convert to the C function pointers expat takes; the counter
            // therefore travels as user data.
            XML_SetElementHandler(
                p, [](void* d, const XML_Char*, const XML_Char**) { ++*static_cast<int*>(d); },
                [](void* d, const XML_Char*) { ++*static_cast<int*>(d); });
            // The final 1 marks the text as the last chunk, so expat also checks that the document
            // is complete.
            XML_Parse(p, t.data(), int(t.size()), 1);
            XML_ParserFree(p);
            benchmark::DoNotOptimize(n);
        }
    state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_ParticleFilesExpatReference)->Unit(benchmark::kMicrosecond);

} // namespace
