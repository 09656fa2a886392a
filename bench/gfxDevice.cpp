// The render device layer against what it stands on, in the same run:
// - draw submission: 10,000 one-triangle indexed draws with a state change
//   each, through the layer, and as the same OpenGL calls made directly in
//   the layer's own context (goal: within 1.2x). Both sides report, as the
//   counter "submit_cpu_ms", the submitting thread's own processor time for
//   the 10,000 draws (up to the wait for the picture), with llvmpipe's
//   rasteriser threads on as the environment sets them (LP_NUM_THREADS, the
//   counter "lp_threads"; -1 when unset: one per processor): the wall time
//   also holds the rasteriser's work and the wait for it, which is the
//   same on both sides;
// - buffer upload: lock, write and unlock of 64 KB and 4 MB against a
//   memcpy of the same bytes (goal for the recording backend: within 1.2x;
//   OpenGL reported).
// Without OpenGL (no EGL) the OpenGL cases report an error and the others
// run.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Gfx/Gl/gfxGlInternal.h"
#include "Platform/Gfx/gfxDevice.h"

namespace {

using namespace gfx;

constexpr int kDraws = 10000;

struct Devices {
    std::unique_ptr<System> m_pGlSystem, m_pNullSystem;
    std::unique_ptr<Device> m_pGl, m_pNull;
    std::string m_Error;
};

PresentParams Params()
{
    PresentParams pp;
    pp.m_nWidth = pp.m_nHeight = 64;
    return pp;
}

Devices& Get()
{
    static Devices s;
    static bool s_bMade = false;
    if (!s_bMade) {
        s_bMade = true;
        SystemConfig config;
        s.m_pNullSystem = System::Open(BackendKind::Null, config, s.m_Error);
        s.m_pNullSystem->CreateDevice(Params(), NativeWindow(), s.m_pNull);
        s.m_pGlSystem = System::Open(BackendKind::Gl, config, s.m_Error);
        if (s.m_pGlSystem)
            s.m_pGlSystem->CreateDevice(Params(), NativeWindow(), s.m_pGl, &s.m_Error);
    }
    return s;
}

// The calling thread's processor time in ns.
int64_t ThreadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The submitting thread's time per iteration and the rasteriser threads.
void ReportSubmitCpu(benchmark::State& state, int64_t nNs)
{
    state.counters["submit_cpu_ms"] = double(nNs) / 1e6 / double(std::max<int64_t>(1, state.iterations()));
    const char* szThreads = std::getenv("LP_NUM_THREADS");
    state.counters["lp_threads"] = szThreads ? std::atoi(szThreads) : -1;
}

const float kTriangle[9] = {-0.5f, -0.5f, 0.5f, 0.0f, 0.5f, 0.5f, 0.5f, -0.5f, 0.5f};
const uint16_t kIndices[3] = {0, 1, 2};

void BM_DrawSubmissionLayer(benchmark::State& state)
{
    Device* d = Get().m_pGl.get();
    if (!d) {
        state.SkipWithError(("no OpenGL: " + Get().m_Error).c_str());
        return;
    }
    Ref<VertexBuf> vb;
    Ref<IndexBuf> ib;
    d->CreateVertexBuf(sizeof(kTriangle), 0, 0, Pool::Managed, vb);
    d->CreateIndexBuf(sizeof(kIndices), 0, Pool::Managed, ib);
    void* p = nullptr;
    vb->Lock(0, 0, &p, 0);
    std::memcpy(p, kTriangle, sizeof(kTriangle));
    vb->Unlock();
    ib->Lock(0, 0, &p, 0);
    std::memcpy(p, kIndices, sizeof(kIndices));
    ib->Unlock();
    d->SetFvf(Fvf::XYZ);
    d->SetStream(0, vb.Get(), 0, 12);
    d->SetIndices(ib.Get());
    d->SetState(RS::ZEnable, 0);
    GLint nDrawFbo = 0;
    int64_t nCpu = 0;
    for (auto _ : state) {
        const int64_t nStart = ThreadCpuNs();
        d->BeginFrame();
        for (int i = 0; i < kDraws; ++i) {
            d->SetState(RS::ZFunc, (i & 1) ? kCmpLess : kCmpLessEqual);
            d->DrawIndexed(Primitive::TriangleList, 0, 0, 3, 0, 1);
        }
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &nDrawFbo);
        d->EndFrame();
        glFlush();
        nCpu += ThreadCpuNs() - nStart;
        glFinish();
    }
    ReportSubmitCpu(state, nCpu);
    // Offscreen there is no window framebuffer: draws made with none bound
    // go nowhere, and the figure would be worth nothing.
    if (nDrawFbo == 0)
        state.SkipWithError("the draws had no framebuffer");
    d->SetStream(0, nullptr, 0, 0);
    d->SetIndices(nullptr);
    state.SetItemsProcessed(state.iterations() * kDraws);
}

