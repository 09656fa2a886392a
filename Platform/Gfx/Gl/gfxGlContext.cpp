// OpenGL contexts and the adapter probe.
//
// Without a window the device draws in an EGL context on Mesa's
// surfaceless platform, which needs no display server and runs on llvmpipe
// without a GPU. The EGL display is shared by every context of the process. With a window the context is the
// SDL window's own. Either way one context is made per device and stays
// current on the device thread.
#include <dlfcn.h>
#include <epoxy/egl.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "Platform/Gfx/Gl/gfxGlInternal.h"
#include "Platform/Gfx/Test/gfxRecorder.h"
#include "Platform/ptSdl.h"

namespace gfx {

namespace {

std::mutex s_EglMutex;
EGLDisplay s_EglDisplay = EGL_NO_DISPLAY;
int s_nEglUsers = 0;

std::mutex s_ProbeMutex;
GlProbe s_Probe;
bool s_bProbed = false;

// The probe started on a thread of its own, while it runs.
std::mutex s_StartMutex;
std::condition_variable s_StartEnded;
bool s_bStartRunning = false;

// The probe's context, kept for the next surfaceless context: it has the
// same display and attributes and the probe only read from it, so it serves
// as a new one, and the driver makes one context fewer at start-up. Not
// current anywhere while kept.
std::mutex s_SpareMutex;
EGLContext s_SpareContext = EGL_NO_CONTEXT;

bool KeepSpareContext(EGLContext ctx)
{
    std::lock_guard<std::mutex> lock(s_SpareMutex);
    if (s_SpareContext != EGL_NO_CONTEXT)
        return false;
    s_SpareContext = ctx;
    return true;
}

EGLContext TakeSpareContext()
{
    std::lock_guard<std::mutex> lock(s_SpareMutex);
    EGLContext ctx = s_SpareContext;
    s_SpareContext = EGL_NO_CONTEXT;
    return ctx;
}

bool HasExtension(const char* szList, const char* szName)
{
    if (!szList)
        return false;
    const size_t n = std::strlen(szName);
    for (const char* p = std::strstr(szList, szName); p; p = std::strstr(p + 1, szName))
        if ((p == szList || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0'))
            return true;
    return false;
}

EGLDisplay AcquireEglDisplay(std::string& error)
{
    std::lock_guard<std::mutex> lock(s_EglMutex);
    if (s_EglDisplay != EGL_NO_DISPLAY) {
        ++s_nEglUsers;
        return s_EglDisplay;
    }
    // Without the library the calls below would end the process.
    void* pLib = dlopen("libEGL.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (!pLib) {
        error = "no EGL library (libEGL.so.1)";
        return EGL_NO_DISPLAY;
    }
    dlclose(pLib);
    const char* szClient = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!HasExtension(szClient, "EGL_MESA_platform_surfaceless") || !HasExtension(szClient, "EGL_EXT_platform_base")) {
        error = "EGL has no surfaceless platform (Mesa's EGL is needed)";
        return EGL_NO_DISPLAY;
    }
    EGLDisplay dpy = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint nMajor = 0, nMinor = 0;
    if (dpy == EGL_NO_DISPLAY || !eglInitialize(dpy, &nMajor, &nMinor)) {
        error = "the surfaceless EGL display cannot be opened";
        return EGL_NO_DISPLAY;
    }
    const char* szExt = eglQueryString(dpy, EGL_EXTENSIONS);
    if (!HasExtension(szExt, "EGL_KHR_surfaceless_context") || !HasExtension(szExt, "EGL_KHR_no_config_context")) {
        eglTerminate(dpy);
        error = "EGL lacks surfaceless or configless contexts";
        return EGL_NO_DISPLAY;
    }
    s_EglDisplay = dpy;
    s_nEglUsers = 1;
    return dpy;
}

// The display stays initialised once opened: terminating it unloads the
// driver, and a later context would load it again (hundreds of
// milliseconds on llvmpipe).
void ReleaseEglDisplay()
{
    std::lock_guard<std::mutex> lock(s_EglMutex);
    if (s_nEglUsers > 0)
        --s_nEglUsers;
}

EGLContext CreateEglContext(EGLDisplay dpy, std::string& error)
{
    if (!eglBindAPI(EGL_OPENGL_API)) {
        error = "EGL cannot bind the OpenGL API";
        return EGL_NO_CONTEXT;
    }
    if (EGLContext spare = TakeSpareContext()) {
        if (eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, spare))
            return spare;
        eglDestroyContext(dpy, spare);
    }
    const EGLint attrs[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5, EGL_CONTEXT_OPENGL_PROFILE_MASK,
                            EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext ctx = eglCreateContext(dpy, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attrs);
    if (ctx == EGL_NO_CONTEXT) {
        error = "no OpenGL 4.5 core context from EGL";
        return EGL_NO_CONTEXT;
    }
    if (!eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) {
        eglDestroyContext(dpy, ctx);
        error = "the EGL context cannot be made current";
        return EGL_NO_CONTEXT;
    }
    return ctx;
}

uint64_t Hash64(const std::string& text, uint64_t nSeed) { return HashBytes(text.data(), text.size(), nSeed); }

} // namespace

bool GlContext::Create(const NativeWindow& window, std::string& error)
{
    Destroy();
    if (window.m_pSdlWindow) {
        SDL_Window* pWindow = static_cast<SDL_Window*>(window.m_pSdlWindow);
        Platform::Sdl().SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        Platform::Sdl().SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
        Platform::Sdl().SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GLContext ctx = Platform::Sdl().SDL_GL_CreateContext(pWindow);
        if (!ctx) {
            error = std::string("no OpenGL 4.5 core context for the window: ") + Platform::Sdl().SDL_GetError();
            return false;
        }
        if (Platform::Sdl().SDL_GL_MakeCurrent(pWindow, ctx) != 0) {
            Platform::Sdl().SDL_GL_DeleteContext(ctx);
            error = std::string("the window's context cannot be made current: ") + Platform::Sdl().SDL_GetError();
            return false;
        }
        m_pWindow = pWindow;
        m_pSdlContext = ctx;
        // A window's context is SDL's own: the probe's is not needed.
        if (EGLContext spare = TakeSpareContext())
            eglDestroyContext(s_EglDisplay, spare);
    } else {
        EGLDisplay dpy = AcquireEglDisplay(error);
        if (dpy == EGL_NO_DISPLAY)
            return false;
        EGLContext ctx = CreateEglContext(dpy, error);
        if (ctx == EGL_NO_CONTEXT) {
            ReleaseEglDisplay();
            return false;
        }
        m_pEglContext = ctx;
    }
    if (epoxy_gl_version() < 45) {
        error = "OpenGL 4.5 is needed";
        Destroy();
        return false;
    }
    return true;
}

void GlContext::Destroy()
{
    if (m_pSdlContext) {
        Platform::Sdl().SDL_GL_MakeCurrent(static_cast<SDL_Window*>(m_pWindow), nullptr);
        Platform::Sdl().SDL_GL_DeleteContext(static_cast<SDL_GLContext>(m_pSdlContext));
        m_pSdlContext = nullptr;
        m_pWindow = nullptr;
    }
    if (m_pEglContext) {
        EGLDisplay dpy = s_EglDisplay;
        eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(dpy, static_cast<EGLContext>(m_pEglContext));
        m_pEglContext = nullptr;
        ReleaseEglDisplay();
    }
}

bool GlContext::MakeCurrent()
{
    if (m_pSdlContext)
        return Platform::Sdl().SDL_GL_MakeCurrent(static_cast<SDL_Window*>(m_pWindow),
                                                  static_cast<SDL_GLContext>(m_pSdlContext)) == 0;
    if (m_pEglContext)
        return eglMakeCurrent(s_EglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, static_cast<EGLContext>(m_pEglContext));
    return false;
}

void GlContext::DrawableSize(int& nWidth, int& nHeight) const
{
    nWidth = nHeight = 0;
    if (m_pWindow)
        Platform::Sdl().SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(m_pWindow), &nWidth, &nHeight);
}

void GlContext::Swap()
{
    if (m_pWindow)
        Platform::Sdl().SDL_GL_SwapWindow(static_cast<SDL_Window*>(m_pWindow));
}

void GlContext::SetSwapInterval(bool bVsync)
{
    if (m_pWindow)
        Platform::Sdl().SDL_GL_SetSwapInterval(bVsync ? 1 : 0);
}

void ProbeCurrentContext(GlProbe& out)
{
    out = GlProbe();
    GLint nMajor = 0, nMinor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &nMajor);
    glGetIntegerv(GL_MINOR_VERSION, &nMinor);
    const char* szVendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    const char* szRenderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const char* szVersion = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (nMajor * 10 + nMinor < 45) {
        out.m_Error = std::string("OpenGL 4.5 core is needed, the driver offers ") + (szVersion ? szVersion : "none");
        return;
    }
    GLint n = 0;
    Caps& caps = out.m_Caps;
    glGetIntegerv(GL_MAX_VERTEX_ATTRIB_BINDINGS, &n);
    caps.m_nMaxStreams = std::min<uint32_t>(kMaxStreams, uint32_t(n));
    glGetIntegerv(GL_MAX_SAMPLES, &n);
    caps.m_nMaxSamples = std::min<uint32_t>(16, uint32_t(n));
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &n);
    caps.m_nMaxTextureWidth = caps.m_nMaxTextureHeight = std::min<uint32_t>(16384, uint32_t(n));
    glGetIntegerv(GL_MAX_CLIP_DISTANCES, &n);
    caps.m_nMaxUserClipPlanes = std::min<uint32_t>(kMaxClipPlanes, uint32_t(n));
    caps.m_nMaxAnisotropy = 1;
    if (epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic") ||
        epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic")) {
        GLfloat f = 1.0f;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &f);
        caps.m_nMaxAnisotropy = uint32_t(f);
    }
    out.m_bS3tc = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
    if (epoxy_has_gl_extension("GL_NVX_gpu_memory_info")) {
        glGetIntegerv(0x9047 /* dedicated video memory, KB */, &n);
        out.m_nVideoMemoryMB = uint32_t(n) / 1024;
    } else if (epoxy_has_gl_extension("GL_ATI_meminfo")) {
        GLint info[4] = {};
        glGetIntegerv(0x87FC /* free texture memory, KB */, info);
        out.m_nVideoMemoryMB = uint32_t(info[0]) / 1024;
    }
    AdapterInfo& a = out.m_Adapter;
    const std::string vendor = szVendor ? szVendor : "", renderer = szRenderer ? szRenderer : "";
    a.m_Description = renderer;
    a.m_Driver = szVersion ? szVersion : "";
    // Our vendor id is 0; the device id and identifier follow the
    // implementation's names, so they change with the card or driver.
    a.m_nVendorId = 0;
    const uint64_t h1 = Hash64(vendor + "\n" + renderer, 14695981039346656037ull);
    const uint64_t h2 = Hash64(renderer + "\n" + vendor, 1099511628211ull * 31);
    a.m_nDeviceId = uint32_t(h1 ^ (h1 >> 32)) & 0xFFFF;
    a.m_Guid[0] = uint32_t(h1);
    a.m_Guid[1] = uint32_t(h1 >> 32);
    a.m_Guid[2] = uint32_t(h2);
    a.m_Guid[3] = uint32_t(h2 >> 32);
    out.m_bValid = true;
}

void* GetSpareGlContext()
{
    std::lock_guard<std::mutex> lock(s_SpareMutex);
    return s_SpareContext;
}

void ForgetGlProbe()
{
    std::lock_guard<std::mutex> lock(s_ProbeMutex);
    s_Probe = GlProbe();
    s_bProbed = false;
}

void StoreGlProbe(const GlProbe& probe)
{
    std::lock_guard<std::mutex> lock(s_ProbeMutex);
    s_Probe = probe;
    s_bProbed = probe.m_bValid;
}

void StartGlProbe()
{
    std::lock_guard<std::mutex> lock(s_StartMutex);
    if (s_bStartRunning)
        return;
    {
        std::lock_guard<std::mutex> probeLock(s_ProbeMutex);
        if (s_bProbed)
            return;
    }
    s_bStartRunning = true;
    // Detached: the thread only ends the probe and says so; WaitForGlProbe
    // is the join. The probe's context stays as the spare, not current on
    // this thread, and EGL forgets the thread before it ends.
    std::thread([] {
        GetGlProbe();
        eglReleaseThread();
        std::lock_guard<std::mutex> endLock(s_StartMutex);
        s_bStartRunning = false;
        s_StartEnded.notify_all();
    }).detach();
}

void WaitForGlProbe()
{
    std::unique_lock<std::mutex> lock(s_StartMutex);
    s_StartEnded.wait(lock, [] { return !s_bStartRunning; });
}