// The same draws as the OpenGL calls the layer makes for them, made
// directly in the layer's context with its program and per-draw block. The
// bindings it changes are put back before its objects go, so the layer's
// idea of the context still holds whichever case runs next.
void BM_DrawSubmissionRawGl(benchmark::State& state)
{
    if (!Get().m_pGl) {
        state.SkipWithError(("no OpenGL: " + Get().m_Error).c_str());
        return;
    }
    GLint nOldFbo = 0, nOldProgram = 0, nOldVao = 0, nOldUbo = 0, nOldDepthFunc = GL_LESS;
    GLint64 nOldUboStart = 0, nOldUboSize = 0;
    GLint oldViewport[4] = {};
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &nOldFbo);
    glGetIntegerv(GL_CURRENT_PROGRAM, &nOldProgram);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &nOldVao);
    glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 0, &nOldUbo);
    glGetInteger64i_v(GL_UNIFORM_BUFFER_START, 0, &nOldUboStart);
    glGetInteger64i_v(GL_UNIFORM_BUFFER_SIZE, 0, &nOldUboSize);
    glGetIntegerv(GL_DEPTH_FUNC, &nOldDepthFunc);
    glGetIntegerv(GL_VIEWPORT, oldViewport);
    GLuint tex, fbo, vao, vbo, ibo;
    glCreateTextures(GL_TEXTURE_2D, 1, &tex);
    glTextureStorage2D(tex, 1, GL_RGBA8, 64, 64);
    glCreateFramebuffers(1, &fbo);
    glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, tex, 0);
    glCreateBuffers(1, &vbo);
    glNamedBufferData(vbo, sizeof(kTriangle), kTriangle, GL_STATIC_DRAW);
    glCreateBuffers(1, &ibo);
    glNamedBufferData(ibo, sizeof(kIndices), kIndices, GL_STATIC_DRAW);
    glCreateVertexArrays(1, &vao);
    glVertexArrayAttribFormat(vao, 0, 3, GL_FLOAT, GL_FALSE, 0);
    glVertexArrayAttribBinding(vao, 0, 0);
    glEnableVertexArrayAttrib(vao, 0);
    glVertexArrayVertexBuffer(vao, 0, vbo, 0, 12);
    glVertexArrayElementBuffer(vao, ibo);
    // The program and per-draw block the layer uses for this draw.
    FixedFunctionKey key;
    key.m_nColorOp = kTopModulate;
    key.m_nColorArg1 = kTaTexture;
    key.m_nColorArg2 = kTaCurrent;
    key.m_nAlphaOp = kTopSelectArg1;
    key.m_nAlphaArg1 = kTaTexture;
    key.m_nAlphaArg2 = kTaCurrent;
    std::string vsText, fsText, log;
    FixedFunctionSource(key, vsText, fsText);
    const GLuint prog = BuildProgram(vsText, fsText, log);
    float block[60] = {};
    block[32] = 1.0f / 64.0f;  // pixel offset
    block[33] = -1.0f / 64.0f;
    block[38] = block[39] = 64.0f; // viewport size
    for (int i = 0; i < 4; ++i)
        block[40 + i * 5] = 1.0f;    // identity
    block[56] = block[57] = block[58] = block[59] = 1.0f;
    GLuint ubo;
    glCreateBuffers(1, &ubo);
    glNamedBufferData(ubo, sizeof(block), block, GL_STATIC_DRAW);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, ubo);
    int64_t nCpu = 0;
    for (auto _ : state) {
        const int64_t nStart = ThreadCpuNs();
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        glViewport(0, 0, 64, 64);
        glUseProgram(prog);
        glBindVertexArray(vao);
        for (int i = 0; i < kDraws; ++i) {
            glDepthFunc((i & 1) ? GL_LESS : GL_LEQUAL);
            glDrawElementsBaseVertex(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr, 0);
        }
        glFlush();
        nCpu += ThreadCpuNs() - nStart;
        glFinish();
    }
    ReportSubmitCpu(state, nCpu);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(nOldFbo));
    glUseProgram(GLuint(nOldProgram));
    glBindVertexArray(GLuint(nOldVao));
    if (nOldUbo && nOldUboSize > 0)
        glBindBufferRange(GL_UNIFORM_BUFFER, 0, GLuint(nOldUbo), GLintptr(nOldUboStart), GLsizeiptr(nOldUboSize));
    else
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, GLuint(nOldUbo));
    glDepthFunc(GLenum(nOldDepthFunc));
    glViewport(oldViewport[0], oldViewport[1], oldViewport[2], oldViewport[3]);
    glDeleteProgram(prog);
    glDeleteBuffers(1, &ubo);
    glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(1, &vbo);
    glDeleteBuffers(1, &ibo);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &tex);
    state.SetItemsProcessed(state.iterations() * kDraws);
}

void Upload(benchmark::State& state, Device* d, Pool pool, uint32_t nUsage, uint32_t nFlags)
{
    const uint32_t nBytes = uint32_t(state.range(0));
    std::vector<uint8_t> src(nBytes, 0x5A);
    Ref<VertexBuf> vb;
    if (d->CreateVertexBuf(nBytes, nUsage, 0, pool, vb) != Result::Ok) {
        state.SkipWithError("no buffer");
        return;
    }
    for (auto _ : state) {
        void* p = nullptr;
        vb->Lock(0, 0, &p, nFlags);
        std::memcpy(p, src.data(), nBytes);
        vb->Unlock();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(nBytes));
}

void BM_UploadRecording(benchmark::State& state) { Upload(state, Get().m_pNull.get(), Pool::Managed, 0, 0); }

void BM_UploadGl(benchmark::State& state)
{
    if (!Get().m_pGl) {
        state.SkipWithError(("no OpenGL: " + Get().m_Error).c_str());
        return;
    }
    Upload(state, Get().m_pGl.get(), Pool::Default, Usage::Dynamic | Usage::WriteOnly, Lock::Discard);
}

void BM_Memcpy(benchmark::State& state)
{
    const size_t nBytes = size_t(state.range(0));
    std::vector<uint8_t> src(nBytes, 0x5A), dst(nBytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), nBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(nBytes));
}

BENCHMARK(BM_DrawSubmissionLayer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawSubmissionRawGl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Arg(64 << 10)->Arg(4 << 20);
BENCHMARK(BM_UploadRecording)->Arg(64 << 10)->Arg(4 << 20);
BENCHMARK(BM_UploadGl)->Arg(64 << 10)->Arg(4 << 20);

} // namespace