GlProbe GetGlProbe()
{
    std::lock_guard<std::mutex> lock(s_ProbeMutex);
    if (s_bProbed)
        return s_Probe;
    // A context of its own, current only for the probe; whatever EGL
    // context was current is made current again.
    std::string error;
    EGLDisplay dpy = AcquireEglDisplay(error);
    if (dpy == EGL_NO_DISPLAY) {
        s_Probe = GlProbe();
        s_Probe.m_Error = error;
        return s_Probe;
    }
    EGLDisplay oldDpy = eglGetCurrentDisplay();
    EGLContext oldCtx = eglGetCurrentContext();
    EGLSurface oldDraw = eglGetCurrentSurface(EGL_DRAW), oldRead = eglGetCurrentSurface(EGL_READ);
    EGLContext ctx = CreateEglContext(dpy, error);
    if (ctx == EGL_NO_CONTEXT) {
        s_Probe = GlProbe();
        s_Probe.m_Error = error;
    } else {
        ProbeCurrentContext(s_Probe);
        s_bProbed = s_Probe.m_bValid;
        eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (!s_bProbed || !KeepSpareContext(ctx))
            eglDestroyContext(dpy, ctx);
    }
    if (oldCtx != EGL_NO_CONTEXT)
        eglMakeCurrent(oldDpy, oldDraw, oldRead, oldCtx);
    ReleaseEglDisplay();
    return s_Probe;
}

} // namespace gfx
